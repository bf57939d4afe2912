#include "renderer/raster.h"
#include "renderer/raster_numbers.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <utility>

// Eight-pixel bilinear spans, compiled for AVX2 function by function and
// chosen at run time: the rest of the program stays runnable on any x86-64.
#if defined(__x86_64__) && defined(__GNUC__)
#define MIRVAK_WIDE_SPANS 1
#include <immintrin.h>
#else
#define MIRVAK_WIDE_SPANS 0
#endif

namespace mirvak {

using namespace raster_numbers;

namespace {

// One edge of the traversal: where it stands on the current row and how far it
// moves per row. Only makeEdge makes one, setting every field: a triangle's
// two edges are not cleared first.
struct Edge {
    std::int64_t x;   // 16.16 pixel x
    std::int64_t z;   // 16.16 depth
    std::int64_t dx;
    std::int64_t dz;
    float u, v, q;     // u·q·(W − 1), v·q·(H − 1), q
    float du, dv, dq;
    float xSlope;  // float x per row, for choosing sides
};

template <bool kTextured>
[[gnu::always_inline]] inline Edge makeEdge(const RasterVertex& a, const RasterVertex& b) {
    Edge e;
    const float dy = b.y - a.y;
    e.xSlope = (b.x - a.x) / dy;
    e.x = fixedCoordinate(a.x);
    e.z = fixedDepth(a.depth);
    e.dx = fixedStep(e.xSlope);
    e.dz = fixedStep((b.depth - a.depth) / dy);
    if constexpr (kTextured) {
        e.u = a.u;
        e.v = a.v;
        e.q = a.q;
        e.du = (b.u - a.u) / dy;
        e.dv = (b.v - a.v) / dy;
        e.dq = (b.q - a.q) / dy;
    } else {
        e.u = e.v = e.q = e.du = e.dv = e.dq = 0.0f;
    }
    return e;
}

template <bool kTextured>
void stepEdge(Edge& e) {
    e.x += e.dx;
    e.z += e.dz;
    if constexpr (kTextured) {
        e.u += e.du;
        e.v += e.dv;
        e.q += e.dq;
    }
}

// Four byte-wise sums, each saturated at 255, in one 32-bit word: the low seven
// bits of every byte are added without crossing into the next byte, the top bit
// is put back by exclusive or, and a byte whose sum carried out is forced to 255.
std::uint32_t addSaturated(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t low = (a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu);
    const std::uint32_t top = (a ^ b) & 0x80808080u;
    const std::uint32_t carry = ((a & b) | (low & (a | b))) & 0x80808080u;
    return (low ^ top) | ((carry >> 7) * 0xFFu);
}

// One pixel: the depth test, then (only when it passes) the texel, fetched by
// texel(). The frame's and depth's rows are the span's locals: fields of the
// triangle could alias the stores and be read again for every pixel.
template <bool kTextured, bool kAdditive, bool kDissolve, class Texel>
[[gnu::always_inline]] inline void shadePixel(std::uint32_t* frame, std::uint32_t* depth, std::int64_t x,
                                              std::uint32_t zz, std::uint32_t colour, std::uint32_t keep,
                                              Texel texel) {
    if (depth[x] < zz) return;  // unsigned; on equal depth the later triangle wins
    if constexpr (!kTextured && !kAdditive) {
        if constexpr (!kDissolve) {
            frame[x] = colour;
            depth[x] = zz;
        } else {
            frame[x] = blendPixel(colour, frame[x], keep);  // shows what lies behind: no depth
        }
    } else if constexpr (!kTextured && kAdditive) {
        frame[x] = addSaturated(frame[x], colour);  // alpha saturates to 255
        if constexpr (!kDissolve) depth[x] = zz;
    } else if constexpr (kTextured && !kAdditive) {
        if constexpr (!kDissolve) {
            frame[x] = texel();
            depth[x] = zz;
        } else {
            frame[x] = blendPixel(texel(), frame[x], keep);
        }
    } else {
        // Added light hides nothing behind it, so its depth is not written.
        std::uint32_t light = texel();
        if constexpr (kDissolve) light = scalePixel(light, 256 - keep);
        frame[x] = addSaturated(frame[x], light) & 0x00FFFFFFu;
    }
}

// One row's span: pixels xs to xe − 1 with xs, xe the edges rounded to the
// nearest pixel (halves up), starting at the left edge's values, not at a pixel
// centre; those inside the drawable rectangle are [x, end), x with depth z and
// u, v, q.
struct Span {
    std::int64_t x, end, z, dz;
    float u, v, q, du, dv, dq;
};

// The span of a row between l and r; false when it has no pixels.
template <bool kTextured>
[[gnu::always_inline]] inline bool startSpan(const RasterTriangle& t, const Edge& l, const Edge& r, Span& s) {
    const std::int64_t xs = (l.x + 32768) >> 16;
    const std::int64_t xe = (r.x + 32768) >> 16;
    const std::int64_t n = xe - xs;
    if (n <= 0) return false;
    const std::int64_t zl = clampDepth(l.z);
    // Truncated toward zero: n steps never pass the right edge's depth.
    s.dz = (clampDepth(r.z) - zl) / n;
    s.u = s.v = s.q = s.du = s.dv = s.dq = 0.0f;
    if constexpr (kTextured) {
        s.u = l.u;
        s.v = l.v;
        s.q = l.q;
        s.du = (r.u - l.u) / float(n);
        s.dv = (r.v - l.v) / float(n);
        s.dq = (r.q - l.q) / float(n);
    }
    // A clipped list never reaches past the drawable rectangle; anything else is
    // cut here rather than written outside.
    s.x = std::max<std::int64_t>(xs, t.left);
    s.end = std::min<std::int64_t>(xe, t.right);
    const std::int64_t skipped = s.x - xs;
    s.z = zl + skipped * s.dz;
    if constexpr (kTextured) {
        if (skipped > 0) {
            s.u += s.du * float(skipped);
            s.v += s.dv * float(skipped);
            s.q += s.dq * float(skipped);
        }
    }
    return true;
}

// The span's pixels from x on, four at a time where textured, then one by one.
// kDissolve: the triangle blends into the frame (keep ≠ 0), settled once per
// list, so the loop carries no test for it.
template <bool kTextured, bool kAdditive, bool kBilinear, bool kDissolve>
[[gnu::always_inline]] inline void finishSpan(const Sampler& sampler, std::uint32_t* frame, std::uint32_t* depth,
                                              std::uint32_t colour, std::uint32_t keep, std::int64_t x,
                                              std::int64_t end, std::int64_t z, std::int64_t dz, float u, float v,
                                              float q, float du, float dv, float dq) {
    const auto shade = [&](std::int64_t at, std::uint32_t zz, auto texel) __attribute__((always_inline)) {
        shadePixel<kTextured, kAdditive, kDissolve>(frame, depth, at, zz, colour, keep, texel);
    };
#if defined(__SSE2__)
    if constexpr (kTextured) {
        // Four pixels at a time: u, v and q stepped one pixel after the other as
        // below, the divisions of all four made together. A last group of three
        // draws three; its fourth lane is computed and dropped.
        alignas(16) float us[4], vs[4], qs[4];
        alignas(16) std::int32_t as[4], bs[4];
        const auto drawGroup = [&](int count) __attribute__((always_inline)) {
            stepFour(u, v, q, du, dv, dq, us, vs, qs);
            if constexpr (kBilinear) {
                // Filtered four at once, but only when one of them is seen.
                std::int64_t zk = z;
                bool seen = false;
                for (int k = 0; k < count; ++k, zk += dz) seen |= depth[x + k] >= std::uint32_t(zk);
                if (seen) {
                    texelPositions4<kBilinear>(us, vs, qs, as, bs);
                    alignas(16) std::uint32_t filtered[4];
                    _mm_store_si128(reinterpret_cast<__m128i*>(filtered),
                                    bilinearFour(sampler.texels, sampler.width, sampler.wrapV, sampler.periodU,
                                                 sampler.periodV, as, bs));
                    for (int k = 0; k < count; ++k) {
                        shade(x + k, std::uint32_t(z), [&] { return filtered[k]; });
                        z += dz;
                    }
                } else {
                    z = zk;
                }
            } else {
                texelPositions4<kBilinear>(us, vs, qs, as, bs);
                for (int k = 0; k < count; ++k) {
                    shade(x + k, std::uint32_t(z), [&] { return texelFetch<kBilinear>(sampler, as[k], bs[k]); });
                    z += dz;
                }
            }
        };
        for (; end - x >= 4; x += 4) drawGroup(4);
        // One or two pixels left over are cheaper one at a time; three
        // bilinear ones cheaper together.
        if (kBilinear && end - x == 3) {
            drawGroup(3);
            return;
        }
    }
#endif
    for (; x < end; ++x) {
        shade(x, std::uint32_t(z), [&] { return texelAt<kBilinear>(sampler, u, v, q); });
        z += dz;  // step whether or not the pixel passed
        if constexpr (kTextured) {
            u += du;
            v += dv;
            q += dq;
        }
    }
}

#if MIRVAK_WIDE_SPANS
// The AVX2 code: each function carries the target itself, and calls only
// those that do too or plain inline helpers, so nothing compiled for AVX2 is
// reached unless wideBilinear said so.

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
#pragma GCC diagnostic pop

// stepFour for eight pixels, into us, vs and qs aligned to 32 bytes: whole
// 256-bit stores, for the 256-bit loads that read them next.
[[gnu::target("avx2"), gnu::always_inline]] inline void stepEight(float& u, float& v, float& q, float du,
                                                                  float dv, float dq, float* us, float* vs,
                                                                  float* qs) {
    const __m128 step = _mm_setr_ps(du, dv, dq, 0.0f);
    __m128 p[8];
    __m128 x = _mm_setr_ps(u, v, q, 0.0f);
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
    alignas(16) float next[4];
    _mm_store_ps(next, x);
    u = next[0];
    v = next[1];
    q = next[2];
}

// texelPositions4's bilinear positions for eight pixels: the packed quotients
// are the scalar ones; doubtful lanes again one by one.
[[gnu::target("avx2"), gnu::always_inline]] inline void texelPositions8(const float* us, const float* vs,
                                                                        const float* qs, std::int32_t* a,
                                                                        std::int32_t* b) {
    const __m256 scale = _mm256_set1_ps(256.0f);
    const __m256 q = _mm256_load_ps(qs);
    const __m256i ia = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_mul_ps(_mm256_load_ps(us), scale), q));
    const __m256i ib = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_mul_ps(_mm256_load_ps(vs), scale), q));
    _mm256_store_si256(reinterpret_cast<__m256i*>(a), ia);
    _mm256_store_si256(reinterpret_cast<__m256i*>(b), ib);
    const __m256i sentinel = _mm256_set1_epi32(INT_MIN);
    const int doubtful =
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi32(ia, sentinel), _mm256_cmpeq_epi32(ib, sentinel))) |
        _mm256_movemask_ps(_mm256_cmp_ps(q, _mm256_setzero_ps(), _CMP_EQ_OQ));
    if (doubtful != 0) {
        for (int k = 0; k < 8; ++k) texelPosition<true>(us[k], vs[k], qs[k], a[k], b[k]);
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

// An opaque bilinear span's pixels from x on, one by one, as finishSpan draws
// them, with filterOneWide: the last few of the wide spans, which in small
// triangles are most of their pixels.
[[gnu::target("avx2"), gnu::always_inline]] inline void finishOpaqueSpan(const Sampler& sampler,
                                                                        std::uint32_t* frame,
                                                                        std::uint32_t* depth, std::int64_t x,
                                                                        std::int64_t end, std::int64_t z,
                                                                        std::int64_t dz, float u, float v,
                                                                        float q, float du, float dv,
                                                                        float dq) {
    for (; x < end; ++x) {
        const std::uint32_t zz = std::uint32_t(z);
        if (depth[x] >= zz) {  // unsigned; on equal depth the later triangle wins
            int a, b;
            texelPosition<true>(u, v, q, a, b);
            wrapBilinear(sampler, a, b);
            frame[x] = filterOneWide(sampler.texels, sampler.width, sampler.wrapV, a, b);
            depth[x] = zz;
        }
        z += dz;  // step whether or not the pixel passed
        u += du;
        v += dv;
        q += dq;
    }
}

// An unlit bilinear span eight pixels at a time, then from where fewer than
// eight are left one by one (opaque) or as drawSpan. Pixel for pixel the same
// sums, quotients and filter as four at a time.
template <bool kAdditive, bool kDissolve>
[[gnu::target("avx2")]] void drawSpanWide(const RasterTriangle& t, const Edge& l, const Edge& r, std::int64_t row) {
    Span s;
    if (!startSpan<true>(t, l, r, s)) return;
    const Sampler sampler{t.texels, t.width, t.wrapU, t.wrapV, t.periodU, t.periodV};
    std::uint32_t* const frame = t.frame + row * t.framePitch;
    std::uint32_t* const depth = t.depth + row * t.depthPitch;
    const std::uint32_t colour = t.colour, keep = t.keep;
    std::int64_t x = s.x, z = s.z;
    float u = s.u, v = s.v, q = s.q;
    alignas(32) float us[8], vs[8], qs[8];
    alignas(32) std::int32_t as[8], bs[8];
    alignas(32) std::uint32_t filtered[8];
    for (; s.end - x >= 8; x += 8) {
        stepEight(u, v, q, s.du, s.dv, s.dq, us, vs, qs);
        // Filtered only when one of the eight is seen.
        std::int64_t zk = z;
        bool seen = false;
        for (int k = 0; k < 8; ++k, zk += s.dz) seen |= depth[x + k] >= std::uint32_t(zk);
        if (!seen) {
            z = zk;
            continue;
        }
        texelPositions8(us, vs, qs, as, bs);
        _mm256_store_si256(reinterpret_cast<__m256i*>(filtered),
                           bilinearEight(sampler.texels, sampler.width, sampler.wrapV, sampler.periodU,
                                         sampler.periodV, as, bs));
        for (int k = 0; k < 8; ++k) {
            shadePixel<true, kAdditive, kDissolve>(frame, depth, x + k, std::uint32_t(z), colour, keep,
                                                   [&] { return filtered[k]; });
            z += s.dz;
        }
    }
    if constexpr (!kAdditive && !kDissolve) {
        finishOpaqueSpan(sampler, frame, depth, x, s.end, z, s.dz, u, v, q, s.du, s.dv, s.dq);
        return;
    }
    finishSpan<true, kAdditive, true, kDissolve>(sampler, frame, depth, colour, keep, x, s.end, z, s.dz, u, v, q,
                                                 s.du, s.dv, s.dq);
}

[[gnu::target("avx2")]] void filterSamples8(const std::uint32_t* texels, int width, int hm, const std::int32_t* su,
                                            const std::int32_t* sv, std::uint32_t* out) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(su));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sv));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), filterEight(texels, width, hm, a, b));
}

