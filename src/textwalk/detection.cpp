/*
 * Works out how a file's bytes are to be read from its start. detectFormat tries the decisive
 * signs first and returns at the first that settles it: a UTF-32, UTF-16 or UTF-8 byte order mark,
 * then UTF-16 without a mark, then a zero byte, which makes the file not text. Only then does it
 * read the HTML prescan's meta declaration and check whether the bytes are valid UTF-8. Prescan
 * walks the tags one "<" at a time and keeps the text only of a meta element's attributes, which
 * meta() weighs as the prescan rules do. Whatever is chosen, the declared name is copied into both
 * the format and the fallback.
 */
#include "textwalk/detection.h"

#include "textwalk/legacyguess.h"

#include <QList>
#include <QScopeGuard>

#include <cstring>

namespace {

// The five bytes HTML counts as white space; a vertical tab (0x0B) is not one of them.
bool isSpace(std::uint8_t c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Only A to Z move, so bytes above 0x7F pass unchanged: 'M' (0x4D) becomes 'm' (0x6D).
std::uint8_t lowerAscii(std::uint8_t c) {
    return c >= 'A' && c <= 'Z' ? std::uint8_t(c + 32) : c;
}

// OR-ing 0x20 folds capitals onto small letters, and no byte outside the two alphabets lands in a
// to z: '[' (0x5B) becomes '{' (0x7B).
bool isAsciiLetter(std::uint8_t c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// A declared label as the prescan takes it.
std::optional<Declaration> declared(QByteArrayView label) {
    // An unknown label declares nothing. UTF-16 labels are taken as UTF-8 and the user-defined
    // kind as windows-1252, because a declaration read byte by byte in ASCII cannot be meant
    // literally as UTF-16.
    std::optional<Encoding> encoding = encodingOfLabel(label);
    if (!encoding)
        return std::nullopt;
    if (encoding->kind == EncodingKind::Utf16LE || encoding->kind == EncodingKind::Utf16BE)
        encoding = encodingOfLabel("utf-8");
    else if (encoding->kind == EncodingKind::UserDefined)
        encoding = encodingOfLabel("windows-1252");
    // The label is kept as it was found, trimmed, so that a refusal can quote it.
    return Declaration{label.trimmed().toByteArray(), *encoding};
}

// The charset named in a meta element's content attribute.
std::optional<Declaration> charsetOfContent(QByteArrayView content) {
    // toLower changes no byte count, so every position found in the copy also indexes `content`.
    const QByteArray lower = content.toByteArray().toLower();
    qsizetype from = 0;
    for (;;) {
        qsizetype p = lower.indexOf("charset", from);
        if (p < 0)
            return std::nullopt;
        // Steps past the 7 bytes of "charset". With no "=" after the spaces the search resumes
        // there, so "charsetx; charset=utf-8" still finds the second one.
        p += 7;
        while (p < lower.size() && isSpace(std::uint8_t(lower[p])))
            ++p;
        if (p >= lower.size() || lower[p] != '=') {
            from = p;
            continue;
        }
        ++p;
        while (p < lower.size() && isSpace(std::uint8_t(lower[p])))
            ++p;
        if (p >= lower.size())
            return std::nullopt;
        const char quote = lower[p];
        // A quoted value needs its closing quote, or nothing is found. An unquoted one ends at
        // white space or ";": "text/html; charset = utf-8" gives "utf-8".
        if (quote == '"' || quote == '\'') {
            const qsizetype end = lower.indexOf(quote, p + 1);
            if (end < 0)
                return std::nullopt;
            return declared(content.sliced(p + 1, end - p - 1));
        }
        qsizetype end = p;
        while (end < lower.size() && !isSpace(std::uint8_t(lower[end])) && lower[end] != ';')
            ++end;
        return declared(content.sliced(p, end - p));
    }
}

// The prescan's reading of bytes. Running out of them ends the prescan without a result. It runs on every file, so
// it allocates nothing outside a meta element and throws nothing: past the end it reads ">", which ends every step.
class Prescan {
public:
    // Only the first prescanLength bytes are looked at, however long the file.
    explicit Prescan(QByteArrayView bytes) : m_bytes(bytes.first(std::min(bytes.size(), prescanLength))) {}

    std::optional<Declaration> run() {
        std::optional<Declaration> found = scan();
        // A declaration is lost when any step read past the end, since the element holding it may
        // be cut short.
        return m_outOfBytes ? std::nullopt : found;
    }

private:
    struct Attribute {
        QByteArray name;
        QByteArray value;
    };

    // Reading past the end sets m_outOfBytes and yields ">", which stops the loops in scan,
    // attribute and value.
    std::uint8_t at(qsizetype k) {
        if (k < m_bytes.size())
            return std::uint8_t(m_bytes[k]);
        m_outOfBytes = true;
        return '>';
    }
    // Never reads past the end and never sets m_outOfBytes. The literal must already be lower
    // case, because only the bytes are folded.
    bool startsWith(QByteArrayView literal, bool foldCase = false) const {
        if (m_position + literal.size() > m_bytes.size())
            return false;
        for (qsizetype k = 0; k < literal.size(); ++k) {
            const std::uint8_t c = std::uint8_t(m_bytes[m_position + k]);
            if ((foldCase ? lowerAscii(c) : c) != std::uint8_t(literal[k]))
                return false;
        }
        return true;
    }
    // Leaves m_position on the literal's last byte, because scan's ++ then steps past it: "-->"
    // found at 10 leaves 12, and the scan resumes at 13.
    void skipTo(QByteArrayView literal, qsizetype from) {
        const qsizetype found = m_bytes.indexOf(literal, from);
        if (found < 0)
            m_outOfBytes = true;
        m_position = found < 0 ? m_bytes.size() : found + literal.size() - 1;
    }

    std::optional<Declaration> scan() {
        // Every step starts at a "<": the bytes up to the next one are passed over in one search.
        for (; !m_outOfBytes; ++m_position) {
            m_position = m_bytes.indexOf('<', m_position);
            if (m_position < 0)
                break;
            if (startsWith("<!--")) {
                // The search starts at the second "-" of "<!--", so in "<!-->" the same dashes
                // also close the comment.
                skipTo("-->", m_position + 2); // "<!-->" is a whole comment
            } else if (startsWith("<meta", true) && m_position + 5 < m_bytes.size() &&
                       (isSpace(at(m_position + 5)) || at(m_position + 5) == '/')) {
                // The size check keeps `at` from marking the prescan out of bytes when "<meta"
                // ends the buffer.
                m_position += 5;
                if (std::optional<Declaration> found = meta())
                    return found;
            } else if (startsWith("<") && m_position + 1 < m_bytes.size() &&
                       (isAsciiLetter(at(m_position + 1)) ||
                        (at(m_position + 1) == '/' && isAsciiLetter(at(m_position + 2))))) {
                // Any other start or end tag: its name is passed over, then its attributes are
                // read with m_keep off, so nothing is stored for them.
                while (!isSpace(at(m_position)) && at(m_position) != '>')
                    ++m_position;
                while (attribute()) {
                }
            } else if (startsWith("<!") || startsWith("</") || startsWith("<?")) {
                // Comments of the "<!" kind, "</" not followed by a letter, and "<?" are skipped
                // to the next ">".
                skipTo(">", m_position + 1);
            }
        }
        return std::nullopt;
    }

    std::optional<Declaration> meta() {
        QList<QByteArray> names;
        bool gotPragma = false;
        std::optional<bool> needPragma;
        std::optional<Declaration> charset;
        bool failed = false; // a charset attribute named no encoding: the meta says nothing, whatever else it holds
        m_keep = true;
        // Turns keeping off again on every way out of meta, so that later tags store nothing.
        const auto keepNoMore = qScopeGuard([this] { m_keep = false; });
        while (const std::optional<Attribute> a = attribute()) {
            if (names.contains(a->name))
                continue;
            names.append(a->name);
            if (a->name == "http-equiv") {
                gotPragma = gotPragma || a->value == "content-type";
            } else if (a->name == "content") {
                if (!charset && !failed) {
                    charset = charsetOfContent(a->value);
                    if (charset)
                        needPragma = true;
                }
            } else if (a->name == "charset") {
                charset = declared(a->value);
                failed = !charset;
                needPragma = false;
            }
        }
        if (m_outOfBytes || failed || !needPragma || (*needPragma && !gotPragma))
            return std::nullopt;
        return charset;
    }

    // Reads one attribute from m_position on; nothing at the end of the tag.
    std::optional<Attribute> attribute() {
        // Slashes between attributes are skipped like spaces; ">" ends the tag.
        while (isSpace(at(m_position)) || at(m_position) == '/')
            ++m_position;
        if (at(m_position) == '>')
            return std::nullopt;
        Attribute a;
        for (const qsizetype nameStart = m_position;; ++m_position) {
            const std::uint8_t c = at(m_position);
            // An "=" as the first byte belongs to the name: "=x" is a name, not an empty name with
            // a value.
            if (c == '=' && m_position > nameStart) {
                ++m_position;
                return value(a);
            }
            if (isSpace(c))
                break;
            if (c == '/' || c == '>')
                return a;
            keep(a.name, c);
        }
        // White space may stand between the name and "="; without an "=" after it the attribute
        // has no value.
        while (isSpace(at(m_position)))
            ++m_position;
        if (at(m_position) != '=')
            return a;
        ++m_position;
        return value(a);
    }

    // A quoted value runs to the same quote. An unquoted one runs to white space or ">", and the
    // ">" is left for the next attribute() call, which ends the tag.
    Attribute value(Attribute& a) {
        while (isSpace(at(m_position)))
            ++m_position;
        const std::uint8_t first = at(m_position);
        if (first == '"' || first == '\'') {
            // m_outOfBytes stops the loop, because the ">" read past the end need not match the
            // quote.
            for (++m_position; at(m_position) != first && !m_outOfBytes; ++m_position)
                keep(a.value, at(m_position));
            ++m_position;
            return a;
        }
        if (first == '>')
            return a;
        for (; !isSpace(at(m_position)) && at(m_position) != '>'; ++m_position)
            keep(a.value, at(m_position));
        return a;
    }

    // Only a meta element's attributes are looked at; the others are stepped over.
    void keep(QByteArray& text, std::uint8_t c) const {
        // Kept text is lowered in ASCII, so names and values compare in lower case.
        if (m_keep)
            text.append(char(lowerAscii(c)));
    }

    QByteArrayView m_bytes;
    qsizetype m_position = 0;
    bool m_outOfBytes = false;
    bool m_keep = false;
};

// UTF-8 and the replacement encoding leave the default format. A multi-byte encoding travels as a
// single-byte format named after it, with multiByte set.
TextFormat formatOf(const Encoding& encoding) {
    TextFormat format;
    switch (encoding.kind) {
    case EncodingKind::Utf8:
        break;
    case EncodingKind::Utf16LE:
        format.encoding = TextEncoding::Utf16LE;
        break;
    case EncodingKind::Utf16BE:
        format.encoding = TextEncoding::Utf16BE;
        break;
    case EncodingKind::SingleByte:
    case EncodingKind::UserDefined:
        format.encoding = TextEncoding::SingleByte;
        format.codePage =
            encoding.kind == EncodingKind::SingleByte ? QString(encoding.name) : QStringLiteral("windows-1252");
        break;
    case EncodingKind::MultiByte:
        format.encoding = TextEncoding::SingleByte;
        format.codePage = QString(encoding.name);
        format.multiByte = true;
        break;
    case EncodingKind::Replacement:
        break;
    }
    return format;
}

TextFormat singleByte(const QString& codePage) {
    TextFormat format;
    format.encoding = TextEncoding::SingleByte;
    format.codePage = codePage;
    return format;
}

TextFormat multiByte(const QString& encoding) {
    TextFormat format = singleByte(encoding);
    format.multiByte = true;
    return format;
}

// Controls below 0x20 other than tab, line feed, form feed and carriage return.
bool isControl(char16_t unit) {
    return unit < 0x20 && unit != u'\t' && unit != u'\n' && unit != u'\f' && unit != u'\r';
}

// Whether the units of `start` read in this order are text: no zero unit, no control but white space, no
// noncharacter U+FFFE or U+FFFF, every surrogate paired (a high one may wait for the next piece).
bool plausibleUtf16(QByteArrayView start, qsizetype units, bool bigEndian, bool whole) {
    // A low surrogate must come exactly when a high one is pending: D83D DE00 passes, while D83D
    // 0041 and a lone DE00 fail.
    bool highPending = false;
    for (qsizetype k = 0; k < units; ++k) {
        const auto byte = [&](qsizetype i) { return char16_t(std::uint8_t(start[2 * k + i])); };
        const char16_t unit = bigEndian ? char16_t(byte(0) << 8 | byte(1)) : char16_t(byte(1) << 8 | byte(0));
        const bool low = QChar::isLowSurrogate(unit);
        if (low != highPending || unit == 0 || isControl(unit) || unit >= 0xFFFE)
            return false;
        highPending = QChar::isHighSurrogate(unit);
    }
    // When only part of the file was given, a high surrogate may end it and wait for its partner.
    return !highPending || !whole;
}

bool isSevenBit(QByteArrayView bytes) {
    // Blocks without an early way out, which the compiler turns into vector code; a page is read whole here.
    constexpr qsizetype block = 64;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    qsizetype at = 0;
    // Ends on the first block that holds a high bit, then ORs the tail that is too short for a
    // block.
    for (; at + block <= bytes.size(); at += block) {
        std::uint8_t any = 0;
        for (qsizetype k = 0; k < block; ++k)
            any |= p[at + k];
        if (any & 0x80)
            return false;
    }
    std::uint8_t any = 0;
    for (; at < bytes.size(); ++at)
        any |= p[at];
    return !(any & 0x80);
}

} // namespace

// detectFormat looks for UTF-32 first, because FF FE 00 00 also begins with the UTF-16LE mark.
std::optional<TextEncoding> encodingOfByteOrderMark(QByteArrayView start) {
    if (start.startsWith("\xFF\xFE"))
        return TextEncoding::Utf16LE;
    if (start.startsWith("\xFE\xFF"))
        return TextEncoding::Utf16BE;
    if (start.startsWith("\xEF\xBB\xBF"))
        return TextEncoding::Utf8;
    return std::nullopt;
}

QString utf32OfByteOrderMark(QByteArrayView start) {
    if (start.startsWith(QByteArrayView("\xFF\xFE\0\0", 4)))
        return QStringLiteral("UTF-32LE");
    if (start.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)))
        return QStringLiteral("UTF-32BE");
    return {};
}

