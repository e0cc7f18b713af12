#include "batch/changetagcase.h"
#include "childsignal.h"
#include "fakeprompts.h"
#include "folders/folderscan.h"
#include "testfiles.h"
#include "textwalk/codepage.h"
#include "textwalk/piecesource.h"
#include "textwalk/tagreference.h"
#include "textwalk/tagwalk.h"
#include "unprivileged.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <random>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

const QString cli = QStringLiteral(ORVALUNE_CLI);

// Everything below `folder`, name -> content digest, hidden files included.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (file.open(QIODevice::ReadOnly))
            hash.addData(&file);
        files.insert(QDir(folder).relativeFilePath(path), hash.result());
    }
    return files;
}

struct Run {
    int exitCode = -1;
    QString errors;
};

// What a command prints on stdout; empty when it fails.
QByteArray outputOf(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
               ? process.readAllStandardOutput()
               : QByteArray();
}

const QStringList asNobody{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups")};

// Runs orvalune-cli, behind `wrapper` (a command and its arguments) when one is given.
Run runCli(const QStringList& arguments, const QStringList& wrapper = {}) {
    QProcess process;
    if (wrapper.isEmpty())
        process.start(cli, arguments);
    else
        process.start(wrapper.first(), wrapper.mid(1) + QStringList{cli} + arguments);
    process.waitForFinished(300000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

// A page of realistic mixed HTML of about `size` bytes.
QByteArray page(std::mt19937& random, qsizetype size) {
    static const char* pieces[] = {"<P CLASS=\"Intro\">Fresh Bread Daily</P>\r\n", "<A HREF='Menu.HTML'>Our Menu</A> ",
                                   "<TD ALIGN=RIGHT\r\n    VALIGN=TOP>",           "price > 3 &amp; size < 5 ",
                                   "<SCRIPT>if (a<b && C>d) Go();</SCRIPT>",       "Crème brûlée, Grüße ",
                                   "<IMG SRC=\"Logo.GIF\" ALT=\"Logo\">",          "<!-- Comment <B>bold</B> -->\n"};
    QByteArray text;
    text.reserve(size + 100);
    while (text.size() < size)
        text += pieces[random() % std::size(pieces)];
    return text;
}

} // namespace

class TestReliability : public QObject {
    Q_OBJECT
private slots:
    void killedRunsLeaveWholeFiles_data();
    void killedRunsLeaveWholeFiles();
    void killedInPlaceRunsKeepTheOriginal();
    void fullDiskIsReported();
    void fileSizeLimitIsReported();
    void recordsOfTheRunOnAFullDrive();

    void hostileSources_data();
    void hostileSources();
    void hugeSources_data();
    void hugeSources();
    void hostileNames_data();
    void hostileNames();
    void sourceChangesBetweenListingAndConversion();
    void hostileOutputFolders_data();
    void hostileOutputFolders();
    void hostileTrees();
    void closedStandardDescriptors();
    void terminatedRunsLeaveNothingBehind();
    void replacedFileKeepsItsAttributes();
    void setIdBitsGoWithTheOwner();
    void readOnlyFileSystemIsNamed();
    void linkFarmOutputIsLeftAlone();
    void aliasedOutputFoldersShareTheSameNameRule();
    void filterModeLeavesNothingBehind_data();
    void filterModeLeavesNothingBehind();
    void diffOfAHugePageInBoundedMemory();
    void privateTreesStayPrivate();
    void fewDescriptorsGiveTheSameResults_data();
    void fewDescriptorsGiveTheSameResults();
    void tooFewDescriptorsEndTheRun();
};

// Kills the converter at many seeded points of a large batch. Every output must then be absent, the old file, or
// the complete new one; the sources never change; a run that is not killed leaves no temporary file behind. Into a
// folder of earlier outputs the names are looked at before each write; into a fresh one each output is linked
// under its name straight away.
void TestReliability::killedRunsLeaveWholeFiles_data() {
    QTest::addColumn<bool>("earlierOutputs");
    QTest::newRow("among earlier outputs") << true;
    QTest::newRow("into a fresh folder") << false;
}

void TestReliability::killedRunsLeaveWholeFiles() {
    QFETCH(bool, earlierOutputs);
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in"));
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString reference = dir.filePath(QStringLiteral("reference"));
    std::mt19937 random(20261213);
    QStringList sources;
    QMap<QString, QByteArray> old;
    for (int i = 0; i < 24; ++i) {
        const QString name = QStringLiteral("page%1.htm").arg(i, 2, 10, QLatin1Char('0'));
        // Some files span several read pieces, most are small.
        const qsizetype size = i % 6 == 0 ? 2'500'000 : qsizetype(2'000 + random() % 200'000);
        writeFile(in + QLatin1Char('/') + name, page(random, size));
        sources << in + QLatin1Char('/') + name;
        if (earlierOutputs && i % 2 == 0)
            old.insert(name, "old output of " + name.toUtf8());
    }
    const auto sourcesBefore = snapshot(in);

    QDir().mkpath(reference);
    QElapsedTimer timer;
    timer.start();
    const Run clean = runCli(QStringList{"-l", "-o", reference} + sources);
    const qint64 fullRunMicroseconds = timer.nsecsElapsed() / 1000;
    QCOMPARE(clean.exitCode, 0);
    QCOMPARE(strayNames(reference, {}, QStringLiteral(".orvalune-*")), QStringList());
    QMap<QString, QByteArray> expected;
    for (const QString& source : sources)
        expected.insert(QFileInfo(source).fileName(),
                        readFile(reference + QLatin1Char('/') + QFileInfo(source).fileName()));

    int before = 0; // no new output yet
    int midway = 0; // some new outputs, some old or absent: the run was caught in the middle
    int after = 0;  // every new output in place
    for (int point = 0; point < 200; ++point) {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        for (auto it = old.cbegin(); it != old.cend(); ++it)
            writeFile(out + QLatin1Char('/') + it.key(), it.value());

        QProcess process;
        process.start(cli, QStringList{"-l", "-o", out} + sources);
        QVERIFY(process.waitForStarted());
        QThread::usleep(unsigned(random() % std::max<qint64>(1, fullRunMicroseconds)));
        process.kill();
        QVERIFY(process.waitForFinished());

        int fresh = 0;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QString path = out + QLatin1Char('/') + it.key();
            if (!QFile::exists(path)) {
                QVERIFY2(!old.contains(it.key()),
                         qPrintable(QStringLiteral("kill point %1: %2 vanished").arg(point).arg(it.key())));
                continue;
            }
            const QByteArray content = readFile(path);
            if (content == it.value()) {
                ++fresh;
                continue;
            }
            QVERIFY2(old.contains(it.key()) && content == old.value(it.key()),
                     qPrintable(QStringLiteral("kill point %1: %2 is neither old nor new (%3 bytes)")
                                    .arg(point)
                                    .arg(it.key())
                                    .arg(content.size())));
        }
        // A new output has no name at all until it is complete, so a kill leaves nothing else, hidden or not.
        if (!earlierOutputs) {
            QStringList others =
                QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                others.removeAll(it.key());
            QVERIFY2(others.isEmpty(),
                     qPrintable(QStringLiteral("kill point %1: %2").arg(point).arg(others.join(' '))));
        }
        (fresh == 0 ? before : fresh == expected.size() ? after : midway) += 1;
    }
    QCOMPARE(snapshot(in), sourcesBefore);
    // The seeded points must really land inside runs, not only before or after them.
    QVERIFY2(midway >= 20, qPrintable(QStringLiteral("only %1 kills landed mid-run").arg(midway)));
    qInfo("200 kill points: %d before the first output, %d mid-run, %d after the last", before, midway, after);
}

// In place with a backup, a kill at any moment leaves each original under its name or as the backup, never only
// under a hidden name, and the converted text, where it landed, whole.
void TestReliability::killedInPlaceRunsKeepTheOriginal() {
    QTemporaryDir dir;
    const QString site = dir.filePath(QStringLiteral("site"));
    const QString reference = dir.filePath(QStringLiteral("reference"));
    std::mt19937 random(20261214);
    QMap<QString, QByteArray> originals;
    for (int i = 0; i < 24; ++i) {
        const QString name = QStringLiteral("page%1.htm").arg(i, 2, 10, QLatin1Char('0'));
        const qsizetype size = i % 6 == 0 ? 2'500'000 : qsizetype(2'000 + random() % 200'000);
        originals.insert(name, page(random, size));
    }
    const auto plant = [&](const QString& folder) {
        QDir(folder).removeRecursively();
        for (auto it = originals.cbegin(); it != originals.cend(); ++it) {
            writeFile(folder + QLatin1Char('/') + it.key(), it.value());
            // An earlier backup, which only the original may replace.
            writeFile(folder + QLatin1Char('/') + it.key() + ".orig", "earlier backup");
        }
    };
    plant(reference);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(runCli({"-l", "-i", "--backup=.orig", reference}).exitCode, 0);
    const qint64 fullRunMicroseconds = timer.nsecsElapsed() / 1000;

    int midway = 0;
    for (int point = 0; point < 60; ++point) {
        plant(site);
        QProcess process;
        process.start(cli, {"-l", "-i", "--backup=.orig", site});
        QVERIFY(process.waitForStarted());
        QThread::usleep(unsigned(random() % std::max<qint64>(1, fullRunMicroseconds)));
        process.kill();
        QVERIFY(process.waitForFinished());
        int converted = 0;
        for (auto it = originals.cbegin(); it != originals.cend(); ++it) {
            const QString path = site + QLatin1Char('/') + it.key();
            const QByteArray now = readFile(path);
            const QByteArray backup = readFile(path + ".orig");
            const QString where = QStringLiteral("kill point %1: %2").arg(point).arg(it.key());
            if (now == it.value())
                continue;
            QVERIFY2(now == readFile(reference + QLatin1Char('/') + it.key()),
                     qPrintable(where + QStringLiteral(" is neither the original nor converted")));
            QVERIFY2(backup == it.value(), qPrintable(where + QStringLiteral(" is converted without its backup")));
            ++converted;
        }
        midway += converted > 0 && converted < originals.size();
    }
    QVERIFY2(midway >= 5, qPrintable(QStringLiteral("only %1 kills landed mid-run").arg(midway)));
}

// A file system that fills up: the failing files are reported, nothing is truncated, no temporary file stays.
void TestReliability::fullDiskIsReported() {
    if (!runningAsRoot())
        QSKIP("mounting a small file system needs root");
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("small"));
    QDir().mkpath(out);
    if (::mount("tmpfs", QFile::encodeName(out).constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("this machine does not allow mounting a tmpfs");
    const auto unmount = qScopeGuard([&] { ::umount(QFile::encodeName(out).constData()); });

    std::mt19937 random(7);
    QStringList sources;
    for (int i = 0; i < 4; ++i) {
        sources << dir.filePath(QStringLiteral("in/big%1.htm").arg(i));
        writeFile(sources.last(), page(random, 400'000));
    }
    writeFile(out + QStringLiteral("/big1.htm"), "the old big1");
    const Run run = runCli(QStringList{"-u", "-o", out} + sources);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("No space left on device")), qPrintable(run.errors));
    // Named by the output that could not be written.
    QVERIFY2(run.errors.contains(QStringLiteral("orvalune-cli: %1/").arg(out)), qPrintable(run.errors));
    for (const QString& source : sources) {
        const QString output = out + QLatin1Char('/') + QFileInfo(source).fileName();
        if (!QFile::exists(output))
            continue;
        const QByteArray content = readFile(output);
        QVERIFY2(content == "the old big1" || content.size() == QFileInfo(source).size(), qPrintable(output));
    }
    QCOMPARE(strayNames(out, {}, QStringLiteral(".orvalune-*")), QStringList());
}

// The same through a file-size limit, which any user can set: every write beyond it fails.
void TestReliability::fileSizeLimitIsReported() {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    std::mt19937 random(11);
    writeFile(dir.filePath(QStringLiteral("in/small.htm")), "<B>small</B>");
    writeFile(dir.filePath(QStringLiteral("in/large.htm")), page(random, 300'000));
    writeFile(out + QStringLiteral("/large.htm"), "the old large");

    // Ignored in the parent, the signal stays ignored in the child, so the write fails with an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    const Run run = runCli({"-l", "-o", out, dir.filePath("in/small.htm"), dir.filePath("in/large.htm")},
                           {QStringLiteral("prlimit"), QStringLiteral("--fsize=100000")});
    std::signal(SIGXFSZ, previous);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("File too large")), qPrintable(run.errors));
    QCOMPARE(readFile(out + QStringLiteral("/small.htm")), QByteArray("<b>small</b>"));
    QCOMPARE(readFile(out + QStringLiteral("/large.htm")), QByteArray("the old large"));
    QCOMPARE(strayNames(out, {}, QStringLiteral(".orvalune-*")), QStringList());
}

// The run remembers every output it wrote in a file in its temporary folder. When that fills, what it has not yet
// written there stays in memory: every file is converted as on a roomy drive.
void TestReliability::recordsOfTheRunOnAFullDrive() {
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in"));
    constexpr int count = 400;
    for (int i = 0; i < count; ++i)
        writeFile(QStringLiteral("%1/page-%2-with-a-long-name.htm").arg(in).arg(i, 3, 10, QLatin1Char('0')),
                  "<B>x</B>");
    // Two sources of one output name, the second found after the drive is full: it must still be refused.
    writeFile(dir.filePath(QStringLiteral("in/later/page-000-with-a-long-name.htm")), "<I>y</I>");
    const QString out = dir.filePath(QStringLiteral("out"));
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    const Run run =
        runCli({"-l", "-j", "1", "-o", out, in}, {QStringLiteral("prlimit"), QStringLiteral("--fsize=20000")});
    std::signal(SIGXFSZ, previous);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.errors.count(QStringLiteral("was already written in this run")), 1);
    QVERIFY2(!run.errors.contains(QStringLiteral("could not keep")), qPrintable(run.errors));
    for (int i = 0; i < count; ++i)
        QCOMPARE(readFile(QStringLiteral("%1/page-%2-with-a-long-name.htm").arg(out).arg(i, 3, 10, QLatin1Char('0'))),
                 QByteArray("<b>x</b>"));
}

