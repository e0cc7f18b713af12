#pragma once

#include "textwalk/textwalk.h"

#include <cstddef>
#include <cstdint>

// What the two-byte UTF-8 characters (U+0080 to U+07FF: Latin-1, Latin Extended, Greek, Cyrillic and more) become in
// a case, one byte each, for the vector steps, which look them up sixteen entries at a time. For the lead byte
// 0xC2 + l and a trail byte t, `entry[l][t & 0x3F]` holds the new trail's low six bits and, in its top two, the new
// lead: the same, one more, one less, or `other`: a character that becomes one of another length (ı to I, ɐ to Ɐ) or
// moves further (ÿ to Ÿ, µ to Μ), which the scalar walk takes.
struct alignas(64) PairMap {
    static constexpr std::uint8_t firstLead = 0xC2;
    static constexpr std::size_t leads = 0xE0 - firstLead;
    enum : std::uint8_t { sameLead = 0x00, nextLead = 0x40, previousLead = 0x80, other = 0xC0 };
    std::uint8_t entry[leads][64];
};

// Unicode's simple case mapping, as mapCase gives it; null for TagCase::Drop.
const PairMap* pairMap(TagCase tagCase);
