/*
 * Walks a text one character at a time to give the expected output of the tag walk. It first
 * splits the bytes into characters for the encoding, keeping each one's own bytes and a code
 * point, or -1 for ill-formed input. It then copies everything outside tags unchanged, and changes
 * or drops the characters inside tags as `tagCase` says. A "<" outside a tag opens one and a ">"
 * inside closes it; both are copied as they are.
 */
#include "textwalk/tagreference.h"

#include "textwalk/tagwalk.h"

#include <QChar>
#include <QList>
#include <QString>

QByteArray referenceTagWalk(QByteArrayView text, TextEncoding encoding, TagCase tagCase, const ByteMap* singleByteMap) {
    // Split the text into characters: a code point, or -1 for an ill-formed byte or a lone surrogate; the odd last
    // byte of UTF-16 is no character at all.
    struct Character {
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
            // The lead byte gives the length: for example 0xC3 >> 5 == 6 gives 2. A trail byte, or
            // 0xF8 and up, gives 0, which fails `good`, so that byte becomes a character of its
            // own.
            const int length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
            long c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
            bool good = length > 0 && k + length <= text.size();
            for (int t = 1; good && t < length; ++t) {
                good = (byteAt(k + t) & 0xC0) == 0x80;
                c = c << 6 | (byteAt(k + t) & 0x3F);
            }
            // Overlong forms fail here: C0 80 decodes to 0, below the 0x80 a two-byte form needs,
            // so C0 becomes a -1 character of one byte and 80 is read next.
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
            // A last byte that cannot make a unit is kept as it is, even inside a tag under Drop.
            if (k + 1 >= text.size()) {
                characters.append({-1, text.sliced(k, 1).toByteArray(), true});
                ++k;
                continue;
            }
            const long u = unitAt(k);
            // A high surrogate counts only when a low one follows: D83D DE00 gives 0x1F600. Any
            // other surrogate becomes -1 over its two bytes.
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
            // Single-byte text takes its case from the map alone; `tagCase` only picks between
            // dropping and mapping.
            result += encode(ch.codePoint);
        } else {
            result += encode(long(mapCase(char32_t(ch.codePoint), tagCase)));
        }
    }
    return result;
}
