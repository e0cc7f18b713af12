// The real window, driven from the command line for the fault sweep: one run in place, Undo Last Run or Clear Kept
// Runs, every question answered Yes, and what the window said printed to standard output.
//
//   window_driver --root DIR [--wait] [--report FILE] run FILE...   (the files' own folder is the output folder)
//   window_driver --root DIR [--wait] [--report FILE] undo | clear
//
// DIR holds the settings file, the program folder and the data folder with the kept runs. With --wait the driver
// stops once the window is built and loaded, prints "ready", and goes on at SIGUSR1: the sweep attaches strace then,
// so that the injections fall in the command itself and not in the start-up of Qt. --report FILE also puts the
// printed text into FILE through a mapping made before the command, so that no injected failure of the driver's own
// writes can lose what the window said.

#include "common/prompts.h"
#include "common/settings.h"
#include "fakeprompts.h"
#include "mainwindow/controls.h"
#include "mainwindow/form1.h"
#include "mainwindow/skinframework.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

int usage() {
    std::fputs("usage: window_driver --root DIR [--wait] [--report FILE] (run FILE... | undo | clear)\n", stderr);
    return 2;
}

QByteArray shown(const QString& text) {
    QString lines = text;
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines.toUtf8();
}

// Blocks SIGUSR1 first, so that a signal sent before the wait begins is not lost.
void waitForTracer() {
    sigset_t go;
    sigemptyset(&go);
    sigaddset(&go, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &go, nullptr);
    // Yama's default scope lets only ancestors trace; the sweep's strace is a sibling.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    std::printf("ready\n");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&go, &signal);
}

// A file mapped before the command: what is copied into it needs no system call.
class MappedReport {
public:
    static constexpr std::size_t capacity = 1 << 20;

    bool open(const QString& path) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, off_t(capacity)) != 0) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        void* memory = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (memory == MAP_FAILED)
            return false;
        m_memory = static_cast<char*>(memory);
        return true;
    }
    // NUL-terminated: the reader stops at the first zero byte.
    void put(const QByteArray& text) {
        if (m_memory)
            std::memcpy(m_memory, text.constData(), std::min<std::size_t>(std::size_t(text.size()), capacity - 1));
    }

private:
    char* m_memory = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QStringList args = app.arguments().mid(1);
    QString rootPath, reportPath;
    bool wait = false;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--wait"))
            wait = true;
        else if (option == QLatin1String("--root") && !args.isEmpty())
            rootPath = args.takeFirst();
        else if (option == QLatin1String("--report") && !args.isEmpty())
            reportPath = args.takeFirst();
        else
            return usage();
    }
    if (rootPath.isEmpty() || args.isEmpty())
        return usage();
    const QDir root(rootPath);
    const QString command = args.takeFirst();
    if (command != QLatin1String("run") && command != QLatin1String("undo") && command != QLatin1String("clear"))
        return usage();
    if ((command == QLatin1String("run")) == args.isEmpty())
        return usage();

    FakePrompts prompts;
    prompts.onMessage = [&prompts](const FakePrompts::Message& message) {
        if (asksYesNo(message.style))
            prompts.messageAnswers.enqueue(MessageAnswer::Yes);
    };
    SettingsStore settings(root.filePath(QStringLiteral("settings.ini")));
    Environment env;
    env.prompts = &prompts;
    env.settings = &settings;
    env.programFolder = root.filePath(QStringLiteral("program"));
    QDir().mkpath(env.programFolder);
    env.random = [] { return 0.5; };
    env.endProgram = [] {};
    env.skin = std::make_shared<SkinFramework>();
    env.threads = 2;
    env.dataFolder = root.filePath(QStringLiteral("data"));
    Form1 form(env);
    form.Form_Load();

    if (command == QLatin1String("run")) {
        auto* list = form.findChild<JobListView*>(QStringLiteral("ListView1"));
        for (const QString& file : std::as_const(args))
            list->items().append(QFileInfo(file).absoluteFilePath());
        form.findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QFileInfo(args.first()).absolutePath());
        form.findChild<QRadioButton*>(QStringLiteral("Option1"))->setChecked(true);
    }
    MappedReport report;
    if (!reportPath.isEmpty() && !report.open(reportPath)) {
        std::fprintf(stderr, "window_driver: cannot map %s\n", qPrintable(reportPath));
        return 2;
    }
    if (wait)
        waitForTracer();
    if (command == QLatin1String("run"))
        form.PushButton2_Click();
    else if (command == QLatin1String("undo"))
        form.undoLastRun();
    else
        form.clearKeptRuns();

    QByteArray said;
    for (const FakePrompts::Message& message : std::as_const(prompts.messages)) {
        said += "message: " + shown(message.text) + '\n';
        if (!message.details.isEmpty())
            said += "details: " + shown(message.details) + '\n';
    }
    said += "end\n";
    report.put(said);
    std::fwrite(said.constData(), 1, std::size_t(said.size()), stdout);
    std::fflush(stdout);
    return 0;
}
