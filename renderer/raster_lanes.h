// The rasterisers' pixel groups, one set of kernels per instruction set:
// the texel positions (the per-pixel divisions), the bilinear filter and the
// shade multiply of four (SSE2) or eight (AVX2, AVX-512) pixels at a time,
// and the depth test and writes of a group. The triangle walk
// (renderer/raster_walk.h) is written once over a Lanes type: Sse2Lanes,
// Avx2Lanes or Avx512Lanes.
//
// Every kernel gives each pixel the very numbers the one-pixel path gives it
// (raster_numbers.h): packed IEEE divisions are the scalar ones lane by lane,
// the filters form the same integers regrouped, the shade multiply is the
// same 16-bit product. So a span drawn in groups of any width, or one pixel
// at a time, writes the same pixels.
//
// The AVX2 and AVX-512 kernels carry their instruction set as a function
// attribute, so the rest of the program runs on any x86-64; they are reached
// only through the walk's per-level roots (rowsAvx2, rowsAvx512), which carry
// it too and take the whole row loop inline.
#pragma once

#include <climits>
#include <cstdint>

#include "renderer/raster_numbers.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define MIRVAK_VECTOR_LEVELS 1
#include <immintrin.h>
#else
#define MIRVAK_VECTOR_LEVELS 0
#endif

