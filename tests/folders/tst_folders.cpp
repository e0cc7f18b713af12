/*
 * Tests for the folder walk, the file listing and the name rules. Each test builds a small tree in
 * a temporary folder with makeTree, symbolic links, hard links, a named pipe, permission changes
 * or a mount. It then runs GetSubDirectories2016 (mostly through the local scan helper),
 * FolderScan, HtmlFilesInTree, FilesInTree, FilesInDroppedFolder or ListFolderFiles, and compares
 * the result as paths relative to the temporary root. Many tests pass a yield callback that counts
 * its calls and, at a chosen count, removes a folder, swaps a folder for a link or throws Failure;
 * the yield numbering in the comments tells which moment of the walk each count hits. A
 * RecordingReporter gathers reports, and most tests require it to stay empty, printing it with
 * describe when it does not.
 */
#include "common/failure.h"
#include "common/fileattributes.h"
#include "common/platform.h"
#include "fakeprompts.h"
#include "files/outputfolder.h"
#include "folders/addfolder.h"
#include "folders/directory.h"
#include "folders/filetree.h"
#include "folders/folderscan.h"
#include "folders/htmlfiles.h"
#include "folders/wildcard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "mountedimage.h"
#include "testfiles.h"
#include "unprivileged.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns a QString path into the byte form the POSIX calls below take, through QFile::encodeName.
QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// The target is stored verbatim, so a relative target such as "real" resolves against the link's
// own folder, not against root. QVERIFY2 inside this helper only returns from the helper when it
// fails.
void makeLink(const QString& root, const QByteArray& link, const QByteArray& target) {
    const QByteArray path = native(root) + '/' + link;
    QVERIFY2(::symlink(target.constData(), path.constData()) == 0, path.constData());
}

// Only paths starting with root plus a slash lose that prefix; any other path passes through
// whole, so a stray path still shows in a failed comparison. Example: with root "/tmp/x",
// "/tmp/x/A/B/" becomes "A/B/", while "/tmp/xy/A" stays as it is.
QStringList relativeTo(const QString& root, const QStringList& paths) {
    QStringList relative;
    for (const QString& path : paths)
        relative.append(path.startsWith(root + QLatin1Char('/')) ? path.mid(root.size() + 1) : path);
    return relative;
}

// The scan of one starting folder, as paths relative to root.
QStringList scan(const QString& root, const QString& start, RecordingReporter& reporter, bool recurse = true,
                 const std::function<void()>& yield = {}) {
    // The list starts with the one folder and GetSubDirectories2016 changes it in place. Tests
    // below show the start can come back as given, without a trailing slash, or be dropped
    // altogether when it is unreadable or vanishes.
    QStringList folders{root + QLatin1Char('/') + start};
    GetSubDirectories2016(folders, recurse, reporter, yield);
    return relativeTo(root, folders);
}

// The swap tests' tree: site/d1/d2 holds a page, and victim, shaped alike, a private one.
void makeSwapTree(const QString& root) {
    // Entries ending in "/" are made as folders and the others as files. The "~b.htm" in d1 is
    // what FilesInTree reports as a skip, which gives the command-line test its moment to swap.
    makeTree(root, {"site/", "site/a.htm", "site/d1/", "site/d1/~b.htm", "site/d1/d2/", "site/d1/d2/mine.htm",
                    "victim/", "victim/d2/", "victim/d2/private.htm"});
}

// Another program moves site/d1 aside and puts a link to victim in its place.
void swapForVictim(const QString& root) {
    // The link takes d1's old name and its target is absolute, so anything that reopens site/d1 by
    // path after the swap reaches victim/d2/private.htm.
    QVERIFY(QDir(root).rename(QStringLiteral("site/d1"), QStringLiteral("site/d1.moved")));
    makeLink(root, "site/d1", native(root + QStringLiteral("/victim")));
}

