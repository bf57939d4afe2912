// The one triangle walk of every rasteriser, lit and unlit: corners ordered
// by y, 16.16 edges (with the lit look's shade channels) stepped row by row,
// each row's span set up and drawn in groups of pixels by the instruction
// set's kernels (renderer/raster_lanes.h), the rest one by one. Every
// variant is an instantiation of these templates with a Look (textured,
// filter, shading, blend) and a Lanes type (SSE2, AVX2, AVX-512).
//
// A triangle part's rows are the level's root: rowsSse2, rowsAvx2 and
// rowsAvx512 carry their instruction set and take the row loop, the spans and
// the kernels inline; the corners and the edge set-up before them are plain
// x86-64 code.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "renderer/raster_lanes.h"

namespace mirvak::raster_walk {

using namespace raster_numbers;
using namespace raster_lanes;

// ---- Edges ----------------------------------------------------------------------

// One edge of the traversal: where it stands on the current row and how far it
// moves per row. Only makeEdge makes one, setting every field the look uses: a
// triangle's edges are not cleared first.
template <int kChannels>
struct Edge {
    std::int64_t x;   // 16.16 pixel x
    std::int64_t z;   // 16.16 depth
    std::int64_t dx;
    std::int64_t dz;
    std::int64_t s[kChannels > 0 ? kChannels : 1];   // 16.16 shade channels, half a unit up
    std::int64_t ds[kChannels > 0 ? kChannels : 1];
    Uvq uvq;           // u·q·(W − 1), v·q·(H − 1), q
    Uvq duvq;
    float xSlope;      // float x per row, for choosing sides
};

#if defined(__SSE2__)
// A corner's floats in order, for packed loads: x, y, depth, u, v, q, shades.
static_assert(offsetof(RasterVertex, y) == 4 && offsetof(RasterVertex, depth) == 8 &&
              offsetof(RasterVertex, u) == 12 && offsetof(RasterVertex, v) == 16 &&
              offsetof(RasterVertex, q) == 20 && offsetof(RasterVertex, shade) == 24 &&
              sizeof(RasterVertex) == 36);
#endif

// An edge from corner a down to corner b, whose y is by (a flat triangle's
// bottom corner is nudged down).
template <class L>
[[gnu::always_inline]] inline Edge<L::kChannels> makeEdge(const RasterVertex& a, const RasterVertex& b,
                                                         float by) {
    Edge<L::kChannels> e;
#if defined(__SSE2__)
    // The slopes per row in two packed divisions instead of up to eight: x,
    // depth, u and v in one, q and the shades in the other. Each lane's
    // quotient is the scalar division's (IEEE division rounds the same either
    // way), so the edges are those of one division at a time. The corners are
    // read in the pieces putCorner writes them in (x, y, depth, u; v, q, shade
    // 0, shade 1; shade 2), each load served whole by one store.
    const float* pa = reinterpret_cast<const float*>(&a);
    const float* pb = reinterpret_cast<const float*>(&b);
    const __m128 dy = _mm_set1_ps(by - a.y);
    const __m128 fromX = _mm_sub_ps(_mm_loadu_ps(pb), _mm_loadu_ps(pa));  // x, y, depth, u
    __m128 fromV = _mm_setzero_ps();                                      // v, q, shade 0, shade 1
    if constexpr (L::kChannels > 0) {
        fromV = _mm_sub_ps(_mm_loadu_ps(pb + 4), _mm_loadu_ps(pa + 4));
    } else if constexpr (L::kTextured) {
        const auto pair = [](const float* p) {
            return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        };
        fromV = _mm_sub_ps(pair(pb + 4), pair(pa + 4));
    }
    const __m128 depthUV = _mm_shuffle_ps(fromX, fromV, _MM_SHUFFLE(0, 0, 3, 2));  // depth, u, v, v
    // x, depth, u, v
    const __m128 slopes = _mm_div_ps(_mm_shuffle_ps(fromX, depthUV, _MM_SHUFFLE(2, 1, 2, 0)), dy);
    const __m128 steps = heldSteps(slopes, kStepBound);
    e.xSlope = laneOf<0>(slopes);
    // x and depth, and their steps, each pair in one store: stepEdge reads
    // them a pair at a time.
    const __m128i xz = _mm_set_epi64x(fixedDepth(a.depth), fixedCoordinate(a.x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&e.x), xz);
    const __m128i dxz = _mm_set_epi64x(laneToInt64<1>(steps), laneToInt64<0>(steps));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&e.dx), dxz);
    if constexpr (L::kTextured || L::kChannels > 0) {
        __m128 fromQ;  // q and the shades
        if constexpr (L::kChannels > 1) {
            const __m128 last = _mm_set_ss(pb[8] - pa[8]);
            const __m128 tail = _mm_shuffle_ps(fromV, last, _MM_SHUFFLE(0, 0, 3, 3));  // shade 1, 1, 2, 2
            fromQ = _mm_shuffle_ps(fromV, tail, _MM_SHUFFLE(2, 1, 2, 1));
        } else {
            fromQ = _mm_shuffle_ps(fromV, fromV, _MM_SHUFFLE(3, 3, 2, 1));
        }
        const __m128 rest = _mm_div_ps(fromQ, dy);
        if constexpr (L::kChannels > 0) {
            const __m128 shadeSteps = heldSteps(rest, kShadeStepBound);
            // Shades are 0..255: no range check needed.
            const __m128 half = _mm_set1_ps(0.5f), unit = _mm_set1_ps(65536.0f);
            // Lanes 2 and 3: shades 0 and 1.
            const __m128 starts = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(pa + 4), half), unit);
            e.s[0] = laneToInt64<2>(starts);
            e.ds[0] = laneToInt64<1>(shadeSteps);
            if constexpr (L::kChannels > 1) {
                e.s[1] = laneToInt64<3>(starts);
                e.ds[1] = laneToInt64<2>(shadeSteps);
                e.s[2] = std::int64_t((pa[8] + 0.5f) * 65536.0f);
                e.ds[2] = laneToInt64<3>(shadeSteps);
            }
        }
        if constexpr (L::kTextured) {
            e.uvq = Uvq::of(a.u, a.v, a.q);
            // du, dv of the first division, dq of the second.
            const __m128 q = _mm_movelh_ps(rest, _mm_setzero_ps());
            e.duvq = Uvq{_mm_shuffle_ps(slopes, q, _MM_SHUFFLE(2, 0, 3, 2))};
        }
    }
    if constexpr (!L::kTextured) e.uvq = e.duvq = Uvq::zero();
