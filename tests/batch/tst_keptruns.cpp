#include "batch/changetagcase.h"
#include "batch/keptruns.h"
#include "common/failure.h"
#include "common/filenames.h"
#include "recordingreporter.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Status {
    ino_t inode = 0;
    mode_t mode = 0;
    timespec modified{};
};

Status statusOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_ino, mode_t(info.st_mode & 07777), info.st_mtim};
}

void setStatus(const QString& path, mode_t mode, timespec modified) {
    const QByteArray name = QFile::encodeName(path);
    QVERIFY(::chmod(name.constData(), mode) == 0);
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    QVERIFY(::utimensat(AT_FDCWD, name.constData(), times, 0) == 0);
}

// Overwrites the file where it is, as an editor that saves in place does.
void editInPlace(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

class TestKeptRuns : public QObject {
    Q_OBJECT

    // Converts each file where it is, as the window's run does with the sources' own folder as the output folder,
    // keeping its original first.
    static void runInPlace(const KeptRuns& runs, const QStringList& paths, CaseMode mode) {
        const std::shared_ptr<KeptRuns::Run> run = runs.beginRun();
        for (const QString& path : paths) {
            const std::optional<KeptRuns::Run::Kept> kept = run->keep(path);
            QVERIFY(kept);
            RecordingReporter reporter;
            const ConversionOutcome outcome =
                ChangeTagCase(path, mode, QFileInfo(path).absolutePath(), reporter, nullptr, TagScope::WholeTag);
            QVERIFY2(reporter.reports.isEmpty(), qPrintable(reporter.reports.value(0).description));
            QCOMPARE(outcome, ConversionOutcome::Converted);
            run->converted(*kept);
        }
        runs.endRun(*run);
    }

    // Runs `work` in a child process that is killed by SIGKILL at its `at`-th step; true when the child got that far.
    static bool killedAtStep(int at, const std::function<void()>& work) {
        const pid_t child = ::fork();
        if (child == 0) {
            int steps = 0;
            KeptRuns::stepForTests = [&] {
                if (++steps == at)
                    ::raise(SIGKILL);
            };
            work();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private slots:
    void cleanup() {
        KeptRuns::linksForTests = true;
        KeptRuns::stepForTests = nullptr;
    }

    // What cannot be read is told, never taken for nothing kept: a run whose manifest cannot be read stays, originals
    // and all, and a Kept Runs folder that cannot be listed is no empty one.
    void unreadableIsNotEmpty() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("data/Kept Runs"));
        const KeptRuns runs(folder);
        const QString path = dir.filePath(QStringLiteral("site/a.htm"));
        writeFile(path, "<p>a</p>\n");
        runInPlace(runs, {path}, CaseMode::Upper);
        const QString manifest = folder + QStringLiteral("/1/manifest");
        // A manifest that cannot be opened as a file, as one on a failing disk.
        QVERIFY(QFile::rename(manifest, manifest + ".away"));
        QVERIFY(QDir().mkpath(manifest));
        QVERIFY_THROWS_EXCEPTION(Failure, runs.lastRun());
        QVERIFY_THROWS_EXCEPTION(Failure, runs.undoLast());
        // Ending another run leaves it be.
        writeFile(dir.filePath(QStringLiteral("site/b.htm")), "<p>b</p>\n");
        runInPlace(runs, {dir.filePath(QStringLiteral("site/b.htm"))}, CaseMode::Upper);
        QVERIFY(QFile::exists(folder + QStringLiteral("/1/1")));
        QVERIFY(QDir().rmdir(manifest));
        QVERIFY(QFile::rename(manifest + ".away", manifest));
        QCOMPARE(runs.count(), 2);

        const KeptRuns notAFolder(path);
        QVERIFY_THROWS_EXCEPTION(Failure, notAFolder.count());
        QVERIFY_THROWS_EXCEPTION(Failure, notAFolder.clear());
        QCOMPARE(KeptRuns(dir.filePath(QStringLiteral("nothing yet"))).count(), 0);
    }

    // Undo or Clear ended by SIGKILL at any of their steps: nothing is lost, and the next Undo puts back what the
    // ended one did not, telling no file that is its original again as lost.
    void killedAtEveryStep_data() {
        QTest::addColumn<bool>("links");
        QTest::addColumn<bool>("clearing");
        QTest::newRow("undo, linked") << true << false;
        QTest::newRow("undo, copied") << false << false;
        QTest::newRow("clear") << true << true;
    }
    void killedAtEveryStep() {
        QFETCH(bool, links);
        QFETCH(bool, clearing);
        KeptRuns::linksForTests = links;
        int killed = 0;
        for (int at = 1;; ++at) {
            QTemporaryDir dir;
            const KeptRuns runs(dir.filePath(QStringLiteral("data/Kept Runs")));
            QStringList paths;
            for (int i = 0; i < 20; ++i) {
                paths << dir.filePath(QStringLiteral("site/p%1.htm").arg(i));
                writeFile(paths.last(), QByteArray("<p id=") + QByteArray::number(i) + ">x</p>\n");
            }
            // Two runs, so that a clear has more than one to go through and an undo one behind the other.
            runInPlace(runs, paths.mid(0, 10), CaseMode::Upper);
            runInPlace(runs, paths.mid(10), CaseMode::Upper);
            if (!killedAtStep(at, [&] {
                    if (clearing)
                        runs.clear();
                    else
                        runs.undoLast();
                }))
                break;
            ++killed;
            if (clearing) {
                // What was asked goes, and no run is offered with originals missing.
                if (const std::optional<KeptRuns::RunInfo> last = runs.lastRun())
                    QCOMPARE(runs.undoLast().failed, (QList<std::pair<QString, QString>>{}));
                runs.clear();
                QCOMPARE(runs.count(), 0);
                continue;
            }
            const KeptRuns::Undone undone = runs.undoLast();
            QVERIFY2(undone.failed.isEmpty(), qPrintable(QString::number(at) + u' ' + undone.failed.value(0).second));
            QVERIFY(undone.changedSince.isEmpty());
            for (int i = 10; i < 20; ++i)
                QCOMPARE(readFile(paths[i]), QByteArray("<p id=") + QByteArray::number(i) + ">x</p>\n");
            QVERIFY(!runs.lastRun() || QFileInfo(runs.lastRun()->folder).fileName() == QStringLiteral("1"));
        }
        QCOMPARE(killed, clearing ? 2 : 30);
    }

    // Undo puts back the bytes, permission bits and modification times of every file that is still as the run
    // wrote it; a file edited since, gone since, or edited to the same size and time (only the hash tells) is left
    // and named. A kept link is the original itself, put back under its name.
    void undoPutsBackWhatIsUnchanged_data() {
        QTest::addColumn<bool>("links");
        QTest::newRow("linked") << true;
        QTest::newRow("copied") << false;
    }
    void undoPutsBackWhatIsUnchanged() {
        QFETCH(bool, links);
        KeptRuns::linksForTests = links;
        QTemporaryDir dir;
        const KeptRuns runs(dir.filePath(QStringLiteral("data/Kept Runs")));
        const QStringList names{"a.htm", "b.htm", "edited.htm", "sameSize.htm", "gone.htm"};
        QStringList paths;
        QList<Status> before;
        for (qsizetype i = 0; i < names.size(); ++i) {
            paths << dir.filePath(QStringLiteral("site/") + names[i]);
            writeFile(paths[i], "<p class=x>" + names[i].toUtf8() + "</p>\n");
            setStatus(paths[i], i == 1 ? 0750 : 0640, {1'500'000'000 + i, 123'456'789});
            before << statusOf(paths[i]);
        }

        runInPlace(runs, paths, CaseMode::Upper);
        QCOMPARE(readFile(paths[0]), QByteArray("<P CLASS=X>a.htm</P>\n"));
        QVERIFY(runs.size() > 0);

        editInPlace(paths[2], "edited by hand\n");
        const Status converted = statusOf(paths[3]);
        editInPlace(paths[3], "<P CLASS=X>SAMESIZE.HTM</P>\n");
        setStatus(paths[3], converted.mode, converted.modified);
        QVERIFY(QFile::remove(paths[4]));

        const KeptRuns::Undone undone = runs.undoLast();
        QCOMPARE(undone.restored, (QStringList{paths[0], paths[1]}));
        QCOMPARE(undone.changedSince.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(undone.changedSince[i].first, paths[i + 2]);
            QVERIFY(QFile::exists(undone.changedSince[i].second));
        }
        QVERIFY(undone.failed.isEmpty());
        for (int i : {0, 1}) {
            QCOMPARE(readFile(paths[i]), "<p class=x>" + names[i].toUtf8() + "</p>\n");
            const Status now = statusOf(paths[i]);
            QCOMPARE(now.mode, before[i].mode);
            QCOMPARE(now.modified.tv_sec, before[i].modified.tv_sec);
            QCOMPARE(now.modified.tv_nsec, before[i].modified.tv_nsec);
            if (links)
                QCOMPARE(now.inode, before[i].inode);
        }
        QCOMPARE(readFile(paths[2]), QByteArray("edited by hand\n"));
        QCOMPARE(readFile(paths[3]), QByteArray("<P CLASS=X>SAMESIZE.HTM</P>\n"));
        QVERIFY(!QFile::exists(paths[4]));
        QCOMPARE(strayNames(dir.filePath(QStringLiteral("site")), names.first(4)), QStringList());
        // The originals not put back stay kept, and their run stays the last one until they are dealt with.
        QCOMPARE(runs.lastRun()->files, 3);

        // The user puts them back by hand from where the message said; Undo again names each as gone, by its
        // kept name, and then nothing is left of the run.
        for (const auto& [path, kept] : undone.changedSince) {
            QFile::remove(path);
            QVERIFY(QFile::rename(kept, path));
        }
        const KeptRuns::Undone again = runs.undoLast();
        QVERIFY(again.restored.isEmpty() && again.changedSince.isEmpty());
        QCOMPARE(again.failed.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(again.failed[i].first, paths[i + 2]);
            QVERIFY2(again.failed[i].second.contains(undone.changedSince[i].second),
                     qPrintable(again.failed[i].second));
        }
        QVERIFY(!runs.lastRun());
        QCOMPARE(runs.count(), 0);
    }

    // A run ended in the middle (the window closed, the process killed) kept originals whose conversions it never
    // recorded: undo puts back what it recorded, names the others with where their originals are, and removes
    // nothing it cannot account for.
    void runEndedMidway() {
        QTemporaryDir dir;
        const KeptRuns runs(dir.filePath(QStringLiteral("kept")));
        const QString done = dir.filePath(QStringLiteral("site/done.htm"));
        const QString cut = dir.filePath(QStringLiteral("site/cut.htm"));
        writeFile(done, "<p>done");
        writeFile(cut, "<p>cut");
        const std::shared_ptr<KeptRuns::Run> run = runs.beginRun();
        const std::optional<KeptRuns::Run::Kept> first = run->keep(done);
        RecordingReporter reporter;
        ChangeTagCase(done, CaseMode::Upper, dir.filePath(QStringLiteral("site")), reporter, nullptr,
                      TagScope::WholeTag);
        run->converted(*first);
        QVERIFY(run->keep(cut));
        ChangeTagCase(cut, CaseMode::Upper, dir.filePath(QStringLiteral("site")), reporter, nullptr,
                      TagScope::WholeTag);
        writeFile(run->folder() + QStringLiteral("/notes.txt"), "the user's");

        QCOMPARE(runs.lastRun()->files, 2);
        const KeptRuns::Undone undone = runs.undoLast();
        QCOMPARE(undone.restored, QStringList{done});
        QCOMPARE(readFile(done), QByteArray("<p>done"));
        QCOMPARE(undone.failed.size(), 1);
        QCOMPARE(undone.failed[0].first, cut);
        const QString keptCut = run->folder() + QStringLiteral("/2");
        QVERIFY2(undone.failed[0].second.contains(keptCut), qPrintable(undone.failed[0].second));
        QCOMPARE(readFile(keptCut), QByteArray("<p>cut"));
        QCOMPARE(readFile(cut), QByteArray("<P>cut"));
        QCOMPARE(runs.lastRun()->files, 1);
        QCOMPARE(readFile(run->folder() + QStringLiteral("/notes.txt")), QByteArray("the user's"));

        // Even once every line is gone, a file no line names stays, and its folder with it.
        QVERIFY(QFile::remove(keptCut));
        QCOMPARE(runs.undoLast().failed.size(), 1);
        QVERIFY(!runs.lastRun());
        QCOMPARE(readFile(run->folder() + QStringLiteral("/notes.txt")), QByteArray("the user's"));
    }

    // Names are kept and put back as the system's bytes, UTF-8 or not, and by absolute path: an undo from another
    // working folder finds a file a run named relative to its own.
    void namesAsBytesAndAbsolute() {
        QTemporaryDir dir;
        const auto removeAll = qScopeGuard([&] { removeTree(dir.path()); }); // QTemporaryDir cannot, by its name
        const KeptRuns runs(dir.filePath(QStringLiteral("kept")));
        const QByteArray native = QFile::encodeName(dir.path()) + "/caf\xe9.htm";
        makeTree(dir.path(), {TreeEntry(QByteArray("caf\xe9.htm"), "<b>x")});
        const QString saved = QDir::currentPath();
        const auto restoreCurrent = qScopeGuard([&] { QDir::setCurrent(saved); });
        QVERIFY(QDir::setCurrent(dir.path()));
        const QString relative = textName("caf\xe9.htm");
        {
            const std::shared_ptr<KeptRuns::Run> run = runs.beginRun();
            const std::optional<KeptRuns::Run::Kept> kept = run->keep(relative);
            QVERIFY(kept);
            QCOMPARE(kept->path, textName(native));
            RecordingReporter reporter;
            QCOMPARE(ChangeTagCase(relative, CaseMode::Upper, dir.path(), reporter, nullptr, TagScope::WholeTag),
                     ConversionOutcome::Converted);
            run->converted(*kept);
            runs.endRun(*run);
        }
        QCOMPARE(readNativeFile(native), QByteArray("<B>x"));
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
        QCOMPARE(runs.undoLast().restored, QStringList{textName(native)});
        QCOMPARE(readNativeFile(native), QByteArray("<b>x"));
    }

    // A folder that cannot be made, or a file that cannot be kept, fails with the system's reason.
    void failuresGiveTheReason() {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("kept")), "a file where the folder should be");
        try {
            KeptRuns(dir.filePath(QStringLiteral("kept/runs"))).beginRun();
            QFAIL("no failure");
        } catch (const Failure& failure) {
            QVERIFY2(failure.description().endsWith(QStringLiteral(": Not a directory.")),
                     qPrintable(failure.description()));
        }
        const KeptRuns runs(dir.filePath(QStringLiteral("runs")));
        const QString page = dir.filePath(QStringLiteral("page.htm"));
        writeFile(page, "<b>");
        const std::shared_ptr<KeptRuns::Run> run = runs.beginRun();
        removeTree(run->folder());
        try {
            run->keep(page);
            QFAIL("no failure");
        } catch (const Failure& failure) {
            QVERIFY2(failure.description().endsWith(QStringLiteral(": No such file or directory.")),
                     qPrintable(failure.description()));
        }
    }

    // A run folder that is a link is removed as a link: neither Clear Kept Runs nor pruning empties what it
    // points to.
    void linksAreNeverFollowed() {
        QTemporaryDir dir;
        const QString kept = dir.filePath(QStringLiteral("kept"));
        const KeptRuns runs(kept);
        makeTree(dir.path(), {"precious/a.htm", "precious/sub/b.htm"});
        QVERIFY(QDir().mkpath(kept));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("precious")), kept + QStringLiteral("/1")));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("precious")), kept + QStringLiteral("/2")));
        QCOMPARE(runs.count(), 2);
        QVERIFY(!runs.lastRun());
        // Pruning: enough runs after the linked ones push them out.
        for (int i = 0; i < KeptRuns::runsKept; ++i) {
            const QString page = dir.filePath(QStringLiteral("site/%1.htm").arg(i));
            writeFile(page, "<b>");
            runInPlace(runs, {page}, CaseMode::Upper);
        }
        for (const char* name : {"/1", "/2"})
            QVERIFY(!QFileInfo(kept + QLatin1String(name)).isSymLink());
        QCOMPARE(runs.count(), KeptRuns::runsKept);
        QCOMPARE(strayNames(dir.filePath(QStringLiteral("precious")), {"a.htm", "sub"}), QStringList());
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("precious/sub/b.htm"))));
        // Clearing.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("precious")), kept + QStringLiteral("/99")));
        runs.clear();
        QCOMPARE(runs.count(), 0);
        QCOMPARE(strayNames(dir.filePath(QStringLiteral("precious")), {"a.htm", "sub"}), QStringList());
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("precious/sub/b.htm"))));
    }

    // Undo steps back run by run: after the last run is undone, the one before it is next.
    void undoStepsBackRunByRun() {
        QTemporaryDir dir;
        const KeptRuns runs(dir.filePath(QStringLiteral("kept")));
        const QString page = dir.filePath(QStringLiteral("site/page.htm"));
        writeFile(page, "<Ab>");
        runInPlace(runs, {page}, CaseMode::Upper);
        runInPlace(runs, {page}, CaseMode::Lower);
        QCOMPARE(readFile(page), QByteArray("<ab>"));
        QCOMPARE(runs.undoLast().restored, QStringList{page});
        QCOMPARE(readFile(page), QByteArray("<AB>"));
        QCOMPARE(runs.undoLast().restored, QStringList{page});
        QCOMPARE(readFile(page), QByteArray("<Ab>"));
        QVERIFY(!runs.lastRun());
        QCOMPARE(runs.count(), 0); // nothing is left of runs undone whole
    }

    // Only the last five runs stay, by the order they began whatever the clock says; a run that kept nothing leaves
    // nothing.
    void pruningKeepsTheLastFive() {
        QTemporaryDir dir;
        const KeptRuns runs(dir.filePath(QStringLiteral("kept")));
        // A folder named as a date in the future is none of the runs; past ten, "10" comes after "9".
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("kept/29991231-235959-999"))));
        QStringList pages;
        for (int i = 0; i < 12; ++i) {
            pages << dir.filePath(QStringLiteral("site/%1.htm").arg(i));
            writeFile(pages[i], "<b>" + QByteArray::number(i));
            runInPlace(runs, {pages[i]}, CaseMode::Upper);
            QCOMPARE(runs.count(), std::min(i + 1, KeptRuns::runsKept));
        }
        runs.endRun(*runs.beginRun());
        QCOMPARE(runs.count(), KeptRuns::runsKept);
        // The five left are the last five: undoing them all leaves the first two files converted.
        while (runs.lastRun())
            runs.undoLast();
        for (int i = 0; i < 12; ++i)
            QCOMPARE(readFile(pages[i]), (i < 7 ? "<B>" : "<b>") + QByteArray::number(i));
    }

    // Nothing is kept of what a run never replaces: a missing file, a link, or a file whose conversion changes
    // nothing and so stays where it is.
    void nothingToKeep() {
        QTemporaryDir dir;
        const KeptRuns runs(dir.filePath(QStringLiteral("kept")));
        const QString upper = dir.filePath(QStringLiteral("upper.htm"));
        writeFile(upper, "<B>");
        QVERIFY(QFile::link(upper, dir.filePath(QStringLiteral("link.htm"))));
        runInPlace(runs, {upper}, CaseMode::Upper);
        QCOMPARE(runs.count(), 0);
        const std::shared_ptr<KeptRuns::Run> run = runs.beginRun();
        QVERIFY(!run->keep(dir.filePath(QStringLiteral("missing.htm"))));
        QVERIFY(!run->keep(dir.filePath(QStringLiteral("link.htm"))));
        runs.endRun(*run);
        QCOMPARE(runs.count(), 0);
        QCOMPARE(strayNames(dir.path(), {"upper.htm", "link.htm", "kept"}), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestKeptRuns)
#include "tst_keptruns.moc"
