/*
 * Changes the case of letters between a "<" and the next ">" (or drops them) in text held as a
 * single-byte code page, UTF-8 or UTF-16, and copies everything outside tags byte for byte.
 * TagWalker::walk takes the text in pieces and keeps m_inTag between calls, so a tag may span
 * pieces; it returns how much input it consumed and how much output it wrote. Unless `last` is
 * set, the UTF-8 and UTF-16 walks can stop before a character that the piece cuts off, and the
 * caller must hand those bytes in again at the start of the next piece. referenceTagWalk applies
 * the same tag rules to a whole text, one decoded character at a time. Utf8Validator checks
 * well-formedness across pieces, carrying a cut-off sequence in m_pending.
 */
#include "tagwalk.h"

#include <QChar>
#include <QList>
#include <QString>

#include <cstring>

namespace {

// Length of the well-formed UTF-8 sequence at `p` (1 to 4), 0 when it is ill-formed, -1 when the bytes at hand are a
// correct start that the end of the piece cuts off.
int utf8SequenceLength(const std::uint8_t* p, std::size_t available) {
    const std::uint8_t lead = p[0];
    if (lead < 0x80)
        return 1;
    int trailing = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // The second byte's range narrows for some leads. ED A0 80 gives 0 (0xA0 is above 0x9F, so it
    // would encode a surrogate). F4 90 80 80 gives 0 (above U+10FFFF). E0 80 80 gives 0
    // (overlong).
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
    // Bytes are checked before the length is: with E2 82 and only two bytes available, k=1 passes
    // and k=2 returns -1. With E2 41, k=1 fails and the result is 0, even though bytes are
    // missing.
    for (int k = 1; k <= trailing; ++k) {
        if (std::size_t(k) >= available)
            return -1;
        const std::uint8_t c = p[k];
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
            return 0;
    }
    return trailing + 1;
}

// Takes only lengths 2 to 4 from utf8SequenceLength; any other value falls into the four-byte
// case. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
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

// Writes up to four bytes, so `out` needs room for four. The code point must be at most U+10FFFF
// for the lead byte to stay valid.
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

// Builds a code unit from two bytes in the byte order chosen at compile time; storeUnit does the
// reverse.
template <bool BigEndian> char16_t loadUnit(const std::uint8_t* p) {
    return BigEndian ? char16_t(p[0] << 8 | p[1]) : char16_t(p[1] << 8 | p[0]);
}

template <bool BigEndian> void storeUnit(char16_t u, std::uint8_t* p) {
    p[BigEndian ? 0 : 1] = std::uint8_t(u >> 8);
    p[BigEndian ? 1 : 0] = std::uint8_t(u);
}

// Identity for all 256 bytes except that one ASCII case of letters maps onto the other. With Drop
// it is pure identity, and bytes from 0x80 never change.
ByteMap asciiMap(TagCase tagCase) {
    ByteMap map;
    for (int b = 0; b < 256; ++b)
        map[b] = std::uint8_t(b);
    for (int b = 'a'; b <= 'z'; ++b) {
        if (tagCase == TagCase::Upper)
            map[b] = std::uint8_t(b - 'a' + 'A');
        else if (tagCase == TagCase::Lower)
            map[b - 'a' + 'A'] = std::uint8_t(b);
    }
    return map;
}

} // namespace

// Uses QChar's one-to-one mapping, so one code point always becomes exactly one code point.
char32_t mapCase(char32_t c, TagCase tagCase) {
    switch (tagCase) {
    case TagCase::Upper:
        return QChar::toUpper(c);
    case TagCase::Lower:
        return QChar::toLower(c);
    case TagCase::Drop:
        break;
    }
    return c;
}

// A caller's single-byte map is used only for the single-byte encoding, and only when one is
// given. Otherwise the ASCII map is built, which the UTF walks use for units below 0x80.
TagWalker::TagWalker(TextEncoding encoding, TagCase tagCase, const ByteMap* singleByteMap)
    : m_encoding(encoding), m_case(tagCase),
      m_map(encoding == TextEncoding::SingleByte && singleByteMap ? *singleByteMap : asciiMap(tagCase)) {}

// Returns {input consumed, output written}. Inside tags, output can be shorter than the input
// (Drop) or longer (a mapped UTF-8 character may take more bytes).
WalkResult TagWalker::walk(std::span<const std::uint8_t> input, std::uint8_t* output, bool last) {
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
    // Only reached for a value outside the enum; it reports nothing consumed or written.
    return {};
}