#else
    e.x = fixedCoordinate(a.x);
    e.z = fixedDepth(a.depth);
    const float dy = by - a.y;
    e.xSlope = (b.x - a.x) / dy;
    e.dx = fixedStep(e.xSlope);
    e.dz = fixedStep((b.depth - a.depth) / dy);
    for (int k = 0; k < L::kChannels; ++k) {
        e.s[k] = std::int64_t((a.shade[k] + 0.5f) * 65536.0f);  // shades are 0..255: no range check needed
        e.ds[k] = shadeStep((b.shade[k] - a.shade[k]) / dy);
    }
    if constexpr (L::kTextured) {
        e.uvq = Uvq::of(a.u, a.v, a.q);
        e.duvq = (Uvq::of(b.u, b.v, b.q) - e.uvq) / dy;
    } else {
        e.uvq = e.duvq = Uvq::zero();
    }
#endif
    return e;
}

template <class L>
[[gnu::always_inline]] inline void stepEdge(Edge<L::kChannels>& e) {
#if defined(__SSE2__)
    // x and depth, side by side, in one add.
    static_assert(offsetof(Edge<L::kChannels>, z) == offsetof(Edge<L::kChannels>, x) + 8 &&
                  offsetof(Edge<L::kChannels>, dz) == offsetof(Edge<L::kChannels>, dx) + 8);
    auto* xz = reinterpret_cast<__m128i*>(&e.x);
    const __m128i step = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&e.dx));
    _mm_storeu_si128(xz, _mm_add_epi64(_mm_loadu_si128(xz), step));
#else
    e.x += e.dx;
    e.z += e.dz;
#endif
    for (int k = 0; k < L::kChannels; ++k) e.s[k] += e.ds[k];
    if constexpr (L::kTextured) e.uvq = e.uvq + e.duvq;
}

// Moves an edge down k rows. The fixed-point fields jump at once (k additions
// of an integer step are one multiplication; the bounds on steps and rows keep
// it inside 64 bits); the float fields are added k times, since a product would
// round differently from the sum the drawn rows see.
template <class L>
[[gnu::always_inline]] inline void skipRows(Edge<L::kChannels>& e, int k) {
    e.x += e.dx * k;
    e.z += e.dz * k;
    for (int c = 0; c < L::kChannels; ++c) e.s[c] += e.ds[c] * k;
    if constexpr (L::kTextured) {
        for (int i = 0; i < k; ++i) e.uvq = e.uvq + e.duvq;
    }
}

