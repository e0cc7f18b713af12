#include "textwalk/xmlpage.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The code units of `start` in the encoding its first bytes show; a unit cut off at the end is left out.
std::vector<std::uint32_t> unitsOf(QByteArrayView start) {
    const auto byteAt = [&](qsizetype k) { return std::uint32_t(std::uint8_t(start[k])); };
    const auto begins = [&](std::initializer_list<std::uint32_t> bytes) {
        qsizetype k = 0;
        for (const std::uint32_t b : bytes) {
            if (k >= start.size() || byteAt(k++) != b)
                return false;
        }
        return true;
    };
    // A zero byte beside a character that is not: the page's first character is ASCII, in a wider encoding.
    const auto zeroAt = [&](qsizetype k) { return k < start.size() && byteAt(k) == 0; };
    int width = 1;
    bool bigEndian = false;
    qsizetype from = 0;
    if (begins({0xEF, 0xBB, 0xBF})) {
        from = 3;
    } else if (begins({0xFF, 0xFE, 0, 0}) || begins({0, 0, 0xFE, 0xFF})) {
        width = 4;
        bigEndian = byteAt(0) == 0;
        from = 4;
    } else if (begins({0xFF, 0xFE}) || begins({0xFE, 0xFF})) {
        width = 2;
        bigEndian = byteAt(0) == 0xFE;
        from = 2;
    } else if (start.size() >= 4 && !zeroAt(0) && zeroAt(1) && zeroAt(2) && zeroAt(3)) {
        width = 4;
    } else if (start.size() >= 4 && zeroAt(0) && zeroAt(1) && zeroAt(2) && !zeroAt(3)) {
        width = 4;
        bigEndian = true;
    } else if (start.size() >= 2 && zeroAt(0) != zeroAt(1)) {
        width = 2;
        bigEndian = zeroAt(0);
    }
    std::vector<std::uint32_t> units;
    units.reserve(std::size_t(start.size() / width));
    for (qsizetype k = from; k + width <= start.size(); k += width) {
        std::uint32_t unit = 0;
        for (int b = 0; b < width; ++b)
            unit |= byteAt(k + (bigEndian ? b : width - 1 - b)) << (8 * (width - 1 - b));
        units.push_back(unit);
    }
    return units;
}

// A cursor over the units, comparing them with ASCII text.
class Cursor {
public:
    explicit Cursor(const std::vector<std::uint32_t>& units) : m_units(units) {}

    bool atEnd() const { return m_at >= m_units.size(); }
    std::uint32_t unit() const { return atEnd() ? 0 : m_units[m_at]; }
    void next() { ++m_at; }
    bool atSpace() const {
        const std::uint32_t u = unit();
        return u == ' ' || u == '\t' || u == '\n' || u == '\r';
    }
    // `text` at the cursor; with `foldCase` in any ASCII case (then `text` is in lower case).
    bool at(std::string_view text, bool foldCase = false) const {
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (m_at + k >= m_units.size())
                return false;
            std::uint32_t u = m_units[m_at + k];
            if (foldCase && u - 'A' < 26)
                u += 32;
            if (u != std::uint8_t(text[k]))
                return false;
        }
        return true;
    }
    void skip(std::size_t count) { m_at += count; }
    void skipSpace() {
        while (atSpace())
            next();
    }
    // Past the next `end`; false when the start ends first.
    bool skipPast(std::string_view end) {
        for (; !atEnd(); next()) {
            if (at(end)) {
                skip(end.size());
                return true;
            }
        }
        return false;
    }
    // Past a quoted literal that starts at the cursor.
    bool skipQuoted() {
        const std::uint32_t quote = unit();
        for (next(); !atEnd(); next()) {
            if (unit() == quote) {
                next();
                return true;
            }
        }
        return false;
    }
    // Units up to the first that `ends` accepts, as ASCII text; any other unit becomes "?".
    template <class Ends> std::string take(Ends&& ends) {
        std::string text;
        for (; !atEnd() && !ends(unit()); next())
            text += unit() < 0x80 ? char(unit()) : '?';
        return text;
    }

private:
    const std::vector<std::uint32_t>& m_units;
    std::size_t m_at = 0;
};

// Past a doctype that starts at the cursor, its internal subset in brackets and quoted literals included.
bool skipDoctype(Cursor& cursor) {
    int depth = 0;
    for (cursor.skip(9); !cursor.atEnd();) {
        const std::uint32_t u = cursor.unit();
        if (u == '"' || u == '\'') {
            if (!cursor.skipQuoted())
                return false;
            continue;
        }
        // Their text is no markup: an apostrophe there starts no literal.
        if (depth > 0 && (cursor.at("<!--") || cursor.at("<?"))) {
            if (!cursor.skipPast(cursor.at("<?") ? "?>" : "-->"))
                return false;
            continue;
        }
        cursor.next();
        if (u == '[')
            ++depth;
        else if (u == ']' && depth > 0)
            --depth;
        else if (u == '>' && depth == 0)
            return true;
    }
    return false;
}

constexpr std::string_view xhtmlNamespace = "http://www.w3.org/1999/xhtml";

} // namespace

bool hasXmlName(QStringView fileName) {
    for (const QStringView ending : {u".xhtml", u".xht", u".xml", u".svg"}) {
        if (fileName.endsWith(ending, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool beginsAsXml(QByteArrayView start) {
    const std::vector<std::uint32_t> units = unitsOf(start);
    Cursor cursor(units);
    // The prolog: blanks, comments, processing instructions and a doctype.
    for (;;) {
        cursor.skipSpace();
        // A declaration belongs first, but one after blanks or a comment still says what the author meant.
        if (cursor.at("<?xml")) {
            Cursor declaration = cursor;
            declaration.skip(5);
            // Else a processing instruction such as <?xml-stylesheet?>, skipped with the rest of the prolog.
            if (declaration.atSpace())
                return true;
        }
        bool closed = true;
        if (cursor.at("<!--"))
            closed = cursor.skipPast("-->");
        else if (cursor.at("<?"))
            closed = cursor.skipPast("?>");
        else if (cursor.at("<!doctype", true))
            closed = skipDoctype(cursor);
        else
            break;
        if (!closed)
            return false;
    }
    if (cursor.unit() != '<')
        return false;
    cursor.next();
    const auto endsName = [](std::uint32_t u) {
        return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '/' || u == '>';
    };
    if (cursor.take(endsName).empty())
        return false;
    // The root element's attributes, until the tag ends; names are case-sensitive in XML.
    for (;;) {
        cursor.skipSpace();
        if (cursor.atEnd() || cursor.unit() == '>' || cursor.unit() == '/')
            return false;
        const std::string name = cursor.take([&](std::uint32_t u) { return u == '=' || endsName(u); });
        cursor.skipSpace();
        if (cursor.unit() != '=')
            continue;
        cursor.next();
        cursor.skipSpace();
        std::string value;
        const std::uint32_t quote = cursor.unit();
        if (quote == '"' || quote == '\'') {
            cursor.next();
            value = cursor.take([&](std::uint32_t u) { return u == quote; });
            if (cursor.atEnd())
                return false;
            cursor.next();
        } else {
            value = cursor.take(endsName);
        }
        if ((name == "xmlns" || name.starts_with("xmlns:")) && value == xhtmlNamespace)
            return true;
    }
}
