#pragma once

#include <QCursor>
#include <QString>

#include <optional>

// The window's pointer setting, by the codes its handlers use.
namespace Pointer {
inline constexpr int standard = 0;
inline constexpr int arrow = 1;
inline constexpr int busy = 11;
inline constexpr int custom = 99;
} // namespace Pointer

// A cursor from a .cur or .ico file, with the hotspot the file records. Throws Failure when unreadable.
QCursor loadCursorFile(const QString& path);
