#pragma once

#include "files/identity.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class Directory;
struct DirectoryEntry;

// Which file names a walk keeps. Names starting with "~" are backups and are left out unless the rule keeps them.
class FileNameRule {
public:
    // Any of the given extensions ("*": every name); none: what "Add All HTML Files In Folder" adds for "htm" (the
    // listing's wildcard, then names ending in htm or html).
    explicit FileNameRule(QStringList extensions);
    // The names the folder listing gives for the wildcard `pattern` ("*.htm", "*.*"), as the directory search matches.
    static FileNameRule wildcard(QString pattern, bool keepsBackups);
    // No name at all: a walk for its folders only.
    static FileNameRule none() { return wildcard(QString(), false); }

    bool matches(const QString& name) const;
    // A name the rule matches but leaves out as a backup.
    bool isBackup(const QString& name) const { return !m_keepsBackups && name.startsWith(u'~'); }

private:
    QStringList m_extensions;
    QString m_pattern;
    bool m_byWildcard = false;
    bool m_keepsBackups = false;
};

// Something a walk passed over, with the reason in words. `unexamined`: it was not read at all (no access, a name that
// is not text, a path over the limit); otherwise a rule skipped it.
struct TreeSkip {
    QString path;
    QString reason;
    bool unexamined = false;
};

// A folder a walk reached.
struct WalkedFolder {
    QString path;          // a root as given, below it each folder's path with the separator after it
    QString relative;      // below its root, names joined by "/"; empty for the root itself
    std::size_t root = 0;  // which root it lies below
    int depth = 0;         // 0 for a root
    std::size_t index = 0; // its place in the walk's order, the roots first

    // The path of an entry of this folder, and the same below its root.
    QString entryPath(const QString& name) const;
    QString relativePath(const QString& name) const { return relative.isEmpty() ? name : relative + u'/' + name; }
};

// The files the rule keeps in one folder, sorted as a folder is shown.
struct FolderFiles {
    QStringList names;
    // Beside each name, which file it is, where the visitor asked for it and the walk could tell; else empty.
    std::vector<std::optional<FileSerial>> serials;
};

// What a caller makes of a walk, told on the walk's own thread in the walk's order. Anything but failed() may throw;
// the walk then treats the folder at hand as one it could not read.
class TreeVisitor {
public:
    virtual ~TreeVisitor() = default;
    // Before a folder is opened: whether it is. One that is not is neither read nor handed to read().
    virtual bool opens(const WalkedFolder&) { return true; }
    // Each subfolder listed, before anything else is asked of it: a window yields to its events here.
    virtual void seesSubfolder(const WalkedFolder& /*parent*/) {}
    // Whether an entry of `parent` whose name is text is looked at at all.
    virtual bool looksAt(const WalkedFolder& /*parent*/, const QString& /*name*/, bool /*folder*/) { return true; }
    virtual void skipped(const TreeSkip&) {}
    // The folder could not be read, or not to its end. Called while the failure is handled, so `throw;` passes it on
    // and ends the walk; returning goes on with what was read of the folder.
    virtual void failed(const WalkedFolder&) { throw; }
    // What was read of a folder: its subfolders, to be walked in this order, and the files the rule keeps.
    virtual void read(const WalkedFolder& /*folder*/, const std::vector<WalkedFolder>& /*subfolders*/,
                      const FolderFiles& /*files*/) {}
    // Whether the files come with their serials. Most cost nothing beyond the listing, but a folder whose listing
    // does not number its files as the system does costs one call per file.
    virtual bool wantsSerials() const { return false; }
};

// The one walk over folder trees, for the window's scan and listing and for the command line: level by level, each
// folder's subfolders after the folders before them. A root is entered even when it is a symbolic link, as the user
// named it; every folder below it is opened from the root's handle without following a link, so that a folder
// swapped for one during the walk is refused instead of followed. Links to folders are never entered, so the walk
// ends on every tree. A path over the platform's limit, a name that is not text, a folder that may not be searched
// and a file that cannot be examined or is no ordinary file are told as skips.
class TreeWalk {
public:
    TreeWalk(QStringList roots, FileNameRule names, TreeVisitor& visitor);
    ~TreeWalk();
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;

    // Opens the roots and, down to `levels` below them (all when negative), every folder found; folders deeper than
    // that are handed over as subfolders and not opened.
    void run(int levels = -1);

    WalkedFolder rootFolder(std::size_t root) const;
    // The files the rule keeps in one folder of this walk, read again from the same handles; its subfolders are not
    // looked at. A folder that is not there lists nothing; any other failure to read it throws FileSystemFailure.
    FolderFiles filesIn(const WalkedFolder& folder);

private:
    struct Contents;
    // The folder's handle: a root's own, kept for the walk, or one opened from it into `fresh`.
    Directory& open(const WalkedFolder& folder, std::unique_ptr<Directory>& fresh);
    void read(Directory& directory, const WalkedFolder& folder, Contents& contents, bool subfolders);
    void readFile(Directory& directory, const DirectoryEntry& entry, const QString& name, const QString& folderPath,
                  qsizetype pathLength, Contents& contents);

    QStringList m_roots;
    FileNameRule m_names;
    TreeVisitor& m_visitor;
    std::vector<std::unique_ptr<Directory>> m_tops; // each root's handle, once opened
};
