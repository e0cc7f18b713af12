#pragma once

#include "batch/changetagcase.h"
#include "batch/runrecords.h"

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
    // Named folders opened already (such as the output folder, held since it was made), at the latest by the producer
    // before it hands over the first job below one: the run takes them as they are instead of opening their paths
    // again.
    std::shared_ptr<const BatchOutputs::OpenNamedFolders> openFolders;
    // Once it holds true, no further job starts; the jobs under way finish, and those never started come back with
    // `started` false.
    const std::atomic<bool>* stop = nullptr;
    // While it holds true, no further job starts and the threads sleep; the jobs under way finish. Whoever clears it
    // calls notify_all() on it, having set `stop` first if the run is to end instead of going on.
    const std::atomic<bool>* pause = nullptr;
    // Every file of the run, found before it starts; outputs never replace one of them. Without it a run of a list
    // protects the list's sources and `leftAlone`, a run fed as it goes protects nothing that way.
    std::shared_ptr<const SourceIdentities> sourcesOfRun;
    // How many jobs a run fed as it goes holds at once, handed back or not; 0: a few thousand.
    std::size_t window = 0;
    // Told once, on the calling thread, when the system gave the run fewer threads than asked: how many it has besides
    // the calling thread (0: the calling thread runs every job).
    std::function<void(std::size_t threads)> fewerThreads;
};

struct BatchProgress {
    std::size_t done = 0;
    std::size_t total = 0;   // found so far, when the run is fed as it goes
    qint64 bytes = 0;        // source bytes done, counted only when progress is asked for
    std::size_t current = 0; // a job being worked on
    QString source;          // its source
};

// What feeds a run its jobs in list order while it converts the earlier ones.
class BatchFeed {
public:
    // Adds the next job, waiting while the run holds as many as it may. False once the run is abandoned: nothing more
    // is to be added.
    virtual bool add(BatchJob job) = 0;
    // A place in the list without a job, handed back in its turn (not started, no source), so that what the caller
    // tells between two jobs keeps its place.
    virtual bool mark() = 0;

protected:
    ~BatchFeed() = default;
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

// The same run with jobs found as it goes: `produce` adds them on a thread of its own while the run converts those
// already added, holding no more than `request.window` at once; `finished` gets each with its result in list order,
// marks included. Jobs touching one file wait for the earlier ones, as in a chain. Once `produce` returns and every
// job is handed back the call returns; a failure `produce` throws comes back then.
void RunBatch(const std::function<void(BatchFeed& feed)>& produce, const BatchRequest& request,
              const std::function<void(std::size_t index, const BatchJob& job, BatchResult& result)>& finished,
              const std::function<void(const BatchProgress&)>& progress = {});

// The jobs grouped by what they touch, as RunBatch orders them: within a chain each job waits for the one before it,
// different chains run side by side.
std::vector<std::vector<std::size_t>> BatchChains(const std::vector<BatchJob>& jobs, const BatchRequest& request);

// Whether the job's source would change; a source that cannot be read is reported. For BatchRequest::examine.
BatchResult CheckBatchJob(const BatchJob& job, const BatchRequest& request);
