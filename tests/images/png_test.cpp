// The PNG reader, on pictures made here with libpng's writer; the frame
// encoder, read back by libpng and by stb_image.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <cstring>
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

// This fixture matches the Jpeg one: trackedFreeAll runs around every test, and dir_ holds the
// files the registry test writes.
class Png : public ::testing::Test {
protected:
    void SetUp() override { trackedFreeAll(); }
    void TearDown() override { trackedFreeAll(); }
    test::TempDir dir_;
};

// Copies width × height × 4 bytes, the 32-bit decoded layout, so that two images, or an image and
// decodedLayout, can be compared with ==.
std::vector<std::uint8_t> pixelsOf(const Image& image) {
    return {image.pixels, image.pixels + std::size_t(image.width) * std::size_t(image.height) * 4};
}

// 5 × 3 with distinct rows; grey pictures keep r = g = b, opaque ones a = 255.
Picture picture(bool grey, bool alpha) {
    // v runs 0, 17 … 238 and alpha runs 255 down to 31 in steps of 16, so all 15 pixels differ.
    // That fits a palette, and every value survives the 16-bit v × 257 round trip.
    Picture p{5, 3, {}};
    for (int i = 0; i < 15; ++i) {
        const auto v = std::uint8_t(17 * i);
        const auto a = std::uint8_t(alpha ? 255 - 16 * i : 255);
        p.pixels.push_back(grey ? Rgba{v, v, v, a} : Rgba{v, std::uint8_t(255 - v), std::uint8_t(i * 3), a});
    }
    return p;
}

// Each case writes the same picture through pngFile and requires decodePng to give exactly the
// bytes of decodeTga on a plain 32-bit top-first TGA, and also decodedLayout. Exact equality means
// 16-bit samples must scale back to v, and an opaque palette picture still passes through tRNS
// with every alpha 255.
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

// At depth 1 pngFile stores v >> 7, so 0 and 255 are written as bits 0 and 1. The reader must
// expand them back to exactly 0 and 255.
TEST_F(Png, GreyBelowEightBitsExpands) {
    // One-bit grey: black and white alternate along the only row.
    const Rgba black{0, 0, 0, 255}, white{255, 255, 255, 255};
    const Picture p{4, 1, {black, white, black, white}};
    const auto file = test::pngFile(p, PNG_COLOR_TYPE_GRAY, 1);
    Image image;
    ASSERT_EQ(decodePng(file, &image), kOk);
    EXPECT_EQ(pixelsOf(image), test::decodedLayout(p));
}

// Each proper prefix of the file either decodes, in which case its pixels are freed, or fails with
// pixels left null. The tracker total of zero afterwards shows that no path leaked.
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
    // Empty input gives kFailed, while a null image gives kMissingArgument even when the bytes are
    // valid.
    EXPECT_EQ(decodePng({}, &image), kFailed);
    EXPECT_EQ(decodePng(file, nullptr), kMissingArgument);
}

TEST_F(Png, RegisteredAfterTgaAndJpg) {
    const Picture p = picture(false, true);
    dir_.write("Images/Leaf.PNG", test::asString(test::pngFile(p, PNG_COLOR_TYPE_RGB_ALPHA, 8)));
    Content content;
    ASSERT_EQ(setUpPlayerImages(content), kOk);
    Image leaf;
    // The lower-case name still finds "Images/Leaf.PNG".
    std::snprintf(leaf.name, sizeof leaf.name, "%s", "images/leaf.png");
    ASSERT_EQ(loadImage(content, &leaf), kOk);
    EXPECT_EQ(leaf.width, 5);
    EXPECT_EQ(leaf.bitsPerPixel, 32);  // converted to blue, green, red, alpha
    const std::vector<std::uint8_t> rgba = test::decodedLayout(p);
    // Pixel 0 is the bottom-left pixel, p.pixels[10]: v = 170, green 85, blue 30, alpha 95. The
    // registry's blue-first order therefore gives byte 0 = 30, byte 2 = 170 and byte 3 = 95.
    EXPECT_EQ(leaf.pixels[0], rgba[2]);
    EXPECT_EQ(leaf.pixels[2], rgba[0]);
    EXPECT_EQ(leaf.pixels[3], rgba[3]);
    PngHeader header;
    // readPngHeader takes the colour type from the file alone, without decoding any pixels.
    EXPECT_EQ(readPngHeader(test::pngFile(p, PNG_COLOR_TYPE_PALETTE, 8), &header), kOk);
    EXPECT_EQ(header.colourType, PNG_COLOR_TYPE_PALETTE);
    freeImages(content);
}

