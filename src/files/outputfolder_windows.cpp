/*
 * Gives the Windows side of an output folder: a folder handle held open with sharing that leaves
 * out delete, so the folder cannot be renamed or removed while held, then turned into a C runtime
 * descriptor that the destructor closes. The first constructor opens a path the user named and
 * follows a link at its end. The second walks a relative path below an already open folder one
 * name at a time and refuses any reparse point on the way. The member queries look at names inside
 * m_path through long paths. The free functions answer like questions for bare paths, and
 * makeFoldersBelow creates missing folders on the way down.
 */
#include "files/outputfolder.h"

#include "files/windowsfiles.h"

using namespace windowsfiles;

namespace {

constexpr DWORD anyAccess = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `path` to be looked at; a link or junction at its end is followed only when asked.
HANDLE openToLookAt(const std::wstring& path, bool followLink) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well as a file, and
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target. Only attributes are
    // asked for, so no read right on the contents is needed.
    return openPath(path, FILE_READ_ATTRIBUTES,
                    FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : DWORD(FILE_FLAG_OPEN_REPARSE_POINT)));
}

// The handle is closed before returning, so it never leaves this function; nullopt when either the
// open or the identity read fails.
std::optional<FileIdentity> identityAt(const std::wstring& path, bool followLink, DWORD* attributes = nullptr) {
    const HANDLE file = openToLookAt(path, followLink);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<FileIdentity> identity = identityOf(file, attributes);
    ::CloseHandle(file);
    return identity;
}

std::wstring systemPath(const QString& path) {
    // A path with a problem becomes an empty string rather than a Failure thrown here.
    return WindowsPaths::pathProblem(path).isEmpty() ? WindowsPaths::longPath(path) : std::wstring();
}

} // namespace

