// The scalar numbers of the rasterisers: 16.16 steps, depth and shade
// clamps, pixel arithmetic and the one-pixel texel lookup. Every instruction
// set's spans (renderer/raster_lanes.h) and the one triangle walk
// (renderer/raster_walk.h) round, clamp and blend with these, so that a pixel
// comes out the same whichever path drew it.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

#include "renderer/clip.h"
#include "renderer/raster.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
#if defined(__SSE2__)
    // Held without branches: minsd gives its second operand for NaN, so NaN
    // and everything from 2^32 − 1 up truncate to the farthest value.
    __m128d held = _mm_min_sd(_mm_set_sd(v), _mm_set_sd(double(kFarthest)));
    held = _mm_max_sd(held, _mm_setzero_pd());
    return _mm_cvttsd_si64(held);
#else
    if (!(v < 4294967296.0)) return kFarthest;
    if (v <= 0.0) return 0;
    return std::int64_t(v);
#endif
}

// trunc(slope × 65 536) without rounding; bounded so that stepping over any
// number of rows a clipped triangle can have stays far inside 64 bits.
// Worked in float: scaling by a power of two is exact there as in double (a
// product past float's range becomes infinite and is held like any other past
// the bound, which float holds exactly), and min and max need no branches.
inline constexpr float kStepBound = float(kMaxStep);
static_assert(std::int64_t(kStepBound) == kMaxStep);

#if defined(__SSE2__)
// Four slopes × 65 536, NaN lanes 0, held to ±bound: the values fixedStep
// and shadeStep truncate, without a branch. maxps and minps give their second
// operand for NaN, so NaN is cleared before them.
inline __m128 heldSteps(__m128 slopes, float bound) {
    const __m128 v = _mm_mul_ps(slopes, _mm_set1_ps(65536.0f));
    const __m128 ordered = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    return _mm_min_ps(_mm_max_ps(ordered, _mm_set1_ps(-bound)), _mm_set1_ps(bound));
}

// Lane k of four floats truncated to 64 bits (all held inside ±2^40 or ±10^12).
template <int k>
inline std::int64_t laneToInt64(__m128 v) {
    if constexpr (k == 0) return _mm_cvttss_si64(v);
    return _mm_cvttss_si64(_mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k)));
}

// Lane k of four floats.
template <int k>
inline float laneOf(__m128 v) {
    if constexpr (k == 0) return _mm_cvtss_f32(v);
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k)));
}
#endif

// u, v and q side by side (a fourth lane unused), added, subtracted and divided
// lane by lane: each lane's sums and quotients are those of the scalar
// operations, one instruction for the three.
struct Uvq {
#if defined(__SSE2__)
    __m128 lanes;
    static Uvq of(float u, float v, float q) { return {_mm_setr_ps(u, v, q, 0.0f)}; }
    static Uvq zero() { return {_mm_setzero_ps()}; }
    friend Uvq operator+(Uvq a, Uvq b) { return {_mm_add_ps(a.lanes, b.lanes)}; }
    friend Uvq operator-(Uvq a, Uvq b) { return {_mm_sub_ps(a.lanes, b.lanes)}; }
    friend Uvq operator*(Uvq a, float k) { return {_mm_mul_ps(a.lanes, _mm_set1_ps(k))}; }
    friend Uvq operator/(Uvq a, float k) { return {_mm_div_ps(a.lanes, _mm_set1_ps(k))}; }
    float u() const { return laneOf<0>(lanes); }
    float v() const { return laneOf<1>(lanes); }
    float q() const { return laneOf<2>(lanes); }
#else
    float lanes[3];
    static Uvq of(float u, float v, float q) { return {{u, v, q}}; }
    static Uvq zero() { return {{0.0f, 0.0f, 0.0f}}; }
    friend Uvq operator+(Uvq a, Uvq b) {
        return {{a.lanes[0] + b.lanes[0], a.lanes[1] + b.lanes[1], a.lanes[2] + b.lanes[2]}};
    }
    friend Uvq operator-(Uvq a, Uvq b) {
        return {{a.lanes[0] - b.lanes[0], a.lanes[1] - b.lanes[1], a.lanes[2] - b.lanes[2]}};
    }
    friend Uvq operator*(Uvq a, float k) { return {{a.lanes[0] * k, a.lanes[1] * k, a.lanes[2] * k}}; }
    friend Uvq operator/(Uvq a, float k) { return {{a.lanes[0] / k, a.lanes[1] / k, a.lanes[2] / k}}; }
    float u() const { return lanes[0]; }
    float v() const { return lanes[1]; }
    float q() const { return lanes[2]; }
#endif
};

