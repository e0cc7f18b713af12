/*
 * Flushes a Qt file's written data to the disk through its native handle, per platform.
 */
#include "filesync.h"

#include <QFile>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

bool syncToDisk(QFile& file) {
    const int handle = file.handle();
    if (handle < 0)
        return false;
#ifdef _WIN32
    return ::_commit(handle) == 0;
#else
    return ::fdatasync(handle) == 0;
#endif
}
