#pragma once

#include "batch/changetagcase.h"

#include <QString>

#include <functional>
#include <memory>

class Prompts;
class SettingsStore;
class SkinFramework;

// What the window needs from outside: the program passes the real things, tests pass fakes.
struct Environment {
    Prompts* prompts = nullptr;
    SettingsStore* settings = nullptr;
    // The folder beside the executable holding Samples, HAND-M.CUR, drag.ico, x/o.cjs.
    QString programFolder;
    // Uniform in [0, 1).
    std::function<double()> random;
    // Closing the window ends the program at once, even in the middle of long work.
    std::function<void()> endProgram;
    std::shared_ptr<SkinFramework> skin;
    // Converts one file of a batch run, on any of the run's threads; tests stand in outcomes the real files would have
    // to be made for.
    std::function<ConversionOutcome(const QString& source, CaseMode mode, const QString& outputFolder,
                                    ErrorReporter& reporter, BatchOutputs* batch, TagScope scope)>
        changeTagCase = ChangeTagCase;
    // Threads of a batch run; 0: one per core. The conversion above runs on them.
    int threads = 0;
    // The user's data folder, where the originals a run replaced in their own folder are kept; "": none are kept.
    QString dataFolder;
};