inline std::int64_t fixedStep(float slope) {
#if defined(__SSE2__)
    return laneToInt64<0>(heldSteps(_mm_set_ss(slope), kStepBound));
#else
    const float v = slope * 65536.0f;
    if (!(v == v)) return 0;
    return std::int64_t(std::min(std::max(v, -kStepBound), kStepBound));
#endif
}

// A vertex depth the 16.16 range cannot hold is moved to its far end before any
// slope is taken, so that one wild corner cannot tilt the whole triangle.
inline float clampVertexDepth(float d) {
    if (!(d < 65536.0f)) return 65536.0f;  // NaN too; 65 536 itself stores as the farthest value
    return d < 0.0f ? 0.0f : d;
}

// a / n truncated toward zero, as the integer division gives it, from one
// double division: for |a| < 2^53 the correctly rounded quotient lies within
// |a / n|·2^−53 < 1 / n of the exact one, which is either a whole number or at
// least 1 / n from one, so both truncate alike. On many processors still in
// use a 64-bit integer division takes several times as long as a double one;
// on the newest, about as long.
inline std::int64_t quotientOf(std::int64_t a, double n) { return std::int64_t(double(a) / n); }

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

// Four byte-wise sums, each saturated at 255, in one 32-bit word: the low seven
// bits of every byte are added without crossing into the next byte, the top bit
// is put back by exclusive or, and a byte whose sum carried out is forced to 255.
inline std::uint32_t addSaturated(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t low = (a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu);
    const std::uint32_t top = (a ^ b) & 0x80808080u;
    const std::uint32_t carry = ((a & b) | (low & (a | b))) & 0x80808080u;
    return (low ^ top) | ((carry >> 7) * 0xFFu);
}

// A shade channel's top in 16.16: the stepping starts half a unit up so that
// truncating it rounds, and nothing above this truncates past 255.
inline constexpr std::int64_t kShadeMax = (std::int64_t(255) << 16) + 0xFFFF;

// A shade's 16.16 step per row. Differences are at most 255, so only a sliver's
// tiny height can make it large; it is held where stepping stays inside 64 bits.
inline constexpr float kShadeStepBound = 1.0e12f;
inline std::int64_t shadeStep(float slope) {
#if defined(__SSE2__)
    return laneToInt64<0>(heldSteps(_mm_set_ss(slope), kShadeStepBound));
#else
    const float v = slope * 65536.0f;
    if (!(v == v)) return 0;
    return std::int64_t(std::clamp(v, -kShadeStepBound, kShadeStepBound));
#endif
}

inline std::int64_t clampShade(std::int64_t s) { return std::clamp<std::int64_t>(s, 0, kShadeMax); }

// A vertex shade channel held to 0..255 (NaN to 0).
inline float shadeChannel(float s) { return s > 0.0f ? (s < 255.0f ? s : 255.0f) : 0.0f; }

// Red, green, blue of texel × (shade + 1) / 256 per channel (shades 0..255);
// the texel's alpha byte stays.
[[gnu::always_inline]] inline std::uint32_t shadeTexel(std::uint32_t texel, std::uint32_t r, std::uint32_t g,
                                                       std::uint32_t b) {
    const std::uint32_t tr = (((texel >> 16) & 255u) * (r + 1)) >> 8;
    const std::uint32_t tg = (((texel >> 8) & 255u) * (g + 1)) >> 8;
    const std::uint32_t tb = ((texel & 255u) * (b + 1)) >> 8;
    return (texel & 0xFF000000u) | tr << 16 | tg << 8 | tb;
}

