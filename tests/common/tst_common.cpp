/*
 * Checks the shared helpers with fixed inputs and QTest data rows: error reports and a Procedure
 * that keeps going after a failed step, line-break conversion, separator folding and path
 * splitting, file queries and attributes, the conversion of file names to text and back without
 * losing bytes, the settings store, the window title and the home-page draw. FakePrompts and
 * RecordingReporter collect what would be shown or reported, so each test reads it back and
 * compares. Files the tests create live in QTemporaryDir folders. Tests that depend on the
 * platform check Platform or the kernel type, then skip or add rows.
 */
#include "common/appearance.h"
#include "common/errorreport.h"
#include "common/fileattributes.h"
#include "common/filenames.h"
#include "common/homepage.h"
#include "common/linebreaks.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/product.h"
#include "common/settings.h"
#include "fakeprompts.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

// Each private slot is one test; a slot ending in _data fills the rows that the slot of the same
// name without that ending runs once per row.
class TestCommon : public QObject {
    Q_OBJECT
private slots:
    void errorReportText();
    void lineFeeds_data();
    void lineFeeds();
    void procedureGoesOnAfterAFailedStep();
    void testsAndLoopsContinueAsDesigned();
    void reporterShowsWarningBox();

    void normalizeSeparators_data();
    void normalizeSeparators();
    void fileNameAndFolderOf_data();
    void fileNameAndFolderOf();
    void pathInFolder();
    void pathQueries();
    void attributes();
    void desktopFolderWithSlash();
    void namesAsText_data();
    void namesAsText();
    void everyNameComesBack();
    void pathQueriesOnNamesThatAreNotUtf8();

    void settingsStore();
    void unwritableSettingsFail();
    void corruptSettingsStillWork();

    void applicationTitle_data();
    void applicationTitle();
    void homePageOpensOnlyForSeven();
};

void TestCommon::errorReportText() {
    const QString text = composeErrorReport(QStringLiteral("Invalid procedure call or argument"),
                                            QStringLiteral("in Orvalune2021/08/31.ChangeCase.ChangeTagCase "), 150);
    QCOMPARE(text, QStringLiteral("Invalid procedure call or argument\r\n"
                                  "in Orvalune2021/08/31.ChangeCase.ChangeTagCase at line 150\r\r"
                                  "Please email screenshot of this message to ") +
                       Product::supportEmail);
    QCOMPARE(text.split(QLatin1Char('\r')).size(), 4); // three lines on screen, an empty one before the last
}

// The rows fix how CRs and LFs are counted: a CR directly followed by LF is one break, and any
// other CR or LF is one break of its own.
void TestCommon::lineFeeds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lines");
    QTest::newRow("pair") << "a\r\nb"
                          << "a\nb";
    QTest::newRow("lone return") << "a\rb"
                                 << "a\nb";
    QTest::newRow("two returns are two breaks") << "a\r\rb"
                                                << "a\n\nb";
    // LF then CR is not read as a pair, so it gives two breaks.
    QTest::newRow("line feed then return") << "a\n\rb"
                                           << "a\n\nb";
    // Only CR followed by LF is a pair, so the first CR stands alone: one break for it and one for
    // the pair.
    QTest::newRow("return, pair") << "a\r\r\nb"
                                  << "a\n\nb";
    QTest::newRow("at the ends") << "\ra\r\n"
                                 << "\na\n";
    QTest::newRow("none") << "a b"
                          << "a b";
}

void TestCommon::lineFeeds() {
    QFETCH(QString, text);
    QFETCH(QString, lines);
    QCOMPARE(withLineFeeds(text), lines);
}

