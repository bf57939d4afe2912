#include "renderer/raster.h"
#include "renderer/raster_numbers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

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

// What a texel lookup reads, copied out of the triangle into the span's own
// locals: the frame's stores could otherwise alias the triangle's fields and
// force them to be read again for every pixel.
struct Sampler {
    const std::uint32_t* texels;
    std::int32_t width, wrapU, wrapV, periodU, periodV;
};

// bilinearSample, inlined into the spans' last pixels.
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
}

// The texel at a texel position, wrapped into the texture.
template <bool kBilinear>
[[gnu::always_inline]] inline std::uint32_t texelFetch(const Sampler& t, int a, int b) {
    if constexpr (kBilinear) {
        if (a < 0 || a >= t.periodU) a = wrapPeriod(a, t.periodU);
        if (b < 0 || b >= t.periodV) b = wrapPeriod(b, t.periodV);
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

// One row: pixels xs to xe − 1 with xs, xe the edges rounded to the nearest
// pixel (halves up); the span starts at the left edge's values, not at a pixel
// centre.
// kDissolve: the triangle blends into the frame (keep ≠ 0), settled once per
// list, so the loop carries no test for it.
template <bool kTextured, bool kAdditive, bool kBilinear, bool kDissolve>
[[gnu::always_inline]] inline void drawSpan(const RasterTriangle& t, const Edge& l, const Edge& r, std::int64_t row) {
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
    std::uint32_t* const frame = t.frame + row * t.framePitch;
    std::uint32_t* const depth = t.depth + row * t.depthPitch;
    const std::uint32_t colour = t.colour;
    const std::uint32_t keep = t.keep;
    const Sampler sampler{t.texels, t.width, t.wrapU, t.wrapV, t.periodU, t.periodV};
    // One pixel: the depth test, then (only when it passes) the texel, fetched
    // by texel().
    auto shade = [&](std::int64_t x, std::uint32_t zz, auto texel) {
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
    };
    std::int64_t x = begin;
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
        drawSpan<kTextured, kAdditive, kBilinear, kDissolve>(t, l, r, row);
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

template <bool kTextured, bool kAdditive, bool kBilinear, bool kDissolve>
void drawTriangles(RasterTriangle& t, const ScreenTriangle* list, int count, bool rowKeys) {
    for (int i = 0; i < count; ++i) {
        const ScreenTriangle& s = list[i];
        if (s.v[0].removed) continue;
        if (rowKeys && rowsMiss(s.v[0].rows, t.top, t.bottom)) continue;
        if (!drawableVertex(s.v[0]) || !drawableVertex(s.v[1]) || !drawableVertex(s.v[2])) continue;
        // Rows trunc(min y) to trunc(max y) − 1 at most (one more for a triangle
        // on one row, which is given a sliver of height): none of them in the band,
        // nothing to walk.
        const float minY = std::min({s.v[0].y, s.v[1].y, s.v[2].y});
        const float maxY = std::max({s.v[0].y, s.v[1].y, s.v[2].y});
        if (truncToInt(maxY) < t.top || truncToInt(minY) >= t.bottom) continue;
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
        rasterise<kTextured, kAdditive, kBilinear, kDissolve>(t);
    }
}

// The list's switches, settled once: one instantiation per combination.
template <bool kTextured, bool kAdditive>
void drawList(RasterTriangle& t, const ScreenTriangle* list, int count, bool bilinear, bool rowKeys) {
    const bool dissolve = t.keep != 0;
    if (kTextured && bilinear) {
        if (dissolve) drawTriangles<kTextured, kAdditive, kTextured, true>(t, list, count, rowKeys);
        else drawTriangles<kTextured, kAdditive, kTextured, false>(t, list, count, rowKeys);
    } else {
        if (dissolve) drawTriangles<kTextured, kAdditive, false, true>(t, list, count, rowKeys);
        else drawTriangles<kTextured, kAdditive, false, false>(t, list, count, rowKeys);
    }
}

[[gnu::noinline]] void drawFlat(const RasterState& state, const ScreenTriangle* list, int count, int r, int g, int b, bool additive) {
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

// Kept out of line, with the traversal inlined into it: one copy of each
// variant's span loop, whichever entry point calls it.
[[gnu::noinline]] void drawTextured(const RasterState& state, const ScreenTriangle* list, int count, const TextureView& texture,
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

}  // namespace mirvak
