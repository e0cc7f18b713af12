#pragma once

#include "folders/htmlfiles.h"

#include <QHash>
#include <QString>
#include <QStringList>

class JobListView;
class Prompts;

// One command's additions to the job list. The list holds each file once: a file already listed, under any name,
// is not added again but selected, and the command tells once how many there were. What it added is scrolled into
// view.
class ListIntake {
public:
    explicit ListIntake(JobListView& list);
    ~ListIntake();
    ListIntake(const ListIntake&) = delete;
    ListIntake& operator=(const ListIntake&) = delete;

    // Adds the file unless it is listed already.
    void add(const QString& path);
    // The same for files a folder intake found below `namedFolder`, the folder the user named.
    void add(const FoundFiles& found, const QString& namedFolder);
    // The same, for a name the user picked: one that is not an HTML name is left out and named when the command ends.
    void addPicked(const QString& path);

    int alreadyListed() const { return m_alreadyListed; }

    // Shows what was added or found listed, and says what was not added.
    void finish(Prompts& prompts);

private:
    // Records the file as listed unless it is already; whether it was new.
    bool take(const QString& path, const QString& key);

    JobListView& m_list;
    QHash<QString, QString> m_listed; // each entry's file, by the key of the file
    int m_alreadyListed = 0;
    QString m_lastAdded;
    QString m_lastFound; // the entry already listed for the last file offered again
    QStringList m_notHtml;
};
