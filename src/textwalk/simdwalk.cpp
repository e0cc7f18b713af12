#include "textwalk/simdwalk.h"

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
    const std::uint64_t notCloses = ~closes;
    std::uint64_t sum = 0;
    const bool carry = __builtin_add_overflow(notCloses, opens, &sum);
    const bool carryIn = __builtin_add_overflow(sum, std::uint64_t(inTag), &sum);
    inTag = carry || carryIn;
    return notCloses ^ sum;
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

template <class T, bool Swap>
std::size_t walkBlocks(const std::uint8_t* in, std::size_t units, std::uint8_t* out, bool& inTag, std::uint8_t first,
                       const std::uint8_t* byteMap) {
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
    for (; done + simdBlockUnits <= units; done += simdBlockUnits) {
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
                      const std::uint8_t* byteMap) {
    return walkBlocks<std::uint8_t, false>(in, size, out, *inTag, first, byteMap);
}

std::size_t WalkUtf16LE(const std::uint8_t* in, std::size_t units, std::uint8_t* out, bool* inTag, std::uint8_t first) {
    return walkBlocks<std::uint16_t, false>(in, units, out, *inTag, first, nullptr);
}

std::size_t WalkUtf16BE(const std::uint8_t* in, std::size_t units, std::uint8_t* out, bool* inTag, std::uint8_t first) {
    return walkBlocks<std::uint16_t, true>(in, units, out, *inTag, first, nullptr);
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
                          const std::uint8_t* byteMap) {
    return HWY_DYNAMIC_DISPATCH(orvalune::WalkBytes)(in, size, out, &inTag, first, byteMap);
}

std::size_t simdWalkUtf16(const std::uint8_t* in, std::size_t units, std::uint8_t* out, bool& inTag, std::uint8_t first,
                          bool bigEndian) {
    return bigEndian ? HWY_DYNAMIC_DISPATCH(orvalune::WalkUtf16BE)(in, units, out, &inTag, first)
                     : HWY_DYNAMIC_DISPATCH(orvalune::WalkUtf16LE)(in, units, out, &inTag, first);
}
#endif
