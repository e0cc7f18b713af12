#include "batch/changepreview.h"
#include "testfiles.h"
#include "textwalk/keptnames.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Lines = QList<std::tuple<qsizetype, QString, QString>>;

// The changed lines a unified diff shows: each run of removed lines beside the added lines after it, with the
// numbers of the removed ones, line ends as the text has them.
Lines changedLinesOf(const QString& diff) {
    Lines lines;
    QStringList removed;
    QStringList added;
    qsizetype number = 0;
    qsizetype firstRemoved = 0;
    const auto flush = [&] {
        for (qsizetype i = 0; i < removed.size() && i < added.size(); ++i)
            lines.append({firstRemoved + i, removed[i], added[i]});
        if (removed.size() != added.size())
            lines.append({-1, QStringLiteral("unpaired"), {}});
        removed.clear();
        added.clear();
    };
    static const QRegularExpression hunk(QStringLiteral("^@@ -(\\d+),\\d+ "));
    QStringList* last = nullptr;
    for (const QString& line : diff.split(u'\n')) {
        if (line.startsWith(QLatin1String("---")) || line.startsWith(QLatin1String("+++")))
            continue;
        if (const QRegularExpressionMatch at = hunk.match(line); at.hasMatch()) {
            flush();
            number = at.captured(1).toLongLong();
            continue;
        }
        if (line.startsWith(u'\\')) {
            if (last)
                last->last().chop(1); // no line end after all
            continue;
        }
        if (line.startsWith(u'-')) {
            if (!added.isEmpty())
                flush();
            if (removed.isEmpty())
                firstRemoved = number;
            removed << line.mid(1) + u'\n';
            last = &removed;
            ++number;
        } else if (line.startsWith(u'+')) {
            added << line.mid(1) + u'\n';
            last = &added;
        } else if (line.startsWith(u' ')) {
            flush();
            last = nullptr;
            ++number;
        }
    }
    flush();
    return lines;
}

// Names only, and only the names HTML defines.
TagScope htmlNames() {
    auto keep = std::make_shared<KeptNames>();
    keep->keepUndefinedNames();
    return TagScope(TagScope::NamesOnly, std::move(keep));
}

Lines linesOf(const ChangePreview::State& state) {
    Lines lines;
    for (const ChangedLine& line : state.lines)
        lines.append({line.number, line.before, line.after});
    return lines;
}

} // namespace

class PreviewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // `orvalune-cli --diff` of one file, with a configuration folder of its own.
    QString cliDiff(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ORVALUNE_CLI), arguments);
        process.closeWriteChannel();
        if (!process.waitForFinished(60000))
            return QStringLiteral("did not finish");
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    static ChangePreview::State previewToTheEnd(const QString& path, CaseMode mode, TagScope scope,
                                                ChangePreview::Limits limits = {}) {
        ChangePreview preview(path, mode, QStringLiteral("windows-1252"), scope, limits);
        preview.start();
        preview.wait();
        return preview.state();
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The preview holds the lines --diff shows as removed and added, with the same numbers, in every encoding,
    // mode and scope.
    void previewShowsWhatDiffShows_data() {
        QTest::addColumn<QByteArray>("content");
        const QByteArray page = "<!DOCTYPE html>\n<HTML><Head><Title>T</Title></Head>\n"
                                "plain text, no tags\n"
                                "<Body onClick=\"Go('X')\"><svg viewBox='0 0 1 1'><linearGradient/></svg>\n"
                                "<!-- <B>comment</B> -->\n"
                                "text\n\n<P Class=Note>a<BR>b</P>\n"
                                "<script>if (a<B && c>D) x()</script>\n"
                                "<p>last, without a line end</p>";
        QTest::newRow("utf-8") << page;
        QTest::newRow("utf-8, CR LF") << QByteArray(page).replace("\n", "\r\n");
        QTest::newRow("utf-8 letters beyond ASCII")
            << QByteArray("<P Title='\xC3\x84rger'>\xC3\xA4\n<\xC3\x89T\xC3\x89>\n<\xD0\x94iv>\n");
        QTest::newRow("windows-1252") << QByteArray("<P TITLE='\xC4'>\xE4\n<\xC9T\xC9 a=\xE9>\ntext\n");
        QTest::newRow("declared windows-1251")
            << QByteArray("<meta charset=\"windows-1251\">\n<P TITLE='\xC4'>\n<\xC4iv>\xE4\n");
        QTest::newRow("shift_jis") << QByteArray("<meta charset=\"Shift_JIS\">\n<P Title='\x83\x41'>\x82\xA0\n"
                                                 "<B>\x93\xFA</B>\n");
        QTest::newRow("utf-16le") << utf16(QString::fromLatin1(page), false);
        QTest::newRow("utf-16be, letters beyond ASCII")
            << utf16(QStringLiteral("<P Title='\u00C4'>\u00E4\n<\u0414iv>\n\n<\u0130>\n"), true);
        QTest::newRow("nothing changes") << QByteArray("no tags at all\nnone here\n");
        QTest::newRow("component template")
            << QByteArray("<template>\n<DIV :Class=a>\n<MyCard @Click=b Title=c/>\n<my-card ID=d>\n</template>\n");
    }
    void previewShowsWhatDiffShows() {
        QFETCH(QByteArray, content);
        const QString path = m_dir.filePath(QStringLiteral("%1.htm").arg(QTest::currentDataTag()));
        writeFile(path, content);
        for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
            for (const TagScope& scope : {TagScope(TagScope::WholeTag), TagScope(TagScope::NamesOnly), htmlNames()}) {
                QStringList arguments{mode == CaseMode::Upper ? "-u" : "-l", "--diff", path};
                if (scope == TagScope::NamesOnly)
                    arguments << "--names-only";
                if (scope.keep())
                    arguments << "--html-names";
                const QString diff = cliDiff(arguments);
                const ChangePreview::State state = previewToTheEnd(path, mode, scope);
                const QString where = arguments.join(u' ');
                QVERIFY2(state.finished && state.failure.isEmpty() && !state.notText, qPrintable(where));
                QCOMPARE(linesOf(state), changedLinesOf(diff));
                QCOMPARE(state.changed, qsizetype(state.lines.size()));
                // The header names the encoding the text is shown from.
                const QString encoding = state.encoding.isEmpty() ? QString() : state.encoding + ", shown in UTF-8";
                QVERIFY2(diff.isEmpty() || diff.startsWith("--- " + path + '\t' + encoding + '\n'), qPrintable(where));
            }
        }
    }

    // Only HTML's own names: the line with nothing but a component's names shows no change.
    void previewOfHtmlNamesOnly() {
        const QString path = m_dir.filePath(QStringLiteral("component.vue"));
        writeFile(path, "<DIV :Class=a>\n<MyCard @Click=b/>\n");
        const ChangePreview::State names = previewToTheEnd(path, CaseMode::Lower, TagScope::NamesOnly);
        QCOMPARE(names.changed, 2);
        const ChangePreview::State state = previewToTheEnd(path, CaseMode::Lower, htmlNames());
        QVERIFY(state.finished);
        QCOMPARE(linesOf(state), (Lines{{1, "<DIV :Class=a>\n", "<div :Class=a>\n"}}));
    }

    // A file of many pieces, walked on threads side by side: the first changes are held up to the limit, every
    // changed line is counted, and the numbers stay right across the pieces.
    void longFileHeldToTheLimitAndCountedWhole() {
        QByteArray content;
        for (int i = 0; i < 200'000; ++i)
            content += i % 1000 == 7 ? "<P Class=X>changed</P>\n" : "plain text of a long page\n";
        const QString path = m_dir.filePath(QStringLiteral("long.htm"));
        writeFile(path, content);
        const ChangePreview::State state = previewToTheEnd(path, CaseMode::Lower, TagScope::WholeTag, {5, 2000});
        QVERIFY(state.finished);
        QCOMPARE(state.changed, 200);
        QCOMPARE(state.linesRead, 200'000);
        QCOMPARE(state.bytesRead, content.size());
        const Lines all = changedLinesOf(cliDiff({"-l", "--diff", path}));
        QCOMPARE(all.size(), 200);
        QCOMPARE(linesOf(state), all.first(5));
        QCOMPARE(std::get<0>(all.last()), 199'008);
    }

    // A line too long to show is held around its first change, cut where a character starts.
    void longLineHeldAroundItsFirstChange() {
        const QString text = QString(3000, u'x') + QStringLiteral("\U0001F600") + QString(10, u'y') +
                             QStringLiteral("<B>") + QString(3000, u'y') + QStringLiteral("<I>");
        const QString path = m_dir.filePath(QStringLiteral("longline.htm"));
        writeFile(path, text.toUtf8());
        const ChangePreview::State state = previewToTheEnd(path, CaseMode::Lower, TagScope::WholeTag, {10, 100});
        QCOMPARE(state.lines.size(), std::size_t(1));
        const ChangedLine& line = state.lines.front();
        // The first change is at 3013; the context before it would begin at 3013 - 100 / 8, inside the emoji, so
        // it begins one unit earlier.
        QCOMPARE(line.from, 3000);
        QVERIFY(line.cut);
        QCOMPARE(line.before, text.mid(3000, 100));
        QCOMPARE(line.after, text.mid(3000, 100).replace(QStringLiteral("<B>"), QStringLiteral("<b>")));
    }

    // What cannot be previewed says why, as the run would.
    void notTextAndUnreadable() {
        const QString binary = m_dir.filePath(QStringLiteral("binary.htm"));
        writeFile(binary, QByteArray("<P>\0\0\0<B>", 9));
        const ChangePreview::State notText = previewToTheEnd(binary, CaseMode::Lower, TagScope::WholeTag);
        QVERIFY(notText.finished && notText.notText && notText.lines.empty());
        const ChangePreview::State missing =
            previewToTheEnd(m_dir.filePath(QStringLiteral("missing.htm")), CaseMode::Lower, TagScope::WholeTag);
        QVERIFY(missing.finished);
        QVERIFY2(missing.failure.contains(QLatin1String("missing.htm")), qPrintable(missing.failure));
    }

    // Closing the preview of a long file in the middle of its walk ends the walk.
    void stoppedInTheMiddle() {
        const QString path = m_dir.filePath(QStringLiteral("stopped.htm"));
        writeFile(path, QByteArray(32 << 20, 'x') + "<B>");
        auto preview =
            std::make_unique<ChangePreview>(path, CaseMode::Lower, QStringLiteral("windows-1252"), TagScope::WholeTag);
        preview->start();
        // Coming back at all is the test: the walk saw the stop and its threads ended.
        preview.reset();
    }
};

QTEST_GUILESS_MAIN(PreviewTest)
#include "tst_preview.moc"
