// Texture preparation: the eight pixel formats and power-of-two scaling.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

class Texture : public ::testing::Test {
protected:
    void SetUp() override { trackedFreeAll(); }
    void TearDown() override { trackedFreeAll(); }
    // A decoded image of the given RGBA pixels, in a tracked block as readers leave it.
    static Image decoded(int width, int height, const std::vector<std::uint8_t>& rgba, int bitsPerPixel = 32) {
        Image image;
        image.width = width;
        image.height = height;
        image.bitsPerPixel = bitsPerPixel;
        // The block is tracked, as a reader's would be, so conversion and scaling can free or
        // replace it.
        image.pixels = static_cast<std::uint8_t*>(trackedAlloc(std::int64_t(rgba.size())));
        std::memcpy(image.pixels, rgba.data(), rgba.size());
        return image;
    }
    test::TempDir dir_;
    // Each test gets a fresh settings value and sets a format or size cap before use.
    TextureSettings settings_;
};

TEST_F(Texture, EveryFormatLaysOutThePixel) {
    struct Case {
        std::int32_t format;
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> out;
        std::int32_t bitsPerPixel;
    };
    // The 16-bit outputs are little-endian words. In RGB565, byte 0 goes to bits 0-4, byte 1 to
    // bits 5-10 and byte 2 to bits 11-15: 255,0,0 gives 0x001F. BGR565 mirrors that. In the 555
    // forms, bit 15 stays clear even at alpha 255, and only the top bits survive: 7>>3=0, 15>>3=1
    // and 255>>3=31 give ABGR555 0x003F.
    const Case cases[] = {
        {kFormatARGB8888, {10, 20, 30, 40}, {10, 20, 30, 40}, 24},  // unchanged, depth as the reader set it
        {kFormatABGR8888, {10, 20, 30, 40}, {30, 20, 10, 40}, 32},
        {kFormatRGB888, {10, 20, 30, 40}, {10, 20, 30}, 24},
        {kFormatBGR888, {10, 20, 30, 40}, {30, 20, 10}, 24},
        {kFormatRGB565, {255, 0, 0, 255}, {0x1F, 0x00}, 16},
        {kFormatRGB565, {0, 0, 255, 255}, {0x00, 0xF8}, 16},
        {kFormatRGB565, {0, 255, 0, 255}, {0xE0, 0x07}, 16},
        {kFormatBGR565, {255, 0, 0, 255}, {0x00, 0xF8}, 16},
        {kFormatBGR565, {0, 0, 255, 255}, {0x1F, 0x00}, 16},
        {kFormatARGB555, {255, 255, 255, 255}, {0xFF, 0x7F}, 16},
        {kFormatARGB555, {0, 0, 255, 0}, {0x00, 0x7C}, 16},
        {kFormatABGR555, {255, 0, 0, 0}, {0x00, 0x7C}, 16},
        {kFormatABGR555, {7, 15, 255, 255}, {0x3F, 0x00}, 16},  // top bits only: 0, 1, 31
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << textureFormatName(c.format) << " " << int(c.in[0]) << ","
                                        << int(c.in[1]) << "," << int(c.in[2]));
        ASSERT_EQ(setTextureFormat(settings_, c.format), kOk);
        // Two pixels, so the packing between pixels is seen too.
        std::vector<std::uint8_t> two = c.in;
        // Both pixels are identical, so a wrong stride shows up as a mismatch in the second copy.
        two.insert(two.end(), c.in.begin(), c.in.end());
        Image image = decoded(2, 1, two, 24);
        ASSERT_EQ(convertToTextureFormat(&image, settings_), kOk);
        EXPECT_EQ(image.bitsPerPixel, c.bitsPerPixel);
        std::vector<std::uint8_t> expect = c.out;
        expect.insert(expect.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(std::vector<std::uint8_t>(image.pixels, image.pixels + expect.size()), expect);
    }
}

TEST_F(Texture, UnknownFormatConvertsNothing) {
    // Format 9 is refused, and textureFormatName(8) is null, so only numbers below 8 are named.
    EXPECT_EQ(setTextureFormat(settings_, 9), kFailed);
    Image image = decoded(1, 1, {1, 2, 3, 4});
    std::uint8_t* before = image.pixels;
    // With no valid format set, conversion fails and leaves the buffer where it was.
    EXPECT_EQ(convertToTextureFormat(&image, settings_), kFailed);
    EXPECT_EQ(image.pixels, before);
    EXPECT_EQ(convertToTextureFormat(nullptr, settings_), kMissingArgument);
    EXPECT_EQ(textureFormatName(8), nullptr);
}