[[MIRVAK_MASKED_TARGET]] void filterSamplesMasked8(const std::uint32_t* texels, int width, int hm,
                                                  const std::int32_t* su, const std::int32_t* sv,
                                                  std::uint32_t* out) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(su));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sv));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), filterMasked(texels, width, hm, a, b));
}

// An opaque bilinear span where the processor has AVX-512 (VL and BW): each
// group's depths tested in one compare, and its pixels and depths written
// under the mask of those that pass, the same pixels as drawSpanWide writes
// one by one. Pixel k's depth is the low 32 bits of z + k·dz, as wrapping
// 32-bit lanes give it. Groups of eight while five or more pixels are left,
// the last with the lanes past the span masked off (their depths are not even
// read); fewer, for which a whole group would be mostly waste, one by one.
[[MIRVAK_MASKED_TARGET]] void drawSpanMasked(const RasterTriangle& t, const Edge& l, const Edge& r,
                                             std::int64_t row) {
    constexpr std::int64_t kFewest = 5;
    Span s;
    if (!startSpan<true>(t, l, r, s)) return;
    const Sampler sampler{t.texels, t.width, t.wrapU, t.wrapV, t.periodU, t.periodV};
    std::uint32_t* const frame = t.frame + row * t.framePitch;
    std::uint32_t* const depth = t.depth + row * t.depthPitch;
    std::int64_t x = s.x, z = s.z;
    float u = s.u, v = s.v, q = s.q;
    alignas(32) float us[8], vs[8], qs[8];
    alignas(32) std::int32_t as[8], bs[8];
    const __m256i steps = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                             _mm256_set1_epi32(std::int32_t(std::uint32_t(s.dz))));
    for (std::int64_t left = s.end - x; left >= kFewest; left = s.end - x) {
        const __mmask8 in = left >= 8 ? __mmask8(0xFF) : __mmask8((1u << left) - 1u);
        stepEight(u, v, q, s.du, s.dv, s.dq, us, vs, qs);
        const __m256i zs = _mm256_add_epi32(_mm256_set1_epi32(std::int32_t(std::uint32_t(z))), steps);
        // Unsigned: on equal depth the later triangle wins. A whole group's
        // depths are read by a plain load: a masked one can wait on the stores
        // just made beside it.
        const __m256i stored = left >= 8 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(depth + x))
                                         : _mm256_maskz_loadu_epi32(in, depth + x);
        const __mmask8 seen = _mm256_mask_cmpge_epu32_mask(in, stored, zs);
        if (seen) {
            texelPositions8(us, vs, qs, as, bs);
            const __m256i texels = bilinearMasked(sampler.texels, sampler.width, sampler.wrapV,
                                                  sampler.periodU, sampler.periodV, as, bs);
            _mm256_mask_storeu_epi32(frame + x, seen, texels);
            _mm256_mask_storeu_epi32(depth + x, seen, zs);
        }
        if (left <= 8) return;
        x += 8;
        z += 8 * s.dz;
    }
    finishOpaqueSpan(sampler, frame, depth, x, s.end, z, s.dz, u, v, q, s.du, s.dv, s.dq);
}
#endif

