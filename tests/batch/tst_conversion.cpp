/*
 * Tests for tag-case conversion, each run as a Qt test function: single files through
 * ChangeTagCase and ChangeTagCaseInPlace, batch runs through RunBatch and BatchChains, the tag
 * walker fed in random pieces and compared with the reference walks, and the run records,
 * code-page maps, pair map and UTF-8 validator. init() gives each test function and data row its
 * own in and out folders under one temporary folder, so rows never see each other's files. Several
 * tests set process-wide hooks (pieceShapeForTests, SourceFile::afterRead,
 * NewFile::beforeTakingPlace, peakPieceWalkers) before a conversion and clear them after it,
 * mostly with scope guards so that a failing check that returns early still clears them. Expected
 * failures are checked through the reporter's step numbers (100 for a source that cannot be read
 * or has changed, 154 for an output that is refused) and its exact descriptions.
 */
#include "batch/batchrun.h"
#include "batch/changetagcase.h"
#include "batch/runrecords.h"
#include "batch/textfile.h"
#include "common/errorreport.h"
#include "common/settings.h"
#include "corpus.h"
#include "textwalk/codepage.h"
#include "textwalk/icuconverter.h"
#include "textwalk/namesreference.h"
#include "textwalk/pairmap.h"
#include "textwalk/piecewalk.h"
#include "textwalk/simdwalk.h"
#include "textwalk/tagreference.h"
#include "textwalk/tagwalk.h"
#include "textwalk/utf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "recordingreporter.h"
#include "testfiles.h"
#include "unprivileged.h"

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <numeric>
#include <random>
#include <thread>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Feeds `text` to one TagWalker in slices of 0 to `largestPiece` bytes, carrying whatever the
// walker leaves unconsumed (a cut character or an unfinished tag) in `pending` and offering it
// again with the next slice. For example, with 20 bytes and draws of 7, 0 and 13, the third call
// is the last. If anything is still unconsumed after that last call, the marker "<left over>" is
// returned in place of the output, and the caller's comparison then fails.
QByteArray walkInPieces(QByteArrayView text, TextEncoding encoding, TagCase tagCase, const ByteMap* map,
                        std::mt19937& random, int largestPiece = 9) {
    // One walker serves the whole text, so its state, such as being inside a tag, has to carry
    // across the slices.
    TagWalker walker(encoding, tagCase, map);
    QByteArray result;
    QByteArray pending;
    qsizetype offset = 0;
    for (;;) {
        // Draws can be 0, so the walker is also called with nothing new. With an empty text the
        // first draw is clipped to 0 and that first call is already the last one.
        const qsizetype take =
            std::min<qsizetype>(std::uniform_int_distribution<int>(0, largestPiece)(random), text.size() - offset);
        pending += text.sliced(offset, take).toByteArray();
        offset += take;
        const bool last = offset == text.size();
        // Sized from maxOutput for the pending byte count, because a case partner can be longer
        // than its letter. In UTF-8, Ⱥ (two bytes) lowers to ⱥ (three bytes), as the "UTF-8
        // growing" row shows.
        QByteArray output(qsizetype(TagWalker::maxOutput(std::size_t(pending.size()))), '\0');
        const WalkResult r =
            walker.walk({reinterpret_cast<const std::uint8_t*>(pending.constData()), std::size_t(pending.size())},
                        reinterpret_cast<std::uint8_t*>(output.data()), last);
        // Only the first r.produced bytes of the buffer are output. The rest is zero fill.
        result += output.first(qsizetype(r.produced));
        // Consumed bytes go. What is left stays at the front of `pending`, ahead of the next
        // slice.
        pending.remove(0, qsizetype(r.consumed));
        // `last` is passed only on the call that holds the text's final byte, and it is the one
        // call on which the walker is expected to consume everything.
        if (last)
            return pending.isEmpty() ? result : "<left over>";
    }
}

// Another program's save over `path`: a new file renamed over it, a rewrite of the file itself, or a cut.
void saveOver(const QString& path, const QString& how, const QByteArray& bytes) {
    // The rename branch gives the path a new file, and a new inode, while a descriptor opened
    // earlier still reads the old one, as rename() does under POSIX.
    if (how == QLatin1String("saved by rename")) {
        writeFile(path + ".new", bytes);
        QVERIFY(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()) == 0);
    } else if (how == QLatin1String("truncated")) {
        // The sources these tests save over are at least 3003 bytes long, so this always shrinks
        // the file.
        QVERIFY(QFile::resize(path, 10));
    } else if (how == QLatin1String("rewritten, its time set back")) {
        // Same size, and the modification time put back to the nanosecond, as some tools and unpackers do.
        const QByteArray native = QFile::encodeName(path);
        struct stat before {};
        QVERIFY(::stat(native.constData(), &before) == 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Writes at most as many bytes as the file already holds, so its size stays the same. For
        // example, the 17-byte "<P>their save</P>" over a 3003-byte source changes only the first
        // 17 bytes.
        QCOMPARE(file.write(bytes.left(qsizetype(before.st_size))), std::min<qint64>(bytes.size(), before.st_size));
        file.close();
        // utimensat takes access time first, then modification time. Flags 0 follows a link at the
        // path.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, native.constData(), times, 0) == 0);
    } else {
        // "appended" adds the four bytes "more" at the end. Any other `how`, such as "written
        // over", opens write-only, which in Qt truncates, and writes `bytes` whole.
        QFile file(path);
        QVERIFY(file.open(how == QLatin1String("appended") ? QIODevice::Append : QIODevice::WriteOnly));
        QCOMPARE(file.write(how == QLatin1String("appended") ? QByteArray("more") : bytes),
                 how == QLatin1String("appended") ? 4 : bytes.size());
    }
}

} // namespace

// A QObject whose private slots are the test functions, each with an optional _data function that
// supplies its rows. The private helpers are not slots, so QTest does not run them as tests.
class ConversionTest : public QObject {
    Q_OBJECT

private:
    // One folder for the whole run, removed when the test object is destroyed. Every case folder
    // lies under it.
    QTemporaryDir m_dir;
    // Ends in '/', so names are appended to it directly, while m_out has none and callers add '/'
    // themselves.
    QString m_in;
    QString m_out;

    // Converts `source` as a file named `name` and returns the output, or "<missing>".
    QByteArray convert(const QByteArray& source, CaseMode mode, RecordingReporter& reporter,
                       const QString& name = QStringLiteral("page.htm"), BatchOutputs* batch = nullptr) {
        // The source name is the same on every call unless `name` is given, so repeated calls in
        // one test overwrite the same input file and read the same output name.
        writeFile(m_in + name, source);
        // The outcome is dropped here. Callers see failures through the reporter's steps or
        // through the output that was read back.
        ChangeTagCase(m_in + name, mode, m_out, reporter, batch);
        return readFile(m_out + '/' + name);
    }

    // The same as convert() with TagScope::NamesOnly and no batch, so that no same-name rule
    // applies between calls.
    QByteArray convertNamesOnly(const QByteArray& source, CaseMode mode, RecordingReporter& reporter) {
        writeFile(m_in + "page.htm", source);
        ChangeTagCase(m_in + "page.htm", mode, m_out, reporter, nullptr, TagScope::NamesOnly);
        return readFile(m_out + "/page.htm");
    }

private slots:
    // Run with ORVALUNE_SIMD_TARGET set, the vector walks run on that instruction set or not at all.
    void initTestCase() {
        // QSKIP in initTestCase skips every test function, so a machine without the requested
        // target reports skipped rather than testing some other target.
        const QByteArray wanted = qgetenv("ORVALUNE_SIMD_TARGET");
        if (!wanted.isEmpty() && wanted != activeSimdTarget())
            QSKIP(qPrintable(QStringLiteral("this processor or build has no %1").arg(QString::fromLatin1(wanted))));
        // Logs the target in use, so a run's log shows which vector code was tested.
        qInfo("vector walks on %s", activeSimdTarget());
    }

    // Runs before each test function and each data row.
    void init() {
        QVERIFY(m_dir.isValid());
        // The folder name is the function name and data tag joined by '-'. A '/' in a tag would
        // nest folders, so it becomes '_'.
        const QString case_ = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-') +
                              QString::fromLatin1(QTest::currentDataTag()).replace('/', '_');
        m_in = m_dir.filePath(case_ + QStringLiteral("/in/"));
        m_out = m_dir.filePath(case_ + QStringLiteral("/out"));
        QVERIFY(QDir().mkpath(m_in));
        QVERIFY(QDir().mkpath(m_out));
    }

    // A caller's callback that throws gets its failure back, and no worker goes on after the call.
    void runBatchHandsACallbackFailureBack() {
        // Sixty-four identical jobs, so that workers on four threads still have many jobs queued
        // when the callback throws.
        std::vector<BatchJob> jobs(64, BatchJob{QStringLiteral("page.htm"), QStringLiteral("out")});
        BatchRequest request;
        request.threads = 4;
        std::atomic<int> examined{0};
        // Each examination sleeps 200 µs, so jobs are still running on other threads when the
        // third result reaches the callback.
        request.examine = [&](const BatchJob&) { // nothing is written: every job may run beside every other
            ++examined;
            QThread::usleep(200);
            return BatchResult();
        };
        // The throw comes on the third result handed back, while later jobs may still be in
        // flight.
        int handed = 0;
        // RunBatch has to pass the caller's Failure back out. The check fails if it returns
        // normally or throws something else.
        QVERIFY_THROWS_EXCEPTION(Failure, RunBatch(jobs, request, [&](std::size_t, BatchResult&) {
                                     if (++handed == 3)
                                         throw Failure(QStringLiteral("the caller failed"));
                                 }));
        // If a worker were still running after RunBatch returned, the count would rise during the
        // 30 ms wait. That is time for about 150 examinations of 200 µs per thread, more than the
        // 64 jobs.
        const int atReturn = examined;
        QThread::msleep(30);
        QCOMPARE(examined.load(), atReturn);
    }

    // Jobs fed as they are found, through a window of three: a late file whose output is an early one's is refused
    // by name, though every job between has come and gone; marks come back in their places; threads change nothing.
    void fedRunKeepsTheSameNameRuleAcrossItsWindow() {
        // a/page.htm and z/page.htm both produce page.htm in the output folder, and twenty other
        // files are listed between them.
        QVERIFY(QDir().mkpath(m_in + "a") && QDir().mkpath(m_in + "z"));
        writeFile(m_in + "a/page.htm", "<b>early</b>");
        writeFile(m_in + "z/page.htm", "<B>late</B>");
        // Twenty-two sources: the early page, p0 to p19, then the late page last.
        QStringList sources{m_in + "a/page.htm"};
        for (int i = 0; i < 20; ++i) {
            writeFile(m_in + QString("p%1.htm").arg(i), "<B>x</B>");
            sources << m_in + QString("p%1.htm").arg(i);
        }
        sources << m_in + "z/page.htm";
        QStringList outcomes[2];
        // Each thread count writes into its own output folder, so the same-name rule of one run
        // cannot see the other run's output.
        for (const int threads : {1, 4}) {
            const QString out = m_out + '/' + QString::number(threads);
            QVERIFY(QDir().mkpath(out));
            BatchRequest request;
            request.mode = CaseMode::Upper;
            request.threads = threads;
            // The window of three is far narrower than the twenty jobs between the two pages, so
            // the early page's job has long finished when the late one comes.
            request.window = 3;
            // This overload takes a producer that feeds jobs as it goes instead of a finished
            // list.
            RunBatch(
                [&](BatchFeed& feed) {
                    // Each job is followed by a mark. The producer stops as soon as the feed
                    // refuses either one.
                    for (const QString& source : sources)
                        if (!feed.add({source, out}) || !feed.mark())
                            return;
                },
                request,
                [&](std::size_t index, const BatchJob& job, BatchResult& result) {
                    // Indices count jobs and marks alike, so the n-th job has index 2n and its
                    // mark has index 2n+1, as the odd-index check shows.
                    QString line = QString::number(index) + ' ' + QString(job.source).remove(m_in);
                    // An odd index is a mark: it has no source and never starts, and it gets no
                    // line in the outcomes.
                    if (index % 2 == 1) {
                        QVERIFY(job.source.isEmpty() && !result.started);
                        return;
                    }
                    // The outcome as a number, followed by each report with both folders removed,
                    // so that the 1- and 4-thread lines can be compared.
                    line += ' ' + QString::number(int(result.outcome));
                    for (const BatchReport& report : result.reports)
                        line += ' ' + QString(report.description).remove(m_in).remove(out);
                    outcomes[threads > 1] << line;
                });
            // The file holds the early page converted to upper case, so the late page never
            // replaced it.
            QCOMPARE(readFile(out + "/page.htm"), QByteArray("<B>early</B>"));
        }
        // Only even indices add a line: 22 jobs give 22 lines.
        QCOMPARE(outcomes[0].size(), 22);
        // Outcome 0 and no reports for the first job.
        QCOMPARE(outcomes[0].front(), QStringLiteral("0 a/page.htm 0"));
        // The late page is the 22nd job, so its index is 2 × 21 = 42. It is refused with outcome 1
        // and the same-name message.
        QCOMPARE(outcomes[0].back(),
                 QStringLiteral("42 z/page.htm 1 Did not convert \"z/page.htm\": its output \"/page.htm\" was already "
                                "written in this run from \"a/page.htm\", and a second file of the same name would "
                                "replace it."));
        // With four threads the lines, their order and the message are the same as with one.
        QCOMPARE(outcomes[1], outcomes[0]);
    }

    // Rows cover a large budget with a temporary folder, a three-page budget that spills to a
    // file, a three-page budget with no usable temporary folder, and a spill file that hits a 200
    // KiB size limit.
    void runRecordsFindEveryFile_data() {
        QTest::addColumn<std::size_t>("budget");
        QTest::addColumn<bool>("temporaryFolder");
        QTest::addColumn<int>("fileLimit"); // bytes any file may hold; 0: no limit
        // Three pages, small enough that 40000 records cannot all stay in memory.
        const std::size_t small = 3 * PagedTable::pageBytes;
        QTest::newRow("in memory") << runRecordsBudget << true << 0;
        QTest::newRow("mostly in their file") << small << true << 0;
        QTest::newRow("no file to spill to") << small << false << 0;
        QTest::newRow("their file full halfway") << small << true << 200 * 1024;
    }