// Procedure::step runs each lambda in turn; a step that throws is reported with its number, and
// the run goes on with the next step.
void TestCommon::procedureGoesOnAfterAFailedStep() {
    RecordingReporter reporter;
    Procedure p(reporter, QStringLiteral("in X.Y.Z "));
    QStringList ran;
    p.step(148, [&] { ran << "148"; });
    p.step(150, [&] { throw Failure(QStringLiteral("first")); });
    p.step(152, [&] { ran << "152"; });
    p.step(154, [&] { throw std::runtime_error("second"); });
    p.step(156, [&] { ran << "156"; });

    QCOMPARE(ran, (QStringList{"148", "152", "156"}));
    // Only the two throwing steps reach the reporter; steps that succeed leave no trace.
    QCOMPARE(reporter.steps(), (QList<int>{150, 154}));
    QCOMPARE(reporter.reports[0].description, QStringLiteral("first"));
    // A std::runtime_error is reported with the text it was built with, just as a Failure is
    // reported with its description.
    QCOMPARE(reporter.reports[1].description, QStringLiteral("second"));
    // The location given to the Procedure reaches the report unchanged, trailing space included.
    QCOMPARE(reporter.reports[0].location, QStringLiteral("in X.Y.Z "));
}

void TestCommon::testsAndLoopsContinueAsDesigned() {
    RecordingReporter reporter;
    Procedure p(reporter, QStringLiteral("in X "));
    // A test that cannot be answered is reported and holds not: what it guards does not happen.
    QVERIFY(!p.test(100, []() -> bool { throw Failure(QStringLiteral("boom")); }));
    // An exception that is not a Failure, here std::bad_alloc, is caught and reported the same
    // way.
    QVERIFY(!p.test(101, []() -> bool { throw std::bad_alloc(); }));
    // A plain false is an answer, not a failure: test returns false but nothing is reported, which
    // is why 102 is missing from the list below.
    QVERIFY(!p.test(102, [] { return false; }));
    QVERIFY(p.test(103, [] { return true; }));
    // A failed advance leaves the loop.
    int passes = 0;
    int i = 0;
    // advance succeeds on the first two passes. On the third the lambda throws, advance reports
    // 104 and returns false, and the loop breaks after three passes.
    while (true) {
        ++passes;
        if (!p.advance(104, [&] {
                if (++i == 3)
                    throw Failure(QStringLiteral("advance"));
                return true;
            }))
            break;
    }
    QCOMPARE(passes, 3);
    // A step that leaves a value keeps the earlier one on failure.
    QString kept = QStringLiteral("earlier");
    auto produce = []() -> QString { throw Failure(QStringLiteral("no")); };
    // produce throws before the assignment runs, so kept is never touched; step reports 106 and
    // returns normally.
    p.step(106, [&] { kept = produce(); });
    QCOMPARE(kept, QStringLiteral("earlier"));
    // Steps 102 and 103 are absent because their tests answered without throwing, and 104 appears
    // once for the single failed advance.
    QCOMPARE(reporter.steps(), (QList<int>{100, 101, 104, 106}));
}

void TestCommon::reporterShowsWarningBox() {
    // FakePrompts collects each message, so the test can read its style, title and text.
    FakePrompts prompts;
    PromptErrorReporter reporter(prompts);
    reporter.report(QStringLiteral("Disk full."), QStringLiteral("in A.B "), 154);
    QCOMPARE(prompts.messages.size(), 1);
    QCOMPARE(prompts.messages[0].style, MessageStyle::Warning);
    QCOMPARE(prompts.messages[0].title, QStringLiteral("Application Error"));
    QVERIFY(prompts.messages[0].text.startsWith(QStringLiteral("Disk full.\r\nin A.B at line 154\r\r")));
}

