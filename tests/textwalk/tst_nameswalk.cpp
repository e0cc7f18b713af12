#include "batch/changetagcase.h"
#include "batch/textfile.h"
#include "common/errorreport.h"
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

const TextEncoding allEncodings[] = {TextEncoding::SingleByte, TextEncoding::Utf8, TextEncoding::Utf16LE,
                                     TextEncoding::Utf16BE};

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

QByteArray encode(const QString& text, TextEncoding encoding) {
    if (encoding == TextEncoding::SingleByte)
        return *IcuConverter::encoded(encodingName(encoding), text, IcuConverter::OnInvalid::Substitute);
    return QStringEncoder(encodingName(encoding)).encode(text);
}

// Walks `text` handed in random pieces, as a file is streamed; also checks that a piece never leaves more unconsumed
// than the caller has room for.
QByteArray walkInPieces(QByteArrayView text, TextEncoding encoding, TagCase tagCase, std::mt19937& random,
                        int largestPiece = 12) {
    NamesWalker walker(encoding, tagCase);
    QByteArray result;
    QByteArray pending;
    qsizetype offset = 0;
    for (;;) {
        const qsizetype take =
            std::min<qsizetype>(std::uniform_int_distribution<int>(0, largestPiece)(random), text.size() - offset);
        pending += text.sliced(offset, take).toByteArray();
        offset += take;
        const bool last = offset == text.size();
        // In place or not, as the caller likes.
        QByteArray separate(pending.size(), '\0');
        QByteArray& output = random() % 2 ? separate : pending;
        auto* const out = reinterpret_cast<std::uint8_t*>(output.data());
        const WalkResult r = walker.walk(
            {reinterpret_cast<const std::uint8_t*>(pending.constData()), std::size_t(pending.size())}, out, last);
        if (r.produced != r.consumed)
            return "<output length differs>";
        if (!last && pending.size() - qsizetype(r.consumed) > qsizetype(NamesWalker::maxCarry))
            return "<carried too much>";
        result += output.first(qsizetype(r.produced));
        pending.remove(0, qsizetype(r.consumed));
        if (last)
            return pending.isEmpty() ? result : "<left over>";
    }
}

// Pieces of markup, whole constructs among them, so that random strings reach every state.
const QStringList& markupTokens() {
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
    };
    return tokens;
}

QByteArray walkWhole(const QByteArray& text, TextEncoding encoding, TagCase tagCase) {
    QByteArray output(text.size(), '\0');
    NamesWalker(encoding, tagCase)
        .walk({reinterpret_cast<const std::uint8_t*>(text.constData()), std::size_t(text.size())},
              reinterpret_cast<std::uint8_t*>(output.data()), true);
    return output;
}

} // namespace

