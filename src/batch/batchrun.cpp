#include "batch/batchrun.h"

#include "common/errorreport.h"
#include "common/paths.h"
#include "common/platform.h"
#include "files/descriptors.h"
#include "files/outputfolder.h"
#include "textwalk/walkpool.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <optional>

namespace {

class CollectingReporter : public ErrorReporter {
public:
    explicit CollectingReporter(std::vector<BatchReport>& reports) : m_reports(reports) {}
    void report(const QString& description, const QString& location, int step) override {
        m_reports.push_back({description, location, step});
    }

private:
    std::vector<BatchReport>& m_reports;
};

// Jobs joined into groups, each named by its first job.
class JobGroups {
public:
    explicit JobGroups(std::size_t count) : m_parent(count) {
        for (std::size_t i = 0; i < count; ++i)
            m_parent[i] = i;
    }
    std::size_t first(std::size_t job) {
        while (m_parent[job] != job)
            job = m_parent[job] = m_parent[m_parent[job]];
        return job;
    }
    void join(std::size_t a, std::size_t b) {
        a = first(a);
        b = first(b);
        m_parent[std::max(a, b)] = std::min(a, b);
    }

private:
    std::vector<std::size_t> m_parent;
};

// Joins the jobs that name the same thing: the first with a key stands for all later ones.
template <class Key> class SharedKeys {
public:
    SharedKeys(JobGroups& groups, std::size_t count) : m_groups(groups) { m_first.reserve(qsizetype(count)); }
    void add(const Key& key, std::size_t job) {
        const auto it = m_first.constFind(key);
        if (it == m_first.cend())
            m_first.insert(key, job);
        else
            m_groups.join(*it, job);
    }

private:
    JobGroups& m_groups;
    QHash<Key, std::size_t> m_first;
};

} // namespace

// Jobs that touch one file in any way form a chain that one thread runs in list order, so that each sees what an
// earlier one did as on a single thread: the same-name rule decides by what this run wrote before, and a file
// replaced under one name moves the status change time that another name of it is checked by.
std::vector<std::vector<std::size_t>> BatchChains(const std::vector<BatchJob>& jobs, const BatchRequest& request) {
    std::vector<std::vector<std::size_t>> chains;
    if (request.examine) { // nothing is written: every job may run beside every other
        chains.reserve(jobs.size());
        for (std::size_t i = 0; i < jobs.size(); ++i)
            chains.push_back({i});
        return chains;
    }
    if (request.threads <= 1 || jobs.size() <= 1) {
        chains.emplace_back(jobs.size());
        std::iota(chains[0].begin(), chains[0].end(), std::size_t(0));
        return chains;
    }
    JobGroups groups(jobs.size());
    SharedKeys<QString> outputs(groups, jobs.size());
    SharedKeys<std::pair<std::uint64_t, std::uint64_t>> files(groups, jobs.size());
    const auto addFile = [&](const std::optional<FileIdentity>& file, std::size_t job) {
        if (file)
            files.add({file->device, file->inode}, job);
    };
    // Folders by identity, as BatchOutputs compares them, so that two paths to one folder meet; a folder that cannot
    // be reached keeps its path, and its files fail alike wherever they run.
    QHash<QString, QString> folderKeys;
    const auto folderKey = [&](const QString& folder) -> const QString& {
        auto key = folderKeys.constFind(folder);
        if (key == folderKeys.cend())
            key = folderKeys.insert(folder, folderIdentityKey(folder).value_or(folder));
        return *key;
    };
    QHash<QString, QSet<QString>> existingNames; // by output folder key, read once
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const BatchJob& job = jobs[i];
        bool isLink = false;
        addFile(linkedFileIdentity(job.source, &isLink), i);
        if (request.inPlace) {
            // Written where the link leads, and the backup beside it may be another job's source.
            const QString target = isLink ? LinkTarget(job.source) : QString();
            const QString& path = target.isEmpty() ? job.source : target;
            const QString& key = folderKey(QFileInfo(path).absolutePath());
            const QString name = FileNameOf(path);
            outputs.add(BatchOutputs::outputKey(key, name), i);
            if (!request.backupSuffix.isEmpty())
                outputs.add(BatchOutputs::outputKey(key, name + request.backupSuffix), i);
            continue;
        }
        const QString& key = folderKey(job.outputFolder);
        const QString name = OutputFileName(job.source);
        outputs.add(BatchOutputs::outputKey(key, name), i);
        // Names that differ only in case are one name on some drives: their jobs take turns as well.
        outputs.add(BatchOutputs::foldedOutputKey(key, name), i);
        // An old output replaced moves its file's status change time, and that file may be another job's source.
        auto names = existingNames.constFind(key);
        if (names == existingNames.cend())
            names = existingNames.insert(key, namesInFolder(job.outputFolder));
        if (names->contains(name))
            addFile(linkedFileIdentity(job.outputFolder + Platform::separator + name), i);
    }
    std::vector<std::size_t> chainOf(jobs.size()); // by a group's first job, which comes before the others
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::size_t first = groups.first(i);
        if (first == i) {
            chainOf[i] = chains.size();
            chains.emplace_back();
        }
        chains[chainOf[first]].push_back(i);
    }
    return chains;
}

