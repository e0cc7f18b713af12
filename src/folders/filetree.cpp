/*
 * Turns exclude patterns into wildcard expressions and drives a TreeWalk for the command line. A
 * CommandLineWalk asks its ExcludeRules about each name before the walk looks at it, hands every
 * file of each folder read to the caller, and turns a FileSystemFailure into a skip. FilesInTree
 * runs WalkFilesInTree with a callback that collects the paths in the order they come.
 */
#include "folders/filetree.h"

#include "common/filenames.h"
#include "common/platform.h"
#include "folders/directory.h"

ExcludeRules::ExcludeRules(const QStringList& patterns, bool defaults) {
    QStringList all = patterns;
    if (defaults)
        all << QStringLiteral(".git/") << QStringLiteral(".hg/") << QStringLiteral(".svn/");
    for (QString pattern : std::as_const(all)) {
        Rule rule;
        // The flags are stripped in this order, so "/docs/" becomes an anchored, folders-only rule
        // for "docs", which excludes the top-level folder docs but not a/docs.
        if (pattern.endsWith(u'/')) {
            rule.foldersOnly = true;
            pattern.chop(1);
        }
        rule.anchored = pattern.startsWith(u'/');
        if (rule.anchored)
            pattern.remove(0, 1);
        rule.wholePath = rule.anchored || pattern.contains(u'/');
        // A pattern of only "/" or "//" leaves nothing to match and is dropped.
        if (pattern.isEmpty())
            continue;
        // The default conversion keeps "*" and "?" from crossing "/".
        rule.expression = QRegularExpression::fromWildcard(matchableName(pattern), Qt::CaseSensitive);
        m_rules.push_back(std::move(rule));
    }
}

bool ExcludeRules::excludes(const QString& given, bool folder) const {
    const QString relative = matchableName(given);
    for (const Rule& rule : m_rules) {
        if (rule.foldersOnly && !folder)
            continue;
        // A rule without "/" is tried on the last name alone: "*.tmp" excludes "a/b/x.tmp" through
        // "x.tmp".
        if (!rule.wholePath) {
            if (rule.expression.match(relative.mid(relative.lastIndexOf(u'/') + 1)).hasMatch())
                return true;
            continue;
        }
        if (rule.expression.match(relative).hasMatch())
            return true;
        if (rule.anchored)
            continue;
        // Each tail after a "/" is tried, so "build/out" excludes "src/build/out" through
        // "build/out"; the match must cover the whole text, so a tail never starts inside a name.
        for (qsizetype cut = relative.indexOf(u'/'); cut >= 0; cut = relative.indexOf(u'/', cut + 1)) {
            if (rule.expression.match(relative.mid(cut + 1)).hasMatch())
                return true;
        }
    }
    return false;
}

namespace {

// The command line's side of the walk: excluded names are not looked at, and every file kept is converted.
class CommandLineWalk : public TreeVisitor {
public:
    CommandLineWalk(const ExcludeRules& excludes, const std::function<void(const TreeSkip&)>& skipped,
                    const std::function<void(const QString&)>& found)
        : m_excludes(excludes), m_skipped(skipped), m_found(found) {}

    bool looksAt(const WalkedFolder& parent, const QString& name, bool folder) override {
        return !m_excludes.excludes(parent.relativePath(name), folder);
    }
    void skipped(const TreeSkip& skip) override { m_skipped(skip); }
    // Only called while an exception is being handled, since the bare throw rethrows it and would
    // end the program otherwise; any exception other than FileSystemFailure leaves this function
    // and the walk.
    void failed(const WalkedFolder& folder) override {
        try {
            throw;
        } catch (const FileSystemFailure& failure) {
            m_skipped({folder.path, failure.description(), true});
        }
    }
    void read(const WalkedFolder& folder, const std::vector<WalkedFolder>&, const FolderFiles& files) override {
        for (const QString& name : files.names)
            m_found(folder.entryPath(name));
    }

private:
    // Held by reference: the visitor must not outlive the rules and callbacks it was given.
    const ExcludeRules& m_excludes;
    const std::function<void(const TreeSkip&)>& m_skipped;
    const std::function<void(const QString&)>& m_found;
};

} // namespace

void WalkFilesInTree(const QString& folder, const FileNameRule& names, const ExcludeRules& excludes,
                     const std::function<void(const TreeSkip&)>& skipped,
                     const std::function<void(const QString& path)>& found) {
    CommandLineWalk visitor(excludes, skipped, found);
    // The folder is handed on with one trailing separator, added when missing.
    TreeWalk(QStringList{folder.endsWith(Platform::separator) ? folder : folder + Platform::separator}, names, visitor)
        .run();
}

QStringList FilesInTree(const QString& folder, const FileNameRule& names, const ExcludeRules& excludes,
                        const std::function<void(const TreeSkip&)>& skipped) {
    QStringList files;
    WalkFilesInTree(folder, names, excludes, skipped, [&](const QString& path) { files.append(path); });
    return files;
}