namespace mirvak::raster_lanes {

using namespace raster_numbers;

// ---- What every level shares ------------------------------------------------------

// How a triangle's pixels are shaded: not at all, by one shade for the whole
// triangle (textured only; a flat one takes it as its colour), or by shades
// stepped across it, one channel (grey, from white light) or three.
enum class Shading : std::uint8_t { kNone, kConstant, kGrey, kColour };

// How a pixel that passes the depth test is written.
enum class Blend : std::uint8_t {
    kOpaque,        // pixel and depth
    kDissolve,      // blended over the frame by the dissolve's share, no depth
    kAdd,           // flat additive: four bytes added with saturation, depth written
    kAddDissolve,   // the same with the colour already scaled by the dissolve, no depth
    kLight,         // textured additive: three bytes added, alpha 0, no depth
    kLightDissolve  // the same with the texel scaled by the dissolve first
};

// One rasteriser variant, settled once per list (and per lit triangle for its
// shading): one instantiation each, no per-pixel branch.
template <bool kTexturedIn, bool kBilinearIn, Shading kShadingIn, Blend kBlendIn>
struct Look {
    static constexpr bool kTextured = kTexturedIn;
    static constexpr bool kBilinear = kTexturedIn && kBilinearIn;
    static constexpr Shading kShading = kShadingIn;
    static constexpr Blend kBlend = kBlendIn;
    // 16.16 shade channels stepped along the edges and spans.
    static constexpr int kChannels = kShadingIn == Shading::kColour ? 3 : kShadingIn == Shading::kGrey ? 1 : 0;
};

// What a span's pixels are made of, copied out of the triangle into the row
// loop's locals: the frame's stores could otherwise alias the triangle's
// fields and force them to be read again for every pixel.
struct Paint {
    Sampler sampler;
    std::uint32_t colour;    // flat: 0xFF000000 | RGB
    std::uint32_t keep;      // dissolve: the frame's share in 256ths
    std::uint32_t shade[3];  // Shading::kConstant: red, green, blue 0..255
};

inline Paint paintOf(const RasterTriangle& t) {
    return Paint{{t.texels, t.width, t.wrapU, t.wrapV, t.periodU, t.periodV},
                 t.colour,
                 t.keep,
                 {t.shade[0], t.shade[1], t.shade[2]}};
}

// One row's span: pixels [x, end) of the row whose frame and depth entries
// begin at frame and depth; pixel x has depth z (16.16), u, v, q and shades s
// (16.16, the channels the look steps), each stepping by its d per pixel.
struct Span {
    std::uint32_t* frame;
    std::uint32_t* depth;
    std::int64_t x, end, z, dz;
    Uvq at, step;  // u, v, q and their steps
    std::int32_t s[3], ds[3];
};

// The one place a pixel is written, per blend mode: pixel x of the row, which
// passed the depth test with depth zz.
template <Blend kBlend>
[[gnu::always_inline]] inline void put(std::uint32_t* frame, std::uint32_t* depth, std::int64_t x, std::uint32_t zz,
                                       std::uint32_t pixel, std::uint32_t keep) {
    if constexpr (kBlend == Blend::kOpaque) {
        frame[x] = pixel;
        depth[x] = zz;
    } else if constexpr (kBlend == Blend::kDissolve) {
        frame[x] = blendPixel(pixel, frame[x], keep);  // shows what lies behind: no depth
    } else if constexpr (kBlend == Blend::kAdd) {
        frame[x] = addSaturated(frame[x], pixel);  // alpha saturates to 255
        depth[x] = zz;
    } else if constexpr (kBlend == Blend::kAddDissolve) {
        frame[x] = addSaturated(frame[x], pixel);
    } else if constexpr (kBlend == Blend::kLight) {
        // Added light hides nothing behind it, so its depth is not written.
        frame[x] = addSaturated(frame[x], pixel) & 0x00FFFFFFu;
    } else {
        frame[x] = addSaturated(frame[x], scalePixel(pixel, 256 - keep)) & 0x00FFFFFFu;
    }
}

// The pixel a look draws at the span's current position: from its texel
// (textured) or colour and shades (flat).
template <class L>
[[gnu::always_inline]] inline std::uint32_t pixelOf(const Paint& p, const Span& s, std::uint32_t texel) {
    if constexpr (!L::kTextured) {
        if constexpr (L::kShading == Shading::kGrey) {
            return 0xFF000000u | std::uint32_t(s.s[0] >> 16) * 0x010101u;
        } else if constexpr (L::kShading == Shading::kColour) {
            return 0xFF000000u | std::uint32_t(s.s[0] >> 16) << 16 | std::uint32_t(s.s[1] >> 16) << 8 |
                   std::uint32_t(s.s[2] >> 16);
        } else {
            return p.colour;
        }
    } else if constexpr (L::kShading == Shading::kConstant) {
        return shadeTexel(texel, p.shade[0], p.shade[1], p.shade[2]);
    } else if constexpr (L::kShading == Shading::kGrey) {
        const std::uint32_t g = std::uint32_t(s.s[0] >> 16);
        return shadeTexel(texel, g, g, g);
    } else if constexpr (L::kShading == Shading::kColour) {
        return shadeTexel(texel, std::uint32_t(s.s[0] >> 16), std::uint32_t(s.s[1] >> 16),
                          std::uint32_t(s.s[2] >> 16));
    } else {
        return texel;
    }
}

// A group's pixels (already textured and shaded) written lane by lane: those
// of the first count whose bit is set in seen passed the depth test.
template <class L>
[[gnu::always_inline]] inline void putLanes(const Paint& p, const Span& s, unsigned seen, const std::uint32_t* pixels,
                                            int count) {
    std::int64_t z = s.z;
    for (int k = 0; k < count; ++k, z += s.dz) {
        if (seen >> k & 1u) put<L::kBlend>(s.frame, s.depth, s.x + k, std::uint32_t(z), pixels[k], p.keep);
    }
}

// The depth test of a group's first count pixels, one by one: bit k set when
// pixel k passes (unsigned; on equal depth the later triangle wins).
[[gnu::always_inline]] inline unsigned seenOneByOne(const Span& s, int count) {
    unsigned seen = 0;
    std::int64_t z = s.z;
    for (int k = 0; k < count; ++k, z += s.dz) seen |= unsigned(s.depth[s.x + k] >= std::uint32_t(z)) << k;
    return seen;
}

// Nearest texels of the lanes set in seen (the others 0).
template <int kWidth>
[[gnu::always_inline]] inline void nearestLanes(const Sampler& t, const std::int32_t* a, const std::int32_t* b,
                                                unsigned seen, std::uint32_t* out) {
    for (int k = 0; k < kWidth; ++k) out[k] = seen >> k & 1u ? texelFetch<false>(t, a[k], b[k]) : 0u;
}

// A group's u, v, q and texel positions, lane by lane, aligned for whole-vector
// loads and stores.
struct Lanes8 {
    alignas(32) float us[8], vs[8], qs[8];
    alignas(32) std::int32_t a[8], b[8];
};

// Lanes of bilinear positions a, b (count of them) outside the periods,
// wrapped into them one by one.
inline void wrapLanes(std::int32_t* a, std::int32_t* b, int count, int periodU, int periodV) {
    for (int k = 0; k < count; ++k) {
        if (a[k] < 0 || a[k] >= periodU) a[k] = wrapPeriod(a[k], periodU);
        if (b[k] < 0 || b[k] >= periodV) b[k] = wrapPeriod(b[k], periodV);
    }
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


// u, v and q of four pixels one after the other into us, vs and qs (aligned
// to 16 bytes), each moved on past the fourth: the sums the pixels see one at
// a time. u, v and q step side by side in one vector, each lane's sums the
// scalar ones, and go out as whole vectors: the packed loads that read them
// next then take them straight from the stores, where twelve scalar stores
// would hold those loads up until the stores had reached the cache.
[[gnu::always_inline]] inline void stepFour(Uvq& at, Uvq by, float* us, float* vs, float* qs) {
#if defined(__SSE2__)
    const __m128 step = by.lanes;
    __m128 x = at.lanes;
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
    at.lanes = x;
#else
    for (int k = 0; k < 4; ++k) {
        us[k] = at.u();
        vs[k] = at.v();
        qs[k] = at.q();
        at = at + by;
    }
#endif
}

#if defined(__SSE2__)
// Four pixels' shade multipliers in 16-bit lanes, pixels 0 and 1 in m01 and 2
// and 3 in m23, each blue + 1, green + 1, red + 1, 256 (alpha kept), from
// 32-bit lanes of the shades' whole parts.
[[gnu::always_inline]] inline void shadeWeights(__m128i r, __m128i g, __m128i b, __m128i& m01, __m128i& m23) {
    const __m128i one = _mm_set1_epi32(1);
    const __m128i bg = _mm_or_si128(_mm_add_epi32(b, one), _mm_slli_epi32(_mm_add_epi32(g, one), 16));
    const __m128i ra = _mm_or_si128(_mm_add_epi32(r, one), _mm_set1_epi32(256 << 16));
    m01 = _mm_unpacklo_epi32(bg, ra);
    m23 = _mm_unpackhi_epi32(bg, ra);
}

// Four texels' bytes times their multipliers / 256: shadeTexel's products.
[[gnu::always_inline]] inline __m128i shadeFour(__m128i texels, __m128i m01, __m128i m23) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(texels, zero), m01), 8);
    const __m128i high = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(texels, zero), m23), 8);
    return _mm_packus_epi16(low, high);
}

