#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken property aborts, so that libFuzzer keeps the input that broke it.
[[noreturn]] inline void fuzzPropertyFailed(const char* property, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, property);
    std::abort();
}

#define FUZZ_CHECK(property) ((property) ? void() : fuzzPropertyFailed(#property, __FILE__, __LINE__))

// Piece lengths drawn from one fuzzer byte, so that a finding replays with the same cuts.
class PieceLengths {
public:
    PieceLengths(std::uint8_t seed, std::size_t largest) : m_state(seed * 2654435761u + 1), m_largest(largest) {}
    std::size_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state % (m_largest + 1); // an empty piece too
    }

private:
    std::uint32_t m_state;
    std::size_t m_largest;
};
