/*
 * Rewrites the letter case of HTML tag and attribute names in a buffer held in one of four
 * encodings, and leaves text, values, comments and raw-text content as they are. NamesWalker::walk
 * copies each piece to the output, picks a unit reader for the encoding and runs the tokenizer
 * `run`, which reads from the input and writes only into the output. `run` keeps its state in
 * m_context between calls, and the count it returns stops before anything the piece's end cuts
 * off, so the next call must start at that point. Names found in the SVG and MathML camelCase
 * tables get their canonical spelling in lower case, and the raw-text element names pick the
 * content state that follows a start tag. referenceNamesWalk applies the same name rules to a
 * whole text in one call, moving one unit per step.
 */
#include "nameswalk.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using State = NamesWalker::State;
using RawKind = NamesWalker::RawKind;

// No special name (camelCase or raw-text element) is longer.
constexpr std::size_t maxSpecialName = 19;

// These are bit flags for asciiClasses, and a unit can carry several of them. Space and '>' end
// all three kinds of name or value, '/' ends only tag and attribute names, and '=' ends only an
// attribute name.
enum : std::uint8_t { Space = 1, Alpha = 2, TagNameEnd = 4, AttributeNameEnd = 8, UnquotedEnd = 16, Slash = 32 };

// The table is built at compile time over the 128 ASCII values. Each upper-case letter gets Alpha
// through c - 32 from its lower-case partner, and every value not set here stays 0.
constexpr std::array<std::uint8_t, 128> asciiClasses = [] {
    std::array<std::uint8_t, 128> classes{};
    for (char c : {'\t', '\n', '\f', '\r', ' '})
        classes[std::size_t(c)] = Space | TagNameEnd | AttributeNameEnd | UnquotedEnd;
    for (int c = 'a'; c <= 'z'; ++c)
        classes[std::size_t(c)] = classes[std::size_t(c - 32)] = Alpha;
    classes['/'] = TagNameEnd | AttributeNameEnd | Slash;
    classes['>'] = TagNameEnd | AttributeNameEnd | UnquotedEnd;
    classes['='] = AttributeNameEnd;
    return classes;
}();

// Units of 128 and up, which include every UTF-16 unit outside ASCII, have no class, so they never
// end a name or a value.
inline std::uint8_t classOf(std::uint32_t unit) {
    return unit < 128 ? asciiClasses[unit] : 0;
}
inline bool isSpace(std::uint32_t unit) {
    return classOf(unit) & Space;
}
inline bool isAlpha(std::uint32_t unit) {
    return classOf(unit) & Alpha;
}
// The unsigned subtraction wraps for units below 'A', so one compare tests the whole range: 'Z'
// gives 25 and becomes 'z', while '@' gives a huge value and stays as it is.
inline std::uint32_t lowerAscii(std::uint32_t unit) {
    return unit - 'A' < 26 ? unit + 32 : unit;
}

// Single-byte code pages and UTF-8 share ASCII's bytes, and no byte of a UTF-8 multi-byte character is ASCII.
struct ByteUnits {
    // Reads go to `in` and writes to `out`, which may be the same buffer. `size` counts units, and
    // here a unit is one byte.
    const std::uint8_t* in;
    std::uint8_t* out;
    std::size_t size;
    std::uint32_t at(std::size_t k) const { return in[k]; }
    void set(std::size_t k, std::uint32_t unit) const { out[k] = std::uint8_t(unit); }
    // Returns `size` when `wanted` is not in [k, size), and also when k equals size, because
    // memchr then searches nothing.
    std::size_t find(std::size_t k, std::uint8_t wanted) const {
        const void* hit = std::memchr(in + k, wanted, size - k);
        return hit ? std::size_t(static_cast<const std::uint8_t*>(hit) - in) : size;
    }
};

// UTF-16 is read by code units: a byte that looks like ASCII may be half of another character.
template <bool BigEndian> struct Utf16Units {
    // `size` counts two-byte units, so an odd last byte lies outside the text.
    const std::uint8_t* in;
    std::uint8_t* out;
    std::size_t size;
    // Joins the unit's two bytes in the byte order's sequence. For example, bytes 3C 00 read as
    // 0x003C in little-endian order and as 0x3C00 in big-endian order.
    std::uint32_t at(std::size_t k) const {
        return BigEndian ? std::uint32_t(in[2 * k]) << 8 | in[2 * k + 1]
                         : std::uint32_t(in[2 * k + 1]) << 8 | in[2 * k];
    }
    // Writes both bytes, so callers pass a whole unit. Case changes touch only ASCII letters,
    // whose high byte is 0.
    void set(std::size_t k, std::uint32_t unit) const {
        out[2 * k + (BigEndian ? 0 : 1)] = std::uint8_t(unit >> 8);
        out[2 * k + (BigEndian ? 1 : 0)] = std::uint8_t(unit);
    }
    // Looks for the ASCII byte with memchr and keeps the hits that are whole code units.
    std::size_t find(std::size_t k, std::uint8_t wanted) const {
        const std::uint8_t* const end = in + 2 * size;
        // Starts at the byte that holds the low half of unit k, which is offset 0 of a unit in
        // little-endian order and offset 1 in big-endian order.
        const std::uint8_t* p = in + 2 * k + (BigEndian ? 1 : 0);
        while (p < end) {
            const void* hit = std::memchr(p, wanted, std::size_t(end - p));
            if (!hit)
                break;
            const std::size_t offset = std::size_t(static_cast<const std::uint8_t*>(hit) - in);
            // A hit counts only in the low-half slot and only with a zero high half. For example,
            // little-endian U+3C3C is 3C 3C: the even hit is refused for its non-zero high byte,
            // and the odd hit for its parity.
            if (offset % 2 == (BigEndian ? 1 : 0) && in[offset + (BigEndian ? -1 : 1)] == 0)
                return offset / 2;
            // A refused hit lets the scan go on from the byte just after it.
            p = static_cast<const std::uint8_t*>(hit) + 1;
        }
        return size;
    }
};

