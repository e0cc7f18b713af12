/*
 * Implements the POSIX side of the path helpers by passing the system the name's own bytes from
 * nativeName, so names that are not UTF-8 still reach the right file. FileAttributes maps lstat
 * and stat results onto the Windows-style bits in Attribute, and the existence and ordinary-file
 * checks use stat. The open, canonical-path and link helpers call open, realpath and readlink
 * directly and turn the bytes back into text with textName. defaultCodePage gives one fixed code
 * page off Windows.
 */
#include "common/failure.h"
#include "common/fileattributes.h"
#include "common/filenames.h"
#include "common/paths.h"
#include "common/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<int> FileAttributes(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray native = nativeName(path);
    struct stat link {};
    // lstat examines the entry itself, so a symbolic link is seen as one before stat follows it.
    if (::lstat(native.constData(), &link) != 0)
        return std::nullopt;

    int value = 0;
    // target starts as the entry itself and is replaced by what a link leads to, so the type and
    // write bits below describe the file that is reached.
    struct stat target = link;
    if (S_ISLNK(link.st_mode)) {
        value |= Attribute::reparsePoint;
        if (::stat(native.constData(), &target) != 0)
            target = link; // a dangling link is only a link
    }
    if (S_ISDIR(target.st_mode))
        value |= Attribute::directory;
    if (S_ISREG(target.st_mode))
        value |= Attribute::archive;
    // Only the owner's write bit counts: a file that group or others may write but the owner may
    // not is still read-only here.
    if (!(target.st_mode & S_IWUSR))
        value |= Attribute::readOnly;

    QString name = path;
    // Trailing slashes are cut before the last component is taken, so "a/.cache/" is judged by
    // ".cache"; a lone "/" stays and gives an empty name, which is not hidden.
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    // "." and ".." start with a dot but are not counted as hidden.
    if (name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") && name != QLatin1String(".."))
        value |= Attribute::hidden;
    return value;
}

bool PathExists(const QString& path) {
    if (path.isEmpty())
        return false;
    struct stat info {};
    return ::stat(nativeName(path).constData(), &info) == 0;
}

bool IsOrdinaryFile(const QString& path) {
    struct stat info {};
    return !path.isEmpty() && ::stat(nativeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

std::filesystem::path FileSystemPath(const QString& path) {
    return std::filesystem::path(nativeName(path).toStdString());
}

QString TextPath(const std::filesystem::path& path) {
    return textName(QByteArrayView(path.native().data(), qsizetype(path.native().size())));
}

QString OpenForReading(QFile& file, const QString& path) {
    const QByteArray native = nativeName(path);
    // A name holding a NUL would end the C string early, so open is not called and the name is
    // reported as not found.
    const int fd = native.contains('\0') ? -1 : ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failure::systemText(native.contains('\0') ? ENOENT : errno);
    // After a successful open QFile owns the descriptor and closes it; when QFile refuses it, it
    // is closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return {};
}

// Qt's own answers would pass the name through its encoding, which has no form for a name that is not UTF-8.
QString CanonicalPath(const QString& path) {
    const QByteArray native = nativeName(path);
    if (native.isEmpty() || native.contains('\0'))
        return {};
    // realpath fails when any part of the path is missing, which gives "".
    char resolved[PATH_MAX];
    return ::realpath(native.constData(), resolved) ? textName(resolved) : QString();
}

QString SymbolicLinkTarget(const QString& path) {
    const QByteArray native = nativeName(path);
    struct stat info {};
    if (native.isEmpty() || native.contains('\0') || ::lstat(native.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return {};
    // A link's st_size is its target's length without a NUL; one byte more lets a result that
    // fills the buffer be seen as cut short. Where st_size is 0, PATH_MAX is used instead.
    QByteArray target(qsizetype(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, Qt::Uninitialized);
    const ssize_t length = ::readlink(native.constData(), target.data(), std::size_t(target.size()));
    if (length < 0 || length >= target.size())
        return {};
    target.truncate(length);
    const QString text = textName(target);
    // A relative target counts from the link's own folder, not the working folder; cleanPath then
    // removes "." and ".." parts as text only.
    return QDir::cleanPath(text.startsWith(u'/') ? text : QFileInfo(path).absolutePath() + u'/' + text);
}

QString Platform::defaultCodePage() {
    return QStringLiteral("windows-1252");
}
