// The job list and the window's batch run at the sizes users reach: 100,000 entries, 10,000 files.
#include "common/errorreport.h"
#include "common/settings.h"
#include "fakeprompts.h"
#include "folders/filetree.h"
#include "mainwindow/controls.h"
#include "mainwindow/form1.h"
#include "mainwindow/samples.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <string>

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

QStringList writePages(const QString& folder, int count, const QByteArray& page, const QString& prefix = {}) {
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        files << folder + QStringLiteral("/%1page%2.htm").arg(prefix).arg(i);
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

// The process's resident memory in KiB, as /proc/self/status tells it.
qint64 residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6));
    return -1;
}

// The longest time the event loop went without a turn while it runs; a timer asks for one every millisecond, and
// `onTurn` acts in the middle of the command the way a user would.
class GapWatch {
public:
    explicit GapWatch(std::function<void(int turn)> onTurn = {}) : m_onTurn(std::move(onTurn)) {
        QObject::connect(&m_ticks, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceTurn.nsecsElapsed());
            if (m_onTurn)
                m_onTurn(++m_turns);
            m_sinceTurn.start();
        });
        m_ticks.start(1);
        m_sinceTurn.start();
    }
    double longestMs() const { return std::max(m_longest, m_sinceTurn.nsecsElapsed()) / 1e6; }

private:
    QTimer m_ticks;
    QElapsedTimer m_sinceTurn;
    qint64 m_longest = 0;
    int m_turns = 0;
    std::function<void(int)> m_onTurn;
};

void pressKey(QWidget& target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &press);
}

// "Add All HTML Files In Folder" over 200,000 small pages in 1,000 folders, then "Start Changing" on all of them,
// with the command line's walk of the same tree (FilesInTree, what `orvalune-cli` converts) beside the fill. During
// the run the list is scrolled to its end and Delete is pressed now and then, as a user waiting for it would; after
// it, entries are removed from the middle of the full list one by one.
void addFolderThenRunAtScale(benchmark::State& state) {
    const int folders = 1000;
    const int perFolder = int(state.range(0)) / folders;
    QTemporaryDir dir;
    // Writing the tree, and removing it, takes minutes on a busy disk: ORVALUNE_SCALE_TREE names a folder that keeps
    // it from one run to the next.
    const QString kept = qEnvironmentVariable("ORVALUNE_SCALE_TREE");
    const QString tree = kept.isEmpty() ? dir.filePath(QStringLiteral("tree")) : kept;
    for (int folder = 0; folder < folders && !QDir(tree + QStringLiteral("/top9/leaf99")).exists(); ++folder)
        writePages(tree + QStringLiteral("/top%1/leaf%2").arg(folder / 100).arg(folder % 100, 2, 10, QLatin1Char('0')),
                   perFolder, smallPage, QStringLiteral("f%1-").arg(folder)); // one output folder: names differ
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);

    for (auto _ : state) {
        Window window;
        JobListView& list = window.list();

        // The command line's walk first, so that both find the folders in the cache.
        QElapsedTimer timer;
        timer.start();
        const QStringList walked =
            FilesInTree(tree + QLatin1Char('/'), FileNameRule({}), ExcludeRules({}, true), [](const TreeSkip&) {});
        const double walkSeconds = timer.nsecsElapsed() / 1e9;

        QCoreApplication::processEvents();
        const qint64 before = residentKiB();
        window.prompts.inputAnswers.enqueue(QStringLiteral("htm"));
        window.prompts.folderAnswers.enqueue(tree);
        double addGap = 0;
        timer.restart();
        {
            GapWatch watch;
            window.form->PushButton5_Click();
            QCoreApplication::processEvents();
            addGap = watch.longestMs();
        }
        const double fillSeconds = timer.nsecsElapsed() / 1e9;
        const qint64 after = residentKiB();
        const int listed = list.count();
        if (listed != walked.size())
            state.SkipWithError("the list and the walk found different files");

        window.form->findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(out);
        window.prompts.messages.clear();
        double runGap = 0;
        int deletes = 0;
        timer.restart();
        {
            GapWatch watch([&](int turn) {
                if (turn == 50) {
                    list.scrollToBottom();
                    list.select(list.count());
                } else if (turn % 100 == 0) {
                    list.select(list.count() / 2);
                    pressKey(list, Qt::Key_Delete);
                    ++deletes;
                }
            });
            window.form->PushButton2_Click();
            runGap = watch.longestMs();
        }
        const double runSeconds = timer.nsecsElapsed() / 1e9;
        if (window.prompts.messages.isEmpty() || window.prompts.messages.last().text != QStringLiteral("Done."))
            state.SkipWithError("the run did not convert every file");
        const int removedDuringRun = listed - list.count();

        // One Delete at a time in the middle of the full list, with the view catching up after each.
        const int removals = 1000;
        double longestRemoval = 0;
        timer.restart();
        for (int i = 0; i < removals; ++i) {
            QElapsedTimer one;
            one.start();
            list.select(list.count() / 2);
            pressKey(list, Qt::Key_Delete);
            QCoreApplication::processEvents();
            longestRemoval = std::max(longestRemoval, one.nsecsElapsed() / 1e6);
        }
        const double removeSeconds = timer.nsecsElapsed() / 1e9;

        state.counters["listed"] = listed;
        state.counters["fill_ms"] = fillSeconds * 1e3;
        state.counters["walk_ms"] = walkSeconds * 1e3;
        state.counters["fill_to_walk"] = fillSeconds / walkSeconds;
        state.counters["add_gap_ms"] = addGap;
        state.counters["bytes_per_entry"] = double(after - before) * 1024 / listed;
        state.counters["run_s"] = runSeconds;
        state.counters["run_gap_ms"] = runGap;
        state.counters["deletes_during_run"] = deletes;
        state.counters["removed_during_run"] = removedDuringRun; // none: the list keeps its entries while it runs
        state.counters["removed_after"] = listed - removedDuringRun - list.count();
        state.counters["remove_us"] = removeSeconds / removals * 1e6;
        state.counters["longest_remove_ms"] = longestRemoval;
    }
}
BENCHMARK(addFolderThenRunAtScale)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
