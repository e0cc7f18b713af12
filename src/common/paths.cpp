/*
 * Builds platform-neutral path helpers on FileAttributes, the platform helpers and Platform's
 * separator rules. Folder and link tests read the attribute bits, and splitting and joining names
 * look for either separator Platform accepts. The desktop, output and data folders come from
 * QStandardPaths in native spelling. The desktop path passes through a NUL-padded buffer form,
 * which desktopFolder cuts back, so DesktopFolderWithSlash and DefaultOutputFolder share one
 * source.
 */
#include "common/paths.h"

#include "common/failure.h"
#include "common/fileattributes.h"
#include "common/platform.h"
#include "common/product.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

std::optional<bool> IsFolder(const QString& path) {
    const std::optional<int> attributes = FileAttributes(path);
    if (!attributes)
        return std::nullopt;
    // On POSIX the bits come from what a link leads to, so a link to a folder counts as a folder.
    return (*attributes & Attribute::directory) != 0;
}

bool IsSymbolicLink(const QString& path) {
    const std::optional<int> attributes = FileAttributes(path);
    // On POSIX the bit comes from lstat, so a dangling link still counts as a link.
    return attributes && (*attributes & Attribute::reparsePoint);
}

bool IsWritableFolder(const QString& path) {
    // Asks the system rather than reading the mode bits, so that a read-only mount, ACLs and root are judged right.
    const QFileInfo folder(path);
    // Creating a file also needs the right to pass through the folder, hence the execute check
    // besides write.
    return folder.isDir() && folder.isWritable() && folder.isExecutable();
}

static qsizetype lastSeparator(const QString& path) {
    // Scans from the end for any separator Platform accepts, so on Windows "C:\x/a.htm" splits at
    // the "/".
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (Platform::isSeparator(path[i]))
            return i;
    }
    return -1;
}

QString FileNameOf(const QString& path) {
    return path.mid(lastSeparator(path) + 1);
}

QString FolderOf(const QString& path) {
    const qsizetype cut = lastSeparator(path);
    // A bare name such as "a.htm" lies in the current folder.
    if (cut < 0)
        return QStringLiteral(".");
    // "/a.htm" and "C:\a.htm" are in the root, "C:" alone being the drive's current folder.
    const QString folder = path.left(cut + 1);
    // For "/a.htm" the cut is at 0 and "/" is a root, so it keeps its separator; for "/x/a.htm"
    // the result is "/x".
    return Platform::isRootFolder(folder) ? folder : path.left(cut);
}

QString PathInFolder(const QString& folder, const QString& name) {
    // Only the last character is checked; an empty folder puts the separator in front of the name.
    return !folder.isEmpty() && Platform::isSeparator(folder.back()) ? folder + name
                                                                     : folder + Platform::separator + name;
}

static QString collapsePairs(QStringView text, QChar separator) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        result.append(text[i]);
        // Each separator swallows only the one right after it, so a run of three becomes two:
        // "a///b" gives "a//b".
        if (text[i] == separator && i + 1 < text.size() && text[i + 1] == separator)
            ++i;
    }
    return result;
}

QString normalizeSeparators(const QString& path, QChar separator, int leadingRun) {
    if (!path.startsWith(separator))
        return collapsePairs(path, separator);
    qsizetype p = 1;
    while (p < path.size() && path[p] == separator)
        ++p;
    // The whole leading run is counted and replaced; with leadingRun 1, "///a//b" gives "/" +
    // "a/b" = "/a/b".
    return QString(leadingRun, separator) + collapsePairs(QStringView(path).mid(p), separator);
}

QString NormalizeBackslashes(const QString& path) {
    return normalizeSeparators(path, Platform::separator, Platform::leadingSeparators);
}

QString SpecialFolderPath(int folderId) {
    if (folderId != SpecialFolder::desktop)
        return {};
    // Qt spells paths with "/" everywhere; the user sees them as the system spells them.
    const QString desktop = QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    if (desktop.isEmpty())
        return {};
    constexpr int bufferLength = 512;
    // A path of 30 characters gets a NUL and 481 spaces, 512 in all; a path of 511 characters or
    // more gets no padding.
    return desktop + QChar(0) + QString(qMax(0, bufferLength - int(desktop.size()) - 1), QLatin1Char(' '));
}

// The desktop folder cut from its padded buffer; "" when it is unknown.
static QString desktopFolder() {
    const QString buffer = SpecialFolderPath(SpecialFolder::desktop);
    // The NUL marks the path's end; an unknown folder comes back as "", which has no NUL and gives
    // "".
    const qsizetype end = buffer.lastIndexOf(QChar(0));
    return end < 0 ? QString() : buffer.left(end);
}

QString DesktopFolderWithSlash() {
    const QString folder = desktopFolder();
    if (folder.isEmpty())
        throw Failure(QStringLiteral("The desktop folder could not be found."));
    return folder + Platform::separator;
}

QString DefaultOutputFolder() {
    const QString folder = desktopFolder();
    // Comparing with true treats a path that cannot be examined like one that is missing.
    if (!folder.isEmpty() && IsFolder(folder) == true)
        return folder + Platform::separator;
    return QDir::toNativeSeparators(QDir::homePath()) + Platform::separator;
}

QString LinkTarget(const QString& path) {
    const QString canonical = CanonicalPath(path);
    // CanonicalPath is "" when nothing is at the end of the path; the link's own target is used
    // then, and that is "" too when the path is no link.
    return canonical.isEmpty() ? SymbolicLinkTarget(path) : canonical;
}

QString WithoutTrailingSeparators(QString path) {
    // size > 1 keeps a lone root separator: on POSIX "/" stays "/" and "a//" becomes "a".
    while (path.size() > 1 && path.endsWith(Platform::separator))
        path.chop(1);
    return path;
}

std::optional<QString> PathBelow(const QString& path, const QString& named) {
    if (named.isEmpty())
        return std::nullopt;
    const QString top = WithoutTrailingSeparators(named);
    const QString folder = WithoutTrailingSeparators(path);
    // Both sides have lost their trailing separators, so "a/b/" against "a/b" gives "".
    if (folder == top)
        return QString();
    // top still ends in a separator only when it is the root, which is not doubled; the added
    // separator stops "/data2" from matching "/data".
    const QString prefix = top.endsWith(Platform::separator) ? top : top + Platform::separator;
    if (!folder.startsWith(prefix))
        return std::nullopt;
    return folder.mid(prefix.size());
}

QString DataFolder() {
    // Not the application's own location: that follows the application name, which start-up sets to the title.
    const QString shared = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (shared.isEmpty())
        return {};
    return QDir::toNativeSeparators(shared + u'/' + Product::settingsOrganisation + u'/' + Product::name);
}