template <class Corner>
inline bool drawableVertex(const Corner& v) {
    return std::fabs(v.x) <= kMaxCoordinate && std::fabs(v.y) <= kMaxCoordinate;  // false for NaN
}

// The texel position of a pixel: u / q and v / q truncated (nearest), or
// u × 256 / q and v × 256 / q in 1/256 texel (bilinear); 0 and 0 when q is 0.
template <bool kBilinear>
inline void texelPosition(float u, float v, float q, int& a, int& b) {
    a = b = 0;
    if (q == 0.0f) return;
#if defined(__SSE2__)
    // Both quotients in one division (each lane the scalar one's) and one
    // truncation; a lane the packed truncation cannot stand for (NaN, outside
    // the int range: INT_MIN) is done again one by one.
    __m128 uv = _mm_setr_ps(u, v, 0.0f, 0.0f);
    if constexpr (kBilinear) uv = _mm_mul_ps(uv, _mm_set1_ps(256.0f));
    const __m128 quotients = _mm_div_ps(uv, _mm_set1_ps(q));
    const __m128i whole = _mm_cvttps_epi32(quotients);
    a = _mm_cvtsi128_si32(whole);
    b = _mm_cvtsi128_si32(_mm_srli_si128(whole, 4));
    if (a == INT_MIN) a = truncToInt(_mm_cvtss_f32(quotients));
    if (b == INT_MIN) b = truncToInt(_mm_cvtss_f32(_mm_shuffle_ps(quotients, quotients, 1)));
#else
    if constexpr (kBilinear) {
        a = truncToInt(u * 256.0f / q);
        b = truncToInt(v * 256.0f / q);
    } else {
        a = truncToInt(u / q);
        b = truncToInt(v / q);
    }
#endif
}

// texelPosition of u, v and q already side by side: the same quotients, without
// gathering them into a vector first.
template <bool kBilinear>
[[gnu::always_inline]] inline void texelPosition(Uvq at, int& a, int& b) {
#if defined(__SSE2__)
    a = b = 0;
    const __m128 q = _mm_shuffle_ps(at.lanes, at.lanes, _MM_SHUFFLE(2, 2, 2, 2));
    if (_mm_cvtss_f32(q) == 0.0f) return;
    __m128 uv = at.lanes;
    if constexpr (kBilinear) uv = _mm_mul_ps(uv, _mm_set1_ps(256.0f));
    const __m128 quotients = _mm_div_ps(uv, q);
    const __m128i whole = _mm_cvttps_epi32(quotients);
    a = _mm_cvtsi128_si32(whole);
    b = _mm_cvtsi128_si32(_mm_srli_si128(whole, 4));
    if (a == INT_MIN) a = truncToInt(_mm_cvtss_f32(quotients));
    if (b == INT_MIN) b = truncToInt(_mm_cvtss_f32(_mm_shuffle_ps(quotients, quotients, 1)));
#else
    texelPosition<kBilinear>(at.u(), at.v(), at.q(), a, b);
#endif
}

// What a texel lookup reads, copied out of the triangle into the span's own
// locals: the frame's stores could otherwise alias the triangle's fields and
// force them to be read again for every pixel.
struct Sampler {
    const std::uint32_t* texels;
    std::int32_t width, wrapU, wrapV, periodU, periodV;
};

