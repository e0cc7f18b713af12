/*
 * Turns what a batch run and an undo left behind into the words the user reads. BatchErrorReporter
 * decides which error reports reach a box. BatchTally collects each file's outcome as results
 * arrive, and batchSummary and batchDetails turn it into a short message and its longer details;
 * undoSummary and undoDetails do the same for an undo. distinctNames shortens the paths in these
 * messages to the ends that still tell files apart. wouldReplaceSource and sourcesReplaced find
 * the jobs whose output would overwrite their source, and movedFolder looks for an output folder
 * that was moved during a run.
 */
#include "mainwindow/batchreports.h"

#include "batch/jobrules.h"
#include "batch/textfile.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/prompts.h"
#include "files/outputfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

void BatchErrorReporter::report(const QString& description, const QString& location, int step) {
    // Every report is counted, shown or not, so reported() minus hidden() is the number of boxes
    // the user saw.
    ++m_reported;
    if (m_hide) {
        ++m_hidden;
        return;
    }
    const QString text = composeErrorReport(description, location, step);
    // Only the first report gets a plain box. From the second on, the box's tick becomes m_hide,
    // so the report on which the user ticks it is still shown and only later ones are counted as
    // hidden.
    if (m_reported == 1)
        m_prompts.messageBox(text, MessageStyle::Warning, errorReportTitle);
    else
        m_hide = m_prompts.messageBoxWithCheck(text, MessageStyle::Warning, errorReportTitle, hideFurtherErrorsText);
}

void BatchTally::add(ConversionOutcome outcome, const QString& path, const std::vector<BatchReport>& reports) {
    switch (outcome) {
    case ConversionOutcome::Converted: {
        ++converted;
        // Written, with something the user must still hear of: letters kept, a temporary that would not go.
        QStringList remarks;
        // Every report of a converted file becomes a remark, and the remarks are joined with
        // spaces; a converted file with no report is counted but not listed.
        for (const BatchReport& report : reports)
            remarks << report.description;
        if (!remarks.isEmpty())
            convertedWithRemarks.append({path, remarks.join(QLatin1Char(' '))});
        break;
    }
    case ConversionOutcome::NotConverted: {
        QStringList reasons;
        for (const BatchReport& report : reports)
            reasons << report.description;
        // A file not converted and without a report still gets a reason, "failed", so the details
        // never show a bare path in that section.
        notConverted.append({path, reasons.isEmpty() ? QStringLiteral("failed") : reasons.join(QLatin1Char(' '))});
        break;
    }
    case ConversionOutcome::NotText:
        notText.append({path, QStringLiteral("not text (a binary file); left alone")});
        break;
    }
}

