/*
 * Public forms of the single-folder listing and the existing-file test, resting on the tree walk
 * and Directory.
 */
#include "folders/folderfiles.h"

#include "folders/directory.h"
#include "folders/treewalk.h"

const QString& FileNameArray::at(int index) const {
    static const QString emptySlot;
    if (index < lowerBound() || index > upperBound())
        throw Failure(QStringLiteral("Subscript out of range: %1 is not between %2 and %3.")
                          .arg(index)
                          .arg(lowerBound())
                          .arg(upperBound()));
    // Slot 0 is in range only when no name qualified; otherwise slot n is the list's n-1, so at(2)
    // of three names gives the second.
    return index == 0 ? emptySlot : m_names.at(index - 1);
}

FileNameArray ListFolderFiles(const QString& folder, const QString& pattern) {
    TreeVisitor quiet;
    TreeWalk walk({folder}, FileNameRule::wildcard(pattern, true), quiet);
    return FileNameArray(walk.filesIn(walk.rootFolder(0)).names);
}

bool IsExistingFile(const QString& path) {
    return Directory::isExistingFile(path);
}
