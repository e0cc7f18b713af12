#pragma once

#include "common/failure.h"

#include <QString>

#include <cstdint>

// The file layer: every file is reached through a handle opened once (a source's open file, an output folder's open
// folder), never by resolving its path again, so that a link or a rename between two steps cannot send a later step
// elsewhere.

// A failure to read the source, told apart from the write it may interrupt.
class ReadFailure : public Failure {
public:
    using Failure::Failure;
    explicit ReadFailure(const Failure& failure) : Failure(failure.description()) {}
};

// Which file a name leads to, and nothing of what it holds: two names with one serial are one file.
struct FileSerial {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileSerial&) const = default;
};

// The text a file is looked up by wherever files are told apart by their serial, however the serial was learnt.
inline QString serialKey(const FileSerial& serial) {
    return QString::number(serial.device) + u':' + QString::number(serial.inode);
}

// What a file was when it was looked at: which file it is, and enough to tell that it changed since.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0; // nanoseconds since the epoch
    // The status change time, which no program can set back as it can the modification time. A rename changes it
    // on some file systems, so a file looked at again after it was renamed is compared without it.
    std::int64_t statusChanged = 0;
    std::uint32_t permissions = 0; // read, write and execute for owner, group and others

    FileSerial serial() const { return {device, inode}; }
    bool sameFile(const FileIdentity& other) const { return serial() == other.serial(); }
    bool sameContentSince(const FileIdentity& other) const {
        return sameFile(other) && size == other.size && modified == other.modified;
    }
    bool operator==(const FileIdentity&) const = default;
};

// What a folder holds under one name, a link not followed.
struct FolderEntry {
    enum class Kind { Absent, File, Link, Folder, Other };
    Kind kind = Kind::Absent;
    FileIdentity identity;
};
