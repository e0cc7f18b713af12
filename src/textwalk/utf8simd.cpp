#include "textwalk/utf8simd.h"

// Compiled once per instruction set Highway targets; HWY_DYNAMIC_DISPATCH picks the best the processor runs.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "textwalk/utf8simd.cpp"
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

constexpr std::uint8_t large = carry | tooLarge | tooLarge1000;
constexpr std::uint8_t afterLead = tooLong | overlong2 | twoContinuations;
// clang-format off
alignas(16) constexpr std::uint8_t firstHigh[16] = {
    tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong,
    twoContinuations, twoContinuations, twoContinuations, twoContinuations,
    tooShort | overlong2, tooShort, tooShort | overlong3 | surrogate, tooShort | tooLarge | tooLarge1000 | overlong4};
alignas(16) constexpr std::uint8_t firstLow[16] = {
    carry | overlong3 | overlong2 | overlong4, carry | overlong2, carry, carry,
    carry | tooLarge, large, large, large, large, large, large, large, large, large | surrogate, large, large};
alignas(16) constexpr std::uint8_t secondHigh[16] = {
    tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort,
    afterLead | overlong3 | tooLarge1000 | overlong4, afterLead | overlong3 | tooLarge,
    afterLead | surrogate | tooLarge, afterLead | surrogate | tooLarge,
    tooShort, tooShort, tooShort, tooShort};
// A lead in the last three bytes of a vector whose character needs more bytes than the vector has left (the last
// 16 bytes serve vectors of 16).
alignas(32) constexpr std::uint8_t lastWhole[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF};
// clang-format on

// 32 bytes where the instruction set has them; table lookups and byte shifts work on each half of 16 on its own.
using D = hn::CappedTag<std::uint8_t, 32>;
using V = hn::Vec<D>;
constexpr bool halves = HWY_MAX_BYTES >= 32;

// The bytes before each of `input`'s, by `Back` (1 to 3): the last of `previous` first.
template <int Back> V before(D d, V input, V previous) {
    if constexpr (halves) {
        // Each half of `input` beside the half before it: the upper half of `previous`, then its own lower half.
        return hn::CombineShiftRightBytes<16 - Back>(d, input, hn::ConcatLowerUpper(d, input, previous));
    } else {
        return hn::CombineShiftRightBytes<16 - Back>(d, input, previous);
    }
}

// Bits set where a byte, beside the ones before it, is no well-formed UTF-8.
inline V errors(D d, V input, V previous) {
    const V prev1 = before<1>(d, input, previous);
    const V special =
        hn::And(hn::And(hn::TableLookupBytes(hn::LoadDup128(d, firstHigh), hn::ShiftRight<4>(prev1)),
                        hn::TableLookupBytes(hn::LoadDup128(d, firstLow), hn::And(prev1, hn::Set(d, 0x0F)))),
                hn::TableLookupBytes(hn::LoadDup128(d, secondHigh), hn::ShiftRight<4>(input)));
    // The third and fourth bytes of a character must be continuations, and nothing else may be.
    const V third = hn::SaturatedSub(before<2>(d, input, previous), hn::Set(d, 0xE0 - 0x80));
    const V fourth = hn::SaturatedSub(before<3>(d, input, previous), hn::Set(d, 0xF0 - 0x80));
    const V mustContinue = hn::And(hn::Or(third, fourth), hn::Set(d, 0x80));
    return hn::Xor(mustContinue, special);
}

inline bool any(D d, V v) {
    return !hn::AllTrue(d, hn::Eq(v, hn::Zero(d)));
}

std::size_t WellFormedBlocks(const std::uint8_t* bytes, std::size_t size) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    const V highBit = hn::Set(d, 0x80);
    const V whole = hn::LoadU(d, lastWhole + 32 - lanes);
    V previous = hn::Zero(d);
    V incomplete = hn::Zero(d);
    std::size_t done = 0;
    for (; done + simdUtf8BlockBytes <= size; done += simdUtf8BlockBytes) {
        const std::uint8_t* p = bytes + done;
        V all = hn::Zero(d);
        for (std::size_t k = 0; k < simdUtf8BlockBytes; k += lanes)
            all = hn::Or(all, hn::LoadU(d, p + k));
        // ASCII: only a character the block before left unfinished can be wrong here.
        V error = incomplete;
        V last = previous;
        if (any(d, hn::And(all, highBit))) {
            error = hn::Zero(d);
            for (std::size_t k = 0; k < simdUtf8BlockBytes; k += lanes) {
                const V input = hn::LoadU(d, p + k);
                error = hn::Or(error, errors(d, input, last));
                last = input;
            }
        } else {
            last = hn::LoadU(d, p + simdUtf8BlockBytes - lanes);
        }
        if (any(d, error))
            break;
        incomplete = hn::SaturatedSub(last, whole);
        previous = last;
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
