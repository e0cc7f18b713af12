/*
 * Keeps a scrambled list of the files in the program's Samples folder in the settings. Later it
 * puts the ones that still exist into the job list through a ListIntake, lets the intake report,
 * and then offers to open the folder.
 */
#include "mainwindow/samples.h"

#include "common/failure.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/prompts.h"
#include "common/scramble.h"
#include "common/settings.h"
#include "folders/folderfiles.h"
#include "mainwindow/controls.h"
#include "mainwindow/listintake.h"

#include <QUrl>

static QString sampleFolder(const QString& programFolder) {
    return programFolder + Platform::separator + QStringLiteral("Samples");
}

void RecordSampleList(SettingsStore& settings, const QString& programFolder, const std::function<void()>& yield) {
    const QString folder = sampleFolder(programFolder);
    const FileNameArray names = ListFolderFiles(folder, QStringLiteral("*.*"));
    QStringList paths;
    // The names are read from index 1 up to upperBound.
    for (int i = 1; i <= names.upperBound(); ++i)
        paths.append(folder + Platform::separator + names.at(i));
    QString record;
    try {
        // A scrambling failure is thrown again with the folder named.
        record = ScrambleText(paths.join(QLatin1Char('|')), sampleKey, yield);
    } catch (const Failure& failure) {
        throw Failure(
            QStringLiteral("Could not record the sample files in \"%1\". %2").arg(folder, failure.description()));
    }
    settings.write(Settings::snapshot, record);
}

void LoadSampleFiles(ListIntake& intake, SettingsStore& settings, Prompts& prompts, const QString& programFolder,
                     const std::function<void()>& yield) {
    const QString record = settings.read(Settings::snapshot, Settings::snapshotWhenLoading);
    const QString plain = UnscrambleText(record, sampleKey, yield);
    // An empty record gives no entries, where split would give one empty path.
    const QStringList parts = plain.isEmpty() ? QStringList() : plain.split(QLatin1Char('|'));
    for (const QString& part : parts) {
        // Paths that no longer exist are skipped without a word; ones already listed are counted
        // by the intake.
        if (PathExists(part))
            intake.add(part);
    }
    // The intake's messages come before the question.
    intake.finish(prompts);
    const MessageAnswer answer = prompts.messageBox(
        QStringLiteral("Would you like this software to open the folder where these sample files are stored (so that "
                       "you can view them before working with them)?"),
        MessageStyle::YesNo);
    if (answer != MessageAnswer::Yes)
        return;
    const QString folder = sampleFolder(programFolder) + Platform::separator;
    if (!prompts.openUrl(QUrl::fromLocalFile(folder)))
        prompts.messageBox(QStringLiteral("No program could be started to show the sample folder. The sample files "
                                          "are in:\r\r%1")
                               .arg(folder),
                           MessageStyle::Plain);
}

// Compares whole entry strings, case-sensitively, so the same file under another spelling is not
// found.
bool IsInList(const JobListView& list, const QString& path) {
    return list.items().entries().contains(path);
}