template <bool kTextured, bool kAdditive, bool kBilinear, bool kDissolve>
[[gnu::always_inline]] inline void drawSpan(const RasterTriangle& t, const Edge& l, const Edge& r, std::int64_t row) {
    Span s;
    if (!startSpan<kTextured>(t, l, r, s)) return;
    const Sampler sampler{t.texels, t.width, t.wrapU, t.wrapV, t.periodU, t.periodV};
    finishSpan<kTextured, kAdditive, kBilinear, kDissolve>(sampler, t.frame + row * t.framePitch,
                                                           t.depth + row * t.depthPitch, t.colour, t.keep, s.x,
                                                           s.end, s.z, s.dz, s.u, s.v, s.q, s.du, s.dv, s.dq);
}

// A row's span, eight pixels at a time where they can be.
template <bool kTextured, bool kAdditive, bool kBilinear, bool kDissolve>
[[gnu::always_inline]] inline void drawRowSpan(const RasterTriangle& t, const Edge& l, const Edge& r,
                                               std::int64_t row) {
#if MIRVAK_WIDE_SPANS
    if constexpr (kTextured && kBilinear) {
        if constexpr (!kAdditive && !kDissolve) {
            if (t.masked) return drawSpanMasked(t, l, r, row);
        }
        if (t.wide) return drawSpanWide<kAdditive, kDissolve>(t, l, r, row);
    }
#endif
    drawSpan<kTextured, kAdditive, kBilinear, kDissolve>(t, l, r, row);
}

