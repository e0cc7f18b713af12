#pragma once

#include <QByteArray>
#include <QString>

// A unified diff of two texts with three lines of context, both under `label`; a tab follows the label in the
// headers, then `note`. Empty when the texts are equal.
QByteArray unifiedDiff(const QString& label, const QString& note, const QString& before, const QString& after);
