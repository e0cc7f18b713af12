#include "folders/directory.h"

#include "common/filenames.h"
#include "files/outputfolder.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The folders that hold a mount point, by device and inode: there a listed number may be that of the file a mount
// hides. Read again whenever this process's mounts change; where they cannot be read, every folder may.
class MountParents {
public:
    bool holds(dev_t device, ino_t inode) {
        const std::lock_guard lock(m_mutex);
        if (!refresh())
            return true;
        return m_parents.count({device, inode}) > 0;
    }

private:
    bool refresh() {
        if (m_fd < 0) {
            m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
            if (m_fd < 0)
                return false;
        } else {
            // The kernel flags the file when a mount comes or goes.
            pollfd changed{m_fd, POLLPRI, 0};
            if (::poll(&changed, 1, 0) <= 0 || !(changed.revents & (POLLPRI | POLLERR)))
                return true;
        }
        QByteArray table;
        char buffer[16384];
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(m_fd, buffer, sizeof buffer, at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                break;
            table.append(buffer, qsizetype(got));
            at += got;
        }
        m_parents.clear();
        for (const QByteArray& line : table.split('\n')) {
            // The fifth field is where it is mounted, with space, tab, newline and backslash written in octal.
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 5)
                continue;
            QByteArray point;
            const QByteArray& raw = fields.at(4);
            for (qsizetype i = 0; i < raw.size(); ++i) {
                if (raw.at(i) == '\\' && i + 3 < raw.size()) {
                    point.append(char(raw.mid(i + 1, 3).toInt(nullptr, 8)));
                    i += 3;
                } else {
                    point.append(raw.at(i));
                }
            }
            const qsizetype slash = point.lastIndexOf('/');
            if (point == "/" || slash < 0)
                continue;
            const QByteArray parent = slash == 0 ? QByteArray("/") : point.left(slash);
            struct stat folder {};
            if (::stat(parent.constData(), &folder) == 0)
                m_parents.insert({folder.st_dev, folder.st_ino});
        }
        return true;
    }

    std::mutex m_mutex;
    int m_fd = -1;
    std::set<std::pair<dev_t, ino_t>> m_parents;
};

MountParents& mountParents() {
    static MountParents parents;
    return parents;
}

} // namespace

struct Directory::Open {
    int fd = -1;
    // This folder may be searched, as a first look at a name in it has shown.
    bool searchable = false;
    // Whether the listing's numbers of plain files are their inode numbers on this folder's device, as the first one
    // looked up has shown.
    enum class Numbers { Unchecked, Inodes, Own } numbers = Numbers::Unchecked;
    dev_t device = 0; // the folder's, once the numbers are checked
    ~Open() { ::close(fd); }

    // Checked on one plain file per folder against what a stat of it has just told. A file whose device is not the
    // folder's (an overlay without numbers of its own) is not told by the listing either, nor, in a folder that holds
    // a mount point, a file mounted over an entry, which the listing gives the number of the file it hides.
    void checkNumbers(const struct stat& file, std::uint64_t listed) {
        struct stat folder {};
        const bool same = ::fstat(fd, &folder) == 0 && folder.st_dev == file.st_dev && file.st_ino == listed &&
                          !mountParents().holds(folder.st_dev, folder.st_ino);
        device = folder.st_dev;
        numbers = same ? Numbers::Inodes : Numbers::Own;
    }
};

static FileSystemFailure readFailure(int error, const QString& path) {
    return FileSystemFailure(std::error_code(error, std::generic_category()),
                             QStringLiteral("Cannot read the folder \"%1\"").arg(path));
}

Directory::Directory(const QString& path, Links links) : m_path(path), m_open(std::make_unique<Open>()) {
    QByteArray native = nativeName(path);
    // A trailing separator would make the open follow a link.
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (links == Links::DoNotFollow)
        flags |= O_NOFOLLOW;
    m_open->fd = native.contains('\0') ? -1 : ::open(native.constData(), flags);
    if (m_open->fd < 0)
        throw readFailure(native.contains('\0') ? ENOENT : errno, path);
}

Directory::Directory(const Directory& root, const QString& relative, const QString& path)
    : m_path(path), m_open(std::make_unique<Open>()) {
    int error = 0;
    m_open->fd = openFolderBelow(root.m_open->fd, relative, error);
    if (m_open->fd < 0)
        throw readFailure(error, path);
}

