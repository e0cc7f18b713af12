#include "folders/filetree.h"

#include "common/filenames.h"
#include "common/platform.h"
#include "folders/directory.h"
#include "folders/folderfiles.h"
#include "folders/foldernames.h"
#include "folders/htmlfiles.h"
#include "folders/wildcard.h"

#include <algorithm>
#include <optional>

ExcludeRules::ExcludeRules(const QStringList& patterns, bool defaults) {
    QStringList all = patterns;
    if (defaults)
        all << QStringLiteral(".git/") << QStringLiteral(".hg/") << QStringLiteral(".svn/");
    for (QString pattern : std::as_const(all)) {
        Rule rule;
        if (pattern.endsWith(u'/')) {
            rule.foldersOnly = true;
            pattern.chop(1);
        }
        rule.anchored = pattern.startsWith(u'/');
        if (rule.anchored)
            pattern.remove(0, 1);
        rule.wholePath = rule.anchored || pattern.contains(u'/');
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
        if (!rule.wholePath) {
            if (rule.expression.match(relative.mid(relative.lastIndexOf(u'/') + 1)).hasMatch())
                return true;
            continue;
        }
        if (rule.expression.match(relative).hasMatch())
            return true;
        if (rule.anchored)
            continue;
        for (qsizetype cut = relative.indexOf(u'/'); cut >= 0; cut = relative.indexOf(u'/', cut + 1)) {
            if (rule.expression.match(relative.mid(cut + 1)).hasMatch())
                return true;
        }
    }
    return false;
}

FileNameRule::FileNameRule(QStringList extensions) : m_extensions(std::move(extensions)) {}

bool FileNameRule::matches(const QString& name) const {
    if (m_extensions.isEmpty())
        return matchesWildcard(name, u"*.htm") && IsHtmlFileName(name);
    if (m_extensions.contains(QStringLiteral("*")))
        return true;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView extension = QStringView(name).mid(dot + 1);
    return std::any_of(m_extensions.cbegin(), m_extensions.cend(),
                       [&](const QString& wanted) { return extension.compare(wanted, Qt::CaseInsensitive) == 0; });
}

QString printableName(QByteArrayView name) {
    QString text;
    for (qsizetype i = 0; i < name.size();) {
        // The longest run that decodes cleanly is kept as text.
        qsizetype end = name.size();
        while (end > i && !decodeFileName(name.sliced(i, end - i)))
            --end;
        if (end > i) {
            text += *decodeFileName(name.sliced(i, end - i));
            i = end;
        } else {
            text += QStringLiteral("\\x") + QString::number(uchar(name[i]), 16).toUpper().rightJustified(2, u'0');
            ++i;
        }
    }
    return text;
}

namespace {

QString withSeparator(const QString& folder) {
    return folder.endsWith(Platform::separator) ? folder : folder + Platform::separator;
}

} // namespace

QStringList FilesInTree(const QString& folder, const FileNameRule& names, const ExcludeRules& excludes,
                        const std::function<void(const TreeSkip&)>& skipped) {
    // Folder paths with their separator, and their path below `folder`.
    struct Level {
        QString path;
        QString relative;
    };
    std::vector<Level> folders{{withSeparator(folder), QString()}};
    QStringList files;
    // Every folder below the first is opened from the first's handle, never through a link, so that a folder swapped
    // for one during the walk leads nowhere else.
    std::optional<Directory> top;
    // Breadth first: the list grows while it is walked, each folder's subfolders after the folders before them.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const Level current = folders[i];
        QStringList subfolders;
        QStringList found;
        try {
            // The user named the first folder, so it is entered even as a link.
            if (i == 0)
                top.emplace(current.path, Directory::Links::Follow);
            else if (!top)
                continue;
            std::optional<Directory> below;
            if (i > 0)
                below.emplace(*top, current.relative, current.path);
            Directory& directory = i == 0 ? *top : *below;
            const qsizetype prefixLength = nativeLength(current.path);
            directory.read([&](const DirectoryEntry& entry) {
                const std::optional<QString> name = decodeFileName(entry.name);
                if (!name) {
                    skipped({current.path + printableName(entry.name),
                             QStringLiteral("the name is not valid UTF-8; rename it to convert it"), true});
                    return;
                }
                const QString path = current.path + *name;
                const QString relative = current.relative.isEmpty() ? *name : current.relative + u'/' + *name;
                const bool isFolder = entry.kind == DirectoryEntry::Kind::Folder;
                if (excludes.excludes(relative, isFolder))
                    return;
                if (prefixLength + entry.name.size() >= Platform::pathLimit) {
                    if (isFolder || names.matches(*name))
                        skipped({path, QStringLiteral("the path is longer than the system allows"), true});
                    return;
                }
                if (isFolder) {
                    subfolders.append(*name);
                    return;
                }
                if (!names.matches(*name))
                    return;
                if (names.isBackup(*name)) {
                    skipped({path, QStringLiteral("skipped: names starting with \"~\" are backups"), false});
                    return;
                }
                if (!directory.holdsExistingFile(entry)) {
                    skipped({path,
                             entry.kind == DirectoryEntry::Kind::Link
                                 ? QStringLiteral("skipped: a symbolic link to a folder or to nothing")
                                 : QStringLiteral("cannot be opened"),
                             entry.kind != DirectoryEntry::Kind::Link});
                    return;
                }
                if (entry.kind != DirectoryEntry::Kind::File && entry.kind != DirectoryEntry::Kind::Link) {
                    skipped({path, QStringLiteral("skipped: not an ordinary file"), false});
                    return;
                }
                found.append(*name);
            });
        } catch (const FileSystemFailure& failure) {
            skipped({current.path, failure.description(), true});
        }
        std::sort(subfolders.begin(), subfolders.end(), precedesInListing);
        for (const QString& name : std::as_const(subfolders))
            folders.push_back({current.path + name + Platform::separator,
                               current.relative.isEmpty() ? name : current.relative + u'/' + name});
        std::sort(found.begin(), found.end(), precedesInListing);
        for (const QString& name : std::as_const(found))
            files.append(current.path + name);
    }
    return files;
}
