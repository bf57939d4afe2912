// The 16.16 numbers, pixel arithmetic, triangle traversal and four-pixel texel
// steps both rasteriser files share. The plain and the shaded rasterisers must
// round, clamp, blend and walk alike, or a lit triangle with equal shades would
// not match the unlit one pixel for pixel.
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
    if (!(v < 4294967296.0)) return kFarthest;
    if (v <= 0.0) return 0;
    return std::int64_t(v);
}

// trunc(slope × 65 536) without rounding; bounded so that stepping over any
// number of rows a clipped triangle can have stays far inside 64 bits.
// Worked in float: scaling by a power of two is exact there as in double (a
// product past float's range becomes infinite and is held like any other past
// the bound, which float holds exactly), and min and max need no branches.
inline std::int64_t fixedStep(float slope) {
    const float v = slope * 65536.0f;
    if (!(v == v)) return 0;
    constexpr float kBound = float(kMaxStep);
    static_assert(std::int64_t(kBound) == kMaxStep);
    return std::int64_t(std::min(std::max(v, -kBound), kBound));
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
    const std::int64_t below = row + width;
    const bool lastColumn = x >= width - 1;
    const bool lastRow = y >= hm;
    const std::uint32_t t00 = texels[row + x];
    const std::uint32_t t10 = lastColumn ? texels[row] : texels[row + x + 1];
    const std::uint32_t t01 = lastRow ? texels[x] : texels[below + x];
    std::uint32_t t11;
    if (!lastColumn) {
        t11 = lastRow ? texels[x + 1] : texels[below + x + 1];
    } else {
        t11 = lastRow ? texels[0] : texels[below];
    }
#if defined(__SSE2__)
    // The four-pixel filter's steps for one pixel, its channels in 16-bit
    // lanes: each row weighted across, then the two rows down.
    const __m128i zero = _mm_setzero_si128();
    const auto pair = [&](std::uint32_t left, std::uint32_t right) {
        const __m128i both = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(left)), _mm_cvtsi32_si128(int(right)));
        return _mm_unpacklo_epi8(both, zero);
    };
    const __m128i above = pair(t00, t10), under = pair(t01, t11);
    // Left texel's channels times 256 − fx, right one's times fx, then added.
    const __m128i across = _mm_unpacklo_epi64(_mm_set1_epi16(short(256 - fx)), _mm_set1_epi16(short(fx)));
    const __m128i left = _mm_mullo_epi16(above, across), leftBelow = _mm_mullo_epi16(under, across);
    const __m128i top = _mm_add_epi16(left, _mm_unpackhi_epi64(left, left));
    const __m128i bottom = _mm_add_epi16(leftBelow, _mm_unpackhi_epi64(leftBelow, leftBelow));
    const __m128i sum = weighRows(top, bottom, _mm_set1_epi16(short(256 - fy)), _mm_set1_epi16(short(fy)));
    return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum))) & 0x00FFFFFFu;
#else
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

// The texel at a texel position, wrapped into the texture.
template <bool kBilinear>
[[gnu::always_inline]] inline std::uint32_t texelFetch(const Sampler& t, int a, int b) {
    if constexpr (kBilinear) {
        wrapBilinear(t, a, b);
        return filterOne(t.texels, t.width, t.wrapV, a, b);
    } else {
        if (a < 0 || a > t.wrapU) a = wrapNearest(a, t.wrapU);
        if (b < 0 || b > t.wrapV) b = wrapNearest(b, t.wrapV);
        return t.texels[std::int64_t(b) * t.width + a];
    }
}

template <bool kBilinear>
[[gnu::always_inline]] inline std::uint32_t texelAt(const Sampler& t, float u, float v, float q) {
    int a, b;
    texelPosition<kBilinear>(u, v, q, a, b);
    return texelFetch<kBilinear>(t, a, b);
}