// ---- Spans ----------------------------------------------------------------------

// The span of a row between l and r: pixels xs to xe − 1 with xs, xe the edges
// rounded to the nearest pixel (halves up), starting at the left edge's
// values, not at a pixel centre; those inside the drawable rectangle are
// [x, end). False when the row has no pixels.
template <class L>
[[gnu::always_inline]] inline bool startSpan(const RasterTriangle& t, const Edge<L::kChannels>& l,
                                             const Edge<L::kChannels>& r, std::int64_t row, Span& s) {
    const std::int64_t xs = (l.x + 32768) >> 16;
    const std::int64_t xe = (r.x + 32768) >> 16;
    const std::int64_t n = xe - xs;
    if (n <= 0) return false;
    const std::int64_t zl = clampDepth(l.z);
    const double width = double(n);
    // Truncated toward zero: n steps never pass the right edge's depth.
    s.dz = quotientOf(clampDepth(r.z) - zl, width);
    // Shades: 16.16, held to 0..255 at both ends and stepped with truncated
    // steps, so no pixel leaves that range (and each fits 32 bits).
    std::int64_t sl[3] = {}, ds[3] = {};
    for (int k = 0; k < L::kChannels; ++k) {
        sl[k] = clampShade(l.s[k]);
        ds[k] = quotientOf(clampShade(r.s[k]) - sl[k], width);
    }
    Uvq at = l.uvq, step = Uvq::zero();
    if constexpr (L::kTextured) step = (r.uvq - l.uvq) / float(n);
    // A clipped list never reaches past the drawable rectangle; anything else is
    // cut here rather than written outside.
    s.x = std::max<std::int64_t>(xs, t.left);
    s.end = std::min<std::int64_t>(xe, t.right);
    const std::int64_t skipped = s.x - xs;
    s.z = zl + skipped * s.dz;
    for (int k = 0; k < L::kChannels; ++k) {
        s.s[k] = std::int32_t(sl[k] + skipped * ds[k]);
        s.ds[k] = std::int32_t(ds[k]);
    }
    if constexpr (L::kTextured) {
        if (skipped > 0) at = at + step * float(skipped);
    }
    s.at = at;
    s.step = step;
    s.frame = t.frame + row * t.framePitch;
    s.depth = t.depth + row * t.depthPitch;
    return true;
}

// Depth, shades and the span's position n pixels on, whether or not the
// pixels passed. (u, v and q are stepped by whoever read them.)
template <class L>
[[gnu::always_inline]] inline void advance(Span& s, int n) {
    s.x += n;
    s.z += n * s.dz;
    for (int k = 0; k < L::kChannels; ++k) s.s[k] += n * s.ds[k];
}

// A textured span's groups of pixels, from x on, while at least the level's
// fewest are left: u, v and q stepped one pixel after the other, the depths
// tested together, and only when one of them is seen the divisions, texels,
// shades and writes of the group. A short last group's extra lanes are
// computed and dropped.
template <class L, class Lanes>
[[gnu::always_inline]] inline void drawGroups(const Paint& p, Span& s) {
    typename Lanes::Group g;
    for (std::int64_t left = s.end - s.x; left >= Lanes::template kFewest<L>; left = s.end - s.x) {
        const int count = left >= Lanes::kWidth ? Lanes::kWidth : int(left);
        Lanes::step(s, g);
        if (const unsigned seen = Lanes::seen(s, count, g)) Lanes::template draw<L>(p, s, g, seen, count);
        advance<L>(s, count);
    }
}

// The span's pixels from x on, one by one: the depth test, then (only when
// it passes) the texel, the shade and the write.
template <class L, class Lanes>
[[gnu::always_inline]] inline void drawOneByOne(const Paint& p, Span& s) {
    for (; s.x < s.end;) {
        const std::uint32_t zz = std::uint32_t(s.z);
        if (s.depth[s.x] >= zz) {  // unsigned; on equal depth the later triangle wins
            std::uint32_t texel = 0;
            if constexpr (L::kTextured) texel = Lanes::template texel<L::kBilinear>(p.sampler, s.at);
            put<L::kBlend>(s.frame, s.depth, s.x, zz, pixelOf<L>(p, s, texel), p.keep);
        }
        advance<L>(s, 1);
        if constexpr (L::kTextured) s.at = s.at + s.step;
    }
}

