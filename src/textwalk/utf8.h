#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Length of the well-formed UTF-8 sequence at `p` (1 to 4), 0 when it is ill-formed, -1 when the bytes at hand are a
// correct start that the end of the piece cuts off.
int utf8SequenceLength(const std::uint8_t* p, std::size_t available);

// `length` is what utf8SequenceLength gave (2 to 4).
char32_t decodeUtf8(const std::uint8_t* p, int length);

// Writes 1 to 4 bytes; returns how many.
std::size_t encodeUtf8(char32_t c, std::uint8_t* out);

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