// normalizeSeparators(path, separator, leading) folds runs of the separator. A leading run of any
// length comes out as exactly `leading` separators; inside the path a run of two becomes one, and
// runs of three or four become two. Each row gives the result for a backslash with two leading,
// and, after swapping to slashes, for a slash with one leading.
void TestCommon::normalizeSeparators_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QString>("linux");
    QTest::newRow("plain") << "C:\\a\\b.htm"
                           << "C:\\a\\b.htm"
                           << "C:\\a\\b.htm";
    QTest::newRow("doubled in the middle") << "C:\\a\\\\b.htm"
                                           << "C:\\a\\b.htm"
                                           << "C:\\a\\b.htm";
    QTest::newRow("three become two") << "C:\\a\\\\\\b"
                                      << "C:\\a\\\\b"
                                      << "C:\\a\\\\b";
    QTest::newRow("four become two") << "a\\\\\\\\b"
                                     << "a\\\\b"
                                     << "a\\\\b";
    // A single leading separator is raised to two on the Windows side and kept as one on the Linux
    // side.
    QTest::newRow("single leading") << "\\server"
                                    << "\\\\server"
                                    << "\\server";
    QTest::newRow("leading run") << "\\\\\\\\server\\\\share"
                                 << "\\\\server\\share"
                                 << "\\server\\share";
    // A path made only of separators is all leading run, so it becomes two or one.
    QTest::newRow("only separators") << "\\\\\\"
                                     << "\\\\"
                                     << "\\";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    // A doubled separator after the drive is folded like any other inner pair.
    QTest::newRow("root joined") << "C:\\\\a.htm"
                                 << "C:\\a.htm"
                                 << "C:\\a.htm";
}

void TestCommon::normalizeSeparators() {
    QFETCH(QString, path);
    QFETCH(QString, windows);
    QFETCH(QString, linux);
    QCOMPARE(::normalizeSeparators(path, u'\\', 2), windows);
    // The Linux flavour is the same function over "/".
    auto slashes = [](QString s) { return s.replace(QLatin1Char('\\'), QLatin1Char('/')); };
    QCOMPARE(::normalizeSeparators(slashes(path), u'/', 1), slashes(linux));
    // The native flavour is one of the two.
    if (Platform::separator == u'\\')
        QCOMPARE(NormalizeBackslashes(path), windows);
    else
        QCOMPARE(NormalizeBackslashes(slashes(path)), slashes(linux));
}

// Written with "/", tested with the native separator.
void TestCommon::fileNameAndFolderOf_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::newRow("folders") << "/site/docs/index.html"
                             << "index.html"
                             << "/site/docs";
    // A name with no folder yields "." as its folder, and so does the empty path below.
    QTest::newRow("bare name") << "index.html"
                               << "index.html"
                               << ".";
    // With a trailing separator the name part is empty, and the folder loses that separator.
    QTest::newRow("trailing separator") << "/site/docs/"
                                        << ""
                                        << "/site/docs";
    QTest::newRow("empty") << ""
                           << ""
                           << ".";
    // A file in the root gets the root's separator as its folder, not an empty string.
    QTest::newRow("root file") << "/a.htm"
                               << "a.htm"
                               << "/";
    // These rows are added only where the native separator is a backslash.
    if (Platform::separator == u'\\') {
        // "C:" alone would be the drive's current folder.
        QTest::newRow("drive root file") << "C:/a.htm"
                                         << "a.htm"
                                         << "C:/";
        // Windows reads "/" as its separator too, as users may type it.
        QTest::newRow("both separators") << "C:/site\\docs/index.html"
                                         << "index.html"
                                         << "C:/site\\docs";
    }
}

void TestCommon::fileNameAndFolderOf() {
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, folder);
    QCOMPARE(FileNameOf(QDir::toNativeSeparators(path)), name);
    QCOMPARE(FolderOf(QDir::toNativeSeparators(path)), QDir::toNativeSeparators(folder));
    // FileNameOf also gets the path as written, with "/", and must give the same name; FolderOf is
    // only checked on the native form.
    QCOMPARE(FileNameOf(path), name);
}

void TestCommon::pathInFolder() {
    const QString site = QDir::toNativeSeparators(QStringLiteral("/site"));
    // PathInFolder puts one separator between folder and name, and adds none when the folder
    // already ends in one; the root folder is included in this.
    QCOMPARE(PathInFolder(site, QStringLiteral("a.htm")), QDir::toNativeSeparators(QStringLiteral("/site/a.htm")));
    QCOMPARE(PathInFolder(site + Platform::separator, QStringLiteral("a.htm")),
             QDir::toNativeSeparators(QStringLiteral("/site/a.htm")));
    QCOMPARE(PathInFolder(QString(Platform::separator), QStringLiteral("a.htm")),
             QDir::toNativeSeparators(QStringLiteral("/a.htm")));
}

