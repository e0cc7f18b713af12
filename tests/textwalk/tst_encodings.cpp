/*
 * Tests that the tag-case conversion reads, changes and writes pages in many encodings without
 * damaging them, and refuses or reports what it cannot write back. Most data functions turn rows
 * of tab-separated fixture tables, or inline byte strings, into test rows, and the matching slot
 * fetches them. Those slots call either the text helpers directly (label lookup, prescan, UTF-16
 * detection, the ICU converter, byte case maps) or convert(). convert() writes the source into a
 * fresh numbered folder under the shared temporary directory and runs ChangeTagCase into an output
 * folder beside it. Two slots start the command-line program instead, with its configuration
 * folder pointed inside the same temporary directory.
 */
#include "batch/changetagcase.h"
#include "common/errorreport.h"
#include "common/paths.h"
#include "common/settings.h"
#include "textwalk/codepage.h"
#include "textwalk/detection.h"
#include "textwalk/encodinglabels.h"
#include "textwalk/icuconverter.h"
#include "textwalk/keptnames.h"
#include "textwalk/tagwalk.h"
#include "textwalk/textdecode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "recordingreporter.h"
#include "testfiles.h"

namespace {

// Root folder of every fixture, taken from a build-time macro; table() and the data functions read
// beneath it.
const QString fixtures = QStringLiteral(ORVALUNE_FIXTURES);

// Lines of a fixture table, split on tabs.
QList<QList<QByteArray>> table(const QString& name) {
    // Empty lines are skipped, so a trailing newline adds no row. Callers index fields without
    // checking the row's length, so each row must carry as many fields as its reader uses;
    // prescan_data reads its third field through value(), which yields an empty array when that
    // field is absent.
    QList<QList<QByteArray>> rows;
    for (const QByteArray& line : readFile(fixtures + u'/' + name).split('\n')) {
        if (!line.isEmpty())
            rows.append(line.split('\t'));
    }
    return rows;
}

// The two helpers differ only in utf16's second argument; the rows below hand their output to
// utf16WithoutByteOrderMark and convert().
QByteArray utf16le(const char16_t* text) {
    return utf16(text, false, false);
}

QByteArray utf16be(const char16_t* text) {
    return utf16(text, true, false);
}

// Lowercased so fixture names compare in any case; no declaration gives an empty string, which
// matches a prescan row whose third field is absent.
QString nameOf(const std::optional<Declaration>& declaration) {
    return declaration ? QString(declaration->encoding.name).toLower() : QString();
}

} // namespace

class EncodingsTest : public QObject {
    Q_OBJECT

private:
    // One temporary directory for the whole run: each convert() folder, the settings files, the
    // in-place copies and the command-line configuration all live below it.
    QTemporaryDir m_dir;
    // The listing includes hidden files, so a temporary file left behind by an abandoned write
    // would show up here.
    QStringList m_lastOutputs; // what the last convert() left in its output folder

    // Converts `source` into a fresh folder; the output or "<missing>".
    QByteArray convert(const QByteArray& source, CaseMode mode, RecordingReporter& reporter,
                       ConversionOutcome* outcome = nullptr, TagScope scope = TagScope::WholeTag,
                       const QString& codePage = QStringLiteral("windows-1252")) {
        // Static, so it keeps counting across all rows and slots: the first call uses folder "1",
        // the next "2", and no row can read an earlier row's output as its own.
        static int count = 0;
        // Paths as the programs hand them on: in the system's spelling.
        const QString folder = m_dir.filePath(QString::number(++count));
        const QString in = QDir::toNativeSeparators(folder + QStringLiteral("/in/page.htm"));
        const QString out = QDir::toNativeSeparators(folder + QStringLiteral("/out"));
        writeFile(in, source);
        QDir().mkpath(out);
        // The code page reaches ChangeTagCase only through this batch object; rows of cases.tsv
        // change it per row.
        BatchOutputs batch(codePage);
        const ConversionOutcome result = ChangeTagCase(in, mode, out, reporter, &batch, scope);
        if (outcome)
            *outcome = result;
        // Listed through the forward-slash path, with Hidden, for laterBytesDisprove to check that
        // nothing at all was left.
        m_lastOutputs = QDir(folder + QStringLiteral("/out")).entryList(QDir::Files | QDir::Hidden);
        // When ChangeTagCase writes nothing, this read gives missingFile, which the refusal and
        // binary cases compare against.
        return readFile(folder + QStringLiteral("/out/page.htm"));
    }

private slots:
    // Every case writes below m_dir, so the run stops here if it could not be made.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Every code point against UnicodeData.txt's simple mappings (fields 12 and 13); no entry means itself.
    void caseMappingIsUnicodeSimpleMapping() {
        QFile data(QStringLiteral("/usr/share/unicode/UnicodeData.txt"));
        QVERIFY2(data.open(QIODevice::ReadOnly), "the unicode-data package is missing");
        // One entry per code point from U+0000 to U+10FFFF, each starting as its own mapping; code
        // points between a First/Last range line's two ends get no entry of their own and keep
        // that identity.
        std::vector<char32_t> upper(0x110000), lower(0x110000);
        for (char32_t c = 0; c < 0x110000; ++c)
            upper[c] = lower[c] = c;
        while (!data.atEnd()) {
            const QList<QByteArray> fields = data.readLine().split(';');
            // Each line must split into exactly 15 fields; the last one still carries the line's
            // newline, which is never read.
            QCOMPARE(fields.size(), 15);
            const char32_t c = fields[0].toUInt(nullptr, 16);
            if (!fields[12].isEmpty())
                upper[c] = fields[12].toUInt(nullptr, 16);
            if (!fields[13].isEmpty())
                lower[c] = fields[13].toUInt(nullptr, 16);
        }
        int differences = 0;
        for (char32_t c = 0; c < 0x110000; ++c) {
            if (mapCase(c, TagCase::Upper) != upper[c] || mapCase(c, TagCase::Lower) != lower[c]) {
                // All differences are counted, but only the first nine are printed, to keep the
                // log short.
                if (++differences < 10)
                    qWarning("U+%04X: upper %04X lower %04X", unsigned(c), unsigned(mapCase(c, TagCase::Upper)),
                             unsigned(mapCase(c, TagCase::Lower)));
            }
            // The walks rely on this: a character keeps its plane, so UTF-16 keeps its number of units.
            QVERIFY((upper[c] >= 0x10000) == (c >= 0x10000) && (lower[c] >= 0x10000) == (c >= 0x10000));
        }
        QCOMPARE(differences, 0);
        QCOMPARE(mapCase(0x130, TagCase::Lower), char32_t('i'));
        QCOMPARE(mapCase(0x1F80, TagCase::Upper), char32_t(0x1F88));
        QCOMPARE(mapCase('i', TagCase::Upper), char32_t('I'));
    }

