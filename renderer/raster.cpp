/*
 * Entry points of the triangle rasterisers, overloaded for full screen entries and for compact
 * unlit and lit record entries. Each one funnels into drawFlat or drawTextured. Those fill a
 * ListDraw through prepareTarget, which clips to the viewport, target, pitches and band, and hand
 * the list to the raster_walk walkers. Textured lists run at the lower of the requested SIMD level
 * and the processor's. Also here are texture-coordinate wrapping, eight-lane bilinear sampling and
 * row clearing of colour and depth.
 */
#include "renderer/raster.h"

#include <algorithm>

#include "renderer/raster_walk.h"

namespace mirvak {

namespace raster_walk {
// Each level's textured lists, instantiated in raster_<level>.cpp.
extern template void drawTexturedAt<SimdLevel::kSse2, ScreenTriangle>(ListDraw&, const ScreenTriangle*, int);
extern template void drawTexturedAt<SimdLevel::kSse2, RecordTriangle>(ListDraw&, const RecordTriangle*, int);
extern template void drawTexturedAt<SimdLevel::kSse2, LitRecordTriangle>(ListDraw&, const LitRecordTriangle*, int);
extern template void drawTexturedAt<SimdLevel::kAvx2, ScreenTriangle>(ListDraw&, const ScreenTriangle*, int);
extern template void drawTexturedAt<SimdLevel::kAvx2, RecordTriangle>(ListDraw&, const RecordTriangle*, int);
extern template void drawTexturedAt<SimdLevel::kAvx2, LitRecordTriangle>(ListDraw&, const LitRecordTriangle*, int);
extern template void drawTexturedAt<SimdLevel::kAvx512, ScreenTriangle>(ListDraw&, const ScreenTriangle*, int);
extern template void drawTexturedAt<SimdLevel::kAvx512, RecordTriangle>(ListDraw&, const RecordTriangle*, int);
extern template void drawTexturedAt<SimdLevel::kAvx512, LitRecordTriangle>(ListDraw&, const LitRecordTriangle*,
                                                                           int);
}  // namespace raster_walk

using namespace raster_numbers;
using raster_walk::Fill;
using raster_walk::ListDraw;

namespace {

// Buffers, the drawable rectangle and the dissolve from the state; false
// when there is nothing to draw into.
bool prepareTarget(const RasterState& state, ListDraw& d) {
    RasterTriangle& t = d.t;
    const RenderTarget& target = state.target;
    const Viewport& vp = state.viewport;
    if (!target.pixels || !target.depth) return false;
    t.frame = target.pixels;
    t.framePitch = target.pitch;
    t.depth = target.depth;
    t.depthPitch = target.depthPitch;
    // The rectangle is the viewport cut to the target and to this band's rows; right also stays
    // within both pitches, so no row write passes either buffer's row length. Example: viewport
    // rows 0..480 with band 120..240 gives top 120, bottom 240.
    t.left = std::max<std::int32_t>(vp.x0, 0);
    t.top = std::max({std::int32_t(vp.y0), std::int32_t(0), state.band.top});
    t.right = std::min({std::int32_t(vp.x1), target.width, target.pitch, target.depthPitch});
    t.bottom = std::min({std::int32_t(vp.y1), target.height, state.band.bottom});
    t.keep = state.dissolveKeep;
    d.bilinear = state.bilinear;
    d.rowKeys = state.rowKeys;
    // False when the rectangle is empty, for instance when the band lies wholly outside the
    // viewport; callers then draw nothing.
    return t.left < t.right && t.top < t.bottom;
}

template <class Entry>
[[gnu::noinline]] void drawFlat(const RasterState& state, const Entry* list, int count, Fill fill,
                                std::uint32_t colour) {
    // A null list or a count of zero or less draws nothing, before any target state is read.
    if (!list || count <= 0) return;
    ListDraw d;
    if (!prepareTarget(state, d)) return;
    d.fill = fill;
    // Set before the additive case below may scale it by 256 - keep, e.g. keep 64 scales by 192.
    d.t.colour = colour;
    // Added colour fades with the dissolve.
    if (fill == Fill::kFlatAdditive && d.t.keep != 0) d.t.colour = scalePixel(colour, 256 - d.t.keep);
    raster_walk::drawFlatList(d, list, count);
}

std::uint32_t flatColour(int r, int g, int b) {
    // Alpha is always 0xFF and each channel keeps only its low 8 bits: (255, 128, 0) gives
    // 0xFFFF8000, and r = 300 counts as 44.
    return 0xFF000000u | (std::uint32_t(r) & 255u) << 16 | (std::uint32_t(g) & 255u) << 8 | (std::uint32_t(b) & 255u);
}

// The level the state asks for, or the highest one below it that this
// processor has.
SimdLevel levelFor(const RasterState& state) { return std::min(state.simd, processorSimd()); }

template <class Entry>
[[gnu::noinline]] void drawTextured(const RasterState& state, const Entry* list, int count,
                                    const TextureView& texture, Fill fill) {
    if (!list || count <= 0) return;
    // Textures need each side from 1 to 65535 texels; any other size, or no texels, draws nothing.
    if (!texture.texels || texture.width < 1 || texture.height < 1 || texture.width > 65535 ||
        texture.height > 65535) {
        return;
    }
    ListDraw d;
    if (!prepareTarget(state, d)) return;
    d.fill = fill;
    RasterTriangle& t = d.t;
    t.texels = texture.texels;
    t.width = texture.width;
    // Example: a 256-wide texture gives wrapU 255 and periodU 255 × 256 + 255 = 65535.
    t.wrapU = texture.width - 1;
    t.wrapV = texture.height - 1;
    t.periodU = t.wrapU * 256 + 255;
    t.periodV = t.wrapV * 256 + 255;
    // Any level below kAvx2 falls to the SSE2 walker.
    switch (levelFor(state)) {
    case SimdLevel::kAvx512: raster_walk::drawTexturedAt<SimdLevel::kAvx512>(d, list, count); break;
    case SimdLevel::kAvx2: raster_walk::drawTexturedAt<SimdLevel::kAvx2>(d, list, count); break;
    default: raster_walk::drawTexturedAt<SimdLevel::kSse2>(d, list, count); break;
    }
}

}  // namespace

// Negatives wrap into 0..m-1, values above m into 1..m, and 0..m stay as they are: (-1, 4) gives
// 3, (5, 4) gives 1, (8, 4) gives 4. A non-positive m gives 0.
int wrapNearest(int i, int m) {
    if (m <= 0) return 0;
    if (i < 0) return (i % m + m) % m;
    if (i > m) return (i - 1) % m + 1;
    return i;
}

// With a positive period the result lies in 0..period-1: (-3, 10) gives -3 + 10 = 7.
int wrapPeriod(int i, int period) {
    const int w = i % period;
    return w < 0 ? w + period : w;
}

std::uint32_t bilinearSample(const std::uint32_t* texels, int width, int hm, int su, int sv) {
    return filterOne(texels, width, hm, su, sv);
}

namespace {

#if MIRVAK_VECTOR_LEVELS
// su, sv and out each hold eight entries, loaded and stored unaligned.
[[gnu::target("avx2")]] void samplesAvx2(const std::uint32_t* texels, int width, int hm, const std::int32_t* su,
                                         const std::int32_t* sv, std::uint32_t* out) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(su));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sv));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), raster_lanes::filterEight(texels, width, hm, a, b));
}

