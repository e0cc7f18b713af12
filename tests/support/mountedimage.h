#pragma once

#include <QString>
#include <QTemporaryDir>

// A small disk image of a file system without links, anonymous files or permissions (exFAT, FAT), mounted through
// FUSE, for the paths that real USB drives take. Needs root, /dev/fuse and the tools; otherwise it says why not.
class MountedImage {
public:
    enum class Kind { ExFat, Fat };
    explicit MountedImage(Kind kind);
    ~MountedImage();
    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;

    bool isMounted() const { return m_mounted; }
    // Why the image could not be mounted, for a skip.
    const QString& whyNot() const { return m_whyNot; }
    const QString& path() const { return m_mountPoint; }
    // Empties the file system for the next case.
    void clear() const;

private:
    QTemporaryDir m_stage;
    QString m_device;
    QString m_mountPoint;
    QString m_whyNot;
    bool m_mounted = false;
};