void TestCommon::pathQueries() {
    // QTemporaryDir removes its folder and everything in it when it goes out of scope.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.htm"));
    writeFile(file, {});
    const QString missing = dir.filePath(QStringLiteral("missing"));

    QVERIFY(PathExists(file));
    QVERIFY(PathExists(dir.path()));
    QVERIFY(!PathExists(missing));
    // An empty path is reported as not existing.
    QVERIFY(!PathExists(QString()));

    // IsFolder has three answers: true, false, or std::nullopt when nothing is there or the path
    // is empty. A trailing separator is accepted.
    QCOMPARE(IsFolder(dir.path()), std::optional<bool>(true));
    QCOMPARE(IsFolder(dir.path() + QLatin1Char('/')), std::optional<bool>(true));
    QCOMPARE(IsFolder(file), std::optional<bool>(false));
    QCOMPARE(IsFolder(missing), std::nullopt);
    QCOMPARE(IsFolder(QString()), std::nullopt);
    QVERIFY(IsFolder(missing) != true); // how callers read it
}

void TestCommon::attributes() {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("plain.htm")), {});
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // With only the owner-read permission the file reports 33, one more than the 32 of the plain
    // file in pathQueriesOnNamesThatAreNotUtf8.
    QFile::setPermissions(dir.filePath(QStringLiteral("plain.htm")), QFile::ReadOwner);
    QCOMPARE(FileAttributes(dir.filePath(QStringLiteral("plain.htm"))), std::optional<int>(33));
    // A folder reports 16 and a missing path std::nullopt, so a caller can tell "no attributes"
    // apart from a value.
    QCOMPARE(FileAttributes(dir.filePath(QStringLiteral("folder"))), std::optional<int>(16));
    QCOMPARE(FileAttributes(dir.filePath(QStringLiteral("none"))), std::nullopt);

    if (QSysInfo::kernelType() == QLatin1String("winnt"))
        QSKIP("On Windows hidden and reparse point are what the file system keeps, not a leading dot or a link "
              "(QFile::link makes a shortcut there)");
    writeFile(dir.filePath(QStringLiteral(".hidden")), {});
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".dotfolder")));
    // QFile::link makes a symbolic link named "linked" to the dot folder. Its value adds 1024 to
    // the folder's 16 and takes nothing from the target's leading dot.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral(".dotfolder")), dir.filePath(QStringLiteral("linked"))));
    // A leading dot adds 2: 34 for a file, 18 for a folder.
    QCOMPARE(FileAttributes(dir.filePath(QStringLiteral(".hidden"))), std::optional<int>(34));
    QCOMPARE(FileAttributes(dir.filePath(QStringLiteral(".dotfolder"))), std::optional<int>(18));
    QCOMPARE(FileAttributes(dir.filePath(QStringLiteral("linked"))), std::optional<int>(16 | 1024));
}