std::optional<TextEncoding> utf16WithoutByteOrderMark(QByteArrayView start) {
    const qsizetype length = std::min(start.size(), prescanLength);
    const qsizetype units = length / 2;
    // Without a zero byte neither pattern can hold; most text has none, and one search tells.
    if (units < 2 || !holdsZeroByte(start.first(2 * units)))
        return std::nullopt;
    // An ASCII unit in little-endian has a zero second byte, and in big-endian a zero first byte;
    // a "<" must also appear in those units.
    qsizetype highZero = 0, lowZero = 0; // as little-endian units
    bool lessThanLE = false, lessThanBE = false;
    for (qsizetype k = 0; k < units; ++k) {
        const std::uint8_t first = std::uint8_t(start[2 * k]), second = std::uint8_t(start[2 * k + 1]);
        if (second == 0)
            ++highZero, lessThanLE = lessThanLE || first == '<';
        else if (first == 0)
            ++lowZero, lessThanBE = lessThanBE || second == '<';
    }
    // A few CJK characters have a zero low byte (U+4E00 is common), so some of the other side are allowed.
    const bool whole = start.size() <= prescanLength;
    // "<\0h\0" has highZero 2 and lowZero 0, so it is little-endian. At least two such units are
    // needed, and the other side may have at most a quarter as many.
    if (highZero >= 2 && 4 * lowZero <= highZero && lessThanLE && plausibleUtf16(start, units, false, whole))
        return TextEncoding::Utf16LE;
    if (lowZero >= 2 && 4 * highZero <= lowZero && lessThanBE && plausibleUtf16(start, units, true, whole))
        return TextEncoding::Utf16BE;
    return std::nullopt;
}