// Rows first to first + rows − 1 of one part. Only those inside [top, bottom)
// are drawn; the edges are left where the part ends unless rows below the
// drawable ones were left out, and then nothing after them draws either.
template <class L, class Lanes>
[[gnu::always_inline]] inline void drawRows(const RasterTriangle& t, Edge<L::kChannels>& l, Edge<L::kChannels>& r,
                                            int first, int rows) {
    if (rows <= 0) return;
    const std::int64_t end = std::int64_t(first) + rows;
    const int skip = int(std::clamp<std::int64_t>(std::int64_t(t.top) - first, 0, rows));
    if (skip > 0) {
        skipRows<L>(l, skip);
        skipRows<L>(r, skip);
    }
    const Paint paint = paintOf(t);
    const std::int64_t last = std::min<std::int64_t>(end, t.bottom);
    for (std::int64_t row = std::int64_t(first) + skip; row < last; ++row) {
        Span s;
        if (startSpan<L>(t, l, r, row, s)) {
            if constexpr (L::kTextured) drawGroups<L, Lanes>(paint, s);
            drawOneByOne<L, Lanes>(paint, s);
        }
        stepEdge<L>(l);
        stepEdge<L>(r);
    }
}

// The levels' roots: one triangle part's rows with everything below them inline.
template <class L>
[[gnu::flatten]] void rowsSse2(const RasterTriangle& t, Edge<L::kChannels>& l, Edge<L::kChannels>& r, int first,
                               int rows) {
    drawRows<L, Sse2Lanes>(t, l, r, first, rows);
}
#if MIRVAK_VECTOR_LEVELS
template <class L>
[[gnu::target("avx2"), gnu::flatten]] void rowsAvx2(const RasterTriangle& t, Edge<L::kChannels>& l,
                                                    Edge<L::kChannels>& r, int first, int rows) {
    drawRows<L, Avx2Lanes>(t, l, r, first, rows);
}
template <class L>
[[MIRVAK_MASKED_TARGET, gnu::flatten]] void rowsAvx512(const RasterTriangle& t, Edge<L::kChannels>& l,
                                                       Edge<L::kChannels>& r, int first, int rows) {
    drawRows<L, Avx512Lanes>(t, l, r, first, rows);
}
#endif

template <class L, class Lanes>
[[gnu::always_inline]] inline void rowsAt(const RasterTriangle& t, Edge<L::kChannels>& l, Edge<L::kChannels>& r,
                                          int first, int rows) {
#if MIRVAK_VECTOR_LEVELS
    if constexpr (Lanes::kLevel == SimdLevel::kAvx512) return rowsAvx512<L>(t, l, r, first, rows);
    if constexpr (Lanes::kLevel == SimdLevel::kAvx2) return rowsAvx2<L>(t, l, r, first, rows);
#endif
    rowsSse2<L>(t, l, r, first, rows);
}

// ---- Triangles ------------------------------------------------------------------

// The row of a drawable corner's y (|y| ≤ 2^20, see drawableVertex), truncated
// toward zero: inside the int range, so the plain conversion needs none of
// truncToInt's checks.
inline int rowOf(float y) { return int(y); }

