// The add-folder command's file-system work as a whole program, to time side by side with `find`:
// scan every folder below DIR and list each folder's files that match PATTERN (default "*.htm"), as one walk.
#include "common/errorreport.h"
#include "folders/addfolder.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {
class CountingReporter : public ErrorReporter {
public:
    int reports = 0;
    void report(const QString& description, const QString&, int step) override {
        ++reports;
        std::fprintf(stderr, "step %d: %s\n", step, qPrintable(description));
    }
};
} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: bench_scan DIR [PATTERN]\n");
        return 2;
    }
    QString start = arguments.at(1);
    if (!start.endsWith(QLatin1Char('/')))
        start += QLatin1Char('/');
    const QString pattern = arguments.size() > 2 ? arguments.at(2) : QStringLiteral("*.htm");

    CountingReporter reporter;
    QStringList folders{start};
    // The window passes the event loop here; a bare program has none to keep alive.
    FolderScan scan(FileNameRule::wildcard(pattern, false));
    scan.run(folders, true, reporter, [] {});

    QStringList files;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        for (const QString& name : scan.filesAt(i).names)
            files.append(folders.at(i) + name);
    }
    std::printf("%lld folders, %lld files\n", static_cast<long long>(folders.size()),
                static_cast<long long>(files.size()));
    return reporter.reports == 0 ? 0 : 1;
}