// A stepped shade channel's whole parts for four pixels from s on by ds.
[[gnu::always_inline]] inline __m128i shadeSteps4(std::int32_t s, std::int32_t ds) {
    const __m128i at = _mm_add_epi32(_mm_set1_epi32(s), _mm_setr_epi32(0, ds, ds + ds, ds + ds + ds));
    return _mm_srli_epi32(at, 16);
}

// The shade multiply of a look for four pixels from the span's position on.
template <class L>
[[gnu::always_inline]] inline __m128i shadeGroup4(__m128i texels, const Paint& p, const Span& s) {
    __m128i r, g, b;
    if constexpr (L::kShading == Shading::kConstant) {
        r = _mm_set1_epi32(std::int32_t(p.shade[0]));
        g = _mm_set1_epi32(std::int32_t(p.shade[1]));
        b = _mm_set1_epi32(std::int32_t(p.shade[2]));
    } else if constexpr (L::kShading == Shading::kGrey) {
        r = g = b = shadeSteps4(s.s[0], s.ds[0]);
    } else {
        r = shadeSteps4(s.s[0], s.ds[0]);
        g = shadeSteps4(s.s[1], s.ds[1]);
        b = shadeSteps4(s.s[2], s.ds[2]);
    }
    __m128i m01, m23;
    shadeWeights(r, g, b, m01, m23);
    return shadeFour(texels, m01, m23);
}

// Four pixels at a time: every x86-64 processor.
struct Sse2Lanes {
    static constexpr SimdLevel kLevel = SimdLevel::kSse2;
    static constexpr int kWidth = 4;
    using Group = Lanes8;
    // A last group of three bilinear pixels is drawn as one (its fourth lane
    // computed and dropped); one or two left over are cheaper one at a time.
    template <class L>
    static constexpr int kFewest = L::kBilinear ? 3 : 4;

    static void step(Span& s, Group& g) { stepFour(s.at, s.step, g.us, g.vs, g.qs); }
    static unsigned seen(const Span& s, int count, Group&) { return seenOneByOne(s, count); }
    template <class L>
    static void draw(const Paint& p, const Span& s, Group& g, unsigned seen, int count) {
        texelPositions4<L::kBilinear>(g.us, g.vs, g.qs, g.a, g.b);
        __m128i texels;
        if constexpr (L::kBilinear) {
            const Sampler& t = p.sampler;
            texels = bilinearFour(t.texels, t.width, t.wrapV, t.periodU, t.periodV, g.a, g.b);
        } else {
            alignas(16) std::uint32_t fetched[4];
            nearestLanes<4>(p.sampler, g.a, g.b, seen, fetched);
            texels = _mm_load_si128(reinterpret_cast<const __m128i*>(fetched));
        }
        if constexpr (L::kShading != Shading::kNone) texels = shadeGroup4<L>(texels, p, s);
        alignas(16) std::uint32_t pixels[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(pixels), texels);
        putLanes<L>(p, s, seen, pixels, count);
    }
    template <bool kBilinear>
    static std::uint32_t texel(const Sampler& t, Uvq at) {
        return texelAt<kBilinear>(t, at);
    }
};
#else
// Without SSE2: one pixel at a time.
struct Sse2Lanes {
    static constexpr SimdLevel kLevel = SimdLevel::kSse2;
    static constexpr int kWidth = 1;
    struct Group {};
    template <class L>
    static constexpr int kFewest = INT_MAX;
    static void step(Span&, Group&) {}
    static unsigned seen(const Span&, int, Group&) { return 0; }
    template <class L>
    static void draw(const Paint&, const Span&, Group&, unsigned, int) {}
    template <bool kBilinear>
    static std::uint32_t texel(const Sampler& t, Uvq at) {
        return texelAt<kBilinear>(t, at);
    }
};
#endif