BatchResult CheckBatchJob(const BatchJob& job, const BatchRequest& request) {
    BatchResult result;
    try {
        bool text = true;
        result.changes = ConversionChangesFile(job.source, request.mode, request.codePage, request.scope, &text);
        if (!text)
            result.outcome = ConversionOutcome::NotText;
    } catch (const Failure& failure) {
        result.outcome = ConversionOutcome::NotConverted;
        result.reports.push_back({failure.description(), changeTagCaseLocation, 100});
    } catch (const std::exception& other) {
        result.outcome = ConversionOutcome::NotConverted;
        result.reports.push_back({QString::fromUtf8(other.what()), changeTagCaseLocation, 100});
    }
    return result;
}

namespace {

// The folders the jobs name, each opened now: a folder swapped for a link during the run cannot take their place. One
// that cannot be opened is left to the files below it, which report it.
std::shared_ptr<const BatchOutputs::OpenNamedFolders>
openNamedFolders(const std::vector<BatchJob>& jobs, const std::shared_ptr<const BatchOutputs::OpenNamedFolders>& held) {
    auto open = std::make_shared<BatchOutputs::OpenNamedFolders>(held ? *held : BatchOutputs::OpenNamedFolders());
    QSet<QString> tried(open->keyBegin(), open->keyEnd());
    for (const BatchJob& job : jobs) {
        for (QString folder : {job.named.source, job.named.output}) {
            while (folder.size() > 1 && folder.endsWith(Platform::separator))
                folder.chop(1);
            if (folder.isEmpty() || tried.contains(folder))
                continue;
            tried.insert(folder);
            try {
                open->insert(folder, std::make_shared<OutputFolder>(folder, folder));
            } catch (const Failure&) {
            }
        }
    }
    return open;
}

// Descriptors a thread holds at once for one file: the source, the new file, the folders of both and what the
// attributes and a backup open besides.
constexpr std::size_t perFile = 6;

} // namespace

