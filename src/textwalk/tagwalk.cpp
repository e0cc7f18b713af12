/*
 * Rewrites the text inside tags, from each "<" to the next ">", by case-mapping or dropping its
 * characters, and copies the text outside tags byte for byte. It handles single-byte code pages,
 * UTF-8 and UTF-16 in either byte order. walk() alternates vector runs with the scalar walkers:
 * the vectors take what they can, then walkScalar() takes the units they stopped at. This repeats
 * until what is left is shorter than a vector block, and the scalar walk then finishes the piece.
 * The scalar walkers read and set m_inTag, which carries across pieces. Unless `last`, a character
 * cut off at a piece's end is left unconsumed, so the caller hands it in again with the next
 * piece.
 */
#include "textwalk/tagwalk.h"

#include "textwalk/pairmap.h"
#include "textwalk/simdwalk.h"
#include "textwalk/utf8.h"

#include <QChar>

#include <algorithm>
#include <cstring>

#include <unicode/uchar.h>

namespace {

// Reads one UTF-16 unit from two bytes in the given byte order. Bytes 00 3C read as 0x003C ("<")
// big-endian, but as 0x3C00 little-endian.
template <bool BigEndian> char16_t loadUnit(const std::uint8_t* p) {
    return BigEndian ? char16_t(p[0] << 8 | p[1]) : char16_t(p[1] << 8 | p[0]);
}

// Does the inverse of loadUnit: the unit's high byte goes first for big-endian and second for
// little-endian.
template <bool BigEndian> void storeUnit(char16_t u, std::uint8_t* p) {
    p[BigEndian ? 0 : 1] = std::uint8_t(u >> 8);
    p[BigEndian ? 1 : 0] = std::uint8_t(u);
}

} // namespace

// Drop returns the character unchanged; the walkers call this only when not dropping, so that
// value is never written.
char32_t mapCase(char32_t c, TagCase tagCase) {
    switch (tagCase) {
    case TagCase::Upper:
        return char32_t(u_toupper(UChar32(c)));
    case TagCase::Lower:
        return char32_t(u_tolower(UChar32(c)));
    case TagCase::Drop:
        break;
    }
    return c;
}

// The given map is used only for SingleByte with a non-null map. Every other case, including
// SingleByte without one, takes the ASCII letter map, and characters beyond ASCII go through
// mapCase.
TagWalker::TagWalker(TextEncoding encoding, TagCase tagCase, const ByteMap* singleByteMap, bool asciiOnly)
    : m_encoding(encoding), m_case(tagCase),
      m_map(encoding == TextEncoding::SingleByte && singleByteMap ? *singleByteMap : asciiCaseMap(tagCase)),
      m_asciiOnly(asciiOnly) {
    // The vector steps change only ASCII letters, so they serve a map that changes ASCII like Unicode does.
    const ByteMap ascii = asciiCaseMap(tagCase);
    // Drop turns the vectors off, so every character in a tag then goes through the scalar
    // walkers, which write nothing for it.
    m_vectors = tagCase != TagCase::Drop && std::equal(ascii.begin(), ascii.begin() + 128, m_map.begin());
}