// The path text is checked before the disk is touched, so a bad name is reported in words rather
// than as a Windows error code.
OutputFolder::OutputFolder(const QString& path, const QString& whatFailed) : m_path(path) {
    if (const QString problem = WindowsPaths::pathProblem(path); !problem.isEmpty())
        throw Failure(whatFailed + QStringLiteral(": ") + problem + QLatin1Char('.'));
    // Held open without letting it be renamed or removed, so that the names joined to its path land in this very
    // folder until it closes. A link or junction the user named is followed.
    const HANDLE folder = openPath(WindowsPaths::longPath(path), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                   FILE_FLAG_BACKUP_SEMANTICS, OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (folder == INVALID_HANDLE_VALUE)
        throw Failure::fromWindowsError(::GetLastError(), whatFailed);
    DWORD attributes = 0;
    const std::optional<FileIdentity> identity = identityOf(folder, &attributes);
    // A path that opens but names a file is refused with ERROR_DIRECTORY. The handle is closed
    // before throwing, since nothing owns it yet.
    if (!identity || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // GetLastError is read before CloseHandle, which could overwrite it.
        const DWORD error = identity ? DWORD(ERROR_DIRECTORY) : ::GetLastError();
        ::CloseHandle(folder);
        throw Failure::fromWindowsError(error, whatFailed);
    }
    // The key is taken from the opened handle, so it describes the folder a followed link led to,
    // not the link.
    m_identityKey = identityKeyOf(*identity);
    // On success the descriptor owns the handle, and ~OutputFolder closes it through _close.
    m_fd = adopt(folder, _O_RDONLY);
    if (m_fd < 0)
        throw Failure::fromWindowsError(::GetLastError(), whatFailed);
    // No anonymous files, and neither links nor the exchange are used here: every output is written under a hidden
    // name and renamed over its target.
    lacksAnonymousFiles();
    lacksLinks();
    lacksExchange();
}

// Each folder on the way below `root` is opened in turn and held without letting it be renamed or removed, and a
// reparse point there is refused: nothing below a named folder leads out of it.
OutputFolder::OutputFolder(const OutputFolder& root, const QString& relative, const QString& whatFailed)
    : m_path(inFolder(root.path(), QString(relative).replace(QLatin1Char('/'), Platform::separator))) {
    // `at` follows the walk one name at a time; `folder` is the handle of the deepest folder
    // opened so far.
    QString at = root.path();
    HANDLE folder = INVALID_HANDLE_VALUE;
    // Closes whichever handle is held before throwing, so no handle is left open by a partial
    // walk.
    const auto fail = [&](const Failure& failure) {
        if (folder != INVALID_HANDLE_VALUE)
            ::CloseHandle(folder);
        throw failure;
    };
    // Empty parts are skipped: "a//b/" walks a, then b, and an empty `relative` walks nothing.
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (const QString problem = WindowsPaths::nameProblem(part); !problem.isEmpty())
            fail(Failure(whatFailed + QStringLiteral(": ") + problem + QLatin1Char('.')));
        at = inFolder(at, part);
        // With FILE_FLAG_OPEN_REPARSE_POINT a link or junction is opened itself, so its attributes
        // below show it and it is refused instead of followed.
        const HANDLE next = openPath(WindowsPaths::longPath(at), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, OPEN_EXISTING,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (next == INVALID_HANDLE_VALUE)
            fail(Failure::fromWindowsError(::GetLastError(), whatFailed));
        // The next folder is opened before the one above it is let go, so at each moment a held
        // folder keeps the path in place.
        if (folder != INVALID_HANDLE_VALUE)
            ::CloseHandle(folder);
        folder = next;
        DWORD attributes = 0;
        const std::optional<FileIdentity> identity = identityOf(folder, &attributes);
        if (!identity)
            fail(Failure::fromWindowsError(::GetLastError(), whatFailed));
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            fail(Failure(whatFailed + QStringLiteral(": \"%1\" is a symbolic link, which is not followed.").arg(at)));
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            fail(Failure::fromWindowsError(ERROR_DIRECTORY, whatFailed));
        // Overwritten at each step, so after the walk it is the key of the last folder.
        m_identityKey = identityKeyOf(*identity);
    }
    if (folder == INVALID_HANDLE_VALUE) // no name below: the root itself, held once more
        folder = openPath(WindowsPaths::longPath(at), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                          FILE_FLAG_BACKUP_SEMANTICS, OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (folder == INVALID_HANDLE_VALUE)
        throw Failure::fromWindowsError(::GetLastError(), whatFailed);
    // With no part walked, the folder reopened is the root, which root's own handle keeps in
    // place, so the root's key stands for it.
    if (m_identityKey.isEmpty())
        m_identityKey = root.identityKey();
    m_fd = adopt(folder, _O_RDONLY);
    if (m_fd < 0)
        throw Failure::fromWindowsError(::GetLastError(), whatFailed);
    lacksAnonymousFiles();
    lacksLinks();
    lacksExchange();
}

OutputFolder::~OutputFolder() {
    ::_close(m_fd);
}

// The search gives back the name as the folder holds it.
std::optional<QString> OutputFolder::spellingOf(const QString& name) const {
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileExW(systemPathIn(m_path, name).c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return std::nullopt;
    ::FindClose(search);
    const QString listed = QString::fromWCharArray(found.cFileName);
    // nullopt both when nothing is found and when the stored spelling equals `name` exactly.
    // Asking for "Report.txt" where "report.txt" is stored gives "report.txt".
    return listed != name ? std::optional(listed) : std::nullopt;
}

FolderEntry OutputFolder::entry(const QString& name) const {
    DWORD attributes = 0;
    const std::optional<FileIdentity> identity = identityAt(systemPathIn(m_path, name), false, &attributes);
    // A name that cannot be opened gives a default FolderEntry.
    if (!identity)
        return {};
    FolderEntry found;
    found.identity = *identity;
    // Order matters. A junction to a folder carries both the reparse and the directory bit and is
    // reported as Link. A device is caught before the fall back to File.
    found.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FolderEntry::Kind::Link
                 : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? FolderEntry::Kind::Folder
                 : (attributes & FILE_ATTRIBUTE_DEVICE)      ? FolderEntry::Kind::Other
                                                             : FolderEntry::Kind::File;
    return found;
}

bool OutputFolder::mayWrite(const QString& name) const {
    const std::wstring path = systemPathIn(m_path, name);
    // Asked first, as an administrator's open may pass over it.
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    // The open asks for write access to the name itself without following a link. The handle is
    // closed at once, and no byte is written.
    const HANDLE file = openPath(path, FILE_WRITE_DATA, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE)
        // Held by another program: allowed, and told as in use when the write comes to it.
        return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(file);
    return true;
}

bool OutputFolder::holds(const QString& name, const QByteArray& bytes) const {
    const HANDLE file = openPath(systemPathIn(m_path, name), GENERIC_READ, FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // One byte more than `bytes` is read, so a longer file compares unequal. With 10 bytes wanted
    // and a 12-byte file, 11 are read, and 11 != 10.
    QByteArray held(bytes.size() + 1, Qt::Uninitialized);
    qsizetype total = 0;
    while (total < held.size()) {
        DWORD got = 0;
        // A failed read or a zero-byte read ends the loop, and what was read so far is compared.
        if (!::ReadFile(file, held.data() + total, DWORD(held.size() - total), &got, nullptr) || got == 0)
            break;
        total += got;
    }
    ::CloseHandle(file);
    // Drops the uninitialised tail past what was actually read.
    held.truncate(total);
    return held == bytes;
}

bool OutputFolder::onReadOnlyFileSystem() const {
    DWORD flags = 0;
    // Asked of the held handle, so the answer is for the volume the folder is on, even when it was
    // reached through a link.
    return ::GetVolumeInformationByHandleW(handleOf(m_fd), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_READ_ONLY_VOLUME);
}

// A new folder takes the access list its parent passes on.
void OutputFolder::keepOnlyPermissions(std::uint32_t bits) {
    Q_UNUSED(bits);
}

// Both paths are followed through links, so a link and its target count as the same file. The
// second look is skipped once the first fails, and either failure gives false.
bool sameExistingFile(const QString& a, const QString& b) {
    const std::optional<FileIdentity> first = identityAt(systemPath(a), true);
    const std::optional<FileIdentity> second = first ? identityAt(systemPath(b), true) : std::nullopt;
    return second && first->sameFile(*second);
}

std::optional<QString> folderIdentityKey(const QString& path) {
    DWORD attributes = 0;
    const std::optional<FileIdentity> identity = identityAt(systemPath(path), true, &attributes);
    // A path to a file, or one that cannot be opened, gives nullopt.
    if (!identity || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return identityKeyOf(*identity);
}

std::optional<FileIdentity> linkedFileIdentity(const QString& path, bool* isLink) {
    const std::wstring name = systemPath(path);
    DWORD attributes = 0;
    // First looked at without following, to learn whether the name is a link; only a link is
    // opened a second time, following it.
    const std::optional<FileIdentity> own = identityAt(name, false, &attributes);
    if (!own)
        return std::nullopt;
    const bool link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
    if (isLink)
        *isLink = link;
    // A link whose target cannot be opened gives nullopt, with *isLink already set to true.
    return link ? identityAt(name, true) : own;
}

QSet<QString> namesInFolder(const QString& path) {
    QSet<QString> names;
    if (!WindowsPaths::pathProblem(path).isEmpty())
        return names;
    // The "*" pattern matches every name the search reports, including "." and "..".
    const std::wstring pattern = systemPathIn(path, QStringLiteral("*"));
    WIN32_FIND_DATAW found{};
    // FIND_FIRST_EX_LARGE_FETCH asks for larger batches per call.
    const HANDLE search = pattern.empty()
                              ? INVALID_HANDLE_VALUE
                              : ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    // A path problem or a failed search gives an empty set rather than an error.
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.insert(QString::fromWCharArray(found.cFileName));
    while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

int openFolderBelow(int root, const QString& relative, int& error) {
    // Folder readers here keep paths of folders held open (directory_windows.cpp); nothing asks for this.
    Q_UNUSED(root);
    Q_UNUSED(relative);
    error = ENOSYS;
    return -1;
}

// Windows gives a new folder the access list its parent passes on; there are no permission bits to copy.
std::optional<QString> makeFoldersBelow(const QString& root, const QString& relative, const QString& model,
                                        const QString& whatFailed) {
    // The root is held open during the whole creation, so it cannot be renamed or removed while
    // the folders below it are made.
    const OutputFolder top(root, whatFailed);
    return makeFoldersBelow(top, relative, model, whatFailed);
}

std::optional<QString> makeFoldersBelow(const OutputFolder& top, const QString& relative, const QString& model,
                                        const QString& whatFailed) {
    Q_UNUSED(model);
    QString at = top.path();
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (const QString problem = WindowsPaths::nameProblem(part); !problem.isEmpty())
            throw Failure(whatFailed + QStringLiteral(": ") + problem + QLatin1Char('.'));
        at = inFolder(at, part);
        const std::wstring path = WindowsPaths::longPath(at);
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        // A missing name is created. ERROR_ALREADY_EXISTS is accepted, since the name may appear
        // between the look and the create.
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
                throw Failure::fromWindowsError(::GetLastError(), whatFailed);
            // A folder just made skips the checks below.
            continue;
        }
        // A reparse point stops the walk without following it, and its path is given back. With
        // relative "a/b/c" and a junction at a, the path of a is returned, and b and c are not
        // made.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return at;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            throw Failure::fromWindowsError(ERROR_DIRECTORY, whatFailed);
    }
    // nullopt when each part was found as a folder or was made.
    return std::nullopt;
}
