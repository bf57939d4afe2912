// The shaded rasterisers. The traversal follows raster.cpp step for step (the
// same edges, rounding and depth arithmetic) with three shade channels added.
#include "renderer/raster_shaded.h"
#include "renderer/raster_numbers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace mirvak {

using namespace raster_numbers;

namespace {

// A shade channel's top in 16.16: the stepping starts half a unit up so that
// truncating it rounds, and nothing above this truncates past 255.
constexpr std::int64_t kShadeMax = (std::int64_t(255) << 16) + 0xFFFF;

// A shade's 16.16 step per row. Differences are at most 255, so only a sliver's
// tiny height can make it large; it is held where stepping stays inside 64 bits.
std::int64_t shadeStep(float slope) {
    const float v = slope * 65536.0f;
    if (!(v == v)) return 0;
    return std::int64_t(std::clamp(v, -1.0e12f, 1.0e12f));
}

std::int64_t clampShade(std::int64_t s) { return std::clamp<std::int64_t>(s, 0, kShadeMax); }

// A vertex shade channel held to 0..255 (NaN to 0).
float shadeChannel(float s) { return s > 0.0f ? (s < 255.0f ? s : 255.0f) : 0.0f; }

// Red, green, blue of texel × (shade + 1) / 256 per channel (shades 0..255);
// the texel's alpha byte stays.
[[gnu::always_inline]] inline std::uint32_t shadeTexel(std::uint32_t texel, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    const std::uint32_t tr = (((texel >> 16) & 255u) * (r + 1)) >> 8;
    const std::uint32_t tg = (((texel >> 8) & 255u) * (g + 1)) >> 8;
    const std::uint32_t tb = ((texel & 255u) * (b + 1)) >> 8;
    return (texel & 0xFF000000u) | tr << 16 | tg << 8 | tb;
}

struct ShadedVertex {
    float x = 0.0f, y = 0.0f, depth = 0.0f;
    float u = 0.0f, v = 0.0f, q = 0.0f;
    float s[3] = {};  // shade, 0..255
};

struct ShadedTriangle {
    ShadedVertex v[3];
    std::uint32_t shade[3] = {};         // constant variants: the one shade, bytes
    std::uint32_t colour = 0;            // constant flat: 0xFF000000 | shade
    std::uint32_t* frame = nullptr;
    std::int64_t framePitch = 0;
    std::uint32_t* depth = nullptr;
    std::int64_t depthPitch = 0;
    const std::uint32_t* texels = nullptr;
    std::int32_t width = 0;
    std::int32_t wrapU = 0, wrapV = 0;
    std::int32_t periodU = 0, periodV = 0;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::uint32_t keep = 0;
};

// Made only by makeEdge, which clears it first: a triangle's two edges are not
// cleared before they are made.
struct Edge {
    std::int64_t x, z, dx, dz;        // 16.16
    std::int64_t s[3], ds[3];         // 16.16 shade channels
    float u, v, q;
    float du, dv, dq;
    float xSlope;
};

template <bool kTextured, bool kGouraud, bool kGrey>
[[gnu::always_inline]] inline Edge makeEdge(const ShadedVertex& a, const ShadedVertex& b) {
    Edge e{};
    const float dy = b.y - a.y;
    e.xSlope = (b.x - a.x) / dy;
    e.x = fixedCoordinate(a.x);
    e.z = fixedDepth(a.depth);
    e.dx = fixedStep(e.xSlope);
    e.dz = fixedStep((b.depth - a.depth) / dy);
    if constexpr (kGouraud) {
        for (int k = 0; k < (kGrey ? 1 : 3); ++k) {
            e.s[k] = std::int64_t((a.s[k] + 0.5f) * 65536.0f);  // shades are 0..255: no range check needed
            e.ds[k] = shadeStep((b.s[k] - a.s[k]) / dy);
        }
    }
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

template <bool kTextured, bool kGouraud, bool kGrey>
void stepEdge(Edge& e) {
    e.x += e.dx;
    e.z += e.dz;
    if constexpr (kGouraud) {
        for (int k = 0; k < (kGrey ? 1 : 3); ++k) e.s[k] += e.ds[k];
    }
    if constexpr (kTextured) {
        e.u += e.du;
        e.v += e.dv;
        e.q += e.dq;
    }
}

// kShaded: a constant textured triangle whose shade is not 255, 255, 255.
template <bool kTextured, bool kBilinear, bool kGouraud, bool kGrey, bool kShaded>
[[gnu::always_inline]] inline void drawSpan(const ShadedTriangle& t, const Edge& l, const Edge& r, std::int64_t row) {
    const std::int64_t xs = (l.x + 32768) >> 16;
    const std::int64_t xe = (r.x + 32768) >> 16;
    const std::int64_t n = xe - xs;
    if (n <= 0) return;
    const std::int64_t zl = clampDepth(l.z);
    const std::int64_t dz = (clampDepth(r.z) - zl) / n;
    // Shades: 16.16, held to 0..255 at both ends and stepped with truncated
    // steps, so no pixel leaves that range.
    std::int64_t sl[3] = {}, ds[3] = {};
    if constexpr (kGouraud) {
        for (int k = 0; k < (kGrey ? 1 : 3); ++k) {
            sl[k] = clampShade(l.s[k]);
            ds[k] = (clampShade(r.s[k]) - sl[k]) / n;
        }
    }
    float u = 0.0f, v = 0.0f, q = 0.0f, du = 0.0f, dv = 0.0f, dq = 0.0f;
    if constexpr (kTextured) {
        u = l.u;
        v = l.v;
        q = l.q;
        du = (r.u - l.u) / float(n);
        dv = (r.v - l.v) / float(n);
        dq = (r.q - l.q) / float(n);
    }
    const std::int64_t begin = std::max<std::int64_t>(xs, t.left);
    const std::int64_t end = std::min<std::int64_t>(xe, t.right);
    const std::int64_t skipped = begin - xs;
    std::int64_t z = zl + skipped * dz;
    std::int32_t sr = 0, sg = 0, sb = 0, dr = 0, dg = 0, db = 0;  // 16.16 below 256 · 65 536: fits 32 bits
    if constexpr (kGouraud) {
        sr = std::int32_t(sl[0] + skipped * ds[0]);
        dr = std::int32_t(ds[0]);
        if constexpr (!kGrey) {
            sg = std::int32_t(sl[1] + skipped * ds[1]);
            sb = std::int32_t(sl[2] + skipped * ds[2]);
            dg = std::int32_t(ds[1]);
            db = std::int32_t(ds[2]);
        }
    }
    if constexpr (kTextured) {
        if (skipped > 0) {
            u += du * float(skipped);
            v += dv * float(skipped);
            q += dq * float(skipped);
        }
    }
    std::uint32_t* frame = t.frame + row * t.framePitch;
    std::uint32_t* depth = t.depth + row * t.depthPitch;
    const Sampler sampler{t.texels, t.width, t.wrapU, t.wrapV, t.periodU, t.periodV};
    // The pixel at x, when it passes the depth test; texel() gives its texel,
    // read only then.
    const auto shade = [&](std::int64_t x, auto texel) __attribute__((always_inline)) {
        const std::uint32_t zz = std::uint32_t(z);
        if (depth[x] < zz) return;  // unsigned; on equal depth the later triangle wins
        std::uint32_t pixel;
        if constexpr (!kTextured && kGouraud && kGrey) {
            pixel = 0xFF000000u | std::uint32_t(sr >> 16) * 0x010101u;
        } else if constexpr (kGouraud && kGrey) {
            // One share for all three channels: two multiplies, alpha kept.
            const std::uint32_t c = texel();
            pixel = (scalePixel(c, std::uint32_t(sr >> 16) + 1) & 0x00FFFFFFu) | (c & 0xFF000000u);
        } else if constexpr (!kTextured && kGouraud) {
            pixel = 0xFF000000u | std::uint32_t(sr >> 16) << 16 | std::uint32_t(sg >> 16) << 8 |
                    std::uint32_t(sb >> 16);
        } else if constexpr (!kTextured) {
            pixel = t.colour;
        } else if constexpr (kGouraud) {
            pixel = shadeTexel(texel(), std::uint32_t(sr >> 16), std::uint32_t(sg >> 16), std::uint32_t(sb >> 16));
        } else if constexpr (kShaded) {
            pixel = shadeTexel(texel(), t.shade[0], t.shade[1], t.shade[2]);
        } else {
            pixel = texel();
        }
        if (t.keep == 0) {
            frame[x] = pixel;
            depth[x] = zz;
        } else {
            frame[x] = blendPixel(pixel, frame[x], t.keep);  // shows what lies behind: no depth
        }
    };
    // Depth and shades one pixel on, whether or not the pixel was drawn.
    const auto stepPixel = [&]() __attribute__((always_inline)) {
        z += dz;
        if constexpr (kGouraud) {
            sr += dr;
            if constexpr (!kGrey) {
                sg += dg;
                sb += db;
            }
        }
    };
    std::int64_t x = begin;
#if defined(__SSE2__)
    if constexpr (kTextured) {
        // Four pixels at a time, as the unlit spans go: u, v and q stepped one
        // pixel after the other, the divisions (and bilinear filters) of the
        // four made together, and only when one of them is seen. A last group
        // of three draws three; its fourth lane is computed and dropped.
        alignas(16) float us[4], vs[4], qs[4];
        alignas(16) std::int32_t as[4], bs[4];
        alignas(16) std::uint32_t texels[4];
        const auto drawGroup = [&](int count) __attribute__((always_inline)) {
            stepFour(u, v, q, du, dv, dq, us, vs, qs);
            std::int64_t zk = z;
            bool seen = false;
            for (int k = 0; k < count; ++k, zk += dz) seen |= depth[x + k] >= std::uint32_t(zk);
            if (!seen) {
                for (int k = 0; k < count; ++k) stepPixel();
                return;
            }
            texelPositions4<kBilinear>(us, vs, qs, as, bs);
            if constexpr (kBilinear) {
                _mm_store_si128(reinterpret_cast<__m128i*>(texels),
                                bilinearFour(t.texels, t.width, t.wrapV, t.periodU, t.periodV, as, bs));
            } else {
                for (int k = 0; k < count; ++k) texels[k] = texelFetch<false>(sampler, as[k], bs[k]);
            }
            for (int k = 0; k < count; ++k) {
                shade(x + k, [&] { return texels[k]; });
                stepPixel();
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
        shade(x, [&] { return texelAt<kBilinear>(sampler, u, v, q); });
        stepPixel();
        if constexpr (kTextured) {
            u += du;
            v += dv;
            q += dq;
        }
    }
}

// k rows at once: the 16.16 values by one multiply (the sum of k equal integer
// steps), the float ones row by row so that they round as stepEdge's would.
template <bool kTextured, bool kGouraud, bool kGrey>
void skipRows(Edge& e, int k) {
    e.x += e.dx * k;
    e.z += e.dz * k;
    if constexpr (kGouraud) {
        for (int c = 0; c < (kGrey ? 1 : 3); ++c) e.s[c] += e.ds[c] * k;
    }
    if constexpr (kTextured) {
        for (int i = 0; i < k; ++i) {
            e.u += e.du;
            e.v += e.dv;
            e.q += e.dq;
        }
    }
}

// Rows first to first + rows − 1 of one part, those inside [top, bottom) drawn.
// As in raster.cpp, the edges are left where the part ends unless rows below
// the drawable ones were left out, and then nothing after them draws either.
template <bool kTextured, bool kBilinear, bool kGouraud, bool kGrey, bool kShaded>
void drawRows(const ShadedTriangle& t, Edge& l, Edge& r, int first, int rows) {
    if (rows <= 0) return;
    const std::int64_t end = std::int64_t(first) + rows;
    const int skip = int(std::clamp<std::int64_t>(std::int64_t(t.top) - first, 0, rows));
    if (skip > 0) {
        skipRows<kTextured, kGouraud, kGrey>(l, skip);
        skipRows<kTextured, kGouraud, kGrey>(r, skip);
    }
    const std::int64_t last = std::min<std::int64_t>(end, t.bottom);
    for (std::int64_t row = std::int64_t(first) + skip; row < last; ++row) {
        drawSpan<kTextured, kBilinear, kGouraud, kGrey, kShaded>(t, l, r, row);
        stepEdge<kTextured, kGouraud, kGrey>(l);
        stepEdge<kTextured, kGouraud, kGrey>(r);
    }
}

// One triangle by the traversal raster.cpp shares, with this file's edges and rows.
template <bool kTextured, bool kBilinear, bool kGouraud, bool kGrey, bool kShaded>
[[gnu::always_inline]] inline void rasterise(const ShadedTriangle& t) {
    traverseTriangle(
        t.v, [](const ShadedVertex& a, const ShadedVertex& b) { return makeEdge<kTextured, kGouraud, kGrey>(a, b); },
        [&](Edge& l, Edge& r, int first, int rows) {
            drawRows<kTextured, kBilinear, kGouraud, kGrey, kShaded>(t, l, r, first, rows);
        });
}

bool prepareTarget(const RasterState& state, RowBand band, ShadedTriangle& t) {
    const RenderTarget& target = state.target;
    const Viewport& vp = state.viewport;
    if (!target.pixels || !target.depth) return false;
    t.frame = target.pixels;
    t.framePitch = target.pitch;
    t.depth = target.depth;
    t.depthPitch = target.depthPitch;
    t.left = std::max<std::int32_t>(vp.x0, 0);
    t.top = std::max({std::int32_t(vp.y0), std::int32_t(0), band.top});
    t.right = std::min({std::int32_t(vp.x1), target.width, target.pitch, target.depthPitch});
    t.bottom = std::min({std::int32_t(vp.y1), target.height, band.bottom});
    t.keep = state.dissolveKeep;
    return t.left < t.right && t.top < t.bottom;
}

template <bool kTextured, bool kBilinear>
void drawList(ShadedTriangle& t, const ScreenTriangle* list, int count, const std::int32_t* rowKeys) {
    for (int i = 0; i < count; ++i) {
        // A keyed entry outside the band is passed over without being read.
        if (rowKeys && rowsMiss(rowKeys[i], t.top, t.bottom)) continue;
        const ScreenTriangle& s = list[i];
        if (s.v[0].removed) continue;
        if (!drawableVertex(s.v[0]) || !drawableVertex(s.v[1]) || !drawableVertex(s.v[2])) continue;
        // None of its rows in the band (the traversal's rows, as raster.cpp
        // reckons them): nothing to shade or walk. The row key, when there is
        // one, has said so already.
        if (!rowKeys) {
            const float minY = std::min({s.v[0].y, s.v[1].y, s.v[2].y});
            const float maxY = std::max({s.v[0].y, s.v[1].y, s.v[2].y});
            if (truncToInt(maxY) < t.top || truncToInt(minY) >= t.bottom) continue;
        }
        std::uint32_t rounded[3][3];
        for (int k = 0; k < 3; ++k) {
            const RenderVertex& sv = s.v[k];
            ShadedVertex& rv = t.v[k];
            rv.x = sv.x;
            rv.y = sv.y;
            rv.depth = clampVertexDepth(sv.z);
            rv.s[0] = shadeChannel(sv.nx);
            rv.s[1] = shadeChannel(sv.ny);
            rv.s[2] = shadeChannel(sv.nz);
            for (int c = 0; c < 3; ++c) rounded[k][c] = std::uint32_t(rv.s[c] + 0.5f);
            if constexpr (kTextured) {
                rv.u = float(t.wrapU) * sv.uq;
                rv.v = float(t.wrapV) * sv.vq;
                rv.q = sv.q;
            }
        }
        bool constant = true, grey = true;
        for (int c = 0; c < 3; ++c) {
            constant = constant && rounded[0][c] == rounded[1][c] && rounded[0][c] == rounded[2][c];
            t.shade[c] = rounded[0][c];
        }
        for (int k = 0; k < 3; ++k) grey = grey && rounded[k][0] == rounded[k][1] && rounded[k][0] == rounded[k][2];
        if (!constant && grey) {
            // White light: one channel stepped instead of three.
            for (ShadedVertex& v : t.v) v.s[0] = v.s[1] = v.s[2] = float(std::uint32_t(v.s[0] + 0.5f));
            rasterise<kTextured, kBilinear, true, true, false>(t);
        } else if (!constant) {
            rasterise<kTextured, kBilinear, true, false, false>(t);
        } else if constexpr (kTextured) {
            // One shade for the whole triangle: the texel once multiplied, or copied.
            if (t.shade[0] == 255 && t.shade[1] == 255 && t.shade[2] == 255) {
                rasterise<kTextured, kBilinear, false, false, false>(t);
            } else {
                rasterise<kTextured, kBilinear, false, false, true>(t);
            }
        } else {
            t.colour = 0xFF000000u | t.shade[0] << 16 | t.shade[1] << 8 | t.shade[2];
            rasterise<kTextured, kBilinear, false, false, false>(t);
        }
    }
}

}  // namespace

[[gnu::noinline]] void drawShadedFlatTriangles(const RasterState& state, RowBand band, const ScreenTriangle* list,
                                               int count) {
    if (!list || count <= 0) return;
    ShadedTriangle t;
    if (!prepareTarget(state, band, t)) return;
    drawList<false, false>(t, list, count, state.rowKeys);
}

[[gnu::noinline]] void drawShadedTexturedTriangles(const RasterState& state, RowBand band,
                                                   const ScreenTriangle* list, int count,
                                                   const TextureView& texture) {
    if (!list || count <= 0) return;
    if (!texture.texels || texture.width < 1 || texture.height < 1 || texture.width > 65535 ||
        texture.height > 65535) {
        return;
    }
    ShadedTriangle t;
    if (!prepareTarget(state, band, t)) return;
    t.texels = texture.texels;
    t.width = texture.width;
    t.wrapU = texture.width - 1;
    t.wrapV = texture.height - 1;
    t.periodU = t.wrapU * 256 + 255;
    t.periodV = t.wrapV * 256 + 255;
    if (state.bilinear) {
        drawList<true, true>(t, list, count, state.rowKeys);
    } else {
        drawList<true, false>(t, list, count, state.rowKeys);
    }
}

}  // namespace mirvak