// Scans unit by unit for the first unit equal to a or b at or after k, and returns text.size when
// there is neither.
template <class Units> std::size_t findEither(const Units& text, std::size_t k, std::uint8_t a, std::uint8_t b) {
    while (k < text.size) {
        const std::uint32_t unit = text.at(k);
        if (unit == a || unit == b)
            break;
        ++k;
    }
    return k;
}

// More means the text ended while everything seen so far still matched, so the answer depends on
// units not yet handed over.
enum class Match { No, Yes, More };

// `literal` is compared ASCII-case-insensitively when `foldCase`; then it is given in lower case.
template <class Units>
Match matchAt(const Units& text, std::size_t k, std::string_view literal, bool foldCase = false) {
    for (std::size_t m = 0; m < literal.size(); ++m) {
        // Running out of text after a matching prefix gives More, not No. For example, text ending
        // in "<!-" tested against "<!--" gives More.
        if (k + m >= text.size)
            return Match::More;
        const std::uint32_t unit = foldCase ? lowerAscii(text.at(k + m)) : text.at(k + m);
        // A unit of 256 or more never equals a literal's byte, so wide units match only their
        // ASCII counterparts.
        if (unit != std::uint8_t(literal[m]))
            return Match::No;
    }
    return Match::Yes;
}

// "<" or "</" at `k`, then `name` in any case, then what ends a tag name.
template <class Units>
Match matchTagLike(const Units& text, std::size_t k, std::string_view opener, std::string_view name) {
    Match m = matchAt(text, k, opener);
    if (m == Match::Yes)
        m = matchAt(text, k + opener.size(), name, true);
    if (m != Match::Yes)
        return m;
    // For example, "</SCRIPT>" matches "</" and then "script" case-folded, and its '>' ends the
    // name, so the result is Yes. "</scripts" gives No, and "</script" at the text's end gives
    // More.
    const std::size_t after = k + opener.size() + name.size();
    if (after >= text.size)
        return Match::More;
    return classOf(text.at(after)) & TagNameEnd ? Match::Yes : Match::No;
}

// Groups the names by length and keeps a 26-bit mask of first letters for each length, so most
// lookups are refused before any compare. Every name must be at most maxSpecialName long and begin
// with an ASCII letter.
struct CamelCaseTable {
    std::array<std::uint32_t, maxSpecialName + 1> firstLetters{};
    std::array<std::vector<std::string_view>, maxSpecialName + 1> byLength;

    CamelCaseTable(std::initializer_list<std::string_view> names) {
        for (std::string_view name : names) {
            // For example, "clipPath" sets bit 2 ('c') of firstLetters[8].
            firstLetters[name.size()] |= 1u << (lowerAscii(std::uint8_t(name[0])) - 'a');
            byLength[name.size()].push_back(name);
        }
    }
    // The key must already be in ASCII lower case: the table's names are lowered unit by unit
    // during the compare, but the key is not. For example, "clippath" passes the length-8 mask on
    // 'c', matches "clipPath", and that spelling is returned.
    std::string_view find(std::string_view lower) const {
        if (lower.empty() || lower.size() > maxSpecialName)
            return {};
        // Unsigned arithmetic makes a first character below 'a' wrap to a large value, so first >=
        // 26 refuses anything but a lower-case letter.
        const std::uint32_t first = std::uint8_t(lower[0]) - 'a';
        if (first >= 26 || !(firstLetters[lower.size()] >> first & 1))
            return {};
        for (std::string_view name : byLength[lower.size()]) {
            std::size_t m = 0;
            while (m < name.size() && lowerAscii(std::uint8_t(name[m])) == std::uint8_t(lower[m]))
                ++m;
            if (m == name.size())
                return name;
        }
        return {};
    }
};

// The HTML parsing rules' tables for SVG element names, SVG attribute names and MathML's one attribute.
const CamelCaseTable tagNames{
    "altGlyph",
    "altGlyphDef",
    "altGlyphItem",
    "animateColor",
    "animateMotion",
    "animateTransform",
    "clipPath",
    "feBlend",
    "feColorMatrix",
    "feComponentTransfer",
    "feComposite",
    "feConvolveMatrix",
    "feDiffuseLighting",
    "feDisplacementMap",
    "feDistantLight",
    "feDropShadow",
    "feFlood",
    "feFuncA",
    "feFuncB",
    "feFuncG",
    "feFuncR",
    "feGaussianBlur",
    "feImage",
    "feMerge",
    "feMergeNode",
    "feMorphology",
    "feOffset",
    "fePointLight",
    "feSpecularLighting",
    "feSpotLight",
    "feTile",
    "feTurbulence",
    "foreignObject",
    "glyphRef",
    "linearGradient",
    "radialGradient",
    "textPath",
};

const CamelCaseTable attributeNames{
    "attributeName",
    "attributeType",
    "baseFrequency",
    "baseProfile",
    "calcMode",
    "clipPathUnits",
    "diffuseConstant",
    "edgeMode",
    "filterUnits",
    "glyphRef",
    "gradientTransform",
    "gradientUnits",
    "kernelMatrix",
    "kernelUnitLength",
    "keyPoints",
    "keySplines",
    "keyTimes",
    "lengthAdjust",
    "limitingConeAngle",
    "markerHeight",
    "markerUnits",
    "markerWidth",
    "maskContentUnits",
    "maskUnits",
    "numOctaves",
    "pathLength",
    "patternContentUnits",
    "patternTransform",
    "patternUnits",
    "pointsAtX",
    "pointsAtY",
    "pointsAtZ",
    "preserveAlpha",
    "preserveAspectRatio",
    "primitiveUnits",
    "refX",
    "refY",
    "repeatCount",
    "repeatDur",
    "requiredExtensions",
    "requiredFeatures",
    "specularConstant",
    "specularExponent",
    "spreadMethod",
    "startOffset",
    "stdDeviation",
    "stitchTiles",
    "surfaceScale",
    "systemLanguage",
    "tableValues",
    "targetX",
    "targetY",
    "textLength",
    "viewBox",
    "viewTarget",
    "xChannelSelector",
    "yChannelSelector",
    "zoomAndPan",
    "definitionURL",
};

