#pragma once

#include "textwalk/nameswalk.h"
#include "textwalk/tagwalk.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>
#include <span>

struct UConverter;

// The source holds bytes that its encoding would not give back unchanged: converting it would change more than the
// letters in its tags.
struct NotRoundTrip {};

// The walk over text in a legacy multi-byte encoding (Shift_JIS, EUC-JP, ISO-2022-JP, GBK, gb18030, Big5, EUC-KR) or
// UTF-32, handed in pieces: the text is decoded, walked as characters and encoded again, so a trail byte is never taken
// for a letter, "<", ">" or a quote. A letter whose partner the encoding cannot hold stays as it is. ICU's converter
// from text to bytes, flushed at the end: a stateful encoding (ISO-2022-JP) then returns to ASCII, which Qt's encoder
// never does.
class IcuEncoder {
public:
    explicit IcuEncoder(const QByteArray& converterName);
    ~IcuEncoder();
    IcuEncoder(const IcuEncoder&) = delete;
    IcuEncoder& operator=(const IcuEncoder&) = delete;
    // Appends the bytes of `text` to `bytes`; with `last` also those that end the text. False when a character has no
    // bytes in the encoding.
    bool encode(QStringView text, bool last, QByteArray& bytes);

private:
    UConverter* m_converter = nullptr;
};

// ICU gives these Big5-HKSCS letters private-use code points: 0x8862 and 0x8864 (Ê̄, Ê̌) are the capitals of 0x88A3
// and 0x88A5 (ê̄, ê̌). Each with what it stands for.
struct Big5PrivateLetter {
    char16_t privateUse;
    char16_t partner;
    char16_t base;
    char16_t mark;
};
inline constexpr Big5PrivateLetter big5PrivateLetters[] = {
    {0xF325, 0xF344, 0x00CA, 0x0304},
    {0xF327, 0xF346, 0x00CA, 0x030C},
    {0xF344, 0xF325, 0x00EA, 0x0304},
    {0xF346, 0xF327, 0x00EA, 0x030C},
};

class MultiByteWalker {
public:
    // `encoding` as the web's list names it, or "UTF-32LE" or "UTF-32BE". `namesOnly`: the names-only walk, keeping
    // the names in `keep` (which must outlive the walker); `asciiOnly`: only ASCII letters change.
    MultiByteWalker(const QString& encoding, TagCase tagCase, bool namesOnly, bool asciiOnly,
                    const KeptNames* keep = nullptr);

    // Appends what `input` becomes to `output`. Throws NotRoundTrip as soon as the bytes so far would not come back.
    void walk(std::span<const std::uint8_t> input, bool last, QByteArray& output);

    static bool isKnown(const QString& encoding);
    // ICU's name for the converter used, or "" for an encoding that is not one of these.
    static QByteArray converterName(const QString& encoding);
    // A decoder of that converter, which keeps a byte-order mark as its character.
    static QStringDecoder decoder(const QString& encoding,
                                  QStringConverter::Flags flags = QStringConverter::Flag::ConvertInitialBom);

private:
    void walkTags(QStringView text);
    bool encodable(char32_t c);
    char32_t partner(char32_t c) const;

    TagCase m_case;
    bool m_asciiOnly;
    QStringDecoder m_decoder;
    IcuEncoder m_checkEncoder; // gives the source's bytes back from the decoded text
    IcuEncoder m_encoder;      // encodes the walked text
    QByteArray m_unmatched;    // source bytes the round trip has not given back yet
    QString m_walked;
    QString m_carried; // decoded text the walk has not consumed: a cut-off pair or name
    bool m_inTag = false;
    std::optional<NamesWalker> m_names;
    QHash<char32_t, bool> m_encodable;
    QByteArray m_converterName;
    bool m_big5 = false;
};
