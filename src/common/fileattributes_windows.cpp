/*
 * Implements the Windows side of the path helpers on UTF-16 names, which need no byte escaping.
 * FileAttributes returns GetFileAttributesW's bits masked to those named in Attribute, and
 * PathExists tests the same call. The other helpers rely on QFileInfo and QFile and turn Qt's "/"
 * into backslashes for the user. defaultCodePage names the system's ANSI code page.
 */
#include "common/fileattributes.h"
#include "common/paths.h"
#include "common/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <windows.h>

namespace {

std::wstring nativePath(const QString& path) {
    // The Win32 calls take wide characters.
    return QDir::toNativeSeparators(path).toStdWString();
}

} // namespace

// The system's own attribute bits are the values the program works with.
std::optional<int> FileAttributes(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    const DWORD attributes = ::GetFileAttributesW(nativePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::nullopt;
    // The system's constants have the same values as Attribute's, so masking keeps exactly the
    // bits that have a name there and drops every other one.
    return int(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT));
}

bool PathExists(const QString& path) {
    return !path.isEmpty() && ::GetFileAttributesW(nativePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsOrdinaryFile(const QString& path) {
    return QFileInfo(path).isFile();
}

std::filesystem::path FileSystemPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

QString TextPath(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

// Names are UTF-16 here, which Qt passes on as they are.
QString OpenForReading(QFile& file, const QString& path) {
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly) ? QString() : file.errorString();
}

QString CanonicalPath(const QString& path) {
    // canonicalFilePath is "" for a path that leads nowhere, and it stays empty after conversion.
    return QDir::toNativeSeparators(QFileInfo(path).canonicalFilePath());
}

QString SymbolicLinkTarget(const QString& path) {
    // symLinkTarget is "" when the path is no link.
    return QDir::toNativeSeparators(QFileInfo(path).symLinkTarget());
}

QString Platform::defaultCodePage() {
    // The single-byte ANSI code pages; a multibyte or UTF-8 system keeps the default of Western systems.
    switch (::GetACP()) {
    case 874:
        return QStringLiteral("windows-874");
    case 1250:
    case 1251:
    case 1252:
    case 1253:
    case 1254:
    case 1255:
    case 1256:
    case 1257:
    case 1258:
        // GetACP is read again here, so the name matches the case that was taken: 1251 gives
        // "windows-1251".
        return QStringLiteral("windows-%1").arg(::GetACP());
    default:
        return QStringLiteral("windows-1252");
    }
}