[[MIRVAK_MASKED_TARGET]] void samplesAvx512(const std::uint32_t* texels, int width, int hm, const std::int32_t* su,
                                            const std::int32_t* sv, std::uint32_t* out) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(su));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sv));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), raster_lanes::filterMasked(texels, width, hm, a, b));
}
#endif

}  // namespace

// AVX-512 is used only when asked for and present, and AVX2 when the level is at least kAvx2 and
// present. Otherwise two four-lane SSE2 halves run, or, without SSE2, eight single samples. Each
// path writes all eight results.
void bilinearSamples8(SimdLevel level, const std::uint32_t* texels, int width, int hm, const std::int32_t* su,
                      const std::int32_t* sv, std::uint32_t* out) {
#if MIRVAK_VECTOR_LEVELS
    if (level == SimdLevel::kAvx512 && simdAvailable(level)) return samplesAvx512(texels, width, hm, su, sv, out);
    if (level >= SimdLevel::kAvx2 && simdAvailable(SimdLevel::kAvx2)) return samplesAvx2(texels, width, hm, su, sv, out);
#endif
    (void)level;
#if defined(__SSE2__)
    for (int h = 0; h < 8; h += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(su + h));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sv + h));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + h), raster_lanes::filterFour(texels, width, hm, a, b));
    }
