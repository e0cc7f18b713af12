#include "folders/foldernames.h"

#include <QStringDecoder>

bool HasUnsupportedCharacters(const QString& name) {
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == u'?')
            return true;
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        // A lone surrogate has no UTF-8 form.
        if (QChar::isSurrogate(c))
            return true;
    }
    return false;
}

std::optional<QString> decodeFileName(QByteArrayView nativeName) {
    bool ascii = true;
    for (const char byte : nativeName)
        ascii = ascii && static_cast<unsigned char>(byte) < 0x80;
    if (ascii)
        return QString::fromLatin1(nativeName);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = decoder(nativeName);
    if (decoder.hasError())
        return std::nullopt;
    return name;
}

QString printableName(QByteArrayView name) {
    QString text;
    for (qsizetype i = 0; i < name.size();) {
        // The longest run that decodes cleanly is kept as text.
        qsizetype end = name.size();
        while (end > i && !decodeFileName(name.sliced(i, end - i)))
            --end;
        if (end > i) {
            text += *decodeFileName(name.sliced(i, end - i));
            i = end;
        } else {
            text += QStringLiteral("\\x") + QString::number(uchar(name[i]), 16).toUpper().rightJustified(2, u'0');
            ++i;
        }
    }
    return text;
}

qsizetype nativeLength(QStringView text) {
    qsizetype length = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A surrogate pair is four bytes, two each.
        length += u < 0x80 ? 1 : u < 0x800 ? 2 : QChar::isSurrogate(u) ? 2 : 3;
    }
    return length;
}

bool precedesInListing(const QString& a, const QString& b) {
    const int order = QString::compare(a, b, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}
