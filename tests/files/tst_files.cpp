#include "batch/batchrun.h"
#include "batch/changetagcase.h"
#include "files/newfile.h"
#include "files/outputfolder.h"
#include "files/sourcefile.h"

#include "common/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "mountedimage.h"
#include "recordingreporter.h"
#include "testfiles.h"
#include "unprivileged.h"

#include <memory>

#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void renameOver(const QString& path, const QByteArray& bytes) {
    writeFile(path + ".new", bytes);
    QVERIFY(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()) == 0);
}

// Every file below the folder and its bytes, links not followed: what a run must leave as it was.
QMap<QString, QByteArray> treeContents(const QString& folder) {
    QMap<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry = it.nextFileInfo();
        contents.insert(entry.filePath().mid(folder.size()),
                        entry.isDir() ? QByteArray("<folder>") : readFile(entry.filePath()));
    }
    return contents;
}

// Moves `path` aside to `path` + ".moved" and puts a symbolic link to `target` in its place.
void swapForLink(const QString& path, const QString& target) {
    QVERIFY(::rename(QFile::encodeName(path).constData(), QFile::encodeName(path + ".moved").constData()) == 0);
    QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0);
}

unsigned permissionsOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0xFFFFu;
}

const QString fromHere = QStringLiteral("here, every ability");
const QString noExchange = QStringLiteral("here, no exchange");
const QString hiddenNames = QStringLiteral("here, hidden names");
const QString exFatDrive = QStringLiteral("exFAT drive");
const QString fatDrive = QStringLiteral("FAT drive");

} // namespace

class FilesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_here;
    std::unique_ptr<MountedImage> m_exFat;
    std::unique_ptr<MountedImage> m_fat;

    // The folder a case runs in, emptied, with the switch set as the place asks; skips a drive that is not there.
    QString enter(const QString& place) {
        OutputFolder::abilitiesForTests.reset();
        if (place == noExchange)
            OutputFolder::abilitiesForTests = FolderAbilities{true, true, false};
        else if (place == hiddenNames)
            OutputFolder::abilitiesForTests = FolderAbilities{false, false, false};
        const MountedImage* image = place == exFatDrive ? m_exFat.get() : place == fatDrive ? m_fat.get() : nullptr;
        if (image) {
            if (!image->isMounted())
                return {};
            image->clear();
            return image->path();
        }
        const QString folder = m_here.filePath(place);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        return folder;
    }

    static void addPlaces(const std::function<void(const QString& place)>& rows) {
        for (const QString& place : {fromHere, noExchange, hiddenNames, exFatDrive, fatDrive})
            rows(place);
    }