// One line per report, giving location, step and description, used as the failure message wherever
// the reporter must stay empty.
QString describe(const RecordingReporter& reporter) {
    QStringList lines;
    for (const auto& report : reporter.reports)
        lines.append(QStringLiteral("%1 %2: %3").arg(report.location).arg(report.step).arg(report.description));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Each private slot is one test; a slot ending in _data fills the rows for the slot of the same
// name, which reads them with QFETCH.
class TestFolders : public QObject {
    Q_OBJECT
private slots:
    void scanOrder_data();
    void scanOrder();
    void oneLevelWithoutRecursion();
    void skippedNames_data();
    void skippedNames();
    void namesThatAreNotUtf8AreWalked();
    void linkedFoldersAreNotEntered();
    void linkCyclesEnd();
    void walksEnterNoFolderSwappedForALink_data();
    void walksEnterNoFolderSwappedForALink();
    void unreadableFoldersAreRemoved();
    void vanishingFolder_data();
    void vanishingFolder();
    void failureModes_data();
    void failureModes();
    void failureAfterFirstSubfolderKeepsIt();
    void deepTreeDownToThePathLimit();
    void hiddenSystemFolders_data();
    void hiddenSystemFolders();
    void rootFolderIsEntered();
    void enteredAttributes_data();
    void enteredAttributes();
    void yieldsWhileScanning();

    void filesOfFoldersTheScanLeftUnread();
    void droppedFolderGivesEveryFileButPlainHiddenOnes();

    void scannedFilesAreTheListing_data();
    void scannedFilesAreTheListing();
    void scannedSerialsAreTheFilesOwn_data();
    void scannedSerialsAreTheFilesOwn();
    void listBounds_data();
    void listBounds();
    void listHtmPattern();
    void listOrder();
    void arrayOutsideBoundsFails();
    void wildcard_data();
    void wildcard();
    void isExistingFile_data();
    void isExistingFile();
    void unsupportedCharacters_data();
    void unsupportedCharacters();
    void fileNameDecoding_data();
    void fileNameDecoding();
};

// A folder the scan keeps without reading it whole is listed on its own: here the scan gives up on A when a yield
// fails while its subfolders are read.
void TestFolders::filesOfFoldersTheScanLeftUnread() {
    // A holds one page, one "~" page, one text file and a subfolder X with a page. The yield
    // throws on its second call.
    QTemporaryDir root;
    makeTree(root.path(), {"A/", "A/a.htm", "A/~b.htm", "A/c.txt", "A/X/", "A/X/d.htm"});
    int yields = 0;
    RecordingReporter reporter;
    const QStringList files = HtmlFilesInTree(root.filePath(QStringLiteral("A")), QStringLiteral("htm"), reporter, [&] {
        if (++yields == 2)
            throw Failure(QStringLiteral("Interrupted."));
    });
    // Only A/a.htm remains: the "~" name and the text file are left out, and X/d.htm is never
    // reached because the walk gave up on A's subfolders.
    QCOMPARE(relativeTo(root.path(), files), QStringList{"A/a.htm"});
    // A failure at this point of the walk is not reported, matching the "while reading subfolders"
    // row of failureModes.
    QVERIFY2(reporter.reports.isEmpty(), qPrintable(describe(reporter)));
}

// The drop shares the add-folder walk; it keeps every file type and leaves out "~" names and plain hidden files.
void TestFolders::droppedFolderGivesEveryFileButPlainHiddenOnes() {
    QTemporaryDir root;
    makeTree(root.path(),
             {"A/", "A/a.htm", "A/~b.htm", "A/c.png", "A/.hidden", "A/X/", "A/X/d.txt", "A/.dot/", "A/.dot/e.htm"});
    RecordingReporter reporter;
    // The Procedure carries the reporter and a location prefix; FilesInDroppedFolder returns a
    // result whose paths member is compared.
    Procedure p(reporter, QStringLiteral("in test "));
    const QStringList files = FilesInDroppedFolder(root.filePath(QStringLiteral("A")), p, {}).paths;
    // A's own files come before those of its subfolders. The plain hidden file .hidden is left
    // out, while e.htm inside the hidden folder .dot is kept, as is every file type such as png
    // and txt.
    QCOMPARE(relativeTo(root.path(), files), (QStringList{"A/a.htm", "A/c.png", "A/.dot/e.htm", "A/X/d.txt"}));
    QVERIFY2(reporter.reports.isEmpty(), qPrintable(describe(reporter)));
}

void TestFolders::scannedFilesAreTheListing_data() {
    QTest::addColumn<QString>("pattern");
    // Each pattern runs the same tree. The "htm" row also covers b.HTML, which the wildcard rules
    // match through the longer-extension form.
    QTest::newRow("everything") << "*.*";
    QTest::newRow("htm finds html") << "*.htm";
    QTest::newRow("txt") << "*.txt";
    QTest::newRow("no match") << "*.zzz";
}

// Names the scan collects while it reads each folder are exactly what listing that folder afterwards gives.
void TestFolders::scannedFilesAreTheListing() {
    QFETCH(QString, pattern);
    QTemporaryDir root;
    makeTree(root.path(),
             {"A/", "A/b.HTML", "A/a.htm", "A/~c.htm", "A/.hidden.htm", "A/notes.txt", "A/plain", "A/sub/",
              "A/sub/d.htm", "A/sub/deeper/", "A/sub/deeper/e.TXT", "A/empty/", "A/real/", "A/real/r.htm"});
    // A link to a file, a dangling link and a link to a folder, all carrying matching names, so
    // the scan and the listing must agree on each kind.
    makeLink(root.path(), "A/linked.htm", "a.htm");
    makeLink(root.path(), "A/dangling.htm", "nowhere");
    makeLink(root.path(), "A/folderlink.htm", "real");
    // A named pipe whose name matches the pattern; the test only demands that the scan and the
    // listing treat it alike.
    QVERIFY(::mkfifo(native(root.filePath("A/pipe.htm")).constData(), 0644) == 0);

    RecordingReporter reporter;
    QStringList folders{root.filePath(QStringLiteral("A/"))};
    FolderScan scan(FileNameRule::wildcard(pattern, true));
    scan.run(folders, true, reporter, {});
    // Five folders are found: A, sub, sub/deeper, empty and real. folderlink.htm is a link and is
    // not entered, and .hidden.htm is a file.
    QCOMPARE(folders.size(), 5);
    for (qsizetype i = 0; i < folders.size(); ++i)
        QCOMPARE(scan.filesAt(i).names, ListFolderFiles(folders.at(i).chopped(1), pattern).names());
    QVERIFY(reporter.reports.isEmpty());
}

void TestFolders::scannedSerialsAreTheFilesOwn_data() {
    QTest::addColumn<QString>("place");
    QTest::newRow("here") << "here";
    QTest::newRow("listing numbers differ") << "numbers differ";
    QTest::newRow("exFAT drive") << "exFAT";
    QTest::newRow("FAT drive") << "FAT";
    QTest::newRow("a file mounted over an entry") << "bind mount";
}

// The window tells files apart by the serials the scan gives: each must be the one a stat of the file's path gives,
// or a file added by folder and again by name would be listed twice. Where the listing's numbers are not the inode
// numbers (the switch, and the FUSE drivers, which number entries their own way) the scan must look each file up.
void TestFolders::scannedSerialsAreTheFilesOwn() {
    QFETCH(QString, place);
    QTemporaryDir here;
    std::unique_ptr<MountedImage> drive;
    // For the two image rows a file-system image is mounted; if that cannot be done here, the row
    // is skipped with the reason the image gives.
    if (place == QLatin1String("exFAT") || place == QLatin1String("FAT")) {
        drive = std::make_unique<MountedImage>(place == QLatin1String("exFAT") ? MountedImage::Kind::ExFat
                                                                               : MountedImage::Kind::Fat);
        if (!drive->isMounted())
            QSKIP(qPrintable(drive->whyNot()));
    }
    const QString root = drive ? drive->path() : here.path();
    // A static switch makes Directory act as if the listing's numbers were not the files' own. The
    // scope guard puts it back even when a check fails, so later tests see the default.
    Directory::listedNumbersDifferForTests = place == QLatin1String("numbers differ");
    const auto reset = qScopeGuard([] { Directory::listedNumbersDifferForTests = false; });

    makeTree(root, {"A/", "A/b.htm", "A/c.htm", "A/d.txt", "A/sub/", "A/sub/e.htm", "A/sub/f.htm"});
    // Links are made only in the temporary folder, not on the image drives.
    if (!drive) {
        // A link listed before every plain file leaves the check to a later one; the hard link's twin lies elsewhere.
        makeLink(root, "A/0link.htm", "sub/e.htm");
        // sub/twin.htm is a hard link to b.htm, so both entries must report the serial that a stat
        // of their own path gives.
        QVERIFY(::link(native(root + "/A/b.htm").constData(), native(root + "/A/sub/twin.htm").constData()) == 0);
    }
    // The listing gives the hidden file's number for an entry a file is mounted over; among twenty files the folder's
    // check seldom falls on that one, so only knowing the folder holds a mount point tells.
    std::optional<QString> mounted;
    // The guard is set up before anything is mounted, so a skip or a failed check after the mount
    // still unmounts.
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {*mounted});
    });
    if (place == QLatin1String("bind mount")) {
        // Twenty files give the folder enough entries that a single sampled check is unlikely to
        // land on the one covered by the mount.
        for (int i = 0; i < 20; ++i)
            makeTree(root, {QStringLiteral("A/m%1.htm").arg(i)});
        makeTree(root, {"elsewhere.htm"});
        const QString over = root + QStringLiteral("/A/m7.htm");
        // A bind mount of elsewhere.htm over A/m7.htm; without the right to mount, the row is
        // skipped.
        if (QProcess::execute(QStringLiteral("mount"), {"--bind", root + "/elsewhere.htm", over}) != 0)
            QSKIP("files cannot be mounted here (mount --bind needs root)");
        mounted = over;
    }
    RecordingReporter reporter;
    QStringList folders{root + QStringLiteral("/A/")};
    FolderScan scan(FileNameRule::wildcard(QStringLiteral("*.*"), false));
    scan.run(folders, true, reporter, {});
    QVERIFY2(reporter.reports.isEmpty(), qPrintable(describe(reporter)));
    qsizetype files = 0;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const FolderFiles found = scan.filesAt(i);
        // serials runs parallel to names: one optional serial per listed name.
        QCOMPARE(found.serials.size(), std::size_t(found.names.size()));
        for (qsizetype k = 0; k < found.names.size(); ++k) {
            const QString path = folders.at(i) + found.names.at(k);
            const std::optional<FileSerial>& serial = found.serials[std::size_t(k)];
#ifdef ORVALUNE_PORTABLE_READER
            // In this build the scan gives no serials at all.
            QVERIFY2(!serial, qPrintable(path)); // its callers look the file up by its path
#else
            const std::optional<FileIdentity> stat = linkedFileIdentity(path);
            // Every serial must be present and equal to the serial from the identity lookup of the
            // same path, including the link and the hard-link twin.
            QVERIFY2(serial && stat && *serial == stat->serial(), qPrintable(path));
#endif
            ++files;
        }
    }
    // Image drives: b, c, d, e and f make 5. Here: those five plus 0link.htm and sub/twin.htm make
    // 7. With the mount, the 20 m-files are added for 27; elsewhere.htm lies outside A and is not
    // counted.
    QCOMPARE(files, drive ? 5 : mounted ? 27 : 7);
}