// Every name read from the system is text that gives its bytes back: UTF-8 as it is, each other byte escaped alone.
void TestCommon::namesAsText_data() {
    QTest::addColumn<QByteArray>("native");
    QTest::addColumn<QString>("text");
    // The escape for byte b is the single code unit 0xDC00 + b, so 0xE9 becomes U+DCE9. Each
    // escaped byte in these rows is 0x80 or above, so their escapes fall between U+DC80 and
    // U+DCFF.
    const auto escape = [](uchar byte) { return QString(QChar(char16_t(0xDC00 + byte))); };
    QTest::newRow("ASCII") << QByteArray("page.htm") << "page.htm";
    QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9 \xE5\x86\x99") << QStringLiteral("caf\u00E9 \u5199");
    // U+10080 is the pair D800 DC80, whose low half looks like an escape of its own.
    QTest::newRow("four bytes, low half in the escape range")
        << QByteArray("\xF0\x90\x82\x80") << QString::fromUcs4(U"\U00010080");
    // A decoder that drops a leading byte-order mark would read this as another file's name.
    QTest::newRow("leading byte-order mark")
        << QByteArray("\xEF\xBB\xBF") + "bom.htm" << QStringLiteral("\uFEFFbom.htm");
    // A Latin-1 byte with no continuation byte after it is not UTF-8, so that byte alone is
    // escaped and the ASCII around it is kept.
    QTest::newRow("Latin-1 letter") << QByteArray("caf\xE9.htm") << "caf" + escape(0xE9) + ".htm";
    QTest::newRow("a lone 0xFF") << QByteArray("\xFF") << escape(0xFF);
    // When a sequence breaks, each of its bytes is escaped separately, and the byte that broke it,
    // here "(", is read on its own.
    QTest::newRow("a sequence broken mid-name")
        << QByteArray("a\xC3(b\xE5\x86.htm") << "a" + escape(0xC3) + "(b" + escape(0xE5) + escape(0x86) + ".htm";
    QTest::newRow("cut short at the end")
        << QByteArray("x\xF0\x9F\x98") << "x" + escape(0xF0) + escape(0x9F) + escape(0x98);
    // An overlong form is refused even though its bits would decode, so both bytes are escaped.
    QTest::newRow("overlong") << QByteArray("\xC0\xAF") << escape(0xC0) + escape(0xAF);
    // U+DC80 itself written as UTF-8 would be: no UTF-8, so three bytes, not the escape of 0x80.
    QTest::newRow("an escape's own code point as bytes")
        << QByteArray("\xED\xB2\x80") << escape(0xED) + escape(0xB2) + escape(0x80);
    // A four-byte form past U+10FFFF is not accepted, so each of its four bytes is escaped.
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80")
                                   << escape(0xF4) + escape(0x90) + escape(0x80) + escape(0x80);
}

void TestCommon::namesAsText() {
    QFETCH(QByteArray, native);
    QFETCH(QString, text);
    // Both directions must hold: textName gives the expected text, and nativeName turns that text
    // back into the same bytes.
    QCOMPARE(textName(native), text);
    QCOMPARE(nativeName(text), native);
}

// Random bytes, weighted to the bytes UTF-8 is made of, come back whole; those that are UTF-8 read as Qt reads them.
void TestCommon::everyNameComesBack() {
    // The fixed seed makes the 20000 rounds the same on every run, so a failure repeats.
    QRandomGenerator random(24);
    const char pieces[] = {'a', '/', '\x80', '\xBF', '\xC2', '\xDF', '\xE0', '\xED', '\xEF', '\xF0', '\xF4', '\xFF'};
    for (int round = 0; round < 20000; ++round) {
        QByteArray native;
        // bounded(8) gives 0 to 7 and the loop counts down to 0 inclusive, so each name is 1 to 8
        // bytes long; half of its bytes come from pieces and half from all 256 values.
        for (int i = int(random.bounded(8)); i >= 0; --i)
            native += random.bounded(2) ? pieces[random.bounded(int(sizeof pieces))] : char(random.bounded(256));
        const QString text = textName(native);
        QCOMPARE(nativeName(text), native);
        const QString utf8 = QString::fromUtf8(native);
        // textName must match Qt only where Qt's decoding gives the bytes back unchanged, that is
        // on valid UTF-8; elsewhere Qt puts replacement characters where textName puts escapes.
        if (utf8.toUtf8() == native)
            QCOMPARE(text, utf8);
    }
    // A lone surrogate that is no escape, typed rather than read, has no name of its own: its three bytes.
    QCOMPARE(nativeName(QString(QChar(0xD800))), QByteArray("\xED\xA0\x80"));
}

