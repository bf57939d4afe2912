// The rasterisers against their straightforward reference: identical pixels and
// depths for random triangles, random backgrounds and every variant, drawn in
// one call and band by band (bands of random heights, as the frame's threads
// draw them).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <random>
#include <vector>

#include "renderer/clip.h"
#include "renderer/raster.h"
#include "renderer/raster_numbers.h"
#include "tests/renderer/reference_raster.h"
#include "tests/renderer/render_support.h"

namespace mirvak {
namespace {

using test::Canvas;

TEST(RasterReference, BilinearSampleMatches) {
    std::mt19937 rng(11);
    for (int w : {1, 2, 5, 64}) {
        for (int h : {1, 3, 64}) {
            std::vector<std::uint32_t> texels(std::size_t(w * h));
            for (std::uint32_t& t : texels) t = std::uint32_t(rng());
            const int pu = (w - 1) * 256 + 255, pv = (h - 1) * 256 + 255;
            for (int i = 0; i < 2000; ++i) {
                const int su = int(rng() % std::uint32_t(pu + 1)), sv = int(rng() % std::uint32_t(pv + 1));
                ASSERT_EQ(bilinearSample(texels.data(), w, h - 1, su, sv),
                          reference::bilinearSample(texels.data(), w, h - 1, su, sv))
                    << w << "x" << h << " " << su << "," << sv;
            }
            // Eight at once, with fractions at their extremes among the random
            // ones and white texels where the 24-bit sums carry most.
            for (int pass = 0; pass < 2; ++pass) {
                if (pass == 1) std::fill(texels.begin(), texels.end(), 0xFFFFFFFFu);
                for (int i = 0; i < 2000; ++i) {
                    std::int32_t su[8], sv[8];
                    for (int k = 0; k < 8; ++k) {
                        su[k] = std::int32_t(rng() % std::uint32_t(pu + 1));
                        sv[k] = std::int32_t(rng() % std::uint32_t(pv + 1));
                        if (rng() % 3 == 0) su[k] = std::min(pu, (su[k] & ~255) | (rng() % 2 ? 255 : 0));
                        if (rng() % 3 == 0) sv[k] = std::min(pv, (sv[k] & ~255) | (rng() % 2 ? 255 : 1));
                    }
                    // Eight at once with every level's filter this processor has.
                    std::uint32_t eight[3][8] = {};
                    for (const SimdLevel level : test::simdLevels())
                        bilinearSamples8(level, texels.data(), w, h - 1, su, sv, eight[int(level)]);
                    for (int k = 0; k < 8; ++k) {
                        const std::uint32_t expected = reference::bilinearSample(texels.data(), w, h - 1, su[k], sv[k]);
                        for (const SimdLevel level : test::simdLevels()) {
                            ASSERT_EQ(eight[int(level)][k], expected)
                                << w << "x" << h << " " << su[k] << "," << sv[k] << " " << simdName(level);
                        }
                    }
                }
            }
        }
    }
}

// An edge's step: worked in float by the renderer, in double by the reference.
TEST(RasterReference, FixedStepMatches) {
    using limits = std::numeric_limits<float>;
    const float bound = 1099511627776.0f / 65536.0f;  // where the step reaches its bound
    for (float slope : {0.0f, -0.0f, 1.0f, -1.0f, 0.5f / 65536.0f, -1.5f / 65536.0f, 3.999999f, -1234.567f, bound,
                        -bound, std::nextafter(bound, 0.0f), std::nextafter(-bound, 0.0f), bound * 2.0f, limits::max(),
                        limits::lowest(), limits::infinity(), -limits::infinity(), limits::quiet_NaN(),
                        limits::denorm_min(), -limits::denorm_min(), limits::min()}) {
        ASSERT_EQ(raster_numbers::fixedStep(slope), reference::fixedStep(slope)) << slope;
    }
    std::mt19937 rng(5);
    for (int i = 0; i < 1000000; ++i) {
        const float slope = std::bit_cast<float>(std::uint32_t(rng()));  // every kind of float
        ASSERT_EQ(raster_numbers::fixedStep(slope), reference::fixedStep(slope)) << slope;
    }
}

// The depth of a corner in 16.16, held without branches, against the plain
// comparisons: NaN and everything from 2^16 up are the farthest depth.
TEST(RasterReference, FixedDepthMatches) {
    using limits = std::numeric_limits<float>;
    const auto plain = [](float d) -> std::int64_t {
        const double v = double(d) * 65536.0 + 0.5;
        if (!(v < 4294967296.0)) return 0xFFFFFFFF;
        if (v <= 0.0) return 0;
        return std::int64_t(v);
    };
    for (float d : {0.0f, -0.0f, 1.0f, -1.0f, 0.25f / 65536.0f, 0.75f / 65536.0f, 65535.99f, 65536.0f,
                    std::nextafter(65536.0f, 0.0f), 1.0e9f, limits::infinity(), -limits::infinity(),
                    limits::quiet_NaN(), limits::denorm_min(), limits::max(), limits::lowest()}) {
        ASSERT_EQ(raster_numbers::fixedDepth(d), plain(d)) << d;
    }
    std::mt19937 rng(9);
    for (int i = 0; i < 1000000; ++i) {
        // Every kind of float, and depths about the range's ends.
        const float d = i % 2 ? std::bit_cast<float>(std::uint32_t(rng()))
                              : float(rng() % 70000u) + 0.001f * float(i % 1000);
        ASSERT_EQ(raster_numbers::fixedDepth(d), plain(d)) << d;
    }
}

// A span's depth and shade steps come from a double division; truncated, it
// must be the integer quotient for every numerator a span can have (depths
// differ by less than 2^32, shades by less than 2^24) and every width up to
// far past a clipped span's.
TEST(RasterReference, SpanStepQuotientIsTheIntegerOne) {
    const std::int64_t top = 0xFFFFFFFF;
    for (std::int64_t a : {std::int64_t(0), std::int64_t(1), std::int64_t(-1), top, -top, top - 1, -(top - 1),
                           std::int64_t(1) << 31, std::int64_t(255) << 16, std::int64_t(1) << 52}) {
        for (std::int64_t n : {1, 2, 3, 7, 255, 65535, 65536, 65537, 1048575, 2097152, 2097153, 16777215}) {
            ASSERT_EQ(raster_numbers::quotientOf(a, double(n)), a / n) << a << " / " << n;
            // Numerators a whole multiple of n, and one either side of it.
            const std::int64_t m = (a / n) * n;
            for (std::int64_t b : {m - 1, m, m + 1}) {
                ASSERT_EQ(raster_numbers::quotientOf(b, double(n)), b / n) << b << " / " << n;
            }
        }
    }
    std::mt19937_64 rng(13);
    for (int i = 0; i < 1000000; ++i) {
        const std::int64_t a = std::int64_t(rng() % (2 * std::uint64_t(top) + 1)) - top;
        const std::int64_t n = std::int64_t(rng() % (i % 3 == 0 ? 8u : i % 3 == 1 ? 2048u : 4194304u)) + 1;
        ASSERT_EQ(raster_numbers::quotientOf(a, double(n)), a / n) << a << " / " << n;
    }
}

// Every instruction set level the processor has draws what the reference draws.
TEST(RasterReference, RandomTrianglesMatchPixelForPixel) {
    constexpr int kW = 96, kH = 72;
    Canvas canvas(kW, kH, kW + 3, 0, 0, kW, kH);
    std::mt19937 rng(5);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    std::vector<std::uint32_t> texels(7 * 5);
    for (std::uint32_t& t : texels) t = std::uint32_t(rng());
    const TextureView texture{texels.data(), 7, 5};
    std::vector<ScreenTriangle> list(64);

    for (int iteration = 0; iteration < 3000; ++iteration) {
        SCOPED_TRACE(iteration);
        const std::vector<SimdLevel> levels = test::simdLevels();
        canvas.setSimd(levels[std::size_t(iteration) % levels.size()]);
        SCOPED_TRACE(simdName(levels[std::size_t(iteration) % levels.size()]));
        // A busy background so that saturation and depth tests both matter.
        for (std::uint32_t& p : canvas.frame()) p = std::uint32_t(rng());
        for (std::uint32_t& d : canvas.depths()) d = std::uint32_t(rng() % (600u << 16)) + (3u << 16);
        const std::vector<std::uint32_t> frame0 = canvas.frame(), depth0 = canvas.depths();

        const int variant = int(rng() % 4);
        canvas.setBilinear(rng() % 2 == 1);
        const float spread = (rng() % 8 == 0) ? 2000.0f : 40.0f;
        int n = 0;
        for (int k = 0; k < 4; ++k) {
            ScreenTriangle& t = list[std::size_t(n++)];
            for (RenderVertex& v : t.v) {
                v = RenderVertex{};
                v.x = uniform(-spread, kW + spread);
                v.y = uniform(-spread, kH + spread);
                v.z = uniform(3, 700);
                v.q = uniform(0.05f, 1.0f);
                v.uq = uniform(-3, 3) * v.q;
                v.vq = uniform(-3, 3) * v.q;
            }
        }
        n = clipToViewport(list.data(), n, int(list.size()), variant >= 2, canvas.viewport());
        const int r = int(rng() % 256), g = int(rng() % 256), b = int(rng() % 256);

        auto draw = [&](bool fast, const RasterState& state) {
            switch (variant) {
            case 0:
                fast ? drawFlatTriangles(state, list.data(), n, r, g, b)
                     : reference::drawFlatTriangles(state, list.data(), n, r, g, b);
                break;
            case 1:
                fast ? drawFlatAdditiveTriangles(state, list.data(), n, r, g, b)
                     : reference::drawFlatAdditiveTriangles(state, list.data(), n, r, g, b);
                break;
            case 2:
                fast ? drawTexturedTriangles(state, list.data(), n, texture)
                     : reference::drawTexturedTriangles(state, list.data(), n, texture);
                break;
            default:
                fast ? drawTexturedAdditiveTriangles(state, list.data(), n, texture)
                     : reference::drawTexturedAdditiveTriangles(state, list.data(), n, texture);
                break;
            }
        };
        draw(false, canvas.raster());
        const std::vector<std::uint32_t> frameRef = canvas.frame(), depthRef = canvas.depths();
        canvas.frame() = frame0;
        canvas.depths() = depth0;
        draw(true, canvas.raster());
        ASSERT_EQ(canvas.frame(), frameRef) << "variant " << variant;
        ASSERT_EQ(canvas.depths(), depthRef) << "variant " << variant;

        // Band by band: cuts at random rows (a band may be empty or one row
        // high), the first band open above and the last below.
        std::vector<std::int32_t> cuts(rng() % 6);
        for (std::int32_t& cut : cuts) cut = std::int32_t(rng() % (kH + 1));
        std::sort(cuts.begin(), cuts.end());
        cuts.insert(cuts.begin(), -std::int32_t(rng() % 3) * 1000);
        cuts.push_back(kAllRows);
        canvas.frame() = frame0;
        canvas.depths() = depth0;
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            RasterState band = canvas.raster();
            band.band = RowBand{cuts[k], cuts[k + 1]};
            draw(true, band);
        }
        ASSERT_EQ(canvas.frame(), frameRef) << "variant " << variant << ", " << cuts.size() - 1 << " bands";
        ASSERT_EQ(canvas.depths(), depthRef) << "variant " << variant << ", " << cuts.size() - 1 << " bands";
    }
}

}  // namespace
}  // namespace mirvak
