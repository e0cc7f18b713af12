#include "textwalk/textdecode.h"

#include "textwalk/codepage.h"
#include "textwalk/multibytewalk.h"

#include <QStringDecoder>

namespace {

QString multiByteText(QByteArrayView bytes, const QString& encoding) {
    // A byte-order mark is no text to show.
    QStringDecoder decoder = MultiByteWalker::decoder(encoding, QStringConverter::Flag::Default);
    QString text = decoder.decode(bytes);
    if (encoding == QLatin1StringView("Big5")) {
        for (const Big5PrivateLetter& letter : big5PrivateLetters) {
            const QChar standsFor[] = {QChar(letter.base), QChar(letter.mark)};
            text.replace(QChar(letter.privateUse), QString(standsFor, 2));
        }
    }
    return text;
}

} // namespace

QString decodedText(QByteArrayView bytes, const TextFormat& format) {
    if (format.multiByte)
        return multiByteText(bytes, format.codePage);
    switch (format.encoding) {
    case TextEncoding::Utf8:
        // With its byte-order mark, so that a diff of the text applies to the file's own bytes.
        return QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom).decode(bytes);
    case TextEncoding::Utf16LE:
        return QStringDecoder(QStringConverter::Utf16LE).decode(bytes);
    case TextEncoding::Utf16BE:
        return QStringDecoder(QStringConverter::Utf16BE).decode(bytes);
    case TextEncoding::SingleByte:
        break;
    }
    const std::optional<CodePageCharacters> characters = singleByteCharacters(format.codePage);
    if (!characters)
        return QString::fromLatin1(bytes);
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const char32_t c = (*characters)[std::uint8_t(byte)];
        if (c == unassigned)
            text += QChar(QChar::ReplacementCharacter);
        else if (c >= 0x10000)
            text += QString::fromUcs4(&c, 1);
        else
            text += QChar(char16_t(c));
    }
    return text;
}
