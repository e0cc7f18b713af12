#include "folders/directory.h"

#include "common/filenames.h"

#include <filesystem>

namespace fs = std::filesystem;

// For systems without the POSIX reader: slower (each listed file is looked up by its path), same answers.

struct Directory::Open {
    fs::path path;
    fs::directory_iterator entries;
};

static fs::path pathOf(QByteArrayView native) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(native.data()), std::size_t(native.size())));
}

static FileSystemFailure readFailure(std::error_code error, const QString& path) {
    return FileSystemFailure(error, QStringLiteral("Cannot read the folder \"%1\"").arg(path));
}

Directory::Directory(const QString& path, Links links) : m_path(path), m_open(std::make_unique<Open>()) {
    QByteArray native = nativeName(path);
    // A trailing separator would make the test below see the folder a link points to.
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    if (native.contains('\0'))
        throw readFailure(std::make_error_code(std::errc::no_such_file_or_directory), path);
    m_open->path = pathOf(native);
    std::error_code error;
    if (links == Links::DoNotFollow && fs::is_symlink(fs::symlink_status(m_open->path, error)))
        throw readFailure(std::make_error_code(std::errc::too_many_symbolic_link_levels), path);
    const fs::file_status status = fs::status(m_open->path, error);
    if (!error && !fs::is_directory(status))
        error = std::make_error_code(std::errc::not_a_directory);
    if (!error)
        m_open->entries = fs::directory_iterator(m_open->path, error);
    if (error)
        throw readFailure(error, path);
}

// Without handles the path is looked at again, its last name not followed; the root itself as it was opened.
Directory::Directory(const Directory& root, const QString& relative, const QString& path)
    : Directory(relative.isEmpty() ? root.m_path : path, relative.isEmpty() ? Links::Follow : Links::DoNotFollow) {}

Directory::~Directory() = default;

static DirectoryEntry::Kind kindOf(const fs::directory_entry& entry) {
    std::error_code error;
    const fs::file_status status = entry.symlink_status(error);
    if (error)
        return DirectoryEntry::Kind::Other;
    switch (status.type()) {
    case fs::file_type::directory:
        return DirectoryEntry::Kind::Folder;
    case fs::file_type::regular:
        return DirectoryEntry::Kind::File;
    case fs::file_type::symlink:
        return DirectoryEntry::Kind::Link;
    default:
        return DirectoryEntry::Kind::Other;
    }
}

void Directory::read(const std::function<void(const DirectoryEntry&)>& take) {
    std::error_code error;
    // A failed step leaves the iterator at the end, with the error set.
    for (auto it = std::move(m_open->entries); it != fs::directory_iterator(); it.increment(error)) {
        const std::u8string name = it->path().filename().u8string();
        take({QByteArrayView(reinterpret_cast<const char*>(name.data()), qsizetype(name.size())), kindOf(*it)});
    }
    if (error)
        throw readFailure(error, m_path);
}

bool Directory::holdsExistingFile(const DirectoryEntry& entry, std::optional<FileSerial>* serial) {
    // std::filesystem tells no inode number: callers look the file up by its path when they need it.
    if (serial)
        serial->reset();
    std::error_code error;
    const fs::file_status status = fs::status(m_open->path / pathOf(entry.name), error);
    // A plain file's status is refused only when the folder may not be searched.
    if (error == std::errc::permission_denied && entry.kind == DirectoryEntry::Kind::File)
        throw readFailure(error, m_path);
    return !error && fs::exists(status) && !fs::is_directory(status);
}

void Directory::checkSearchable() {
    // "." is looked up like any name, with the right to search the folder.
    std::error_code error;
    [[maybe_unused]] const fs::file_status status = fs::status(m_open->path / ".", error);
    if (error)
        throw readFailure(error, m_path);
}

bool Directory::isExistingFile(const QString& path) {
    const QByteArray native = nativeName(path);
    if (native.isEmpty() || native.contains('\0'))
        return false;
    std::error_code error;
    const fs::file_status status = fs::status(pathOf(native), error);
    return !error && fs::exists(status) && !fs::is_directory(status);
}
