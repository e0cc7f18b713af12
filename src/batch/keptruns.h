#pragma once

#include "files/identity.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// The originals that runs replaced in their own folder, kept so that the last run can be undone. Each run has a
// folder of its own below `folder`, numbered in the order the runs began (the clock can be set back), with its kept
// files and a manifest: a line for each file before its conversion replaces it (the path and the kept file), and one
// when the conversion is done, with what the converted file was (identity, size, modification time, hash).
// A kept file is a second link of the original where the file system allows, which costs no copying: the conversion
// puts a new file in the original's place, so the original itself lives on under the kept name. Elsewhere it is a
// copy with the original's permission bits and modification time.
class KeptRuns {
public:
    static constexpr int runsKept = 5;

    explicit KeptRuns(QString folder);

    // One run keeping the files it replaces; any thread may call it.
    class Run {
    public:
        // A file kept before its conversion.
        struct Kept {
            QString path;
            QString keptName;
            bool linked = false;
        };

        // Keeps the file at `path`, which the conversion is about to replace; nothing when no file is there (a link
        // is never replaced). Throws Failure, and then the file must not be converted.
        std::optional<Kept> keep(const QString& path);
        // The conversion wrote `kept.path`: what it is now goes into the manifest. Throws Failure.
        void converted(const Kept& kept);
        // Nothing was written: the kept file goes.
        void notConverted(const Kept& kept);

        const QString& folder() const { return m_folder; }

    private:
        friend class KeptRuns;
        explicit Run(QString folder) : m_folder(std::move(folder)) {}

        QString m_folder;
        std::mutex m_mutex;
        std::atomic<int> m_next{0};
    };

    // Makes the folder of a new run. Throws Failure.
    std::shared_ptr<Run> beginRun() const;
    // After the run: a run that kept nothing leaves nothing, and only the last runsKept runs stay.
    void endRun(const Run& run) const;

    // The run that Undo Last Run would undo: the newest one with originals not put back yet.
    struct RunInfo {
        QString folder;
        QDateTime began;
        int files = 0;
    };
    std::optional<RunInfo> lastRun() const;

    struct Undone {
        QStringList restored;
        // Changed after the run, or gone: left as they are, each with the path of its original, still kept.
        QList<std::pair<QString, QString>> changedSince;
        QList<std::pair<QString, QString>> failed; // a path and why its original could not be put back
    };
    // Puts back every original of the last run whose converted file has not changed since. The originals not put
    // back stay, and the run stays the last one until they are: Undo again tries those again. A file the run
    // kept but whose conversion it never recorded is never put back nor removed.
    Undone undoLast() const;

    // The bytes every kept run takes, and how many there are.
    qint64 size() const;
    int count() const;
    // Removes every kept run. Throws Failure.
    void clear() const;

    // For tests: keeping copies as on a file system without links.
    static inline bool linksForTests = true;
    // For tests: called after each step of an undo or a clear that leaves something on the disk changed.
    static inline std::function<void()> stepForTests;

private:
    QStringList runFolders() const;
    static void removeRun(const QString& run);

    QString m_folder;
};