// Singular and plural for the summary's counts: files(1) gives "1 file", files(3) gives "3 files",
// were(2) gives "2 were".
static QString files(int count) {
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

static QString were(qsizetype count) {
    return count == 1 ? QStringLiteral("1 was") : QStringLiteral("%1 were").arg(count);
}

QStringList distinctNames(const QStringList& paths) {
    QList<QStringList> parts;
    parts.reserve(paths.size());
    for (const QString& path : paths)
        parts << QDir::fromNativeSeparators(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // depth[i] is how many trailing parts of path i its name shows. tail() returns those parts,
    // never more than the path has.
    QList<int> depth(paths.size(), 1);
    const auto tail = [&](qsizetype i) { return parts[i].mid(std::max<qsizetype>(0, parts[i].size() - depth[i])); };
    // Each round adds a folder to every name still shared, until none is or the paths run out.
    for (bool grew = true; grew;) {
        grew = false;
        // Paths are grouped by their current tail, and each group of two or more grows by one
        // folder. Example: "C:\a\x\f.txt", "C:\b\x\f.txt" and "C:\c\g.txt" start as f.txt, f.txt
        // and g.txt; the first two become x/f.txt, then a/x/f.txt and b/x/f.txt, while g.txt
        // stays.
        QHash<QStringList, QList<qsizetype>> byTail;
        for (qsizetype i = 0; i < paths.size(); ++i)
            byTail[tail(i)] << i;
        for (const QList<qsizetype>& same : std::as_const(byTail)) {
            if (same.size() < 2)
                continue;
            for (const qsizetype i : same) {
                // A path already shown whole cannot grow. When every member of every shared group
                // is whole, as with two equal paths, grew stays false and the loop ends with those
                // names still equal.
                if (depth[i] < parts[i].size()) {
                    ++depth[i];
                    grew = true;
                }
            }
        }
    }
    QStringList names;
    names.reserve(paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i)
        names << tail(i).join(QLatin1Char('/'));
    return names;
}

// A long list would push the box off the screen; the first few names tell which files to look at, the details the
// rest.
static QString firstFew(const QList<BatchTally::Left>& files, const QHash<QString, QString>& shortNames) {
    constexpr int shown = 3;
    QStringList names;
    // Up to three names are shown, each the short name of its path or, for a path without one, its
    // file name; five files give "a, b, c and 2 more".
    for (qsizetype i = 0; i < std::min<qsizetype>(shown, files.size()); ++i)
        names << shortNames.value(files[i].path, FileNameOf(files[i].path));
    QString text = names.join(QStringLiteral(", "));
    if (files.size() > shown)
        text += QStringLiteral(" and %1 more").arg(files.size() - shown);
    return text;
}

QString batchSummary(const BatchTally& tally, const QString& outputFolder) {
    QString moved;
    // A known new place of the output folder takes precedence over its being lost. Either note
    // goes at the end of the message.
    if (!tally.movedTo.isEmpty())
        moved = QStringLiteral("The output folder was moved during the run: the converted files are in \"%1\", not "
                               "in \"%2\".")
                    .arg(tally.movedTo, outputFolder);
    else if (tally.folderLost)
        moved = QStringLiteral("The output folder \"%1\" was moved or removed during the run; the converted files "
                               "went with it.")
                    .arg(outputFolder);
    // Only a run that was not stopped, with every listed file converted, gets "Done." alone. A
    // stopped run is always itemised, even when every file it reached was converted.
    if (!tally.stopped && tally.converted == tally.listed)
        return moved.isEmpty() ? QStringLiteral("Done.") : QStringLiteral("Done.\r\r") + moved;
    // Short names are worked out over every file of the run, not only over those named, so each
    // name shown is distinct among all listed files. The map is keyed by full path.
    QHash<QString, QString> shortNames;
    const QStringList names = distinctNames(tally.names);
    for (qsizetype i = 0; i < names.size(); ++i)
        shortNames.insert(tally.names[i], names[i]);
    QStringList lines{tally.stopped ? QStringLiteral("Stopped.") : QStringLiteral("Done."), QString()};
    lines << QStringLiteral("%1 converted.").arg(files(tally.converted));
    if (!tally.notConverted.isEmpty())
        lines << QStringLiteral("%1 not converted: %2.")
                     .arg(were(tally.notConverted.size()), firstFew(tally.notConverted, shortNames));
    if (!tally.notText.isEmpty())
        lines << QStringLiteral("%1 not text and %2 left alone: %3.")
                     .arg(were(tally.notText.size()),
                          tally.notText.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                          firstFew(tally.notText, shortNames));
    // Files never reached are counted only for a stopped run, as listed minus handled: 10 listed,
    // with 6 converted and 1 not converted, gives "3 were not started."
    if (tally.stopped && tally.handled() < tally.listed)
        lines << QStringLiteral("%1 not started.").arg(were(tally.listed - tally.handled()));
    if (!moved.isEmpty())
        lines << QString() << moved;
    // Summary lines are joined with '\r'. The empty entry after the heading makes a blank line
    // between it and the counts.
    return lines.join(QLatin1Char('\r'));
}

// A titled list of files for the details of a message, each with its reason below it when it has one.
static void addSection(QStringList& lines, const QString& title, const QList<BatchTally::Left>& files) {
    if (files.isEmpty())
        return;
    // A blank line separates a section from whatever came before it, so the first section starts
    // at the top.
    if (!lines.isEmpty())
        lines << QString();
    lines << QStringLiteral("%1 (%2):").arg(title).arg(files.size());
    for (const BatchTally::Left& file : files)
        lines << (file.reason.isEmpty() ? file.path : file.path + QStringLiteral("\n    ") + file.reason);
}

QString batchDetails(const BatchTally& tally) {
    QStringList lines;
    // Sections come in this order, and an empty list adds nothing, so a run with nothing to tell
    // gives an empty string.
    addSection(lines, QStringLiteral("Not converted"), tally.notConverted);
    addSection(lines, QStringLiteral("Left alone"), tally.notText);
    addSection(lines, QStringLiteral("Converted, with a remark"), tally.convertedWithRemarks);
    if (!tally.remarks.isEmpty()) {
        if (!lines.isEmpty())
            lines << QString();
        lines << tally.remarks;
    }
    // Details are joined with '\n', unlike the summary's '\r'.
    return lines.join(QLatin1Char('\n'));
}

static QList<BatchTally::Left> leftOf(const KeptRuns::Undone& undone, bool changed) {
    QList<BatchTally::Left> files;
    // `changed` chooses between the undo's two lists: the files changed since the run, each with
    // the name its original is kept under, or the files that failed, each with its reason as
    // given.
    if (changed) {
        for (const auto& [path, kept] : undone.changedSince)
            files.append({path, QStringLiteral("its original is kept as \"%1\"").arg(kept)});
    } else {
        for (const auto& [path, reason] : undone.failed)
            files.append({path, reason});
    }
    return files;
}

QString undoSummary(const KeptRuns::Undone& undone) {
    const QList<BatchTally::Left> changed = leftOf(undone, true);
    const QList<BatchTally::Left> failed = leftOf(undone, false);
    QStringList paths;
    // Short names are computed over both lists together, changed files first, so each name is told
    // apart from every file that either sentence mentions.
    for (const QList<BatchTally::Left>* files : {&changed, &failed})
        for (const BatchTally::Left& file : *files)
            paths << file.path;
    QHash<QString, QString> shortNames;
    const QStringList names = distinctNames(paths);
    for (qsizetype i = 0; i < names.size(); ++i)
        shortNames.insert(paths[i], names[i]);

    const qsizetype restored = undone.restored.size();
    // The count of restored files picks the sentence: none, one or several.
    QStringList lines{restored == 0 ? QStringLiteral("No file was put back.")
                      : restored == 1
                          ? QStringLiteral("1 file was put back as it was before the run.")
                          : QStringLiteral("%1 files were put back as they were before the run.").arg(restored)};
    if (changed.size() == 1)
        lines << QString()
              << QStringLiteral("1 was changed after the run and was left as it is: %1. Its original stays among the "
                                "kept runs.")
                     .arg(firstFew(changed, shortNames));
    else if (!changed.isEmpty())
        lines << QString()
              << QStringLiteral("%1 were changed after the run and were left as they are: %2. Their originals stay "
                                "among the kept runs.")
                     .arg(changed.size())
                     .arg(firstFew(changed, shortNames));
    if (!failed.isEmpty())
        lines << QString()
              << QStringLiteral("%1 could not be put back: %2.")
                     .arg(failed.size() == 1 ? QStringLiteral("1") : QString::number(failed.size()),
                          firstFew(failed, shortNames));
    return lines.join(QLatin1Char('\r'));
}

QString undoDetails(const KeptRuns::Undone& undone) {
    QStringList lines;
    addSection(lines, QStringLiteral("Changed since the run"), leftOf(undone, true));
    addSection(lines, QStringLiteral("Not put back"), leftOf(undone, false));
    return lines.join(QLatin1Char('\n'));
}

bool wouldReplaceSource(const BatchJob& job, const QString& ansiCodePage) {
    // A link of another name would have its output beside the file it leads to, replacing nothing.
    if (!replacesSource(job) ||
        !sameExistingFile(job.outputFolder + Platform::separator + OutputFileName(job.source), job.source))
        return false;
    try {
        // Only a file read as text is converted, so only then is its source replaced; a binary
        // file is left alone and gives false.
        return ReadTextFile(job.source, ansiCodePage).format().text;
    } catch (const Failure&) {
        return false; // never read, so never replaced
    }
}

std::vector<std::size_t> sourcesReplaced(const std::vector<BatchJob>& jobs, const QString& ansiCodePage) {
    std::vector<std::size_t> replaced;
    // The positions are indexes into `jobs`, in ascending order.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (wouldReplaceSource(jobs[i], ansiCodePage))
            replaced.push_back(i);
    }
    return replaced;
}

QString movedFolder(const QString& folder, const QString& identity) {
    // The path is cleaned before its parent is taken, so a trailing separator does not make the
    // folder its own parent.
    const QDir parent = QFileInfo(QDir::cleanPath(folder)).dir();
    // Hidden folders are searched too, but symbolic links are not. The first folder whose identity
    // key equals `identity`, in the listing's order, wins.
    for (const QString& name : parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        const QString path = parent.filePath(name);
        if (folderIdentityKey(path) == identity)
            return path;
    }
    return {};
}