void TestFolders::scanOrder_data() {
    QTest::addColumn<QList<QByteArray>>("tree");
    QTest::addColumn<QStringList>("expected");

    // The expected lists give the walk's order: level by level, each parent's subfolders sorted
    // without regard to case, and the levels grouped by parent. In "grouped by parent", X's
    // children P and R come before Y's child Q, and Z comes last, one level deeper.
    QTest::newRow("no subfolders") << QList<QByteArray>{"A/", "A/page.htm"} << QStringList{"A/"};
    QTest::newRow("chain") << QList<QByteArray>{"A/", "A/B/", "A/B/C/"} << QStringList{"A/", "A/B/", "A/B/C/"};
    QTest::newRow("level by level") << QList<QByteArray>{"A/", "A/Y/", "A/X/", "A/X/P/"}
                                    << QStringList{"A/", "A/X/", "A/Y/", "A/X/P/"};
    QTest::newRow("grouped by parent") << QList<QByteArray>{"A/",     "A/X/",   "A/Y/",    "A/X/P/",
                                                            "A/Y/Q/", "A/X/R/", "A/Y/Q/Z/"}
                                       << QStringList{"A/", "A/X/", "A/Y/", "A/X/P/", "A/X/R/", "A/Y/Q/", "A/Y/Q/Z/"};
    QTest::newRow("sorted without regard to case") << QList<QByteArray>{"A/", "A/b/", "A/C/", "A/a/", "A/B2/"}
                                                   << QStringList{"A/", "A/a/", "A/b/", "A/B2/", "A/C/"};
    QTest::newRow("hidden folder entered")
        << QList<QByteArray>{"A/", "A/.git/", "A/.git/objects/"} << QStringList{"A/", "A/.git/", "A/.git/objects/"};
    QTest::newRow("files are not folders")
        << QList<QByteArray>{"A/", "A/index.html", "A/B/", "A/B/c.htm"} << QStringList{"A/", "A/B/"};
    QTest::newRow("any script") << QList<QByteArray>{"A/", "A/Документы/", "A/Документы/写真/", "A/café/"}
                                << QStringList{"A/", "A/café/", "A/Документы/", "A/Документы/写真/"};
}

void TestFolders::scanOrder() {
    QFETCH(QList<QByteArray>, tree);
    QFETCH(QStringList, expected);
    QTemporaryDir root;
    // The byte names are turned into TreeEntry values for makeTree.
    makeTree(root.path(), QList<TreeEntry>(tree.cbegin(), tree.cend()));
    RecordingReporter reporter;
    QCOMPARE(scan(root.path(), QStringLiteral("A/"), reporter), expected);
    QVERIFY2(reporter.reports.isEmpty(), qPrintable(describe(reporter)));
}

void TestFolders::oneLevelWithoutRecursion() {
    QTemporaryDir root;
    makeTree(root.path(), {"A/", "A/X/", "A/Y/", "A/X/P/"});
    RecordingReporter reporter;
    // Without recursion only A's direct subfolders are added, so X/P is not found.
    QCOMPARE(scan(root.path(), QStringLiteral("A/"), reporter, false), (QStringList{"A/", "A/X/", "A/Y/"}));
    // A starting folder without the trailing separator still gives well-formed paths.
    QCOMPARE(scan(root.path(), QStringLiteral("A"), reporter), (QStringList{"A", "A/X/", "A/Y/", "A/X/P/"}));
}

void TestFolders::skippedNames_data() {
    QTest::addColumn<QByteArray>("name");
    // Control characters, DEL, the two C1 code points the rows name, and a question mark, which
    // are the same kinds HasUnsupportedCharacters flags below.
    QTest::newRow("control character") << QByteArray("tab\there");
    QTest::newRow("U+007F") << QByteArray("del\x7f");
    QTest::newRow("U+0085") << QByteArray("next\xc2\x85line");
    QTest::newRow("U+009F") << QByteArray("\xc2\x9f");
    QTest::newRow("question mark") << QByteArray("why?");
}

void TestFolders::skippedNames() {
    QFETCH(QByteArray, name);
    QTemporaryDir root;
    // Names that are no text cannot be removed through QDir.
    root.setAutoRemove(false);
    // The tree is removed with rm -rf once the test ends, since automatic removal is turned off
    // above.
    const auto cleanup = qScopeGuard([&] { QProcess::execute(QStringLiteral("rm"), {"-rf", root.path()}); });
    makeTree(root.path(), {"A/", "A/ok/", "A/" + name + "/", "A/" + name + "/inner/"});
    RecordingReporter reporter;
    // Neither listed nor entered: nothing below it is found.
    QCOMPARE(scan(root.path(), QStringLiteral("A/"), reporter), (QStringList{"A/", "A/ok/"}));
    // Skipping such a name raises no report.
    QVERIFY(reporter.reports.isEmpty());
}

