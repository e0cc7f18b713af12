#include "textwalk/codepage.h"

#include "textwalk/encodinglabels.h"
#include "textwalk/icuconverter.h"

#include <QHash>

#include <map>
#include <mutex>

namespace {

// ICU 72 has no ISO-8859-16; bytes 0xA0 to 0xFF, 0x00 to 0x9F being their own code points.
constexpr char16_t iso8859_16High[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD,
    0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB,
    0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9,
    0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107,
    0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// The names ICU gives the web's single-byte encodings, where they differ.
QString icuName(const QString& name) {
    static const QHash<QString, QString> names{
        {QStringLiteral("ISO-8859-8-I"), QStringLiteral("ISO-8859-8")},
    };
    return names.value(name, name);
}

std::optional<CodePageCharacters> decodeEachByte(const QString& name) {
    CodePageCharacters characters;
    if (name == QLatin1StringView("ISO-8859-16")) {
        for (int b = 0; b < 256; ++b)
            characters[b] = b < 0xA0 ? char32_t(b) : char32_t(iso8859_16High[b - 0xA0]);
        return characters;
    }
    IcuConverter converter(icuName(name).toLatin1());
    if (!converter.isValid())
        return std::nullopt;
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        QString text;
        if (!converter.decode(QByteArrayView(&byte, 1), true, text) || text.isEmpty() ||
            text == QChar(QChar::ReplacementCharacter)) {
            characters[b] = unassigned;
            continue;
        }
        // A byte that gives more than one character (or none) is no single-byte code page.
        const QList<uint> codePoints = text.toUcs4();
        if (codePoints.size() != 1)
            return std::nullopt;
        characters[b] = codePoints[0];
    }
    // The web's KOI8-U holds the Belarusian short u where ICU's has box drawing.
    if (name == QLatin1StringView("KOI8-U")) {
        characters[0xAE] = 0x045E;
        characters[0xBE] = 0x040E;
    }
    return characters;
}

struct CaseMaps {
    ByteMap upper;
    ByteMap lower;
};

CaseMaps buildCaseMaps(const QString& codePage) {
    CaseMaps maps{identityByteMap, identityByteMap};
    const std::optional<CodePageCharacters> characters = singleByteCharacters(codePage);
    if (!characters)
        return {asciiCaseMap(TagCase::Upper), asciiCaseMap(TagCase::Lower)};
    // The partner's byte is the one that decodes to it; an encoder might offer a look-alike instead.
    std::map<char32_t, std::uint8_t> byteOf;
    for (int b = 255; b >= 0; --b) {
        if ((*characters)[b] != unassigned)
            byteOf[(*characters)[b]] = std::uint8_t(b); // the lowest byte, should two share a character
    }
    for (int b = 0; b < 256; ++b) {
        const char32_t c = (*characters)[b];
        if (c == unassigned)
            continue;
        for (const auto& [tagCase, map] : {std::pair{TagCase::Upper, &maps.upper}, {TagCase::Lower, &maps.lower}}) {
            const auto partner = byteOf.find(mapCase(c, tagCase));
            if (partner != byteOf.end())
                (*map)[b] = partner->second;
        }
    }
    return maps;
}

} // namespace

std::optional<CodePageCharacters> singleByteCharacters(const QString& codePage) {
    QString name = codePage.trimmed();
    const std::optional<Encoding> encoding = encodingOfLabel(name.toLatin1());
    if (encoding) {
        if (encoding->kind == EncodingKind::UserDefined)
            name = QStringLiteral("windows-1252");
        else if (encoding->kind == EncodingKind::SingleByte)
            name = QString(encoding->name);
        else
            return std::nullopt;
    }
    std::optional<CodePageCharacters> characters = decodeEachByte(name);
    if (!characters)
        return std::nullopt;
    for (int b = 0; b < 128; ++b) {
        // The web's code pages are ASCII below 0x80; ICU's IBM866 puts symbols at some control bytes.
        if (encoding)
            (*characters)[b] = char32_t(b);
        else if ((*characters)[b] != char32_t(b))
            return std::nullopt;
    }
    return characters;
}

bool isSingleByteCodePage(const QString& name) {
    return singleByteCharacters(name).has_value();
}

const ByteMap& byteCaseMap(const QString& codePage, TagCase tagCase) {
    static std::mutex mutex;
    static std::map<QString, CaseMaps> built; // a map's elements stay where they are
    if (tagCase == TagCase::Drop)
        return identityByteMap;
    const std::lock_guard lock(mutex);
    auto it = built.find(codePage);
    if (it == built.end())
        it = built.emplace(codePage, buildCaseMaps(codePage)).first;
    return tagCase == TagCase::Upper ? it->second.upper : it->second.lower;
}
