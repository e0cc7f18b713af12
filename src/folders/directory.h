#pragma once

#include "failure.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The file-system calls of the folder walk and the file listing. Everything here speaks the file system's own
// names (bytes); turning them into text is the callers' business.

// A failed file-system call that remembers its kind, so that the walk can tell "no access" and "not found"
// from everything else.
class FileSystemFailure : public Failure {
public:
    FileSystemFailure(int error, const QString& whatFailed);

    bool isPermissionDenied() const;
    bool isPathNotFound() const;
    int error() const { return m_error; }

private:
    int m_error;
};

struct DirectoryEntry {
    enum class Kind { Folder, File, Link, Other };
    QByteArrayView name; // valid during the callback only
    Kind kind;
};

// An open folder, read through its handle so that names inside it are resolved without walking the whole path
// again.
class Directory {
public:
    enum class Links { Follow, DoNotFollow };

    // Throws FileSystemFailure. With DoNotFollow a folder that is a symbolic link is refused (nothing reached
    // through a link is ever entered).
    Directory(const QString& path, Links links);
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // Hands over every entry except "." and "..", in the order the file system delivers them; read once. Throws
    // FileSystemFailure.
    void read(const std::function<void(const DirectoryEntry&)>& take);

    // The entry exists, is not a folder and can be opened without reading or writing.
    bool holdsExistingFile(const DirectoryEntry& entry);

    static bool isExistingFile(const QString& path);

private:
    QString m_path;
    int m_fd = -1;
    // Whether this folder lets its plain files be opened, once a first one has told.
    std::optional<bool> m_filesOpen;
};
