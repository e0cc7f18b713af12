#include "mainwindow/batchreports.h"

#include "common/prompts.h"
#include "files/outputfolder.h"

#include <QFileInfo>
#include <QHash>

void BatchErrorReporter::report(const QString& description, const QString& location, int step) {
    ++m_reported;
    if (m_hide) {
        ++m_hidden;
        return;
    }
    const QString text = composeErrorReport(description, location, step);
    if (m_reported == 1)
        m_prompts.messageBox(text, MessageStyle::Warning, errorReportTitle);
    else
        m_hide = m_prompts.messageBoxWithCheck(text, MessageStyle::Warning, errorReportTitle, hideFurtherErrorsText);
}

void BatchTally::add(ConversionOutcome outcome, const QString& name) {
    switch (outcome) {
    case ConversionOutcome::Converted:
        ++converted;
        break;
    case ConversionOutcome::NotConverted:
        notConverted << name;
        break;
    case ConversionOutcome::NotText:
        notText << name;
        break;
    }
}

static QString files(int count) {
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

static QString were(qsizetype count) {
    return count == 1 ? QStringLiteral("1 was") : QStringLiteral("%1 were").arg(count);
}

// A long list would push the box off the screen; the first few names tell which files to look at.
static QString firstFew(const QStringList& names) {
    constexpr int shown = 3;
    QString text = names.mid(0, shown).join(QStringLiteral(", "));
    if (names.size() > shown)
        text += QStringLiteral(" and %1 more").arg(names.size() - shown);
    return text;
}

QString batchSummary(const BatchTally& tally) {
    if (!tally.stopped && tally.converted == tally.listed)
        return QStringLiteral("Done.");
    QStringList lines{tally.stopped ? QStringLiteral("Stopped.") : QStringLiteral("Done."), QString()};
    lines << QStringLiteral("%1 converted.").arg(files(tally.converted));
    if (!tally.notConverted.isEmpty())
        lines << QStringLiteral("%1 not converted: %2.")
                     .arg(were(tally.notConverted.size()), firstFew(tally.notConverted));
    if (!tally.notText.isEmpty())
        lines << QStringLiteral("%1 not text and %2 left alone: %3.")
                     .arg(were(tally.notText.size()),
                          tally.notText.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                          firstFew(tally.notText));
    if (tally.stopped && tally.handled() < tally.listed)
        lines << QStringLiteral("%1 not started.").arg(were(tally.listed - tally.handled()));
    return lines.join(QLatin1Char('\r'));
}

int listedInFolder(const QStringList& paths, const QString& folder) {
    QHash<QString, bool> inFolder; // long lists hold many files of few folders
    int count = 0;
    for (const QString& path : paths) {
        const QString parent = QFileInfo(path).absolutePath();
        auto known = inFolder.constFind(parent);
        if (known == inFolder.cend())
            known = inFolder.insert(parent, sameExistingFile(parent, folder));
        // A listed file that no longer exists would not be replaced.
        count += *known && QFileInfo::exists(path) ? 1 : 0;
    }
    return count;
}