// Moves an edge down k rows. The fixed-point fields jump at once (k additions
// of an integer step are one multiplication; the bounds on steps and rows keep
// it inside 64 bits); the float fields are added k times, since a product would
// round differently from the sum the drawn rows see.
template <bool kTextured>
void skipRows(Edge& e, int k) {
    e.x += e.dx * k;
    e.z += e.dz * k;
    if constexpr (kTextured) {
        for (int i = 0; i < k; ++i) {
            e.u += e.du;
            e.v += e.dv;
            e.q += e.dq;
        }
    }
}

// Rows first to first + rows − 1 of one part. Only those inside [top, bottom)
// are drawn; the edges are left where the part ends unless rows below the
// drawable ones were left out, and then nothing after them draws either.
template <bool kTextured, bool kAdditive, bool kBilinear, bool kDissolve>
void drawRows(const RasterTriangle& t, Edge& l, Edge& r, int first, int rows) {
    if (rows <= 0) return;
    const std::int64_t end = std::int64_t(first) + rows;
    const int skip = int(std::clamp<std::int64_t>(std::int64_t(t.top) - first, 0, rows));
    if (skip > 0) {
        skipRows<kTextured>(l, skip);
        skipRows<kTextured>(r, skip);
    }
    const std::int64_t last = std::min<std::int64_t>(end, t.bottom);
    for (std::int64_t row = std::int64_t(first) + skip; row < last; ++row) {
        drawRowSpan<kTextured, kAdditive, kBilinear, kDissolve>(t, l, r, row);
        stepEdge<kTextured>(l);
        stepEdge<kTextured>(r);
    }
}

