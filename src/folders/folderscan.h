#pragma once

#include "common/fileattributes.h"
#include "common/platform.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <optional>

class ErrorReporter;

// Extends `folders` in place by every subfolder at every depth (only one level when `recurse` is false), level by
// level: each entry's subfolders follow the entries of the level before, grouped by parent in list order, and
// within one parent sorted as the folder is shown. Every path ends with the separator. Entries whose subfolders
// cannot be read for want of access, or that are no longer there, are removed; folders reached through a symbolic
// link are neither listed nor entered, so the walk ends on every tree. `yield` runs once per folder opened, once
// per subfolder seen and once per folder kept, so the caller's window stays live.
void GetSubDirectories2016(QStringList& folders, bool recurse, ErrorReporter& reporter,
                           const std::function<void()>& yield);

// File names the scan saw while it read each folder it entered, as ListFolderFiles would give them for `pattern`.
// A caller that lists every folder afterwards takes them from here instead of reading each folder a second time.
struct ScannedFiles {
    QString pattern;
    QHash<QString, QStringList> byFolder; // folder path as in the list, with its separator -> sorted names
};

// What the scan reads of a folder besides its entries. Tests stand in for it: the system bit never appears on this
// platform, and a test cannot make its own root folder.
struct FolderFacts {
    std::function<std::optional<int>(const QString& path)> attributes = FileAttributes;
    std::function<bool(const QString& path)> isRoot = Platform::isRootFolder;
};

void GetSubDirectories2016(QStringList& folders, bool recurse, ErrorReporter& reporter,
                           const std::function<void()>& yield, ScannedFiles* files, const FolderFacts& facts = {});

// Whether the walk enters a folder with these Windows-style attributes: always for a root folder, otherwise unless
// the value is exactly that of a hidden system folder (22) or of one that is also a reparse point (1046).
bool entersFolder(bool rootFolder, int attributes);
