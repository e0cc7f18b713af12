#pragma once

#include "textwalk/textwalk.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Unicode's simple case mapping (one code point to one), the same in every locale.
char32_t mapCase(char32_t c, TagCase tagCase);

// The tag walk over a file handed in pieces. The in-tag flag carries from piece to piece; unless `last`, a character
// whose bytes are cut off at the end of a piece is left unconsumed and must start the next piece.
class TagWalker {
public:
    // `singleByteMap` is used for TextEncoding::SingleByte only and must outlive the walker. With `asciiOnly`
    // characters outside ASCII keep their case in UTF-8 and UTF-16.
    TagWalker(TextEncoding encoding, TagCase tagCase, const ByteMap* singleByteMap = nullptr, bool asciiOnly = false);

    // Case mapping may turn a two-byte UTF-8 character into a three-byte one.
    static constexpr std::size_t maxOutput(std::size_t inputSize) { return inputSize + inputSize / 2 + 4; }

    // `output` holds at least maxOutput(input.size()) bytes.
    WalkResult walk(std::span<const std::uint8_t> input, std::uint8_t* output, bool last);

    bool inTag() const { return m_inTag; }
    // For a walk that starts inside a file: whether the last "<" or ">" before it was a "<".
    void setInTag(bool inTag) { m_inTag = inTag; }

private:
    WalkResult walkScalar(std::span<const std::uint8_t> input, std::uint8_t* output, bool last);
    WalkResult walkSingleByte(std::span<const std::uint8_t> input, std::uint8_t* output);
    WalkResult walkUtf8(std::span<const std::uint8_t> input, std::uint8_t* output, bool last);
    template <bool BigEndian>
    WalkResult walkUtf16(std::span<const std::uint8_t> input, std::uint8_t* output, bool last);
    char32_t mapWide(char32_t c) const { return m_asciiOnly ? c : mapCase(c, m_case); }

    TextEncoding m_encoding;
    TagCase m_case;
    ByteMap m_map;          // the single-byte map, or the ASCII part of Unicode's for UTF-8 and UTF-16
    bool m_vectors = false; // the map changes ASCII letters as Unicode does, so the vector steps may walk
    bool m_asciiOnly = false;
    bool m_inTag = false;
};