#if defined(__SSE2__)
// Two rows of 16-bit lanes, each already weighted across (below 2^16), weighted
// down by vy and wy (256 − fy and fy) and added: the high and low halves of the
// products, and the low halves' carry, give the same integers as the
// 32-bit sum shifted down by 16.
[[gnu::always_inline]] inline __m128i weighRows(__m128i top, __m128i bottom, __m128i vy, __m128i wy) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low0 = _mm_mullo_epi16(top, vy), high0 = _mm_mulhi_epu16(top, vy);
    const __m128i low1 = _mm_mullo_epi16(bottom, wy), high1 = _mm_mulhi_epu16(bottom, wy);
    // low0 + low1 carries exactly when low1 exceeds 65 535 − low0.
    const __m128i ones = _mm_cmpeq_epi16(zero, zero);
    const __m128i noCarry = _mm_cmpeq_epi16(_mm_subs_epu16(low1, _mm_xor_si128(low0, ones)), zero);
    return _mm_add_epi16(_mm_add_epi16(high0, high1), _mm_add_epi16(noCarry, _mm_set1_epi16(1)));
}
#endif

// bilinearSample, inlined into the spans' single pixels.
[[gnu::always_inline]] inline std::uint32_t filterOne(const std::uint32_t* texels, int width, int hm, int su, int sv) {
    const int x = su >> 8;
    const int y = sv >> 8;
    const std::uint32_t fx = std::uint32_t(su) & 255u;
    const std::uint32_t fy = std::uint32_t(sv) & 255u;
    const std::int64_t row = std::int64_t(y) * width;
    // The row below the last is the first; the right neighbour in the last
    // column is its row's first texel.
    const std::int64_t below = y >= hm ? 0 : row + width;
#if defined(__SSE2__)
    // A texel and its right neighbour in the low 64 bits, for the row above and
    // the row below: one load each, except in the last column.
    __m128i above, under;
    if (x < width - 1) {
        above = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + row + x));
        under = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + below + x));
    } else {
        above = _mm_setr_epi32(std::int32_t(texels[row + x]), std::int32_t(texels[row]), 0, 0);
        under = _mm_setr_epi32(std::int32_t(texels[below + x]), std::int32_t(texels[below]), 0, 0);
    }
    // Each channel's left and right texel side by side in 16 bits, weighed by
    // 256 − fx and fx in one multiply-add: the row's channel sums, below 2^16.
    const __m128i zero = _mm_setzero_si128();
    const auto sideBySide = [&](__m128i pair) __attribute__((always_inline)) {
        const __m128i wide = _mm_unpacklo_epi8(pair, zero);
        return _mm_unpacklo_epi16(wide, _mm_unpackhi_epi64(wide, wide));
    };
    const __m128i across = _mm_set1_epi32(int((256 - fx) | fx << 16));
    const __m128i top = _mm_madd_epi16(sideBySide(above), across);
    const __m128i bottom = _mm_madd_epi16(sideBySide(under), across);
    // Both rows' sums into 16-bit lanes, top then bottom: moved into the signed
    // range so that the saturating pack keeps them whole, then moved back.
    const __m128i half = _mm_set1_epi32(32768);
    const __m128i sums = _mm_add_epi16(_mm_packs_epi32(_mm_sub_epi32(top, half), _mm_sub_epi32(bottom, half)),
                                       _mm_set1_epi16(-32768));
    const __m128i sum = weighRows(sums, _mm_unpackhi_epi64(sums, sums), _mm_set1_epi16(short(256 - fy)),
                                  _mm_set1_epi16(short(fy)));
    return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum))) & 0x00FFFFFFu;
#else
    const bool lastColumn = x >= width - 1;
    const std::uint32_t t00 = texels[row + x];
    const std::uint32_t t10 = lastColumn ? texels[row] : texels[row + x + 1];
    const std::uint32_t t01 = texels[below + x];
    const std::uint32_t t11 = lastColumn ? texels[below] : texels[below + x + 1];
    // Weights in 1/65 536 (they sum to 65 536): each channel's sum stays below 2^24.
    const std::uint32_t w00 = (256 - fx) * (256 - fy);
    const std::uint32_t w10 = fx * (256 - fy);
    const std::uint32_t w01 = (256 - fx) * fy;
    const std::uint32_t w11 = fx * fy;
    std::uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t c = ((t00 >> shift) & 255u) * w00 + ((t10 >> shift) & 255u) * w10 +
                                ((t01 >> shift) & 255u) * w01 + ((t11 >> shift) & 255u) * w11;
        result |= (c >> 16) << shift;
    }
    return result;
