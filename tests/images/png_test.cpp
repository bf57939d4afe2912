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
    void SetUp() override {
        trackedFreeAll();
        resetImageRegistry();
    }
    void TearDown() override {
        resetImageRegistry();
        trackedFreeAll();
    }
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
    ASSERT_EQ(setUpPlayerImages(), kOk);
    Image leaf;
    std::snprintf(leaf.name, sizeof leaf.name, "%s", "images/leaf.png");
    ASSERT_EQ(loadImage(&leaf), kOk);
    EXPECT_EQ(leaf.width, 5);
    EXPECT_EQ(leaf.bitsPerPixel, 32);  // converted to blue, green, red, alpha
    const std::vector<std::uint8_t> rgba = test::decodedLayout(p);
    EXPECT_EQ(leaf.pixels[0], rgba[2]);
    EXPECT_EQ(leaf.pixels[2], rgba[0]);
    EXPECT_EQ(leaf.pixels[3], rgba[3]);
    PngHeader header;
    EXPECT_EQ(readPngHeader(test::pngFile(p, PNG_COLOR_TYPE_PALETTE, 8), &header), kOk);
    EXPECT_EQ(header.colourType, PNG_COLOR_TYPE_PALETTE);
    freeImages();
}

}  // namespace
}  // namespace mirvak