bool holdsIso2022JpEscape(QByteArrayView bytes) {
    // Needs two bytes after the ESC; an escape cut off at the end is not counted.
    for (qsizetype at = bytes.indexOf('\x1B'); at >= 0 && at + 2 < bytes.size(); at = bytes.indexOf('\x1B', at + 1)) {
        const QByteArrayView escape = bytes.sliced(at + 1, 2);
        if (escape == "$@" || escape == "$B" || escape == "(B" || escape == "(J" || escape == "(I")
            return true;
    }
    return false;
}

// A label of a multi-byte encoding becomes its canonical name. Any other name, known or not, is
// kept as given as a code page.
TextFormat codePageFormat(const QString& codePage) {
    const std::optional<Encoding> encoding = encodingOfLabel(codePage.toLatin1());
    if (encoding && encoding->kind == EncodingKind::MultiByte)
        return multiByte(QString(encoding->name));
    return singleByte(codePage);
}

bool holdsZeroByte(QByteArrayView bytes) {
    // The empty case is tested first, so memchr is never handed an empty view's pointer.
    return !bytes.isEmpty() && std::memchr(bytes.data(), 0, std::size_t(bytes.size())) != nullptr;
}

std::optional<Declaration> prescanDeclaration(QByteArrayView start) {
    return Prescan(start).run();
}