void TestReliability::hostileSources_data() {
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("expected"); // lower case; empty: the single-byte reference walk of the source

    // A zero byte makes a file binary: no output at all.
    const QByteArray notWritten("<not written>");
    QTest::newRow("NUL bytes") << QByteArray("\0<A\0B>\0text\0", 12) << notWritten;
    std::mt19937 random(99);
    QByteArray noise(65536, Qt::Uninitialized);
    for (char& c : noise)
        c = char(random());
    noise[0] = 'x'; // no byte-order mark by chance
    QTest::newRow("random bytes") << noise << notWritten;
    QTest::newRow("random bytes without a zero byte") << QByteArray(noise).replace('\0', '\1') << QByteArray();
    QTest::newRow("invalid UTF-8") << QByteArray("<P CLASS=X>caf\xE9 \xC3</P>")
                                   << QByteArray("<p class=x>caf\xE9 \xC3</p>");
    QTest::newRow("truncated UTF-8 at the end") << QByteArray("<B>\xE2\x82") << QByteArray("<b>\xE2\x82");
    QTest::newRow("UTF-16 lone surrogates") << QByteArray("\xFF\xFE<\0\x00\xD8"
                                                          "A\0\x00\xDC>\0",
                                                          12)
                                            << QByteArray("\xFF\xFE<\0\x00\xD8"
                                                          "a\0\x00\xDC>\0",
                                                          12);
    QTest::newRow("UTF-16 odd length") << QByteArray("\xFF\xFE<\0B\0>\0Z", 9) << QByteArray("\xFF\xFE<\0b\0>\0Z", 9);
    QTest::newRow("UTF-16 BE odd length") << QByteArray("\xFE\xFF\0<\0B\0>!", 9) << QByteArray("\xFE\xFF\0<\0b\0>!", 9);
    QTest::newRow("UTF-8 BOM alone") << QByteArray("\xEF\xBB\xBF") << QByteArray("\xEF\xBB\xBF");
    QTest::newRow("UTF-16 LE BOM alone") << QByteArray("\xFF\xFE") << QByteArray("\xFF\xFE");
    QTest::newRow("UTF-16 BE BOM alone") << QByteArray("\xFE\xFF") << QByteArray("\xFE\xFF");
    QTest::newRow("a lone FF") << QByteArray("\xFF") << QByteArray("\xFF");
    QTest::newRow("only <") << QByteArray("<<<<") << QByteArray("<<<<");
    QTest::newRow("only >") << QByteArray(">>A>>") << QByteArray(">>A>>");
}

