#pragma once

#include <QByteArray>
#include <QString>

// A unified diff of two texts with three lines of context, both under `label`; `note`, when given, follows the label
// in the headers after a tab. Empty when the texts are equal.
QByteArray unifiedDiff(const QString& label, const QString& note, const QString& before, const QString& after);