    // Every label webencodings knows reads the same here (theirs predate a few replacement labels).
    void labels() {
        // Column 0 is a label, column 1 the lowercase name it must give.
        const QList<QList<QByteArray>> rows = table(QStringLiteral("labels.tsv"));
        // Guards against an empty or truncated fixture, which would make the loop pass without
        // checking anything.
        QVERIFY(rows.size() > 200);
        for (const QList<QByteArray>& row : rows) {
            const std::optional<Encoding> encoding = encodingOfLabel(row[0]);
            QVERIFY2(encoding, row[0].constData());
            // These two are expected as replacement encodings, whatever name the fixture gives
            // them.
            if (row[1] == "iso-2022-kr" || row[1] == "hz-gb-2312")
                QCOMPARE(encoding->kind, EncodingKind::Replacement);
            else
                QCOMPARE(QString(encoding->name).toLower(), QString::fromLatin1(row[1]));
        }
        // Surrounding whitespace is trimmed and case is ignored; latin1 gives windows-1252. A
        // space inside a label is not trimmed, so "latin 1" is unknown, as are utf-7 and the empty
        // label.
        QCOMPARE(encodingOfLabel(" \tLatin1\n")->name, QLatin1StringView("windows-1252"));
        QCOMPARE(encodingOfLabel("X-SJIS")->name, QLatin1StringView("Shift_JIS"));
        QCOMPARE(encodingOfLabel("koi8-ru")->name, QLatin1StringView("KOI8-U"));
        QVERIFY(!encodingOfLabel("latin 1"));
        QVERIFY(!encodingOfLabel("utf-7"));
        QVERIFY(!encodingOfLabel(""));
    }

