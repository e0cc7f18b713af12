#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

enum class TextEncoding { SingleByte, Utf8, Utf16LE, Utf16BE };

// What becomes of a character inside a tag.
enum class TagCase { Upper, Lower, Drop };

// A byte-for-byte case map of a single-byte code page: identity for a byte whose character has no partner there.
using ByteMap = std::array<std::uint8_t, 256>;

inline constexpr ByteMap identityByteMap = [] {
    ByteMap map{};
    for (std::size_t b = 0; b < map.size(); ++b)
        map[b] = std::uint8_t(b);
    return map;
}();

// Only the ASCII letters change; Drop changes nothing.
constexpr ByteMap asciiCaseMap(TagCase tagCase) {
    ByteMap map = identityByteMap;
    for (std::size_t b = 'a'; b <= 'z'; ++b) {
        if (tagCase == TagCase::Upper)
            map[b] = std::uint8_t(b - 'a' + 'A');
        else if (tagCase == TagCase::Lower)
            map[b - 'a' + 'A'] = std::uint8_t(b);
    }
    return map;
}

struct WalkResult {
    std::size_t consumed = 0;
    std::size_t produced = 0;
};
