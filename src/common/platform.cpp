/*
 * Tells root folders by QDir::isRoot; an empty path, which QDir would read as the current folder,
 * is never one.
 */
#include "common/platform.h"

#include <QDir>

bool Platform::isRootFolder(const QString& path) {
    if (path.isEmpty())
        return false;
    return QDir(path).isRoot();
}