// A name that is not UTF-8 is text that gives its bytes back: every walk enters such a folder and lists such a file
// like any other, so that the window and the command line convert it wherever it is found.
void TestFolders::namesThatAreNotUtf8AreWalked() {
    QTemporaryDir root;
    // removeTree clears the tree at the end, whatever its names.
    const auto cleanup = qScopeGuard([&] { removeTree(root.path()); });
    makeTree(root.path(), {"A/", QByteArray("A/latin1-\xe9t\xe9/\xff.htm"), QByteArray("A/\xed\xb2\x80/"),
                           QByteArray("A/\xc0\xaf/"), "A/caf\xef\xbf\xbd.htm"});
    // The expected strings are built from QChar escapes in the form decodeFileName gives for such
    // names, as the fileNameDecoding rows show.
    const QString latin = QStringLiteral("latin1-") + QChar(0xDCE9) + u't' + QChar(0xDCE9);
    const QString file = QString(QChar(0xDCFF)) + QStringLiteral(".htm");
    const QString cesu = QString(QChar(0xDCED)) + QChar(0xDCB2) + QChar(0xDC80);
    const QString overlong = QString(QChar(0xDCC0)) + QChar(0xDCAF);
    RecordingReporter reporter;
    // The folders appear under their escaped names, sorted like any others; the file caf….htm in A
    // is not a folder and does not appear.
    QCOMPARE(scan(root.path(), QStringLiteral("A/"), reporter),
             (QStringList{"A/", "A/" + latin + "/", "A/" + overlong + "/", "A/" + cesu + "/"}));
    QVERIFY2(reporter.reports.isEmpty(), qPrintable(describe(reporter)));
    QCOMPARE(ListFolderFiles(root.path() + "/A/" + latin, QStringLiteral("*.htm")).names(), QStringList{file});
    // FilesInTree runs with empty name and exclude rules, and its skip callback fails the test on
    // any skip, so every file must be listed: A's own file first, then the one in the escaped
    // folder.
    QCOMPARE(relativeTo(root.path(), FilesInTree(root.path() + "/A", FileNameRule({}), ExcludeRules({}, false),
                                                 [](const TreeSkip& skip) { QFAIL(qPrintable(skip.reason)); })),
             (QStringList{"A/caf\uFFFD.htm", "A/" + latin + "/" + file}));
}

void TestFolders::linkedFoldersAreNotEntered() {
    QTemporaryDir root;
    makeTree(root.path(), {"A/", "A/real/", "A/real/inner/", "elsewhere/", "elsewhere/far/"});
    // A link to a sibling folder, an absolute link leading out of the tree, and a dangling link;
    // none of them may be entered.
    makeLink(root.path(), "A/link", "real");
    makeLink(root.path(), "A/outside", native(root.path()) + "/elsewhere");
    makeLink(root.path(), "A/dangling", "gone");
    // L sits next to A at the root and leads to it, to test a starting folder that is itself a
    // link.
    makeLink(root.path(), "L", "A");
    RecordingReporter reporter;
    QCOMPARE(scan(root.path(), QStringLiteral("A/"), reporter), (QStringList{"A/", "A/real/", "A/real/inner/"}));
    // A folder the caller names is entered even when it is a link; what lies below is still judged as above.
    QCOMPARE(scan(root.path(), QStringLiteral("L/"), reporter), (QStringList{"L/", "L/real/", "L/real/inner/"}));
    QVERIFY(reporter.reports.isEmpty());
}

void TestFolders::linkCyclesEnd() {
    QTemporaryDir root;
    makeTree(root.path(), {"A/", "A/B/"});
    // Three links back up the tree (parent, self and absolute). Since links are never entered, the
    // walk ends with just A and B.
    makeLink(root.path(), "A/B/up", "..");
    makeLink(root.path(), "A/B/self", ".");
    makeLink(root.path(), "A/B/top", native(root.path()) + "/A");
    RecordingReporter reporter;
    QCOMPARE(scan(root.path(), QStringLiteral("A/"), reporter), (QStringList{"A/", "A/B/"}));
    QVERIFY(reporter.reports.isEmpty());
}

void TestFolders::walksEnterNoFolderSwappedForALink_data() {
    QTest::addColumn<bool>("window"); // else the command line's walk
    // The column picks the window's scan (HtmlFilesInTree) or the command line's walk
    // (FilesInTree).
    QTest::newRow("command line") << false;
    QTest::newRow("window") << true;
}

// A folder swapped for a link at the worst moment: site/d1 has been read as far as its subfolder d2, which is still
// to be opened. The walk reaches d2 from the first folder's handle, so it refuses the link instead of listing what it
// leads to. The command line's walk is caught by the skip of d1's backup; the window's scan by its yields: 1 site
// opened, 2 d1 seen, 3 site/d1 opened, 4 d2 seen, 5 site/d1/d2 opened.
void TestFolders::walksEnterNoFolderSwappedForALink() {
    QFETCH(bool, window);
#ifdef ORVALUNE_PORTABLE_READER
    // This build opens folders by path, so the refusal this test expects cannot be made.
    QSKIP("without handles each folder is looked up by its path again");
#endif
    QTemporaryDir root;
    makeSwapTree(root.path());
    const QString site = root.filePath(QStringLiteral("site"));
    const QStringList expected{site + QStringLiteral("/a.htm")};
    if (window) {
        int yields = 0;
        RecordingReporter reporter;
        const QStringList files = HtmlFilesInTree(site, QStringLiteral("htm"), reporter, [&] {
            // The fourth yield is "d2 seen": d1 is already open and d2 is still to be opened when
            // d1 is swapped.
            if (++yields == 4)
                swapForVictim(root.path());
        });
        // Makes sure the swap really took place before the walk ended.
        QVERIFY(yields >= 4);
        // Only a.htm remains: "~b.htm" is left out, and victim's private.htm never appears.
        QCOMPARE(files, expected);
        QVERIFY2(reporter.reports.isEmpty(), qPrintable(describe(reporter)));
        return;
    }
    QStringList skips;
    bool swapped = false;
    // The skip callback records each skip. The first skip of "~b.htm" triggers the single swap;
    // the flag keeps it from running twice.
    const QStringList files = FilesInTree(site, FileNameRule({}), ExcludeRules({}, false), [&](const TreeSkip& skip) {
        skips.append(skip.path);
        if (!swapped && skip.path.endsWith(QStringLiteral("~b.htm"))) {
            swapped = true;
            swapForVictim(root.path());
        }
    });
    QVERIFY(swapped);
    QCOMPARE(files, expected);
    // Exactly two skips: the "~" file, then d2 once the walk finds that it now leads somewhere
    // else.
    QCOMPARE(skips, (QStringList{site + QStringLiteral("/d1/~b.htm"), site + QStringLiteral("/d1/d2/")}));
}