// The path queries hand a name's bytes to the system as they came, so a name that is not UTF-8 is found, and a
// name with the replacement character in its place is another file.
void TestCommon::pathQueriesOnNamesThatAreNotUtf8() {
    // A name can hold bytes that are not UTF-8 only where Platform::namesAreBytes is set.
    if (!Platform::namesAreBytes)
        QSKIP("names are UTF-16 here");
    QTemporaryDir dir;
    // The guard is declared after dir, so it runs first on exit, and removeTree clears the tree
    // before QTemporaryDir removes its folder.
    const auto cleanup = qScopeGuard([&] { removeTree(dir.path()); });
    // makeTree takes raw byte names: a folder named "caf" plus byte 0xE9, holding a file named
    // byte 0xFF plus ".htm" with content "x".
    makeTree(dir.path(), {TreeEntry(QByteArray("caf\xE9/\xFF.htm"), "x")});
    const std::filesystem::path base(QFile::encodeName(dir.path()).toStdString());
    // The target is relative, so it resolves inside the same folder; the next link points at a
    // name that does not exist.
    std::filesystem::create_symlink("\xFF.htm", base / "caf\xE9" / "link\xE9");
    std::filesystem::create_symlink("gone\xE9", base / "caf\xE9" / "dangling");
    // Each foreign byte is written as its escape, 0xE9 as U+DCE9 and 0xFF as U+DCFF, which is the
    // text textName gives for those names.
    const QString folder = dir.path() + QStringLiteral("/caf") + QChar(0xDCE9);
    const QString file = folder + u'/' + QChar(0xDCFF) + QStringLiteral(".htm");

    QVERIFY(PathExists(file));
    QVERIFY(!PathExists(dir.path() + QStringLiteral("/caf\uFFFD")));
    QCOMPARE(IsFolder(folder), std::optional<bool>(true));
    QCOMPARE(FileAttributes(file), std::optional<int>(32));
    const QString link = folder + QStringLiteral("/link") + QChar(0xDCE9);
    QVERIFY(IsSymbolicLink(link));
    QVERIFY(!IsSymbolicLink(file));
    // The link resolves to the file with its escapes kept. The expected path is built on the
    // canonical form of the temporary folder, not on dir.path().
    QCOMPARE(CanonicalPath(link), CanonicalPath(dir.path()) + QStringLiteral("/caf") + QChar(0xDCE9) + u'/' +
                                      QChar(0xDCFF) + QStringLiteral(".htm"));
    // For a relative link, LinkTarget gives the absolute, canonical path of the target.
    QCOMPARE(LinkTarget(link), CanonicalPath(file));
    // For a dangling link CanonicalPath returns an empty string, while LinkTarget still gives the
    // absolute path of the missing target, escape included.
    QCOMPARE(CanonicalPath(folder + QStringLiteral("/dangling")), QString());
    QCOMPARE(LinkTarget(folder + QStringLiteral("/dangling")), folder + QStringLiteral("/gone") + QChar(0xDCE9));
}

void TestCommon::desktopFolderWithSlash() {
    // As the system spells it, whatever Qt's own spelling.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QCOMPARE(DesktopFolderWithSlash(), QDir::toNativeSeparators(desktop) + Platform::separator);
    // Where the separator is a backslash, the default output folder must hold no forward slash.
    QVERIFY(Platform::separator == u'/' || !DefaultOutputFolder().contains(u'/'));
    // For the id 12345 SpecialFolderPath returns an empty string and does not throw.
    QCOMPARE(SpecialFolderPath(12345), QString());
}

