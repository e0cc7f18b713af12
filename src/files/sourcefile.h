#pragma once

#include "files/contenthash.h"
#include "files/identity.h"
#include "files/outputfolder.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

// An ordinary file opened for reading. A FIFO would wait for a writer and a device may never end, so the type is
// checked on the opened handle, and the open itself never blocks.
class SourceFile {
public:
    // Throws ReadFailure.
    explicit SourceFile(const QString& path);
    // The file `name` of an open folder, `path` for messages; with `followLink` false a link there is refused.
    SourceFile(const OutputFolder& folder, const QString& name, const QString& path, bool followLink);
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    const QString& path() const { return m_path; }
    // As the file was when it was opened.
    const FileIdentity& identity() const { return m_identity; }
    // The hash (ContentHash) of its bytes, once read to the end.
    std::optional<std::uint64_t> digest() const {
        return m_hashedTo == m_identity.size ? std::optional(m_hash.value()) : std::nullopt;
    }

    // Fills `buffer` as far as the file goes. Throws ReadFailure.
    std::size_t read(std::uint8_t* buffer, std::size_t capacity);
    // Throws ReadFailure.
    void seek(std::int64_t offset);
    // Throws ReadFailure when the file opened changed since: its size, modification or status change time moved, so
    // what was read may mix two versions. Asked of the open handle: a save by rename moves the status change time of
    // the file it replaces, which loses its name. Where only the times moved (network and cloud drives move them when
    // a file is read), the file is read again: when its bytes are those read, it is unchanged, and identity() is what
    // it is now.
    void checkUnchanged();

    // Called after each read, for tests that change a source while it is read.
    static inline std::function<void(const QString& path)> afterRead;

private:
    void opened(int error);
    // Hashes what a read from `from` gave that was not hashed yet: the bytes from the start on are hashed once, however
    // often they are read.
    void hashRead(const std::uint8_t* data, std::size_t size, std::int64_t from);
    // The file's identity as its handle tells it now.
    std::optional<FileIdentity> identityNow() const;
    // Reads from `offset` on without moving the file's position; 0 at the end. Throws ReadFailure.
    std::size_t readAt(std::int64_t offset, std::uint8_t* buffer, std::size_t capacity) const;
    bool holdsWhatWasRead() const;
    // Whether the file still has a name in some folder.
    bool stillNamed() const;
    [[noreturn]] void changed() const;

    QString m_path;
    FileIdentity m_identity;
    int m_fd = -1;
    std::int64_t m_offset = 0;
    ContentHash m_hash;
    std::int64_t m_hashedTo = 0;
};
