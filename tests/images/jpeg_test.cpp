// The JPEG reader, on pictures made here with libjpeg's compressor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

// Every test here calls trackedFreeAll in SetUp and again in TearDown, so the memoryTracker checks
// below see what one test did rather than what earlier tests left; dir_ is the test's own
// temporary directory for files it writes.
class Jpeg : public ::testing::Test {
protected:
    void SetUp() override { trackedFreeAll(); }
    void TearDown() override { trackedFreeAll(); }
    test::TempDir dir_;
};

// Counts only the regular files directly inside dir, not subdirectories or what they hold. The
// corrupt-file test takes this count before and after decoding to see what was left behind.
std::size_t filesIn(const std::string& dir) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

// 3 × 2: a light top row over a dark bottom row, far enough apart to survive
// the compression.
Picture threeByTwo() {
    // The rows differ by 190 to 210 in every channel, far more than the tolerance of 12 the checks
    // allow, so a decoder that swapped the rows could not pass.
    const Rgba light{230, 220, 210, 255}, dark{20, 30, 40, 255};
    return {3, 2, {light, light, light, dark, dark, dark}};
}

TEST_F(Jpeg, RowsEndBottomRowFirst) {
    const auto file = test::jpegFile(threeByTwo(), false);
    Image image;
    std::snprintf(image.name, sizeof image.name, "%s", "t.jpg");
    ASSERT_EQ(decodeJpeg(file, &image), kOk);
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    EXPECT_EQ(image.bitsPerPixel, 32);
    // Decoded pixels sit four bytes apart as R, G, B, A with the bottom row first, so i = 4 is the
    // middle pixel of the light top row and reads near 230, 220, 210.
    for (int i = 0; i < 6; ++i) {
        const std::uint8_t* px = image.pixels + 4 * i;
        const bool bottom = i < 3;  // the first three come from the second scanline
        SCOPED_TRACE(i);
        // The tolerance of 12 absorbs the lossy colour conversion and rounding that libjpeg
        // applies, even at quality 100.
        EXPECT_NEAR(px[0], bottom ? 20 : 230, 12);
        EXPECT_NEAR(px[1], bottom ? 30 : 220, 12);
        EXPECT_NEAR(px[2], bottom ? 40 : 210, 12);
        EXPECT_EQ(px[3], 255);
    }
}

TEST_F(Jpeg, GreyPictureDecodesAsEqualChannels) {
    const Rgba top{200, 200, 200, 255}, bottom{60, 60, 60, 255};
    const Picture p{4, 2, {top, top, top, top, bottom, bottom, bottom, bottom}};
    const auto file = test::jpegFile(p, true);
    JpegHeader header;
    // The header is read on its own, before any decoding, and must report the single component
    // that jpegFile writes when grey is true.
    ASSERT_EQ(readJpegHeader(file, &header), kOk);
    EXPECT_EQ(header.components, 1);
    Image image;
    ASSERT_EQ(decodeJpeg(file, &image), kOk);
    ASSERT_EQ(image.width, 4);
    // A grey stream must expand to equal red, green and blue with opaque alpha. Because rows come
    // bottom first, i < 4 is the bottom row and reads near 60; i = 4 to 7 is the top row and reads
    // near 200.
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t* px = image.pixels + 4 * i;
        EXPECT_EQ(px[0], px[1]);
        EXPECT_EQ(px[1], px[2]);
        EXPECT_NEAR(px[0], i < 4 ? 60 : 200, 6);
        EXPECT_EQ(px[3], 255);
    }
}

