// Input: name, a NUL byte, pattern. Bytes below 0x80 are those ASCII characters; the others pick from a table of
// characters whose case is tricky, including surrogate pairs and lone surrogates.

#include "fuzzcheck.h"

#include "folders/wildcard.h"

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Bytes from 0x80 up pick an entry by (byte - 0x80) modulo the table's size, so every high byte
// maps to some entry and the table can grow or shrink without changing the input format. Each
// entry is a NUL-terminated UTF-16 string of one or two units, which is why decode reads it with a
// length of -1.
const char16_t* const tricky[] = {
    u"\u00DF",     u"\u1E9E",     u"\u017F",     u"\u212A",     u"\u0131",     u"\u0130", u"\u03C3", u"\u03C2",
    u"\u03A3",     u"\u01C5",     u"\u01C4",     u"\u00E9",     u"\u00C9",     u"\u00FF", u"\u0178", u"\u0410",
    u"\u0430",     u"\u2126",     u"\u03C9",     u"\uFB00",     u"\uFF41",     u"\uFF21", u"\u0345", u"\u0399",
    u"\U00010400", u"\U00010428", u"\U0001E900", u"\U0001E922", u"\U0001F600", u"\xD801", u"\xDC00", u"\u2C65",
    u"\u023A",     u"\u1E9B",     u"\u3000",     u"\u13A0",
};

// Builds the text one input byte at a time: a byte below 0x80 becomes the single unit of that
// value, any other byte appends a whole table entry. The pattern's bytes come after the first NUL,
// so a later NUL byte there becomes a U+0000 character in the pattern.
QString decode(const std::uint8_t* p, std::size_t n) {
    QString text;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] < 0x80)
            text += QChar(p[i]);
        else
            text += QString::fromUtf16(tricky[(p[i] - 0x80) % std::size(tricky)], -1);
    }
    return text;
}

// Code points, a lone surrogate standing for itself; the wildcard "?" stands for one of these.
std::vector<char32_t> codePoints(const QString& text) {
    // Gives the units as the wildcard is meant to count them: a high surrogate directly followed
    // by a low one becomes one code point and both units are consumed; any other unit, a lone
    // surrogate included, is pushed as its own value. For example, "a", a valid pair and a lone
    // low surrogate give three points.
    std::vector<char32_t> result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            result.push_back(QChar::surrogateToUcs4(text[i], text[i + 1]));
            ++i;
        } else {
            result.push_back(text[i].unicode());
        }
    }
    return result;
}

// Inverse of codePoints: a point above the Basic Multilingual Plane is split back into its pair,
// every other point becomes one unit, so a lone surrogate comes back unchanged and upperCased can
// rebuild its text.
QString fromCodePoints(const std::vector<char32_t>& points) {
    QString text;
    for (char32_t c : points) {
        if (QChar::requiresSurrogates(c)) {
            text += QChar(QChar::highSurrogate(c));
            text += QChar(QChar::lowSurrogate(c));
        } else {
            text += QChar(char16_t(c));
        }
    }
    return text;
}

// Uses Qt's per-code-point case folding, which maps one point to one point, so two characters
// count as equal here only when their simple foldings coincide.
bool sameIgnoringCase(char32_t a, char32_t b) {
    return QChar::toCaseFolded(a) == QChar::toCaseFolded(b);
}

// The plain wildcard, by its definition: "*" any run, "?" one character, anything else itself.
class Reference {
public:
    // The memo has one cell per (name position, pattern position) pair, including both end
    // positions, so (name.size() + 1) * (patternLength + 1) cells: -1 unknown, 0 or 1 known.
    // patternLength may be shorter than the pattern, which lets the caller ignore a trailing ".*".
    // The vectors are held by reference and must outlive the object, as they do in referenceMatch.
    Reference(const std::vector<char32_t>& name, const std::vector<char32_t>& pattern, std::size_t patternLength)
        : m_name(name), m_pattern(pattern), m_patternLength(patternLength),
          m_memo((name.size() + 1) * (patternLength + 1), -1) {}

    // Looks up the cell for (n, p) in row-major order and computes it once; recursion depth can
    // reach the name's plus the pattern's length, one reason the caller limits both texts to 64
    // units.
    bool matches(std::size_t n = 0, std::size_t p = 0) {
        signed char& known = m_memo[n * (m_patternLength + 1) + p];
        if (known < 0)
            known = compute(n, p);
        return known;
    }

private:
    // At the pattern's end only the name's end matches. A "*" either matches nothing (move past
    // it) or swallows one more name point (stay on it). Any other pattern point needs a name
    // point: "?" takes any one, including a lone surrogate, and a literal must fold alike.
    bool compute(std::size_t n, std::size_t p) {
        if (p == m_patternLength)
            return n == m_name.size();
        if (m_pattern[p] == U'*')
            return matches(n, p + 1) || (n < m_name.size() && matches(n + 1, p));
        if (n == m_name.size())
            return false;
        return (m_pattern[p] == U'?' || sameIgnoringCase(m_pattern[p], m_name[n])) && matches(n + 1, p + 1);
    }

    const std::vector<char32_t>& m_name;
    const std::vector<char32_t>& m_pattern;
    std::size_t m_patternLength;
    std::vector<signed char> m_memo;
};

