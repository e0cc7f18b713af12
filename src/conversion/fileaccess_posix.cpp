#include "fileaccess.h"

#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

QString couldNotRead(const QString& path) {
    return QStringLiteral("Could not read \"%1\"").arg(path);
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

FileIdentity identityOf(const struct stat& info) {
    return {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), std::int64_t(info.st_size),
            std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            std::int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
}

QString identityKeyOf(const struct stat& info) {
    return QStringLiteral("%1:%2").arg(std::uint64_t(info.st_dev)).arg(std::uint64_t(info.st_ino));
}

// Hidden, and short so that a target name at the length limit still leaves room.
QString hiddenTemporaryName() {
    return QStringLiteral(".orvalune-%1.tmp").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// A name with a NUL byte would name a different file to the system.
bool usable(const QByteArray& name) {
    return !name.isEmpty() && !name.contains('\0');
}

// The hidden names of writes under way, for the signal handler, which may run on any thread at any moment; so the
// slots change by atomic operations only. A slot is busy while its name is being made or taken away: the handler
// waits for that, then removes what is left, and from then on no new name is made.
struct TemporarySlot {
    enum State { Free, Busy, Named, Removed };
    std::atomic<int> state{Free};
    std::atomic<pid_t> thread{0};
    int folder = -1;
    int removeFlags = 0; // AT_REMOVEDIR for a folder
    char name[64] = {};
};
TemporarySlot temporaries[256];
std::atomic<bool> ending{false};

constexpr int noSlot = -1;
constexpr int processEnding = -2;

// Claims a slot before `name` is made; then settleTemporary or releaseTemporary. Gives processEnding when the name
// must not be made at all, noSlot when every slot is taken (the name is then not removed on a signal).
int claimTemporary(int folder, const QByteArray& name, int removeFlags = 0) {
    if (name.size() >= qsizetype(sizeof temporaries[0].name))
        return noSlot;
    for (int i = 0; i < int(std::size(temporaries)); ++i) {
        TemporarySlot& slot = temporaries[i];
        int expected = TemporarySlot::Free;
        if (!slot.state.compare_exchange_strong(expected, TemporarySlot::Busy))
            continue;
        if (ending.load()) {
            slot.state.store(TemporarySlot::Free);
            return processEnding;
        }
        slot.thread.store(::gettid());
        slot.folder = folder;
        slot.removeFlags = removeFlags;
        std::memcpy(slot.name, name.constData(), std::size_t(name.size()) + 1);
        return i;
    }
    return noSlot;
}

void settleTemporary(int slot) {
    if (slot >= 0)
        temporaries[slot].state.store(TemporarySlot::Named);
}

// Before the name is taken away. False when the handler has removed it already.
bool reclaimTemporary(int slot) {
    if (slot < 0)
        return true;
    int expected = TemporarySlot::Named;
    return temporaries[slot].state.compare_exchange_strong(expected, TemporarySlot::Busy);
}

void releaseTemporary(int& slot) {
    if (slot >= 0)
        temporaries[slot].state.store(TemporarySlot::Free);
    slot = noSlot;
}

constexpr int interruptingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void removeTemporariesAndEnd(int signal) {
    const int savedErrno = errno;
    ending.store(true);
    const pid_t self = ::gettid();
    // Files first, so that the folders holding them are empty when their turn comes.
    for (const int pass : {0, AT_REMOVEDIR}) {
        for (TemporarySlot& slot : temporaries) {
            for (;;) {
                int state = slot.state.load();
                // A name this very thread was making or taking away may hold the user's old file: it stays.
                if (state == TemporarySlot::Busy && slot.thread.load() != self)
                    continue;
                if (state == TemporarySlot::Named && slot.removeFlags == pass &&
                    slot.state.compare_exchange_strong(state, TemporarySlot::Removed))
                    ::unlinkat(slot.folder, slot.name, pass);
                break;
            }
        }
    }
    errno = savedErrno;
    // The handler was installed to run once: the signal, raised again, ends the process as it would have.
    ::raise(signal);
}

} // namespace

SourceFile::SourceFile(const QString& path) : m_path(path) {
    const QByteArray name = native(path);
    m_fd = usable(name) ? ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (m_fd < 0)
        throw ReadFailure(Failure::fromErrno(usable(name) ? errno : ENOENT, couldNotRead(path)));
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        const int error = errno;
        ::close(m_fd);
        throw ReadFailure(Failure::fromErrno(error, couldNotRead(path)));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(m_fd);
        if (S_ISDIR(info.st_mode))
            throw ReadFailure(Failure::fromErrno(EISDIR, couldNotRead(path)));
        throw ReadFailure(couldNotRead(path) + QStringLiteral(": it is not an ordinary file."));
    }
    // O_NONBLOCK changes nothing for an ordinary file, so it stays set.
    m_identity = identityOf(info);
}