void TestReliability::hostileSources() {
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, expected);
    if (expected.isEmpty() && !source.isEmpty())
        expected = referenceTagWalk(source, TextEncoding::SingleByte, TagCase::Lower,
                                    &byteCaseMap(QStringLiteral("windows-1252"), TagCase::Lower));
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("in/page.htm")), source);
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    RecordingReporter reporter;
    ChangeTagCase(dir.filePath(QStringLiteral("in/page.htm")), CaseMode::Lower, dir.filePath(QStringLiteral("out")),
                  reporter);
    QCOMPARE(reporter.reports.size(), 0);
    const QString output = dir.filePath(QStringLiteral("out/page.htm"));
    QCOMPARE(QFileInfo::exists(output) ? readFile(output) : QByteArray("<not written>"), expected);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("in/page.htm"))), source);
}

void TestReliability::hugeSources_data() {
    QTest::addColumn<char>("first");
    QTest::addColumn<char>("fill");
    QTest::addColumn<char>("expectedFill");
    QTest::newRow("100 MB of <") << '<' << '<' << '<';
    QTest::newRow("one 100 MB line with no >") << '<' << 'A' << 'a';
    QTest::newRow("one 100 MB line of text") << 'T' << 'X' << 'X';
}

// Written and checked in pieces: the test itself stays small while the program streams 100 MB through.
void TestReliability::hugeSources() {
    QFETCH(char, first);
    QFETCH(char, fill);
    QFETCH(char, expectedFill);
    constexpr qsizetype size = 100 * 1000 * 1000;
    constexpr qsizetype chunk = 4 << 20;
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("huge.htm"));
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1, first));
        const QByteArray block(chunk, fill);
        for (qsizetype written = 1; written < size; written += chunk)
            file.write(block.constData(), std::min(chunk, size - written));
    }
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    RecordingReporter reporter;
    ChangeTagCase(source, CaseMode::Lower, dir.filePath(QStringLiteral("out")), reporter);
    QCOMPARE(reporter.reports.size(), 0);

    QFile output(dir.filePath(QStringLiteral("out/huge.htm")));
    QVERIFY(output.open(QIODevice::ReadOnly));
    QCOMPARE(output.size(), size);
    QCOMPARE(output.read(1), QByteArray(1, first));
    const QByteArray block(chunk, expectedFill);
    for (qsizetype checked = 1; checked < size; checked += chunk) {
        const QByteArray got = output.read(std::min(chunk, size - checked));
        QVERIFY2(got == block.left(got.size()), qPrintable(QStringLiteral("differs near byte %1").arg(checked)));
    }
}

