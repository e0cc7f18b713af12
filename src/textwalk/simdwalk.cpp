#include "textwalk/simdwalk.h"

#include "textwalk/bitruns.h"
#include "textwalk/pairmap.h"

#include <cstring>

// Compiled once per instruction set Highway targets; HWY_DYNAMIC_DISPATCH picks the best the processor runs.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "textwalk/simdwalk.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace orvalune::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Which units of a block lie inside a tag, given the state before it and where its "<" and ">" are. After a "<" the
// walk is inside a tag whatever it was, after a ">" outside: so a unit is inside when the nearest delimiter before it
// is a "<". Adding the opens to the complement of the closes carries each "<" up to the next ">", flipping the bits
// in between; the state before the block comes in as the carry into bit 0, the state after it goes out of bit 63.
// The delimiters themselves may count as inside: they are no letters.
inline std::uint64_t inTagUnits(std::uint64_t opens, std::uint64_t closes, bool& inTag) {
    return runsUpToEnd(opens, closes, inTag);
}

template <class D> std::uint64_t maskBits(D d, hn::Mask<D> mask) {
    std::uint64_t bits = 0;
    hn::StoreMaskBits(d, mask, reinterpret_cast<std::uint8_t*>(&bits));
    return bits;
}

// Lanes are code units, byte-swapped for big-endian UTF-16. Pieces of UTF-16 start at even offsets of a buffer.
template <class D, bool Swap> struct Units {
    using T = hn::TFromD<D>;
    static hn::Vec<D> load(D d, const std::uint8_t* p) {
        const hn::Vec<D> v = hn::LoadU(d, reinterpret_cast<const T*>(p));
        if constexpr (Swap)
            return hn::Or(hn::ShiftLeft<8>(v), hn::ShiftRight<8>(v));
        return v;
    }
    static void store(D d, hn::Vec<D> v, std::uint8_t* p) {
        if constexpr (Swap)
            v = hn::Or(hn::ShiftLeft<8>(v), hn::ShiftRight<8>(v));
        hn::StoreU(v, d, reinterpret_cast<T*>(p));
    }
};

#if HWY_TARGET == HWY_AVX3
// With AVX-512 VBMI one instruction looks up 128 bytes: the deltas of the pair map's two levels (PairMap::group,
// PairMap::delta) take five lookups per vector whatever the leads in it. `group` holds each unit's group of sixteen
// code points, `position` its place in the group.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi"))) __m512i
pairDeltas(__m512i group, __m512i position, const PairMap& pairs) {
    // No lambdas here: they would not share the function's instruction set.
    const __m512i row =
        _mm512_permutex2var_epi8(_mm512_load_si512(pairs.group), group, _mm512_load_si512(pairs.group + 64));
    // Bits 4 to 6 pick the row within its eight, and the position completes the index.
    const __m512i index = _mm512_or_si512(_mm512_and_si512(row, _mm512_set1_epi8(0x70)), position);
    __m512i eight[4];
    for (std::size_t k = 0; k < 4; ++k)
        eight[k] = _mm512_permutex2var_epi8(_mm512_load_si512(pairs.delta[8 * k]), index,
                                            _mm512_load_si512(pairs.delta[8 * k + 4]));
    const __mmask64 odd = _mm512_test_epi8_mask(row, _mm512_set1_epi8(1));
    const __mmask64 high = _mm512_test_epi8_mask(row, _mm512_set1_epi8(2));
    return _mm512_mask_blend_epi8(high, _mm512_mask_blend_epi8(odd, eight[0], eight[1]),
                                  _mm512_mask_blend_epi8(odd, eight[2], eight[3]));
}
#endif

