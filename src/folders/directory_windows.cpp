#include "folders/directory.h"

#include "common/filenames.h"
#include "common/windowspaths.h"

#include <QStringList>

#include <windows.h>

#include <string>

// Folders read with FindFirstFileExW, each held open meanwhile. Junctions and symbolic links, reparse points all,
// are reported as links and never entered.

#ifndef ERROR_STOPPED_ON_SYMLINK
#define ERROR_STOPPED_ON_SYMLINK 681L
#endif

namespace {

// Windows errors, with the system's texts, compared as the walk asks: no access, not found.
class WindowsErrors : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }
    std::string message(int error) const override {
        if (error == ERROR_STOPPED_ON_SYMLINK)
            return "It is a junction or symbolic link, which is not entered";
        return Failure::windowsSystemText(DWORD(error)).toLocal8Bit().toStdString();
    }
    std::error_condition default_error_condition(int error) const noexcept override {
        switch (error) {
        case ERROR_ACCESS_DENIED:
            return std::errc::permission_denied;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return std::errc::no_such_file_or_directory;
        case ERROR_DIRECTORY:
            return std::errc::not_a_directory;
        case ERROR_STOPPED_ON_SYMLINK:
            return std::errc::too_many_symbolic_link_levels;
        default:
            return {error, *this};
        }
    }
};

const WindowsErrors windowsErrors;

FileSystemFailure readFailure(DWORD error, const QString& path) {
    return FileSystemFailure(std::error_code(int(error), windowsErrors),
                             QStringLiteral("Cannot read the folder \"%1\"").arg(path));
}

std::wstring systemPath(const QString& path) {
    return WindowsPaths::pathProblem(path).isEmpty() ? WindowsPaths::longPath(path) : std::wstring();
}

HANDLE openPath(const std::wstring& path, DWORD access, DWORD flags, DWORD share) {
    if (path.empty()) {
        ::SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Whether `path` can be opened without reading or writing (a link followed) and is no folder.
bool openableAsFile(const std::wstring& path) {
    const HANDLE file = openPath(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool isFile =
        ::GetFileInformationByHandle(file, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    ::CloseHandle(file);
    return isFile;
}

// UTF-8, as the callers take names; a lone surrogate, which NTFS allows, is written out as it is, which no UTF-8
// decoder accepts, so that the name is reported rather than read as another.
void appendName(std::string& out, const wchar_t* name) {
    out.clear();
    for (const wchar_t* at = name; *at; ++at) {
        char32_t c = char16_t(*at);
        if (c >= 0xD800 && c < 0xDC00 && at[1] >= 0xDC00 && at[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char16_t(at[1]) - 0xDC00);
            ++at;
        }
        appendUtf8(out, c);
    }
}

DirectoryEntry::Kind kindOf(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return DirectoryEntry::Kind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return DirectoryEntry::Kind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return DirectoryEntry::Kind::Other;
    return DirectoryEntry::Kind::File;
}

} // namespace

struct Directory::Open {
    HANDLE folder = INVALID_HANDLE_VALUE;
    std::wstring path; // with its separator
    ~Open() {
        if (folder != INVALID_HANDLE_VALUE)
            ::CloseHandle(folder);
    }
};

Directory::Directory(const QString& path, Links links) : m_path(path), m_open(std::make_unique<Open>()) {
    if (const QString problem = WindowsPaths::pathProblem(path); !problem.isEmpty())
        throw FileSystemFailure(std::error_code(ERROR_INVALID_NAME, windowsErrors),
                                QStringLiteral("Cannot read the folder \"%1\" (%2)").arg(path, problem));
    m_open->path = WindowsPaths::longPath(path);
    // Held without letting it be renamed or removed, so that the listing by its path and the names joined to it
    // reach this very folder.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == Links::DoNotFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    m_open->folder =
        openPath(m_open->path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, flags, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (m_open->folder == INVALID_HANDLE_VALUE)
        throw readFailure(::GetLastError(), path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(m_open->folder, &info))
        throw readFailure(::GetLastError(), path);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT && links == Links::DoNotFollow)
        throw readFailure(ERROR_STOPPED_ON_SYMLINK, path);
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        throw readFailure(ERROR_DIRECTORY, path);
    if (m_open->path.back() != L'\\')
        m_open->path += L'\\';
}

// Below a folder held open, each folder on the way is held the same way and refused where it is a reparse point, so
// that no step leads out through a link and none can be renamed while the next is opened.
Directory::Directory(const Directory& root, const QString& relative, const QString& path)
    : m_path(path), m_open(std::make_unique<Open>()) {
    std::wstring at = root.m_open->path;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!WindowsPaths::nameProblem(part).isEmpty())
            throw readFailure(ERROR_INVALID_NAME, path);
        at += part.toStdWString();
        const HANDLE folder =
            openPath(at, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (folder == INVALID_HANDLE_VALUE)
            throw readFailure(::GetLastError(), path);
        if (m_open->folder != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_open->folder);
        m_open->folder = folder;
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(folder, &info))
            throw readFailure(::GetLastError(), path);
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            throw readFailure(ERROR_STOPPED_ON_SYMLINK, path);
        if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            throw readFailure(ERROR_DIRECTORY, path);
        at += L'\\';
    }
    m_open->path = at;
}

Directory::~Directory() = default;

void Directory::read(const std::function<void(const DirectoryEntry&)>& take) {
    WIN32_FIND_DATAW found{};
    // Without the short names, and in larger batches: this runs for every folder.
    const HANDLE search = ::FindFirstFileExW((m_open->path + L'*').c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // A drive's root folder has no "." to find, so an empty one finds nothing.
        if (::GetLastError() == ERROR_FILE_NOT_FOUND)
            return;
        throw readFailure(::GetLastError(), m_path);
    }
    std::string name;
    try {
        do {
            const wchar_t* wide = found.cFileName;
            if (wide[0] == L'.' && (wide[1] == L'\0' || (wide[1] == L'.' && wide[2] == L'\0')))
                continue;
            appendName(name, wide);
            take({QByteArrayView(name.data(), qsizetype(name.size())), kindOf(found.dwFileAttributes)});
        } while (::FindNextFileW(search, &found));
    } catch (...) {
        ::FindClose(search);
        throw;
    }
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES)
        throw readFailure(error, m_path);
}

bool Directory::holdsExistingFile(const DirectoryEntry& entry, std::optional<FileSerial>* serial) {
    // The listing gives no file index: callers look the file up by its path when they need it.
    if (serial)
        serial->reset();
    // A plain file this folder has just listed exists and is no folder, and a file opens without reading or
    // writing whatever its access list says; links are followed and asked.
    if (entry.kind == DirectoryEntry::Kind::File)
        return true;
    const QString name = QString::fromUtf8(entry.name);
    return openableAsFile(m_open->path + QString(name).replace(u'/', u'\\').toStdWString());
}

// Listing a folder asks for the right to see its contents, which is all that reaching its entries takes.
void Directory::checkSearchable() {}

bool Directory::isExistingFile(const QString& path) {
    return openableAsFile(systemPath(path));
}