void TestCommon::settingsStore() {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("settings.conf"));
    {
        SettingsStore store(ini);
        // A key never written reads as its default, and for the extension that default is "htm".
        QCOMPARE(store.read(Settings::extension), QStringLiteral("htm"));
        QVERIFY(!store.contains(Settings::outputFolder));
        // An empty value is still stored: contains turns true, and the read below gives the empty
        // string, not the default passed in.
        store.write(Settings::outputFolder, QString());
        store.write(Settings::lastFolder, QStringLiteral("/site/a b"));
    }
    // Written through at once: a second store sees it without the first being flushed at exit.
    SettingsStore again(ini);
    QVERIFY(again.contains(Settings::outputFolder));
    QCOMPARE(again.read(Settings::outputFolder, QStringLiteral("default")), QString());
    QCOMPARE(again.read(Settings::lastFolder, QString()), QStringLiteral("/site/a b"));

    // The keys are written under one named group in the INI file.
    QVERIFY(readFile(ini).contains("[Orvalune]"));

    // Written by hand without quotes, a list with commas is read back as one list, not as nothing.
    writeFile(ini, "[Orvalune]\nNames%20To%20Keep=*ngIf, Foo\n");
    QCOMPARE(SettingsStore(ini).read(Settings::namesToKeep), QStringLiteral("*ngIf, Foo"));
}

void TestCommon::unwritableSettingsFail() {
    QTemporaryDir dir;
    // A folder where the file should be cannot be written, even by root.
    const QString ini = dir.filePath(QStringLiteral("store.conf"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("store.conf")));
    // Opening the store does not fail; only the write throws Failure.
    SettingsStore store(ini);
    QVERIFY_THROWS_EXCEPTION(Failure, store.write(Settings::extension, QStringLiteral("txt")));
}

void TestCommon::corruptSettingsStillWork() {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("corrupt.conf"));
    // The explicit length keeps the leading zero byte, where a QByteArray built from a bare char
    // pointer would stop.
    writeFile(ini, QByteArray("\0\xff[Orva\nlune]\n=== \x01garbage\n[Orvalune]\nExtension=txt\nno equals sign\n", 62));
    SettingsStore store(ini);
    // The group and key that follow the damaged lines are still found.
    QCOMPARE(store.read(Settings::extension), QStringLiteral("txt"));
    // A key that is absent from the damaged file falls back to the default passed in.
    QCOMPARE(store.read(Settings::lastFolder, QStringLiteral("default")), QStringLiteral("default"));
    store.write(Settings::lastFolder, QStringLiteral("/site"));
    // Writing into the damaged file works, and a fresh store reads the value back.
    QCOMPARE(SettingsStore(ini).read(Settings::lastFolder, QString()), QStringLiteral("/site"));
}

// applicationTitleFor drops the last blank-separated word of any name that has a blank, and drops
// a second word when the name is long, as the fifty-character row shows.
void TestCommon::applicationTitle_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("no blank stays whole") << "Orvalune"
                                          << "Orvalune";
    QTest::newRow("short name still loses its last word") << "Orvalune Tag Case"
                                                          << "Orvalune Tag";
    // 50 characters: last blank at 45, the one before at 36: two cuts leave the first 35.
    const QString fifty = QString(35, 'a') + ' ' + QString(8, 'b') + ' ' + QString(5, 'c');
    QTest::newRow("two cuts") << fifty << QString(35, 'a');
}

void TestCommon::applicationTitle() {
    QFETCH(QString, name);
    QFETCH(QString, title);
    QCOMPARE(applicationTitleFor(name), title);
}

void TestCommon::homePageOpensOnlyForSeven() {
    // Each n from 1 to 100 gets a fresh FakePrompts, so the count of opened links belongs to that
    // draw alone.
    for (int n = 1; n <= 100; ++n) {
        FakePrompts prompts;
        // The middle of each hundredth maps to exactly that n.
        OpenHomePageByChance([n] { return (n - 0.5) / 100.0; }, prompts);
        // Only the draw for 7, (7 - 0.5) / 100 = 0.065, opens a link; the other 99 draws open
        // nothing.
        QCOMPARE(prompts.openedUrls.size(), n == 7 ? 1 : 0);
        if (n == 7)
            QCOMPARE(prompts.openedUrls.first(), QUrl(Product::homePage));
    }
}

// Runs the test object under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
