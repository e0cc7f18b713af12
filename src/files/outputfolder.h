#pragma once

#include "files/identity.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// What a folder's file system offers for putting a complete file in place in one step. Where any is missing, a new
// file is written under a hidden name and renamed over its target.
struct FolderAbilities {
    bool anonymousFiles = true; // files without a name until they are linked into the folder
    bool links = true;          // a second name for a file
    bool exchange = true;       // two names trading their files in one step
};

// A folder opened once, for the outputs that go into it by name and the sources read from it by name.
class OutputFolder {
public:
    // A folder the user named: a link there is followed. Throws Failure: `whatFailed`, then the system's reason.
    OutputFolder(const QString& path, const QString& whatFailed);
    // The folder `relative` (names joined by "/") below `root`, reached from `root`'s handle without following a
    // link on the way: a folder that has become a link is refused, so that nothing below a named folder leads out
    // of it. Throws Failure as above, naming the link.
    OutputFolder(const OutputFolder& root, const QString& relative, const QString& whatFailed);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    const QString& path() const { return m_path; }
    // The folder's device and inode as text: equal for two paths that reach the same folder.
    const QString& identityKey() const { return m_identityKey; }

    FolderEntry entry(const QString& name) const;
    // The spelling the folder lists for the entry `name` reaches, when it is another: a file system that does not
    // tell upper from lower case (exFAT, FAT, NTFS as Windows uses it) takes both for one. Nothing when `name` reaches
    // no entry or is listed as it is.
    std::optional<QString> spellingOf(const QString& name) const;
    // Whether the current user may write the file `name`.
    bool mayWrite(const QString& name) const;
    // Whether the file `name` holds exactly `bytes`.
    bool holds(const QString& name, const QByteArray& bytes) const;
    bool onReadOnlyFileSystem() const;
    // Takes away the permission bits not in `bits`, as a folder made for private sources should not show their names
    // to others; the owner's own rights stay. Where folders have no permission bits, nothing changes.
    void keepOnlyPermissions(std::uint32_t bits);
    // Whether names may be added here but none removed or renamed (an append-only folder).
    bool refusesRemoval() const { return m_refusesRemoval; }

    // What the file system offers, learnt from the first write that finds something missing and remembered.
    FolderAbilities abilities() const {
        return {m_anonymousFiles.load(std::memory_order_relaxed), m_links.load(std::memory_order_relaxed),
                m_exchange.load(std::memory_order_relaxed)};
    }
    // Each told once a folder to `wayChanged`: a refusal of one way, whatever its reason, makes the folder take the
    // next one for the rest of its life.
    void lacksAnonymousFiles() {
        if (m_anonymousFiles.exchange(false, std::memory_order_relaxed))
            tellWayChanged(QStringLiteral("files without a name refused; new files get a hidden name until complete"));
    }
    void lacksLinks() {
        if (m_links.exchange(false, std::memory_order_relaxed))
            tellWayChanged(QStringLiteral("second links refused or not the file itself; new files are renamed into "
                                          "place and backups are copies"));
    }
    void lacksExchange() {
        if (m_exchange.exchange(false, std::memory_order_relaxed))
            tellWayChanged(QStringLiteral("exchanging two files refused; a file is looked at just before it is "
                                          "replaced"));
    }
    // Told the folder's path and the way it now takes; set before a run, called from any of its threads.
    static inline std::function<void(const QString& folder, const QString& way)> wayChanged;

    // For tests: folders below a named one are opened one name at a time, as where the kernel lacks openat2.
    static inline bool stepByStepForTests = false;

    // For tests: folders opened while set offer at most these, so that a path this machine never takes is taken.
    static inline std::optional<FolderAbilities> abilitiesForTests;

    // Whether outputs written here have so far all been new names, as in an output tree this run makes: then the
    // next one is linked under its name without a look first, and looked at only when the link finds the name taken.
    bool namesAreNew() const { return m_namesAreNew; }
    void foundNameTaken() { m_namesAreNew = false; }

    int handle() const { return m_fd; }

private:
    void tellWayChanged(const QString& way) const {
        if (wayChanged)
            wayChanged(m_path, way);
    }
    void opened(int fd, int error, const QString& whatFailed);

    QString m_path;
    QString m_identityKey;
    int m_fd = -1;
    bool m_namesAreNew = true;
    bool m_refusesRemoval = false;
    std::atomic<bool> m_anonymousFiles{true};
    std::atomic<bool> m_links{true};
    std::atomic<bool> m_exchange{true};
};

// For readers of folders that keep their own handles: opens the folder `relative` below the open folder `root` as
// OutputFolder(root, relative, ...) does. A new handle, or -1 with the system's error number in `error`.
int openFolderBelow(int root, const QString& relative, int& error);

// Makes each folder of `relative` below the folder at `root` that is not there yet, each reached from the one above
// without following a link. A new folder takes the permission bits of the folder at the same place below `model`,
// less the umask, as cp -r gives them, keeping only its owner's right to write into it for the outputs to come.
// Gives the path of a link met on the way, nothing made below it; nothing when all is there. Throws Failure:
// `whatFailed`, then the system's reason.
std::optional<QString> makeFoldersBelow(const QString& root, const QString& relative, const QString& model,
                                        const QString& whatFailed);
// The same below a folder opened already, such as an output folder held for the whole run.
std::optional<QString> makeFoldersBelow(const OutputFolder& top, const QString& relative, const QString& model,
                                        const QString& whatFailed);

// Both paths name one existing file or folder (links followed). Throws Failure when a path that may be there cannot be
// looked at: the question has no answer then.
bool sameExistingFile(const QString& a, const QString& b);

// The identity key of the folder at `path` (see OutputFolder::identityKey); nothing when it cannot be reached.
std::optional<QString> folderIdentityKey(const QString& path);

// The file `path` leads to, a link followed; nothing when it cannot be reached. `isLink` tells whether `path` itself
// is a symbolic link.
std::optional<FileIdentity> linkedFileIdentity(const QString& path, bool* isLink = nullptr);

// The names the folder at `path` holds, read in one pass; none when it cannot be read.
QSet<QString> namesInFolder(const QString& path);
