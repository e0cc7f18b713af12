/*
 * Walks text in a multi-byte encoding by decoding each piece with ICU, checking that encoding the
 * decoded text again gives back exactly the source bytes, changing letters inside tags on the
 * decoded characters, and encoding the result. Four converters of one encoding keep separate
 * streaming state: decoding, the check, the output and single-character probes. Decoded text the
 * walk cannot finish yet waits in m_carried for the next call.
 */
#include "textwalk/multibytewalk.h"

#include <QSysInfo>

// The converter ICU offers for each of the web's multi-byte encodings: for Shift_JIS and EUC-KR the Windows forms and
// for Big5 the Hong Kong one, which are what the web's decoders read.
QByteArray MultiByteWalker::converterName(const QString& encoding) {
    // Keys match exactly, so a name in another case gets an empty array, which isKnown reads as
    // unknown.
    static const QHash<QString, QByteArray> names{
        {QStringLiteral("Shift_JIS"), "windows-31j"},   {QStringLiteral("EUC-JP"), "EUC-JP"},
        {QStringLiteral("ISO-2022-JP"), "ISO-2022-JP"}, {QStringLiteral("GBK"), "GBK"},
        {QStringLiteral("gb18030"), "gb18030"},         {QStringLiteral("Big5"), "Big5-HKSCS"},
        {QStringLiteral("EUC-KR"), "windows-949"},      {QStringLiteral("UTF-32LE"), "UTF-32LE"},
        {QStringLiteral("UTF-32BE"), "UTF-32BE"},
    };
    return names.value(encoding);
}

namespace {

// The byte order of QString's own UTF-16 storage, so the NamesWalker can read m_carried's units as
// bytes without a copy.
constexpr TextEncoding nativeUtf16 =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? TextEncoding::Utf16LE : TextEncoding::Utf16BE;

} // namespace

bool MultiByteWalker::isKnown(const QString& encoding) {
    return !converterName(encoding).isEmpty();
}

MultiByteWalker::MultiByteWalker(const QString& encoding, TagCase tagCase, bool namesOnly, bool asciiOnly,
                                 const KeptNames* keep)
    : m_case(tagCase), m_asciiOnly(asciiOnly), m_decoder(converterName(encoding)),
      m_checkEncoder(converterName(encoding)), m_encoder(converterName(encoding)), m_probe(converterName(encoding)),
      m_big5(encoding == QLatin1StringView("Big5")) {
    if (namesOnly)
        m_names.emplace(nativeUtf16, tagCase, keep);
}

void MultiByteWalker::walk(std::span<const std::uint8_t> input, bool last, QByteArray& output) {
    const QByteArrayView bytes(input.data(), qsizetype(input.size()));
    QString decoded;
    if (!m_decoder.decode(bytes, last, decoded))
        throw NotRoundTrip{};
    // Bytes the decoder has not yet turned into characters stay in m_unmatched until a later round
    // trip covers them; on the last piece none may remain.
    m_unmatched += bytes;
    QByteArray back;
    if (!m_checkEncoder.encode(decoded, last, back) || !m_unmatched.startsWith(back))
        throw NotRoundTrip{};
    m_unmatched.remove(0, back.size());
    if (last && !m_unmatched.isEmpty())
        throw NotRoundTrip{};

    m_carried += decoded;
    m_walked.clear();
    qsizetype consumed = m_carried.size();
    if (m_names) {
        auto* units = reinterpret_cast<std::uint8_t*>(m_carried.data());
        // NamesWalker counts bytes, twice the units, and reads and writes the same buffer, so its
        // changes land in m_carried itself. Example: 10 units are 20 bytes; a consumed count of 14
        // sends 7 units on and keeps 3.
        const WalkResult result = m_names->walk({units, std::size_t(m_carried.size()) * 2}, units, last);
        consumed = qsizetype(result.consumed / 2);
        m_walked = m_carried.first(consumed);
    } else {
        // A pair cut off by the end of what the decoder gave waits for its second half.
        if (!last && consumed > 0 && m_carried.back().isHighSurrogate())
            --consumed;
        walkTags(QStringView(m_carried).first(consumed));
    }
    // Only the consumed prefix is encoded; the rest is walked again with the next piece.
    m_carried.remove(0, consumed);
    if (!m_encoder.encode(m_walked, last, output))
        throw NotRoundTrip{};
}

void MultiByteWalker::walkTags(QStringView text) {
    for (qsizetype k = 0; k < text.size();) {
        char32_t c = text[k].unicode();
        qsizetype length = 1;
        if (QChar::isHighSurrogate(c) && k + 1 < text.size() && text[k + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[k], text[k + 1]);
            length = 2;
        }
        const QStringView character = text.sliced(k, length);
        k += length;
        // m_inTag lasts across calls, so a tag cut by a piece's end goes on in the next.
        if (!m_inTag) {
            m_walked += character;
            m_inTag = c == u'<';
            continue;
        }
        if (c == u'>') {
            m_walked += character;
            m_inTag = false;
            continue;
        }
        if (m_case == TagCase::Drop)
            continue;
        // A partner replaces the character only if it is ASCII or survives a round trip through
        // the encoding; otherwise the character stays.
        const char32_t mapped = m_asciiOnly && c >= 0x80 ? c : partner(c);
        if (mapped != c && (mapped < 0x80 || encodable(mapped))) {
            const char32_t units[] = {mapped};
            m_walked += QString::fromUcs4(units, 1);
        } else {
            m_walked += character;
        }
    }
}

char32_t MultiByteWalker::partner(char32_t c) const {
    if (m_big5) {
        for (const Big5PrivateLetter& letter : big5PrivateLetters) {
            if (c == letter.privateUse)
                return (letter.base == 0x00CA) == (m_case == TagCase::Upper) ? c : letter.partner;
        }
    }
    return mapCase(c, m_case);
}

bool MultiByteWalker::encodable(char32_t c) {
    const auto known = m_encodable.constFind(c);
    if (known != m_encodable.cend())
        return *known;
    // ASCII after it brings a stateful encoding back to its initial state, as a whole text would.
    const char32_t units[] = {c, u'a'};
    const QString text = QString::fromUcs4(units, 2);
    QByteArray bytes;
    QString back;
    const bool result = m_probe.encode(text, true, bytes) && m_probe.decode(bytes, true, back) && back == text;
    m_encodable.insert(c, result);
    return result;
}