// Tries the plain definition first, then two extra rules; each rule only adds matches, so a name
// the plain definition accepts is never refused here.
bool referenceMatch(const QString& nameText, const QString& patternText) {
    const std::vector<char32_t> name = codePoints(nameText);
    const std::vector<char32_t> pattern = codePoints(patternText);
    const std::size_t length = pattern.size();
    if (Reference(name, pattern, length).matches())
        return true;
    // "x.*" also matches what "x" matches.
    if (length >= 2 && pattern[length - 2] == U'.' && pattern[length - 1] == U'*' &&
        Reference(name, pattern, length - 2).matches())
        return true;
    // "*.abc" also finds a longer last extension that starts with "abc".
    if (length == 5 && pattern[0] == U'*' && pattern[1] == U'.') {
        // Only a literal three-point extension qualifies: a "*", "?" or "." among those three ends
        // the search with no match, the plain definition having already failed.
        for (std::size_t i = 2; i < 5; ++i) {
            if (pattern[i] == U'*' || pattern[i] == U'?' || pattern[i] == U'.')
                return false;
        }
        // Scans back to just past the last "." of the name; dot stays 0 when the name has none.
        // For the name "page.htmlx" dot is 5, five points follow it, and their first three "htm"
        // meet the pattern "*.htm".
        std::size_t dot = name.size();
        while (dot > 0 && name[dot - 1] != U'.')
            --dot;
        // A name without a dot, or with fewer than three points after its last dot, cannot carry a
        // longer extension; an exact match was already tried.
        if (dot == 0 || name.size() - dot < 3)
            return false;
        for (std::size_t i = 0; i < 3; ++i) {
            if (!sameIgnoringCase(name[dot + i], pattern[2 + i]))
                return false;
        }
        return true;
    }
    return false;
}

// Upper-cases every character whose upper case folds as the character itself does ("ı" becomes "I", which folds to
// "i", so it stays); ASCII letters always qualify.
QString upperCased(const QString& text) {
    // Changes a character only when its upper case folds the same way, so the property that the
    // result is unchanged under upperCased holds by construction; a character whose upper case
    // folds differently is left as it is.
    std::vector<char32_t> points = codePoints(text);
    for (char32_t& c : points) {
        const char32_t upper = QChar::toUpper(c);
        if (QChar::toCaseFolded(upper) == QChar::toCaseFolded(c))
            c = upper;
    }
    return fromCodePoints(points);
}

// Swaps only the 52 ASCII letters, unit by unit; every other unit, surrogates included, passes
// through.
QString asciiSwapped(QString text) {
    for (QChar& c : text) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
        else if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return text;
}

bool hasWildcard(const QString& pattern) {
    return pattern.contains(u'*') || pattern.contains(u'?');
}

bool equalIgnoringCase(const QString& a, const QString& b) {
    const std::vector<char32_t> x = codePoints(a);
    const std::vector<char32_t> y = codePoints(b);
    if (x.size() != y.size())
        return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!sameIgnoringCase(x[i], y[i]))
            return false;
    }
    return true;
}

} // namespace

// The first NUL splits name from pattern; with no NUL at all the pattern is a null, empty string.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* end = data + size;
    const std::uint8_t* split = std::find(data, end, std::uint8_t(0));
    const QString name = decode(data, std::size_t(split - data));
    const QString pattern = split == end ? QString() : decode(split + 1, std::size_t(end - split - 1));

    const bool result = matchesWildcard(name, pattern);

    // "*.*" must behave like "*": dropping its trailing ".*" by the rule in referenceMatch leaves
    // "*".
    FUZZ_CHECK(matchesWildcard(name, u"*"));
    FUZZ_CHECK(matchesWildcard(name, u"*.*"));
    // Every character matches itself, and "*" and "?" match themselves among others.
    FUZZ_CHECK(matchesWildcard(name, name));
    FUZZ_CHECK(matchesWildcard(pattern, pattern));
    // One "?" per code point, not per UTF-16 unit, so a surrogate pair in the name takes a single
    // "?".
    FUZZ_CHECK(matchesWildcard(name, QString(codePoints(name).size(), u'?')));
    FUZZ_CHECK(matchesWildcard(name, QLatin1Char('*') + name) && matchesWildcard(name, name + QLatin1Char('*')));

    // Changing the case of either side, in ASCII or wherever folding allows, must never change the
    // answer.
    FUZZ_CHECK(matchesWildcard(asciiSwapped(name), pattern) == result);
    FUZZ_CHECK(matchesWildcard(name, asciiSwapped(pattern)) == result);
    FUZZ_CHECK(matchesWildcard(upperCased(name), pattern) == result);
    FUZZ_CHECK(matchesWildcard(name, upperCased(pattern)) == result);

    // Without "*" or "?" none of the extra rules applies, so the match reduces to equality point
    // by point under case folding.
    if (!hasWildcard(pattern))
        FUZZ_CHECK(result == equalIgnoringCase(name, pattern));
    // The reference is quadratic with a large constant: short texts find the same faults.
    if (name.size() <= 64 && pattern.size() <= 64)
        FUZZ_CHECK(result == referenceMatch(name, pattern));
    return 0;
}
