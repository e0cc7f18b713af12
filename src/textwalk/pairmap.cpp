#include "textwalk/pairmap.h"

#include "textwalk/tagwalk.h"
#include "textwalk/utf8.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

// What a two-byte character becomes less itself, when that is again two bytes whose lead moved by two at most (Ÿ to
// ÿ and back) and the delta fits a signed byte, as the vectors add it to the trail's six bits.
std::optional<int> pairDelta(char32_t c, TagCase tagCase) {
    const char32_t mapped = mapCase(c, tagCase);
    std::uint8_t bytes[4];
    const int move = int(mapped >> 6) - int(c >> 6);
    const int delta = int(mapped) - int(c);
    if (encodeUtf8(mapped, bytes) != 2 || move < -2 || move > 2 || delta <= -128 || delta >= 128)
        return std::nullopt;
    return delta;
}

void fillGroups(PairMap& map, TagCase tagCase) {
    std::vector<std::array<std::uint8_t, 16>> rows{{}};
    rows[0].fill(PairMap::noDelta); // for the groups left without a row of their own
    const auto rowOf = [&](std::size_t group) -> std::size_t {
        std::array<std::uint8_t, 16> row;
        for (std::size_t k = 0; k < 16; ++k) {
            const std::optional<int> delta = pairDelta(char32_t(group << 4 | k), tagCase);
            row[k] = delta ? std::uint8_t(*delta) : PairMap::noDelta;
        }
        const auto known = std::find(rows.begin(), rows.end(), row);
        if (known != rows.end())
            return std::size_t(known - rows.begin());
        if (rows.size() == PairMap::rows)
            return 0;
        rows.push_back(row);
        return rows.size() - 1;
    };
    const auto place = [&](std::size_t group, std::size_t row) {
        map.group[group] = std::uint8_t((row & 7) << 4 | row >> 3);
    };
    std::fill(std::begin(map.group), std::end(map.group), std::uint8_t(0));
    // Rows in order of need: Latin-1 Supplement and Latin Extended-A, the Greek alphabet and Cyrillic come first and
    // find them among the first sixteen, which all vector steps read; then the rest of Greek, then everything else.
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x80, 0x180}, {0x380, 0x3D0}, {0x400, 0x500}, {0x370, 0x400}, {0x180, 0x800}};
    std::array<bool, 128> placed{};
    for (const auto& [from, to] : ranges) {
        for (std::size_t group = from >> 4; group < to >> 4; ++group) {
            if (!placed[group])
                place(group, rowOf(group));
            placed[group] = true;
        }
    }
    for (std::size_t r = 0; r < PairMap::rows; ++r)
        std::copy_n(r < rows.size() ? rows[r].data() : rows[0].data(), 16, map.delta[r]);
    const auto steps = [](const std::uint8_t* table, std::uint8_t* into) {
        for (std::size_t k = 0; k < 128; ++k)
            into[k] = std::uint8_t(table[k] ^ (k < 16 ? 0 : table[k - 16]));
    };
    steps(map.group, map.groupSteps);
    steps(map.delta[0], map.deltaSteps[0]);
    steps(map.delta[8], map.deltaSteps[1]);
}

PairMap makePairMap(TagCase tagCase) {
    PairMap map{};
    fillGroups(map, tagCase);
    return map;
}

} // namespace

const PairMap* pairMap(TagCase tagCase) {
    static const PairMap upper = makePairMap(TagCase::Upper);
    static const PairMap lower = makePairMap(TagCase::Lower);
    switch (tagCase) {
    case TagCase::Upper:
        return &upper;
    case TagCase::Lower:
        return &lower;
    case TagCase::Drop:
        break;
    }
    return nullptr;
}
