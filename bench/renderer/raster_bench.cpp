// Fill rate of the four rasterisers for small, medium and large triangles, with
// nearest and bilinear texels, and the time of one frame and depth clear.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "renderer/clip.h"
#include "renderer/raster.h"
#include "tests/renderer/reference_raster.h"

namespace mirvak {
namespace {

// Screen size for every fill-rate run: scatter keeps its triangles inside it, and Screen covers
// all of it with one viewport.
constexpr int kWidth = 1024, kHeight = 768;

// A frame and depth buffer with the whole of it as the viewport.
struct Screen {
    std::vector<std::uint32_t> frame;
    std::vector<std::uint32_t> depth;
    RasterState raster;
    // The frame starts at zero and the depth at all ones. coveredPixels relies on zero meaning
    // "not written". The target built below points into these two vectors, so a Screen must not be
    // copied and its vectors must not be resized while raster is in use.
    Screen(int w, int h, bool bilinear = false) : frame(std::size_t(w * h)), depth(std::size_t(w * h), 0xFFFFFFFFu) {
        raster.target = RenderTarget{frame.data(), w, depth.data(), w, w, h};
        // The viewport extent is stored as int16_t, so widths or heights above 32767 would not
        // fit.
        raster.viewport = Viewport{0, 0, std::int16_t(w), std::int16_t(h)};
        raster.bilinear = bilinear;
    }
};

// Right triangles of about `area` pixels scattered over the screen, all at one
// depth so that every pixel passes the test (equal depth wins) and is written.
std::vector<ScreenTriangle> scatter(int area, int count) {
    // The fixed seed means every variant and every run draws exactly the same triangles.
    std::mt19937 rng(7);
    // A right triangle with legs L has area L²/2, so L = sqrt(2·area): area 500 gives L ≈ 31.6 and
    // area 50000 gives L ≈ 316.2.
    const float leg = std::sqrt(2.0f * float(area));
    // The origins leave room for a leg plus one pixel. For area 50000, x is drawn from 0 to about
    // 706.8 and y from 0 to about 450.8.
    std::uniform_real_distribution<float> x(0.0f, float(kWidth) - leg - 1), y(0.0f, float(kHeight) - leg - 1);
    std::vector<ScreenTriangle> list(static_cast<std::size_t>(count));
    for (ScreenTriangle& t : list) {
        const float x0 = x(rng), y0 = y(rng);
        const float px[3] = {x0, x0 + leg, x0}, py[3] = {y0, y0, y0 + leg};
        // Texture coordinates are stored multiplied by each vertex's q, which differs across the
        // three vertices.
        const float u[3] = {0, 1, 0}, v[3] = {0, 0, 1}, q[3] = {1.0f, 0.6f, 0.8f};
        for (int k = 0; k < 3; ++k) {
            t.v[k].x = px[k];
            t.v[k].y = py[k];
            t.v[k].z = 100.0f;
            t.v[k].q = q[k];
            t.v[k].uq = u[k] * q[k];
            t.v[k].vq = v[k] * q[k];
        }
    }
    return list;
}

// Pixels one pass over the list writes, counted on a fresh buffer.
std::int64_t coveredPixels(const std::vector<ScreenTriangle>& list, Screen& s) {
    // Both buffers are reset first, so the count does not depend on what the Screen held before.
    std::fill(s.frame.begin(), s.frame.end(), 0u);
    std::fill(s.depth.begin(), s.depth.end(), 0xFFFFFFFFu);
    std::int64_t n = 0;
    for (const ScreenTriangle& t : list) {
        // Each triangle is drawn alone in white, so every pixel it writes is nonzero. Clearing
        // those pixels back to zero after counting means overlapping triangles are each counted in
        // full. This scans the whole frame once per triangle, about 1.6 billion pixel visits for
        // the 2000-triangle case, all before timing starts.
        drawFlatTriangles(s.raster, &t, 1, 255, 255, 255);
        for (std::uint32_t& p : s.frame) {
            if (p) {
                ++n;
                p = 0;
            }
        }
        // The depth is reset too, so each triangle is measured against a fresh buffer rather than
        // the previous one's depths.
        std::fill(s.depth.begin(), s.depth.end(), 0xFFFFFFFFu);
    }
    return n;
}

enum Variant { kFlat, kFlatAdditive, kTextured, kTexturedAdditive };

// reference: the straightforward rasterisers the tests keep, for a side-by-side
// figure under the same machine load.
void fillRate(benchmark::State& state, Variant variant, bool bilinear, bool reference = false) {
    const int area = int(state.range(0));
    // The count scales down as triangles grow: area 20 gives 2000 triangles (about 40000 px), area
    // 500 gives 200 (about 100000 px), and area 50000 gives 8 (about 400000 px).
    const int count = area <= 20 ? 2000 : area <= 500 ? 200 : 8;
    Screen s(kWidth, kHeight, bilinear);
    const auto list = scatter(area, count);
    const std::int64_t pixels = coveredPixels(list, s);
    std::vector<std::uint32_t> texels(256 * 256);
    std::mt19937 rng(3);
    // Each texel has the top byte set and a random 24-bit colour below it; the seed is fixed.
    for (std::uint32_t& t : texels) t = 0xFF000000u | std::uint32_t(rng() & 0xFFFFFFu);
    const TextureView tex{texels.data(), 256, 256};
    // Nothing clears the frame or depth between iterations, so each timed pass draws over the
    // previous pass's pixels at the same depth.
    const RasterState& r = s.raster;
    for (auto _ : state) {
        if (reference) {
            switch (variant) {
            case kFlat: reference::drawFlatTriangles(r, list.data(), count, 200, 100, 50); break;
            case kFlatAdditive: reference::drawFlatAdditiveTriangles(r, list.data(), count, 2, 1, 1); break;
            case kTextured: reference::drawTexturedTriangles(r, list.data(), count, tex); break;
            case kTexturedAdditive: reference::drawTexturedAdditiveTriangles(r, list.data(), count, tex); break;
            }
            // ClobberMemory keeps the buffer writes from being treated as dead, so the drawing
            // stays in the timed work.
            benchmark::ClobberMemory();
            continue;
        }
        switch (variant) {
        case kFlat: drawFlatTriangles(r, list.data(), count, 200, 100, 50); break;
        case kFlatAdditive: drawFlatAdditiveTriangles(r, list.data(), count, 2, 1, 1); break;
        case kTextured: drawTexturedTriangles(r, list.data(), count, tex); break;
        case kTexturedAdditive: drawTexturedAdditiveTriangles(r, list.data(), count, tex); break;
        }
        benchmark::ClobberMemory();
    }
    // The rate is the measured pixels per pass times the iterations, divided by elapsed time. For
    // example, 100000 px over 2000 iterations in 1 s reads as 200 Mpix/s.
    state.counters["Mpix/s"] =
        benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    // px/tri gives the measured coverage per triangle, to set beside the nominal area in the
    // argument.
    state.counters["px/tri"] = double(pixels) / double(count);
}

void BM_Flat(benchmark::State& s) { fillRate(s, kFlat, false); }
void BM_FlatAdditive(benchmark::State& s) { fillRate(s, kFlatAdditive, false); }
void BM_TexturedNearest(benchmark::State& s) { fillRate(s, kTextured, false); }
void BM_TexturedBilinear(benchmark::State& s) { fillRate(s, kTextured, true); }
void BM_TexturedAdditiveNearest(benchmark::State& s) { fillRate(s, kTexturedAdditive, false); }
void BM_TexturedAdditiveBilinear(benchmark::State& s) { fillRate(s, kTexturedAdditive, true); }

// The reference rasterisers are registered for three of the six variants only.
void BM_ReferenceFlatAdditive(benchmark::State& s) { fillRate(s, kFlatAdditive, false, true); }
void BM_ReferenceTexturedBilinear(benchmark::State& s) { fillRate(s, kTextured, true, true); }
void BM_ReferenceTexturedAdditiveNearest(benchmark::State& s) { fillRate(s, kTexturedAdditive, false, true); }

// The argument is the nominal triangle area in pixels; it also selects the triangle count in
// fillRate.
BENCHMARK(BM_Flat)->Arg(20)->Arg(500)->Arg(50000);
BENCHMARK(BM_FlatAdditive)->Arg(20)->Arg(500)->Arg(50000);
BENCHMARK(BM_TexturedNearest)->Arg(20)->Arg(500)->Arg(50000);
BENCHMARK(BM_TexturedBilinear)->Arg(20)->Arg(500)->Arg(50000);
BENCHMARK(BM_TexturedAdditiveNearest)->Arg(20)->Arg(500)->Arg(50000);
BENCHMARK(BM_TexturedAdditiveBilinear)->Arg(20)->Arg(500)->Arg(50000);
BENCHMARK(BM_ReferenceFlatAdditive)->Arg(20)->Arg(500)->Arg(50000);
BENCHMARK(BM_ReferenceTexturedBilinear)->Arg(20)->Arg(500)->Arg(50000);
BENCHMARK(BM_ReferenceTexturedAdditiveNearest)->Arg(20)->Arg(500)->Arg(50000);

void BM_Clear(benchmark::State& state) {
    // range(0) and range(1) are the target's width and height. Bilinear filtering is left off,
    // since only the clear is timed.
    Screen s(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        clearFrame(s.raster.target, 10, 20, 30, 0);
        benchmark::ClobberMemory();
    }
    // Every pixel of the target counts once per pass, so 640×480 is 307200 px per iteration.
    state.counters["Mpix/s"] = benchmark::Counter(double(state.range(0) * state.range(1)) * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Clear)->Args({640, 480})->Args({1024, 768})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mirvak
