#include "plan.h"

#include "common/paths.h"
#include "common/platform.h"
#include "files/outputfolder.h"
#include "folders/filetree.h"

#include <QFileInfo>
#include <QHash>

namespace {

QString folderOf(const QString& path) {
    const qsizetype cut = path.lastIndexOf(Platform::separator);
    return cut < 0 ? QStringLiteral(".") : cut == 0 ? path.left(1) : path.left(cut);
}

QString describeNames(const RunRequest& request) {
    return request.extensions.isEmpty()
               ? QStringLiteral("no file ending in .htm or .html")
               : QStringLiteral("no file ending in .%1").arg(request.extensions.join(QStringLiteral(", .")));
}

// Files whose output would replace them, judged by the folders' identity so that any spelling of one is caught.
class OwnFolderGuard {
public:
    explicit OwnFolderGuard(const RunRequest& request) : m_active(request.writes() && !request.inPlace) {}

    bool replacesSource(const BatchJob& job) {
        if (!m_active)
            return false;
        if (isOutputFolder(folderOf(job.source), job.outputFolder))
            return true;
        // A link counts where its target is too: an output of its name could replace that.
        const QFileInfo source(job.source);
        const QString target = source.isSymLink() ? LinkTarget(source) : QString();
        return !target.isEmpty() && isOutputFolder(folderOf(target), job.outputFolder);
    }

private:
    bool isOutputFolder(const QString& folder, const QString& outputFolder) {
        const QString key = folder + QChar(0) + outputFolder;
        auto it = m_known.constFind(key);
        if (it == m_known.cend())
            it = m_known.insert(key, sameExistingFile(folder, outputFolder));
        return *it;
    }

    bool m_active;
    QHash<QString, bool> m_known;
};

} // namespace

std::vector<BatchJob> PlanJobs(const RunRequest& request, Messages& messages) {
    for (const QString& name : request.unreadableNames)
        messages.tell(name, QStringLiteral("the name is not valid UTF-8; rename it to convert it"));

    const FileNameRule names(request.extensions);
    const ExcludeRules excludes(request.excludes, request.defaultExcludes);
    std::vector<BatchJob> candidates;
    QHash<QString, QString> linkIn; // output folder -> the link on its way, or ""
    for (const QString& argument : request.arguments) {
        if (IsFolder(argument) != true) {
            if (!request.inPlace) {
                candidates.push_back({argument, request.outputFolder, {QString(), request.outputFolder}});
                continue;
            }
            // A link is converted where its target is, so its target's folder decides which jobs meet.
            const QString target = QFileInfo(argument).canonicalFilePath();
            candidates.push_back({argument, folderOf(target.isEmpty() ? argument : target)});
            continue;
        }
        const QString root = argument.endsWith(Platform::separator) ? argument : argument + Platform::separator;
        const QStringList paths = FilesInTree(root, names, excludes, [&](const TreeSkip& skip) {
            messages.tell(skip.path, skip.reason, skip.unexamined);
        });
        if (paths.isEmpty())
            messages.tell(argument, describeNames(request) + QStringLiteral(" was found in this folder"));
        for (const QString& path : paths) {
            // Below the folders named, every folder is reached from the one above it and never through a link.
            const NamedFolders named{root, request.inPlace ? QString() : request.outputFolder};
            if (request.inPlace) {
                candidates.push_back({path, folderOf(path), named});
                continue;
            }
            const QString relative = path.mid(root.size());
            const qsizetype cut = relative.lastIndexOf(Platform::separator);
            if (!request.keepTree || cut < 0) {
                candidates.push_back({path, request.outputFolder, named});
                continue;
            }
            QString folder = request.outputFolder + Platform::separator + relative.left(cut);
            if (request.writes()) {
                // Each folder of the output tree once: a link there is refused, any other missing folder is made. A
                // folder that cannot be made shows as each of its files' failed write, in list order.
                auto known = linkIn.constFind(folder);
                if (known == linkIn.cend()) {
                    QString link;
                    try {
                        // New folders take their source folder's permissions, as cp -r gives them.
                        link = makeFoldersBelow(request.outputFolder, relative.left(cut), root, folder)
                                   .value_or(QString());
                    } catch (const Failure&) {
                    }
                    known = linkIn.insert(folder, link);
                }
                if (!known->isEmpty()) {
                    messages.tell(path, QStringLiteral("not converted: \"%1\" in the output folder is a symbolic link, "
                                                       "and links in the output folder are not followed")
                                            .arg(*known));
                    continue;
                }
            }
            candidates.push_back({path, std::move(folder), named});
        }
    }

    OwnFolderGuard guard(request);
    std::vector<BatchJob> jobs;
    jobs.reserve(candidates.size());
    for (BatchJob& job : candidates) {
        if (guard.replacesSource(job)) {
            messages.tell(job.source, QStringLiteral("not converted: the output folder is its own folder, and its "
                                                     "output would replace it; use --in-place to convert files "
                                                     "where they are"));
            continue;
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

namespace {

// A name by its folder's identity, so that any spelling of the folder gives one key; nothing when unreachable.
std::optional<QString> entryKey(const QString& path) {
    const std::optional<QString> folder = folderIdentityKey(folderOf(path));
    return folder ? std::optional(*folder + QChar(0) + FileNameOf(path)) : std::nullopt;
}

} // namespace

std::optional<BackupClash> FindBackupClash(const std::vector<BatchJob>& jobs, const RunRequest& request) {
    if (!request.inPlace || request.backupSuffix.isEmpty())
        return std::nullopt;
    // Each source by the name it was given and, for a link, by its target's: a backup renamed onto either loses it.
    QHash<QString, QString> sources;
    std::vector<QString> targets;
    targets.reserve(jobs.size());
    for (const BatchJob& job : jobs) {
        const QString target = LinkTarget(QFileInfo(job.source));
        targets.push_back(target.isEmpty() ? job.source : target);
        for (const QString& name : {job.source, targets.back()}) {
            if (const std::optional<QString> key = entryKey(name))
                sources.insert(*key, job.source);
        }
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::optional<QString> key = entryKey(targets[i] + request.backupSuffix);
        const auto found = key ? sources.constFind(*key) : sources.cend();
        if (found != sources.cend())
            return BackupClash{jobs[i].source, *found};
    }
    return std::nullopt;
}
