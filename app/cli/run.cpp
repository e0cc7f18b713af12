#include "run.h"

#include "batchrun.h"
#include "errorreport.h"
#include "paths.h"
#include "product.h"

#include <QElapsedTimer>

#include <algorithm>

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

namespace {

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

bool RunJobs(const std::vector<BatchJob>& jobs, const RunRequest& request, const QString& codePage, bool showProgress) {
    BatchRequest batch;
    batch.mode = request.mode;
    batch.scope = request.scope;
    batch.codePage = codePage;
    batch.threads = request.jobs;
    if (request.check)
        batch.examine = [&batch](const BatchJob& job) { return CheckBatchJob(job, batch); };

    ProgressLine progress(showProgress);
    bool allGood = true;
    const auto finished = [&](std::size_t index, const BatchResult& result) {
        const bool failed = !result.reports.empty();
        if (failed || result.changes) {
            progress.clear();
            allGood = false;
        }
        for (const BatchReport& report : result.reports)
            print(stderr, request.check ? Product::commandLineName + QStringLiteral(": ") + report.description + u'\n'
                                        : composeErrorReportLines(report.description, report.location, report.step));
        // Told, but no failure: a binary file is simply not for this program.
        if (result.outcome == ConversionOutcome::NotText) {
            progress.clear();
            print(stderr, Product::commandLineName +
                              QStringLiteral(": \"%1\" is not text; it was left alone.\n").arg(jobs[index].source));
        }
        std::fflush(stderr);
        if (result.changes) {
            print(stdout, jobs[index].source + u'\n');
            std::fflush(stdout);
        }
    };
    const auto showing = [&](const BatchProgress& now) {
        progress.show(now.done, now.total, now.bytes, jobs[now.current].source);
    };
    RunBatch(jobs, batch, finished, showProgress ? std::function<void(const BatchProgress&)>(showing) : nullptr);
    progress.clear();
    return allGood;
}
