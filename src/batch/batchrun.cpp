#include "batch/batchrun.h"

#include "common/errorreport.h"
#include "common/paths.h"
#include "common/platform.h"
#include "files/descriptors.h"
#include "files/outputfolder.h"
#include "textwalk/walkpool.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <queue>
#include <system_error>
#include <thread>
#include <unordered_map>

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

namespace {

// What a job touches, as BatchChains and the fed run compare it: an output path (or backup) by its folder's identity
// and name, and files by identity.
class JobKeys {
public:
    explicit JobKeys(const BatchRequest& request) : m_request(request) {}

    template <class Output, class File> void of(const BatchJob& job, Output&& output, File&& file) {
        const auto addFile = [&](const std::optional<FileIdentity>& identity) {
            if (identity)
                file(std::pair{identity->device, identity->inode});
        };
        bool isLink = false;
        addFile(linkedFileIdentity(job.source, &isLink));
        if (m_request.inPlace) {
            // Written where the link leads, and the backup beside it may be another job's source.
            const QString target = isLink ? LinkTarget(job.source) : QString();
            const QString& path = target.isEmpty() ? job.source : target;
            const QString& key = folderKey(QFileInfo(path).absolutePath());
            const QString name = FileNameOf(path);
            output(BatchOutputs::outputKey(key, name));
            if (!m_request.backupSuffix.isEmpty())
                output(BatchOutputs::outputKey(key, name + m_request.backupSuffix));
            return;
        }
        const QString& key = folderKey(job.outputFolder);
        const QString name = OutputFileName(job.source);
        output(BatchOutputs::outputKey(key, name));
        // Names that differ only in case are one name on some drives: their jobs take turns as well.
        output(BatchOutputs::foldedOutputKey(key, name));
        // An old output replaced moves its file's status change time, and that file may be another job's source.
        if (namesIn(key, job.outputFolder).contains(name))
            addFile(linkedFileIdentity(job.outputFolder + Platform::separator + name));
    }

private:
    // Folders by identity, as BatchOutputs compares them, so that two paths to one folder meet; a folder that cannot
    // be reached keeps its path, and its files fail alike wherever they run.
    const QString& folderKey(const QString& folder) {
        auto key = m_folderKeys.constFind(folder);
        if (key == m_folderKeys.cend())
            key = m_folderKeys.insert(folder, folderIdentityKey(folder).value_or(folder));
        return *key;
    }
    // Each output folder read once; jobs come folder by folder, so a few are kept.
    const QSet<QString>& namesIn(const QString& key, const QString& folder) {
        auto names = m_existingNames.constFind(key);
        if (names == m_existingNames.cend()) {
            if (m_existingNames.size() >= 8)
                m_existingNames.clear();
            names = m_existingNames.insert(key, namesInFolder(folder));
        }
        return *names;
    }

    const BatchRequest& m_request;
    QHash<QString, QString> m_folderKeys;
    QHash<QString, QSet<QString>> m_existingNames; // by output folder key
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
    JobKeys keys(request);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        keys.of(
            jobs[i], [&](const QString& key) { outputs.add(key, i); },
            [&](const std::pair<std::uint64_t, std::uint64_t>& file) { files.add(file, i); });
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

// Descriptors a thread holds at once for one file: the source, the new file, the folders of both and what the
// attributes and a backup open besides.
constexpr std::size_t perFile = 6;

// Far more than the threads finish between two looks of the caller's thread, and little memory.
constexpr std::size_t defaultWindow = 4096;

std::uint64_t mixed(std::uint64_t a, std::uint64_t b) {
    std::uint64_t x = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2));
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    return x ^ (x >> 29);
}

// The jobs of a fed run between the producer, the threads and the caller. A job waits for the unfinished earlier ones
// that share a key with it; only unfinished jobs' keys are kept, so the run's memory follows the window, not the list.
// Two keys of one hash only make a job wait that need not: the order stays that of one thread.
class Schedule final : public BatchFeed {
public:
    using OpenNamedFolders = BatchOutputs::OpenNamedFolders;