#if defined(__SSE2__)
// texelPosition for four pixels at once. A packed division gives each lane the
// very quotient the scalar one does (IEEE division is correctly rounded either
// way); lanes the packed truncation cannot stand for (q of 0, NaN, quotients
// outside the int range, all of which it turns into INT_MIN) are done again
// one by one.
template <bool kBilinear>
[[gnu::always_inline]] inline void texelPositions4(const float* us, const float* vs, const float* qs, std::int32_t* a,
                                                   std::int32_t* b) {
    __m128 u = _mm_load_ps(us);
    __m128 v = _mm_load_ps(vs);
    const __m128 q = _mm_load_ps(qs);
    if constexpr (kBilinear) {
        u = _mm_mul_ps(u, _mm_set1_ps(256.0f));
        v = _mm_mul_ps(v, _mm_set1_ps(256.0f));
    }
    const __m128i ia = _mm_cvttps_epi32(_mm_div_ps(u, q));
    const __m128i ib = _mm_cvttps_epi32(_mm_div_ps(v, q));
    _mm_store_si128(reinterpret_cast<__m128i*>(a), ia);
    _mm_store_si128(reinterpret_cast<__m128i*>(b), ib);
    const __m128i sentinel = _mm_set1_epi32(INT_MIN);
    const int doubtful = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(ia, sentinel), _mm_cmpeq_epi32(ib, sentinel))) |
                         _mm_movemask_ps(_mm_cmpeq_ps(q, _mm_setzero_ps()));
    if (doubtful != 0) {
        for (int k = 0; k < 4; ++k) texelPosition<kBilinear>(us[k], vs[k], qs[k], a[k], b[k]);
    }
}
#endif

#if defined(__SSE2__)
// Four pixels' texel pairs (a texel and its right neighbour in the low 64 bits)
// of the row above and of the row below, into all four left and all four right
// texels of each row.
[[gnu::always_inline]] inline void cornersOfPairs(const __m128i* upper, const __m128i* lower, __m128i& t00,
                                                  __m128i& t10, __m128i& t01, __m128i& t11) {
    // [left 0, left 1, right 0, right 1] and the same of pixels 2 and 3.
    const __m128i upper01 = _mm_unpacklo_epi32(upper[0], upper[1]), upper23 = _mm_unpacklo_epi32(upper[2], upper[3]);
    const __m128i lower01 = _mm_unpacklo_epi32(lower[0], lower[1]), lower23 = _mm_unpacklo_epi32(lower[2], lower[3]);
    t00 = _mm_unpacklo_epi64(upper01, upper23);
    t10 = _mm_unpackhi_epi64(upper01, upper23);
    t01 = _mm_unpacklo_epi64(lower01, lower23);
    t11 = _mm_unpackhi_epi64(lower01, lower23);
}

// The corners of four pixels' filters, at texel columns xs and rows ys: the
// left and right texels of the row above (t00, t10) and of the row below (t01,
// t11), each a vector of the four pixels' texels in order. The right
// neighbour in the last column is the row's first texel; the row below the
// last row is the first.
[[gnu::always_inline]] inline void cornersFour(const std::uint32_t* texels, int width, int hm, const std::int32_t* xs,
                                               const std::int32_t* ys, __m128i& t00, __m128i& t10, __m128i& t01,
                                               __m128i& t11) {
    // A texel and its right neighbour in the low 64 bits: one load, except in
    // the last column.
    const auto pair = [&](std::int64_t row, int x) __attribute__((always_inline)) {
        if (x < width - 1) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + row + x));
        return _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(texels[row + x])), _mm_cvtsi32_si128(int(texels[row])));
    };
    __m128i upper[4], lower[4];
    for (int k = 0; k < 4; ++k) {
        const std::int64_t row = std::int64_t(ys[k]) * width;
        upper[k] = pair(row, xs[k]);
        lower[k] = pair(ys[k] >= hm ? 0 : row + width, xs[k]);
    }
    cornersOfPairs(upper, lower, t00, t10, t01, t11);
}
#endif

// Lanes of bilinear positions a, b (count of them) outside the periods,
// wrapped into them one by one.
inline void wrapLanes(std::int32_t* a, std::int32_t* b, int count, int periodU, int periodV) {
    for (int k = 0; k < count; ++k) {
        if (a[k] < 0 || a[k] >= periodU) a[k] = wrapPeriod(a[k], periodU);
        if (b[k] < 0 || b[k] >= periodV) b[k] = wrapPeriod(b[k], periodV);
    }
}