void RunBatch(const std::vector<BatchJob>& jobs, const BatchRequest& request,
              const std::function<void(std::size_t, BatchResult&)>& finished,
              const std::function<void(const BatchProgress&)>& progress) {
    const std::vector<std::vector<std::size_t>> chains = BatchChains(jobs, request);
    const std::shared_ptr<const BatchOutputs::OpenNamedFolders> named = openNamedFolders(jobs, request.openFolders);
    auto sources = std::make_shared<QSet<QString>>();
    if (!request.examine) {
        const auto protect = [&](const QString& path) {
            if (const std::optional<FileIdentity> file = linkedFileIdentity(path))
                sources->insert(QStringLiteral("%1:%2").arg(file->device).arg(file->inode));
        };
        for (const BatchJob& job : jobs)
            protect(job.source);
        for (const QString& path : request.leftAlone)
            protect(path);
    }
    // Threads that would run out of descriptors would only wait for each other; what is left is kept open for later.
    // The others of the pool still walk pieces of large files, which opens nothing.
    const std::size_t poolSize = std::size_t(std::max(request.threads, 1));
    const std::size_t spare = spareDescriptors();
    const std::size_t converting =
        std::clamp<std::size_t>(std::min(poolSize, spare / perFile), 1, std::max<std::size_t>(1, chains.size()));
    const std::size_t keptFolders = std::clamp<std::size_t>(spare / converting, perFile + 1, perFile + 16) - perFile;
    std::vector<BatchResult> results(jobs.size());
    std::vector<char> done(jobs.size(), 0);
    std::size_t doneCount = 0;
    std::mutex mutex;
    std::condition_variable allDone;
    std::atomic<std::size_t> nextChain{0};
    std::atomic<std::size_t> convertingThreads{0};
    std::atomic<std::size_t> current{0};
    std::atomic<qint64> bytesDone{0};
    std::atomic<bool> abandoned{false}; // the caller's side failed

    const auto work = [&] {
        if (convertingThreads++ >= converting)
            return;
        WalkPool& pool = *WalkPool::ofThisThread();
        BatchOutputs batch(request.codePage); // only this thread's chains ever meet in it
        batch.shareNamedFolders(named);
        batch.shareSourcesOfRun(sources);
        batch.limitOpenFolders(keptFolders);
        for (std::size_t c = nextChain++; c < chains.size(); c = nextChain++) {
            for (const std::size_t i : chains[c]) {
                // Another thread's large file waits for walkers, and this one is free until its next job.
                pool.helpWhileOffered();
                if (request.pause)
                    while (request.pause->load())
                        request.pause->wait(true);
                current = i;
                const BatchJob& job = jobs[i];
                batch.setNamedFolders(job.named);
                BatchResult result;
                if (abandoned.load(std::memory_order_relaxed) ||
                    (request.stop && request.stop->load(std::memory_order_relaxed))) {
                    result.started = false;
                } else if (request.examine) {
                    result = request.examine(job);
                } else if (request.convert) {
                    CollectingReporter reporter(result.reports);
                    result.outcome = request.convert(job, reporter, batch);
                } else {
                    CollectingReporter reporter(result.reports);
                    result.outcome = request.inPlace ? ChangeTagCaseInPlace(job.source, request.mode, reporter, &batch,
                                                                            request.scope, request.backupSuffix)
                                                     : ChangeTagCase(job.source, request.mode, job.outputFolder,
                                                                     reporter, &batch, request.scope);
                }
                if (progress && result.started)
                    bytesDone += request.examine ? linkedFileIdentity(job.source).value_or(FileIdentity()).size
                                                 : batch.takeBytesRead();
                const std::lock_guard lock(mutex);
                results[i] = std::move(result);
                done[i] = 1;
                // The caller's thread looks in by itself every few milliseconds; waking it per file would cost more
                // than converting a small one.
                if (++doneCount == jobs.size())
                    allDone.notify_one();
            }
        }
    };
    // Its threads convert, and walk the pieces of each other's large files.
    std::optional<WalkPool> pool;
    pool.emplace(poolSize, work);

    std::vector<BatchResult> ready;
    try {
        for (std::size_t next = 0; next < jobs.size();) {
            {
                std::unique_lock lock(mutex);
                allDone.wait_for(lock, std::chrono::milliseconds(20), [&] { return doneCount == jobs.size(); });
                for (; next < jobs.size() && done[next]; ++next)
                    ready.push_back(std::move(results[next]));
            }
            const std::size_t first = next - ready.size();
            for (std::size_t k = 0; k < ready.size(); ++k)
                finished(first + k, ready[k]);
            ready.clear();
            if (progress && next < jobs.size())
                progress({next, jobs.size(), bytesDone, current});
        }
    } catch (...) {
        // A callback failed: the jobs under way finish, no new one starts, and no thread outlives the call.
        abandoned = true;
        pool.reset();
        throw;
    }
}
