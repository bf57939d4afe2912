/*
 * Finds the processor's vector level once and caches it in a function-local static, then caps it
 * by the MIRVAK_SIMD environment variable, which renderContextSimd reads again at each call.
 * parseSimd and simdName convert between levels and the spellings that variable uses.
 */
#include "renderer/simd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace mirvak {

SimdLevel processorSimd() {
#if defined(__x86_64__) && defined(__GNUC__)
    // The compiler's checks include the operating system's: a level counts only
    // when the registers it needs are saved on a task switch.
    static const SimdLevel level = [] {
        __builtin_cpu_init();
        // A processor without AVX2 gets kSse2 even if it reports AVX-512 flags.
        if (!__builtin_cpu_supports("avx2")) return SimdLevel::kSse2;
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
            __builtin_cpu_supports("avx512bw"))
            return SimdLevel::kAvx512;
        return SimdLevel::kAvx2;
    }();
    return level;
#else
    return SimdLevel::kSse2;
#endif
}

SimdLevel renderContextSimd() {
    const SimdLevel best = processorSimd();
    SimdLevel cap;
    const char* text = std::getenv("MIRVAK_SIMD");
    if (!text || !parseSimd(text, cap)) return best;
    // Levels are ordered kSse2 < kAvx2 < kAvx512, so min keeps the lower one. For example, best
    // kAvx2 with "avx512" set gives kAvx2.
    return std::min(best, cap);
}

bool simdAvailable(SimdLevel level) { return level <= processorSimd(); }

const char* simdName(SimdLevel level) {
    switch (level) {
    case SimdLevel::kAvx512: return "avx512";
    case SimdLevel::kAvx2: return "avx2";
    default: return "sse2";
    }
}

bool parseSimd(const char* text, SimdLevel& level) {
    if (!text) return false;
    // level is written only on a match and left unchanged when false is returned.
    for (const SimdLevel l : {SimdLevel::kSse2, SimdLevel::kAvx2, SimdLevel::kAvx512}) {
        if (std::strcmp(text, simdName(l)) == 0) {
            level = l;
            return true;
        }
    }
    return false;
}

}  // namespace mirvak
