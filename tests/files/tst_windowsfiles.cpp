/*
 * Checks how the file classes behave on Windows, using real files inside a QTemporaryDir. init
 * gives every test function and data row its own subfolder, so no row sees another row's files.
 * Each test sets up an OutputFolder over that subfolder and writes bytes through a NewFile. It
 * then commits with create or replace, or opens a SourceFile, and inspects the result through
 * Win32 calls, the shared readFile, writeFile and namesInFolder helpers, and the hiddenTemporaries
 * scan. Expected failures are caught as Failure or ReadFailure, and their description text is
 * matched.
 */
#include "common/windowspaths.h"
#include "files/newfile.h"
#include "files/outputfolder.h"
#include "files/sourcefile.h"
#include "files/temporaries.h"
#include "folders/directory.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "testfiles.h"

#include <io.h>
#include <windows.h>

// The file layer on Windows itself: what the system's own rules add to the checks every platform runs.

namespace {

// Goes through longPath so that paths past the old length limit still resolve. On failure the call
// returns INVALID_FILE_ATTRIBUTES, which has every bit set, so a masked comparison against it is
// not zero.
DWORD attributesOf(const QString& path) {
    return ::GetFileAttributesW(WindowsPaths::longPath(path).c_str());
}

// Turns a byte view into NewFile::write's pointer-and-length form. A literal such as "x" passes
// one byte, because QByteArrayView leaves out the terminating zero.
void put(NewFile& file, QByteArrayView bytes) {
    file.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size()));
}

// Collects the names that carry the prefix these tests treat as a leftover temporary. An empty
// list after a commit or a failure shows that the temporary was removed.
QStringList hiddenTemporaries(const QString& folder) {
    QStringList found;
    for (const QString& name : namesInFolder(folder)) {
        if (name.startsWith(QLatin1String(".orvalune-")))
            found.append(name);
    }
    return found;
}

// Held open by "another program" as long as it lives, sharing what `share` lets through.
class HeldOpen {
public:
    // Opens an existing file for reading and writing with the given share mode. If the open fails,
    // the handle is INVALID_HANDLE_VALUE, which isOpen reports and the destructor skips.
    // FILE_SHARE_READ lets only readers in, and 0 denies every other open.
    HeldOpen(const QString& path, DWORD share)
        : m_handle(::CreateFileW(WindowsPaths::longPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                 OPEN_EXISTING, 0, nullptr)) {}
    ~HeldOpen() {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
    }
    bool isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

} // namespace

class WindowsFilesTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_here;
    QString m_folder;

