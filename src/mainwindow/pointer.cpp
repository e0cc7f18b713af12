/*
 * Reads a .cur or .ico file through Qt's icon reader and builds a QCursor from the image, taking
 * the hotspot from the file's header when the header marks the file as a cursor.
 */
#include "mainwindow/pointer.h"

#include "common/failure.h"

#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>

QCursor loadCursorFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Could not open the pointer image \"%1\": %2.").arg(path, file.errorString()));
    const QByteArray header = file.read(22);
    file.seek(0);

    // The icon reader knows .cur files as icons; the hotspot lives in the first directory entry.
    QImageReader reader(&file, "ico");
    const QImage image = reader.read();
    if (image.isNull())
        throw Failure(QStringLiteral("Could not load the pointer image \"%1\": %2.").arg(path, reader.errorString()));

    int hotX = -1;
    int hotY = -1;
    // The header is 6 bytes plus a 16-byte first directory entry; type 2 marks a cursor, whose
    // entry holds hotspot x and y at offsets 4 and 6. Otherwise -1 lets QCursor centre the
    // hotspot.
    const bool isCursor = header.size() >= 22 && qFromLittleEndian<quint16>(header.constData() + 2) == 2;
    if (isCursor) {
        hotX = qFromLittleEndian<quint16>(header.constData() + 6 + 4);
        hotY = qFromLittleEndian<quint16>(header.constData() + 6 + 6);
    }
    return QCursor(QPixmap::fromImage(image), hotX, hotY);
}
