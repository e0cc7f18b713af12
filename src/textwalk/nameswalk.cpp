#include "textwalk/nameswalk.h"

#include "textwalk/bitruns.h"
#include "textwalk/htmlnames.h"
#include "textwalk/namesblocks.h"
#include "textwalk/simdwalk.h"

#include <array>
#include <bit>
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

// Whether the name at [from, to), a tag's or an attribute's, is one to keep. A name beyond ASCII, or longer than any
// that can be listed, is neither listed nor defined.
template <class Units>
bool isKept(const Units& text, std::size_t from, std::size_t to, const KeptNames& keep, bool tag) {
    if (!keep.hasLength(to - from))
        return false;
    if (to - from > KeptNames::maxLength)
        return keep.keepsUndefinedNames();
    char name[KeptNames::maxLength];
    for (std::size_t k = from; k < to; ++k) {
        const std::uint32_t unit = text.at(k);
        if (unit >= 128)
            return keep.keepsUndefinedNames();
        name[k - from] = char(unit);
    }
    return keep.keeps({name, to - from}, tag);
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

// What a name is besides its letters: a camelCase name, a raw-text element's (start tags only), one to keep.
struct NameLook {
    std::string_view special;
    RawKind raw = RawKind::None;
    bool kept = false;
};

// Most names cannot be special by their length and first letter alone.
inline bool maySpecial(std::uint32_t firstUnit, std::size_t size, bool tag, bool endTag, const FirstLetters& tagLetters,
                       const FirstLetters& attributeLetters) {
    const std::uint32_t first = lowerAscii(firstUnit) - 'a';
    if (size > maxSpecialName || first >= 26)
        return false;
    const std::uint32_t candidates =
        tag ? tagLetters[size] | (endTag ? 0 : rawFirstLetters[size]) : attributeLetters[size];
    return candidates >> first & 1;
}

template <class Units>
[[gnu::always_inline]] inline NameLook lookUpName(const Units& text, std::size_t from, std::size_t to, bool tag,
                                                  bool endTag, const KeptNames* keep, const FirstLetters& tagLetters,
                                                  const FirstLetters& attributeLetters) {
    NameLook look;
    const std::size_t size = to - from;
    if (maySpecial(text.at(from), size, tag, endTag, tagLetters, attributeLetters)) {
        NameKey key;
        bool ascii = true;
        for (std::size_t k = from; k < to; ++k) {
            const std::uint32_t unit = text.at(k);
            key.text[k - from] = char(lowerAscii(unit));
            ascii = ascii && unit < 128;
        }
        if (ascii) {
            key.size = size;
            look.special = tag ? camelCaseTagName(key.view()) : camelCaseAttributeName(key.view());
            if (tag && !endTag)
                look.raw = rawKindOf(key.view());
        }
    }
    look.kept = keep && isKept(text, from, to, *keep, tag);
    return look;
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
        consumed = walkBytes(input.data(), output, n, last);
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
template <class Units>
std::size_t NamesWalker::run(const Units& text, bool last, std::size_t from, std::size_t pauseAt, bool* paused) {
    Context c = m_context;
    const std::size_t n = text.size;
    const TagCase tagCase = m_case;
    const KeptNames* const keep = m_keep;
    std::size_t i = from;
    const auto endOfTag = [&] { c.state = c.endTag ? State::Data : stateAfterStartTag(c.raw); };
    // An end tag found in raw text; its name is the element's.
    const auto rawEndTag = [&](std::size_t at, std::string_view name) {
        if (!keep || !isKept(text, at + 2, at + 2 + name.size(), *keep, true))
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
            // Longer than any name listed or defined: kept only as undefined.
            const bool kept = keep && keep->keepsUndefinedNames();
            for (; e < n; ++e) {
                const std::uint32_t unit = text.at(e);
                if (classOf(unit) & ends)
                    break;
                if (!kept)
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
        const NameLook look = lookUpName(text, i, e, tag, c.endTag, keep, tagLetters, attributeLetters);
        if (tag && !c.endTag)
            c.raw = look.raw;
        const std::string_view special = look.special;
        const bool kept = look.kept;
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
            if (i >= pauseAt && i < n) {
                *paused = true;
                m_context = Context{};
                return i;
            }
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

namespace {

// Bit k set where an odd number of bits up to k are.
constexpr std::uint64_t prefixXor(std::uint64_t x) {
    for (int shift = 1; shift < 64; shift *= 2)
        x ^= x << shift;
    return x;
}

constexpr std::uint64_t lowBits(std::size_t count) {
    return count >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << count) - 1;
}

// The first unit that is no space at or after each of `from`: adding a bit to a run of spaces carries it past them.
// `carry`: the block before ended in such a run.
inline std::uint64_t pastSpaces(std::uint64_t from, std::uint64_t spaces, bool& carry) {
    return addCarried(from, spaces, carry) & ~spaces;
}

// The units of the runs of `units` that begin at `starts`.
inline std::uint64_t runsFrom(std::uint64_t starts, std::uint64_t units, bool& carry) {
    return (units ^ addCarried(units, starts, carry)) & units;
}

inline bool endsName(std::uint8_t unit) {
    return (classOf(unit) & AttributeNameEnd) || unit == '"' || unit == '\'';
}

} // namespace

// Masks of the blocks of a piece, made a few blocks ahead of the walk and kept for its next start: a walk may stop
// soon, and start again in the same block.
struct NamesWalker::MaskCache {
    static constexpr std::size_t ahead = 4;
    std::size_t first = 0; // the index of the first block held
    std::size_t count = 0;
    NamesBlockMasks masks[ahead];

    // Block `index` of `in`, which has `blocks` whole blocks to mask.
    const NamesBlockMasks& get(const std::uint8_t* in, std::size_t index, std::size_t blocks, std::uint8_t letter) {
        if (index - first >= count) {
            first = index;
            count = std::min(ahead, blocks - index);
            simdNamesMasks(in + index * simdBlockUnits, count, letter, masks);
        }
        return masks[index - first];
    }
};

// Byte encodings: the blocks that hold only the usual markup go without a step per token; the state machine takes
// the rest, and runs until it is back in text a little later.
std::size_t NamesWalker::walkBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t n, bool last) {
    const ByteUnits text{in, out, n};
    std::size_t at = 0;
    // Pages where the blocks keep stopping soon are left longer to the state machine.
    std::size_t stretch = 1;
    MaskCache cache;
    for (;;) {
        if (m_context == Context{}) {
            const std::size_t start = at;
            at = walkBlocks(in, out, at, n, cache);
            stretch = at - start >= 4 * simdBlockUnits ? 1 : std::min<std::size_t>(2 * stretch + 256, 1 << 14);
        }
        bool paused = false;
        const std::size_t pauseAt = n - at > 4 * simdBlockUnits ? at + stretch : SIZE_MAX;
        at = run(text, last, at, pauseAt, &paused);
        if (!paused)
            return at;
    }
}

// Each block of 64 bytes becomes masks: the in-tag units by the whole-tag walk's carried addition (with "<" only
// where a tag opens), quoted values as the ranges between quotes that follow "=" and spaces, unquoted values up to
// a space or ">", and names as the other in-tag units that are no space, "/" or "=". Name letters flip in vectors;
// each name is looked at only by its length and first letter; "</" without a name is a bogus comment up to the next
// ">". What the masks cannot tell for sure (markup other than tags, raw-text elements, a quote inside a name, ">"
// inside a value, "=" that starts a name, a special name cut by a block's end) stops the walk before the tag that holds
// it, or before it in text. The walk starts in text and returns where it stops, in text: up to there the output is
// final, and nothing after it is written.
std::size_t NamesWalker::walkBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t from, std::size_t size,
                                    MaskCache& cache) const {
    constexpr std::size_t chunkBlocks = 16;
    constexpr std::size_t lookAhead = 2; // what the last "<" of a block opens: "<a" or "</a"
    constexpr std::size_t maxRewrites = 64;
    const ByteUnits text{in, out, size};
    std::uint64_t flips[chunkBlocks];
    struct Rewrite { // left uninitialised: most walks write none
        std::size_t at;
        const char* name;
        std::size_t size;
    };
    Rewrite rewrites[maxRewrites];
    const std::uint8_t first = m_case == TagCase::Upper ? 'a' : 'A';
    const FirstLetters& tagLetters = camelCaseTagFirstLetters();
    const FirstLetters& attributeLetters = camelCaseAttributeFirstLetters();
    const auto bit = [](bool b, int k) { return std::uint64_t(b) << k; };
    const auto isMarkup = [](std::uint8_t unit) { return unit == '!' || unit == '?' || unit == '%'; };
    // Blocks lie at multiples of 64 from the piece's start, whatever the walk's start.
    const std::size_t wholeBlocks = size < lookAhead ? 0 : (size - lookAhead) / simdBlockUnits;
    std::size_t at = from;
    while (at / simdBlockUnits < wholeBlocks) {
        const std::size_t firstBlock = at / simdBlockUnits;
        const std::size_t blocks = std::min(chunkBlocks, wholeBlocks - firstBlock);
        const std::size_t chunkStart = firstBlock * simdBlockUnits;
        // What carries from block to block: inside a tag, a quoted or unquoted value, a name; after "=" or an
        // attribute name and spaces; a tag name that starts in the next block.
        bool inTag = false, inBogus = false, doubleQuoted = false, singleQuoted = false, unquoted = false,
             afterEquals = false, afterAttribute = false, inName = false, inAttribute = false, inTagName = false;
        std::uint64_t nextTagNames = 0, nextEndTagNames = 0;
        std::size_t tagStart = at;
        std::size_t stop = chunkStart + blocks * simdBlockUnits;
        std::size_t rewritten = 0;
        bool stopped = false;
        std::size_t k = 0;
        while (k < blocks && !stopped) {
            const std::size_t base = chunkStart + k * simdBlockUnits;
            NamesBlockMasks m = cache.get(in, firstBlock + k, wholeBlocks, first);
            if (base < at) {
                // What comes before the start is text that holds nothing.
                const std::uint64_t keep = ~lowBits(at - base);
                for (std::uint64_t* mask : {&m.open, &m.close, &m.equals, &m.doubleQuote, &m.singleQuote, &m.space,
                                            &m.slash, &m.letter, &m.changing, &m.markup})
                    *mask &= keep;
            }
            // Text without a "<": nothing to do.
            if (!inTag && !inBogus && !m.open) {
                flips[k++] = 0;
                continue;
            }
            const std::uint8_t* const next = in + base + simdBlockUnits;
            const std::uint64_t nextLetter = m.letter >> 1 | bit(isAlpha(next[0]), 63);
            const std::uint64_t nextSlash = m.slash >> 1 | bit(next[0] == '/', 63);
            const std::uint64_t letterAfterNext = m.letter >> 2 | bit(isAlpha(next[0]), 62) | bit(isAlpha(next[1]), 63);
            const std::uint64_t nextMarkup = m.markup >> 1 | bit(isMarkup(next[0]), 63);
            const std::uint64_t endOpens = m.open & nextSlash & letterAfterNext;
            const std::uint64_t opens = (m.open & nextLetter) | endOpens;
            // "</" without a letter opens a bogus comment, which ends at the next ">".
            const std::uint64_t bogusOpens = m.open & nextSlash & ~letterAfterNext;
            const bool inTagBefore = inTag, inBogusBefore = inBogus;
            // Only a "<" whose delimiter before is a ">" opens: the addition carries one start per run.
            bool unused = false;
            const std::uint64_t afterClose = runsUpToEnd(m.close << 1 | bit(!inTagBefore && !inBogusBefore, 0),
                                                         opens | bogusOpens | m.close, unused);
            const std::uint64_t tagOpens = opens & afterClose;
            const std::uint64_t bogusStarts = bogusOpens & afterClose;
            const std::uint64_t inside = runsUpToEnd(tagOpens, m.close, inTag);
            const std::uint64_t bogus = runsUpToEnd(bogusStarts, m.close, inBogus);
            const std::uint64_t afterUnit = inside & ~m.close; // in a tag after the unit
            const std::uint64_t beforeUnit = afterUnit << 1 | bit(inTagBefore, 0);
            const std::uint64_t endTagOpens = endOpens & tagOpens;
            // Comments, declarations, instructions and server code, in text.
            std::uint64_t unusual = m.open & ~beforeUnit & ~bogus & ~opens & nextMarkup;

            // Quotes pair up as they come, those of the other kind inside a value left out.
            const std::uint64_t doubles = m.doubleQuote & inside, singles = m.singleQuote & inside;
            // Many blocks hold no quotes: the prefix sums are the longest chain here.
            const std::uint64_t inDouble =
                doubles ? prefixXor(doubles) ^ (doubleQuoted ? ~std::uint64_t(0) : 0) : -std::uint64_t(doubleQuoted);
            doubleQuoted = inDouble >> 63;
            const std::uint64_t singlesOut = singles & ~inDouble;
            const std::uint64_t inSingle = singlesOut ? prefixXor(singlesOut) ^ (singleQuoted ? ~std::uint64_t(0) : 0)
                                                      : -std::uint64_t(singleQuoted);
            singleQuoted = inSingle >> 63;
            const std::uint64_t quoted = inDouble | inSingle; // the opening quote and the value
            const std::uint64_t closing = (doubles & ~inDouble) | (singlesOut & ~inSingle);
            const std::uint64_t opening = (doubles & inDouble) | (singlesOut & inSingle);
            unusual |= (doubles & inSingle) | (m.close & quoted);

            const std::uint64_t equals = m.equals & inside & ~quoted;
            const std::uint64_t valueStarts = pastSpaces(equals << 1, m.space, afterEquals);
            afterEquals = afterEquals || equals >> 63;
            const std::uint64_t quotes = doubles | singles;
            unusual |= opening ^ (valueStarts & quotes);
            bool inUnquoted = unquoted;
            const std::uint64_t valueEnds = m.space | m.close;
            const std::uint64_t unquotedValue =
                runsUpToEnd(valueStarts & ~quotes & ~m.close, valueEnds, inUnquoted) & ~valueEnds;
            unquoted = inUnquoted;

            const std::uint64_t names =
                afterUnit & ~tagOpens & ~(quoted | closing | unquotedValue | m.space | m.slash | m.equals);
            const std::uint64_t startTagOpens = tagOpens & ~endTagOpens;
            const std::uint64_t endTagNames = endTagOpens << 2 | nextEndTagNames;
            const std::uint64_t tagNames =
                runsFrom(startTagOpens << 1 | endTagOpens << 2 | nextTagNames, names, inTagName);
            nextTagNames = startTagOpens >> 63 | endTagOpens >> 62;
            nextEndTagNames = endTagOpens >> 62;
            const std::uint64_t attributes = names & ~tagNames;
            const std::uint64_t attributeEnds = ~names & (attributes << 1 | bit(inAttribute, 0));
            inAttribute = attributes >> 63;
            unusual |= equals & ~pastSpaces(attributeEnds, m.space, afterAttribute);
            const std::uint64_t nameStarts = names & ~(names << 1 | bit(inName, 0));
            inName = names >> 63;

            std::uint64_t flip = names & m.changing;
            std::size_t limit = unusual ? std::size_t(std::countr_zero(unusual)) : simdBlockUnits;
            for (std::uint64_t rest = nameStarts & lowBits(limit); rest; rest &= rest - 1) {
                const std::size_t s = std::size_t(std::countr_zero(rest));
                const std::uint64_t tail = ~(names >> s);
                std::size_t length = tail ? std::size_t(std::countr_zero(tail)) : simdBlockUnits;
                // A name at the block's end goes on in the next one: only its length up to the longest special or
                // kept name matters here.
                const bool cut = s + length == simdBlockUnits;
                if (cut) {
                    std::size_t j = base + simdBlockUnits;
                    for (; j < size && length <= m_held && !endsName(in[j]); ++j)
                        ++length;
                    if (j >= size && length <= m_held) {
                        limit = s;
                        break;
                    }
                }
                const bool tag = tagNames >> s & 1;
                if (!maySpecial(in[base + s], length, tag, endTagNames >> s & 1, tagLetters, attributeLetters) &&
                    !(m_keep && m_keep->hasLength(length)))
                    continue;
                const NameLook look = lookUpName(text, base + s, base + s + length, tag, endTagNames >> s & 1, m_keep,
                                                 tagLetters, attributeLetters);
                if (look.raw != RawKind::None) {
                    limit = s;
                    break;
                }
                if (look.kept || !look.special.empty()) {
                    if (cut || rewritten == maxRewrites) {
                        limit = s;
                        break;
                    }
                    flip &= ~(lowBits(length) << s);
                    if (!look.kept && m_case == TagCase::Lower)
                        rewrites[rewritten++] = {base + s, look.special.data(), look.special.size()};
                }
            }
            flips[k++] = flip;
            if (limit < simdBlockUnits) {
                // In a tag, the walk stops before it; in text, at the unit.
                const std::uint64_t opensUpTo = (tagOpens | bogusStarts) & lowBits(limit + 1);
                if ((inside | bogus) >> limit & 1)
                    stop = opensUpTo ? base + 63 - std::size_t(std::countl_zero(opensUpTo)) : tagStart;
                else
                    stop = base + limit;
                stopped = true;
            } else if (tagOpens | bogusStarts) {
                tagStart = base + 63 - std::size_t(std::countl_zero(tagOpens | bogusStarts));
            }
        }
        // A tag or bogus comment still open at the last block's end is walked again from its "<".
        if (!stopped && (inTag || inBogus))
            stop = tagStart;
        for (std::size_t b = 0; b < k; ++b) {
            const std::size_t base = chunkStart + b * simdBlockUnits;
            flips[b] &= base >= stop ? 0 : lowBits(stop - base);
        }
        simdFlipBlocks(out + chunkStart, k, flips);
        for (std::size_t r = 0; r < rewritten; ++r)
            if (rewrites[r].at + rewrites[r].size <= stop)
                std::memcpy(out + rewrites[r].at, rewrites[r].name, rewrites[r].size);
        if (stopped || stop == at)
            return stop;
        at = stop;
    }
    return at;
}
