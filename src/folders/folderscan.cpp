#include "folders/folderscan.h"

#include "common/errorreport.h"
#include "common/fileattributes.h"
#include "common/platform.h"
#include "folders/directory.h"
#include "folders/foldernames.h"

#include <QScopeGuard>

namespace {

const QString scanLocation = QStringLiteral("in KestrimoTitle2021/08/31.AddFolder.GetSubDirectories2016 ");

constexpr int hiddenSystemFolder = Attribute::directory | Attribute::system | Attribute::hidden;
constexpr int hiddenSystemLink = hiddenSystemFolder | Attribute::reparsePoint;

// The root test matters only for the two values that would keep a folder out.
bool isEnterable(const QString& folder, int attributes, const FolderFacts& facts) {
    return entersFolder(false, attributes) || facts.isRoot(folder);
}

} // namespace

bool entersFolder(bool rootFolder, int attributes) {
    return rootFolder || (attributes != hiddenSystemFolder && attributes != hiddenSystemLink);
}

// The window's side of the walk. On each level, until a folder is first opened, a failure is reported and the scan
// goes on with the next step; from then on failures are not reported: a folder that cannot be read for want of
// access, that has gone or that has become a link is dropped, and any other failure leaves it in place with the
// subfolders found before it. Found folders are kept at the end, deepest level first, if they are still folders that
// may be entered.
class FolderScan::Visitor : public TreeVisitor {
public:
    Visitor(FileNameRule names, FolderFacts facts) : m_names(std::move(names)), m_facts(std::move(facts)) {}

    void run(QStringList& folders, bool recurse, ErrorReporter& reporter, const std::function<void()>& yield) {
        Procedure procedure(reporter, scanLocation);
        m_procedure = &procedure;
        m_yield = &yield;
        const auto done = qScopeGuard([this] {
            m_procedure = nullptr;
            m_yield = nullptr;
        });
        m_walk = std::make_unique<TreeWalk>(folders, m_names, *this);
        m_found.clear();
        m_listed.clear();
        for (std::size_t i = 0; i < std::size_t(folders.size()); ++i) {
            m_found.emplace_back(m_walk->rootFolder(i));
            m_listed.push_back(i);
        }
        m_depth = -1;
        if (folders.isEmpty())
            return;
        m_walk->run(recurse ? -1 : 0);

        // Each level keeps what it found once the levels below are done, deepest first.
        std::vector<std::vector<std::size_t>> levels(std::size_t(m_found.back().folder.depth) + 1);
        for (std::size_t i = 0; i < m_found.size(); ++i) {
            if (!m_found[i].removed)
                levels[std::size_t(m_found[i].folder.depth)].push_back(i);
        }
        for (std::size_t k = levels.size(); k-- > 1;)
            levels[k] = keptFolders(levels[k]);
        folders.clear();
        m_listed.clear();
        for (const std::vector<std::size_t>& level : levels) {
            for (const std::size_t i : level) {
                folders.append(m_found[i].folder.path);
                m_listed.push_back(i);
            }
        }
    }

    FolderFiles filesAt(qsizetype position) {
        const Found& found = m_found.at(m_listed.at(std::size_t(position)));
        return found.whole ? found.files : m_walk->filesIn(found.folder);
    }

    bool opens(const WalkedFolder& folder) override {
        if (folder.depth != m_depth) {
            m_depth = folder.depth;
            m_skipping = false;
        }
        // One reading of the attributes serves the folder test and the opening; nothing runs in between.
        const std::optional<int> attributes = m_facts.attributes(folder.path);
        if (!test(108, [&] { return attributes && (*attributes & Attribute::directory); }))
            return false;
        if (test(110, [&] { return nativeLength(folder.path) >= Platform::pathLimit; }))
            return false;
        step(114, [&] { yield(); });
        if (!test(116, [&] { return isEnterable(folder.path, *attributes, m_facts); }))
            return false;
        m_skipping = true;
        return true;
    }

    void seesSubfolder(const WalkedFolder&) override { yield(); }

    bool looksAt(const WalkedFolder&, const QString& name, bool folder) override {
        return !folder || !HasUnsupportedCharacters(name);
    }

    void failed(const WalkedFolder& folder) override {
        Found& found = m_found.at(folder.index);
        found.partial = true;
        try {
            throw;
        } catch (const FileSystemFailure& failure) {
            found.removed = failure.isPermissionDenied() || failure.isPathNotFound() || failure.isLinkOnTheWay();
        } catch (const std::exception&) {
            // left in place
        }
    }

    // Its callers add the files to a job list, which tells files apart by their serials.
    bool wantsSerials() const override { return true; }

    void read(const WalkedFolder& folder, const std::vector<WalkedFolder>& subfolders,
              const FolderFiles& files) override {
        Found& found = m_found.at(folder.index);
        found.whole = !found.partial;
        found.files = files;
        for (const WalkedFolder& subfolder : subfolders)
            m_found.emplace_back(subfolder);
    }

private:
    struct Found {
        explicit Found(WalkedFolder folder) : folder(std::move(folder)) {}
        WalkedFolder folder;
        bool removed = false;
        bool partial = false; // its reading failed part-way
        bool whole = false;   // read to its end
        FolderFiles files;
    };

    // What a level keeps of the subfolders it found: those that are still folders and may be entered.
    std::vector<std::size_t> keptFolders(const std::vector<std::size_t>& level) {
        std::vector<std::size_t> kept;
        for (const std::size_t i : level) {
            const QString& entry = m_found[i].folder.path;
            // Read once for both tests: they judge the same folder, and this runs for every folder found.
            const std::optional<int> attributes = m_facts.attributes(entry);
            if (!m_procedure->test(154, [&] { return attributes && (*attributes & Attribute::directory); }))
                continue;
            m_procedure->step(156, [&] { yield(); });
            if (m_procedure->test(158, [&] { return isEnterable(entry, *attributes, m_facts); }))
                m_procedure->step(160, [&] { kept.push_back(i); });
        }
        return kept;
    }

    template <class Condition> bool test(int number, Condition&& condition) {
        return m_skipping ? condition() : m_procedure->test(number, condition);
    }

    template <class Body> void step(int number, Body&& body) {
        if (m_skipping)
            body();
        else
            m_procedure->step(number, body);
    }

    void yield() {
        if (m_yield && *m_yield)
            (*m_yield)();
    }

    FileNameRule m_names;
    FolderFacts m_facts;
    std::unique_ptr<TreeWalk> m_walk;
    std::vector<Found> m_found;        // every folder the walk met, in its order
    std::vector<std::size_t> m_listed; // the folder of each entry of the caller's list
    Procedure* m_procedure = nullptr;
    const std::function<void()>* m_yield = nullptr;
    int m_depth = -1;
    bool m_skipping = false;
};

FolderScan::FolderScan(FileNameRule names, FolderFacts facts)
    : m_visitor(std::make_unique<Visitor>(std::move(names), std::move(facts))) {}

FolderScan::~FolderScan() = default;

void FolderScan::run(QStringList& folders, bool recurse, ErrorReporter& reporter, const std::function<void()>& yield) {
    m_visitor->run(folders, recurse, reporter, yield);
}

FolderFiles FolderScan::filesAt(qsizetype position) {
    return m_visitor->filesAt(position);
}

void GetSubDirectories2016(QStringList& folders, bool recurse, ErrorReporter& reporter,
                           const std::function<void()>& yield, const FolderFacts& facts) {
    FolderScan(FileNameRule::none(), facts).run(folders, recurse, reporter, yield);
}
