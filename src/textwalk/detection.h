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
    // The code page of a page that declares nothing, where the detector leaned to a multi-byte encoding: changing a
    // byte above 0x7F could break one of its characters, so such a change refuses the file.
    bool guessed = false;
    bool strayBytes = false; // UTF-8 but for a few stray bytes, in a page that declares nothing
    QString refused;         // why the text is never converted, following its name ("is declared as ISO-2022-KR, ...")
    QString declared;        // the encoding the page's prescan finds, "" for none: what its output must declare too
};

// The bytes a file's encoding can be told from: the byte-order mark, the UTF-16 pattern and the declaration all sit in
// the first KiB.
inline constexpr qsizetype prescanLength = 1024;

// UTF-16 LE or BE by their byte-order mark, UTF-8 by its own. UTF-32 is not one of these (see detectFormat).
std::optional<TextEncoding> encodingOfByteOrderMark(QByteArrayView start);

// "UTF-32LE" or "UTF-32BE" by the byte-order mark, else "".
QString utf32OfByteOrderMark(QByteArrayView start);

// UTF-16 without a byte-order mark, told by where its zero bytes fall in the first KiB: nearly all on one side of the
// pair (the high byte of markup, spaces and line ends), a "<" among those units, no unit zero, no control character
// but white space, and every surrogate paired. Text in any script qualifies as long as its markup is ASCII.
std::optional<TextEncoding> utf16WithoutByteOrderMark(QByteArrayView start);

// Whether seven-bit bytes hold an escape of ISO-2022-JP (ESC $ @, ESC $ B, ESC ( B, ESC ( J, ESC ( I).
bool holdsIso2022JpEscape(QByteArrayView bytes);

// The format of text in `codePage`, a label or ICU's name: single-byte, or a multi-byte encoding the walk knows.
TextFormat codePageFormat(const QString& codePage);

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
    SevenBit, // and a byte above 0x7F in 7-bit ISO-2022-JP text refuses it
};

struct Detection {
    TextFormat format;
    LaterCheck check = LaterCheck::None;
    TextFormat fallback; // for Utf8 and SevenBit
};

// Detection, in order: byte-order mark (UTF-32 before UTF-16); UTF-16 without one; a zero byte (not text); 7-bit
// text with ISO-2022-JP escapes, or declared as such; well-formed UTF-8; the declaration; UTF-8 but for a few stray
// bytes; the detector's multi-byte encoding (guessLegacyEncoding); `ansiCodePage`. `whole`: the start is the whole
// file.
Detection detectFormat(QByteArrayView start, bool whole, const QString& ansiCodePage);

// Why 7-bit ISO-2022-JP text with a byte above 0x7F is refused, following its name.
QString iso2022JpWithEightBitBytes();
