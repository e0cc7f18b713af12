#include "directory.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileSystemFailure::FileSystemFailure(int error, const QString& whatFailed)
    : Failure(Failure::fromErrno(error, whatFailed)), m_error(error) {}

bool FileSystemFailure::isPermissionDenied() const {
    return m_error == EACCES || m_error == EPERM;
}

bool FileSystemFailure::isPathNotFound() const {
    return m_error == ENOENT || m_error == ENOTDIR;
}

static DIR* streamOf(void* stream) {
    return static_cast<DIR*>(stream);
}

static QString readFailure(const QString& path) {
    return QStringLiteral("Cannot read the folder \"%1\"").arg(path);
}

static QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

Directory::Directory(const QString& path, Links links) : m_path(path) {
    QByteArray native = nativePath(path);
    // A trailing separator would make the open follow a link.
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (links == Links::DoNotFollow)
        flags |= O_NOFOLLOW;
    const int fd = native.contains('\0') ? -1 : ::open(native.constData(), flags);
    m_stream = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!m_stream) {
        const int error = native.contains('\0') ? ENOENT : errno;
        if (fd >= 0)
            ::close(fd);
        throw FileSystemFailure(error, readFailure(path));
    }
}

Directory::~Directory() {
    ::closedir(streamOf(m_stream));
}

static DirectoryEntry::Kind kindOf(int directoryFd, const dirent& entry) {
    switch (entry.d_type) {
    case DT_DIR:
        return DirectoryEntry::Kind::Folder;
    case DT_LNK:
        return DirectoryEntry::Kind::Link;
    case DT_UNKNOWN:
        break; // some file systems leave it to a stat
    default:
        return DirectoryEntry::Kind::Other;
    }
    struct stat info {};
    if (::fstatat(directoryFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return DirectoryEntry::Kind::Other;
    if (S_ISDIR(info.st_mode))
        return DirectoryEntry::Kind::Folder;
    return S_ISLNK(info.st_mode) ? DirectoryEntry::Kind::Link : DirectoryEntry::Kind::Other;
}

std::vector<DirectoryEntry> Directory::entries() {
    ::rewinddir(streamOf(m_stream));
    const int fd = ::dirfd(streamOf(m_stream));
    std::vector<DirectoryEntry> result;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(streamOf(m_stream));
        if (!entry)
            break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        result.push_back({QByteArray(name), kindOf(fd, *entry)});
    }
    if (const int error = errno; error != 0)
        throw FileSystemFailure(error, readFailure(m_path));
    return result;
}

static bool openableAsFile(int directoryFd, const char* path) {
    // O_PATH opens without read or write access, as the open-existing test asks; a folder opens too, so the
    // handle is asked what it is.
    const int fd = ::openat(directoryFd, path, O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool file = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    return file;
}

bool Directory::holdsExistingFile(const QByteArray& name) const {
    return !name.isEmpty() && !name.contains('\0') && !name.contains('/') &&
           openableAsFile(::dirfd(streamOf(m_stream)), name.constData());
}

void Directory::requireExisting(const QString& path) {
    const QByteArray native = nativePath(path);
    struct stat info {};
    if (native.isEmpty() || native.contains('\0'))
        throw FileSystemFailure(ENOENT, readFailure(path));
    if (::stat(native.constData(), &info) != 0)
        throw FileSystemFailure(errno, readFailure(path));
}

bool Directory::isExistingFile(const QString& path) {
    const QByteArray native = nativePath(path);
    return !native.isEmpty() && !native.contains('\0') && openableAsFile(AT_FDCWD, native.constData());
}
