#pragma once

#include <cstddef>
#include <cstdint>

// The tag walk's vector steps, for the instruction set the processor has (chosen at run time). They walk whole blocks
// of `simdBlockUnits` code units while a block needs no more than ASCII letters changed inside tags, and stop before
// the first block that holds anything else inside a tag (a non-ASCII unit that may change); the scalar walk takes
// that block. Output is exactly as long as the input walked. `first` is the first letter that changes ('a' for upper
// case, 'A' for lower case); `inTag` is the walk's state, carried in and out.
inline constexpr std::size_t simdBlockUnits = 64;

// Single-byte code pages and UTF-8. `nonAsciiKept`: bytes from 0x80 never change, even inside a tag.
std::size_t simdWalkBytes(const std::uint8_t* in, std::size_t size, std::uint8_t* out, bool& inTag, std::uint8_t first,
                          bool nonAsciiKept);

// UTF-16; `units` counts code units of two bytes.
std::size_t simdWalkUtf16(const std::uint8_t* in, std::size_t units, std::uint8_t* out, bool& inTag, std::uint8_t first,
                          bool bigEndian);
