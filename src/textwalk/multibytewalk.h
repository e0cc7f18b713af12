#pragma once

#include "textwalk/icuconverter.h"
#include "textwalk/nameswalk.h"
#include "textwalk/tagwalk.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <span>

// The source holds bytes that its encoding would not give back unchanged: converting it would change more than the
// letters in its tags.
struct NotRoundTrip {};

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

// The walk over text in a legacy multi-byte encoding (Shift_JIS, EUC-JP, ISO-2022-JP, GBK, gb18030, Big5, EUC-KR) or
// UTF-32, handed in pieces: the text is decoded, walked as characters and encoded again, so a trail byte is never taken
// for a letter, "<", ">" or a quote. A letter whose partner the encoding cannot hold stays as it is.
class MultiByteWalker {
public:
    // `encoding` as the web's list names it, or "UTF-32LE" or "UTF-32BE". `namesOnly`: the names-only walk, keeping
    // the names in `keep` (which must outlive the walker); `asciiOnly`: only ASCII letters change.
    MultiByteWalker(const QString& encoding, TagCase tagCase, bool namesOnly, bool asciiOnly,
                    const KeptNames* keep = nullptr);

    // Appends what `input` becomes to `output`. Throws NotRoundTrip as soon as the bytes so far would not come back.
    void walk(std::span<const std::uint8_t> input, bool last, QByteArray& output);

    static bool isKnown(const QString& encoding);
    // ICU's name for the converter used, or "" for an encoding that is not one of these. It keeps a byte-order mark
    // as its character.
    static QByteArray converterName(const QString& encoding);

private:
    void walkTags(QStringView text);
    bool encodable(char32_t c);
    char32_t partner(char32_t c) const;

    TagCase m_case;
    bool m_asciiOnly;
    IcuConverter m_decoder;
    IcuConverter m_checkEncoder; // gives the source's bytes back from the decoded text
    IcuConverter m_encoder;      // encodes the walked text
    IcuConverter m_probe;        // tries whether one character comes back
    QByteArray m_unmatched;      // source bytes the round trip has not given back yet
    QString m_walked;
    QString m_carried; // decoded text the walk has not consumed: a cut-off pair or name
    bool m_inTag = false;
    std::optional<NamesWalker> m_names;
    QHash<char32_t, bool> m_encodable;
    bool m_big5 = false;
};