void TestReliability::hostileNames_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("spaces") << "my page  final.htm";
    QTest::newRow("quotes") << "say \"hi\" it's.htm";
    QTest::newRow("newline") << "two\nlines.htm";
    QTest::newRow("leading dash") << "-rf.htm";
    QTest::newRow("leading dashes") << "--output.htm";
    QTest::newRow("shell characters") << "$(rm -rf x);`id`|&.htm";
    QTest::newRow("non-Latin") << "страница ページ.htm";
}

void TestReliability::hostileNames() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in"));
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    writeFile(in + QLatin1Char('/') + name, "<B>Bold</B>");
    const Run run = runCli({"-l", "-o", out, "--", in + QLatin1Char('/') + name});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    QCOMPARE(readFile(out + QLatin1Char('/') + name), QByteArray("<b>Bold</b>"));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("x"))) == false);
}

// Listed files that change before their turn: the later files still convert, each failure is told.
void TestReliability::sourceChangesBetweenListingAndConversion() {
    if (runningAsRoot()) {
        runUnprivileged("sourceChangesBetweenListingAndConversion");
        return;
    }
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    for (const char* name : {"deleted.htm", "locked.htm", "fine.htm", "tofolder.htm"}) {
        writeFile(dir.filePath(QStringLiteral("in/") + QLatin1String(name)), "<I>x</I>");
        writeFile(out + QLatin1Char('/') + QLatin1String(name), "earlier");
    }
    QFile::remove(dir.filePath(QStringLiteral("in/deleted.htm")));
    QFile::setPermissions(dir.filePath(QStringLiteral("in/locked.htm")), QFileDevice::WriteOwner);
    QFile::remove(dir.filePath(QStringLiteral("in/tofolder.htm")));
    QDir().mkpath(dir.filePath(QStringLiteral("in/tofolder.htm")));

    RecordingReporter reporter;
    BatchOutputs batch;
    for (const char* name : {"deleted.htm", "locked.htm", "fine.htm", "tofolder.htm"})
        ChangeTagCase(dir.filePath(QStringLiteral("in/") + QLatin1String(name)), CaseMode::Upper, out, reporter,
                      &batch);
    QCOMPARE(reporter.steps(), (QList<int>{100, 100, 100}));
    QVERIFY(reporter.reports[0].description.endsWith(QStringLiteral("deleted.htm\": No such file or directory.")));
    QVERIFY(reporter.reports[1].description.endsWith(QStringLiteral("locked.htm\": Permission denied.")));
    QVERIFY(reporter.reports[2].description.endsWith(QStringLiteral("tofolder.htm\": Is a directory.")));
    for (const char* name : {"deleted.htm", "locked.htm", "tofolder.htm"})
        QCOMPARE(readFile(out + QLatin1Char('/') + QLatin1String(name)), QByteArray("earlier"));
    QCOMPARE(readFile(out + QStringLiteral("/fine.htm")), QByteArray("<I>x</I>"));
    QCOMPARE(strayNames(out, {}, QStringLiteral(".orvalune-*")), QStringList());
}

