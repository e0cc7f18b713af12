#include "common/fileattributes.h"
#include "common/paths.h"
#include "common/platform.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

std::optional<int> FileAttributes(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray native = QFile::encodeName(path);
    struct stat link {};
    if (::lstat(native.constData(), &link) != 0)
        return std::nullopt;

    int value = 0;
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
    if (!(target.st_mode & S_IWUSR))
        value |= Attribute::readOnly;

    QString name = path;
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") && name != QLatin1String(".."))
        value |= Attribute::hidden;
    return value;
}

bool PathExists(const QString& path) {
    if (path.isEmpty())
        return false;
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

QString Platform::defaultCodePage() {
    return QStringLiteral("windows-1252");
}