#if HWY_TARGET != HWY_SCALAR
// A table of 128 bytes looked up sixteen at a time, whatever the index (below 128): a lookup yields zero where its
// index is below zero, so the k-th takes the lanes from 16 k on, and the tables' exclusive or (PairMap::groupSteps)
// leaves each lane the entry of its own sixteen.
template <class D> hn::Vec<D> summedLookup(D d, const std::uint8_t* steps, hn::Vec<D> index) {
    auto sum = hn::TableLookupBytesOr0(hn::LoadDup128(d, steps), index);
    for (std::size_t k = 1; k < 8; ++k) {
        // Only the low four bits and the sign pick: some instruction sets give zero from sixteen on too.
        const auto from = hn::And(hn::Sub(index, hn::Set(d, std::uint8_t(16 * k))), hn::Set(d, std::uint8_t(0x8F)));
        sum = hn::Xor(sum, hn::TableLookupBytesOr0(hn::LoadDup128(d, steps + 16 * k), from));
    }
    return sum;
}
#endif

// A block whose units inside tags include some from 0x80, in UTF-8: each two-byte character there (a lead from 0xC2
// to 0xDF and its trail, both in the block) takes its bytes from the pair map, looked up by its code point whatever
// its lead (by 128 bytes at once with VBMI, else sixteen); CJK and Hangul characters (leads 0xE3 to 0xE9, 0xEB, 0xEC)
// and emoji (0xF0 0x9F), which have no case, stay as they are. Writes the whole block and returns where the first
// unit inside a tag stands that is none of those (another or a cut-off character, a stray byte, a character the map
// leaves to the scalar walk), or simdBlockUnits. Output before that point is final.
// With 32 vector registers the block loop keeps this walk's constants in them once it is inlined (5 to 10 % on dense
// pages); with 16 they would spill.
#undef ORVALUNE_PAIR_BLOCK_INLINE
#if HWY_TARGET == HWY_AVX3
#define ORVALUNE_PAIR_BLOCK_INLINE HWY_INLINE
#else
#define ORVALUNE_PAIR_BLOCK_INLINE
#endif
template <class D>
ORVALUNE_PAIR_BLOCK_INLINE std::size_t walkPairBlock(D d, const std::uint8_t* block, bool atStart, bool atEnd,
                                                     std::uint64_t inside, std::uint64_t flip, std::uint64_t mapped,
                                                     const PairMap& pairs, bool permutes, std::uint8_t* target) {
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t perBlock = simdBlockUnits / lanes;
    const auto caseBit = hn::Set(d, std::uint8_t(0x20));
    const auto byte = [&](unsigned b) { return hn::Set(d, std::uint8_t(b)); };
    std::uint64_t leads = 0, trails = 0, caselessLeads = 0, emojiLeads = 0, emojiSeconds = 0;
    for (std::size_t k = 0; k < perBlock; ++k) {
        const auto v = hn::LoadU(d, block + k * lanes);
        const std::size_t shift = k * lanes;
        leads |= maskBits(d, hn::Lt(hn::Sub(v, byte(0xC2)), byte(0xE0 - 0xC2))) << shift;
        trails |= maskBits(d, hn::Lt(hn::Sub(v, byte(0x80)), byte(0x40))) << shift;
        caselessLeads |=
            maskBits(d, hn::Or(hn::Lt(hn::Sub(v, byte(0xE3)), byte(7)), hn::Lt(hn::Sub(v, byte(0xEB)), byte(2))))
            << shift;
        emojiLeads |= maskBits(d, hn::Eq(v, byte(0xF0))) << shift;
        emojiSeconds |= maskBits(d, hn::Eq(v, byte(0x9F))) << shift;
    }
    // A character cut off by the block's end stops the block like any other unusual unit.
    const std::uint64_t whole = inside & leads & (trails >> 1);
    const std::uint64_t wholeTrails = whole << 1;
    const std::uint64_t cjk = inside & caselessLeads & (trails >> 1) & (trails >> 2);
    const std::uint64_t emoji = inside & emojiLeads & (emojiSeconds >> 1) & (trails >> 2) & (trails >> 3);
    const std::uint64_t kept = cjk | cjk << 1 | cjk << 2 | emoji | emoji << 1 | emoji << 2 | emoji << 3;
    std::uint64_t stops = mapped & ~(whole | wholeTrails | kept);
#if HWY_TARGET == HWY_SCALAR
    for (std::size_t k = 0; k < simdBlockUnits; ++k)
        target[k] = std::uint8_t(block[k] ^ (flip >> k & 1 ? 0x20 : 0));
    for (std::uint64_t rest = whole; rest; rest &= rest - 1) {
        const std::size_t at = std::size_t(__builtin_ctzll(rest));
        const char32_t c = char32_t((block[at] & 0x1F) << 6 | (block[at + 1] & 0x3F));
        const std::uint8_t delta = pairs.deltaOf(c);
        if (delta == PairMap::noDelta) {
            stops |= std::uint64_t(1) << at;
            continue;
        }
        const char32_t mapped = char32_t(int(c) + std::int8_t(delta));
        target[at] = std::uint8_t(0xC0 | mapped >> 6);
        target[at + 1] = std::uint8_t(0x80 | (mapped & 0x3F));
    }
    (void)d, (void)caseBit, (void)atStart, (void)atEnd, (void)permutes;
#else
    const std::uint64_t laneMask = lanes >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << lanes) - 1;
    for (std::size_t k = 0; k < perBlock; ++k) {
        const std::size_t shift = k * lanes;
        const std::uint8_t* p = block + shift;
        const auto cur = hn::LoadU(d, p);
        const std::uint64_t flipBits = flip >> shift;
        auto result = hn::Xor(
            cur, hn::IfThenElseZero(hn::LoadMaskBits(d, reinterpret_cast<const std::uint8_t*>(&flipBits)), caseBit));
        // A pair may start in the vector before.
        if (!(((whole | wholeTrails) >> shift) & laneMask)) {
            hn::StoreU(result, d, target + shift);
            continue;
        }
        // Each unit of a character sees its lead and its trail: the trail's lead one unit before, the lead's trail
        // one after. The first and last units of the text at hand are never such a pair's trail or lead.
        alignas(64) std::uint8_t edge[simdBlockUnits];
        hn::Vec<D> prev, next;
        if (atStart && k == 0) {
            edge[0] = 0;
            std::memcpy(edge + 1, p, lanes - 1);
            prev = hn::Load(d, edge);
        } else {
            prev = hn::LoadU(d, p - 1);
        }
        if (atEnd && k + 1 == perBlock) {
            std::memcpy(edge, p + 1, lanes - 1);
            edge[lanes - 1] = 0;
            next = hn::Load(d, edge);
        } else {
            next = hn::LoadU(d, p + 1);
        }
        const std::uint64_t leadBits = whole >> shift, trailBits = wholeTrails >> shift;
        const auto isLead = hn::LoadMaskBits(d, reinterpret_cast<const std::uint8_t*>(&leadBits));
        const auto isTrail = hn::LoadMaskBits(d, reinterpret_cast<const std::uint8_t*>(&trailBits));
        const auto lead = hn::IfThenElse(isTrail, prev, cur);
        const auto trail = hn::IfThenElse(isTrail, cur, next);
        // The code point's group of sixteen is the lead's low five bits and the trail's top two of six; its place in
        // the group the trail's low four.
        const auto group =
            hn::And(hn::Or(hn::ShiftLeft<2>(lead), hn::And(hn::ShiftRight<4>(trail), byte(3))), byte(0x7F));
        const auto position = hn::And(trail, byte(0x0F));
        const hn::RebindToSigned<D> di;
        hn::Vec<D> deltas;
#if HWY_TARGET == HWY_AVX3
        if (permutes)
            deltas = hn::Vec<D>{pairDeltas(group.raw, position.raw, pairs)};
        else
#endif
        {
            (void)permutes;
            const auto place = summedLookup(d, pairs.groupSteps, group);
            const auto index = hn::Or(hn::And(place, byte(0x70)), position);
            const auto inEight =
                hn::IfThenElse(hn::TestBit(place, byte(1)), summedLookup(d, pairs.deltaSteps[1], index),
                               summedLookup(d, pairs.deltaSteps[0], index));
            // Rows past the first sixteen are for the lookups of 128 bytes.
            deltas = hn::IfThenElse(hn::TestBit(place, byte(2)), byte(PairMap::noDelta), inEight);
        }
        const auto delta = hn::BitCast(di, deltas);
        // The new code point's place against the trail's 64. A delta from zero up leaves the sum from 0 to 190 as an
        // unsigned byte: from 64 on the lead goes one up, from 128 on two. A negative one leaves it from -127 to 62 as
        // a signed byte: below zero the lead goes one down, below -64 two.
        const auto sum = hn::Add(hn::BitCast(di, hn::And(trail, byte(0x3F))), delta);
        const auto unsignedSum = hn::BitCast(d, sum);
        const auto negative = hn::RebindMask(d, hn::Lt(delta, hn::Zero(di)));
        const auto oneUp = hn::AndNot(negative, hn::Gt(unsignedSum, byte(63)));
        const auto twoUp = hn::AndNot(negative, hn::Gt(unsignedSum, byte(127)));
        const auto oneDown = hn::And(negative, hn::RebindMask(d, hn::Lt(sum, hn::Zero(di))));
        const auto twoDown = hn::And(negative, hn::RebindMask(d, hn::Lt(sum, hn::Set(di, -64))));
        // A mask's vector is -1 in each lane it holds.
        const auto newLead =
            hn::Add(hn::Add(hn::Sub(hn::Sub(lead, hn::VecFromMask(d, oneUp)), hn::VecFromMask(d, twoUp)),
                            hn::VecFromMask(d, oneDown)),
                    hn::VecFromMask(d, twoDown));
        const auto newTrail = hn::Or(hn::And(hn::BitCast(d, sum), byte(0x3F)), byte(0x80));
        result = hn::IfThenElse(isLead, newLead, hn::IfThenElse(isTrail, newTrail, result));
        stops |= maskBits(d, hn::And(isLead, hn::Eq(deltas, byte(PairMap::noDelta)))) << shift;
        hn::StoreU(result, d, target + shift);
    }
