/*
 * Turns a file's bytes into a QString piece by piece, with one of three means chosen once in the
 * constructor. These are an ICU converter for multi-byte code pages, a QStringDecoder for UTF-8
 * and UTF-16, and a code page's character table for single-byte pages. decode() is called once per
 * piece on the same object, which keeps m_atStart and the chosen decoder across calls.
 * decodedText() builds a fresh decoder for bytes taken at once.
 */
#include "textwalk/textdecode.h"

#include "textwalk/codepage.h"
#include "textwalk/multibytewalk.h"

#include <QStringDecoder>

TextDecoder::TextDecoder(const TextFormat& format) {
    if (format.multiByte) {
        m_converter.emplace(MultiByteWalker::converterName(format.codePage), IcuConverter::OnInvalid::Substitute);
        m_big5 = format.codePage == QLatin1StringView("Big5");
        return;
    }
    switch (format.encoding) {
    case TextEncoding::Utf8:
        // With its byte-order mark, so that a diff of the text applies to the file's own bytes.
        m_decoder.emplace(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        return;
    case TextEncoding::Utf16LE:
        m_decoder.emplace(QStringConverter::Utf16LE);
        return;
    case TextEncoding::Utf16BE:
        m_decoder.emplace(QStringConverter::Utf16BE);
        return;
    case TextEncoding::SingleByte:
        break;
    }
    m_characters = singleByteCharacters(format.codePage);
}

QString TextDecoder::decode(QByteArrayView bytes) {
    if (m_decoder)
        return m_decoder->decode(bytes);
    if (m_converter) {
        QString text;
        // It substitutes, so it fails only on a name ICU does not know: no text then.
        m_converter->decode(bytes, false, text);
        // A byte-order mark is no text to show.
        if (m_atStart && !text.isEmpty()) {
            m_atStart = false;
            if (text.front() == QChar::ByteOrderMark)
                text.remove(0, 1);
        }
        // For Big5, each private-use code point listed in big5PrivateLetters is replaced by its
        // base letter followed by its mark, so one character becomes two.
        if (m_big5) {
            for (const Big5PrivateLetter& letter : big5PrivateLetters) {
                const QChar standsFor[] = {QChar(letter.base), QChar(letter.mark)};
                text.replace(QChar(letter.privateUse), QString(standsFor, 2));
            }
        }
        return text;
    }
    // A single-byte page without a table reads as Latin-1, with each byte as its own code point.
    if (!m_characters)
        return QString::fromLatin1(bytes);
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const char32_t c = (*m_characters)[std::uint8_t(byte)];
        // Unassigned bytes become U+FFFD, and table entries beyond 0xFFFF take a surrogate pair.
        if (c == unassigned)
            text += QChar(QChar::ReplacementCharacter);
        else if (c >= 0x10000)
            text += QString::fromUcs4(&c, 1);
        else
            text += QChar(char16_t(c));
    }
    return text;
}

QString decodedText(QByteArrayView bytes, const TextFormat& format) {
    return TextDecoder(format).decode(bytes);
}
