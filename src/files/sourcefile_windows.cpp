#include "files/sourcefile.h"

#include "files/windowsfiles.h"

#include <algorithm>

using namespace windowsfiles;

namespace {

// The descriptor of the ordinary file at `systemPath`; `path` names it in failures. Throws ReadFailure.
int openSource(const std::wstring& systemPath, bool followLink, const QString& path, FileIdentity& identityOut) {
    // Others may go on writing, renaming and removing it meanwhile, which checkUnchanged catches; a program that
    // holds it without letting others read is told. Folders open too, to be told apart from what cannot be opened.
    const HANDLE file = openPath(systemPath, GENERIC_READ,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN |
                                     (followLink ? 0 : DWORD(FILE_FLAG_OPEN_REPARSE_POINT)));
    if (file == INVALID_HANDLE_VALUE)
        throw ReadFailure(Failure::fromWindowsError(::GetLastError(), couldNotRead(path)));
    // A pipe or a device would wait or never end.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        throw ReadFailure(couldNotRead(path) + QStringLiteral(": it is not an ordinary file."));
    }
    DWORD attributes = 0;
    const std::optional<FileIdentity> identity = identityOf(file, &attributes);
    if (identity && !followLink && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ::CloseHandle(file);
        throw ReadFailure(couldNotRead(path) +
                          QStringLiteral(": it has become a symbolic link, which is not followed."));
    }
    if (!identity || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        if (!identity)
            throw ReadFailure(Failure::fromWindowsError(error, couldNotRead(path)));
        throw ReadFailure(couldNotRead(path) + QStringLiteral(": it is a folder."));
    }
    identityOut = *identity;
    const int fd = adopt(file, _O_RDONLY | _O_BINARY);
    if (fd < 0)
        throw ReadFailure(Failure::fromWindowsError(::GetLastError(), couldNotRead(path)));
    return fd;
}

} // namespace

SourceFile::SourceFile(const QString& path) : m_path(path) {
    if (const QString problem = WindowsPaths::pathProblem(path); !problem.isEmpty())
        throw ReadFailure(couldNotRead(path) + QStringLiteral(": ") + problem + QLatin1Char('.'));
    // A link or junction on the way is followed, as a listed source leads where its link does.
    m_fd = openSource(WindowsPaths::longPath(path), true, path, m_identity);
}

SourceFile::SourceFile(const OutputFolder& folder, const QString& name, const QString& path, bool followLink)
    : m_path(path) {
    if (const QString problem = WindowsPaths::nameProblem(name); !problem.isEmpty())
        throw ReadFailure(couldNotRead(path) + QStringLiteral(": ") + problem + QLatin1Char('.'));
    // The folder is held open without letting it be renamed, so its path still leads to it.
    m_fd = openSource(systemPathIn(folder.path(), name), followLink, path, m_identity);
}

SourceFile::~SourceFile() {
    ::_close(m_fd);
}

std::size_t SourceFile::read(std::uint8_t* buffer, std::size_t capacity) {
    const HANDLE file = handleOf(m_fd);
    std::size_t total = 0;
    while (total < capacity) {
        DWORD got = 0;
        if (!::ReadFile(file, buffer + total, DWORD(std::min<std::size_t>(capacity - total, 1u << 30)), &got, nullptr))
            throw ReadFailure(Failure::fromWindowsError(::GetLastError(), couldNotRead(m_path)));
        if (got == 0)
            break;
        hashRead(buffer + total, got, m_offset);
        total += got;
        m_offset += got;
        // A short read that reaches the size the file had when opened is its end; a file that grew since is caught
        // by checkUnchanged.
        if (total < capacity && m_offset >= m_identity.size)
            break;
    }
    if (afterRead)
        afterRead(m_path);
    return total;
}

void SourceFile::seek(std::int64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    if (!::SetFilePointerEx(handleOf(m_fd), to, nullptr, FILE_BEGIN))
        throw ReadFailure(Failure::fromWindowsError(::GetLastError(), couldNotRead(m_path)));
    m_offset = offset;
}

std::optional<FileIdentity> SourceFile::identityNow() const {
    return identityOf(handleOf(m_fd));
}

bool SourceFile::stillNamed() const {
    FILE_STANDARD_INFO info{};
    return ::GetFileInformationByHandleEx(handleOf(m_fd), FileStandardInfo, &info, sizeof info) && !info.DeletePending;
}

std::size_t SourceFile::readAt(std::int64_t offset, std::uint8_t* buffer, std::size_t capacity) const {
    OVERLAPPED at{};
    at.Offset = DWORD(std::uint64_t(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = DWORD(std::uint64_t(offset) >> 32);
    DWORD got = 0;
    const bool read = ::ReadFile(handleOf(m_fd), buffer, DWORD(std::min<std::size_t>(capacity, 1u << 30)), &got, &at);
    const DWORD error = ::GetLastError();
    // A read at an offset moves a synchronous handle's position too: it goes back to where the reads were.
    LARGE_INTEGER back{};
    back.QuadPart = m_offset;
    ::SetFilePointerEx(handleOf(m_fd), back, nullptr, FILE_BEGIN);
    if (!read && error != ERROR_HANDLE_EOF)
        throw ReadFailure(Failure::fromWindowsError(error, couldNotRead(m_path)));
    return got;
}
