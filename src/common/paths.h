#pragma once

#include <QString>

#include <filesystem>
#include <optional>

class QFile;

// True when the path's modification time can be read: existing files and folders.
bool PathExists(const QString& path);

// No value when the path cannot be examined; callers treat that as false.
std::optional<bool> IsFolder(const QString& path);

// The folder exists and this user may create files in it.
bool IsWritableFolder(const QString& path);

// Everything after the last separator; the whole path when it has none.
QString FileNameOf(const QString& path);
// Everything before the last separator: "." when there is none, and a root keeps its separator.
QString FolderOf(const QString& path);
// `name` in the folder `folder`, joined by the native separator; a folder that ends in one (a root) keeps it alone.
QString PathInFolder(const QString& folder, const QString& name);

// The path leads to an ordinary file (not a folder, FIFO or device), links followed.
bool IsOrdinaryFile(const QString& path);
// The path as the standard library takes it, and back: byte for byte, whatever the name's encoding.
std::filesystem::path FileSystemPath(const QString& path);
QString TextPath(const std::filesystem::path& path);
// Opens `file` for reading by the name's own bytes: Qt's own open would pass the name through its encoding. The
// system's reason when it cannot, else "".
QString OpenForReading(QFile& file, const QString& path);

// The path itself is a symbolic link (or, on Windows, any reparse point), whatever it leads to.
bool IsSymbolicLink(const QString& path);
// The path with every link, "." and ".." resolved, made absolute; "" when it leads nowhere.
QString CanonicalPath(const QString& path);
// What the symbolic link at `path` leads to, made absolute, whether or not anything is there; "" for no link.
QString SymbolicLinkTarget(const QString& path);
// Where a file is, links resolved; a link's target also when nothing is there yet, since a run may put something
// there. Empty when neither is known.
QString LinkTarget(const QString& path);

// Doubled separators collapse (left to right, without overlap); a leading run becomes exactly
// `leadingRun` separators. Pure, so both platforms' flavours can be tested anywhere.
QString normalizeSeparators(const QString& path, QChar separator, int leadingRun);
// The native flavour.
QString NormalizeBackslashes(const QString& path);

namespace SpecialFolder {
inline constexpr int desktop = 0;
}

// The folder's path, a NUL and padding, as the shell buffer hands it back; "" when the folder is unknown.
QString SpecialFolderPath(int folderId);
// Throws Failure when the desktop folder is unknown.
QString DesktopFolderWithSlash();
// The desktop folder with its separator; the home folder with its separator when there is no desktop folder, as on a
// fresh account without a desktop.
QString DefaultOutputFolder();

// The user's data folder for Orvalune, beside other programs' (~/.local/share/Quenbrook/Orvalune on Linux, the local
// application data folder on Windows); "" when the system names none.
QString DataFolder();

// The path without separators at its end; a root keeps its own.
QString WithoutTrailingSeparators(QString path);

// The part of `path` below the named folder `named`: "" for the folder itself, nothing when it is not below.
std::optional<QString> PathBelow(const QString& path, const QString& named);
