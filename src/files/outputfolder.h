#pragma once

#include "files/identity.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <atomic>
#include <optional>

// What a folder's file system offers for putting a complete file in place in one step. Where any is missing, a new
// file is written under a hidden name and renamed over its target.
struct FolderAbilities {
    bool anonymousFiles = true; // files without a name until they are linked into the folder
    bool links = true;          // a second name for a file
    bool exchange = true;       // two names trading their files in one step
};

// An output folder, opened once; every output goes into it by name.
class OutputFolder {
public:
    // Throws Failure: `whatFailed`, then the system's reason.
    OutputFolder(const QString& path, const QString& whatFailed);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    const QString& path() const { return m_path; }
    // The folder's device and inode as text: equal for two paths that reach the same folder.
    const QString& identityKey() const { return m_identityKey; }

    FolderEntry entry(const QString& name) const;
    // Whether the current user may write the file `name`.
    bool mayWrite(const QString& name) const;
    // Whether the file `name` holds exactly `bytes`.
    bool holds(const QString& name, const QByteArray& bytes) const;
    bool onReadOnlyFileSystem() const;
    // Whether names may be added here but none removed or renamed (an append-only folder).
    bool refusesRemoval() const { return m_refusesRemoval; }

    // What the file system offers, learnt from the first write that finds something missing and remembered.
    FolderAbilities abilities() const {
        return {m_anonymousFiles.load(std::memory_order_relaxed), m_links.load(std::memory_order_relaxed),
                m_exchange.load(std::memory_order_relaxed)};
    }
    void lacksAnonymousFiles() { m_anonymousFiles.store(false, std::memory_order_relaxed); }
    void lacksLinks() { m_links.store(false, std::memory_order_relaxed); }
    void lacksExchange() { m_exchange.store(false, std::memory_order_relaxed); }

    // For tests: folders opened while set offer at most these, so that a path this machine never takes is taken.
    static inline std::optional<FolderAbilities> abilitiesForTests;

    // Whether outputs written here have so far all been new names, as in an output tree this run makes: then the
    // next one is linked under its name without a look first, and looked at only when the link finds the name taken.
    bool namesAreNew() const { return m_namesAreNew; }
    void foundNameTaken() { m_namesAreNew = false; }

    int handle() const { return m_fd; }

private:
    QString m_path;
    QString m_identityKey;
    int m_fd = -1;
    bool m_namesAreNew = true;
    bool m_refusesRemoval = false;
    std::atomic<bool> m_anonymousFiles{true};
    std::atomic<bool> m_links{true};
    std::atomic<bool> m_exchange{true};
};

// Both paths name one existing file or folder (links followed).
bool sameExistingFile(const QString& a, const QString& b);

// The identity key of the folder at `path` (see OutputFolder::identityKey); nothing when it cannot be reached.
std::optional<QString> folderIdentityKey(const QString& path);

// The file `path` leads to, a link followed; nothing when it cannot be reached. `isLink` tells whether `path` itself
// is a symbolic link.
std::optional<FileIdentity> linkedFileIdentity(const QString& path, bool* isLink = nullptr);

// The names the folder at `path` holds, read in one pass; none when it cannot be read.
QSet<QString> namesInFolder(const QString& path);
