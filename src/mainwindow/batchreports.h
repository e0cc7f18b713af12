#pragma once

#include "batch/changetagcase.h"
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
    int listed = 0;
    int converted = 0;
    QStringList notConverted; // file names
    QStringList notText;
    bool stopped = false;

    void add(ConversionOutcome outcome, const QString& name);
    int handled() const { return converted + int(notConverted.size() + notText.size()); }
};

// The run's closing message: "Done." alone when every listed file was converted, else the counts below it.
QString batchSummary(const BatchTally& tally);

// How many of the paths lie directly in `folder`, comparing folders by identity so that links and other spellings of
// the same folder count too.
int listedInFolder(const QStringList& paths, const QString& folder);