private slots:
    // Joins the function name and the data tag with no separator and turns spaces into dashes, so
    // the "trailing dot" row gets "namesWindowsReadsOtherwiseAreRefusedtrailing-dot". The
    // QTemporaryDir removes it all when the test object goes away.
    void init() {
        m_folder = m_here.filePath(QString::fromLatin1(QTest::currentTestFunction()) +
                                   QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        QVERIFY(QDir().mkpath(m_folder));
    }

    // Each row pairs a name that Windows would not take literally with a word the failure
    // description must contain.
    void namesWindowsReadsOtherwiseAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("device") << "aux.htm"
                                << "device AUX";
        QTest::newRow("trailing dot") << "page.htm."
                                      << "ends in a dot";
        QTest::newRow("trailing space") << "page.htm "
                                        << "ends in a space";
        QTest::newRow("stream") << "page.htm:hidden"
                                << "stream";
    }
    void namesWindowsReadsOtherwiseAreRefused() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        OutputFolder folder(m_folder, QStringLiteral("open"));
        {
            // Bytes are written before create, so the refusal comes while a temporary already
            // exists. The count at the end shows that the temporary was removed.
            NewFile file(folder, QStringLiteral("Could not write"));
            put(file, "x");
            try {
                file.create(name);
                QFAIL("created");
            } catch (const Failure& failure) {
                QVERIFY2(failure.description().contains(reason), failure.what());
            }
        }
        try {
            // Reading the same name must be refused for the same reason as writing it.
            SourceFile source(m_folder + u'\\' + name);
            QFAIL("opened");
        } catch (const ReadFailure& failure) {
            QVERIFY2(failure.description().contains(reason), failure.what());
        }
        QCOMPARE(namesInFolder(m_folder).size(), 2); // "." and ".."
    }

    void fileInUseIsToldAndLeftWhole_data() {
        QTest::addColumn<bool>("backup");
        QTest::newRow("replaced") << false;
        QTest::newRow("with a backup") << true;
    }
    // Both rows hold page.htm open while replacing it, and the backup row also asks for
    // page.htm.bak to be replaced. The checks after the block show that neither file changed and
    // that no temporary was left behind.
    void fileInUseIsToldAndLeftWhole() {
        QFETCH(bool, backup);
        const QString path = m_folder + QStringLiteral("\\page.htm");
        writeFile(path, "<P>old</P>");
        writeFile(path + ".bak", "older");
        OutputFolder folder(m_folder, QStringLiteral("open"));
        {
            // An editor that lets others read the file, but neither rename nor remove it.
            const HeldOpen held(path, FILE_SHARE_READ);
            QVERIFY(held.isOpen());
            try {
                NewFile file(folder, QStringLiteral("Could not write \"page.htm\""));
                put(file, "<p>new</p>");
                NewFile::Replacement how;
                if (backup)
                    how.backupSuffix = QStringLiteral(".bak");
                file.replace(QStringLiteral("page.htm"), how);
                QFAIL("replaced");
            } catch (const Failure& failure) {
                // The whole description is compared, so the wording after the colon is part of
                // what this test pins down.
                QCOMPARE(failure.description(),
                         QStringLiteral("Could not write \"page.htm\": It is in use by another program."));
            }
        }
        QCOMPARE(readFile(path), "<P>old</P>");
        QCOMPARE(readFile(path + ".bak"), "older");
        QVERIFY(hiddenTemporaries(m_folder).isEmpty());

        // One that lets nobody read it.
        const HeldOpen held(path, 0);
        QVERIFY(held.isOpen());
        try {
            const SourceFile source(path);
            QFAIL("opened");
        } catch (const ReadFailure& failure) {
            QVERIFY2(failure.description().endsWith(QStringLiteral(": It is in use by another program.")),
                     failure.what());
        }
    }

    // The source is opened first so that its identity can go into the Replacement together with
    // ".bak". Afterwards the backup holds the old page and "older" is gone.
    void inPlaceWithBackupReplacesTheOldBackup() {
        const QString path = m_folder + QStringLiteral("\\page.htm");
        writeFile(path, "<P>old</P>");
        writeFile(path + ".bak", "older");
        const SourceFile source(path);
        OutputFolder folder(m_folder, QStringLiteral("open"));
        {
            NewFile file(folder, QStringLiteral("write"));
            put(file, "<p>new</p>");
            file.copyAttributesOf(QStringLiteral("page.htm"));
            file.replace(QStringLiteral("page.htm"), {source.identity(), QStringLiteral(".bak")});
        }
        QCOMPARE(readFile(path), "<p>new</p>");
        QCOMPARE(readFile(path + ".bak"), "<P>old</P>");
        QVERIFY(hiddenTemporaries(m_folder).isEmpty());
    }

    // Hidden, system and archive are set on the old file. Only hidden and system are compared
    // afterwards, so archive may change with the write.
    void replacedFileKeepsItsAttributes() {
        const QString path = m_folder + QStringLiteral("\\page.htm");
        writeFile(path, "<P>old</P>");
        QVERIFY(::SetFileAttributesW(WindowsPaths::longPath(path).c_str(),
                                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
        OutputFolder folder(m_folder, QStringLiteral("open"));
        {
            NewFile file(folder, QStringLiteral("write"));
            put(file, "<p>new</p>");
            file.copyAttributesOf(QStringLiteral("page.htm"));
            file.replace(QStringLiteral("page.htm"), {});
        }
        QCOMPARE(readFile(path), "<p>new</p>");
        QCOMPARE(attributesOf(path) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
                 DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

        // A new output is not hidden as its temporary was, and read-only when its source is.
        {
            // Permissions 0444 have no write bits, so the new file must come out read-only and not
            // hidden. mayWrite then reports false.
            NewFile file(folder, QStringLiteral("write"));
            put(file, "x");
            file.setPermissions(0444);
            file.create(QStringLiteral("new.htm"));
        }
        const DWORD made = attributesOf(m_folder + QStringLiteral("\\new.htm"));
        QCOMPARE(made & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), DWORD(FILE_ATTRIBUTE_READONLY));
        QVERIFY(!folder.mayWrite(QStringLiteral("new.htm")));
    }

    // Appends 17-character segments until the path reaches at least 300 characters, past the
    // classic 260-character MAX_PATH.
    void pathsLongerThanTheOldLimit() {
        QString deep = m_folder;
        while (deep.size() < 300)
            deep += QStringLiteral("\\abcdefghijklmnop");
        // The index stops at every backslash after the base folder and once at the end, so
        // deep.left(at) names one more directory each time. Parents are therefore created before
        // children.
        for (qsizetype at = m_folder.size() + 1; at <= deep.size(); ++at) {
            if (at == deep.size() || deep[at] == u'\\')
                QVERIFY(::CreateDirectoryW(WindowsPaths::longPath(deep.left(at)).c_str(), nullptr));
        }
        OutputFolder folder(deep, QStringLiteral("open"));
        {
            NewFile file(folder, QStringLiteral("write"));
            put(file, "deep");
            file.create(QStringLiteral("page.htm"));
        }
        const SourceFile source(deep + QStringLiteral("\\page.htm"));
        // A size of 4 shows that the four bytes of "deep" reached the file at the long path.
        QCOMPARE(source.identity().size, 4);
        QVERIFY(Directory::isExistingFile(deep + QStringLiteral("\\page.htm")));
    }

    // The descriptor comes from the C runtime. The write, seek and read back show that it works,
    // and after closing, the folder still holds only "." and "..".
    void namelessFileLeavesNothing() {
        const int fd = openNamelessFile(m_folder, QStringLiteral("keep"));
        QCOMPARE(::_write(fd, "abc", 3), 3);
        QCOMPARE(::_lseek(fd, 0, SEEK_SET), 0L);
        char back[3] = {};
        QCOMPARE(::_read(fd, back, 3), 3);
        QCOMPARE(QByteArrayView(back, 3), "abc");
        ::_close(fd);
        QCOMPARE(namesInFolder(m_folder).size(), 2);
    }

    void sameFileByVolumeAndIndex() {
        const QString path = m_folder + QStringLiteral("\\page.htm");
        writeFile(path, "x");
        // The extra ".\" and the change of case must not matter. Below, a second file with equal
        // contents must not match.
        QVERIFY(sameExistingFile(path, m_folder + QStringLiteral("\\.\\PAGE.HTM")));
        writeFile(path + "2", "x");
        QVERIFY(!sameExistingFile(path, path + "2"));
        const OutputFolder folder(m_folder, QStringLiteral("open"));
        // A trailing backslash on the folder path still gives the same key as the OutputFolder's.
        QCOMPARE(folderIdentityKey(m_folder + QStringLiteral("\\")), folder.identityKey());
    }
};

// Runs without a GUI application object, since the tests touch only files.
QTEST_GUILESS_MAIN(WindowsFilesTest)
#include "tst_windowsfiles.moc"