private slots:
    void initTestCase() {
        m_exFat = std::make_unique<MountedImage>(MountedImage::Kind::ExFat);
        m_fat = std::make_unique<MountedImage>(MountedImage::Kind::Fat);
        if (!m_exFat->isMounted())
            qWarning("exFAT rows skipped: %s", qPrintable(m_exFat->whyNot()));
        if (!m_fat->isMounted())
            qWarning("FAT rows skipped: %s", qPrintable(m_fat->whyNot()));
    }
    void cleanup() {
        OutputFolder::abilitiesForTests.reset();
        OutputFolder::stepByStepForTests = false;
        SourceFile::afterRead = nullptr;
        NewFile::beforeTakingPlace = nullptr;
        NewFile::afterTakingPlace = nullptr;
    }
    void cleanupTestCase() {
        m_exFat.reset();
        m_fat.reset();
    }

    // A source is changed when its bytes may have: its times moving alone (network and cloud drives move them when a
    // file is read) change nothing, but other bytes of the same size, a save by rename or a new size do.
    void sourceChangedMeansItsBytes_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("changed");
        QTest::newRow("nothing") << "nothing" << false;
        QTest::newRow("its times moved") << "times" << false;
        QTest::newRow("other bytes, same size and times") << "bytes" << true;
        QTest::newRow("saved by rename, same bytes") << "renamed" << true;
        QTest::newRow("grown") << "grown" << true;
    }
    void sourceChangedMeansItsBytes() {
        QFETCH(QString, meanwhile);
        QFETCH(bool, changed);
        QTemporaryDir dir;
        const QString path = dir.filePath("page.htm");
        // Read in two parts, the second after the change.
        const QByteArray text = QByteArray("<P>text</P>\n").repeated(1000);
        writeFile(path, text);
        SourceFile source(path);
        std::vector<std::uint8_t> buffer(std::size_t(text.size()));
        QCOMPARE(source.read(buffer.data(), 100), std::size_t(100));
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
        const timespec later[2] = {{0, UTIME_OMIT}, {before.st_mtim.tv_sec + 60, 0}};
        if (meanwhile == "times") {
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0), 0);
        } else if (meanwhile == "bytes") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(50)); // in what was read already
            QCOMPARE(file.write("X"), 1);
            file.close();
            const timespec same[2] = {{0, UTIME_OMIT}, before.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), same, 0), 0);
        } else if (meanwhile == "renamed") {
            writeFile(path + ".new", text);
            QCOMPARE(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
        } else if (meanwhile == "grown") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            QCOMPARE(file.write("x"), 1);
        }
        QCOMPARE(source.read(buffer.data() + 100, buffer.size() - 100), buffer.size() - 100);
        bool threw = false;
        try {
            source.checkUnchanged();
        } catch (const ReadFailure&) {
            threw = true;
        }
        QCOMPARE(threw, changed);
        if (meanwhile == "times")
            QCOMPARE(source.identity().modified, qint64(before.st_mtim.tv_sec + 60) * 1'000'000'000);
    }

    // Every way a file is written, on every strategy: the target ends as the old file or the whole new one, an
    // earlier backup is replaced only by the file it backs up, and no temporary name stays.
    void writesOnEveryStrategy_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("kind");
        addPlaces([](const QString& place) {
            for (const char* kind : {"new output", "replaced output", "in place", "in place, earlier backup",
                                     "in place, saved meanwhile", "in place with backup, saved meanwhile"})
                QTest::newRow(qPrintable(place + ", " + kind)) << place << QString::fromLatin1(kind);
        });
    }
    void writesOnEveryStrategy() {
        QFETCH(QString, place);
        QFETCH(QString, kind);
        const QString root = enter(place);
        if (root.isEmpty())
            QSKIP("the drive image could not be mounted (see the warning above)");
        const QString in = root + "/in";
        const QString out = root + "/out";
        QVERIFY(QDir().mkpath(out));
        const QByteArray original = "<P CLASS=A>Text</P>";
        const QByteArray converted = "<p class=a>Text</p>";
        const QByteArray theirs = "<P>Their save</P>";
        writeFile(in + "/page.htm", original);
        RecordingReporter reporter;
        if (kind == "new output" || kind == "replaced output") {
            if (kind == "replaced output")
                writeFile(out + "/page.htm", "old output");
            QCOMPARE(ChangeTagCase(in + "/page.htm", CaseMode::Lower, out, reporter), ConversionOutcome::Converted);
            QCOMPARE(readFile(out + "/page.htm"), converted);
            QCOMPARE(strayNames(out, {"page.htm"}), QStringList());
            QCOMPARE(readFile(in + "/page.htm"), original);
            return;
        }
        const bool backup = kind == "in place, earlier backup" || kind.startsWith("in place with backup");
        if (backup)
            writeFile(in + "/page.htm.orig", "earlier backup");
        const bool savedMeanwhile = kind.endsWith("saved meanwhile");
        if (savedMeanwhile)
            NewFile::beforeTakingPlace = [&] { renameOver(in + "/page.htm", theirs); };
        // What an end of the process just before the new file takes its place would leave.
        QByteArray lastNamed;
        QByteArray lastBackup;
        if (kind == "in place, earlier backup") {
            NewFile::beforeTakingPlace = [&] {
                lastNamed = readFile(in + "/page.htm");
                lastBackup = readFile(in + "/page.htm.orig");
            };
        }
        const ConversionOutcome outcome =
            ChangeTagCaseInPlace(in + "/page.htm", CaseMode::Lower, reporter, nullptr, TagScope::WholeTag,
                                 backup ? QStringLiteral(".orig") : QString());
        if (savedMeanwhile) {
            QCOMPARE(outcome, ConversionOutcome::NotConverted);
            QCOMPARE(reporter.steps(), QList<int>{100});
            QCOMPARE(readFile(in + "/page.htm"), theirs);
        } else {
            QCOMPARE(outcome, ConversionOutcome::Converted);
            QCOMPARE(readFile(in + "/page.htm"), converted);
        }
        // The backup is the file that was read, whatever came of the conversion.
        if (backup)
            QCOMPARE(readFile(in + "/page.htm.orig"), original);
        // The file keeps its name until the new one takes it, its backup already whole beside it.
        if (kind == "in place, earlier backup") {
            QCOMPARE(lastNamed, original);
            QCOMPARE(lastBackup, original);
        }
        QCOMPARE(strayNames(in, backup ? QStringList{"page.htm", "page.htm.orig"} : QStringList{"page.htm"}),
                 QStringList());
    }

    // A backup name that cannot be taken refuses the conversion before anything takes the file's place: the file
    // stays as it was, under its name, whatever holds the backup name stays too, and the message names the backup.
    void backupNameThatCannotBeTaken_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("blocker"); // what holds the backup name
        addPlaces([](const QString& place) {
            QTest::newRow(qPrintable(place + ", an empty folder")) << place << ".orig"
                                                                   << "empty folder";
            QTest::newRow(qPrintable(place + ", a folder with files")) << place << ".orig"
                                                                       << "folder with a file";
            QTest::newRow(qPrintable(place + ", below the file itself")) << place << "/orig"
                                                                         << "";
            QTest::newRow(qPrintable(place + ", too long")) << place << "." + QString(250, 'o') << "";
        });
    }
    void backupNameThatCannotBeTaken() {
        QFETCH(QString, place);
        QFETCH(QString, suffix);
        QFETCH(QString, blocker);
        const QString root = enter(place);
        if (root.isEmpty())
            QSKIP("the drive image could not be mounted (see the warning above)");
        const QString page = root + "/page.htm";
        writeFile(page, "<P>Mine</P>");
        if (!blocker.isEmpty())
            QVERIFY(QDir().mkdir(page + suffix));
        if (blocker == "folder with a file")
            writeFile(page + suffix + "/inside.htm", "inside");
        RecordingReporter reporter;
        QCOMPARE(ChangeTagCaseInPlace(page, CaseMode::Lower, reporter, nullptr, TagScope::WholeTag, suffix),
                 ConversionOutcome::NotConverted);
        QCOMPARE(reporter.reports.size(), qsizetype(1));
        // The failure names the backup, not the file, which stays untouched.
        QVERIFY2(reporter.reports[0].description.startsWith(
                     QStringLiteral("Could not keep the backup \"%1\": ").arg(page + suffix)),
                 qPrintable(reporter.reports[0].description));
        QCOMPARE(readFile(page), QByteArray("<P>Mine</P>"));
        if (!blocker.isEmpty())
            QVERIFY(QFileInfo(page + suffix).isDir());
        if (blocker == "folder with a file")
            QCOMPARE(readFile(page + suffix + "/inside.htm"), QByteArray("inside"));
        QCOMPARE(strayNames(root, QStringList{"page.htm"} +
                                      (blocker.isEmpty() ? QStringList() : QStringList{"page.htm" + suffix})),
                 QStringList());
    }

    // In place, another program saves after the read and again while the new file holds the name: the latest save
    // ends under the name, the earlier one is kept beside it and reported, the converted text goes.
    void inPlaceKeepsEverySave_data() {
        QTest::addColumn<bool>("secondSave");
        QTest::newRow("one save") << false;
        QTest::newRow("a second save while the new file holds the name") << true;
    }
    void inPlaceKeepsEverySave() {
        QFETCH(bool, secondSave);
        const QString root = enter(fromHere);
        const QString page = root + "/page.htm";
        writeFile(page, "<P>Mine</P>");
        NewFile::beforeTakingPlace = [&] { renameOver(page, "<P>First save</P>"); };
        if (secondSave)
            NewFile::afterTakingPlace = [&] { renameOver(page, "<P>Second save</P>"); };
        RecordingReporter reporter;
        QCOMPARE(ChangeTagCaseInPlace(page, CaseMode::Lower, reporter), ConversionOutcome::NotConverted);
        QCOMPARE(reporter.reports.size(), qsizetype(1));
        const QString changed =
            QStringLiteral("\"%1\" changed while it was being converted; it was not written.").arg(page);
        if (!secondSave) {
            QCOMPARE(reporter.reports[0].description, changed);
            QCOMPARE(readFile(page), QByteArray("<P>First save</P>"));
            QCOMPARE(strayNames(root, {"page.htm"}), QStringList());
            return;
        }
        QCOMPARE(readFile(page), QByteArray("<P>Second save</P>"));
        const QStringList kept = strayNames(root, {"page.htm"});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readFile(root + "/" + kept[0]), QByteArray("<P>First save</P>"));
        QCOMPARE(reporter.reports[0].description,
                 changed +
                     QStringLiteral(" Another version saved meanwhile is kept as \"%1\".").arg(root + "/" + kept[0]));
    }

    // A folder that takes new names but lets none go (append-only) never gets a temporary name, which would stay
    // there for good: a new output goes in where it can be linked whole, a replacement is refused before any name is
    // made.
    void appendOnlyFolderGetsNoTemporaryNames_data() {
        QTest::addColumn<QString>("place");
        QTest::newRow("every ability") << fromHere;
        QTest::newRow("hidden names") << hiddenNames;
    }
    void appendOnlyFolderGetsNoTemporaryNames() {
        QFETCH(QString, place);
        if (!runningAsRoot())
            QSKIP("making a folder append-only needs root");
        const QString root = enter(place);
        writeFile(root + "/in/new.htm", "<P>new</P>");
        writeFile(root + "/in/old.htm", "<P>old</P>");
        writeFile(root + "/out/old.htm", "earlier output");
        const int folder = ::open(QFile::encodeName(root + "/out").constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(folder >= 0);
        int flags = 0;
        if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0 ||
            ::ioctl(folder, FS_IOC_SETFLAGS, &(flags |= FS_APPEND_FL)) != 0) {
            ::close(folder);
            QSKIP("this file system has no append-only folders");
        }
        const auto undo = qScopeGuard([&] {
            flags &= ~FS_APPEND_FL;
            ::ioctl(folder, FS_IOC_SETFLAGS, &flags);
            ::close(folder);
        });
        RecordingReporter reporter;
        const ConversionOutcome fresh = ChangeTagCase(root + "/in/new.htm", CaseMode::Lower, root + "/out", reporter);
        const ConversionOutcome replaced =
            ChangeTagCase(root + "/in/old.htm", CaseMode::Lower, root + "/out", reporter);
        QCOMPARE(replaced, ConversionOutcome::NotConverted);
        QCOMPARE(readFile(root + "/out/old.htm"), QByteArray("earlier output"));
        if (place == fromHere) {
            QCOMPARE(fresh, ConversionOutcome::Converted);
            QCOMPARE(readFile(root + "/out/new.htm"), QByteArray("<p>new</p>"));
        } else {
            QCOMPARE(fresh, ConversionOutcome::NotConverted);
        }
        const QString refused = QStringLiteral(": the folder \"%1/out\" takes new files but lets none be replaced or "
                                               "removed (it is append-only).")
                                    .arg(root);
        for (const auto& report : reporter.reports)
            QVERIFY2(report.description.endsWith(refused), qPrintable(report.description));
        QCOMPARE(strayNames(root + "/out", {"new.htm", "old.htm"}), QStringList());
    }

    // A new output is as private as its source, less the umask, as a copy by cp; a replaced one keeps its own bits.
    void newOutputsTakeTheSourcesPermissions_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<unsigned>("source");
        QTest::addColumn<unsigned>("umask");
        QTest::addColumn<unsigned>("expected");
        for (const QString& place : {fromHere, hiddenNames}) {
            QTest::newRow(qPrintable(place + ", private")) << place << 0600u << 022u << 0600u;
            QTest::newRow(qPrintable(place + ", shared")) << place << 0664u << 022u << 0644u;
            QTest::newRow(qPrintable(place + ", a script")) << place << 0755u << 077u << 0700u;
        }
    }
    void newOutputsTakeTheSourcesPermissions() {
        QFETCH(QString, place);
        QFETCH(unsigned, source);
        QFETCH(unsigned, umask);
        QFETCH(unsigned, expected);
        const QString root = enter(place);
        writeFile(root + "/in/page.htm", "<P>x</P>");
        QVERIFY(::chmod(QFile::encodeName(root + "/in/page.htm").constData(), mode_t(source)) == 0);
        writeFile(root + "/out/old.htm", "<P>y</P>");
        writeFile(root + "/in/old.htm", "<P>y</P>");
        QVERIFY(::chmod(QFile::encodeName(root + "/out/old.htm").constData(), 0640) == 0);
        const mode_t before = ::umask(mode_t(umask));
        const auto restore = qScopeGuard([before] { ::umask(before); });
        RecordingReporter reporter;
        QCOMPARE(ChangeTagCase(root + "/in/page.htm", CaseMode::Lower, root + "/out", reporter),
                 ConversionOutcome::Converted);
        QCOMPARE(ChangeTagCase(root + "/in/old.htm", CaseMode::Lower, root + "/out", reporter),
                 ConversionOutcome::Converted);
        QCOMPARE(permissionsOf(root + "/out/page.htm"), expected);
        QCOMPARE(permissionsOf(root + "/out/old.htm"), 0640u);
    }

    // A folder swapped for a link during a run, just after the read that comes before it is used: below the folders
    // the user named nothing is reached through the link, so nothing outside them is read or written. A swapped
    // folder the user named is kept by the handle opened at the start (the file lands in the moved folder); one below
    // is refused and reported. Two jobs, site/d0/a.htm and site/d1/b.htm, the second's folders at stake.
    void foldersSwappedForLinksAreNotFollowed_data() {
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<QString>("swapped");   // below the case's folder
        QTest::addColumn<QString>("afterRead"); // of which source the swap comes
        QTest::addColumn<QString>("landsIn");   // where b.htm's conversion goes; "": refused
        const struct {
            const char* name;
            bool inPlace;
            const char* swapped;
            const char* afterRead;
            const char* landsIn;
        } rows[] = {
            {"keep-tree, output root", false, "out", "a.htm", "out.moved/d1"},
            {"keep-tree, output subfolder", false, "out/d1", "b.htm", ""},
            {"keep-tree, source subfolder", false, "site/d1", "a.htm", ""},
            {"keep-tree, source root", false, "site", "a.htm", "out/d1"},
            {"in place, source subfolder", true, "site/d1", "a.htm", ""},
            {"in place, source root", true, "site", "a.htm", "site.moved/d1"},
            {"in place, the file's own folder after its read", true, "site/d1", "b.htm", "site/d1.moved"},
        };
        for (const auto& row : rows) {
            for (const bool stepByStep : {false, true})
                QTest::newRow(qPrintable(QString::fromLatin1(row.name) + (stepByStep ? ", step by step" : "")))
                    << row.inPlace << QString::fromLatin1(row.swapped) << QString::fromLatin1(row.afterRead)
                    << QString::fromLatin1(row.landsIn);
        }
    }
    void foldersSwappedForLinksAreNotFollowed() {
        QFETCH(bool, inPlace);
        QFETCH(QString, swapped);
        QFETCH(QString, afterRead);
        QFETCH(QString, landsIn);
        OutputFolder::stepByStepForTests = QString::fromLatin1(QTest::currentDataTag()).endsWith("step by step");
        const QString root = enter(fromHere);
        writeFile(root + "/site/d0/a.htm", "<P>a</P>");
        writeFile(root + "/site/d1/b.htm", "<P>b</P>");
        // The private folder the link leads to, shaped like each folder swapped so that a followed link finds its way.
        writeFile(root + "/victim/b.htm", "<P>private</P>");
        writeFile(root + "/victim/d1/b.htm", "<P>private</P>");
        writeFile(root + "/victim/d0/a.htm", "<P>private</P>");
        const QMap<QString, QByteArray> victim = treeContents(root + "/victim");
        const QString out = root + "/out";
        const QString site = root + "/site";
        QVERIFY(QDir().mkpath(out));
        for (const QString& folder : {"d0", "d1"})
            QCOMPARE(makeFoldersBelow(out, folder, site, "could not make"), std::nullopt);

        const NamedFolders named{site + "/", inPlace ? QString() : out};
        const std::vector<BatchJob> jobs{{site + "/d0/a.htm", inPlace ? site + "/d0" : out + "/d0", named},
                                         {site + "/d1/b.htm", inPlace ? site + "/d1" : out + "/d1", named}};
        bool swappedOnce = false;
        SourceFile::afterRead = [&](const QString& path) {
            if (!swappedOnce && path.endsWith("/" + afterRead)) {
                swappedOnce = true;
                const QString target = root + "/victim" + (swapped.count('/') ? "/" + FileNameOf(swapped) : "");
                swapForLink(root + "/" + swapped, target);
            }
        };
        BatchRequest request;
        request.mode = CaseMode::Lower;
        request.inPlace = inPlace;
        std::vector<BatchResult> results(jobs.size());
        RunBatch(jobs, request, [&](std::size_t i, BatchResult& result) { results[i] = std::move(result); });
        QVERIFY(swappedOnce);

        QCOMPARE(treeContents(root + "/victim"), victim);
        QCOMPARE(results[0].outcome, ConversionOutcome::Converted);
        if (landsIn.isEmpty()) {
            QCOMPARE(results[1].outcome, ConversionOutcome::NotConverted);
            QCOMPARE(results[1].reports.size(), std::size_t(1));
            QVERIFY2(results[1].reports[0].description.contains("symbolic link"),
                     qPrintable(results[1].reports[0].description));
        } else {
            QCOMPARE(results[1].outcome, ConversionOutcome::Converted);
            QCOMPARE(readFile(root + "/" + landsIn + "/b.htm"), QByteArray("<p>b</p>"));
        }
    }

    // New folders of an output tree are as private as the source folders they stand for, less the umask, as cp -r
    // makes them; the owner keeps the right to write the outputs into them.
    void newFoldersTakeTheirSourceFoldersPermissions_data() {
        QTest::addColumn<unsigned>("source");
        QTest::addColumn<unsigned>("umask");
        QTest::addColumn<unsigned>("expected");
        QTest::newRow("private") << 0700u << 022u << 0700u;
        QTest::newRow("group") << 0750u << 022u << 0750u;
        QTest::newRow("shared, strict umask") << 0777u << 077u << 0700u;
        QTest::newRow("read-only") << 0555u << 022u << 0755u;
    }
    void newFoldersTakeTheirSourceFoldersPermissions() {
        QFETCH(unsigned, source);
        QFETCH(unsigned, umask);
        QFETCH(unsigned, expected);
        const QString root = enter(fromHere);
        writeFile(root + "/site/a/b/page.htm", "x");
        QVERIFY(QDir().mkpath(root + "/out/a"));
        QVERIFY(::chmod(QFile::encodeName(root + "/out/a").constData(), 0751) == 0);
        for (const QString& folder : {"/site/a/b", "/site/a"})
            QVERIFY(::chmod(QFile::encodeName(root + folder).constData(), mode_t(source)) == 0);
        const mode_t before = ::umask(mode_t(umask));
        const auto restore = qScopeGuard([&] {
            ::umask(before);
            for (const QString& folder : {"/site/a", "/site/a/b"})
                ::chmod(QFile::encodeName(root + folder).constData(), 0755);
        });
        QCOMPARE(makeFoldersBelow(root + "/out", "a/b", root + "/site", "could not make"), std::nullopt);
        QCOMPARE(permissionsOf(root + "/out/a/b"), expected);
        QCOMPARE(permissionsOf(root + "/out/a"), 0751u); // there already
    }
};

QTEST_GUILESS_MAIN(FilesTest)
#include "tst_files.moc"