// One triangle by the shared traversal, with this file's edges and rows.
template <bool kTextured, bool kAdditive, bool kBilinear, bool kDissolve>
void rasterise(const RasterTriangle& t) {
    traverseTriangle(
        t.v, [](const RasterVertex& a, const RasterVertex& b) { return makeEdge<kTextured>(a, b); },
        [&](Edge& l, Edge& r, int first, int rows) {
            drawRows<kTextured, kAdditive, kBilinear, kDissolve>(t, l, r, first, rows);
        });
}

// Buffers and the drawable rectangle from the target and the viewport; false
// when there is nothing to draw into.
bool prepareTarget(const RasterState& state, RasterTriangle& t) {
    const RenderTarget& target = state.target;
    const Viewport& vp = state.viewport;
    if (!target.pixels || !target.depth) return false;
    t.frame = target.pixels;
    t.framePitch = target.pitch;
    t.depth = target.depth;
    t.depthPitch = target.depthPitch;
    t.left = std::max<std::int32_t>(vp.x0, 0);
    t.top = std::max({std::int32_t(vp.y0), std::int32_t(0), state.bandTop});
    t.right = std::min({std::int32_t(vp.x1), target.width, target.pitch, target.depthPitch});
    t.bottom = std::min({std::int32_t(vp.y1), target.height, state.bandBottom});
    t.keep = state.dissolveKeep;
    return t.left < t.right && t.top < t.bottom;
}