// The traversal: corners ordered by y, a first part from the top vertex (or
// the flat top edge) down to the middle vertex, a second part from there to
// the bottom. Rows are not pre-stepped to pixel centres: an edge starts at its
// vertex values on row trunc(y). Corners are ordered and edges chosen by
// index, so that neither is copied about: swapping them cost as much as a
// small triangle's rows. The corners are drawable (drawEntries passes over
// any other).
template <class L, class Lanes>
void rasterise(const RasterTriangle& t) {
    const RasterVertex (&v)[3] = t.v;
    int order[3] = {0, 1, 2};
    auto sortPair = [&](int a, int b) {
        if (v[order[b]].y < v[order[a]].y) std::swap(order[a], order[b]);
    };
    sortPair(0, 1);
    sortPair(1, 2);
    sortPair(0, 1);
    const RasterVertex& top = v[order[0]];
    const RasterVertex& middle = v[order[1]];
    const RasterVertex& bottom = v[order[2]];
    float bottomY = bottom.y;
    // All on one row: a sliver of no height.
    if (top.y == middle.y && bottomY == middle.y) bottomY += 0.0000001f;
    // Corners whose rows all truncate alike leave both parts without a row:
    // nothing to set up (most triangles under a pixel high).
    if (rowOf(top.y) == rowOf(bottomY)) return;

    Edge<L::kChannels> edges[2];
    int left = 0, right = 1;
    float endY;
    bool secondPart = false;
    bool middleOnLeft = true;  // which edge ends at the middle vertex
    if (top.y != middle.y) {
        // Both edges start at the top vertex: the left one turns left faster.
        edges[0] = makeEdge<L>(top, middle, middle.y);
        edges[1] = makeEdge<L>(top, bottom, bottomY);
        if (edges[1].xSlope < edges[0].xSlope) {
            std::swap(left, right);
            middleOnLeft = false;
        }
        endY = middle.y;
        secondPart = middle.y != bottomY;
    } else {
        edges[0] = makeEdge<L>(top, bottom, bottomY);
        edges[1] = makeEdge<L>(middle, bottom, bottomY);
        if (middle.x < top.x || (middle.x == top.x && edges[1].xSlope < edges[0].xSlope)) std::swap(left, right);
        endY = bottomY;
    }
    const int first = rowOf(top.y);
    rowsAt<L, Lanes>(t, edges[left], edges[right], first, rowOf(endY) - first);
    if (!secondPart) return;
    // The edge that ended at the middle vertex gives way to middle → bottom. Which
    // one that is was settled when the sides were chosen; comparing slopes again
    // here would pick the long edge on near-collinear slivers, whose rounding
    // can order three almost equal slopes either way, and the edge that ended
    // would then run on past its vertex with depths beyond the triangle's.
    edges[middleOnLeft ? left : right] = makeEdge<L>(middle, bottom, bottomY);
    const int second = rowOf(middle.y);
    rowsAt<L, Lanes>(t, edges[left], edges[right], second, rowOf(bottomY) - second);
}

// ---- Lists ----------------------------------------------------------------------

// Whether a list entry is one the clipper took out; a record's never is.
inline bool removedEntry(const ScreenTriangle& s) { return s.v[0].removed != 0; }
inline bool removedEntry(const RecordTriangle&) { return false; }
inline bool removedEntry(const LitRecordTriangle&) { return false; }

// Whether a list entry's corners are all drawable (drawableVertex).
template <class Corner>
[[gnu::always_inline]] inline bool drawableCorners(const Corner (&v)[3]) {
#if defined(__SSE2__)
    // |x| and |y| of each corner against the bound in one compare (false for
    // NaN, as there).
    static_assert(offsetof(Corner, y) == 4 && sizeof(Corner) >= 16);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 bound = _mm_set1_ps(kMaxCoordinate);
    int inside = 3;
    for (int k = 0; k < 3; ++k) {
        const __m128 corner = _mm_loadu_ps(reinterpret_cast<const float*>(&v[k]));
        inside &= _mm_movemask_ps(_mm_cmple_ps(_mm_and_ps(corner, magnitude), bound));
    }
    return inside == 3;
#else
    return drawableVertex(v[0]) && drawableVertex(v[1]) && drawableVertex(v[2]);
#endif
}

// A lit corner's shade channel c (red, green, blue).
inline float shadeOf(const RenderVertex& v, int c) { return c == 0 ? v.nx : c == 1 ? v.ny : v.nz; }
inline float shadeOf(const LitRecordCorner& v, int c) { return c == 0 ? v.r : c == 1 ? v.g : v.b; }

