#include "files/newfile.h"

#include "files/windowsfiles.h"

#include <QScopeGuard>

#include <aclapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace windowsfiles;

// Here m_mine.permissions holds the attribute bits the file is to have once it has its name: it stays hidden and
// writable until then.

namespace {

constexpr DWORD keptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool nameTaken(DWORD error) {
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

// FILE_RENAME_INFO with its flags, and the request that takes it: the compiler's headers offer them only to newer
// targets than the one built for, and an older system refuses the request, which falls back to a rename by path.
struct RenameRequest {
    DWORD flags;
    HANDLE rootDirectory;
    DWORD nameLength;
    WCHAR name[1];
};
static_assert(offsetof(RenameRequest, name) == offsetof(FILE_RENAME_INFO, FileName));
constexpr auto renameInfoEx = FILE_INFO_BY_HANDLE_CLASS(22);
constexpr DWORD renameReplaceIfExists = 0x1;
constexpr DWORD renamePosixSemantics = 0x2;

bool volumeHas(HANDLE file, DWORD flag) {
    DWORD flags = 0;
    return ::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) && (flags & flag);
}

// Renames the open file `file` from `from` to `to`, over an existing `to` only when `replace`. Through the handle
// with POSIX semantics where the volume has them: the name is replaced also while another program has the old file
// open with delete sharing. Elsewhere, or where the system does not know that request, by path.
bool renameOpenFile(HANDLE file, const std::wstring& from, const std::wstring& to, bool replace) {
    if (volumeHas(file, FILE_SUPPORTS_POSIX_UNLINK_RENAME)) {
        const std::size_t nameBytes = to.size() * sizeof(wchar_t);
        std::vector<std::byte> buffer(offsetof(RenameRequest, name) + nameBytes + sizeof(wchar_t));
        auto* request = reinterpret_cast<RenameRequest*>(buffer.data());
        request->flags = renamePosixSemantics | (replace ? renameReplaceIfExists : 0);
        request->rootDirectory = nullptr;
        request->nameLength = DWORD(nameBytes);
        std::memcpy(request->name, to.c_str(), nameBytes);
        if (::SetFileInformationByHandle(file, renameInfoEx, request, DWORD(buffer.size())))
            return true;
        const DWORD error = ::GetLastError();
        if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION &&
            error != ERROR_CALL_NOT_IMPLEMENTED)
            return false;
    }
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0));
}