    // `onThisThread`: the thread that adds each job runs it (whenAdded), so no job waits for another.
    Schedule(const BatchRequest& request, bool progress, bool onThisThread = false)
        : m_request(request), m_keys(request), m_chained(!onThisThread && !request.examine && request.threads > 1),
          m_window(request.window > 0 ? request.window : defaultWindow), m_progress(progress),
          m_named(std::make_shared<OpenNamedFolders>()) {}

    bool add(BatchJob job) override {
        std::vector<std::uint64_t> keys;
        if (m_chained) {
            m_keys.of(
                job, [&](const QString& key) { keys.push_back(mixed(qHash(key, 1), qHash(key, 2))); },
                [&](const std::pair<std::uint64_t, std::uint64_t>& file) {
                    keys.push_back(mixed(file.first, file.second) ^ 0x5851F42D4C957F2Dull);
                });
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        }
        openNamed(job.named);
        std::unique_lock lock(m_mutex);
        if (!waitForRoom(lock))
            return false;
        const std::size_t index = m_base + m_slots.size();
        Slot& slot = m_slots.emplace_back();
        slot.job = std::move(job);
        slot.named = m_named;
        for (const std::uint64_t key : keys) {
            const auto [last, fresh] = m_lastWithKey.try_emplace(key, index);
            if (fresh)
                continue;
            Slot& earlier = at(last->second);
            if (earlier.followers.empty() || earlier.followers.back() != index) {
                earlier.followers.push_back(index);
                ++slot.waitingFor;
            }
            last->second = index;
        }
        slot.keys = std::move(keys);
        ++m_unstarted;
        if (slot.waitingFor == 0) {
            m_ready.push(index);
            m_work.notify_one();
        }
        lock.unlock();
        if (m_added)
            m_added();
        return true;
    }

    bool mark() override {
        std::unique_lock lock(m_mutex);
        if (!waitForRoom(lock))
            return false;
        Slot& slot = m_slots.emplace_back();
        slot.done = true;
        slot.result.started = false;
        lock.unlock();
        if (m_added)
            m_added();
        return true;
    }

    // Called on the producer's thread after each job or mark it adds.
    void whenAdded(std::function<void()> added) { m_added = std::move(added); }

    // The producer has added its last job.
    void close() {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_work.notify_all();
        m_handed.notify_all();
    }
    // The caller's side failed: no job starts, the producer adds nothing more.
    void abandon() {
        const std::lock_guard lock(m_mutex);
        m_abandoned = true;
        m_work.notify_all();
        m_room.notify_all();
    }
    bool abandoned() const { return m_abandoned.load(std::memory_order_relaxed); }

    // For a thread of the pool: the next job to run and the named folders open when it was added; nothing once every
    // job has started.
    std::optional<std::size_t> next(WalkPool& pool) {
        std::unique_lock lock(m_mutex);
        while (m_ready.empty()) {
            if (m_abandoned || (m_closed && m_unstarted == 0))
                return std::nullopt;
            m_work.wait_for(lock, std::chrono::milliseconds(5));
            // Between jobs a thread walks the pieces of the others' large files.
            lock.unlock();
            pool.helpWhileOffered();
            lock.lock();
        }
        return takeReady();
    }
    // The next job that may start now, if any.
    std::optional<std::size_t> nextReady() {
        const std::lock_guard lock(m_mutex);
        if (m_ready.empty() || m_abandoned)
            return std::nullopt;
        return takeReady();
    }
    // The job and its named folders; the slot stays until its result is handed back.
    const BatchJob& job(std::size_t index) {
        const std::lock_guard lock(m_mutex);
        return at(index).job;
    }
    std::shared_ptr<const OpenNamedFolders> named(std::size_t index) {
        const std::lock_guard lock(m_mutex);
        return at(index).named;
    }

