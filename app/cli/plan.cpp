#include "plan.h"

#include "htmlfiles.h"
#include "paths.h"
#include "platform.h"

#include <QDir>
#include <QSet>

std::vector<BatchJob> PlanJobs(const RunRequest& request, ErrorReporter& reporter) {
    std::vector<BatchJob> jobs;
    QSet<QString> created;
    for (const QString& argument : request.arguments) {
        if (IsFolder(argument) != true) {
            jobs.push_back({argument, request.outputFolder});
            continue;
        }
        const QString root = argument.endsWith(Platform::separator) ? argument : argument + Platform::separator;
        const QStringList paths = HtmlFilesInTree(root, request.extension, reporter, [] {});
        jobs.reserve(jobs.size() + std::size_t(paths.size()));
        for (const QString& path : paths) {
            if (!request.keepTree) {
                jobs.push_back({path, request.outputFolder});
                continue;
            }
            const QString relative = path.mid(root.size());
            const qsizetype cut = relative.lastIndexOf(Platform::separator);
            if (cut < 0) {
                jobs.push_back({path, request.outputFolder});
                continue;
            }
            QString folder = request.outputFolder + Platform::separator + relative.left(cut);
            // A folder that cannot be made shows as each of its files' failed write, in list order.
            if (!request.check && !created.contains(folder)) {
                QDir().mkpath(folder);
                created.insert(folder);
            }
            jobs.push_back({path, std::move(folder)});
        }
    }
    return jobs;
}
