#pragma once

#include <QChar>
#include <QString>

// Facts of the platform that the rest of the program names only through here.
namespace Platform {
#ifdef _WIN32
inline constexpr QChar separator = u'\\';
inline constexpr int pathLimit = 260;
// Network paths keep their leading pair.
inline constexpr int leadingSeparators = 2;
// Names are UTF-16: a text holding an escaped byte (common/filenames.h) names no file.
inline constexpr bool namesAreBytes = false;
#else
inline constexpr QChar separator = u'/';
inline constexpr int pathLimit = 4096;
inline constexpr int leadingSeparators = 1;
// Names are bytes, UTF-8 or not.
inline constexpr bool namesAreBytes = true;
#endif

// Windows reads "/" in a path as its own separator too.
inline bool isSeparator(QChar c) {
    return c == separator || c == u'/';
}

// A root folder: the file-system root, or any path that ends in the separator and names a root.
bool isRootFolder(const QString& path);

// The code page of text that is neither UTF-8 nor UTF-16 and declares none, while the settings name none: the
// system's ANSI code page where it has one, by the name browsers give it.
QString defaultCodePage();
} // namespace Platform
