#include "files/outputfolder.h"

#include "files/posixfiles.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace posixfiles;

OutputFolder::OutputFolder(const QString& path, const QString& whatFailed) : m_path(path) {
    const QByteArray name = native(path);
    m_fd = usable(name) ? ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
        const int error = usable(name) ? errno : ENOENT;
        if (m_fd >= 0)
            ::close(m_fd);
        throw Failure::fromErrno(error, whatFailed);
    }
    m_identityKey = identityKeyOf(info);
    int flags = 0;
    m_refusesRemoval = ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL));
    if (abilitiesForTests) {
        const FolderAbilities limit = *abilitiesForTests;
        if (!limit.anonymousFiles)
            lacksAnonymousFiles();
        if (!limit.links)
            lacksLinks();
        if (!limit.exchange)
            lacksExchange();
    }
}

OutputFolder::~OutputFolder() {
    ::close(m_fd);
}

FolderEntry OutputFolder::entry(const QString& name) const {
    struct stat info {};
    if (::fstatat(m_fd, native(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    FolderEntry found;
    found.identity = identityOf(info);
    found.kind = S_ISREG(info.st_mode)   ? FolderEntry::Kind::File
                 : S_ISLNK(info.st_mode) ? FolderEntry::Kind::Link
                 : S_ISDIR(info.st_mode) ? FolderEntry::Kind::Folder
                                         : FolderEntry::Kind::Other;
    return found;
}

bool OutputFolder::mayWrite(const QString& name) const {
    return ::faccessat(m_fd, native(name).constData(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

bool OutputFolder::holds(const QString& name, const QByteArray& bytes) const {
    const int fd = ::openat(m_fd, native(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    QByteArray held(bytes.size() + 1, Qt::Uninitialized);
    qsizetype total = 0;
    while (total < held.size()) {
        const ssize_t got = ::read(fd, held.data() + total, std::size_t(held.size() - total));
        if (got <= 0)
            break;
        total += got;
    }
    ::close(fd);
    held.truncate(total);
    return held == bytes;
}

bool OutputFolder::onReadOnlyFileSystem() const {
    struct statvfs info {};
    return ::fstatvfs(m_fd, &info) == 0 && (info.f_flag & ST_RDONLY);
}

bool sameExistingFile(const QString& a, const QString& b) {
    struct stat first {};
    struct stat second {};
    const QByteArray nativeA = native(a);
    const QByteArray nativeB = native(b);
    return usable(nativeA) && usable(nativeB) && ::stat(nativeA.constData(), &first) == 0 &&
           ::stat(nativeB.constData(), &second) == 0 && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<QString> folderIdentityKey(const QString& path) {
    struct stat info {};
    const QByteArray name = native(path);
    if (!usable(name) || ::stat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return identityKeyOf(info);
}

std::optional<FileIdentity> linkedFileIdentity(const QString& path, bool* isLink) {
    struct stat info {};
    const QByteArray name = native(path);
    if (!usable(name) || ::lstat(name.constData(), &info) != 0)
        return std::nullopt;
    const bool link = S_ISLNK(info.st_mode);
    if (isLink)
        *isLink = link;
    if (link && ::stat(name.constData(), &info) != 0)
        return std::nullopt;
    return identityOf(info);
}

QSet<QString> namesInFolder(const QString& path) {
    QSet<QString> names;
    const QByteArray name = native(path);
    DIR* folder = usable(name) ? ::opendir(name.constData()) : nullptr;
    if (!folder)
        return names;
    while (const dirent* entry = ::readdir(folder))
        names.insert(QFile::decodeName(entry->d_name));
    ::closedir(folder);
    return names;
}
