// The vector instruction sets the rasterisers can draw with. Every level draws
// the same pixels; a higher one draws them faster. A render context picks its
// level when it is made (renderContextSimd) and hands it to every draw in its
// RasterState.
#pragma once

#include <cstdint>

namespace mirvak {

enum class SimdLevel : std::uint8_t {
    kSse2,    // every x86-64 processor: four pixels at a time
    kAvx2,    // eight pixels at a time
    kAvx512,  // eight at a time, depth tested and written under a mask (AVX-512 F, VL and BW)
};

// The highest level this processor (and its operating system) runs; kSse2
// off x86-64.
SimdLevel processorSimd();
// processorSimd, capped by the environment variable MIRVAK_SIMD (sse2, avx2 or
// avx512) when it is set to one of those: a cap above what the processor has
// changes nothing. Read anew at each call.
SimdLevel renderContextSimd();
// Whether this processor runs level.
bool simdAvailable(SimdLevel level);
// "sse2", "avx2", "avx512".
const char* simdName(SimdLevel level);
// The level named by text (as simdName spells it); false for anything else.
bool parseSimd(const char* text, SimdLevel& level);

}  // namespace mirvak
