// The job list and the window's batch run at the sizes users reach: 100,000 entries, 10,000 files.
#include "common/settings.h"
#include "fakeprompts.h"
#include "mainwindow/controls.h"
#include "mainwindow/form1.h"
#include "mainwindow/samples.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include <benchmark/benchmark.h>

namespace {

struct Window {
    QTemporaryDir dir;
    FakePrompts prompts;
    SettingsStore settings{dir.filePath(QStringLiteral("s.conf"))};
    std::unique_ptr<Form1> form;

    explicit Window(int threads = 0) {
        settings.write(Settings::snapshot, QStringLiteral("x")); // no sample scan at start-up
        Environment env;
        env.prompts = &prompts;
        env.settings = &settings;
        env.programFolder = dir.path();
        env.random = [] { return 0.5; };
        env.threads = threads;
        form = std::make_unique<Form1>(env);
        form->Form_Load();
        form->show();
        QCoreApplication::processEvents();
    }
    JobListView& list() { return *form->findChild<JobListView*>(QStringLiteral("ListView1")); }
};

QStringList paths(int count) {
    QStringList result;
    result.reserve(count);
    for (int i = 0; i < count; ++i)
        result << QStringLiteral("/home/user/sites/site%1/section%2/page%3.html").arg(i % 97).arg(i % 13).arg(i);
    return result;
}

void appendEntries(benchmark::State& state) {
    const QStringList files = paths(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        Window window;
        state.ResumeTiming();
        for (const QString& file : files)
            window.form->AddHtmlFile(file);
        QCoreApplication::processEvents(); // the view catches up
        benchmark::DoNotOptimize(window.list().count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(appendEntries)->Arg(100000)->Unit(benchmark::kMillisecond);

void isInListMiss(benchmark::State& state) {
    Window window;
    window.list().items().append(paths(int(state.range(0))));
    const QString absent = QStringLiteral("/home/user/sites/elsewhere/page.html");
    for (auto _ : state)
        benchmark::DoNotOptimize(IsInList(window.list(), absent));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(isInListMiss)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Carries the first entry down across every other one, as a user holding the button would.
void dragAcrossTheWholeList(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Window window;
        JobListView& list = window.list();
        list.items().append(paths(count));
        QCoreApplication::processEvents();
        list.select(1);
        window.form->ListView1_ItemClick(1);
        window.form->ListView1_MouseDown();
        state.ResumeTiming();
        for (int target = 2; target <= count; ++target) {
            const QPoint over = list.visualRect(list.model()->index(target - 1, 0)).center();
            window.form->ListView1_MouseMove(over);
        }
        window.form->ListView1_MouseUp();
        if (list.text(count) != paths(1).first())
            state.SkipWithError("the entry did not arrive at the end");
    }
    state.SetItemsProcessed(state.iterations() * (count - 1));
}
BENCHMARK(dragAcrossTheWholeList)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

QStringList writePages(const QString& folder, int count, const QByteArray& page) {
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        files << folder + QStringLiteral("/page%1.htm").arg(i);
        QFile file(files.last());
        if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size())
            qFatal("could not write %s", qPrintable(files.last()));
    }
    return files;
}

const QByteArray smallPage = QByteArray("<HTML><HEAD><TITLE>Page</TITLE></HEAD><BODY BGCOLOR=\"#FFFFFF\"><P>Some text "
                                        "&amp; a <A HREF=\"Next.HTM\">link</A>.</P></BODY></HTML>\r\n")
                                 .repeated(20);

// Runs "Start Changing" over `files` into a fresh `out`; returns the seconds it took and sets `longestGap` to the
// longest time the window went without handling its events (a timer asks for a turn every millisecond).
double windowRun(const QStringList& files, const QString& out, int threads, double& longestGap) {
    Window window(threads);
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    window.list().items().append(files);
    window.form->findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(out);
    QElapsedTimer sinceTurn;
    QTimer ticks;
    qint64 longest = 0;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTurn.nsecsElapsed());
        sinceTurn.start();
    });
    ticks.start(1);
    QElapsedTimer timer;
    timer.start();
    sinceTurn.start();
    window.form->PushButton2_Click();
    const double seconds = timer.nsecsElapsed() / 1e9;
    longestGap = longest / 1e9;
    return seconds;
}

