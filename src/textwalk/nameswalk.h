#pragma once

#include "textwalk/htmlnames.h"
#include "textwalk/keptnames.h"
#include "textwalk/tagwalk.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

// The names-only walk over a file handed in pieces: only the ASCII letters of tag and attribute names change; values,
// text, comments, declarations, instructions and raw text stay as they are. Names and the few markers that need
// looking ahead ("</script", "<!--", "-->", a name that may be camelCase) are never split: when a piece ends inside
// one, the walk stops before it and that start must begin the next piece, together with what follows. Output is as
// long as the input it consumes, and the walk may run in place.
class NamesWalker {
public:
    // TagCase::Drop changes nothing: dropping name letters would make new names. The names in `keep`, which must
    // outlive the walker, stay as they are.
    NamesWalker(TextEncoding encoding, TagCase tagCase, const KeptNames* keep = nullptr);

    // At most this many bytes are left unconsumed at the end of a piece that is not the last: a name held back whole,
    // in UTF-16, and the odd byte after it.
    static constexpr std::size_t maxCarry = 2 * std::max(maxSpecialName, KeptNames::maxLength) + 1;

    // `output` holds at least input.size() bytes; it may be `input` itself.
    WalkResult walk(std::span<const std::uint8_t> input, std::uint8_t* output, bool last);

    enum class State : std::uint8_t {
        Data,
        TagName, // at the first unit of a tag name, or inside a long one
        BeforeAttributeName,
        AttributeName, // at the first unit of an attribute name, or inside a long one
        AfterAttributeName,
        BeforeAttributeValue,
        DoubleQuoted,
        SingleQuoted,
        Unquoted,
        Comment,
        BogusComment,
        Cdata,
        ProcessingInstruction,
        ServerCode,
        RawText,
        ScriptData,
        ScriptEscaped,
        ScriptDoubleEscaped,
        PlainText,
    };

    // Elements whose content is text up to their end tag (PlainText: up to the end of the file).
    enum class RawKind : std::uint8_t { None, Script, Style, Textarea, Title, Xmp, PlainText };

    struct Context {
        State state = State::Data;
        RawKind raw = RawKind::None; // the start tag being read opens it; in RawText, the element it ends with
        bool endTag = false;
        bool longName = false; // inside a name already longer than any special name
        bool operator==(const Context&) const = default;
    };

    // Where the walk stands after the input it consumed: with the bytes it left, all that a copy needs to go on.
    const Context& context() const { return m_context; }

private:
    // The state machine from `from`; it stops when it stands in text at `pauseAt` or later, and says so in `paused`.
    template <class Units>
    std::size_t run(const Units& text, bool last, std::size_t from = 0, std::size_t pauseAt = SIZE_MAX,
                    bool* paused = nullptr);
    std::size_t walkBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t size, bool last);
    struct MaskCache;
    std::size_t walkBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t from, std::size_t size,
                           MaskCache& cache) const;

    TextEncoding m_encoding;
    TagCase m_case;
    const KeptNames* m_keep;
    std::size_t m_held; // names up to this long are held back whole at a piece's end
    Context m_context;
};
