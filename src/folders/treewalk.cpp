/*
 * Walks folder trees breadth first for a TreeVisitor and decides which file names a walk keeps.
 * run() keeps one growing list of WalkedFolder entries and asks the visitor whether to open each
 * one. It opens a folder through open(), which hands back either a root's own handle, kept in
 * m_tops, or a handle opened from that root. read() and readFile() then sort the entries into
 * subfolders, kept files and skips told to the visitor. Each folder's subfolders are sorted,
 * numbered by their place in the list and appended, then handed to the visitor's read() together
 * with the sorted files. filesIn() reads one folder's files again through the same root handles.
 */
#include "folders/treewalk.h"

#include "common/platform.h"
#include "folders/directory.h"
#include "folders/foldernames.h"
#include "folders/htmlfiles.h"
#include "folders/wildcard.h"

#include <algorithm>

FileNameRule::FileNameRule(QStringList extensions) : m_extensions(std::move(extensions)) {}

// Starts from an empty extension list; m_byWildcard makes matches() use only the pattern, so the
// list is never consulted.
FileNameRule FileNameRule::wildcard(QString pattern, bool keepsBackups) {
    FileNameRule rule{QStringList()};
    rule.m_pattern = std::move(pattern);
    rule.m_byWildcard = true;
    rule.m_keepsBackups = keepsBackups;
    return rule;
}

bool FileNameRule::matches(const QString& name) const {
    if (m_byWildcard)
        return matchesWildcard(name, m_pattern);
    // Both tests must pass: matchesWildcard lets "*.htm" reach "page.html" and also "page.htmx",
    // and IsHtmlFileName then drops "page.htmx".
    if (m_extensions.isEmpty())
        return matchesWildcard(name, u"*.htm") && IsHtmlFileName(name);
    if (m_extensions.contains(QStringLiteral("*")))
        return true;
    // Only the text after the last dot counts: "a.tar.gz" is judged by "gz", and a name without a
    // dot matches no listed extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView extension = QStringView(name).mid(dot + 1);
    return std::any_of(m_extensions.cbegin(), m_extensions.cend(),
                       [&](const QString& wanted) { return extension.compare(wanted, Qt::CaseInsensitive) == 0; });
}

namespace {

QString withSeparator(const QString& folder) {
    return folder.endsWith(Platform::separator) ? folder : folder + Platform::separator;
}

} // namespace

QString WalkedFolder::entryPath(const QString& name) const {
    return withSeparator(path) + name;
}

struct TreeWalk::Contents {
    QStringList subfolders;
    FolderFiles files;
};

namespace {

// Serials, when present, stand one for one beside the names, so they are sorted as pairs to stay
// with their names.
void sortAsShown(FolderFiles& files) {
    if (files.serials.empty()) {
        std::sort(files.names.begin(), files.names.end(), precedesInListing);
        return;
    }
    std::vector<std::pair<QString, std::optional<FileSerial>>> both;
    both.reserve(files.serials.size());
    for (qsizetype i = 0; i < files.names.size(); ++i)
        both.emplace_back(std::move(files.names[i]), files.serials[std::size_t(i)]);
    std::sort(both.begin(), both.end(),
              [](const auto& a, const auto& b) { return precedesInListing(a.first, b.first); });
    for (std::size_t i = 0; i < both.size(); ++i) {
        files.names[qsizetype(i)] = std::move(both[i].first);
        files.serials[i] = both[i].second;
    }
}

} // namespace

TreeWalk::TreeWalk(QStringList roots, FileNameRule names, TreeVisitor& visitor)
    : m_roots(std::move(roots)), m_names(std::move(names)), m_visitor(visitor), m_tops(std::size_t(m_roots.size())) {}

TreeWalk::~TreeWalk() = default;

WalkedFolder TreeWalk::rootFolder(std::size_t root) const {
    return {m_roots.at(qsizetype(root)), QString(), root, 0, root};
}

void TreeWalk::run(int levels) {
    std::vector<WalkedFolder> folders;
    for (std::size_t root = 0; root < std::size_t(m_roots.size()); ++root)
        folders.push_back(rootFolder(root));
    // Breadth first: the list grows while it is walked.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // A copy, not a reference: the insert below may move the vector's storage.
        const WalkedFolder folder = folders[i];
        // Folders deeper than `levels` were already handed to their parent's read() as subfolders;
        // here they are neither opened nor read, and read() is not called for them.
        if (levels >= 0 && folder.depth > levels)
            continue;
        Contents contents;
        try {
            // Anything thrown here, by the visitor or by the reading, goes to failed(); if that
            // returns, whatever was gathered before the failure is still sorted and handed on.
            if (!m_visitor.opens(folder))
                continue;
            std::unique_ptr<Directory> fresh;
            read(open(folder, fresh), folder, contents, true);
        } catch (const std::exception&) {
            m_visitor.failed(folder);
        }
        std::sort(contents.subfolders.begin(), contents.subfolders.end(), precedesInListing);
        sortAsShown(contents.files);
        std::vector<WalkedFolder> subfolders;
        subfolders.reserve(std::size_t(contents.subfolders.size()));
        for (const QString& name : std::as_const(contents.subfolders)) {
            // Each index is the place the subfolder will take in `folders`: with two roots and a
            // first root holding a and b, they get 2 and 3.
            subfolders.push_back({folder.entryPath(name) + Platform::separator, folder.relativePath(name), folder.root,
                                  folder.depth + 1, folders.size() + subfolders.size()});
        }
        folders.insert(folders.end(), subfolders.cbegin(), subfolders.cend());
        m_visitor.read(folder, subfolders, contents.files);
    }
}