// A list corner (x, y, z, q, u·q, v·q, and the lit kinds' shades after them)
// as the walk reads it: the depth held inside the 16.16 range, the texture
// coordinates scaled to texels (0..1 spans texels 0..W − 1) and the shades to
// 0..255.
template <bool kTextured, bool kLit, class Corner>
[[gnu::always_inline]] inline void putCorner(RasterVertex& rv, const Corner& sv, std::int32_t wrapU,
                                             std::int32_t wrapV) {
#if defined(__SSE2__)
    static_assert(offsetof(Corner, z) == 8 && offsetof(Corner, q) == 12 && offsetof(Corner, uq) == 16 &&
                  offsetof(Corner, vq) == 20 && sizeof(Corner) >= 24);
    const float* from = reinterpret_cast<const float*>(&sv);
    const __m128 xyzq = _mm_loadu_ps(from);
    // clampVertexDepth: minps gives its second operand for NaN (the far end);
    // maxps with 0 first keeps a −0 as the scalar test does.
    const __m128 held = _mm_max_ps(_mm_setzero_ps(), _mm_min_ps(xyzq, _mm_set1_ps(65536.0f)));
    const __m128 uv = _mm_mul_ps(_mm_setr_ps(float(wrapU), float(wrapV), 0.0f, 0.0f),
                                 _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + 4))));
    // Written in the pieces makeEdge reads: x, y, depth, u; v, q and the
    // first two shades; the third shade.
    float* to = reinterpret_cast<float*>(&rv);
    const __m128 depthU = _mm_shuffle_ps(held, uv, _MM_SHUFFLE(0, 0, 2, 2));
    _mm_storeu_ps(to, _mm_shuffle_ps(xyzq, depthU, _MM_SHUFFLE(2, 0, 1, 0)));
    const __m128 vq = _mm_shuffle_ps(uv, xyzq, _MM_SHUFFLE(3, 3, 1, 1));  // v, v, q, q
    if constexpr (kLit) {
        // The shades held to 0..255 (NaN to 0: maxps gives its second operand
        // for NaN); both lit kinds of corner keep v·q and the shades in their
        // floats 5 to 8.
        const __m128 shades = _mm_loadu_ps(from + 5);
        const __m128 shadesHeld = _mm_min_ps(_mm_max_ps(shades, _mm_setzero_ps()), _mm_set1_ps(255.0f));
        _mm_storeu_ps(to + 4, _mm_shuffle_ps(vq, shadesHeld, _MM_SHUFFLE(2, 1, 2, 0)));
        _mm_store_ss(to + 8, _mm_shuffle_ps(shadesHeld, shadesHeld, _MM_SHUFFLE(3, 3, 3, 3)));
    } else if constexpr (kTextured) {
        const __m128 pair = _mm_shuffle_ps(vq, vq, _MM_SHUFFLE(0, 0, 2, 0));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 4), _mm_castps_si128(pair));
    }
#else
    rv.x = sv.x;
    rv.y = sv.y;
    rv.depth = clampVertexDepth(sv.z);
    if constexpr (kTextured) {
        rv.u = float(wrapU) * sv.uq;
        rv.v = float(wrapV) * sv.vq;
        rv.q = sv.q;
    }
    if constexpr (kLit) {
        for (int c = 0; c < 3; ++c) rv.shade[c] = shadeChannel(shadeOf(sv, c));
    }
#endif
}

// A lit triangle by its corners' shades (already in t), rounded: one shade
// for all of it takes the unshaded path (the flat colour, the texel once
// multiplied, or copied when it is white); corners each grey step one
// channel, from the rounded shades; the rest step three.
template <bool kTextured, bool kBilinear, Blend kBlend, class Lanes>
void rasteriseLit(RasterTriangle& t) {
    bool constant = true, grey = true;
#if defined(__SSE2__)
    // Each corner's shades in one vector (read as putCorner wrote them),
    // rounded in lanes 0 to 2 (0..255 + 0.5 converts exactly).
    __m128 vqs[3];  // v, q, shade 0, shade 1
    __m128i rounded[3];
    for (int k = 0; k < 3; ++k) {
        float* corner = reinterpret_cast<float*>(&t.v[k]);
        vqs[k] = _mm_loadu_ps(corner + 4);
        const __m128 shades = _mm_shuffle_ps(vqs[k], _mm_load_ss(corner + 8), _MM_SHUFFLE(0, 0, 3, 2));
        rounded[k] = _mm_cvttps_epi32(_mm_add_ps(shades, _mm_set1_ps(0.5f)));
    }
    constexpr int kShadeLanes = 0x7;
    const __m128i same =
        _mm_and_si128(_mm_cmpeq_epi32(rounded[0], rounded[1]), _mm_cmpeq_epi32(rounded[0], rounded[2]));
    constant = (_mm_movemask_ps(_mm_castsi128_ps(same)) & kShadeLanes) == kShadeLanes;
    for (int k = 0; k < 3; ++k) {
        const __m128i red = _mm_shuffle_epi32(rounded[k], _MM_SHUFFLE(0, 0, 0, 0));
        const int equal = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(rounded[k], red)));
        grey = grey && (equal & kShadeLanes) == kShadeLanes;
    }
    alignas(16) std::uint32_t first[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(first), rounded[0]);
    for (int c = 0; c < 3; ++c) t.shade[c] = first[c];
    if (!constant && grey) {
        // White light: one channel stepped instead of three, from the rounded
        // shades, written back in the pieces makeEdge reads.
        for (int k = 0; k < 3; ++k) {
            float* corner = reinterpret_cast<float*>(&t.v[k]);
            const __m128 level = _mm_cvtepi32_ps(_mm_shuffle_epi32(rounded[k], _MM_SHUFFLE(0, 0, 0, 0)));
            _mm_storeu_ps(corner + 4, _mm_shuffle_ps(vqs[k], level, _MM_SHUFFLE(0, 0, 1, 0)));
            _mm_store_ss(corner + 8, level);
        }
    }
