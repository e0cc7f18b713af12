#include "plan.h"

#include "batch/jobrules.h"
#include "common/failure.h"
#include "common/paths.h"
#include "common/platform.h"
#include "files/outputfolder.h"
#include "folders/filetree.h"
#include "options.h"

#include <utility>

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

bool upperCaseWouldBreak(const RunRequest& request, const QString& path) {
    return request.mode == CaseMode::Upper && !request.allowXml && upperCaseWouldBreak(path);
}

void tellXml(const QString& shown, Messages& messages) {
    messages.tell(shown, upperCaseBreaksReason + QStringLiteral(" (use --allow-xml to convert it anyway)"));
}

} // namespace

bool leftAloneAsXml(const RunRequest& request, const QString& path, const QString& shown, Messages& messages) {
    if (!upperCaseWouldBreak(request, path))
        return false;
    tellXml(shown, messages);
    return true;
}

namespace {

// The walk of the arguments, each candidate to `candidate` with its named folders and, with --keep-tree, its folder
// below the output folder; notes to `note`.
class ArgumentWalk {
public:
    ArgumentWalk(const RunRequest& request, const std::function<void(PlanNote)>& note)
        : m_request(request), m_note(note), m_names(request.extensions),
          m_output(request.writes() && !request.inPlace ? CanonicalPath(request.outputFolder) : QString()) {}

    // `relative`: the source's folder below its root, for --keep-tree; null for a file named by an argument.
    void run(const std::function<void(const QString& path, const NamedFolders& named, const QString* relative,
                                      const QString& root)>& candidate) {
        for (const QString& argument : m_request.arguments) {
            if (IsFolder(argument) != true) {
                candidate(argument, {}, nullptr, QString());
                continue;
            }
            const QString root = argument.endsWith(Platform::separator) ? argument : argument + Platform::separator;
            const ExcludeRules excludes(m_request.excludes + outputBelow(root, m_output), m_request.defaultExcludes);
            // Below the folders named, every folder is reached from the one above it and never through a link.
            const NamedFolders named{root, m_request.inPlace ? QString() : m_request.outputFolder};
            bool rootUnread = false;
            bool found = false;
            WalkFilesInTree(
                root, m_names, excludes,
                [&](const TreeSkip& skip) {
                    const bool isRoot = skip.path == root;
                    rootUnread = rootUnread || (skip.unexamined && isRoot);
                    m_note([skip, shown = isRoot ? argument : skip.path](Messages& messages) {
                        messages.tellFailure(skip.reason, {{skip.path, shown}}, {}, skip.unexamined);
                    });
                },
                [&](const QString& path) {
                    found = true;
                    const QString relative = path.mid(root.size());
                    candidate(path, named, &relative, root);
                });
            if (!found && !rootUnread)
                m_note([argument, text = describeNames(m_request)](Messages& messages) {
                    messages.tell(argument, text + QStringLiteral(" was found in this folder"));
                });
        }
    }

private:
    const RunRequest& m_request;
    const std::function<void(PlanNote)>& m_note;
    const FileNameRule m_names;
    const QString m_output;
};

} // namespace

void EveryCandidate(const RunRequest& request, const std::function<void(const QString&)>& found) {
    const std::function<void(PlanNote)> ignore = [](const PlanNote&) {};
    ArgumentWalk(request, ignore).run([&](const QString& path, const NamedFolders&, const QString*, const QString&) {
        found(path);
    });
}

void PlanJobs(const RunRequest& request, const std::function<void(PlanItem&&)>& take) {
    PlanItem pending;
    const std::function<void(PlanNote)> note = [&](PlanNote told) { pending.notes.push_back(std::move(told)); };
    for (const QString& name : request.unreadableNames)
        note([name](Messages& messages) {
            messages.tell(name, QStringLiteral("the name is not valid UTF-8; rename it to convert it"));
        });

    const OwnFolderGuard guard(request);
    // The output folders met so far: each holds its link on the way, or "".
    QHash<QString, QString> linkIn;
    const auto accept = [&](BatchJob job) {
        bool replaces = true;
        try {
            replaces = guard.replacesSource(job);
        } catch (const Failure& failure) {
            // Unknown is a yes: the file is left alone and told.
            note([description = failure.description(), source = job.source](Messages& messages) {
                messages.tellFailure(description, {{source, source}});
            });
            pending.leftAlone = job.source;
            take(std::exchange(pending, PlanItem()));
            return;
        }
        if (replaces) {
            note([source = job.source](Messages& messages) {
                messages.tell(source, QStringLiteral("not converted: the output folder is its own folder, and its "
                                                     "output would replace it; use --in-place to convert files "
                                                     "where they are"));
            });
            // Left alone, it must not be lost to another file's output either.
            pending.leftAlone = job.source;
        } else if (upperCaseWouldBreak(request, job.source)) {
            note([source = job.source](Messages& messages) { tellXml(source, messages); });
            pending.leftAlone = job.source;
        } else {
            pending.job = std::move(job);
        }
        take(std::exchange(pending, PlanItem()));
    };
    ArgumentWalk(request, note)
        .run([&](const QString& path, const NamedFolders& named, const QString* relative, const QString& root) {
            if (!relative) {
                if (!request.inPlace)
                    return accept({path, request.outputFolder, {QString(), request.outputFolder}});
                // A link is converted where its target is, so its target's folder decides which jobs meet.
                const QString target = CanonicalPath(path);
                return accept({path, FolderOf(target.isEmpty() ? path : target)});
            }
            if (request.inPlace)
                return accept({path, FolderOf(path), named});
            const qsizetype cut = relative->lastIndexOf(Platform::separator);
            if (!request.keepTree || cut < 0)
                return accept({path, request.outputFolder, named});
            QString folder = request.outputFolder + Platform::separator + relative->left(cut);
            if (request.writes()) {
                // Each folder of the output tree once: a link there is refused, any other is made before its first
                // file.
                auto known = linkIn.constFind(folder);
                if (known == linkIn.cend()) {
                    known = linkIn.insert(folder, linkBelow(request.outputFolder, relative->left(cut)));
                    if (known->isEmpty())
                        pending.folder = PlannedFolder{relative->left(cut), root};
                }
                if (!known->isEmpty()) {
                    note([path, link = *known](Messages& messages) {
                        messages.tell(path, QStringLiteral("not converted: \"%1\" in the output folder is a symbolic "
                                                           "link, and links in the output folder are not followed")
                                                .arg(link));
                    });
                    return;
                }
            }
            accept({path, std::move(folder), named});
        });
    if (!pending.notes.empty() || pending.folder)
        take(std::move(pending));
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
