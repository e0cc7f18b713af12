#pragma once

#include "textwalk/encodinglabels.h"
#include "textwalk/textwalk.h"
#include "textwalk/utf8.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// What a file's bytes are, as far as the walk needs to know.
struct TextFormat {
    TextEncoding encoding = TextEncoding::Utf8;
    QString codePage;       // single-byte text: its code page; multi-byte text: its encoding ("Shift_JIS")
    bool multiByte = false; // a legacy multi-byte encoding, walked as its own characters
    bool text = true;       // false: a binary file, left alone
    bool sniffed = false;   // UTF-16 told by its pattern, without a byte-order mark
    QString refused;        // the declared encoding when it is one that is never converted ("ISO-2022-KR")
};

// The bytes a file's encoding can be told from: the byte-order mark, the UTF-16 pattern and the declaration all sit in
// the first KiB.
inline constexpr qsizetype prescanLength = 1024;

// UTF-16 LE or BE by their byte-order mark, UTF-8 by its own.
std::optional<TextEncoding> encodingOfByteOrderMark(QByteArrayView start);

// UTF-16 without a byte-order mark: in the first KiB no unit is zero, at least a third of the units have a zero high
// byte and hardly any a zero low byte (ASCII markup), and a "<" is among them.
std::optional<TextEncoding> utf16WithoutByteOrderMark(QByteArrayView start);

// A file that is not UTF-16 and holds a zero byte is not text.
bool holdsZeroByte(QByteArrayView bytes);

struct Declaration {
    QByteArray label; // as written, without surrounding white space
    Encoding encoding;
};

// The encoding a page declares in its first KiB, found as browsers find it: comments and the attributes of other tags
// skipped, `<meta charset>`, or `<meta content="...charset=...">` only beside `http-equiv="content-type"`. A UTF-16
// declaration means UTF-8 (whoever reads it as bytes is not UTF-16), x-user-defined means windows-1252.
std::optional<Declaration> prescanDeclaration(QByteArrayView start);

// How the rest of a file can disprove what its first piece said.
enum class LaterCheck {
    None,     // UTF-16: every byte is text
    ZeroByte, // a zero byte makes it not text
    Utf8,     // and bytes that are not UTF-8 make it `fallback`
    SevenBit, // and a byte above 0x7F makes 7-bit ISO-2022-JP text UTF-8 (checked as such)
};

struct Detection {
    TextFormat format;
    LaterCheck check = LaterCheck::None;
    TextFormat fallback; // for Utf8 and SevenBit
};

// Detection, in order: byte-order mark; UTF-16 without one; a zero byte (not text); well-formed UTF-8; the
// declaration; `ansiCodePage`. `whole`: the start is the whole file.
Detection detectFormat(QByteArrayView start, bool whole, const QString& ansiCodePage);
