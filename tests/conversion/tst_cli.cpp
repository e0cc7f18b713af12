/*
 * Tests the command-line converter end to end by starting it as a separate process inside one
 * shared temporary folder, then checking its exit status, its standard output and error, and the
 * files it leaves behind. Every slot uses the same folder, with the input trees built once in
 * initTestCase. Later slots depend on state that earlier ones leave: QTest runs slots in
 * declaration order, so the code-page setting written in convertsAndReports is still in force for
 * every later run. Small helpers build file trees, snapshot them as sorted text, and read inode
 * numbers so a test can tell a rewritten output from one left alone.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "testfiles.h"

#include <sys/stat.h>

namespace {

// Result of one run of the program; exitCode is -1 when the run timed out or did not exit
// normally, so that case can never match an expected status of 0, 1 or 2.
struct Outcome {
    int exitCode;
    QString out;
    QString err;
};

// Writes each relative path with its content below `root`, making folders as needed.
void makeTree(const QString& root, const QList<std::pair<QString, QByteArray>>& files) {
    for (const auto& [relative, content] : files) {
        writeFile(root + u'/' + relative, content);
    }
}

// Every file below `root` as "relative path: content", sorted.
QStringList treeContents(const QString& root) {
    QStringList entries;
    // Hidden files are included so that backup names or leftover temporary names would show up;
    // Subdirectories makes the walk recursive.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Latin-1 turns every byte into exactly one character, so any bytes compare exactly; the
        // path is relative to root, giving entries such as "docs/index.html: <p>Docs</p>".
        entries.append(QDir(root).relativeFilePath(path) + QStringLiteral(": ") + QString::fromLatin1(readFile(path)));
    }
    // The walk's order depends on the file system, so the entries are sorted case-sensitively; for
    // example "About.HTM" comes before "Blog/..." and "docs/...", which come before "index.html".
    entries.sort();
    return entries;
}

// Returns 0 when stat fails; a file replaced by a new one gets a new inode, while one left
// untouched keeps its inode.
ino_t inodeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

QStringList lines(const QString& text) {
    // SkipEmptyParts drops the empty piece after the final newline, so "a\nb\n" gives two entries
    // and an empty output gives none.
    return text.split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// Each slot runs the real program through run() and reads the results back from m_dir.
class CliTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The user's own settings stay out of reach: the program gets a configuration folder of its own.
    Outcome run(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        // Relative arguments such as "out" or "a/index.html" resolve inside the temporary folder
        // because of this working directory.
        process.setWorkingDirectory(m_dir.path());
        // ORVALUNE_CLI is a string literal supplied by the build: the path of the program under
        // test.
        process.start(QStringLiteral(ORVALUNE_CLI), arguments);
        // A run that takes longer than 30 seconds is reported as exit code -1, with "did not
        // finish" as its error text.
        if (!process.waitForFinished(30000))
            return {-1, {}, QStringLiteral("did not finish")};
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    // A site with what the folder walk must find, skip and order: names sorted regardless of case, a folder's files
    // before its subfolders', a "~" backup, names the wildcard finds but the job list refuses, and the same name in
    // two folders.
    void makeSite() {
        makeTree(m_dir.filePath("site"), {{"index.html", "<HTML><P>Home</P>"},
                                          {"~index.html", "<B>backup</B>"},
                                          {"About.HTM", "<H1>About</H1>"},
                                          {"page.htmlx", "<B>not html</B>"},
                                          {"readme-htm", "<B>no dot</B>"},
                                          {"notes.txt", "<B>notes</B>"},
                                          {"docs/index.html", "<P>Docs</P>"},
                                          {"docs/guide.html", "<A HREF='X'>Guide</A>"},
                                          {"docs/deep/x.htm", "<I>x</I>"},
                                          {"Blog/post.html", "<EM>Post</EM>"}});
        // site2/index.html has the same relative path as site/index.html, so combining the two
        // trees tests the same-name rule.
        makeTree(m_dir.filePath("site2"), {{"index.html", "<P>Second</P>"}});
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QDir dir(m_dir.path());
        // The output folders must exist beforehand, because a missing output folder is a usage
        // error (see the "output folder missing" row).
        for (const char* folder : {"out", "a", "b", "config"})
            QVERIFY(dir.mkpath(QString::fromLatin1(folder)));
        writeFile(m_dir.filePath("a/index.html"), "<HTML><Body>Text</Body>");
        writeFile(m_dir.filePath("b/index.html"), "<P>other</P>");
        // This is the same byte as in the "windows-1251 capital" row; it converts as a letter only
        // under the code page set in convertsAndReports.
        writeFile(m_dir.filePath("a/cyrillic.htm"), "<P TITLE='\xA8'>");
        makeSite();
    }

    // Each row is a wrong command line, which must fail with status 2 before anything is
    // converted.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList();
        QTest::newRow("no case") << QStringList{"-o", "out", "a/index.html"};
        QTest::newRow("both cases") << QStringList{"-u", "-l", "-o", "out", "a/index.html"};
        QTest::newRow("no output folder") << QStringList{"-u", "a/index.html"};
        QTest::newRow("no file") << QStringList{"--upper", "--output", "out"};
        QTest::newRow("unknown option") << QStringList{"-u", "-o", "out", "--frobnicate", "a/index.html"};
        QTest::newRow("output folder missing") << QStringList{"-u", "-o", "nowhere", "a/index.html"};
        QTest::newRow("no jobs") << QStringList{"-u", "-o", "out", "--jobs", "0", "a/index.html"};
        QTest::newRow("jobs not a number") << QStringList{"-u", "-o", "out", "-j", "two", "a/index.html"};
        // The empty string is a separate argument, so the tool sees --ext followed by a value of
        // length zero.
        QTest::newRow("empty extension") << QStringList{"-u", "-o", "out", "--ext", "", "a"};
        QTest::newRow("check with two output folders") << QStringList{"-u", "--check", "-o", "a", "-o", "b", "a"};
    }
    void usageErrors() {
        QFETCH(QStringList, arguments);
        const Outcome outcome = run(arguments);
        QCOMPARE(outcome.exitCode, 2);
        // Usage errors name the program and write nothing to standard output.
        QVERIFY2(outcome.err.contains("orvalune-cli"), qPrintable(outcome.err));
        QCOMPARE(outcome.out, QString());
    }

    void helpAndVersion() {
        const Outcome help = run({"--help"});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.startsWith("Usage: orvalune-cli (-u|--upper|-l|--lower) -o|--output DIR [OPTION...] "
                                    "FILE|FOLDER..."));
        // Each of these strings must appear somewhere in the help text.
        for (const char* documented : {"--keep-tree", "--check", "--jobs N", "--ext EXT", "--quiet", "Exit status:"})
            QVERIFY2(help.out.contains(QLatin1String(documented)), documented);

        // The installed manual page tells of every option the help names.
        QFile manual(QFINDTESTDATA("../../packaging/orvalune-cli.1.in"));
        QVERIFY(manual.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(manual.readAll());
        // This also matches the long options in the usage line, such as "--upper" and "--output",
        // so those must be documented in the manual page too.
        const QRegularExpression longOption(QStringLiteral("--[a-z-]+"));
        for (auto it = longOption.globalMatch(help.out); it.hasNext();) {
            const QString option = it.next().captured();
            // The manual page is roff, where each hyphen is written "\-"; for example
            // "--keep-tree" must appear as "\-\-keep\-tree".
            QVERIFY2(page.contains(QString(option).replace(u'-', QStringLiteral("\\-"))), qPrintable(option));
        }
        QVERIFY(page.contains(".SH \"EXIT STATUS\""));
        const Outcome version = run({"--version"});
        QCOMPARE(version.exitCode, 0);
        // The version output must be exactly one line: the program name and three dot-separated
        // numbers.
        const QRegularExpression versionLine(QStringLiteral("^orvalune-cli \\d+\\.\\d+\\.\\d+\n$"));
        QVERIFY2(versionLine.match(version.out).hasMatch(), qPrintable(version.out));
    }

    // Every file in order, failures reported the window's way and the run going on, the same-name rule, and the code
    // page setting honoured.
    void convertsAndReports() {
        // QSettings writes a space in a key as "%20". The file sits under the XDG_CONFIG_HOME set
        // by run(), and it stays in place for every later slot.
        writeFile(m_dir.filePath("config/Quenbrook.conf"), "[Orvalune]\nCode%20Page=windows-1251\n");
        const Outcome ok = run({"-l", "-o", "out", "a/index.html", "a/cyrillic.htm"});
        QCOMPARE(ok.exitCode, 0);
        QCOMPARE(ok.err, QString());
        QCOMPARE(readFile(m_dir.filePath("out/index.html")), QByteArray("<html><body>Text</body>"));
        // The byte inside the attribute value is lowered according to the windows-1251 setting
        // written above.
        QCOMPARE(readFile(m_dir.filePath("out/cyrillic.htm")), QByteArray("<p title='\xB8'>"));

        const Outcome failed = run({"-u", "-o", "out", "missing.htm", "a/index.html", "b/index.html"});
        QCOMPARE(failed.exitCode, 1);
        // The output holds a's text upper-cased, which shows that b's file did not overwrite it.
        QCOMPARE(readFile(m_dir.filePath("out/index.html")), QByteArray("<HTML><BODY>Text</BODY>"));
        const QString firstReport = QStringLiteral("Could not read \"missing.htm\": No such file or directory.\n"
                                                   "in Orvalune2021/08/31.ChangeCase.ChangeTagCase at line 100\n\n"
                                                   "Please email screenshot of this message to ");
        QVERIFY2(failed.err.startsWith(firstReport), qPrintable(failed.err));
        QVERIFY2(failed.err.contains("ChangeTagCase at line 154\n"), qPrintable(failed.err));
        // Reports end lines with "\n" only.
        QVERIFY(!failed.err.contains('\r'));
    }

    // --check lists what would change in list order, which is the order every run converts in.
    void folderArgumentsInWindowOrder_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("listed");
        // List order: within a folder, files are sorted regardless of case and come before
        // subfolders, which are also sorted regardless of case (Blog before docs). The "~" backup
        // and names such as page.htmlx, readme-htm and notes.txt are left out.
        const QStringList everyHtmlFile{"site/About.HTM",       "site/index.html",      "site/Blog/post.html",
                                        "site/docs/guide.html", "site/docs/index.html", "site/docs/deep/x.htm"};
        QTest::newRow("default extension finds htm and html") << QStringList{"site"} << everyHtmlFile;
        QTest::newRow("trailing separator") << QStringList{"site/"} << everyHtmlFile;
        QTest::newRow("html only") << QStringList{"--ext", "html", "site"}
                                   << QStringList{"site/index.html", "site/Blog/post.html", "site/docs/guide.html",
                                                  "site/docs/index.html"};
        // With "*", readme-htm is listed, but notes.txt, page.htmlx and the "~" backup still are
        // not.
        QTest::newRow("every name, HTML names kept")
            << QStringList{"--ext", "*", "site"}
            << QStringList{"site/About.HTM",       "site/index.html",      "site/readme-htm",     "site/Blog/post.html",
                           "site/docs/guide.html", "site/docs/index.html", "site/docs/deep/x.htm"};
        QTest::newRow("no HTML among the matches") << QStringList{"--ext", "txt", "site"} << QStringList{};
        // A file named on the command line is taken whatever its name; a folder expands in place,
        // at its position among the arguments.
        QTest::newRow("files as given, in argument order")
            << QStringList{"site/notes.txt", "site/docs", "site/~index.html"}
            << QStringList{"site/notes.txt", "site/docs/guide.html", "site/docs/index.html", "site/docs/deep/x.htm",
                           "site/~index.html"};
    }
    void folderArgumentsInWindowOrder() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, listed);
        // Every file in site has an upper-case tag, so under -l each listed file would change.
        const Outcome outcome = run(QStringList{"-l", "--check"} + arguments);
        QCOMPARE(lines(outcome.out), listed);
        // --check exits with 1 when it lists anything and 0 when it lists nothing.
        QCOMPARE(outcome.exitCode, listed.isEmpty() ? 0 : 1);
        QCOMPARE(outcome.err, QString());
    }

    void keepTree() {
        writeFile(m_dir.filePath("single.html"), "<B>Single</B>");
        QVERIFY(QDir(m_dir.path()).mkpath("kept"));
        // In the default mode the whole tag is lowered, including attribute values: HREF='X'
        // becomes href='x'. The excluded names from site are absent here as well.
        const QStringList expected{"About.HTM: <h1>About</h1>",    "Blog/post.html: <em>Post</em>",
                                   "docs/deep/x.htm: <i>x</i>",    "docs/guide.html: <a href='x'>Guide</a>",
                                   "docs/index.html: <p>Docs</p>", "index.html: <html><p>Home</p>",
                                   "single.html: <b>Single</b>"};
        const QStringList arguments{"-l", "--keep-tree", "-o", "kept", "site", "single.html"};
        const Outcome first = run(arguments);
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.err, QString());
        QCOMPARE(treeContents(m_dir.filePath("kept")), expected);

        // Again over the outputs of the first run: each is replaced, nothing else is left beside it.
        writeFile(m_dir.filePath("kept/docs/index.html"), "stale");
        // The same arguments over the existing outputs must rewrite the stale file and leave no
        // extra names, so the tree is identical to the first run's.
        const Outcome again = run(arguments);
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(treeContents(m_dir.filePath("kept")), expected);

        // Two folders with the same relative path still meet the same-name rule.
        const Outcome twoSites = run({"-u", "--keep-tree", "-o", "kept", "site", "site2"});
        // site2/index.html maps to kept/index.html, just like site/index.html, so it is refused
        // and the first one's upper-cased text stays.
        QCOMPARE(twoSites.exitCode, 1);
        QVERIFY2(twoSites.err.contains("Did not convert \"site2/index.html\""), qPrintable(twoSites.err));
        QCOMPARE(readFile(m_dir.filePath("kept/index.html")), QByteArray("<HTML><P>Home</P>"));
    }

    // Without --keep-tree every file of a tree goes into the one folder, so the later of two equal names is refused.
    void flatTreeKeepsTheFirstOfEachName() {
        QVERIFY(QDir(m_dir.path()).mkpath("flat"));
        // In list order, site/index.html comes before site/docs/index.html, so the latter is the
        // one refused. That leaves five outputs, with readme-htm, notes.txt and the backup never
        // taken.
        const Outcome outcome = run({"-u", "-o", "flat", "site"});
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.startsWith("Did not convert \"site/docs/index.html\": its output"),
                 qPrintable(outcome.err));
        QCOMPARE(treeContents(m_dir.filePath("flat")),
                 (QStringList{"About.HTM: <H1>About</H1>", "guide.html: <A HREF='X'>Guide</A>",
                              "index.html: <HTML><P>Home</P>", "post.html: <EM>Post</EM>", "x.htm: <I>x</I>"}));
    }

    // Each row gives file content, the case option(s), and whether --check must report a change.
    void checkDecidesByContent_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("changes");
        QTest::newRow("upper-case tag") << QByteArray("<P>text</P>") << "-l" << true;
        // A ">" inside text does not start a tag, and upper-case text outside tags is not changed
        // by -l.
        QTest::newRow("lower-case tags, upper-case text") << QByteArray("<p>TEXT > MORE</p>") << "-l" << false;
        // Only the final <bR> changes; the tags and comment before it are already lower case.
        QTest::newRow("only the last byte") << QByteArray("<p>t</p><!-- x -->\n<bR>") << "-l" << true;
        // A tag with no closing ">" still counts up to the end of the file, so HREF would be
        // lowered.
        QTest::newRow("unclosed tag runs to the end") << QByteArray("<p>t</p><a\nHREF") << "-l" << true;
        QTest::newRow("upper case already") << QByteArray("<P CLASS='A'>text</P>") << "-u" << false;
        QTest::newRow("empty file") << QByteArray() << "-u" << false;
        // A long s upper-cases to a one-byte S: the streams differ in length from there on.
        QTest::newRow("shorter character") << QByteArray("<p title='\xC5\xBF'>") << "-u" << true;
        QTest::newRow("long s is lower case") << QByteArray("<p title='\xC5\xBF'>") << "-l" << false;
        // A little-endian UTF-16 file with its byte-order mark; the explicit length keeps the zero
        // bytes.
        QTest::newRow("UTF-16 upper-case tag") << QByteArray("\xFF\xFE<\0P\0>\0", 8) << "-l" << true;
        QTest::newRow("UTF-16 lower-case tag") << QByteArray("\xFF\xFE<\0p\0>\0T\0", 10) << "-l" << false;
        QTest::newRow("windows-1251 capital") << QByteArray("<p title='\xA8'>") << "-l" << true;
        // A change past the first piece the file is read in.
        QTest::newRow("change after 1 MiB")
            << QByteArray(1 << 20, 'x') + QByteArray(300, 'y') + QByteArray("<DIV>") << "-l" << true;
        // 1 << 20 is 1,048,576 bytes of 'x', followed by an already lower-case tag.
        QTest::newRow("no change in 1 MiB") << QByteArray(1 << 20, 'x') + QByteArray("<div>") << "-l" << false;
        // With --names-only, the mixed-case attribute values are kept, so nothing changes.
        QTest::newRow("names only: a value would not change")
            << QByteArray("<a href='Page.HTML' title=\"Go\">X</a>") << "-l --names-only" << false;
        QTest::newRow("names only: a name would change") << QByteArray("<a HREF='x'>") << "-l --names-only" << true;
        // Lower-casing the \xC3 would make the text well-formed UTF-8, so only ASCII letters change.
        QTest::newRow("single-byte text stays single-byte") << QByteArray("<p \xC3\xA9\xA9>") << "-l" << false;
        QTest::newRow("single-byte text, ASCII letter changes") << QByteArray("<P \xC3\xA9\xA9>") << "-l" << true;
    }
    void checkDecidesByContent() {
        QFETCH(QByteArray, content);
        QFETCH(QString, mode);
        QFETCH(bool, changes);
        // The same folder and file name are reused for every row, and the file is overwritten each
        // time.
        QVERIFY(QDir(m_dir.path()).mkpath("checked"));
        const QString file = QStringLiteral("checked/page.html");
        writeFile(m_dir.filePath(file), content);
        // The mode is split on spaces, so "-l --names-only" becomes two arguments.
        const Outcome outcome = run(mode.split(u' ') + QStringList{"--check", file});
        QCOMPARE(outcome.exitCode, changes ? 1 : 0);
        QCOMPARE(outcome.out, changes ? file + u'\n' : QString());
        QCOMPARE(outcome.err, QString());
        // --check must leave the checked file's bytes exactly as they were.
        QCOMPARE(readFile(m_dir.filePath(file)), content);
    }

    void namesOnly() {
        QVERIFY(QDir(m_dir.path()).mkpath("names/out"));
        writeFile(m_dir.filePath("names/page.htm"),
                  "<A HREF=\"Page.HTML\" OnClick=\"Go()\">X</A><SVG VIEWBOX=\"0 0 1 1\">");
        const Outcome outcome = run({"-l", "--names-only", "-o", "names/out", "names/page.htm"});
        QCOMPARE(outcome.exitCode, 0);
        // Tag and attribute names are lowered and values are kept, but the expected output spells
        // VIEWBOX as "viewBox" rather than all lower case.
        QCOMPARE(readFile(m_dir.filePath("names/out/page.htm")),
                 QByteArray("<a href=\"Page.HTML\" onclick=\"Go()\">X</a><svg viewBox=\"0 0 1 1\">"));
    }

    void checkWritesNothingAndReportsUnreadable() {
        QVERIFY(QDir(m_dir.path()).mkpath("untouched"));
        // The missing file is reported with the program-name prefix, the six HTML files of site
        // are listed, and the output folder stays empty.
        const Outcome outcome = run({"-l", "--check", "-o", "untouched", "missing.html", "site"});
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(lines(outcome.out).size(), 6);
        QVERIFY2(outcome.err.startsWith("orvalune-cli: Could not read \"missing.html\": No such file or directory."),
                 qPrintable(outcome.err));
        QCOMPARE(treeContents(m_dir.filePath("untouched")), QStringList());
        QCOMPARE(readFile(m_dir.filePath("site/index.html")), QByteArray("<HTML><P>Home</P>"));

        // An unreadable file alone still gives exit status 1, with nothing listed.
        const Outcome unreadableOnly = run({"-l", "--check", "missing.html"});
        QCOMPARE(unreadableOnly.exitCode, 1);
        QCOMPARE(unreadableOnly.out, QString());
    }

    // Many files with failures and same-name refusals spread among them: whatever the number of threads, the
    // reports, their order, the outputs and the exit status are those of one thread.
    void jobsKeepTheOrderOfOneThread() {
        QList<std::pair<QString, QByteArray>> files;
        for (int i = 0; i < 300; ++i) {
            // Every seventh index is named dup.html. The files fall into folders f0 to f29, ten
            // indices each, so each folder gets at least one dup.html; a second one in the same
            // folder overwrites the first.
            const QString name = i % 7 == 0 ? QStringLiteral("dup.html") : QStringLiteral("p%1.html").arg(i);
            files.append(
                {QStringLiteral("f%1/%2").arg(i / 10).arg(name), QStringLiteral("<B>%1</B>").arg(i).toLatin1()});
        }
        makeTree(m_dir.filePath("many"), files);
        // dup.html given on the command line, which becomes the first dup.html that can be read.
        writeFile(m_dir.filePath("dup.html"), "<i>given</i>");
        // The first dup.html cannot be read, so the second is the one written and the later ones are refused.
        const QStringList arguments{"-u", "-o", "jobsout", "gone/dup.html", "dup.html", "many", "missing.htm"};

        QStringList seen;
        Outcome first;
        for (const char* jobs : {"1", "2", "7", "64"}) {
            // The output folder is emptied before each run, so the snapshot shows only what that
            // run wrote.
            QDir(m_dir.filePath("jobsout")).removeRecursively();
            QVERIFY(QDir(m_dir.path()).mkpath("jobsout"));
            const Outcome outcome = run(QStringList{"--quiet", "--jobs", jobs} + arguments);
            const QStringList contents = treeContents(m_dir.filePath("jobsout"));
            // The single-thread run (jobs "1") comes first and sets the baseline; the larger job
            // counts must match it exactly.
            if (seen.isEmpty()) {
                first = outcome;
                seen = contents;
                QCOMPARE(outcome.exitCode, 1);
                QCOMPARE(contents.size(), 1 + 300 - 43); // 43 multiples of 7, one dup.html in each of 30 folders
                QVERIFY(contents.contains("dup.html: <I>given</I>"));
                QVERIFY(outcome.err.startsWith("Could not read \"gone/dup.html\""));
                QCOMPARE(outcome.err.count("Did not convert"), 30);
                QVERIFY(outcome.err.contains("Did not convert \"many/f0/dup.html\""));
                // Refusals are reported in list order, and the failure for missing.htm, the last
                // argument, comes after the one for the last folder.
                QVERIFY(outcome.err.indexOf("many/f29/dup.html") < outcome.err.indexOf("missing.htm"));
                continue;
            }
            QCOMPARE(outcome.exitCode, first.exitCode);
            QCOMPARE(outcome.err, first.err);
            QCOMPARE(contents, seen);
        }
    }

    // A run over earlier outputs: an output that already holds the new bytes is left as it is (the same file, no
    // write), any other is replaced whole, also when only its bytes and not its size differ, and also when the new
    // output is too large to be held for the comparison.
    void rerunOverExistingOutputs_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<bool>("leftAlone");
        QTest::newRow("identical") << QByteArray("<P>same</P>") << QByteArray("<p>same</p>") << true;
        QTest::newRow("same size, other bytes") << QByteArray("<P>same</P>") << QByteArray("<p>sane</p>") << false;
        QTest::newRow("shorter") << QByteArray("<P>same</P>") << QByteArray("<p>s") << false;
        QTest::newRow("empty source") << QByteArray() << QByteArray() << true;
        // 3 << 19 is 1,572,864 bytes of 'x', followed by an upper-case tag.
        const QByteArray large = QByteArray(3 << 19, 'x') + "<DIV>";
        QTest::newRow("large output over a small one") << large << QByteArray("<div>") << false;
        QTest::newRow("small output over a large one") << QByteArray("<DIV>") << large << false;
    }
    void rerunOverExistingOutputs() {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, existing);
        QFETCH(bool, leftAlone);
        // mkpath succeeds when the folders already exist, so every row reuses them.
        QVERIFY(QDir(m_dir.path()).mkpath("rerun/in"));
        QVERIFY(QDir(m_dir.path()).mkpath("rerun/out"));
        writeFile(m_dir.filePath("rerun/in/page.html"), source);
        writeFile(m_dir.filePath("rerun/out/page.html"), existing);
        const ino_t before = inodeOf(m_dir.filePath("rerun/out/page.html"));
        const Outcome outcome = run({"-l", "-o", "rerun/out", "rerun/in/page.html"});
        QCOMPARE(outcome.exitCode, 0);
        // The sources hold only ASCII, so the expected output is simply the source lowered byte by
        // byte.
        QVERIFY(readFile(m_dir.filePath("rerun/out/page.html")) == source.toLower());
        // The inode stays the same only when the existing output was already right and was left in
        // place.
        QCOMPARE(inodeOf(m_dir.filePath("rerun/out/page.html")) == before, leftAlone);
        // After the run, the output folder holds only page.html: no temporary or spare names
        // remain.
        QCOMPARE(QDir(m_dir.filePath("rerun/out")).entryList(QDir::Files | QDir::Hidden), QStringList{"page.html"});
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
