/*
 * Changes the case of tag and attribute names in a whole text by following the HTML tokenizer's
 * states one unit at a time, a unit being a byte or a UTF-16 code unit in the given byte order.
 * Units are read from `units` and changes go to the copy `out`, so every decision sees the source.
 * On each pass one state looks at one unit; a state that sets `consume` to false hands the same
 * unit to the state it switched to. Names are changed as soon as their end is found.
 */
#include "textwalk/namesreference.h"

#include "textwalk/htmlnames.h"

#include <string>
#include <vector>

QByteArray referenceNamesWalk(QByteArrayView text, TextEncoding encoding, TagCase tagCase, const KeptNames& keep) {
    const bool wide = encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE;
    const bool big = encoding == TextEncoding::Utf16BE;
    const auto byteAt = [&](qsizetype k) { return std::uint32_t(std::uint8_t(text[k])); };
    std::vector<std::uint32_t> units;
    // For UTF-16 an odd last byte makes no unit; it is appended again after the walk.
    for (qsizetype k = 0; k + (wide ? 1 : 0) < text.size(); k += wide ? 2 : 1)
        units.push_back(!wide ? byteAt(k) : big ? byteAt(k) << 8 | byteAt(k + 1) : byteAt(k + 1) << 8 | byteAt(k));
    std::vector<std::uint32_t> out = units;

    // Past the last unit at() gives -1, which equals no byte, so every state meets the end like
    // any other unit and no literal matches across it.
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
    // The key for the name lists: a unit beyond ASCII becomes the byte 0x80, so the key differs
    // from every all-ASCII spelling.
    const auto lowered = [&](std::size_t from, std::size_t to) {
        std::string name;
        for (std::size_t k = from; k < to; ++k)
            name += units[k] < 128 ? char(lower(long(units[k]))) : '\x80';
        return name;
    };
    const auto changeName = [&](std::size_t from, std::size_t to, bool tag) {
        std::string written;
        for (std::size_t k = from; k < to; ++k)
            written += units[k] < 128 ? char(units[k]) : '\x80';
        if (keep.keeps(written, tag))
            return;
        const std::string key = lowered(from, to);
        const std::string_view camelCase = tag ? camelCaseTagName(key) : camelCaseAttributeName(key);
        for (std::size_t k = from; k < to; ++k) {
            // A listed camelCase name takes its listed spelling under Lower and stays as written
            // under Upper; any other name flips only its ASCII letters of the wrong case, so an
            // unlisted "DiV" becomes "DIV" under Upper.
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
    S s = Data;
    bool endTag = false;
    // tagName is the last tag's name in lower case; buffer collects the letters of a candidate end
    // tag or double-escape name; rawName is the element whose end tag closes raw text.
    std::string tagName, buffer, rawName;
    S rawFallback = Raw; // where a "</" that ends nothing goes back to
    std::size_t nameStart = 0;
    // A start tag of script, style, xmp, textarea, title or plaintext switches to that element's
    // raw state and records its name; an end tag just returns to text.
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
        // Only the element's own name before a space, "/" or ">" closes raw text. Example: in a
        // title, "</TITLE>" collects "title", matches at ">" and is changed; "</titles>" fails at
        // ">", which is read again as text.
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
        const long c = at(i);
        bool consume = true;
        switch (s) {
        case Data:
            if (c == '<')
                s = TagOpen;
            break;
        case TagOpen:
            // Only "!", "/", "?" and "%" are consumed here; a letter is read again as the tag
            // name's first unit, and anything else goes back to text unread, so "<<a" still opens
            // a tag at the second "<".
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
            consume = c == '>';
            // "</" and a letter starts an end tag name, "</>" is dropped whole, "</" at the end
            // stays text, and anything else opens a bogus comment up to ">".
            s = alpha(c) ? TagName : c == '>' || c < 0 ? Data : Bogus;
            endTag = true;
            nameStart = i;
            break;
        case TagName:
            // The name is lowered and changed only once its end, or the end of input, is reached.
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
            // An "=" here is consumed as the name's first unit, so AttrName does not end the name
            // at it; "/", ">" and the end go to AfterAttrName unread.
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
            // i is moved past "--" or "[CDATA[" by hand; anything else, a DOCTYPE too, is a bogus
            // comment starting right after "<!".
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
        case CommentStart:
        case CommentStartDash:
            if (c == '-') {
                // A ">" right after "<!--" or after its one extra dash ends the comment, so
                // "<!-->" and "<!--->" are whole comments.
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
        // After "--!", a dash counts as the first of a new "--" and ">" ends the comment.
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
            // i steps to the marker's last unit and the common ++i moves past it: with i on the
            // "?" of "?>", i += 1 lands on ">" and the step after lands past it.
            const std::string_view end = s == Cdata ? "]]>" : s == Instruction ? "?>" : "%>";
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
            // rawFallback is the text state a failed end tag returns to.
            rawFallback = s == RawEndOpen ? Raw : s == ScriptEndOpen ? Script : Escaped;
            if (s != RawEndOpen)
                rawName = "script";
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
        // "<!--" in script data reaches EscapedDashDash directly, so "<!-->" ends the escape at
        // once.
        case EscapeStart:
        case EscapeStartDash:
            if (c == '-') {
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
            // ">" after two dashes returns to plain script data from the double-escaped states
            // too; at the end of input nothing changes and the loop stops.
            const bool doubled = s == DoubleDash || s == DoubleDashDash;
            const bool dashDash = s == EscapedDashDash || s == DoubleDashDash;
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
                // A start that spelled "script" enters double escape and an end that spelled
                // "script" leaves it; any other name keeps the state. Example: "<scripts " spells
                // "scripts", so DoubleStart goes back to Escaped.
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
        // A state that reconsumes the end hands -1 on, so a tag still open is finished; once a
        // state consumes it, the walk stops.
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
            result.append(char(big ? unit >> 8 : unit));
            result.append(char(big ? unit : unit >> 8));
        }
    }
    if (wide && text.size() % 2)
        result.append(text.back()); // the odd last byte of UTF-16 is no character
    return result;
}