SourceFile::~SourceFile() {
    ::close(m_fd);
}

std::size_t SourceFile::read(std::uint8_t* buffer, std::size_t capacity) {
    std::size_t total = 0;
    while (total < capacity) {
        const ssize_t got = ::read(m_fd, buffer + total, capacity - total);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw ReadFailure(Failure::fromErrno(errno, couldNotRead(m_path)));
        }
        if (got == 0)
            break;
        total += std::size_t(got);
        m_offset += got;
        // A short read that reaches the size the file had when opened is its end, sparing the read that would
        // say so; a file that grew since is caught by checkUnchanged.
        if (total < capacity && m_offset >= m_identity.size)
            break;
    }
    if (afterRead)
        afterRead(m_path);
    return total;
}

void SourceFile::seek(std::int64_t offset) {
    if (::lseek(m_fd, off_t(offset), SEEK_SET) < 0)
        throw ReadFailure(Failure::fromErrno(errno, couldNotRead(m_path)));
    m_offset = offset;
}

void SourceFile::checkUnchanged() const {
    struct stat now {};
    if (::fstat(m_fd, &now) != 0 || identityOf(now) != m_identity)
        throw ReadFailure(
            QStringLiteral("\"%1\" changed while it was being converted; it was not written.").arg(m_path));
}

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