void TestReliability::hostileOutputFolders_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why"); // empty: the conversion succeeds
    QTest::newRow("read-only folder") << "read-only"
                                      << "Permission denied";
    QTest::newRow("missing folder") << "missing"
                                    << "No such file or directory";
    QTest::newRow("a file") << "file"
                            << "Not a directory";
    QTest::newRow("the sources' own folder") << "own"
                                             << "";
}

void TestReliability::hostileOutputFolders() {
    QFETCH(QString, kind);
    QFETCH(QString, why);
    if (kind == QLatin1String("read-only") && runningAsRoot()) {
        runUnprivileged("hostileOutputFolders", QTest::currentDataTag());
        return;
    }
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in"));
    const QString source = in + QStringLiteral("/page.htm");
    writeFile(source, "<H1 ID=Top>Title</H1>");
    QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    QString out = dir.filePath(QStringLiteral("out"));
    if (kind == QLatin1String("read-only")) {
        QDir().mkpath(out);
        QFile::setPermissions(out, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    } else if (kind == QLatin1String("file")) {
        writeFile(out, "a file, not a folder");
    } else if (kind == QLatin1String("own")) {
        out = in;
    }
    RecordingReporter reporter;
    ChangeTagCase(source, CaseMode::Lower, out, reporter);
    if (why.isEmpty()) {
        QCOMPARE(reporter.reports.size(), 0);
        QCOMPARE(readFile(source), QByteArray("<h1 id=top>Title</h1>"));
        // Converted in place, the file keeps its permission bits and no temporary file stays.
        QCOMPARE(QFile::permissions(source) & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ReadGroup | QFileDevice::ReadUser |
                                                          QFileDevice::WriteUser);
        QCOMPARE(strayNames(in, {}, QStringLiteral(".orvalune-*")), QStringList());
        return;
    }
    QCOMPARE(reporter.steps(), QList<int>{154});
    QCOMPARE(reporter.reports[0].description, QStringLiteral("Could not write \"%1/page.htm\": %2.").arg(out, why));
    QCOMPARE(readFile(source), QByteArray("<H1 ID=Top>Title</H1>"));
    if (kind == QLatin1String("read-only"))
        QFile::setPermissions(out, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Trees that never end or go very deep: the scan finishes and lists every real folder once.
void TestReliability::hostileTrees() {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("loop"));
    QDir().mkpath(root + QStringLiteral("/a/b"));
    QVERIFY(QFile::link(root, root + QStringLiteral("/a/b/back")));
    QVERIFY(QFile::link(root + QStringLiteral("/a"), root + QStringLiteral("/a/b/again")));
    RecordingReporter reporter;
    QStringList folders{root + QLatin1Char('/')};
    GetSubDirectories2016(folders, true, reporter, {});
    QCOMPARE(folders, (QStringList{root + "/", root + "/a/", root + "/a/b/"}));

    // 2,000 levels: deeper than many stacks would allow a recursive walk.
    QString deep = dir.filePath(QStringLiteral("deep"));
    QDir().mkpath(deep);
    QString path = deep;
    for (int level = 0; level < 2000; ++level) {
        path += QStringLiteral("/d");
        QVERIFY(QDir().mkdir(path));
    }
    folders = {deep + QLatin1Char('/')};
    GetSubDirectories2016(folders, true, reporter, {});
    QCOMPARE(folders.size(), 2001);
    QCOMPARE(folders.last(), path + QLatin1Char('/'));
    QCOMPARE(reporter.reports.size(), 0);
}

// Started with stdin, stdout and stderr closed, the program must not take their numbers for the files it writes:
// the reports of the failing files would go into the converted ones.
void TestReliability::closedStandardDescriptors() {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    // A source larger than a read piece stays open while its output is written, so the output would take the
    // number of stderr while the report of the missing file before it is printed.
    const QByteArray text = "<P>Paragraph</P>" + QByteArray(4'000'000, 'x');
    QStringList arguments{"-l", "-j", "1", "-o", out};
    for (int i = 0; i < 8; ++i) {
        const QString good = dir.filePath(QStringLiteral("in/good%1.htm").arg(i));
        writeFile(good, text);
        arguments << dir.filePath(QStringLiteral("in/missing%1.htm").arg(i)) << good;
    }
    QProcess process;
    process.start(QStringLiteral("sh"), QStringList{"-c", "exec \"$0\" \"$@\" <&- >&- 2>&-", cli} + arguments);
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    for (int i = 0; i < 8; ++i)
        QVERIFY(readFile(out + QStringLiteral("/good%1.htm").arg(i)) == "<p>Paragraph</p>" + text.mid(16));
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 8);
}

// SIGTERM part-way through runs that replace outputs: the process ends by that signal, every output is the old
// file or the whole new one, and no temporary file stays.
void TestReliability::terminatedRunsLeaveNothingBehind() {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    std::mt19937 random(20261214);
    QStringList sources;
    QMap<QString, QByteArray> expected;
    for (int i = 0; i < 24; ++i) {
        const QString source = dir.filePath(QStringLiteral("in/page%1.htm").arg(i));
        const QByteArray text = page(random, i % 6 == 0 ? 2'500'000 : qsizetype(2'000 + random() % 200'000));
        writeFile(source, text);
        sources << source;
        expected.insert(QFileInfo(source).fileName(),
                        referenceTagWalk(text, TextEncoding::Utf8, TagCase::Lower, nullptr));
    }
    const auto resetOutputs = [&] {
        QDir(out).removeRecursively();
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            writeFile(out + QLatin1Char('/') + it.key(), "old " + it.key().toUtf8());
    };
    resetOutputs();
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(runCli(QStringList{"-l", "-o", out} + sources).exitCode, 0);
    const qint64 fullRun = timer.nsecsElapsed() / 1000;

    int terminated = 0;
    for (int point = 0; point < 40; ++point) {
        resetOutputs();
        QProcess process;
        process.start(cli, QStringList{"-l", "-o", out} + sources);
        QVERIFY(process.waitForStarted());
        QThread::usleep(unsigned(random() % std::max<qint64>(1, fullRun)));
        process.terminate();
        QVERIFY(process.waitForFinished());
        if (process.exitStatus() == QProcess::CrashExit)
            ++terminated;
        else
            QCOMPARE(process.exitCode(), 0);
        QCOMPARE(strayNames(out, {}, QStringLiteral(".orvalune-*")), QStringList());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QByteArray content = readFile(out + QLatin1Char('/') + it.key());
            QVERIFY2(content == it.value() || content == "old " + it.key().toUtf8(),
                     qPrintable(QStringLiteral("point %1: %2 is neither old nor new").arg(point).arg(it.key())));
        }
    }
    QVERIFY2(terminated >= 10, qPrintable(QStringLiteral("only %1 runs were terminated").arg(terminated)));

    // As a shell sees it: status 128 + 15.
    resetOutputs();
    const QString script = QStringLiteral("\"$0\" \"$@\" & child=$!; sleep 0.05; kill -TERM $child; wait $child; "
                                          "echo $?");
    const QByteArray status =
        outputOf(QStringLiteral("sh"), QStringList{"-c", script, cli, "-l", "-o", out} + sources).trimmed();
    QVERIFY2(status == "143" || status == "0", status.constData());
    QCOMPARE(strayNames(out, {}, QStringLiteral(".orvalune-*")), QStringList());
}

