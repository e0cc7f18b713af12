#pragma once

// What the Windows files of the file layer share; not for use outside src/files.

#include "common/platform.h"
#include "common/windowspaths.h"
#include "files/identity.h"

#include <QRandomGenerator>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#ifndef FILE_SUPPORTS_POSIX_UNLINK_RENAME
#define FILE_SUPPORTS_POSIX_UNLINK_RENAME 0x00000400
#endif

namespace windowsfiles {

inline QString couldNotRead(const QString& path) {
    return QStringLiteral("Could not read \"%1\"").arg(path);
}

inline QString inFolder(const QString& folder, const QString& name) {
    return folder.endsWith(Platform::separator) || folder.endsWith(QLatin1Char('/'))
               ? folder + name
               : folder + Platform::separator + name;
}

// The system path of `name` in the folder `folder`, as the names' own spelling: the extended form takes them
// literally, so a name Windows would read otherwise must have been refused before.
inline std::wstring systemPathIn(const QString& folder, const QString& name) {
    std::wstring path = WindowsPaths::longPath(folder);
    if (path.empty() || name.contains(QChar(0)))
        return {};
    if (path.back() != L'\\')
        path += L'\\';
    return path + QString(name).replace(u'/', u'\\').toStdWString();
}

inline HANDLE openPath(const std::wstring& path, DWORD access, DWORD flags, DWORD disposition = OPEN_EXISTING,
                       DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) {
    if (path.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// The headers speak of descriptors: each handle is wrapped in one of the C runtime, which closes it with itself.
inline HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}
// -1, the handle closed and the last error set, when the runtime has no descriptor left.
inline int adopt(HANDLE handle, int flags) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) {
        ::CloseHandle(handle);
        ::SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    }
    return fd;
}

// Nanoseconds since the Unix epoch, from a FILETIME's hundreds of nanoseconds since 1601.
inline std::int64_t nanoseconds(LARGE_INTEGER time) {
    return (time.QuadPart - 116'444'736'000'000'000) * 100;
}

// The volume serial number and file index say which file it is; the change time moves on every change, and no
// program sets it back as it can the last-write time. Read-only is the one permission a file has for its owner.
inline std::optional<FileIdentity> identityOf(HANDLE handle, DWORD* attributes = nullptr) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandle(handle, &info) ||
        !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return std::nullopt;
    if (attributes)
        *attributes = info.dwFileAttributes;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                        (std::int64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                        nanoseconds(basic.LastWriteTime),
                        nanoseconds(basic.ChangeTime),
                        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u};
}

inline QString identityKeyOf(const FileIdentity& identity) {
    return serialKey(identity.serial());
}

// Hidden, and short so that a target name at the length limit still leaves room.
inline QString hiddenTemporaryName() {
    return QStringLiteral(".orvalune-%1.tmp").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

constexpr int noSlot = -1;
constexpr int processEnding = -2;

// The hidden names of writes under way, removed by the console's control handler. Claims a slot before `path` is
// made; then settleTemporary or releaseTemporary. Gives processEnding when the name must not be made at all.
int claimTemporary(const std::wstring& path, bool folder = false);
void settleTemporary(int slot);
// Before the name is taken away. False when the handler has removed it already.
bool reclaimTemporary(int slot);
void releaseTemporary(int& slot);

struct HiddenName {
    QString name;
    std::wstring path;
    int slot = noSlot;
};
// Makes a hidden name in `folder` with `make`, trying fresh names while `make` finds one taken; the name is claimed
// before it exists and settled once it does. Nothing, the last error set, on failure.
std::optional<HiddenName> makeHiddenName(const QString& folder, const std::function<bool(const std::wstring&)>& make);

} // namespace windowsfiles
