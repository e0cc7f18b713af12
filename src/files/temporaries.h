#pragma once

#include <QString>

// A file in `folder` without a name, so that nothing of it is left once it is closed, whatever ends the process: its
// descriptor. Where the folder cannot hold such a file (no such files on its file system, no right to write there,
// a read-only file system), it is kept in memory. Throws Failure: `whatFailed`, then the
// system's reason.
int openNamelessFile(const QString& folder, const QString& whatFailed);
// Closes a descriptor openNamelessFile gave that nothing else took over.
void closeNamelessFile(int fd);
// A path that opens the file of `fd`, one that openNamelessFile gave, once more: for readers that take paths. It is
// good while `fd` is open.
QString pathOfNamelessFile(int fd);

// Removes the hidden temporary files of writes under way when SIGINT, SIGTERM, SIGHUP or SIGPIPE arrives, then
// ends the process by that signal as it would have ended. Both programs call this once at start.
void removeTemporariesOnInterrupt();
