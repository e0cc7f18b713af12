/*
 * Checks the path and content rules from batch/jobrules.h against one shared fixture.
 * replacesSource decides whether a job's output folder holds the file it reads. sameSourceFile and
 * sourceFileKey decide whether two sources are one file. upperCaseWouldBreak decides whether a
 * file is XML or XHTML. initTestCase builds the fixture once, before the data-driven tests, so
 * each row's relative path resolves through at() into the same temporary folder; the later tests
 * add their own files under subfolders of xml/ and moved/.
 */
#include "batch/jobrules.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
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

    // An empty relative path stays empty rather than becoming the fixture root, so a call can pass
    // no folder at all; any other path is joined to the root, e.g. "site/a.htm" becomes
    // <root>/site/a.htm.
    QString at(const QString& relative) const { return relative.isEmpty() ? QString() : m_dir.filePath(relative); }

private slots:
    void initTestCase() {
        writeFile(at("site/a.htm"), "<a>a</a>");
        writeFile(at("site/b.htm"), "<b>b</b>");
        writeFile(at("elsewhere/a.htm"), "<a>other</a>");
        QVERIFY(QFile::link(at("site"), at("alias")));
        // Relative link targets such as "../site/a.htm" resolve from the link's own folder, so the
        // links hold wherever the temporary root lies.
        QVERIFY(QFile::link("../site/a.htm", at("elsewhere/link.htm")));
        // Deliberately left dangling: site/new.htm is never written.
        QVERIFY(QFile::link("../site/new.htm", at("elsewhere/dangling.htm")));
        QVERIFY(QFile::link("../elsewhere/a.htm", at("site/out.htm")));
        // POSIX link() gives site/b.htm a second name on the same inode and returns 0 on success;
        // the names go through encodeName to reach the system as its bytes.
        QVERIFY(::link(QFile::encodeName(at("site/b.htm")).constData(),
                       QFile::encodeName(at("elsewhere/hard.htm")).constData()) == 0);
    }

    // Every row with a true answer has a source whose path, followed through links, ends inside
    // the output folder; a source that does not exist still counts by where its name lies.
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
        // site/out.htm resolves to elsewhere/a.htm, so it counts as replaced when elsewhere is the
        // output folder.
        QTest::newRow("a link out of the output folder") << "site/out.htm"
                                                         << "elsewhere" << true;
        // It shares its inode with site/b.htm but lies outside site, so here the answer follows
        // the path, not the inode; sameSourceFile says true for the same pair.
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
        // The leading :: reaches the free function rather than this slot of the same name; the
        // braces build its argument from the source and the output folder.
        QCOMPARE(::replacesSource({at(source), at(outputFolder)}), replaces);
    }

    // Here the file itself counts: links are followed and a hard link matches its other name,
    // while two missing files match only when their paths normalise alike, e.g. "site//gone.htm"
    // and "site/gone.htm".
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
        // Each side carries a different second member, site and elsewhere, so the answer must not
        // depend on it.
        QCOMPARE(::sameSourceFile({at(first), at("site")}, {at(second), at("elsewhere")}), same);
        // sourceFileKey equality must agree with sameSourceFile on every row, with the second
        // member left empty.
        QCOMPARE(sourceFileKey({at(first), {}}) == sourceFileKey({at(second), {}}), same);
    }

    // XHTML and XML, which upper case would break, by name or by how the file begins; HTML is everything else.
    void upperCaseWouldBreak_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("breaks");
        // Already holds an upper-case P, so plain HTML is the baseline the XML rows are told apart
        // from.
        const QByteArray html("<html><body><P>x</P></body></html>");
        const QByteArray xhtmlRoot("<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\"><body/></html>");
        const QString declared = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<html><body/></html>");
        QTest::newRow("XML declaration") << "page.htm" << QByteArray("<?xml version=\"1.0\"?>\n") + html << true;
        QTest::newRow("byte-order mark, then the declaration")
            << "page.htm" << QByteArray("\xEF\xBB\xBF<?xml version='1.0'?>") + html << true;
        QTest::newRow("a line break, then the declaration")
            << "page.htm" << QByteArray("\r\n<?xml version=\"1.0\"?>\n") + html << true;
        QTest::newRow("byte-order mark and blanks, then the declaration")
            << "page.htm" << QByteArray("\xEF\xBB\xBF \t\n<?xml version='1.0'?>") + html << true;
        QTest::newRow("a comment, then the declaration")
            << "page.htm" << QByteArray("<!-- saved -->\n<?xml version='1.0'?>") + html << true;
        QTest::newRow("UTF-16 LE: a line break, then the declaration")
            << "page.htm" << utf16(QStringLiteral("\n") + declared, false) << true;
        QTest::newRow("UTF-16 BE without a byte-order mark: blanks, then the declaration")
            << "page.htm" << utf16(QStringLiteral("  ") + declared, true, false) << true;
        QTest::newRow("UTF-16 LE declaration") << "page.htm" << utf16(declared, false) << true;
        QTest::newRow("UTF-16 BE declaration without a byte-order mark")
            << "page.htm" << utf16(declared, true, false) << true;
        // Built by hand: four leading bytes, then each character of the text followed by three
        // zero bytes, four bytes per character.
        QByteArray utf32("\xFF\xFE\0\0", 4);
        for (const char c : QByteArray("<?xml version=\"1.0\"?><a/>"))
            utf32 += QByteArray(1, c) + QByteArray(3, '\0');
        QTest::newRow("UTF-32 LE declaration") << "page.htm" << utf32 << true;
        QTest::newRow("XHTML namespace on the root")
            << "page.html"
            << QByteArray("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                          "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n") +
                   xhtmlRoot
            << true;
        QTest::newRow("namespace after a comment, an internal subset and other attributes")
            << "page.htm"
            << QByteArray("<!-- header -->\n<!DOCTYPE html [ <!ENTITY gt2 \"a>b\"> ]>\n<html lang='en'\n"
                          "  xmlns='http://www.w3.org/1999/xhtml'><body/></html>")
            << true;
        QTest::newRow("namespace with a prefix")
            << "page.htm" << QByteArray("<h:html xmlns:h=\"http://www.w3.org/1999/xhtml\"><h:body/></h:html>") << true;
        QTest::newRow("UTF-16 XHTML root without a declaration")
            << "page.htm" << utf16(QString::fromLatin1(xhtmlRoot), false) << true;
        QTest::newRow("a stylesheet instruction before the XHTML root")
            << "page.htm" << QByteArray("<?xml-stylesheet href=\"a.css\" type=\"text/css\"?>\n") + xhtmlRoot << true;
        QTest::newRow("an instruction with an apostrophe in the internal subset")
            << "page.htm" << QByteArray("<!DOCTYPE html [ <?note it's here?> ]>\n") + xhtmlRoot << true;
        QTest::newRow("a stylesheet instruction before HTML")
            << "page.htm" << QByteArray("<?xml-stylesheet href=\"a.css\"?>\n") + html << false;
        QTest::newRow("XHTML doctype without the namespace")
            << "page.htm"
            << QByteArray("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                          "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n<html lang=\"en\"><body/></html>")
            << false;
        QTest::newRow("HTML5") << "page.html" << QByteArray("<!DOCTYPE html>\n<html lang=\"en\"><body/></html>")
                               << false;
        QTest::newRow("HTML mentioning <?xml later")
            << "page.htm" << QByteArray("<html><body><pre>&lt;?xml</pre><?xml version=\"1.0\"?></body></html>")
            << false;
        QTest::newRow("the namespace on an inner element only")
            << "page.htm"
            << QByteArray("<html><body><svg xmlns=\"http://www.w3.org/2000/svg\"><foreignObject>"
                          "<div xmlns=\"http://www.w3.org/1999/xhtml\"/></foreignObject></svg></body></html>")
            << false;
        // Only the lower-case xmlns attribute counts, so a root whose attribute is already XMLNS
        // is taken as HTML.
        QTest::newRow("XMLNS upper-cased already")
            << "page.htm" << QByteArray(xhtmlRoot).replace("xmlns", "XMLNS") << false;
        // The comment pushes the root to byte 5007, past 4096, so the namespace is not found and
        // the file stays HTML.
        QTest::newRow("root beyond the first 4 KiB")
            << "page.htm" << QByteArray("<!--") + QByteArray(5000, 'x') + QByteArray("-->") + xhtmlRoot << false;
        QTest::newRow("empty file") << "page.htm" << QByteArray() << false;
        // Extensions match whatever their case, .XHT and .Svg included, even though the content is
        // plain HTML.
        for (const char* name : {"page.xhtml", "page.XHT", "feed.xml", "icon.Svg"})
            QTest::addRow("named %s", name) << name << html << true;
        // Only the name's ending counts, not a leading svg.
        QTest::newRow("svg in the name, not its end") << "svg.htm" << html << false;
    }
    void upperCaseWouldBreak() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, breaks);
        // Each row writes into a folder named by its data tag, so rows sharing the name page.htm
        // keep separate files.
        const QString path = at(QStringLiteral("xml/%1/%2").arg(QTest::currentDataTag(), name));
        writeFile(path, content);
        // :: again selects the free function over the slot of the same name.
        QCOMPARE(::upperCaseWouldBreak(path), breaks);
    }
    // A file that cannot be opened is not taken for XML, whatever its name: its conversion tells the system's reason.
    // A FIFO is not waited on.
    void unopenableFileIsNoXml() {
        QVERIFY(QDir().mkpath(at("xml/unopenable")));
        // A link to itself, so opening it fails by the system's own error.
        QCOMPARE(::symlink("loop.svg", QFile::encodeName(at("xml/unopenable/loop.svg")).constData()), 0);
        // A folder with a page's name, which cannot be read as a file.
        QVERIFY(QDir().mkpath(at("xml/unopenable/folder.htm")));
        // Opening a FIFO for reading blocks until a writer appears, so the function must not wait
        // on one or this test would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(at("xml/unopenable/fifo.htm")).constData(), 0600), 0);
        QCOMPARE(::mkfifo(QFile::encodeName(at("xml/unopenable/fifo.svg")).constData(), 0600), 0);
        for (const char* name : {"missing.htm", "missing.svg", "loop.svg", "folder.htm", "fifo.htm", "fifo.svg"})
            QVERIFY2(!::upperCaseWouldBreak(at(QStringLiteral("xml/unopenable/") + QLatin1String(name))), name);
    }
    // A link is judged by the file it leads to: that is the file converted.
    void linkJudgedByItsTarget() {
        const QByteArray html("<html><body><P>x</P></body></html>");
        writeFile(at("xml/links/real.svg"), html);
        writeFile(at("xml/links/real.htm"), html);
        writeFile(at("xml/links/declared.htm"), QByteArray("<?xml version=\"1.0\"?>\n") + html);
        // The link's .htm name is ignored; the target's .svg name makes it XML.
        QCOMPARE(::symlink("real.svg", QFile::encodeName(at("xml/links/link.htm")).constData()), 0);
        // A chain of two links is followed to real.svg.
        QCOMPARE(::symlink("link.htm", QFile::encodeName(at("xml/links/chain.htm")).constData()), 0);
        QCOMPARE(::symlink("real.htm", QFile::encodeName(at("xml/links/link.svg")).constData()), 0);
        // The link leads to a file whose content begins with an XML declaration, so the content of
        // the target is what is read.
        QCOMPARE(::symlink("declared.htm", QFile::encodeName(at("xml/links/declared-link.htm")).constData()), 0);
        QVERIFY(::upperCaseWouldBreak(at("xml/links/link.htm")));
        QVERIFY(::upperCaseWouldBreak(at("xml/links/chain.htm")));
        QVERIFY(::upperCaseWouldBreak(at("xml/links/declared-link.htm")));
        // The link's own .svg name counts for nothing when its target is plain real.htm.
        QVERIFY(!::upperCaseWouldBreak(at("xml/links/link.svg")));
    }

    // The key of a file does not change when it is renamed: it is the file that counts, not its name.
    void sameFileAfterARename() {
        writeFile(at("moved/x.htm"), "x");
        const QString before = sourceFileKey({at("moved/x.htm"), {}});
        // A rename within one folder keeps the file's inode, so a key built from the file rather
        // than its path stays equal.
        QVERIFY(QFile::rename(at("moved/x.htm"), at("moved/y.htm")));
        QCOMPARE(sourceFileKey({at("moved/y.htm"), {}}), before);
    }
};

QTEST_GUILESS_MAIN(TestJobRules)
#include "tst_jobrules.moc"
