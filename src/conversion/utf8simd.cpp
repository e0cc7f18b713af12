#include "utf8simd.h"

// Compiled once per instruction set Highway targets; HWY_DYNAMIC_DISPATCH picks the best the processor runs.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "utf8simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace orvalune::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// One lane holds no table: the scalar check does all of it.
std::size_t WellFormedBlocks(const std::uint8_t*, std::size_t) {
    return 0;
}
#else

// The check looks at each byte beside the one, two and three before it, through three 16-entry tables indexed by
// nibbles (Keiser and Lemire's lookup method). A bit stays set in all three lookups only for a pair of bytes that no
// well-formed text holds; the lengths of three- and four-byte characters are checked by where their leads sit.
// Lanes are fixed at 16 bytes, the width of one table lookup on every instruction set.
constexpr std::uint8_t tooShort = 1 << 0;         // 11______ 0_______, 11______ 11______
constexpr std::uint8_t tooLong = 1 << 1;          // 0_______ 10______
constexpr std::uint8_t overlong3 = 1 << 2;        // 11100000 100_____
constexpr std::uint8_t tooLarge = 1 << 3;         // 11110100 1001____ and above
constexpr std::uint8_t surrogate = 1 << 4;        // 11101101 101_____
constexpr std::uint8_t overlong2 = 1 << 5;        // 1100000_ 10______
constexpr std::uint8_t tooLarge1000 = 1 << 6;     // 11110101 1000____ and above
constexpr std::uint8_t overlong4 = 1 << 6;        // 11110000 1000____
constexpr std::uint8_t twoContinuations = 1 << 7; // 10______ 10______
constexpr std::uint8_t carry = tooShort | tooLong | twoContinuations;

alignas(16) constexpr std::uint8_t firstHigh[16] = {tooLong,
                                                    tooLong,
                                                    tooLong,
                                                    tooLong,
                                                    tooLong,
                                                    tooLong,
                                                    tooLong,
                                                    tooLong,
                                                    twoContinuations,
                                                    twoContinuations,
                                                    twoContinuations,
                                                    twoContinuations,
                                                    tooShort | overlong2,
                                                    tooShort,
                                                    tooShort | overlong3 | surrogate,
                                                    tooShort | tooLarge | tooLarge1000 | overlong4};
alignas(16) constexpr std::uint8_t firstLow[16] = {carry | overlong3 | overlong2 | overlong4,
                                                   carry | overlong2,
                                                   carry,
                                                   carry,
                                                   carry | tooLarge,
                                                   carry | tooLarge | tooLarge1000,
                                                   carry | tooLarge | tooLarge1000,
                                                   carry | tooLarge | tooLarge1000,
                                                   carry | tooLarge | tooLarge1000,
                                                   carry | tooLarge | tooLarge1000,
                                                   carry | tooLarge | tooLarge1000,
                                                   carry | tooLarge | tooLarge1000,
                                                   carry | tooLarge | tooLarge1000,
                                                   carry | tooLarge | tooLarge1000 | surrogate,
                                                   carry | tooLarge | tooLarge1000,
                                                   carry | tooLarge | tooLarge1000};
alignas(16) constexpr std::uint8_t secondHigh[16] = {tooShort,
                                                     tooShort,
                                                     tooShort,
                                                     tooShort,
                                                     tooShort,
                                                     tooShort,
                                                     tooShort,
                                                     tooShort,
                                                     tooLong | overlong2 | twoContinuations | overlong3 | tooLarge1000 |
                                                         overlong4,
                                                     tooLong | overlong2 | twoContinuations | overlong3 | tooLarge,
                                                     tooLong | overlong2 | twoContinuations | surrogate | tooLarge,
                                                     tooLong | overlong2 | twoContinuations | surrogate | tooLarge,
                                                     tooShort,
                                                     tooShort,
                                                     tooShort,
                                                     tooShort};
// A lead in the last three bytes whose character needs more bytes than the block has left.
alignas(16) constexpr std::uint8_t lastWhole[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF};

using D = hn::Full128<std::uint8_t>;
using V = hn::Vec<D>;

// Bits set where a byte, beside the ones before it (the last of `previous` first), is no well-formed UTF-8.
inline V errors(D d, V input, V previous) {
    const V low = hn::Set(d, 0x0F);
    const V prev1 = hn::CombineShiftRightBytes<15>(d, input, previous);
    const V special = hn::And(hn::And(hn::TableLookupBytes(hn::Load(d, firstHigh), hn::ShiftRight<4>(prev1)),
                                      hn::TableLookupBytes(hn::Load(d, firstLow), hn::And(prev1, low))),
                              hn::TableLookupBytes(hn::Load(d, secondHigh), hn::ShiftRight<4>(input)));
    // The third and fourth bytes of a character must be continuations, and nothing else may be.
    const V prev2 = hn::CombineShiftRightBytes<14>(d, input, previous);
    const V prev3 = hn::CombineShiftRightBytes<13>(d, input, previous);
    const V third = hn::SaturatedSub(prev2, hn::Set(d, 0xE0 - 0x80));
    const V fourth = hn::SaturatedSub(prev3, hn::Set(d, 0xF0 - 0x80));
    const V mustContinue = hn::And(hn::Or(third, fourth), hn::Set(d, 0x80));
    return hn::Xor(mustContinue, special);
}

inline bool any(D d, V v) {
    return !hn::AllTrue(d, hn::Eq(v, hn::Zero(d)));
}

std::size_t WellFormedBlocks(const std::uint8_t* bytes, std::size_t size) {
    const D d;
    const V highBit = hn::Set(d, 0x80);
    V previous = hn::Zero(d);
    V incomplete = hn::Zero(d);
    std::size_t done = 0;
    for (; done + simdUtf8BlockBytes <= size; done += simdUtf8BlockBytes) {
        const std::uint8_t* p = bytes + done;
        const V v0 = hn::LoadU(d, p), v1 = hn::LoadU(d, p + 16), v2 = hn::LoadU(d, p + 32), v3 = hn::LoadU(d, p + 48);
        V error;
        if (!any(d, hn::And(hn::Or(hn::Or(v0, v1), hn::Or(v2, v3)), highBit))) {
            // ASCII: only a character the block before left unfinished can be wrong here.
            error = incomplete;
        } else {
            error = hn::Or(hn::Or(errors(d, v0, previous), errors(d, v1, v0)),
                           hn::Or(errors(d, v2, v1), errors(d, v3, v2)));
        }
        if (any(d, error))
            break;
        incomplete = hn::SaturatedSub(v3, hn::Load(d, lastWhole));
        previous = v3;
    }
    return done;
}
#endif

} // namespace orvalune::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace orvalune {
HWY_EXPORT(WellFormedBlocks);
} // namespace orvalune

std::size_t simdUtf8WellFormedBlocks(const std::uint8_t* bytes, std::size_t size) {
    return HWY_DYNAMIC_DISPATCH(orvalune::WellFormedBlocks)(bytes, size);
}
#endif