void TestFolders::unreadableFoldersAreRemoved() {
    // Root ignores these permission bits, so the test runs again under an unprivileged account and
    // returns.
    if (runningAsRoot()) {
        runUnprivileged("unreadableFoldersAreRemoved");
        return;
    }
    QTemporaryDir root;
    makeTree(root.path(), {"A/", "A/N/", "A/N/below/", "A/W/", "A/X/", "A/X/inner/", "A/Y/", "A/Y/Z/", "S/"});
    // QVERIFY in the lambda fails the test but only returns from the lambda.
    const auto mode = [&](const char* folder, mode_t bits) {
        QVERIFY(::chmod(native(root.filePath(QString::fromLatin1(folder))).constData(), bits) == 0);
    };
    mode("A/X", 0);    // nothing allowed
    mode("A/W", 0333); // may not be read
    mode("A/N", 0444); // may be read, not searched: its names are seen, its subfolders cannot be examined
    mode("S", 0);

    RecordingReporter reporter;
    // Two unreadable neighbours in a row: the walk goes on with the entry after each.
    QCOMPARE(scan(root.path(), QStringLiteral("A/"), reporter), (QStringList{"A/", "A/N/", "A/Y/", "A/Y/Z/"}));
    // An unreadable starting folder is removed too, leaving an empty list with no report.
    QCOMPARE(scan(root.path(), QStringLiteral("S/"), reporter), QStringList{});
    QVERIFY2(reporter.reports.isEmpty(), qPrintable(describe(reporter)));
    // Listing files of an unreadable folder throws Failure, whereas a folder that does not exist
    // lists nothing (see listHtmPattern).
    QVERIFY_THROWS_EXCEPTION(Failure, ListFolderFiles(root.filePath(QStringLiteral("A/X")), QStringLiteral("*.*")));

    // The bits are restored so the temporary folder can be removed afterwards.
    for (const char* folder : {"A/X", "A/W", "A/N", "S"})
        mode(folder, 0755);
}

// Tree A/X/P, A/Y. Yields: 1 A opened, 2-3 its subfolders seen, 4 A/X opened, 5 P seen, 6 A/Y opened,
// 7 A/X/P opened, 8 A/X/P kept, 9 A/X kept, 10 A/Y kept.
void TestFolders::vanishingFolder_data() {
    // Each row removes one folder recursively at the given yield, and the expected list shows what
    // the walk keeps; no row may raise a report.
    QTest::addColumn<int>("atYield");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QStringList>("expected");

    // When the starting folder is gone as it is opened, nothing is kept, not even the start.
    QTest::newRow("starting folder, while it is opened") << 1 << "A" << QStringList{};
    QTest::newRow("after it was seen, before it is opened") << 2 << "A/X" << QStringList{"A/", "A/Y/"};
    QTest::newRow("first of its level, while opened") << 4 << "A/X" << QStringList{"A/", "A/Y/"};
    QTest::newRow("parent while its subfolders are read") << 5 << "A/X" << QStringList{"A/", "A/Y/"};
    QTest::newRow("later in its level, while opened") << 6 << "A/Y" << QStringList{"A/", "A/X/", "A/X/P/"};
    // Judged on what was read before the yield, so it is kept; a caller listing its files finds none.
    QTest::newRow("while kept") << 8 << "A/X/P" << QStringList{"A/", "A/X/", "A/Y/", "A/X/P/"};
    // Gone between being read and being kept: it is no folder any more, so it is not kept.
    QTest::newRow("before it is kept") << 7 << "A/Y" << QStringList{"A/", "A/X/", "A/X/P/"};
}

void TestFolders::vanishingFolder() {
    // Same tree and yield numbering as described above the rows.
    QFETCH(int, atYield);
    QFETCH(QString, removed);
    QFETCH(QStringList, expected);
    QTemporaryDir root;
    makeTree(root.path(), {"A/", "A/X/", "A/X/P/", "A/Y/"});
    int yields = 0;
    RecordingReporter reporter;
    const QStringList found = scan(root.path(), QStringLiteral("A/"), reporter, true, [&] {
        // Removal happens during the yield, so the walk sees the change before it carries on.
        if (++yields == atYield)
            QDir(root.filePath(removed)).removeRecursively();
    });
    QCOMPARE(found, expected);
    QVERIFY2(reporter.reports.isEmpty(), qPrintable(describe(reporter)));
}

void TestFolders::failureModes_data() {
    // Each row throws Failure at one yield; reportedSteps lists the step number of each report in
    // order, and an empty list means none.
    QTest::addColumn<int>("atYield");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QList<int>>("reportedSteps");
    const QStringList whole{"A/", "A/X/", "A/Y/", "A/X/P/"};
    // Before a level first reads subfolders, a failure is reported and the walk goes on with the next step.
    QTest::newRow("starting folder opened") << 1 << whole << QList<int>{114};
    QTest::newRow("first of a level opened") << 4 << whole << QList<int>{114};
    // From then on it is not reported; an entry failing for another reason than access or absence stays, and
    // keeps what it had found so far (here nothing: the first subfolder was being looked at).
    QTest::newRow("while reading subfolders") << 2 << QStringList{"A/"} << QList<int>{};
    QTest::newRow("later entry of a level") << 6 << whole << QList<int>{};
    // Yield 5 is P seen, so A/X keeps no subfolder and A/X/P is lost.
    QTest::newRow("later entry with subfolders") << 5 << QStringList{"A/", "A/X/", "A/Y/"} << QList<int>{};
    // Keeping the found folders reports again.
    QTest::newRow("while kept") << 9 << whole << QList<int>{156};
}

void TestFolders::failureModes() {
    QFETCH(int, atYield);
    QFETCH(QStringList, expected);
    QFETCH(QList<int>, reportedSteps);
    QTemporaryDir root;
    makeTree(root.path(), {"A/", "A/X/", "A/X/P/", "A/Y/"});
    int yields = 0;
    RecordingReporter reporter;
    const QStringList found = scan(root.path(), QStringLiteral("A/"), reporter, true, [&] {
        if (++yields == atYield)
            throw Failure(QStringLiteral("Interrupted."));
    });
    QCOMPARE(found, expected);
    // steps() gives the reports' step numbers in the order they were made.
    QCOMPARE(reporter.steps(), reportedSteps);
    for (const auto& report : reporter.reports) {
        // Every report carries the walk's fixed location prefix and the Failure's text.
        QCOMPARE(report.location, QStringLiteral("in KestrimoTitle2021/08/31.AddFolder.GetSubDirectories2016 "));
        QCOMPARE(report.description, QStringLiteral("Interrupted."));
    }
}

// The failure comes while the second subfolder is looked at; the first one (whichever the file system delivers
// first) stays found and is walked, the second is not.
void TestFolders::failureAfterFirstSubfolderKeepsIt() {
    QTemporaryDir root;
    makeTree(root.path(), {"A/", "A/X/", "A/X/P/", "A/Y/", "A/Y/Q/"});
    int yields = 0;
    RecordingReporter reporter;
    const QStringList found = scan(root.path(), QStringLiteral("A/"), reporter, true, [&] {
        // The third yield is the second subfolder seen; by then the first has been kept.
        if (++yields == 3)
            throw Failure(QStringLiteral("Interrupted."));
    });
    // Which subfolder survives depends on the order the file system delivers entries, so either
    // result passes, each with its own child.
    QVERIFY2(found == QStringList({"A/", "A/X/", "A/X/P/"}) || found == QStringList({"A/", "A/Y/", "A/Y/Q/"}),
             qPrintable(found.join(QLatin1Char(' '))));
    QVERIFY2(reporter.reports.isEmpty(), qPrintable(describe(reporter)));
}

