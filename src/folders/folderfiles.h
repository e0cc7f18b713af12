#pragma once

#include <QString>
#include <QStringList>

#include <optional>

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
// and pass IsExistingFile; folders are never listed. Names come sorted as the folder is shown: letters without
// regard to case, ties by exact text. A folder that does not exist lists nothing; any other failure to read it
// throws Failure.
FileNameArray ListFolderFiles(const QString& folder, const QString& pattern);

// The path names something that can be opened as a file without reading or writing it: an existing entry that is
// not a folder. Never fails.
bool IsExistingFile(const QString& path);

class Directory;
struct DirectoryEntry;
// The name of one entry of an open folder when ListFolderFiles would list it for `pattern`; `prefixLength` is the
// folder path's native length with its separator.
std::optional<QString> listedFileName(Directory& directory, const DirectoryEntry& entry, const QString& pattern,
                                      qsizetype prefixLength);
