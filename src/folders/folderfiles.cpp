#include "folders/folderfiles.h"

#include "common/platform.h"
#include "folders/directory.h"
#include "folders/foldernames.h"
#include "folders/wildcard.h"

#include <algorithm>

const QString& FileNameArray::at(int index) const {
    static const QString emptySlot;
    if (index < lowerBound() || index > upperBound())
        throw Failure(QStringLiteral("Subscript out of range: %1 is not between %2 and %3.")
                          .arg(index)
                          .arg(lowerBound())
                          .arg(upperBound()));
    return index == 0 ? emptySlot : m_names.at(index - 1);
}

FileNameArray ListFolderFiles(const QString& folder, const QString& pattern) {
    QString prefix = folder;
    if (!prefix.endsWith(Platform::separator))
        prefix += Platform::separator;

    const qsizetype prefixLength = nativeLength(prefix);
    QStringList names;
    try {
        Directory directory(prefix, Directory::Links::Follow);
        directory.read([&](const DirectoryEntry& entry) {
            if (std::optional<QString> name = listedFileName(directory, entry, pattern, prefixLength))
                names.append(std::move(*name));
        });
    } catch (const FileSystemFailure& failure) {
        if (failure.isPathNotFound())
            return {};
        throw;
    }
    std::sort(names.begin(), names.end(), precedesInListing);
    return FileNameArray(std::move(names));
}

std::optional<QString> listedFileName(Directory& directory, const DirectoryEntry& entry, const QString& pattern,
                                      qsizetype prefixLength) {
    if (entry.kind == DirectoryEntry::Kind::Folder)
        return std::nullopt;
    std::optional<QString> name = decodeFileName(entry.name);
    // A path past the limit could not be opened by its full name, which is how callers will use it.
    if (!name || prefixLength + entry.name.size() >= Platform::pathLimit || !matchesWildcard(*name, pattern) ||
        !directory.holdsExistingFile(entry))
        return std::nullopt;
    return name;
}

bool IsExistingFile(const QString& path) {
    return Directory::isExistingFile(path);
}