#endif
    return stops ? std::size_t(__builtin_ctzll(stops)) : simdBlockUnits;
}

// Whether the unit at `at` of a block of UTF-8 leads a character that runs past the block's end.
inline bool cutByBlockEnd(const std::uint8_t* block, std::size_t at) {
    const std::uint8_t lead = block[at];
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    return at > 0 && at + length > simdBlockUnits;
}

template <class T, bool Swap>
std::size_t walkBlocks(const std::uint8_t* in, std::size_t units, std::uint8_t* out, bool& inTag, std::uint8_t first,
                       const std::uint8_t* byteMap, const PairMap* pairs, bool permutes = false) {
    const hn::CappedTag<T, simdBlockUnits> d;
    using U = Units<decltype(d), Swap>;
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t perBlock = simdBlockUnits / lanes;
    const auto open = hn::Set(d, T('<'));
    const auto close = hn::Set(d, T('>'));
    const auto firstLetter = hn::Set(d, T(first));
    const auto letters = hn::Set(d, T(26));
    const auto lastAscii = hn::Set(d, T(0x7F));
    const auto caseBit = hn::Set(d, T(0x20));
    std::size_t done = 0;
    for (std::size_t step = simdBlockUnits; done + simdBlockUnits <= units; done += step) {
        step = simdBlockUnits;
        const std::uint8_t* block = in + done * sizeof(T);
        std::uint64_t opens = 0, closes = 0, changing = 0, nonAscii = 0;
        for (std::size_t k = 0; k < perBlock; ++k) {
            const auto v = U::load(d, block + k * lanes * sizeof(T));
            const std::size_t shift = k * lanes;
            opens |= maskBits(d, hn::Eq(v, open)) << shift;
            closes |= maskBits(d, hn::Eq(v, close)) << shift;
            changing |= maskBits(d, hn::Lt(hn::Sub(v, firstLetter), letters)) << shift;
            nonAscii |= maskBits(d, hn::Gt(v, lastAscii)) << shift;
        }
        bool state = inTag;
        const std::uint64_t inside = inTagUnits(opens, closes, state);
        const std::uint64_t mapped = inside & nonAscii;
        const std::uint64_t flip = inside & changing;
        std::uint8_t* target = out + done * sizeof(T);
        if constexpr (sizeof(T) == 1) {
            if (mapped && pairs) {
                const std::size_t stop = walkPairBlock(d, block, done == 0, done + simdBlockUnits == units, inside,
                                                       flip, mapped, *pairs, permutes, target);
                if (stop < simdBlockUnits) {
                    inTag = true;
                    // A character the block's end cut off starts the next block, which sees it whole.
                    if (!cutByBlockEnd(block, stop))
                        return done + stop;
                    step = stop;
                    continue;
                }
                inTag = state;
                continue;
            }
        }
        for (std::size_t k = 0; k < perBlock; ++k) {
            const std::size_t offset = k * lanes * sizeof(T);
            const auto v = U::load(d, block + offset);
            const std::uint64_t bits = flip >> (k * lanes);
            const auto mask = hn::LoadMaskBits(d, reinterpret_cast<const std::uint8_t*>(&bits));
            U::store(d, hn::Xor(v, hn::IfThenElseZero(mask, caseBit)), target + offset);
        }
        if (mapped && !byteMap) {
            // Up to the first unit that is no ASCII inside a tag; what it holds is the scalar walk's.
            inTag = true;
            return done + std::size_t(__builtin_ctzll(mapped));
        }
        for (std::uint64_t rest = mapped; rest; rest &= rest - 1) {
            const std::size_t at = std::size_t(__builtin_ctzll(rest));
            target[at] = byteMap[block[at]];
        }
        inTag = state;
    }
    return done;
}