    void finish(std::size_t index, BatchResult result) {
        const std::lock_guard lock(m_mutex);
        Slot& slot = at(index);
        slot.result = std::move(result);
        slot.done = true;
        for (const std::uint64_t key : slot.keys) {
            const auto last = m_lastWithKey.find(key);
            if (last != m_lastWithKey.end() && last->second == index)
                m_lastWithKey.erase(last);
        }
        for (const std::size_t follower : slot.followers) {
            if (--at(follower).waitingFor == 0) {
                m_ready.push(follower);
                m_work.notify_one();
            }
        }
        slot.followers = {};
        slot.keys = {};
        // The caller's thread looks in by itself every few milliseconds; waking it per file would cost more than
        // converting a small one.
        if (m_closed && index + 1 == m_base + m_slots.size())
            m_handed.notify_one();
    }

    struct Handed {
        std::size_t index;
        BatchJob job;
        BatchResult result;
    };
    // The results now due in list order, waiting a little for one; false once every job is handed back.
    bool take(std::vector<Handed>& handed, BatchProgress* now) {
        std::unique_lock lock(m_mutex);
        const auto due = [&] { return (!m_slots.empty() && m_slots.front().done) || (m_closed && m_slots.empty()); };
        m_handed.wait_for(lock, std::chrono::milliseconds(20), due);
        while (!m_slots.empty() && m_slots.front().done) {
            Slot& slot = m_slots.front();
            handed.push_back({m_base, std::move(slot.job), std::move(slot.result)});
            m_slots.pop_front();
            ++m_base;
        }
        if (!handed.empty())
            m_room.notify_one();
        if (now) {
            now->done = m_base;
            now->total = m_base + m_slots.size();
            now->current = m_current.first;
            now->source = m_current.second;
        }
        return !(m_closed && m_slots.empty() && handed.empty());
    }

private:
    struct Slot {
        BatchJob job;
        std::shared_ptr<const OpenNamedFolders> named;
        std::vector<std::uint64_t> keys;
        std::vector<std::size_t> followers; // later jobs waiting for this one
        std::size_t waitingFor = 0;         // earlier jobs it waits for
        bool done = false;
        BatchResult result;
    };

    Slot& at(std::size_t index) { return m_slots[index - m_base]; }

    // With the lock held and a job ready.
    std::size_t takeReady() {
        const std::size_t index = m_ready.top();
        m_ready.pop();
        --m_unstarted;
        if (m_progress)
            m_current = {index, at(index).job.source};
        return index;
    }

    bool waitForRoom(std::unique_lock<std::mutex>& lock) {
        m_room.wait(lock, [&] { return m_abandoned || m_slots.size() < m_window; });
        return !m_abandoned;
    }

    // The folders the user named above the job, each opened before the first job below it: a folder swapped for a
    // link during the run cannot take their place. One that cannot be opened is left to the files below it, which
    // report it. The threads share what was open when their job was added.
    void openNamed(const NamedFolders& named) {
        for (QString folder : {named.source, named.output}) {
            while (folder.size() > 1 && folder.endsWith(Platform::separator))
                folder.chop(1);
            if (folder.isEmpty() || m_triedNamed.contains(folder))
                continue;
            m_triedNamed.insert(folder);
            try {
                auto open = std::make_shared<OpenNamedFolders>(*m_named);
                const std::shared_ptr<OutputFolder> held =
                    m_request.openFolders ? m_request.openFolders->value(folder) : nullptr;
                open->insert(folder, held ? held : std::make_shared<OutputFolder>(folder, folder));
                const std::lock_guard lock(m_mutex);
                m_named = std::move(open);
            } catch (const Failure&) {
            }
        }
    }

    const BatchRequest& m_request;
    // The producer's own.
    JobKeys m_keys;
    const bool m_chained;
    const std::size_t m_window;
    const bool m_progress;
    QSet<QString> m_triedNamed;