#if MIRVAK_VECTOR_LEVELS
// filterFour's rows for eight pixels: pixels 0 and 1 (or 2 and 3) in the low
// 128 bits, 4 and 5 (or 6 and 7) in the high; each half the very operations
// of filterFour's.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i filterRows8(__m256i a, __m256i b, __m256i c, __m256i d,
                                                                       __m256i wx, __m256i wy) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(256);
    const __m256i ones = _mm256_cmpeq_epi16(zero, zero);
    const __m256i vx = _mm256_sub_epi16(full, wx), vy = _mm256_sub_epi16(full, wy);
    const __m256i top = _mm256_add_epi16(_mm256_mullo_epi16(a, vx), _mm256_mullo_epi16(b, wx));
    const __m256i bottom = _mm256_add_epi16(_mm256_mullo_epi16(c, vx), _mm256_mullo_epi16(d, wx));
    const __m256i low0 = _mm256_mullo_epi16(top, vy), high0 = _mm256_mulhi_epu16(top, vy);
    const __m256i low1 = _mm256_mullo_epi16(bottom, wy), high1 = _mm256_mulhi_epu16(bottom, wy);
    const __m256i noCarry = _mm256_cmpeq_epi16(_mm256_subs_epu16(low1, _mm256_xor_si256(low0, ones)), zero);
    return _mm256_add_epi16(_mm256_add_epi16(high0, high1), _mm256_add_epi16(noCarry, _mm256_set1_epi16(1)));
}

// filterFour of eight positions already inside the periods.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i filterEight(const std::uint32_t* texels, int width, int hm,
                                                                       __m256i su, __m256i sv) {
    const __m256i column = _mm256_srai_epi32(su, 8), line = _mm256_srai_epi32(sv, 8);
    __m128i low[4], high[4];  // pixels 0–3 and 4–7: lefts above, rights above, lefts below, rights below
    // Away from the last column (whose right neighbour is the row's first
    // texel) every corner pair is one load at an index worked out for all
    // eight at once; an index of the texture fits in 32 bits when its size does.
    const bool pairs = std::int64_t(width) * (std::int64_t(hm) + 1) <= INT32_MAX &&
                       _mm256_movemask_epi8(_mm256_cmpeq_epi32(column, _mm256_set1_epi32(width - 1))) == 0;
    if (pairs) {
        const __m256i above = _mm256_add_epi32(_mm256_mullo_epi32(line, _mm256_set1_epi32(width)), column);
        // The row below the last row is the first.
        const __m256i wraps = _mm256_cmpgt_epi32(line, _mm256_set1_epi32(hm - 1));
        const __m256i next = _mm256_add_epi32(above, _mm256_set1_epi32(width));
        const __m256i below = _mm256_blendv_epi8(next, column, wraps);
        alignas(32) std::int32_t up[8], down[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(up), above);
        _mm256_store_si256(reinterpret_cast<__m256i*>(down), below);
        __m128i upper[8], lower[8];
        for (int k = 0; k < 8; ++k) {
            upper[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + up[k]));
            lower[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + down[k]));
        }
        cornersOfPairs(upper, lower, low[0], low[1], low[2], low[3]);
        cornersOfPairs(upper + 4, lower + 4, high[0], high[1], high[2], high[3]);
    } else {
        alignas(32) std::int32_t xs[8], ys[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(xs), column);
        _mm256_store_si256(reinterpret_cast<__m256i*>(ys), line);
        cornersFour(texels, width, hm, xs, ys, low[0], low[1], low[2], low[3]);
        cornersFour(texels, width, hm, xs + 4, ys + 4, high[0], high[1], high[2], high[3]);
    }
    const __m256i t00 = _mm256_set_m128i(high[0], low[0]);
    const __m256i t10 = _mm256_set_m128i(high[1], low[1]);
    const __m256i t01 = _mm256_set_m128i(high[2], low[2]);
    const __m256i t11 = _mm256_set_m128i(high[3], low[3]);
    const __m256i byte = _mm256_set1_epi32(255);
    __m256i fx = _mm256_and_si256(su, byte), fy = _mm256_and_si256(sv, byte);
    fx = _mm256_packs_epi32(fx, fx);
    fy = _mm256_packs_epi32(fy, fy);
    fx = _mm256_unpacklo_epi16(fx, fx);
    fy = _mm256_unpacklo_epi16(fy, fy);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i first = filterRows8(_mm256_unpacklo_epi8(t00, zero), _mm256_unpacklo_epi8(t10, zero),
                                      _mm256_unpacklo_epi8(t01, zero), _mm256_unpacklo_epi8(t11, zero),
                                      _mm256_unpacklo_epi32(fx, fx), _mm256_unpacklo_epi32(fy, fy));
    const __m256i second = filterRows8(_mm256_unpackhi_epi8(t00, zero), _mm256_unpackhi_epi8(t10, zero),
                                       _mm256_unpackhi_epi8(t01, zero), _mm256_unpackhi_epi8(t11, zero),
                                       _mm256_unpackhi_epi32(fx, fx), _mm256_unpackhi_epi32(fy, fy));
    return _mm256_and_si256(_mm256_packus_epi16(first, second), _mm256_set1_epi32(0x00FFFFFF));
}

// bilinearFour for eight pixels: lanes outside a period wrapped one by one first.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i bilinearEight(const std::uint32_t* texels, int width, int hm,
                                                                         int periodU, int periodV, std::int32_t* a,
                                                                         std::int32_t* b) {
    __m256i su = _mm256_load_si256(reinterpret_cast<const __m256i*>(a));
    __m256i sv = _mm256_load_si256(reinterpret_cast<const __m256i*>(b));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i outside = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpgt_epi32(zero, su), _mm256_cmpgt_epi32(su, _mm256_set1_epi32(periodU - 1))),
        _mm256_or_si256(_mm256_cmpgt_epi32(zero, sv), _mm256_cmpgt_epi32(sv, _mm256_set1_epi32(periodV - 1))));
    if (_mm256_movemask_epi8(outside) != 0) {
        wrapLanes(a, b, 8, periodU, periodV);
        su = _mm256_load_si256(reinterpret_cast<const __m256i*>(a));
        sv = _mm256_load_si256(reinterpret_cast<const __m256i*>(b));
    }
    return filterEight(texels, width, hm, su, sv);
}