// Whether a list entry is one the clipper took out; a RecordTriangle never is.
inline bool removedEntry(const ScreenTriangle& s) { return s.v[0].removed != 0; }
inline bool removedEntry(const RecordTriangle&) { return false; }

template <bool kTextured, bool kAdditive, bool kBilinear, bool kDissolve, class Entry>
void drawTriangles(RasterTriangle& t, const Entry* list, int count, const std::int32_t* rowKeys) {
    for (int i = 0; i < count; ++i) {
        // A keyed entry outside the band is passed over without being read.
        if (rowKeys && rowsMiss(rowKeys[i], t.top, t.bottom)) continue;
        const Entry& s = list[i];
        if (removedEntry(s)) continue;
        if (!drawableVertex(s.v[0]) || !drawableVertex(s.v[1]) || !drawableVertex(s.v[2])) continue;
        // Rows trunc(min y) to trunc(max y) − 1 at most (one more for a triangle
        // on one row, which is given a sliver of height): none of them in the band,
        // nothing to walk. The row key, when there is one, has said so already.
        if (!rowKeys) {
            const float minY = std::min({s.v[0].y, s.v[1].y, s.v[2].y});
            const float maxY = std::max({s.v[0].y, s.v[1].y, s.v[2].y});
            if (truncToInt(maxY) < t.top || truncToInt(minY) >= t.bottom) continue;
        }
        for (int k = 0; k < 3; ++k) {
            const auto& sv = s.v[k];
            RasterVertex& rv = t.v[k];
            rv.x = sv.x;
            rv.y = sv.y;
            rv.depth = clampVertexDepth(sv.z);
            if constexpr (kTextured) {
                // Texture coordinate 0..1 spans texels 0..W − 1.
                rv.u = float(t.wrapU) * sv.uq;
                rv.v = float(t.wrapV) * sv.vq;
                rv.q = sv.q;
            }
        }
        rasterise<kTextured, kAdditive, kBilinear, kDissolve>(t);
    }
}

