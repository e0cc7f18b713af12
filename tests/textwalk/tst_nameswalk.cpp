/*
 * Checks that the names walker changes the case of tag and attribute names in a byte stream, and
 * leaves text, values, comments, raw text and template code as written. Most tests encode a sample
 * in each of the four encodings. They walk it whole with walkWhole, in random pieces with
 * walkInPieces (which carries unconsumed bytes into the next call), and with referenceNamesWalk,
 * then compare all three with expected strings or with each other. KeptNames sets are built once
 * as function statics, and keeping() picks one of four of them by index, so the random and long
 * tests cycle through every kind. Random tests use fixed-seed mt19937 generators so a failure
 * repeats on every run. The last test drives ChangeTagCase on files in a temporary directory.
 */
#include "batch/changetagcase.h"
#include "batch/textfile.h"
#include "common/errorreport.h"
#include "textwalk/definednames.h"
#include "textwalk/htmlnames.h"
#include "textwalk/icuconverter.h"
#include "textwalk/namesreference.h"
#include "textwalk/nameswalk.h"
#include "textwalk/tagwalk.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include "corpus.h"
#include "recordingreporter.h"
#include "testfiles.h"

#include <random>

namespace {

// The encodings every loop below walks in turn: two with one-byte units and two UTF-16 byte orders
// with two-byte units.
const TextEncoding allEncodings[] = {TextEncoding::SingleByte, TextEncoding::Utf8, TextEncoding::Utf16LE,
                                     TextEncoding::Utf16BE};

// Gives the codec name that encode hands to its converters and that failure messages and row names
// print; a value outside these four falls through to the empty string.
const char* encodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::SingleByte:
        return "windows-1252";
    case TextEncoding::Utf8:
        return "UTF-8";
    case TextEncoding::Utf16LE:
        return "UTF-16LE";
    case TextEncoding::Utf16BE:
        return "UTF-16BE";
    }
    return "";
}

// windows-1252 goes through IcuConverter with substitution, so tokens that code page cannot hold
// (the CJK and emoji ones) turn into a substitute instead of failing; the other three use
// QStringEncoder by the same name.
QByteArray encode(const QString& text, TextEncoding encoding) {
    if (encoding == TextEncoding::SingleByte)
        return *IcuConverter::encoded(encodingName(encoding), text, IcuConverter::OnInvalid::Substitute);
    return QStringEncoder(encodingName(encoding)).encode(text);
}

// Walks `text` handed in random pieces, as a file is streamed; also checks that a piece never leaves more unconsumed
// than the caller has room for.
QByteArray walkInPieces(QByteArrayView text, TextEncoding encoding, TagCase tagCase, std::mt19937& random,
                        int largestPiece = 12, const KeptNames& keep = KeptNames()) {
    // One walker serves all calls, so any state it keeps between pieces is exercised; keep is
    // taken by address and outlives the walker.
    NamesWalker walker(encoding, tagCase, &keep);
    QByteArray result;
    QByteArray pending;
    // Bytes of text already moved into pending; the loop ends once it reaches text.size().
    qsizetype offset = 0;
    for (;;) {
        // A piece is 0 to largestPiece bytes, capped by what remains. For example, 5 bytes left
        // and a draw of 9 give take = 5. A draw of 0 makes the walker see only the carried bytes
        // again.
        const qsizetype take =
            std::min<qsizetype>(std::uniform_int_distribution<int>(0, largestPiece)(random), text.size() - offset);
        pending += text.sliced(offset, take).toByteArray();
        offset += take;
        // The walker is told when no more input follows, so it must then consume everything,
        // including any carried tail.
        const bool last = offset == text.size();
        // In place or not, as the caller likes.
        QByteArray separate(pending.size(), '\0');
        // When pending is chosen, the walker reads and writes the same buffer, which checks that
        // writing never overtakes reading.
        QByteArray& output = random() % 2 ? separate : pending;
        auto* const out = reinterpret_cast<std::uint8_t*>(output.data());
        const WalkResult r = walker.walk(
            {reinterpret_cast<const std::uint8_t*>(pending.constData()), std::size_t(pending.size())}, out, last);
        // The walk only changes the case of letters, so every consumed byte must give exactly one
        // output byte; a mismatch returns a marker string that makes the caller's comparison fail
        // readably.
        if (r.produced != r.consumed)
            return "<output length differs>";
        // Until the last call, the bytes the walker leaves unconsumed must fit in
        // NamesWalker::maxCarry.
        if (!last && pending.size() - qsizetype(r.consumed) > qsizetype(NamesWalker::maxCarry))
            return "<carried too much>";
        // Only the produced prefix is final; the unconsumed tail stays at the front of pending and
        // is handed in again ahead of the next piece.
        result += output.first(qsizetype(r.produced));
        pending.remove(0, qsizetype(r.consumed));
        // On the last call, any byte still in pending was withheld from the output, so the result
        // is replaced with a marker.
        if (last)
            return pending.isEmpty() ? result : "<left over>";
    }
}

// Pieces of markup, whole constructs among them, so that random strings reach every state.
const QStringList& markupTokens() {
    // Built once on first use. The list mixes single characters with whole constructs (comment
    // openers and closers, CDATA, processing and ASP markers, raw-text start and end tags in
    // several cases), defined and undefined names in mixed case, framework attribute syntax and
    // non-ASCII characters, so random concatenations cut constructs at every point.
    static const QStringList tokens = {
        "<",
        ">",
        "/",
        "</",
        "<!",
        "!",
        "-",
        "--",
        "-->",
        "--!>",
        "<!--",
        "<!-->",
        "<!--->",
        "=",
        "\"",
        "'",
        " ",
        "\n",
        "?",
        "%",
        "?>",
        "%>",
        "<?",
        "<%",
        "<![CDATA[",
        "]]>",
        "]",
        "<!DOCTYPE",
        "<script>",
        "</script>",
        "<SCRIPT ",
        "</Script",
        "<style>",
        "</style ",
        "<Title>",
        "</title>",
        "<textarea/>",
        "</TEXTAREA>",
        "<xmp>",
        "</xmp>",
        "<plaintext>",
        "script",
        "<b>",
        "<B x=y>",
        "</b>",
        "<p ",
        "<svg ",
        "viewbox",
        "ViewBox=",
        "clipPath",
        "DEFINITIONURL",
        "a",
        "B",
        "Href",
        "x",
        "feComponentTransfer",
        "abcdefghijklmnopqrstuvwxyz",
        "é",
        "\u3C41",
        "\u413C",
        "\U0001F600",
        "&amp;",
        "1",
        "*ngIf",
        "V-On:Click.Prevent",
        ":",
        "MyComponent",
        "itemId",
        "ITEMID",
        "router-link",
        "@Click",
        "[ngClass]",
        "(click)",
        "#Ref",
        "OnClick",
        "Aria-Label",
        "ARIA-LABEL",
        "xlink:HREF",
        "shadowrootcustomelementregistry",
        "<Button ",
        "<svelte:HEAD>",
    };
    return tokens;
}

// Names among the tokens, in other cases, and names of runs of "x" as long as names get, to keep.
const KeptNames& keptTokens() {
    // parse returns an optional that is dereferenced directly. The three placeholders become 20
    // "x", 40 "X" and KeptNames::maxLength "x", so the long runs that longTexts appends can match
    // a kept name of their exact length.
    static const KeptNames kept =
        *KeptNames::parse(QStringLiteral("b, VIEWBOX, script, x, clippath, *ngif, v-on:click.prevent, a:b, %1, %2, %3")
                              .arg(QString(20, u'x'), QString(40, u'X'), QString(KeptNames::maxLength, u'x')));
    return kept;
}

