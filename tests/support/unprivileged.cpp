/*
 * Reruns one test function, and one data row when given, as user and group 65534 by starting a
 * copy of this test binary through setpriv. The copy sits in a fresh folder opened to everyone,
 * with a work folder owned by that user as its temporary, home, config and working folder. It
 * passes only on exit code 0 with a PASS line and the function name in the output.
 */
#include "unprivileged.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

bool runningAsRoot() {
    return ::geteuid() == 0;
}

void runUnprivileged(const char* testFunction, const char* dataTag) {
    QTemporaryDir stage;
    QVERIFY(stage.isValid());
    const QString program = stage.filePath(QCoreApplication::applicationName());
    const QString work = stage.filePath(QStringLiteral("tmp"));
    // The copy sits in the stage opened with 0755 below, so the other user can run it.
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    QVERIFY(::chmod(QFile::encodeName(stage.path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(program).constData(), 0755) == 0);
    QVERIFY(QDir().mkdir(work));
    QVERIFY(::chown(QFile::encodeName(work).constData(), 65534, 65534) == 0);

    QString selection = QString::fromLatin1(testFunction);
    // Gives "function:tag", the form Qt Test takes on its command line.
    if (dataTag)
        selection += QLatin1Char(':') + QString::fromUtf8(dataTag);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), work);
    environment.insert(QStringLiteral("HOME"), work);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), work);
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(work);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                            QStringLiteral("--clear-groups"), program, selection});
    // Waits up to 120 seconds.
    QVERIFY2(child.waitForFinished(120000), "the unprivileged run did not finish");
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("PASS   : ") && output.contains("::" + QByteArray(testFunction)), output.constData());
}
