#pragma once

#include <cstdint>

// Runs of units in the bit masks of a block (bit k for unit k), found by carried additions: a bit added to a run of
// set bits carries up through it. The carry goes on from one block into the next.

// `a + b + carry`, the carry going on out of bit 63.
inline std::uint64_t addCarried(std::uint64_t a, std::uint64_t b, bool& carry) {
    std::uint64_t sum = 0;
    const bool first = __builtin_add_overflow(a, b, &sum);
    const bool second = __builtin_add_overflow(sum, std::uint64_t(carry), &sum);
    carry = first || second;
    return sum;
}

// The units from each start up to the first end after it, that end included: the start's bit runs up through the
// units that are no end. `carry`: a run still open at the block's start, and at its end.
inline std::uint64_t runsUpToEnd(std::uint64_t starts, std::uint64_t ends, bool& carry) {
    return ~ends ^ addCarried(~ends, starts, carry);
}
