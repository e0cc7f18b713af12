#pragma once

// What the POSIX files of the file layer share; not for use outside src/files.

#include "common/filenames.h"
#include "files/identity.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

namespace posixfiles {

inline QString couldNotRead(const QString& path) {
    return QStringLiteral("Could not read \"%1\"").arg(path);
}

inline QByteArray native(const QString& path) {
    return nativeName(path);
}

inline FileIdentity identityOf(const struct stat& info) {
    return {std::uint64_t(info.st_dev),
            std::uint64_t(info.st_ino),
            std::int64_t(info.st_size),
            std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            std::int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec,
            std::uint32_t(info.st_mode & 0777)};
}

inline QString identityKeyOf(const struct stat& info) {
    return serialKey({std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)});
}

// Hidden, and short so that a target name at the length limit still leaves room.
inline QString hiddenTemporaryName() {
    return QStringLiteral(".orvalune-%1.tmp").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// A name with a NUL byte would name a different file to the system.
inline bool usable(const QByteArray& name) {
    return !name.isEmpty() && !name.contains('\0');
}

// Runs `open` (a descriptor, or -1 and errno) again while the process is out of descriptors, after the thread's
// SpareHandles have given theirs back and, if still short, after short waits for other threads to give back theirs.
int openRetrying(const std::function<int()>& open);

constexpr int noSlot = -1;
constexpr int processEnding = -2;

// The hidden names of writes under way, removed by the handler of an interrupting signal. Claims a slot before
// `name` is made; then settleTemporary or releaseTemporary. Gives processEnding when the name must not be made at
// all, noSlot when every slot is taken (the name is then not removed on a signal).
int claimTemporary(int folder, const QByteArray& name, int removeFlags = 0);
void settleTemporary(int slot);
// Before the name is taken away. False when the handler has removed it already.
bool reclaimTemporary(int slot);
void releaseTemporary(int& slot);

// A hidden name in a folder and its slot (see claimTemporary).
struct HiddenName {
    QByteArray name;
    int slot = noSlot;
};
// Makes a hidden name in `folder` with `make`, trying fresh names while `make` finds one taken (false with errno
// EEXIST); the name is claimed before it exists and settled once it does. Nothing, errno set, on failure.
std::optional<HiddenName> makeHiddenName(int folder, const std::function<bool(const QByteArray& name)>& make);

// Renames `from` to `to` in `folder`, but not over an existing `to` (false, errno EEXIST). Where the file system
// cannot promise that, it looks first: a name made between the look and the rename is replaced.
bool renameWithoutReplacing(int folder, const QByteArray& from, const QByteArray& to);

} // namespace posixfiles
