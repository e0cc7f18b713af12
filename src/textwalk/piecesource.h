#pragma once

#include "textwalk/detection.h"
#include "textwalk/utf8.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Files are streamed in pieces of this size, whatever their length.
inline constexpr std::size_t textPieceSize = std::size_t(1) << 20;

// What bytes read after the first piece found against the format the first piece gave.
enum class Disproof {
    None,
    ZeroByte, // not text at all
    NotUtf8,  // the fallback code page
    EightBit, // seven-bit text that is UTF-8 after all
};

// The check of the bytes after the first piece, the one rule for every reader: fed the bytes in file order, or one
// piece that starts where a character starts and ends where one ends (checkPiece).
class LaterBytesCheck {
public:
    explicit LaterBytesCheck(LaterCheck check = LaterCheck::None) : m_check(check) {}
    // The first disproof in `bytes`; an empty span is the end of the file.
    Disproof feed(std::span<const std::uint8_t> bytes);
    // Starts UTF-8 validation at this state, for text whose first piece was validated already.
    void continueFrom(const Utf8Validator& validator) { m_utf8 = validator; }

    static Disproof checkPiece(LaterCheck check, std::span<const std::uint8_t> piece);

private:
    LaterCheck m_check;
    Utf8Validator m_utf8;
};

// A read: the bytes handed out, and what they disproved. After a disproof the source has taken the format it leads
// to, and the walk starts again from the source's first byte.
struct SourceRead {
    std::size_t size = 0;
    Disproof disproof = Disproof::None;
};

// The bytes of one text, from its first on, wherever they come from.
class PieceSource {
public:
    virtual ~PieceSource() = default;
    // The check made. Failures to read are thrown (Failure).
    virtual SourceRead read(std::uint8_t* buffer, std::size_t capacity) = 0;
    // The same bytes without the check, for a reader that leaves it to LaterBytesCheck::checkPiece on several threads
    // and hands the first disproof found to disprove().
    virtual std::size_t readUnchecked(std::uint8_t* buffer, std::size_t capacity) = 0;
    virtual LaterCheck laterCheck() const = 0;
    // Takes the format `disproof` leads to, as read() would have.
    virtual void disprove(Disproof disproof) = 0;
};

// Where converted bytes go, in order.
class TextSink {
public:
    virtual ~TextSink() = default;
    // Throws Failure.
    virtual void write(const std::uint8_t* data, std::size_t size) = 0;
};