// Those, and every name HTML does not define.
const KeptNames& keptTokensAndUndefined() {
    // An immediately invoked lambda copies keptTokens and adds every undefined name, so the static
    // is initialised once with both.
    static const KeptNames kept = [] {
        KeptNames names = keptTokens();
        names.keepUndefinedNames();
        return names;
    }();
    return kept;
}

// Returns a fresh set on each call; templates uses it directly, and keeping() stores one copy.
KeptNames onlyUndefined() {
    KeptNames kept;
    kept.keepUndefinedNames();
    return kept;
}

// What the differential tests keep: nothing, the tokens, the tokens and every undefined name, only undefined names.
const KeptNames& keeping(int kind) {
    // Both statics are built once; none is default-constructed, so nothing is kept beyond what the
    // walker always changes.
    static const KeptNames none, undefined = onlyUndefined();
    const KeptNames* const kinds[] = {&none, &keptTokens(), &keptTokensAndUndefined(), &undefined};
    // kind % 4 lets callers pass a round number. For example, round 6 gives 2: the tokens together
    // with every undefined name.
    return *kinds[kind % 4];
}

const char* keepingName(int kind) {
    // Suffixes for row names and failure messages, in the same order as keeping(), so one index
    // names and selects the same set.
    const char* const names[] = {"", ", names kept", ", names kept and HTML's only", ", HTML's only"};
    return names[kind % 4];
}

QByteArray walkWhole(const QByteArray& text, TextEncoding encoding, TagCase tagCase,
                     const KeptNames& keep = KeptNames()) {
    // The output buffer has the input's size because the walk never changes length; the WalkResult
    // is ignored, since last = true requires every byte to be consumed.
    QByteArray output(text.size(), '\0');
    // A temporary walker: one call with the whole input as the only and last piece.
    NamesWalker(encoding, tagCase, &keep)
        .walk({reinterpret_cast<const std::uint8_t*>(text.constData()), std::size_t(text.size())},
              reinterpret_cast<std::uint8_t*>(output.data()), true);
    return output;
}

} // namespace