// A replaced output keeps its owner and group, its permission bits with setuid, its ACL and its extended
// attributes.
void TestReliability::replacedFileKeepsItsAttributes() {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString source = dir.filePath(QStringLiteral("in/page.htm"));
    const QString output = out + QStringLiteral("/page.htm");
    writeFile(source, "<B>New</B>");
    writeFile(output, "old");
    const QByteArray native = QFile::encodeName(output);
    if (runningAsRoot())
        QVERIFY(::chown(native.constData(), 1234, 1235) == 0);
    QVERIFY(::chmod(native.constData(), runningAsRoot() ? 04750 : 0640) == 0);
    if (QProcess::execute(QStringLiteral("setfattr"), {"-n", "user.origin", "-v", "kept", output}) != 0)
        QSKIP("this file system keeps no extended attributes of users");
    QCOMPARE(QProcess::execute(QStringLiteral("setfacl"), {"-m", "u:65534:rw", output}), 0);
    const QByteArray acl = outputOf(QStringLiteral("getfacl"), {"-c", "-n", "-p", output});
    QVERIFY(acl.contains("user:65534:rw-"));
    struct stat before {};
    QVERIFY(::stat(native.constData(), &before) == 0);

    const Run run = runCli({"-l", "-o", out, source});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(readFile(output), QByteArray("<b>New</b>"));
    struct stat after {};
    QVERIFY(::stat(native.constData(), &after) == 0);
    QVERIFY(after.st_ino != before.st_ino); // replaced, not written over
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(outputOf(QStringLiteral("getfacl"), {"-c", "-n", "-p", output}), acl);
    QCOMPARE(outputOf(QStringLiteral("getfattr"), {"-n", "user.origin", "--only-values", output}), QByteArray("kept"));
    QCOMPARE(strayNames(out, {}, QStringLiteral(".orvalune-*")), QStringList());
}

// A user replacing a file another user owns cannot keep that owner, so setuid and setgid go, as with cp and
// install.
void TestReliability::setIdBitsGoWithTheOwner() {
    if (!runningAsRoot())
        QSKIP("a file of another owner needs root to make");
    QTemporaryDir dir;
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString source = dir.filePath(QStringLiteral("in/page.htm"));
    const QString output = out + QStringLiteral("/page.htm");
    writeFile(source, "<B>New</B>");
    writeFile(output, "old");
    QVERIFY(::chmod(QFile::encodeName(out).constData(), 0777) == 0);
    QVERIFY(::chmod(QFile::encodeName(output).constData(), 06777) == 0);
    if (outputOf(asNobody.first(), asNobody.mid(1) + QStringList{cli, "--version"}).isEmpty())
        QSKIP("the built program cannot be run by another user here");

    const Run run = runCli({"-l", "-o", out, source}, asNobody);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(readFile(output), QByteArray("<b>New</b>"));
    struct stat after {};
    QVERIFY(::stat(QFile::encodeName(output).constData(), &after) == 0);
    QCOMPARE(after.st_uid, uid_t(65534));
    QCOMPARE(after.st_mode & 07777, mode_t(0777));
}

// Nothing can be written on a read-only file system; the message says why, also for an output already up to date.
void TestReliability::readOnlyFileSystemIsNamed() {
    if (!runningAsRoot())
        QSKIP("mounting a file system needs root");
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("ro"));
    QDir().mkpath(out);
    const QByteArray mountPoint = QFile::encodeName(out);
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("this machine does not allow mounting a tmpfs");
    const auto unmount = qScopeGuard([&] { ::umount(mountPoint.constData()); });
    const QString upToDate = dir.filePath(QStringLiteral("in/current.htm"));
    const QString stale = dir.filePath(QStringLiteral("in/stale.htm"));
    writeFile(upToDate, "<b>same</b>");
    writeFile(stale, "<B>new</B>");
    writeFile(out + QStringLiteral("/current.htm"), "<b>same</b>");
    writeFile(out + QStringLiteral("/stale.htm"), "old");
    QVERIFY(::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") == 0);

    const Run run = runCli({"-l", "-o", out, upToDate, stale});
    QCOMPARE(run.exitCode, 1);
    for (const char* name : {"current.htm", "stale.htm"})
        QVERIFY2(run.errors.contains(
                     QStringLiteral("orvalune-cli: %1/%2: Read-only file system\n").arg(out, QLatin1String(name))),
                 qPrintable(run.errors));
    QCOMPARE(readFile(out + QStringLiteral("/stale.htm")), QByteArray("old"));
}