// Compares exact lower-case strings, so callers pass the lowered name. Plaintext has its own kind
// because nothing after it ends its content.
RawKind rawKindOf(std::string_view lowerCaseName) {
    if (lowerCaseName == "script")
        return RawKind::Script;
    if (lowerCaseName == "style")
        return RawKind::Style;
    if (lowerCaseName == "textarea")
        return RawKind::Textarea;
    if (lowerCaseName == "title")
        return RawKind::Title;
    if (lowerCaseName == "xmp")
        return RawKind::Xmp;
    if (lowerCaseName == "plaintext")
        return RawKind::PlainText;
    return RawKind::None;
}

// Only the kinds whose content an end tag can close have a name here. PlainText and None give an
// empty view, and RawText is never entered with either of them.
std::string_view rawName(RawKind kind) {
    switch (kind) {
    case RawKind::Script:
        return "script";
    case RawKind::Style:
        return "style";
    case RawKind::Textarea:
        return "textarea";
    case RawKind::Title:
        return "title";
    case RawKind::Xmp:
        return "xmp";
    default:
        return {};
    }
}

// The name at [from, to) in ASCII lower case; empty when it cannot be a special name.
struct NameKey {
    // Only the first `size` characters are ever filled or read.
    char text[maxSpecialName];
    std::size_t size = 0;
    std::string_view view() const { return {text, size}; }
};

// A camelCase name takes its canonical spelling in lower case and stays as written in upper case.
template <class Units>
void changeName(const Units& text, std::size_t from, std::size_t to, TagCase tagCase, std::string_view camelCase) {
    if (!camelCase.empty()) {
        if (tagCase == TagCase::Lower)
            for (std::size_t k = from; k < to; ++k)
                text.set(k, std::uint8_t(camelCase[k - from]));
        return;
    }
    // With no camelCase spelling, only ASCII letters of the other case change. The unsigned
    // subtraction turns unit - 'a' < 26 into a range test, so all other units stay as they are.
    if (tagCase == TagCase::Upper) {
        for (std::size_t k = from; k < to; ++k)
            if (const std::uint32_t unit = text.at(k); unit - 'a' < 26)
                text.set(k, unit - 32);
    } else {
        for (std::size_t k = from; k < to; ++k)
            if (const std::uint32_t unit = text.at(k); unit - 'A' < 26)
                text.set(k, unit + 32);
    }
}

// The raw kind of the element named in a start tag picks the state after its '>'. Script has its
// own escape rules, plaintext never ends, and style, textarea, title and xmp all wait as raw text
// for their own end tag.
State stateAfterStartTag(RawKind raw) {
    switch (raw) {
    case RawKind::None:
        return State::Data;
    case RawKind::Script:
        return State::ScriptData;
    case RawKind::PlainText:
        return State::PlainText;
    default:
        return State::RawText;
    }
}

} // namespace

// These wrap the two tables for use outside the tokenizer, and the name passed in must already be
// in ASCII lower case.
std::string_view camelCaseTagName(std::string_view lowerCaseName) {
    return tagNames.find(lowerCaseName);
}

std::string_view camelCaseAttributeName(std::string_view lowerCaseName) {
    return attributeNames.find(lowerCaseName);
}

NamesWalker::NamesWalker(TextEncoding encoding, TagCase tagCase) : m_encoding(encoding), m_case(tagCase) {}

// Copies the piece to `output` first, so every unit the tokenizer leaves alone is already in
// place. Names are then rewritten in `output`, while all reading is done from `input`.
WalkResult NamesWalker::walk(std::span<const std::uint8_t> input, std::uint8_t* output, bool last) {
    const std::size_t n = input.size();
    // Skips the copy when the walk works in place on the input's own bytes.
    if (output != input.data() && n > 0)
        std::memcpy(output, input.data(), n);
    // Drop leaves every byte as it was copied and consumes all of them.
    if (m_case == TagCase::Drop)
        return {n, n};
    std::size_t consumed = 0;
    switch (m_encoding) {
    case TextEncoding::SingleByte:
    case TextEncoding::Utf8:
        consumed = run(ByteUnits{input.data(), output, n}, last);
        break;
    case TextEncoding::Utf16LE:
        // The tokenizer counts units, so its result is doubled into bytes. n / 2 leaves an odd
        // last byte outside the units, so that byte stays unconsumed and comes back with the next
        // piece.
        consumed = 2 * run(Utf16Units<false>{input.data(), output, n / 2}, last);
        break;
    case TextEncoding::Utf16BE:
        consumed = 2 * run(Utf16Units<true>{input.data(), output, n / 2}, last);
        break;
    }
    if (last)
        consumed = n; // the odd last byte of a UTF-16 file is kept
    // Both counts are equal because the walk never changes a piece's length.
    return {consumed, consumed};
}

