#pragma once

#include <cstddef>
#include <cstdint>

// The UTF-8 check's vector step, for the instruction set the processor has (chosen at run time). From the start of a
// character, it takes blocks of 64 bytes and gives how many of them hold well-formed UTF-8: their bytes, read as one
// stream, contain no ill-formed sequence, though the last character may continue past them. It stops before the
// first block that holds an error, and before a last part shorter than a block; the scalar check takes it from there.
inline constexpr std::size_t simdUtf8BlockBytes = 64;

std::size_t simdUtf8WellFormedBlocks(const std::uint8_t* bytes, std::size_t size);
