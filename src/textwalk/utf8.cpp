/*
 * Checks, decodes and encodes UTF-8, and validates a stream handed in pieces. utf8SequenceLength()
 * is the scalar check. Utf8Validator runs the vector check over 64-byte blocks, steps back to the
 * lead of a character the blocks cut off, then checks the rest one sequence at a time. It keeps a
 * cut-off sequence's bytes in m_pending until the next feed().
 */
#include "textwalk/utf8.h"

#include "textwalk/utf8simd.h"

#include <cstring>

namespace {

// How many bytes at the end of well-formed `bytes` belong to a character that continues past them.
std::size_t cutOffAtEnd(const std::uint8_t* bytes, std::size_t size) {
    // Steps back over at most three continuation bytes to reach the lead. Example: bytes ending in
    // E2 82 have the lead E2 two from the end, and it needs 3 bytes, so 2 are cut off; ending in
    // ASCII gives 0. The caller passes a checked count above 0, so size is at least 1.
    std::size_t lead = size - 1;
    while (lead > 0 && size - lead < 4 && (bytes[lead] & 0xC0) == 0x80)
        --lead;
    const std::uint8_t b = bytes[lead];
    const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return lead + length > size ? size - lead : 0;
}

} // namespace

int utf8SequenceLength(const std::uint8_t* p, std::size_t available) {
    const std::uint8_t lead = p[0];
    if (lead < 0x80)
        return 1;
    int trailing = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // C0, C1 and F5 to FF never lead, and neither does a lone continuation byte: all of these give
    // 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        else if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // beyond U+10FFFF
    } else {
        return 0;
    }
    for (int k = 1; k <= trailing; ++k) {
        // Bytes are checked as far as they reach, so a prefix that is already ill-formed gives 0
        // even when cut off. Only a correct start gives -1.
        if (std::size_t(k) >= available)
            return -1;
        const std::uint8_t c = p[k];
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
            return 0;
    }
    return trailing + 1;
}

// Example: E2 82 AC gives (0x2 << 12) | (0x02 << 6) | 0x2C = U+20AC.
char32_t decodeUtf8(const std::uint8_t* p, int length) {
    switch (length) {
    case 2:
        return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    case 3:
        return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    default:
        return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    }
}

std::size_t encodeUtf8(char32_t c, std::uint8_t* out) {
    if (c < 0x80) {
        out[0] = std::uint8_t(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = std::uint8_t(0xC0 | c >> 6);
        out[1] = std::uint8_t(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = std::uint8_t(0xE0 | c >> 12);
        out[1] = std::uint8_t(0x80 | (c >> 6 & 0x3F));
        out[2] = std::uint8_t(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = std::uint8_t(0xF0 | c >> 18);
    out[1] = std::uint8_t(0x80 | (c >> 12 & 0x3F));
    out[2] = std::uint8_t(0x80 | (c >> 6 & 0x3F));
    out[3] = std::uint8_t(0x80 | (c & 0x3F));
    return 4;
}

void Utf8Validator::feed(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    // First completes a sequence the previous piece cut off, adding one new byte at a time. A
    // result of -1 keeps adding, 0 marks the stream invalid, and a length ends the pending part.
    while (m_valid && m_pendingSize > 0 && m_pendingSize < sizeof m_pending && i < n) {
        m_pending[m_pendingSize++] = p[i++];
        const int length = utf8SequenceLength(m_pending, m_pendingSize);
        if (length == 0)
            m_valid = false;
        else if (length > 0)
            m_pendingSize = 0;
    }
    while (m_valid && i < n) {
        if (n - i >= simdUtf8BlockBytes) {
            const std::size_t checked = simdUtf8WellFormedBlocks(p + i, n - i);
            if (checked > 0) {
                // The vector step may end inside a character. Stepping back by the cut-off bytes
                // lets the scalar check, or the next block, start at that character's lead.
                i += checked - cutOffAtEnd(p + i, checked);
                continue;
            }
        }
        // What the vectors could not take: an error close by, or the last bytes.
        const int length = utf8SequenceLength(p + i, n - i);
        if (length == 0) {
            // Once m_valid is false, both loops are skipped, so every later feed() does nothing.
            m_valid = false;
        } else if (length < 0) {
            // A result of -1 leaves at most three bytes, which fit in m_pending.
            m_pendingSize = n - i;
            std::memcpy(m_pending, p + i, m_pendingSize);
            i = n;
        } else {
            i += std::size_t(length);
        }
    }
}
