#include "textwalk/pairmap.h"

#include "textwalk/tagwalk.h"
#include "textwalk/utf8.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

// What a two-byte character becomes less itself, when that is again two bytes whose lead moved by one at most.
std::optional<int> pairDelta(char32_t c, TagCase tagCase) {
    const char32_t mapped = mapCase(c, tagCase);
    std::uint8_t bytes[4];
    const int move = int(mapped >> 6) - int(c >> 6);
    if (encodeUtf8(mapped, bytes) != 2 || move < -1 || move > 1)
        return std::nullopt;
    return int(mapped) - int(c);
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
    // Latin-1 Supplement and Latin Extended-A, Greek and Cyrillic first.
    const auto first = [](std::size_t group) {
        return group < 0x180 >> 4 || (group >= 0x370 >> 4 && group < 0x500 >> 4);
    };
    for (std::size_t group = 0x80 >> 4; group < 128; ++group)
        if (first(group))
            place(group, rowOf(group));
    for (std::size_t group = 0x80 >> 4; group < 128; ++group)
        if (!first(group))
            place(group, rowOf(group));
    for (std::size_t r = 0; r < PairMap::rows; ++r)
        std::copy_n(r < rows.size() ? rows[r].data() : rows[0].data(), 16, map.delta[r]);
}

PairMap makePairMap(TagCase tagCase) {
    PairMap map{};
    for (std::size_t l = 0; l < PairMap::leads; ++l) {
        for (std::size_t t = 0; t < 64; ++t) {
            const char32_t c = char32_t((PairMap::firstLead + l - 0xC0) << 6 | t);
            const std::optional<int> delta = pairDelta(c, tagCase);
            const char32_t mapped = char32_t(int(c) + delta.value_or(0));
            const int move = int(mapped >> 6) - int(c >> 6);
            map.entry[l][t] = !delta ? PairMap::other
                                     : std::uint8_t((move == 0   ? PairMap::sameLead
                                                     : move == 1 ? PairMap::nextLead
                                                                 : PairMap::previousLead) |
                                                    (mapped & 0x3F));
        }
    }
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