// The list's switches, settled once: one instantiation per combination.
template <bool kTextured, bool kAdditive, class Entry>
void drawList(RasterTriangle& t, const Entry* list, int count, bool bilinear, const std::int32_t* rowKeys) {
    const bool dissolve = t.keep != 0;
    if (kTextured && bilinear) {
        if (dissolve) drawTriangles<kTextured, kAdditive, kTextured, true>(t, list, count, rowKeys);
        else drawTriangles<kTextured, kAdditive, kTextured, false>(t, list, count, rowKeys);
    } else {
        if (dissolve) drawTriangles<kTextured, kAdditive, false, true>(t, list, count, rowKeys);
        else drawTriangles<kTextured, kAdditive, false, false>(t, list, count, rowKeys);
    }
}

template <class Entry>
[[gnu::noinline]] void drawFlat(const RasterState& state, const Entry* list, int count, int r, int g, int b,
                                bool additive) {
    if (!list || count <= 0) return;
    RasterTriangle t;
    if (!prepareTarget(state, t)) return;
    t.colour = 0xFF000000u | (std::uint32_t(r) & 255u) << 16 | (std::uint32_t(g) & 255u) << 8 | (std::uint32_t(b) & 255u);
    if (additive && t.keep != 0) t.colour = scalePixel(t.colour, 256 - t.keep);
    if (additive) {
        drawList<false, true>(t, list, count, false, state.rowKeys);
    } else {
        drawList<false, false>(t, list, count, false, state.rowKeys);
    }
}

// Kept out of line, one for each kind of list; the traversal and the span loops
// behind it are the same for both.
template <class Entry>
[[gnu::noinline]] void drawTextured(const RasterState& state, const Entry* list, int count,
                                    const TextureView& texture, bool additive) {
    if (!list || count <= 0) return;
    if (!texture.texels || texture.width < 1 || texture.height < 1 || texture.width > 65535 ||
        texture.height > 65535) {
        return;
    }
    RasterTriangle t;
    if (!prepareTarget(state, t)) return;
    t.texels = texture.texels;
    t.width = texture.width;
    t.wrapU = texture.width - 1;
    t.wrapV = texture.height - 1;
    t.periodU = t.wrapU * 256 + 255;
    t.periodV = t.wrapV * 256 + 255;
    t.wide = state.bilinear && wideBilinear();
    t.masked = t.wide && maskedSpans();
    if (additive) {
        drawList<true, true>(t, list, count, state.bilinear, state.rowKeys);
    } else {
        drawList<true, false>(t, list, count, state.bilinear, state.rowKeys);
    }
}

}  // namespace

int wrapNearest(int i, int m) {
    if (m <= 0) return 0;
    if (i < 0) return (i % m + m) % m;
    if (i > m) return (i - 1) % m + 1;
    return i;
}

int wrapPeriod(int i, int period) {
    const int w = i % period;
    return w < 0 ? w + period : w;
}

std::uint32_t bilinearSample(const std::uint32_t* texels, int width, int hm, int su, int sv) {
    return filterOne(texels, width, hm, su, sv);
}

void bilinearSamples4(const std::uint32_t* texels, int width, int hm, const std::int32_t* su, const std::int32_t* sv,
                      std::uint32_t* out) {
#if defined(__SSE2__)
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(su));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), filterFour(texels, width, hm, a, b));
#else
    for (int k = 0; k < 4; ++k) out[k] = bilinearSample(texels, width, hm, su[k], sv[k]);
#endif
}