#if defined(__SSE2__)
// Four bilinear samples at positions already inside the periods, in the
// frame's pixel order. Each corner row is weighted in 16-bit lanes first
// ((256 − fx)·left + fx·right stays below 2^16), then the two rows with the
// high and low halves of 16 × 16-bit products and the low halves' carry: the
// same integers as the scalar sum of four weighted corners, regrouped.
[[gnu::always_inline]] inline __m128i filterFour(const std::uint32_t* texels, int width, int hm, __m128i su,
                                                 __m128i sv) {
    alignas(16) std::int32_t xs[4], ys[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(xs), _mm_srai_epi32(su, 8));
    _mm_store_si128(reinterpret_cast<__m128i*>(ys), _mm_srai_epi32(sv, 8));
    __m128i t00, t10, t01, t11;
    cornersFour(texels, width, hm, xs, ys, t00, t10, t01, t11);
    // Each pixel's fraction repeated over its four channel lanes: pixels 0 and 1
    // in the low vector, 2 and 3 in the high one.
    const __m128i byte = _mm_set1_epi32(255);
    __m128i fx = _mm_and_si128(su, byte), fy = _mm_and_si128(sv, byte);
    fx = _mm_packs_epi32(fx, fx);
    fy = _mm_packs_epi32(fy, fy);
    fx = _mm_unpacklo_epi16(fx, fx);
    fy = _mm_unpacklo_epi16(fy, fy);
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(256);
    const auto filter = [&](__m128i a, __m128i b, __m128i c, __m128i d, __m128i wx, __m128i wy) {
        const __m128i vx = _mm_sub_epi16(full, wx), vy = _mm_sub_epi16(full, wy);
        const __m128i top = _mm_add_epi16(_mm_mullo_epi16(a, vx), _mm_mullo_epi16(b, wx));
        const __m128i bottom = _mm_add_epi16(_mm_mullo_epi16(c, vx), _mm_mullo_epi16(d, wx));
        return weighRows(top, bottom, vy, wy);
    };
    const __m128i first = filter(_mm_unpacklo_epi8(t00, zero), _mm_unpacklo_epi8(t10, zero),
                                 _mm_unpacklo_epi8(t01, zero), _mm_unpacklo_epi8(t11, zero),
                                 _mm_unpacklo_epi32(fx, fx), _mm_unpacklo_epi32(fy, fy));
    const __m128i second = filter(_mm_unpackhi_epi8(t00, zero), _mm_unpackhi_epi8(t10, zero),
                                  _mm_unpackhi_epi8(t01, zero), _mm_unpackhi_epi8(t11, zero),
                                  _mm_unpackhi_epi32(fx, fx), _mm_unpackhi_epi32(fy, fy));
    return _mm_and_si128(_mm_packus_epi16(first, second), _mm_set1_epi32(0x00FFFFFF));
}
#endif

#if defined(__SSE2__)
// Four bilinear texels at unwrapped positions; lanes outside a period are
// wrapped one by one first.
[[gnu::always_inline]] inline __m128i bilinearFour(const std::uint32_t* texels, int width, int hm, int periodU,
                                                   int periodV, std::int32_t* a, std::int32_t* b) {
    __m128i su = _mm_load_si128(reinterpret_cast<const __m128i*>(a));
    __m128i sv = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i zero = _mm_setzero_si128();
    const __m128i outside =
        _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(su, zero), _mm_cmpgt_epi32(su, _mm_set1_epi32(periodU - 1))),
                     _mm_or_si128(_mm_cmplt_epi32(sv, zero), _mm_cmpgt_epi32(sv, _mm_set1_epi32(periodV - 1))));
    if (_mm_movemask_epi8(outside) != 0) {
        wrapLanes(a, b, 4, periodU, periodV);
        su = _mm_load_si128(reinterpret_cast<const __m128i*>(a));
        sv = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
    }
    return filterFour(texels, width, hm, su, sv);
}
#endif

