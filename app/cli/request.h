#pragma once

#include "changetagcase.h"
#include "settings.h"

#include <QString>
#include <QStringList>

// What one run of orvalune-cli is asked to do.
struct RunRequest {
    CaseMode mode = CaseMode::None;
    QString outputFolder;  // empty with `check`
    QStringList arguments; // files and folders, in the order given
    QString extension = Settings::extension.defaultValue;
    TagScope scope = TagScope::WholeTag;
    bool keepTree = false;
    bool check = false;
    bool quiet = false;
    int jobs = 1;
};
