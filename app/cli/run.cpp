#include "run.h"

#include "changetagcase.h"
#include "codepage.h"
#include "errorreport.h"
#include "paths.h"
#include "platform.h"
#include "textfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

namespace {

const QString programName = QStringLiteral("orvalune-cli");

QString asStreamText(const QString& description, const QString& location, int step) {
    QString text = composeErrorReport(description, location, step);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text + QStringLiteral("\n\n");
}

// Keeps one file's reports until its turn to be printed comes.
class BufferedReporter : public ErrorReporter {
public:
    void report(const QString& description, const QString& location, int step) override {
        text += asStreamText(description, location, step);
    }
    QString text;
};

struct Outcome {
    QString reports;
    bool failed = false;
    bool changed = false;
};

// The same-name rule decides by what this run wrote before, so the jobs sharing an output path form a chain that
// one thread runs in list order; different chains never touch the same output and may run side by side.
std::vector<std::vector<std::size_t>> chainsOf(const std::vector<Job>& jobs, bool check) {
    std::vector<std::vector<std::size_t>> chains;
    if (check) {
        chains.reserve(jobs.size());
        for (std::size_t i = 0; i < jobs.size(); ++i)
            chains.push_back({i});
        return chains;
    }
    QHash<QString, std::size_t> chainOf;
    chainOf.reserve(qsizetype(jobs.size()));
    // What BatchOutputs::comparable gives, without asking for the working folder once per file.
    const QString workingFolder = QDir::currentPath() + u'/';
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const QString path = jobs[i].outputFolder + Platform::separator + OutputFileName(jobs[i].source);
        const QString output = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : workingFolder + path);
        auto it = chainOf.constFind(output);
        if (it == chainOf.cend()) {
            it = chainOf.insert(output, chains.size());
            chains.emplace_back();
        }
        chains[*it].push_back(i);
    }
    return chains;
}

class ProgressLine {
public:
    explicit ProgressLine(bool shown) : m_shown(shown) { m_clock.start(); }

    void show(std::size_t done, std::size_t total, qint64 bytes, const QString& current) {
        // Ten times a second is as often as anyone can read it.
        if (!m_shown || (m_onScreen && m_clock.elapsed() - m_drawnAt < 100))
            return;
        m_drawnAt = m_clock.elapsed();
        const double seconds = std::max<qint64>(m_clock.elapsed(), 1) / 1000.0;
        const QString line = QStringLiteral("\r\033[K%1/%2 files, %3 MB/s, %4")
                                 .arg(done)
                                 .arg(total)
                                 .arg(double(bytes) / 1e6 / seconds, 0, 'f', 1)
                                 .arg(FileNameOf(current));
        print(stderr, line);
        std::fflush(stderr);
        m_onScreen = true;
    }
    void clear() {
        if (m_onScreen) {
            print(stderr, QStringLiteral("\r\033[K"));
            std::fflush(stderr);
            m_onScreen = false;
        }
    }

private:
    bool m_shown;
    bool m_onScreen = false;
    qint64 m_drawnAt = 0;
    QElapsedTimer m_clock;
};

} // namespace

bool RunJobs(const std::vector<Job>& jobs, const RunRequest& request, const QString& codePage, bool showProgress) {
    const std::vector<std::vector<std::size_t>> chains = chainsOf(jobs, request.check);
    std::vector<Outcome> outcomes(jobs.size());
    std::vector<char> finished(jobs.size(), 0);
    std::size_t finishedCount = 0;
    std::mutex mutex;
    std::condition_variable allFinished;
    std::atomic<std::size_t> nextChain{0};
    std::atomic<std::size_t> current{0};
    std::atomic<qint64> bytesDone{0};

    const auto work = [&] {
        BatchOutputs batch(codePage); // only this thread's chains ever meet in it
        for (std::size_t c = nextChain++; c < chains.size(); c = nextChain++) {
            for (const std::size_t i : chains[c]) {
                current = i;
                const Job& job = jobs[i];
                Outcome outcome;
                if (request.check) {
                    try {
                        outcome.changed = ConversionChangesFile(job.source, request.mode, codePage, request.scope);
                    } catch (const Failure& failure) {
                        outcome.reports = programName + QStringLiteral(": ") + failure.description() + u'\n';
                    } catch (const std::exception& other) {
                        outcome.reports = programName + QStringLiteral(": ") + QString::fromUtf8(other.what()) + u'\n';
                    }
                } else {
                    BufferedReporter reporter;
                    ChangeTagCase(job.source, request.mode, job.outputFolder, reporter, &batch, request.scope);
                    outcome.reports = std::move(reporter.text);
                }
                outcome.failed = !outcome.reports.isEmpty();
                if (showProgress)
                    bytesDone += std::max<qint64>(QFileInfo(job.source).size(), 0);
                const std::lock_guard lock(mutex);
                outcomes[i] = std::move(outcome);
                finished[i] = 1;
                // The printer looks in by itself every few milliseconds; waking it per file would cost more than
                // converting a small one.
                if (++finishedCount == jobs.size())
                    allFinished.notify_one();
            }
        }
    };
    const std::size_t threads =
        std::clamp<std::size_t>(std::size_t(request.jobs), 1, std::max<std::size_t>(1, chains.size()));
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t)
        workers.emplace_back(work);

    ProgressLine progress(showProgress);
    bool allGood = true;
    std::vector<Outcome> ready;
    for (std::size_t next = 0; next < jobs.size();) {
        {
            std::unique_lock lock(mutex);
            allFinished.wait_for(lock, std::chrono::milliseconds(20), [&] { return finishedCount == jobs.size(); });
            for (; next < jobs.size() && finished[next]; ++next)
                ready.push_back(std::move(outcomes[next]));
        }
        const std::size_t first = next - ready.size();
        for (std::size_t k = 0; k < ready.size(); ++k) {
            const Outcome& outcome = ready[k];
            if (outcome.failed || outcome.changed) {
                progress.clear();
                allGood = false;
            }
            if (!outcome.reports.isEmpty()) {
                print(stderr, outcome.reports);
                std::fflush(stderr);
            }
            if (outcome.changed)
                print(stdout, jobs[first + k].source + u'\n');
        }
        std::fflush(stdout);
        ready.clear();
        if (next < jobs.size())
            progress.show(next, jobs.size(), bytesDone, jobs[current].source);
    }
    for (std::thread& worker : workers)
        worker.join();
    progress.clear();
    return allGood;
}