Detection detectFormat(QByteArrayView start, bool whole, const QString& ansiCodePage) {
    Detection detection;
    // A UTF-32 mark is tested before the others, as FF FE 00 00 would otherwise read as UTF-16LE.
    if (const QString utf32 = utf32OfByteOrderMark(start); !utf32.isEmpty()) {
        detection.format = multiByte(utf32);
        return detection;
    }
    if (const std::optional<TextEncoding> bom = encodingOfByteOrderMark(start)) {
        detection.format.encoding = *bom;
        // After a UTF-8 mark, later pieces are still checked for zero bytes, and a zero byte in
        // this piece already marks the file as not text.
        if (*bom == TextEncoding::Utf8)
            detection.check = LaterCheck::ZeroByte;
        if (*bom == TextEncoding::Utf8 && holdsZeroByte(start))
            detection.format.text = false;
        // The mark decides, but what the page declares stays declared.
        if (const std::optional<Declaration> declaration = prescanDeclaration(start);
            declaration && *bom == TextEncoding::Utf8)
            detection.format.declared = QString(declaration->encoding.name);
        return detection;
    }
    if (const std::optional<TextEncoding> utf16 = utf16WithoutByteOrderMark(start)) {
        detection.format.encoding = *utf16;
        detection.format.sniffed = true;
        return detection;
    }
    // Without a mark or a UTF-16 pattern, a zero byte means binary.
    if (holdsZeroByte(start)) {
        detection.format.text = false;
        return detection;
    }

    const std::optional<Declaration> declaration = prescanDeclaration(start);
    const QString declared = declaration ? QString(declaration->encoding.name) : QString();
    // Whatever the rest decides, the output is to declare what the source declares.
    const auto decided = [&](Detection& found) -> Detection& {
        found.format.declared = declared;
        found.fallback.declared = declared;
        return found;
    };
    if (declaration && declaration->encoding.kind == EncodingKind::Replacement) {
        // Browsers show these pages as one replacement character; read as anything else they would be damaged.
        detection.format.refused = QStringLiteral("is declared as %1, which Orvalune does not convert")
                                       .arg(QString::fromLatin1(declaration->label).toUpper());
        return decided(detection);
    }
    const bool sevenBit = isSevenBit(start);
    // A declared ISO-2022-JP wins. An undeclared file is taken as ISO-2022-JP only when it is all
    // 7-bit and holds one of its escapes.
    const bool jis = declared == QLatin1StringView("ISO-2022-JP");
    if (jis || (!declaration && sevenBit && holdsIso2022JpEscape(start))) {
        // Its escapes and kanji bytes are ASCII letters to any other reading.
        detection.format = multiByte(QStringLiteral("ISO-2022-JP"));
        // Such a file is still refused when it has any byte above 0x7F, and later pieces must stay
        // 7-bit.
        if (!sevenBit)
            detection.format.refused = iso2022JpWithEightBitBytes();
        detection.check = LaterCheck::SevenBit;
        return decided(detection);
    }

    // The fallback is the system's ANSI code page unless the page declares a single-byte,
    // multi-byte or UTF-8 encoding.
    detection.fallback = codePageFormat(ansiCodePage);
    // A page that says it is UTF-8 stays UTF-8 when a stray byte breaks it: walked in a code page, the lead bytes of
    // its characters would change case inside tags.
    if (declaration &&
        (declaration->encoding.kind == EncodingKind::SingleByte ||
         declaration->encoding.kind == EncodingKind::MultiByte || declaration->encoding.kind == EncodingKind::Utf8))
        detection.fallback = formatOf(declaration->encoding);

    Utf8Validator validator;
    validator.feed({reinterpret_cast<const std::uint8_t*>(start.data()), std::size_t(start.size())});
    // A piece that is not the whole file may end inside a character, so it only has to be valid so
    // far.
    if (whole ? validator.finish() : validator.valid()) {
        detection.check = LaterCheck::Utf8;
        return decided(detection);
    }
    detection.check = LaterCheck::ZeroByte;
    // Invalid UTF-8 is read in the fallback. Only an undeclared page goes on to the checks for
    // mostly-UTF-8 bytes or a guessed legacy encoding.
    detection.format = detection.fallback;
    if (!declaration) {
        if (mostlyUtf8(start, whole)) {
            detection.format = TextFormat();
            detection.format.strayBytes = true;
        } else if (!detection.fallback.multiByte) {
            const LegacyGuess guess = guessLegacyEncoding(start, whole, ansiCodePage);
            if (!guess.multiByte.isEmpty())
                detection.format = multiByte(guess.multiByte);
            detection.format.guessed = guess.uncertain;
        }
    }
    return decided(detection);
}

// Completes a sentence that begins with the file's name, as the refusals above do.
QString iso2022JpWithEightBitBytes() {
    return QStringLiteral("is in ISO-2022-JP, a 7-bit encoding, yet holds bytes above 0x7F, which Orvalune does not "
                          "convert");
}
