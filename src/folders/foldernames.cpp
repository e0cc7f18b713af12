#include "folders/foldernames.h"

#include "common/filenames.h"
#include "common/platform.h"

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
        // A lone surrogate has no UTF-8 form, unless it stands for a byte of a name that is not UTF-8.
        if (QChar::isSurrogate(c) && !(Platform::namesAreBytes && escapedByte(c) >= 0))
            return true;
    }
    return false;
}

std::optional<QString> decodeFileName(QByteArrayView native) {
    if (Platform::namesAreBytes)
        return textName(native);
    // Names are UTF-16 here: bytes that are not UTF-8 come from no name, and an escape in the text would name
    // another file.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = decoder(native);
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
    return nativeName(text).size();
}

bool precedesInListing(const QString& a, const QString& b) {
    const int order = QString::compare(a, b, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}
