#pragma once

#include <QString>

#include <optional>

// Windows-style attribute bits, computed from what the file system says of a path.
namespace Attribute {
inline constexpr int readOnly = 1; // the owner may not write
inline constexpr int hidden = 2;   // the name starts with "."
inline constexpr int system = 4;   // never set here
inline constexpr int directory = 16;
inline constexpr int archive = 32;        // every regular file
inline constexpr int reparsePoint = 1024; // a symbolic link
} // namespace Attribute

// No value when the path cannot be examined (missing, empty, no access).
std::optional<int> FileAttributes(const QString& path);