// stepFour for eight pixels, into us, vs and qs aligned to 32 bytes: whole
// 256-bit stores, for the 256-bit loads that read them next.
[[gnu::target("avx2"), gnu::always_inline]] inline void stepEight(Uvq& at, Uvq by, float* us, float* vs,
                                                                  float* qs) {
    const __m128 step = by.lanes;
    __m128 p[8];
    __m128 x = at.lanes;
    for (int k = 0; k < 8; ++k) {
        p[k] = x;
        x = _mm_add_ps(x, step);
    }
    // Pixels k and k + 4 side by side, then stepFour's rearrangement in both halves.
    const __m256 p04 = _mm256_set_m128(p[4], p[0]), p15 = _mm256_set_m128(p[5], p[1]);
    const __m256 p26 = _mm256_set_m128(p[6], p[2]), p37 = _mm256_set_m128(p[7], p[3]);
    const __m256 uv01 = _mm256_unpacklo_ps(p04, p15), uv23 = _mm256_unpacklo_ps(p26, p37);
    const __m256 q01 = _mm256_unpackhi_ps(p04, p15), q23 = _mm256_unpackhi_ps(p26, p37);
    _mm256_store_ps(us, _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(uv01), _mm256_castps_pd(uv23))));
    _mm256_store_ps(vs, _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(uv01), _mm256_castps_pd(uv23))));
    _mm256_store_ps(qs, _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(q01), _mm256_castps_pd(q23))));
    at.lanes = x;
}

// texelPositions4 for eight pixels: the packed quotients are the scalar ones;
// doubtful lanes again one by one.
template <bool kBilinear>
[[gnu::target("avx2"), gnu::always_inline]] inline void texelPositions8(const float* us, const float* vs,
                                                                        const float* qs, std::int32_t* a,
                                                                        std::int32_t* b) {
    const __m256 q = _mm256_load_ps(qs);
    __m256 u = _mm256_load_ps(us), v = _mm256_load_ps(vs);
    if constexpr (kBilinear) {
        u = _mm256_mul_ps(u, _mm256_set1_ps(256.0f));
        v = _mm256_mul_ps(v, _mm256_set1_ps(256.0f));
    }
    const __m256i ia = _mm256_cvttps_epi32(_mm256_div_ps(u, q));
    const __m256i ib = _mm256_cvttps_epi32(_mm256_div_ps(v, q));
    _mm256_store_si256(reinterpret_cast<__m256i*>(a), ia);
    _mm256_store_si256(reinterpret_cast<__m256i*>(b), ib);
    const __m256i sentinel = _mm256_set1_epi32(INT_MIN);
    const int doubtful =
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi32(ia, sentinel), _mm256_cmpeq_epi32(ib, sentinel))) |
        _mm256_movemask_ps(_mm256_cmp_ps(q, _mm256_setzero_ps(), _CMP_EQ_OQ));
    if (doubtful != 0) {
        for (int k = 0; k < 8; ++k) texelPosition<kBilinear>(us[k], vs[k], qs[k], a[k], b[k]);
    }
}

// filterOne with one multiply-add per row of corners: each channel's left and
// right texel side by side in 16 bits, weighed by 256 − fx and fx, then the
// rows by top·256 + (bottom − top)·fy, the same integer as filterOne's sum;
// bits 16 to 23 of it are the channel.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t filterOneWide(const std::uint32_t* texels,
                                                                               int width, int hm, int su,
                                                                               int sv) {
    const int x = su >> 8, y = sv >> 8;
    const std::int64_t row = std::int64_t(y) * width, below = y >= hm ? 0 : row + width;
    __m128i above, under;  // a texel and its right neighbour in the low 64 bits
    if (x < width - 1) {
        above = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + row + x));
        under = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + below + x));
    } else {
        above = _mm_setr_epi32(std::int32_t(texels[row + x]), std::int32_t(texels[row]), 0, 0);
        under = _mm_setr_epi32(std::int32_t(texels[below + x]), std::int32_t(texels[below]), 0, 0);
    }
    const __m128i both = _mm_unpacklo_epi64(above, under);
    const __m128i across = _mm_set1_epi32((256 - (su & 255)) | (su & 255) << 16);
    // Each channel's left and right texel side by side, widened to 16 bits.
    const __m128i upper =
        _mm_shuffle_epi8(both, _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1));
    const __m128i lower =
        _mm_shuffle_epi8(both, _mm_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1));
    const __m128i top = _mm_madd_epi16(upper, across), bottom = _mm_madd_epi16(lower, across);
    const __m128i sum = _mm_add_epi32(_mm_slli_epi32(top, 8),
                                      _mm_mullo_epi32(_mm_sub_epi32(bottom, top), _mm_set1_epi32(sv & 255)));
    const __m128i channels =
        _mm_shuffle_epi8(sum, _mm_setr_epi8(2, 6, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    return std::uint32_t(_mm_cvtsi128_si32(channels));
}

// shadeGroup4 for eight pixels: pixels 0–3 in the low 128 bits, 4–7 in the
// high, each half the very operations of the four-pixel multiply.
// A stepped shade channel's whole parts for eight pixels from s on by ds.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i shadeSteps8(std::int32_t s, std::int32_t ds) {
    const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_set1_epi32(s), _mm256_mullo_epi32(k, _mm256_set1_epi32(ds))), 16);
}

