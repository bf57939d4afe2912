// The 16.16 numbers and pixel arithmetic both rasteriser files step with. The
// plain and the shaded rasterisers must round, clamp and blend alike, or a lit
// triangle with equal shades would not match the unlit one pixel for pixel.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "renderer/clip.h"

namespace mirvak::raster_numbers {

inline constexpr float kMaxCoordinate = 1048576.0f;                  // 2^20 pixels: far past any viewport
inline constexpr std::int64_t kMaxStep = std::int64_t(1) << 40;      // 16.16 steps beyond this only come from slivers
inline constexpr std::int64_t kFarthest = 0xFFFFFFFF;

// Float to int, truncating towards zero; NaN gives 0 and values past the int
// range saturate (the plain conversion would be undefined there).
inline int truncToInt(float f) {
    if (!(f == f)) return 0;
    if (f >= 2147483648.0f) return INT_MAX;
    if (f <= -2147483648.0f) return INT_MIN;
    return int(f);
}

// trunc(x × 65 536 + 0.5), formed in double so that the half is added exactly.
inline std::int64_t fixedCoordinate(float x) { return std::int64_t(double(x) * 65536.0 + 0.5); }

// Depth in 16.16; anything that does not fit (or NaN) is the farthest value.
inline std::int64_t fixedDepth(float d) {
    const double v = double(d) * 65536.0 + 0.5;
    if (!(v < 4294967296.0)) return kFarthest;
    if (v <= 0.0) return 0;
    return std::int64_t(v);
}

// trunc(slope × 65 536) without rounding; bounded so that stepping over any
// number of rows a clipped triangle can have stays far inside 64 bits.
inline std::int64_t fixedStep(float slope) {
    const double v = double(slope) * 65536.0;
    if (!(v == v)) return 0;
    if (v >= double(kMaxStep)) return kMaxStep;
    if (v <= -double(kMaxStep)) return -kMaxStep;
    return std::int64_t(v);
}

// A vertex depth the 16.16 range cannot hold is moved to its far end before any
// slope is taken, so that one wild corner cannot tilt the whole triangle.
inline float clampVertexDepth(float d) {
    if (!(d < 65536.0f)) return 65536.0f;  // NaN too; 65 536 itself stores as the farthest value
    return d < 0.0f ? 0.0f : d;
}

inline std::int64_t clampDepth(std::int64_t z) { return std::clamp<std::int64_t>(z, 0, kFarthest); }

// Each byte of a times share / 256 (share 0..256).
inline std::uint32_t scalePixel(std::uint32_t a, std::uint32_t share) {
    const std::uint32_t rb = (((a & 0x00FF00FFu) * share) >> 8) & 0x00FF00FFu;
    const std::uint32_t ag = (((a >> 8) & 0x00FF00FFu) * share) & 0xFF00FF00u;
    return rb | ag;
}

// object × (256 − keep) / 256 + frame × keep / 256, byte by byte (keep 1..255).
inline std::uint32_t blendPixel(std::uint32_t object, std::uint32_t frame, std::uint32_t keep) {
    return scalePixel(object, 256 - keep) + scalePixel(frame, keep);
}

inline bool drawableVertex(const RenderVertex& v) {
    return std::fabs(v.x) <= kMaxCoordinate && std::fabs(v.y) <= kMaxCoordinate;  // false for NaN
}

}  // namespace mirvak::raster_numbers