// Returns the units consumed: all of them, or up to the start of something that the piece's end cuts off.
template <class Units> std::size_t NamesWalker::run(const Units& text, bool last) {
    // Works on a local copy of the saved context and stores it back before every return, so the
    // next call resumes in the state reached here.
    Context c = m_context;
    const std::size_t n = text.size;
    const TagCase tagCase = m_case;
    std::size_t i = 0;
    // A start tag's raw kind picks the content state, while an end tag always returns to Data,
    // whatever its raw kind.
    const auto endOfTag = [&] { c.state = c.endTag ? State::Data : stateAfterStartTag(c.raw); };
    // An end tag found in raw text; its name is the element's.
    const auto rawEndTag = [&](std::size_t at, std::string_view name) {
        // For example, in style content "</STYLE>" has its name at [at + 2, at + 7) re-cased, and
        // the rest of the tag is then read as the attributes of an end tag.
        changeName(text, at + 2, at + 2 + name.size(), tagCase, {});
        c.endTag = true;
        c.state = State::BeforeAttributeName;
        i = at + 2 + name.size();
    };
    const std::uint32_t caseFlip = tagCase == TagCase::Upper ? 'a' : 'A'; // the letters that change
    const auto changeLetter = [&](std::size_t k, std::uint32_t unit) {
        // unit - caseFlip wraps below caseFlip, so this is a range test, and XOR with 0x20 flips
        // the letter. For example, with upper case 'q' (0x71) becomes 'Q' (0x51).
        if (unit - caseFlip < 26)
            text.set(k, unit ^ 0x20);
    };
    // Names: nothing is written before the name's end is known, so that a name cut off by the piece's end can be
    // handed again whole, unless it is already too long to be special.
    const auto name = [&](std::uint8_t ends, bool tag) -> bool {
        std::size_t e = i;
        // This name is already too long for any table, so its letters change as they come.
        // longName stays set only while the piece ends inside the name, so that the next call
        // carries on with the same name.
        if (c.longName) {
            for (; e < n; ++e) {
                const std::uint32_t unit = text.at(e);
                if (classOf(unit) & ends)
                    break;
                changeLetter(e, unit);
            }
            c.longName = e >= n && !last;
            i = e;
            return true;
        }
        NameKey key;
        bool ascii = true;
        for (std::uint32_t unit = text.at(e);;) { // a name's first unit, even "=", belongs to it
            // Only the first maxSpecialName units go into the key. A unit of 128 or more clears
            // `ascii`, because no table name or raw-text name contains one.
            if (e - i < maxSpecialName) {
                key.text[e - i] = char(lowerAscii(unit));
                ascii = ascii && unit < 128;
            }
            if (++e >= n)
                break;
            unit = text.at(e);
            if (classOf(unit) & ends)
                break;
        }
        // A name cut off by a piece that is not the last: if it has at most maxSpecialName units,
        // nothing is written and the call returns at its start, so the name is looked up whole
        // next time. A longer name is re-cased now, and longName carries over to the next call.
        if (e >= n && !last) {
            if (e - i <= maxSpecialName)
                return false;
            c.longName = true;
        }
        std::string_view special;
        // For example, the tag name "clipPath" is 8 ASCII units, so its key "clippath" finds the
        // camelCase spelling. Only a start tag's name sets the raw kind that endOfTag reads later.
        if (ascii && e - i <= maxSpecialName) {
            key.size = e - i;
            special = (tag ? tagNames : attributeNames).find(key.view());
            if (tag && !c.endTag)
                c.raw = rawKindOf(key.view());
        }
        // A name with no camelCase spelling flips its letters. A camelCase name is written in its
        // table spelling for lower case and is left as written for upper case.
        if (special.empty()) {
            for (std::size_t k = i; k < e; ++k)
                changeLetter(k, text.at(k));
        } else if (tagCase == TagCase::Lower) {
            for (std::size_t k = i; k < e; ++k)
                text.set(k, std::uint8_t(special[k - i]));
        }
        i = e;
        return true;
    };
    // Whether to stop before `at` and wait for more input.
    const auto needMore = [&](Match m) { return m == Match::More && !last; };

    for (;;) {
        // Every state but Data stops at the piece's end here. Data reaches the end through its own
        // branch, because a final '<' must be held back.
        if (i >= n && c.state != State::Data)
            break;
        switch (c.state) {
        case State::Data: {
            const std::size_t j = text.find(i, '<');
            // Either there is no '<' left, or the only one is the last unit. A last '<' may open a
            // tag in the next piece, so a call that is not the last returns its position in order
            // to see it again together with what follows.
            if (j + 1 >= n) {
                if (j < n && !last) {
                    i = j;
                    m_context = c;
                    return i;
                }
                i = n;
                m_context = c;
                return n;
            }
            const std::uint32_t next = text.at(j + 1);
            if (isAlpha(next)) {
                // A new tag starts from a fresh context: no raw kind, start or end as found, and
                // longName clear.
                c = Context{State::TagName, RawKind::None, false, false};
                i = j + 1;
            } else if (next == '/') {
                // When "</" is at the piece's end, the call waits for the next unit, unless this
                // is the last piece, in which case it stays text.
                if (j + 2 >= n) {
                    if (!last) {
                        i = j;
                        m_context = c;
                        return i;
                    }
                    i = n;
                    break;
                }
                const std::uint32_t after = text.at(j + 2);
                if (isAlpha(after)) {
                    c = Context{State::TagName, RawKind::None, true, false};
                    i = j + 2;
                } else if (after == '>') {
                    // "</>" is skipped as a whole and opens nothing.
                    i = j + 3;
                } else {
                    // Any other "</", such as "</1", runs as a bogus comment up to the next '>'.
                    c.state = State::BogusComment;
                    i = j + 2;
                }
            } else if (next == '!') {
                const Match comment = matchAt(text, j, "<!--");
                if (needMore(comment)) {
                    i = j;
                    m_context = c;
                    return i;
                }
                if (comment == Match::Yes) {
                    // "<!-->" and "<!--->" are whole comments.
                    const Match empty = matchAt(text, j + 4, ">");
                    const Match dash = matchAt(text, j + 4, "->");
                    // If either form is still cut off by the piece's end, the comment's length is
                    // not known yet, so the call returns at the '<'.
                    if (needMore(empty) || needMore(dash)) {
                        i = j;
                        m_context = c;
                        return i;
                    }
                    if (empty == Match::Yes) {
                        i = j + 5;
                    } else if (dash == Match::Yes) {
                        i = j + 6;
                    } else {
                        c.state = State::Comment;
                        i = j + 4;
                    }
                    break;
                }
                // Other "<!" forms, a DOCTYPE among them, become a bogus comment that ends at the
                // next '>', and its scan starts right after "<!".
                const Match cdata = matchAt(text, j, "<![CDATA[");
                if (needMore(cdata)) {
                    i = j;
                    m_context = c;
                    return i;
                }
                c.state = cdata == Match::Yes ? State::Cdata : State::BogusComment;
                i = cdata == Match::Yes ? j + 9 : j + 2;
            } else if (next == '?') {
                c.state = State::ProcessingInstruction;
                i = j + 2;
            } else if (next == '%') {
                c.state = State::ServerCode;
                i = j + 2;
            } else {
                i = j + 1; // a "<" that opens nothing is text
            }
            break;
        }
        // Inside a tag one state leads straight to the next, without going back to the dispatch.
        case State::TagName:
            // If a short name is cut off by the piece's end, the call returns at the name's start
            // and the state stays TagName.
            if (!name(TagNameEnd, true)) {
                m_context = c;
                return i;
            }
            // A long name that still runs to the piece's end goes back to the loop, which stops at
            // n with longName kept.
            if (c.longName)
                break;
            c.state = State::BeforeAttributeName;
            goto beforeAttributeName;
        case State::BeforeAttributeName:
        beforeAttributeName:
            // Slashes are skipped like spaces, so a self-closing "/>" ends the tag at its '>'.
            while (i < n && (classOf(text.at(i)) & (Space | Slash)))
                ++i;
            if (i >= n)
                break;
            if (text.at(i) == '>') {
                ++i;
                endOfTag();
                break;
            }
            c.state = State::AttributeName;
            c.longName = false;
            [[fallthrough]];
        case State::AttributeName:
            if (!name(AttributeNameEnd, false)) {
                m_context = c;
                return i;
            }
            if (c.longName)
                break;
            c.state = State::AfterAttributeName;
            [[fallthrough]];
        case State::AfterAttributeName:
            while (i < n && isSpace(text.at(i)))
                ++i;
            if (i >= n)
                break;
            // Anything other than '=' or '>' after a name and its spaces starts the next
            // attribute, through BeforeAttributeName, which also skips a '/'.
            if (text.at(i) != '=') {
                if (text.at(i) == '>') {
                    ++i;
                    endOfTag();
                    break;
                }
                c.state = State::BeforeAttributeName;
                goto beforeAttributeName;
            }
            ++i;
            c.state = State::BeforeAttributeValue;
            [[fallthrough]];
        case State::BeforeAttributeValue:
            while (i < n && isSpace(text.at(i)))
                ++i;
            if (i >= n)
                break;
            // The kind of quote is kept in the state, so a value cut off by the piece's end
            // resumes looking for the same quote.
            if (text.at(i) == '"' || text.at(i) == '\'') {
                c.state = text.at(i) == '"' ? State::DoubleQuoted : State::SingleQuoted;
                ++i;
                goto quoted;
            }
            if (text.at(i) == '>') {
                ++i;
                endOfTag();
                break;
            }
            c.state = State::Unquoted;
            goto unquoted;
        case State::DoubleQuoted:
        case State::SingleQuoted:
        quoted : {
            // Values are short: a plain loop beats a call.
            const std::uint32_t quote = c.state == State::DoubleQuoted ? '"' : '\'';
            while (i < n && text.at(i) != quote)
                ++i;
            if (i >= n)
                break;
            ++i;
            c.state = State::BeforeAttributeName;
            goto beforeAttributeName;
        }
        case State::Unquoted:
        unquoted:
            // An unquoted value ends only at a space or '>', so quotes, '=' and '/' inside it
            // belong to the value.
            while (i < n && !(classOf(text.at(i)) & UnquotedEnd))
                ++i;
            if (i >= n)
                break;
            if (text.at(i) == '>') {
                ++i;
                endOfTag();
                break;
            }
            c.state = State::BeforeAttributeName;
            goto beforeAttributeName;
        case State::Comment: {
            // A comment ends at "-->" or "--!>", and the scan jumps from one dash to the next.
            const std::size_t j = text.find(i, '-');
            if (j >= n) {
                i = n;
                break;
            }
            const Match end = matchAt(text, j, "-->");
            const Match bangEnd = matchAt(text, j, "--!>");
            if (end == Match::Yes || bangEnd == Match::Yes) {
                c.state = State::Data;
                i = j + (end == Match::Yes ? 3 : 4);
            } else if (needMore(end) || needMore(bangEnd)) {
                // A run of dashes cut off by the piece's end, such as a trailing "--", is handed
                // back from its first dash, so the terminator is seen whole next time.
                m_context = c;
                return j;
            } else {
                // A dash that starts no terminator is comment text, and the scan moves on by one
                // unit, so "--->" still ends at its last three units.
                i = j + 1;
            }
            break;
        }
        case State::BogusComment: {
            // A bogus comment ends at the first '>'. It has no cut-off case, because one unit is
            // enough to decide.
            const std::size_t j = text.find(i, '>');
            i = j < n ? j + 1 : n;
            if (j < n)
                c.state = State::Data;
            break;
        }
        case State::Cdata:
        case State::ProcessingInstruction:
        case State::ServerCode: {
            // The terminator's first unit drives the scan. For example, in CDATA "]]]>" fails at
            // its first ']' and matches one unit later.
            const std::string_view end = c.state == State::Cdata                   ? "]]>"
                                         : c.state == State::ProcessingInstruction ? "?>"
                                                                                   : "%>";
            const std::size_t j = text.find(i, std::uint8_t(end[0]));
            if (j >= n) {
                i = n;
                break;
            }
            const Match m = matchAt(text, j, end);
            if (needMore(m)) {
                m_context = c;
                return j;
            }
            if (m == Match::Yes) {
                c.state = State::Data;
                i = j + end.size();
            } else {
                i = j + 1;
            }
            break;
        }
        case State::RawText: {
            const std::size_t j = text.find(i, '<');
            if (j >= n) {
                i = n;
                break;
            }
            // Only an end tag naming the open element closes raw text, so "</b>" inside style
            // stays text.
            const std::string_view element = rawName(c.raw);
            const Match m = matchTagLike(text, j, "</", element);
            // A '<' whose end tag may be cut off by the piece's end is handed back from the '<'.
            if (needMore(m)) {
                m_context = c;
                return j;
            }
            if (m == Match::Yes)
                rawEndTag(j, element);
            else
                i = j + 1;
            break;
        }
        case State::ScriptData: {
            const std::size_t j = text.find(i, '<');
            if (j >= n) {
                i = n;
                break;
            }
            // In script data a '<' may start the closing "</script" or a "<!--" that enters the
            // escaped state, and anything else is text.
            const Match end = matchTagLike(text, j, "</", "script");
            const Match escape = matchAt(text, j, "<!--");
            if (end == Match::Yes) {
                rawEndTag(j, "script");
            } else if (escape == Match::Yes) {
                // The opener's dashes may close it at once: "<!-->".
                c.state = State::ScriptEscaped;
                i = j + 2;
            } else if (needMore(end) || needMore(escape)) {
                m_context = c;
                return j;
            } else {
                i = j + 1;
            }
            break;
        }
        case State::ScriptEscaped:
        case State::ScriptDoubleEscaped: {
            // Escaped script looks for '-', which may start "-->", and for '<', which may start an
            // end tag or a nested "<script".
            const std::size_t j = findEither(text, i, '<', '-');
            if (j >= n) {
                i = n;
                break;
            }
            const bool doubled = c.state == State::ScriptDoubleEscaped;
            Match m;
            if (text.at(j) == '-') {
                m = matchAt(text, j, "-->");
                if (m == Match::Yes) {
                    // "-->" returns both escaped states straight to script data.
                    c.state = State::ScriptData;
                    i = j + 3;
                    break;
                }
            } else {
                m = matchTagLike(text, j, "</", "script");
                if (m == Match::Yes) {
                    // In the double-escaped state, "</script" only leaves the nesting, and the
                    // script element stays open. i = j + 8 stops before the unit that ends the
                    // name.
                    if (doubled) {
                        c.state = State::ScriptEscaped;
                        i = j + 8;
                    } else {
                        rawEndTag(j, "script");
                    }
                    break;
                }
                // Only the escaped state, not the double-escaped one, looks for "<script", and
                // only after "</script" has failed outright. i = j + 7 moves past "<script" but
                // not past the unit that ends it.
                if (!doubled && m == Match::No) {
                    m = matchTagLike(text, j, "<", "script");
                    if (m == Match::Yes) {
                        c.state = State::ScriptDoubleEscaped;
                        i = j + 7;
                        break;
                    }
                }
            }
            // m holds the last test made at j, so a cut-off "-->", "</script" or "<script" makes
            // the call return at j.
            if (needMore(m)) {
                m_context = c;
                return j;
            }
            i = j + 1;
            break;
        }
        case State::PlainText:
            // Plain text never ends: the rest of this piece, and every later piece, is content.
            i = n;
            break;
        }
    }
    // This is reached only when the loop stops at the piece's end outside Data, so every unit has
    // been consumed.
    m_context = c;
    return n;
}