bool wideBilinear() {
#if MIRVAK_WIDE_SPANS
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
#else
    return false;
#endif
}

namespace {
std::atomic<bool> maskedAllowed{true};
}  // namespace

bool maskedSpans() {
#if MIRVAK_WIDE_SPANS
    static const bool masked =
        wideBilinear() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512bw");
    return masked && maskedAllowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void allowMaskedSpans(bool allowed) { maskedAllowed.store(allowed, std::memory_order_relaxed); }

void bilinearSamples8(const std::uint32_t* texels, int width, int hm, const std::int32_t* su, const std::int32_t* sv,
                      std::uint32_t* out) {
#if MIRVAK_WIDE_SPANS
    if (wideBilinear()) {
        filterSamples8(texels, width, hm, su, sv, out);
        return;
    }
#endif
    bilinearSamples4(texels, width, hm, su, sv, out);
    bilinearSamples4(texels, width, hm, su + 4, sv + 4, out + 4);
}

void bilinearSamplesMasked8(const std::uint32_t* texels, int width, int hm, const std::int32_t* su,
                            const std::int32_t* sv, std::uint32_t* out) {
#if MIRVAK_WIDE_SPANS
    if (maskedSpans()) {
        filterSamplesMasked8(texels, width, hm, su, sv, out);
        return;
    }
#endif
    bilinearSamples8(texels, width, hm, su, sv, out);
}

std::uint32_t dissolveKeep(int keep) { return std::uint32_t(std::clamp(keep, 0, 255)); }

std::uint32_t clearColour(int r, int g, int b, int a) {
    return (std::uint32_t(r) & 255u) << 16 | (std::uint32_t(g) & 255u) << 8 | (std::uint32_t(b) & 255u) |
           (std::uint32_t(a) & 255u) << 24;
}

void clearRows(const RenderTarget& target, std::uint32_t colour, int top, int bottom) {
    top = std::max(top, 0);
    bottom = std::min(bottom, target.height);
    if (top >= bottom) return;
    const std::int64_t rows = bottom - top;
    if (target.pixels && target.pitch > 0) {
        std::fill_n(target.pixels + std::int64_t(target.pitch) * top, std::int64_t(target.pitch) * rows, colour);
    }
    if (target.depth && target.depthPitch > 0) {
        std::fill_n(target.depth + std::int64_t(target.depthPitch) * top, std::int64_t(target.depthPitch) * rows,
                    0xFFFFFFFFu);
    }
}

void clearFrame(const RenderTarget& target, int r, int g, int b, int a) {
    clearRows(target, clearColour(r, g, b, a), 0, target.height);
}

void drawFlatTriangles(const RasterState& state, const ScreenTriangle* list, int count, int r, int g, int b) {
    drawFlat(state, list, count, r, g, b, false);
}

void drawFlatAdditiveTriangles(const RasterState& state, const ScreenTriangle* list, int count, int r, int g, int b) {
    drawFlat(state, list, count, r, g, b, true);
}

void drawTexturedTriangles(const RasterState& state, const ScreenTriangle* list, int count,
                           const TextureView& texture) {
    drawTextured(state, list, count, texture, false);
}

void drawTexturedAdditiveTriangles(const RasterState& state, const ScreenTriangle* list, int count,
                                   const TextureView& texture) {
    drawTextured(state, list, count, texture, true);
}

void drawFlatTriangles(const RasterState& state, const RecordTriangle* list, int count, int r, int g, int b) {
    drawFlat(state, list, count, r, g, b, false);
}

void drawFlatAdditiveTriangles(const RasterState& state, const RecordTriangle* list, int count, int r, int g,
                               int b) {
    drawFlat(state, list, count, r, g, b, true);
}

void drawTexturedTriangles(const RasterState& state, const RecordTriangle* list, int count,
                           const TextureView& texture) {
    drawTextured(state, list, count, texture, false);
}

void drawTexturedAdditiveTriangles(const RasterState& state, const RecordTriangle* list, int count,
                                   const TextureView& texture) {
    drawTextured(state, list, count, texture, true);
}

}  // namespace mirvak