class NamesWalkTest : public QObject {
    Q_OBJECT

private slots:
    // Real-world fragments: every protected region stays byte for byte and every name changes, in both cases and
    // every encoding.
    void fragments_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("upper");
        const auto row = [](const char* name, const char* source, const char* lower, const char* upper) {
            QTest::newRow(name) << QString::fromUtf8(source) << QString::fromUtf8(lower) << QString::fromUtf8(upper);
        };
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
        row("< that opens nothing", "a < b, 3<4, x<=y, <3 </ p> <B>Bold</B>", "a < b, 3<4, x<=y, <3 </ p> <b>Bold</b>",
            "a < b, 3<4, x<=y, <3 </ p> <B>Bold</B>");
        row("raw text ends only at its own end tag", "<Title>A</Tit></TITLEX></Title ><Textarea></TEXTAREA/>",
            "<title>A</Tit></TITLEX></title ><textarea></textarea/>",
            "<TITLE>A</Tit></TITLEX></TITLE ><TEXTAREA></TEXTAREA/>");
        row("letters beyond ASCII stay", "<P Title=\"Été\">Ça <B Clé=Ü>ß</B></P>",
            "<p title=\"Été\">Ça <b clé=Ü>ß</b></p>", "<P TITLE=\"Été\">Ça <B CLé=Ü>ß</B></P>");
        row("end tag attributes and odd names", "<Div\n\tData-X = 'Y'\r\n>x</Div Class=Z><A ==B =C>",
            "<div\n\tdata-x = 'Y'\r\n>x</div class=Z><a ==B =c>", "<DIV\n\tDATA-X = 'Y'\r\n>x</DIV CLASS=Z><A ==B =C>");
        row("plaintext runs to the end", "<PlainText><B>x</B>", "<plaintext><B>x</B>", "<PLAINTEXT><B>x</B>");
        row("unclosed tag at the end", "<P>x<Img Src", "<p>x<img src", "<P>x<IMG SRC");
    }
    void fragments() {
        QFETCH(QString, source);
        QFETCH(QString, lower);
        QFETCH(QString, upper);
        std::mt19937 random(9);
        for (TextEncoding encoding : allEncodings) {
            const QByteArray input = encode(source, encoding);
            for (TagCase tagCase : {TagCase::Lower, TagCase::Upper}) {
                const QByteArray expected = encode(tagCase == TagCase::Lower ? lower : upper, encoding);
                const QByteArray whole = walkWhole(input, encoding, tagCase);
                if (whole != expected)
                    QFAIL(qPrintable(QStringLiteral("%1, case %2: %3")
                                         .arg(encodingName(encoding))
                                         .arg(int(tagCase))
                                         .arg(QString::fromUtf8(whole))));
                QCOMPARE(walkInPieces(input, encoding, tagCase, random), expected);
                QCOMPARE(referenceNamesWalk(input, encoding, tagCase), expected);
            }
            QCOMPARE(walkWhole(input, encoding, TagCase::Drop), input);
        }
    }

    // In UTF-16 the walk reads code units: bytes that look like "<" or a letter inside other characters are text.
    void utf16UnitsNotBytes() {
        // U+3C41 is the bytes 41 3C in UTF-16 LE and 3C 41 in BE; U+413C the other way round.
        const QString source = QString::fromUtf16(u"\u3C41\u413C<B \u3C41=\u413C>\u3C41 x</B>");
        const QString lower = QString::fromUtf16(u"\u3C41\u413C<b \u3C41=\u413C>\u3C41 x</b>");
        for (TextEncoding encoding : {TextEncoding::Utf16LE, TextEncoding::Utf16BE}) {
            QCOMPARE(walkWhole(encode(source, encoding), encoding, TagCase::Lower), encode(lower, encoding));
            // An odd last byte is kept, also when it looks like a letter.
            QCOMPARE(walkWhole(encode(source, encoding) + 'A', encoding, TagCase::Lower),
                     encode(lower, encoding) + 'A');
        }
    }

    void camelCaseTables() {
        QCOMPARE(camelCaseTagName("fecomponenttransfer"), std::string_view("feComponentTransfer"));
        QCOMPARE(camelCaseTagName("fedropshadow"), std::string_view("feDropShadow"));
        QCOMPARE(camelCaseTagName("textpath"), std::string_view("textPath"));
        QCOMPARE(camelCaseTagName("viewbox"), std::string_view()); // an attribute, not an element
        QCOMPARE(camelCaseTagName("div"), std::string_view());
        QCOMPARE(camelCaseAttributeName("preserveaspectratio"), std::string_view("preserveAspectRatio"));
        QCOMPARE(camelCaseAttributeName("zoomandpan"), std::string_view("zoomAndPan"));
        QCOMPARE(camelCaseAttributeName("definitionurl"), std::string_view("definitionURL"));
        QCOMPARE(camelCaseAttributeName("glyphref"), std::string_view("glyphRef"));
        QCOMPARE(camelCaseAttributeName("clippath"), std::string_view());
        QCOMPARE(camelCaseAttributeName("href"), std::string_view());
    }

    // Random markup walked in random pieces equals the reference; the only units that change are ASCII letters that
    // keep their letter, and walking again changes nothing.
    void randomMarkup() {
        std::mt19937 random(20260814);
        const QStringList& tokens = markupTokens();
        for (int round = 0; round < 4000; ++round) {
            QString text;
            for (int k = 0, n = std::uniform_int_distribution<int>(0, 40)(random); k < n; ++k)
                text += tokens[std::uniform_int_distribution<qsizetype>(0, tokens.size() - 1)(random)];
            for (TextEncoding encoding : allEncodings) {
                QByteArray input = encode(text, encoding);
                if (encoding == TextEncoding::Utf8 && round % 7 == 0)
                    input.insert(std::uniform_int_distribution<qsizetype>(0, input.size())(random), "\xC3\x3C\xFF");
                if ((encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE) && round % 5 == 0)
                    input += '<';
                for (TagCase tagCase : {TagCase::Lower, TagCase::Upper}) {
                    const QByteArray reference = referenceNamesWalk(input, encoding, tagCase);
                    const QByteArray walked = walkInPieces(input, encoding, tagCase, random);
                    if (walked != reference)
                        QFAIL(qPrintable(QStringLiteral("round %1, %2, case %3: %4\ngives %5\nexpected %6")
                                             .arg(round)
                                             .arg(encodingName(encoding))
                                             .arg(int(tagCase))
                                             .arg(QString::fromUtf8(input.toHex(' ')),
                                                  QString::fromUtf8(walked.toHex(' ')),
                                                  QString::fromUtf8(reference.toHex(' ')))));
                    checkOnlyNameLettersChange(input, walked, encoding);
                    QCOMPARE(walkInPieces(walked, encoding, tagCase, random), walked);
                }
            }
        }
    }

    // Long texts, walked whole and in pieces of up to 300 bytes, equal the reference: runs of text, values, comments
    // and names long enough to cross pieces, stray ill-formed bytes, the benchmarks' page and the real fixtures.
    void longTexts_data() {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<int>("tagCase");
        for (TextEncoding encoding : allEncodings)
            for (TagCase tagCase : {TagCase::Lower, TagCase::Upper})
                QTest::addRow("%s %s", encodingName(encoding), tagCase == TagCase::Lower ? "lower" : "upper")
                    << int(encoding) << int(tagCase);
    }
    void longTexts() {
        QFETCH(int, encoding);
        QFETCH(int, tagCase);
        const TextEncoding e = TextEncoding(encoding);
        const TagCase c = TagCase(tagCase);
        const bool wide = e == TextEncoding::Utf16LE || e == TextEncoding::Utf16BE;
        std::mt19937 random(20261213);
        const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
        const QStringList& tokens = markupTokens();
        QList<QByteArray> texts;
        for (int round = 0; round < 150; ++round) {
            QString text;
            const int length = pick(0, 4000);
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
            texts.append(bytes);
        }
        texts.append(encode(bench::generateCorpus(200000, e == TextEncoding::SingleByte), e));
        // The real pages: as bytes in single-byte code pages and UTF-8, the UTF-16 ones in their own order.
        const QDir fixtures(QStringLiteral(ORVALUNE_FIXTURES "/encodings"));
        const QStringList pages = fixtures.entryList({QStringLiteral("*.html")});
        QVERIFY(pages.size() > 30);
        for (const QString& name : pages) {
            const bool utf16 = name.startsWith(QLatin1String("utf-16"));
            if (utf16 == wide && (!wide || name.contains(e == TextEncoding::Utf16LE ? "le." : "be.")))
                texts.append(readFile(fixtures.filePath(name)));
        }
        for (const QByteArray& text : texts) {
            const QByteArray reference = referenceNamesWalk(text, e, c);
            QVERIFY2(walkWhole(text, e, c) == reference, qPrintable(text.left(200).toHex(' ')));
            QVERIFY2(walkInPieces(text, e, c, random, 300) == reference, qPrintable(text.left(200).toHex(' ')));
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
        const QString names =
            QString::fromUtf8("<a href='Page.HTML' onclick=\"Go('Été')\">Été</a><svg viewBox=\"0 0 1 1\"/>"
                              "<script>if (a<B) {}</script>");
        const QString whole =
            QString::fromUtf8("<a href='page.html' onclick=\"go('été')\">Été</a><svg viewbox=\"0 0 1 1\"/>"
                              "<script>if (a<b) {}</script>");
        QTest::newRow("UTF-8") << page.toUtf8() << names.toUtf8() << whole.toUtf8();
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
        const QByteArray large = QByteArray(piece - 6, 'x') + "<LINEARGRADIENT><SCRIPT>" + QByteArray(piece - 22, 'z') +
                                 "</SCRIPT>" + QByteArray(piece - 7, 'w') + "<!-- <B> --><B>";
        QVERIFY(large.indexOf("</SCRIPT>") == 2 * piece - 4 && large.indexOf("<!--") == 3 * piece - 2);
        QByteArray largeNames = large;
        largeNames.replace("<LINEARGRADIENT>", "<linearGradient>").replace("SCRIPT>", "script>");
        largeNames.replace("--><B>", "--><b>");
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
        QDir().mkpath(names);
        QDir().mkpath(whole);
        writeFile(in, source);

        RecordingReporter reporter;
        ChangeTagCase(in, CaseMode::Lower, names, reporter, nullptr, TagScope::NamesOnly);
        ChangeTagCase(in, CaseMode::Lower, whole, reporter);
        QCOMPARE(reporter.steps(), QList<int>());
        const QByteArray namesOutput = readFile(dir.filePath(QStringLiteral("names/Page.htm")));
        QVERIFY2(namesOutput == namesOnly,
                 namesOutput.size() < 1000 ? namesOutput.constData() : "large output differs");
        if (!wholeTag.isEmpty())
            QCOMPARE(readFile(dir.filePath(QStringLiteral("whole/Page.htm"))), wholeTag);
        QCOMPARE(readFile(in), source);
    }

private:
    void checkOnlyNameLettersChange(const QByteArray& in, const QByteArray& out, TextEncoding encoding) {
        QCOMPARE(out.size(), in.size());
        const bool wide = encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE;
        const int width = wide ? 2 : 1;
        for (qsizetype k = 0; k + width <= in.size(); k += width) {
            if (in.mid(k, width) == out.mid(k, width))
                continue;
            // The unit is ASCII: a single byte, or in UTF-16 a zero byte beside it.
            const qsizetype low = !wide ? k : encoding == TextEncoding::Utf16LE ? k : k + 1;
            if (wide)
                QCOMPARE(in[low == k ? k + 1 : k], '\0');
            const char a = in[low], b = out[low];
            QVERIFY2(QChar::isLetter(a) && a < 'z' + 1 && (a ^ 0x20) == b,
                     qPrintable(QStringLiteral("unit at %1").arg(k)));
        }
        if (in.size() % width)
            QCOMPARE(out.back(), in.back());
    }
};

QTEST_GUILESS_MAIN(NamesWalkTest)
#include "tst_nameswalk.moc"