void TestFolders::deepTreeDownToThePathLimit() {
    QTemporaryDir root;
    // Deeper than the path limit allows to name, so it is built and removed one folder at a time.
    constexpr int depth = 2100;
    // Each level is made and opened relative to the previous handle, so no full path is ever
    // passed to the system; if an open fails, the loop stops and the check below catches it.
    int fd = ::open(native(root.path()).constData(), O_DIRECTORY | O_RDONLY);
    for (int level = 0; level < depth && fd >= 0; ++level) {
        QVERIFY(::mkdirat(fd, "d", 0755) == 0);
        const int next = ::openat(fd, "d", O_DIRECTORY | O_RDONLY);
        ::close(fd);
        fd = next;
    }
    QVERIFY(fd >= 0);
    ::close(fd);
    // The temporary folder does not remove this tree itself; rm -rf does it when the test ends.
    root.setAutoRemove(false);
    const auto cleanup = qScopeGuard([&] { QProcess::execute(QStringLiteral("rm"), {"-rf", root.path()}); });

    RecordingReporter reporter;
    QStringList folders{root.path() + QLatin1Char('/')};
    GetSubDirectories2016(folders, true, reporter, {});
    QVERIFY2(reporter.reports.isEmpty(), qPrintable(describe(reporter)));

    // Every folder whose path fits is listed, in order, and none past the limit.
    const int fitting = int((Platform::pathLimit - 1 - folders.first().size()) / 2);
    // Ensures the walk went more than two thousand levels deep.
    QVERIFY(fitting > 2000);
    QCOMPARE(folders.size(), 1 + fitting);
    for (qsizetype i = 1; i < folders.size(); ++i)
        QCOMPARE(folders.at(i).size(), folders.first().size() + 2 * i);
    QVERIFY(folders.last().size() < Platform::pathLimit);
}

namespace {

using Attributes = QMap<QString, int>;

// Attribute values the scan is handed for folders relative to the root ("A", "A/S"), and folders it is told are
// roots; everything else as the file system says.
FolderFacts factsOf(const QString& root, const Attributes& attributes, const QStringList& roots = {}) {
    // Turns a scanned path into the key used in the map: it drops trailing slashes and the root
    // prefix, so "<root>/A/S/" becomes "A/S".
    const auto relative = [root](QString path) {
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        return path.mid(root.size() + 1);
    };
    FolderFacts facts;
    // The lambdas capture root, attributes and roots by value, so the facts stay valid after this
    // function returns. Folders that are not in the map get their real attributes from
    // FileAttributes.
    facts.attributes = [=](const QString& path) {
        const auto given = attributes.constFind(relative(path));
        return given != attributes.cend() ? std::optional<int>(*given) : FileAttributes(path);
    };
    facts.isRoot = [=](const QString& path) { return roots.contains(relative(path)); };
    return facts;
}

} // namespace

void TestFolders::hiddenSystemFolders_data() {
    QTest::addColumn<Attributes>("attributes");
    QTest::addColumn<QStringList>("roots");
    QTest::addColumn<QStringList>("expected");
    const QStringList whole{"A/", "A/S/", "A/T/", "A/S/in/", "A/T/in/"};
    const QStringList withoutS{"A/", "A/T/", "A/T/in/"};
    // Each row overrides the attribute value of one folder. "whole" means every folder is entered;
    // "withoutS" means A/S and everything below it are left out.
    QTest::newRow("hidden system folder") << Attributes{{"A/S", 22}} << QStringList() << withoutS;
    QTest::newRow("hidden system link") << Attributes{{"A/S", 1046}} << QStringList() << withoutS;
    QTest::newRow("one bit more is entered") << Attributes{{"A/S", 8214}} << QStringList() << whole;
    QTest::newRow("deeper down") << Attributes{{"A/S/in", 22}} << QStringList()
                                 << QStringList{"A/", "A/S/", "A/T/", "A/T/in/"};
    // The caller's own folder is never tested for keeping: it stays, unexpanded.
    QTest::newRow("starting folder") << Attributes{{"A", 22}} << QStringList() << QStringList{"A/"};
    // Marking the starting folder as a root lets it be expanded despite the value that keeps it
    // out in the row above.
    QTest::newRow("starting root") << Attributes{{"A", 22}} << QStringList{"A"} << whole;
    // A folder reported as a root is entered even with the value that keeps other folders out.
    QTest::newRow("root found below") << Attributes{{"A/S", 1046}} << QStringList{"A/S"} << whole;
}

void TestFolders::hiddenSystemFolders() {
    QFETCH(Attributes, attributes);
    QFETCH(QStringList, roots);
    QFETCH(QStringList, expected);
    QTemporaryDir root;
    makeTree(root.path(), {"A/", "A/S/", "A/S/in/", "A/T/", "A/T/in/"});
    RecordingReporter reporter;
    QStringList folders{root.filePath(QStringLiteral("A/"))};
    // The facts go in as the extra argument and replace the attribute and root lookups for this
    // walk.
    GetSubDirectories2016(folders, true, reporter, {}, factsOf(root.path(), attributes, roots));
    QCOMPARE(relativeTo(root.path(), folders), expected);
    QVERIFY2(reporter.reports.isEmpty(), qPrintable(describe(reporter)));
}

