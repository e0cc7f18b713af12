#pragma once

#include <QString>
#include <QStringList>

// Bare file names with the bounds callers walk: slots 1 to n, or, when no name qualified, the single empty slot
// 0, so that a walk from 1 to the upper bound visits nothing.
class FileNameArray {
public:
    FileNameArray() = default;
    explicit FileNameArray(QStringList names) : m_names(std::move(names)) {}

    int lowerBound() const { return m_names.isEmpty() ? 0 : 1; }
    int upperBound() const { return int(m_names.size()); }
    // Throws Failure outside the bounds.
    const QString& at(int index) const;

    // The names in order, none when empty.
    const QStringList& names() const { return m_names; }

private:
    QStringList m_names;
};

// The names of the files in `folder` (with or without the trailing separator) that match the wildcard `pattern`
// and pass IsExistingFile, read as the tree walk reads a folder; folders, and entries that are no ordinary files or
// links to one, are never listed. Names come sorted as the folder is shown: letters without regard to case, ties by
// exact text. A folder that does not exist, or whose names can be read but not reached, lists nothing; any other
// failure to read it throws Failure.
FileNameArray ListFolderFiles(const QString& folder, const QString& pattern);

// The path names something that can be opened as a file without reading or writing it: an existing entry that is
// not a folder. Never fails.
bool IsExistingFile(const QString& path);
