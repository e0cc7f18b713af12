#pragma once

#include "folders/treewalk.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Names below a folder that a walk leaves out, rsync's simple way: a pattern without "/" matches the last name of a
// path, one with "/" the path below the folder (from its start when it begins with "/", else any tail of whole
// names); a trailing "/" matches folders only. "*" and "?" stay within one name, "[...]" is a class.
class ExcludeRules {
public:
    // `defaults`: the version-control folders .git, .hg and .svn.
    ExcludeRules(const QStringList& patterns, bool defaults);

    // `relative`: the path below the walked folder, with "/" between names.
    bool excludes(const QString& relative, bool folder) const;

private:
    struct Rule {
        QRegularExpression expression;
        bool wholePath = false;
        bool anchored = false;
        bool foldersOnly = false;
    };
    std::vector<Rule> m_rules;
};

// The files below `folder` a command-line walk converts, in the window's order: the folder and every subfolder
// level by level, each folder's subfolders sorted as it is shown, then in each folder its files sorted the same
// way. Folders reached through a symbolic link are not entered. Everything left out other than by `excludes` or by
// not matching `names` goes to `skipped`.
QStringList FilesInTree(const QString& folder, const FileNameRule& names, const ExcludeRules& excludes,
                        const std::function<void(const TreeSkip&)>& skipped);
// The same walk handing each file to `found` as its folder is read, in the same order among the skips. An exception
// that `found` or `skipped` throws, other than a FileSystemFailure, ends the walk and comes back to the caller.
void WalkFilesInTree(const QString& folder, const FileNameRule& names, const ExcludeRules& excludes,
                     const std::function<void(const TreeSkip&)>& skipped,
                     const std::function<void(const QString& path)>& found);