// An output folder made with cp -rs holds links to the sources: none is written through, each is reported.
void TestReliability::linkFarmOutputIsLeftAlone() {
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("site"));
    const QString farm = dir.filePath(QStringLiteral("farm"));
    writeFile(in + QStringLiteral("/a.htm"), "<P>A</P>");
    writeFile(in + QStringLiteral("/sub/b.htm"), "<P>B</P>");
    QCOMPARE(QProcess::execute(QStringLiteral("cp"), {"-rs", in, farm}), 0);
    const auto before = snapshot(in);
    const Run run = runCli({"-l", "--keep-tree", "-o", farm, in});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.errors.count(QStringLiteral("it is a symbolic link, which is neither followed nor replaced")), 2);
    QCOMPARE(snapshot(in), before);
    QVERIFY(QFileInfo(farm + QStringLiteral("/a.htm")).isSymLink());
}

// With out/X a link to out/Y, X/a.htm and Y/a.htm of a tree would have one output. A folder link in the output tree
// is never written through, so X's file is refused and Y's keeps its own output, also when the run uses both cores.
void TestReliability::aliasedOutputFoldersShareTheSameNameRule() {
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("t"));
    const QString out = dir.filePath(QStringLiteral("out"));
    writeFile(in + QStringLiteral("/X/a.htm"), "<P>from X</P>");
    writeFile(in + QStringLiteral("/Y/a.htm"), "<P>from Y</P>");
    QDir().mkpath(out + QStringLiteral("/Y"));
    QVERIFY(QFile::link(QStringLiteral("Y"), out + QStringLiteral("/X")));
    const Run run = runCli({"-l", "--keep-tree", "-j", "2", "-o", out, in});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.errors.count(QStringLiteral("in the output folder is a symbolic link")), 1);
    QCOMPARE(readFile(out + QStringLiteral("/Y/a.htm")), QByteArray("<p>from Y</p>"));
}

QTEST_GUILESS_MAIN(TestReliability)
#include "tst_reliability.moc"

// Under a low descriptor limit (ulimit -n) every file is still written, and one thread and many give the same
// results: kept handles are sized from the limit and given back when an open finds none left.
void TestReliability::fewDescriptorsGiveTheSameResults_data() {
    QTest::addColumn<QStringList>("mode");
    QTest::addColumn<int>("limit");
    for (const int limit : {20, 14}) {
        const QString suffix = QStringLiteral(", ulimit -n %1").arg(limit);
        QTest::newRow(qPrintable("keep-tree" + suffix)) << QStringList{"--keep-tree", "-o", "out"} << limit;
        QTest::newRow(qPrintable("in place with backups" + suffix)) << QStringList{"-i", "--backup=.orig"} << limit;
    }
}

void TestReliability::fewDescriptorsGiveTheSameResults() {
    QFETCH(QStringList, mode);
    QFETCH(int, limit);
    QTemporaryDir dir;
    QMap<QString, QByteArray> results;
    // Pages large enough that the threads hold their files open side by side.
    std::mt19937 random(7);
    const QByteArray text = page(random, 300'000);
    for (const char* jobs : {"1", "8"}) {
        const QString run = dir.filePath(QLatin1String(jobs));
        for (int d = 0; d < 8; ++d) {
            for (int f = 0; f < 5; ++f)
                writeFile(QStringLiteral("%1/site/d%2/f%3.htm").arg(run).arg(d).arg(f),
                          QStringLiteral("<P CLASS=X>%1 %2</P>").arg(d).arg(f).toUtf8() + text);
        }
        QStringList arguments{"-l", "-j", QLatin1String(jobs)};
        for (const QString& argument : mode)
            arguments.append(argument == "out" ? run + "/out" : argument);
        const Run done =
            runCli(arguments + QStringList{run + "/site"}, {"prlimit", QStringLiteral("--nofile=%1").arg(limit)});
        QVERIFY2(done.exitCode == 0, qPrintable(done.errors));
        const QMap<QString, QByteArray> written = snapshot(run);
        // 40 sources and 40 outputs, or 40 converted files and their 40 backups.
        QCOMPARE(written.size(), 80);
        QVERIFY(
            readFile(run + (mode.contains("-i") ? "/site" : "/out") + "/d7/f4.htm").startsWith("<p class=x>7 4</p>"));
        if (results.isEmpty())
            results = written;
        else
            QCOMPARE(written, results);
    }
}

// With too few descriptors for even one file, each file is reported and the run ends: once waiting for other threads
// to give theirs back has not helped, no later file waits again (at seconds a file, 40 files would outlast the
// minute given here).
void TestReliability::tooFewDescriptorsEndTheRun() {
#if defined(__SANITIZE_ADDRESS__)
    // Its checks of an object's type open a pipe to probe memory: with no descriptor left they take every object for
    // an invalid one and end the process.
    QSKIP("the sanitizers' runtime needs descriptors of its own, which this test takes away");
#endif
    QTemporaryDir dir;
    for (int f = 0; f < 40; ++f)
        writeFile(dir.filePath(QStringLiteral("site/f%1.htm").arg(f)), "<P>x</P>");
    const Run done = runCli({"-l", "-j", "1", "-i", dir.filePath("site")}, {"timeout", "60", "prlimit", "--nofile=5"});
    QCOMPARE(done.exitCode, 1);
    // Each file, or with descriptors the runner left open even fewer to go round, the folder itself.
    QVERIFY2(done.errors.contains(QLatin1String(": Too many open files\n")), qPrintable(done.errors));
}

// Filter mode keeps standard input and its conversion in files without names: at no moment of a run does anything
// show in the temporary folder, and a run ended by any signal, one the program handles or not, leaves nothing there.
void TestReliability::filterModeLeavesNothingBehind_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGKILL") << int(SIGKILL);
    QTest::newRow("SIGUSR1") << int(SIGUSR1);
    QTest::newRow("SIGALRM") << int(SIGALRM);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestReliability::filterModeLeavesNothingBehind() {
    QFETCH(int, signal);
    QTemporaryDir dir;
    std::mt19937 random(2026);
    const QByteArray input = page(random, 40'000'000);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), dir.path());
    const auto inTemporaryFolder = [&] {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    // Killed at several points of the conversion and of its output, the last time not at all.
    for (const int percent : {20, 45, 70, 95, 1000}) {
        QProcess process;
        process.setProcessEnvironment(environment);
        QElapsedTimer clock;
        process.start(cli, {"-l", "-"});
        QVERIFY(process.waitForStarted());
        clock.start();
        process.write(input);
        process.closeWriteChannel();
        QStringList seen;
        bool killed = false;
        while (process.state() != QProcess::NotRunning) {
            process.waitForFinished(1);
            process.readAllStandardOutput();
            seen += inTemporaryFolder();
            // The write of the input takes about a tenth of a run.
            if (!killed && clock.elapsed() * 10 >= percent * 15) {
                signalChild(process, signal);
                killed = true;
            }
        }
        seen.removeDuplicates();
        QCOMPARE(seen, QStringList());
        QCOMPARE(inTemporaryFolder(), QStringList());
    }
}

