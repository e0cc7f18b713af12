#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property aborts, so that libFuzzer keeps the input that broke it.
[[noreturn]] inline void fuzzPropertyFailed(const char* property, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, property);
    std::abort();
}

#define FUZZ_CHECK(property) ((property) ? void() : fuzzPropertyFailed(#property, __FILE__, __LINE__))
