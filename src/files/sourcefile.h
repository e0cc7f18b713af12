#pragma once

#include "files/identity.h"
#include "files/outputfolder.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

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
    void opened(int error);

    QString m_path;
    FileIdentity m_identity;
    int m_fd = -1;
    std::int64_t m_offset = 0;
};