// shadeGroup4 for eight pixels: pixels 0–3 in the low 128 bits, 4–7 in the
// high, each half the very operations of the four-pixel multiply.
template <class L>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i shadeGroup8(__m256i texels, const Paint& p,
                                                                       const Span& s) {
    __m256i r, g, b;
    if constexpr (L::kShading == Shading::kConstant) {
        r = _mm256_set1_epi32(std::int32_t(p.shade[0]));
        g = _mm256_set1_epi32(std::int32_t(p.shade[1]));
        b = _mm256_set1_epi32(std::int32_t(p.shade[2]));
    } else if constexpr (L::kShading == Shading::kGrey) {
        r = g = b = shadeSteps8(s.s[0], s.ds[0]);
    } else {
        r = shadeSteps8(s.s[0], s.ds[0]);
        g = shadeSteps8(s.s[1], s.ds[1]);
        b = shadeSteps8(s.s[2], s.ds[2]);
    }
    const __m256i one = _mm256_set1_epi32(1), zero = _mm256_setzero_si256();
    const __m256i bg = _mm256_or_si256(_mm256_add_epi32(b, one), _mm256_slli_epi32(_mm256_add_epi32(g, one), 16));
    const __m256i ra = _mm256_or_si256(_mm256_add_epi32(r, one), _mm256_set1_epi32(256 << 16));
    const __m256i low =
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(texels, zero), _mm256_unpacklo_epi32(bg, ra)), 8);
    const __m256i high =
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(texels, zero), _mm256_unpackhi_epi32(bg, ra)), 8);
    return _mm256_packus_epi16(low, high);
}

// Pixel k's depth of a group, the low 32 bits of z + k·dz, as wrapping 32-bit
// lanes give it (truncation to 32 bits commutes with the sums).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i depthLanes(const Span& s) {
    const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_add_epi32(_mm256_set1_epi32(std::int32_t(std::uint32_t(s.z))),
                            _mm256_mullo_epi32(k, _mm256_set1_epi32(std::int32_t(std::uint32_t(s.dz)))));
}

// A group's nearest texels, those seen only (the others 0).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i nearestEight(const Sampler& t, const Lanes8& g,
                                                                        unsigned seen) {
    alignas(32) std::uint32_t fetched[8];
    nearestLanes<8>(t, g.a, g.b, seen, fetched);
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(fetched));
}

// One bilinear pixel by filterOneWide.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t bilinearOneWide(const Sampler& t, Uvq at) {
    int a, b;
    wrappedPosition<true>(t, at, a, b);
    return filterOneWide(t.texels, t.width, t.wrapV, a, b);
}

// Eight pixels at a time: processors with AVX2.
struct Avx2Lanes {
    static constexpr SimdLevel kLevel = SimdLevel::kAvx2;
    static constexpr int kWidth = 8;
    using Group = Lanes8;
    // Only whole groups: the pixels after them go one by one.
    template <class L>
    static constexpr int kFewest = 8;

    [[gnu::target("avx2")]] static inline void step(Span& s, Group& g) {
        stepEight(s.at, s.step, g.us, g.vs, g.qs);
    }
    // A whole group's depths in one compare: stored ≥ z where the unsigned
    // maximum of the two is the stored one.
    [[gnu::target("avx2")]] static inline unsigned seen(const Span& s, int, Group&) {
        const __m256i stored = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.depth + s.x));
        const __m256i passed = _mm256_cmpeq_epi32(_mm256_max_epu32(stored, depthLanes(s)), stored);
        return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(passed)));
    }
    template <class L>
    [[gnu::target("avx2")]] static inline void draw(const Paint& p, const Span& s, Group& g, unsigned seen,
                                                    int count) {
        const Sampler& t = p.sampler;
        texelPositions8<L::kBilinear>(g.us, g.vs, g.qs, g.a, g.b);
        __m256i texels;
        if constexpr (L::kBilinear) {
            texels = bilinearEight(t.texels, t.width, t.wrapV, t.periodU, t.periodV, g.a, g.b);
        } else {
            texels = nearestEight(t, g, seen);
        }
        if constexpr (L::kShading != Shading::kNone) texels = shadeGroup8<L>(texels, p, s);
        alignas(32) std::uint32_t pixels[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(pixels), texels);
        putLanes<L>(p, s, seen, pixels, count);
    }
    template <bool kBilinear>
    [[gnu::target("avx2")]] static inline std::uint32_t texel(const Sampler& t, Uvq at) {
        if constexpr (kBilinear) return bilinearOneWide(t, at);
        else return texelAt<false>(t, at);
    }
};