    // What a run remembers of its files through many splits of their tables, in memory, with all but a few pages in a
    // file, and with that file full halfway (the rest then stays in memory): each output key finds its own latest
    // source, names that differ in one character or only beyond Latin-1 stay apart, and a key never written finds
    // nothing; every source added is found, and no other.
    void runRecordsFindEveryFile() {
        // The old TMPDIR, file-size limit and SIGXFSZ handler are saved first, and the guard
        // restores all three even when a QVERIFY below returns early.
        QFETCH(std::size_t, budget);
        QFETCH(bool, temporaryFolder);
        QFETCH(int, fileLimit);
        const QByteArray oldTemporary = qgetenv("TMPDIR");
        rlimit oldLimit{};
        getrlimit(RLIMIT_FSIZE, &oldLimit);
        // Under POSIX, writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by
        // default. Ignored, the write fails with EFBIG instead.
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        const auto restore = qScopeGuard([&] {
            qputenv("TMPDIR", oldTemporary);
            setrlimit(RLIMIT_FSIZE, &oldLimit);
            std::signal(SIGXFSZ, oldSignal);
        });
        // A TMPDIR that does not exist, for the row in which the records have no file to spill to.
        if (!temporaryFolder)
            qputenv("TMPDIR", "/nonexistent/orvalune");
        // As a full drive: every write past the limit fails, and what is in the files can still be read.
        const rlimit limit{rlim_t(fileLimit), oldLimit.rlim_max};
        // 0 means no limit in this column. Setting a soft limit of 0 would instead fail every
        // write past the first byte.
        if (fileLimit > 0)
            QVERIFY(setrlimit(RLIMIT_FSIZE, &limit) == 0);
        // Built after the environment and the limit are changed.
        WrittenOutputs written(budget);
        // Each key contains U+0394, beyond Latin-1, so keys that differ only there have to stay
        // apart.
        const auto key = [](int i) { return QStringLiteral("2049:77/p%1\u0394.htm").arg(i); };
        constexpr int count = 40000;
        // Forty thousand keys, each with device 1 and its own index as inode.
        for (int i = 0; i < count; ++i)
            written.record(key(i), QStringLiteral("src/d%1/p%2\u0394.htm").arg(i % 7).arg(i), 1, std::uint64_t(i));
        // Written again from another source: that one is named.
        written.record(key(5), QStringLiteral("late/p5\u0394.htm"), 2, 5);
        // Checks every 97th key: 0, 97, …, 39964, which makes 413 keys. Key 5 is not among them,
        // so its second record does not disturb these checks.
        for (int i = 0; i < count; i += 97) {
            const std::optional<WrittenOutputs::Earlier> earlier = written.find(key(i));
            QVERIFY(earlier);
            QCOMPARE(earlier->sourcePath, QStringLiteral("src/d%1/p%2\u0394.htm").arg(i % 7).arg(i));
            QCOMPARE(earlier->inode, std::uint64_t(i));
        }
        // The later record with device 2 wins, and find() gives its source and its device.
        QCOMPARE(written.find(key(5))->sourcePath, QStringLiteral("late/p5\u0394.htm"));
        QCOMPARE(written.find(key(5))->device, std::uint64_t(2));
        // key(40000) was never written, U+0395 differs from U+0394 in one character, "2049:78"
        // differs in one digit, and the empty name was never written either.
        for (const QString& absent :
             {key(count), QStringLiteral("2049:77/p1\u0395.htm"), QStringLiteral("2049:78/p1\u0394.htm"), QString()})
            QVERIFY(!written.find(absent));
        // The number of 64-bit slots one page holds.
        const std::size_t slotsPerPage = PagedTable::pageBytes / sizeof(std::uint64_t);
        // With a spill file and no size limit, memory holds at most max(budget pages, 2) pages of
        // slots. With the small budget that is 3 × slotsPerPage. The rows with no spill file are
        // checked below, and the limited one is not checked.
        if (temporaryFolder && fileLimit == 0)
            QVERIFY(written.slotsInMemory() <= std::max(budget / PagedTable::pageBytes, std::size_t(2)) * slotsPerPage);
        else if (!temporaryFolder)
            QVERIFY(written.slotsInMemory() >= std::size_t(count));

        // A separate table with the same budget. It starts empty.
        SourceIdentities sources(budget);
        QVERIFY(sources.empty());
        // Thirty thousand identities, each added twice in the loop below.
        constexpr std::uint64_t files = 30000;
        // Each file twice, as a file named twice or reached through a link is.
        for (int pass = 0; pass < 2; ++pass) {
            // Devices run 2049 to 2051 by inode % 3. Inodes are multiples of 7919, so they are
            // spread apart.
            for (std::uint64_t inode = 1; inode <= files; ++inode)
                sources.add(2049 + inode % 3, inode * 7919);
        }
        QVERIFY(!sources.empty());
        // Checks every 13th inode: 1, 14, 27, ….
        for (std::uint64_t inode = 1; inode <= files; inode += 13) {
            QVERIFY(sources.contains(2049 + inode % 3, inode * 7919));
            // (inode + 1) % 3 always differs from inode % 3, so this pair's device is never the
            // one recorded.
            QVERIFY(!sources.contains(2049 + (inode + 1) % 3, inode * 7919));
            // A multiple of 7919 plus 1 is never a multiple of 7919, so this pair was never added
            // under any device.
            QVERIFY(!sources.contains(2049 + inode % 3, inode * 7919 + 1));
        }
    }

