#include "textwalk/pairmap.h"

#include "textwalk/tagwalk.h"
#include "textwalk/utf8.h"

namespace {

PairMap makePairMap(TagCase tagCase) {
    PairMap map{};
    for (std::size_t l = 0; l < PairMap::leads; ++l) {
        for (std::size_t t = 0; t < 64; ++t) {
            const char32_t c = char32_t((PairMap::firstLead + l - 0xC0) << 6 | t);
            std::uint8_t bytes[4];
            const std::size_t length = encodeUtf8(mapCase(c, tagCase), bytes);
            const int move = bytes[0] - int(PairMap::firstLead + l);
            map.entry[l][t] = length != 2 || move < -1 || move > 1
                                  ? PairMap::other
                                  : std::uint8_t((move == 0   ? PairMap::sameLead
                                                  : move == 1 ? PairMap::nextLead
                                                              : PairMap::previousLead) |
                                                 (bytes[1] & 0x3F));
        }
    }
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
