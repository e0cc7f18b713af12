#pragma once

#include "textwalk/textwalk.h"

#include <cstddef>
#include <cstdint>

// What the two-byte UTF-8 characters (U+0080 to U+07FF: Latin-1, Latin Extended, Greek, Cyrillic and more) become in
// a case, for the vector steps, which look it up whatever the lead: the code points in groups of sixteen,
// `group[c >> 4]` names one of `rows` rows of sixteen, and `delta[row][c & 15]` is what c becomes less c. Or
// `noDelta`: a character that becomes one of another length (ı to I, ɐ to Ɐ) or lies 128 code points or more from
// it (µ to Μ), which the scalar walk takes. Groups share rows (most rows are "no
// change", "one more at even code points", "32 more"); the rows run out before the groups do only outside Latin-1,
// Latin Extended-A, Greek and Cyrillic, which come first, and a group left without a row has no deltas. Lookups of
// sixteen bytes read the first sixteen rows, which hold those of all but the rarest Greek letters and symbols (U+0370
// to U+037F, U+03D0 to U+03FF).
struct alignas(64) PairMap {
    static constexpr std::size_t rows = 32;
    static constexpr std::uint8_t noDelta = 0x80;
    // The row of a group as the lookups take it: bits 4 to 6 the row within its eight, bits 0 and 1 which eight.
    std::uint8_t group[128];
    std::uint8_t delta[rows][16];
    // `group` and the first sixteen rows for lookups of sixteen bytes, which add up: each sixteen bytes hold what they
    // change against the sixteen before (exclusive or), and a lookup at an index below sixteen times k takes the
    // first k of them.
    std::uint8_t groupSteps[128];
    std::uint8_t deltaSteps[2][128];

    std::uint8_t deltaOf(char32_t c) const {
        const std::uint8_t place = group[c >> 4];
        return delta[(place & 3) << 3 | place >> 4][c & 15];
    }
};

// Unicode's simple case mapping, as mapCase gives it; null for TagCase::Drop.
const PairMap* pairMap(TagCase tagCase);