WalkResult TagWalker::walk(std::span<const std::uint8_t> input, std::uint8_t* output, bool last) {
    if (!m_vectors)
        return walkScalar(input, output, last);
    const bool wide = m_encoding == TextEncoding::Utf16LE || m_encoding == TextEncoding::Utf16BE;
    // The vector walkers count units; `unit` turns that count into bytes, 2 for UTF-16.
    const std::size_t unit = wide ? 2 : 1;
    const std::uint8_t* byteMap = m_encoding == TextEncoding::SingleByte ? m_map.data() : nullptr;
    // The pair table goes to the vectors only for UTF-8 when characters beyond ASCII are mapped;
    // otherwise they get null.
    const PairMap* pairs = m_encoding == TextEncoding::Utf8 && !m_asciiOnly ? pairMap(m_case) : nullptr;
    // This is the first letter of the range the map changes: 'a' to 'z' for Upper, 'A' to 'Z' for
    // Lower.
    const std::uint8_t first = m_case == TagCase::Upper ? 'a' : 'A';
    const auto unitAt = [&](const std::uint8_t* p) {
        return m_encoding == TextEncoding::Utf16BE ? loadUnit<true>(p) : loadUnit<false>(p);
    };
    WalkResult done;
    for (;;) {
        const std::uint8_t* in = input.data() + done.consumed;
        const std::size_t rest = input.size() - done.consumed;
        // Over what the vectors walked, output matches input byte for byte, so consumed and
        // produced grow by the same amount.
        const std::size_t walked =
            unit * (wide ? simdWalkUtf16(in, rest / 2, output + done.produced, m_inTag, first,
                                         m_encoding == TextEncoding::Utf16BE)
                         : simdWalkBytes(in, rest, output + done.produced, m_inTag, first, byteMap, pairs));
        done.consumed += walked;
        done.produced += walked;
        // At the tail, fewer bytes remain than one vector block, so the scalar walk takes them all
        // and this pass is the last; only then does it see `last`.
        const bool tail = rest - walked < simdBlockUnits * unit;
        // The vectors stopped at a unit inside a tag that is no ASCII: the scalar walk takes the run of such units
        // and one more character, so that it sees whether the run's last character is whole.
        std::size_t stretch = rest - walked;
        if (!tail) {
            const std::uint8_t* run = in + walked;
            std::size_t k = 0;
            while (k + unit <= stretch && (wide ? unitAt(run + k) : run[k]) >= 0x80)
                k += unit;
            // Example: in UTF-8 with "é>" left (bytes C3 A9 3E), k stops at 2 on 3E, so stretch
            // becomes min(rest, 2 + 3) = 5 bytes. In UTF-16 each step of k is 2 bytes.
            stretch = std::min(stretch, k + 3 * unit);
        }
        // Before the tail, `last` is false, so a character cut off at the end of the stretch is
        // left for the next pass, which starts where the scalar walk stopped.
        const WalkResult step = walkScalar(input.subspan(done.consumed, stretch), output + done.produced, tail && last);
        done.consumed += step.consumed;
        done.produced += step.produced;
        if (tail)
            return done;
    }
}

// An encoding the switch does not name consumes and produces nothing.
WalkResult TagWalker::walkScalar(std::span<const std::uint8_t> input, std::uint8_t* output, bool last) {
    switch (m_encoding) {
    case TextEncoding::SingleByte:
        return walkSingleByte(input, output);
    case TextEncoding::Utf8:
        return walkUtf8(input, output, last);
    case TextEncoding::Utf16LE:
        return walkUtf16<false>(input, output, last);
    case TextEncoding::Utf16BE:
        return walkUtf16<true>(input, output, last);
    }
    return {};
}

// Outside a tag: copies everything up to and including the next "<" (or to the end). Whether a "<" was met.
static bool copyThroughNextOpen(const std::uint8_t* in, std::size_t n, std::size_t& i, std::uint8_t* output,
                                std::size_t& o) {
    // Example: for "ab<c" from i = 0, "<" sits at 2, so end = 3. "ab<" is copied, i becomes 3 and
    // the caller is in a tag. Without a "<" the whole rest is copied and i reaches n.
    const void* open = std::memchr(in + i, '<', n - i);
    const std::size_t end = open ? std::size_t(static_cast<const std::uint8_t*>(open) - in) + 1 : n;
    std::memcpy(output + o, in + i, end - i);
    o += end - i;
    i = end;
    return open != nullptr;
}

// Every character is one byte here, so none is ever cut off and `last` is not needed. The "<" and
// ">" themselves are always copied, so with Drop "<ab>" becomes "<>".
WalkResult TagWalker::walkSingleByte(std::span<const std::uint8_t> input, std::uint8_t* output) {
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < n) {
        if (!m_inTag) {
            m_inTag = copyThroughNextOpen(in, n, i, output, o);
            continue;
        }
        const void* close = std::memchr(in + i, '>', n - i);
        const std::size_t end = close ? std::size_t(static_cast<const std::uint8_t*>(close) - in) : n;
        if (m_case != TagCase::Drop) {
            for (std::size_t k = i; k < end; ++k)
                output[o + k - i] = m_map[in[k]];
            o += end - i;
        }
        i = end;
        if (close) {
            output[o++] = '>';
            ++i;
            m_inTag = false;
        }
    }
    return {i, o};
}

