#pragma once

#include <QByteArrayView>
#include <QString>

// Standard output as a run writes it. The first failed write is remembered, and everything after it dropped: what
// follows would only fail the same way.
namespace StandardOutput {
// Writes and, with `flush`, hands the bytes on at once. False once standard output failed.
bool write(QByteArrayView bytes, bool flush = false);
bool failed();
// Flushes what is left. The system's reason for the first failure, or "" when all went well.
QString finish();
} // namespace StandardOutput

// Writes text in the local encoding to standard error.
void printError(const QString& text);
