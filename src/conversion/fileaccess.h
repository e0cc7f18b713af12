#pragma once

class QFile;
class QString;

// The platform's own file calls that the conversion needs beyond what QFile offers.

// Waits until the file's content is on the disk. False when the platform reports a failure.
bool syncToDisk(QFile& file);

// Both paths name one existing file (links followed).
bool sameExistingFile(const QString& a, const QString& b);

enum class OpenOutcome { Opened, Failed, Folder, NotOrdinary };

// Opens `path` into `file` for reading only when it is an ordinary file. A FIFO would wait for a writer and a device
// may never end, so the type is checked on the opened handle, and the open itself never blocks. On Failed, `error`
// holds the platform's error number.
OpenOutcome openOrdinaryFile(QFile& file, const QString& path, int& error);