// Frames of the kinds a render writes, at every level: flat runs (left as they
// are below level 6), smooth gradients and noise (filtered), sizes that line up
// with nothing, a single row and column, and one big enough for several IDAT
// chunks when stored.
struct FrameCase {
    const char* name;
    int width, height;
    // Gives the colour at (x, y) of a w × h frame, with red, green and blue in bits 16–23, 8–15
    // and 0–7. The top byte is 0xFF or 0, and the test expects alpha 255 either way.
    std::uint32_t (*pixel)(int x, int y, int w, int h);
};

// Keeps the top 8 bits of a 32-bit product sum, giving a byte from 0 to 255 that changes
// irregularly with x and y; noiseAt(0, 0) is 0.
std::uint32_t noiseAt(int x, int y) {
    return std::uint32_t(std::uint32_t(x) * 2654435761u + std::uint32_t(y) * 40503u) >> 24;
}

const FrameCase kFrames[] = {
    {"gradients, edge and noise", 97, 31,
     [](int x, int y, int w, int h) {
         // Red rises from 0 at x = 0 to 255 at x = 96, and green from 0 to 255 over the 31 rows. w
         // - 1 and h - 1 are never zero for this frame.
         const std::uint32_t r = std::uint32_t(x * 255 / (w - 1)), g = std::uint32_t(y * 255 / (h - 1));
         const std::uint32_t b = x > 50 ? noiseAt(x, y) : 40;
         return 0xFF000000u | r << 16 | g << 8 | b;
     }},
    {"flat backdrop with a shaded disc", 161, 120,
     [](int x, int y, int, int) {
         // This is a disc of radius 40 centred at (80, 60). Inside it x is 41 to 119, so red 60 +
         // x stays at or below 179 and green y stays below 100, and no channel carries into the
         // next.
         const bool disc = (x - 80) * (x - 80) + (y - 60) * (y - 60) < 40 * 40;
         return disc ? 0xFF000000u | std::uint32_t(60 + x) << 16 | std::uint32_t(y) << 8 | 200u : 0xFF203040u;
     }},
    {"noise in every channel", 33, 17,
     [](int x, int y, int, int) { return noiseAt(x, y) << 16 | noiseAt(y, x) << 8 | noiseAt(x + y, x); }},
    {"one pixel", 1, 1, [](int, int, int, int) { return 0xFFFF8000u; }},
    {"one row", 300, 1, [](int x, int, int, int) { return std::uint32_t(x) * 0x010203u; }},
    {"one column", 1, 300, [](int, int y, int, int) { return noiseAt(y, 7) * 0x010101u; }},
    {"several IDAT chunks when stored", 640, 600,
     [](int x, int y, int, int) { return (x / 16 + y / 16) % 2 ? 0xFFFFFFFFu : noiseAt(x, y) << 8; }},
};

// The chunk types of a PNG file in order; each chunk's length must fit.
std::vector<std::string> chunkTypes(const std::vector<std::uint8_t>& png) {
    std::vector<std::string> types;
    // Skips the 8-byte signature. Each chunk takes a 4-byte length, a 4-byte type, its data and a
    // 4-byte CRC, hence 12 + length. Fewer than 12 trailing bytes end the loop. Because the loop
    // condition keeps at + 12 within the size, png.size() - at - 12 cannot wrap below zero.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 |
                                   std::size_t(png[at + 2]) << 8 | png[at + 3];
        types.emplace_back(reinterpret_cast<const char*>(png.data() + at + 4), 4);
        // A length that runs past the end replaces the whole list with "cut short", which then
        // fails the IHDR and IEND checks.
        if (length > png.size() - at - 12) return {"cut short"};
        at += 12 + length;
    }
    return types;
}

