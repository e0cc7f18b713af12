#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Outcome {
    int exitCode;
    QString out;
    QString err;
};

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class CliTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The user's own settings stay out of reach: the program gets a configuration folder of its own.
    Outcome run(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_dir.path());
        process.start(QStringLiteral(ORVALUNE_CLI), arguments);
        if (!process.waitForFinished(30000))
            return {-1, {}, QStringLiteral("did not finish")};
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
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
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList();
        QTest::newRow("no case") << QStringList{"-o", "out", "a/index.html"};
        QTest::newRow("both cases") << QStringList{"-u", "-l", "-o", "out", "a/index.html"};
        QTest::newRow("no output folder") << QStringList{"-u", "a/index.html"};
        QTest::newRow("no file") << QStringList{"--upper", "--output", "out"};
        QTest::newRow("unknown option") << QStringList{"-u", "-o", "out", "--frobnicate", "a/index.html"};
        QTest::newRow("output folder missing") << QStringList{"-u", "-o", "nowhere", "a/index.html"};
    }
    void usageErrors() {
        QFETCH(QStringList, arguments);
        const Outcome outcome = run(arguments);
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.err.contains("orvalune-cli"), qPrintable(outcome.err));
        QCOMPARE(outcome.out, QString());
    }

    void helpAndVersion() {
        const Outcome help = run({"--help"});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.startsWith("Usage: orvalune-cli (-u|--upper|-l|--lower) -o|--output DIR FILE..."));
        const Outcome version = run({"--version"});
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out, QStringLiteral("orvalune-cli 1.0.0\n"));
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
        const QString firstReport = QStringLiteral("Could not read \"missing.htm\": No such file or directory.\n"
                                                   "in Orvalune2021/08/31.ChangeCase.ChangeTagCase at line 100\n\n"
                                                   "Please email screenshot of this message to ");
        QVERIFY2(failed.err.startsWith(firstReport), qPrintable(failed.err));
        QVERIFY2(failed.err.contains("ChangeTagCase at line 154\n"), qPrintable(failed.err));
        QVERIFY(!failed.err.contains('\r'));
    }
};

QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
