#pragma once

#include <QByteArrayView>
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

// Which file names a walk keeps: the add-folder rule of the window for its extension (the listing's wildcard, then
// names ending in htm or html), or any of the given extensions ("*": every name). Names starting with "~" are backups
// and never kept.
class FileNameRule {
public:
    // An empty list: the window's rule for "htm".
    explicit FileNameRule(QStringList extensions);

    bool matches(const QString& name) const;
    bool isBackup(const QString& name) const { return name.startsWith(u'~'); }

private:
    QStringList m_extensions;
};

// A file-system name for messages: valid UTF-8 as it is, every other byte as \xHH.
QString printableName(QByteArrayView name);

// Something the walk passed over, with the reason in words. `unexamined`: it was not read at all (no access, a name
// that is not text, a path over the limit); otherwise a rule skipped it.
struct TreeSkip {
    QString path;
    QString reason;
    bool unexamined = false;
};

// The files below `folder` a command-line walk converts, in the window's order: the folder and every subfolder
// level by level, each folder's subfolders sorted as it is shown, then in each folder its files sorted the same
// way. Folders reached through a symbolic link are not entered. Everything left out other than by `excludes` or by
// not matching `names` goes to `skipped`.
QStringList FilesInTree(const QString& folder, const FileNameRule& names, const ExcludeRules& excludes,
                        const std::function<void(const TreeSkip&)>& skipped);