// The real root, handed the one value that would keep any other folder out.
void TestFolders::rootFolderIsEntered() {
    RecordingReporter reporter;
    // A walk without recursion of the real "/", with the override given only to "/" itself.
    QStringList folders{QStringLiteral("/")};
    FolderFacts facts;
    facts.attributes = [](const QString& path) {
        return path == QLatin1String("/") ? std::optional<int>(22) : FileAttributes(path);
    };
    GetSubDirectories2016(folders, false, reporter, {}, facts);
    QVERIFY(folders.size() > 1);
    QCOMPARE(folders.first(), QStringLiteral("/"));
    // Expects the usual top-level /usr folder to be found as a real folder.
    QVERIFY(folders.contains(QStringLiteral("/usr/")));
    const QFileInfoList top = QDir(QStringLiteral("/")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Top-level entries that are links must not be listed, even at the real root.
    for (const QFileInfo& entry : top) {
        if (entry.isSymLink())
            QVERIFY2(!folders.contains(entry.filePath() + QLatin1Char('/')), qPrintable(entry.filePath()));
    }
}

void TestFolders::enteredAttributes_data() {
    QTest::addColumn<bool>("root");
    QTest::addColumn<int>("attributes");
    QTest::addColumn<bool>("entered");
    // entersFolder is checked directly with the same values the walks above use. The root flag
    // lets values that keep any other folder out still be entered.
    QTest::newRow("plain folder") << false << 16 << true;
    QTest::newRow("hidden folder") << false << 18 << true;
    QTest::newRow("hidden system folder") << false << 22 << false;
    QTest::newRow("hidden system link") << false << 1046 << false;
    QTest::newRow("one more bit") << false << 8214 << true;
    QTest::newRow("hidden link") << false << 1042 << true;
    QTest::newRow("root, hidden system") << true << 22 << true;
    QTest::newRow("root, hidden system link") << true << 1046 << true;
}

void TestFolders::enteredAttributes() {
    QFETCH(bool, root);
    QFETCH(int, attributes);
    QFETCH(bool, entered);
    QCOMPARE(entersFolder(root, attributes), entered);
}

void TestFolders::yieldsWhileScanning() {
    QTemporaryDir root;
    makeTree(root.path(), {"A/", "A/X/", "A/X/P/", "A/Y/", "A/f.htm"});
    int yields = 0;
    RecordingReporter reporter;
    // The file A/f.htm adds no yields; only opening, seeing and keeping folders count.
    scan(root.path(), QStringLiteral("A/"), reporter, true, [&] { ++yields; });
    // Four folders opened, three subfolders seen, three found folders kept.
    QCOMPARE(yields, 10);
}

void TestFolders::listBounds_data() {
    QTest::addColumn<int>("matching");
    QTest::addColumn<bool>("trailingSeparator");
    // Each count runs once with the folder given with a trailing separator and once without.
    QTest::newRow("none") << 0 << true;
    QTest::newRow("none, bare folder") << 0 << false;
    QTest::newRow("101") << 101 << true;
    QTest::newRow("101, bare folder") << 101 << false;
}

void TestFolders::listBounds() {
    QFETCH(int, matching);
    QFETCH(bool, trailingSeparator);
    QTemporaryDir root;
    // notes.txt does not match, and sub.htm is a folder whose inner file is not listed, so only
    // the pages count.
    QList<QByteArray> tree{"notes.txt", "sub.htm/", "sub.htm/inner.htm"};
    for (int i = 1; i <= matching; ++i)
        tree.append(QStringLiteral("page%1.htm").arg(i, 3, 10, QLatin1Char('0')).toUtf8());
    makeTree(root.path(), QList<TreeEntry>(tree.cbegin(), tree.cend()));

    const FileNameArray names =
        ListFolderFiles(trailingSeparator ? root.path() + QLatin1Char('/') : root.path(), QStringLiteral("*.htm"));
    // The array is 1-based: lowerBound is 1 and upperBound is the count. An empty result gives 0
    // and 0, and at(0) then returns an empty string.
    QCOMPARE(names.lowerBound(), matching == 0 ? 0 : 1);
    QCOMPARE(names.upperBound(), matching);
    if (matching == 0) {
        QCOMPARE(names.at(0), QString());
    } else {
        QCOMPARE(names.at(1), QStringLiteral("page001.htm"));
        QCOMPARE(names.at(101), QStringLiteral("page101.htm"));
    }
}

void TestFolders::listHtmPattern() {
    QTemporaryDir root;
    makeTree(root.path(), {"a.htm", "b.html", "C.HTM", "~d.htm", "e.htmx", "f.txt", "g.htm.bak", "h.ht", "htm",
                           "folder.htm/", "target.txt"});
    makeLink(root.path(), "linked.htm", "target.txt");
    makeLink(root.path(), "dangling.htm", "gone.txt");
    makeLink(root.path(), "linkedfolder.htm", "folder.htm");
    // "*.htm" also takes b.html, C.HTM and e.htmx, plus the link to a file. It leaves out the
    // folder, the link to the folder, the dangling link, g.htm.bak, h.ht and the bare "htm".
    // Unlike the walks, the listing keeps "~d.htm".
    QCOMPARE(ListFolderFiles(root.path(), QStringLiteral("*.htm")).names(),
             (QStringList{"a.htm", "b.html", "C.HTM", "e.htmx", "linked.htm", "~d.htm"}));
    // Eleven for "*.*": the ten regular files plus linked.htm; folders and links that do not lead
    // to a file are left out.
    QCOMPARE(ListFolderFiles(root.path(), QStringLiteral("*.*")).upperBound(), 11);
    // A folder that does not exist lists nothing.
    QCOMPARE(ListFolderFiles(root.filePath(QStringLiteral("missing")), QStringLiteral("*.*")).upperBound(), 0);
    // A path that names a file rather than a folder lists nothing either.
    QCOMPARE(ListFolderFiles(root.filePath(QStringLiteral("f.txt")), QStringLiteral("*.*")).upperBound(), 0);
}

void TestFolders::listOrder() {
    QTemporaryDir root;
    makeTree(root.path(), {"b.htm", "A.htm", "a.htm", "C.htm", "_.htm", "10.htm", "9.htm", "é.htm"});
    // Names sort character by character without regard to case: "10" comes before "9", "_" before
    // the letters, and "A" before "a" where only case differs.
    QCOMPARE(ListFolderFiles(root.path(), QStringLiteral("*.htm")).names(),
             (QStringList{"10.htm", "9.htm", "_.htm", "A.htm", "a.htm", "b.htm", "C.htm", "é.htm"}));
}

void TestFolders::arrayOutsideBoundsFails() {
    const FileNameArray none;
    // An empty array has no valid index 1.
    QVERIFY_THROWS_EXCEPTION(Failure, none.at(1));
    const FileNameArray two(QStringList{"a", "b"});
    // Valid indices for two names are 1 and 2; 0 and 3 throw Failure.
    QCOMPARE(two.at(2), QStringLiteral("b"));
    QVERIFY_THROWS_EXCEPTION(Failure, two.at(0));
    QVERIFY_THROWS_EXCEPTION(Failure, two.at(3));
}

void TestFolders::wildcard_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");
    // The rows set out the matching rules. "*.*" takes any name, even one with no dot. Case is
    // ignored, beyond ASCII too. A three-character extension also matches longer extensions that
    // start with it, while extensions of other lengths match exactly. That short form holds only
    // for a bare "*." pattern ("prefix not short form"). "?" takes exactly one character, even one
    // outside the BMP. An empty pattern matches nothing.
    QTest::newRow("all") << "page.htm"
                         << "*.*" << true;
    QTest::newRow("all, no dot") << "README"
                                 << "*.*" << true;
    QTest::newRow("all, leading dot") << ".profile"
                                      << "*.*" << true;
    QTest::newRow("all, trailing dot") << "name."
                                       << "*.*" << true;
    QTest::newRow("star") << "anything"
                          << "*" << true;
    QTest::newRow("extension") << "page.htm"
                               << "*.htm" << true;
    QTest::newRow("case of name") << "PAGE.HTM"
                                  << "*.htm" << true;
    QTest::newRow("case of pattern") << "page.htm"
                                     << "*.HtM" << true;
    QTest::newRow("non-ASCII case") << "ÉTÉ.htm"
                                    << "été.*" << true;
    QTest::newRow("longer extension") << "page.html"
                                      << "*.htm" << true;
    QTest::newRow("longer extension, any case") << "PAGE.HTML"
                                                << "*.htm" << true;
    QTest::newRow("other extension") << "page.txt"
                                     << "*.htm" << false;
    QTest::newRow("shorter extension") << "page.ht"
                                       << "*.htm" << false;
    QTest::newRow("not the last extension") << "page.htm.bak"
                                            << "*.htm" << false;
    QTest::newRow("no extension") << "htm"
                                  << "*.htm" << false;
    QTest::newRow("four letters stay exact") << "page.html5"
                                             << "*.html" << false;
    QTest::newRow("four letters, exact") << "page.HTML"
                                         << "*.html" << true;
    QTest::newRow("two letters stay exact") << "notes.txt"
                                            << "*.tx" << false;
    QTest::newRow("digits count as letters") << "song.mp3x"
                                             << "*.mp3" << true;
    QTest::newRow("prefix not short form") << "page.html"
                                           << "p*.htm" << false;
    QTest::newRow("question mark") << "a1.htm"
                                   << "a?.htm" << true;
    QTest::newRow("question mark needs one") << "a.htm"
                                             << "a?.htm" << false;
    QTest::newRow("question mark, one character beyond BMP") << "😀.htm"
                                                             << "?.htm" << true;
    QTest::newRow("stem with dot-star") << "readme"
                                        << "readme.*" << true;
    QTest::newRow("stem with dot-star, other") << "readme2"
                                               << "readme.*" << false;
    QTest::newRow("backtracking") << "abcabcabd.txt"
                                  << "*abd.*" << true;
    // A pattern with many stars that cannot match must end with false.
    QTest::newRow("many stars") << "aaaaaaaaaaaaaaaaaaaaaaaaaaaaab"
                                << "*a*a*a*a*a*a*a*a*c" << false;
    QTest::newRow("literal") << "a.htm"
                             << "a.htm" << true;
    QTest::newRow("empty pattern") << "a.htm"
                                   << "" << false;
}