    std::mutex m_mutex;
    std::condition_variable m_work;   // for the threads: a job is ready, or the run ends
    std::condition_variable m_room;   // for the producer
    std::condition_variable m_handed; // for the caller
    std::deque<Slot> m_slots;         // from m_base on, until handed back
    std::size_t m_base = 0;
    std::size_t m_unstarted = 0;
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> m_ready;
    std::unordered_map<std::uint64_t, std::size_t> m_lastWithKey; // unfinished jobs only
    std::shared_ptr<const OpenNamedFolders> m_named;
    std::pair<std::size_t, QString> m_current;
    std::function<void()> m_added;
    bool m_closed = false;
    std::atomic<bool> m_abandoned{false};
};

BatchResult convertJob(const BatchJob& job, const BatchRequest& request, BatchOutputs& batch) {
    BatchResult result;
    if (request.examine)
        return request.examine(job);
    CollectingReporter reporter(result.reports);
    if (request.convert)
        result.outcome = request.convert(job, reporter, batch);
    else
        result.outcome =
            request.inPlace
                ? ChangeTagCaseInPlace(job.source, request.mode, reporter, &batch, request.scope, request.backupSuffix)
                : ChangeTagCase(job.source, request.mode, job.outputFolder, reporter, &batch, request.scope);
    return result;
}

// What escapes a job fails that job alone, on whichever thread it ran.
BatchResult runJob(const BatchJob& job, const BatchRequest& request, BatchOutputs& batch) {
    QString why;
    try {
        return convertJob(job, request, batch);
    } catch (const Failure& failure) {
        why = failure.description();
    } catch (const std::bad_alloc&) {
        why = QStringLiteral("Could not convert \"%1\": out of memory.").arg(job.source);
    } catch (const std::exception& other) {
        why = QStringLiteral("Could not convert \"%1\": %2").arg(job.source, QString::fromLocal8Bit(other.what()));
    }
    BatchResult result;
    result.outcome = ConversionOutcome::NotConverted;
    result.reports.push_back({why, changeTagCaseLocation, 100});
    return result;
}

} // namespace