#endif
}

// A bilinear texel position (in 1/256 texel) wrapped into the texture's periods.
[[gnu::always_inline]] inline void wrapBilinear(const Sampler& t, int& a, int& b) {
    if (a < 0 || a >= t.periodU) a = wrapPeriod(a, t.periodU);
    if (b < 0 || b >= t.periodV) b = wrapPeriod(b, t.periodV);
}

// A texel position wrapped into the texture: bilinear into the periods,
// nearest into 0..W − 1 and 0..H − 1.
template <bool kBilinear>
[[gnu::always_inline]] inline void wrapPosition(const Sampler& t, int& a, int& b) {
    if constexpr (kBilinear) {
        wrapBilinear(t, a, b);
    } else {
        if (a < 0 || a > t.wrapU) a = wrapNearest(a, t.wrapU);
        if (b < 0 || b > t.wrapV) b = wrapNearest(b, t.wrapV);
    }
}

// The texel at a texel position already wrapped into the texture.
template <bool kBilinear>
[[gnu::always_inline]] inline std::uint32_t texelInside(const Sampler& t, int a, int b) {
    if constexpr (kBilinear) return filterOne(t.texels, t.width, t.wrapV, a, b);
    else return t.texels[std::int64_t(b) * t.width + a];
}

// The texel at a texel position, wrapped into the texture.
template <bool kBilinear>
[[gnu::always_inline]] inline std::uint32_t texelFetch(const Sampler& t, int a, int b) {
    wrapPosition<kBilinear>(t, a, b);
    return texelInside<kBilinear>(t, a, b);
}

// texelPosition of a pixel and wrapPosition after it. Most pixels' quotients
// already lie inside the texture, and one range test of both says so: a q of 0
// or NaN, or a quotient outside the int range, truncates to INT_MIN and fails
// it too, so only the pixels that fail it take the checks one by one.
template <bool kBilinear>
[[gnu::always_inline]] inline void wrappedPosition(const Sampler& t, Uvq at, int& a, int& b) {
#if defined(__SSE2__)
    const __m128 q = _mm_shuffle_ps(at.lanes, at.lanes, _MM_SHUFFLE(2, 2, 2, 2));
    __m128 uv = at.lanes;
    if constexpr (kBilinear) uv = _mm_mul_ps(uv, _mm_set1_ps(256.0f));
    const __m128i whole = _mm_cvttps_epi32(_mm_div_ps(uv, q));
    const __m128i ends = kBilinear ? _mm_setr_epi32(t.periodU, t.periodV, 1, 1)
                                   : _mm_setr_epi32(t.wrapU + 1, t.wrapV + 1, 1, 1);
    const __m128i inside =
        _mm_and_si128(_mm_cmpgt_epi32(whole, _mm_set1_epi32(-1)), _mm_cmplt_epi32(whole, ends));
    if ((_mm_movemask_ps(_mm_castsi128_ps(inside)) & 3) == 3) {
        a = _mm_cvtsi128_si32(whole);
        b = _mm_cvtsi128_si32(_mm_srli_si128(whole, 4));
        return;
    }
#endif
    texelPosition<kBilinear>(at, a, b);
    wrapPosition<kBilinear>(t, a, b);
}

template <bool kBilinear>
[[gnu::always_inline]] inline std::uint32_t texelAt(const Sampler& t, Uvq at) {
    int a, b;
    wrappedPosition<kBilinear>(t, at, a, b);
    return texelInside<kBilinear>(t, a, b);
}

}  // namespace mirvak::raster_numbers