// A diff is made as the conversion streams: a 300 MB page is compared in the memory a conversion of it takes, where
// holding both texts would not fit.
void TestReliability::diffOfAHugePageInBoundedMemory() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves terabytes of address space, more than any address-space limit allows");
#endif
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("huge.htm"));
    constexpr int blocks = 75;
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray block;
        while (block.size() < (4 << 20))
            block += "<p class=x>a line that stays as it is</p>\n";
        for (int i = 0; i < blocks; ++i)
            QVERIFY(file.write("<P>Changed</P>\n" + block) > 0);
    }
    QProcess process;
    process.setStandardOutputFile(dir.filePath(QStringLiteral("diff.txt")));
    process.start(QStringLiteral("prlimit"), {"--as=1500000000", cli, "-l", "--diff", source});
    QVERIFY(process.waitForFinished(300000));
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 1,
             process.readAllStandardError().constData());
    QFile diff(dir.filePath(QStringLiteral("diff.txt")));
    QVERIFY(diff.open(QIODevice::ReadOnly));
    const QByteArray text = diff.readAll();
    QVERIFY(text.startsWith("--- " + source.toUtf8() + "\t\n+++ " + source.toUtf8() +
                            "\t\n@@ -1,4 +1,4 @@\n-<P>Changed</P>\n+<p>Changed</p>\n"));
    QCOMPARE(text.count("\n-<P>Changed</P>\n+<p>Changed</p>\n"), qsizetype(blocks));
    QCOMPARE(text.count("\n@@ "), qsizetype(blocks));

    // A diff larger than what is held in memory goes on through a file without a name, whole and in order.
    QByteArray many;
    for (int line = 0; line < 200'000; ++line)
        many += line % 10 ? QByteArray("<p>same</p>\n") : "<P>Changed " + QByteArray::number(line) + "</P>\n";
    writeFile(source, many);
    process.start(cli, {"-l", "--diff", source});
    QVERIFY(process.waitForFinished(300000));
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(diff.seek(0));
    const QByteArray long_ = diff.readAll();
    QVERIFY(long_.size() > qsizetype(textPieceSize));
    QCOMPARE(long_.count("\n@@ "), qsizetype(20'000));
    QVERIFY(
        long_.endsWith("\n-<P>Changed 199990</P>\n+<p>Changed 199990</p>\n <p>same</p>\n <p>same</p>\n <p>same</p>\n"));
}

// A private tree copied with --keep-tree stays as private as cp -r keeps it: its folders' (the output folder's too) and
// files' permission bits less the umask.
void TestReliability::privateTreesStayPrivate() {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("site/private/page.htm")), "<P>x</P>");
    writeFile(dir.filePath(QStringLiteral("site/shared/page.htm")), "<P>x</P>");
    QCOMPARE(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("site/private"))).constData(), 0700), 0);
    QCOMPARE(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("site/private/page.htm"))).constData(), 0600), 0);
    QCOMPARE(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("site/shared"))).constData(), 0775), 0);
    QCOMPARE(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("site"))).constData(), 0750), 0);
    const QString out = dir.filePath(QStringLiteral("out"));
    const Run run = runCli({"-l", "--keep-tree", "-o", out, dir.filePath(QStringLiteral("site"))},
                           {"sh", "-c", "umask 022 && exec \"$0\" \"$@\""});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const auto mode = [&](const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(out + path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    // The output folder itself, made by the run, as the folder named.
    QCOMPARE(mode(QString()), 0750);
    QCOMPARE(mode(QStringLiteral("/private")), 0700);
    QCOMPARE(mode(QStringLiteral("/private/page.htm")), 0600);
    QCOMPARE(mode(QStringLiteral("/shared")), 0755);
}