// Walks a whole text in one call and returns the re-cased copy, keeping nothing between calls. It
// moves one unit per step through finer states, and `consume` decides whether the same unit is
// read again in the new state.
QByteArray referenceNamesWalk(QByteArrayView text, TextEncoding encoding, TagCase tagCase) {
    const bool wide = encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE;
    const bool big = encoding == TextEncoding::Utf16BE;
    const auto byteAt = [&](qsizetype k) { return std::uint32_t(std::uint8_t(text[k])); };
    std::vector<std::uint32_t> units;
    // For UTF-16 the loop stops one byte short, so an odd last byte forms no unit, and it is
    // appended unchanged at the end.
    for (qsizetype k = 0; k + (wide ? 1 : 0) < text.size(); k += wide ? 2 : 1)
        units.push_back(!wide ? byteAt(k) : big ? byteAt(k) << 8 | byteAt(k + 1) : byteAt(k + 1) << 8 | byteAt(k));
    std::vector<std::uint32_t> out = units;

    // -1 lets every state react to the end of the text as if it were one more unit, and no real
    // unit equals it.
    const auto at = [&](std::size_t k) { return k < units.size() ? long(units[k]) : -1L; }; // -1: the end
    const auto alpha = [](long c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto space = [](long c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
    const auto lower = [](long c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    const auto startsWith = [&](std::size_t k, std::string_view s) {
        for (std::size_t m = 0; m < s.size(); ++m)
            if (at(k + m) != std::uint8_t(s[m]))
                return false;
        return true;
    };
    // Non-ASCII units become the byte 0x80, so such a name can never equal a table name or a
    // raw-text name.
    const auto lowered = [&](std::size_t from, std::size_t to) {
        std::string name;
        for (std::size_t k = from; k < to; ++k)
            name += units[k] < 128 ? char(lower(long(units[k]))) : '\x80';
        return name;
    };
    // Looks the lowered name up in the tag or attribute table. A found spelling is written for
    // lower case, and other names flip only their ASCII letters.
    const auto changeName = [&](std::size_t from, std::size_t to, bool tag) {
        const std::string key = lowered(from, to);
        const std::string_view camelCase = tag ? camelCaseTagName(key) : camelCaseAttributeName(key);
        for (std::size_t k = from; k < to; ++k) {
            if (!camelCase.empty()) {
                if (tagCase == TagCase::Lower)
                    out[k] = std::uint8_t(camelCase[k - from]);
            } else if (tagCase == TagCase::Upper && units[k] >= 'a' && units[k] <= 'z') {
                out[k] = units[k] - 32;
            } else if (tagCase == TagCase::Lower && units[k] >= 'A' && units[k] <= 'Z') {
                out[k] = units[k] + 32;
            }
        }
    };

    enum S {
        Data,
        TagOpen,
        EndTagOpen,
        TagName,
        BeforeAttrName,
        AttrName,
        AfterAttrName,
        BeforeAttrValue,
        DoubleQuoted,
        SingleQuoted,
        Unquoted,
        AfterQuoted,
        SelfClosing,
        MarkupDeclaration,
        CommentStart,
        CommentStartDash,
        Comment,
        CommentEndDash,
        CommentEnd,
        CommentEndBang,
        Bogus,
        Cdata,
        Instruction,
        Server,
        Raw,
        RawLt,
        RawEndOpen,
        RawEndName,
        Script,
        ScriptLt,
        ScriptEndOpen,
        ScriptEndName,
        EscapeStart,
        EscapeStartDash,
        Escaped,
        EscapedDash,
        EscapedDashDash,
        EscapedLt,
        EscapedEndOpen,
        EscapedEndName,
        DoubleStart,
        Double,
        DoubleDash,
        DoubleDashDash,
        DoubleLt,
        DoubleEnd,
        PlainText
    };
    // endTag tells emitTag whether the tag just read was an end tag. tagName is the last tag's
    // lowered name, rawName is the element whose end tag raw text waits for, and buffer collects
    // an end-tag name or a possible "script".
    S s = Data;
    bool endTag = false;
    std::string tagName, buffer, rawName;
    S rawFallback = Raw; // where a "</" that ends nothing goes back to
    // nameStart marks the first unit of the name being read, for changeName.
    std::size_t nameStart = 0;
    // Runs at a tag's '>'. An end tag returns to Data, and a start tag's lowered name picks the
    // content state and becomes the name that its end tag must carry.
    const auto emitTag = [&] {
        s = Data;
        if (endTag)
            return;
        rawName = tagName;
        if (tagName == "script")
            s = Script;
        else if (tagName == "style" || tagName == "xmp" || tagName == "textarea" || tagName == "title")
            s = Raw;
        else if (tagName == "plaintext")
            s = PlainText;
    };
    // An end tag name in raw text: the appropriate one ends it, anything else is text.
    const auto rawEndName = [&](long c, S fallback) {
        // For example, in style "</STYLE>" builds buffer "style", which equals rawName at '>', so
        // the name is re-cased and the walk goes to Data. "</styles>" adds 's', fails at '>', and
        // falls back to text.
        if ((space(c) || c == '/' || c == '>') && buffer == rawName) {
            endTag = true;
            changeName(nameStart, nameStart + buffer.size(), true);
            s = c == '>' ? Data : c == '/' ? SelfClosing : BeforeAttrName;
        } else if (alpha(c)) {
            buffer += char(lower(c));
        } else {
            s = fallback;
            return false; // reconsume
        }
        return true;
    };

    std::size_t i = 0;
    for (;;) {
        // Each pass reads one unit, and a `consume` of false makes the next pass read the same
        // unit in the new state.
        const long c = at(i);
        bool consume = true;
        switch (s) {
        case Data:
            if (c == '<')
                s = TagOpen;
            break;
        case TagOpen:
            // After '<' only '!', '/', '?' and '%' are consumed. A letter is read again as the
            // name's first unit, and anything else goes back to Data unread, so in "<<a" the
            // second '<' opens the tag.
            consume = c == '!' || c == '/' || c == '?' || c == '%';
            s = c == '!'   ? MarkupDeclaration
                : c == '/' ? EndTagOpen
                : c == '?' ? Instruction
                : c == '%' ? Server
                           : Data;
            if (alpha(c)) {
                endTag = false;
                nameStart = i;
                s = TagName;
            }
            break;
        case EndTagOpen:
            // endTag and nameStart are set even when no name follows, and TagName reads the name
            // starting from this unit.
            consume = c == '>';
            s = alpha(c) ? TagName : c == '>' || c < 0 ? Data : Bogus;
            endTag = true;
            nameStart = i;
            break;
        case TagName:
            // The end of the text also ends a name, so a tag cut off by the end still has its name
            // re-cased.
            if (c < 0 || space(c) || c == '/' || c == '>') {
                tagName = lowered(nameStart, i);
                changeName(nameStart, i, true);
                s = c == '/' ? SelfClosing : BeforeAttrName;
                if (c == '>')
                    emitTag();
            }
            break;
        case BeforeAttrName:
            if (space(c))
                break;
            // A '=' at a name's start is consumed as its first unit, while '/', '>' and the end go
            // to AfterAttrName unread.
            consume = c == '=';
            nameStart = i;
            s = c == '/' || c == '>' || c < 0 ? AfterAttrName : AttrName;
            break;
        case AttrName:
            if (c < 0 || space(c) || c == '/' || c == '>' || c == '=') {
                changeName(nameStart, i, false);
                consume = c == '=';
                s = c == '=' ? BeforeAttrValue : AfterAttrName;
            }
            break;
        case AfterAttrName:
            if (space(c))
                break;
            if (c == '/')
                s = SelfClosing;
            else if (c == '=')
                s = BeforeAttrValue;
            else if (c == '>')
                emitTag();
            else if (c >= 0) {
                nameStart = i;
                s = AttrName;
                consume = false;
            }
            break;
        case BeforeAttrValue:
            if (space(c))
                break;
            if (c == '"')
                s = DoubleQuoted;
            else if (c == '\'')
                s = SingleQuoted;
            else if (c == '>')
                emitTag();
            else {
                s = Unquoted;
                consume = false;
            }
            break;
        case DoubleQuoted:
        case SingleQuoted:
            if (c == (s == DoubleQuoted ? '"' : '\''))
                s = AfterQuoted;
            break;
        case Unquoted:
            if (space(c))
                s = BeforeAttrName;
            else if (c == '>')
                emitTag();
            break;
        case AfterQuoted:
        case SelfClosing:
            // AfterQuoted and SelfClosing share the '>' case. Any other unit in SelfClosing, or an
            // unexpected unit after a quote, is read again as the start of an attribute name.
            if (c == '>') {
                emitTag();
            } else if (s == AfterQuoted && space(c)) {
                s = BeforeAttrName;
            } else if (s == AfterQuoted && c == '/') {
                s = SelfClosing;
            } else {
                s = BeforeAttrName;
                consume = false;
            }
            break;
        case MarkupDeclaration:
            // A DOCTYPE ends at the first ">" like a bogus comment.
            consume = false;
            // Entered after "<!". Both matching branches move i past the prefix themselves and
            // keep `consume` false, so the next unit is read in the new state.
            if (startsWith(i, "--")) {
                i += 2;
                s = CommentStart;
            } else if (startsWith(i, "[CDATA[")) {
                i += 7;
                s = Cdata;
            } else {
                s = Bogus;
            }
            break;
        // These two states catch "<!-->" and "<!--->", which close on a '>' right after the
        // opener.
        case CommentStart:
        case CommentStartDash:
            if (c == '-') {
                s = s == CommentStart ? CommentStartDash : CommentEnd;
            } else if (c == '>') {
                s = Data;
            } else {
                s = Comment;
                consume = false;
            }
            break;
        case Comment:
            if (c == '-')
                s = CommentEndDash;
            break;
        case CommentEndDash:
            if (c == '-') {
                s = CommentEnd;
            } else {
                s = Comment;
                consume = false;
            }
            break;
        // After "--", more dashes stay in CommentEnd and '!' may lead to "--!>", while any other
        // unit returns to comment text.
        case CommentEnd:
            if (c == '>')
                s = Data;
            else if (c == '!')
                s = CommentEndBang;
            else if (c != '-') {
                s = Comment;
                consume = false;
            }
            break;
        case CommentEndBang:
            if (c == '-')
                s = CommentEndDash;
            else if (c == '>')
                s = Data;
            else {
                s = Comment;
                consume = false;
            }
            break;
        case Bogus:
            if (c == '>')
                s = Data;
            break;
        case Cdata:
        case Instruction:
        case Server: {
            const std::string_view end = s == Cdata ? "]]>" : s == Instruction ? "?>" : "%>";
            // On a match, i jumps to the terminator's last unit, and the usual consume moves past
            // it.
            if (startsWith(i, end)) {
                i += end.size() - 1;
                s = Data;
            }
            break;
        }
        case Raw:
        case Script:
        case Escaped:
        case Double:
            if (c == '<')
                s = s == Raw ? RawLt : s == Script ? ScriptLt : s == Escaped ? EscapedLt : DoubleLt;
            else if (c == '-' && (s == Escaped || s == Double))
                s = s == Escaped ? EscapedDash : DoubleDash;
            break;
        case RawLt:
        case ScriptLt:
            // buffer is cleared at every '<', so an end-tag name or "script" test starts empty.
            buffer.clear();
            if (c == '/') {
                s = s == RawLt ? RawEndOpen : ScriptEndOpen;
            } else if (c == '!' && s == ScriptLt) {
                s = EscapeStart;
            } else {
                s = s == RawLt ? Raw : Script;
                consume = false;
            }
            break;
        case RawEndOpen:
        case ScriptEndOpen:
        case EscapedEndOpen:
            // The fallback is the state to resume if the end-tag name fails, and every script end
            // tag looks for "script".
            rawFallback = s == RawEndOpen ? Raw : s == ScriptEndOpen ? Script : Escaped;
            if (s != RawEndOpen)
                rawName = "script";
            // nameStart is the name's first unit, which the EndName state reads again.
            nameStart = i;
            s = alpha(c) ? (s == RawEndOpen      ? RawEndName
                            : s == ScriptEndOpen ? ScriptEndName
                                                 : EscapedEndName)
                         : rawFallback;
            consume = false;
            break;
        case RawEndName:
        case ScriptEndName:
        case EscapedEndName:
            consume = rawEndName(c, rawFallback);
            break;
        case EscapeStart:
        case EscapeStartDash:
            if (c == '-') {
                // "<!-" followed by '-' lands on EscapedDashDash, so "<!-->" returns to Script at
                // its '>'.
                s = s == EscapeStart ? EscapeStartDash : EscapedDashDash;
            } else {
                s = Script;
                consume = false;
            }
            break;
        case EscapedDash:
        case EscapedDashDash:
        case DoubleDash:
        case DoubleDashDash: {
            const bool doubled = s == DoubleDash || s == DoubleDashDash;
            const bool dashDash = s == EscapedDashDash || s == DoubleDashDash;
            // A '>' after two or more dashes ends either escaped state straight back to Script. At
            // the end of the text the state is left as it is, so the loop stops on the consumed
            // end.
            if (c == '-')
                s = doubled ? DoubleDashDash : EscapedDashDash;
            else if (c == '<')
                s = doubled ? DoubleLt : EscapedLt;
            else if (c == '>' && dashDash)
                s = Script;
            else if (c >= 0)
                s = doubled ? Double : Escaped;
            break;
        }
        case EscapedLt:
            buffer.clear();
            if (c == '/') {
                s = EscapedEndOpen;
            } else {
                // A letter after '<' in escaped script may start "<script", so it is read again as
                // DoubleStart's first unit.
                s = alpha(c) ? DoubleStart : Escaped;
                consume = false;
            }
            break;
        case DoubleLt:
            buffer.clear();
            if (c == '/') {
                s = DoubleEnd;
            } else {
                s = Double;
                consume = false;
            }
            break;
        case DoubleStart:
        case DoubleEnd: {
            const bool start = s == DoubleStart;
            if (space(c) || c == '/' || c == '>') {
                // For example, in Escaped, "<script>" leaves buffer "script" at '>' and enters
                // Double, and in Double, "</script>" likewise returns to Escaped. Any other name
                // keeps the current state.
                s = (buffer == "script") == start ? Double : Escaped;
            } else if (alpha(c)) {
                buffer += char(lower(c));
            } else {
                s = start ? Escaped : Double;
                consume = false;
            }
            break;
        }
        case PlainText:
            break;
        }
        // At the end of the text the walk stops once a state consumes the end or rests in Data or
        // PlainText. Otherwise the end is read again in the new state, so a pending name gets
        // re-cased first.
        if (c < 0 && (consume || s == Data || s == PlainText))
            break;
        if (consume)
            ++i;
    }

    QByteArray result;
    for (std::uint32_t unit : out) {
        if (!wide) {
            result.append(char(unit));
        } else {
            // Each unit is written back in its byte order, and only ASCII units ever change, so
            // high bytes come out as they went in.
            result.append(char(big ? unit >> 8 : unit));
            result.append(char(big ? unit : unit >> 8));
        }
    }
    if (wide && text.size() % 2)
        result.append(text.back()); // the odd last byte of UTF-16 is no character
    return result;
}
