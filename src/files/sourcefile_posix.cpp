/*
 * Opens and reads a source file on POSIX through one descriptor, which stays open until
 * destruction. Both constructors open without blocking and hand the result to opened. opened keeps
 * the descriptor only for an ordinary file and records its identity from fstat. read moves through
 * the file in order, advancing m_offset and feeding hashRead, so each byte from the start is
 * hashed once. readAt, identityNow and stillNamed serve checkUnchanged and ask the open
 * descriptor, never the path.
 */
#include "files/sourcefile.h"

#include "files/posixfiles.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace posixfiles;

namespace {

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_CLOEXEC keeps the
// descriptor from passing to programs this process starts.
constexpr int sourceFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

} // namespace

SourceFile::SourceFile(const QString& path) : m_path(path) {
    const QByteArray name = native(path);
    m_fd = usable(name) ? openRetrying([&] { return ::open(name.constData(), sourceFlags); }) : -1;
    // An unusable name is reported as ENOENT without any open being tried.
    opened(usable(name) ? errno : ENOENT);
}

SourceFile::SourceFile(const OutputFolder& folder, const QString& name, const QString& path, bool followLink)
    : m_path(path) {
    const QByteArray file = native(name);
    const int flags = sourceFlags | (followLink ? 0 : O_NOFOLLOW);
    m_fd = usable(file) ? openRetrying([&] { return ::openat(folder.handle(), file.constData(), flags); }) : -1;
    if (m_fd < 0 && errno == ELOOP && !followLink) {
        // A link that leads nowhere, or round in a loop, is told by what following it finds.
        struct stat info {};
        // fstatat follows the link. When that fails, as with ENOENT for a link leading nowhere,
        // opened throws with that errno, since m_fd is negative.
        if (::fstatat(folder.handle(), file.constData(), &info, 0) != 0)
            opened(errno);
        throw ReadFailure(couldNotRead(path) +
                          QStringLiteral(": it has become a symbolic link, which is not followed."));
    }
    opened(usable(file) ? errno : ENOENT);
}

void SourceFile::opened(int error) {
    if (m_fd < 0)
        throw ReadFailure(Failure::fromErrno(error, couldNotRead(m_path)));
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        error = errno;
        ::close(m_fd);
        throw ReadFailure(Failure::fromErrno(error, couldNotRead(m_path)));
    }
    // A descriptor that is not an ordinary file is closed before throwing, and a folder gets the
    // EISDIR message.
    if (!S_ISREG(info.st_mode)) {
        ::close(m_fd);
        if (S_ISDIR(info.st_mode))
            throw ReadFailure(Failure::fromErrno(EISDIR, couldNotRead(m_path)));
        throw ReadFailure(couldNotRead(m_path) + QStringLiteral(": it is not an ordinary file."));
    }
    // O_NONBLOCK changes nothing for an ordinary file, so it stays set.
    m_identity = identityOf(info);
}

SourceFile::~SourceFile() {
    ::close(m_fd);
}

std::size_t SourceFile::read(std::uint8_t* buffer, std::size_t capacity) {
    std::size_t total = 0;
    // Short reads are followed by more reads until `capacity` is filled or the end is reached.
    while (total < capacity) {
        const ssize_t got = ::read(m_fd, buffer + total, capacity - total);
        if (got < 0) {
            // An interrupted read is simply tried again.
            if (errno == EINTR)
                continue;
            throw ReadFailure(Failure::fromErrno(errno, couldNotRead(m_path)));
        }
        if (got == 0)
            break;
        // Hashed at the offset before it advances, so hashRead can tell which bytes were hashed
        // already.
        hashRead(buffer + total, std::size_t(got), m_offset);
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
    // Set only once lseek succeeded. After a seek back, reads below m_hashedTo hash nothing again,
    // and a seek past m_hashedTo leaves later reads unhashed.
    m_offset = offset;
}

std::optional<FileIdentity> SourceFile::identityNow() const {
    struct stat now {};
    if (::fstat(m_fd, &now) != 0)
        return std::nullopt;
    return identityOf(now);
}

bool SourceFile::stillNamed() const {
    struct stat now {};
    // A link count of 0 means every name of the file is gone, as when a save by rename replaced
    // it.
    return ::fstat(m_fd, &now) == 0 && now.st_nlink > 0;
}

std::size_t SourceFile::readAt(std::int64_t offset, std::uint8_t* buffer, std::size_t capacity) const {
    for (;;) {
        const ssize_t got = ::pread(m_fd, buffer, capacity, off_t(offset));
        if (got >= 0)
            return std::size_t(got);
        // EINTR repeats the same pread at the same offset.
        if (errno != EINTR)
            throw ReadFailure(Failure::fromErrno(errno, couldNotRead(m_path)));
    }
}
