#include "files/newfile.h"

#include "files/posixfiles.h"

#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace posixfiles;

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
    const auto failBackup = [&](int error) {
        throw Failure::fromErrno(error, QStringLiteral("Could not keep the backup \"%1\"")
                                            .arg(m_folder.path() + QLatin1Char('/') + name + how.backupSuffix));
    };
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
            failBackup(error);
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
            failBackup(errno);
    }
    if (::renameat(folder, m_named.constData(), folder, target.constData()) != 0)
        fail(errno);
    dropName();
}
