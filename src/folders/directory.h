#pragma once

#include "common/failure.h"
#include "files/identity.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

// The file-system calls of the folder walk and the file listing. Everything here speaks the file system's own
// names (bytes); turning them into text is the callers' business. Two implementations: directory_posix.cpp reads
// folders straight through their handles, directory_portable.cpp through std::filesystem; CMake picks one.

// A failed file-system call that remembers its kind, so that the walk can tell "no access", "not found" and "a link
// where a folder was" from everything else.
class FileSystemFailure : public Failure {
public:
    FileSystemFailure(std::error_code error, const QString& whatFailed);

    bool isPermissionDenied() const;
    bool isPathNotFound() const;
    // A folder on the way was a symbolic link, which a walk below a named folder never follows.
    bool isLinkOnTheWay() const;

private:
    std::error_code m_error;
};

struct DirectoryEntry {
    enum class Kind { Folder, File, Link, Other };
    QByteArrayView name; // valid during the callback only
    Kind kind;
    // The listing's own number for the entry where the listing also told its kind, else 0. Not always the inode
    // number: some file systems (FUSE drivers, overlays) make up their own.
    std::uint64_t listedNumber = 0;
};

// An open folder, read through its handle so that names inside it are resolved without walking the whole path
// again.
class Directory {
public:
    enum class Links { Follow, DoNotFollow };

    // Throws FileSystemFailure. With DoNotFollow a folder that is a symbolic link is refused (nothing reached
    // through a link is ever entered).
    Directory(const QString& path, Links links);
    // The folder `relative` (names joined by "/") below the open folder `root`, reached from its handle without
    // following a link on the way, so that a folder swapped for a link while a tree is walked is not entered.
    // `path` names it in failures. Throws FileSystemFailure.
    Directory(const Directory& root, const QString& relative, const QString& path);
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // Hands over every entry except "." and "..", in the order the file system delivers them; read once. Throws
    // FileSystemFailure.
    void read(const std::function<void(const DirectoryEntry&)>& take);

    // The entry exists, is not a folder and can be opened without reading or writing. Throws FileSystemFailure when
    // the folder itself may not be searched, which no entry can then be. `serial`, when given, receives which file the
    // entry leads to (a link's target), the same a stat of its path tells, where this implementation learns it.
    bool holdsExistingFile(const DirectoryEntry& entry, std::optional<FileSerial>* serial = nullptr);
    // Throws FileSystemFailure when the folder may not be searched: its names can be read, nothing they name reached.
    void checkSearchable();

    static bool isExistingFile(const QString& path);

    // Every listing number then differs from the file's, as on file systems that make their own, so that tests take
    // the way such folders go.
    static inline bool listedNumbersDifferForTests = false;

private:
    struct Open; // what the implementation keeps of the open folder
    QString m_path;
    std::unique_ptr<Open> m_open;
};
