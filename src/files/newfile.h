#pragma once

#include "files/identity.h"
#include "files/outputfolder.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// A file being written into an output folder. It has no name until it is complete (where the file system offers
// anonymous files; elsewhere a hidden temporary name, removed again on failure and on an interrupting signal, which
// a folder that refuses removal never gets).
class NewFile {
public:
    // Throws Failure: `whatFailed`, then the system's reason.
    NewFile(OutputFolder& folder, QString whatFailed);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Throw Failure.
    void write(const std::uint8_t* data, std::size_t size);
    void syncToDisk();
    // Takes over the owner and group (where the process may set them), the permission bits, the ACLs and the
    // extended attributes of the file `name` of the folder; setuid and setgid go when the owner cannot be kept.
    void copyAttributesOf(const QString& name);

    // The permission bits a new file starts with, less those the process's umask takes away, as cp gives a copy.
    void setPermissions(std::uint32_t permissions);

    // Gives the complete file the name `name`, which must not exist yet.
    void create(const QString& name);
    // The same, but false when `name` exists (whatever it is, a link included: it is not followed); the file stays
    // anonymous then, ready for replace().
    bool tryCreate(const QString& name);

    struct Replacement {
        // When set, `name` is replaced only while it is still this file, unchanged; else the other file stays
        // and ReadFailure says so.
        std::optional<FileIdentity> onlyIf;
        // When not empty, the replaced file stays under its name followed by this suffix. It takes that name before
        // anything takes its own, so that it has one of the two at every moment.
        QString backupSuffix;
        // With `onlyIf`: the hash (ContentHash) of the bytes read from it. Where only its times moved since (network
        // and cloud drives move them when a file is read), the file is still the one read when its bytes are.
        std::optional<std::uint64_t> onlyIfBytes;
    };
    // Puts the complete file in the place of the existing file `name` in one step.
    void replace(const QString& name, const Replacement& how);

    // Removes the name the file may still have, now rather than when it goes, so that leftBehind() tells whether
    // it went; the file is not written after that.
    void abandon();

    // A hidden name of ours that could not be removed, tried again and again: it stays in the user's folder, and
    // whoever reports the file names it.
    struct LeftBehind {
        QString path;
        QString reason;
    };
    const std::vector<LeftBehind>& leftBehind() const { return m_leftBehind; }

    // Called just before a complete file takes an existing one's place, for tests that save over it then.
    static inline std::function<void()> beforeTakingPlace;
    // Called just after it took that place, before the file it moved aside is looked at.
    static inline std::function<void()> afterTakingPlace;

private:
    bool linkAnonymous(const QByteArray& name);
    bool giveName(const QByteArray& target);
    void keepBackup(const QString& name, const QString& backupName, const std::optional<FileIdentity>& onlyIf);
    [[noreturn]] void keepTheirSaves(const QByteArray& target, const QString& name);
    ReadFailure changed(const QString& name, const QString& keptAs = {}) const;
    bool folderRemoved() const;
    Failure folderGone() const;
    void dropName();
    void closeHandle();
    void removeHidden(const QByteArray& name);
    void removeHiddenAfterFailure(const QByteArray& name);
    // Whether `name` is still the file `how` was read from: its identity (`exactly`: also its status change time), or
    // the same file, size and bytes.
    bool stillTheOneRead(const QByteArray& name, const Replacement& how, bool exactly) const;

    OutputFolder& m_folder;
    QString m_whatFailed;
    int m_fd = -1;
    QByteArray m_named; // a hidden name the file has, until it is renamed or removed
    int m_registration = -1;
    FileIdentity m_mine; // the new file, once complete
    bool m_targetMovedAside = false;
    bool m_permissionsSet = false; // else a new file gets read and write for all, less the umask
    std::vector<LeftBehind> m_leftBehind;
    std::optional<std::uint64_t> m_readBytes; // Replacement::onlyIfBytes of the replace under way
};
