#include "shownnames.h"

#include <QByteArray>
#include <QList>

#include <algorithm>

namespace {

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// The C escape of one byte: a letter where C has one, else three octal digits.
QString escaped(uchar byte) {
    switch (byte) {
    case '\a':
        return QStringLiteral("\\a");
    case '\b':
        return QStringLiteral("\\b");
    case '\t':
        return QStringLiteral("\\t");
    case '\n':
        return QStringLiteral("\\n");
    case '\v':
        return QStringLiteral("\\v");
    case '\f':
        return QStringLiteral("\\f");
    case '\r':
        return QStringLiteral("\\r");
    default:
        return QStringLiteral("\\%1").arg(uint(byte), 3, 8, QLatin1Char('0'));
    }
}

QString escapedUtf8(char32_t c) {
    QString text;
    for (const char byte : QString::fromUcs4(&c, 1).toUtf8())
        text += escaped(uchar(byte));
    return text;
}

} // namespace

QString shownName(const QString& name) {
    const QList<uint> characters = name.toUcs4();
    if (std::none_of(characters.cbegin(), characters.cend(), isControl))
        return name;
    QString shown;
    bool quoted = false;  // inside '...'
    bool escapes = false; // inside $'...'
    for (const char32_t c : characters) {
        if (isControl(c)) {
            if (quoted)
                shown += u'\'';
            if (!escapes)
                shown += QStringLiteral("$'");
            quoted = false;
            escapes = true;
            shown += escapedUtf8(c);
            continue;
        }
        if (escapes)
            shown += u'\'';
        escapes = false;
        if (c == u'\'') {
            if (quoted)
                shown += u'\'';
            quoted = false;
            shown += QStringLiteral("\\'");
            continue;
        }
        if (!quoted)
            shown += u'\'';
        quoted = true;
        shown += QString::fromUcs4(&c, 1);
    }
    if (quoted || escapes)
        shown += u'\'';
    return shown;
}

QString headerName(const QString& name) {
    const QByteArray bytes = name.toUtf8();
    const auto plain = [](char byte) { return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\'; };
    // patch drops white space at a name's end unless the name is quoted.
    if (std::all_of(bytes.cbegin(), bytes.cend(), plain) && !bytes.endsWith(' '))
        return name;
    QString quoted = QStringLiteral("\"");
    for (const char byte : bytes) {
        if (plain(byte))
            quoted += QLatin1Char(byte);
        else if (byte == '"' || byte == '\\')
            quoted += QStringLiteral("\\") + QLatin1Char(byte);
        else
            quoted += escaped(uchar(byte));
    }
    return quoted + u'"';
}
