/*
 * Builds, for each block of simdBlockUnits bytes, one 64-bit mask per byte class the names-only
 * walk needs, and flips the ASCII case bit of the bytes a mask selects. Highway compiles both
 * kernels once per instruction set, and the exported wrappers pick one at run time. Both loops
 * touch exactly blocks * simdBlockUnits bytes, so callers hand only whole blocks.
 */
#include "textwalk/namesblocks.h"

#include "textwalk/simdwalk.h"

#undef HWY_TARGET_INCLUDE
// foreach_target includes this file again once per target with a different HWY_NAMESPACE; the
// HWY_ONCE part is compiled once.
#define HWY_TARGET_INCLUDE "textwalk/namesblocks.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace orvalune::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <class D> std::uint64_t namesMaskBits(D d, hn::Mask<D> mask) {
    std::uint64_t bits = 0;
    hn::StoreMaskBits(d, mask, reinterpret_cast<std::uint8_t*>(&bits));
    return bits;
}

void NamesMasks(const std::uint8_t* in, std::size_t blocks, std::uint8_t first, NamesBlockMasks* masks) {
    const hn::CappedTag<std::uint8_t, simdBlockUnits> d;
    const std::size_t lanes = hn::Lanes(d);
    // A vector may be narrower than a block: each of the perBlock vectors fills its own slice of
    // the masks, shifted by k * lanes.
    const std::size_t perBlock = simdBlockUnits / lanes;
    const auto byte = [&](unsigned b) { return hn::Set(d, std::uint8_t(b)); };
    for (std::size_t b = 0; b < blocks; ++b) {
        NamesBlockMasks m{};
        const std::uint8_t* block = in + b * simdBlockUnits;
        for (std::size_t k = 0; k < perBlock; ++k) {
            const auto v = hn::LoadU(d, block + k * lanes);
            const std::size_t shift = k * lanes;
            const auto bits = [&](hn::Mask<decltype(d)> mask) { return namesMaskBits(d, mask) << shift; };
            m.open |= bits(hn::Eq(v, byte('<')));
            m.close |= bits(hn::Eq(v, byte('>')));
            m.equals |= bits(hn::Eq(v, byte('=')));
            m.doubleQuote |= bits(hn::Eq(v, byte('"')));
            m.singleQuote |= bits(hn::Eq(v, byte('\'')));
            // Tab to carriage return but the vertical tab.
            m.space |= bits(hn::Or(hn::Eq(v, byte(' ')),
                                   hn::AndNot(hn::Eq(v, byte('\v')), hn::Lt(hn::Sub(v, byte('\t')), byte(5)))));
            m.slash |= bits(hn::Eq(v, byte('/')));
            // OR with 0x20 folds capitals onto small letters, and unsigned byte subtraction wraps
            // anything below 'a' to a large value, so one compare tests the range: 'Q' becomes
            // 'q', and 'q' - 'a' is 16.
            m.letter |= bits(hn::Lt(hn::Sub(hn::Or(v, byte(0x20)), byte('a')), byte(26)));
            // `first` is 'a' or 'A', so only letters of the case that changes are marked.
            m.changing |= bits(hn::Lt(hn::Sub(v, byte(first)), byte(26)));
            m.markup |= bits(hn::Or(hn::Or(hn::Eq(v, byte('!')), hn::Eq(v, byte('?'))), hn::Eq(v, byte('%'))));
        }
        masks[b] = m;
    }
}

void FlipBlocks(std::uint8_t* out, std::size_t blocks, const std::uint64_t* flips) {
    const hn::CappedTag<std::uint8_t, simdBlockUnits> d;
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t perBlock = simdBlockUnits / lanes;
    const auto caseBit = hn::Set(d, std::uint8_t(0x20));
    for (std::size_t b = 0; b < blocks; ++b) {
        if (!flips[b])
            continue;
        std::uint8_t* block = out + b * simdBlockUnits;
        for (std::size_t k = 0; k < perBlock; ++k) {
            // This vector's bits are moved to the bottom, where LoadMaskBits reads them.
            const std::uint64_t bits = flips[b] >> (k * lanes);
            const auto mask = hn::LoadMaskBits(d, reinterpret_cast<const std::uint8_t*>(&bits));
            const auto v = hn::LoadU(d, block + k * lanes);
            // XOR with 0x20 swaps an ASCII letter's case; lanes outside the mask XOR with zero and
            // stay.
            hn::StoreU(hn::Xor(v, hn::IfThenElseZero(mask, caseBit)), d, block + k * lanes);
        }
    }
}

} // namespace orvalune::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace orvalune {
HWY_EXPORT(NamesMasks);
HWY_EXPORT(FlipBlocks);
} // namespace orvalune

void simdNamesMasks(const std::uint8_t* in, std::size_t blocks, std::uint8_t first, NamesBlockMasks* masks) {
    HWY_DYNAMIC_DISPATCH(orvalune::NamesMasks)(in, blocks, first, masks);
}

void simdFlipBlocks(std::uint8_t* out, std::size_t blocks, const std::uint64_t* flips) {
    HWY_DYNAMIC_DISPATCH(orvalune::FlipBlocks)(out, blocks, flips);
}
#endif
