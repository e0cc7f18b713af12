#include "batch/jobrules.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// One fixture for every row: paths in the rows are relative to it, "@" standing for its root.
//   site/a.htm, site/b.htm           files in the output folder
//   alias -> site                    the output folder by another name
//   elsewhere/a.htm                  same name, another file
//   elsewhere/link.htm -> site/a.htm
//   elsewhere/dangling.htm -> site/new.htm (not there yet)
//   elsewhere/hard.htm               a hard link of site/b.htm
//   site/out.htm -> elsewhere/a.htm  a link in the output folder leading out of it
class TestJobRules : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString at(const QString& relative) const { return relative.isEmpty() ? QString() : m_dir.filePath(relative); }

private slots:
    void initTestCase() {
        writeFile(at("site/a.htm"), "<a>a</a>");
        writeFile(at("site/b.htm"), "<b>b</b>");
        writeFile(at("elsewhere/a.htm"), "<a>other</a>");
        QVERIFY(QFile::link(at("site"), at("alias")));
        QVERIFY(QFile::link("../site/a.htm", at("elsewhere/link.htm")));
        QVERIFY(QFile::link("../site/new.htm", at("elsewhere/dangling.htm")));
        QVERIFY(QFile::link("../elsewhere/a.htm", at("site/out.htm")));
        QVERIFY(::link(QFile::encodeName(at("site/b.htm")).constData(),
                       QFile::encodeName(at("elsewhere/hard.htm")).constData()) == 0);
    }

    void replacesSource_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("outputFolder");
        QTest::addColumn<bool>("replaces");
        QTest::newRow("in the output folder") << "site/a.htm"
                                              << "site" << true;
        QTest::newRow("output folder by a link") << "site/a.htm"
                                                 << "alias/" << true;
        QTest::newRow("output folder spelt oddly") << "site/a.htm"
                                                   << "elsewhere/../site/." << true;
        QTest::newRow("source folder by a link") << "alias/a.htm"
                                                 << "site" << true;
        QTest::newRow("another folder") << "elsewhere/a.htm"
                                        << "site" << false;
        QTest::newRow("a link into the output folder") << "elsewhere/link.htm"
                                                       << "site" << true;
        QTest::newRow("a link to a name not there yet") << "elsewhere/dangling.htm"
                                                        << "site" << true;
        QTest::newRow("a link out of the output folder") << "site/out.htm"
                                                         << "elsewhere" << true;
        QTest::newRow("a hard link elsewhere") << "elsewhere/hard.htm"
                                               << "site" << false;
        QTest::newRow("missing output folder") << "site/a.htm"
                                               << "nowhere" << false;
        QTest::newRow("missing source in the output folder") << "site/gone.htm"
                                                             << "site" << true;
    }
    void replacesSource() {
        QFETCH(QString, source);
        QFETCH(QString, outputFolder);
        QFETCH(bool, replaces);
        QCOMPARE(::replacesSource({at(source), at(outputFolder)}), replaces);
    }

    void sameSourceFile_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("same");
        QTest::newRow("the same path") << "site/a.htm"
                                       << "site/a.htm" << true;
        QTest::newRow("another spelling") << "site/a.htm"
                                          << "elsewhere/../site/./a.htm" << true;
        QTest::newRow("through a folder link") << "site/a.htm"
                                               << "alias/a.htm" << true;
        QTest::newRow("a link and its target") << "elsewhere/link.htm"
                                               << "site/a.htm" << true;
        QTest::newRow("a hard link") << "elsewhere/hard.htm"
                                     << "site/b.htm" << true;
        QTest::newRow("same name, other folder") << "elsewhere/a.htm"
                                                 << "site/a.htm" << false;
        QTest::newRow("a missing file twice") << "site/gone.htm"
                                              << "site//gone.htm" << true;
        QTest::newRow("two missing files") << "site/gone.htm"
                                           << "site/lost.htm" << false;
    }
    void sameSourceFile() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, same);
        QCOMPARE(::sameSourceFile({at(first), at("site")}, {at(second), at("elsewhere")}), same);
        QCOMPARE(sourceFileKey({at(first), {}}) == sourceFileKey({at(second), {}}), same);
    }

    // The key of a file does not change when it is renamed: it is the file that counts, not its name.
    void sameFileAfterARename() {
        writeFile(at("moved/x.htm"), "x");
        const QString before = sourceFileKey({at("moved/x.htm"), {}});
        QVERIFY(QFile::rename(at("moved/x.htm"), at("moved/y.htm")));
        QCOMPARE(sourceFileKey({at("moved/y.htm"), {}}), before);
    }
};

QTEST_GUILESS_MAIN(TestJobRules)
#include "tst_jobrules.moc"
