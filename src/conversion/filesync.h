#pragma once

class QFile;

// Waits until the file's content is on the disk. False when the platform reports a failure.
bool syncToDisk(QFile& file);