#else
    for (int k = 0; k < 8; ++k) out[k] = bilinearSample(texels, width, hm, su[k], sv[k]);
#endif
}

// Example: 300 becomes 255, and -4 becomes 0.
std::uint32_t dissolveKeep(int keep) { return std::uint32_t(std::clamp(keep, 0, 255)); }

// Unlike flatColour, alpha comes from a, in the top byte.
std::uint32_t clearColour(int r, int g, int b, int a) {
    return (std::uint32_t(r) & 255u) << 16 | (std::uint32_t(g) & 255u) << 8 | (std::uint32_t(b) & 255u) |
           (std::uint32_t(a) & 255u) << 24;
}

// Rows are cut to 0..height, so top -5 and bottom 10 clears rows 0..9. Whole pitches are filled,
// columns past the width included. Depth becomes all ones. A buffer that is null or has a
// non-positive pitch is left alone.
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

// Full screen entries; r, g, b pass through flatColour.
void drawFlatTriangles(const RasterState& state, const ScreenTriangle* list, int count, int r, int g, int b) {
    drawFlat(state, list, count, Fill::kFlat, flatColour(r, g, b));
}

void drawFlatAdditiveTriangles(const RasterState& state, const ScreenTriangle* list, int count, int r, int g, int b) {
    drawFlat(state, list, count, Fill::kFlatAdditive, flatColour(r, g, b));
}

void drawTexturedTriangles(const RasterState& state, const ScreenTriangle* list, int count,
                           const TextureView& texture) {
    drawTextured(state, list, count, texture, Fill::kTextured);
}

void drawTexturedAdditiveTriangles(const RasterState& state, const ScreenTriangle* list, int count,
                                   const TextureView& texture) {
    drawTextured(state, list, count, texture, Fill::kTexturedAdditive);
}

// The same fills over compact record entries.
void drawFlatTriangles(const RasterState& state, const RecordTriangle* list, int count, int r, int g, int b) {
    drawFlat(state, list, count, Fill::kFlat, flatColour(r, g, b));
}

void drawFlatAdditiveTriangles(const RasterState& state, const RecordTriangle* list, int count, int r, int g,
                               int b) {
    drawFlat(state, list, count, Fill::kFlatAdditive, flatColour(r, g, b));
}

void drawTexturedTriangles(const RasterState& state, const RecordTriangle* list, int count,
                           const TextureView& texture) {
    drawTextured(state, list, count, texture, Fill::kTextured);
}

void drawTexturedAdditiveTriangles(const RasterState& state, const RecordTriangle* list, int count,
                                   const TextureView& texture) {
    drawTextured(state, list, count, texture, Fill::kTexturedAdditive);
}

// Shaded fills take no colour argument; 0 is passed for it.
void drawShadedFlatTriangles(const RasterState& state, const ScreenTriangle* list, int count) {
    drawFlat(state, list, count, Fill::kShadedFlat, 0);
}

void drawShadedTexturedTriangles(const RasterState& state, const ScreenTriangle* list, int count,
                                 const TextureView& texture) {
    drawTextured(state, list, count, texture, Fill::kShadedTextured);
}

// Shaded fills over compact lit record entries.
void drawShadedFlatTriangles(const RasterState& state, const LitRecordTriangle* list, int count) {
    drawFlat(state, list, count, Fill::kShadedFlat, 0);
}

void drawShadedTexturedTriangles(const RasterState& state, const LitRecordTriangle* list, int count,
                                 const TextureView& texture) {
    drawTextured(state, list, count, texture, Fill::kShadedTextured);
}

}  // namespace mirvak
