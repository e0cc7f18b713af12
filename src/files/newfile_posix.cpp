#include "files/newfile.h"

#include "files/posixfiles.h"
#include "files/sourcefile.h"

#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace posixfiles;

namespace {

// Whether two names of a folder are one file.
bool sameFileAt(int folder, const QByteArray& one, const QByteArray& other) {
    struct stat a {};
    struct stat b {};
    return ::fstatat(folder, one.constData(), &a, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstatat(folder, other.constData(), &b, AT_SYMLINK_NOFOLLOW) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

Failure removalRefused(const QString& whatFailed, const QString& folder) {
    return Failure(whatFailed + QStringLiteral(": the folder \"%1\" takes new files but lets none be replaced or "
                                               "removed (it is append-only).")
                                    .arg(folder));
}

} // namespace

NewFile::NewFile(OutputFolder& folder, QString whatFailed) : m_folder(folder), m_whatFailed(std::move(whatFailed)) {
    // Anonymous until complete: killed at any moment, the process leaves nothing behind. Made with every permission
    // bit the umask lets through, so that setPermissions has only to take some away.
    if (m_folder.abilities().anonymousFiles) {
        m_fd = openRetrying([&] { return ::openat(m_folder.handle(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0777); });
        if (m_fd >= 0)
            return;
        // A removed folder refuses new files with a reason that does not say so.
        if (folderRemoved())
            throw folderGone();
        // Whatever the reason (network and cloud drives give odd ones), the hidden name is the next way; where it
        // fails too, that is the file's failure.
        m_folder.lacksAnonymousFiles();
    }
    // A hidden name, removed again on failure or on a signal; where it could not be removed it is never made.
    if (m_folder.refusesRemoval())
        throw removalRefused(m_whatFailed, m_folder.path());
    const std::optional<HiddenName> hidden = makeHiddenName(m_folder.handle(), [&](const QByteArray& name) {
        m_fd = openRetrying([&] {
            return ::openat(m_folder.handle(), name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0777);
        });
        return m_fd >= 0;
    });
    if (!hidden) {
        if (folderRemoved())
            throw folderGone();
        throw Failure::fromErrno(errno, m_whatFailed);
    }
    m_named = hidden->name;
    m_registration = hidden->slot;
}

NewFile::~NewFile() {
    abandon();
}

void NewFile::abandon() {
    closeHandle();
    if (!m_named.isEmpty() && reclaimTemporary(m_registration))
        removeHiddenAfterFailure(m_named);
    m_named.clear();
    releaseTemporary(m_registration);
    m_registration = -1;
}

void NewFile::removeHiddenAfterFailure(const QByteArray& name) {
    const std::size_t before = m_leftBehind.size();
    removeHidden(name);
    // A cloud drive without a cache may finish storing a file after its removal was answered, and the name comes
    // back; a failed write is rare enough to look again a few times.
    struct stat info {};
    for (int look = 0; look < 5 && m_leftBehind.size() == before; ++look) {
        ::usleep(20'000);
        if (::fstatat(m_folder.handle(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            removeHidden(name);
        else if (errno == ENOENT)
            break;
    }
}

bool NewFile::stillTheOneRead(const QByteArray& name, const Replacement& how, bool exactly) const {
    struct stat info {};
    if (::fstatat(m_folder.handle(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return false;
        // Not known to be changed: the user hears the system's reason.
        throw Failure::fromErrno(errno, m_whatFailed);
    }
    const FileIdentity now = identityOf(info);
    // Times in whole milliseconds or coarser (sshfs gives whole seconds, FAT two) hide a save of the same size made
    // soon after: there the bytes decide too.
    const bool fineTimes = now.modified % 1'000'000 != 0;
    if ((exactly ? now == *how.onlyIf : now.sameContentSince(*how.onlyIf)) && (fineTimes || !how.onlyIfBytes))
        return true;
    if (!how.onlyIfBytes || !S_ISREG(info.st_mode) || now.size != how.onlyIf->size)
        return false;
    // Read as a source is read, which hashes what it reads.
    try {
        const QString path = m_folder.path() + QLatin1Char('/') + textName(name);
        SourceFile file(m_folder, textName(name), path, false);
        std::vector<std::uint8_t> piece(1 << 20);
        while (file.read(piece.data(), piece.size()) > 0) {
        }
        return file.digest() == how.onlyIfBytes;
    } catch (const ReadFailure&) {
        return false;
    }
}

void NewFile::removeHidden(const QByteArray& name) {
    int error = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (::unlinkat(m_folder.handle(), name.constData(), 0) == 0 || errno == ENOENT)
            return;
        error = errno;
    }
    // Only a name that is there is left behind (one renamed away already answers the removal as refused too).
    struct stat info {};
    if (::fstatat(m_folder.handle(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        return;
    m_leftBehind.push_back({m_folder.path() + QLatin1Char('/') + textName(name), Failure::systemText(error)});
}

void NewFile::closeHandle() {
    if (m_fd < 0)
        return;
    struct stat info {};
    if (::fstat(m_fd, &info) == 0)
        m_mine = identityOf(info);
    ::close(m_fd);
    m_fd = -1;
}

void NewFile::write(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw Failure::fromErrno(written < 0 ? errno : ENOSPC, m_whatFailed);
        data += written;
        size -= std::size_t(written);
    }
}

void NewFile::setPermissions(std::uint32_t permissions) {
    struct stat info {};
    // Some file systems (FAT) keep no permissions and refuse to change them; the file is still written.
    if (::fstat(m_fd, &info) == 0)
        ::fchmod(m_fd, info.st_mode & permissions & 0777);
    m_permissionsSet = true;
}

void NewFile::syncToDisk() {
    if (::fdatasync(m_fd) != 0)
        throw Failure::fromErrno(errno, m_whatFailed);
}

namespace {

// The extended attributes of a file, read through its own handle or, where it may not be opened for reading,
// through a path that reaches it from its open folder.
class AttributeReader {
public:
    AttributeReader(int folder, const QByteArray& name) {
        m_fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            m_path = "/proc/self/fd/" + QByteArray::number(folder) + '/' + name;
    }
    ~AttributeReader() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The names, each ended by a NUL. Sets errno and gives nothing on failure.
    std::optional<std::vector<char>> names() const {
        std::vector<char> list(1024);
        for (;;) {
            const ssize_t size = m_fd >= 0 ? ::flistxattr(m_fd, list.data(), list.size())
                                           : ::llistxattr(m_path.constData(), list.data(), list.size());
            if (size >= 0) {
                list.resize(std::size_t(size));
                return list;
            }
            if (errno == ENOTSUP)
                return std::vector<char>();
            if (errno != ERANGE)
                return std::nullopt;
            list.resize(list.size() * 4);
        }
    }
    ssize_t get(const char* attribute, std::vector<char>& value) const {
        for (;;) {
            const ssize_t size = m_fd >= 0 ? ::fgetxattr(m_fd, attribute, value.data(), value.size())
                                           : ::lgetxattr(m_path.constData(), attribute, value.data(), value.size());
            if (size >= 0 || errno != ERANGE)
                return size;
            value.resize(value.size() * 4);
        }
    }

private:
    int m_fd = -1;
    QByteArray m_path;
};

std::vector<const char*> split(const std::vector<char>& names) {
    std::vector<const char*> each;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1)
        each.push_back(names.data() + at);
    return each;
}

} // namespace

void NewFile::copyAttributesOf(const QString& name) {
    const QByteArray target = native(name);
    struct stat info {};
    if (::fstatat(m_folder.handle(), target.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        throw Failure::fromErrno(errno, m_whatFailed);
    mode_t mode = info.st_mode & 07777;
    // As cp and install do: a set-user or set-group bit never passes to another owner than the file had.
    if (::fchown(m_fd, info.st_uid, info.st_gid) != 0) {
        mode &= ~mode_t(S_ISUID | S_ISGID);
        ::fchown(m_fd, uid_t(-1), info.st_gid); // the group alone, where the user belongs to it
    }
    // A file system that keeps no permissions (FAT through FUSE) has none to take over.
    if (::fchmod(m_fd, mode) != 0 && errno != ENOSYS)
        throw Failure::fromErrno(errno, m_whatFailed);

    // ACLs are extended attributes of the "system" kind, so they come along. What the folder handed down to the
    // new file and the old one did not have goes.
    const AttributeReader old(m_folder.handle(), target);
    const std::optional<std::vector<char>> oldNames = old.names();
    const int oldError = errno;
    std::vector<char> inherited(1024);
    const ssize_t inheritedSize = ::flistxattr(m_fd, inherited.data(), inherited.size());
    if (!oldNames) {
        // A drive that refuses the list of every file, our new one too (some cloud drives say EIO), keeps none.
        if (inheritedSize >= 0 || errno != oldError)
            throw Failure::fromErrno(oldError, m_whatFailed);
        return;
    }
    inherited.resize(inheritedSize > 0 ? std::size_t(inheritedSize) : 0);
    std::vector<char> value(256);
    for (const char* attribute : split(inherited)) {
        if (old.get(attribute, value) < 0 && errno == ENODATA)
            ::fremovexattr(m_fd, attribute);
    }
    for (const char* attribute : split(*oldNames)) {
        const ssize_t size = old.get(attribute, value);
        if (size < 0 || ::fsetxattr(m_fd, attribute, value.data(), std::size_t(size), 0) != 0)
            throw Failure::fromErrno(
                errno,
                m_whatFailed + QStringLiteral(" with the extended attribute \"%1\"").arg(QString::fromUtf8(attribute)));
    }
}

bool NewFile::linkAnonymous(const QByteArray& name) {
    // Linking an anonymous file by its handle needs a privilege; through /proc it needs none. A process refused
    // once is refused every time, so it goes through /proc from then on.
    static std::atomic<bool> byHandleRefused{false};
    if (!byHandleRefused.load(std::memory_order_relaxed)) {
        if (::linkat(m_fd, "", m_folder.handle(), name.constData(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno == EEXIST)
            return false;
        // A removed folder says ENOENT too, which is no refusal.
        if (folderRemoved())
            throw folderGone();
        if (errno == ENOENT || errno == EPERM)
            byHandleRefused.store(true, std::memory_order_relaxed);
    }
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
    return ::linkat(AT_FDCWD, self.constData(), m_folder.handle(), name.constData(), AT_SYMLINK_FOLLOW) == 0;
}

bool NewFile::folderRemoved() const {
    const int error = errno;
    struct stat info {};
    const bool removed = ::fstat(m_folder.handle(), &info) == 0 && info.st_nlink == 0;
    errno = error;
    return removed;
}

Failure NewFile::folderGone() const {
    return Failure(m_whatFailed + QStringLiteral(": the folder \"%1\" was removed.").arg(m_folder.path()));
}

void NewFile::dropName() {
    m_named.clear();
    releaseTemporary(m_registration);
}

void NewFile::create(const QString& name) {
    if (!tryCreate(name))
        throw Failure::fromErrno(EEXIST, m_whatFailed);
}

bool NewFile::tryCreate(const QString& name) {
    if (!giveName(native(name))) {
        if (errno == EEXIST)
            return false;
        if (folderRemoved())
            throw folderGone();
        throw Failure::fromErrno(errno, m_whatFailed);
    }
    closeHandle();
    return true;
}

// A name that appeared meanwhile is never replaced: false, errno EEXIST.
bool NewFile::giveName(const QByteArray& target) {
    if (!m_permissionsSet)
        setPermissions(0666);
    if (m_named.isEmpty())
        return linkAnonymous(target);
    const int folder = m_folder.handle();
    if (m_folder.abilities().links) {
        if (::linkat(folder, m_named.constData(), folder, target.constData(), 0) == 0) {
            if (reclaimTemporary(m_registration))
                removeHidden(m_named);
            dropName();
            return true;
        }
        if (errno == EEXIST)
            return false;
        // Any other refusal (EPERM on FAT, EIO on some cloud drives): the rename below is the next way.
        m_folder.lacksLinks();
    }
    // The hidden name itself moves; meanwhile a signal leaves it alone, as it may already be the target's.
    if (!reclaimTemporary(m_registration)) {
        m_named.clear();
        errno = EINTR;
        return false;
    }
    const bool moved = renameWithoutReplacing(folder, m_named, target);
    const int error = errno;
    if (moved)
        dropName();
    else
        settleTemporary(m_registration);
    errno = error;
    return moved;
}

ReadFailure NewFile::changed(const QString& name, const QString& keptAs) const {
    QString why = QStringLiteral("\"%1\" changed while it was being converted; it was not written.")
                      .arg(m_folder.path() + QLatin1Char('/') + name);
    if (!keptAs.isEmpty())
        why += QStringLiteral(" Another version saved meanwhile is kept as \"%1\".")
                   .arg(m_folder.path() + QLatin1Char('/') + keptAs);
    return ReadFailure(why);
}

void NewFile::keepBackup(const QString& name, const QString& backupName, const std::optional<FileIdentity>& onlyIf) {
    const int folder = m_folder.handle();
    const QByteArray target = native(name);
    const QByteArray backup = native(backupName);
    const QString couldNotKeep =
        QStringLiteral("Could not keep the backup \"%1\"").arg(m_folder.path() + QLatin1Char('/') + backupName);
    // Refused before anything moves: one FUSE driver for FAT loses a file whose rename fails for its name's length.
    const long longest = ::fpathconf(folder, _PC_NAME_MAX);
    if (longest > 0 && backup.size() > longest)
        throw Failure::fromErrno(ENAMETOOLONG, couldNotKeep);
    const auto unchanged = [&](const QByteArray& at) {
        return !onlyIf || stillTheOneRead(at, {onlyIf, {}, m_readBytes}, false);
    };
    if (m_folder.abilities().links) {
        // A second name first, checked, then renamed over the old backup: the old backup goes only as its
        // replacement takes its name.
        std::optional<HiddenName> second = makeHiddenName(folder, [&](const QByteArray& hidden) {
            return ::linkat(folder, target.constData(), folder, hidden.constData(), 0) == 0;
        });
        // A drive whose second name is not the file itself (sshfs gives each name a serial of its own) keeps no
        // backup that way.
        if (second && !sameFileAt(folder, second->name, target)) {
            if (reclaimTemporary(second->slot))
                removeHidden(second->name);
            releaseTemporary(second->slot);
            second.reset();
            errno = EXDEV;
        }
        if (second) {
            bool handled = false;
            const auto drop = qScopeGuard([&] {
                if (!handled && reclaimTemporary(second->slot))
                    removeHidden(second->name);
                releaseTemporary(second->slot);
            });
            if (!unchanged(second->name))
                throw changed(name);
            if (!reclaimTemporary(second->slot))
                throw Failure::fromErrno(EINTR, m_whatFailed);
            handled = true;
            const bool renamed = ::renameat(folder, second->name.constData(), folder, backup.constData()) == 0;
            const int error = errno;
            // Also after the rename: it does nothing when the backup name is already a link of the file.
            removeHidden(second->name);
            releaseTemporary(second->slot);
            if (!renamed)
                throw Failure::fromErrno(error, couldNotKeep);
            return;
        }
        // Whatever the refusal, the copy below is the next way; where it fails too, that is the file's failure.
        m_folder.lacksLinks();
    }
    // Without links the backup is a copy, complete and on the disk before it takes the backup's name over the old
    // backup: the file keeps its own name all along, so that an end at any moment leaves it under that name.
    const int from =
        openRetrying([&] { return ::openat(folder, target.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); });
    if (from < 0)
        throw Failure::fromErrno(errno, couldNotKeep);
    int to = -1;
    std::optional<HiddenName> copy = makeHiddenName(folder, [&](const QByteArray& hidden) {
        to = openRetrying(
            [&] { return ::openat(folder, hidden.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
        return to >= 0;
    });
    const int openError = errno;
    bool handled = false;
    const auto drop = qScopeGuard([&] {
        ::close(from);
        if (to >= 0)
            ::close(to);
        if (copy && !handled && reclaimTemporary(copy->slot))
            removeHiddenAfterFailure(copy->name);
        if (copy)
            releaseTemporary(copy->slot);
    });
    if (!copy)
        throw Failure::fromErrno(openError, couldNotKeep);
    std::vector<char> piece(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, piece.data(), piece.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Failure::fromErrno(errno, couldNotKeep);
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, piece.data() + done, std::size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                throw Failure::fromErrno(put < 0 ? errno : ENOSPC, couldNotKeep);
            done += put;
        }
    }
    struct stat original {};
    if (::fstat(from, &original) == 0) {
        ::fchmod(to, original.st_mode & 07777); // refused where the file system keeps no permissions
        const struct timespec times[2] = {original.st_atim, original.st_mtim};
        ::futimens(to, times);
    }
    if (::fsync(to) != 0)
        throw Failure::fromErrno(errno, couldNotKeep);
    if (!unchanged(target))
        throw changed(name);
    if (!reclaimTemporary(copy->slot))
        throw Failure::fromErrno(EINTR, m_whatFailed);
    handled = true;
    if (::renameat(folder, copy->name.constData(), folder, backup.constData()) != 0) {
        const int error = errno;
        // Closed first: a cloud drive stores a file when it is closed, and would bring a removed name back.
        ::close(std::exchange(to, -1));
        removeHiddenAfterFailure(copy->name);
        throw Failure::fromErrno(error, couldNotKeep);
    }
}

void NewFile::replace(const QString& name, const Replacement& how) {
    const int folder = m_folder.handle();
    // The hidden name could not be taken away again.
    if (m_folder.refusesRemoval())
        throw removalRefused(m_whatFailed, m_folder.path());
    // A rename needs a name to move from: a complete anonymous file gets a hidden one for that moment.
    if (m_named.isEmpty()) {
        const std::optional<HiddenName> hidden =
            makeHiddenName(folder, [&](const QByteArray& temporary) { return linkAnonymous(temporary); });
        if (!hidden)
            throw Failure::fromErrno(errno, m_whatFailed);
        m_named = hidden->name;
        m_registration = hidden->slot;
    }
    closeHandle();
    m_readBytes = how.onlyIfBytes;
    if (!how.backupSuffix.isEmpty())
        keepBackup(name, name + how.backupSuffix, how.onlyIf);
    // The exchange below moves the old file's status change time, so that is looked at before: an edit that put the
    // modification time back still moved it. (A backup's second name moved it already; the backup keeps any edit.)
    if (how.onlyIf && how.backupSuffix.isEmpty() && m_folder.abilities().exchange &&
        !stillTheOneRead(native(name), how, true))
        throw changed(name);
    if (beforeTakingPlace)
        beforeTakingPlace();
    // While busy, the hidden name may come to hold the user's old file; a signal waits until it is settled.
    if (!reclaimTemporary(m_registration)) {
        m_named.clear();
        throw Failure::fromErrno(EINTR, m_whatFailed);
    }
    const QByteArray target = native(name);
    // On every way out the hidden name holds the new file or nothing, and may be removed again.
    const auto settle = qScopeGuard([&] { settleTemporary(m_registration); });
    const auto fail = [&](int error) { throw Failure::fromErrno(error, m_whatFailed); };
    if (!how.onlyIf) {
        if (::renameat(folder, m_named.constData(), folder, target.constData()) != 0)
            fail(errno);
        dropName();
        return;
    }

    // The old file trades places with the new one and is looked at under the hidden name before it goes.
    if (m_folder.abilities().exchange) {
        if (::renameat2(folder, m_named.constData(), folder, target.constData(), RENAME_EXCHANGE) == 0) {
            if (afterTakingPlace)
                afterTakingPlace();
            // After the exchange a look that fails is no answer: the file moved aside is kept, never removed.
            bool same = false;
            try {
                same = stillTheOneRead(m_named, how, false);
            } catch (const Failure&) {
            }
            if (!same)
                keepTheirSaves(target, name);
            removeHidden(m_named);
            dropName();
            return;
        }
        // Any refusal: the look just before a plain rename below is the next way.
        m_folder.lacksExchange();
    }
    // Without the exchange the check comes just before the rename. A backup's second name moved the status change
    // time.
    if (!stillTheOneRead(target, how, how.backupSuffix.isEmpty()))
        throw changed(name);
    if (::renameat(folder, m_named.constData(), folder, target.constData()) != 0)
        fail(errno);
    dropName();
}

// The exchange moved aside a file other than the one read: another program saved it meanwhile, and may have saved
// again since. No save is lost: the latest stays under the name, an earlier one is kept and reported.
void NewFile::keepTheirSaves(const QByteArray& target, const QString& name) {
    const int folder = m_folder.handle();
    const auto holdsMine = [&](const QByteArray& at) {
        struct stat info {};
        return ::fstatat(folder, at.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && identityOf(info).sameFile(m_mine);
    };
    if (holdsMine(target) &&
        ::renameat2(folder, m_named.constData(), folder, target.constData(), RENAME_EXCHANGE) == 0 &&
        holdsMine(m_named)) {
        removeHidden(m_named);
        dropName();
        throw changed(name);
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString kept =
            name + QStringLiteral(".kept-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        if (renameWithoutReplacing(folder, m_named, native(kept))) {
            dropName();
            throw changed(name, kept);
        }
        if (errno != EEXIST)
            break;
    }
    // The save stays under the hidden name, which is named then.
    const QString hidden = textName(m_named);
    m_named.clear();
    releaseTemporary(m_registration);
    throw changed(name, hidden);
}
