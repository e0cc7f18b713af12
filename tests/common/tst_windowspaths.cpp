/*
 * Checks the Windows naming rules as string functions. nameProblem looks at one name and returns
 * an empty string when it passes, or a message that quotes the name and says what is wrong.
 * pathProblem splits a path into components and reports the first problem it finds.
 * extendedLengthPath adds the long-path prefix. Each data slot lists inputs with the expected
 * result, and its test slot compares the two.
 */
#include "common/windowspaths.h"

#include <QtTest>

// Windows' reading of names, checked here as plain strings, so that a fault shows without a Windows machine.
class TestWindowsPaths : public QObject {
    Q_OBJECT
private slots:
    void nameProblem_data();
    void nameProblem();
    void pathProblem_data();
    void pathProblem();
    void extendedLengthPath_data();
    void extendedLengthPath();
};

void TestWindowsPaths::nameProblem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem"); // a part of the message; empty for none
    QTest::newRow("plain") << "page.htm"
                           << "";
    QTest::newRow("several dots") << "a.b.htm"
                                  << "";
    QTest::newRow("leading dot") << ".hidden"
                                 << "";
    // ".." ends in a dot but gives no problem.
    QTest::newRow("dot folders") << ".."
                                 << "";
    QTest::newRow("device") << "CON"
                            << "device CON";
    // Devices match in any case and with anything after the first dot, and the message names the
    // device in capitals.
    QTest::newRow("device any case, extension") << "aux.htm"
                                                << "device AUX";
    QTest::newRow("device, two extensions") << "nul.tar.gz"
                                            << "device NUL";
    // A space before the dot still leaves the device name.
    QTest::newRow("device, space before dot") << "prn .htm"
                                              << "device PRN";
    QTest::newRow("port") << "com7.html"
                          << "device COM7";
    QTest::newRow("printer port") << "LPT9"
                                  << "device LPT9";
    // A superscript digit counts as a port number, and the message keeps it as written.
    QTest::newRow("superscript port") << "COM\u00b9.htm"
                                      << "device COM\u00b9";
    QTest::newRow("console input") << "conin$"
                                   << "device CONIN$";
    // Port numbers run from 1 to 9, so 0 and 10 give plain names.
    QTest::newRow("port zero") << "COM0.htm"
                               << "";
    QTest::newRow("port ten") << "LPT10"
                              << "";
    QTest::newRow("longer than a device") << "console.htm"
                                          << "";
    // Only the whole part before the first dot is compared, so a device name inside a longer name
    // passes.
    QTest::newRow("device inside") << "my-con.htm"
                                   << "";
    QTest::newRow("trailing dot") << "page."
                                  << "ends in a dot";
    QTest::newRow("trailing space") << "page.htm "
                                    << "ends in a space";
    // A trailing dot is reported instead of the device, so "con." gets the dot message.
    QTest::newRow("device with trailing dot") << "con."
                                              << "ends in a dot";
    // One colon marks a stream, and the message names the file it belongs to; two colons are
    // reported as a colon in the name.
    QTest::newRow("stream") << "a.htm:stream"
                            << "stream of \"a.htm\"";
    QTest::newRow("stream type") << "a.htm::$DATA"
                                 << "holds a colon";
}

void TestWindowsPaths::nameProblem() {
    QFETCH(QString, name);
    QFETCH(QString, problem);
    const QString found = WindowsPaths::nameProblem(name);
    // A problem must appear in the message together with the whole name in double quotes.
    if (problem.isEmpty())
        QCOMPARE(found, QString());
    else
        QVERIFY2(found.contains(problem) && found.contains(QLatin1Char('"') + name + QLatin1Char('"')),
                 qPrintable(found));
}

void TestWindowsPaths::pathProblem_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("problem");
    // The expected problem here is just the quoted component at fault.
    QTest::newRow("drive") << "C:\\pages\\a.htm"
                           << "";
    QTest::newRow("drive root") << "C:\\"
                                << "";
    // The drive prefix, with or without a separator after it, is not a name and is not checked.
    QTest::newRow("drive-relative") << "C:a.htm"
                                    << "";
    QTest::newRow("relative with dots") << "..\\pages\\.\\a.htm"
                                        << "";
    // Forward slashes separate components too, so "aux.htm" is checked as a name.
    QTest::newRow("forward slashes") << "C:/pages/aux.htm"
                                     << "\"aux.htm\"";
    QTest::newRow("folder reserved") << "C:\\nul\\a.htm"
                                     << "\"nul\"";
    QTest::newRow("folder with trailing dot") << "D:\\old.\\a.htm"
                                              << "\"old.\"";
    // A trailing separator leaves an empty last part, which is no problem.
    QTest::newRow("trailing separator") << "C:\\pages\\"
                                        << "";
    QTest::newRow("stream after drive") << "C:\\a.htm:x"
                                        << "\"a.htm:x\"";
    QTest::newRow("network share") << "\\\\server\\share\\a.htm"
                                   << "";
    // The server and share parts of a network path are not checked as names; the components after
    // them are.
    QTest::newRow("share named like a device") << "\\\\server\\con\\a.htm"
                                               << "";
    QTest::newRow("under a share") << "\\\\server\\share\\lpt1.htm"
                                   << "\"lpt1.htm\"";
    QTest::newRow("extended form") << "\\\\?\\C:\\pages\\con."
                                   << "";
    QTest::newRow("device namespace") << "\\\\.\\COM1"
                                      << "";
    // Components are checked from left to right and only the first problem is reported, so "a." is
    // named instead of aux.
    QTest::newRow("first problem") << "C:\\a.\\aux"
                                   << "\"a.\"";
}

void TestWindowsPaths::pathProblem() {
    QFETCH(QString, path);
    QFETCH(QString, problem);
    const QString found = WindowsPaths::pathProblem(path);
    if (problem.isEmpty())
        QCOMPARE(found, QString());
    else
        QVERIFY2(found.contains(problem), qPrintable(found));
}

void TestWindowsPaths::extendedLengthPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("extended");
    QTest::newRow("drive") << "C:\\pages\\a.htm"
                           << "\\\\?\\C:\\pages\\a.htm";
    QTest::newRow("drive root") << "c:\\"
                                << "\\\\?\\c:\\";
    QTest::newRow("slashes") << "C:/pages/a.htm"
                             << "\\\\?\\C:\\pages\\a.htm";
    QTest::newRow("network share") << "\\\\server\\share\\a.htm"
                                   << "\\\\?\\UNC\\server\\share\\a.htm";
    // Paths already in the extended or device form come back unchanged, and so do relative paths.
    QTest::newRow("already extended") << "\\\\?\\C:\\a.htm"
                                      << "\\\\?\\C:\\a.htm";
    QTest::newRow("already extended share") << "\\\\?\\UNC\\s\\h\\a"
                                            << "\\\\?\\UNC\\s\\h\\a";
    QTest::newRow("device namespace") << "\\\\.\\pipe\\x"
                                      << "\\\\.\\pipe\\x";
    QTest::newRow("relative stays") << "pages\\a.htm"
                                    << "pages\\a.htm";
}

void TestWindowsPaths::extendedLengthPath() {
    QFETCH(QString, path);
    QFETCH(QString, extended);
    QCOMPARE(WindowsPaths::extendedLengthPath(path), extended);
}

QTEST_GUILESS_MAIN(TestWindowsPaths)
#include "tst_windowspaths.moc"
