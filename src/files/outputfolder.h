#pragma once

#include "files/identity.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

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