// The AVX-512 filter of the masked spans: filterFour's integers, fewer steps.
// Each row's two corners are weighed by one multiply-add per channel
// ((256 − fx)·left + fx·right, 16-bit products summed in 32 bits), and the rows
// by top·256 + (bottom − top)·fy, the same integer as top·(256 − fy) +
// bottom·fy; bits 16 to 23 of it are the channel.
//
// GCC 12's AVX-512 headers start some results from a deliberately undefined
// register and then warn that it is uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define MIRVAK_MASKED_TARGET gnu::target("avx2,avx512f,avx512vl,avx512bw")

// Four texel pairs, the texel at each index and its right neighbour, in the
// four 64-bit lanes.
[[MIRVAK_MASKED_TARGET, gnu::always_inline]] inline __m256i pairsAt(const std::uint32_t* texels,
                                                                    const std::int32_t* at) {
    const auto pair = [&](int k) __attribute__((always_inline)) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + at[k]));
    };
    return _mm256_set_m128i(_mm_unpacklo_epi64(pair(2), pair(3)), _mm_unpacklo_epi64(pair(0), pair(1)));
}

// The texel pairs above and below of eight pixels at columns xs and rows ys,
// one by one: the right neighbour in the last column is the row's first texel,
// the row below the last row is the first.
inline void pairsOneByOne(const std::uint32_t* texels, int width, int hm, const std::int32_t* xs,
                          const std::int32_t* ys, std::uint32_t* up, std::uint32_t* down) {
    for (int k = 0; k < 8; ++k) {
        const std::int64_t row = std::int64_t(ys[k]) * width, next = ys[k] >= hm ? 0 : row + width;
        const std::int64_t right = xs[k] < width - 1 ? xs[k] + 1 : 0;
        up[2 * k] = texels[row + xs[k]];
        up[2 * k + 1] = texels[row + right];
        down[2 * k] = texels[next + xs[k]];
        down[2 * k + 1] = texels[next + right];
    }
}

// Four pixels' filters from their texel pairs above and below; across holds
// each pixel's 256 − fx and fx in 16 bits, down its fy. Alpha not cleared.
[[MIRVAK_MASKED_TARGET, gnu::always_inline]] inline __m128i weighFour(__m256i upper, __m256i lower,
                                                                      __m128i across, __m128i down) {
    // Each channel's left and right texel side by side, widened to 16 bits.
    const __m256i order =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
    const __m512i above = _mm512_cvtepu8_epi16(_mm256_shuffle_epi8(upper, order));
    const __m512i below = _mm512_cvtepu8_epi16(_mm256_shuffle_epi8(lower, order));
    const __m512i lanes = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    const __m512i wx = _mm512_permutexvar_epi32(lanes, _mm512_castsi128_si512(across));
    const __m512i wy = _mm512_permutexvar_epi32(lanes, _mm512_castsi128_si512(down));
    const __m512i top = _mm512_madd_epi16(above, wx), bottom = _mm512_madd_epi16(below, wx);
    const __m512i sum =
        _mm512_add_epi32(_mm512_slli_epi32(top, 8), _mm512_mullo_epi32(_mm512_sub_epi32(bottom, top), wy));
    return _mm512_cvtepi32_epi8(_mm512_srli_epi32(sum, 16));
}

// Each pixel's 256 − fx and fx side by side in 16 bits.
[[MIRVAK_MASKED_TARGET, gnu::always_inline]] inline __m256i acrossWeights(__m256i su) {
    const __m256i fx = _mm256_and_si256(su, _mm256_set1_epi32(255));
    return _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(256), fx), _mm256_slli_epi32(fx, 16));
}

