#include "batch/changetagcase.h"
#include "batch/keptruns.h"
#include "recordingreporter.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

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

private slots:
    void cleanup() { KeptRuns::linksForTests = true; }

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
        QCOMPARE(undone.changedSince, (QStringList{paths[2], paths[3], paths[4]}));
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
        // The originals not put back stay kept, but the run is undone.
        QVERIFY(!runs.lastRun());
        QCOMPARE(runs.count(), 1);
        QVERIFY(runs.size() > 0);
        QCOMPARE(strayNames(dir.filePath(QStringLiteral("site")), names.first(4)), QStringList());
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

    // Only the last five runs stay; a run that kept nothing leaves nothing.
    void pruningKeepsTheLastFive() {
        QTemporaryDir dir;
        const KeptRuns runs(dir.filePath(QStringLiteral("kept")));
        QStringList pages;
        for (int i = 0; i < 7; ++i) {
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
        for (int i = 0; i < 7; ++i)
            QCOMPARE(readFile(pages[i]), (i < 2 ? "<B>" : "<b>") + QByteArray::number(i));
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
