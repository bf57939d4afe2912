// The PNG reader, on pictures made here with libpng's writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "tests/images/image_fixtures.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

using test::Picture;
using test::Rgba;

class Png : public ::testing::Test {
protected:
    void SetUp() override { trackedFreeAll(); }
    void TearDown() override { trackedFreeAll(); }
    test::TempDir dir_;
};

std::vector<std::uint8_t> pixelsOf(const Image& image) {
    return {image.pixels, image.pixels + std::size_t(image.width) * std::size_t(image.height) * 4};
}

// 5 × 3 with distinct rows; grey pictures keep r = g = b, opaque ones a = 255.
Picture picture(bool grey, bool alpha) {
    Picture p{5, 3, {}};
    for (int i = 0; i < 15; ++i) {
        const auto v = std::uint8_t(17 * i);
        const auto a = std::uint8_t(alpha ? 255 - 16 * i : 255);
        p.pixels.push_back(grey ? Rgba{v, v, v, a} : Rgba{v, std::uint8_t(255 - v), std::uint8_t(i * 3), a});
    }
    return p;
}

TEST_F(Png, EveryColourTypeAndDepthDecodesLikeTheTgaOfTheSamePicture) {
    struct Case {
        const char* name;
        int colourType;
        int bitDepth;
        bool grey;
        bool alpha;
        bool interlace;
    };
    const Case cases[] = {
        {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false, false, false},
        {"RGB 16", PNG_COLOR_TYPE_RGB, 16, false, false, false},
        {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true, false},
        {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, true, false},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, true, false, false},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, true, false, false},
        {"grey alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, true, true, false},
        {"grey alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, true, false},
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, false, false, false},
        {"palette with alpha", PNG_COLOR_TYPE_PALETTE, 8, false, true, false},
        {"RGBA 8 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p = picture(c.grey, c.alpha);
        const auto file = test::pngFile(p, c.colourType, c.bitDepth, c.interlace);
        ASSERT_FALSE(file.empty());
        Image png;
        ASSERT_EQ(decodePng(file, &png), kOk);
        EXPECT_EQ(png.width, 5);
        EXPECT_EQ(png.height, 3);
        EXPECT_EQ(png.bitsPerPixel, 32);
        Image tga;
        ASSERT_EQ(decodeTga(test::tgaFile(p, 32, false, true), &tga), kOk);
        EXPECT_EQ(pixelsOf(png), pixelsOf(tga));
        EXPECT_EQ(pixelsOf(png), test::decodedLayout(p));
    }
}

TEST_F(Png, GreyBelowEightBitsExpands) {
    // One-bit grey: black and white alternate along the only row.
    const Rgba black{0, 0, 0, 255}, white{255, 255, 255, 255};
    const Picture p{4, 1, {black, white, black, white}};
    const auto file = test::pngFile(p, PNG_COLOR_TYPE_GRAY, 1);
    Image image;
    ASSERT_EQ(decodePng(file, &image), kOk);
    EXPECT_EQ(pixelsOf(image), test::decodedLayout(p));
}

TEST_F(Png, EveryTruncatedPrefixIsRefusedWithoutHarm) {
    const auto file = test::pngFile(picture(false, true), PNG_COLOR_TYPE_RGB_ALPHA, 8);
    for (std::size_t n = 0; n < file.size(); ++n) {
        const std::vector<std::uint8_t> prefix(file.begin(), file.begin() + std::ptrdiff_t(n));
        Image image;
        const int rc = decodePng(prefix, &image);
        if (rc == kOk) trackedFree(image.pixels);  // the end chunk is never needed
        else EXPECT_EQ(image.pixels, nullptr);
    }
    EXPECT_EQ(memoryTracker().total, 0);
    Image image;
    EXPECT_EQ(decodePng({}, &image), kFailed);
    EXPECT_EQ(decodePng(file, nullptr), kMissingArgument);
}

TEST_F(Png, RegisteredAfterTgaAndJpg) {
    const Picture p = picture(false, true);
    dir_.write("Images/Leaf.PNG", test::asString(test::pngFile(p, PNG_COLOR_TYPE_RGB_ALPHA, 8)));
    Content content;
    ASSERT_EQ(setUpPlayerImages(content), kOk);
    Image leaf;
    std::snprintf(leaf.name, sizeof leaf.name, "%s", "images/leaf.png");
    ASSERT_EQ(loadImage(content, &leaf), kOk);
    EXPECT_EQ(leaf.width, 5);
    EXPECT_EQ(leaf.bitsPerPixel, 32);  // converted to blue, green, red, alpha
    const std::vector<std::uint8_t> rgba = test::decodedLayout(p);
    EXPECT_EQ(leaf.pixels[0], rgba[2]);
    EXPECT_EQ(leaf.pixels[2], rgba[0]);
    EXPECT_EQ(leaf.pixels[3], rgba[3]);
    PngHeader header;
    EXPECT_EQ(readPngHeader(test::pngFile(p, PNG_COLOR_TYPE_PALETTE, 8), &header), kOk);
    EXPECT_EQ(header.colourType, PNG_COLOR_TYPE_PALETTE);
    freeImages(content);
}

// Frames encoded at every zlib level, with the fast filters below level 6 and
// every filter from 6 on, decode to the frame's own pixels: speed changes the
// file's size, never a pixel.
TEST_F(Png, FramesEncodedAtEveryLevelDecodeToTheirPixels) {
    const int w = 97, h = 31;  // odd sizes: no row lines up with anything
    std::vector<std::uint32_t> frame(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Smooth gradients (where filters matter), a hard edge and noise.
            const std::uint32_t noise = std::uint32_t(x * 2654435761u + y * 40503u) >> 24;
            const std::uint32_t r = std::uint32_t(x * 255 / (w - 1)), g = std::uint32_t(y * 255 / (h - 1));
            const std::uint32_t b = x > 50 ? noise : 40;
            frame[std::size_t(y) * w + std::size_t(x)] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    std::size_t fastSize = 0, smallSize = 0;
    for (int level = 0; level <= 9; ++level) {
        SCOPED_TRACE(level);
        std::vector<std::uint8_t> bytes;
        ASSERT_EQ(encodePng(frame.data(), w, h, level, &bytes), kOk);
        if (level == 1) fastSize = bytes.size();
        if (level == 9) smallSize = bytes.size();
        Image image;
        std::snprintf(image.name, sizeof image.name, "frame.png");
        ASSERT_EQ(decodePng(bytes, &image), kOk);
        ASSERT_EQ(image.width, w);
        ASSERT_EQ(image.height, h);
        // Decoded: bytes red, green, blue, alpha, bottom row first.
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint32_t p = frame[std::size_t(y) * w + std::size_t(x)];
                const std::uint8_t* d = image.pixels + (std::size_t(h - 1 - y) * w + std::size_t(x)) * 4;
                ASSERT_EQ(d[0], std::uint8_t(p >> 16)) << x << "," << y;
                ASSERT_EQ(d[1], std::uint8_t(p >> 8)) << x << "," << y;
                ASSERT_EQ(d[2], std::uint8_t(p)) << x << "," << y;
                ASSERT_EQ(d[3], 255);
            }
        }
        trackedFree(image.pixels);
    }
    EXPECT_LT(smallSize, fastSize);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(encodePng(frame.data(), w, h, 10, &bytes), kFailed);
    EXPECT_EQ(encodePng(frame.data(), 0, h, 1, &bytes), kFailed);
    EXPECT_EQ(encodePng(nullptr, w, h, 1, &bytes), kMissingArgument);
}

}  // namespace
}  // namespace mirvak
