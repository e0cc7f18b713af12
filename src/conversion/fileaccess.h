#pragma once

#include "failure.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The operating system's file calls that reading sources and writing outputs need. Every file is reached through a
// handle opened once (a source's open file, an output folder's open folder), never by resolving its path again, so
// that a link or a rename between two steps cannot send a later step elsewhere.

// A failure to read the source, told apart from the write it may interrupt.
class ReadFailure : public Failure {
public:
    using Failure::Failure;
    explicit ReadFailure(const Failure& failure) : Failure(failure.description()) {}
};

// What a file was when it was looked at: which file it is, and enough to tell that it changed since.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0; // nanoseconds since the epoch
    // The status change time, which no program can set back as it can the modification time. A rename changes it
    // on some file systems, so a file looked at again after it was renamed is compared without it.
    std::int64_t statusChanged = 0;

    bool sameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    bool sameContentSince(const FileIdentity& other) const {
        return sameFile(other) && size == other.size && modified == other.modified;
    }
    bool operator==(const FileIdentity&) const = default;
};

// An ordinary file opened for reading. A FIFO would wait for a writer and a device may never end, so the type is
// checked on the opened handle, and the open itself never blocks.
class SourceFile {
public:
    // Throws ReadFailure.
    explicit SourceFile(const QString& path);
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    const QString& path() const { return m_path; }
    // As the file was when it was opened.
    const FileIdentity& identity() const { return m_identity; }

    // Fills `buffer` as far as the file goes. Throws ReadFailure.
    std::size_t read(std::uint8_t* buffer, std::size_t capacity);
    // Throws ReadFailure.
    void seek(std::int64_t offset);
    // Throws ReadFailure when the file opened changed since: its size, modification or status change time moved, so
    // what was read may mix two versions. Asked of the open handle: a save by rename moves the status change time of
    // the file it replaces, which loses its name.
    void checkUnchanged() const;

    // Called after each read, for tests that change a source while it is read.
    static inline std::function<void(const QString& path)> afterRead;

private:
    QString m_path;
    FileIdentity m_identity;
    int m_fd = -1;
    std::int64_t m_offset = 0;
};

// What a folder holds under one name, a link not followed.
struct FolderEntry {
    enum class Kind { Absent, File, Link, Folder, Other };
    Kind kind = Kind::Absent;
    FileIdentity identity;
};

// An output folder, opened once; every output goes into it by name.
class OutputFolder {
public:
    // Throws Failure: `whatFailed`, then the system's reason.
    OutputFolder(const QString& path, const QString& whatFailed);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    const QString& path() const { return m_path; }
    // The folder's device and inode as text: equal for two paths that reach the same folder.
    const QString& identityKey() const { return m_identityKey; }

    FolderEntry entry(const QString& name) const;
    // Whether the current user may write the file `name`.
    bool mayWrite(const QString& name) const;
    // Whether the file `name` holds exactly `bytes`.
    bool holds(const QString& name, const QByteArray& bytes) const;
    bool onReadOnlyFileSystem() const;

    // Whether outputs written here have so far all been new names, as in an output tree this run makes: then the
    // next one is linked under its name without a look first, and looked at only when the link finds the name taken.
    bool namesAreNew() const { return m_namesAreNew; }
    void foundNameTaken() { m_namesAreNew = false; }

    int handle() const { return m_fd; }

private:
    QString m_path;
    QString m_identityKey;
    int m_fd = -1;
    bool m_namesAreNew = true;
};

// Both paths name one existing file or folder (links followed).
bool sameExistingFile(const QString& a, const QString& b);

// The identity key of the folder at `path` (see OutputFolder::identityKey); nothing when it cannot be reached.
std::optional<QString> folderIdentityKey(const QString& path);

// The file `path` leads to, a link followed; nothing when it cannot be reached. `isLink` tells whether `path` itself
// is a symbolic link.
std::optional<FileIdentity> linkedFileIdentity(const QString& path, bool* isLink = nullptr);

// The names the folder at `path` holds, read in one pass; none when it cannot be read.
QSet<QString> namesInFolder(const QString& path);

// A file being written into an output folder. It has no name until it is complete (where the file system offers
// anonymous files; elsewhere a hidden temporary name, removed again on failure and on an interrupting signal).
class NewFile {
public:
    // Throws Failure: `whatFailed`, then the system's reason.
    NewFile(OutputFolder& folder, QString whatFailed);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Throw Failure.
    void write(const std::uint8_t* data, std::size_t size);
    void syncToDisk();
    // Takes over the owner and group (where the process may set them), the permission bits, the ACLs and the
    // extended attributes of the file `name` of the folder; setuid and setgid go when the owner cannot be kept.
    void copyAttributesOf(const QString& name);

    // Gives the complete file the name `name`, which must not exist yet.
    void create(const QString& name);
    // The same, but false when `name` exists (whatever it is, a link included: it is not followed); the file stays
    // anonymous then, ready for replace().
    bool tryCreate(const QString& name);

    struct Replacement {
        // When set, `name` is replaced only while it is still this file, unchanged; else the other file stays
        // and ReadFailure says so.
        std::optional<FileIdentity> onlyIf;
        // When not empty, the replaced file stays under its name followed by this suffix.
        QString backupSuffix;
    };
    // Puts the complete file in the place of the existing file `name` in one step.
    void replace(const QString& name, const Replacement& how);

    // Called just before a complete file takes an existing one's place, for tests that save over it then.
    static inline std::function<void()> beforeTakingPlace;

private:
    static QString temporaryName();
    bool linkAnonymous(const QByteArray& name);
    bool folderRemoved() const;
    Failure folderGone() const;
    void dropName();
    void closeHandle();

    OutputFolder& m_folder;
    QString m_whatFailed;
    int m_fd = -1;
    QByteArray m_named; // a hidden name the file has, until it is renamed or removed
    int m_registration = -1;
};

// A file in `folder` without a name, so that nothing of it is left once it is closed, whatever ends the process: its
// descriptor, or -1 with errno set. Where the file system has no such files, it is named and the name removed at once.
int openNamelessFile(const QString& folder);

// While it lives, `path` (a file, or a folder once its files are gone) is removed if an interrupting signal ends the
// process: for what a run keeps apart from its outputs, such as a spool.
class RemovedOnInterrupt {
public:
    RemovedOnInterrupt(const QString& path, bool folder);
    ~RemovedOnInterrupt();
    RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
    RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;

private:
    int m_parent = -1;
    int m_slot = -1;
};

// Removes the hidden temporary files of writes under way when SIGINT, SIGTERM, SIGHUP or SIGPIPE arrives, then
// ends the process by that signal as it would have ended. Both programs call this once at start.
void removeTemporariesOnInterrupt();
