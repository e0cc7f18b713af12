#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// What readFile gives for a file it cannot read: a comparison with expected content then fails and says why,
// where an empty result would pass for an empty file.
inline const QByteArray missingFile = QByteArrayLiteral("<missing>");

// Writes the fixture, making the folders above it; a failure fails the running test.
void writeFile(const QString& path, QByteArrayView bytes);

// The whole file, or missingFile.
QByteArray readFile(const QString& path);

// UTF-16 code units of `text` in either byte order, with a byte-order mark when asked.
QByteArray utf16(QStringView text, bool bigEndian, bool bom = true);

// One entry of a fixture tree: a relative name in the file system's own bytes ("/" between folders), a folder when it
// ends in "/", else a file with `content`.
struct TreeEntry {
    TreeEntry(const char* name, QByteArray content = {}) : name(name), content(std::move(content)) {}
    TreeEntry(QByteArray name, QByteArray content = {}) : name(std::move(name)), content(std::move(content)) {}
    TreeEntry(const QString& name, QByteArray content = {}) : name(name.toUtf8()), content(std::move(content)) {}
    QByteArray name;
    QByteArray content;
};
// Makes each entry below `root`, with the folders above it; a failure fails the running test.
void makeTree(const QString& root, const QList<TreeEntry>& entries);

// The whole file at `native`, a path in the file system's own bytes, or missingFile.
QByteArray readNativeFile(const QByteArray& native);

// Removes `root` and everything below it, also names no text can carry, which QDir cannot remove.
void removeTree(const QString& root);

// Every name in the folder, hidden ones and folders included, that matches `pattern` and is not `expected`: what a
// run left behind.
QStringList strayNames(const QString& folder, const QStringList& expected = {},
                       const QString& pattern = QStringLiteral("*"));