// A refused rename says "access denied" also when another program holds the file it would replace: without sharing
// its removal, or with it where the volume cannot replace an open file. That is told as it is.
DWORD explained(DWORD error, const std::wstring& path) {
    if (error != ERROR_ACCESS_DENIED)
        return error;
    const HANDLE file = openPath(path, DELETE, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        return ERROR_SHARING_VIOLATION;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION ? DWORD(ERROR_SHARING_VIOLATION) : error;
}

bool setAttributes(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO basic{}; // times left at zero stay as they are
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

Failure nameRefused(const QString& whatFailed, const QString& problem) {
    return Failure(whatFailed + QStringLiteral(": ") + problem + QLatin1Char('.'));
}

} // namespace

NewFile::NewFile(OutputFolder& folder, QString whatFailed) : m_folder(folder), m_whatFailed(std::move(whatFailed)) {
    m_mine.permissions = FILE_ATTRIBUTE_ARCHIVE;
    // A hidden name, removed again on failure or when the console is interrupted or closed. Others may read it and
    // may remove it, not write it; the handle may rename it and give it its security descriptor.
    const std::optional<HiddenName> hidden = makeHiddenName(m_folder.path(), [&](const std::wstring& path) {
        const HANDLE file = openPath(path, GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC,
                                     FILE_ATTRIBUTE_HIDDEN, CREATE_NEW, FILE_SHARE_READ | FILE_SHARE_DELETE);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        m_fd = adopt(file, _O_RDWR | _O_BINARY);
        if (m_fd < 0) {
            ::DeleteFileW(path.c_str());
            return false;
        }
        return true;
    });
    if (!hidden)
        throw Failure::fromWindowsError(::GetLastError(), m_whatFailed);
    m_named = hidden->name.toUtf8();
    m_registration = hidden->slot;
}

NewFile::~NewFile() {
    abandon();
}

void NewFile::abandon() {
    closeHandle();
    if (!m_named.isEmpty() && reclaimTemporary(m_registration))
        removeHidden(m_named);
    m_named.clear();
    releaseTemporary(m_registration);
    m_registration = -1;
}

void NewFile::removeHidden(const QByteArray& name) {
    const std::wstring path = systemPathIn(m_folder.path(), QString::fromUtf8(name));
    unsigned long error = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (::DeleteFileW(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND)
            return;
        error = ::GetLastError();
    }
    m_leftBehind.push_back(
        {m_folder.path() + QLatin1Char('\\') + QString::fromUtf8(name), Failure::windowsSystemText(error)});
}

void NewFile::closeHandle() {
    if (m_fd < 0)
        return;
    ::_close(m_fd);
    m_fd = -1;
}

void NewFile::write(const std::uint8_t* data, std::size_t size) {
    const HANDLE file = handleOf(m_fd);
    while (size > 0) {
        DWORD written = 0;
        if (!::WriteFile(file, data, DWORD(std::min<std::size_t>(size, 1u << 30)), &written, nullptr))
            throw Failure::fromWindowsError(::GetLastError(), m_whatFailed);
        if (written == 0)
            throw Failure::fromWindowsError(ERROR_DISK_FULL, m_whatFailed);
        data += written;
        size -= written;
    }
}

void NewFile::syncToDisk() {
    if (!::FlushFileBuffers(handleOf(m_fd)))
        throw Failure::fromWindowsError(::GetLastError(), m_whatFailed);
}

void NewFile::setPermissions(std::uint32_t permissions) {
    // The owner's write bit is all Windows keeps of them, as the read-only attribute.
    m_mine.permissions = FILE_ATTRIBUTE_ARCHIVE | ((permissions & 0200) ? 0 : FILE_ATTRIBUTE_READONLY);
    m_permissionsSet = true;
}

void NewFile::copyAttributesOf(const QString& name) {
    const HANDLE old = openPath(systemPathIn(m_folder.path(), name), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (old == INVALID_HANDLE_VALUE)
        throw Failure::fromWindowsError(::GetLastError(), m_whatFailed);
    const auto closeOld = qScopeGuard([&] { ::CloseHandle(old); });
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(old, FileBasicInfo, &basic, sizeof basic))
        throw Failure::fromWindowsError(::GetLastError(), m_whatFailed);
    m_mine.permissions = basic.FileAttributes & keptAttributes;
    m_permissionsSet = true;
    // The file it replaces was made then.
    FILE_BASIC_INFO created{};
    created.CreationTime = basic.CreationTime;
    ::SetFileInformationByHandle(handleOf(m_fd), FileBasicInfo, &created, sizeof created);

    // The access list, with what the folder hands down taken anew from the folder, as the old file had it unless
    // it was protected from that. A volume without access lists (FAT) has none to take over. The owner stays the
    // user's: giving the file another needs a privilege.
    if (!volumeHas(old, FILE_PERSISTENT_ACLS))
        return;
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = ::GetSecurityInfo(old, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &access, nullptr,
                                    &descriptor);
    if (error != ERROR_SUCCESS)
        throw Failure::fromWindowsError(error, m_whatFailed);
    const auto freeDescriptor = qScopeGuard([&] { ::LocalFree(descriptor); });
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    error = ::SetSecurityInfo(handleOf(m_fd), SE_FILE_OBJECT, what, nullptr, nullptr, access, nullptr);
    if (error != ERROR_SUCCESS)
        throw Failure::fromWindowsError(error, m_whatFailed + QStringLiteral(" with the access rights of the file"));
}

void NewFile::dropName() {
    m_named.clear();
    releaseTemporary(m_registration);
}

namespace {

// Renames the complete file `fd`, named `from` so far, to `to`; then it takes `attributes`, no longer hidden and
// read-only only now that nothing more is written, and is closed. False, the last error set, when the rename fails.
bool takeName(int& fd, const std::wstring& from, const std::wstring& to, bool replace, DWORD attributes) {
    const HANDLE file = handleOf(fd);
    if (!renameOpenFile(file, from, to, replace))
        return false;
    setAttributes(file, attributes);
    ::_close(fd);
    fd = -1;
    return true;
}

} // namespace

// A name that appeared meanwhile is never replaced: false, the last error saying so.
bool NewFile::giveName(const QByteArray& target) {
    // Meanwhile the control handler leaves the hidden name alone.
    if (!reclaimTemporary(m_registration)) {
        m_named.clear();
        ::SetLastError(ERROR_OPERATION_ABORTED);
        return false;
    }
    const bool named = takeName(m_fd, systemPathIn(m_folder.path(), QString::fromUtf8(m_named)),
                                systemPathIn(m_folder.path(), QString::fromUtf8(target)), false, m_mine.permissions);
    const DWORD error = ::GetLastError();
    if (named)
        dropName();
    else
        settleTemporary(m_registration);
    ::SetLastError(error);
    return named;
}

void NewFile::create(const QString& name) {
    if (!tryCreate(name))
        throw Failure::fromWindowsError(ERROR_FILE_EXISTS, m_whatFailed);
}

bool NewFile::tryCreate(const QString& name) {
    if (const QString problem = WindowsPaths::nameProblem(name); !problem.isEmpty())
        throw nameRefused(m_whatFailed, problem);
    if (giveName(name.toUtf8()))
        return true;
    const DWORD error = ::GetLastError();
    if (nameTaken(error))
        return false;
    throw Failure::fromWindowsError(error, m_whatFailed);
}

ReadFailure NewFile::changed(const QString& name, const QString& keptAs) const {
    QString why = QStringLiteral("\"%1\" changed while it was being converted; it was not written.")
                      .arg(inFolder(m_folder.path(), name));
    if (!keptAs.isEmpty())
        why += QStringLiteral(" Another version saved meanwhile is kept as \"%1\".")
                   .arg(inFolder(m_folder.path(), keptAs));
    return ReadFailure(why);
}

void NewFile::keepBackup(const QString& name, const QString& backupName, const std::optional<FileIdentity>& onlyIf) {
    const QString couldNotKeep =
        QStringLiteral("Could not keep the backup \"%1\"").arg(inFolder(m_folder.path(), backupName));
    if (const QString problem = WindowsPaths::nameProblem(backupName); !problem.isEmpty())
        throw nameRefused(couldNotKeep, problem);
    // Refused before anything moves.
    DWORD longest = 0;
    if (::GetVolumeInformationByHandleW(handleOf(m_folder.handle()), nullptr, 0, nullptr, &longest, nullptr, nullptr,
                                        0) &&
        longest > 0 && DWORD(backupName.size()) > longest)
        throw Failure::fromWindowsError(ERROR_FILENAME_EXCED_RANGE, couldNotKeep);
    const std::wstring target = systemPathIn(m_folder.path(), name);
    const std::wstring backup = systemPathIn(m_folder.path(), backupName);
    // The old file itself moves to the backup's name and replaces the old backup in that one step, so that the old
    // backup goes only as the new one takes its name, and the file has one of the two names at every moment.
    if (!::MoveFileExW(target.c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        if (explained(error, target) == ERROR_SHARING_VIOLATION)
            throw Failure::fromWindowsError(ERROR_SHARING_VIOLATION, m_whatFailed);
        throw Failure::fromWindowsError(explained(error, backup), couldNotKeep);
    }
    if (onlyIf) {
        const HANDLE moved = openPath(backup, FILE_READ_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT);
        const std::optional<FileIdentity> identity = moved == INVALID_HANDLE_VALUE ? std::nullopt : identityOf(moved);
        if (moved != INVALID_HANDLE_VALUE)
            ::CloseHandle(moved);
        // A rename moves the change time, so only the content is compared.
        if (!identity || !identity->sameContentSince(*onlyIf)) {
            // Another program's save was moved: it goes back, unless yet another took the name meanwhile.
            if (::MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
                throw changed(name);
            throw changed(name, backupName);
        }
    }
    m_targetMovedAside = true;
}

void NewFile::replace(const QString& name, const Replacement& how) {
    if (const QString problem = WindowsPaths::nameProblem(name); !problem.isEmpty())
        throw nameRefused(m_whatFailed, problem);
    if (!how.backupSuffix.isEmpty())
        keepBackup(name, name + how.backupSuffix, how.onlyIf);
    if (beforeTakingPlace)
        beforeTakingPlace();
    if (!reclaimTemporary(m_registration)) {
        m_named.clear();
        throw Failure::fromWindowsError(ERROR_OPERATION_ABORTED, m_whatFailed);
    }
    // On every way out the hidden name holds the new file or nothing, and may be removed again.
    const auto settle = qScopeGuard([&] { settleTemporary(m_registration); });
    const std::wstring target = systemPathIn(m_folder.path(), name);
    if (how.onlyIf && !m_targetMovedAside) {
        // There is no exchange to look at the old file after it went, so the check comes just before the rename.
        const HANDLE old =
            openPath(target, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
        const std::optional<FileIdentity> identity = old == INVALID_HANDLE_VALUE ? std::nullopt : identityOf(old);
        if (old != INVALID_HANDLE_VALUE)
            ::CloseHandle(old);
        if (!identity || *identity != *how.onlyIf)
            throw changed(name);
    }
    // Once the old file is the backup, a file another program put in its place meanwhile is theirs.
    if (!takeName(m_fd, systemPathIn(m_folder.path(), QString::fromUtf8(m_named)), target, !m_targetMovedAside,
                  m_mine.permissions)) {
        const DWORD error = ::GetLastError();
        if (m_targetMovedAside && nameTaken(error))
            throw changed(name);
        throw Failure::fromWindowsError(explained(error, target), m_whatFailed);
    }
    dropName();
}
