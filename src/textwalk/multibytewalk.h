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

// The source holds bytes that its encoding would not give back unchanged: converting it would change more than the
// letters in its tags.
struct NotRoundTrip {};

// The walk over text in a legacy multi-byte encoding (Shift_JIS, EUC-JP, ISO-2022-JP, GBK, gb18030, Big5, EUC-KR),
// handed in pieces: the text is decoded, walked as characters and encoded again, so a trail byte is never taken for
// a letter, "<", ">" or a quote. A letter whose partner the encoding cannot hold stays as it is.
class MultiByteWalker {
public:
    // `encoding` as the web's list names it. `namesOnly`: the names-only walk; `asciiOnly`: only ASCII letters change.
    MultiByteWalker(const QString& encoding, TagCase tagCase, bool namesOnly, bool asciiOnly);

    // Appends what `input` becomes to `output`. Throws NotRoundTrip as soon as the bytes so far would not come back.
    void walk(std::span<const std::uint8_t> input, bool last, QByteArray& output);

    static bool isKnown(const QString& encoding);
    // ICU's name for the converter used, or "" for an encoding that is not one of these.
    static QByteArray converterName(const QString& encoding);

private:
    void walkTags(QStringView text);
    bool encodable(char32_t c);

    TagCase m_case;
    bool m_asciiOnly;
    QStringDecoder m_decoder;
    QStringEncoder m_checkEncoder; // gives the source's bytes back from the decoded text
    QStringEncoder m_encoder;      // encodes the walked text
    QByteArray m_unmatched;        // source bytes the round trip has not given back yet
    QString m_walked;
    QString m_carried; // decoded text the walk has not consumed: a cut-off pair or name
    bool m_inTag = false;
    std::optional<NamesWalker> m_names;
    QHash<char32_t, bool> m_encodable;
    QByteArray m_converterName;
};
