#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// File names as text and as the bytes the system holds. Linux takes any bytes but "/" and NUL for a name, UTF-8 or
// not: a byte that is no part of well-formed UTF-8 stays in the text as the lone surrogate U+DC80 + byte, as Python's
// os.fsdecode keeps it, so that every name read from the system goes back to it byte for byte and no two names meet
// in one text. Windows names are UTF-16 already; there no name the system gives holds an escaped byte.

// The text of a name or path: its UTF-8, each other byte escaped.
QString textName(QByteArrayView native);

// The bytes of a name or path: UTF-8, each escaped byte as itself. A lone surrogate that is no escape has no UTF-8;
// it is written as the three bytes UTF-8 would give it, which come back as three escaped bytes.
QByteArray nativeName(QStringView text);

// One step through a name's bytes: the character at `at` and how many bytes it takes, or, where no well-formed UTF-8
// character starts (a stray byte, an overlong form, an encoded surrogate, a value past U+10FFFF), the escape of the
// one byte there.
struct NameUnit {
    char32_t character;
    qsizetype length;
};
NameUnit nameUnitAt(QByteArrayView native, qsizetype at);

// The text with each escaped byte as a character of the last private-use plane (U+10FF00 + byte), for matchers such
// as regular expressions that refuse lone surrogates; a name holding such characters (none does in practice) would
// match as the bytes they stand for.
QString matchableName(const QString& text);

// Appends the UTF-8 of one code point to `out` (a QByteArray or std::string), a lone surrogate's too: three bytes,
// which no UTF-8 decoder takes.
template <class Bytes> void appendUtf8(Bytes& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The byte an escape stands for, or -1 when `c` is no escape.
inline int escapedByte(char32_t c) {
    return c >= 0xDC80 && c <= 0xDCFF ? int(c - 0xDC00) : -1;
}