double cliRun(const QStringList& files, const QString& out) {
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QProcess cli;
    QElapsedTimer timer;
    timer.start();
    cli.start(QStringLiteral(ORVALUNE_CLI), QStringList{"--upper", "-q", "--output", out} + files);
    cli.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
}

// The same 10,000 small files through the window's run and through orvalune-cli on every core; the difference per
// file is what the list, the progress display, the error reports and the event loop cost. The second argument is the
// window's threads (0: one per core; 1 shows what the cores bring). The window's longest time without an event turn
// shows whether it stays live.
void batchRunOverhead(benchmark::State& state) {
    const int count = int(state.range(0));
    QTemporaryDir dir;
    const QStringList files = writePages(dir.filePath(QStringLiteral("in")), count, smallPage);
    double windowSeconds = 0;
    double cliSeconds = 0;
    double longestGap = 0;
    for (auto _ : state) {
        double gap = 0;
        windowSeconds += windowRun(files, dir.filePath(QStringLiteral("window-out")), int(state.range(1)), gap);
        longestGap = std::max(longestGap, gap);
        state.PauseTiming();
        cliSeconds += cliRun(files, dir.filePath(QStringLiteral("cli-out")));
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    state.counters["window_us_per_file"] = windowSeconds / runs / count * 1e6;
    state.counters["cli_us_per_file"] = cliSeconds / runs / count * 1e6;
    state.counters["overhead_us_per_file"] = (windowSeconds - cliSeconds) / runs / count * 1e6;
    state.counters["longest_gap_ms"] = longestGap * 1e3;
}
BENCHMARK(batchRunOverhead)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond)->Iterations(3);

// A run the user waits for: 40 pages of 8 MB (320 MB) in the window. The window must keep handling its events while
// its threads are deep in large files.
void largeRunStaysLive(benchmark::State& state) {
    QTemporaryDir dir;
    const QByteArray page = smallPage.repeated(8 * 1024 * 1024 / smallPage.size());
    const QStringList files = writePages(dir.filePath(QStringLiteral("in")), int(state.range(0)), page);
    double longestGap = 0;
    double seconds = 0;
    for (auto _ : state) {
        double gap = 0;
        seconds += windowRun(files, dir.filePath(QStringLiteral("out")), 0, gap);
        longestGap = std::max(longestGap, gap);
    }
    state.counters["MB_per_s"] =
        double(page.size()) * double(files.size()) * double(state.iterations()) / seconds / 1e6;
    state.counters["longest_gap_ms"] = longestGap * 1e3;
}
BENCHMARK(largeRunStaysLive)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(2);

// "Add All HTML Files In Folder" over the 100,000-file tree of the scan benchmark, list included, against
// `find TREE -type f` over the same tree.
void addFolderTreeAgainstFind(benchmark::State& state) {
    static QTemporaryDir tree;
    static bool built = false;
    if (!built) {
        QProcess make;
        make.start(QStringLiteral("python3"), {QStringLiteral(ORVALUNE_MAKE_TREE), tree.path()});
        make.waitForFinished(-1);
        built = make.exitCode() == 0;
        if (!built) {
            state.SkipWithError("could not build the tree");
            return;
        }
    }
    double windowSeconds = 0;
    double findSeconds = 0;
    int listed = 0;
    for (auto _ : state) {
        Window window;
        window.prompts.inputAnswers.enqueue(QStringLiteral("htm"));
        window.prompts.folderAnswers.enqueue(tree.path());
        QElapsedTimer timer;
        timer.start();
        window.form->PushButton5_Click();
        QCoreApplication::processEvents();
        windowSeconds += timer.nsecsElapsed() / 1e9;
        listed = window.list().count();

        state.PauseTiming();
        QProcess find;
        find.setStandardOutputFile(QProcess::nullDevice());
        timer.restart();
        find.start(QStringLiteral("find"), {tree.path(), QStringLiteral("-type"), QStringLiteral("f")});
        find.waitForFinished(-1);
        findSeconds += timer.nsecsElapsed() / 1e9;
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    state.counters["listed"] = listed;
    state.counters["window_ms"] = windowSeconds / runs * 1e3;
    state.counters["find_ms"] = findSeconds / runs * 1e3;
    state.counters["ratio"] = windowSeconds / findSeconds;
}
BENCHMARK(addFolderTreeAgainstFind)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(addFolderTreeAgainstFind)->Name("addFolderTreeProfile")->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
