#pragma once

#include <QString>
#include <QStringView>

#include <string>

// How Windows reads names and paths. Plain string functions, so that both systems can test them; only longPath
// needs the system and exists on Windows alone.
namespace WindowsPaths {

// Why the name `name` (one component of a path) would not reach the file of that very name through an ordinary
// path: a device's name, a trailing dot or space that the system drops, a colon that names a stream of another
// file. Empty when there is none.
QString nameProblem(QStringView name);

// The first problem of a component of `path`, its drive or server and share aside. Paths in the \\?\ form pass
// their names to the file system as they are, so they have none.
QString pathProblem(QStringView path);

// An absolute path with backslashes, in the form that has no length limit: \\?\C:\... and \\?\UNC\server\share\....
// Other paths come back as they are.
QString extendedLengthPath(const QString& absolutePath);

// Windows only: `path` made absolute against the current folder, in the extended-length form, for the system's
// wide calls.
std::wstring longPath(const QString& path);

} // namespace WindowsPaths
