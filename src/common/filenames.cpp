/*
 * Converts file names between system bytes and text so that every byte sequence comes back
 * unchanged. textName decodes well-formed UTF-8 one character at a time through nameUnitAt and
 * escapes every other byte as U+DC00 + byte; nativeName reverses this. matchableName moves the
 * escapes to private-use characters for matchers that refuse lone surrogates. Each converter first
 * checks for pure ASCII, where text and bytes agree one to one and no loop is needed.
 */
#include "common/filenames.h"

#include <algorithm>

namespace {

bool isAscii(QByteArrayView bytes) {
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char byte) { return uchar(byte) < 0x80; });
}

bool isAscii(QStringView text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

NameUnit nameUnitAt(QByteArrayView native, qsizetype at) {
    const uchar lead = uchar(native[at]);
    // Escaping a bad byte: 0xC0 gives U+DCC0. Bytes below 0x80 never get this far, so escapes lie
    // in U+DC80..U+DCFF, the range that escapedByte accepts.
    const NameUnit escape{char32_t(0xDC00 + lead), 1};
    if (lead < 0x80)
        return {lead, 1};
    // The lead byte gives the length, and the smallest value that needs it: anything less is an overlong form.
    qsizetype length = 0;
    char32_t character = 0, least = 0;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 only values
    // past U+10FFFF, so these fall to the escape.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        character = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        character = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        character = lead & 0x07;
        least = 0x10000;
    } else {
        return escape;
    }
    // A sequence cut short by the end of the name escapes its lead byte alone; the bytes after it
    // are read again as units of their own.
    if (native.size() - at < length)
        return escape;
    for (qsizetype i = 1; i < length; ++i) {
        const uchar next = uchar(native[at + i]);
        if ((next & 0xC0) != 0x80)
            return escape;
        character = (character << 6) | (next & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 decodes to U+D800,
    // a surrogate. Both escape their lead byte.
    if (character < least || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
        return escape;
    return {character, length};
}

QString textName(QByteArrayView native) {
    if (isAscii(native))
        return QString::fromLatin1(native);
    QString text;
    text.reserve(native.size());
    for (qsizetype at = 0; at < native.size();) {
        const NameUnit unit = nameUnitAt(native, at);
        // fromUcs4 gives a surrogate pair for a character above U+FFFF and a single unit for an
        // escape.
        text += QChar::fromUcs4(unit.character);
        at += unit.length;
    }
    return text;
}

QByteArray nativeName(QStringView text) {
    if (isAscii(text))
        return text.toLatin1();
    QByteArray bytes;
    // Each lone UTF-16 unit gives at most three bytes, and a pair gives four bytes for two units,
    // so three bytes per unit is always enough.
    bytes.reserve(text.size() * 3);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // Only a high surrogate followed by a low one forms a code point and gets four-byte UTF-8;
        // a high surrogate at the end or before any other unit is handled as lone.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            appendUtf8(bytes, QChar::surrogateToUcs4(unit, text[++i].unicode()));
            continue;
        }
        if (const int byte = escapedByte(unit); byte >= 0)
            bytes += char(byte);
        else
            appendUtf8(bytes, unit);
    }
    return bytes;
}

QString matchableName(const QString& text) {
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return escapedByte(c.unicode()) >= 0; }))
        return text;
    QString matchable;
    matchable.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            matchable += QStringView(text).sliced(i++, 2);
            continue;
        }
        const int byte = escapedByte(unit);
        // Example: the escape of byte 0x80 becomes U+10FF80, stored as a surrogate pair, which
        // regular expressions accept.
        if (byte >= 0)
            matchable += QChar::fromUcs4(char32_t(0x10FF00 + byte));
        else
            matchable += text[i];
    }
    return matchable;
}
