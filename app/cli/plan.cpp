#include "plan.h"

#include "batch/jobrules.h"
#include "common/paths.h"
#include "common/platform.h"
#include "files/outputfolder.h"
#include "folders/filetree.h"
#include "options.h"

#include <QDir>
#include <QHash>

namespace {

QString describeNames(const RunRequest& request) {
    return request.extensions.isEmpty()
               ? QStringLiteral("no file ending in .htm or .html")
               : QStringLiteral("no file ending in .%1").arg(request.extensions.join(QStringLiteral(", .")));
}

// Files whose output would replace them, when anything is written to an output folder at all.
class OwnFolderGuard {
public:
    explicit OwnFolderGuard(const RunRequest& request) : m_active(request.writes() && !request.inPlace) {}

    bool replacesSource(const BatchJob& job) const { return m_active && ::replacesSource(job); }

private:
    bool m_active;
};

// The first folder of `relative` below `root` that is a symbolic link; "" when none is. Outputs are written only
// into folders of the output tree itself: a link there could lead anywhere, the sources' own folders included.
QString linkBelow(const QString& root, const QString& relative) {
    QString path = root;
    for (const QString& part : relative.split(Platform::separator, Qt::SkipEmptyParts)) {
        path += Platform::separator + part;
        if (IsSymbolicLink(path))
            return path;
    }
    return {};
}

// The exclude pattern for the output folder when it lies below the walked `root`, the user's own output, so that a
// second run does not convert the first one's; none otherwise. `output` is the output folder's canonical path.
QStringList outputBelow(const QString& root, const QString& output) {
    const QString canonicalRoot = CanonicalPath(root);
    if (output.isEmpty() || canonicalRoot.isEmpty())
        return {};
    const std::optional<QString> below = PathBelow(output, canonicalRoot);
    if (!below || below->isEmpty())
        return {};
    return {u'/' + literalPattern(QDir::fromNativeSeparators(*below)) + u'/'};
}

} // namespace

bool leftAloneAsXml(const RunRequest& request, const QString& path, const QString& shown, Messages& messages) {
    if (request.mode != CaseMode::Upper || request.allowXml || !upperCaseWouldBreak(path))
        return false;
    messages.tell(shown, upperCaseBreaksReason + QStringLiteral(" (use --allow-xml to convert it anyway)"));
    return true;
}

PlannedRun PlanJobs(const RunRequest& request, Messages& messages) {
    for (const QString& name : request.unreadableNames)
        messages.tell(name, QStringLiteral("the name is not valid UTF-8; rename it to convert it"));

    const FileNameRule names(request.extensions);
    const QString output = request.writes() && !request.inPlace ? CanonicalPath(request.outputFolder) : QString();
    PlannedRun planned;
    std::vector<BatchJob> candidates;
    QHash<QString, QString> linkIn; // output folder -> the link on its way, or ""
    for (const QString& argument : request.arguments) {
        if (IsFolder(argument) != true) {
            if (!request.inPlace) {
                candidates.push_back({argument, request.outputFolder, {QString(), request.outputFolder}});
                continue;
            }
            // A link is converted where its target is, so its target's folder decides which jobs meet.
            const QString target = CanonicalPath(argument);
            candidates.push_back({argument, FolderOf(target.isEmpty() ? argument : target)});
            continue;
        }
        const QString root = argument.endsWith(Platform::separator) ? argument : argument + Platform::separator;
        const ExcludeRules excludes(request.excludes + outputBelow(root, output), request.defaultExcludes);
        bool rootUnread = false;
        const QStringList paths = FilesInTree(root, names, excludes, [&](const TreeSkip& skip) {
            const bool isRoot = skip.path == root;
            rootUnread = rootUnread || (skip.unexamined && isRoot);
            messages.tellFailure(skip.reason, {{skip.path, isRoot ? argument : skip.path}}, {}, skip.unexamined);
        });
        if (paths.isEmpty() && !rootUnread)
            messages.tell(argument, describeNames(request) + QStringLiteral(" was found in this folder"));
        for (const QString& path : paths) {
            // Below the folders named, every folder is reached from the one above it and never through a link.
            const NamedFolders named{root, request.inPlace ? QString() : request.outputFolder};
            if (request.inPlace) {
                candidates.push_back({path, FolderOf(path), named});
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
                // Each folder of the output tree once: a link there is refused, any other is made before the run.
                auto known = linkIn.constFind(folder);
                if (known == linkIn.cend()) {
                    known = linkIn.insert(folder, linkBelow(request.outputFolder, relative.left(cut)));
                    if (known->isEmpty())
                        planned.folders.push_back({relative.left(cut), root});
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
    std::vector<BatchJob>& jobs = planned.jobs;
    jobs.reserve(candidates.size());
    for (BatchJob& job : candidates) {
        if (guard.replacesSource(job)) {
            messages.tell(job.source, QStringLiteral("not converted: the output folder is its own folder, and its "
                                                     "output would replace it; use --in-place to convert files "
                                                     "where they are"));
            // Left alone, it must not be lost to another file's output either.
            planned.leftAlone.push_back(job.source);
            continue;
        }
        if (leftAloneAsXml(request, job.source, job.source, messages)) {
            planned.leftAlone.push_back(job.source);
            continue;
        }
        jobs.push_back(std::move(job));
    }
    return planned;
}

namespace {

// A name by its folder's identity, so that any spelling of the folder gives one key; nothing when unreachable.
std::optional<QString> entryKey(const QString& path) {
    const std::optional<QString> folder = folderIdentityKey(FolderOf(path));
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
        const QString target = LinkTarget(job.source);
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