// Data-driven QTest slots: each foo_data fills rows and foo reads them with QFETCH. The private
// helpers repeat one check across encodings, case modes and piece sizes.
class NamesWalkTest : public QObject {
    Q_OBJECT

private slots:
    // Real-world fragments: every protected region stays byte for byte and every name changes, in both cases and
    // every encoding.
    void fragments_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("upper");
        // Rows are UTF-8 literals, turned into QString so that encode can re-encode them for each
        // encoding.
        const auto row = [](const char* name, const char* source, const char* lower, const char* upper) {
            QTest::newRow(name) << QString::fromUtf8(source) << QString::fromUtf8(lower) << QString::fromUtf8(upper);
        };
        // Quoted values keep their case, and a ">" inside quotes does not end the tag; only the
        // element and attribute names change.
        row("event handler", R"(<BUTTON onClick="DoIt('Go>');return False" OnMouseOver='Hi()'>Go</Button>)",
            R"(<button onclick="DoIt('Go>');return False" onmouseover='Hi()'>Go</button>)",
            R"(<BUTTON ONCLICK="DoIt('Go>');return False" ONMOUSEOVER='Hi()'>Go</BUTTON>)");
        row("URL", "<A HREF='Page.HTML?Q=A&amp;B=C' Target=_Blank>Link</A>",
            "<a href='Page.HTML?Q=A&amp;B=C' target=_Blank>Link</a>",
            "<A HREF='Page.HTML?Q=A&amp;B=C' TARGET=_Blank>Link</A>");
        row("entities", "<p title=\"Caf&eacute; &#x41;\">&Eacute;t&eacute; &amp; Co &lt;b&gt;</p>",
            "<p title=\"Caf&eacute; &#x41;\">&Eacute;t&eacute; &amp; Co &lt;b&gt;</p>",
            "<P TITLE=\"Caf&eacute; &#x41;\">&Eacute;t&eacute; &amp; Co &lt;b&gt;</P>");
        row("inline script", "<Script Type=\"text/javascript\">if (a<b && C>d) { x = \"<B>\"; }</SCRIPT ><b>",
            "<script type=\"text/javascript\">if (a<b && C>d) { x = \"<B>\"; }</script ><b>",
            "<SCRIPT TYPE=\"text/javascript\">if (a<b && C>d) { x = \"<B>\"; }</SCRIPT ><B>");
        row("script hidden in a comment",
            "<script><!--\ndocument.Write(\"<SCRIPT>A</SCRIPT>\");\n//--></Script><B>x</B>",
            "<script><!--\ndocument.Write(\"<SCRIPT>A</SCRIPT>\");\n//--></script><b>x</b>",
            "<SCRIPT><!--\ndocument.Write(\"<SCRIPT>A</SCRIPT>\");\n//--></SCRIPT><B>x</B>");
        row("style", "<STYLE Media=\"Screen\">P > A:Hover { Color: Red } /* </P> */</STYLE>",
            "<style media=\"Screen\">P > A:Hover { Color: Red } /* </P> */</style>",
            "<STYLE MEDIA=\"Screen\">P > A:Hover { Color: Red } /* </P> */</STYLE>");
        row("comment with tags inside", "<!-- <B>Old</B> -- still --><I>New</I><!----><!--><Em>",
            "<!-- <B>Old</B> -- still --><i>New</i><!----><!--><em>",
            "<!-- <B>Old</B> -- still --><I>New</I><!----><!--><EM>");
        // Inside a real comment the script tag stays as written. "<![if !IE]>" ends at its first
        // ">", so the P after it is a tag again.
        row("conditional comments",
            "<!--[if lt IE 9]><Script Src=\"Html5.JS\"></Script><![endif]--><![if !IE]><P>Other</P><![endif]>",
            "<!--[if lt IE 9]><Script Src=\"Html5.JS\"></Script><![endif]--><![if !IE]><p>Other</p><![endif]>",
            "<!--[if lt IE 9]><Script Src=\"Html5.JS\"></Script><![endif]--><![if !IE]><P>Other</P><![endif]>");
        row("doctype",
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\"><Html>",
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\"><html>",
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\"><HTML>");
        row("CDATA", "<Div><![CDATA[ if (a > b) <B>x</B> ]] ]]></Div>",
            "<div><![CDATA[ if (a > b) <B>x</B> ]] ]]></div>", "<DIV><![CDATA[ if (a > b) <B>x</B> ]] ]]></DIV>");
        row("PHP", "<?php if ($A > 1) { echo \"<B Class='X'>\"; } ?><P>",
            "<?php if ($A > 1) { echo \"<B Class='X'>\"; } ?><p>",
            "<?php if ($A > 1) { echo \"<B Class='X'>\"; } ?><P>");
        row("XML declaration and ASP", "<?xml Version=\"1.0\"?><% Response.Write(\"<B>Hi</B>\") %><Br>",
            "<?xml Version=\"1.0\"?><% Response.Write(\"<B>Hi</B>\") %><br>",
            "<?xml Version=\"1.0\"?><% Response.Write(\"<B>Hi</B>\") %><BR>");
        // In lower mode, SVG names take their camelCase spelling (viewbox becomes viewBox,
        // lineargradient becomes linearGradient). In upper mode those names stay exactly as
        // written, while names without a camelCase form, such as id and svg, are upper-cased.
        row("SVG camelCase",
            "<svg viewbox=\"0 0 9 9\" PreserveAspectRatio=\"xMidYMid\"><lineargradient "
            "gradientUnits=\"userSpaceOnUse\"/>"
            "<clipPath id=C><FOREIGNOBJECT></foreignobject></clipPath></svg>",
            "<svg viewBox=\"0 0 9 9\" preserveAspectRatio=\"xMidYMid\"><linearGradient "
            "gradientUnits=\"userSpaceOnUse\"/>"
            "<clipPath id=C><foreignObject></foreignObject></clipPath></svg>",
            "<SVG viewbox=\"0 0 9 9\" PreserveAspectRatio=\"xMidYMid\"><lineargradient "
            "gradientUnits=\"userSpaceOnUse\"/>"
            "<clipPath ID=C><FOREIGNOBJECT></foreignobject></clipPath></SVG>");
        // MathML follows the same rule: DefinitionUrl becomes definitionURL in lower mode but
        // stays as written in upper mode.
        row("MathML", "<Math><Mi DefinitionUrl=\"X\">x</Mi></Math>", "<math><mi definitionURL=\"X\">x</mi></math>",
            "<MATH><MI DefinitionUrl=\"X\">x</MI></MATH>");
        row("unquoted values", "<TD Align=Center VAlign=Top Width=50% Class=A\"B'C>Cell</TD>",
            "<td align=Center valign=Top width=50% class=A\"B'C>Cell</td>",
            "<TD ALIGN=Center VALIGN=Top WIDTH=50% CLASS=A\"B'C>Cell</TD>");
        row("attributes without values", "<Input Type=CheckBox Checked Disabled><Option Selected>One",
            "<input type=CheckBox checked disabled><option selected>One",
            "<INPUT TYPE=CheckBox CHECKED DISABLED><OPTION SELECTED>One");
        row("self-closing tags", "<Br/><Img Src=\"A.PNG\" Alt=\"Tag <B>\"/><Hr /><Img Src=a/b/>",
            "<br/><img src=\"A.PNG\" alt=\"Tag <B>\"/><hr /><img src=a/b/>",
            "<BR/><IMG SRC=\"A.PNG\" ALT=\"Tag <B>\"/><HR /><IMG SRC=a/b/>");
        row("uppercase HTML 3.2",
            "<HTML><HEAD><TITLE>My <B>Page</B></TITLE></HEAD><BODY BGCOLOR=#FFFFFF TEXT=#000000><CENTER>"
            "<FONT FACE=\"Arial\" SIZE=+1>Welcome</FONT></CENTER><TEXTAREA NAME=Note><P>Typed</P></TEXTAREA>"
            "<XMP><B>Shown</B></XMP></BODY></HTML>",
            "<html><head><title>My <B>Page</B></title></head><body bgcolor=#FFFFFF text=#000000><center>"
            "<font face=\"Arial\" size=+1>Welcome</font></center><textarea name=Note><P>Typed</P></textarea>"
            "<xmp><B>Shown</B></xmp></body></html>",
            "<HTML><HEAD><TITLE>My <B>Page</B></TITLE></HEAD><BODY BGCOLOR=#FFFFFF TEXT=#000000><CENTER>"
            "<FONT FACE=\"Arial\" SIZE=+1>Welcome</FONT></CENTER><TEXTAREA NAME=Note><P>Typed</P></TEXTAREA>"
            "<XMP><B>Shown</B></XMP></BODY></HTML>");
        // A "<" that is not followed by a letter, and "</" followed by a space, open no tag, so
        // everything up to the real "<B>" stays as text.
        row("< that opens nothing", "a < b, 3<4, x<=y, <3 </ p> <B>Bold</B>", "a < b, 3<4, x<=y, <3 </ p> <b>Bold</b>",
            "a < b, 3<4, x<=y, <3 </ p> <B>Bold</B>");
        // Title and textarea content ends only at its own name followed by space, "/" or ">":
        // "</Tit>" and "</TITLEX>" are content, and "</Title >" closes it.
        row("raw text ends only at its own end tag", "<Title>A</Tit></TITLEX></Title ><Textarea></TEXTAREA/>",
            "<title>A</Tit></TITLEX></title ><textarea></textarea/>",
            "<TITLE>A</Tit></TITLEX></TITLE ><TEXTAREA></TEXTAREA/>");
        // Only ASCII letters change: "Clé" becomes "clé" or "CLé", and text and values beyond
        // ASCII stay.
        row("letters beyond ASCII stay", "<P Title=\"Été\">Ça <B Clé=Ü>ß</B></P>",
            "<p title=\"Été\">Ça <b clé=Ü>ß</b></p>", "<P TITLE=\"Été\">Ça <B CLé=Ü>ß</B></P>");
        // End tags' attributes change too. In "<A ==B =C>" the first "=" starts an attribute name
        // with value B, and "=C" is a name whose letter changes: "=c" in lower mode.
        row("end tag attributes and odd names", "<Div\n\tData-X = 'Y'\r\n>x</Div Class=Z><A ==B =C>",
            "<div\n\tdata-x = 'Y'\r\n>x</div class=Z><a ==B =c>", "<DIV\n\tDATA-X = 'Y'\r\n>x</DIV CLASS=Z><A ==B =C>");
        // After a plaintext start tag, everything to the end is text, so nothing further changes.
        row("plaintext runs to the end", "<PlainText><B>x</B>", "<plaintext><B>x</B>", "<PLAINTEXT><B>x</B>");
        // A tag cut off by the end of input still has its names changed.
        row("unclosed tag at the end", "<P>x<Img Src", "<p>x<img src", "<P>x<IMG SRC");
    }
    void fragments() {
        QFETCH(QString, source);
        QFETCH(QString, lower);
        QFETCH(QString, upper);
        // Fixed seed, so the random piece sizes are the same on every run.
        std::mt19937 random(9);
        for (TextEncoding encoding : allEncodings) {
            const QByteArray input = encode(source, encoding);
            for (TagCase tagCase : {TagCase::Lower, TagCase::Upper}) {
                const QByteArray expected = encode(tagCase == TagCase::Lower ? lower : upper, encoding);
                const QByteArray whole = walkWhole(input, encoding, tagCase);
                // Compared by hand so the failure shows the actual output with its encoding and
                // case mode, not just a mismatch.
                if (whole != expected)
                    QFAIL(qPrintable(QStringLiteral("%1, case %2: %3")
                                         .arg(encodingName(encoding))
                                         .arg(int(tagCase))
                                         .arg(QString::fromUtf8(whole))));
                QCOMPARE(walkInPieces(input, encoding, tagCase, random), expected);
                QCOMPARE(referenceNamesWalk(input, encoding, tagCase), expected);
            }
            // With TagCase::Drop, walkWhole must give back the input byte for byte.
            QCOMPARE(walkWhole(input, encoding, TagCase::Drop), input);
        }
    }

    // Names to keep stay exactly as written, in either case mode, beside names that change, camelCase names that take
    // their spelling and template code; in every encoding, whole and in pieces, and so does the reference.
    void keptNames_data() {
        QTest::addColumn<QString>("keep");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("upper");
        // This row lambda takes QString sources, so rows can be built from computed strings such
        // as the longest name.
        const auto row = [](const char* name, const char* keep, const QString& source, const QString& lower,
                            const QString& upper) {
            QTest::newRow(name) << QString::fromUtf8(keep) << source << lower << upper;
        };
        // Kept names match whole names without regard to case and stay as written: "*NgFor" is
        // kept by "*ngFor" and "(Click)" by "(click)". "[ngClass]" is not listed and changes, and
        // the {{...}} text is untouched.
        row("Angular template", "*ngIf, *ngFor, (click)",
            "<NG-CONTAINER *ngIf=\"Items.Length\"><LI *NgFor=\"let I of Items\" "
            "(Click)=\"Pick(I)\" [ngClass]=\"{On: I}\">"
            "{{I.Name}}</LI></NG-CONTAINER>",
            "<ng-container *ngIf=\"Items.Length\"><li *NgFor=\"let I of Items\" "
            "(Click)=\"Pick(I)\" [ngclass]=\"{On: I}\">"
            "{{I.Name}}</li></ng-container>",
            "<NG-CONTAINER *ngIf=\"Items.Length\"><LI *NgFor=\"let I of Items\" "
            "(Click)=\"Pick(I)\" [NGCLASS]=\"{On: I}\">"
            "{{I.Name}}</LI></NG-CONTAINER>");
        // "@Click" and "v-if" are not listed, so they change like any name, while the listed Vue
        // names keep their spelling.
        row("Vue template", "v-on:click.prevent, :class",
            "<Button V-On:Click.Prevent=\"Go\" :Class=\"C\" @Click=\"X\" v-if=\"Ok\">Go</Button>",
            "<button V-On:Click.Prevent=\"Go\" :Class=\"C\" @click=\"X\" v-if=\"Ok\">Go</button>",
            "<BUTTON V-On:Click.Prevent=\"Go\" :Class=\"C\" @CLICK=\"X\" V-IF=\"Ok\">Go</BUTTON>");
        // A kept "viewBox" leaves "viewbox" as written even in lower mode, where it would
        // otherwise take camelCase. CLIPPATH is not kept and becomes clipPath, and "XLink:HREF"
        // stays because "xlink:Href" is listed.
        row("SVG camelCase beside kept names", "viewBox, lineargradient, xlink:Href",
            "<Svg viewbox=\"0 0 9 9\" PreserveAspectRatio=\"none\"><LinearGradient GradientUnits=\"u\"/>"
            "<Use XLink:HREF=\"#a\" Xml:Lang=\"en\"/><CLIPPATH/></Svg>",
            "<svg viewbox=\"0 0 9 9\" preserveAspectRatio=\"none\"><LinearGradient gradientUnits=\"u\"/>"
            "<use XLink:HREF=\"#a\" xml:lang=\"en\"/><clipPath/></svg>",
            "<SVG viewbox=\"0 0 9 9\" PreserveAspectRatio=\"none\"><LinearGradient GradientUnits=\"u\"/>"
            "<USE XLink:HREF=\"#a\" XML:LANG=\"en\"/><CLIPPATH/></SVG>");
        // Only a whole name matches: "data" keeps "Data" but not "data-Id" or "Data:My", and "my"
        // and "box" do not keep "My-Box".
        row("only whole names", "ngif, data, my, box",
            "<My-Box *ngIf=\"x\" data-Id=\"1\" Data=\"2\" My=\"3\" Data:My=\"4\">",
            "<my-box *ngif=\"x\" data-id=\"1\" Data=\"2\" My=\"3\" data:my=\"4\">",
            "<MY-BOX *NGIF=\"x\" DATA-ID=\"1\" Data=\"2\" My=\"3\" DATA:MY=\"4\">");
        // A kept element's end tag stays as well. Keeping "script" leaves its tags alone but its
        // content stays raw text: "<B" and "</B>" inside it do not change, and "</SCRIPT>" still
        // closes it.
        row("a kept element's end tag, and raw text stays raw", "script, My-Widget",
            "<My-Widget Id=A></MY-WIDGET><Script>if (a<B) x=\"</B>\";</SCRIPT><B>",
            "<My-Widget id=A></MY-WIDGET><Script>if (a<B) x=\"</B>\";</SCRIPT><b>",
            "<My-Widget ID=A></MY-WIDGET><Script>if (a<B) x=\"</B>\";</SCRIPT><B>");
        // "longest" is exactly KeptNames::maxLength characters (5 for "Data-" plus maxLength - 5).
        // "longer" is one more and starts with it, so it must change in both modes.
        const QString longest = QStringLiteral("Data-") + QString(KeptNames::maxLength - 5, u'Q');
        const QString longer = longest + u'q';
        row("the longest name, and one longer", qPrintable(longest),
            QStringLiteral("<P %1=1 %2=2>").arg(longest, longer),
            QStringLiteral("<p %1=1 %2=2>").arg(longest, longer.toLower()),
            QStringLiteral("<P %1=1 %2=2>").arg(longest, longer.toUpper()));
    }
    void keptNames() {
        QFETCH(QString, keep);
        QFETCH(QString, source);
        QFETCH(QString, lower);
        QFETCH(QString, upper);
        const std::optional<KeptNames> kept = KeptNames::parse(keep);
        // Every keep list in these rows must parse; a refused list fails the row here instead of
        // inside checkEveryWay.
        QVERIFY(kept);
        checkEveryWay(*kept, source, lower, upper);
    }

    // Only the names HTML, SVG and MathML define change; custom elements, framework syntax and unknown names stay as
    // written, in either case mode, and so do the names listed to keep.
    void htmlNamesOnly_data() {
        QTest::addColumn<QString>("keep");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("upper");
        const auto row = [](const char* name, const char* keep, const char* source, const char* lower,
                            const char* upper) {
            QTest::newRow(name) << QString::fromUtf8(keep) << QString::fromUtf8(source) << QString::fromUtf8(lower)
                                << QString::fromUtf8(upper);
        };
        // A name counts as defined in all-lower or all-upper spelling: "DIV" and "p" change, but
        // "Table" and "Template" in mixed case stay, and so does their end tag when written the
        // same way.
        row("elements", "", "<DIV><P>x</p><Table></TABLE><Template></template></DIV>",
            "<div><p>x</p><Table></table><Template></template></div>",
            "<DIV><P>x</P><Table></TABLE><Template></TEMPLATE></DIV>");
        // Global, aria and event attributes are defined in either single case; "onClick" in mixed
        // case is not, so it stays.
        row("attributes, global, aria and event handlers", "",
            "<a HREF=x Class=y class=z ARIA-LABEL=w aria-describedby=v ONCLICK=u onClick=t Role=s role=r>",
            "<a href=x class=y class=z aria-label=w aria-describedby=v onclick=u onClick=t role=s role=r>",
            "<A HREF=x CLASS=y CLASS=z ARIA-LABEL=w ARIA-DESCRIBEDBY=v ONCLICK=u onClick=t ROLE=s ROLE=r>");
        // Undefined custom element names stay, while the defined attributes on them (title, to)
        // still change.
        row("custom elements", "", "<my-card TITLE=x><Router-Link TO=y></Router-Link></my-card>",
            "<my-card title=x><Router-Link to=y></Router-Link></my-card>",
            "<my-card TITLE=x><Router-Link TO=y></Router-Link></my-card>");
        row("framework syntax", "",
            "<input :Value=a @Click.Prevent=b [NgModel]=c (Change)=d *NgIf=e #Ref v-bind:Foo=f V-Model=g>",
            "<input :Value=a @Click.Prevent=b [NgModel]=c (Change)=d *NgIf=e #Ref v-bind:Foo=f V-Model=g>",
            "<INPUT :Value=a @Click.Prevent=b [NgModel]=c (Change)=d *NgIf=e #Ref v-bind:Foo=f V-Model=g>");
        // "VIEWBOX" and "CLIPPATH" are defined and take camelCase in lower mode, and "viewBox"
        // already has it. "ViewBox" and "ClipPath" are not defined and stay; in upper mode the
        // camelCase names stay as written.
        row("SVG and MathML", "",
            "<SVG VIEWBOX=a viewBox=b ViewBox=c><CLIPPATH/><clipPath/><ClipPath/><Rect STROKE-WIDTH=d/></SVG>"
            "<MATH><MFRAC DEFINITIONURL=e></MFRAC></MATH>",
            "<svg viewBox=a viewBox=b ViewBox=c><clipPath/><clipPath/><ClipPath/><Rect stroke-width=d/></svg>"
            "<math><mfrac definitionURL=e></mfrac></math>",
            "<SVG VIEWBOX=a viewBox=b ViewBox=c><CLIPPATH/><clipPath/><ClipPath/><Rect STROKE-WIDTH=d/></SVG>"
            "<MATH><MFRAC DEFINITIONURL=e></MFRAC></MATH>");
        // "ITEMID" is the defined itemid in one case and changes, while "itemId" in mixed case
        // stays. Undefined "Foo" stays even on a defined element.
        row("unknown names", "", "<MyComponent itemId=a ITEMID=b Data-X=c Foo=d><SPAN Foo=e></SPAN></MyComponent>",
            "<MyComponent itemId=a itemid=b Data-X=c Foo=d><span Foo=e></span></MyComponent>",
            "<MyComponent itemId=a ITEMID=b Data-X=c Foo=d><SPAN Foo=e></SPAN></MyComponent>");
        row("raw text elements", "", "<SCRIPT>a<B</SCRIPT><Script>x</Script><STYLE>p{}</STYLE>",
            "<script>a<B</script><Script>x</Script><style>p{}</style>",
            "<SCRIPT>a<B</SCRIPT><Script>x</Script><STYLE>p{}</STYLE>");
        // A non-ASCII name and a name one letter longer than the long defined attribute are not
        // defined; the long defined one itself changes.
        row("names beyond ASCII and long ones", "",
            "<P Clé=a SHADOWROOTCUSTOMELEMENTREGISTRY=b Shadowrootcustomelementregistryx=c>",
            "<p Clé=a shadowrootcustomelementregistry=b Shadowrootcustomelementregistryx=c>",
            "<P Clé=a SHADOWROOTCUSTOMELEMENTREGISTRY=b Shadowrootcustomelementregistryx=c>");
        // Listed names stay even when defined: DIV and HREF are kept, TITLE is not listed and
        // changes, and Foo would stay anyway.
        row("with names to keep", "div, Href, Foo", "<DIV HREF=a TITLE=b Foo=c><SPAN></SPAN></DIV>",
            "<DIV HREF=a title=b Foo=c><span></span></DIV>", "<DIV HREF=a TITLE=b Foo=c><SPAN></SPAN></DIV>");
    }
    void htmlNamesOnly() {
        QFETCH(QString, keep);
        QFETCH(QString, source);
        QFETCH(QString, lower);
        QFETCH(QString, upper);
        std::optional<KeptNames> kept = KeptNames::parse(keep);
        QVERIFY(kept);
        // keepUndefinedNames is applied to every row, including an empty list, so only defined
        // names can change.
        kept->keepUndefinedNames();
        checkEveryWay(*kept, source, lower, upper);
    }

    // The generated table: sorted as the look-up needs, and holding names of each kind; a name in mixed case counts
    // only in its own spelling.
    void definedNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tag");
        QTest::addColumn<bool>("defined");
        const auto row = [](const char* name, bool tag, bool defined) {
            // Row names join the kind and the name, so "href" and "div" can appear once as a tag
            // and once as an attribute without clashing.
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(tag ? "tag" : "attribute", name)))
                << QString::fromLatin1(name) << tag << defined;
        };
        for (const char* name : {"div", "DIV", "template", "dialog", "xmp", "feDropShadow", "clippath", "CLIPPATH",
                                 "foreignObject", "mfrac", "annotation-xml", "semantics"})
            row(name, true, true);
        for (const char* name : {"MyComponent", "Div", "ClipPath", "router-link", "svelte:head", "href", ""})
            row(name, true, false);
        for (const char* name : {"href", "srcset", "class", "itemid", "hidden", "aria-label", "ARIA-DESCRIBEDBY",
                                 "onclick", "onbeforetoggle", "viewBox", "viewbox", "stroke-width", "xlink:href",
                                 "xmlns", "definitionURL", "shadowrootcustomelementregistry"})
            row(name, false, true);
        for (const char* name : {"itemId", "onClick", "ViewBox", "data-id", ":class", "@click", "v-bind:Foo", "*ngIf",
                                 "[ngClass]", "(click)", "#ref", "div", "shadowrootcustomelementregistryx"})
            row(name, false, false);
    }
    void definedNames() {
        QFETCH(QString, name);
        QFETCH(bool, tag);
        QFETCH(bool, defined);
        // isDefinedName takes the name as std::string and whether it is a tag.
        QCOMPARE(isDefinedName(name.toStdString(), tag), defined);
        // Both tables are checked on every row, though they do not depend on it.
        for (const DefinedNameTable* table : {&definedTagNames, &definedAttributeNames}) {
            QVERIFY(std::is_sorted(table->lowerCase.begin(), table->lowerCase.end()));
            QVERIFY(std::is_sorted(table->mixedCase.begin(), table->mixedCase.end()));
            // Sorted and with no equal neighbours, so the lowerCase table holds no name twice;
            // mixedCase is only checked for order.
            QVERIFY(std::adjacent_find(table->lowerCase.begin(), table->lowerCase.end()) == table->lowerCase.end());
        }
    }

    // Component files made here, as web developers write them, each with its expected output in both cases.
    void templates_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"card.vue", "list.component.html", "Counter.svelte", "orders.erb"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    // Each fixture comes with two expected files named by inserting "lower." or "upper." after the
    // first dot: "list.component.html" gives "list.lower.component.html".
    void templates() {
        QFETCH(QString, name);
        const QDir fixtures(QStringLiteral(ORVALUNE_FIXTURES "/templates"));
        const QString dot = name.section(u'.', 0, 0) + u'.';
        const QString rest = name.section(u'.', 1);
        const QString source = QString::fromUtf8(readFile(fixtures.filePath(name)));
        const QString lower = QString::fromUtf8(readFile(fixtures.filePath(dot + "lower." + rest)));
        const QString upper = QString::fromUtf8(readFile(fixtures.filePath(dot + "upper." + rest)));
        // Guards against a missing or unchanged fixture, which would otherwise pass with nothing
        // walked.
        QVERIFY(!source.isEmpty() && source != lower && source != upper);
        // Only defined names change, as for a component file whose custom names must stay.
        checkEveryWay(onlyUndefined(), source, lower, upper);
    }

    // A list of names is read as typed, repeats dropped; an entry that can be no name refuses the whole list. A stored
    // list is read for its valid names, the others passed over.
    void keptNamesList_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("names");
        // invalid is the entry parse must report as refused, and valid is what validNamesOf keeps
        // from the same list.
        QTest::addColumn<QString>("invalid");
        QTest::addColumn<QStringList>("valid");
        const QStringList both{"*ngIf", "viewBox"};
        QTest::newRow("blanks and empty entries") << " *ngIf ,, viewBox,\t" << both << "" << both;
        // The second spelling of a repeat is dropped, and the first one typed is the one kept.
        QTest::newRow("repeats in another case")
            << "viewBox,VIEWBOX,x" << QStringList{"viewBox", "x"} << "" << QStringList{"viewBox", "x"};
        QTest::newRow("nothing") << "" << QStringList() << "" << QStringList();
        QTest::newRow("the longest") << QString(KeptNames::maxLength, u'a') << QStringList{QString(64, u'a')} << ""
                                     << QStringList{QString(64, u'a')};
        // One character past KeptNames::maxLength refuses the whole list.
        QTest::newRow("too long") << QString(KeptNames::maxLength + 1, u'a') << QStringList()
                                  << QString(KeptNames::maxLength + 1, u'a') << QStringList();
        // parse refuses the whole list at the entry with a blank, while validNamesOf keeps the
        // entries around it.
        QTest::newRow("a blank inside") << "a, b c, d" << QStringList() << "b c" << QStringList{"a", "d"};
        QTest::newRow("a slash") << "a/b, *ngIf" << QStringList() << "a/b" << QStringList{"*ngIf"};
        QTest::newRow("an equals sign") << "a=b" << QStringList() << "a=b" << QStringList();
        QTest::newRow("a letter beyond ASCII")
            << "caf\u00e9,viewBox" << QStringList() << "caf\u00e9" << QStringList{"viewBox"};
    }
    void keptNamesList() {
        QFETCH(QString, list);
        QFETCH(QStringList, names);
        QFETCH(QString, invalid);
        QFETCH(QStringList, valid);
        QString refused;
        // refused receives the offending entry; it stays empty when the list parses.
        const std::optional<KeptNames> kept = KeptNames::parse(list, &refused);
        QCOMPARE(refused, invalid);
        // parse yields a list exactly when no entry was refused.
        QCOMPARE(kept.has_value(), invalid.isEmpty());
        if (kept)
            QCOMPARE(kept->names(), names);
        QCOMPARE(KeptNames::validNamesOf(list).names(), valid);
    }

    // In UTF-16 the walk reads code units: bytes that look like "<" or a letter inside other characters are text.
    void utf16UnitsNotBytes() {
        // U+3C41 is the bytes 41 3C in UTF-16 LE and 3C 41 in BE; U+413C the other way round.
        const QString source = QString::fromUtf16(u"\u3C41\u413C<B \u3C41=\u413C>\u3C41 x</B>");
        const QString lower = QString::fromUtf16(u"\u3C41\u413C<b \u3C41=\u413C>\u3C41 x</b>");
        for (TextEncoding encoding : {TextEncoding::Utf16LE, TextEncoding::Utf16BE}) {
            // The non-ASCII units whose bytes look like "<" or "A" stay, the non-ASCII attribute
            // name stays, and only B changes.
            QCOMPARE(walkWhole(encode(source, encoding), encoding, TagCase::Lower), encode(lower, encoding));
            // An odd last byte is kept, also when it looks like a letter.
            QCOMPARE(walkWhole(encode(source, encoding) + 'A', encoding, TagCase::Lower),
                     encode(lower, encoding) + 'A');
        }
    }

    void camelCaseTables() {
        // Tag look-ups take the all-lower name and give its camelCase spelling, or an empty view
        // when the name has none.
        QCOMPARE(camelCaseTagName("fecomponenttransfer"), std::string_view("feComponentTransfer"));
        QCOMPARE(camelCaseTagName("fedropshadow"), std::string_view("feDropShadow"));
        QCOMPARE(camelCaseTagName("textpath"), std::string_view("textPath"));
        // Tag and attribute tables are separate: "viewbox" is only an attribute, just as
        // "clippath" is only a tag.
        QCOMPARE(camelCaseTagName("viewbox"), std::string_view()); // an attribute, not an element
        QCOMPARE(camelCaseTagName("div"), std::string_view());
        QCOMPARE(camelCaseAttributeName("preserveaspectratio"), std::string_view("preserveAspectRatio"));
        QCOMPARE(camelCaseAttributeName("zoomandpan"), std::string_view("zoomAndPan"));
        QCOMPARE(camelCaseAttributeName("definitionurl"), std::string_view("definitionURL"));
        QCOMPARE(camelCaseAttributeName("glyphref"), std::string_view("glyphRef"));
        QCOMPARE(camelCaseAttributeName("clippath"), std::string_view());
        QCOMPARE(camelCaseAttributeName("href"), std::string_view());
    }

    // Random markup walked in random pieces equals the reference, with and without names to keep and with only HTML's
    // names changing; the only units that change are ASCII letters that keep their letter, and walking again changes
    // nothing.
    void randomMarkup() {
        // Fixed seed so every round is the same on each run.
        std::mt19937 random(20260814);
        const QStringList& tokens = markupTokens();
        // 4000 rounds, each of 0 to 40 tokens drawn with repeats.
        for (int round = 0; round < 4000; ++round) {
            QString text;
            for (int k = 0, n = std::uniform_int_distribution<int>(0, 40)(random); k < n; ++k)
                text += tokens[std::uniform_int_distribution<qsizetype>(0, tokens.size() - 1)(random)];
            for (TextEncoding encoding : allEncodings) {
                QByteArray input = encode(text, encoding);
                // Every seventh round, stray bytes go into the UTF-8 input at a random position,
                // including the very end.
                if (encoding == TextEncoding::Utf8 && round % 7 == 0)
                    input.insert(std::uniform_int_distribution<qsizetype>(0, input.size())(random), "\xC3\x3C\xFF");
                // Every fifth round, the UTF-16 inputs get one extra byte, leaving an odd length
                // with half a unit at the end.
                if ((encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE) && round % 5 == 0)
                    input += '<';
                // The keep set follows the round number, so the four kinds alternate.
                const KeptNames& keep = keeping(round);
                for (TagCase tagCase : {TagCase::Lower, TagCase::Upper}) {
                    const QByteArray reference = referenceNamesWalk(input, encoding, tagCase, keep);
                    const QByteArray walked = walkInPieces(input, encoding, tagCase, random, 12, keep);
                    // On a mismatch the input, the walk's output and the reference are printed as
                    // hex, since the encodings need not print as text.
                    if (walked != reference)
                        QFAIL(qPrintable(QStringLiteral("round %1, %2, case %3: %4\ngives %5\nexpected %6")
                                             .arg(round)
                                             .arg(encodingName(encoding))
                                             .arg(int(tagCase))
                                             .arg(QString::fromUtf8(input.toHex(' ')),
                                                  QString::fromUtf8(walked.toHex(' ')),
                                                  QString::fromUtf8(reference.toHex(' ')))));
                    // Every changed unit must be an ASCII letter whose case bit flipped, whatever
                    // the markup was.
                    checkOnlyNameLettersChange(input, walked, encoding);
                    // Walking the output again in the same mode and with the same keep set must
                    // give it back unchanged.
                    QCOMPARE(walkInPieces(walked, encoding, tagCase, random, 12, keep), walked);
                }
            }
        }
    }

    // Long texts, walked whole and in pieces of up to 300 bytes, equal the reference: runs of text, values, comments
    // and names long enough to cross pieces, stray ill-formed bytes, the benchmarks' page and the real fixtures; with
    // names to keep as long as they get, also among those runs.
    void longTexts_data() {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<int>("tagCase");
        QTest::addColumn<int>("kept");
        // 4 encodings times 2 case modes times 4 keep kinds give 32 rows; the enums are stored as
        // ints and cast back in longTexts.
        for (TextEncoding encoding : allEncodings)
            for (TagCase tagCase : {TagCase::Lower, TagCase::Upper})
                for (int kept = 0; kept < 4; ++kept)
                    QTest::addRow("%s %s%s", encodingName(encoding), tagCase == TagCase::Lower ? "lower" : "upper",
                                  keepingName(kept))
                        << int(encoding) << int(tagCase) << kept;
    }
    void longTexts() {
        QFETCH(int, encoding);
        QFETCH(int, tagCase);
        QFETCH(int, kept);
        const TextEncoding e = TextEncoding(encoding);
        const TagCase c = TagCase(tagCase);
        const KeptNames& keep = keeping(kept);
        // UTF-16 inputs read only the UTF-16 fixture pages of their own byte order.
        const bool wide = e == TextEncoding::Utf16LE || e == TextEncoding::Utf16BE;
        std::mt19937 random(20261213);
        // Both ends are inclusive: pick(0, 5) has six outcomes, so a long run follows about one
        // token in six.
        const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
        const QStringList& tokens = markupTokens();
        QList<QByteArray> texts;
        for (int round = 0; round < 150; ++round) {
            QString text;
            const int length = pick(0, 4000);
            // The text grows until it reaches length, so it can run past it by one token and one
            // run of up to 150 characters.
            while (text.size() < length) {
                text += tokens[pick(0, int(tokens.size()) - 1)];
                // Long runs: of text, inside a value or a comment, or a name longer than any special one.
                if (pick(0, 5) == 0)
                    text += QString(pick(1, 150), QLatin1Char("xX -\"'="[pick(0, 6)]));
            }
            QByteArray bytes = encode(text, e);
            // Stray bytes now and then: ill-formed UTF-8, half a UTF-16 unit, a zero byte.
            for (int k = round % 3 == 0 ? pick(1, 4) : 0; k > 0 && !bytes.isEmpty(); --k)
                bytes.insert(pick(0, int(bytes.size()) - 1), "\xC3\x3C\xFF\x00"[pick(0, 3)]);
            // Each of the 150 texts is walked separately.
            texts.append(bytes);
        }
        texts.append(encode(bench::generateCorpus(200000, e == TextEncoding::SingleByte), e));
        // The real pages: as bytes in single-byte code pages and UTF-8, the UTF-16 ones in their own order.
        const QDir fixtures(QStringLiteral(ORVALUNE_FIXTURES "/encodings"));
        // Only pages ending in .html are read.
        const QStringList pages = fixtures.entryList({QStringLiteral("*.html")});
        // More than 30 pages are required, so an empty or wrong fixtures directory fails instead
        // of testing nothing.
        QVERIFY(pages.size() > 30);
        for (const QString& name : pages) {
            const bool utf16 = name.startsWith(QLatin1String("utf-16"));
            // Byte encodings take every page not named utf-16. UTF-16 LE and BE take only the
            // utf-16 pages whose names contain "le." or "be." respectively.
            if (utf16 == wide && (!wide || name.contains(e == TextEncoding::Utf16LE ? "le." : "be.")))
                texts.append(readFile(fixtures.filePath(name)));
        }
        for (const QByteArray& text : texts) {
            const QByteArray reference = referenceNamesWalk(text, e, c, keep);
            // On failure only the first 200 bytes are printed, as hex.
            QVERIFY2(walkWhole(text, e, c, keep) == reference, qPrintable(text.left(200).toHex(' ')));
            // Pieces of up to 300 bytes are long enough for the walker's block handling yet short
            // enough to cut runs of up to 150 characters.
            QVERIFY2(walkInPieces(text, e, c, random, 300, keep) == reference, qPrintable(text.left(200).toHex(' ')));
        }
    }

    // Byte encodings walk their usual markup by blocks of 64 bytes and leave the rest to the state machine: each
    // construct below, after every shift from a block's start (so that its quotes, names and "<" fall on either side
    // of a block's end), between runs of plain tags, walked whole and in pieces, equals the reference.
    void blockBoundaries_data() {
        QTest::addColumn<QString>("construct");
        const auto row = [](const char* name, const QString& construct) { QTest::newRow(name) << construct; };
        row("plain tags", "<DIV Class=\"Section Box\"\r\n ID='S1' Title=\"T\">Text</DIV><Br/><IMG SRC=x.JPG ALT=Y>");
        row("quotes of the other kind inside", "<A HREF='It\"s' OnClick=\"Go('x')\" B='' C=\"\">x</A>");
        row("\">\" and \"<\" in values", "<A Title=\"x > y\" Alt='<B>' Data=a<b>Text</A>");
        row("unquoted values that are hard", "<A B=c=d E=f'g H=i\"j K=>x</A>");
        row("\"=\" that opens a name", "<A =b C/=d E = f G=\"h\"=i><P=x>");
        row("quotes and \"<\" in names", "<A b\"c=d E'f><A<B C><X<VIEWBOX <B><A B\"=c>");
        row("spaces around \"=\"", "<A B = \"c\" D\t=\n'e' F= g H =i/>");
        row("end tags with attributes", "</A B=\"c\" D><//A></ B></></A\n>");
        row("camelCase names", "<SVG ViewBox=\"0 0 9 9\" PreserveAspectRatio=x><ClipPath><FeComponentTransfer/>"
                               "</ClipPath><LinearGradient GradientUnits=Y></SVG><MATH DefinitionURL=z>");
        row("names to keep", "<P *NgIf=\"x\" V-On:Click.Prevent=y VIEWBOX=z><B>x</B><X X=x>");
        row("raw text", "<SCRIPT Type=\"x\">if (a<b) { x = \"<B>\"; }</SCRIPT ><STYLE>P > A {}</Style>"
                        "<Title>A<B></TITLE><TextArea><B></textarea><XMP><B></XMP>");
        row("script escapes", "<SCRIPT><!-- <SCRIPT> </SCRIPT> --></SCRIPT><B>");
        row("comments and declarations", "<!-- <B>x</B> --><!DOCTYPE HTML><?XML X?><% A %><![CDATA[<B>]]><!--><B>");
        row("bogus comments", "</ <B> x></1<B C='>'></><//<B>");
        row("text that looks like markup", "a < b, c<1, <3 <- x > y < >");
        row("letters of other scripts in names",
            QString::fromUtf8("<ΤΊΤΛΟΣ Τίτλος=\"x\" Data-É=y Straße>x</ΤΊΤΛΟΣ><É>"));
        // Names of 70, 30 and 19 letters: the longest crosses a 64-byte block on its own, and the
        // others end at various points in one.
        row("long names", "<" + QString(70, u'X') + " " + QString(30, u'Y') + "=z " + QString(19, u'Z') + ">");
        // 40 repeats of an 8-character attribute make 320 characters, 640 bytes in UTF-16, so the
        // tag spans several 64-byte blocks.
        row("a tag across many blocks", "<A " + QString("B=\"c d\" ").repeated(40) + ">");
        row("plaintext", "<B>x</B><PLAINTEXT><B>x</B>");
        row("template syntax", "<MyCard :ItemId=\"x\" @Click.Prevent=Go V-Bind:Foo=y [NgClass]=z (Click)=w *NgIf=v "
                               "#Ref ITEMID=u itemId=t Aria-Label=s ARIA-LABEL=r><Router-Link To=q></MyCard>");
        // Undefined names of 31, 32 and 65 letters, and one a letter past a defined name, with the
        // keep sets built from runs of x of 20, 40 and maxLength.
        row("undefined names longer than any defined", "<X " + QString(31, u'A') + "=1 " + QString(32, u'B') +
                                                           "=2 Shadowrootcustomelementregistry=3 " + QString(65, u'C') +
                                                           "=4>");
    }
    void blockBoundaries() {
        QFETCH(QString, construct);
        // 33 characters, so the three copies ahead of the construct take 99 characters.
        const QString plain = QStringLiteral("<P Class=x>Text <B>Bold</B></P>\r\n");
        std::mt19937 random(20261213);
        for (TextEncoding encoding : allEncodings) {
            // 81 shifts of 0 to 80 characters exceed one 64-byte block, so the construct starts at
            // every offset within a block; in UTF-16 each shift moves 2 bytes, covering 160 bytes.
            for (int shift = 0; shift <= 80; ++shift) {
                const QString text = plain.repeated(3) + QString(shift, u't') + construct + plain.repeated(4);
                const QByteArray input = encode(text, encoding);
                // Each shift is walked with all four keep kinds and both case modes, each compared
                // whole and in pieces against the reference.
                for (int kept = 0; kept < 4; ++kept) {
                    const KeptNames& keep = keeping(kept);
                    for (TagCase tagCase : {TagCase::Lower, TagCase::Upper}) {
                        const QByteArray reference = referenceNamesWalk(input, encoding, tagCase, keep);
                        const QString where = QStringLiteral("%1, shift %2%3")
                                                  .arg(encodingName(encoding))
                                                  .arg(shift)
                                                  .arg(keepingName(kept));
                        QVERIFY2(walkWhole(input, encoding, tagCase, keep) == reference, qPrintable(where));
                        // Pieces of up to 400 bytes cut a block or a construct at random places.
                        QVERIFY2(walkInPieces(input, encoding, tagCase, random, 400, keep) == reference,
                                 qPrintable(where + QStringLiteral(", pieces")));
                    }
                }
            }
        }
    }

    // Through the whole conversion of files: names only on request, the whole tag by default, and files longer than
    // one piece with names cut by the pieces' ends.
    void changeTagCaseEndToEnd_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("namesOnly");
        QTest::addColumn<QByteArray>("wholeTag");
        const QString page =
            QString::fromUtf8("<A HREF='Page.HTML' onClick=\"Go('Été')\">Été</A><svg ViewBox=\"0 0 1 1\"/>"
                              "<SCRIPT>if (a<B) {}</SCRIPT>");
        // Names-only output: only names change, svg's viewBox takes camelCase, and values, the
        // script's content and the non-ASCII text stay.
        const QString names =
            QString::fromUtf8("<a href='Page.HTML' onclick=\"Go('Été')\">Été</a><svg viewBox=\"0 0 1 1\"/>"
                              "<script>if (a<B) {}</script>");
        // Whole-tag output lower-cases everything inside tags, values and non-ASCII letters in
        // values included, and the script's content; viewbox takes no camelCase and the text
        // between tags keeps "Été".
        const QString whole =
            QString::fromUtf8("<a href='page.html' onclick=\"go('été')\">Été</a><svg viewbox=\"0 0 1 1\"/>"
                              "<script>if (a<b) {}</script>");
        QTest::newRow("UTF-8") << page.toUtf8() << names.toUtf8() << whole.toUtf8();
        // The byte order mark is on the input and on both expected outputs, so it must pass
        // through unchanged.
        QTest::newRow("UTF-16 LE with BOM") << QByteArray("\xFF\xFE") + encode(page, TextEncoding::Utf16LE)
                                            << QByteArray("\xFF\xFE") + encode(names, TextEncoding::Utf16LE)
                                            << QByteArray("\xFF\xFE") + encode(whole, TextEncoding::Utf16LE);
        QTest::newRow("UTF-16 BE with BOM") << QByteArray("\xFE\xFF") + encode(page, TextEncoding::Utf16BE)
                                            << QByteArray("\xFE\xFF") + encode(names, TextEncoding::Utf16BE)
                                            << QByteArray("\xFE\xFF") + encode(whole, TextEncoding::Utf16BE);
        QTest::newRow("windows-1252") << encode(page, TextEncoding::SingleByte)
                                      << encode(names, TextEncoding::SingleByte)
                                      << encode(whole, TextEncoding::SingleByte);

        // The 1 MiB pieces end inside a camelCase name, inside "</SCRIPT" and inside "<!--".
        const qsizetype piece = qsizetype(textPieceSize);
        // The x run ends 6 bytes before the first boundary, so it falls after "<LINEA". "<SCRIPT>"
        // then ends at piece + 18, and piece - 22 bytes of z put "</SCRIPT>" at 2 * piece - 4, cut
        // after "</SC". The w run puts "<!--" at 3 * piece - 2, cut after "<!".
        const QByteArray large = QByteArray(piece - 6, 'x') + "<LINEARGRADIENT><SCRIPT>" + QByteArray(piece - 22, 'z') +
                                 "</SCRIPT>" + QByteArray(piece - 7, 'w') + "<!-- <B> --><B>";
        // Confirms those positions, so a change in textPieceSize cannot quietly move the cuts
        // elsewhere.
        QVERIFY(large.indexOf("</SCRIPT>") == 2 * piece - 4 && large.indexOf("<!--") == 3 * piece - 2);
        QByteArray largeNames = large;
        // Replacing "SCRIPT>" catches both "<SCRIPT>" and "</SCRIPT>"; the z content between them
        // contains no letters to change.
        largeNames.replace("<LINEARGRADIENT>", "<linearGradient>").replace("SCRIPT>", "script>");
        // Only the B after the comment changes; the "<B>" inside the comment stays.
        largeNames.replace("--><B>", "--><b>");
        // No whole-tag expectation here, so only the names-only output is compared for the large
        // file.
        QTest::newRow("longer than a piece") << large << largeNames << QByteArray();
    }
    void changeTagCaseEndToEnd() {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, namesOnly);
        QFETCH(QByteArray, wholeTag);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Paths as the programs hand them on: in the system's spelling.
        const QString in = QDir::toNativeSeparators(dir.filePath(QStringLiteral("in/Page.htm")));
        const QString names = QDir::toNativeSeparators(dir.filePath(QStringLiteral("names")));
        const QString whole = QDir::toNativeSeparators(dir.filePath(QStringLiteral("whole")));
        // Both output directories are made before ChangeTagCase writes into them.
        QDir().mkpath(names);
        QDir().mkpath(whole);
        writeFile(in, source);

        RecordingReporter reporter;
        // The names-only run writes to names/Page.htm, keeping the input file's name.
        ChangeTagCase(in, CaseMode::Lower, names, reporter, nullptr, TagScope::NamesOnly);
        // With no scope argument the whole tag changes, and this run writes to whole/Page.htm.
        ChangeTagCase(in, CaseMode::Lower, whole, reporter);
        // Neither run may record any step with the reporter.
        QCOMPARE(reporter.steps(), QList<int>());
        const QByteArray namesOutput = readFile(dir.filePath(QStringLiteral("names/Page.htm")));
        QVERIFY2(namesOutput == namesOnly,
                 namesOutput.size() < 1000 ? namesOutput.constData() : "large output differs");
        // Rows with an empty wholeTag skip the whole-tag comparison.
        if (!wholeTag.isEmpty())
            QCOMPARE(readFile(dir.filePath(QStringLiteral("whole/Page.htm"))), wholeTag);
        // Converting must leave the input file untouched.
        QCOMPARE(readFile(in), source);
    }

