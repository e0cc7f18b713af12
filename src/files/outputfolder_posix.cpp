/*
 * Opens folders on Linux and keeps each as a handle, so that later questions about its entries and
 * files go through that handle rather than a path that might change meanwhile. A folder below a
 * root is reached in one openat2 call that refuses links and any way out, or, where that call is
 * not available or is forced off for tests, one name at a time with O_NOFOLLOW. When opening fails
 * on a link, a second walk finds which name was the link so the error can name it.
 * makeFoldersBelow uses the same careful walk to create missing folders, following a model tree
 * alongside for their permission bits.
 */
#include "files/outputfolder.h"

#include "files/posixfiles.h"

#include <QScopeGuard>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace posixfiles;

namespace {

// O_DIRECTORY makes an open of anything but a folder fail, and O_CLOEXEC keeps the handle out of
// programs started later.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// "out/" with "a/b" gives "out/a/b", and "out" with "a/b" also gives "out/a/b".
QString joined(const QString& folder, const QString& relative) {
    return folder.endsWith(QLatin1Char('/')) ? folder + relative : folder + QLatin1Char('/') + relative;
}

// Empty parts are skipped, so "a//b/" gives "a" and "b", and an empty path gives no names.
QList<QByteArray> namesOf(const QString& relative) {
    QList<QByteArray> names;
    for (const QString& name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        names.append(native(name));
    return names;
}

// A name that cannot be looked at also counts as no link.
bool isLink(int folder, const QByteArray& name) {
    struct stat info {};
    return ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// The next folder down, never through a link; -1 and errno on failure.
int openNameBelow(int folder, const QByteArray& name) {
    // ".." would climb above the root, so it fails with EXDEV, the error openat2 gives for a way
    // out. A name that usable() refuses is reported as absent.
    if (!usable(name) || name == "..") {
        errno = name == ".." ? EXDEV : ENOENT;
        return -1;
    }
    // With O_NOFOLLOW a link here fails with ELOOP or ENOTDIR, the errors callers check before
    // looking for the link.
    return openRetrying([&] { return ::openat(folder, name.constData(), folderFlags | O_NOFOLLOW); });
}

// The root handle is never closed, since it belongs to the caller; each folder passed on the way
// is closed once the next one is open. errno is saved before close, which may change it. With no
// names, "." is opened again, so the caller always gets a new handle of its own to close.
int openStepByStep(int root, const QList<QByteArray>& names) {
    int current = root;
    for (const QByteArray& name : names) {
        const int next = openNameBelow(current, name);
        const int error = errno;
        if (current != root)
            ::close(current);
        if (next < 0) {
            errno = error;
            return -1;
        }
        current = next;
    }
    return current == root ? openRetrying([&] { return ::openat(root, ".", folderFlags); }) : current;
}

int openBelow(int root, const QString& relative, bool stepByStep) {
    const QList<QByteArray> names = namesOf(relative);
    if (!stepByStep) {
        // One call resolves the whole path and refuses a link anywhere on it, and any way out of the root.
        struct open_how how {};
        how.flags = folderFlags;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        // An empty relative path opens the root itself.
        QByteArray path = names.isEmpty() ? QByteArray(".") : names.join('/');
        const int fd =
            usable(path)
                ? openRetrying([&] { return int(::syscall(SYS_openat2, root, path.constData(), &how, sizeof how)); })
                : -1;
        // Only these errors, which say the call itself was not available or was refused, fall back
        // to the walk by names. Any other error, such as a link or a way out of the root, is the
        // answer.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG))
            return fd;
    }
    return openStepByStep(root, names);
}

// Which name on the way is a link: the relative path up to it, or nothing.
std::optional<QString> linkOnTheWay(int root, const QString& relative) {
    QStringList passed;
    int current = root;
    std::optional<QString> found;
    for (const QString& name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        passed.append(name);
        if (isLink(current, native(name))) {
            found = passed.join(QLatin1Char('/'));
            break;
        }
        const int next = openNameBelow(current, native(name));
        if (current != root)
            ::close(current);
        current = next;
        if (current < 0)
            break;
    }
    if (current >= 0 && current != root)
        ::close(current);
    return found;
}

Failure linkRefused(const QString& whatFailed, const QString& link) {
    return Failure(whatFailed + QStringLiteral(": \"%1\" is a symbolic link, which is not followed.").arg(link));
}

} // namespace

// A user-named path is opened as given, links followed. The error is ENOENT when the name is not
// usable.
OutputFolder::OutputFolder(const QString& path, const QString& whatFailed) : m_path(path) {
    const QByteArray name = native(path);
    const int fd = usable(name) ? openRetrying([&] { return ::open(name.constData(), folderFlags); }) : -1;
    opened(fd, usable(name) ? errno : ENOENT, whatFailed);
}

OutputFolder::OutputFolder(const OutputFolder& root, const QString& relative, const QString& whatFailed)
    : m_path(joined(root.path(), relative)) {
    const int fd = openBelow(root.handle(), relative, stepByStepForTests);
    const int error = errno;
    // Only these two errors can come from a link. When the walk finds none, for example because a
    // name is a plain file, the error passes through to opened() unchanged.
    if (fd < 0 && (error == ELOOP || error == ENOTDIR)) {
        if (const std::optional<QString> link = linkOnTheWay(root.handle(), relative))
            throw linkRefused(whatFailed, joined(root.path(), *link));
    }
    opened(fd, error, whatFailed);
}

// Takes ownership of fd. On failure it throws the error from opening or from fstat, closing the
// handle first in the second case. Removal is refused in append-only or immutable folders; when
// the flags cannot be read, it is taken as allowed. Test limits go through the lacks methods, so
// wayChanged hears of them as it would of a real refusal.
void OutputFolder::opened(int fd, int error, const QString& whatFailed) {
    m_fd = fd;
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
        if (m_fd >= 0) {
            error = errno;
            ::close(m_fd);
        }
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

// m_fd is open here, because both constructors throw before the object exists otherwise.
OutputFolder::~OutputFolder() {
    ::close(m_fd);
}

// A new handle is listed, because closedir closes the handle that fdopendir took, and m_fd must
// stay open. An exact listing wins: asking for "Readme" gives "README" only when "Readme" itself
// is not listed.
std::optional<QString> OutputFolder::spellingOf(const QString& name) const {
    if (entry(name).kind == FolderEntry::Kind::Absent)
        return std::nullopt;
    const int listing = ::openat(m_fd, ".", folderFlags);
    DIR* folder = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!folder) {
        if (listing >= 0)
            ::close(listing);
        return std::nullopt;
    }
    const QByteArray wanted = native(name);
    const QString folded = name.toCaseFolded();
    bool listed = false;
    std::optional<QString> other;
    while (const dirent* found = ::readdir(folder)) {
        listed = listed || wanted == found->d_name;
        if (!other && wanted != found->d_name && textName(found->d_name).toCaseFolded() == folded)
            other = textName(found->d_name);
    }
    ::closedir(folder);
    return listed ? std::nullopt : other;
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

// Up to one byte more than `bytes` is read, so a longer file differs. For 3 bytes asked and a
// 5-byte file, 4 bytes are read and the comparison fails. O_NONBLOCK keeps the open from waiting
// on a FIFO.
bool OutputFolder::holds(const QString& name, const QByteArray& bytes) const {
    const QByteArray file = native(name);
    const int fd =
        openRetrying([&] { return ::openat(m_fd, file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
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

// For a folder with mode 0755 and bits 0750, the result is 0755 & (0750 | 0700) = 0750. A failure
// is ignored.
void OutputFolder::keepOnlyPermissions(std::uint32_t bits) {
    struct stat info {};
    if (::fstat(m_fd, &info) == 0)
        ::fchmod(m_fd, info.st_mode & 07777 & (bits | S_IRWXU));
}

bool sameExistingFile(const QString& a, const QString& b) {
    struct stat first {};
    struct stat second {};
    const QByteArray nativeA = native(a);
    const QByteArray nativeB = native(b);
    if (!usable(nativeA) || !usable(nativeB))
        return false;
    // A path that is not there is no file; one that cannot be looked at leaves the question open.
    const auto look = [](const QByteArray& name, const QString& path, struct stat& info) {
        if (::stat(name.constData(), &info) == 0)
            return true;
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP)
            return false;
        throw Failure::fromErrno(errno, QStringLiteral("Could not look at \"%1\"").arg(path));
    };
    return look(nativeA, a, first) && look(nativeB, b, second) && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::optional<QString> folderIdentityKey(const QString& path) {
    struct stat info {};
    const QByteArray name = native(path);
    if (!usable(name) || ::stat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return identityKeyOf(info);
}

// lstat tells whether the path itself is a link, and stat then follows it. A broken link gives
// nothing, though isLink is still set.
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

// The names include "." and "..", since readdir lists them.
QSet<QString> namesInFolder(const QString& path) {
    QSet<QString> names;
    const QByteArray name = native(path);
    DIR* folder = usable(name) ? ::opendir(name.constData()) : nullptr;
    if (!folder)
        return names;
    while (const dirent* entry = ::readdir(folder))
        names.insert(textName(entry->d_name));
    ::closedir(folder);
    return names;
}

// error is 0 on success.
int openFolderBelow(int root, const QString& relative, int& error) {
    const int fd = openBelow(root, relative, OutputFolder::stepByStepForTests);
    error = fd < 0 ? errno : 0;
    return fd;
}

std::optional<QString> makeFoldersBelow(const QString& root, const QString& relative, const QString& model,
                                        const QString& whatFailed) {
    const OutputFolder top(root, whatFailed);
    return makeFoldersBelow(top, relative, model, whatFailed);
}

std::optional<QString> makeFoldersBelow(const OutputFolder& top, const QString& relative, const QString& model,
                                        const QString& whatFailed) {
    const QString& root = top.path();
    const QByteArray modelName = native(model);
    // The model is only looked at: without it a new folder gets what the umask leaves.
    int modelFolder = usable(modelName) ? ::open(modelName.constData(), folderFlags) : -1;
    int current = top.handle();
    QStringList passed;
    const auto closeAll = qScopeGuard([&] {
        if (current != top.handle())
            ::close(current);
        if (modelFolder >= 0)
            ::close(modelFolder);
    });
    for (const QString& text : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QByteArray name = native(text);
        passed.append(text);
        int next = openNameBelow(current, name);
        // Only a missing name is made. EEXIST means another process made the folder meanwhile, so
        // it is opened like one that was already there.
        if (next < 0 && errno == ENOENT) {
            struct stat info {};
            const bool modelled = modelFolder >= 0 &&
                                  ::fstatat(modelFolder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                                  S_ISDIR(info.st_mode);
            // A model folder with mode 0555 gives 0755, and the umask then takes away more when
            // mkdirat applies it. Without a model, 0777 less the umask.
            const mode_t mode = (modelled ? info.st_mode & 0777 : 0777) | S_IRWXU;
            if (::mkdirat(current, name.constData(), mode) != 0 && errno != EEXIST)
                throw Failure::fromErrno(errno, whatFailed);
            next = openNameBelow(current, name);
        }
        if (next < 0) {
            const int error = errno;
            // A link met on the way is given back as its path, not thrown, and nothing below it is
            // made.
            if ((error == ELOOP || error == ENOTDIR) && isLink(current, name))
                return joined(root, passed.join(QLatin1Char('/')));
            throw Failure::fromErrno(error, whatFailed);
        }
        if (current != top.handle())
            ::close(current);
        current = next;
        // The model walks in step with the output. Once a model name is missing or not a folder,
        // modelFolder stays -1, and every folder below gets the default mode.
        if (modelFolder >= 0) {
            const int modelNext = ::openat(modelFolder, name.constData(), folderFlags | O_NOFOLLOW);
            ::close(modelFolder);
            modelFolder = modelNext;
        }
    }
    return std::nullopt;
}
