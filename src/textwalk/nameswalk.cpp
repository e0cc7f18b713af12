#include "textwalk/nameswalk.h"

#include "textwalk/htmlnames.h"

#include <array>
#include <cstring>
#include <string_view>

namespace {

using State = NamesWalker::State;
using RawKind = NamesWalker::RawKind;

enum : std::uint8_t { Space = 1, Alpha = 2, TagNameEnd = 4, AttributeNameEnd = 8, UnquotedEnd = 16, Slash = 32 };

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

inline std::uint8_t classOf(std::uint32_t unit) {
    return unit < 128 ? asciiClasses[unit] : 0;
}
inline bool isSpace(std::uint32_t unit) {
    return classOf(unit) & Space;
}
inline bool isAlpha(std::uint32_t unit) {
    return classOf(unit) & Alpha;
}

// Single-byte code pages and UTF-8 share ASCII's bytes, and no byte of a UTF-8 multi-byte character is ASCII.
struct ByteUnits {
    const std::uint8_t* in;
    std::uint8_t* out;
    std::size_t size;
    std::uint32_t at(std::size_t k) const { return in[k]; }
    void set(std::size_t k, std::uint32_t unit) const { out[k] = std::uint8_t(unit); }
    std::size_t find(std::size_t k, std::uint8_t wanted) const {
        if (k >= size)
            return size; // an empty piece may come without a buffer
        const void* hit = std::memchr(in + k, wanted, size - k);
        return hit ? std::size_t(static_cast<const std::uint8_t*>(hit) - in) : size;
    }
};

// UTF-16 is read by code units: a byte that looks like ASCII may be half of another character.
template <bool BigEndian> struct Utf16Units {
    const std::uint8_t* in;
    std::uint8_t* out;
    std::size_t size;
    std::uint32_t at(std::size_t k) const {
        return BigEndian ? std::uint32_t(in[2 * k]) << 8 | in[2 * k + 1]
                         : std::uint32_t(in[2 * k + 1]) << 8 | in[2 * k];
    }
    void set(std::size_t k, std::uint32_t unit) const {
        out[2 * k + (BigEndian ? 0 : 1)] = std::uint8_t(unit >> 8);
        out[2 * k + (BigEndian ? 1 : 0)] = std::uint8_t(unit);
    }
    // Looks for the ASCII byte with memchr and keeps the hits that are whole code units.
    std::size_t find(std::size_t k, std::uint8_t wanted) const {
        if (k >= size)
            return size; // an empty piece may come without a buffer
        const std::uint8_t* const end = in + 2 * size;
        const std::uint8_t* p = in + 2 * k + (BigEndian ? 1 : 0);
        while (p < end) {
            const void* hit = std::memchr(p, wanted, std::size_t(end - p));
            if (!hit)
                break;
            const std::size_t offset = std::size_t(static_cast<const std::uint8_t*>(hit) - in);
            if (offset % 2 == (BigEndian ? 1 : 0) && in[offset + (BigEndian ? -1 : 1)] == 0)
                return offset / 2;
            p = static_cast<const std::uint8_t*>(hit) + 1;
        }
        return size;
    }
};

template <class Units> std::size_t findEither(const Units& text, std::size_t k, std::uint8_t a, std::uint8_t b) {
    while (k < text.size) {
        const std::uint32_t unit = text.at(k);
        if (unit == a || unit == b)
            break;
        ++k;
    }
    return k;
}

enum class Match { No, Yes, More };

// `literal` is compared ASCII-case-insensitively when `foldCase`; then it is given in lower case.
template <class Units>
Match matchAt(const Units& text, std::size_t k, std::string_view literal, bool foldCase = false) {
    for (std::size_t m = 0; m < literal.size(); ++m) {
        if (k + m >= text.size)
            return Match::More;
        const std::uint32_t unit = foldCase ? lowerAscii(text.at(k + m)) : text.at(k + m);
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
    const std::size_t after = k + opener.size() + name.size();
    if (after >= text.size)
        return Match::More;
    return classOf(text.at(after)) & TagNameEnd ? Match::Yes : Match::No;
}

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

// Bit `c - 'a'` of entry n: a raw-text element's name of length n starts with c.
constexpr FirstLetters rawFirstLetters = [] {
    FirstLetters letters{};
    for (std::string_view name : {"script", "style", "textarea", "title", "xmp", "plaintext"})
        letters[name.size()] |= 1u << (name[0] - 'a');
    return letters;
}();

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

// Whether the name at [from, to) is one to keep.
template <class Units> bool isKept(const Units& text, std::size_t from, std::size_t to, const KeptNames& keep) {
    if (!keep.hasLength(to - from))
        return false;
    char lowerCase[KeptNames::maxLength];
    for (std::size_t k = from; k < to; ++k) {
        const std::uint32_t unit = text.at(k);
        if (unit >= 128)
            return false;
        lowerCase[k - from] = char(lowerAscii(unit));
    }
    return keep.contains({lowerCase, to - from});
}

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

NamesWalker::NamesWalker(TextEncoding encoding, TagCase tagCase, const KeptNames* keep)
    : m_encoding(encoding), m_case(tagCase), m_keep(keep && !keep->isEmpty() ? keep : nullptr),
      m_held(std::max(maxSpecialName, m_keep ? m_keep->longest() : 0)) {}

WalkResult NamesWalker::walk(std::span<const std::uint8_t> input, std::uint8_t* output, bool last) {
    const std::size_t n = input.size();
    if (output != input.data() && n > 0)
        std::memcpy(output, input.data(), n);
    if (m_case == TagCase::Drop)
        return {n, n};
    std::size_t consumed = 0;
    switch (m_encoding) {
    case TextEncoding::SingleByte:
    case TextEncoding::Utf8:
        consumed = run(ByteUnits{input.data(), output, n}, last);
        break;
    case TextEncoding::Utf16LE:
        consumed = 2 * run(Utf16Units<false>{input.data(), output, n / 2}, last);
        break;
    case TextEncoding::Utf16BE:
        consumed = 2 * run(Utf16Units<true>{input.data(), output, n / 2}, last);
        break;
    }
    if (last)
        consumed = n; // the odd last byte of a UTF-16 file is kept
    return {consumed, consumed};
}

// Returns the units consumed: all of them, or up to the start of something that the piece's end cuts off.
template <class Units> std::size_t NamesWalker::run(const Units& text, bool last) {
    Context c = m_context;
    const std::size_t n = text.size;
    const TagCase tagCase = m_case;
    const KeptNames* const keep = m_keep;
    std::size_t i = 0;
    const auto endOfTag = [&] { c.state = c.endTag ? State::Data : stateAfterStartTag(c.raw); };
    // An end tag found in raw text; its name is the element's.
    const auto rawEndTag = [&](std::size_t at, std::string_view name) {
        if (!keep || !keep->contains(name))
            changeName(text, at + 2, at + 2 + name.size(), tagCase, {});
        c.endTag = true;
        c.state = State::BeforeAttributeName;
        i = at + 2 + name.size();
    };
    const FirstLetters& tagLetters = camelCaseTagFirstLetters();
    const FirstLetters& attributeLetters = camelCaseAttributeFirstLetters();
    const std::uint32_t caseFlip = tagCase == TagCase::Upper ? 'a' : 'A'; // the letters that change
    const auto changeLetter = [&](std::size_t k, std::uint32_t unit) {
        if (unit - caseFlip < 26)
            text.set(k, unit ^ 0x20);
    };
    // Names: nothing is written before the name's end is known, so that a name cut off by the piece's end can be
    // handed again whole, unless it is already too long to be special or kept.
    const auto name = [&](std::uint8_t ends, bool tag) -> bool {
        std::size_t e = i;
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
        // A name's first unit, even "=", belongs to it.
        for (++e; e < n && !(classOf(text.at(e)) & ends); ++e) {
        }
        if (e >= n && !last) {
            if (e - i <= m_held)
                return false;
            c.longName = true;
        }
        std::string_view special;
        // Most names cannot be special by their length and first letter alone.
        const std::size_t size = e - i;
        const std::uint32_t first = lowerAscii(text.at(i)) - 'a';
        const auto candidates = [&] {
            return tag ? tagLetters[size] | (c.endTag ? 0 : rawFirstLetters[size]) : attributeLetters[size];
        };
        if (size <= maxSpecialName && first < 26 && (candidates() >> first & 1)) {
            NameKey key;
            bool ascii = true;
            for (std::size_t k = i; k < e; ++k) {
                const std::uint32_t unit = text.at(k);
                key.text[k - i] = char(lowerAscii(unit));
                ascii = ascii && unit < 128;
            }
            if (ascii) {
                key.size = size;
                special = tag ? camelCaseTagName(key.view()) : camelCaseAttributeName(key.view());
                if (tag && !c.endTag)
                    c.raw = rawKindOf(key.view());
            }
        }
        // A kept name stays as written, camelCase or not.
        const bool kept = keep && isKept(text, i, e, *keep);
        if (!kept && special.empty()) {
            for (std::size_t k = i; k < e; ++k)
                changeLetter(k, text.at(k));
        } else if (!kept && tagCase == TagCase::Lower) {
            for (std::size_t k = i; k < e; ++k)
                text.set(k, std::uint8_t(special[k - i]));
        }
        i = e;
        return true;
    };
    // Whether to stop before `at` and wait for more input.
    const auto needMore = [&](Match m) { return m == Match::More && !last; };
    // Stops the walk before `at`, which starts the next piece.
    const auto suspend = [&](std::size_t at) {
        // In text nothing of the tag before is read again: the walk stands where a new one starts.
        m_context = c.state == State::Data ? Context{} : c;
        return at;
    };

    for (;;) {
        if (i >= n && c.state != State::Data)
            break;
        switch (c.state) {
        case State::Data: {
            const std::size_t j = text.find(i, '<');
            if (j + 1 >= n)
                return suspend(j < n && !last ? j : n);
            const std::uint32_t next = text.at(j + 1);
            if (isAlpha(next)) {
                c = Context{State::TagName, RawKind::None, false, false};
                i = j + 1;
            } else if (next == '/') {
                if (j + 2 >= n) {
                    if (!last)
                        return suspend(j);
                    i = n;
                    break;
                }
                const std::uint32_t after = text.at(j + 2);
                if (isAlpha(after)) {
                    c = Context{State::TagName, RawKind::None, true, false};
                    i = j + 2;
                } else if (after == '>') {
                    i = j + 3;
                } else {
                    c.state = State::BogusComment;
                    i = j + 2;
                }
            } else if (next == '!') {
                const Match comment = matchAt(text, j, "<!--");
                if (needMore(comment))
                    return suspend(j);
                if (comment == Match::Yes) {
                    // "<!-->" and "<!--->" are whole comments.
                    const Match empty = matchAt(text, j + 4, ">");
                    const Match dash = matchAt(text, j + 4, "->");
                    if (needMore(empty) || needMore(dash))
                        return suspend(j);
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
                const Match cdata = matchAt(text, j, "<![CDATA[");
                if (needMore(cdata))
                    return suspend(j);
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
        // Inside a tag one state leads on to the next where it can.
        case State::TagName:
            if (!name(TagNameEnd, true))
                return suspend(i);
            if (c.longName)
                break;
            c.state = State::BeforeAttributeName;
            [[fallthrough]];
        case State::BeforeAttributeName:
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
            if (!name(AttributeNameEnd, false))
                return suspend(i);
            if (c.longName)
                break;
            c.state = State::AfterAttributeName;
            [[fallthrough]];
        case State::AfterAttributeName:
            while (i < n && isSpace(text.at(i)))
                ++i;
            if (i >= n)
                break;
            if (text.at(i) != '=') {
                if (text.at(i) == '>') {
                    ++i;
                    endOfTag();
                    break;
                }
                c.state = State::BeforeAttributeName;
                continue;
            }
            ++i;
            c.state = State::BeforeAttributeValue;
            [[fallthrough]];
        case State::BeforeAttributeValue:
            while (i < n && isSpace(text.at(i)))
                ++i;
            if (i >= n)
                break;
            if (text.at(i) == '>') {
                ++i;
                endOfTag();
                break;
            }
            if (text.at(i) != '"' && text.at(i) != '\'') {
                c.state = State::Unquoted;
                continue;
            }
            c.state = text.at(i) == '"' ? State::DoubleQuoted : State::SingleQuoted;
            ++i;
            [[fallthrough]];
        case State::DoubleQuoted:
        case State::SingleQuoted: {
            // Values are short: a plain loop beats a call.
            const std::uint32_t quote = c.state == State::DoubleQuoted ? '"' : '\'';
            while (i < n && text.at(i) != quote)
                ++i;
            if (i >= n)
                break;
            ++i;
            c.state = State::BeforeAttributeName;
            continue;
        }
        case State::Unquoted:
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
            continue;
        case State::Comment: {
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
                return suspend(j);
            } else {
                i = j + 1;
            }
            break;
        }
        case State::BogusComment: {
            const std::size_t j = text.find(i, '>');
            i = j < n ? j + 1 : n;
            if (j < n)
                c.state = State::Data;
            break;
        }
        case State::Cdata:
        case State::ProcessingInstruction:
        case State::ServerCode: {
            const std::string_view end = c.state == State::Cdata                   ? "]]>"
                                         : c.state == State::ProcessingInstruction ? "?>"
                                                                                   : "%>";
            const std::size_t j = text.find(i, std::uint8_t(end[0]));
            if (j >= n) {
                i = n;
                break;
            }
            const Match m = matchAt(text, j, end);
            if (needMore(m))
                return suspend(j);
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
            const std::string_view element = rawName(c.raw);
            const Match m = matchTagLike(text, j, "</", element);
            if (needMore(m))
                return suspend(j);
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
            const Match end = matchTagLike(text, j, "</", "script");
            const Match escape = matchAt(text, j, "<!--");
            if (end == Match::Yes) {
                rawEndTag(j, "script");
            } else if (escape == Match::Yes) {
                // The opener's dashes may close it at once: "<!-->".
                c.state = State::ScriptEscaped;
                i = j + 2;
            } else if (needMore(end) || needMore(escape)) {
                return suspend(j);
            } else {
                i = j + 1;
            }
            break;
        }
        case State::ScriptEscaped:
        case State::ScriptDoubleEscaped: {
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
                    c.state = State::ScriptData;
                    i = j + 3;
                    break;
                }
            } else {
                m = matchTagLike(text, j, "</", "script");
                if (m == Match::Yes) {
                    if (doubled) {
                        c.state = State::ScriptEscaped;
                        i = j + 8;
                    } else {
                        rawEndTag(j, "script");
                    }
                    break;
                }
                if (!doubled && m == Match::No) {
                    m = matchTagLike(text, j, "<", "script");
                    if (m == Match::Yes) {
                        c.state = State::ScriptDoubleEscaped;
                        i = j + 7;
                        break;
                    }
                }
            }
            if (needMore(m))
                return suspend(j);
            i = j + 1;
            break;
        }
        case State::PlainText:
            i = n;
            break;
        }
    }
    return suspend(n);
}