// Inside a tag, ASCII bytes go through m_map. Longer sequences are decoded, mapped with mapWide
// and encoded again, which can change their length.
WalkResult TagWalker::walkUtf8(std::span<const std::uint8_t> input, std::uint8_t* output, bool last) {
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    const bool drop = m_case == TagCase::Drop;
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < n) {
        // Outside a tag the bytes are copied whatever they are: no byte of a multi-byte character is "<".
        if (!m_inTag) {
            m_inTag = copyThroughNextOpen(in, n, i, output, o);
            continue;
        }
        while (i < n) {
            const std::uint8_t b = in[i];
            if (b < 0x80) {
                ++i;
                if (b == '>') {
                    output[o++] = b;
                    m_inTag = false;
                    break;
                }
                if (!drop)
                    output[o++] = m_map[b];
                continue;
            }
            int length = utf8SequenceLength(in + i, n - i);
            // A sequence cut off by the piece's end is left unconsumed for the next piece. At the
            // last piece it is handled like an ill-formed byte, one byte at a time.
            if (length < 0) {
                if (!last)
                    return {i, o};
                length = 0;
            }
            if (length == 0) {
                // An ill-formed byte is kept as it is, and never swallows a following ">".
                if (!drop)
                    output[o++] = b;
                ++i;
                continue;
            }
            if (!drop)
                o += encodeUtf8(mapWide(decodeUtf8(in + i, length)), output + o);
            i += std::size_t(length);
        }
    }
    return {i, o};
}

template <bool BigEndian>
WalkResult TagWalker::walkUtf16(std::span<const std::uint8_t> input, std::uint8_t* output, bool last) {
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    const bool drop = m_case == TagCase::Drop;
    std::size_t i = 0;
    std::size_t o = 0;
    while (i + 1 < n) {
        if (!m_inTag) {
            std::size_t end = i;
            while (end + 1 < n) {
                const char16_t u = loadUnit<BigEndian>(in + end);
                end += 2;
                if (u == u'<') {
                    m_inTag = true;
                    break;
                }
            }
            std::memcpy(output + o, in + i, end - i);
            o += end - i;
            i = end;
            continue;
        }
        while (i + 1 < n) {
            const char16_t u = loadUnit<BigEndian>(in + i);
            // For UTF-16, m_map is always the ASCII letter map, and u < 0x80 keeps the index
            // inside its ASCII half.
            if (u < 0x80) {
                i += 2;
                if (u == u'>') {
                    storeUnit<BigEndian>(u, output + o);
                    o += 2;
                    m_inTag = false;
                    break;
                }
                if (!drop) {
                    storeUnit<BigEndian>(m_map[u], output + o);
                    o += 2;
                }
                continue;
            }
            if (QChar::isHighSurrogate(u)) {
                // The partner's two bytes end at i + 3, so i + 3 >= n means they are not all here.
                // At the last piece the high surrogate falls through and is kept as a lone one.
                if (i + 3 >= n && !last)
                    return {i, o}; // its partner may start the next piece
                if (i + 3 < n) {
                    const char16_t low = loadUnit<BigEndian>(in + i + 2);
                    if (QChar::isLowSurrogate(low)) {
                        if (!drop) {
                            // Example: D801 DC28 combine to 0x10000 + (0x001 << 10) + 0x028 =
                            // U+10428. A mapped result above 0xFFFF is written as a pair again;
                            // one below it is written as a single unit.
                            const char32_t mapped = mapWide(QChar::surrogateToUcs4(u, low));
                            if (QChar::requiresSurrogates(mapped)) {
                                storeUnit<BigEndian>(QChar::highSurrogate(mapped), output + o);
                                storeUnit<BigEndian>(QChar::lowSurrogate(mapped), output + o + 2);
                                o += 4;
                            } else {
                                storeUnit<BigEndian>(char16_t(mapped), output + o);
                                o += 2;
                            }
                        }
                        i += 4;
                        continue;
                    }
                }
            }
            // A lone surrogate is kept as it is; any other character is mapped on its own.
            if (!drop) {
                storeUnit<BigEndian>(QChar::isSurrogate(u) ? u : char16_t(mapWide(u)), output + o);
                o += 2;
            }
            i += 2;
        }
    }
    if (i < n && last)
        output[o++] = in[i++]; // the odd last byte of a UTF-16 file is kept
    return {i, o};
}