// Outside a tag: copies everything up to and including the next "<" (or to the end). Whether a "<" was met.
static bool copyThroughNextOpen(const std::uint8_t* in, std::size_t n, std::size_t& i, std::uint8_t* output,
                                std::size_t& o) {
    // memchr finds the "<" in one library pass; with no "<", the whole rest is copied and the walk
    // stays outside a tag.
    const void* open = std::memchr(in + i, '<', n - i);
    const std::size_t end = open ? std::size_t(static_cast<const std::uint8_t*>(open) - in) + 1 : n;
    std::memcpy(output + o, in + i, end - i);
    o += end - i;
    i = end;
    return open != nullptr;
}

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
        // Inside a tag, everything up to the next ">" is mapped byte by byte. With Drop those
        // bytes are skipped, but the ">" itself is still written.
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
    // Single bytes never split, so i always equals the input size here.
    return {i, o};
}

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
            // b is at least 0x80 here, so the result is 0, -1 or 2 to 4.
            int length = utf8SequenceLength(in + i, n - i);
            if (length < 0) {
                // Stops at the first byte of the cut-off sequence; nothing of it is written, and
                // the next piece must begin with these bytes.
                if (!last)
                    return {i, o};
                // At the end of the text a cut-off sequence counts as ill-formed. Its lead byte is
                // kept, and each following continuation byte then fails on its own and is kept
                // too.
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
                o += encodeUtf8(mapCase(decodeUtf8(in + i, length), m_case), output + o);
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
    // A unit needs two bytes; a lone trailing byte is left to the check after the loop.
    while (i + 1 < n) {
        if (!m_inTag) {
            // The search goes unit by unit, so a 0x3C byte inside some other unit never opens a
            // tag.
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
            // Indexing m_map with u is in range because u is below 0x80.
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
                // i + 3 >= n means fewer than four bytes remain, too few for a pair. At the end of
                // the text, the high surrogate falls through and is kept alone.
                if (i + 3 >= n && !last)
                    return {i, o}; // its partner may start the next piece
                if (i + 3 < n) {
                    const char16_t low = loadUnit<BigEndian>(in + i + 2);
                    if (QChar::isLowSurrogate(low)) {
                        if (!drop) {
                            const char32_t mapped = mapCase(QChar::surrogateToUcs4(u, low), m_case);
                            // The mapped code point may need a pair or a single unit, so the
                            // output for a pair can be four or two bytes.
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
                storeUnit<BigEndian>(QChar::isSurrogate(u) ? u : char16_t(mapCase(u, m_case)), output + o);
                o += 2;
            }
            i += 2;
        }
    }
    // When not last, an odd trailing byte stays unconsumed for the next piece.
    if (i < n && last)
        output[o++] = in[i++]; // the odd last byte of a UTF-16 file is kept
    return {i, o};
}

QByteArray referenceTagWalk(QByteArrayView text, TextEncoding encoding, TagCase tagCase, const ByteMap* singleByteMap) {
    // Split the text into characters: a code point, or -1 for an ill-formed byte or a lone surrogate; the odd last
    // byte of UTF-16 is no character at all.
    struct Character {
        // The decoded code point, or -1 for an ill-formed byte, a lone surrogate or the odd byte.
        long codePoint;
        QByteArray bytes;
        bool oddByte = false;
    };
    QList<Character> characters;
    const auto byteAt = [&](qsizetype k) { return std::uint8_t(text[k]); };
    qsizetype k = 0;
    while (k < text.size()) {
        if (encoding == TextEncoding::SingleByte) {
            characters.append({byteAt(k), text.sliced(k, 1).toByteArray()});
            ++k;
        } else if (encoding == TextEncoding::Utf8) {
            const std::uint8_t lead = byteAt(k);
            // The length comes from the lead's top bits alone, e.g. 0xC3 >> 5 == 6 gives 2; range
            // checks follow below.
            const int length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
            long c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
            bool good = length > 0 && k + length <= text.size();
            for (int t = 1; good && t < length; ++t) {
                good = (byteAt(k + t) & 0xC0) == 0x80;
                c = c << 6 | (byteAt(k + t) & 0x3F);
            }
            // Smallest code point for each length, which rejects overlong forms. E0 80 80 decodes
            // to 0, below 0x800, so it splits into three ill-formed single bytes, as in
            // utf8SequenceLength.
            const long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
            good = good && c >= smallest[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
            const int taken = good ? length : 1;
            characters.append({good ? c : -1, text.sliced(k, taken).toByteArray()});
            k += taken;
        } else {
            const bool big = encoding == TextEncoding::Utf16BE;
            const auto unitAt = [&](qsizetype p) {
                return big ? long(byteAt(p)) << 8 | byteAt(p + 1) : long(byteAt(p + 1)) << 8 | byteAt(p);
            };
            // Fewer than two bytes left: the odd final byte.
            if (k + 1 >= text.size()) {
                characters.append({-1, text.sliced(k, 1).toByteArray(), true});
                ++k;
                continue;
            }
            const long u = unitAt(k);
            // A high unit followed by a low one forms a single character, e.g. D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (u >= 0xD800 && u <= 0xDBFF && k + 3 < text.size() && unitAt(k + 2) >= 0xDC00 &&
                unitAt(k + 2) <= 0xDFFF) {
                characters.append(
                    {0x10000 + ((u - 0xD800) << 10) + (unitAt(k + 2) - 0xDC00), text.sliced(k, 4).toByteArray()});
                k += 4;
            } else {
                characters.append({u >= 0xD800 && u <= 0xDFFF ? -1 : u, text.sliced(k, 2).toByteArray()});
                k += 2;
            }
        }
    }

    // For the single-byte encoding, singleByteMap must be non-null whenever tag letters are
    // mapped; unlike the walker, nothing falls back to an ASCII map.
    const auto encode = [&](long c) {
        if (encoding == TextEncoding::SingleByte)
            return QByteArray(1, char((*singleByteMap)[std::size_t(c)]));
        // fromUcs4 would take a U+FEFF for a byte-order mark and drop it.
        const QString s = QStringView(QChar::fromUcs4(char32_t(c))).toString();
        if (encoding == TextEncoding::Utf8)
            return s.toUtf8();
        QByteArray bytes;
        for (QChar unit : s) {
            const char hi = char(unit.unicode() >> 8), lo = char(unit.unicode() & 0xFF);
            bytes.append(encoding == TextEncoding::Utf16BE ? hi : lo);
            bytes.append(encoding == TextEncoding::Utf16BE ? lo : hi);
        }
        return bytes;
    };

    QByteArray result;
    bool inTag = false;
    // Outside a tag, each character is copied and only a "<" starts a tag. Inside, a ">" is copied
    // and ends the tag; every other character is dropped, kept or mapped by the branches below.
    for (const Character& ch : characters) {
        if (!inTag) {
            result += ch.bytes;
            inTag = ch.codePoint == '<';
        } else if (ch.codePoint == '>') {
            result += ch.bytes;
            inTag = false;
        } else if (ch.oddByte) {
            result += ch.bytes;
        } else if (tagCase == TagCase::Drop) {
        } else if (ch.codePoint < 0) {
            result += ch.bytes;
        } else if (encoding == TextEncoding::SingleByte) {
            result += encode(ch.codePoint);
        } else {
            result += encode(long(mapCase(char32_t(ch.codePoint), tagCase)));
        }
    }
    return result;
}

void Utf8Validator::feed(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    // First completes a sequence left over from the previous piece, one byte at a time. Each byte
    // either finishes it, proves it ill-formed, or leaves it still cut off (-1, kept pending).
    while (m_valid && m_pendingSize > 0 && m_pendingSize < sizeof m_pending && i < n) {
        m_pending[m_pendingSize++] = p[i++];
        const int length = utf8SequenceLength(m_pending, m_pendingSize);
        if (length == 0)
            m_valid = false;
        else if (length > 0)
            m_pendingSize = 0;
    }
    while (m_valid && i < n) {
        // Text is mostly ASCII: skip it eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            // The mask tests the top bit of all eight bytes, so any byte from 0x80 ends the fast
            // skip; memcpy reads the word without alignment needs.
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        // Once m_valid is false, every later feed returns without reading, so a failure sticks.
        const int length = utf8SequenceLength(p + i, n - i);
        if (length == 0) {
            m_valid = false;
        } else if (length < 0) {
            // A cut-off start is at most three bytes; it is saved for the next feed. A sequence
            // still pending after the last feed is not flagged here.
            m_pendingSize = n - i;
            std::memcpy(m_pending, p + i, m_pendingSize);
            i = n;
        } else {
            i += std::size_t(length);
        }
    }
}
