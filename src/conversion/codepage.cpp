/*
 * Builds case maps for single-byte code pages from Qt's converters and finds the charset a meta
 * tag declares. A code page name is accepted only after all 256 bytes are decoded through it.
 * buildCaseMaps then sends each byte's character to its case partner and back to a byte.
 * byteCaseMap builds each code page's maps once, under a lock, and hands out references into that
 * cache.
 */
#include "codepage.h"

#include "settings.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cctype>
#include <map>
#include <mutex>

namespace {

// The 256 bytes in order.
QByteArrayView everyByte() {
    return {reinterpret_cast<const char*>(identityByteMap.data()), qsizetype(identityByteMap.size())};
}

} // namespace

bool isSingleByteCodePage(const QString& name) {
    QStringDecoder decoder(name.toLatin1().constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return false;
    const QString text = decoder.decode(everyByte());
    // Stateless decoding of all 256 bytes must give exactly 256 characters and no error, so that
    // each byte is one character; bytes 0 to 127 must also decode to ASCII itself.
    if (decoder.hasError() || text.size() != 256)
        return false;
    for (int b = 0; b < 128; ++b) {
        if (text[b].unicode() != b)
            return false;
    }
    return true;
}

QString ansiCodePage(const SettingsStore& settings) {
    const QString name = settings.read(Settings::codePage).trimmed();
    // An empty or unknown setting, or one naming a multi-byte code page, gives the setting's
    // default.
    return isSingleByteCodePage(name) ? name : Settings::codePage.defaultValue;
}

namespace {

struct CaseMaps {
    ByteMap upper;
    ByteMap lower;
};

CaseMaps buildCaseMaps(const QString& codePage) {
    CaseMaps maps{identityByteMap, identityByteMap};
    const QByteArray name = codePage.toLatin1();
    QStringDecoder decoder(name.constData(), QStringConverter::Flag::Stateless);
    QStringEncoder encoder(name.constData(), QStringConverter::Flag::Stateless);
    if (!isSingleByteCodePage(codePage) || !encoder.isValid())
        return {asciiCaseMap(TagCase::Upper), asciiCaseMap(TagCase::Lower)};
    const QString characters = decoder.decode(everyByte());
    // The partner's byte counts only when it decodes back to the partner: encoders substitute "?" or a look-alike
    // for what they cannot represent (and their error flag, once set, stays set).
    const auto byteOf = [&](char16_t partner, int fallback) {
        const QByteArray encoded = encoder.encode(QStringView(&partner, 1));
        // In Latin-1, 0xE9 is é, whose partner É encodes to 0xC9, so upper[0xE9] becomes 0xC9.
        // 0xFF is ÿ, whose partner Ÿ Latin-1 lacks, so the byte stays 0xFF.
        if (encoded.size() != 1 || characters[std::uint8_t(encoded[0])] != QChar(partner))
            return std::uint8_t(fallback);
        return std::uint8_t(encoded[0]);
    };
    for (int b = 0; b < 256; ++b) {
        const char16_t c = characters[b].unicode();
        // A lone surrogate half has no case partner to look up; partners above U+FFFF are skipped
        // because one UTF-16 unit cannot hold them.
        if (QChar::isSurrogate(c))
            continue;
        const char32_t upper = QChar::toUpper(char32_t(c));
        const char32_t lower = QChar::toLower(char32_t(c));
        if (upper != c && upper < 0x10000)
            maps.upper[b] = byteOf(char16_t(upper), b);
        if (lower != c && lower < 0x10000)
            maps.lower[b] = byteOf(char16_t(lower), b);
    }
    return maps;
}

} // namespace

const ByteMap& byteCaseMap(const QString& codePage, TagCase tagCase) {
    static std::mutex mutex;
    static std::map<QString, CaseMaps> built; // a map's elements stay where they are
    // Drop changes no case, so it needs neither the lock nor a build.
    if (tagCase == TagCase::Drop)
        return identityByteMap;
    const std::lock_guard lock(mutex);
    // Maps are keyed by the exact name, and invalid names are kept too, so two spellings of one
    // code page build two entries. References handed out stay valid as names are added.
    auto it = built.find(codePage);
    if (it == built.end())
        it = built.emplace(codePage, buildCaseMaps(codePage)).first;
    return tagCase == TagCase::Upper ? it->second.upper : it->second.lower;
}

QString declaredCharset(QByteArrayView start) {
    // The search runs on a lowercased copy of the same length, so its offsets cut the value from
    // the original bytes with their case kept: <meta charset="UTF-8"> gives UTF-8.
    const QByteArray text = start.toByteArray().toLower();
    qsizetype meta = text.indexOf("<meta");
    while (meta >= 0) {
        qsizetype end = text.indexOf('>', meta);
        if (end < 0)
            end = text.size();
        const qsizetype key = text.indexOf("charset", meta);
        // A charset past this tag's '>' belongs to a later tag and is taken up on that tag's turn.
        if (key >= 0 && key < end) {
            qsizetype p = key + 7;
            while (p < end && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r' || text[p] == '\n'))
                ++p;
            if (p < end && text[p] == '=') {
                ++p;
                while (p < end && (text[p] == ' ' || text[p] == '"' || text[p] == '\''))
                    ++p;
                qsizetype q = p;
                while (q < end && (std::isalnum(std::uint8_t(text[q])) || text[q] == '-' || text[q] == '_' ||
                                   text[q] == '.' || text[q] == ':'))
                    ++q;
                if (q > p)
                    return QString::fromLatin1(start.sliced(p, q - p).toByteArray());
            }
        }
        meta = text.indexOf("<meta", end);
    }
    return {};
}
