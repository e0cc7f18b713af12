#pragma once

#include "textwalk/textwalk.h"

#include <cstddef>
#include <cstdint>

// What the two-byte UTF-8 characters (U+0080 to U+07FF: Latin-1, Latin Extended, Greek, Cyrillic and more) become in
// a case, one byte each, for the vector steps, which look them up sixteen entries at a time. For the lead byte
// 0xC2 + l and a trail byte t, `entry[l][t & 0x3F]` holds the new trail's low six bits and, in its top two, the new
// lead: the same, one more, one less, or `other`: a character that becomes one of another length (ı to I, ɐ to Ɐ) or
// moves further (ÿ to Ÿ, µ to Μ), which the scalar walk takes.
//
// The same map in two levels, for processors that look up 128 bytes in one instruction (AVX-512 VBMI), whatever the
// lead: the code points in groups of sixteen, `group[c >> 4]` names one of `rows` rows of sixteen, and `delta[row]
// [c & 15]` is what c becomes less c, or `noDelta` for `other`. Groups share rows (most rows are "no change", "one
// more at even code points", "32 more"); the rows run out before the groups do only outside Latin-1, Latin
// Extended-A, Greek and Cyrillic, which come first, and a group left without a row maps as `other`.
struct alignas(64) PairMap {
    static constexpr std::uint8_t firstLead = 0xC2;
    static constexpr std::size_t leads = 0xE0 - firstLead;
    enum : std::uint8_t { sameLead = 0x00, nextLead = 0x40, previousLead = 0x80, other = 0xC0 };
    std::uint8_t entry[leads][64];

    static constexpr std::size_t rows = 32;
    static constexpr std::uint8_t noDelta = 0x80;
    // The row of a group as the lookups take it: bits 4 to 6 the row within its eight, bits 0 and 1 which eight.
    std::uint8_t group[128];
    std::uint8_t delta[rows][16];
};

// Unicode's simple case mapping, as mapCase gives it; null for TagCase::Drop.
const PairMap* pairMap(TagCase tagCase);
