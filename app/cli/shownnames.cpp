#include "shownnames.h"

#include "common/filenames.h"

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

// A name's characters, each with the bytes it takes in the name: a byte that is not UTF-8 stands alone.
struct ShownUnit {
    char32_t character;
    QByteArrayView bytes;
    bool needsEscape;
};

QList<ShownUnit> unitsOf(const QByteArray& native) {
    QList<ShownUnit> units;
    for (qsizetype at = 0; at < native.size();) {
        const NameUnit unit = nameUnitAt(native, at);
        units.append({unit.character, QByteArrayView(native).sliced(at, unit.length),
                      isControl(unit.character) || escapedByte(unit.character) >= 0});
        at += unit.length;
    }
    return units;
}

} // namespace

QString shownName(const QString& name) {
    const QByteArray native = nativeName(name);
    const QList<ShownUnit> units = unitsOf(native);
    if (std::none_of(units.cbegin(), units.cend(), [](const ShownUnit& unit) { return unit.needsEscape; }))
        return name;
    QString shown;
    bool quoted = false;  // inside '...'
    bool escapes = false; // inside $'...'
    for (const ShownUnit& unit : units) {
        if (unit.needsEscape) {
            if (quoted)
                shown += u'\'';
            if (!escapes)
                shown += QStringLiteral("$'");
            quoted = false;
            escapes = true;
            for (const char byte : unit.bytes)
                shown += escaped(uchar(byte));
            continue;
        }
        if (escapes)
            shown += u'\'';
        escapes = false;
        if (unit.character == u'\'') {
            if (quoted)
                shown += u'\'';
            quoted = false;
            shown += QStringLiteral("\\'");
            continue;
        }
        if (!quoted)
            shown += u'\'';
        quoted = true;
        shown += QChar::fromUcs4(unit.character);
    }
    if (quoted || escapes)
        shown += u'\'';
    return shown;
}

QString headerName(const QString& given) {
    // git apply refuses a "." step in a name; patch takes the name without it as well.
    QString name = given;
    while (name.startsWith(QStringLiteral("./")) && name.size() > 2)
        name.remove(0, 2);
    while (name.contains(QStringLiteral("/./")))
        name.replace(QStringLiteral("/./"), QStringLiteral("/"));
    const QByteArray bytes = nativeName(name);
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
