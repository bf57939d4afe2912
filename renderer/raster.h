// Frame and depth buffers, and the scanline rasterisers: flat and textured,
// opaque and additive, unlit and lit (shades interpolated between corners).
//
// Number formats:
//   frame pixel   0xAARRGGBB (bytes B, G, R, A in memory), as are texels, so a
//                 texel is copied without conversion;
//   depth entry   unsigned 16.16 fixed point of (eye distance + 2), smaller is
//                 nearer, 0xFFFFFFFF empty; depths of 65 536 or more (and NaN)
//                 are stored as 0xFFFFFFFF, the farthest value, instead of
//                 wrapping round to a near one;
//   edges         x and depth step in 16.16 fixed point per row; u·q, v·q and q
//                 step as floats and are divided per pixel (perspective-correct);
//   vertex shade  lit triangles: red, green, blue as floats 0..255 (values
//                 outside are held there), stepped in 16.16 like x and depth;
//   lit pixel     flat: 0xFF000000 | the shade's bytes; textured: each texel
//                 byte × (shade byte + 1) / 256, so a shade of 255 leaves the
//                 texel as it is, alpha as the unlit variant's.
// A lit triangle whose three corners round to the same shade takes a path
// without interpolation: the unlit flat span with its colour, or the texel
// times one shade (none at all when the shade is 255, 255, 255). One whose
// corners are each grey (white light) steps one channel, from shades rounded
// to whole numbers, instead of three.
//
// The dispatchers take everything they draw into from the RasterState they are
// handed (the frame's buffers, the viewport, the band, bilinear filtering,
// dissolve, the instruction set) and draw only inside the viewport (which must
// lie inside those buffers for anything to be drawn there): a list that went
// through clipToViewport never reaches past it, and a list that did not is cut
// to it pixel by pixel instead of writing outside. Vertices farther than 2^20
// pixels from the origin, or not finite, never come out of the clipper; a
// triangle with one is skipped. Every instruction set draws the same pixels.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include "renderer/clip.h"
#include "renderer/simd.h"