// Every frame at every level decodes to its own pixels, read back by libpng
// (which checks every chunk's CRC and the zlib stream's checksum) and by
// stb_image, a reader of its own: speed changes a file's size, never a pixel.
TEST_F(Png, FramesEncodedAtEveryLevelDecodeToTheirPixelsInTwoReaders) {
    // Each encode therefore runs after encodes of other frame sizes and levels on the same
    // encoder.
    PngEncoder encoder;  // one encoder through every case, as a render keeps it
    for (const FrameCase& c : kFrames) {
        const int w = c.width, h = c.height;
        std::vector<std::uint32_t> frame(std::size_t(w) * std::size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame[std::size_t(y) * std::size_t(w) + std::size_t(x)] = c.pixel(x, y, w, h);
        std::size_t storedSize = 0, fastSize = 0, smallSize = 0;
        for (int level = 0; level <= 9; ++level) {
            SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
            std::vector<std::uint8_t> bytes;
            // Levels 0 to 9 are all accepted; FrameEncoderRefusesBadArguments shows that 10 and -1
            // are refused.
            ASSERT_EQ(encodePng(encoder, frame.data(), w, h, level, &bytes), kOk);
            if (level == 0) storedSize = bytes.size();
            if (level == 1) fastSize = bytes.size();
            if (level == 9) smallSize = bytes.size();
            const std::vector<std::string> types = chunkTypes(bytes);
            ASSERT_GE(types.size(), 3u);
            EXPECT_EQ(types.front(), "IHDR");
            EXPECT_EQ(types.back(), "IEND");
            // Only the 640 × 600 frame qualifies: its 1,152,000 bytes of RGB exceed 1,048,576, so
            // stored output must be split into more than one IDAT chunk.
            if (level == 0 && std::size_t(w) * std::size_t(h) * 3 > (std::size_t(1) << 20)) {
                EXPECT_GT(types.size(), 3u) << "one IDAT chunk";
            }

            Image image;
            std::snprintf(image.name, sizeof image.name, "frame.png");
            ASSERT_EQ(decodePng(bytes, &image), kOk);
            ASSERT_EQ(image.width, w);
            ASSERT_EQ(image.height, h);
            int stbW = 0, stbH = 0, stbChannels = 0;
            stbi_uc* stb =
                stbi_load_from_memory(bytes.data(), int(bytes.size()), &stbW, &stbH, &stbChannels, 3);
            ASSERT_NE(stb, nullptr) << stbi_failure_reason();
            ASSERT_EQ(stbW, w);
            ASSERT_EQ(stbH, h);
            // libpng's: bytes red, green, blue, alpha, bottom row first;
            // stb's: red, green, blue, top row first.
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t p = frame[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                    const std::uint8_t want[4] = {std::uint8_t(p >> 16), std::uint8_t(p >> 8),
                                                  std::uint8_t(p), 255};
                    // Row y of the frame is row h - 1 - y of decodePng's bottom-first output; for
                    // h = 31, y = 0 lands in row 30.
                    const std::size_t down = std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x);
                    const std::size_t across = std::size_t(y) * std::size_t(w) + std::size_t(x);
                    const std::uint8_t* d = image.pixels + down * 4;
                    const std::uint8_t* s = stb + across * 3;
                    ASSERT_EQ(std::memcmp(d, want, 4), 0) << "libpng at " << x << "," << y;
                    ASSERT_EQ(std::memcmp(s, want, 3), 0) << "stb_image at " << x << "," << y;
                }
            }
            stbi_image_free(stb);
            trackedFree(image.pixels);
        }
        // Only frames of at least 1000 pixels are checked here: 97 × 31, 161 × 120 and 640 × 600.
        // Level 1 must be smaller than stored level 0, and level 9 no larger than level 1.
        if (std::size_t(w) * std::size_t(h) >= 1000) {
            EXPECT_LT(fastSize, storedSize) << c.name;
            EXPECT_LE(smallSize, fastSize) << c.name;
        }
    }
}

TEST_F(Png, FrameEncoderRefusesBadArguments) {
    const std::vector<std::uint32_t> frame(16, 0xFF102030u);
    std::vector<std::uint8_t> bytes;
    PngEncoder encoder;
    // Levels outside 0 to 9, a zero width and a negative height give kFailed, while a null frame
    // or a null output gives kMissingArgument.
    EXPECT_EQ(encodePng(encoder, frame.data(), 4, 4, 10, &bytes), kFailed);
    EXPECT_EQ(encodePng(encoder, frame.data(), 4, 4, -1, &bytes), kFailed);
    EXPECT_EQ(encodePng(encoder, frame.data(), 0, 4, 1, &bytes), kFailed);
    EXPECT_EQ(encodePng(encoder, frame.data(), 4, -4, 1, &bytes), kFailed);
    EXPECT_EQ(encodePng(encoder, nullptr, 4, 4, 1, &bytes), kMissingArgument);
    EXPECT_EQ(encodePng(encoder, frame.data(), 4, 4, 1, nullptr), kMissingArgument);
    // The encoder is still good after refusing.
    ASSERT_EQ(encodePng(encoder, frame.data(), 4, 4, 1, &bytes), kOk);
    Image image;
    ASSERT_EQ(decodePng(bytes, &image), kOk);
    EXPECT_EQ(image.width, 4);
    trackedFree(image.pixels);
}

}  // namespace
}  // namespace mirvak
