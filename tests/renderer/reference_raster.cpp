// The straightforward rasterisers, kept as the reference that the faster ones in
// renderer/raster.cpp must match pixel for pixel and depth for depth.
#include "tests/renderer/reference_raster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace mirvak::reference {

namespace {

constexpr float kMaxCoordinate = 1048576.0f;     // 2^20 pixels: far past any viewport
constexpr std::int64_t kMaxStep = std::int64_t(1) << 40;  // 16.16 steps beyond this only come from slivers
constexpr std::int64_t kFarthest = 0xFFFFFFFF;

// Float to int, truncating towards zero; NaN gives 0 and values past the int
// range saturate (the plain conversion would be undefined there).
int truncToInt(float f) {
    if (!(f == f)) return 0;
    if (f >= 2147483648.0f) return INT_MAX;
    if (f <= -2147483648.0f) return INT_MIN;
    return int(f);
}

// trunc(x × 65 536 + 0.5), formed in double so that the half is added exactly.
std::int64_t fixedCoordinate(float x) { return std::int64_t(double(x) * 65536.0 + 0.5); }

// Depth in 16.16; anything that does not fit (or NaN) is the farthest value.
std::int64_t fixedDepth(float d) {
    const double v = double(d) * 65536.0 + 0.5;
    if (!(v < 4294967296.0)) return kFarthest;
    if (v <= 0.0) return 0;
    return std::int64_t(v);
}


// A vertex depth the 16.16 range cannot hold is moved to its far end before any
// slope is taken, so that one wild corner cannot tilt the whole triangle.
float clampVertexDepth(float d) {
    if (!(d < 65536.0f)) return 65536.0f;  // NaN too; 65 536 itself stores as the farthest value
    return d < 0.0f ? 0.0f : d;
}

std::int64_t clampDepth(std::int64_t z) { return std::clamp<std::int64_t>(z, 0, kFarthest); }

// One edge of the traversal: where it stands on the current row and how far it
// moves per row.
struct Edge {
    std::int64_t x = 0;   // 16.16 pixel x
    std::int64_t z = 0;   // 16.16 depth
    std::int64_t dx = 0;
    std::int64_t dz = 0;
    float u = 0.0f, v = 0.0f, q = 0.0f;     // u·q·(W − 1), v·q·(H − 1), q
    float du = 0.0f, dv = 0.0f, dq = 0.0f;
    float xSlope = 0.0f;  // float x per row, for choosing sides
};

template <bool kTextured>
Edge makeEdge(const RasterVertex& a, const RasterVertex& b) {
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

std::uint32_t addSaturated(std::uint32_t a, std::uint32_t b, int bytes) {
    std::uint32_t r = 0;
    for (int k = 0; k < bytes; ++k) {
        const std::uint32_t s = ((a >> (8 * k)) & 255u) + ((b >> (8 * k)) & 255u);
        r |= std::min<std::uint32_t>(s, 255u) << (8 * k);
    }
    return r;
}

template <bool kBilinear>
std::uint32_t texelAt(const RasterTriangle& t, float u, float v, float q) {
    if constexpr (kBilinear) {
        int su = 0, sv = 0;
        if (q != 0.0f) {
            su = truncToInt(u * 256.0f / q);
            sv = truncToInt(v * 256.0f / q);
        }
        if (su < 0 || su >= t.periodU) su = wrapPeriod(su, t.periodU);
        if (sv < 0 || sv >= t.periodV) sv = wrapPeriod(sv, t.periodV);
        return bilinearSample(t.texels, t.width, t.wrapV, su, sv);
    } else {
        int iu = 0, iv = 0;
        if (q != 0.0f) {
            iu = truncToInt(u / q);
            iv = truncToInt(v / q);
        }
        if (iu < 0 || iu > t.wrapU) iu = wrapNearest(iu, t.wrapU);
        if (iv < 0 || iv > t.wrapV) iv = wrapNearest(iv, t.wrapV);
        return t.texels[std::int64_t(iv) * t.width + iu];
    }
}

// One row: pixels xs to xe − 1 with xs, xe the edges rounded to the nearest
// pixel (halves up); the span starts at the left edge's values, not at a pixel
// centre.
template <bool kTextured, bool kAdditive, bool kBilinear>
void drawSpan(const RasterTriangle& t, const Edge& l, const Edge& r, std::int64_t row) {
    const std::int64_t xs = (l.x + 32768) >> 16;
    const std::int64_t xe = (r.x + 32768) >> 16;
    const std::int64_t n = xe - xs;
    if (n <= 0) return;
    const std::int64_t zl = clampDepth(l.z);
    // Truncated toward zero: n steps never pass the right edge's depth.
    const std::int64_t dz = (clampDepth(r.z) - zl) / n;
    float u = 0.0f, v = 0.0f, q = 0.0f, du = 0.0f, dv = 0.0f, dq = 0.0f;
    if constexpr (kTextured) {
        u = l.u;
        v = l.v;
        q = l.q;
        du = (r.u - l.u) / float(n);
        dv = (r.v - l.v) / float(n);
        dq = (r.q - l.q) / float(n);
    }
    // A clipped list never reaches past the drawable rectangle; anything else is
    // cut here rather than written outside.
    const std::int64_t begin = std::max<std::int64_t>(xs, t.left);
    const std::int64_t end = std::min<std::int64_t>(xe, t.right);
    const std::int64_t skipped = begin - xs;
    std::int64_t z = zl + skipped * dz;
    if constexpr (kTextured) {
        if (skipped > 0) {
            u += du * float(skipped);
            v += dv * float(skipped);
            q += dq * float(skipped);
        }
    }
    std::uint32_t* frame = t.frame + row * t.framePitch;
    std::uint32_t* depth = t.depth + row * t.depthPitch;
    for (std::int64_t x = begin; x < end; ++x) {
        const std::uint32_t zz = std::uint32_t(z);
        if (depth[x] >= zz) {  // unsigned; on equal depth the later triangle wins
            if constexpr (!kTextured && !kAdditive) {
                frame[x] = t.colour;
                depth[x] = zz;
            } else if constexpr (!kTextured && kAdditive) {
                frame[x] = addSaturated(frame[x], t.colour, 4);  // alpha saturates to 255
                depth[x] = zz;
            } else if constexpr (kTextured && !kAdditive) {
                frame[x] = texelAt<kBilinear>(t, u, v, q);
                depth[x] = zz;
            } else {
                // Added light hides nothing behind it, so its depth is not written.
                frame[x] = addSaturated(frame[x], texelAt<kBilinear>(t, u, v, q), 3);
            }
        }
        z += dz;
        if constexpr (kTextured) {
            u += du;
            v += dv;
            q += dq;
        }
    }
}

template <bool kTextured, bool kAdditive, bool kBilinear>
void drawRows(const RasterTriangle& t, Edge& l, Edge& r, int first, int rows) {
    for (int i = 0; i < rows; ++i) {
        const int row = first + i;
        if (row >= t.top && row < t.bottom) drawSpan<kTextured, kAdditive, kBilinear>(t, l, r, row);
        stepEdge<kTextured>(l);
        stepEdge<kTextured>(r);
    }
}

// The traversal shared by all four rasterisers: vertices ordered by y, a first
// part from the top vertex (or the flat top edge) down to the middle vertex, a
// second part from there to the bottom. Rows are not pre-stepped to pixel
// centres: an edge starts at its vertex values on row trunc(y).
template <bool kTextured, bool kAdditive, bool kBilinear>
void rasterise(const RasterTriangle& t) {
    RasterVertex p[3] = {t.v[0], t.v[1], t.v[2]};
    auto order = [&](int a, int b) {
        if (p[b].y < p[a].y) std::swap(p[a], p[b]);
    };
    order(0, 1);
    order(1, 2);
    order(0, 1);
    const RasterVertex& top = p[0];
    const RasterVertex& middle = p[1];
    RasterVertex& bottom = p[2];

    Edge l, r;
    float endY;
    bool secondPart = false;
    bool middleOnLeft = true;  // which edge ends at the middle vertex
    if (top.y != middle.y) {
        // Both edges start at the top vertex: the left one turns left faster.
        l = makeEdge<kTextured>(top, middle);
        r = makeEdge<kTextured>(top, bottom);
        if (r.xSlope < l.xSlope) {
            std::swap(l, r);
            middleOnLeft = false;
        }
        endY = middle.y;
        secondPart = middle.y != bottom.y;
    } else {
        if (bottom.y == middle.y) bottom.y += 0.0000001f;  // all on one row: a sliver of no height
        l = makeEdge<kTextured>(top, bottom);
        r = makeEdge<kTextured>(middle, bottom);
        if (middle.x < top.x || (middle.x == top.x && r.xSlope < l.xSlope)) std::swap(l, r);
        endY = bottom.y;
    }
    const int first = truncToInt(top.y);
    drawRows<kTextured, kAdditive, kBilinear>(t, l, r, first, truncToInt(endY) - first);
    if (!secondPart) return;
    // The edge that ended at the middle vertex gives way to middle → bottom. Which
    // one that is was settled when the sides were chosen; comparing slopes again
    // here would pick the long edge on near-collinear slivers, whose rounding
    // can order three almost equal slopes either way, and the edge that ended
    // would then run on past its vertex with depths beyond the triangle's.
    const Edge replacement = makeEdge<kTextured>(middle, bottom);
    if (middleOnLeft) {
        l = replacement;
    } else {
        r = replacement;
    }
    const int second = truncToInt(middle.y);
    drawRows<kTextured, kAdditive, kBilinear>(t, l, r, second, truncToInt(bottom.y) - second);
}

bool drawableVertex(const RenderVertex& v) {
    return std::fabs(v.x) <= kMaxCoordinate && std::fabs(v.y) <= kMaxCoordinate;  // false for NaN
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
    t.top = std::max<std::int32_t>(vp.y0, 0);
    t.right = std::min({std::int32_t(vp.x1), target.width, target.pitch, target.depthPitch});
    t.bottom = std::min<std::int32_t>(vp.y1, target.height);
    return t.left < t.right && t.top < t.bottom;
}

template <bool kTextured, bool kAdditive>
void drawList(RasterTriangle& t, const ScreenTriangle* list, int count, bool bilinear) {
    for (int i = 0; i < count; ++i) {
        const ScreenTriangle& s = list[i];
        if (s.v[0].removed) continue;
        if (!drawableVertex(s.v[0]) || !drawableVertex(s.v[1]) || !drawableVertex(s.v[2])) continue;
        for (int k = 0; k < 3; ++k) {
            const RenderVertex& sv = s.v[k];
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
        if (kTextured && bilinear) {
            rasterise<kTextured, kAdditive, true>(t);
        } else {
            rasterise<kTextured, kAdditive, false>(t);
        }
    }
}

void drawFlat(const RasterState& state, const ScreenTriangle* list, int count, int r, int g, int b, bool additive) {
    if (!list || count <= 0) return;
    RasterTriangle t;
    if (!prepareTarget(state, t)) return;
    t.colour = 0xFF000000u | (std::uint32_t(r) & 255u) << 16 | (std::uint32_t(g) & 255u) << 8 | (std::uint32_t(b) & 255u);
    if (additive) {
        drawList<false, true>(t, list, count, false);
    } else {
        drawList<false, false>(t, list, count, false);
    }
}

void drawTextured(const RasterState& state, const ScreenTriangle* list, int count, const TextureView& texture,
                  bool additive) {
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
    if (additive) {
        drawList<true, true>(t, list, count, state.bilinear);
    } else {
        drawList<true, false>(t, list, count, state.bilinear);
    }
}

}  // namespace

// trunc(slope × 65 536) without rounding; bounded so that stepping over any
// number of rows a clipped triangle can have stays far inside 64 bits.
std::int64_t fixedStep(float slope) {
    const double v = double(slope) * 65536.0;
    if (!(v == v)) return 0;
    if (v >= double(kMaxStep)) return kMaxStep;
    if (v <= -double(kMaxStep)) return -kMaxStep;
    return std::int64_t(v);
}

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

}  // namespace mirvak::reference
