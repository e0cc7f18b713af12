#pragma once

#include "textwalk/textwalk.h"

#include <cstddef>
#include <cstdint>

// What the two-byte UTF-8 characters (U+0080 to U+07FF: Latin-1, Latin Extended, Greek, Cyrillic and more) become in
// a case, for the vector steps, which look them up sixteen entries at a time. For the lead byte 0xC2 + l and a trail
// byte t, `lead[l][t & 0x3F]` and `trail[l][t & 0x3F]` are the bytes of the mapped character; a lead of 0 marks one
// that becomes a character of another length (ı to I, Ɐ from ɐ), which the scalar walk takes.
struct alignas(64) PairMap {
    static constexpr std::uint8_t firstLead = 0xC2;
    static constexpr std::size_t leads = 0xE0 - firstLead;
    std::uint8_t lead[leads][64];
    std::uint8_t trail[leads][64];
};

// Unicode's simple case mapping, as mapCase gives it; null for TagCase::Drop.
const PairMap* pairMap(TagCase tagCase);
