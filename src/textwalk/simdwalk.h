#pragma once

#include <cstddef>
#include <cstdint>

struct PairMap;

// The tag walk's vector steps, for the instruction set the processor has (chosen at run time). They walk whole blocks
// of `simdBlockUnits` code units, changing ASCII letters inside tags, and stop at the first unit inside a tag that is
// not ASCII (unless a byte map says what it becomes), or before the last part shorter than a block; the scalar walk
// takes it from there. Output is exactly as long as the input walked. `first` is the first letter that changes ('a'
// for upper case, 'A' for lower case); `inTag` is the walk's state, carried in and out.
inline constexpr std::size_t simdBlockUnits = 64;

// The instruction set the vector steps run on ("avx512vbmi", "avx512", "avx2", "sse4", "ssse3", "emu128",
// "scalar"). The environment variable ORVALUNE_SIMD_TARGET names one of them to run on instead of the best, where it
// was compiled and the processor has it: tests walk on every target that way.
const char* activeSimdTarget();
// Whether the AVX-512 steps may look up 128 bytes at once (VBMI): "avx512vbmi" above.
bool simdPermutesBytes();
namespace orvalune {
const char* simdTargetName(std::int64_t target);
}

// Single-byte code pages (with their case map, whose ASCII part changes only letters) and UTF-8 (`byteMap` null).
// In UTF-8 `pairs`, when given, maps the two-byte characters inside tags in the vectors too.
std::size_t simdWalkBytes(const std::uint8_t* in, std::size_t size, std::uint8_t* out, bool& inTag, std::uint8_t first,
                          const std::uint8_t* byteMap, const PairMap* pairs = nullptr);

// UTF-16; `units` counts code units of two bytes.
std::size_t simdWalkUtf16(const std::uint8_t* in, std::size_t units, std::uint8_t* out, bool& inTag, std::uint8_t first,
                          bool bigEndian);