private:
    // In every encoding, whole, in pieces and by the reference.
    void checkEveryWay(const KeptNames& kept, const QString& source, const QString& lower, const QString& upper) {
        // Fixed seed, so the piece sizes repeat on each run.
        std::mt19937 random(28);
        for (TextEncoding encoding : allEncodings) {
            const QByteArray input = encode(source, encoding);
            for (TagCase tagCase : {TagCase::Lower, TagCase::Upper}) {
                const QByteArray expected = encode(tagCase == TagCase::Lower ? lower : upper, encoding);
                // Compared as QString so a failure prints readable text, at least for UTF-8 and
                // ASCII samples.
                QCOMPARE(QString::fromUtf8(walkWhole(input, encoding, tagCase, kept)), QString::fromUtf8(expected));
                // Pieces of at most 3 bytes cut nearly every name and construct; 12 and 40 cut
                // fewer.
                for (int largestPiece : {3, 12, 40})
                    QCOMPARE(walkInPieces(input, encoding, tagCase, random, largestPiece, kept), expected);
                QCOMPARE(referenceNamesWalk(input, encoding, tagCase, kept), expected);
            }
        }
    }

    void checkOnlyNameLettersChange(const QByteArray& in, const QByteArray& out, TextEncoding encoding) {
        // The walk changes no lengths, so sizes must match before units are compared.
        QCOMPARE(out.size(), in.size());
        const bool wide = encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE;
        const int width = wide ? 2 : 1;
        // Steps one whole unit at a time; in UTF-16 a trailing odd byte is left to the check after
        // the loop.
        for (qsizetype k = 0; k + width <= in.size(); k += width) {
            if (in.mid(k, width) == out.mid(k, width))
                continue;
            // The unit is ASCII: a single byte, or in UTF-16 a zero byte beside it.
            const qsizetype low = !wide ? k : encoding == TextEncoding::Utf16LE ? k : k + 1;
            if (wide)
                QCOMPARE(in[low == k ? k + 1 : k], '\0');
            const char a = in[low], b = out[low];
            // The input byte must be a letter no higher than 'z', and the output must be it with
            // the case bit flipped: 'B' (0x42) becomes 'b' (0x62).
            QVERIFY2(QChar::isLetter(a) && a < 'z' + 1 && (a ^ 0x20) == b,
                     qPrintable(QStringLiteral("unit at %1").arg(k)));
        }
        // The odd last byte of a UTF-16 input belongs to no unit and must come through as it was.
        if (in.size() % width)
            QCOMPARE(out.back(), in.back());
    }
};

// Runs the tests with a QCoreApplication, without a GUI application object.
QTEST_GUILESS_MAIN(NamesWalkTest)
#include "tst_nameswalk.moc"
