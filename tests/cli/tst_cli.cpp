#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "childsignal.h"
#include "mountedimage.h"
#include "testfiles.h"
#include "unprivileged.h"

#include <cctype>
#include <cerrno>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Outcome {
    int exitCode;
    QString out;
    QString err;
    QByteArray outBytes; // standard output as it came, for names that are not text
};

// Every file below `root` as "relative path: content", sorted.
QStringList treeContents(const QString& root) {
    QStringList entries;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries.append(QDir(root).relativeFilePath(path) + QStringLiteral(": ") + QString::fromLatin1(readFile(path)));
    }
    entries.sort();
    return entries;
}

ino_t inodeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

QStringList lines(const QString& text) {
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// A shell word that gives `bytes` as they are, also bytes no text can carry.
QString shellWord(const QByteArray& bytes) {
    QString format;
    for (const char byte : bytes) {
        if (std::isalnum(uchar(byte)) || QByteArrayView("/._-").contains(byte))
            format += QLatin1Char(byte);
        else
            format += QStringLiteral("\\%1").arg(uint(uchar(byte)), 3, 8, QLatin1Char('0'));
    }
    return QStringLiteral("\"$(printf '%1')\"").arg(format);
}

} // namespace

class CliTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The user's own settings stay out of reach: the program gets a configuration folder of its own.
    Outcome run(const QStringList& arguments, const QByteArray& input = {}) {
        return runProgram(QStringLiteral(ORVALUNE_CLI), arguments, input);
    }

    // Through the shell, for arguments that are bytes rather than text: "$CLI" stands for the program.
    Outcome runShell(const QString& command, const QByteArray& input = {}) {
        return runProgram(QStringLiteral("/bin/sh"), {"-c", command, QStringLiteral(ORVALUNE_CLI)}, input);
    }

    // strace makes the system calls named fail as told ("unlinkat:error=EIO:when=2+").
    static bool canInject() {
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        return !strace.isEmpty() && QProcess::execute(strace, {"-o", "/dev/null", "true"}) == 0;
    }
    // LeakSanitizer stops the process through ptrace at its end, which strace holds already.
    static QString sanitizerUnderTrace() {
        const QByteArray options = qgetenv("ASAN_OPTIONS");
        return QStringLiteral("ASAN_OPTIONS=") + QString::fromLocal8Bit(options) + (options.isEmpty() ? "" : ":") +
               QStringLiteral("detect_leaks=0");
    }
    Outcome runInjected(const QStringList& injections, const QStringList& arguments) {
        QStringList traced{"-f", "-qq", "-o", "/dev/null"};
        QStringList calls;
        for (const QString& injection : injections) {
            traced << "-e"
                   << "inject=" + injection;
            calls << injection.section(u':', 0, 0);
        }
        traced << "-E" << sanitizerUnderTrace() << "-e"
               << "trace=" + calls.join(u',') << "--" << QStringLiteral(ORVALUNE_CLI);
        return runProgram(QStandardPaths::findExecutable(QStringLiteral("strace")), traced + arguments, {});
    }

    Outcome runProgram(const QString& program, const QStringList& arguments, const QByteArray& input) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_dir.path());
        environment.insert(QStringLiteral("CLI"), QStringLiteral(ORVALUNE_CLI));
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        // Standard input is never a terminal here, so it always ends.
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(30000))
            return {-1, {}, QStringLiteral("did not finish")};
        const QByteArray out = process.readAllStandardOutput();
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromLocal8Bit(out),
                QString::fromLocal8Bit(process.readAllStandardError()), out};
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
        makeTree(m_dir.filePath("site2"), {{"index.html", "<P>Second</P>"}});
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QDir dir(m_dir.path());
        for (const char* folder : {"out", "a", "b", "config"})
            QVERIFY(dir.mkpath(QString::fromLatin1(folder)));
        writeFile(m_dir.filePath("a/index.html"), "<HTML><Body>Text</Body>");
        writeFile(m_dir.filePath("b/index.html"), "<P>other</P>");
        writeFile(m_dir.filePath("a/cyrillic.htm"), "<P TITLE='\xA8'>");
        makeSite();
    }

    // Each usage error is one line and a pointer to --help, status 2; a few refusals before any work share the status
    // but are no usage errors, so they have no pointer.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("usage");
        const auto row = [](const char* name, const QStringList& arguments, const char* told, bool usage = true) {
            QTest::newRow(name) << arguments << QString::fromUtf8(told) << usage;
        };
        const char* oneCase = "orvalune-cli: choose one case: -u (--upper) or -l (--lower)";
        row("nothing", {}, oneCase);
        row("no case", {"-o", "out", "a/index.html"}, oneCase);
        row("both cases", {"-u", "-l", "-o", "out", "a/index.html"}, oneCase);
        row("no output folder", {"-u", "a/index.html"},
            "orvalune-cli: name an output folder with -o, or convert in place with -i");
        row("standard input with an output folder", {"--upper", "--output", "out"},
            "orvalune-cli: standard input is converted to standard output: no -o, -i or file lists with it");
        row("check and diff", {"-l", "--check", "--diff", "a"}, "orvalune-cli: --check and --diff cannot go together");
        row("check with an output folder", {"-l", "--check", "-o", "out", "a"},
            "orvalune-cli: --check writes nothing: it cannot go with --output");
        row("diff with an output folder", {"-l", "--diff", "-oout", "a"},
            "orvalune-cli: --diff writes nothing: it cannot go with --output");
        row("check in place", {"-l", "-i", "--check", "a/index.html"},
            "orvalune-cli: --check writes nothing: it cannot go with --in-place");
        row("diff in place", {"-li", "--diff", "a/index.html"},
            "orvalune-cli: --diff writes nothing: it cannot go with --in-place");
        row("in place with an output folder", {"-l", "-i", "-o", "out", "a/index.html"},
            "orvalune-cli: --in-place and --output cannot go together");
        row("two output folders", {"-u", "-o", "a", "-o", "b", "a"},
            "orvalune-cli: only one output folder may be named");
        row("null without check", {"-l", "-z", "-o", "out", "a"}, "orvalune-cli: --null goes only with --check");
        row("null with diff", {"-l", "-z", "--diff", "a"}, "orvalune-cli: --null goes only with --check");
        row("backup without in place", {"-l", "--backup=.orig", "-o", "out", "a"},
            "orvalune-cli: --backup goes only with --in-place");
        row("keep tree with check", {"-l", "--keep-tree", "--check", "a"},
            "orvalune-cli: --keep-tree goes only with --output");
        row("keep tree in place", {"-l", "-i", "--keep-t", "a"}, "orvalune-cli: --keep-tree goes only with --output");
        row("standard input named twice", {"-l", "-", "-"},
            "orvalune-cli: \"-\" (standard input) can be named only once");
        row("standard input named twice, with an output folder", {"-l", "-o", "out", "-", "-"},
            "orvalune-cli: \"-\" (standard input) can be named only once");
        row("backup into a folder", {"-l", "-i", "--backup=x/y", "a/index.html"},
            "orvalune-cli: invalid backup suffix 'x/y': a suffix such as .orig, without \"/\"");
        row("names to keep without names only", {"-u", "--keep-names", "*ngIf", "-o", "out", "a"},
            "orvalune-cli: --keep-names goes only with --names-only");
        row("HTML's names without names only", {"-l", "--html-names", "-o", "out", "a"},
            "orvalune-cli: --html-names goes only with --names-only");
        row("a name that cannot be kept", {"-u", "--names-only", "--keep-names=*ngIf,a b", "-o", "out", "a"},
            "orvalune-cli: invalid name to keep 'a b': a name to keep is ASCII, at most 64 characters, without "
            "blanks, \"/\", \">\" or \"=\"");
        row("empty output folder", {"-u", "-o", "", "a/index.html"},
            "orvalune-cli: invalid zero-length output folder name");
        row("empty exclude", {"-u", "--check", "--exclude", "", "a"},
            "orvalune-cli: invalid zero-length --exclude pattern");
        row("empty exclude, joined", {"-u", "--check", "--exclude=", "a"},
            "orvalune-cli: invalid zero-length --exclude pattern");
        row("empty names to keep", {"-u", "--names-only", "--keep-names", "", "-o", "out", "a"},
            "orvalune-cli: invalid zero-length --keep-names list");
        row("empty names to keep, joined", {"-u", "--names-only", "--keep-names=", "-o", "out", "a"},
            "orvalune-cli: invalid zero-length --keep-names list");
        row("no jobs", {"-u", "-o", "out", "--jobs", "0", "a/index.html"}, "orvalune-cli: invalid number of jobs: '0'");
        row("jobs not a number", {"-u", "-o", "out", "-j", "two", "a/index.html"},
            "orvalune-cli: invalid number of jobs: 'two'");
        row("jobs with a space", {"-u", "-o", "out", "-j", " 4", "a/index.html"},
            "orvalune-cli: invalid number of jobs: ' 4'");
        row("too many jobs", {"-u", "-o", "out", "-j", "20000", "a/index.html"},
            "orvalune-cli: invalid number of jobs: '20000' (at most 1024)");
        row("one job too many", {"-u", "-o", "out", "-j", "1025", "a/index.html"},
            "orvalune-cli: invalid number of jobs: '1025' (at most 1024)");
        row("jobs with a sign", {"-u", "-o", "out", "-j+4", "a/index.html"},
            "orvalune-cli: invalid number of jobs: '+4'");
        row("extension with a dot inside", {"-l", "-o", "out", "--ext", "tar.gz", "a"},
            "orvalune-cli: invalid extension 'tar.gz': --ext takes extensions such as htm or htm,html,php");
        row("empty extension", {"-u", "-o", "out", "--ext", "", "a"},
            "orvalune-cli: invalid extension '': --ext takes extensions such as htm or htm,html,php");
        row("standard input among files", {"-l", "-o", "out", "-", "a/index.html"},
            "orvalune-cli: \"-\" (standard input) is the only file of a run when it is named");
        row("standard input in place", {"-l", "-i", "-"},
            "orvalune-cli: standard input is converted to standard output: no -o, -i or file lists with it");
        row("unknown option", {"-u", "-o", "out", "--frobnicate", "a/index.html"},
            "orvalune-cli: unrecognized option '--frobnicate'");
        row("unknown letter in a group", {"-l", "-dash.htm"}, "orvalune-cli: invalid option -- 'd'");
        row("ambiguous abbreviation", {"-l", "--n", "a"},
            "orvalune-cli: option '--n' is ambiguous; possibilities: '--no-default-excludes' '--names-only' "
            "'--null'");
        row("missing value", {"-l", "a", "-o"}, "orvalune-cli: option requires an argument -- 'o'");
        row("value to a flag", {"-l", "--check=yes", "a"}, "orvalune-cli: option '--check' doesn't allow an argument");
        row("output folder is a file", {"-u", "-o", "a/index.html", "b/index.html"},
            "orvalune-cli: a/index.html: Not a directory", false);
        row("output folder is a file, with a separator", {"-u", "-o", "a/index.html/", "b/index.html"},
            "orvalune-cli: a/index.html/: Not a directory", false);
        row("output folder below a file", {"-u", "-o", "a/index.html/x", "b/index.html"},
            "orvalune-cli: a/index.html/x: Not a directory", false);
        row("output folder cannot be made", {"-u", "-o", "/proc/orvalune/x", "a/index.html"},
            "orvalune-cli: /proc/orvalune/x: No such file or directory", false);
        row("unreadable file list", {"-u", "--check", "--files-from", "nolist"},
            "orvalune-cli: nolist: No such file or directory", false);
    }
    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, told);
        QFETCH(bool, usage);
        const Outcome outcome = run(arguments);
        QCOMPARE(outcome.exitCode, 2);
        QCOMPARE(outcome.err, told + u'\n' + (usage ? QStringLiteral("Try 'orvalune-cli --help'.\n") : QString()));
        QCOMPARE(outcome.out, QString());
    }

    // Options as GNU programs take them: any order, joined or separate values, abbreviations, grouped flags, "--".
    void optionForms_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("written");
        QTest::newRow("abbreviated long option")
            << QStringList{"--low", "--out", "forms/a", "forms/p.htm"} << "forms/a/p.htm";
        QTest::newRow("value after =") << QStringList{"-l", "--output=forms/b", "forms/p.htm"} << "forms/b/p.htm";
        QTest::newRow("joined short value") << QStringList{"-l", "-oforms/c", "forms/p.htm"} << "forms/c/p.htm";
        QTest::newRow("= is part of a short value") << QStringList{"-l", "-o=x", "forms/p.htm"} << "=x/p.htm";
        QTest::newRow("grouped flags with a value") << QStringList{"-lqoforms/d", "forms/p.htm"} << "forms/d/p.htm";
        QTest::newRow("options after names") << QStringList{"forms/p.htm", "-l", "-o", "forms/e"} << "forms/e/p.htm";
        QTest::newRow("-- ends the options")
            << QStringList{"-l", "-o", "forms/f", "--", "-dash.htm"} << "forms/f/-dash.htm";
        QTest::newRow("the most jobs there may be")
            << QStringList{"-l", "-j", "1024", "-o", "forms/g", "forms/p.htm"} << "forms/g/p.htm";
    }
    void optionForms() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, written);
        writeFile(m_dir.filePath("forms/p.htm"), "<P>p</P>");
        writeFile(m_dir.filePath("-dash.htm"), "<P>p</P>");
        const Outcome outcome = run(arguments);
        QCOMPARE(outcome.err, QString());
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(readFile(m_dir.filePath(written)), QByteArray("<p>p</p>"));
    }

    // A pids limit or `ulimit -u` refuses threads: the run goes on with those it has, down to its own, and -v says so.
    // strace makes the system refuse them.
    void threadsRefused_data() {
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("told");
        const QStringList into{"-l", "-v", "-j", "4", "-o", "threads/out", "threads/site"};
        QTest::newRow("every thread") << "1+" << into << "no thread could be started; converting on this one";
        QTest::newRow("the first thread") << "1" << into << "no thread could be started; converting on this one";
        QTest::newRow("all but the first") << "2+" << into << "no thread could be started; converting on this one";
        QTest::newRow("all but two") << "3+" << into << "no thread could be started; converting on this one";
        QTest::newRow("the last of the pool") << "4" << into << "only 3 of 4 threads could be started";
        QTest::newRow("in place, with backups")
            << "1+" << QStringList{"-l", "-v", "-j", "4", "-i", "--backup=.orig", "threads/site"}
            << "no thread could be started; converting on this one";
        QTest::newRow("checking") << "2+" << QStringList{"-l", "-v", "-j", "2", "--check", "threads/site"}
                                  << "no thread could be started; converting on this one";
    }
    void threadsRefused() {
        QFETCH(QString, refused);
        QFETCH(QStringList, arguments);
        QFETCH(QString, told);
        if (!canInject())
            QSKIP("strace is missing, or may not trace here");
        QDir(m_dir.filePath("threads")).removeRecursively();
        QList<TreeEntry> site;
        for (int i = 0; i < 12; ++i)
            site.append(TreeEntry(QStringLiteral("site/%1/p%2.htm").arg(i % 3).arg(i), "<P CLASS=x>T</P>\n"));
        // Large enough to be walked in pieces side by side.
        site.append(TreeEntry("site/large.htm", QByteArray("<DIV ID=a>text</DIV>\n").repeated(400000)));
        makeTree(m_dir.filePath("threads"), site);
        const Outcome outcome =
            runInjected({"clone3:error=EAGAIN:when=" + refused, "clone:error=EAGAIN:when=" + refused}, arguments);
        const bool checking = arguments.contains("--check");
        QCOMPARE(outcome.exitCode, checking ? 1 : 0);
        QVERIFY2(outcome.err.contains("orvalune-cli: " + told + "\n"), qPrintable(outcome.err));
        QVERIFY2(!outcome.err.contains("terminate"), qPrintable(outcome.err));
        const bool inPlace = arguments.contains("-i");
        const QString written = m_dir.filePath(inPlace || checking ? "threads/site" : "threads/out");
        int files = 0;
        for (QDirIterator it(written, {"*.htm"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); ++files) {
            const QByteArray text = readFile(it.next());
            if (checking)
                QVERIFY(text.startsWith("<P ") || text.startsWith("<DIV "));
            else
                QVERIFY2(text == QByteArray("<p class=x>T</p>\n") ||
                             text == QByteArray("<div id=a>text</div>\n").repeated(400000),
                         qPrintable(it.filePath()));
        }
        QCOMPARE(files, 13);
        if (inPlace)
            QCOMPARE(readFile(m_dir.filePath("threads/site/0/p0.htm.orig")), QByteArray("<P CLASS=x>T</P>\n"));
    }

    // A temporary of ours that the system will not remove is tried again, then named, and the run fails: the user
    // must learn what stays in the folder.
    void temporaryThatWillNotGo_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("leftText");
        QTest::newRow("in place") << QStringList{"-l", "-i", "stay/page.htm"} << QByteArray("<P>old</P>\n");
        QTest::newRow("in place, with a backup")
            << QStringList{"-l", "-i", "--backup=.orig", "stay/page.htm"} << QByteArray("<P>old</P>\n");
    }
    void temporaryThatWillNotGo() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, leftText);
        if (!canInject())
            QSKIP("strace is missing, or may not trace here");
        QDir(m_dir.filePath("stay")).removeRecursively();
        writeFile(m_dir.filePath("stay/page.htm"), "<P>old</P>\n");
        const Outcome outcome = runInjected({"unlinkat:error=EIO"}, arguments);
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(readFile(m_dir.filePath("stay/page.htm")), QByteArray("<p>old</p>\n"));
        QStringList left;
        for (QDirIterator it(m_dir.filePath("stay"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString path = it.next();
            if (it.fileName().startsWith(".orvalune-")) {
                left << path;
                QCOMPARE(readFile(path), leftText);
            }
        }
        QCOMPARE(left.size(), 1);
        QVERIFY2(
            outcome.err.contains(QStringLiteral("orvalune-cli: stay/page.htm: left with a temporary of Orvalune's, "
                                                "\"stay/%1\", which could not be removed: Input/output error\n")
                                     .arg(QFileInfo(left[0]).fileName())),
            qPrintable(outcome.err));
    }

    // A folder whose way of writing is refused for any reason, an odd one included (cloud drives say EIO), takes the
    // next way, says so with -v, and writes what a local disk gets.
    void waysLearntByTrying_data() {
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("told");
        QTest::newRow("a backup's second link")
            << "linkat:error=EIO:when=2" << QStringList{"-l", "-v", "-i", "--backup=.orig", "ways/page.htm"}
            << "second links refused or not the file itself; new files are renamed into place and backups are copies";
        QTest::newRow("the exchange of two files")
            << "renameat2:error=EIO" << QStringList{"-l", "-v", "-i", "ways/page.htm"}
            << "exchanging two files refused; a file is looked at just before it is replaced";
    }
    void waysLearntByTrying() {
        QFETCH(QString, refused);
        QFETCH(QStringList, arguments);
        QFETCH(QString, told);
        if (!canInject())
            QSKIP("strace is missing, or may not trace here");
        QDir(m_dir.filePath("ways")).removeRecursively();
        writeFile(m_dir.filePath("ways/page.htm"), "<P>old</P>\n");
        const Outcome outcome = runInjected({refused}, arguments);
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.err.contains("orvalune-cli: ways: " + told + "\n"), qPrintable(outcome.err));
        QCOMPARE(readFile(m_dir.filePath("ways/page.htm")), QByteArray("<p>old</p>\n"));
        if (arguments.contains("--backup=.orig"))
            QCOMPARE(readFile(m_dir.filePath("ways/page.htm.orig")), QByteArray("<P>old</P>\n"));
        // Nothing of ours is left beside them.
        QCOMPARE(QDir(m_dir.filePath("ways")).entryList(QDir::Files | QDir::Hidden).size(),
                 arguments.contains("--backup=.orig") ? 2 : 1);
    }

    // A save of the same size made while a file is converted in place, its modification time put back, is never
    // overwritten: fine times miss it, but the status change time moved; whole-second times (sshfs, FAT) miss both,
    // and there the bytes are compared.
    void editWithItsTimePutBack_data() {
        QTest::addColumn<QString>("time");
        QTest::newRow("nanoseconds") << "2020-01-01 00:00:00.123456789";
        QTest::newRow("whole seconds") << "2020-01-01 00:00:00";
    }
    void editWithItsTimePutBack() {
        QFETCH(QString, time);
        if (!canInject())
            QSKIP("strace is missing, or may not trace here");
        const QString page = m_dir.filePath("edited/page.htm");
        writeFile(page, "<HTML><Body>x</Body></HTML>\n");
        QCOMPARE(QProcess::execute("touch", {"-d", time, page}), 0);
        // The run waits before its new file takes the old one's place; the edit comes meanwhile.
        QProcess run;
        run.start(QStandardPaths::findExecutable(QStringLiteral("strace")),
                  {"-f", "-qq", "-o", "/dev/null", "-E", sanitizerUnderTrace(), "-e", "trace=fdatasync", "-e",
                   "inject=fdatasync:delay_enter=1500000", QStringLiteral(ORVALUNE_CLI), "-j", "1", "-u", "-i", page});
        QVERIFY(run.waitForStarted());
        QTest::qWait(700);
        QFile file(page);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write("<HTML><Body>Y</Body></HTML>\n"), qint64(28));
        file.close();
        QCOMPARE(QProcess::execute("touch", {"-d", time, page}), 0);
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(readFile(page), QByteArray("<HTML><Body>Y</Body></HTML>\n"));
        QCOMPARE(run.exitCode(), 1);
        QVERIFY(run.readAllStandardError().contains("changed while it was being converted"));
    }

    // In place, a look at the file that fails at any point never costs the text: the file is converted and told so, or
    // it holds its old text, or, where it was already moved aside, the old text is kept beside it and named.
    void inPlaceWhenLooksFail() {
        if (!canInject())
            QSKIP("strace is missing, or may not trace here");
        const QByteArray old = "<P CLASS=X>text</P>\n";
        const QByteArray converted = "<p class=x>text</p>\n";
        for (int at = 1; at <= 30; ++at) {
            const QString folder = m_dir.filePath(QStringLiteral("looks/%1").arg(at));
            writeFile(folder + "/page.htm", old);
            const Outcome outcome = runInjected({QStringLiteral("newfstatat:error=EIO:when=%1").arg(at)},
                                                {"-l", "-j", "1", "-i", QStringLiteral("looks/%1/page.htm").arg(at)});
            const QByteArray now = readFile(folder + "/page.htm");
            QStringList texts;
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                texts << QString::fromLatin1(readFile(folder + "/" + name));
            QVERIFY2(
                outcome.exitCode == 0 || texts.contains(QString::fromLatin1(old)),
                qPrintable(
                    QStringLiteral("at %1: not converted, and the old text is gone (%2)").arg(at).arg(outcome.err)));
            QVERIFY2(now == old || now == converted, qPrintable(QString::number(at)));
            QVERIFY2((outcome.exitCode == 0) == (now == converted && texts.size() == 1),
                     qPrintable(QStringLiteral("at %1: status %2: %3").arg(at).arg(outcome.exitCode).arg(outcome.err)));
        }
    }

    // A diff too large to hold that cannot be read back from where it was kept is not shown as if whole.
    void diffNotKept() {
        if (!canInject())
            QSKIP("strace is missing, or may not trace here");
        writeFile(m_dir.filePath("spill/big.htm"), QByteArray("<P CLASS=X>line</P>\n").repeated(300000));
        const Outcome outcome = runInjected({"lseek:error=EIO"}, {"-l", "--diff", "spill/big.htm"});
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.err.contains("orvalune-cli: spill/big.htm: could not keep the diff: Input/output error\n"),
                 qPrintable(outcome.err));
        QCOMPARE(outcome.out, QString());
    }

    void helpAndVersion() {
        const Outcome help = run({"--help"});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.startsWith("Usage: orvalune-cli (-u|-l) (-o DIR | -i [--backup=SUFFIX]) [OPTION...] "
                                    "FILE|FOLDER..."));
        for (const char* documented : {"--keep-tree", "--check", "--diff", "--jobs N", "--ext EXT", "--quiet",
                                       "--files0-from", "--exclude GLOB", "hard links", "Exit status:"})
            QVERIFY2(help.out.contains(QLatin1String(documented)), documented);

        // The installed manual page tells of every option the help names.
        QFile manual(QFINDTESTDATA("../../packaging/orvalune-cli.1.in"));
        QVERIFY(manual.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(manual.readAll());
        const QRegularExpression longOption(QStringLiteral("--[a-z-]+"));
        for (auto it = longOption.globalMatch(help.out); it.hasNext();) {
            const QString option = it.next().captured();
            QVERIFY2(page.contains(QString(option).replace(u'-', QStringLiteral("\\-"))), qPrintable(option));
        }
        QVERIFY(page.contains(".SH \"EXIT STATUS\""));

        // Completion offers every long option too.
        QFile completion(QFINDTESTDATA("../../packaging/orvalune-cli.bash"));
        QVERIFY(completion.open(QIODevice::ReadOnly));
        const QString completions = QString::fromUtf8(completion.readAll());
        for (auto it = longOption.globalMatch(help.out); it.hasNext();) {
            const QString option = it.next().captured();
            QVERIFY2(completions.contains(option), qPrintable(option));
        }
        QVERIFY(QFile::exists(QFINDTESTDATA("../../packaging/orvalune.1.in")));
        const Outcome version = run({"--version"});
        QCOMPARE(version.exitCode, 0);
        const QRegularExpression versionLine(QStringLiteral("^orvalune-cli \\d+\\.\\d+\\.\\d+\n$"));
        QVERIFY2(versionLine.match(version.out).hasMatch(), qPrintable(version.out));
    }

    // Every file in order, failures reported the window's way and the run going on, the same-name rule, and the code
    // page setting honoured.
    void convertsAndReports() {
        writeFile(m_dir.filePath("config/Quenbrook.conf"), "[Orvalune]\nCode%20Page=windows-1251\n");
        const Outcome ok = run({"-l", "-o", "out", "a/index.html", "a/cyrillic.htm"});
        QCOMPARE(ok.exitCode, 0);
        QCOMPARE(ok.err, QString());
        QCOMPARE(readFile(m_dir.filePath("out/index.html")), QByteArray("<html><body>Text</body>"));
        QCOMPARE(readFile(m_dir.filePath("out/cyrillic.htm")), QByteArray("<p title='\xB8'>"));

        const Outcome failed = run({"-u", "-o", "out", "missing.htm", "a/index.html", "b/index.html"});
        QCOMPARE(failed.exitCode, 1);
        QCOMPARE(readFile(m_dir.filePath("out/index.html")), QByteArray("<HTML><BODY>Text</BODY>"));
        QCOMPARE(lines(failed.err),
                 (QStringList{"orvalune-cli: missing.htm: No such file or directory",
                              "orvalune-cli: b/index.html: not converted: its output \"out/index.html\" was already "
                              "written in this run from \"a/index.html\", and a second file of the same name would "
                              "replace it"}));

        // Verbose adds where it happened and names each output.
        const Outcome verbose = run({"-u", "-v", "-o", "out", "missing.htm", "b/index.html"});
        QCOMPARE(verbose.exitCode, 1);
        QCOMPARE(lines(verbose.err), (QStringList{"orvalune-cli: missing.htm: No such file or directory "
                                                  "(Orvalune2021/08/31.ChangeCase.ChangeTagCase at line 100)",
                                                  "orvalune-cli: b/index.html: written to out/index.html"}));
    }

    // --check lists what would change in list order, which is the order every run converts in.
    void folderArgumentsInWindowOrder_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("errors");
        const QStringList backup{"orvalune-cli: site/~index.html: skipped: names starting with \"~\" are backups"};
        const QStringList everyHtmlFile{"site/About.HTM",       "site/index.html",      "site/Blog/post.html",
                                        "site/docs/guide.html", "site/docs/index.html", "site/docs/deep/x.htm"};
        QTest::newRow("default extension finds htm and html") << QStringList{"site"} << everyHtmlFile << backup;
        QTest::newRow("trailing separator") << QStringList{"site/"} << everyHtmlFile << backup;
        QTest::newRow("html only") << QStringList{"--ext", "html", "site"}
                                   << QStringList{"site/index.html", "site/Blog/post.html", "site/docs/guide.html",
                                                  "site/docs/index.html"}
                                   << backup;
        QTest::newRow("every name") << QStringList{"--ext", "*", "site"}
                                    << QStringList{"site/About.HTM",       "site/index.html",
                                                   "site/notes.txt",       "site/page.htmlx",
                                                   "site/readme-htm",      "site/Blog/post.html",
                                                   "site/docs/guide.html", "site/docs/index.html",
                                                   "site/docs/deep/x.htm"}
                                    << backup;
        QTest::newRow("any extension, several at once, a leading dot allowed")
            << QStringList{"--ext", "txt,.htmlx", "--ext", "HTM", "site"}
            << QStringList{"site/About.HTM", "site/notes.txt", "site/page.htmlx", "site/docs/deep/x.htm"}
            << QStringList();
        QTest::newRow("a folder without a match says so")
            << QStringList{"--ext", "php", "site"} << QStringList{}
            << QStringList{"orvalune-cli: site: no file ending in .php was found in this folder"};
        QTest::newRow("files as given, in argument order")
            << QStringList{"site/notes.txt", "site/docs", "site/~index.html"}
            << QStringList{"site/notes.txt", "site/docs/guide.html", "site/docs/index.html", "site/docs/deep/x.htm",
                           "site/~index.html"}
            << QStringList();
    }
    void folderArgumentsInWindowOrder() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, errors);
        const Outcome outcome = run(QStringList{"-l", "--check"} + arguments);
        QCOMPARE(lines(outcome.out), listed);
        QCOMPARE(lines(outcome.err), errors);
        // A skip by the name rules is told but is no failure; a folder without a file is.
        QCOMPARE(outcome.exitCode, listed.isEmpty() ? 2 : 1);
    }

    void keepTree() {
        writeFile(m_dir.filePath("single.html"), "<B>Single</B>");
        QVERIFY(QDir(m_dir.path()).mkpath("kept"));
        const QStringList expected{"About.HTM: <h1>About</h1>",    "Blog/post.html: <em>Post</em>",
                                   "docs/deep/x.htm: <i>x</i>",    "docs/guide.html: <a href='x'>Guide</a>",
                                   "docs/index.html: <p>Docs</p>", "index.html: <html><p>Home</p>",
                                   "single.html: <b>Single</b>"};
        const QStringList arguments{"-l", "--keep-tree", "-o", "kept", "site", "single.html"};
        const Outcome first = run(arguments);
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(lines(first.err).size(), 1); // the "~" backup
        QCOMPARE(treeContents(m_dir.filePath("kept")), expected);

        // Again over the outputs of the first run: each is replaced, nothing else is left beside it.
        writeFile(m_dir.filePath("kept/docs/index.html"), "stale");
        const Outcome again = run(arguments);
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(treeContents(m_dir.filePath("kept")), expected);

        // Two folders with the same relative path still meet the same-name rule.
        const Outcome twoSites = run({"-u", "--keep-tree", "-o", "kept", "site", "site2"});
        QCOMPARE(twoSites.exitCode, 1);
        QVERIFY2(twoSites.err.contains("orvalune-cli: site2/index.html: not converted"), qPrintable(twoSites.err));
        QCOMPARE(readFile(m_dir.filePath("kept/index.html")), QByteArray("<HTML><P>Home</P>"));
    }

    // A folder of the output tree that is a link leads outside it: nothing is written through it, whatever it leads to.
    void keepTreeNeverWritesThroughAFolderLink() {
        makeTree(m_dir.filePath("linked/site"), {{"a/x.htm", "<p>a</p>"}, {"b/y.htm", "<p>b</p>"}});
        makeTree(m_dir.filePath("linked/victim"), {{"x.htm", "VICTIM"}});
        QVERIFY(QDir(m_dir.path()).mkpath("linked/out"));
        QVERIFY(QFile::link(m_dir.filePath("linked/victim"), m_dir.filePath("linked/out/a")));
        QVERIFY(QFile::link(m_dir.filePath("linked/site/b"), m_dir.filePath("linked/out/b")));

        const Outcome outcome = run({"-u", "--keep-tree", "-o", "linked/out", "linked/site"});

        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(lines(outcome.err).size(), 2);
        QVERIFY2(outcome.err.contains("orvalune-cli: linked/site/a/x.htm: not converted: \"linked/out/a\" in the "
                                      "output folder is a symbolic link"),
                 qPrintable(outcome.err));
        QCOMPARE(readFile(m_dir.filePath("linked/victim/x.htm")), QByteArray("VICTIM"));
        QCOMPARE(readFile(m_dir.filePath("linked/site/b/y.htm")), QByteArray("<p>b</p>"));
    }

    // The output folder swapped for a link by another program once it is there, while its tree is being made: the
    // run writes into the folder it holds, never where the link leads.
    void outputFolderSwappedForALink_data() {
        QTest::addColumn<bool>("madeByTheRun");
        QTest::newRow("made by the run") << true;
        QTest::newRow("there before") << false;
    }
    void outputFolderSwappedForALink() {
        QFETCH(bool, madeByTheRun);
        const auto cleanup = qScopeGuard([&] { removeTree(m_dir.filePath("swap")); });
        QList<TreeEntry> site;
        QList<TreeEntry> victim;
        for (int i = 0; i < 400; ++i) {
            site.append(TreeEntry(QStringLiteral("d%1/x.htm").arg(i), "<B>x</B>"));
            victim.append(TreeEntry(QStringLiteral("d%1/x.htm").arg(i), "PRIVATE"));
        }
        makeTree(m_dir.filePath("swap/site"), site);
        makeTree(m_dir.filePath("swap/victim"), victim);
        const QStringList before = treeContents(m_dir.filePath("swap/victim"));
        if (!madeByTheRun)
            QVERIFY(QDir(m_dir.path()).mkpath("swap/out"));
        // The swap waits for the run's first sign of life in the folder, then trades it for the link.
        const QString sign = madeByTheRun ? "swap/out" : "swap/out/d0";
        const Outcome outcome = runShell(QStringLiteral("(while ! [ -d %1 ]; do :; done; mv swap/out swap/moved && "
                                                        "ln -s victim swap/out) & \"$CLI\" -q -l --keep-tree -o "
                                                        "swap/out swap/site; status=$?; wait; exit $status")
                                             .arg(sign));
        QCOMPARE(outcome.err, QString());
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(treeContents(m_dir.filePath("swap/victim")), before);
        QCOMPARE(QDir(m_dir.filePath("swap/moved")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 400);
    }

    // --keep-tree onto the file systems of USB drives and SD cards, which have no links, no anonymous files and no
    // permissions: each folder of the output tree is made from the one above it, every output lands in its place, and
    // a second run replaces the first one's outputs, a stale one among them, leaving nothing beside them. Each case
    // has a new image: fusefat can spin for ever renaming over an open file where a removed tree was.
    void keepTreeOnDrives_data() {
        QTest::addColumn<MountedImage::Kind>("kind");
        QTest::addColumn<bool>("sourcesOnTheDrive");
        for (const auto& [name, kind] :
             {std::pair{"exFAT", MountedImage::Kind::ExFat}, std::pair{"FAT", MountedImage::Kind::Fat}}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, sources here").arg(name))) << kind << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, sources on the drive").arg(name))) << kind << true;
        }
    }
    void keepTreeOnDrives() {
        QFETCH(MountedImage::Kind, kind);
        QFETCH(bool, sourcesOnTheDrive);
        const MountedImage image(kind);
        if (!image.isMounted())
            QSKIP(qPrintable(QStringLiteral("the drive image could not be mounted: ") + image.whyNot()));
        const QString site = (sourcesOnTheDrive ? image.path() : m_dir.filePath("drives")) + "/site";
        QDir(site).removeRecursively();
        makeTree(site, {{"index.htm", "<P>Home</P>"},
                        {"a/page.htm", "<P>A</P>"},
                        {"a/b/notes.txt", "<P>notes</P>"},
                        {"a/b/c/deep.html", "<B>Deep</B>"},
                        {"e/", ""}});
        const QString out = image.path() + "/out/kept";
        const QStringList expected{"a/b/c/deep.html: <b>Deep</b>", "a/page.htm: <p>A</p>", "index.htm: <p>Home</p>"};

        const Outcome first = run({"-l", "--keep-tree", "-o", out, site});
        QCOMPARE(first.err, QString());
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(treeContents(out), expected);

        writeFile(out + "/a/page.htm", "stale");
        const Outcome again = run({"-l", "--keep-tree", "-o", out, site});
        QCOMPARE(again.err, QString());
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(treeContents(out), expected);
        for (const QString& folder : {out, out + "/a", out + "/a/b", out + "/a/b/c"})
            QCOMPARE(strayNames(folder, {"index.htm", "page.htm", "deep.html", "a", "b", "c"}), QStringList());
    }

    // On drives that do not tell upper from lower case, two names that differ only in case are one: the later file
    // (or folder) of the run is refused, on one thread or four alike, instead of replacing the earlier one's output.
    // On the machine's own file system both are written.
    void caseOnlyClashesOnDrives_data() {
        QTest::addColumn<int>("drive"); // -1: none, else a MountedImage::Kind
        QTest::addColumn<QString>("jobs");
        for (const QString& jobs : {"1", "4"}) {
            QTest::newRow(qPrintable("exFAT, -j " + jobs)) << int(MountedImage::Kind::ExFat) << jobs;
            QTest::newRow(qPrintable("FAT, -j " + jobs)) << int(MountedImage::Kind::Fat) << jobs;
            QTest::newRow(qPrintable("here, -j " + jobs)) << -1 << jobs;
        }
    }
    void caseOnlyClashesOnDrives() {
        QFETCH(int, drive);
        QFETCH(QString, jobs);
        std::optional<MountedImage> image;
        if (drive >= 0) {
            image.emplace(MountedImage::Kind(drive));
            if (!image->isMounted())
                QSKIP(qPrintable(QStringLiteral("the drive image could not be mounted: ") + image->whyNot()));
        }
        const QString site = m_dir.filePath("cases/site");
        makeTree(
            site,
            {{"A.htm", "<B>upper</B>"}, {"a.htm", "<B>lower</B>"}, {"D/x.htm", "<I>UD</I>"}, {"d/x.htm", "<I>ld</I>"}});
        const QString out = image ? image->path() + "/out" : m_dir.filePath("cases/out");
        const auto cleanup = qScopeGuard([&] { removeTree(m_dir.filePath("cases")); });

        const Outcome flat = run({"-l", "-j", jobs, "-o", out + "/flat", site + "/A.htm", site + "/a.htm"});
        const Outcome tree = run({"-l", "-j", jobs, "--keep-tree", "-o", out + "/tree", site});

        if (!image) {
            QCOMPARE(flat.exitCode, 0);
            QCOMPARE(tree.exitCode, 0);
            QCOMPARE(treeContents(out + "/tree"), (QStringList{"A.htm: <b>upper</b>", "D/x.htm: <i>UD</i>",
                                                               "a.htm: <b>lower</b>", "d/x.htm: <i>ld</i>"}));
            return;
        }
        QCOMPARE(flat.exitCode, 1);
        QCOMPARE(flat.err, QStringLiteral("orvalune-cli: %1/a.htm: not converted: its output \"%2/flat/a.htm\" is the "
                                          "file \"%2/flat/A.htm\" written in this run from \"%1/A.htm\", since this "
                                          "drive does not tell upper from lower case, and would replace it\n")
                               .arg(site, out));
        QCOMPARE(treeContents(out + "/flat"), QStringList{"A.htm: <b>upper</b>"});
        QCOMPARE(tree.exitCode, 1);
        QCOMPARE(lines(tree.err).size(), 2);
        QVERIFY2(
            tree.err.contains(QStringLiteral("%1/d/x.htm: not converted: \"%2/tree/d\" in the output folder is the "
                                             "folder \"%2/tree/D\" on this drive")
                                  .arg(site, out)),
            qPrintable(tree.err));
        QCOMPARE(treeContents(out + "/tree"), (QStringList{"A.htm: <b>upper</b>", "D/x.htm: <i>UD</i>"}));
    }

    // Without --keep-tree every file of a tree goes into the one folder, so the later of two equal names is refused.
    void flatTreeKeepsTheFirstOfEachName() {
        QVERIFY(QDir(m_dir.path()).mkpath("flat"));
        const Outcome outcome = run({"-u", "-o", "flat", "site"});
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains("orvalune-cli: site/docs/index.html: not converted: its output"),
                 qPrintable(outcome.err));
        QCOMPARE(treeContents(m_dir.filePath("flat")),
                 (QStringList{"About.HTM: <H1>About</H1>", "guide.html: <A HREF='X'>Guide</A>",
                              "index.html: <HTML><P>Home</P>", "post.html: <EM>Post</EM>", "x.htm: <I>x</I>"}));
    }

    void checkDecidesByContent_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("changes");
        QTest::newRow("upper-case tag") << QByteArray("<P>text</P>") << "-l" << true;
        QTest::newRow("lower-case tags, upper-case text") << QByteArray("<p>TEXT > MORE</p>") << "-l" << false;
        QTest::newRow("only the last byte") << QByteArray("<p>t</p><!-- x -->\n<bR>") << "-l" << true;
        QTest::newRow("unclosed tag runs to the end") << QByteArray("<p>t</p><a\nHREF") << "-l" << true;
        QTest::newRow("upper case already") << QByteArray("<P CLASS='A'>text</P>") << "-u" << false;
        QTest::newRow("empty file") << QByteArray() << "-u" << false;
        // A long s upper-cases to a one-byte S: the streams differ in length from there on.
        QTest::newRow("shorter character") << QByteArray("<p title='\xC5\xBF'>") << "-u" << true;
        QTest::newRow("long s is lower case") << QByteArray("<p title='\xC5\xBF'>") << "-l" << false;
        QTest::newRow("UTF-16 upper-case tag") << QByteArray("\xFF\xFE<\0P\0>\0", 8) << "-l" << true;
        QTest::newRow("UTF-16 lower-case tag") << QByteArray("\xFF\xFE<\0p\0>\0T\0", 10) << "-l" << false;
        QTest::newRow("windows-1251 capital") << QByteArray("<p title='\xA8'>") << "-l" << true;
        // A change past the first piece the file is read in.
        QTest::newRow("change after 1 MiB")
            << QByteArray(1 << 20, 'x') + QByteArray(300, 'y') + QByteArray("<DIV>") << "-l" << true;
        QTest::newRow("no change in 1 MiB") << QByteArray(1 << 20, 'x') + QByteArray("<div>") << "-l" << false;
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
        QVERIFY(QDir(m_dir.path()).mkpath("checked"));
        const QString file = QStringLiteral("checked/page.html");
        writeFile(m_dir.filePath(file), content);
        const Outcome outcome = run(mode.split(u' ') + QStringList{"--check", file});
        QCOMPARE(outcome.exitCode, changes ? 1 : 0);
        QCOMPARE(outcome.out, changes ? file + u'\n' : QString());
        QCOMPARE(outcome.err, QString());
        QCOMPARE(readFile(m_dir.filePath(file)), content);
    }

    void namesOnly() {
        QVERIFY(QDir(m_dir.path()).mkpath("names/out"));
        writeFile(m_dir.filePath("names/page.htm"),
                  "<A HREF=\"Page.HTML\" OnClick=\"Go()\">X</A><SVG VIEWBOX=\"0 0 1 1\">");
        const Outcome outcome = run({"-l", "--names-only", "-o", "names/out", "names/page.htm"});
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(readFile(m_dir.filePath("names/out/page.htm")),
                 QByteArray("<a href=\"Page.HTML\" onclick=\"Go()\">X</a><svg viewBox=\"0 0 1 1\">"));

        // Names to keep, from every --keep-names, matched in any case; the rest change.
        writeFile(m_dir.filePath("names/kept.htm"), "<Div *ngIf=\"Ok\" Class=\"X\"><svg viewbox=\"0 0 1 1\"/></Div>");
        const Outcome kept = run({"-u", "--names-only", "--keep-names", "*NGIF", "--keep-names=viewBox", "-o",
                                  "names/out", "names/kept.htm"});
        QCOMPARE(kept.err, QString());
        QCOMPARE(kept.exitCode, 0);
        QCOMPARE(readFile(m_dir.filePath("names/out/kept.htm")),
                 QByteArray("<DIV *ngIf=\"Ok\" CLASS=\"X\"><SVG viewbox=\"0 0 1 1\"/></DIV>"));
    }

    // Upper case leaves XHTML and XML alone, one line each, and converts the other files: status 1. --allow-xml
    // converts them too, and so does lower case, which XHTML wants.
    void xhtmlLeftAloneByUpperCase() {
        const QByteArray declared("<?xml version=\"1.0\"?><html><p>x</p></html>");
        makeTree(m_dir.filePath("xml"),
                 {{"page.xhtml", "<p>x</p>"}, {"declared.htm", declared}, {"plain.htm", "<p>x</p>"}, {"out/"}});
        const QStringList files{"xml/page.xhtml", "xml/declared.htm", "xml/plain.htm"};
        const QString told = QStringLiteral(
            "orvalune-cli: %1: is XHTML; upper-case names would break it (use --allow-xml to convert it anyway)\n");

        const Outcome upper = run(QStringList{"-u", "-o", "xml/out"} + files);
        QCOMPARE(upper.err, told.arg("xml/page.xhtml") + told.arg("xml/declared.htm"));
        QCOMPARE(upper.exitCode, 1);
        QCOMPARE(treeContents(m_dir.filePath("xml/out")), QStringList{"plain.htm: <P>x</P>"});

        const Outcome check = run(QStringList{"-u", "--check"} + files);
        QCOMPARE(check.err, told.arg("xml/page.xhtml") + told.arg("xml/declared.htm"));
        QCOMPARE(check.out, QStringLiteral("xml/plain.htm\n"));
        QCOMPARE(check.exitCode, 2);

        // Standard input passes through as it came.
        const Outcome filter = run({"-u"}, declared);
        QCOMPARE(filter.err, told.arg("-"));
        QCOMPARE(filter.out.toUtf8(), declared);
        QCOMPARE(filter.exitCode, 1);

        for (const QStringList& options : {QStringList{"-u", "--allow-xml"}, QStringList{"-l"}}) {
            QDir(m_dir.filePath("xml/out")).removeRecursively();
            const Outcome converted = run(options + QStringList{"-o", "xml/out"} + files);
            QCOMPARE(converted.err, QString());
            QCOMPARE(converted.exitCode, 0);
            QCOMPARE(treeContents(m_dir.filePath("xml/out")).size(), 3);
        }
        QCOMPARE(readFile(m_dir.filePath("xml/out/declared.htm")), declared);
    }

    // A link is judged by the file it converts, in every mode; a source that cannot be opened gets the system's reason,
    // whatever its name.
    void xmlJudgedByTheFileConverted() {
        const QByteArray html("<html><p>x</p></html>");
        makeTree(m_dir.filePath("xlink"), {{"real.svg", html}, {"real.htm", html}, {"out/"}});
        QCOMPARE(::symlink("real.svg", QFile::encodeName(m_dir.filePath("xlink/link.htm")).constData()), 0);
        QCOMPARE(::symlink("real.htm", QFile::encodeName(m_dir.filePath("xlink/link.svg")).constData()), 0);
        QCOMPARE(::symlink("loop.svg", QFile::encodeName(m_dir.filePath("xlink/loop.svg")).constData()), 0);
        const QString told = QStringLiteral(
            "orvalune-cli: xlink/link.htm: is XHTML; upper-case names would break it (use --allow-xml to convert it "
            "anyway)\n");
        for (const QStringList& mode : {QStringList{"--check"}, QStringList{"-o", "xlink/out"}, QStringList{"-i"}}) {
            const Outcome outcome = run(QStringList{"-u"} + mode + QStringList{"xlink/link.htm", "xlink/link.svg"});
            QCOMPARE(outcome.err, told);
            QCOMPARE(readFile(m_dir.filePath("xlink/real.svg")), html);
        }
        QCOMPARE(readFile(m_dir.filePath("xlink/real.htm")), QByteArray("<HTML><P>x</P></HTML>"));
        QCOMPARE(treeContents(m_dir.filePath("xlink/out")), QStringList{"link.svg: <HTML><P>x</P></HTML>"});

        const Outcome unopenable = run({"-u", "--check", "xlink/missing.svg", "xlink/loop.svg"});
        QCOMPARE(unopenable.err, QStringLiteral("orvalune-cli: xlink/missing.svg: No such file or directory\n"
                                                "orvalune-cli: xlink/loop.svg: Too many levels of symbolic links\n"));
    }

    void checkWritesNothingAndReportsUnreadable() {
        QVERIFY(QDir(m_dir.path()).mkpath("untouched"));
        const Outcome outcome = run({"-l", "--check", "missing.html", "site"});
        QCOMPARE(outcome.exitCode, 2);
        QCOMPARE(lines(outcome.out).size(), 6);
        QVERIFY2(outcome.err.contains("orvalune-cli: missing.html: No such file or directory\n"),
                 qPrintable(outcome.err));
        QCOMPARE(treeContents(m_dir.filePath("untouched")), QStringList());
        QCOMPARE(readFile(m_dir.filePath("site/index.html")), QByteArray("<HTML><P>Home</P>"));

        const Outcome unreadableOnly = run({"-l", "--check", "missing.html"});
        QCOMPARE(unreadableOnly.exitCode, 2);
        QCOMPARE(unreadableOnly.out, QString());
    }

    // Many files with failures and same-name refusals spread among them: whatever the number of threads, the
    // reports, their order, the outputs and the exit status are those of one thread.
    void jobsKeepTheOrderOfOneThread() {
        QList<TreeEntry> files;
        for (int i = 0; i < 300; ++i) {
            const QString name = i % 7 == 0 ? QStringLiteral("dup.html") : QStringLiteral("p%1.html").arg(i);
            files.append(TreeEntry(QStringLiteral("f%1/%2").arg(i / 10).arg(name),
                                   QStringLiteral("<B>%1</B>").arg(i).toLatin1()));
        }
        makeTree(m_dir.filePath("many"), files);
        writeFile(m_dir.filePath("dup.html"), "<i>given</i>");
        // The first dup.html cannot be read, so the second is the one written and the later ones are refused.
        const QStringList arguments{"-u", "-o", "jobsout", "gone/dup.html", "dup.html", "many", "missing.htm"};

        QStringList seen;
        Outcome first;
        for (const char* jobs : {"1", "2", "7", "64"}) {
            QDir(m_dir.filePath("jobsout")).removeRecursively();
            QVERIFY(QDir(m_dir.path()).mkpath("jobsout"));
            const Outcome outcome = run(QStringList{"--quiet", "--jobs", jobs} + arguments);
            const QStringList contents = treeContents(m_dir.filePath("jobsout"));
            if (seen.isEmpty()) {
                first = outcome;
                seen = contents;
                QCOMPARE(outcome.exitCode, 1);
                QCOMPARE(contents.size(), 1 + 300 - 43); // 43 multiples of 7, one dup.html in each of 30 folders
                QVERIFY(contents.contains("dup.html: <I>given</I>"));
                QVERIFY(outcome.err.startsWith("orvalune-cli: gone/dup.html: No such file or directory\n"));
                QCOMPARE(outcome.err.count(": not converted: its output"), 30);
                QVERIFY(outcome.err.contains("orvalune-cli: many/f0/dup.html: not converted"));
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
        const QByteArray large = QByteArray(3 << 19, 'x') + "<DIV>";
        QTest::newRow("large output over a small one") << large << QByteArray("<div>") << false;
        QTest::newRow("small output over a large one") << QByteArray("<DIV>") << large << false;
    }
    void rerunOverExistingOutputs() {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, existing);
        QFETCH(bool, leftAlone);
        QVERIFY(QDir(m_dir.path()).mkpath("rerun/in"));
        QVERIFY(QDir(m_dir.path()).mkpath("rerun/out"));
        writeFile(m_dir.filePath("rerun/in/page.html"), source);
        writeFile(m_dir.filePath("rerun/out/page.html"), existing);
        const ino_t before = inodeOf(m_dir.filePath("rerun/out/page.html"));
        const Outcome outcome = run({"-l", "-o", "rerun/out", "rerun/in/page.html"});
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY(readFile(m_dir.filePath("rerun/out/page.html")) == source.toLower());
        QCOMPARE(inodeOf(m_dir.filePath("rerun/out/page.html")) == before, leftAlone);
        QCOMPARE(QDir(m_dir.filePath("rerun/out")).entryList(QDir::Files | QDir::Hidden), QStringList{"page.html"});
    }

    // "-", or no file with input that is not a terminal: standard input to standard output, detection on the stream.
    void filterMode_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("status");
        QTest::newRow("dash") << QStringList{"-l", "-"} << QByteArray("<P CLASS=A>Text</P>")
                              << QByteArray("<p class=a>Text</p>") << 0;
        QTest::newRow("no file") << QStringList{"-u"} << QByteArray("<p>x") << QByteArray("<P>x") << 0;
        QTest::newRow("empty input") << QStringList{"-u"} << QByteArray() << QByteArray() << 0;
        QTest::newRow("UTF-16 keeps its encoding")
            << QStringList{"-u", "-"} << QByteArray("\xFF\xFE<\0p\0>\0", 8) << QByteArray("\xFF\xFE<\0P\0>\0", 8) << 0;
        // Only the end of the stream shows it is not UTF-8.
        QTest::newRow("single-byte text decided at the end")
            << QStringList{"-l"} << QByteArray(1 << 21, 'x') + "<P TITLE='\xC4'>"
            << QByteArray(1 << 21, 'x') + "<p title='\xE4'>" << 0;
        QTest::newRow("names only") << QStringList{"-l", "--names-only"} << QByteArray("<A HREF='X'>")
                                    << QByteArray("<a href='X'>") << 0;
        QTest::newRow("check, changes") << QStringList{"-l", "--check"} << QByteArray("<P>") << QByteArray("-\n") << 1;
        QTest::newRow("check, no change")
            << QStringList{"-l", "--check", "-"} << QByteArray("<p>") << QByteArray() << 0;
        QTest::newRow("diff") << QStringList{"-l", "--diff"} << QByteArray("<P>\n")
                              << QByteArray("--- -\t\n+++ -\t\n@@ -1,1 +1,1 @@\n-<P>\n+<p>\n") << 1;
        // --html-names: only the names HTML, SVG and MathML define change, in either case, also beside --keep-names;
        // --check and --diff see what it would change.
        const QStringList html{"--names-only", "--html-names"};
        const auto row = [&](const char* name, const char* input, const char* lower, const char* upper) {
            QTest::addRow("%s, lower", name) << QStringList{"-l"} + html << QByteArray(input) << QByteArray(lower) << 0;
            QTest::addRow("%s, upper", name) << QStringList{"-u"} + html << QByteArray(input) << QByteArray(upper) << 0;
        };
        row("element", "<DIV><Span></span><TABLE></table></DIV>", "<div><Span></span><table></table></div>",
            "<DIV><Span></SPAN><TABLE></TABLE></DIV>");
        row("attribute", "<a HREF=x title=y Class=z ONCLICK=w aria-label=v itemId=u>",
            "<a href=x title=y class=z onclick=w aria-label=v itemId=u>",
            "<A HREF=x TITLE=y CLASS=z ONCLICK=w ARIA-LABEL=v itemId=u>");
        row("custom element", "<MY-CARD Slot=a><router-link></router-link></MY-CARD>",
            "<MY-CARD slot=a><router-link></router-link></MY-CARD>",
            "<MY-CARD SLOT=a><router-link></router-link></MY-CARD>");
        row("framework syntax", "<p :Item=a @Click.Prevent=b [NgClass]=c (Click)=d *NgIf=e #Ref v-bind:Foo=f>",
            "<p :Item=a @Click.Prevent=b [NgClass]=c (Click)=d *NgIf=e #Ref v-bind:Foo=f>",
            "<P :Item=a @Click.Prevent=b [NgClass]=c (Click)=d *NgIf=e #Ref v-bind:Foo=f>");
        row("SVG camelCase", "<svg VIEWBOX=a><clippath/><ClipPath/></svg>",
            "<svg viewBox=a><clipPath/><ClipPath/></svg>", "<SVG VIEWBOX=a><clippath/><ClipPath/></SVG>");
        row("unknown names", "<MyComponent itemId=a Foo=b ID=c></MyComponent>",
            "<MyComponent itemId=a Foo=b id=c></MyComponent>", "<MyComponent itemId=a Foo=b ID=c></MyComponent>");
        QTest::newRow("with names to keep")
            << QStringList{"-l", "--keep-names", "div,Href"} + html << QByteArray("<DIV HREF=a TITLE=b MyProp=c>")
            << QByteArray("<DIV HREF=a title=b MyProp=c>") << 0;
        QTest::newRow("check, nothing HTML's changes")
            << QStringList{"-l", "--check"} + html << QByteArray("<MyCard :Foo=a>") << QByteArray() << 0;
        QTest::newRow("diff, HTML's names only")
            << QStringList{"-l", "--diff"} + html << QByteArray("<MyCard :Foo=a>\n<DIV :Foo=a>\n")
            << QByteArray("--- -\t\n+++ -\t\n@@ -1,2 +1,2 @@\n <MyCard :Foo=a>\n-<DIV :Foo=a>\n+<div :Foo=a>\n") << 1;
    }
    void filterMode() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        QFETCH(int, status);
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.start(QStringLiteral(ORVALUNE_CLI), arguments);
        process.write(input);
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.readAllStandardError(), QByteArray());
        QVERIFY(process.readAllStandardOutput() == output);
        QCOMPARE(process.exitCode(), status);
    }

    // A unified diff per file in list order, paths as headers, texts that are not UTF-8 shown in UTF-8 with their
    // encoding named; nothing is written.
    void diffShowsWhatWouldChange() {
        QVERIFY(QDir(m_dir.path()).mkpath("diff"));
        writeFile(m_dir.filePath("config/Quenbrook.conf"), "[Orvalune]\nCode%20Page=windows-1252\n");
        QByteArray long_;
        for (int i = 1; i <= 12; ++i)
            long_ += i == 2 || i == 11 ? QByteArray("<LI>%1\n").replace("%1", QByteArray::number(i))
                                       : QByteArray("line ") + QByteArray::number(i) + '\n';
        writeFile(m_dir.filePath("diff/long.htm"), long_);
        writeFile(m_dir.filePath("diff/same.htm"), "<p>x</p>\n");
        writeFile(m_dir.filePath("diff/latin.htm"), "<P TITLE='\xC4'>");
        writeFile(m_dir.filePath("diff/wide.htm"), QByteArray("\xFF\xFE<\0B\0>\0\n\0", 10));
        const Outcome outcome =
            run({"-l", "--diff", "diff/long.htm", "diff/same.htm", "diff/latin.htm", "diff/wide.htm", "missing.htm"});
        QCOMPARE(outcome.out, QStringLiteral("--- diff/long.htm\t\n+++ diff/long.htm\t\n"
                                             "@@ -1,5 +1,5 @@\n line 1\n-<LI>2\n+<li>2\n line 3\n line 4\n line 5\n"
                                             "@@ -8,5 +8,5 @@\n line 8\n line 9\n line 10\n-<LI>11\n+<li>11\n"
                                             " line 12\n"
                                             "--- diff/latin.htm\twindows-1252, shown in UTF-8\n"
                                             "+++ diff/latin.htm\twindows-1252, shown in UTF-8\n"
                                             "@@ -1,1 +1,1 @@\n-<P TITLE='\u00C4'>\n\\ No newline at end of file\n"
                                             "+<p title='\u00E4'>\n\\ No newline at end of file\n"
                                             "--- diff/wide.htm\tUTF-16LE, shown in UTF-8\n"
                                             "+++ diff/wide.htm\tUTF-16LE, shown in UTF-8\n"
                                             "@@ -1,1 +1,1 @@\n-<B>\n+<b>\n"));
        QVERIFY2(outcome.err.startsWith("orvalune-cli: missing.htm: "), qPrintable(outcome.err));
        QCOMPARE(outcome.exitCode, 2);
        QCOMPARE(readFile(m_dir.filePath("diff/latin.htm")), QByteArray("<P TITLE='\xC4'>"));
    }

    // The text a diff shows as before is the one its conversion read: a file longer than a read piece, taken for
    // UTF-8 until a byte near its end says windows-1252, is walked again from the start, and its first lines come
    // out once.
    void diffOfAFileReadAgain() {
        writeFile(m_dir.filePath("config/Quenbrook.conf"), "[Orvalune]\nCode%20Page=windows-1252\n");
        const int filler = 300'000; // 1.5 MB
        QByteArray text = "<P CLASS=A>\n";
        for (int i = 0; i < filler; ++i)
            text += "text\n";
        text += "<B TITLE='\xC4'>\n";
        writeFile(m_dir.filePath("big/page.htm"), text);
        const Outcome outcome = run({"-l", "--diff", "big/page.htm"});
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.out, QStringLiteral("--- big/page.htm\twindows-1252, shown in UTF-8\n"
                                             "+++ big/page.htm\twindows-1252, shown in UTF-8\n"
                                             "@@ -1,4 +1,4 @@\n-<P CLASS=A>\n+<p class=a>\n text\n text\n text\n"
                                             "@@ -%1,4 +%1,4 @@\n text\n text\n text\n-<B TITLE='\u00C4'>\n"
                                             "+<b title='\u00E4'>\n")
                                  .arg(filler - 1));
    }

    // --check and --diff: 0 nothing would change, 1 something would, 2 something could not be examined (2 wins).
    void checkAndDiffStatuses_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("status");
        QTest::newRow("nothing would change") << QStringList{"status/lower.htm"} << 0;
        QTest::newRow("something would change") << QStringList{"status/lower.htm", "status/upper.htm"} << 1;
        QTest::newRow("unreadable") << QStringList{"status/lower.htm", "status/missing.htm"} << 2;
        QTest::newRow("unreadable wins") << QStringList{"status/upper.htm", "status/missing.htm"} << 2;
        QTest::newRow("a folder without a file") << QStringList{"status/lower.htm", "status/empty"} << 2;
    }
    void checkAndDiffStatuses() {
        QFETCH(QStringList, files);
        QFETCH(int, status);
        QVERIFY(QDir(m_dir.path()).mkpath("status/empty"));
        writeFile(m_dir.filePath("status/lower.htm"), "<p>");
        writeFile(m_dir.filePath("status/upper.htm"), "<P>");
        for (const char* action : {"--check", "--diff"}) {
            const Outcome outcome = run(QStringList{"-l", QString::fromLatin1(action)} + files);
            QCOMPARE(outcome.exitCode, status);
        }
    }

    // Lists of any length in one run keep the same-name rule; NUL-separated lists carry any name; -z answers in kind.
    void fileLists() {
        makeTree(m_dir.filePath("lists"), {{"one/page.htm", "<P>1</P>"},
                                           {"two/page.htm", "<P>2</P>"},
                                           {"odd\nname.htm", "<P>odd</P>"},
                                           {"plain.htm", "<P>plain</P>"}});
        writeFile(m_dir.filePath("lists/lines.txt"), "lists/one/page.htm\r\n\nlists/plain.htm\nlists/two/page.htm\n");
        writeFile(m_dir.filePath("lists/nul.txt"), QByteArray("lists/odd\nname.htm\0lists/plain.htm\0", 35));

        const Outcome lines_ = run({"-u", "-o", "lists/out", "--files-from", "lists/lines.txt"});
        QCOMPARE(lines_.exitCode, 1);
        QCOMPARE(lines(lines_.err),
                 (QStringList{"orvalune-cli: lists/lines.txt:2: invalid zero-length file name",
                              "orvalune-cli: lists/two/page.htm: not converted: its output \"lists/out/page.htm\" was "
                              "already written in this run from \"lists/one/page.htm\", and a second file of the same "
                              "name would replace it"}));
        QCOMPARE(treeContents(m_dir.filePath("lists/out")),
                 (QStringList{"page.htm: <P>1</P>", "plain.htm: <P>plain</P>"}));

        const Outcome zero =
            run({"-l", "--check", "-z", "--files0-from", "-"}, readFile(m_dir.filePath("lists/nul.txt")));
        QCOMPARE(zero.exitCode, 1);
        QCOMPARE(zero.out, QStringLiteral("lists/odd\nname.htm%1lists/plain.htm%1").arg(QChar(0)));
        QCOMPARE(zero.err, QString());

        // The list and the arguments together, the arguments first.
        const Outcome both = run({"-l", "--check", "lists/one/page.htm", "--files-from", "-"}, "lists/plain.htm\n");
        QCOMPARE(lines(both.out), (QStringList{"lists/one/page.htm", "lists/plain.htm"}));
    }

    // Patterns match names below a folder argument the simple way; version-control folders are left out by default.
    void excludes_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("listed");
        const QString a = "ex/a.htm", git = "ex/.git/i.htm", b = "ex/sub/b.htm", d = "ex/sub/deep/d.htm",
                      k = "ex/keep/sub/k.htm";
        QTest::newRow("defaults") << QStringList{} << QStringList{a, b, k, d};
        QTest::newRow("no default excludes") << QStringList{"--no-default-excludes"} << QStringList{a, git, b, k, d};
        QTest::newRow("a name anywhere") << QStringList{"--exclude", "sub"} << QStringList{a};
        QTest::newRow("a wildcard name") << QStringList{"--exclude", "?.htm"} << QStringList{};
        QTest::newRow("folders only") << QStringList{"--exclude", "*.htm/"} << QStringList{a, b, k, d};
        QTest::newRow("a path tail") << QStringList{"--exclude", "sub/deep"} << QStringList{a, b, k};
        QTest::newRow("anchored") << QStringList{"--exclude", "/sub"} << QStringList{a, k};
        QTest::newRow("star stays in a name") << QStringList{"--exclude", "/*/b.htm"} << QStringList{a, k, d};
        QTest::newRow("repeated") << QStringList{"--exclude", "a.htm", "--exclude", "deep/"} << QStringList{b, k};
    }
    void excludes() {
        QFETCH(QStringList, options);
        QFETCH(QStringList, listed);
        makeTree(m_dir.filePath("ex"), {{"a.htm", "<A>"},
                                        {".git/i.htm", "<I>"},
                                        {"sub/b.htm", "<B>"},
                                        {"sub/deep/d.htm", "<D>"},
                                        {"keep/sub/k.htm", "<K>"}});
        const Outcome outcome = run(QStringList{"-l", "--check"} + options + QStringList{"ex"});
        QCOMPARE(lines(outcome.out), listed);
        QCOMPARE(outcome.exitCode, listed.isEmpty() ? 2 : 1);
    }

    // One file named twice (by two spellings, or directly and through its folder) is converted once, in silence, and
    // its backup keeps the text it had before the run.
    void inPlaceFileNamedTwice_data() {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("two spellings") << QStringList{"twice/a.htm", "./twice/a.htm", "twice/./a.htm"};
        QTest::newRow("and through its folder") << QStringList{"twice", "twice/a.htm"};
    }
    void inPlaceFileNamedTwice() {
        QFETCH(QStringList, names);
        const auto cleanup = qScopeGuard([&] { removeTree(m_dir.filePath("twice")); });
        makeTree(m_dir.filePath("twice"), {{"a.htm", "<p>x</p>"}});
        const Outcome outcome = run(QStringList{"-u", "-i", "--backup=.orig"} + names);
        QCOMPARE(outcome.err, QString());
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(readFile(m_dir.filePath("twice/a.htm")), QByteArray("<P>x</P>"));
        QCOMPARE(readFile(m_dir.filePath("twice/a.htm.orig")), QByteArray("<p>x</p>"));
    }

    // In place only with -i: a link's target is converted and the link stays; a backup first when asked; the other
    // names of a hard link keep the old text. -o naming a source's own folder, however spelt, refuses those files.
    void inPlace() {
        makeTree(m_dir.filePath("place"), {{"real.htm", "<P>real</P>"}, {"tree/t.htm", "<B>t</B>"}});
        QVERIFY(QFile::link("real.htm", m_dir.filePath("place/link.htm")));
        QVERIFY(::link(QFile::encodeName(m_dir.filePath("place/real.htm")).constData(),
                       QFile::encodeName(m_dir.filePath("place/hard.htm")).constData()) == 0);
        QVERIFY(QFile::link("place", m_dir.filePath("alias")));

        const Outcome refused = run({"-l", "-o", "alias/./", "place/real.htm", "place/tree"});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains("orvalune-cli: place/real.htm: not converted: the output folder is its own "
                                      "folder, and its output would replace it; use --in-place"),
                 qPrintable(refused.err));
        QCOMPARE(readFile(m_dir.filePath("place/real.htm")), QByteArray("<P>real</P>"));
        QCOMPARE(readFile(m_dir.filePath("alias/t.htm")), QByteArray("<b>t</b>"));

        const Outcome converted = run({"-l", "-i", "--backup=.orig", "place/link.htm", "place/tree"});
        QCOMPARE(converted.exitCode, 0);
        QCOMPARE(converted.err, QString());
        QCOMPARE(QFileInfo(m_dir.filePath("place/link.htm")).symLinkTarget(), m_dir.filePath("place/real.htm"));
        QCOMPARE(readFile(m_dir.filePath("place/real.htm")), QByteArray("<p>real</p>"));
        QCOMPARE(readFile(m_dir.filePath("place/real.htm.orig")), QByteArray("<P>real</P>"));
        QCOMPARE(readFile(m_dir.filePath("place/tree/t.htm")), QByteArray("<b>t</b>"));
        QCOMPARE(readFile(m_dir.filePath("place/tree/t.htm.orig")), QByteArray("<B>t</B>"));
        QCOMPARE(readFile(m_dir.filePath("place/hard.htm")), QByteArray("<P>real</P>"));
    }

    // A backup name that is a file of the run, however its folder is spelt or reached through a link, refuses the
    // whole run before anything is written, on one thread or several.
    void backupNamingAFileOfTheRun_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("lost");
        QTest::newRow("found by one folder walk") << QStringList{"-j", "1", "--backup=l", "clash"} << "clash/a.htm"
                                                  << "clash/a.html";
        QTest::newRow("on several threads") << QStringList{"-j", "2", "--backup=l", "clash"} << "clash/a.htm"
                                            << "clash/a.html";
        QTest::newRow("named through another spelling")
            << QStringList{"--backup=l", "clash/a.htm", "clashalias/./a.html"} << "clash/a.htm"
            << "clashalias/./a.html";
        QTest::newRow("a link whose target's backup is the link itself")
            << QStringList{"--backup=l", "clash/t.html"} << "clash/t.html"
            << "clash/t.html";
        QTest::newRow("a link to a backup not made yet")
            << QStringList{"--backup=.bak", "clashk/a.htm", "clashk/k.htm"} << "clashk/a.htm"
            << "clashk/k.htm";
    }
    void backupNamingAFileOfTheRun() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, source);
        QFETCH(QString, lost);
        if (!QFileInfo::exists(m_dir.filePath("clash"))) {
            makeTree(m_dir.filePath("clash"),
                     {{"a.htm", "<P>AAA</P>"}, {"a.html", "<P>important</P>"}, {"t.htm", "<P>target</P>"}});
            QVERIFY(QFile::link("t.htm", m_dir.filePath("clash/t.html")));
            QVERIFY(QFile::link("clash", m_dir.filePath("clashalias")));
            writeFile(m_dir.filePath("clashk/a.htm"), "<P>original</P>");
            QVERIFY(QFile::link("a.htm.bak", m_dir.filePath("clashk/k.htm")));
        }
        const QStringList before = treeContents(m_dir.filePath("clash"));
        const Outcome outcome = run(QStringList{"-l", "-i"} + arguments);
        QCOMPARE(outcome.err, QStringLiteral("orvalune-cli: %1: its backup would replace \"%2\", a file of this run; "
                                             "nothing was converted: choose another --backup suffix\n")
                                  .arg(source, lost));
        QCOMPARE(outcome.exitCode, 2);
        QCOMPARE(treeContents(m_dir.filePath("clash")), before);
        QVERIFY(QFileInfo(m_dir.filePath("clash/t.html")).isSymLink());
    }

    // A source that is a link to a file in the output folder is refused as that file would be: its output would
    // replace its target.
    void linkIntoTheOutputFolder_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("source");
        QTest::newRow("named") << "linkout/src/x.htm"
                               << "linkout/src/x.htm";
        QTest::newRow("found in a folder") << "linkout/src"
                                           << "linkout/src/x.htm";
        QTest::newRow("to a name not there yet") << "linkout/lone/y.htm"
                                                 << "linkout/lone/y.htm";
    }
    void linkIntoTheOutputFolder() {
        QFETCH(QString, argument);
        QFETCH(QString, source);
        writeFile(m_dir.filePath("linkout/out/x.htm"), "<HtMl>real</HtMl>");
        if (!QFileInfo(m_dir.filePath("linkout/src/x.htm")).isSymLink()) {
            QVERIFY(QDir(m_dir.path()).mkpath("linkout/src"));
            QVERIFY(QFile::link("../out/x.htm", m_dir.filePath("linkout/src/x.htm")));
            QVERIFY(QDir(m_dir.path()).mkpath("linkout/lone"));
            QVERIFY(QFile::link("../out/y.htm", m_dir.filePath("linkout/lone/y.htm")));
        }
        const Outcome outcome = run({"-u", "-o", "linkout/out", argument});
        QCOMPARE(outcome.err,
                 QStringLiteral("orvalune-cli: %1: not converted: the output folder is its own folder, and "
                                "its output would replace it; use --in-place to convert files where they "
                                "are\n")
                     .arg(source));
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(readFile(m_dir.filePath("linkout/out/x.htm")), QByteArray("<HtMl>real</HtMl>"));
    }

    // A standard stream that fails, or was closed before the run, is a failure told once, however much would have
    // been shown; a closed standard output that nothing is written to is none.
    void failedStandardStreams_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("told");
        const QString full = QStringLiteral("orvalune-cli: write error: No space left on device\n");
        const QString closed = QStringLiteral("orvalune-cli: write error: Bad file descriptor\n");
        QTest::newRow("diff to a full disk") << "\"$CLI\" -l --diff full/a.htm full/b.htm > /dev/full" << 2 << full;
        QTest::newRow("check to a full disk") << "\"$CLI\" -l --check full/a.htm full/b.htm > /dev/full" << 2 << full;
        QTest::newRow("diff of standard input") << "\"$CLI\" -l --diff < full/a.htm > /dev/full" << 2 << full;
        QTest::newRow("check of standard input") << "\"$CLI\" -l --check < full/a.htm > /dev/full" << 2 << full;
        QTest::newRow("filter to a full disk") << "\"$CLI\" -l < full/a.htm > /dev/full" << 1 << full;
        QTest::newRow("help to a full disk") << "\"$CLI\" --help > /dev/full" << 1 << full;
        QTest::newRow("version to a full disk") << "\"$CLI\" --version > /dev/full" << 1 << full;
        QTest::newRow("filter, output closed") << "\"$CLI\" -l < full/a.htm >&-" << 1 << closed;
        QTest::newRow("diff, output closed") << "\"$CLI\" -l --diff full/a.htm >&-" << 2 << closed;
        QTest::newRow("help, output closed") << "\"$CLI\" --help >&-" << 1 << closed;
        QTest::newRow("check, output closed, nothing to list") << "\"$CLI\" -l --check full/c.htm >&-" << 0 << "";
        QTest::newRow("filter, input closed") << "\"$CLI\" -l <&-" << 1 << "orvalune-cli: -: Bad file descriptor\n";
        QTest::newRow("check, input closed")
            << "\"$CLI\" -l --check <&-" << 2 << "orvalune-cli: -: Bad file descriptor\n";
        QTest::newRow("list from closed input")
            << "\"$CLI\" -l --check --files-from - <&-" << 2 << "orvalune-cli: -: Bad file descriptor\n";
    }
    void failedStandardStreams() {
        QFETCH(QString, command);
        QFETCH(int, status);
        QFETCH(QString, told);
        writeFile(m_dir.filePath("full/a.htm"), "<P>a</P>");
        writeFile(m_dir.filePath("full/b.htm"), "<P>b</P>");
        writeFile(m_dir.filePath("full/c.htm"), "<p>c</p>");
        const Outcome outcome = runShell(command);
        QCOMPARE(outcome.err, told);
        QCOMPARE(outcome.exitCode, status);
    }

    // Standard input and its conversion are kept where nothing is left in TMPDIR, also when a signal ends the run:
    // a reader that stops early, or an interrupt while the input still comes.
    void standardInputLeavesNothingBehind_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("reader stops early") << SIGPIPE;
        QTest::newRow("interrupted while reading") << SIGINT;
        QTest::newRow("terminated while reading") << SIGTERM;
    }
    void standardInputLeavesNothingBehind() {
        QFETCH(int, signal);
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        const auto leftovers = [&] {
            return QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        environment.insert(QStringLiteral("CLI"), QStringLiteral(ORVALUNE_CLI));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_dir.path());
        const QByteArray page = QByteArray("<P Class=x>Hello</P>\n").repeated(200'000);
        if (signal == SIGPIPE) {
            writeFile(m_dir.filePath("stdin/page.htm"), page);
            process.start(QStringLiteral("/bin/sh"),
                          {"-c", "\"$CLI\" -u < stdin/page.htm | head -c 100 > /dev/null; echo done"});
            QVERIFY(process.waitForFinished(30000));
            QCOMPARE(process.readAllStandardError(), QByteArray());
            QCOMPARE(process.readAllStandardOutput(), QByteArray("done\n"));
        } else {
            process.start(QStringLiteral(ORVALUNE_CLI), {"-u"});
            process.write(page);
            QVERIFY(process.waitForBytesWritten(30000));
            QTest::qWait(200);
            QCOMPARE(leftovers(), QStringList());
            signalChild(process, signal);
            QVERIFY(process.waitForFinished(30000));
            QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        }
        QCOMPARE(leftovers(), QStringList());
    }

    // A binary file is left alone: no failure, nothing would change, nothing written; a run that would write or show
    // it says so.
    // A page that declares nothing, reads as windows-1252 and also as a multi-byte encoding, where lower-casing would
    // change the ASCII-range second byte of a character ("ア" is 83 41 in Shift_JIS): left alone and told, also when
    // the rest of the page is plain English that the detector scores as the code page.
    void undeclaredMultiByteTrailBytesLeftAlone_data() {
        QTest::addColumn<QByteArray>("page");
        QByteArray english;
        for (int i = 0; i < 20; ++i)
            english += "<P>English paragraph " + QByteArray::number(i) + ".</P>\n";
        const QByteArray shiftJis =
            QByteArray::fromHex("3c494d47205352433d22782e706e672220414c543d228341834383528393223e");
        QTest::newRow("Shift_JIS, short") << shiftJis;
        QTest::newRow("Shift_JIS after English") << english + shiftJis;
        QTest::newRow("Big5") << QByteArray::fromHex("3c494d4720414c543d22a4a4a4e5a448a657223e");
    }
    void undeclaredMultiByteTrailBytesLeftAlone() {
        QFETCH(QByteArray, page);
        const QString path = m_dir.filePath("trail/page.html");
        writeFile(path, page);
        const Outcome outcome = run({"-l", "-o", m_dir.filePath("trail/out"), path});
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains(QStringLiteral("it was not converted")), qPrintable(outcome.err));
        QVERIFY(!QFileInfo::exists(m_dir.filePath("trail/out/page.html")));
        QCOMPARE(readFile(path), page);
    }

    void binaryFilesLeftAlone_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("told");
        QTest::newRow("convert") << QStringList{"-o", "binout"} << true;
        QTest::newRow("in place") << QStringList{"-i"} << true;
        QTest::newRow("diff") << QStringList{"--diff"} << true;
        QTest::newRow("check") << QStringList{"--check"} << true;
    }
    void binaryFilesLeftAlone() {
        QFETCH(QStringList, options);
        QFETCH(bool, told);
        const QByteArray binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR<A>\0\0", 22);
        writeFile(m_dir.filePath("bin/image.htm"), binary);
        const Outcome outcome = run(QStringList{"-l"} + options + QStringList{"bin/image.htm"});
        QCOMPARE(outcome.err,
                 told ? QStringLiteral("orvalune-cli: bin/image.htm: not text; it was left alone\n") : QString());
        QCOMPARE(outcome.out, QString());
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(readFile(m_dir.filePath("bin/image.htm")), binary);
        QCOMPARE(readFile(m_dir.filePath("binout/image.htm")), missingFile);
    }

    // An output folder inside a walked folder is the user's own output: never taken as a source, in silence, however
    // it is spelt, so that runs repeated over one tree leave the same tree.
    void outputFolderInsideTheWalkedFolder_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("kept tree") << QStringList{"--keep-tree", "-o", "inside/out", "inside"}
                                   << QStringList{"a.htm: <p>a</p>", "d/b.htm: <p>b</p>"};
        QTest::newRow("flat") << QStringList{"-o", "inside/out", "inside"}
                              << QStringList{"a.htm: <p>a</p>", "b.htm: <p>b</p>"};
        QTest::newRow("spelt another way") << QStringList{"--keep-tree", "-o", "./inside//out/", "inside/d/.."}
                                           << QStringList{"a.htm: <p>a</p>", "d/b.htm: <p>b</p>"};
    }
    void outputFolderInsideTheWalkedFolder() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, outputs);
        QDir(m_dir.filePath("inside")).removeRecursively();
        makeTree(m_dir.filePath("inside"), {{"a.htm", "<P>a</P>"}, {"d/b.htm", "<P>b</P>"}});
        for (int i = 0; i < 3; ++i) {
            const Outcome outcome = run(QStringList{"-l"} + arguments);
            QCOMPARE(outcome.err, QString());
            QCOMPARE(outcome.exitCode, 0);
            // Not even what the walk would tell of a name there.
            writeFile(m_dir.filePath("inside/out/~backup.htm"), "<P>~</P>");
        }
        QFile::remove(m_dir.filePath("inside/out/~backup.htm"));
        QCOMPARE(treeContents(m_dir.filePath("inside/out")), outputs);
    }

    // A file of the run that the run leaves alone (here: one in the output folder itself) is never replaced by another
    // file's output of the same name; both are told, and nothing changes.
    void outputNeverReplacesAFileOfTheRun_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("kept"); // the file that must keep its text
        QTest::newRow("listed") << QStringList{"-o", "clash/y", "clash/x/a.html", "clash/y/a.html"} << "clash/y/a.html";
        QTest::newRow("listed, other order")
            << QStringList{"-o", "clash/y", "clash/y/a.html", "clash/x/a.html"} << "clash/y/a.html";
        QTest::newRow("found in the walked folder") << QStringList{"-o", "clash/y", "clash/y"} << "clash/y/a.html";
    }
    void outputNeverReplacesAFileOfTheRun() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, kept);
        QDir(m_dir.filePath("clash")).removeRecursively();
        makeTree(m_dir.filePath("clash"),
                 {{"x/a.html", "<B>x</B>"}, {"y/a.html", "<B>y</B>"}, {"y/sub/a.html", "<I>sub</I>"}});
        const Outcome outcome = run(QStringList{"-l"} + arguments);
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains(QStringLiteral("is another file of this run, which it would replace")),
                 qPrintable(outcome.err));
        QCOMPARE(readFile(m_dir.filePath(kept)), QByteArray("<B>y</B>"));
    }

    // With --backup every named file's backup holds what the file held before the run, also when the run leaves the
    // file as it is, so that moving the backup back always undoes the run; a backup that cannot be made is named.
    void backupOfEveryFile() {
        makeTree(m_dir.filePath("backups"), {{"same.htm", "<p>same</p>"},
                                             {"same.htm.orig", "<p>an older text</p>"},
                                             {"changed.htm", "<P>changed</P>"}});
        const Outcome outcome = run({"-l", "-i", "--backup=.orig", "backups/same.htm", "backups/changed.htm"});
        QCOMPARE(outcome.err, QString());
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(readFile(m_dir.filePath("backups/same.htm.orig")), QByteArray("<p>same</p>"));
        QCOMPARE(readFile(m_dir.filePath("backups/same.htm")), QByteArray("<p>same</p>"));
        QCOMPARE(readFile(m_dir.filePath("backups/changed.htm.orig")), QByteArray("<P>changed</P>"));
        QCOMPARE(readFile(m_dir.filePath("backups/changed.htm")), QByteArray("<p>changed</p>"));

        // Files the run leaves alone, as XHTML or as not text, are backed up too.
        const QByteArray binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR<A>\0\0", 22);
        makeTree(m_dir.filePath("backups"), {{"a.xhtml", "<p>x</p>"},
                                             {"a.xhtml.orig", "<p>an older text</p>"},
                                             {"c.htm", binary},
                                             {"c.htm.orig", "<p>an older text</p>"}});
        const Outcome alone = run({"-u", "-i", "--backup=.orig", "backups/a.xhtml", "backups/c.htm"});
        QCOMPARE(alone.exitCode, 1);
        QCOMPARE(readFile(m_dir.filePath("backups/a.xhtml.orig")), QByteArray("<p>x</p>"));
        QCOMPARE(readFile(m_dir.filePath("backups/a.xhtml")), QByteArray("<p>x</p>"));
        QCOMPARE(readFile(m_dir.filePath("backups/c.htm.orig")), binary);
        QCOMPARE(readFile(m_dir.filePath("backups/c.htm")), binary);

        QVERIFY(QDir(m_dir.path()).mkpath("backups/changed.htm.bak"));
        const Outcome blocked = run({"-u", "-i", "--backup=.bak", "backups/changed.htm"});
        QCOMPARE(blocked.err, QStringLiteral("orvalune-cli: backups/changed.htm.bak: Is a directory\n"));
        QCOMPARE(blocked.exitCode, 1);
        QCOMPARE(readFile(m_dir.filePath("backups/changed.htm")), QByteArray("<p>changed</p>"));
    }

    // An empty name in a list is told by its place; the output folder is made only when an ordinary file is there to be
    // written.
    void listsAndTheOutputFolder_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("made");
        QTest::newRow("empty name in a NUL list")
            << QStringList{"--files0-from", "-"} << QByteArray("lst/a.htm\0\0lst/b.htm\0", 21) << 1
            << "orvalune-cli: -:2: invalid zero-length file name\n"
            << true;
        QTest::newRow("empty line in a list") << QStringList{"--files-from", "-"} << QByteArray("\nlst/a.htm\n") << 1
                                              << "orvalune-cli: -:1: invalid zero-length file name\n"
                                              << true;
        QTest::newRow("empty list") << QStringList{"--files-from", "-"} << QByteArray() << 0 << "" << false;
        QTest::newRow("only a missing file") << QStringList{"lst/gone.htm"} << QByteArray() << 1
                                             << "orvalune-cli: lst/gone.htm: No such file or directory\n"
                                             << false;
        QTest::newRow("only a FIFO") << QStringList{"lst/pipe"} << QByteArray() << 1
                                     << "orvalune-cli: lst/pipe: it is not an ordinary file\n"
                                     << false;
        QTest::newRow("only a device") << QStringList{"/dev/null"} << QByteArray() << 1
                                       << "orvalune-cli: /dev/null: it is not an ordinary file\n"
                                       << false;
        QTest::newRow("a FIFO and a file") << QStringList{"lst/pipe", "lst/a.htm"} << QByteArray() << 1
                                           << "orvalune-cli: lst/pipe: it is not an ordinary file\n"
                                           << true;
    }
    void listsAndTheOutputFolder() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(int, status);
        QFETCH(QString, told);
        QFETCH(bool, made);
        makeTree(m_dir.filePath("lst"), {{"a.htm", "<P>a</P>"}, {"b.htm", "<P>b</P>"}});
        const QByteArray pipe = QFile::encodeName(m_dir.filePath("lst/pipe"));
        QVERIFY(::mkfifo(pipe.constData(), 0644) == 0 || errno == EEXIST);
        QDir(m_dir.filePath("lstout")).removeRecursively();
        const Outcome outcome = run(QStringList{"-l", "-o", "lstout/deep"} + arguments, input);
        QCOMPARE(outcome.err, told);
        QCOMPARE(outcome.exitCode, status);
        QCOMPARE(QFileInfo::exists(m_dir.filePath("lstout")), made);
    }

    // --exclude patterns take fnmatch's backslash escapes, so a name with pattern characters can be left out alone.
    void excludeEscapes_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("escaped bracket") << "\\[1].htm" << QStringList{"esc/*.htm", "esc/1.htm", "esc/x.htm"};
        QTest::newRow("class") << "[1].htm" << QStringList{"esc/*.htm", "esc/[1].htm", "esc/x.htm"};
        QTest::newRow("escaped star") << "\\*.htm" << QStringList{"esc/1.htm", "esc/[1].htm", "esc/x.htm"};
        QTest::newRow("escaped plain letter") << "\\x.htm" << QStringList{"esc/*.htm", "esc/1.htm", "esc/[1].htm"};
        QTest::newRow("star") << "*.htm" << QStringList{};
    }
    void excludeEscapes() {
        QFETCH(QString, pattern);
        QFETCH(QStringList, listed);
        makeTree(m_dir.filePath("esc"), {{"[1].htm", "<P>"}, {"1.htm", "<P>"}, {"*.htm", "<P>"}, {"x.htm", "<P>"}});
        const Outcome outcome = run({"-l", "--check", "--exclude", pattern, "esc"});
        QCOMPARE(lines(outcome.out), listed);
    }

    // Control characters in names never reach the terminal as they are: they are quoted as ls quotes them, in
    // messages and in --check's list; -z gives the bytes.
    void namesShownSafely_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("screen clearing") << QByteArray("ctl/z\x1b[2J\x1b[Hclear.htm")
                                         << "'ctl/z'$'\\033''[2J'$'\\033''[Hclear.htm'";
        QTest::newRow("newline and quote") << QByteArray("ctl/it's\n.htm") << "'ctl/it'\\''s'$'\\n''.htm'";
        QTest::newRow("tab and delete together") << QByteArray("ctl/a\t\x7f.htm") << "'ctl/a'$'\\t\\177''.htm'";
        QTest::newRow("C1 control") << QByteArray("ctl/c\xc2\x9b.htm") << "'ctl/c'$'\\302\\233''.htm'";
        QTest::newRow("plain") << QByteArray("ctl/plain name.htm") << "ctl/plain name.htm";
    }
    void namesShownSafely() {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        const QString path = QFile::decodeName(name);
        writeFile(m_dir.filePath(path), "<P>");
        const Outcome listed = run({"-l", "--check", path});
        QCOMPARE(listed.out, shown + u'\n');
        const Outcome raw = run({"-l", "--check", "-z", path});
        QCOMPARE(raw.out, path + QChar(0));
        const Outcome told = run({"-l", "--check", path + QStringLiteral(".gone")});
        const QString gone = shown.endsWith(u'\'') ? shown.chopped(1) + QStringLiteral(".gone'") : shown + ".gone";
        QCOMPARE(told.err, QStringLiteral("orvalune-cli: %1: No such file or directory\n").arg(gone));
    }

    // The diff of a tree applies with patch -p0 and git apply -p0 to give exactly what a conversion writes: a
    // byte-order mark, a missing last newline, names with spaces, quotes, newlines or letters outside ASCII.
    void diffAppliesByteForByte_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("named"); // the files, or their folder as "."
        for (const QString& named : {"*", "."}) {
            QTest::newRow(qPrintable("patch, " + named)) << "patch -s -p0" << named;
            QTest::newRow(qPrintable("git apply, " + named)) << "git apply -p0" << named;
        }
    }
    void diffAppliesByteForByte() {
        QFETCH(QString, tool);
        QFETCH(QString, named);
        if (QStandardPaths::findExecutable(tool.section(u' ', 0, 0)).isEmpty())
            QSKIP("the tool is not installed");
        removeTree(m_dir.filePath("applied"));
        const auto cleanup = qScopeGuard([&] { removeTree(m_dir.filePath("applied")); });
        makeTree(m_dir.filePath("applied/tree"), {{"bom.htm", "\xEF\xBB\xBF<P>bom</P>\n"},
                                                  {"with space/s p.htm", "<P>s</P>\n"},
                                                  {"new\nline.htm", "<P>n</P>\n"},
                                                  {"q\"b\\s.htm", "<I>q</I>\n"},
                                                  {"caf\u00E9.htm", "<B>caf</B>"},
                                                  {QByteArray("latin1-\xE9.htm"), "<B>l</B>\n"},
                                                  {"same.htm", "<b>same</b>\n"}});
        const Outcome converted = run({"-l", "--keep-tree", "-o", "applied/expected", "applied/tree"});
        QCOMPARE(converted.exitCode, 0);
        const Outcome applied = runShell(
            QStringLiteral("cd applied/tree && \"$CLI\" -l --diff %2 > ../d.diff; test $? = 1 && %1 < ../d.diff")
                .arg(tool, named));
        QCOMPARE(applied.err, QString());
        QCOMPARE(applied.exitCode, 0);
        QCOMPARE(treeContents(m_dir.filePath("applied/tree")), treeContents(m_dir.filePath("applied/expected")));
        // QDir reads that name as another, which both trees lack alike: its bytes are compared by themselves.
        QCOMPARE(readNativeFile(QFile::encodeName(m_dir.path()) + "/applied/tree/latin1-\xE9.htm"),
                 QByteArray("<b>l</b>\n"));
    }

    // A link given for in place that leads nowhere, or round in a loop, is told by the system's own reason.
    void brokenLinksInPlace_data() {
        QTest::addColumn<QStringList>("links"); // "name>target"
        QTest::addColumn<QString>("line");
        QTest::newRow("dangling") << QStringList{"dang.html>nowhere.html"}
                                  << "orvalune-cli: broken/dang.html: No such file or directory\n";
        QTest::newRow("loop") << QStringList{"l1.html>l2.html", "l2.html>l1.html"}
                              << "orvalune-cli: broken/l1.html: Too many levels of symbolic links\n";
    }
    void brokenLinksInPlace() {
        QFETCH(QStringList, links);
        QFETCH(QString, line);
        QDir(m_dir.filePath("broken")).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.filePath("broken")));
        for (const QString& link : links)
            QVERIFY(QFile::link(link.section(u'>', 1), m_dir.filePath("broken/" + link.section(u'>', 0, 0))));
        const QString name = "broken/" + links.first().section(u'>', 0, 0);
        const Outcome outcome = run({"-l", "-i", name});
        QCOMPARE(outcome.err, line);
        QCOMPARE(outcome.exitCode, 1);
    }

    // A name ending in a space is quoted in the diff's headers, which patch would otherwise cut.
    void diffOfANameEndingInASpace() {
        if (QStandardPaths::findExecutable(QStringLiteral("patch")).isEmpty())
            QSKIP("patch is not installed");
        writeFile(m_dir.filePath("spaced/t.htm "), "<P>t</P>\n");
        const Outcome applied = runShell(
            QStringLiteral("cd spaced && \"$CLI\" -l --diff 't.htm ' > ../s.diff; test $? = 1 && patch -s -p0 < "
                           "../s.diff"));
        QCOMPARE(applied.err, QString());
        QCOMPARE(applied.exitCode, 0);
        QCOMPARE(readFile(m_dir.filePath("spaced/t.htm ")), QByteArray("<p>t</p>\n"));
    }

    // With TMPDIR naming a folder that is not there, or one this user may not write, standard input is kept
    // elsewhere and the conversion still comes out.
    void filterWithoutItsTemporaryFolder_data() {
        QTest::addColumn<bool>("exists");
        QTest::newRow("no such folder") << false;
        QTest::newRow("not writable") << true;
    }
    void filterWithoutItsTemporaryFolder() {
        QFETCH(bool, exists);
        if (exists && runningAsRoot())
            return runUnprivileged("filterWithoutItsTemporaryFolder", QTest::currentDataTag());
        const QString temporary = m_dir.filePath(exists ? QStringLiteral("shut") : QStringLiteral("no/such/folder"));
        if (exists) {
            QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("shut")));
            QVERIFY(QFile::setPermissions(temporary, QFile::ReadOwner | QFile::ExeOwner));
        }
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temporary);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ORVALUNE_CLI), {"-l"});
        process.write("<P CLASS=A>x</P>");
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.readAllStandardError(), QByteArray());
        QCOMPARE(process.readAllStandardOutput(), QByteArray("<p class=a>x</p>"));
        QCOMPARE(process.exitCode(), 0);
    }

    // A missing output folder is made with its parents.
    void makesTheOutputFolder() {
        const Outcome outcome = run({"-l", "--keep-tree", "-o", "made/deep/er", "site/docs"});
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(readFile(m_dir.filePath("made/deep/er/index.html")), QByteArray("<p>Docs</p>"));
        QCOMPARE(readFile(m_dir.filePath("made/deep/er/deep/x.htm")), QByteArray("<i>x</i>"));
    }

    // Names are bytes: one that is not UTF-8 is converted like any other, by its own bytes and never as another file
    // (here a decoy where Qt's decoding would lead); outputs, output folders and backups take those bytes. Messages
    // and --check's list quote it as ls does, and -z gives its bytes.
    void namesThatAreNotUtf8_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown"); // of bn/src/NAME
        QTest::newRow("Latin-1 letter") << QByteArray("caf\xE9.htm") << "'bn/src/caf'$'\\351''.htm'";
        QTest::newRow("a lone 0xFF") << QByteArray("\xFF.htm") << "'bn/src/'$'\\377''.htm'";
        QTest::newRow("a sequence broken mid-name") << QByteArray("a\xC3(b.htm") << "'bn/src/a'$'\\303''(b.htm'";
        QTest::newRow("U+DC80 written as UTF-8")
            << QByteArray("x\xED\xB2\x80.htm") << "'bn/src/x'$'\\355\\262\\200''.htm'";
    }
    void namesThatAreNotUtf8() {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        const QByteArray decoy = QString::fromUtf8(name).toUtf8();
        QVERIFY(decoy != name);
        removeTree(m_dir.filePath("bn"));
        const auto cleanup = qScopeGuard([&] { removeTree(m_dir.filePath("bn")); });
        makeTree(m_dir.filePath("bn"), {{"src/" + name, "<P>odd</P>"},
                                        {"src/" + decoy, "<P>decoy</P>"},
                                        {"tree/d" + name + "/p.htm", "<B>deep</B>"}});
        const QByteArray at = QFile::encodeName(m_dir.path()) + "/bn/";
        const QString source = shellWord("bn/src/" + name);

        const Outcome converted = runShell("\"$CLI\" -l -o " + shellWord("bn/out" + name) + u' ' + source);
        QCOMPARE(converted.err, QString());
        QCOMPARE(converted.exitCode, 0);
        QCOMPARE(readNativeFile(at + "out" + name + '/' + name), QByteArray("<p>odd</p>"));

        const Outcome tree = run({"-l", "--keep-tree", "-o", "bn/kept", "bn/tree"});
        QCOMPARE(tree.err, QString());
        QCOMPARE(tree.exitCode, 0);
        QCOMPARE(readNativeFile(at + "kept/d" + name + "/p.htm"), QByteArray("<b>deep</b>"));

        const Outcome listed = runShell("\"$CLI\" -l --check " + source);
        QCOMPARE(listed.out, shown + u'\n');
        QCOMPARE(listed.exitCode, 1);
        const Outcome raw = run({"-l", "--check", "-z", "bn/tree"});
        QCOMPARE(raw.outBytes, "bn/tree/d" + name + "/p.htm" + '\0');
        const Outcome told = runShell("\"$CLI\" -l --check " + shellWord("bn/src/" + name + ".gone"));
        QCOMPARE(told.err, QStringLiteral("orvalune-cli: %1.gone': No such file or directory\n").arg(shown.chopped(1)));

        // --exclude patterns match such names, and may hold such bytes themselves.
        const Outcome excluded = runShell("\"$CLI\" -l --check -z --exclude " + shellWord(name) + " bn/src");
        QCOMPARE(excluded.outBytes, "bn/src/" + decoy + '\0');
        QCOMPARE(run({"-l", "--check", "--exclude", "?*.htm", "bn/src"}).out, QString());

        // A list of files may hold such names, and be named so itself.
        makeTree(m_dir.filePath("bn"), {{"list" + name, "bn/src/" + name + '\n'}});
        const Outcome fromList = runShell("\"$CLI\" -l --check --files-from " + shellWord("bn/list" + name));
        QCOMPARE(fromList.err, QString());
        QCOMPARE(fromList.out, shown + u'\n');

        const Outcome inPlace = runShell("\"$CLI\" -l -i --backup=.orig " + source);
        QCOMPARE(inPlace.err, QString());
        QCOMPARE(inPlace.exitCode, 0);
        QCOMPARE(readNativeFile(at + "src/" + name), QByteArray("<p>odd</p>"));
        QCOMPARE(readNativeFile(at + "src/" + name + ".orig"), QByteArray("<P>odd</P>"));
        QCOMPARE(readNativeFile(at + "src/" + decoy), QByteArray("<P>decoy</P>"));
    }

    // A folder whose path is over the system's limit is told, not passed over.
    void pathOverTheLimit() {
        // Built from the inside out by renames, as no single path to it may be handed to the system.
        const Outcome made = runShell("mkdir deep && echo '<P>' > deep/x.htm && d=$(printf '%0200d' 0) && "
                                      "for i in $(seq 22); do mkdir wrap && mv deep wrap/$d && mv wrap deep || exit 1; "
                                      "done");
        QCOMPARE(made.exitCode, 0);
        const Outcome outcome = run({"-l", "--check", "deep"});
        QCOMPARE(outcome.out, QString());
        QVERIFY2(outcome.err.startsWith("orvalune-cli: deep/0000"), qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(": the path is longer than the system allows\n"), qPrintable(outcome.err));
        QCOMPARE(outcome.exitCode, 2);
        // Too deep for QTemporaryDir to remove; rm walks it by handles.
        QCOMPARE(runShell("rm -rf deep").exitCode, 0);
    }

    // A subfolder that cannot be read, or whose names can be read but not reached, is told once with the system's
    // reason and makes the run fail, its siblings still converted; nothing below it is looked for.
    void unreadableSubfolder_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("no access") << 0;
        QTest::newRow("read, not searched") << 0600;
        QTest::newRow("only searched") << 0100;
    }
    void unreadableSubfolder() {
        QFETCH(int, mode);
        if (runningAsRoot())
            return runUnprivileged("unreadableSubfolder", QTest::currentDataTag());
        makeTree(m_dir.filePath("locked"), {{"a.htm", "<A>"}, {"shut/b.htm", "<B>"}, {"shut/inner/c.htm", "<C>"}});
        QVERIFY(::chmod(QFile::encodeName(m_dir.filePath("locked/shut")).constData(), mode_t(mode)) == 0);
        const Outcome outcome = run({"-l", "--check", "locked"});
        // The folder named itself: one line, by the name given.
        const Outcome named = run({"-l", "--check", "locked/shut"});
        QFile::setPermissions(m_dir.filePath("locked/shut"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(outcome.out, QStringLiteral("locked/a.htm\n"));
        QCOMPARE(outcome.err, QStringLiteral("orvalune-cli: locked/shut/: Permission denied\n"));
        QCOMPARE(outcome.exitCode, 2);
        QCOMPARE(named.err, QStringLiteral("orvalune-cli: locked/shut: Permission denied\n"));
        QCOMPARE(named.exitCode, 2);
    }

    // The walk feeds the run while it converts: what the walk tells (a skip, a folder that cannot be read) keeps its
    // place among the jobs' own messages, in list order, on one thread or many.
    void walkMessagesKeepTheirPlaceAmongTheJobs_data() {
        QTest::addColumn<QString>("jobs");
        QTest::newRow("one thread") << "1";
        QTest::newRow("four threads") << "4";
    }
    void walkMessagesKeepTheirPlaceAmongTheJobs() {
        QFETCH(QString, jobs);
        if (runningAsRoot())
            return runUnprivileged("walkMessagesKeepTheirPlaceAmongTheJobs", QTest::currentDataTag());
        const QByteArray binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR<A>\0\0", 22);
        removeTree(m_dir.filePath("placed"));
        // Level by level: the top folder's files, then m, n and p in turn.
        makeTree(m_dir.filePath("placed"), {{"a.htm", "<P>a</P>"},
                                            {"b.htm", binary},
                                            {"m/~c.htm", "<P>c</P>"},
                                            {"m/d.htm", binary},
                                            {"n/shut.htm", "<P>n</P>"},
                                            {"p/e.htm", binary},
                                            {"p/f.htm", "<P>f</P>"}});
        QVERIFY(::chmod(QFile::encodeName(m_dir.filePath("placed/n")).constData(), 0) == 0);
        const Outcome outcome = run({"-l", "-j", jobs, "--keep-tree", "-o", "placed-out", "placed"});
        QFile::setPermissions(m_dir.filePath("placed/n"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(outcome.err, QStringLiteral("orvalune-cli: placed/b.htm: not text; it was left alone\n"
                                             "orvalune-cli: placed/m/~c.htm: skipped: names starting with \"~\" are "
                                             "backups\n"
                                             "orvalune-cli: placed/m/d.htm: not text; it was left alone\n"
                                             "orvalune-cli: placed/n/: Permission denied\n"
                                             "orvalune-cli: placed/p/e.htm: not text; it was left alone\n"));
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(treeContents(m_dir.filePath("placed-out")), (QStringList{"a.htm: <p>a</p>", "p/f.htm: <p>f</p>"}));
        QDir(m_dir.filePath("placed-out")).removeRecursively();
    }

    // A run ended by a signal while the walk is still finding files (the run holds a few thousand jobs at once, so the
    // walk of this tree ends only near its end): every output there is whole, no temporary is left, and each output
    // the run named as written is there.
    void signalDuringTheWalkLeavesWholeOutputs() {
        QList<TreeEntry> files;
        for (int i = 0; i < 12000; ++i)
            files.append(TreeEntry(QStringLiteral("f%1/p%2.htm").arg(i / 40).arg(i), QByteArray("<P>page</P>")));
        removeTree(m_dir.filePath("signalled"));
        makeTree(m_dir.filePath("signalled"), files);
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.start(QStringLiteral(ORVALUNE_CLI),
                      {"-l", "-v", "-j", "2", "--keep-tree", "-o", "signalled-out", "signalled"});
        QVERIFY(process.waitForStarted());
        QByteArray told;
        while (told.count("written to") < 20 && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            told += process.readAllStandardError();
        }
        QCOMPARE(process.state(), QProcess::Running);
        QVERIFY(signalChild(process, SIGTERM));
        QVERIFY(process.waitForFinished(30000));
        told += process.readAllStandardError();
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);

        QStringList written;
        for (const QByteArray& line : told.split('\n'))
            if (const qsizetype at = line.indexOf(": written to "); at >= 0)
                written << QString::fromUtf8(line.mid(at + 13));
        QVERIFY(written.size() >= 20);
        for (const QString& output : written)
            QCOMPARE(readFile(m_dir.filePath(output)), QByteArray("<p>page</p>"));
        int whole = 0;
        QDirIterator it(m_dir.filePath("signalled-out"), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFileInfo(path).isDir())
                continue;
            QVERIFY2(QRegularExpression("/f\\d+/p\\d+\\.htm$").match(path).hasMatch(), qPrintable(path));
            QCOMPARE(readFile(path), QByteArray("<p>page</p>"));
            ++whole;
        }
        QVERIFY(whole >= written.size());
        QVERIFY2(whole < files.size(), "the run ended before the signal");
    }

    // The progress line is drawn on a terminal only, and not on one whose TERM is "dumb" or unset.
    void progressLineOnlyOnCapableTerminals_data() {
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("xterm") << "xterm" << true;
        QTest::newRow("dumb") << "dumb" << false;
        QTest::newRow("unset") << "" << false;
    }
    void progressLineOnlyOnCapableTerminals() {
        QFETCH(QString, term);
        QFETCH(bool, drawn);
        if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
            QSKIP("needs script(1) for a terminal");
        QVERIFY(QDir(m_dir.path()).mkpath("tty"));
        // A large file and many small ones after it, so that the run outlasts the first look at its progress on any
        // machine: a large file alone now converts in a few tens of milliseconds.
        // Its name would clear the screen if it were drawn as it is.
        writeFile(m_dir.filePath("tty/big\x1b[2J.htm"), QByteArray(64 << 20, 'x'));
        for (int i = 0; i < 3000; ++i)
            writeFile(m_dir.filePath(QStringLiteral("tty/many/p%1.htm").arg(i)), "<P>x</P>");
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.start(QStringLiteral("script"),
                      {"-qec",
                       QStringLiteral("%1 \"%2\" -l -j 1 -o tty/out a/index.html tty b/index.html")
                           .arg(term.isEmpty() ? QStringLiteral("env -u TERM") : QStringLiteral("env TERM=") + term,
                                QStringLiteral(ORVALUNE_CLI)),
                       "/dev/null"});
        QVERIFY(process.waitForFinished(60000));
        const QByteArray screen = process.readAllStandardOutput();
        QCOMPARE(screen.contains("\x1b[K"), drawn);
        QVERIFY(!screen.contains("\x1b[2J"));
    }
};

QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