    // One row lets the pause go and the run goes on. The other sets stop while the run is still
    // held.
    void runBatchPauseHoldsEveryJob_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("let go") << false;
        QTest::newRow("stopped while held") << true;
    }

    // Nothing starts while the pause holds, however long; once it is let go the run goes on, or with `stop` set
    // hands every job back unstarted, in list order either way.
    void runBatchPauseHoldsEveryJob() {
        // The pause starts set, so RunBatch is held from its first job.
        QFETCH(bool, stop);
        std::vector<BatchJob> jobs(32, BatchJob{QStringLiteral("page.htm"), QStringLiteral("out")});
        // The run holds a pointer to both flags, so they must outlive RunBatch.
        std::atomic<bool> pause{true}, stopFlag{false};
        BatchRequest request;
        request.threads = 4;
        request.pause = &pause;
        request.stop = &stopFlag;
        std::atomic<int> examined{0};
        request.examine = [&](const BatchJob&) {
            ++examined;
            return BatchResult();
        };
        int examinedWhileHeld = -1;
        // Another thread releases the pause after 100 ms, since RunBatch blocks this thread until
        // the whole run is done.
        std::thread caller([&] {
            QThread::msleep(100);
            examinedWhileHeld = examined;
            // Stop is set before the pause is released, so a worker that wakes already sees it.
            stopFlag = stop;
            pause = false;
            // Wakes any thread blocked in wait() on this atomic. Storing the new value alone would
            // not wake them.
            pause.notify_all();
        });
        std::vector<std::size_t> order;
        int started = 0;
        // The callback runs on this thread, so order and started need no locking.
        RunBatch(jobs, request, [&](std::size_t index, BatchResult& result) {
            order.push_back(index);
            // Counts the results that report a start. With stop set, none does.
            started += result.started;
        });
        caller.join();
        // 100 ms of holding: not one job was examined.
        QCOMPARE(examinedWhileHeld, 0);
        // Stopped, no job is examined. Let go, all 32 are.
        QCOMPARE(examined.load(), stop ? 0 : 32);
        QCOMPARE(started, stop ? 0 : 32);
        // 0, 1, …, 31.
        std::vector<std::size_t> listOrder(jobs.size());
        std::iota(listOrder.begin(), listOrder.end(), 0);
        // Even on four threads, results come back in list order, whether the jobs ran or were
        // stopped.
        QVERIFY(order == listOrder);
    }

    // Jobs reaching one file by several names, or through an old output or a backup, share a chain; others do not.
    void batchChainsJoinJobsTouchingOneFile_data() {
        QTest::addColumn<QStringList>("links");   // "name>target" a symbolic link, "name=file" a hard link
        QTest::addColumn<QStringList>("sources"); // listed in this order; "in/x.htm" files are made first
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<int>("threads");
        QTest::addColumn<QString>("chains");
        const QStringList none;
        const QStringList three{"in/a.htm", "in/b.htm", "in/c.htm"};
        // chains lists each chain's job indices joined by spaces, with chains joined by '|'.
        // Unrelated files on two threads each get a chain of their own.
        QTest::newRow("unrelated files run apart") << none << three << false << QString() << 2 << "0|1|2";
        // With one thread every job shares a single chain in list order, even though no two are
        // related.
        QTest::newRow("one thread runs all in list order") << none << three << false << QString() << 1 << "0 1 2";
        // link.htm points at a.htm, so jobs 0 and 2 share a chain and b runs on its own.
        QTest::newRow("symbolic link to a source")
            << QStringList{"in/link.htm>a.htm"} << QStringList{"in/a.htm", "in/b.htm", "in/link.htm"} << false
            << QString() << 2 << "0 2|1";
        // h.htm is a hard link of b.htm: jobs 1 and 2.
        QTest::newRow("hard link of a source")
            << QStringList{"in/h.htm=in/b.htm"} << QStringList{"in/a.htm", "in/b.htm", "in/h.htm"} << false << QString()
            << 2 << "0|1 2";
        // The output of job 2 (out/c.htm) is already a hard link of a.htm, so converting c would
        // touch a's file.
        QTest::newRow("old output a hard link of another source")
            << QStringList{"out/c.htm=in/a.htm"} << three << false << QString() << 2 << "0 2|1";
        // The same case through a symbolic link. The target is relative to the out folder.
        QTest::newRow("old output a link to another source")
            << QStringList{"out/c.htm>../in/a.htm"} << three << false << QString() << 2 << "0 2|1";
        // zz points at its own folder, so in/zz/link.htm is in/link.htm, which points at a.htm. c
        // stays apart on four threads.
        QTest::newRow("in place, symbolic link to a source")
            << QStringList{"in/zz>.", "in/link.htm>a.htm"}
            << QStringList{"in/a.htm", "in/b.htm", "in/zz/link.htm", "in/c.htm"} << true << ".orig" << 4 << "0 2|1|3";
        // In place, h.htm is a.htm under another name.
        QTest::newRow("in place, hard links")
            << QStringList{"in/h.htm=in/a.htm"} << QStringList{"in/a.htm", "in/b.htm", "in/h.htm"} << true << QString()
            << 2 << "0 2|1";
        // Job 2 is a hard link of job 0 (a.htm), and its backup name c.htm.orig is job 1's source,
        // so all three form one chain.
        QTest::newRow("in place, a job joins two earlier groups")
            << QStringList{"in/c.htm=in/a.htm"} << QStringList{"in/a.htm", "in/c.htm.orig", "in/c.htm"} << true
            << ".orig" << 3 << "0 1 2";
        // With suffix ".orig", a.htm.orig is the backup name of job 0, so job 2 joins its chain.
        QTest::newRow("in place, a source named as another's backup")
            << none << QStringList{"in/a.htm", "in/b.htm", "in/a.htm.orig"} << true << ".orig" << 2 << "0 2|1";
        // With no backup suffix, a.htm.orig is just another file, and each job runs apart.
        QTest::newRow("in place without backup, that name is just a file")
            << none << QStringList{"in/a.htm", "in/b.htm", "in/a.htm.orig"} << true << QString() << 2 << "0|1|2";
    }
    // The chains are only computed here, and no file is converted.
    void batchChainsJoinJobsTouchingOneFile() {
        QFETCH(QStringList, links);
        QFETCH(QStringList, sources);
        QFETCH(bool, inPlace);
        QFETCH(QString, backup);
        QFETCH(int, threads);
        QFETCH(QString, chains);
        // The case folder, parent of in/ and of m_out, so that "in/…" and "out/…" in the rows
        // resolve from it.
        const QString root = m_in + "../";
        const QRegularExpression linkSign("[>=]");
        // A source that is itself a link, or lies under a linked folder such as in/zz, is not
        // written. The link made below stands in its place.
        for (const QString& source : sources)
            if (std::none_of(links.begin(), links.end(), [&](const QString& link) {
                    const QString name = link.left(link.indexOf(linkSign));
                    return source == name || source.startsWith(name + '/');
                }))
                writeFile(root + source, "<b>x</b>");
        // '>' makes a symbolic link whose target text is kept as given, relative to the link's
        // folder. '=' makes a hard link, so its target must already exist, which is why the files
        // are made first.
        for (const QString& link : links) {
            const qsizetype cut = link.indexOf(linkSign);
            const QByteArray name = QFile::encodeName(root + link.left(cut));
            if (link[cut] == '>')
                QVERIFY(::symlink(QFile::encodeName(link.mid(cut + 1)).constData(), name.constData()) == 0);
            else
                QVERIFY(::link(QFile::encodeName(root + link.mid(cut + 1)).constData(), name.constData()) == 0);
        }
        // In place, each job's output folder is its source's own folder. Otherwise all jobs share
        // m_out, which is "out" under the case folder.
        std::vector<BatchJob> jobs;
        for (const QString& source : sources)
            jobs.push_back({root + source, inPlace ? QFileInfo(root + source).absolutePath() : m_out});
        BatchRequest request;
        request.threads = threads;
        request.inPlace = inPlace;
        request.backupSuffix = backup;
        QStringList shown;
        // Each chain is a vector of indices into jobs.
        for (const std::vector<std::size_t>& chain : BatchChains(jobs, request)) {
            QStringList members;
            for (const std::size_t job : chain)
                members << QString::number(job);
            shown << members.join(' ');
        }
        // Compared as one string, so the order of chains and of the jobs within them matters.
        QCOMPARE(shown.join('|'), chains);
    }

    // Several threads give what one thread gives when a file and a link to it are both converted in place with a
    // backup: the link is refused, and the backup keeps the original text. A large first file keeps its thread busy
    // while the others reach the link.
    void inPlaceWithLinksOnThreadsAsOnOne_data() {
        // The link to a.htm is symbolic in one row and hard in the other.
        QTest::addColumn<bool>("symbolic");
        QTest::newRow("symbolic link") << true;
        QTest::newRow("hard link") << false;
    }
    // Both runs convert in place with the backup suffix ".orig".
    void inPlaceWithLinksOnThreadsAsOnOne() {
        QFETCH(bool, symbolic);
        // Three million bytes of text inside one tag pair keeps the thread that converts a.htm
        // busy while the others go through the small files.
        const QByteArray original = "<HtMl>Orig " + QByteArray(3'000'000, 'x') + "</HtMl>";
        QStringList outcomes[2];
        // Each thread count gets a fresh folder and fresh files, so the second run never meets the
        // first run's output or backups.
        for (const int threads : {1, 4}) {
            const QString folder = m_in + QString::number(threads) + '/';
            QVERIFY(QDir().mkpath(folder));
            writeFile(folder + "a.htm", original);
            // a.htm is job 0, the 300 small files are jobs 1 to 300, and the link is job 301,
            // listed last.
            std::vector<BatchJob> jobs{{folder + "a.htm", folder}};
            for (int i = 0; i < 300; ++i) {
                writeFile(folder + QString("f%1.htm").arg(i), "<B>y</B>");
                jobs.push_back({folder + QString("f%1.htm").arg(i), folder});
            }
            // The name starts with 'z', and the job is listed after every other.
            const QByteArray link = QFile::encodeName(folder + "zlink.htm");
            // The symbolic link's target is relative ("a.htm"), so it resolves inside the same
            // folder.
            QVERIFY((symbolic ? ::symlink("a.htm", link.constData())
                              : ::link(QFile::encodeName(folder + "a.htm").constData(), link.constData())) == 0);
            // The link is converted in place too, into its own folder.
            jobs.push_back({folder + "zlink.htm", folder});
            BatchRequest request;
            request.mode = CaseMode::Upper;
            request.threads = threads;
            request.inPlace = true;
            request.backupSuffix = ".orig";
            // Each line holds the index, the outcome and every report's step and description, with
            // the folder replaced by "<folder>" so that the two runs compare.
            RunBatch(jobs, request, [&](std::size_t index, BatchResult& result) {
                QString line = QString::number(index) + ' ' + QString::number(int(result.outcome));
                // Reports are kept in order, so a difference in order between threads would fail.
                for (const BatchReport& report : result.reports)
                    line += ' ' + QString::number(report.step) + ' ' +
                            QString(report.description).replace(folder, "<folder>");
                outcomes[threads > 1] << line;
            });
            // The backup has the original mixed case, and the file has its tag upper-cased while
            // its text "Orig x" is left as it was.
            QCOMPARE(readFile(folder + "a.htm.orig").left(12), QByteArray("<HtMl>Orig x"));
            QCOMPARE(readFile(folder + "a.htm").left(12), QByteArray("<HTML>Orig x"));
        }
        // The four-thread lines, the link's refusal included, equal the one-thread lines.
        QCOMPARE(outcomes[1], outcomes[0]);
    }

    // Many large files on a few threads: their pieces are walked by the run's own threads, never more at once than
    // the run has, though each file alone would have walkers of its own; the outputs are those of one thread. Pieces
    // of 4 KiB make every file large, and each walk of one is held a little, so that walks that may overlap do.
    void largeFilesShareTheRunsThreads_data() {
        // The scope, stored as an int for the data table.
        QTest::addColumn<int>("scope");
        QTest::newRow("whole tags") << int(TagScope::WholeTag);
        QTest::newRow("names only") << int(TagScope::NamesOnly);
    }
    // Twelve files of about 60 to 71 KB each are walked in 4 KiB pieces.
    void largeFilesShareTheRunsThreads() {
        QFETCH(int, scope);
        // The shape is set before any run, and the guard clears it again afterwards.
        const PieceShape shape{4096, 2};
        // A process-wide pointer, so the shape has to outlive every conversion in this test.
        pieceShapeForTests = &shape;
        // The guard also calls peakPieceWalkers() with no argument, the form the test reads the
        // peak with.
        const auto reset = qScopeGuard([] {
            pieceShapeForTests = nullptr;
            peakPieceWalkers();
        });
        // Jobs are made once, and only their output folders change between the two runs.
        std::vector<BatchJob> jobs;
        // Sizes 60000 + 997 × i characters, so no two files are the same length.
        for (int i = 0; i < 12; ++i) {
            // Files 0, 3, 6 and 9 come from the benchmark corpus with i % 2 as its second
            // argument. The others come from the dense corpus.
            const QString text = i % 3 == 0 ? bench::generateCorpus(60000 + 997 * i, i % 2)
                                            : bench::generateDenseCorpus(60000 + 997 * i);
            // Some UTF-16 LE, one windows-1252 by a byte at its end.
            const QByteArray bytes = i % 4 == 1 ? QByteArray("\xFF\xFE") + utf16(text, false, false)
                                     : i == 6   ? text.toUtf8() + "<b \xE9>"
                                                : text.toUtf8();
            // Each name differs, so no two outputs collide in one folder.
            const QString name = QStringLiteral("page%1.htm").arg(i);
            writeFile(m_in + name, bytes);
            jobs.push_back({m_in + name, QString()});
        }
        // Outputs per file name: [0] from one thread, [1] from three.
        QMap<QString, QByteArray> outputs[2];
        // For 1 and 3 threads.
        for (const int threads : {1, 3}) {
            const QString out = m_out + '/' + QString::number(threads);
            QVERIFY(QDir().mkpath(out));
            for (BatchJob& job : jobs)
                job.outputFolder = out;
            BatchRequest request;
            request.mode = CaseMode::Upper;
            request.scope = TagScope(TagScope::Kind(scope));
            request.threads = threads;
            // The 200 µs is the small hold on each piece's walk that the comment above describes,
            // set before the run starts.
            peakPieceWalkers(std::chrono::microseconds(200));
            RunBatch(jobs, request, [&](std::size_t index, BatchResult& result) {
                // Every file converts with no report, the windows-1252 one included.
                QCOMPARE(int(result.outcome), int(ConversionOutcome::Converted));
                QVERIFY(result.reports.empty());
                const QString name = QFileInfo(jobs[index].source).fileName();
                outputs[threads > 1][name] = readFile(out + '/' + name);
            });
            // Read once the run is over.
            const std::size_t peak = peakPieceWalkers();
            // One thread walks each file on its own, in pieces of a megabyte.
            QVERIFY2(threads == 1 ? peak == 0 : peak >= 1 && peak <= std::size_t(threads),
                     qPrintable(QString::number(peak)));
        }
        // Three threads wrote all twelve files.
        QCOMPARE(outputs[1].size(), 12);
        QVERIFY(outputs[1] == outputs[0]);
        const QByteArray first = readFile(m_in + "page0.htm");
        // page0 is UTF-8 from the benchmark corpus, so its reference is the UTF-8 walk in the
        // row's scope.
        QVERIFY(outputs[0]["page0.htm"] == (TagScope(TagScope::Kind(scope)) == TagScope::NamesOnly
                                                ? referenceNamesWalk(first, TextEncoding::Utf8, TagCase::Upper)
                                                : referenceTagWalk(first, TextEncoding::Utf8, TagCase::Upper)));
    }

    // Each row is a source, a mode and the exact output expected.
    void tagWalk_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<CaseMode>("mode");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("lower") << QByteArray("<P>Hello</P>") << CaseMode::Lower << QByteArray("<p>Hello</p>");
        QTest::newRow("upper") << QByteArray("<p>Hello</p>") << CaseMode::Upper << QByteArray("<P>Hello</P>");
        QTest::newRow("attribute values too") << QByteArray("<A HREF='Page.HTML'>Link</A>") << CaseMode::Lower
                                              << QByteArray("<a href='page.html'>Link</a>");
        // Inside a tag, a second '<' is just a character, so both names are upper-cased and the
        // one '>' ends the tag.
        QTest::newRow("second < is a tag character") << QByteArray("<a<b>c") << CaseMode::Upper << QByteArray("<A<B>c");
        QTest::newRow("> outside a tag") << QByteArray("x > y") << CaseMode::Upper << QByteArray("x > y");
        // Whole-tag mode does not look for script. "<b) x=1; // y>" counts as a tag and is
        // upper-cased, while the text outside it is kept.
        QTest::newRow("script text") << QByteArray("if (a<b) x=1; // y>0") << CaseMode::Upper
                                     << QByteArray("if (a<B) X=1; // Y>0");
        QTest::newRow("unclosed tag runs to the end")
            << QByteArray("text <br") << CaseMode::Upper << QByteArray("text <BR");
        // With no mode, everything between '<' and '>' is dropped and the brackets stay.
        QTest::newRow("no mode drops tag characters")
            << QByteArray("<Tag attr>text") << CaseMode::None << QByteArray("<>text");
        QTest::newRow("CRLF and a multi-line tag")
            << QByteArray("<DIV\r\n  CLASS=\"Box\"\r\n>Text\r\n</DIV>\r\n") << CaseMode::Lower
            << QByteArray("<div\r\n  class=\"box\"\r\n>Text\r\n</div>\r\n");
        QTest::newRow("comment") << QByteArray("<!-- Note -->Keep") << CaseMode::Upper
                                 << QByteArray("<!-- NOTE -->Keep");
        QTest::newRow("zero length gives zero length") << QByteArray() << CaseMode::Upper << QByteArray();
    }
    // Every row converts without a report.
    void tagWalk() {
        QFETCH(QByteArray, source);
        QFETCH(CaseMode, mode);
        QFETCH(QByteArray, expected);
        RecordingReporter reporter;
        QCOMPARE(convert(source, mode, reporter), expected);
        // An empty list: not one report.
        QCOMPARE(reporter.steps(), QList<int>());
    }

    // codePageSetting is empty when the setting is left unset.
    void encodings_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<CaseMode>("mode");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("codePageSetting");
        const QString none;
        // Turns a source literal into a UTF-8 QByteArray through QString.
        const auto u8 = [](const char* text) { return QString::fromUtf8(text).toUtf8(); };
        QTest::newRow("UTF-8 without BOM")
            << u8("<Äb title='Ü'>Äb</Äb>") << CaseMode::Lower << u8("<äb title='ü'>Äb</äb>") << none;
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + u8("é<p title='é'>é") << CaseMode::Upper
                                        << QByteArray("\xEF\xBB\xBF") + u8("é<P TITLE='É'>é") << none;
        QTest::newRow("UTF-8 mapping changes the length")
            << u8("<ı ſ Ⱥ>ı") << CaseMode::Upper << u8("<I S Ⱥ>ı") << none;
        QTest::newRow("UTF-8 growing") << u8("<Ⱥ ɐ>") << CaseMode::Lower << u8("<ⱥ ɐ>") << none;
        QTest::newRow("UTF-8 supplementary plane") << u8("<𐐨>𐐨") << CaseMode::Upper << u8("<𐐀>𐐨") << none;
        // Each sequence here is ill-formed (a truncated lead, a surrogate, a code point above
        // U+10FFFF, a lone lead at the end). With the BOM the text stays UTF-8, those bytes are
        // kept, and the ASCII letter is still mapped.
        QTest::newRow("UTF-8 with BOM keeps ill-formed bytes")
            << QByteArray("\xEF\xBB\xBF<a \xC3\x28 \xED\xA0\x80 \xF4\x90\x80\x80 \xC3>") << CaseMode::Upper
            << QByteArray("\xEF\xBB\xBF<A \xC3\x28 \xED\xA0\x80 \xF4\x90\x80\x80 \xC3>") << none;
        QTest::newRow("Turkish i maps the same everywhere")
            << u8("<title id>") << CaseMode::Upper << u8("<TITLE ID>") << none;
        QTest::newRow("UTF-16 LE") << utf16(u"é<p title='é'>é\r\n", false) << CaseMode::Upper
                                   << utf16(u"é<P TITLE='É'>é\r\n", false) << none;
        QTest::newRow("UTF-16 BE") << utf16(u"Ж<DIV Class='Ж'>Ж", true) << CaseMode::Lower
                                   << utf16(u"Ж<div class='ж'>Ж", true) << none;
        QTest::newRow("UTF-16 surrogate pair") << utf16(u"<\U00010428>\U00010428", false) << CaseMode::Upper
                                               << utf16(u"<\U00010400>\U00010428", false) << none;
        // A lone low surrogate, a lone high surrogate and an odd last byte 'x' all come out
        // unchanged.
        QTest::newRow("UTF-16 lone surrogates and odd last byte")
            << utf16(QStringLiteral("<a") + QChar(0xDC00) + QChar(0xD800) + QStringLiteral("b>"), false) + 'x'
            << CaseMode::Upper
            << utf16(QStringLiteral("<A") + QChar(0xDC00) + QChar(0xD800) + QStringLiteral("B>"), false) + 'x' << none;
        // One byte cannot hold a two-byte BOM, so it is plain text.
        QTest::newRow("one byte FF is no BOM") << QByteArray("\xFF") << CaseMode::Upper << QByteArray("\xFF") << none;
        // FF followed by 'b' is no BOM, so the text is single-byte. Inside the tag ÿ (FF) becomes
        // Ÿ (9F) and é (E9) becomes É (C9), and the text outside keeps its é.
        QTest::newRow("FF without FE is ANSI") << QByteArray("\xFF"
                                                             "ber <b \xFF \xE9>\xE9")
                                               << CaseMode::Upper
                                               << QByteArray("\xFF"
                                                             "ber <B \x9F \xC9>\xE9")
                                               << none;
        // µ (B5) and ß (DF) have no upper-case partner in the code page, so they stay, while é
        // becomes É.
        QTest::newRow("ANSI letters without partner stay")
            << QByteArray("<p \xB5\xDF\xE9>\xE9") << CaseMode::Upper << QByteArray("<P \xB5\xDF\xC9>\xE9") << none;
        QTest::newRow("ANSI lower") << QByteArray("<P CLASS='\xC9T\xC9'>\xC9</P>") << CaseMode::Lower
                                    << QByteArray("<p class='\xE9t\xE9'>\xC9</p>") << none;
        // The declared windows-1251 is used: ё (B8) becomes Ё (A8) inside the tag, and the B8 in
        // the text stays. The declaration itself is upper-cased too.
        QTest::newRow("declared meta charset")
            << QByteArray("<meta charset=\"windows-1251\"><p title='\xB8'>\xB8") << CaseMode::Upper
            << QByteArray("<META CHARSET=\"WINDOWS-1251\"><P TITLE='\xA8'>\xB8") << none;
        // The charset is read from http-equiv content: in ISO-8859-2, ł (B3) becomes Ł (A3).
        QTest::newRow("declared in http-equiv")
            << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-2\"><b \xB3>")
            << CaseMode::Upper
            << QByteArray("<META HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"TEXT/HTML; CHARSET=ISO-8859-2\"><B \xA3>")
            << none;
        // An unknown name gives the same E9 to C9 mapping as the rows with no declaration at all.
        QTest::newRow("unknown declared charset falls back")
            << QByteArray("<meta charset=nonsense><b \xE9>") << CaseMode::Upper
            << QByteArray("<META CHARSET=NONSENSE><B \xC9>") << none;
        QTest::newRow("code page setting") << QByteArray("<p title='\xB8'>") << CaseMode::Upper
                                           << QByteArray("<P TITLE='\xA8'>") << QStringLiteral("windows-1251");
        QTest::newRow("unusable code page setting") << QByteArray("<p title='\xE9'>") << CaseMode::Upper
                                                    << QByteArray("<P TITLE='\xC9'>") << QStringLiteral("no-such-page");
        // アイ is 83 41 83 43: its trail bytes are no letters.
        QTest::newRow("multi-byte code page setting")
            << QByteArray("<IMG ALT=\"\x83\x41\x83\x43\">") << CaseMode::Lower
            << QByteArray("<img alt=\"\x83\x41\x83\x43\">") << QStringLiteral("x-sjis");
        // C3 A9 A9 is not well-formed UTF-8 as a whole, so the file stays single-byte: C3 lowers
        // to E3, and © (A9) has no partner.
        QTest::newRow("ANSI output that stays ANSI keeps its own map")
            << QByteArray("<P \xC3\xA9\xA9>\xC3 \xFF") << CaseMode::Lower << QByteArray("<p \xE3\xA9\xA9>\xC3 \xFF")
            << none;
        QTest::newRow("U+FEFF inside a tag") << QByteArray("<a\xEF\xBB\xBF"
                                                           "b>")
                                             << CaseMode::Upper
                                             << QByteArray("<A\xEF\xBB\xBF"
                                                           "B>")
                                             << none;
    }
    // Compared in hex, so a failure shows exactly which bytes differ.
    void encodings() {
        QFETCH(QByteArray, source);
        QFETCH(CaseMode, mode);
        QFETCH(QByteArray, expected);
        QFETCH(QString, codePageSetting);
        // Each row has its own settings file, named by its data tag, so a code page written by one
        // row does not leak into the next.
        SettingsStore settings(m_dir.filePath(QStringLiteral("settings-%1.ini").arg(QTest::currentDataTag())));
        if (!codePageSetting.isEmpty())
            settings.write(Settings::codePage, codePageSetting);
        // The code page reaches the conversion through BatchOutputs, so this row's batch carries
        // it.
        BatchOutputs batch(ansiCodePage(settings));
        RecordingReporter reporter;
        // Every row goes through the same file name and the same batch.
        QCOMPARE(convert(source, mode, reporter, QStringLiteral("page.htm"), &batch).toHex(' '), expected.toHex(' '));
        QCOMPARE(reporter.steps(), QList<int>());
    }

    // The comments below give each byte's character in windows-1252.
    void codePageMaps() {
        const ByteMap& upper1252 = byteCaseMap(QStringLiteral("windows-1252"), TagCase::Upper);
        const ByteMap& lower1252 = byteCaseMap(QStringLiteral("windows-1252"), TagCase::Lower);
        QCOMPARE(upper1252[0xFF], 0x9F); // ÿ -> Ÿ, which lives among the 0x80s
        QCOMPARE(lower1252[0x9F], 0xFF);
        QCOMPARE(upper1252[0x9A], 0x8A); // š -> Š
        QCOMPARE(upper1252[0xB5], 0xB5); // µ's partner is Greek
        QCOMPARE(upper1252[0x81], 0x81); // undefined
        const ByteMap& upperGreek = byteCaseMap(QStringLiteral("ISO-8859-7"), TagCase::Upper);
        QCOMPARE(upperGreek[0xC0], 0xC0); // ΐ has no one-letter capital
        // The lower half of the map is plain ASCII: only a to z move, by 32.
        for (int b = 0; b < 128; ++b)
            QCOMPARE(upper1252[b], std::uint8_t(b >= 'a' && b <= 'z' ? b - 32 : b));
        QVERIFY(isSingleByteCodePage(QStringLiteral("KOI8-R")));
        QVERIFY(!isSingleByteCodePage(QStringLiteral("UTF-8")));
        QVERIFY(!isSingleByteCodePage(QStringLiteral("UTF-16")));
        QVERIFY(!isSingleByteCodePage(QStringLiteral("Shift_JIS")));
        QVERIFY(!isSingleByteCodePage(QStringLiteral("no-such-page")));
    }

    // Names with two dots, a leading dot, a trailing dot, no extension, and a space before the
    // extension.
    void fileNames_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"a.b.html", ".htaccess", "page.", "README", "Report.old.HTM", "spaced name .htm"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    // Each name is converted under its own name.
    void fileNames() {
        QFETCH(QString, name);
        RecordingReporter reporter;
        // Lower case turns "<B>x" into "<b>x", whatever the name.
        QCOMPARE(convert("<B>x", CaseMode::Lower, reporter, name), QByteArray("<b>x"));
        QCOMPARE(reporter.steps(), QList<int>());
        // strayNames is expected to report nothing beside the output's own name.
        QCOMPARE(strayNames(m_out, {name}), QStringList());
    }

    // A trailing '/' on the output folder still gives the output at out/Report.old.HTM.
    void outputFolderEndingInSeparator() {
        writeFile(m_in + "Report.old.HTM", "<B>");
        RecordingReporter reporter;
        // m_out has no '/' of its own, so m_out + '/' is the folder with exactly one trailing
        // separator.
        ChangeTagCase(m_in + "Report.old.HTM", CaseMode::Lower, m_out + '/', reporter);
        QCOMPARE(readFile(m_out + "/Report.old.HTM"), QByteArray("<b>"));
        QCOMPARE(reporter.steps(), QList<int>());
    }

    // The why column is the system's error text, as the message is expected to quote it.
    void unreadableSourceKeepsEarlierOutput_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing") << QStringLiteral("gone.htm") << QStringLiteral("No such file or directory");
        QTest::newRow("a folder") << QStringLiteral("folder.htm") << QStringLiteral("Is a directory");
        QTest::newRow("no permission") << QStringLiteral("locked.htm") << QStringLiteral("Permission denied");
    }
    // An earlier output of the same name must survive a source that cannot be read.
    void unreadableSourceKeepsEarlierOutput() {
        QFETCH(QString, source);
        QFETCH(QString, why);
        // Only the permission row needs a real file that cannot be read.
        if (source == "locked.htm") {
            // Root reads a file whatever its mode, so this row runs again in an unprivileged
            // process, and this run checks nothing more.
            if (runningAsRoot()) {
                runUnprivileged("unreadableSourceKeepsEarlierOutput", QTest::currentDataTag());
                return;
            }
            writeFile(m_in + source, "<A>");
            // Write permission alone: the owner cannot read it.
            QFile::setPermissions(m_in + source, QFileDevice::WriteOwner);
        }
        // Made in every row, and read only by the folder row.
        QDir(m_in).mkdir("folder.htm");
        // The earlier output is named like the source, so that a write would replace it.
        writeFile(m_out + '/' + source, "earlier output");
        RecordingReporter reporter;
        ChangeTagCase(m_in + source, CaseMode::Lower, m_out, reporter);
        // One report, step 100, which is the step for a read that fails.
        QCOMPARE(reporter.steps(), QList<int>{100});
        QCOMPARE(reporter.reports[0].description, QStringLiteral("Could not read \"%1\": %2.").arg(m_in + source, why));
        QCOMPARE(reporter.reports[0].location, QStringLiteral("in Orvalune2021/08/31.ChangeCase.ChangeTagCase "));
        // The earlier output is still there and unchanged.
        QCOMPARE(readFile(m_out + '/' + source), QByteArray("earlier output"));
        QCOMPARE(strayNames(m_out, {source}), QStringList());
    }

    // Each row's folder is made under the temporary folder, apart from the case's in and out
    // folders.
    void unwritableOutput_data() {
        QTest::addColumn<QString>("outputFolder");
        QTest::addColumn<QString>("why");
        QTest::newRow("folder gone") << QStringLiteral("gone") << QStringLiteral("No such file or directory");
        QTest::newRow("target is a folder") << QStringLiteral("out") << QStringLiteral("Is a directory");
        QTest::newRow("read-only target") << QStringLiteral("readonly") << QStringLiteral("Permission denied");
        QTest::newRow("read-only folder") << QStringLiteral("lockedfolder") << QStringLiteral("Permission denied");
    }
    // A write failure is reported as step 154, with the output path and the system's reason.
    void unwritableOutput() {
        QFETCH(QString, outputFolder);
        QFETCH(QString, why);
        // Spaces in the tag become '-' in the folder name.
        const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        QDir().mkpath(folder);
        // The folder is made and then removed again, so the output path names a folder that does
        // not exist.
        if (outputFolder == "gone")
            QDir(folder).removeRecursively();
        // A folder where the output file would go.
        if (outputFolder == "out")
            QDir(folder).mkdir("page.htm");
        if (outputFolder == "readonly" || outputFolder == "lockedfolder") {
            if (runningAsRoot()) {
                runUnprivileged("unwritableOutput", QTest::currentDataTag());
                return;
            }
            if (outputFolder == "readonly") {
                writeFile(folder + "/page.htm", "kept");
                QFile::setPermissions(folder + "/page.htm", QFileDevice::ReadOwner);
            } else {
                // Read and search but no write: no new file can be made in it.
                QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            }
        }
        writeFile(m_in + "page.htm", "<A>");
        RecordingReporter reporter;
        ChangeTagCase(m_in + "page.htm", CaseMode::Lower, folder, reporter);
        // One report, step 154, the step for a write that fails.
        QCOMPARE(reporter.steps(), QList<int>{154});
        QCOMPARE(reporter.reports[0].description,
                 QStringLiteral("Could not write \"%1\": %2.").arg(folder + "/page.htm", why));
        QCOMPARE(strayNames(folder, {"page.htm"}), QStringList());
        // Gives write permission back so the temporary folder can be removed at the end.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // WriteTextFile gets a writer that puts three bytes in and then throws.
    void failedWriteLeavesOldFile() {
        const QString target = m_out + "/page.htm";
        writeFile(target, "old content");
        // The Failure has to pass out of WriteTextFile.
        QVERIFY_THROWS_EXCEPTION(Failure, WriteTextFile(
                                              target,
                                              [](TextSink& sink) -> bool {
                                                  sink.write(reinterpret_cast<const std::uint8_t*>("new"), 3);
                                                  throw Failure(QStringLiteral("interrupted"));
                                              },
                                              false));
        // The target keeps its old text, and no partial or temporary file is left beside it.
        QCOMPARE(readFile(target), QByteArray("old content"));
        QCOMPARE(strayNames(m_out, {"page.htm"}), QStringList());
    }

    // With the source's own folder as the output folder, ChangeTagCase writes over the source
    // itself.
    void inPlaceKeepsPermissions() {
        const QString source = m_in + "page.htm";
        writeFile(source, "<B CLASS=X>Y");
        // Mode 0640, so a file made with a default mode would most likely differ.
        QVERIFY(
            QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
        const QFileDevice::Permissions permissions = QFile::permissions(source);
        RecordingReporter reporter;
        // cleanPath removes m_in's trailing '/', so the output folder is exactly the source's
        // folder.
        ChangeTagCase(source, CaseMode::Lower, QDir::cleanPath(m_in), reporter);
        QCOMPARE(reporter.steps(), QList<int>());
        QCOMPARE(readFile(source), QByteArray("<b class=x>Y"));
        // The replaced file has the same permissions as the original.
        QCOMPARE(QFile::permissions(source), permissions);
        QCOMPARE(strayNames(m_in, {"page.htm"}), QStringList());
    }

    // An output name that is a symbolic link is neither written through nor replaced, wherever it points: to
    // another output, back to the source (a folder made with cp -rs), or nowhere, out of the output folder.
    void outputLinkIsLeftAlone_data() {
        // The target path is relative to the case folder, which is the parent of in and out.
        QTest::addColumn<QString>("target"); // relative to the case's folder
        QTest::addColumn<bool>("exists");
        QTest::newRow("another output") << "out/real.htm" << true;
        QTest::newRow("the source itself") << "in/page.htm" << true;
        QTest::newRow("dangling, outside the folder") << "elsewhere.htm" << false;
    }
    // In every row the output name is a symbolic link made before the run.
    void outputLinkIsLeftAlone() {
        QFETCH(QString, target);
        QFETCH(bool, exists);
        // The case folder, with a trailing '/'.
        const QString base = QDir::cleanPath(m_in + "..") + '/';
        writeFile(m_in + "page.htm", "<B>");
        // "in/page.htm" already exists from the line above. The dangling row leaves its target
        // unmade.
        if (exists && !QFile::exists(base + target))
            writeFile(base + target, "old");
        // Whatever readFile gives now, a missing file included, must be what it gives afterwards.
        const QByteArray before = readFile(base + target);
        // QFile::link makes a symbolic link at the output name pointing to the target.
        QVERIFY(QFile::link(base + target, m_out + "/page.htm"));
        RecordingReporter reporter;
        // The file is not converted, and the outcome says so.
        QCOMPARE(ChangeTagCase(m_in + "page.htm", CaseMode::Lower, m_out, reporter), ConversionOutcome::NotConverted);
        QCOMPARE(reporter.steps(), QList<int>{154});
        QCOMPARE(reporter.reports[0].description,
                 QStringLiteral("Could not write \"%1/page.htm\": it is a symbolic link, which is neither followed "
                                "nor replaced.")
                     .arg(m_out));
        // The link stays a link, still pointing where it did.
        QVERIFY(QFileInfo(m_out + "/page.htm").isSymLink());
        QCOMPARE(QFileInfo(m_out + "/page.htm").symLinkTarget(), base + target);
        QCOMPARE(readFile(base + target), before);
        // A target that did not exist is not created through the link.
        QCOMPARE(QFile::exists(base + target), exists);
        QCOMPARE(strayNames(m_out, {"page.htm", "real.htm"}), QStringList());
    }

    // A run meets a folder of earlier outputs. Its first output there is linked without a look first, so each kind
    // of name comes first once; whatever came first, every later one is handled as before: a new name is created, an
    // output already up to date is not touched, a stale one is replaced and keeps its mode, a link or a folder is
    // refused and left as it was, and no temporary file stays.
    void outputsAmongEarlierOnes_data() {
        // Each row names the kind whose output comes first in the run.
        QTest::addColumn<QString>("first");
        for (const char* first : {"new", "current", "stale", "link", "folder"})
            QTest::newRow(first) << first;
    }
    // Ten outputs in two rounds of five kinds. The row's kind comes first in each round.
    void outputsAmongEarlierOnes() {
        QFETCH(QString, first);
        const QStringList kinds{"new", "current", "stale", "link", "folder"};
        const QByteArray source = "<B CLASS=X>Text</B>";
        const QByteArray converted = "<b class=x>Text</b>";
        const QString elsewhere = m_in + "elsewhere.htm";
        writeFile(elsewhere, "theirs");
        QStringList order;
        QMap<QString, ino_t> inodes;
        // For first = "stale": stale1, new1, current1, link1, folder1, then stale2, new2,
        // current2, link2, folder2.
        for (int round = 1; round <= 2; ++round) {
            order << first + QString::number(round);
            for (const QString& kind : kinds) {
                if (kind != first)
                    order << kind + QString::number(round);
            }
        }
        // Every source is the same text. Only what already sits at the output name differs.
        for (const QString& name : order) {
            writeFile(m_in + name + ".htm", source);
            const QString output = m_out + '/' + name + ".htm";
            const QByteArray native = QFile::encodeName(output);
            // A current output already holds the converted text, and a stale one holds "old".
            if (name.startsWith("current") || name.startsWith("stale")) {
                writeFile(output, name.startsWith("current") ? converted : "old");
                // Mode 0604, unlikely to be a default, so a replacement that lost the mode would
                // show.
                QVERIFY(::chmod(native.constData(), 0604) == 0);
                // A fixed time of one billion seconds after the epoch, far in the past. If a
                // current output were rewritten, its time would move.
                const struct timespec longAgo[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
                QVERIFY(::utimensat(AT_FDCWD, native.constData(), longAgo, 0) == 0);
                struct stat info {};
                QVERIFY(::stat(native.constData(), &info) == 0);
                // The inode is recorded so that a rewrite in place or a replacement can be told
                // apart later.
                inodes.insert(name, info.st_ino);
            } else if (name.startsWith("link")) {
                QVERIFY(QFile::link(elsewhere, output));
            } else if (name.startsWith("folder")) {
                QVERIFY(QDir().mkpath(output));
            }
        }

        RecordingReporter reporter;
        // One BatchOutputs for all ten calls, so they form one run.
        BatchOutputs batch;
        QStringList refused;
        for (const QString& name : order) {
            const ConversionOutcome outcome =
                ChangeTagCase(m_in + name + ".htm", CaseMode::Lower, m_out, reporter, &batch);
            const bool refuse = name.startsWith("link") || name.startsWith("folder");
            QCOMPARE(outcome, refuse ? ConversionOutcome::NotConverted : ConversionOutcome::Converted);
            if (refuse)
                refused << name;
        }
        // One step-154 report per refused output, in the order the outputs were met.
        QCOMPARE(reporter.steps(), QList<int>(refused.size(), 154));
        for (qsizetype i = 0; i < refused.size(); ++i) {
            const QString path = m_out + '/' + refused[i] + ".htm";
            QCOMPARE(
                reporter.reports[i].description,
                refused[i].startsWith("link")
                    ? QStringLiteral("Could not write \"%1\": it is a symbolic link, which is neither followed nor "
                                     "replaced.")
                          .arg(path)
                    : QStringLiteral("Could not write \"%1\": Is a directory.").arg(path));
        }
        for (const QString& name : order) {
            const QString output = m_out + '/' + name + ".htm";
            struct stat info {};
            // lstat, so that a link is looked at itself and not followed.
            QVERIFY(::lstat(QFile::encodeName(output).constData(), &info) == 0);
            if (name.startsWith("link")) {
                QVERIFY(S_ISLNK(info.st_mode));
                continue;
            }
            if (name.startsWith("folder")) {
                QVERIFY(S_ISDIR(info.st_mode));
                continue;
            }
            QCOMPARE(readFile(output), converted);
            if (name.startsWith("current")) {
                // The same inode and the old time: the current output was not touched at all.
                QCOMPARE(info.st_ino, inodes.value(name));
                QCOMPARE(info.st_mtim.tv_sec, time_t(1'000'000'000));
            } else if (name.startsWith("stale")) {
                // A new inode means the stale output was replaced, not rewritten in place, and yet
                // its mode 0604 was carried over.
                QVERIFY(info.st_ino != inodes.value(name));
                QCOMPARE(info.st_mode & 07777, mode_t(0604));
            }
        }
        // The file the links point at was not written through them.
        QCOMPARE(readFile(elsewhere), QByteArray("theirs"));
        QStringList names;
        for (const QString& name : order)
            names << name + ".htm";
        // Nothing but the ten names is left, so no temporary file stays.
        QCOMPARE(strayNames(m_out, names), QStringList());
    }

    // Another program saves the source while it is read: the seam runs after the first piece of the read, which
    // for a small file is all of it.
    void sourceChangedWhileRead_data() {
        // Four kinds of change in seven settings each: 28 rows.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<int>("pieceSize"); // 0: as files are read; else walked side by side in pieces this long
        QTest::addColumn<bool>("small");
        QTest::addColumn<bool>("namesOnly");
        // The same seven settings for each kind of change.
        for (const char* change : {"appended", "saved by rename", "truncated", "rewritten, its time set back"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, into the output folder").arg(change)))
                << change << false << 0 << false << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, in place").arg(change)))
                << change << true << 0 << false << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, small pieces").arg(change)))
                << change << false << 4096 << false << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, small pieces, names only").arg(change)))
                << change << false << 4096 << false << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, names only").arg(change)))
                << change << false << 0 << false << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, one read, into the output folder").arg(change)))
                << change << false << 0 << true << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, one read, in place").arg(change)))
                << change << true << 0 << true << false;
        }
    }
    // Whatever the change and the setting, the conversion is refused, and no output or source
    // takes the new text.
    void sourceChangedWhileRead() {
        QFETCH(QString, change);
        QFETCH(bool, inPlace);
        QFETCH(int, pieceSize);
        QFETCH(bool, small);
        QFETCH(bool, namesOnly);
        const PieceShape shape{std::size_t(pieceSize), 2};
        // 0 keeps the ordinary reading of files. Otherwise the shape cuts the walk into pieces of
        // pieceSize bytes.
        pieceShapeForTests = pieceSize ? &shape : nullptr;
        const auto resetShape = qScopeGuard([] { pieceShapeForTests = nullptr; });
        // Absolute, because the report quotes the path as given.
        const QString source = QFileInfo(m_in + "page.htm").absoluteFilePath();
        // 3003 bytes for the small file, or 3 MiB plus three for the large one. 3 << 20 is
        // 3,145,728.
        const QByteArray original = "<P>" + QByteArray(small ? 3000 : 3 << 20, 'x'); // several read pieces, or one
        writeFile(source, original);
        // An earlier output that must survive the refused run.
        writeFile(m_out + "/page.htm", "old output");
        const QByteArray theirs = "<P>their save</P>";
        int pieces = 0;
        // Called after each piece read. Only the first call saves over the source.
        SourceFile::afterRead = [&](const QString&) {
            if (++pieces == 1)
                saveOver(source, change, theirs);
        };
        const auto reset = qScopeGuard([] { SourceFile::afterRead = nullptr; });
        RecordingReporter reporter;
        const TagScope scope = namesOnly ? TagScope::NamesOnly : TagScope::WholeTag;
        const ConversionOutcome outcome = inPlace
                                              ? ChangeTagCaseInPlace(source, CaseMode::Lower, reporter, nullptr, scope)
                                              : ChangeTagCase(source, CaseMode::Lower, m_out, reporter, nullptr, scope);
        // NotConverted, whatever the change and the setting.
        QCOMPARE(outcome, ConversionOutcome::NotConverted);
        QCOMPARE(reporter.steps(), QList<int>{100});
        QCOMPARE(reporter.reports[0].description,
                 QStringLiteral("\"%1\" changed while it was being converted; it was not written.").arg(source));
        QCOMPARE(readFile(m_out + "/page.htm"), QByteArray("old output"));
        // After a rename the path holds their new file. The other changes leave the path holding
        // the same file they changed, with whatever content they left in it.
        if (change == "saved by rename")
            QCOMPARE(readFile(source), theirs);
        QCOMPARE(strayNames(m_out, {"page.htm"}), QStringList());
        QCOMPARE(strayNames(m_in, {"page.htm"}), QStringList());
    }

    // An output folder removed during a run is named as the reason for each later file, not what the system says
    // when asked for a new file in a folder that is gone.
    void outputFolderRemovedDuringARun() {
        // a, b and c all go to m_out.
        std::vector<BatchJob> jobs;
        for (const char* name : {"a.htm", "b.htm", "c.htm"}) {
            writeFile(m_in + name, "<P>x</P>");
            jobs.push_back({m_in + name, m_out});
        }
        // While b is read, a's output is removed and then the now empty folder. rmdir would fail
        // while a.htm was still there, and the remove succeeds only once.
        SourceFile::afterRead = [&](const QString& path) {
            if (path.endsWith("b.htm") && QFile::remove(m_out + "/a.htm"))
                QVERIFY(QDir().rmdir(m_out));
        };
        const auto reset = qScopeGuard([] { SourceFile::afterRead = nullptr; });
        BatchRequest request;
        request.mode = CaseMode::Lower;
        // One thread runs the jobs in list order: a, then b, then c.
        request.threads = 1;
        QStringList told;
        RunBatch(jobs, request, [&](std::size_t, BatchResult& result) {
            told.append(result.reports.empty() ? QString() : result.reports[0].description);
        });
        const QString gone = QStringLiteral("Could not write \"%1/%2\": the folder \"%1\" was removed.");
        // a converts with no report. b and c each name the removed folder.
        QCOMPARE(told, QStringList({QString(), gone.arg(m_out, "b.htm"), gone.arg(m_out, "c.htm")}));
    }

    // In place, a save that comes after the read but before the new text takes the file's place is kept.
    void inPlaceKeepsASaveMadeMeanwhile_data() {
        // A rename, or a rewrite of the file under the same name.
        QTest::addColumn<QString>("change");
        QTest::newRow("saved by rename") << "saved by rename";
        QTest::newRow("written over") << "written over";
    }
    // Only in place is there a source to save over between the read and the replace.
    void inPlaceKeepsASaveMadeMeanwhile() {
        QFETCH(QString, change);
        const QString source = QFileInfo(m_in + "page.htm").absoluteFilePath();
        writeFile(source, "<P>Mine</P>");
        // Longer than "<P>Mine</P>", so what is left is plainly theirs.
        const QByteArray theirs = "<P>Their longer save</P>";
        // Runs just before the new file would take the source's place.
        NewFile::beforeTakingPlace = [&] { saveOver(source, change, theirs); };
        const auto reset = qScopeGuard([] { NewFile::beforeTakingPlace = nullptr; });
        RecordingReporter reporter;
        QCOMPARE(ChangeTagCaseInPlace(source, CaseMode::Lower, reporter), ConversionOutcome::NotConverted);
        QCOMPARE(reporter.steps(), QList<int>{100});
        QCOMPARE(reporter.reports[0].description,
                 QStringLiteral("\"%1\" changed while it was being converted; it was not written.").arg(source));
        // Their save stays, and no converted text is left anywhere.
        QCOMPARE(readFile(source), theirs);
        QCOMPARE(strayNames(m_in, {"page.htm"}), QStringList());
    }

    // Through a link the file it points to is converted; the link stays, and the backup is the old file itself.
    void inPlaceThroughALinkWithBackup() {
        // The real file lies in in/, and the link in out/.
        const QString real = m_in + "real.htm";
        writeFile(real, "<P CLASS=A>Text</P>");
        // The link is at out/link.htm.
        QVERIFY(QFile::link(real, m_out + "/link.htm"));
        // Read now: QFileInfo looks at the file only when first asked.
        const QDateTime before = QFileInfo(real).fileTime(QFileDevice::FileModificationTime);
        RecordingReporter reporter;
        QCOMPARE(ChangeTagCaseInPlace(m_out + "/link.htm", CaseMode::Lower, reporter, nullptr, TagScope::WholeTag,
                                      QStringLiteral(".orig")),
                 ConversionOutcome::Converted);
        QCOMPARE(reporter.steps(), QList<int>());
        QCOMPARE(readFile(real), QByteArray("<p class=a>Text</p>"));
        QCOMPARE(readFile(real + ".orig"), QByteArray("<P CLASS=A>Text</P>"));
        // The backup has the old modification time, so it is the old file itself and not a copy.
        QCOMPARE(QFileInfo(real + ".orig").fileTime(QFileDevice::FileModificationTime), before);
        // The converted text went to the target, and the link stays a link.
        QVERIFY(QFileInfo(m_out + "/link.htm").isSymLink());
        QCOMPARE(strayNames(m_in, {"real.htm", "real.htm.orig"}), QStringList());
        QCOMPARE(strayNames(m_out, {"link.htm"}), QStringList());
    }

    // A backup name that is already a hard link of the file: the old text is the backup either way, and the hidden
    // name the old file passed through must not stay behind.
    void inPlaceBackupNameAlreadyALinkOfTheFile() {
        // page.htm and page.htm.bak will be two names of one inode.
        const QString page = m_in + "page.htm";
        writeFile(page, "<P>Old</P>");
        // The backup name is taken by a hard link before the run.
        QVERIFY(::link(QFile::encodeName(page).constData(), QFile::encodeName(page + ".bak").constData()) == 0);
        RecordingReporter reporter;
        QCOMPARE(
            ChangeTagCaseInPlace(page, CaseMode::Lower, reporter, nullptr, TagScope::WholeTag, QStringLiteral(".bak")),
            ConversionOutcome::Converted);
        QCOMPARE(reporter.steps(), QList<int>());
        QCOMPARE(readFile(page), QByteArray("<p>Old</p>"));
        QCOMPARE(readFile(page + ".bak"), QByteArray("<P>Old</P>"));
        QCOMPARE(strayNames(m_in, {"page.htm", "page.htm.bak"}), QStringList());
    }

    // Two paths to one output folder are one folder to the same-name rule.
    void sameNameThroughAnAliasedFolder() {
        // X is a symbolic link to Y, so the two names lead to one output folder.
        QDir().mkpath(m_in + "a");
        QDir().mkpath(m_in + "b");
        QDir().mkpath(m_out + "/Y");
        // m_out + "/X" now resolves to m_out + "/Y".
        QVERIFY(QFile::link(m_out + "/Y", m_out + "/X"));
        writeFile(m_in + "a/index.html", "<A>first");
        writeFile(m_in + "b/index.html", "<B>second");
        BatchOutputs batch;
        RecordingReporter reporter;
        // a goes out through X, and b through Y.
        ChangeTagCase(m_in + "a/index.html", CaseMode::Lower, m_out + "/X", reporter, &batch);
        ChangeTagCase(m_in + "b/index.html", CaseMode::Lower, m_out + "/Y", reporter, &batch);
        // b is refused with step 154 because its output is a's output.
        QCOMPARE(reporter.steps(), QList<int>{154});
        QVERIFY(reporter.reports[0].description.startsWith(
            QStringLiteral("Did not convert \"%1\"").arg(m_in + "b/index.html")));
        // The text from a, written through X, is what Y holds.
        QCOMPARE(readFile(m_out + "/Y/index.html"), QByteArray("<a>first"));
    }

    // Two sources named index.html in one batch aim at one output.
    void sameNameInOneRun() {
        QDir().mkpath(m_in + "a");
        QDir().mkpath(m_in + "b");
        writeFile(m_in + "a/index.html", "<A>first");
        writeFile(m_in + "b/index.html", "<B>second");
        BatchOutputs batch;
        RecordingReporter reporter;
        ChangeTagCase(m_in + "a/index.html", CaseMode::Lower, m_out, reporter, &batch);
        ChangeTagCase(m_in + "b/index.html", CaseMode::Lower, m_out, reporter, &batch);
        QCOMPARE(reporter.steps(), QList<int>{154});
        QCOMPARE(reporter.reports[0].description,
                 QStringLiteral("Did not convert \"%1\": its output \"%2\" was already written in this run from "
                                "\"%3\", and a second file of the same name would replace it.")
                     .arg(m_in + "b/index.html", m_out + "/index.html", QDir::cleanPath(m_in + "a/index.html")));
        QCOMPARE(readFile(m_out + "/index.html"), QByteArray("<a>first"));

        // The same path listed twice converts twice; a name whose first conversion failed is still free.
        writeFile(m_in + "a/index.html", "<A>again");
        // The same path as before converts again and replaces its own earlier output.
        ChangeTagCase(m_in + "a/index.html", CaseMode::Lower, m_out, reporter, &batch);
        // No such file, so the read fails with step 100 and the name other.html stays free.
        ChangeTagCase(m_in + "x/other.html", CaseMode::Lower, m_out, reporter, &batch);
        writeFile(m_in + "other.html", "<C>");
        // Its name is free, so it converts.
        ChangeTagCase(m_in + "other.html", CaseMode::Lower, m_out, reporter, &batch);
        // The reporter keeps its reports across calls: the earlier 154, then the 100.
        QCOMPARE(reporter.steps(), (QList<int>{154, 100}));
        QCOMPARE(readFile(m_out + "/index.html"), QByteArray("<a>again"));
        QCOMPARE(readFile(m_out + "/other.html"), QByteArray("<c>"));
    }

    // Files longer than one piece: characters and tags cut by the pieces' ends, and a file whose only ill-formed UTF-8
    // comes after its first piece.
    void largeFiles_data() {
        // Each row is a source and its encoding as an int.
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("encoding");
        // The size of one piece of a file's reading.
        const qsizetype piece = qsizetype(textPieceSize);
        // piece − 1 'x's put '<' at the first piece's last byte, so the tag with its four-byte and
        // two-byte characters starts across the cut.
        QByteArray utf8 = QByteArray(piece - 1, 'x') + "<\xF0\x90\x90\xA8 \xC3\xA9>";
        // A second tag further on, and an unclosed "<Open" at the end.
        utf8 = utf8 + QByteArray(piece - 3, 'y') + "<A B\xC3\x89>" + QByteArray(100, 'z') + "<Open";
        QTest::newRow("UTF-8") << utf8 << int(TextEncoding::Utf8);
        // A first piece of all ASCII says nothing. The é after it makes the file single-byte.
        QTest::newRow("late ill-formed byte")
            << QByteArray(piece + 10, 'a') + "<B \xE9>\xE9" << int(TextEncoding::SingleByte);
        // A BOM (2 bytes) plus piece/2 − 2 characters gives piece − 2 bytes, so '<' ends the first
        // piece and the surrogate pair starts the second, for an even piece size. The trailing 'z'
        // makes the length odd.
        QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE") +
                                          utf16(QString(piece / 2 - 2, u'x') +
                                                    QStringView(u"<\U00010428é>").toString() +
                                                    QString(piece / 2, u'y') + QStringView(u"<Ok>").toString(),
                                                false, false) +
                                          'z'
                                   << int(TextEncoding::Utf16LE);
    }
    // The windows-1252 upper map is used for the reference of every row.
    void largeFiles() {
        QFETCH(QByteArray, source);
        QFETCH(int, encoding);
        // The single-byte row is expected to use this map.
        const ByteMap& map = byteCaseMap(QStringLiteral("windows-1252"), TagCase::Upper);
        const QByteArray expected = referenceTagWalk(source, TextEncoding(encoding), TagCase::Upper, &map);
        // The expected output has to differ from the source, or the check would pass even if
        // nothing were converted.
        QVERIFY(expected != source);
        RecordingReporter reporter;
        QVERIFY(convert(source, CaseMode::Upper, reporter) == expected);
        QCOMPARE(reporter.steps(), QList<int>());
    }

    // Random byte strings, walked in random pieces: the fast walk equals the reference, converting twice equals
    // converting once, and nothing changes outside tags or by more than case.
    void randomBytes() {
        // A fixed seed, so every run draws the same texts.
        std::mt19937 random(20210831);
        // Weighted towards tag syntax and letters that change case. sizeof alphabet − 2 is the
        // last index before the NUL.
        const char alphabet[] = "<<>>aAzZiI \r\n\"'=";
        const struct {
            TextEncoding encoding;
            const ByteMap* upper;
            const ByteMap* lower;
        } encodings[] = {
            {TextEncoding::SingleByte, &byteCaseMap(QStringLiteral("windows-1252"), TagCase::Upper),
             &byteCaseMap(QStringLiteral("windows-1252"), TagCase::Lower)},
            {TextEncoding::Utf8, nullptr, nullptr},
            {TextEncoding::Utf16LE, nullptr, nullptr},
            {TextEncoding::Utf16BE, nullptr, nullptr},
        };
        // A U+FEFF inside a tag is a character like any other, not a byte-order mark.
        QCOMPARE(referenceTagWalk("<a\xEF\xBB\xBF"
                                  "b>",
                                  TextEncoding::Utf8, TagCase::Upper),
                 QByteArray("<A\xEF\xBB\xBF"
                            "B>"));
        for (int round = 0; round < 3000; ++round) {
            // 0 to 64 bytes per round.
            QByteArray text(std::uniform_int_distribution<int>(0, 64)(random), Qt::Uninitialized);
            for (char& c : text) {
                // Half the bytes come from the alphabet, a quarter are bytes 0x80 to 0xFF, and a
                // quarter are any byte.
                const int kind = std::uniform_int_distribution<int>(0, 3)(random);
                c = kind < 2 ? alphabet[std::uniform_int_distribution<int>(0, sizeof alphabet - 2)(random)]
                             : char(std::uniform_int_distribution<int>(kind == 2 ? 0x80 : 0, 255)(random));
            }
            for (const auto& e : encodings) {
                // Drop is walked with the lower map.
                for (TagCase tagCase : {TagCase::Upper, TagCase::Lower, TagCase::Drop}) {
                    // For UTF-8 and UTF-16 both maps are null.
                    const ByteMap* map = tagCase == TagCase::Upper ? e.upper : e.lower;
                    // Random pieces of up to nine bytes, so the walker is cut everywhere.
                    const QByteArray once = walkInPieces(text, e.encoding, tagCase, map, random);
                    const QByteArray reference = referenceTagWalk(text, e.encoding, tagCase, map);
                    if (once != reference)
                        QFAIL(qPrintable(QStringLiteral("round %1, encoding %2, case %3: %4 gives %5, expected %6")
                                             .arg(round)
                                             .arg(int(e.encoding))
                                             .arg(int(tagCase))
                                             .arg(text.toHex(' '), once.toHex(' '), reference.toHex(' '))));
                    // The checks below apply only to case changes.
                    if (tagCase == TagCase::Drop)
                        continue;
                    // Walking the output again changes nothing, so converting twice equals
                    // converting once.
                    QCOMPARE(walkInPieces(once, e.encoding, tagCase, map, random), once);
                    // Only for encodings in which '<' and '>' are single bytes.
                    if (e.encoding == TextEncoding::SingleByte || e.encoding == TextEncoding::Utf8)
                        checkOnlyCaseInsideTags(text, once, e.encoding, tagCase);
                }
            }
        }
    }

    // Long texts, mostly ASCII or dense with non-ASCII letters, where the vector steps walk whole blocks and hand
    // single blocks to the scalar walk: in pieces of up to 300 bytes and whole, they give what the reference gives.
    // Texts are random, the generated pages the benchmarks read, or every two-byte character inside a tag.
    void vectorWalk_data() {
        // Three code pages and three encodings for each case: 18 rows.
        QTest::addColumn<int>("encoding");
        QTest::addColumn<int>("tagCase");
        QTest::addColumn<QString>("codePage"); // for single-byte text: its maps; "ascii": ASCII letters only
        for (TagCase tagCase : {TagCase::Upper, TagCase::Lower, TagCase::Drop}) {
            const char* caseName = tagCase == TagCase::Upper ? "upper" : tagCase == TagCase::Lower ? "lower" : "drop";
            for (const char* codePage : {"windows-1252", "ascii", "windows-1251"})
                QTest::addRow("%s %s", codePage, caseName) << int(TextEncoding::SingleByte) << int(tagCase) << codePage;
            QTest::addRow("UTF-8 %s", caseName) << int(TextEncoding::Utf8) << int(tagCase) << QString();
            QTest::addRow("UTF-16 LE %s", caseName) << int(TextEncoding::Utf16LE) << int(tagCase) << QString();
            QTest::addRow("UTF-16 BE %s", caseName) << int(TextEncoding::Utf16BE) << int(tagCase) << QString();
        }
    }
    // Compares the vector walk with the reference on long texts, whole and in pieces of up to 300
    // bytes.
    void vectorWalk() {
        QFETCH(int, encoding);
        QFETCH(int, tagCase);
        QFETCH(QString, codePage);
        const TextEncoding e = TextEncoding(encoding);
        const TagCase c = TagCase(tagCase);
        // Built once for the whole run.
        static const ByteMap asciiUpper = asciiCaseMap(TagCase::Upper), asciiLower = asciiCaseMap(TagCase::Lower);
        const ByteMap* map = nullptr;
        // "ascii" maps only A to Z, and Drop takes the identity map.
        if (codePage == QLatin1String("ascii"))
            map = c == TagCase::Upper ? &asciiUpper : c == TagCase::Lower ? &asciiLower : &identityByteMap;
        else if (!codePage.isEmpty())
            map = &byteCaseMap(codePage, c);
        const bool wide = e == TextEncoding::Utf16LE || e == TextEncoding::Utf16BE;
        const auto encode = [&](QStringView text) -> QByteArray {
            if (wide)
                return utf16(text, e == TextEncoding::Utf16BE, false);
            if (e == TextEncoding::Utf8)
                return text.toUtf8();
            // "ascii" rows encode through windows-1252, and a character it cannot hold is
            // substituted.
            return *IcuConverter::encoded(codePage == QLatin1String("ascii") ? "windows-1252" : codePage.toLatin1(),
                                          text, IcuConverter::OnInvalid::Substitute);
        };
        std::mt19937 random(20261213);
        // Indices 0 to 14 are ASCII, and 15 onwards are not, which is where the draws below split.
        const QStringList pieces = {"<", ">", "<", ">", "a", "Z", "m", "Q", " ", "\r\n", "=\"", "'", "Tag", "href",
                                    "DIV", "é", "É", "ж", "Ж", "€", "ß", "İ", "\U00010428", "\U00010400",
                                    // two-byte letters the vectors map, and some whose partner is longer or shorter
                                    "Ω", "ς", "ΐ", "Ё", "ѣ", "Ā", "ŉ", "ÿ", "µ", "ı", "ſ", "ɐ", "ͅ", "Ʒ", "Ա", "ߊ",
                                    // caseless ones the vectors keep, and cased ones beside them
                                    "日", "한", "😀", "\U0001F9FF", "Ⰰ", "ꙁ", "Ａ", "퟿", "\U0001E900"};
        QList<QByteArray> texts;
        for (int round = 0; round < 150; ++round) {
            QString text;
            const int length = std::uniform_int_distribution<int>(0, 1500)(random);
            // How often non-ASCII comes: rarely, or in most words as on a Greek or Russian page.
            const int rare = round % 4 == 3 ? 45 : std::uniform_int_distribution<int>(0, 3)(random);
            while (text.size() < length) {
                // rare out of 61 draws picks from the non-ASCII part. That is 45/61, about 74%, on
                // every fourth round, and at most 3/61 otherwise.
                const bool wideOne = std::uniform_int_distribution<int>(0, 60)(random) < rare;
                // 0 to 14 for ASCII, 15 to the end for the others.
                const int from = wideOne ? 15 : 0, to = wideOne ? int(pieces.size()) - 1 : 14;
                text += pieces[std::uniform_int_distribution<int>(from, to)(random)];
                // The run after each piece is 0 to 4 letters on dense rounds and 0 to 40
                // otherwise, 'x' or 'P' by round.
                text += QString(std::uniform_int_distribution<int>(0, rare > 3 ? 4 : 40)(random),
                                QLatin1Char(round % 2 ? 'x' : 'P'));
            }
            // Encoded for this row's encoding.
            QByteArray bytes = encode(text);
            // A stray byte now and then: ill-formed UTF-8, a lone half of a UTF-16 unit.
            if (round % 5 == 0 && !bytes.isEmpty())
                bytes.insert(std::uniform_int_distribution<qsizetype>(0, bytes.size() - 1)(random), char(0xC3));
            // 150 random texts.
            texts.append(bytes);
        }
        // The corpus text is 200000 characters. Its second argument is true only for single-byte
        // rows.
        texts.append(encode(bench::generateCorpus(200000, e == TextEncoding::SingleByte)));
        texts.append(encode(bench::generateDenseCorpus(200000)));
        // Every two-byte character inside a tag, at each alignment against the blocks, alone and beside others.
        for (int shift = 0; shift < 4; ++shift) {
            // 0 to 3 extra 'x's, so each character falls at another offset against the blocks.
            QString every = QStringLiteral("<a ") + QString(shift, QLatin1Char('x'));
            // Every U+0080 to U+07FF. Every 97th closes the tag and opens a new one, and every 7th
            // is followed by 'Q'.
            for (char32_t c = 0x80; c < 0x800; ++c)
                every += QChar(c) + QLatin1String(c % 97 == 0 ? "><b " : c % 7 == 0 ? "Q" : "");
            texts.append(encode(every + QStringLiteral(">")));
        }
        // Each text is checked in pieces as large as itself and in pieces of up to 300 bytes.
        for (const QByteArray& text : texts) {
            const QByteArray reference = referenceTagWalk(text, e, c, map);
            // The largest piece is the whole text, though a draw can still cut it.
            const QByteArray whole = walkInPieces(text, e, c, map, random, int(text.size()));
            QVERIFY2(whole == reference, qPrintable(text.left(400).toHex(' ')));
            // Up to 300 bytes, so each piece spans at most a few blocks.
            const QByteArray pieced = walkInPieces(text, e, c, map, random, 300);
            QVERIFY2(pieced == reference, qPrintable(text.left(400).toHex(' ')));
        }
    }

    // The vector steps copy three- and four-byte characters of these leads inside tags without looking them up: a
    // new Unicode version that gave any of them a case partner would make them wrong.
    void vectorsCopyOnlyCaselessRanges() {
        // Three ranges: U+3000 to U+9FFF, U+B000 to U+CFFF, and U+1F000 to U+1FFFF.
        for (const auto& [from, to] : {std::pair{0x3000, 0x9FFF}, {0xB000, 0xCFFF}, {0x1F000, 0x1FFFF}})
            for (char32_t c = char32_t(from); c <= char32_t(to); ++c)
                if (mapCase(c, TagCase::Upper) != c || mapCase(c, TagCase::Lower) != c)
                    QFAIL(qPrintable(QStringLiteral("U+%1 has a case partner").arg(quint32(c), 4, 16)));
    }

    // The pair map gives every two-byte character whose other case is two bytes less than 128 code points away that
    // character, and leaves the others to the scalar walk; in Latin-1, Latin Extended-A, Greek and
    // Cyrillic only those others (the rest may run out of rows). The sixteen-byte lookups read the same map summed up.
    void pairMapDeltas() {
        // Both directions are checked, each against its own pair map.
        for (TagCase tagCase : {TagCase::Upper, TagCase::Lower}) {
            const PairMap& map = *pairMap(tagCase);
            for (char32_t c = 0x80; c < 0x800; ++c) {
                const char32_t partner = mapCase(c, tagCase);
                // Two bytes in UTF-8 (U+0080 to U+07FF) and within 128 code points, so the
                // difference fits in a signed byte.
                const bool twoBytes = partner >= 0x80 && partner < 0x800 && std::abs(int(partner) - int(c)) < 128;
                // The difference as an unsigned byte, read as int8_t below. For é (U+E9), whose
                // upper case is É (U+C9), it is −32.
                const std::uint8_t delta = map.deltaOf(c);
                const QString where = QStringLiteral("U+%1, case %2").arg(quint32(c), 4, 16).arg(int(tagCase));
                // Latin-1 and Latin Extended-A below U+0180, Greek and Cyrillic from U+0370 to
                // U+04FF.
                const bool first = c < 0x180 || (c >= 0x370 && c < 0x500);
                // The Greek alphabet's rows and the others' are among the first sixteen, which the sixteen-byte
                // lookups read too.
                const bool alphabet = first && (c < 0x370 || (c >= 0x380 && c < 0x3D0) || c >= 0x400);
                // Bit 2 of a row's group is clear for the alphabet rows.
                QVERIFY2(!alphabet || !(map.group[c >> 4] & 2), qPrintable(where));
                // In the first ranges, every two-byte partner within reach has a delta. Elsewhere,
                // noDelta is also allowed.
                if (delta == PairMap::noDelta)
                    QVERIFY2(!twoBytes || !first, qPrintable(where));
                else
                    QVERIFY2(twoBytes && char32_t(int(c) + std::int8_t(delta)) == partner, qPrintable(where));
            }
            // 128 entries: eight rows of sixteen.
            for (std::size_t k = 0; k < 128; ++k) {
                // The XOR of steps[k % 16], steps[k % 16 + 16], …, steps[k]. For k = 35 that is
                // steps[3] ^ steps[19] ^ steps[35].
                const auto summed = [&](const std::uint8_t* steps) {
                    std::uint8_t sum = 0;
                    for (std::size_t from = k % 16; from <= k; from += 16)
                        sum ^= steps[from];
                    return sum;
                };
                // The group steps summed give each entry of group.
                QCOMPARE(summed(map.groupSteps), map.group[k]);
                // The first step table gives delta rows 0 to 7, and the second gives rows 8 to 15.
                QCOMPARE(summed(map.deltaSteps[0]), map.delta[k / 16][k % 16]);
                QCOMPARE(summed(map.deltaSteps[1]), map.delta[8 + k / 16][k % 16]);
            }
        }
    }

    // The UTF-8 check takes whole blocks in vectors: it agrees with the scalar reading of one character at a time on
    // every kind of ill-formed sequence, wherever it sits against the blocks' edges, fed whole or in pieces.
    void utf8Check() {
        // The scalar reading, one sequence at a time: a positive length moves on, 0 fails, and a
        // negative length passes only when the text is not whole.
        const auto wellFormed = [](QByteArrayView bytes, bool whole) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
            for (std::size_t i = 0, n = std::size_t(bytes.size()); i < n;) {
                // Given the bytes left, so a sequence cut off at the end returns the negative
                // length.
                const int length = utf8SequenceLength(p + i, n - i);
                if (length <= 0)
                    return length < 0 && !whole;
                i += std::size_t(length);
            }
            return true;
        };
        // One to four bytes each, with the highest code point below the surrogates and U+10FFFF.
        const QList<QByteArray> good = {"a",
                                        "<",
                                        "\xC3\xA9",
                                        "\xD0\x96",
                                        "\xE2\x82\xAC",
                                        "\xED\x9F\xBF",
                                        "\xEF\xBF\xBD",
                                        "\xF0\x90\x90\xA8",
                                        "\xF4\x8F\xBF\xBF"};
        // A lone continuation, overlong forms, a lead with no continuation, a truncated sequence,
        // a surrogate, above U+10FFFF, leads F5 and FF, and an extra continuation after é.
        const QList<QByteArray> bad = {"\x80",
                                       "\xBF",
                                       "\xC0\xAF",
                                       "\xC1\xBF",
                                       "\xC3",
                                       "\xE2\x82",
                                       "\xE0\x9F\xBF",
                                       "\xED\xA0\x80",
                                       "\xF0\x8F\xBF\xBF",
                                       "\xF4\x90\x80\x80",
                                       "\xF5\x80\x80\x80",
                                       "\xFF",
                                       "\xF0\x90\x90",
                                       "\xC3\xA9\xA9"};
        // A fixed seed: every run checks the same texts.
        std::mt19937 random(20261213);
        for (int round = 0; round < 3000; ++round) {
            QByteArray text;
            const int length = std::uniform_int_distribution<int>(0, 400)(random);
            // On even rounds, picks above index 1 become runs of 1 to 90 'x's.
            const bool ascii = round % 2 == 0; // long ASCII runs take the vectors' shortcut
            // Good sequences only, so that the text is well-formed before the insert below.
            while (text.size() < length) {
                const int pick = std::uniform_int_distribution<int>(0, int(good.size()) - 1)(random);
                text +=
                    ascii && pick > 1 ? QByteArray(std::uniform_int_distribution<int>(1, 90)(random), 'x') : good[pick];
            }
            // Two rounds in three get one bad sequence, which may land inside a good one and split
            // it.
            if (round % 3 != 0) {
                // Anywhere from before the first byte to after the last.
                const qsizetype at = std::uniform_int_distribution<qsizetype>(0, text.size())(random);
                text.insert(at, bad[std::uniform_int_distribution<int>(0, int(bad.size()) - 1)(random)]);
            }
            // Fed in one call, then finished.
            Utf8Validator whole;
            whole.feed({reinterpret_cast<const std::uint8_t*>(text.constData()), std::size_t(text.size())});
            QVERIFY2(whole.finish() == wellFormed(text, true), qPrintable(text.toHex(' ')));
            // Fed in slices of 0 to 130 bytes, so sequences are cut at the slice edges.
            Utf8Validator pieced;
            // valid() is checked after every slice.
            for (qsizetype offset = 0; offset < text.size();) {
                const qsizetype take =
                    std::min<qsizetype>(std::uniform_int_distribution<int>(0, 130)(random), text.size() - offset);
                pieced.feed({reinterpret_cast<const std::uint8_t*>(text.constData()) + offset, std::size_t(take)});
                offset += take;
                // A prefix may end in a cut sequence and still be valid.
                QVERIFY2(pieced.valid() == wellFormed(text.first(offset), false), qPrintable(text.toHex(' ')));
            }
            // The pieced finish agrees with the whole one.
            QCOMPARE(pieced.finish(), whole.finish());
        }
    }

    // Files walked in pieces on several threads give what one thread gives and what the reference gives: pieces a
    // few bytes long cut every character and tag somewhere, a "<" and its ">" lie many pieces apart, and characters
    // whose other case is longer or shorter (ı, Ⱥ) move the output against the input.
    void piecedWalk_data() {
        // Four piece sizes for four encodings: 16 rows.
        QTest::addColumn<int>("encoding");
        QTest::addColumn<int>("pieceSize");
        // Pieces of 2 and 6 bytes cut nearly every character and tag, and 1000 cuts few.
        for (int pieceSize : {2, 6, 64, 1000}) {
            QTest::addRow("windows-1252, pieces of %d", pieceSize) << int(TextEncoding::SingleByte) << pieceSize;
            QTest::addRow("UTF-8, pieces of %d", pieceSize) << int(TextEncoding::Utf8) << pieceSize;
            QTest::addRow("UTF-16 LE, pieces of %d", pieceSize) << int(TextEncoding::Utf16LE) << pieceSize;
            QTest::addRow("UTF-16 BE, pieces of %d", pieceSize) << int(TextEncoding::Utf16BE) << pieceSize;
        }
    }
    // Eight random texts per row, each converted with three modes.
    void piecedWalk() {
        QFETCH(int, encoding);
        QFETCH(int, pieceSize);
        const TextEncoding e = TextEncoding(encoding);
        const bool wide = e == TextEncoding::Utf16LE || e == TextEncoding::Utf16BE;
        // The seed depends on the row, so each row draws its own texts.
        std::mt19937 random(std::uint32_t(20261213 + pieceSize + encoding));
        const QStringList words =
            // м, о, ļ and ľ have "<" or ">" as their UTF-16 low byte.
            QStringLiteral("<|>|<|>|a|Z|m| |\r\n|=\"|'|é|É|ж|м|о|ļ|ľ|ı|İ|Ⱥ|ⱥ|ß|€|\U00010428|<!-- x -->|"
                           "<SCRIPT>if (a < b) {}</SCRIPT>|<Div Class=Main>|<svg viewBox='0 0'>|</P>")
                .split(QLatin1Char('|'));
        // Eight rounds of up to 2500 characters.
        for (int round = 0; round < 8; ++round) {
            QString text;
            // 0 to 2500 characters, and a word can go past the length.
            const int length = std::uniform_int_distribution<int>(0, 2500)(random);
            while (text.size() < length) {
                text += words[std::uniform_int_distribution<int>(0, int(words.size()) - 1)(random)];
                // Now and then a long run: a tag that spans many pieces, or text between two.
                if (std::uniform_int_distribution<int>(0, 20)(random) == 0)
                    text += QString(std::uniform_int_distribution<int>(0, 400)(random), QLatin1Char('q'));
            }
            // UTF-16 rows add D9 on odd rounds, an odd last byte. Single-byte text substitutes
            // characters windows-1252 cannot hold.
            QByteArray bytes;
            // An odd last byte that would begin a high surrogate stays the byte it is.
            if (wide)
                bytes = utf16(text, e == TextEncoding::Utf16BE) + (round % 2 ? "\xD9" : "");
            else if (e == TextEncoding::Utf8)
                bytes = text.toUtf8();
            else
                bytes = *IcuConverter::encoded("windows-1252", text, IcuConverter::OnInvalid::Substitute);
            // None is walked as Drop.
            for (CaseMode mode : {CaseMode::Upper, CaseMode::Lower, CaseMode::None}) {
                // The mode turned into the walker's case.
                const TagCase tagCase = mode == CaseMode::Upper   ? TagCase::Upper
                                        : mode == CaseMode::Lower ? TagCase::Lower
                                                                  : TagCase::Drop;
                RecordingReporter reporter;
                // The tests name this one-thread shape. Its pieces are textPieceSize long.
                const PieceShape oneThread{textPieceSize, 0};
                pieceShapeForTests = &oneThread;
                const QByteArray serial = convert(bytes, mode, reporter);
                // Pieces of the row's size.
                const PieceShape shape{std::size_t(pieceSize), 2};
                pieceShapeForTests = &shape;
                const QByteArray pieced = convert(bytes, mode, reporter);
                pieceShapeForTests = nullptr;
                // The reporter is shared by both conversions, so an empty list means neither of
                // them reported.
                QCOMPARE(reporter.steps(), QList<int>());
                // Pieced equals serial byte for byte.
                QVERIFY2(pieced == serial, qPrintable(bytes.left(300).toHex(' ')));
                if (mode != CaseMode::None) {
                    // The names-only walk: pieces walked ahead on two threads, checked and walked again in order.
                    pieceShapeForTests = &oneThread;
                    const QByteArray namesSerial = convertNamesOnly(bytes, mode, reporter);
                    pieceShapeForTests = &shape;
                    const QByteArray namesPieced = convertNamesOnly(bytes, mode, reporter);
                    pieceShapeForTests = nullptr;
                    QCOMPARE(reporter.steps(), QList<int>());
                    QVERIFY2(namesPieced == namesSerial, qPrintable(bytes.left(300).toHex(' ')));
                    QVERIFY2(namesSerial == referenceNamesWalk(bytes, e, tagCase),
                             qPrintable(bytes.left(300).toHex(' ')));
                }
                // Single-byte text may read as UTF-8 or take the ASCII map: the one-thread path is its oracle.
                if (e != TextEncoding::SingleByte)
                    QVERIFY2(serial == referenceTagWalk(bytes, e, tagCase), qPrintable(bytes.left(300).toHex(' ')));
            }
        }
    }

    // The names-only walk of a large file walks each piece that follows a ">" ahead as if it began in text, and keeps
    // that walk only where the walk before came back to text with nothing left over. Here the ">"s where the pieces
    // are cut lie inside scripts, comments, values, raw text and <plaintext>, names run over cuts, and a text longer
    // than the reach of the search for a ">" leaves pieces that follow no ">": whatever the piece size, two walkers
    // give what one walk and the reference give.
    void piecedNamesWalk_data() {
        // Each row is one piece of markup. The test repeats it with offsets.
        QTest::addColumn<QString>("text");
        QTest::addRow("script") << "<P>a<SCRIPT>if (a > b) { s = '<B>x</B>'; } //\n</SCRIPT ><Div Class=X>";
        QTest::addRow("escaped script")
            << "<Script><!-- <SCRIPT> a > b </script> c > d --> e > f </SCRIPT><I Lang=x>y</I>";
        QTest::addRow("comment") << "<!-- <P> a > b <!-> -- > --!> <I>x</I><!---><!--> <B>";
        QTest::addRow("values") << "<A Title=\"a > b\" HREF='c > d' onClick=e>f>G</A><P Class=\"></P>\">h</P>";
        QTest::addRow("bogus comments, instructions, code")
            << "<P>a</>b> <? x > y ?> <!DOCTYPE Html> <% a > b %> <![CDATA[ a > b ]]> </ P> <B>";
        QTest::addRow("raw text and its end tags")
            << "<TITLE>a > b</Title><TEXTAREA>c > </P> d</textarea ><STYLE>p > q {}</STYLE><XMP>x > y</XMP/><B>";
        QTest::addRow("plaintext") << "<Div>a > b</Div><PLAINTEXT Class=x>a > b <P>c</P> </PLAINTEXT> <B>";
        QTest::addRow("names over cuts")
            << "<LINEARGRADIENT GradientUnits=a><feDropShadow STDDEVIATION=2 /></LinearGradient>"
               "<Averyveryveryverylongelementname Averyveryveryverylongattributename=1></X>";
        QTest::addRow("non-ASCII") << QString::fromUtf8("<Été É=é>é > É</Été><P \U00010428=x>\U00010428></P>");
        // 6000 'x's, a value of 6000 '>'s and 5000 '<'s: longer than the search for a '>'.
        QTest::addRow("longer than the search for a \">\"") << "<P>" + QString(6000, QLatin1Char('x')) +
                                                                   "</P><P Title='" + QString(6000, QLatin1Char('>')) +
                                                                   "'>" + QString(5000, QLatin1Char('<')) + "<B>";
    }
    // Checked in every UTF encoding, both cases, and seven piece sizes.
    void piecedNamesWalk() {
        QFETCH(QString, text);
        // The text at a few offsets, so that the cuts fall at other places in it.
        QString page;
        // The text four times over, after 0, 1, 2 and 3 spaces.
        for (int offset = 0; offset < 4; ++offset)
            page += QString(offset, QLatin1Char(' ')) + text;
        // Single-byte text is not among them.
        const TextEncoding encodings[] = {TextEncoding::Utf8, TextEncoding::Utf16LE, TextEncoding::Utf16BE};
        for (TextEncoding e : encodings) {
            const QByteArray bytes = e == TextEncoding::Utf8 ? page.toUtf8() : utf16(page, e == TextEncoding::Utf16BE);
            for (CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
                const TagCase tagCase = mode == CaseMode::Upper ? TagCase::Upper : TagCase::Lower;
                const QByteArray reference = referenceNamesWalk(bytes, e, tagCase);
                RecordingReporter reporter;
                const PieceShape oneThread{textPieceSize, 0};
                pieceShapeForTests = &oneThread;
                // The guard is made within each pass, so the shape is cleared even when a check
                // returns early.
                const auto reset = qScopeGuard([] { pieceShapeForTests = nullptr; });
                // The one-thread names walk equals the reference.
                QVERIFY(convertNamesOnly(bytes, mode, reporter) == reference);
                // From 2-byte pieces up to 8192.
                for (int pieceSize : {2, 4, 6, 10, 16, 64, 8192}) {
                    const PieceShape shape{std::size_t(pieceSize), 2};
                    pieceShapeForTests = &shape;
                    const QByteArray pieced = convertNamesOnly(bytes, mode, reporter);
                    QVERIFY2(pieced == reference, qPrintable(QStringLiteral("pieces of %1, encoding %2, case %3")
                                                                 .arg(pieceSize)
                                                                 .arg(int(e))
                                                                 .arg(int(tagCase))));
                }
                // All eight conversions of this case, serial and pieced, made no report.
                QCOMPARE(reporter.steps(), QList<int>());
            }
        }
    }

    // A byte far into a large file disproves what its first piece said while other pieces are being walked: the walk
    // starts over and gives what one thread gives, and the abandoned output leaves nothing behind.
    void piecedRestart_data() {
        // Whether the head's letters are single-byte é or UTF-8 é.
        QTest::addColumn<bool>("singleByte"); // the first piece is windows-1252, not UTF-8
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("pieceSize");
        QTest::addColumn<bool>("namesOnly");
        QTest::addColumn<int>("outcome");
        // Only a zero byte makes a file NotText.
        const int converted = int(ConversionOutcome::Converted), notText = int(ConversionOutcome::NotText);
        // Two piece sizes, two scopes and six tails: 24 rows.
        for (int pieceSize : {1000, 65536}) {
            for (bool namesOnly : {false, true}) {
                const char* scope = namesOnly ? ", names only" : "";
                QTest::addRow("still UTF-8, pieces of %d%s", pieceSize, scope)
                    << false << QByteArray("<b \xC3\xA9>\xC3\xA9") << pieceSize << namesOnly << converted;
                QTest::addRow("ill-formed UTF-8, pieces of %d%s", pieceSize, scope)
                    << false << QByteArray("<b \xE9>\xE9") << pieceSize << namesOnly << converted;
                QTest::addRow("cut off at the end, pieces of %d%s", pieceSize, scope)
                    << false << QByteArray("<b \xC3") << pieceSize << namesOnly << converted;
                // A zero byte after the head makes the whole file NotText, even after many pieces.
                QTest::addRow("a zero byte, pieces of %d%s", pieceSize, scope)
                    << false << QByteArray("<b>\0", 4) << pieceSize << namesOnly << notText;
                QTest::addRow("windows-1252, pieces of %d%s", pieceSize, scope)
                    << true << QByteArray("<b \xE9>\xE9") << pieceSize << namesOnly << converted;
                QTest::addRow("windows-1252, a zero byte, pieces of %d%s", pieceSize, scope)
                    << true << QByteArray("<b>\0", 4) << pieceSize << namesOnly << notText;
            }
        }
    }
    // The same file walked serially and in pieces must give the same outcome and the same output.
    void piecedRestart() {
        QFETCH(bool, singleByte);
        QFETCH(QByteArray, tail);
        QFETCH(int, pieceSize);
        QFETCH(bool, namesOnly);
        QFETCH(int, outcome);
        // Past the first piece; tags open in one piece and close many pieces later.
        const QByteArray letter = singleByte ? "\xE9" : "\xC3\xA9";
        // Repeated until it is more than textPieceSize + 5000 bytes long.
        QByteArray head;
        // Each block is 3032 + 3 × letter length: 3038 bytes in UTF-8 and 3035 single-byte. The
        // 3000 'x's keep a "<P " tag open across many pieces.
        while (head.size() < qsizetype(textPieceSize) + 5000)
            head += "<Div Class=\"" + letter + "\">Texte " + letter + "t" + letter + "</Div><P " +
                    QByteArray(3000, 'x') + ">y";
        const QByteArray source = head + tail;
        // The same source is written for each run, and the old output removed, so a NotText run
        // leaves no file.
        const auto run = [&](const PieceShape& shape, ConversionOutcome& outcome) {
            pieceShapeForTests = &shape;
            const auto reset = qScopeGuard([] { pieceShapeForTests = nullptr; });
            writeFile(m_in + "page.htm", source);
            // Removed before each run, so an output that is there afterwards was written by this
            // run.
            QFile::remove(m_out + "/page.htm");
            RecordingReporter reporter;
            outcome = ChangeTagCase(m_in + "page.htm", CaseMode::Upper, m_out, reporter, nullptr,
                                    namesOnly ? TagScope::NamesOnly : TagScope::WholeTag);
            // QCOMPARE returns on failure with no value, which cannot be done in a lambda that
            // returns a QByteArray, so it sits in an inner void lambda.
            [&] { QCOMPARE(reporter.steps(), QList<int>()); }();
            return readFile(m_out + "/page.htm");
        };
        ConversionOutcome serialOutcome{}, piecedOutcome{};
        // The one-thread shape first, then the row's pieces.
        const QByteArray serial = run({textPieceSize, 0}, serialOutcome);
        const QByteArray pieced = run({std::size_t(pieceSize), 2}, piecedOutcome);
        // The serial outcome is the row's expected outcome.
        QCOMPARE(int(serialOutcome), outcome);
        // Pieced has the same outcome.
        QCOMPARE(piecedOutcome, serialOutcome);
        QVERIFY(pieced == serial);
        // UTF-8 and single-byte text walk their names alike.
        if (namesOnly && piecedOutcome == ConversionOutcome::Converted)
            QVERIFY(pieced == referenceNamesWalk(source, TextEncoding::Utf8, TagCase::Upper));
        // A NotText run leaves no file, and a converted one leaves only page.htm.
        QCOMPARE(
            strayNames(m_out, piecedOutcome == ConversionOutcome::Converted ? QStringList{"page.htm"} : QStringList()),
            QStringList());
    }

private:
    // "<" and ">" are single bytes in these encodings, so tags can be told by bytes alone.
    void checkOnlyCaseInsideTags(const QByteArray& in, const QByteArray& out, TextEncoding encoding, TagCase tagCase) {
        // Decodes UTF-8 as UTF-8, and anything else as windows-1252 with substitution.
        const auto decode = [encoding](const QByteArray& bytes) {
            return encoding == TextEncoding::Utf8
                       ? QString::fromUtf8(bytes)
                       : *IcuConverter::decoded("windows-1252", bytes, IcuConverter::OnInvalid::Substitute);
        };
        // Splits at each '<' outside a tag and each '>' inside one, each delimiter staying with
        // the segment before it. For "a<b>c" that gives "a<", "b>", "c".
        const auto segments = [](const QByteArray& text) {
            QList<QByteArray> result{QByteArray()};
            bool inTag = false;
            for (char c : text) {
                result.last().append(c);
                // Switches at the bracket that ends the current segment.
                if (c == (inTag ? '>' : '<')) {
                    inTag = !inTag;
                    result.append(QByteArray());
                }
            }
            return result;
        };
        const QList<QByteArray> before = segments(in), after = segments(out);
        // The same number of segments, so no '<' or '>' was added or lost.
        QCOMPARE(after.size(), before.size());
        for (qsizetype k = 0; k < before.size(); ++k) {
            // Even segments are text, which must be unchanged byte for byte.
            if (k % 2 == 0) {
                QCOMPARE(after[k], before[k]);
                continue;
            }
            // Tag segments are compared code point by code point: the same count, each one kept or
            // mapped to its case partner.
            const QList<uint> a = decode(before[k]).toUcs4();
            const QList<uint> b = decode(after[k]).toUcs4();
            QCOMPARE(b.size(), a.size());
            for (qsizetype c = 0; c < a.size(); ++c)
                QVERIFY(b[c] == a[c] || b[c] == mapCase(a[c], tagCase));
        }
    }
};

// A test main without a GUI application.
QTEST_GUILESS_MAIN(ConversionTest)
#include "tst_conversion.moc"
