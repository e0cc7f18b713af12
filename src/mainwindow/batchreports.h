#pragma once

#include "batch/batchrun.h"
#include "batch/changetagcase.h"
#include "batch/keptruns.h"
#include "common/errorreport.h"

#include <QStringList>

class Prompts;

// The error reports of one batch run. The first is shown as ever; from the second on the box offers to hide the rest,
// and once the user ticks that, later reports are only counted.
class BatchErrorReporter : public ErrorReporter {
public:
    explicit BatchErrorReporter(Prompts& prompts) : m_prompts(prompts) {}
    void report(const QString& description, const QString& location, int step) override;

    int reported() const { return m_reported; }
    int hidden() const { return m_hidden; }

private:
    Prompts& m_prompts;
    int m_reported = 0;
    int m_hidden = 0;
    bool m_hide = false;
};

inline const QString hideFurtherErrorsText = QStringLiteral("Don't show further errors in this run");

// What became of the files of one run, in list order.
struct BatchTally {
    // A file that was not converted, and why.
    struct Left {
        QString path;
        QString reason;
    };

    int listed = 0;
    int converted = 0;
    QList<Left> notConverted;
    QList<Left> notText;
    QList<Left> convertedWithRemarks;
    QStringList remarks; // about the run as a whole
    bool stopped = false;
    QStringList names; // every file of the run, so that the summary can tell files of the same name apart
    // Where the outputs went when the output folder was moved during the run; empty when it was not.
    QString movedTo;
    bool folderLost = false; // moved where it could not be found, or removed

    void add(ConversionOutcome outcome, const QString& path, const std::vector<BatchReport>& reports);
    int handled() const { return converted + int(notConverted.size() + notText.size()); }
};

// The run's closing message: "Done." alone when every listed file was converted, else the counts below it.
QString batchSummary(const BatchTally& tally, const QString& outputFolder = {});
// Every file not converted or left alone, with its full path and the reason; empty when there is none.
QString batchDetails(const BatchTally& tally);

// The one message of Undo Last Run: how many files were put back, and by name those left as they are and those that
// could not be put back.
QString undoSummary(const KeptRuns::Undone& undone);
// Every file not put back with its full path, and why; empty when there is none.
QString undoDetails(const KeptRuns::Undone& undone);

// The shortest ends of the paths that tell them apart: the file name, or as many folders before it as it takes.
QStringList distinctNames(const QStringList& paths);

// The jobs whose sources the run would replace: those whose output would take their place and that the run would
// convert, so neither a file it cannot read nor one that is not text. Positions in `jobs`.
// Whether the job's output would replace its source, a text file the run would convert. Throws Failure when it cannot
// be told.
bool wouldReplaceSource(const BatchJob& job, const QString& ansiCodePage);
std::vector<std::size_t> sourcesReplaced(const std::vector<BatchJob>& jobs, const QString& ansiCodePage);

// Where the folder whose identity key was `identity` is now, looked for beside `folder`, its old name; "" when it is
// not there.
QString movedFolder(const QString& folder, const QString& identity);
