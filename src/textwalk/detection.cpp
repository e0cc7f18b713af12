#include "textwalk/detection.h"

#include <QList>
#include <QScopeGuard>

#include <cstring>

namespace {

bool isSpace(std::uint8_t c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::uint8_t lowerAscii(std::uint8_t c) {
    return c >= 'A' && c <= 'Z' ? std::uint8_t(c + 32) : c;
}

bool isAsciiLetter(std::uint8_t c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// A declared label as the prescan takes it.
std::optional<Declaration> declared(QByteArrayView label) {
    std::optional<Encoding> encoding = encodingOfLabel(label);
    if (!encoding)
        return std::nullopt;
    if (encoding->kind == EncodingKind::Utf16LE || encoding->kind == EncodingKind::Utf16BE)
        encoding = encodingOfLabel("utf-8");
    else if (encoding->kind == EncodingKind::UserDefined)
        encoding = encodingOfLabel("windows-1252");
    return Declaration{label.trimmed().toByteArray(), *encoding};
}

// The charset named in a meta element's content attribute.
std::optional<Declaration> charsetOfContent(QByteArrayView content) {
    const QByteArray lower = content.toByteArray().toLower();
    qsizetype from = 0;
    for (;;) {
        qsizetype p = lower.indexOf("charset", from);
        if (p < 0)
            return std::nullopt;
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
    explicit Prescan(QByteArrayView bytes) : m_bytes(bytes.first(std::min(bytes.size(), prescanLength))) {}

    std::optional<Declaration> run() {
        std::optional<Declaration> found = scan();
        return m_outOfBytes ? std::nullopt : found;
    }

private:
    struct Attribute {
        QByteArray name;
        QByteArray value;
    };

    std::uint8_t at(qsizetype k) {
        if (k < m_bytes.size())
            return std::uint8_t(m_bytes[k]);
        m_outOfBytes = true;
        return '>';
    }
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
                skipTo("-->", m_position + 2); // "<!-->" is a whole comment
            } else if (startsWith("<meta", true) && m_position + 5 < m_bytes.size() &&
                       (isSpace(at(m_position + 5)) || at(m_position + 5) == '/')) {
                m_position += 5;
                if (std::optional<Declaration> found = meta())
                    return found;
            } else if (startsWith("<") && m_position + 1 < m_bytes.size() &&
                       (isAsciiLetter(at(m_position + 1)) ||
                        (at(m_position + 1) == '/' && isAsciiLetter(at(m_position + 2))))) {
                while (!isSpace(at(m_position)) && at(m_position) != '>')
                    ++m_position;
                while (attribute()) {
                }
            } else if (startsWith("<!") || startsWith("</") || startsWith("<?")) {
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
        m_keep = true;
        const auto keepNoMore = qScopeGuard([this] { m_keep = false; });
        while (const std::optional<Attribute> a = attribute()) {
            if (names.contains(a->name))
                continue;
            names.append(a->name);
            if (a->name == "http-equiv") {
                gotPragma = gotPragma || a->value == "content-type";
            } else if (a->name == "content") {
                if (!charset) {
                    charset = charsetOfContent(a->value);
                    if (charset)
                        needPragma = true;
                }
            } else if (a->name == "charset") {
                charset = declared(a->value);
                needPragma = false;
            }
        }
        if (m_outOfBytes || !needPragma || (*needPragma && !gotPragma))
            return std::nullopt;
        return charset;
    }

    // Reads one attribute from m_position on; nothing at the end of the tag.
    std::optional<Attribute> attribute() {
        while (isSpace(at(m_position)) || at(m_position) == '/')
            ++m_position;
        if (at(m_position) == '>')
            return std::nullopt;
        Attribute a;
        for (const qsizetype nameStart = m_position;; ++m_position) {
            const std::uint8_t c = at(m_position);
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
        while (isSpace(at(m_position)))
            ++m_position;
        if (at(m_position) != '=')
            return a;
        ++m_position;
        return value(a);
    }

    Attribute value(Attribute& a) {
        while (isSpace(at(m_position)))
            ++m_position;
        const std::uint8_t first = at(m_position);
        if (first == '"' || first == '\'') {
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
        if (m_keep)
            text.append(char(lowerAscii(c)));
    }

    QByteArrayView m_bytes;
    qsizetype m_position = 0;
    bool m_outOfBytes = false;
    bool m_keep = false;
};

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

bool isSevenBit(QByteArrayView bytes) {
    // Blocks without an early way out, which the compiler turns into vector code; a page is read whole here.
    constexpr qsizetype block = 64;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    qsizetype at = 0;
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

std::optional<TextEncoding> encodingOfByteOrderMark(QByteArrayView start) {
    if (start.startsWith("\xFF\xFE"))
        return TextEncoding::Utf16LE;
    if (start.startsWith("\xFE\xFF"))
        return TextEncoding::Utf16BE;
    if (start.startsWith("\xEF\xBB\xBF"))
        return TextEncoding::Utf8;
    return std::nullopt;
}

std::optional<TextEncoding> utf16WithoutByteOrderMark(QByteArrayView start) {
    const qsizetype units = std::min(start.size(), prescanLength) / 2;
    // Without a zero byte neither pattern can hold; most text has none, and one search tells.
    if (units < 2 || !holdsZeroByte(start.first(2 * units)))
        return std::nullopt;
    qsizetype highZero = 0, lowZero = 0;
    bool lessThanLE = false, lessThanBE = false;
    for (qsizetype k = 0; k < units; ++k) {
        const std::uint8_t first = std::uint8_t(start[2 * k]), second = std::uint8_t(start[2 * k + 1]);
        if (first == 0 && second == 0)
            return std::nullopt;
        if (second == 0)
            ++highZero, lessThanLE = lessThanLE || first == '<';
        else if (first == 0)
            ++lowZero, lessThanBE = lessThanBE || second == '<';
    }
    // A few CJK characters have a zero low byte (U+4E00 is common), so a few of the other kind are allowed.
    if (3 * highZero >= units && 8 * lowZero <= units && lessThanLE)
        return TextEncoding::Utf16LE;
    if (3 * lowZero >= units && 8 * highZero <= units && lessThanBE)
        return TextEncoding::Utf16BE;
    return std::nullopt;
}

bool holdsZeroByte(QByteArrayView bytes) {
    return !bytes.isEmpty() && std::memchr(bytes.data(), 0, std::size_t(bytes.size())) != nullptr;
}

std::optional<Declaration> prescanDeclaration(QByteArrayView start) {
    return Prescan(start).run();
}

Detection detectFormat(QByteArrayView start, bool whole, const QString& ansiCodePage) {
    Detection detection;
    if (const std::optional<TextEncoding> bom = encodingOfByteOrderMark(start)) {
        detection.format.encoding = *bom;
        if (*bom == TextEncoding::Utf8)
            detection.check = LaterCheck::ZeroByte;
        if (*bom == TextEncoding::Utf8 && holdsZeroByte(start))
            detection.format.text = false;
        return detection;
    }
    if (const std::optional<TextEncoding> utf16 = utf16WithoutByteOrderMark(start)) {
        detection.format.encoding = *utf16;
        detection.format.sniffed = true;
        return detection;
    }
    if (holdsZeroByte(start)) {
        detection.format.text = false;
        return detection;
    }

    const std::optional<Declaration> declaration = prescanDeclaration(start);
    detection.fallback = singleByte(ansiCodePage);
    // A page that says it is UTF-8 stays UTF-8 when a stray byte breaks it: walked in a code page, the lead bytes of
    // its characters would change case inside tags.
    if (declaration &&
        (declaration->encoding.kind == EncodingKind::SingleByte ||
         declaration->encoding.kind == EncodingKind::MultiByte || declaration->encoding.kind == EncodingKind::Utf8))
        detection.fallback = formatOf(declaration->encoding);
    const bool sevenBit = isSevenBit(start);
    if (declaration && declaration->encoding.kind == EncodingKind::Replacement && sevenBit) {
        // Seven-bit text in one of these would be damaged as ASCII, and is not converted.
        detection.format.refused = QString::fromLatin1(declaration->label).toUpper();
        return detection;
    }

    Utf8Validator validator;
    validator.feed({reinterpret_cast<const std::uint8_t*>(start.data()), std::size_t(start.size())});
    if (whole ? validator.finish() : validator.valid()) {
        // ASCII is also ISO-2022-JP, whose escapes switch its bytes to other characters.
        if (sevenBit && declaration && declaration->encoding.name == QLatin1StringView("ISO-2022-JP")) {
            detection.format = formatOf(declaration->encoding);
            // Should it prove to be neither ISO-2022-JP nor UTF-8, the fallback stays ISO-2022-JP, whose round trip
            // then refuses it.
            detection.check = LaterCheck::SevenBit;
            return detection;
        }
        detection.check = LaterCheck::Utf8;
        return detection;
    }
    detection.format = detection.fallback;
    detection.check = LaterCheck::ZeroByte;
    return detection;
}