FolderFiles TreeWalk::filesIn(const WalkedFolder& folder) {
    Contents contents;
    try {
        std::unique_ptr<Directory> fresh;
        // Passing false makes read() ignore folder entries entirely, so the visitor's
        // seesSubfolder() is not called again.
        read(open(folder, fresh), folder, contents, false);
    } catch (const FileSystemFailure& failure) {
        // A folder below a root that has no handle ends here too, through open()'s no-such-file
        // failure.
        if (failure.isPathNotFound())
            return {};
        throw;
    }
    sortAsShown(contents.files);
    return contents.files;
}

Directory& TreeWalk::open(const WalkedFolder& folder, std::unique_ptr<Directory>& fresh) {
    std::unique_ptr<Directory>& top = m_tops.at(folder.root);
    // A root is opened by its own path only once, following a link as named, and its handle is
    // then kept for every folder below it.
    if (folder.depth == 0 && !top) {
        top = std::make_unique<Directory>(folder.path, Directory::Links::Follow);
        return *top;
    }
    // Nothing is found below a root that was never read.
    if (!top)
        throw FileSystemFailure(std::make_error_code(std::errc::no_such_file_or_directory), folder.path);
    // A folder is read once through a handle, so a root read again is opened again, from its own handle.
    fresh = std::make_unique<Directory>(*top, folder.relative, folder.path);
    return *fresh;
}

void TreeWalk::read(Directory& directory, const WalkedFolder& folder, Contents& contents, bool subfolders) {
    const QString prefix = withSeparator(folder.path);
    const qsizetype prefixLength = nativeLength(prefix);
    bool shut = false;
    // A folder whose names can be read but not reached is told once, as itself, with nothing in it.
    const auto shutOut = [&](const FileSystemFailure& failure) {
        shut = true;
        contents = {};
        m_visitor.skipped({prefix, failure.description(), true});
    };
    directory.read([&](const DirectoryEntry& entry) {
        const bool isFolder = entry.kind == DirectoryEntry::Kind::Folder;
        // Once the folder is shut out, the rest of the listing is ignored; when only files are
        // wanted, folders are not even counted as seen.
        if (shut || (isFolder && !subfolders))
            return;
        if (isFolder)
            m_visitor.seesSubfolder(folder);
        const std::optional<QString> name = decodeFileName(entry.name);
        if (!name) {
            m_visitor.skipped({prefix + printableName(entry.name),
                               QStringLiteral("the name is not valid UTF-8; rename it to convert it"), true});
            return;
        }
        if (!m_visitor.looksAt(folder, *name, isFolder))
            return;
        // entry.name is counted in native units, like the prefix. With a limit of 20, a prefix of
        // 15 and a 4-unit name, the sum is 15 + 4 + 1 = 20, so the subfolder is told as a skip
        // instead of being listed.
        if (isFolder) {
            // Its own path ends with the separator, and a folder is entered only when that fits.
            if (prefixLength + entry.name.size() + 1 >= Platform::pathLimit)
                m_visitor.skipped({prefix + *name, QStringLiteral("the path is longer than the system allows"), true});
            else
                contents.subfolders.append(*name);
            return;
        }
        try {
            // A failure on one file shuts out the whole folder: everything read so far is dropped
            // and the folder is told once.
            readFile(directory, entry, *name, prefix, prefixLength + entry.name.size(), contents);
        } catch (const FileSystemFailure& failure) {
            shutOut(failure);
        }
    });
    // Search permission is checked only when there are subfolders to enter; a failure here drops
    // the files already read as well.
    if (!shut && !contents.subfolders.isEmpty()) {
        try {
            directory.checkSearchable();
        } catch (const FileSystemFailure& failure) {
            shutOut(failure);
        }
    }
}

void TreeWalk::readFile(Directory& directory, const DirectoryEntry& entry, const QString& name,
                        const QString& folderPath, qsizetype pathLength, Contents& contents) {
    // Names the rule does not match are dropped silently; each later check tells a skip.
    if (!m_names.matches(name))
        return;
    const QString path = folderPath + name;
    // A path past the limit could not be opened by its full name, which is how callers will use it.
    if (pathLength >= Platform::pathLimit) {
        m_visitor.skipped({path, QStringLiteral("the path is longer than the system allows"), true});
        return;
    }
    // The backup test comes after the length test, so a backup with an over-long path is told as
    // too long.
    if (m_names.isBackup(name)) {
        m_visitor.skipped({path, QStringLiteral("skipped: names starting with \"~\" are backups"), false});
        return;
    }
    const bool link = entry.kind == DirectoryEntry::Kind::Link;
    const bool wantsSerial = m_visitor.wantsSerials();
    std::optional<FileSerial> serial;
    // The existence check also fills in the serial when one is asked for. A link that fails it is
    // told as a rule skip, and anything else as unexamined.
    if (!directory.holdsExistingFile(entry, wantsSerial ? &serial : nullptr)) {
        m_visitor.skipped({path,
                           link ? QStringLiteral("skipped: a symbolic link to a folder or to nothing")
                                : QStringLiteral("cannot be opened"),
                           !link});
        return;
    }
    // A link that does hold an existing file is kept alongside the ordinary files.
    if (entry.kind != DirectoryEntry::Kind::File && !link) {
        m_visitor.skipped({path, QStringLiteral("skipped: not an ordinary file"), false});
        return;
    }
    contents.files.names.append(name);
    // Pushed only when asked, one per name, so the serials are either empty or as long as the
    // names, as sortAsShown expects.
    if (wantsSerial)
        contents.files.serials.push_back(serial);
}
