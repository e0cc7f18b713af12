/*
 * Holds the file calls that differ between Windows and POSIX: flushing an open file's data to
 * disk, telling whether two paths reach one existing file, and opening a path for reading only
 * when it is an ordinary file.
 */
#include "fileaccess.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool syncToDisk(QFile& file) {
    const int handle = file.handle();
    // A QFile that is not open has no handle, and that counts as a failed sync.
    if (handle < 0)
        return false;
#ifdef _WIN32
    return ::_commit(handle) == 0;
#else
    return ::fdatasync(handle) == 0;
#endif
}

bool sameExistingFile(const QString& a, const QString& b) {
#ifdef _WIN32
    const QString canonical = QFileInfo(a).canonicalFilePath();
    // A path that does not exist has an empty canonical path, so it never matches.
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
#else
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
#endif
}

OpenOutcome openOrdinaryFile(QFile& file, const QString& path, int& error) {
    error = 0;
#ifdef _WIN32
    const QFileInfo info(path);
    if (info.isDir())
        return OpenOutcome::Folder;
    if (info.exists() && !info.isFile())
        return OpenOutcome::NotOrdinary;
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        error = EACCES;
        return OpenOutcome::Failed;
    }
    return OpenOutcome::Opened;
#else
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. The file type is then checked
    // on the descriptor, and blocking is restored before QFile takes the descriptor over.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return error == EISDIR ? OpenOutcome::Folder : OpenOutcome::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool folder = S_ISDIR(info.st_mode);
        ::close(fd);
        return folder ? OpenOutcome::Folder : OpenOutcome::NotOrdinary;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        error = EIO;
        ::close(fd);
        return OpenOutcome::Failed;
    }
    return OpenOutcome::Opened;
#endif
}