TEST_F(Jpeg, CorruptFilesFailCleanlyAndLeaveNoFileBehind) {
    // TMPDIR is pointed into the test's own directory, so any file created through it while
    // decoding lands where filesIn counts it. It is unset at the end so later tests are not
    // affected.
    setenv("TMPDIR", dir_.path().c_str(), 1);
    const std::size_t before = filesIn(dir_.path());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    auto file = test::jpegFile(threeByTwo(), false);
    std::vector<std::uint8_t> badMarker = file;
    badMarker[1] = 0x00;  // no start-of-image marker
    // The empty case and a foreign GIF signature test the very first checks. The 20-byte prefix
    // keeps a valid start but stops long before the picture data. Every case must give kFailed and
    // leave pixels null.
    const Case cases[] = {
        {"empty", {}},
        {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
        {"broken marker", badMarker},
        {"header only", std::vector<std::uint8_t>(file.begin(), file.begin() + 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        EXPECT_EQ(decodeJpeg(c.bytes, &image), kFailed);
        EXPECT_EQ(image.pixels, nullptr);
    }
    EXPECT_EQ(memoryTracker().total, 0);
    EXPECT_EQ(filesIn(dir_.path()), before + 1);  // only the log
    unsetenv("TMPDIR");
}

// A 16 × 16 picture with 256 different pixels at quality 75 is cut at every length from 0 to one
// byte short. Each prefix must give kOk or kFailed and nothing else. Images that succeed are freed
// here, so the final total of zero shows that no failure leaked memory.
TEST_F(Jpeg, EveryTruncatedPrefixDecodesOrFailsWithoutHarm) {
    Picture p{16, 16, {}};
    // The blue channel wraps modulo 256: i = 100 gives 300, which is stored as 44.
    for (int i = 0; i < 256; ++i) p.pixels.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 3), 255});
    const auto file = test::jpegFile(p, false, 75);
    for (std::size_t n = 0; n < file.size(); ++n) {
        const std::vector<std::uint8_t> prefix(file.begin(), file.begin() + std::ptrdiff_t(n));
        Image image;
        const int rc = decodeJpeg(prefix, &image);
        // libjpeg pads a stream that ends inside the picture data with a warning.
        ASSERT_TRUE(rc == kOk || rc == kFailed) << n;
        if (rc == kOk) {
            EXPECT_EQ(image.width, 16);
            trackedFree(image.pixels);
        }
    }
    EXPECT_EQ(memoryTracker().total, 0);
}

// One file is asked for under two spellings. A fileReads count of 1, b.primary pointing at a, and
// the shared pixel pointer together show that the second request reuses the first load instead of
// reading the file again.
TEST_F(Jpeg, LoadedThroughTheRegistryOnceForTwoRequests) {
    dir_.write("Images/Photo.JPG", test::asString(test::jpegFile(threeByTwo(), false)));
    Content content;
    ASSERT_EQ(setUpPlayerImages(content), kOk);
    Image a, b;
    std::snprintf(a.name, sizeof a.name, "%s", "Images/Photo.JPG");
    std::snprintf(b.name, sizeof b.name, "%s", "images/photo.jpg");
    ASSERT_EQ(loadImage(content, &a), kOk);  // the content finds "images/photo.jpg" whatever the case
    ASSERT_EQ(loadImage(content, &b), kOk);
    EXPECT_EQ(content.counters.fileReads, 1);
    EXPECT_EQ(a.width, 3);
    EXPECT_EQ(b.primary, &a);
    EXPECT_EQ(b.pixels, a.pixels);
    // Converted to blue, green, red, alpha: the bottom-left pixel is dark blue-ish.
    EXPECT_NEAR(a.pixels[0], 40, 12);
    // The registry's output puts red at byte 2, whereas decodeJpeg alone put red at byte 0 in
    // RowsEndBottomRowFirst.
    EXPECT_NEAR(a.pixels[2], 20, 12);
    Image missing;
    std::snprintf(missing.name, sizeof missing.name, "%s", "images/none.jpg");
    // A name that matches no file gives kCannotOpen, not kFailed.
    EXPECT_EQ(loadImage(content, &missing), kCannotOpen);
    freeImages(content);
}

// Runs real .jpg files from the test data through readPicture, which reads from disk. The
// extension match is case-sensitive, so ".JPG" files are skipped. The final check that decoded > 0
// makes sure the loop found at least one file.
TEST_F(Jpeg, RealTexturesDecode) {
    const std::string dir = std::string(MIRVAK_TESTDATA) + "/onthez/Images/swingSet";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int decoded = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() != ".jpg") continue;
        SCOPED_TRACE(e.path().string());
        Image image;
        std::snprintf(image.name, sizeof image.name, "%s", e.path().c_str());
        ASSERT_EQ(test::readPicture(image.name, &image, decodeJpeg), kOk);
        EXPECT_GT(image.width, 0);
        EXPECT_GT(image.height, 0);
        ++decoded;
    }
    EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace mirvak