void TestFolders::wildcard() {
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    QFETCH(bool, matches);
    QCOMPARE(matchesWildcard(name, pattern), matches);
}

void TestFolders::isExistingFile_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("exists");
    // True only for files and links that lead to a file, even an empty unreadable one; folders,
    // paths ending in a separator, absent paths, dangling links and the empty path give false.
    QTest::newRow("file") << "f.htm" << true;
    QTest::newRow("empty file, no permissions") << "locked.htm" << true;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("folder with separator") << "folder/" << false;
    QTest::newRow("missing") << "missing.htm" << false;
    QTest::newRow("file with separator") << "f.htm/" << false;
    QTest::newRow("link to file") << "linked.htm" << true;
    QTest::newRow("link to folder") << "linkedfolder" << false;
    QTest::newRow("dangling link") << "dangling" << false;
    QTest::newRow("empty path") << "" << false;
}

void TestFolders::isExistingFile() {
    QFETCH(QString, path);
    QFETCH(bool, exists);
    QTemporaryDir root;
    makeTree(root.path(), {"f.htm", "locked.htm", "folder/"});
    // The file keeps no permission bits at all, so being counted as existing cannot depend on
    // reading it.
    QVERIFY(::chmod(native(root.filePath(QStringLiteral("locked.htm"))).constData(), 0) == 0);
    makeLink(root.path(), "linked.htm", "f.htm");
    makeLink(root.path(), "linkedfolder", "folder");
    makeLink(root.path(), "dangling", "gone");
    // The empty path is passed as it is, since joining it would name the root folder.
    QCOMPARE(IsExistingFile(path.isEmpty() ? path : root.path() + QLatin1Char('/') + path), exists);
}

void TestFolders::unsupportedCharacters_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unsupported");
    // Allowed: letters of any script, the no-break space, characters outside the BMP, U+FFFD, and
    // a low surrogate used as a byte escape. Flagged: "?", C0 and C1 controls, U+007F and lone
    // surrogates. Note that the escape 0xDCE9 passes while the lone low surrogate 0xDE00 does not.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("plain") << "Site 2021 (copy)" << false;
    QTest::newRow("space and tilde") << " ~" << false;
    QTest::newRow("Latin-1 letters") << "Größe à la carte" << false;
    QTest::newRow("no-break space") << QString(QChar(0xA0)) << false;
    QTest::newRow("Cyrillic") << "Документы" << false;
    QTest::newRow("Japanese") << "写真" << false;
    QTest::newRow("beyond the BMP") << "😀" << false;
    QTest::newRow("replacement character") << QString(QChar(0xFFFD)) << false;
    QTest::newRow("escaped byte of a name that is not UTF-8") << "caf" + QString(QChar(0xDCE9)) << false;
    QTest::newRow("question mark") << "why?" << true;
    QTest::newRow("NUL") << QString(QChar(0)) << true;
    QTest::newRow("tab") << "a\tb" << true;
    QTest::newRow("unit separator") << QString(QChar(0x1F)) << true;
    QTest::newRow("U+007F") << QString(QChar(0x7F)) << true;
    QTest::newRow("U+0080") << QString(QChar(0x80)) << true;
    QTest::newRow("U+009F") << QString(QChar(0x9F)) << true;
    QTest::newRow("lone high surrogate") << QStringLiteral("a") + QChar(0xD83D) << true;
    QTest::newRow("lone low surrogate") << QString(QChar(0xDE00)) + QStringLiteral("a") << true;
}

void TestFolders::unsupportedCharacters() {
    QFETCH(QString, name);
    QFETCH(bool, unsupported);
    QCOMPARE(HasUnsupportedCharacters(name), unsupported);
}

void TestFolders::fileNameDecoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");
    // decodeFileName returns an optional; every row here expects a value.
    QTest::newRow("ASCII") << QByteArray("page.htm") << true << "page.htm";
    QTest::newRow("two-byte") << QByteArray("caf\xc3\xa9") << true << "café";
    QTest::newRow("three-byte") << QByteArray("\xe5\x86\x99") << true << "写";
    QTest::newRow("four-byte") << QByteArray("\xf0\x9f\x98\x80") << true << "😀";
    // Linux names are bytes: one that is not UTF-8 keeps each such byte as an escape (common/filenames.h).
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9") << true << "caf" + QString(QChar(0xDCE9));
    // A multibyte sequence cut short is escaped byte by byte, not dropped.
    QTest::newRow("cut short") << QByteArray("\xe5\x86") << true << QString(QChar(0xDCE5)) + QChar(0xDC86);
}

void TestFolders::fileNameDecoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(QString, text);
    const std::optional<QString> decoded = decodeFileName(bytes);
    QCOMPARE(decoded.has_value(), valid);
    if (valid)
        QCOMPARE(*decoded, text);
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestFolders)
#include "tst_folders.moc"
