/*
 * Builds a FAT or exFAT disk image in a temporary folder, attaches it to a loop device and mounts
 * it through a FUSE driver, each step by running an outside tool through run. The constructor
 * stops at the first step that fails and keeps that tool's message in m_whyNot. The destructor
 * undoes only the steps that took: it unmounts when mounted and detaches when a device name was
 * read. clear empties the mounted tree between cases.
 */
#include "mountedimage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace {

// Runs a tool; empty when it succeeded, else what it said.
QString run(const QString& program, const QStringList& arguments, QString* output = nullptr) {
    // Checked first, so a missing tool gives a readable reason rather than a failed start.
    if (QStandardPaths::findExecutable(program).isEmpty())
        return QStringLiteral("%1 is not installed").arg(program);
    QProcess process;
    // Merged, so the tool's error text lands in the returned message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Waits up to 60 seconds; a timeout, a crash or a nonzero exit code each count as failure.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAll()).trimmed());
    if (output)
        *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return {};
}

} // namespace

MountedImage::MountedImage(Kind kind) {
    if (::geteuid() != 0) {
        m_whyNot = QStringLiteral("mounting an image needs root");
        return;
    }
    if (!QFile::exists(QStringLiteral("/dev/fuse"))) {
        m_whyNot = QStringLiteral("there is no /dev/fuse");
        return;
    }
    const QString image = m_stage.filePath(QStringLiteral("drive.img"));
    m_mountPoint = m_stage.filePath(QStringLiteral("drive"));
    QDir().mkpath(m_mountPoint);
    {
        QFile file(image);
        // 48 << 20 is 48 MiB of zeros; the block closes the file before mkfs writes to it.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(48 << 20)) {
            m_whyNot = file.errorString();
            return;
        }
    }
    const bool exFat = kind == Kind::ExFat;
    m_whyNot = run(exFat ? QStringLiteral("mkfs.exfat") : QStringLiteral("mkfs.vfat"), {image});
    if (m_whyNot.isEmpty())
        m_whyNot = run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image}, &m_device);
    if (!m_whyNot.isEmpty())
        return;
    m_whyNot =
        exFat ? run(QStringLiteral("mount.exfat-fuse"), {m_device, m_mountPoint})
              : run(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), m_device, m_mountPoint});
    m_mounted = m_whyNot.isEmpty();
}

MountedImage::~MountedImage() {
    // Unmounts before detaching, since the loop device stays busy while mounted.
    if (m_mounted)
        run(QStringLiteral("umount"), {m_mountPoint});
    if (!m_device.isEmpty())
        run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
}

void MountedImage::clear() const {
    QDir root(m_mountPoint);
    for (const QString& name : root.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // QFile::remove takes files; when it fails, the name is removed as a folder.
        if (!QFile::remove(root.filePath(name)))
            QDir(root.filePath(name)).removeRecursively();
    }
}
