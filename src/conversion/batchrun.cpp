#include "batchrun.h"

#include "errorreport.h"
#include "fileaccess.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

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

// The same-name rule decides by what this run wrote before, so the jobs sharing an output path form a chain that
// one thread runs in list order; different chains never touch the same output and may run side by side.
std::vector<std::vector<std::size_t>> chainsOf(const std::vector<BatchJob>& jobs, bool writes) {
    std::vector<std::vector<std::size_t>> chains;
    if (!writes) {
        chains.reserve(jobs.size());
        for (std::size_t i = 0; i < jobs.size(); ++i)
            chains.push_back({i});
        return chains;
    }
    QHash<QString, std::size_t> chainOf;
    chainOf.reserve(qsizetype(jobs.size()));
    // Folders by identity, as BatchOutputs compares them, so that two paths to one folder make one chain; a folder
    // that cannot be reached keeps its path, and its files fail alike wherever they run.
    QHash<QString, QString> folderKeys;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const QString& folder = jobs[i].outputFolder;
        auto key = folderKeys.constFind(folder);
        if (key == folderKeys.cend())
            key = folderKeys.insert(folder, folderIdentityKey(folder).value_or(folder));
        const QString output = BatchOutputs::outputKey(*key, OutputFileName(jobs[i].source));
        auto it = chainOf.constFind(output);
        if (it == chainOf.cend()) {
            it = chainOf.insert(output, chains.size());
            chains.emplace_back();
        }
        chains[*it].push_back(i);
    }
    return chains;
}

} // namespace

BatchResult CheckBatchJob(const BatchJob& job, const BatchRequest& request) {
    BatchResult result;
    try {
        result.changes = ConversionChangesFile(job.source, request.mode, request.codePage, request.scope);
    } catch (const Failure& failure) {
        result.outcome = ConversionOutcome::NotConverted;
        result.reports.push_back({failure.description(), changeTagCaseLocation, 100});
    } catch (const std::exception& other) {
        result.outcome = ConversionOutcome::NotConverted;
        result.reports.push_back({QString::fromUtf8(other.what()), changeTagCaseLocation, 100});
    }
    return result;
}

void RunBatch(const std::vector<BatchJob>& jobs, const BatchRequest& request,
              const std::function<void(std::size_t, BatchResult&)>& finished,
              const std::function<void(const BatchProgress&)>& progress) {
    const std::vector<std::vector<std::size_t>> chains = chainsOf(jobs, !request.examine);
    std::vector<BatchResult> results(jobs.size());
    std::vector<char> done(jobs.size(), 0);
    std::size_t doneCount = 0;
    std::mutex mutex;
    std::condition_variable allDone;
    std::atomic<std::size_t> nextChain{0};
    std::atomic<std::size_t> current{0};
    std::atomic<qint64> bytesDone{0};
    std::atomic<bool> abandoned{false}; // the caller's side failed

    const auto work = [&] {
        BatchOutputs batch(request.codePage); // only this thread's chains ever meet in it
        for (std::size_t c = nextChain++; c < chains.size(); c = nextChain++) {
            for (const std::size_t i : chains[c]) {
                if (request.pause)
                    while (request.pause->load())
                        request.pause->wait(true);
                current = i;
                const BatchJob& job = jobs[i];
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
                    bytesDone +=
                        request.examine ? std::max<qint64>(QFileInfo(job.source).size(), 0) : batch.takeBytesRead();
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
    const std::size_t threads =
        std::clamp<std::size_t>(std::size_t(request.threads), 1, std::max<std::size_t>(1, chains.size()));
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            // More threads than the system grants: those it did grant do all the work.
            if (workers.empty())
                throw;
            break;
        }
    }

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
        for (std::thread& worker : workers)
            worker.join();
        throw;
    }
    for (std::thread& worker : workers)
        worker.join();
}
