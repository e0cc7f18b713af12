#pragma once

#include "common/fileattributes.h"
#include "common/platform.h"
#include "folders/treewalk.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ErrorReporter;

// What the scan reads of a folder besides its entries. Tests stand in for it: the system bit never appears on this
// platform, and a test cannot make its own root folder.
struct FolderFacts {
    std::function<std::optional<int>(const QString& path)> attributes = FileAttributes;
    std::function<bool(const QString& path)> isRoot = Platform::isRootFolder;
};

// Extends `folders` in place by every subfolder at every depth (only one level when `recurse` is false), level by
// level: each entry's subfolders follow the entries of the level before, grouped by parent in list order, and
// within one parent sorted as the folder is shown. Every path ends with the separator. Entries whose subfolders
// cannot be read for want of access, that are no longer there or that have become a symbolic link are removed;
// folders reached through a link are neither listed nor entered, so the walk ends on every tree, and every folder
// below the caller's own is opened from its handle, so that one swapped for a link meanwhile is not entered. `yield`
// runs once per folder opened, once per subfolder seen and once per folder kept, so the caller's window stays live.
void GetSubDirectories2016(QStringList& folders, bool recurse, ErrorReporter& reporter,
                           const std::function<void()>& yield, const FolderFacts& facts = {});

// The same scan, noting on the way the files of each folder it reads that `names` keeps, so that a caller listing
// every folder afterwards reads none a second time.
class FolderScan {
public:
    explicit FolderScan(FileNameRule names, FolderFacts facts = {});
    ~FolderScan();
    FolderScan(const FolderScan&) = delete;
    FolderScan& operator=(const FolderScan&) = delete;

    // GetSubDirectories2016 over `folders`.
    void run(QStringList& folders, bool recurse, ErrorReporter& reporter, const std::function<void()>& yield);
    // The files of folders.at(position) after run(), with their serials, sorted as the folder is shown: as the scan
    // read them, or, for a folder it kept without reading it to its end, read again through the scan's handles. A
    // folder that is not there lists nothing; any other failure to read it throws Failure.
    FolderFiles filesAt(qsizetype position);

private:
    class Visitor;
    std::unique_ptr<Visitor> m_visitor;
};

// Whether the walk enters a folder with these Windows-style attributes: always for a root folder, otherwise unless
// the value is exactly that of a hidden system folder (22) or of one that is also a reparse point (1046).
bool entersFolder(bool rootFolder, int attributes);
