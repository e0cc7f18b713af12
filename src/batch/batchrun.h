#pragma once

#include "batch/changetagcase.h"

#include <QIODevice>
#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

// One file of a batch and the folder its output goes to.
struct BatchJob {
    QString source;
    QString outputFolder;
    // The folders the user named above them, when a tree walk found the source.
    NamedFolders named = {};
};

// One failure as ChangeTagCase reported it.
struct BatchReport {
    QString description;
    QString location;
    int step = 0;
};

// What became of one job.
struct BatchResult {
    ConversionOutcome outcome = ConversionOutcome::Converted;
    bool changes = false; // when only examined: the conversion would change the file
    std::vector<BatchReport> reports;
    QByteArray detail; // whatever an examination wants to hand on, such as a diff
    // The rest of it, when too large to hold, from its current position on.
    std::shared_ptr<QIODevice> detailFile;
    bool started = true; // false: the run was stopped before this job's turn came
};

struct BatchRequest {
    CaseMode mode = CaseMode::None;
    TagScope scope = TagScope::WholeTag;
    QString codePage;
    int threads = 1;
    // Each job's source is converted where it is (its output folder naming the source's own); with `backupSuffix`
    // the old file stays beside it under that suffix.
    bool inPlace = false;
    QString backupSuffix;
    // Files of the run that are not converted but must not be replaced by another file's output either.
    QStringList leftAlone;
    // When set, nothing is written: each job is handed to `examine` instead of being converted.
    std::function<BatchResult(const BatchJob&)> examine;
    // When set, converts each job in place of ChangeTagCase, on the worker's thread, with the thread's own outputs.
    std::function<ConversionOutcome(const BatchJob&, ErrorReporter& reporter, BatchOutputs& outputs)> convert;
    // Named folders opened before the run (such as the output folder, held since it was made): the run takes them
    // as they are instead of opening their paths again.
    std::shared_ptr<const BatchOutputs::OpenNamedFolders> openFolders;
    // Once it holds true, no further job starts; the jobs under way finish, and those never started come back with
    // `started` false.
    const std::atomic<bool>* stop = nullptr;
    // While it holds true, no further job starts and the threads sleep; the jobs under way finish. Whoever clears it
    // calls notify_all() on it, having set `stop` first if the run is to end instead of going on.
    const std::atomic<bool>* pause = nullptr;
};

struct BatchProgress {
    std::size_t done = 0;
    std::size_t total = 0;
    qint64 bytes = 0;        // source bytes done, counted only when progress is asked for
    std::size_t current = 0; // a job being worked on
};

// Runs every job on a pool of `request.threads` threads (WalkPool), converting on fewer of them when the process may
// not open files enough for each; the pool's threads also walk the pieces of the large files among them.
// `finished` is called on the calling thread for each job in list order, whatever order the threads finish in, so what
// the caller makes of the results is that of one thread; `progress`, when set, every few milliseconds while results are
// awaited. Converted jobs touching one file (an output path, a source by any of its names, an old output or a backup
// that is another's source) run in list order, so a later one sees what an earlier one wrote (the same-name rule). A
// stopped run hands over every job too, those never started included. A failure thrown by a callback comes back to the
// caller once every thread has ended, the jobs under way finished and no other started.
void RunBatch(const std::vector<BatchJob>& jobs, const BatchRequest& request,
              const std::function<void(std::size_t index, BatchResult& result)>& finished,
              const std::function<void(const BatchProgress&)>& progress = {});

// The jobs grouped as RunBatch runs them: each chain on one thread in list order, different chains side by side.
std::vector<std::vector<std::size_t>> BatchChains(const std::vector<BatchJob>& jobs, const BatchRequest& request);

// Whether the job's source would change; a source that cannot be read is reported. For BatchRequest::examine.
BatchResult CheckBatchJob(const BatchJob& job, const BatchRequest& request);