// filterEight by weighFour, pixels 0–3 and 4–7.
[[MIRVAK_MASKED_TARGET, gnu::always_inline]] inline __m256i filterMasked(const std::uint32_t* texels,
                                                                         int width, int hm, __m256i su,
                                                                         __m256i sv) {
    const __m256i column = _mm256_srai_epi32(su, 8), line = _mm256_srai_epi32(sv, 8);
    __m256i upper[2], lower[2];  // pixels 0–3 and 4–7
    // Away from the last column every pair is one load at an index worked out
    // for all eight at once; an index of the texture fits in 32 bits when its
    // size does.
    const bool pairs = std::int64_t(width) * (std::int64_t(hm) + 1) <= INT32_MAX &&
                       _mm256_cmpeq_epi32_mask(column, _mm256_set1_epi32(width - 1)) == 0;
    if (pairs) {
        const __m256i above = _mm256_add_epi32(_mm256_mullo_epi32(line, _mm256_set1_epi32(width)), column);
        // The row below the last row is the first.
        const __mmask8 lastRow = _mm256_cmpgt_epi32_mask(line, _mm256_set1_epi32(hm - 1));
        const __m256i below =
            _mm256_mask_blend_epi32(lastRow, _mm256_add_epi32(above, _mm256_set1_epi32(width)), column);
        alignas(32) std::int32_t up[8], down[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(up), above);
        _mm256_store_si256(reinterpret_cast<__m256i*>(down), below);
        for (int h = 0; h < 2; ++h) {
            upper[h] = pairsAt(texels, up + 4 * h);
            lower[h] = pairsAt(texels, down + 4 * h);
        }
    } else {
        alignas(32) std::int32_t xs[8], ys[8];
        alignas(32) std::uint32_t up[16], down[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(xs), column);
        _mm256_store_si256(reinterpret_cast<__m256i*>(ys), line);
        pairsOneByOne(texels, width, hm, xs, ys, up, down);
        for (int h = 0; h < 2; ++h) {
            upper[h] = _mm256_load_si256(reinterpret_cast<const __m256i*>(up + 8 * h));
            lower[h] = _mm256_load_si256(reinterpret_cast<const __m256i*>(down + 8 * h));
        }
    }
    const __m256i across = acrossWeights(su), down = _mm256_and_si256(sv, _mm256_set1_epi32(255));
    const __m128i low =
        weighFour(upper[0], lower[0], _mm256_castsi256_si128(across), _mm256_castsi256_si128(down));
    const __m128i high =
        weighFour(upper[1], lower[1], _mm256_extracti128_si256(across, 1), _mm256_extracti128_si256(down, 1));
    return _mm256_and_si256(_mm256_set_m128i(high, low), _mm256_set1_epi32(0x00FFFFFF));
}

// bilinearEight by filterMasked: positions a and b outside the periods are
// wrapped one by one first.
[[MIRVAK_MASKED_TARGET, gnu::always_inline]] inline __m256i bilinearMasked(const std::uint32_t* texels,
                                                                           int width, int hm, int periodU,
                                                                           int periodV, std::int32_t* a,
                                                                           std::int32_t* b) {
    __m256i su = _mm256_load_si256(reinterpret_cast<const __m256i*>(a));
    __m256i sv = _mm256_load_si256(reinterpret_cast<const __m256i*>(b));
    // Unsigned, so that below 0 is past the period too.
    const __mmask8 outside = _mm256_cmpge_epu32_mask(su, _mm256_set1_epi32(periodU)) |
                             _mm256_cmpge_epu32_mask(sv, _mm256_set1_epi32(periodV));
    if (outside != 0) {
        wrapLanes(a, b, 8, periodU, periodV);
        su = _mm256_load_si256(reinterpret_cast<const __m256i*>(a));
        sv = _mm256_load_si256(reinterpret_cast<const __m256i*>(b));
    }
    return filterMasked(texels, width, hm, su, sv);
}

// Eight pixels at a time with the depth test and opaque writes under a mask:
// processors with AVX-512 F, VL and BW. The steps and the one-pixel texels
// are AVX2's.
struct Avx512Lanes : Avx2Lanes {
    static constexpr SimdLevel kLevel = SimdLevel::kAvx512;
    // Groups while five or more pixels are left, the last with the lanes past
    // the span masked off (their depths are not even read); fewer, for which a
    // whole group would be mostly waste, one by one.
    template <class L>
    static constexpr int kFewest = 5;

    // A whole group's depths are read by a plain load: a masked one can wait on
    // the stores just made beside it.
    [[MIRVAK_MASKED_TARGET]] static inline unsigned seen(const Span& s, int count, Group&) {
        const __mmask8 in = count >= 8 ? __mmask8(0xFF) : __mmask8((1u << count) - 1u);
        const __m256i stored = count >= 8 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.depth + s.x))
                                          : _mm256_maskz_loadu_epi32(in, s.depth + s.x);
        return _mm256_mask_cmpge_epu32_mask(in, stored, depthLanes(s));
    }
    // Opaque pixels and their depths written under the depth test's mask, the
    // vector form of put<Blend::kOpaque>; other blends lane by lane.
    template <class L>
    [[MIRVAK_MASKED_TARGET]] static inline void draw(const Paint& p, const Span& s, Group& g, unsigned seen,
                                                     int count) {
        const Sampler& t = p.sampler;
        texelPositions8<L::kBilinear>(g.us, g.vs, g.qs, g.a, g.b);
        __m256i texels;
        if constexpr (L::kBilinear) {
            texels = bilinearMasked(t.texels, t.width, t.wrapV, t.periodU, t.periodV, g.a, g.b);
        } else {
            texels = nearestEight(t, g, seen);
        }
        if constexpr (L::kShading != Shading::kNone) texels = shadeGroup8<L>(texels, p, s);
        if constexpr (L::kBlend == Blend::kOpaque) {
            _mm256_mask_storeu_epi32(s.frame + s.x, __mmask8(seen), texels);
            _mm256_mask_storeu_epi32(s.depth + s.x, __mmask8(seen), depthLanes(s));
        } else {
            alignas(32) std::uint32_t pixels[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(pixels), texels);
            putLanes<L>(p, s, seen, pixels, count);
        }
    }
};
#pragma GCC diagnostic pop
#endif  // MIRVAK_VECTOR_LEVELS

}  // namespace mirvak::raster_lanes