Directory::~Directory() = default;

static DirectoryEntry::Kind kindOf(int directoryFd, unsigned char type, const char* name) {
    switch (type) {
    case DT_DIR:
        return DirectoryEntry::Kind::Folder;
    case DT_REG:
        return DirectoryEntry::Kind::File;
    case DT_LNK:
        return DirectoryEntry::Kind::Link;
    case DT_UNKNOWN:
        break; // some file systems leave it to a stat
    default:
        return DirectoryEntry::Kind::Other;
    }
    struct stat info {};
    if (::fstatat(directoryFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return DirectoryEntry::Kind::Other;
    if (S_ISDIR(info.st_mode))
        return DirectoryEntry::Kind::Folder;
    if (S_ISREG(info.st_mode))
        return DirectoryEntry::Kind::File;
    return S_ISLNK(info.st_mode) ? DirectoryEntry::Kind::Link : DirectoryEntry::Kind::Other;
}

void Directory::read(const std::function<void(const DirectoryEntry&)>& take) {
    // Straight from the handle: a directory stream would stat the folder again, and this runs for every folder.
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
        const ssize_t filled = ::getdents64(m_open->fd, buffer, sizeof buffer);
        if (filled < 0)
            throw readFailure(errno, m_path);
        if (filled == 0)
            return;
        for (ssize_t offset = 0; offset < filled;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            // An entry of unknown type is looked up anyway, and its serial taken from that.
            std::uint64_t number = entry->d_type == DT_UNKNOWN ? 0 : entry->d_ino;
            if (listedNumbersDifferForTests && number != 0)
                number = ~number;
            take({QByteArrayView(name, qsizetype(std::strlen(name))), kindOf(m_open->fd, entry->d_type, name), number});
        }
    }
}

bool Directory::holdsExistingFile(const DirectoryEntry& entry, std::optional<FileSerial>* serial) {
    // Names come from this folder's own listing: NUL-terminated, no separator.
    const char* name = entry.name.data();
    // A plain file this folder has just listed can be opened exactly when the folder may be searched, so once one
    // has been reached all of them can; links and everything else are asked one by one. Through the open folder the
    // stat answers what the open would: an O_PATH open of an entry the stat reached does not fail.
    const bool plainFile = entry.kind == DirectoryEntry::Kind::File;
    // Where the listing's numbers are inode numbers, a plain file's serial needs no call either: on a few hundred
    // thousand files that call would cost more than the walk.
    const bool numbered = plainFile && entry.listedNumber != 0 && m_open->numbers == Open::Numbers::Inodes;
    if (plainFile && m_open->searchable && (!serial || numbered)) {
        if (serial)
            *serial = FileSerial{std::uint64_t(m_open->device), entry.listedNumber};
        return true;
    }
    struct stat info {};
    if (::fstatat(m_open->fd, name, &info, 0) == 0) {
        m_open->searchable = true;
        if (serial) {
            *serial = FileSerial{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
            if (plainFile && entry.listedNumber != 0 && m_open->numbers == Open::Numbers::Unchecked)
                m_open->checkNumbers(info, entry.listedNumber);
        }
        return !S_ISDIR(info.st_mode);
    }
    // No access to a plain file's status, or to a link's own, is no access to the folder; a link's target may lie
    // elsewhere.
    if (errno == EACCES &&
        (plainFile || (::fstatat(m_open->fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == EACCES)))
        throw readFailure(EACCES, m_path);
    return false;
}

void Directory::checkSearchable() {
    // "." is looked up like any name, with the right to search the folder.
    struct stat info {};
    if (!m_open->searchable && ::fstatat(m_open->fd, ".", &info, 0) != 0)
        throw readFailure(errno, m_path);
    m_open->searchable = true;
}

static bool openableAsFile(const char* path) {
    // O_PATH opens without read or write access, as the open-existing test asks; a folder opens too, so the
    // handle is asked what it is.
    const int fd = ::open(path, O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool file = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    return file;
}

bool Directory::isExistingFile(const QString& path) {
    const QByteArray native = nativeName(path);
    return !native.isEmpty() && !native.contains('\0') && openableAsFile(native.constData());
}
