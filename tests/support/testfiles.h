#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// What readFile gives for a file it cannot read: a comparison with expected content then fails and says why,
// where an empty result would pass for an empty file.
inline const QByteArray missingFile = QByteArrayLiteral("<missing>");

// Writes the fixture, making the folders above it; a failure fails the running test.
void writeFile(const QString& path, QByteArrayView bytes);

// The whole file, or missingFile.
QByteArray readFile(const QString& path);