// The traversal both rasterisers share: corners ordered by y, a first part
// from the top vertex (or the flat top edge) down to the middle vertex, a
// second part from there to the bottom. Rows are not pre-stepped to pixel
// centres: an edge starts at its vertex values on row trunc(y). Corners are
// ordered and edges chosen by index, so that neither is copied about: swapping
// them cost as much as a small triangle's rows. makeEdge(a, b) makes the edge
// from corner a down to b; drawRows(left, right, first, rows) draws rows first
// to first + rows − 1 between two edges and leaves them where it stopped.
template <class Vertex, class MakeEdge, class DrawRows>
[[gnu::always_inline]] inline void traverseTriangle(const Vertex (&v)[3], MakeEdge makeEdge, DrawRows drawRows) {
    int order[3] = {0, 1, 2};
    auto sortPair = [&](int a, int b) {
        if (v[order[b]].y < v[order[a]].y) std::swap(order[a], order[b]);
    };
    sortPair(0, 1);
    sortPair(1, 2);
    sortPair(0, 1);
    const Vertex& top = v[order[0]];
    const Vertex& middle = v[order[1]];
    Vertex bottom = v[order[2]];  // a copy: a flat triangle's is nudged down

    decltype(makeEdge(top, bottom)) edges[2];
    int left = 0, right = 1;
    float endY;
    bool secondPart = false;
    bool middleOnLeft = true;  // which edge ends at the middle vertex
    if (top.y != middle.y) {
        // Both edges start at the top vertex: the left one turns left faster.
        edges[0] = makeEdge(top, middle);
        edges[1] = makeEdge(top, bottom);
        if (edges[1].xSlope < edges[0].xSlope) {
            std::swap(left, right);
            middleOnLeft = false;
        }
        endY = middle.y;
        secondPart = middle.y != bottom.y;
    } else {
        if (bottom.y == middle.y) bottom.y += 0.0000001f;  // all on one row: a sliver of no height
        edges[0] = makeEdge(top, bottom);
        edges[1] = makeEdge(middle, bottom);
        if (middle.x < top.x || (middle.x == top.x && edges[1].xSlope < edges[0].xSlope)) std::swap(left, right);
        endY = bottom.y;
    }
    const int first = truncToInt(top.y);
    drawRows(edges[left], edges[right], first, truncToInt(endY) - first);
    if (!secondPart) return;
    // The edge that ended at the middle vertex gives way to middle → bottom. Which
    // one that is was settled when the sides were chosen; comparing slopes again
    // here would pick the long edge on near-collinear slivers, whose rounding
    // can order three almost equal slopes either way, and the edge that ended
    // would then run on past its vertex with depths beyond the triangle's.
    edges[middleOnLeft ? left : right] = makeEdge(middle, bottom);
    const int second = truncToInt(middle.y);
    drawRows(edges[left], edges[right], second, truncToInt(bottom.y) - second);
}

// u, v and q of four pixels one after the other into us, vs and qs (aligned
// to 16 bytes), each moved on past the fourth: the sums the pixels see one at
// a time. u, v and q step side by side in one vector, each lane's sums the
// scalar ones, and go out as whole vectors: the packed loads that read them
// next then take them straight from the stores, where twelve scalar stores
// would hold those loads up until the stores had reached the cache.
[[gnu::always_inline]] inline void stepFour(float& u, float& v, float& q, float du, float dv, float dq, float* us,
                                            float* vs, float* qs) {
#if defined(__SSE2__)
    const __m128 step = _mm_setr_ps(du, dv, dq, 0.0f);
    __m128 x = _mm_setr_ps(u, v, q, 0.0f);
    const __m128 p0 = x;
    x = _mm_add_ps(x, step);
    const __m128 p1 = x;
    x = _mm_add_ps(x, step);
    const __m128 p2 = x;
    x = _mm_add_ps(x, step);
    const __m128 p3 = x;
    x = _mm_add_ps(x, step);
    // (u, v, q, 0) of pixels 0 to 3 into u of all four, v of all four, q of all four.
    const __m128 uv01 = _mm_unpacklo_ps(p0, p1), uv23 = _mm_unpacklo_ps(p2, p3);
    const __m128 q01 = _mm_unpackhi_ps(p0, p1), q23 = _mm_unpackhi_ps(p2, p3);
    _mm_store_ps(us, _mm_movelh_ps(uv01, uv23));
    _mm_store_ps(vs, _mm_movehl_ps(uv23, uv01));
    _mm_store_ps(qs, _mm_movelh_ps(q01, q23));
    alignas(16) float next[4];
    _mm_store_ps(next, x);
    u = next[0];
    v = next[1];
    q = next[2];
#else
    for (int k = 0; k < 4; ++k) {
        us[k] = u;
        vs[k] = v;
        qs[k] = q;
        u += du;
        v += dv;
        q += dq;
    }
#endif
}

}  // namespace mirvak::raster_numbers
