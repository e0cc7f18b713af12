#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

enum class TextEncoding { SingleByte, Utf8, Utf16LE, Utf16BE };

// What becomes of a character inside a tag.
enum class TagCase { Upper, Lower, Drop };

// A byte-for-byte case map of a single-byte code page: identity for a byte whose character has no partner there.
using ByteMap = std::array<std::uint8_t, 256>;

struct WalkResult {
    std::size_t consumed = 0;
    std::size_t produced = 0;
};

// The tag walk over a file handed in pieces. The in-tag flag carries from piece to piece; unless `last`, a character
// whose bytes are cut off at the end of a piece is left unconsumed and must start the next piece.
class TagWalker {
public:
    // `singleByteMap` is used for TextEncoding::SingleByte only and must outlive the walker.
    TagWalker(TextEncoding encoding, TagCase tagCase, const ByteMap* singleByteMap = nullptr);

    // Case mapping may turn a two-byte UTF-8 character into a three-byte one.
    static constexpr std::size_t maxOutput(std::size_t inputSize) { return inputSize + inputSize / 2 + 4; }

    // `output` holds at least maxOutput(input.size()) bytes.
    WalkResult walk(std::span<const std::uint8_t> input, std::uint8_t* output, bool last);

    bool inTag() const { return m_inTag; }

private:
    WalkResult walkSingleByte(std::span<const std::uint8_t> input, std::uint8_t* output);
    WalkResult walkUtf8(std::span<const std::uint8_t> input, std::uint8_t* output, bool last);
    template <bool BigEndian>
    WalkResult walkUtf16(std::span<const std::uint8_t> input, std::uint8_t* output, bool last);

    TextEncoding m_encoding;
    TagCase m_case;
    ByteMap m_map; // the single-byte map, or the ASCII part of Unicode's for UTF-8 and UTF-16
    bool m_inTag = false;
};

// Unicode simple case mapping, the same in every locale.
char32_t mapCase(char32_t c, TagCase tagCase);

// The walk over a whole text, one character at a time, written to be obviously right: the fast walker is tested
// against it.
QByteArray referenceTagWalk(QByteArrayView text, TextEncoding encoding, TagCase tagCase,
                            const ByteMap* singleByteMap = nullptr);

// Whether a byte stream handed in pieces is well-formed UTF-8.
class Utf8Validator {
public:
    void feed(std::span<const std::uint8_t> bytes);
    bool valid() const { return m_valid; }
    // At the end of the stream: a character cut off by the end makes it invalid.
    bool finish() const { return m_valid && m_pendingSize == 0; }

private:
    bool m_valid = true;
    std::uint8_t m_pending[4] = {};
    std::size_t m_pendingSize = 0;
};
