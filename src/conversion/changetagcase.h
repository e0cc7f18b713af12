#pragma once

#include <QString>

class ErrorReporter;

enum class CaseMode { None, Upper, Lower };

// Converts one source file into the output folder; reports its own failures and always returns.
void ChangeTagCase(const QString& sourcePath, CaseMode mode, const QString& outputFolder, ErrorReporter& reporter);