#else
    std::uint32_t rounded[3][3];
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) rounded[k][c] = std::uint32_t(t.v[k].shade[c] + 0.5f);
    }
    for (int c = 0; c < 3; ++c) {
        constant = constant && rounded[0][c] == rounded[1][c] && rounded[0][c] == rounded[2][c];
        t.shade[c] = rounded[0][c];
    }
    for (int k = 0; k < 3; ++k) grey = grey && rounded[k][0] == rounded[k][1] && rounded[k][0] == rounded[k][2];
    if (!constant && grey) {
        // White light: one channel stepped instead of three, from the rounded shades.
        for (RasterVertex& v : t.v) v.shade[0] = v.shade[1] = v.shade[2] = float(std::uint32_t(v.shade[0] + 0.5f));
    }
#endif
    if (!constant && grey) {
        rasterise<Look<kTextured, kBilinear, Shading::kGrey, kBlend>, Lanes>(t);
    } else if (!constant) {
        rasterise<Look<kTextured, kBilinear, Shading::kColour, kBlend>, Lanes>(t);
    } else if constexpr (kTextured) {
        if (t.shade[0] == 255 && t.shade[1] == 255 && t.shade[2] == 255) {
            rasterise<Look<kTextured, kBilinear, Shading::kNone, kBlend>, Lanes>(t);
        } else {
            rasterise<Look<kTextured, kBilinear, Shading::kConstant, kBlend>, Lanes>(t);
        }
    } else {
        t.colour = 0xFF000000u | t.shade[0] << 16 | t.shade[1] << 8 | t.shade[2];
        rasterise<Look<kTextured, kBilinear, Shading::kNone, kBlend>, Lanes>(t);
    }
}

// Every entry of a list in order: those outside the band (by their key when
// the list has keys), removed or not drawable are passed over; the others'
// corners go into t and are walked.
template <bool kTextured, bool kBilinear, Blend kBlend, bool kLit, class Lanes, class Entry>
void drawEntries(RasterTriangle& t, const Entry* list, int count, const std::int32_t* rowKeys) {
    for (int i = 0; i < count; ++i) {
        // A keyed entry outside the band is passed over without being read.
        if (rowKeys && rowsMiss(rowKeys[i], t.top, t.bottom)) continue;
        const Entry& s = list[i];
        if (removedEntry(s)) continue;
        if (!drawableCorners(s.v)) continue;
        // Rows trunc(min y) to trunc(max y) − 1 at most (one more for a triangle
        // on one row, which is given a sliver of height): none of them in the band,
        // nothing to walk. The row key, when there is one, has said so already.
        if (!rowKeys) {
            const float minY = std::min({s.v[0].y, s.v[1].y, s.v[2].y});
            const float maxY = std::max({s.v[0].y, s.v[1].y, s.v[2].y});
            if (truncToInt(maxY) < t.top || truncToInt(minY) >= t.bottom) continue;
        }
        for (int k = 0; k < 3; ++k) putCorner<kTextured, kLit>(t.v[k], s.v[k], t.wrapU, t.wrapV);
        if constexpr (kLit) {
            rasteriseLit<kTextured, kBilinear, kBlend, Lanes>(t);
        } else {
            rasterise<Look<kTextured, kBilinear, Shading::kNone, kBlend>, Lanes>(t);
        }
    }
}

// What a list is drawn with.
enum class Fill : std::uint8_t { kFlat, kFlatAdditive, kTextured, kTexturedAdditive, kShadedFlat, kShadedTextured };

// One list's draw, prepared by a dispatcher: t holds its buffers, drawable
// rectangle, dissolve and (textured) texture or (flat) colour.
struct ListDraw {
    RasterTriangle t;
    Fill fill = Fill::kFlat;
    bool bilinear = false;
    const std::int32_t* rowKeys = nullptr;
};

