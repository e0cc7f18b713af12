#pragma once

#include <QByteArrayView>
#include <QLatin1StringView>

#include <optional>

// What kind of text an encoding of the web's list makes, and so how the walk treats it.
enum class EncodingKind {
    Utf8,
    Utf16LE,
    Utf16BE,
    SingleByte,  // one byte, one character; ASCII is ASCII
    MultiByte,   // Shift_JIS, EUC-JP, ISO-2022-JP, GBK, gb18030, Big5, EUC-KR: walked decoded
    Replacement, // pages the web refuses to decode (ISO-2022-KR, HZ, ISO-2022-CN)
    UserDefined, // x-user-defined
};

struct Encoding {
    QLatin1StringView name; // as the web's list spells it: "windows-1252", "Shift_JIS"
    EncodingKind kind;
};

// The encoding a label names, read as browsers read it: surrounding white space ignored, ASCII letters in any case,
// and the list's aliases ("latin1", "ascii" and "iso-8859-1" all mean windows-1252; "x-sjis" means Shift_JIS).
std::optional<Encoding> encodingOfLabel(QByteArrayView label);