TEST_F(Texture, PowerOfTwoSides) {
    struct Case {
        std::int32_t max, n, side;
    };
    // The side is the smallest power of two at or above n, capped at max: 300 gives 512, 513 gives
    // 1024, and 2048 under 1024 gives 1024. A cap that is not a power of two is returned as is
    // (1500 under 1000 gives 1000). 2^30+1 stays at 2^30, and INT32_MAX passes without overflow.
    const Case cases[] = {{1024, 300, 512},  {1024, 512, 512},  {1024, 513, 1024}, {1024, 0, 0},
                          {1024, 1, 1},      {1024, 2048, 1024}, {1000, 1500, 1000}, {1 << 30, (1 << 30) + 1, 1 << 30},
                          {INT32_MAX, INT32_MAX, INT32_MAX}};
    for (const Case& c : cases) {
        EXPECT_EQ(powerOfTwoSide(c.n, c.max), c.side) << c.n << " under " << c.max;
    }
}

TEST_F(Texture, ScalingMakesASquare) {
    struct Case {
        std::int32_t max, width, height, side;
    };
    // The square's side comes from the longer edge: 300×200 becomes 512, 100×1 becomes 128 and 3×5
    // becomes 8.
    const Case cases[] = {{1024, 300, 200, 512}, {1024, 256, 256, 256}, {1024, 2048, 64, 1024},
                          {1024, 100, 1, 128},   {1000, 1500, 20, 1000}, {1024, 3, 5, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        setMaxTextureSize(settings_, c.max);
        std::vector<std::uint8_t> rgba(std::size_t(c.width) * c.height * 4);
        for (std::size_t i = 0; i < rgba.size(); i += 4) {  // each pixel names its column and row
            const std::size_t p = i / 4;
            // These bytes wrap at 256, so the checks below cast the expected column and row the
            // same way.
            rgba[i] = std::uint8_t(p % std::size_t(c.width));
            rgba[i + 1] = std::uint8_t(p / std::size_t(c.width));
        }
        Image image = decoded(c.width, c.height, rgba);
        const std::uint8_t* before = image.pixels;
        ASSERT_EQ(scaleImageToPowerOfTwo(&image, settings_), kOk);
        EXPECT_EQ(image.width, c.side);
        EXPECT_EQ(image.height, c.side);
        // An image that is already square at its side keeps its buffer; nothing is reallocated.
        if (c.side == c.width && c.side == c.height) {
            EXPECT_EQ(image.pixels, before);
            continue;
        }
        // Nearest neighbour by truncation: destination (i, j) shows source (i·h/side, j·w/side).
        for (int i = 0; i < c.side; i += 7)
            for (int j = 0; j < c.side; j += 5) {
                const std::uint8_t* px = image.pixels + (std::size_t(i) * std::size_t(c.side) + std::size_t(j)) * 4;
                // Truncation in float: for 300 columns scaled to 512, destination column 5 reads
                // source 5·300/512 ≈ 2.93, which is column 2.
                const int row = int(float(i) * (float(c.height) / float(c.side)));
                const int column = int(float(j) * (float(c.width) / float(c.side)));
                ASSERT_EQ(px[0], std::uint8_t(column)) << i << "," << j;
                ASSERT_EQ(px[1], std::uint8_t(row)) << i << "," << j;
            }
    }
}

TEST_F(Texture, ScalingLeavesAnImageAloneWhenItCannot) {
    EXPECT_EQ(scaleImageToPowerOfTwo(nullptr, settings_), kMissingArgument);
    setMaxTextureSize(settings_, 0);
    Image image = decoded(3, 3, std::vector<std::uint8_t>(36, 1));
    // A cap of zero is not an error: the call still returns kOk and leaves the 3×3 image as it
    // was.
    EXPECT_EQ(scaleImageToPowerOfTwo(&image, settings_), kOk);
    EXPECT_EQ(image.width, 3);
}

}  // namespace
}  // namespace mirvak