// A flat list's switches, settled once: one instantiation per combination.
// Flat spans have no groups, so one level draws them for all.
template <class Entry>
void drawFlatList(ListDraw& d, const Entry* list, int count) {
    constexpr bool kPlain = !std::is_same_v<Entry, LitRecordTriangle>;  // unlit kinds
    constexpr bool kLitToo = !std::is_same_v<Entry, RecordTriangle>;    // lit kinds
    RasterTriangle& t = d.t;
    const bool dissolve = t.keep != 0;
    if (d.fill == Fill::kFlat) {
        if constexpr (kPlain) {
            if (dissolve) drawEntries<false, false, Blend::kDissolve, false, Sse2Lanes>(t, list, count, d.rowKeys);
            else drawEntries<false, false, Blend::kOpaque, false, Sse2Lanes>(t, list, count, d.rowKeys);
        }
    } else if (d.fill == Fill::kFlatAdditive) {
        if constexpr (kPlain) {
            if (dissolve) drawEntries<false, false, Blend::kAddDissolve, false, Sse2Lanes>(t, list, count, d.rowKeys);
            else drawEntries<false, false, Blend::kAdd, false, Sse2Lanes>(t, list, count, d.rowKeys);
        }
    } else if (d.fill == Fill::kShadedFlat) {
        if constexpr (kLitToo) {
            if (dissolve) drawEntries<false, false, Blend::kDissolve, true, Sse2Lanes>(t, list, count, d.rowKeys);
            else drawEntries<false, false, Blend::kOpaque, true, Sse2Lanes>(t, list, count, d.rowKeys);
        }
    }
}

// A textured list's filter and dissolve: kBlend as it is, kDissolved with a dissolve.
template <Blend kBlend, Blend kDissolved, bool kLit, class Lanes, class Entry>
void drawTextured(ListDraw& d, const Entry* list, int count) {
    RasterTriangle& t = d.t;
    const bool dissolve = t.keep != 0;
    if (d.bilinear) {
        if (dissolve) drawEntries<true, true, kDissolved, kLit, Lanes>(t, list, count, d.rowKeys);
        else drawEntries<true, true, kBlend, kLit, Lanes>(t, list, count, d.rowKeys);
    } else {
        if (dissolve) drawEntries<true, false, kDissolved, kLit, Lanes>(t, list, count, d.rowKeys);
        else drawEntries<true, false, kBlend, kLit, Lanes>(t, list, count, d.rowKeys);
    }
}

// A textured list's switches at one instruction set level.
template <class Lanes, class Entry>
void drawTexturedList(ListDraw& d, const Entry* list, int count) {
    constexpr bool kPlain = !std::is_same_v<Entry, LitRecordTriangle>;  // unlit kinds
    constexpr bool kLitToo = !std::is_same_v<Entry, RecordTriangle>;    // lit kinds
    if (d.fill == Fill::kTextured) {
        if constexpr (kPlain) drawTextured<Blend::kOpaque, Blend::kDissolve, false, Lanes>(d, list, count);
    } else if (d.fill == Fill::kTexturedAdditive) {
        if constexpr (kPlain) drawTextured<Blend::kLight, Blend::kLightDissolve, false, Lanes>(d, list, count);
    } else if (d.fill == Fill::kShadedTextured) {
        if constexpr (kLitToo) drawTextured<Blend::kOpaque, Blend::kDissolve, true, Lanes>(d, list, count);
    }
}

// The Lanes type of each level.
template <SimdLevel kLevel>
struct LanesAt {
    using Type = Sse2Lanes;
};
#if MIRVAK_VECTOR_LEVELS
template <>
struct LanesAt<SimdLevel::kAvx2> {
    using Type = Avx2Lanes;
};
template <>
struct LanesAt<SimdLevel::kAvx512> {
    using Type = Avx512Lanes;
};
#endif

// A textured list at one level. Each level's are instantiated in a file of
// their own (raster_sse2.cpp, raster_avx2.cpp, raster_avx512.cpp) and only
// declared elsewhere.
template <SimdLevel kLevel, class Entry>
void drawTexturedAt(ListDraw& d, const Entry* list, int count) {
    drawTexturedList<typename LanesAt<kLevel>::Type>(d, list, count);
}

}  // namespace mirvak::raster_walk
