#pragma once

#include <cstddef>
#include <cstdint>

// What the names-only walk needs to know of each block of simdBlockUnits bytes: one bit per byte, bit k for byte k.
struct NamesBlockMasks {
    std::uint64_t open;   // "<"
    std::uint64_t close;  // ">"
    std::uint64_t equals; // "="
    std::uint64_t doubleQuote;
    std::uint64_t singleQuote;
    std::uint64_t space; // tab, line feed, form feed, carriage return, space
    std::uint64_t slash;
    std::uint64_t letter;   // ASCII letters
    std::uint64_t changing; // the letters that change: from `first` on
    std::uint64_t markup;   // "!", "?" and "%", which after a "<" open no tag
};

// Masks of `blocks` whole blocks from `in`, on the instruction set ORVALUNE_SIMD_TARGET or the processor picks.
void simdNamesMasks(const std::uint8_t* in, std::size_t blocks, std::uint8_t first, NamesBlockMasks* masks);
// Flips the case bit of the bytes whose bits are set in `flips`, one mask per block.
void simdFlipBlocks(std::uint8_t* out, std::size_t blocks, const std::uint64_t* flips);
