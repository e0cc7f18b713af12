#include "folders/folderscan.h"

#include "common/errorreport.h"
#include "common/fileattributes.h"
#include "common/platform.h"
#include "folders/directory.h"
#include "folders/folderfiles.h"
#include "folders/foldernames.h"

#include <algorithm>
#include <deque>

namespace {

const QString scanLocation = QStringLiteral("in KestrimoTitle2021/08/31.AddFolder.GetSubDirectories2016 ");

constexpr int hiddenSystemFolder = Attribute::directory | Attribute::system | Attribute::hidden;
constexpr int hiddenSystemLink = hiddenSystemFolder | Attribute::reparsePoint;

// The root test matters only for the two values that would keep a folder out.
bool isEnterable(const QString& folder, int attributes, const FolderFacts& facts) {
    return entersFolder(false, attributes) || facts.isRoot(folder);
}

QString joined(const QString& folder, const QString& name) {
    if (folder.endsWith(Platform::separator))
        return folder + name + Platform::separator;
    return folder + Platform::separator + name + Platform::separator;
}

// One level of the walk. Until an entry's subfolders are first read, a failure is reported and the walk goes on
// with the next step; from then on failures are not reported: an entry that cannot be read for want of access or
// that has gone is dropped, and any other failure leaves it in place unexpanded.
class LevelWalk {
public:
    LevelWalk(Procedure& procedure, const std::function<void()>& yield, ScannedFiles* files, const FolderFacts& facts)
        : m_procedure(procedure), m_yield(yield), m_files(files), m_facts(facts) {}

    void expand(QStringList& folders, QStringList& found, Directory::Links links) {
        for (qsizetype i = 0; i < folders.size(); ++i) {
            const QString folder = folders.at(i);
            try {
                expandOne(folder, found, links);
            } catch (const FileSystemFailure& failure) {
                if (failure.isPermissionDenied() || failure.isPathNotFound())
                    removeFirstEqual(folders, folder, i);
            } catch (const std::exception&) {
                // left in place; the subfolders found before the failure stay found
            }
        }
    }

private:
    void expandOne(const QString& folder, QStringList& found, Directory::Links links) {
        // One reading of the attributes serves the folder test and the opening; nothing runs in between.
        const std::optional<int> attributes = m_facts.attributes(folder);
        if (!test(108, [&] { return attributes && (*attributes & Attribute::directory); }))
            return;
        if (test(110, [&] { return nativeLength(folder) >= Platform::pathLimit; }))
            return;
        step(114, [&] { yield(); });
        if (!test(116, [&] { return isEnterable(folder, *attributes, m_facts); }))
            return;

        m_skipping = true;
        Directory directory(folder, links);
        QStringList names;
        QStringList files;
        const qsizetype prefixLength =
            nativeLength(folder.endsWith(Platform::separator) ? folder : folder + Platform::separator);
        // A failure part-way keeps the subfolders found before it.
        const auto keepFound = [&] {
            std::sort(names.begin(), names.end(), precedesInListing);
            for (const QString& name : std::as_const(names))
                found.append(joined(folder, name));
        };
        try {
            readEntries(directory, names, files, prefixLength);
        } catch (...) {
            keepFound();
            throw;
        }
        keepFound();
        if (m_files) {
            std::sort(files.begin(), files.end(), precedesInListing);
            m_files->byFolder.insert(folder, std::move(files));
        }
    }

    void readEntries(Directory& directory, QStringList& names, QStringList& files, qsizetype prefixLength) {
        directory.read([&](const DirectoryEntry& entry) {
            if (entry.kind != DirectoryEntry::Kind::Folder) {
                if (m_files) {
                    if (std::optional<QString> file = listedFileName(directory, entry, m_files->pattern, prefixLength))
                        files.append(std::move(*file));
                }
                return;
            }
            yield();
            const std::optional<QString> name = decodeFileName(entry.name);
            if (!name || entry.name.size() >= Platform::pathLimit || HasUnsupportedCharacters(*name) ||
                name->contains(QLatin1Char('?')))
                return;
            names.append(*name);
        });
    }

    template <class Condition> bool test(int number, Condition&& condition) {
        return m_skipping ? condition() : m_procedure.test(number, condition);
    }

    template <class Body> void step(int number, Body&& body) {
        if (m_skipping)
            body();
        else
            m_procedure.step(number, body);
    }

    void yield() {
        if (m_yield)
            m_yield();
    }

    // The walk goes on with the entry that followed the current one, whichever equal entry went.
    static void removeFirstEqual(QStringList& folders, const QString& folder, qsizetype& current) {
        const qsizetype position = folders.indexOf(folder);
        if (position < 0)
            return;
        folders.removeAt(position);
        if (position <= current)
            --current;
    }

    Procedure& m_procedure;
    const std::function<void()>& m_yield;
    ScannedFiles* m_files;
    const FolderFacts& m_facts;
    bool m_skipping = false;
};

// What a level keeps of the subfolders it found: those that are still folders and may be entered.
QStringList keptFolders(const QStringList& found, Procedure& procedure, const std::function<void()>& yield,
                        const FolderFacts& facts) {
    QStringList kept;
    for (const QString& entry : found) {
        // Read once for both tests: they judge the same folder, and this runs for every folder found.
        const std::optional<int> attributes = facts.attributes(entry);
        if (!procedure.test(154, [&] { return attributes && (*attributes & Attribute::directory); }))
            continue;
        procedure.step(156, [&] {
            if (yield)
                yield();
        });
        if (procedure.test(158, [&] { return isEnterable(entry, *attributes, facts); }))
            procedure.step(160, [&] { kept.append(entry); });
    }
    return kept;
}

} // namespace

bool entersFolder(bool rootFolder, int attributes) {
    return rootFolder || (attributes != hiddenSystemFolder && attributes != hiddenSystemLink);
}

void GetSubDirectories2016(QStringList& folders, bool recurse, ErrorReporter& reporter,
                           const std::function<void()>& yield) {
    GetSubDirectories2016(folders, recurse, reporter, yield, nullptr);
}

void GetSubDirectories2016(QStringList& folders, bool recurse, ErrorReporter& reporter,
                           const std::function<void()>& yield, ScannedFiles* files, const FolderFacts& facts) {
    Procedure procedure(reporter, scanLocation);

    // The walk goes one level at a time instead of recursing per level, so depth costs no stack. found[k] holds
    // the subfolders found at depth k + 1, minus those that could not be read when their turn came.
    std::deque<QStringList> found;
    QStringList* level = &folders;
    for (;;) {
        found.emplace_back();
        // The caller's own folders are entered even when they are links: the user named them.
        const auto links = level == &folders ? Directory::Links::Follow : Directory::Links::DoNotFollow;
        LevelWalk(procedure, yield, files, facts).expand(*level, found.back(), links);
        if (!recurse || found.back().isEmpty())
            break;
        level = &found.back();
    }

    // Each level keeps what it found once the levels below are done, deepest first; a folder is tested once, at
    // the level that found it.
    std::vector<QStringList> kept(found.size());
    for (size_t k = found.size(); k-- > 0;)
        kept[k] = keptFolders(found[k], procedure, yield, facts);
    for (const QStringList& levelKept : kept)
        folders.append(levelKept);
}