NewFile::NewFile(OutputFolder& folder, QString whatFailed) : m_folder(folder), m_whatFailed(std::move(whatFailed)) {
    // Anonymous until complete: killed at any moment, the process leaves nothing behind.
    m_fd = ::openat(m_folder.handle(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (m_fd >= 0)
        return;
    // A removed folder refuses new files with a reason that does not say so.
    if (folderRemoved())
        throw folderGone();
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
        throw Failure::fromErrno(errno, m_whatFailed);
    // This file system has no anonymous files: a hidden name, removed again on failure or on a signal.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray name = native(temporaryName());
        m_registration = claimTemporary(m_folder.handle(), name);
        if (m_registration == processEnding)
            throw Failure::fromErrno(EINTR, m_whatFailed);
        m_fd = ::openat(m_folder.handle(), name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        const int error = errno;
        if (m_fd >= 0) {
            m_named = name;
            settleTemporary(m_registration);
            return;
        }
        releaseTemporary(m_registration);
        if (error != EEXIST)
            throw Failure::fromErrno(error, m_whatFailed);
    }
    throw Failure::fromErrno(EEXIST, m_whatFailed);
}

NewFile::~NewFile() {
    closeHandle();
    if (!m_named.isEmpty() && reclaimTemporary(m_registration))
        ::unlinkat(m_folder.handle(), m_named.constData(), 0);
    releaseTemporary(m_registration);
}

void NewFile::closeHandle() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

QString NewFile::temporaryName() {
    return hiddenTemporaryName();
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
    if (::fchmod(m_fd, mode) != 0)
        throw Failure::fromErrno(errno, m_whatFailed);

    // ACLs are extended attributes of the "system" kind, so they come along. What the folder handed down to the
    // new file and the old one did not have goes.
    const AttributeReader old(m_folder.handle(), target);
    const std::optional<std::vector<char>> oldNames = old.names();
    if (!oldNames)
        throw Failure::fromErrno(errno, m_whatFailed);
    std::vector<char> inherited(1024);
    const ssize_t inheritedSize = ::flistxattr(m_fd, inherited.data(), inherited.size());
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
    const QByteArray target = native(name);
    // A name that appeared meanwhile is never replaced: the link fails.
    if (m_named.isEmpty()
            ? !linkAnonymous(target)
            : ::linkat(m_folder.handle(), m_named.constData(), m_folder.handle(), target.constData(), 0) != 0) {
        if (errno == EEXIST)
            return false;
        if (folderRemoved())
            throw folderGone();
        throw Failure::fromErrno(errno, m_whatFailed);
    }
    if (!m_named.isEmpty() && reclaimTemporary(m_registration))
        ::unlinkat(m_folder.handle(), m_named.constData(), 0);
    dropName();
    closeHandle();
    return true;
}

void NewFile::replace(const QString& name, const Replacement& how) {
    const int folder = m_folder.handle();
    // A rename needs a name to move from: a complete anonymous file gets a hidden one for that moment.
    for (int attempt = 0; m_named.isEmpty(); ++attempt) {
        const QByteArray temporary = native(temporaryName());
        m_registration = claimTemporary(folder, temporary);
        if (m_registration == processEnding)
            throw Failure::fromErrno(EINTR, m_whatFailed);
        if (linkAnonymous(temporary)) {
            m_named = temporary;
            settleTemporary(m_registration);
            break;
        }
        const int error = errno;
        releaseTemporary(m_registration);
        if (error != EEXIST || attempt == 15)
            throw Failure::fromErrno(error, m_whatFailed);
    }
    closeHandle();
    if (beforeTakingPlace)
        beforeTakingPlace();
    // While busy, the hidden name may come to hold the user's old file; a signal waits until it is settled.
    if (!reclaimTemporary(m_registration)) {
        m_named.clear();
        throw Failure::fromErrno(EINTR, m_whatFailed);
    }
    const QByteArray target = native(name);
    const QByteArray backup = native(name + how.backupSuffix);
    const auto changed = [&] {
        return ReadFailure(QStringLiteral("\"%1\" changed while it was being converted; it was not written.")
                               .arg(m_folder.path() + QLatin1Char('/') + name));
    };
    // On every way out the hidden name holds the new file or nothing, and may be removed again.
    const auto settle = qScopeGuard([&] { settleTemporary(m_registration); });
    const auto fail = [&](int error) { throw Failure::fromErrno(error, m_whatFailed); };
    if (!how.onlyIf && how.backupSuffix.isEmpty()) {
        if (::renameat(folder, m_named.constData(), folder, target.constData()) != 0)
            fail(errno);
        dropName();
        return;
    }

    // The old file trades places with the new one and can be looked at under the hidden name before it goes; a file
    // another program saved there meanwhile trades back, as does the old file when it cannot become the backup.
    if (::renameat2(folder, m_named.constData(), folder, target.constData(), RENAME_EXCHANGE) == 0) {
        const auto tradeBack = [&] {
            ::renameat2(folder, m_named.constData(), folder, target.constData(), RENAME_EXCHANGE);
        };
        struct stat old {};
        if (how.onlyIf && (::fstatat(folder, m_named.constData(), &old, AT_SYMLINK_NOFOLLOW) != 0 ||
                           !identityOf(old).sameContentSince(*how.onlyIf))) {
            tradeBack();
            throw changed();
        }
        if (!how.backupSuffix.isEmpty() && ::renameat(folder, m_named.constData(), folder, backup.constData()) != 0) {
            const int error = errno;
            tradeBack();
            fail(error);
        }
        // Also after the backup's rename: it does nothing when the backup name is already a link of the old file,
        // and the hidden name would stay.
        ::unlinkat(folder, m_named.constData(), 0);
        dropName();
        return;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        fail(errno);
    // Without the exchange the check comes just before the rename.
    struct stat old {};
    if (how.onlyIf &&
        (::fstatat(folder, target.constData(), &old, AT_SYMLINK_NOFOLLOW) != 0 || identityOf(old) != *how.onlyIf))
        throw changed();
    if (!how.backupSuffix.isEmpty()) {
        ::unlinkat(folder, backup.constData(), 0);
        if (::linkat(folder, target.constData(), folder, backup.constData(), 0) != 0)
            fail(errno);
    }
    if (::renameat(folder, m_named.constData(), folder, target.constData()) != 0)
        fail(errno);
    dropName();
}

int openNamelessFile(const QString& folder) {
    const QByteArray name = native(folder);
    if (!usable(name)) {
        errno = ENOENT;
        return -1;
    }
    const int fd = ::open(name.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    const int parent = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return -1;
    const auto closeParent = qScopeGuard([parent] { ::close(parent); });
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray hidden = native(hiddenTemporaryName());
        const int slot = claimTemporary(parent, hidden);
        if (slot == processEnding) {
            errno = EINTR;
            return -1;
        }
        const int named = ::openat(parent, hidden.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        const int error = errno;
        if (named >= 0)
            ::unlinkat(parent, hidden.constData(), 0);
        int held = slot;
        releaseTemporary(held);
        if (named >= 0 || error != EEXIST) {
            errno = error;
            return named;
        }
    }
    errno = EEXIST;
    return -1;
}

RemovedOnInterrupt::RemovedOnInterrupt(const QString& path, bool folder) {
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    const QByteArray parent = cut < 0 ? QByteArray(".") : cut == 0 ? QByteArray("/") : native(path.left(cut));
    m_parent = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_parent < 0)
        return;
    m_slot = claimTemporary(m_parent, native(path.mid(cut + 1)), folder ? AT_REMOVEDIR : 0);
    settleTemporary(m_slot);
}

RemovedOnInterrupt::~RemovedOnInterrupt() {
    // Once the handler has taken the slot, the process is ending and the handle is left to it.
    if (!reclaimTemporary(m_slot))
        return;
    releaseTemporary(m_slot);
    if (m_parent >= 0)
        ::close(m_parent);
}

void removeTemporariesOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : interruptingSignals) {
        struct sigaction previous {};
        // A signal the caller's parent set to be ignored stays ignored, as a shell's "nohup" expects.
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}