    // prescan.tsv columns: row name, the page's first bytes in hex, and the expected encoding
    // name, absent when nothing should be found.
    void prescan_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QString>("expected");
        for (const QList<QByteArray>& row : table(QStringLiteral("prescan.tsv")))
            QTest::newRow(row[0].constData()) << QByteArray::fromHex(row[1]) << QString::fromLatin1(row.value(2));
    }
    void prescan() {
        QFETCH(QByteArray, start);
        QFETCH(QString, expected);
        QCOMPARE(nameOf(prescanDeclaration(start)), expected);
    }

    void byteOrderAndUtf16Pattern_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<int>("expected"); // -1: neither
        // Function pointers, only to keep the rows below short.
        const auto le = utf16le;
        const auto be = utf16be;
        QTest::newRow("LE markup") << le(u"<p>Hello</p>") << int(TextEncoding::Utf16LE);
        QTest::newRow("BE markup") << be(u"<p>Hello</p>") << int(TextEncoding::Utf16BE);
        QTest::newRow("LE with CJK text") << le(u"<p>中文汉字，一二三</p>") << int(TextEncoding::Utf16LE);
        QTest::newRow("BE with CJK text") << be(u"<p>中文汉字，一二三</p>") << int(TextEncoding::Utf16BE);
        QTest::newRow("LE without <") << le(u"Hello there") << -1;
        QTest::newRow("mostly CJK") << le(u"<中文汉字中文汉字中文汉字>") << int(TextEncoding::Utf16LE);
        QTest::newRow("LE Cyrillic page")
            << le(u"<p>Съешь же ещё этих мягких французских булок</p>") << int(TextEncoding::Utf16LE);
        QTest::newRow("BE Greek page") << be(u"<p>Ξεσκεπάζω την ψυχοφθόρα βδελυγμία</p>") << int(TextEncoding::Utf16BE);
        // Each 一 is U+4E00, little-endian bytes 00 4E, so zero bytes fall on both the even and the
        // odd side and neither byte order fits.
        QTest::newRow("zeros on both sides") << le(u"<p>一一一一</p>") << -1;
        QTest::newRow("a control character") << le(u"<p>\u0001</p>") << -1;
        // Explicit lengths are needed wherever bytes hold zeros, since a plain char pointer would
        // end at the first zero. Here 00 DC is the unit DC00, a low surrogate with no high one
        // before it.
        QTest::newRow("a lone low surrogate") << le(u"<p>x") + QByteArray("\x00\xDC", 2) + le(u"</p>") << -1;
        QTest::newRow("a zero unit") << le(u"<p>") + QByteArray(2, '\0') + le(u"x</p>") << -1;
        QTest::newRow("one unit") << le(u"<") << -1;
        QTest::newRow("single-byte text") << QByteArray("<p>Hello</p>") << -1;
        // A PNG header with < and > among zero pairs must not pass for UTF-16.
        QTest::newRow("binary with zero pairs") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR<\0>\0", 20) << -1;
    }
    void byteOrderAndUtf16Pattern() {
        QFETCH(QByteArray, start);
        QFETCH(int, expected);
        const std::optional<TextEncoding> found = utf16WithoutByteOrderMark(start);
        QCOMPARE(found ? int(*found) : -1, expected);
    }

    // Real pages in each encoding, expected outputs made by Python's codecs from Unicode's data.
    void realEncodings_data() {
        QTest::addColumn<QString>("name");
        const QStringList names = QDir(fixtures + QStringLiteral("/encodings")).entryList({QStringLiteral("*.html")});
        int pages = 0;
        for (const QString& file : names) {
            if (file.count(u'.') == 1) {
                QTest::newRow(qPrintable(file)) << file.chopped(5);
                ++pages;
            }
        }
        // A floor on the page count, so a missing or emptied fixture folder fails instead of
        // yielding no rows.
        QVERIFY(pages >= 34);
    }
    void realEncodings() {
        QFETCH(QString, name);
        const QByteArray source = readFile(fixtures + QStringLiteral("/encodings/") + name + QStringLiteral(".html"));
        for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
            const QByteArray expected =
                readFile(fixtures + QStringLiteral("/encodings/") + name +
                         (mode == CaseMode::Upper ? QStringLiteral(".upper.html") : QStringLiteral(".lower.html")));
            // Each page must have something to change in each mode; otherwise an output left
            // unchanged would pass.
            QVERIFY(expected != source);
            RecordingReporter reporter;
            const QByteArray output = convert(source, mode, reporter);
            // Reports are printed before they are counted, so a failing row shows what was said.
            for (const auto& report : reporter.reports)
                qWarning() << report.description;
            QCOMPARE(reporter.reports.size(), 0);
            // Finds the first differing byte and shows twelve bytes of each side starting four
            // bytes before it: a difference at byte 100 prints bytes 96 to 107.
            if (output != expected) {
                qsizetype at = 0;
                while (at < output.size() && at < expected.size() && output[at] == expected[at])
                    ++at;
                QFAIL(qPrintable(QStringLiteral("%1: differs at byte %2: %3 instead of %4")
                                     .arg(mode == CaseMode::Upper ? "upper" : "lower")
                                     .arg(at)
                                     .arg(QString::fromLatin1(output.mid(at - 4, 12).toHex(' ')),
                                          QString::fromLatin1(expected.mid(at - 4, 12).toHex(' ')))));
            }
        }
    }

    // Pages that declare nothing or declare wrong, made by Python's codecs: converted as their own encoding, refused,
    // or converted with letters kept and told; never damaged.
    void pagesOfTheSecondRound_data() {
        // cases.tsv columns: name, "upper" (anything else means lower), code page (empty means
        // windows-1252), source in hex, and expected: "refused", "kept " followed by hex, or plain
        // hex. That last field is passed on undecoded because the first two forms are words.
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<CaseMode>("mode");
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<QByteArray>("expected");
        for (const QList<QByteArray>& row : table(QStringLiteral("cases.tsv")))
            QTest::newRow(row[0].constData())
                << QByteArray::fromHex(row[3]) << (row[1] == "upper" ? CaseMode::Upper : CaseMode::Lower)
                << (row[2].isEmpty() ? QStringLiteral("windows-1252") : QString::fromLatin1(row[2])) << row[4];
    }
    void pagesOfTheSecondRound() {
        QFETCH(QByteArray, source);
        QFETCH(CaseMode, mode);
        QFETCH(QString, codePage);
        QFETCH(QByteArray, expected);
        RecordingReporter reporter;
        ConversionOutcome outcome = ConversionOutcome::NotText;
        const QByteArray output = convert(source, mode, reporter, &outcome, TagScope::WholeTag, codePage);
        for (const auto& report : reporter.reports)
            qInfo() << report.description;
        if (expected == "refused") {
            QCOMPARE(outcome, ConversionOutcome::NotConverted);
            QCOMPARE(output, missingFile);
            // A refusal writes nothing, and the reporter's steps must be exactly {100}.
            QCOMPARE(reporter.steps(), QList<int>{100});
            return;
        }
        const bool kept = expected.startsWith("kept ");
        QCOMPARE(outcome, ConversionOutcome::Converted);
        // Compared as spaced hex so a failure prints readable bytes; a "kept " prefix, five
        // characters, is dropped before decoding.
        QCOMPARE(output.toHex(' '), QByteArray::fromHex(kept ? expected.sliced(5) : expected).toHex(' '));
        // Kept letters give steps of exactly {154}; a plain conversion gives no report at all.
        QCOMPARE(reporter.steps(), kept ? QList<int>{154} : QList<int>());
        if (kept)
            QVERIFY(reporter.reports[0].description.contains(QStringLiteral("letters beyond ASCII kept")));
    }

    // What --diff shows is what the walk read.
    void decodedAsWalked_data() {
        // decoded.tsv columns: name, encoding, bytes in hex, and the expected text as UTF-8 in
        // hex.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("expected");
        for (const QList<QByteArray>& row : table(QStringLiteral("decoded.tsv")))
            QTest::newRow(row[0].constData()) << QByteArray::fromHex(row[2]) << QString::fromLatin1(row[1])
                                              << QString::fromUtf8(QByteArray::fromHex(row[3]));
    }
    void decodedAsWalked() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        QFETCH(QString, expected);
        // UTF-32 pages take their format from detection over the bytes themselves; every other
        // encoding takes it from its code page name.
        const TextFormat format = encoding.startsWith(QStringLiteral("UTF-32")) ? detectFormat(bytes, true, {}).format
                                                                                : codePageFormat(encoding);
        QCOMPARE(decodedText(bytes, format), expected);
    }

    // The one converter of every legacy encoding, the same on every system: a sequence split between two pieces, one
    // the end cuts off, bytes without a character, and a fresh start after the end or a failure.
    void icuConverterDecodes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("bytes");
        // Each row decodes in two calls: bytes up to cut with the end not yet reached, then the
        // rest as the end. "Shift_JIS split in a character" cuts 93 FA 96 7B at 3, so 96 must wait
        // for its 7B.
        QTest::addColumn<int>("cut"); // where the first piece ends; the rest is the last
        QTest::addColumn<bool>("substitute");
        QTest::addColumn<QString>("expected"); // "!" when it fails
        QTest::newRow("Shift_JIS split in a character")
            << QByteArray("windows-31j") << QByteArray("\x93\xFA\x96\x7B") << 3 << false << QStringLiteral("日本");
        QTest::newRow("gb18030 four bytes split")
            << QByteArray("gb18030") << QByteArray("\x81\x30\x81\x30!") << 2 << false << QStringLiteral("\u0080!");
        // A lead byte the end cuts off fails the whole decode; with substitution the converter
        // inserts its own character instead, which the rows show differs by converter (U+001A
        // here, U+FFFD for windows-949).
        QTest::newRow("EUC-JP cut off at the end")
            << QByteArray("EUC-JP") << QByteArray("a\xC6\xFC\xCB") << 2 << false << QStringLiteral("!");
        QTest::newRow("EUC-JP cut off, substituted")
            << QByteArray("EUC-JP") << QByteArray("a\xC6\xFC\xCB") << 2 << true << QStringLiteral("a日\u001A");
        QTest::newRow("EUC-KR invalid trail byte")
            << QByteArray("windows-949") << QByteArray("\xC7\xD1\xC7 a") << 4 << false << QStringLiteral("!");
        QTest::newRow("EUC-KR invalid trail byte, substituted")
            << QByteArray("windows-949") << QByteArray("\xC7\xD1\xC7 a") << 4 << true << QStringLiteral("한\uFFFD a");
        QTest::newRow("ISO-2022-JP escape split")
            << QByteArray("ISO-2022-JP") << QByteArray("\x1B$BF|\x1B(Ba") << 2 << false << QStringLiteral("日a");
        // Its next text starts in ASCII again.
        QTest::newRow("ISO-2022-JP ending in two-byte characters")
            << QByteArray("ISO-2022-JP") << QByteArray("\x1B$BF|") << 4 << false << QStringLiteral("日");
        QTest::newRow("ISO-2022-JP failing in two-byte characters")
            << QByteArray("ISO-2022-JP") << QByteArray("\x1B$BF|F") << 6 << false << QStringLiteral("!");
        // The mark is kept as U+FEFF rather than dropped, and the cut at 3 splits it.
        QTest::newRow("UTF-32LE keeps a byte-order mark")
            << QByteArray("UTF-32LE") << QByteArray("\xFF\xFE\0\0a\0\0\0", 8) << 3 << false
            << QStringLiteral("\uFEFFa");
        // Without a usable name the converter is not valid, and decoding fails even with
        // substitution.
        QTest::newRow("no name") << QByteArray() << QByteArray("a") << 0 << true << QStringLiteral("!");
        QTest::newRow("a name ICU does not know")
            << QByteArray("x-orvalune") << QByteArray("a") << 0 << true << QStringLiteral("!");
    }
    void icuConverterDecodes() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, cut);
        QFETCH(bool, substitute);
        QFETCH(QString, expected);
        IcuConverter converter(name, substitute ? IcuConverter::OnInvalid::Substitute : IcuConverter::OnInvalid::Fail);
        QString text;
        const bool decoded =
            converter.decode(bytes.first(cut), false, text) && converter.decode(bytes.sliced(cut), true, text);
        QCOMPARE(decoded ? text : QStringLiteral("!"), expected);
        // Rows without a valid converter skip the reuse check.
        if (!converter.isValid())
            return;
        // The same converter must decode "a" from a clean state after the end or a failure. Had
        // ISO-2022-JP stayed in two-byte mode, the single byte would not read as "a". UTF-32 needs
        // four bytes for it.
        const QByteArray a = name.startsWith("UTF-32") ? QByteArray("a\0\0\0", 4) : QByteArray("a");
        QString again;
        QVERIFY(converter.decode(a, true, again));
        QCOMPARE(again, QStringLiteral("a"));
    }

    void icuConverterEncodes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cut"); // where the first piece ends; the rest is the last
        QTest::addColumn<bool>("substitute");
        QTest::addColumn<QByteArray>("expected"); // "!" when it fails
        // A cut at 1 leaves an empty last piece; the final call alone must write the escape back
        // to ASCII.
        QTest::newRow("ISO-2022-JP back in ASCII at the end")
            << QByteArray("ISO-2022-JP") << QStringLiteral("日") << 1 << false << QByteArray("\x1B$BF|\x1B(B");
        // "a😀" is three UTF-16 units, so the cut at 2 splits the surrogate pair between the two
        // calls.
        QTest::newRow("gb18030 pair split")
            << QByteArray("gb18030") << QStringLiteral("a😀") << 2 << false << QByteArray("a\x94\x39\xFC\x36");
        QTest::newRow("a letter windows-1252 lacks")
            << QByteArray("windows-1252") << QStringLiteral("aж") << 1 << false << QByteArray("!");
        QTest::newRow("a letter windows-1252 lacks, substituted")
            << QByteArray("windows-1252") << QStringLiteral("aж") << 1 << true << QByteArray("a\x1A");
        // The cut at 2 puts the high surrogate at the end of the first piece, so only the next
        // piece shows it has no partner.
        QTest::newRow("a lone surrogate")
            << QByteArray("Big5-HKSCS") << QString(u'a') + QChar(0xD800) + u'b' << 2 << false << QByteArray("!");
    }
    void icuConverterEncodes() {
        QFETCH(QByteArray, name);
        QFETCH(QString, text);
        QFETCH(int, cut);
        QFETCH(bool, substitute);
        QFETCH(QByteArray, expected);
        IcuConverter converter(name, substitute ? IcuConverter::OnInvalid::Substitute : IcuConverter::OnInvalid::Fail);
        QByteArray bytes;
        const bool encoded = converter.encode(QStringView(text).first(cut), false, bytes) &&
                             converter.encode(QStringView(text).sliced(cut), true, bytes);
        QCOMPARE(encoded ? bytes : QByteArray("!"), expected);
    }

    // The "Code Page" setting is honoured when it names a multi-byte encoding; one it cannot read is told, never
    // silently replaced.
    void codePageSetting_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("used");
        QTest::addColumn<bool>("told");
        QTest::newRow("single-byte") << QStringLiteral("koi8-r") << QStringLiteral("koi8-r") << false;
        QTest::newRow("multi-byte") << QStringLiteral("Shift_JIS") << QStringLiteral("Shift_JIS") << false;
        QTest::newRow("unknown") << QStringLiteral("no-such-page") << QStringLiteral("windows-1252") << true;
        QTest::newRow("never converted") << QStringLiteral("iso-2022-kr") << QStringLiteral("windows-1252") << true;
    }
    void codePageSetting() {
        QFETCH(QString, setting);
        QFETCH(QString, used);
        QFETCH(bool, told);
        // Each row gets its own settings file, named after its data tag, so no row sees another's
        // setting.
        SettingsStore settings(m_dir.filePath(QStringLiteral("settings-%1.ini").arg(QTest::currentDataTag())));
        settings.write(Settings::codePage, setting);
        QCOMPARE(ansiCodePage(settings), used);
        const QString refusal = codePageSettingRefusal(settings);
        // A refusal text exists exactly when the setting was replaced, and it names the setting as
        // written.
        QCOMPARE(refusal.isEmpty(), !told);
        if (told)
            QVERIFY(refusal.contains(setting));
    }

    // Standard input that is not converted passes through as it came, with the reason and status 1.
    void filterPassesRefusedInputThrough() {
        // The declared encoding is one the program refuses, so its output must be these bytes
        // unchanged.
        const QByteArray refused("<meta charset=iso-2022-kr><P TITLE=\"\xC7\xD1\">");
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Settings then come from a folder of the test's own rather than from the user's.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        // With no file arguments the program reads standard input and writes standard output;
        // closing the write channel ends its input.
        process.start(QStringLiteral(ORVALUNE_CLI), {QStringLiteral("-l")});
        process.write(refused);
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.readAllStandardOutput(), refused);
        QVERIFY(process.readAllStandardError().contains("ISO-2022-KR"));
        QCOMPARE(process.exitCode(), 1);
    }

    // Names only, a multi-byte page is walked as its characters: trail bytes that look like ASCII letters stay, and so
    // do names to keep.
    void namesOnlyMultiByte_data() {
        // In the first row, the attribute name 83 41 has a trail byte that would read as A in
        // ASCII; only the ASCII names IMG and ALT are lowered.
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("keep");
        // アイウ is 83 41 83 43 83 45; 表 is 95 5C.
        QTest::newRow("Shift_JIS") << QByteArray("<meta charset=shift_jis><IMG ALT=\"\x83\x41\x83\x43\x83\x45\" "
                                                 "\x83\x41=x>\x95\x5C")
                                   << QByteArray("<meta charset=shift_jis><img alt=\"\x83\x41\x83\x43\x83\x45\" "
                                                 "\x83\x41=x>\x95\x5C")
                                   << QString();
        // Kept names match whatever their case: ALT and *NgIf stay as written while IMG is still
        // lowered.
        QTest::newRow("Shift_JIS, names kept")
            << QByteArray("<meta charset=shift_jis><IMG ALT=\"\x83\x41\" *NgIf=x>\x95\x5C")
            << QByteArray("<meta charset=shift_jis><img ALT=\"\x83\x41\" *NgIf=x>\x95\x5C") << "*ngIf, alt";
        // 中 is D6 D0, 文 is CE C4; 丂 is 81 40, 亐 is 81 41.
        QTest::newRow("GBK") << QByteArray("<meta charset=gbk><P CLASS=\x81\x41\xD6\xD0>\x81\x40")
                             << QByteArray("<meta charset=gbk><p class=\x81\x41\xD6\xD0>\x81\x40") << QString();
    }
    void namesOnlyMultiByte() {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, expected);
        QFETCH(QString, keep);
        RecordingReporter reporter;
        // The keep list, empty in most rows, must parse, since the result is dereferenced
        // unchecked.
        const TagScope scope(TagScope::NamesOnly, std::make_shared<const KeptNames>(*KeptNames::parse(keep)));
        QCOMPARE(convert(source, CaseMode::Lower, reporter, nullptr, scope).toHex(' '), expected.toHex(' '));
        QCOMPARE(reporter.reports.size(), 0);
    }

    void multiByteWholeTag_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<CaseMode>("mode");
        QTest::addColumn<QByteArray>("expected");
        // The trail bytes 41, 43 and 45 sit inside the tag yet must stay, since they belong to
        // katakana, not letters.
        QTest::newRow("Shift_JIS trail bytes are no letters")
            << QByteArray("<meta charset=\"shift_jis\"><IMG ALT=\"\x83\x41\x83\x43\x83\x45\">") << CaseMode::Lower
            << QByteArray("<meta charset=\"shift_jis\"><img alt=\"\x83\x41\x83\x43\x83\x45\">");
        // Ａ is 82 60, ａ is 82 81.
        QTest::newRow("Shift_JIS fullwidth") << QByteArray("<meta charset=sjis><b \x82\x60>\x82\x60") << CaseMode::Lower
                                             << QByteArray("<meta charset=sjis><b \x82\x81>\x82\x60");
        // With CaseMode::None the expected output keeps only each tag's angle brackets and the
        // text after the last tag.
        QTest::newRow("no mode drops characters")
            << QByteArray("<meta charset=sjis><b \x82\x60>\x82\x60") << CaseMode::None << QByteArray("<><>\x82\x60");
    }
    void multiByteWholeTag() {
        QFETCH(QByteArray, source);
        QFETCH(CaseMode, mode);
        QFETCH(QByteArray, expected);
        RecordingReporter reporter;
        QCOMPARE(convert(source, mode, reporter).toHex(' '), expected.toHex(' '));
        QCOMPARE(reporter.reports.size(), 0);
    }

    // Bytes the encoding would not give back: nothing written, the source named with its encoding.
    void roundTripFailure_data() {
        // Each source holds bytes that do not survive a read and a write back; the row names what
        // they would become.
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("encoding");
        QTest::newRow("Shift_JIS lead byte without trail")
            << QByteArray("<meta charset=shift_jis><b>\x83\x41\x83") << QStringLiteral("Shift_JIS");
        QTest::newRow("Shift_JIS undefined pair")
            << QByteArray("<meta charset=shift_jis><b>\x85\x40</b>\x83\x41") << QStringLiteral("Shift_JIS");
        // The message uses the encoding's own name, not the page's label: charset=euc-kr is
        // reported as EUC-KR and big5 as Big5.
        QTest::newRow("EUC-KR invalid trail")
            << QByteArray("<meta charset=euc-kr><b>\xB0\x20</b>\xB0\xA1") << QStringLiteral("EUC-KR");
        // Characters with two codes: read, they would be written back under the other one.
        QTest::newRow("Shift_JIS NEC-selected IBM kanji (written back as FA 5C)")
            << QByteArray("<meta charset=shift_jis><b>\xED\x40</b>") << QStringLiteral("Shift_JIS");
        QTest::newRow("Shift_JIS IBM not sign (written back as 81 CA)")
            << QByteArray("<meta charset=shift_jis><b>\xFA\x54</b>") << QStringLiteral("Shift_JIS");
        QTest::newRow("Shift_JIS IBM roman numeral (written back as 87 54)")
            << QByteArray("<meta charset=shift_jis><b>\xFA\x4A</b>") << QStringLiteral("Shift_JIS");
        QTest::newRow("Shift_JIS in a tag")
            << QByteArray("<meta charset=shift_jis><b title=\xED\x40>") << QStringLiteral("Shift_JIS");
        QTest::newRow("EUC-JP NEC row 13 duplicate (written back as A2 E2)")
            << QByteArray("<meta charset=euc-jp><b>\xAD\xF0</b>") << QStringLiteral("EUC-JP");
        QTest::newRow("Big5 duplicate ideograph (written back as A4 51)")
            << QByteArray("<meta charset=big5><b>\xA2\xCC</b>") << QStringLiteral("Big5");
        QTest::newRow("Big5 duplicate box drawing (written back as A2 7E)")
            << QByteArray("<meta charset=big5><b>\xF9\xFA</b>") << QStringLiteral("Big5");
        QTest::newRow("gb18030 lone byte 80")
            << QByteArray("<meta charset=gb18030><b>\x80</b>") << QStringLiteral("gb18030");
    }
    void roundTripFailure() {
        QFETCH(QByteArray, source);
        QFETCH(QString, encoding);
        RecordingReporter reporter;
        ConversionOutcome outcome = ConversionOutcome::Converted;
        QCOMPARE(convert(source, CaseMode::Upper, reporter, &outcome), missingFile);
        QCOMPARE(outcome, ConversionOutcome::NotConverted);
        QCOMPARE(reporter.reports.size(), 1);
        // Exactly one report, ending with this sentence, which names the file and its encoding.
        QVERIFY2(reporter.reports[0].description.endsWith(
                     QStringLiteral("page.htm\" is in %1 and holds bytes that would not come back unchanged; it was "
                                    "not converted.")
                         .arg(encoding)),
                 qPrintable(reporter.reports[0].description));
    }

    void binaryFiles_data() {
        QTest::addColumn<QString>("name");
        // Every file of the binary fixture folder is one row.
        for (const QString& file : QDir(fixtures + QStringLiteral("/binary")).entryList(QDir::Files))
            QTest::newRow(qPrintable(file)) << file;
    }
    void binaryFiles() {
        QFETCH(QString, name);
        const QByteArray source = readFile(fixtures + QStringLiteral("/binary/") + name);
        // Each fixture holds both < and >, so looking for tags alone would not set it apart from a
        // page.
        QVERIFY(source.contains('<') && source.contains('>'));
        for (const TagScope scope : {TagScope::WholeTag, TagScope::NamesOnly}) {
            RecordingReporter reporter;
            ConversionOutcome outcome = ConversionOutcome::Converted;
            // In both scopes a binary file writes nothing and is not reported through the
            // reporter.
            QCOMPARE(convert(source, CaseMode::Upper, reporter, &outcome, scope), missingFile);
            QCOMPARE(outcome, ConversionOutcome::NotText);
            QCOMPARE(reporter.reports.size(), 0);
        }
        // In place, the file stays as it was.
        const QString path = QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("inplace-%1/%1").arg(name)));
        writeFile(path, source);
        RecordingReporter reporter;
        // Writing into the file's own folder converts it in place; as not text, it must stay byte
        // for byte, with no second file left beside it.
        QCOMPARE(ChangeTagCase(path, CaseMode::Lower, FolderOf(path), reporter), ConversionOutcome::NotText);
        QCOMPARE(readFile(path), source);
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        // Nor may the check without writing claim a binary file would change.
        QCOMPARE(ConversionChangesFile(path, CaseMode::Upper, QStringLiteral("windows-1252")), false);
    }

    // Detection rides along with the one read: what the first piece says holds until a later byte disproves it.
    void laterBytesDisprove_data() {
        QTest::addColumn<QByteArray>("tail");
        // Column use: the tail follows the head; the expected tail is "" for not text, "refused"
        // for a report with nothing written, otherwise the bytes that must follow the head; the
        // declaration starts the head.
        QTest::addColumn<QByteArray>("expectedTail"); // "": not text; "refused": reported, nothing written
        QTest::addColumn<QByteArray>("declaration");
        const QByteArray none;
        QTest::newRow("still UTF-8") << QByteArray("<b \xC3\xA9>") << QByteArray("<B \xC3\x89>") << none;
        // E9 is not valid UTF-8, so the code page decides, and it uppers to C9.
        QTest::newRow("not UTF-8: the code page") << QByteArray("<b \xE9>") << QByteArray("<B \xC9>") << none;
        // A declared windows-1251 decides instead of the code page.
        QTest::newRow("not UTF-8: the declaration")
            << QByteArray("<b \xB8>") << QByteArray("<B \xA8>") << QByteArray("<meta charset=windows-1251>");
        // A UTF-8 lead byte cut off by the end is kept as it is.
        QTest::newRow("UTF-8 cut off at the end") << QByteArray("<b \xC3") << QByteArray("<B \xC3") << none;
        QTest::newRow("a zero byte") << QByteArray("<b>\0", 4) << QByteArray() << none;
        // Read as UTF-8, its escapes would change case.
        QTest::newRow("7-bit ISO-2022-JP, then UTF-8")
            << QByteArray("<b \xC3\xA9>") << QByteArray("refused") << QByteArray("<meta charset=iso-2022-jp>");
        QTest::newRow("ISO-2022-JP escapes, then UTF-8")
            << QByteArray("<b \xC3\xA9>") << QByteArray("refused") << QByteArray("<p>\x1B$B$3\x1B(B");
        // Only the invalid E9 is kept; the valid E6 97 A5 before it stays UTF-8.
        QTest::newRow("not UTF-8, declared UTF-8: the bad byte alone is kept")
            << QByteArray("<b \xE6\x97\xA5 \xE9>") << QByteArray("<B \xE6\x97\xA5 \xE9>")
            << QByteArray("<meta charset=utf-8>");
        // Its escapes would be walked as ASCII letters in any single-byte code page.
        QTest::newRow("7-bit ISO-2022-JP, then neither")
            << QByteArray("<b \xE9>") << QByteArray("refused") << QByteArray("<meta charset=iso-2022-jp>");
    }
    void laterBytesDisprove() {
        QFETCH(QByteArray, tail);
        QFETCH(QByteArray, expectedTail);
        QFETCH(QByteArray, declaration);
        // Past the first piece, which is all ASCII.
        const QByteArray head = declaration + QByteArray(3 << 20, 'a');
        RecordingReporter reporter;
        ConversionOutcome outcome = ConversionOutcome::Converted;
        const QByteArray output = convert(head + tail, CaseMode::Upper, reporter, &outcome);
        if (expectedTail == "refused") {
            QCOMPARE(outcome, ConversionOutcome::NotConverted);
            // A refusal gives steps of exactly {100} and no output.
            QCOMPARE(reporter.steps(), QList<int>{100});
            QCOMPARE(output, missingFile);
            return;
        }
        QCOMPARE(reporter.reports.size(), 0);
        if (expectedTail.isEmpty()) {
            QCOMPARE(outcome, ConversionOutcome::NotText);
            QCOMPARE(output, missingFile);
            QCOMPARE(m_lastOutputs, QStringList()); // the abandoned write left nothing behind
            return;
        }
        QCOMPARE(outcome, ConversionOutcome::Converted);
        // The case change keeps the length, so a byte added or lost anywhere shows here.
        QCOMPARE(output.size(), head.size() + expectedTail.size());
        // Only the declaration and the tail are compared byte by byte; the 'a' run is covered by
        // the size check.
        QVERIFY(output.startsWith(declaration.toUpper()));
        QCOMPARE(output.sliced(head.size()).toHex(' '), expectedTail.toHex(' '));
    }

    // UTF-16 without a byte-order mark stays on its pattern: where a mapping would take it off (ÿ to Ÿ loses a zero
    // high byte; 𐐨 to 𐐀 and Ⴀ to ⴀ gain a zero low byte), only ASCII letters change.
    void utf16PatternKept_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<CaseMode>("mode");
        QTest::addColumn<QByteArray>("expected");
        // With one CJK character, uppering ÿ would decide whether the bytes still fit the pattern,
        // so it stays; with more CJK text, as in the next row, ÿ becomes Ÿ.
        QTest::newRow("LE, ÿ off the pattern") << utf16le(u"<a\u00FF>一") << CaseMode::Upper << utf16le(u"<A\u00FF>一");
        QTest::newRow("LE, ÿ on it") << utf16le(u"<a\u00FF>中文汉字") << CaseMode::Upper
                                     << utf16le(u"<A\u0178>中文汉字");
        // The low surrogate DC28 becomes DC00.
        QTest::newRow("BE, 𐐨 off the pattern")
            << utf16be(u"<b \U00010428>一x") << CaseMode::Upper << utf16be(u"<B \U00010428>一x");
        QTest::newRow("BE, 𐐨 on it") << utf16be(u"<b \U00010428>一 more text") << CaseMode::Upper
                                     << utf16be(u"<B \U00010400>一 more text");
        QTest::newRow("LE, Ⴀ off the pattern")
            << utf16le(u"<B \u10A0>一xy") << CaseMode::Lower << utf16le(u"<b \u10A0>一xy");
    }
    void utf16PatternKept() {
        QFETCH(QByteArray, source);
        QFETCH(CaseMode, mode);
        QFETCH(QByteArray, expected);
        // The source must first be detected as UTF-16 without a mark, or the row would test
        // something else.
        const std::optional<TextEncoding> encoding = utf16WithoutByteOrderMark(source);
        QVERIFY(encoding);
        RecordingReporter reporter;
        ConversionOutcome outcome = ConversionOutcome::NotText;
        QCOMPARE(convert(source, mode, reporter, &outcome).toHex(' '), expected.toHex(' '));
        QCOMPARE(outcome, ConversionOutcome::Converted);
        // Letters kept are told, once.
        const bool kept = QByteArrayView(QTest::currentDataTag()).contains("off the pattern");
        QCOMPARE(reporter.reports.size(), kept ? 1 : 0);
        if (kept)
            QVERIFY(reporter.reports[0].description.contains(QStringLiteral("letters beyond ASCII kept")));
        // The next run reads the output as the source was read.
        QCOMPARE(utf16WithoutByteOrderMark(expected), encoding);
    }

    // Every file of a dropped folder, images among them, through the command-line tool: only text is written, each
    // binary file is told once on stderr, and neither the exit status nor --check counts it.
    void folderWithImages() {
        // The program names files as the system spells them.
        const QString folder = QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("dropped")));
        // Fixture copies come first in listing order and page.htm last; the checks below depend on
        // that order.
        QStringList sources;
        for (const QString& file : QDir(fixtures + QStringLiteral("/binary")).entryList(QDir::Files)) {
            sources << PathInFolder(folder, file);
            writeFile(sources.last(), readFile(fixtures + QStringLiteral("/binary/") + file));
        }
        sources << PathInFolder(folder, QStringLiteral("page.htm"));
        writeFile(sources.last(), "<P>Text</P>");
        const QString out = QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("dropped-out")));
        QDir().mkpath(out);
        // Every run passes all files after its options; the 30-second wait's result is not
        // checked, and the exit code and decoded output streams are returned.
        const auto run = [&](QStringList arguments) {
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
            process.setProcessEnvironment(environment);
            process.start(QStringLiteral(ORVALUNE_CLI), arguments << sources);
            process.waitForFinished(30000);
            return std::tuple{process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
                              QString::fromLocal8Bit(process.readAllStandardError())};
        };
        const auto [status, output, errors] = run({QStringLiteral("-l"), QStringLiteral("-o"), out});
        // Binary files alone do not make the status fail.
        QCOMPARE(status, 0);
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("page.htm")});
        QCOMPARE(readFile(PathInFolder(out, QStringLiteral("page.htm"))), QByteArray("<p>Text</p>"));
        const QStringList lines = errors.split(u'\n', Qt::SkipEmptyParts);
        // One stderr line per binary file, in argument order; the text file adds none.
        QCOMPARE(lines.size(), sources.size() - 1);
        for (qsizetype k = 0; k < lines.size(); ++k)
            QCOMPARE(lines[k], QStringLiteral("orvalune-cli: %1: not text; it was left alone").arg(sources[k]));
        // Binary files in the dropped folder stay unchanged.
        for (qsizetype k = 0; k + 1 < sources.size(); ++k)
            QCOMPARE(readFile(sources[k]),
                     readFile(fixtures + QStringLiteral("/binary/") + QFileInfo(sources[k]).fileName()));

        // The first run wrote to another folder, so dropped/page.htm is still uppercase; --check
        // exits with 1 and lists that file alone.
        const auto [checkStatus, checkOutput, checkErrors] = run({QStringLiteral("-l"), QStringLiteral("--check")});
        QCOMPARE(checkStatus, 1);
        QCOMPARE(checkOutput, sources.last() + u'\n');
    }

    void refusedEncoding() {
        RecordingReporter reporter;
        ConversionOutcome outcome = ConversionOutcome::Converted;
        // The ISO-2022-KR escapes and shifts sit inside the b element.
        QCOMPARE(convert("<meta charset=iso-2022-kr><b>\x1B$)C\x0E!!\x0F</b>", CaseMode::Upper, reporter, &outcome),
                 missingFile);
        QCOMPARE(outcome, ConversionOutcome::NotConverted);
        QCOMPARE(reporter.reports.size(), 1);
        QVERIFY(reporter.reports[0].description.contains(QStringLiteral("ISO-2022-KR")));
    }

    void singleByteCodePages() {
        // Greek: ή (DE) and ώ (FE) are two letters, not one's cases; 0xAE is unassigned.
        const ByteMap& lowerGreek = byteCaseMap(QStringLiteral("iso-8859-7"), TagCase::Lower);
        const ByteMap& upperGreek = byteCaseMap(QStringLiteral("iso-8859-7"), TagCase::Upper);
        QCOMPARE(lowerGreek[0xDE], 0xDE);
        QCOMPARE(upperGreek[0xDE], 0xB9);
        QCOMPARE(upperGreek[0xAE], 0xAE);
        // Hebrew has no case.
        const ByteMap& lowerHebrew = byteCaseMap(QStringLiteral("windows-1255"), TagCase::Lower);
        for (int b = 0xE0; b <= 0xFA; ++b)
            QCOMPARE(lowerHebrew[b], std::uint8_t(b));
        // Baltic pairs: Ą (C0) and ą (E0).
        QCOMPARE(byteCaseMap(QStringLiteral("windows-1257"), TagCase::Lower)[0xC0], 0xE0);
        // latin1 is a label for windows-1252 (see labels), where ÿ (FF) uppers to Ÿ at 9F.
        QCOMPARE(byteCaseMap(QStringLiteral("latin1"), TagCase::Upper)[0xFF], 0x9F);
        QVERIFY(isSingleByteCodePage(QStringLiteral("windows-1253")));
        QVERIFY(isSingleByteCodePage(QStringLiteral("iso-8859-16")));
        // x-sjis is a Shift_JIS label, a multi-byte encoding.
        QVERIFY(!isSingleByteCodePage(QStringLiteral("x-sjis")));
    }
};

// A main without a GUI application; the .moc include is needed because the Q_OBJECT class is
// declared in this file.
QTEST_GUILESS_MAIN(EncodingsTest)
#include "tst_encodings.moc"
