#include "textwalk/simdwalk.h"

#include <hwy/highway.h>

#include <cstdlib>
#include <cstring>

#if HWY_ARCH_X86 && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

// The two functions of Highway's library that its run-time dispatch calls. The library itself measures its timer's
// resolution while it is loaded, for benchmark helpers that we never call: about 5 ms of processor time and 12 ms
// of waiting at every start of orvalune-cli. Without it, the choice is made here, from what the processor says it
// runs: an instruction set counts only when every extension Highway compiles its code with is there (and the system
// saves its registers, which the compiler's check includes).
namespace hwy {

std::int64_t SupportedTargets() {
    std::int64_t targets = HWY_STATIC_TARGET | HWY_SCALAR | HWY_EMU128;
#if HWY_ARCH_X86 && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
#define ORVALUNE_HAS(feature) __builtin_cpu_supports(feature)
    const bool ssse3 = ORVALUNE_HAS("sse2") && ORVALUNE_HAS("ssse3");
    const bool sse4 =
        ssse3 && ORVALUNE_HAS("sse4.1") && ORVALUNE_HAS("sse4.2") && ORVALUNE_HAS("pclmul") && ORVALUNE_HAS("aes");
    // Not every compiler's check knows F16C: the processor is asked itself (leaf 1).
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C);
    const bool avx2 = sse4 && f16c && ORVALUNE_HAS("avx") && ORVALUNE_HAS("avx2") && ORVALUNE_HAS("bmi") &&
                      ORVALUNE_HAS("bmi2") && ORVALUNE_HAS("fma");
    const bool avx3 = avx2 && ORVALUNE_HAS("avx512f") && ORVALUNE_HAS("avx512vl") && ORVALUNE_HAS("avx512dq") &&
                      ORVALUNE_HAS("avx512bw");
#undef ORVALUNE_HAS
    targets |= (ssse3 ? HWY_SSSE3 : 0) | (sse4 ? HWY_SSE4 : 0) | (avx2 ? HWY_AVX2 : 0) | (avx3 ? HWY_AVX3 : 0);
#endif
    // Only what was compiled: AVX3_DL and the like never are here.
    targets &= HWY_TARGETS | HWY_SCALAR | HWY_EMU128;
    // Tests walk on each compiled target in turn, not only on the best this processor has.
    if (const char* wanted = std::getenv("ORVALUNE_SIMD_TARGET"); wanted && *wanted) {
        if (std::strcmp(wanted, "avx512vbmi") == 0)
            return (targets & HWY_AVX3) && simdPermutesBytes() ? HWY_AVX3 | HWY_SCALAR : targets;
        for (const std::int64_t target : {HWY_AVX3, HWY_AVX2, HWY_SSE4, HWY_SSSE3, HWY_EMU128, HWY_SCALAR}) {
            if ((targets & target) && std::strcmp(orvalune::simdTargetName(target), wanted) == 0)
                return target | HWY_SCALAR;
        }
    }
    return targets;
}

ChosenTarget& GetChosenTarget() {
    static ChosenTarget chosen;
    return chosen;
}

} // namespace hwy

namespace orvalune {

const char* simdTargetName(std::int64_t target) {
    switch (target) {
    case HWY_AVX3:
        return "avx512";
    case HWY_AVX2:
        return "avx2";
    case HWY_SSE4:
        return "sse4";
    case HWY_SSSE3:
        return "ssse3";
    case HWY_EMU128:
        return "emu128";
    case HWY_SCALAR:
        return "scalar";
    default:
        return "other";
    }
}

} // namespace orvalune

const char* activeSimdTarget() {
    // The best of what may run: the lowest bit set.
    const std::int64_t targets = hwy::SupportedTargets();
    const std::int64_t best = targets & -targets;
    return best == HWY_AVX3 && simdPermutesBytes() ? "avx512vbmi" : orvalune::simdTargetName(best);
}

// VBMI is not one of Highway's targets here: the AVX-512 steps use it by themselves where the processor has it.
bool simdPermutesBytes() {
#if HWY_ARCH_X86 && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    const char* wanted = std::getenv("ORVALUNE_SIMD_TARGET");
    return __builtin_cpu_supports("avx512vbmi") && !(wanted && std::strcmp(wanted, "avx512") == 0);
#else
    return false;
#endif
}
