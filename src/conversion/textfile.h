#pragma once

#include "detection.h"
#include "failure.h"
#include "fileaccess.h"
#include "tagwalk.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

// Files are streamed in pieces of this size, whatever their length.
inline constexpr std::size_t textPieceSize = std::size_t(1) << 20;

// A later byte disproved what the first piece said: the source has its new format(), and its walk starts again
// from rewind().
struct FormatDisproved {};

// An open source file, read from its first byte on in pieces. Its encoding is what its first piece says; bytes read
// later that disprove it throw FormatDisproved, which real files almost never do, so a file is read once.
class TextSource {
public:
    TextSource(std::unique_ptr<SourceFile> file, FileIdentity identity, QByteArray start, bool startIsWhole,
               Detection detection);
    TextSource(TextSource&&) noexcept;
    ~TextSource();

    const TextFormat& format() const { return m_format; }
    std::size_t sizeHint() const;

    // The next bytes, at most `capacity`; 0 at the end. Throws ReadFailure, also at the end when the file changed
    // while it was read, and FormatDisproved.
    std::size_t read(std::uint8_t* buffer, std::size_t capacity);
    // Back to the first byte, for a second walk. Throws ReadFailure.
    void rewind();
    // From now on every byte handed out is also added to `copy`, which rewind() empties: the source as the last walk
    // read it, for a caller that shows it beside the conversion without reading the file again.
    void keepCopy(QByteArray* copy) { m_copy = copy; }

    // The same bytes as read(), for a reader that leaves the check to pieceCheck() and disproved(): several threads
    // can check pieces side by side. Throws ReadFailure.
    std::size_t readUnchecked(std::uint8_t* buffer, std::size_t capacity);
    // The check read() makes; SevenBit changes as it reads, so only read() makes it.
    LaterCheck laterCheck() const { return m_check; }
    enum class Disproof { None, ZeroByte, NotUtf8 };
    // What `check` finds in bytes that start where a character starts and end where one ends (or the file does).
    static Disproof pieceCheck(LaterCheck check, std::span<const std::uint8_t> piece);
    // Takes the format the first disproof found leads to, as read() would have; throws FormatDisproved.
    [[noreturn]] void disproved(Disproof disproof);

    // As the file was when it was opened.
    const FileIdentity& identity() const { return m_identity; }
    // All its bytes, when the first piece held the whole file.
    std::optional<QByteArrayView> whole() const {
        return m_startIsWhole ? std::optional<QByteArrayView>(m_start) : std::nullopt;
    }

private:
    void checkLater(const std::uint8_t* bytes, std::size_t size);

    std::size_t kept(const std::uint8_t* bytes, std::size_t size);

    std::unique_ptr<SourceFile> m_file;
    QByteArray* m_copy = nullptr;
    FileIdentity m_identity;
    QByteArray m_start; // read while detecting the encoding, handed out first
    qsizetype m_startOffset = 0;
    bool m_startIsWhole = false;
    TextFormat m_format;
    LaterCheck m_check;
    TextFormat m_fallback;
    Utf8Validator m_afterStart; // the UTF-8 check's state after the first piece
    Utf8Validator m_validator;
};

// Opens a source and detects its encoding from its first piece (detectFormat). Throws ReadFailure.
TextSource ReadTextFile(const QString& path, const QString& ansiCodePage);

// Where the new content goes while it is written.
class TextSink {
public:
    virtual ~TextSink() = default;
    // Throws Failure.
    virtual void write(const std::uint8_t* data, std::size_t size) = 0;
};

struct WriteOptions {
    // The content is on the disk before it takes the old file's place.
    bool durable = false;
    // The file the text was read from. When the target is that file, the write is durable and takes its place only
    // while it is still that file, unchanged (else ReadFailure).
    std::optional<FileIdentity> source;
    // The target must be the source: anything else there is taken as another program's save (ReadFailure).
    bool onlyInPlace = false;
    // See NewFile::Replacement.
    QString backupSuffix;
};

// Writes what `produce` makes as the file `name` of `folder`. The content goes to a new file that takes the
// target's place in one step when complete, so the target is at every moment either the old file or the whole new
// one; a replaced file keeps its owner, group, permission bits, ACLs and extended attributes. An existing `name` that
// is a symbolic link is neither followed nor replaced: that is a failure. Throws Failure (and whatever `produce`
// throws); no temporary file is left behind.
void WriteTextFile(OutputFolder& folder, const QString& name, const std::function<void(TextSink&)>& produce,
                   const WriteOptions& options = {});

// The same for a path: its folder is opened for this one write.
void WriteTextFile(const QString& path, const std::function<void(TextSink&)>& produce, bool durable);