std::size_t WalkBytes(const std::uint8_t* in, std::size_t size, std::uint8_t* out, bool* inTag, std::uint8_t first,
                      const std::uint8_t* byteMap, const PairMap* pairs, bool permutes) {
    return walkBlocks<std::uint8_t, false>(in, size, out, *inTag, first, byteMap, pairs, permutes);
}

std::size_t WalkUtf16LE(const std::uint8_t* in, std::size_t units, std::uint8_t* out, bool* inTag, std::uint8_t first) {
    return walkBlocks<std::uint16_t, false>(in, units, out, *inTag, first, nullptr, nullptr);
}

std::size_t WalkUtf16BE(const std::uint8_t* in, std::size_t units, std::uint8_t* out, bool* inTag, std::uint8_t first) {
    return walkBlocks<std::uint16_t, true>(in, units, out, *inTag, first, nullptr, nullptr);
}

} // namespace orvalune::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace orvalune {
HWY_EXPORT(WalkBytes);
HWY_EXPORT(WalkUtf16LE);
HWY_EXPORT(WalkUtf16BE);
} // namespace orvalune

std::size_t simdWalkBytes(const std::uint8_t* in, std::size_t size, std::uint8_t* out, bool& inTag, std::uint8_t first,
                          const std::uint8_t* byteMap, const PairMap* pairs) {
    static const bool permutes = simdPermutesBytes();
    return HWY_DYNAMIC_DISPATCH(orvalune::WalkBytes)(in, size, out, &inTag, first, byteMap, pairs, permutes);
}

std::size_t simdWalkUtf16(const std::uint8_t* in, std::size_t units, std::uint8_t* out, bool& inTag, std::uint8_t first,
                          bool bigEndian) {
    return bigEndian ? HWY_DYNAMIC_DISPATCH(orvalune::WalkUtf16BE)(in, units, out, &inTag, first)
                     : HWY_DYNAMIC_DISPATCH(orvalune::WalkUtf16LE)(in, units, out, &inTag, first);
}
#endif
