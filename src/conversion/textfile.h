#pragma once

#include "failure.h"
#include "tagwalk.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class QFile;

// Files are streamed in pieces of this size, whatever their length.
inline constexpr std::size_t textPieceSize = std::size_t(1) << 20;

struct TextFormat {
    TextEncoding encoding = TextEncoding::Utf8;
    QString codePage; // for single-byte text
};

// A failure to read the source, told apart from the write it may interrupt.
class ReadFailure : public Failure {
public:
    using Failure::Failure;
    explicit ReadFailure(const Failure& failure) : Failure(failure.description()) {}
};

// An open source file whose encoding is known, read from its first byte on in pieces.
class TextSource {
public:
    TextSource(std::unique_ptr<QFile> file, QByteArray start, bool startIsWhole, TextFormat format);
    TextSource(TextSource&&) noexcept;
    ~TextSource();

    const TextFormat& format() const { return m_format; }
    std::size_t sizeHint() const;

    // The next bytes, at most `capacity`; 0 at the end. Throws ReadFailure.
    std::size_t read(std::uint8_t* buffer, std::size_t capacity);
    // Back to the first byte, for a second walk. Throws ReadFailure.
    void rewind();
    void close();

private:
    std::unique_ptr<QFile> m_file;
    QByteArray m_start; // read while detecting the encoding, handed out first
    qsizetype m_startOffset = 0;
    bool m_startIsWhole = false;
    TextFormat m_format;
};

// Opens a source and detects its encoding: a byte-order mark, else well-formed UTF-8, else single-byte text in the
// code page its meta tag declares or in `ansiCodePage`. Throws ReadFailure.
TextSource ReadTextFile(const QString& path, const QString& ansiCodePage);

// Where the new content goes while it is written.
class TextSink {
public:
    virtual ~TextSink() = default;
    // Throws Failure.
    virtual void write(const std::uint8_t* data, std::size_t size) = 0;
};

// Replaces the file at `path` with what `produce` writes. The content goes to a temporary file in the same folder
// that takes the target's place by one rename when complete, so the target is at every moment either the old file or
// the whole new one; a replaced file keeps its permission bits, a symbolic link keeps pointing where it did. With
// `durable` the content is on the disk before the rename. Throws Failure (and whatever `produce` throws); no
// temporary file is left behind.
void WriteTextFile(const QString& path, const std::function<void(TextSink&)>& produce, bool durable);
