#pragma once

#include "batch/changetagcase.h"
#include "common/settings.h"

#include <QString>
#include <QStringList>

// What a run does with each file.
enum class RunAction { Convert, Check, Diff };

// What one run of orvalune-cli is asked to do.
struct RunRequest {
    CaseMode mode = CaseMode::None;
    RunAction action = RunAction::Convert;
    QString outputFolder; // empty when checking, comparing or converting in place
    bool inPlace = false;
    QString backupSuffix;        // in place: keep each original under its name and this suffix
    QStringList arguments;       // files and folders, in the order given
    QStringList unreadableNames; // arguments whose bytes are not text, as printable names
    QStringList extensions;      // empty: the window's rule
    QStringList excludes;
    bool defaultExcludes = true;
    TagScope scope = TagScope::WholeTag; // names only, with the names to keep
    bool allowXml = false;               // upper-case XHTML and XML too
    bool keepTree = false;
    bool quiet = false;
    bool verbose = false;
    bool nulSeparated = false;
    bool filter = false; // standard input to standard output
    int jobs = 1;

    bool writes() const { return action == RunAction::Convert; }
};

// Everything a run prints goes through here, so that problems are counted where they are told.
class Messages {
public:
    explicit Messages(bool verbose) : m_verbose(verbose) {}

    // One line on standard error: "orvalune-cli: PATH: reason", control characters shown escaped. `problem`:
    // something could not be done or examined.
    void tell(const QString& path, const QString& reason, bool problem = true);
    // A failure as the libraries word it, "Could not read "NAME": reason.", told as "PATH: reason": PATH is how the
    // user knows the NAME it quotes, from `names` (each a name as the library spells it and as it is shown), and the
    // reason is the system's. `step`, when given, follows the reason.
    void tellFailure(const QString& description, const QList<std::pair<QString, QString>>& names,
                     const QString& step = {}, bool problem = true);
    // Only with --verbose.
    void detail(const QString& path, const QString& text);

    bool verbose() const { return m_verbose; }
    bool anyProblem() const { return m_problems > 0; }

private:
    bool m_verbose;
    int m_problems = 0;
};
