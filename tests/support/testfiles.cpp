/*
 * Writes and reads fixtures through Qt, and makes, reads and removes trees through std::filesystem
 * and fstreams so names pass as raw bytes. Checks use QVERIFY2, which returns from the helper
 * only; the calling test goes on. Readers give missingFile rather than failing.
 */
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

void writeFile(const QString& path, QByteArrayView bytes) {
    QVERIFY2(QDir().mkpath(QFileInfo(path).path()), qPrintable(path));
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path + QStringLiteral(": ") + file.errorString()));
    // Compares the count written with the size, so a short write fails.
    QVERIFY2(file.write(bytes.data(), bytes.size()) == bytes.size(), qPrintable(path));
    // Flushes so the bytes reach the file before the check ends.
    QVERIFY2(file.flush(), qPrintable(path));
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : missingFile;
}

QByteArray utf16(QStringView text, bool bigEndian, bool bom) {
    // Example: "A" big-endian with a mark gives FE FF 00 41; little-endian gives FF FE 41 00.
    QByteArray bytes = bom ? (bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE")) : QByteArray();
    for (QChar unit : text) {
        // Each QChar is one UTF-16 code unit, so a surrogate pair goes out as two units as they
        // stand.
        const char high = char(unit.unicode() >> 8), low = char(unit.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}

void makeTree(const QString& root, const QList<TreeEntry>& entries) {
    // Through std::filesystem, which takes a name's bytes as they are: also names no text can carry.
    const std::filesystem::path base(QFile::encodeName(root).toStdString());
    for (const TreeEntry& entry : entries) {
        // Built from the name's bytes and size, with no conversion through text.
        const std::filesystem::path path = base / std::string(entry.name.constData(), std::size_t(entry.name.size()));
        std::error_code error;
        if (entry.name.endsWith('/')) {
            std::filesystem::create_directories(path, error);
            QVERIFY2(!error, entry.name.constData());
            continue;
        }
        // Should this fail, opening the file fails too and the check after close reports it.
        std::filesystem::create_directories(path.parent_path(), error);
        std::ofstream file(path, std::ios::binary);
        file.write(entry.content.constData(), std::streamsize(entry.content.size()));
        file.close();
        // good() after close covers failure to open, write or close.
        QVERIFY2(file.good(), entry.name.constData());
    }
}

QByteArray readNativeFile(const QByteArray& native) {
    std::ifstream file(std::string(native.constData(), std::size_t(native.size())), std::ios::binary);
    if (!file)
        return missingFile;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

void removeTree(const QString& root) {
    std::error_code error;
    // The error_code form throws nothing; a root that does not exist removes nothing.
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(root).toStdString()), error);
    QVERIFY2(!error, qPrintable(root));
}

QStringList strayNames(const QString& folder, const QStringList& expected, const QString& pattern) {
    QStringList names =
        QDir(folder).entryList({pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : expected)
        names.removeAll(name);
    return names;
}
