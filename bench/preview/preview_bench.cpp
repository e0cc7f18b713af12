// The preview of a 100 MB page, as the window opens it: how soon its first changed lines are there, how long counting
// them all takes, and how soon closing it in the middle ends the walk. Wall-clock times, every core.
#include "batch/changepreview.h"
#include "corpus.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const QString& page() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("page.htm"));
        QFile out(file);
        const QByteArray text = bench::latinUtf8Corpus();
        if (out.open(QIODevice::WriteOnly)) {
            for (std::int64_t written = 0; written < (std::int64_t(100) << 20); written += text.size())
                out.write(text);
        }
        return file;
    }();
    return path;
}

double seconds(Clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

ChangePreview makePreview() {
    return ChangePreview(page(), CaseMode::Upper, QStringLiteral("windows-1252"), TagScope::WholeTag);
}

// Until the first changed lines can be shown.
void firstLines(benchmark::State& state) {
    page();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ChangePreview preview = makePreview();
        preview.start();
        while (preview.state(0).lines.empty())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        state.SetIterationTime(seconds(Clock::now() - start));
    }
}

// Until every changed line is counted.
void wholeCount(benchmark::State& state) {
    page();
    qsizetype changed = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ChangePreview preview = makePreview();
        preview.start();
        preview.wait();
        state.SetIterationTime(seconds(Clock::now() - start));
        changed = preview.state(0).changed;
    }
    state.counters["changed_lines"] = double(changed);
    state.SetBytesProcessed(state.iterations() * (std::int64_t(100) << 20));
}

// From closing the preview halfway through until its threads have ended.
void closeHalfway(benchmark::State& state) {
    page();
    for (auto _ : state) {
        auto preview = std::make_unique<ChangePreview>(page(), CaseMode::Upper, QStringLiteral("windows-1252"),
                                                       TagScope::WholeTag);
        preview->start();
        while (preview->state(0).bytesRead < (std::int64_t(50) << 20))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const Clock::time_point start = Clock::now();
        preview.reset();
        state.SetIterationTime(seconds(Clock::now() - start));
    }
}

} // namespace

BENCHMARK(firstLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(wholeCount)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(closeHalfway)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