namespace mirvak {

// The frame one draw goes into: its pixels and depth entries, both of
// width × height inside rows of their own pitch. Owned by the caller (the
// player: the display's locked back buffer and the run's depth buffer).
struct RenderTarget {
    std::uint32_t* pixels = nullptr;     // 0xAARRGGBB, pixel (0, 0) top-left
    std::int32_t pitch = 0;              // pixels per row
    std::uint32_t* depth = nullptr;      // 16.16 of (eye distance + 2)
    std::int32_t depthPitch = 0;         // entries per row
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The bottom of a band that has none: every row of the viewport.
constexpr std::int32_t kAllRows = INT32_MAX;

// The rows a draw may write, [top, bottom), on top of the viewport's. Every
// triangle is still walked from its top vertex, its edges stepping through the
// rows above the band exactly as through drawn rows, so a list drawn once per
// band, over bands that tile the viewport, gives the same pixels and depths as
// one call over all rows; bands drawn at the same time never touch each
// other's rows. A frame drawn by several threads hands each band's rows here.
struct RowBand {
    std::int32_t top = 0;
    std::int32_t bottom = kAllRows;
};

// What every dispatcher reads besides its triangles. A value built per draw:
// nothing the rasterisers use lives anywhere else.
struct RasterState {
    RenderTarget target;
    Viewport viewport;
    bool bilinear = false;               // textured variants filter bilinearly
    // Dissolve, keep = the frame's share in 256ths (0..255): opaque variants give
    // object × (256 − keep) / 256 + frame × keep / 256 and write no depth;
    // additive variants add the colour or texel times (256 − keep) / 256. 0 draws
    // as usual.
    std::uint32_t dissolveKeep = 0;
    RowBand band;
    // When set, rowKeys[i] holds the rows of the list's entry i (packRows of its
    // corners as they are in the list): entries outside the band are skipped on
    // their key alone, without reading them.
    const std::int32_t* rowKeys = nullptr;
    // The instruction set to draw with; one the processor lacks draws as the
    // highest it has below it. Render contexts set their own (renderContextSimd).
    SimdLevel simd = SimdLevel::kSse2;
};

// The rows a triangle with corners at rows y0, y1, y2 can touch, packed into one
// word: trunc of the least y in the low 16 bits and trunc of the greatest in the
// high 16, each held to −32 768..32 767 (a band never reaches past the viewport's
// 16-bit rows, so the held values skip a triangle exactly when the true ones would).
[[gnu::always_inline]] inline std::int32_t packRows(float y0, float y1, float y2) {
    // Holding before truncating gives the same rows as after: the bounds are whole.
    const auto row = [](float y) {
        return y == y ? std::uint32_t(std::int32_t(std::clamp(y, -32768.0f, 32767.0f))) : 0u;  // NaN: row 0
    };
    const float low = std::min(y0, std::min(y1, y2)), high = std::max(y0, std::max(y1, y2));
    return std::int32_t(row(high) << 16 | (row(low) & 0xFFFFu));
}
// Whether packed rows reach none of the rows [top, bottom) (0 ≤ top < bottom ≤ 32 767).
inline bool rowsMiss(std::int32_t rows, std::int32_t top, std::int32_t bottom) {
    return (rows >> 16) < top || std::int16_t(rows & 0xFFFF) >= bottom;
}

// The few fields of a prepared image that the textured rasterisers read.
// texels: width × height pixels 0xAARRGGBB, top row first; 1 ≤ width, height ≤
// 65 535 (a view outside that, or without texels, draws nothing).
struct TextureView {
    const std::uint32_t* texels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// One corner as the rasterisers see it: pixel x, y; depth as a float (eye
// distance + 2); textured only: u = (W − 1)·uq, v = (H − 1)·vq, q = 1/w; lit
// only: its shade, red, green, blue 0..255.
struct RasterVertex {
    float x = 0.0f;
    float y = 0.0f;
    float depth = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    float q = 0.0f;
    float shade[3] = {};
};

// Everything one triangle's traversal reads, filled by a dispatcher: the
// list's buffers, texture and dissolve once, the corners (and a lit
// triangle's colour or shade) per triangle.
struct RasterTriangle {
    RasterVertex v[3];
    std::uint32_t colour = 0;            // flat variants: 0xFF000000 | RGB
    std::uint32_t* frame = nullptr;      // frame pixel (0, 0)
    std::int64_t framePitch = 0;         // pixels per frame row
    std::uint32_t* depth = nullptr;      // depth entry (0, 0)
    std::int64_t depthPitch = 0;         // entries per depth row
    const std::uint32_t* texels = nullptr;
    std::int32_t width = 0;              // W, texels per texture row
    std::int32_t wrapU = 0;              // W − 1: nearest lookups repeat every W − 1 texels
    std::int32_t wrapV = 0;              // H − 1
    std::int32_t periodU = 0;            // (W − 1)·256 + 255: bilinear repeat in 1/256 texel
    std::int32_t periodV = 0;            // (H − 1)·256 + 255
    std::int32_t left = 0;               // drawable pixels [left, right) × [top, bottom)
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::uint32_t keep = 0;              // dissolve: the frame's share in 256ths; 0 opaque
    std::uint32_t shade[3] = {};         // a lit textured triangle of one shade: its red, green, blue bytes
};

// Fills pitch × height pixels of the target with
// (r & 255)·65 536 + (g & 255)·256 + (b & 255) + (a & 255)·2^24 and sets
// depthPitch × height depth entries to 0xFFFFFFFF. Null pixels or depth are left alone.
void clearFrame(const RenderTarget& target, int r, int g, int b, int a);
// The pixel clearFrame fills with.
std::uint32_t clearColour(int r, int g, int b, int a);
// clearFrame's work on rows [top, bottom) only (clamped to the target): the
// pixels set to colour, the depth entries to 0xFFFFFFFF.
void clearRows(const RenderTarget& target, std::uint32_t colour, int top, int bottom);
// keep clamped to the 0..255 the dissolve of RasterState takes.
std::uint32_t dissolveKeep(int keep);

// Draws every entry of list whose removed flag is 0, in list order, in the
// rows of the state's band; nothing when count ≤ 0.
// Flat: depth test stored ≥ new, depth written, pixel := 0xFF000000 | RGB.
void drawFlatTriangles(const RasterState& state, const ScreenTriangle* list, int count, int r, int g, int b);
// Flat additive: depth test and write; each of the four bytes := min(255, frame + colour).
void drawFlatAdditiveTriangles(const RasterState& state, const ScreenTriangle* list, int count, int r, int g, int b);
// Textured: depth test and write; pixel := texel (nearest: all 32 bits; bilinear: alpha 0).
void drawTexturedTriangles(const RasterState& state, const ScreenTriangle* list, int count,
                           const TextureView& texture);
// Textured additive: depth test, no depth write; R, G, B := min(255, frame + texel), alpha 0.
void drawTexturedAdditiveTriangles(const RasterState& state, const ScreenTriangle* list, int count,
                                   const TextureView& texture);
// The same four for a record's compact entries (none removed), pixel for pixel
// as the ScreenTriangles they were made from would draw.
void drawFlatTriangles(const RasterState& state, const RecordTriangle* list, int count, int r, int g, int b);
void drawFlatAdditiveTriangles(const RasterState& state, const RecordTriangle* list, int count, int r, int g,
                               int b);
void drawTexturedTriangles(const RasterState& state, const RecordTriangle* list, int count,
                           const TextureView& texture);
void drawTexturedAdditiveTriangles(const RasterState& state, const RecordTriangle* list, int count,
                                   const TextureView& texture);

// Lit (shaded) triangles, opaque: their corners' shades in nx, ny, nz of the
// list's vertices, interpolated across the triangle (Gouraud).
// Shaded flat: depth test and write; pixel := 0xFF000000 | interpolated shade.
void drawShadedFlatTriangles(const RasterState& state, const ScreenTriangle* list, int count);
// Shaded textured: depth test and write; pixel := texel × interpolated shade
// (nearest or bilinear as the state says).
void drawShadedTexturedTriangles(const RasterState& state, const ScreenTriangle* list, int count,
                                 const TextureView& texture);
// The same two for a record's compact lit entries.
void drawShadedFlatTriangles(const RasterState& state, const LitRecordTriangle* list, int count);
void drawShadedTexturedTriangles(const RasterState& state, const LitRecordTriangle* list, int count,
                                 const TextureView& texture);

// The bilinear filter of four neighbours at (su, sv) in 1/256 texel, with the
// right neighbour of the last column taken from the row's first texel and the
// lower neighbour of the last row from the first row. Requires
// 0 ≤ su ≤ (W − 1)·256 + 255 and 0 ≤ sv ≤ hm·256 + 255, hm = H − 1. Alpha 0.
std::uint32_t bilinearSample(const std::uint32_t* texels, int width, int hm, int su, int sv);
// bilinearSample of eight positions at once, into out[0..7], with the filter
// the spans use at instruction set level (which must be one the processor has).
void bilinearSamples8(SimdLevel level, const std::uint32_t* texels, int width, int hm, const std::int32_t* su,
                      const std::int32_t* sv, std::uint32_t* out);

// The wrap of nearest lookups: i unchanged in [0, m]; below 0, m is added until
// it is not; above m, m is subtracted until it is not (so m itself maps to m and
// m + 1 to 1). m = 0 gives 0.
int wrapNearest(int i, int m);
// The wrap of bilinear lookups into [0, period), period > 0.
int wrapPeriod(int i, int period);

}  // namespace mirvak