void RunBatch(const std::function<void(BatchFeed&)>& produce, const BatchRequest& request,
              const std::function<void(std::size_t, const BatchJob&, BatchResult&)>& finished,
              const std::function<void(const BatchProgress&)>& progress) {
    Schedule schedule(request, bool(progress));
    auto written = std::make_shared<WrittenOutputs>();
    // Threads that would run out of descriptors would only wait for each other; what is left is kept open for later.
    // The others of the pool still walk pieces of large files, which opens nothing.
    const std::size_t poolSize = std::size_t(std::max(request.threads, 1));
    const std::size_t spare = spareDescriptors();
    const std::size_t converting = std::clamp<std::size_t>(spare / perFile, 1, poolSize);
    const std::size_t keptFolders = std::clamp<std::size_t>(spare / converting, perFile + 1, perFile + 16) - perFile;
    std::atomic<std::size_t> convertingThreads{0};
    std::atomic<qint64> bytesDone{0};

    const auto outputsOfThread = [&](BatchOutputs& batch) {
        batch.shareSourcesOfRun(request.sourcesOfRun);
        batch.shareWrittenOutputs(written);
        batch.limitOpenFolders(keptFolders);
    };
    const auto runOne = [&](Schedule& jobs, std::size_t index, BatchOutputs& batch) {
        const BatchJob& job = jobs.job(index);
        batch.shareNamedFolders(jobs.named(index));
        batch.setNamedFolders(job.named);
        BatchResult result;
        if (jobs.abandoned() || (request.stop && request.stop->load(std::memory_order_relaxed)))
            result.started = false;
        else
            result = runJob(job, request, batch);
        if (progress && result.started)
            bytesDone +=
                request.examine ? linkedFileIdentity(job.source).value_or(FileIdentity()).size : batch.takeBytesRead();
        jobs.finish(index, std::move(result));
    };
    const auto work = [&] {
        if (convertingThreads++ >= converting)
            return;
        WalkPool& pool = *WalkPool::ofThisThread();
        BatchOutputs batch(request.codePage);
        outputsOfThread(batch);
        while (const std::optional<std::size_t> index = schedule.next(pool)) {
            // Another thread's large file waits for walkers, and this one is free until its next job.
            pool.helpWhileOffered();
            if (request.pause)
                while (request.pause->load())
                    request.pause->wait(true);
            runOne(schedule, *index, batch);
        }
    };
    // Its threads convert, and walk the pieces of each other's large files.
    std::optional<WalkPool> pool;
    std::exception_ptr producerFailure;
    std::thread producer;
    try {
        pool.emplace(poolSize, work);
        producer = std::thread([&] {
            try {
                produce(schedule);
            } catch (...) {
                producerFailure = std::current_exception();
            }
            schedule.close();
        });
    } catch (const std::system_error&) {
        // Not a thread could be started beside this one: the pool's, if any, end with nothing to do, and this thread
        // runs every job as it is added, in list order.
        schedule.close();
        pool.reset();
        if (request.fewerThreads)
            request.fewerThreads(0);
        Schedule alone(request, bool(progress), /*onThisThread=*/true);
        BatchOutputs batch(request.codePage);
        outputsOfThread(batch);
        BatchProgress now;
        std::vector<Schedule::Handed> handed;
        alone.whenAdded([&] {
            while (const std::optional<std::size_t> index = alone.nextReady()) {
                if (request.pause)
                    while (request.pause->load())
                        request.pause->wait(true);
                runOne(alone, *index, batch);
            }
            alone.take(handed, progress ? &now : nullptr);
            for (Schedule::Handed& one : handed)
                finished(one.index, one.job, one.result);
            handed.clear();
            if (progress) {
                now.bytes = bytesDone;
                progress(now);
            }
        });
        produce(alone);
        return;
    }
    if (pool->size() < poolSize && request.fewerThreads)
        request.fewerThreads(pool->size());

    std::vector<Schedule::Handed> handed;
    BatchProgress now;
    try {
        for (bool more = true; more;) {
            more = schedule.take(handed, progress ? &now : nullptr);
            for (Schedule::Handed& one : handed)
                finished(one.index, one.job, one.result);
            handed.clear();
            if (progress && more) {
                now.bytes = bytesDone;
                progress(now);
            }
        }
    } catch (...) {
        // A callback failed: the jobs under way finish, no new one starts, and no thread outlives the call.
        schedule.abandon();
        producer.join();
        pool.reset();
        throw;
    }
    producer.join();
    pool.reset();
    if (producerFailure)
        std::rethrow_exception(producerFailure);
}

void RunBatch(const std::vector<BatchJob>& jobs, const BatchRequest& request,
              const std::function<void(std::size_t, BatchResult&)>& finished,
              const std::function<void(const BatchProgress&)>& progress) {
    BatchRequest whole = request;
    if (!request.examine && !request.sourcesOfRun) {
        auto files = std::make_shared<SourceIdentities>();
        const auto protect = [&](const QString& path) {
            if (const std::optional<FileIdentity> file = linkedFileIdentity(path))
                files->add(file->device, file->inode);
        };
        for (const BatchJob& job : jobs)
            protect(job.source);
        for (const QString& path : request.leftAlone)
            protect(path);
        whole.sourcesOfRun = std::move(files);
    }
    RunBatch(
        [&](BatchFeed& feed) {
            for (const BatchJob& job : jobs)
                if (!feed.add(job))
                    return;
        },
        whole, [&](std::size_t index, const BatchJob&, BatchResult& result) { finished(index, result); }, progress);
}
