// The TGA reader (every depth, plain and run-length, both origins, malformed
// files) and the snapshot writer.
#include <gtest/gtest.h>

#include <cstring>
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

// Each test starts and ends with trackedFreeAll(), so blocks left by one test cannot show up in
// another test's memoryTracker() total. The malformed and truncated cases rely on this when they
// check that a refusal keeps no block.
class Tga : public ::testing::Test {
protected:
    void SetUp() override { trackedFreeAll(); }
    void TearDown() override { trackedFreeAll(); }
    // Temporary directory for the files a test writes. The snapshot tests expect their output
    // names to begin with its path.
    test::TempDir dir_;
};

// Copies the decoded pixels at four bytes each, row after row. The size_t casts keep width ×
// height × 4 out of int arithmetic, so a 5 × 3 image gives 60 bytes.
std::vector<std::uint8_t> pixelsOf(const Image& image) {
    return {image.pixels, image.pixels + std::size_t(image.width) * std::size_t(image.height) * 4};
}

// 5 × 3 with runs that cross row ends and single pixels between them. Colours
// are multiples of 8 so that 16-bit files keep them exactly.
Picture testPicture(bool withAlpha) {
    // Primaries at 248, the largest multiple of 8 that fits a byte, so a 16-bit file's five-bit
    // channels carry them without loss.
    const Rgba a{248, 0, 0, 255}, b{0, 248, 0, 255}, c{0, 0, 248, 255};
    // Only the 32-bit run asks for the alpha of 7. Every other depth is built and compared with an
    // opaque d.
    const Rgba d{128, 64, 32, std::uint8_t(withAlpha ? 7 : 255)};
    // Row by row the pixels are a a a b c / c c d d d / a b a b b. The run of c starts at the end
    // of row 0 and carries into row 1, and row 2 alternates single pixels.
    return {5, 3, {a, a, a, b, c, c, c, d, d, d, a, b, a, b, b}};
}

// Sixteen files in all (four depths, plain or run-length, either origin) must decode to the same
// layout. Flipping the origin and decoding packets are both checked against one reference per
// depth.
TEST_F(Tga, EveryDepthPlainAndRunLengthInBothOriginsDecodesTheSamePicture) {
    const int depths[] = {8, 16, 24, 32};
    for (int depth : depths) {
        const Picture p = testPicture(depth == 32);
        // Built once per depth, since neither compression nor origin may change the decoded
        // result.
        const std::vector<std::uint8_t> expect = test::decodedLayout(p);
        for (bool runLength : {false, true}) {
            for (bool topFirst : {false, true}) {
                SCOPED_TRACE(testing::Message() << "depth " << depth << (runLength ? " rle" : " plain")
                                                << (topFirst ? " top-first" : " bottom-first"));
                const auto file = test::tgaFile(p, depth, runLength, topFirst);
                Image image;
                ASSERT_EQ(decodeTga(file, &image), kOk);
                EXPECT_EQ(image.width, 5);
                EXPECT_EQ(image.height, 3);
                // The decoder reports the file's own depth, not the four-byte layout it produces.
                EXPECT_EQ(image.bitsPerPixel, depth);
                EXPECT_EQ(pixelsOf(image), expect);
            }
        }
    }
}

// One uncompressed true-colour pixel at 16 bits. The word 0x7FFF, stored low byte first, has all
// three five-bit channels at 31. Each widens to 31 × 8 = 248 with its low three bits zero, and
// alpha comes out 255.
TEST_F(Tga, SixteenBitWordKeepsTheLowBitsZero) {
    auto file = test::tgaHeader(2, 1, 1, 16, 0);
    file.insert(file.end(), {0xFF, 0x7F});
    Image image;
    ASSERT_EQ(decodeTga(file, &image), kOk);
    EXPECT_EQ(pixelsOf(image), (std::vector<std::uint8_t>{248, 248, 248, 255}));
    // Byte 19 is the pixel word's high byte, right after the 18-byte header. Writing 0xFF there
    // also sets bit 15, and the decoded pixel must not change.
    file[18 + 1] = 0xFF;  // bit 15 is ignored
    Image again;
    ASSERT_EQ(decodeTga(file, &again), kOk);
    EXPECT_EQ(pixelsOf(again), pixelsOf(image));
}

// A packet's header byte with the top bit set repeats the next pixel; with it clear, a literal of
// separate pixels follows. The low seven bits plus one give the count, so 0x80 and 0xFF are runs
// of 1 and 128, and 0x00 and 0x7F are literals of 1 and 128.
TEST_F(Tga, PacketLengthsAtTheirLimits) {
    struct Case {
        const char* name;
        int width;
        std::vector<std::uint8_t> packets;  // 24-bit true colour, run-length
    };
    std::vector<std::uint8_t> literal128{0x7F};
    // Literal pixel i is stored as the bytes i, 2, 3, so the pixels differ only in their first
    // stored byte.
    for (int i = 0; i < 128; ++i) literal128.insert(literal128.end(), {std::uint8_t(i), 2, 3});
    const Case cases[] = {
        {"run of one", 1, {0x80, 1, 2, 3}},
        {"run of 128", 128, {0xFF, 1, 2, 3}},
        {"literal of one", 1, {0x00, 1, 2, 3}},
        {"literal of 128", 128, literal128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Type 10 is run-length true colour. The image is a single row as wide as the packets
        // cover, so each case must fill the row exactly.
        auto file = test::tgaHeader(10, c.width, 1, 24, 0);
        file.insert(file.end(), c.packets.begin(), c.packets.end());
        Image image;
        ASSERT_EQ(decodeTga(file, &image), kOk);
        ASSERT_EQ(image.width, c.width);
        for (int x = 0; x < c.width; ++x) {
            const std::uint8_t* px = image.pixels + 4 * x;
            const bool literal = c.packets[0] <= 127;
            // The decoder reverses the three stored bytes: the third (3 in every case) lands in
            // px[0] and the first in px[2].
            EXPECT_EQ(px[0], 3);
            // Only the 128-pixel literal gives each pixel its own first byte, x. Every other case
            // repeats a pixel whose first byte is 1.
            EXPECT_EQ(px[2], literal && c.width == 128 ? x : 1);
            EXPECT_EQ(px[3], 255);
        }
    }
}

// Each case must return its own status and leave image.pixels null, whether the refusal comes from
// the header, the depth, the image type or the pixel data.
TEST_F(Tga, MalformedFilesAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int expect;
    };
    // Takes the header by value and appends the body, giving one contiguous file.
    auto with = [](std::vector<std::uint8_t> head, std::vector<std::uint8_t> body) {
        head.insert(head.end(), body.begin(), body.end());
        return head;
    };
    // Worked sizes for the cases below. "plain data short by a byte" needs 2 × 3 = 6 bytes and
    // gets 5. "run past the last pixel" packs 3 + 2 = 5 pixels into 2 × 2 = 4. "literal past"
    // sends 3 pixels into a row of 2. "data ends" covers 2 of 4 pixels. The short header is one
    // byte under the 18 it needs.
    const Case cases[] = {
        {"empty", {}, kFailed},
        {"short header", std::vector<std::uint8_t>(17, 0), kFailed},
        {"15-bit", with(test::tgaHeader(2, 1, 1, 15, 0), {0, 0}), kUnsupportedDepth},
        {"depth 0", with(test::tgaHeader(2, 1, 1, 0, 0), {0}), kUnsupportedDepth},
        {"grey", with(test::tgaHeader(3, 1, 1, 8, 0), {0}), kFailed},
        {"grey run-length", with(test::tgaHeader(11, 1, 1, 8, 0), {0x80, 0}), kFailed},
        {"no pixels", test::tgaHeader(2, 0, 5, 24, 0), kFailed},
        {"plain data short by a byte", with(test::tgaHeader(2, 2, 1, 24, 0), {1, 2, 3, 4, 5}), kFailed},
        {"8-bit without its palette", with(test::tgaHeader(1, 1, 1, 8, 0), {0}), kFailed},
        {"run past the last pixel", with(test::tgaHeader(10, 2, 2, 24, 0), {0x82, 1, 2, 3, 0x81, 1, 2, 3}), kFailed},
        {"literal past the last pixel", with(test::tgaHeader(10, 2, 1, 24, 0), {0x02, 1, 2, 3, 1, 2, 3, 1, 2, 3}),
         kFailed},
        {"run-length data ends", with(test::tgaHeader(10, 4, 1, 24, 0), {0x81, 1, 2, 3}), kFailed},
        {"huge size, tiny file", with(test::tgaHeader(10, 65535, 65535, 32, 0), {0xFF, 1, 2, 3, 4}), kOutOfMemory},  // more pixels than it may declare
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        EXPECT_EQ(decodeTga(c.bytes, &image), c.expect);
        // A refused file must not leave a pointer behind in the output image.
        EXPECT_EQ(image.pixels, nullptr);
    }
    EXPECT_EQ(memoryTracker().total, 0);  // refused files leave no block behind
    // A null output gives kMissingArgument even for empty data, so that check comes ahead of the
    // size checks.
    EXPECT_EQ(decodeTga({}, nullptr), kMissingArgument);
}

// Every strict prefix of a valid file, from zero bytes up to one byte short, must be refused. This
// holds for each depth and both encodings, and whatever was allocated must be freed.
TEST_F(Tga, EveryTruncatedPrefixIsRefused) {
    for (int depth : {8, 16, 24, 32}) {
        for (bool runLength : {false, true}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << (runLength ? " rle" : " plain"));
            // Uses the picture with alpha and bottom-first rows only.
            const auto file = test::tgaFile(testPicture(true), depth, runLength, false);
            for (std::size_t n = 0; n < file.size(); ++n) {
                // A copy of exactly n bytes, so ASan sees any read past the prefix.
                const std::vector<std::uint8_t> prefix(file.begin(), file.begin() + std::ptrdiff_t(n));
                Image image;
                // Any status other than kOk passes. The message gives the prefix length of a
                // failing case.
                ASSERT_NE(decodeTga(prefix, &image), kOk) << n << " bytes";
            }
        }
    }
    EXPECT_EQ(memoryTracker().total, 0);
}

// Each of the 18 header bytes in turn takes each of eight values, 144 variants, with no expected
// status. The test only needs decoding to finish, so any out-of-bounds access shows up under a
// memory checker such as ASan.
TEST_F(Tga, FlippedHeaderFieldsNeverReadOrWriteOutside) {
    const auto file = test::tgaFile(testPicture(true), 24, true, false);
    for (std::size_t offset = 0; offset < 18; ++offset) {
        for (int value : {0x00, 0x01, 0x09, 0x0A, 0x20, 0x7F, 0x80, 0xFF}) {
            std::vector<std::uint8_t> bad = file;
            bad[offset] = std::uint8_t(value);
            Image image;
            // Pixels from a successful decode are freed at once, so blocks do not pile up across
            // the variants.
            if (decodeTga(bad, &image) == kOk) trackedFree(image.pixels);
        }
    }
}

// Goes through loadImage, which takes a name relative to the content instead of a byte buffer.
TEST_F(Tga, ReadsThroughTheContent) {
    const Picture p = testPicture(false);
    // A 24-bit, run-length, top-first file, unlike the bottom-first files of the truncation test.
    dir_.write("Images/Wall.tga", test::asString(test::tgaFile(p, 24, true, true)));
    Image image;
    std::snprintf(image.name, sizeof image.name, "%s", "Images/Wall.tga");
    Content content;
    ASSERT_EQ(setUpPlayerImages(content), kOk);
    setTextureFormat(imageRegistry(content).texture, kFormatARGB8888);  // keep the decoded layout to compare it
    ASSERT_EQ(loadImage(content, &image), kOk);
    EXPECT_EQ(pixelsOf(image), test::decodedLayout(p));
    Image missing;
    std::snprintf(missing.name, sizeof missing.name, "%s", "Images/none.tga");
    // A name that resolves to no file is reported as kCannotOpen, not as a decoding failure.
    EXPECT_EQ(loadImage(content, &missing), kCannotOpen);
}

// The number is zero-padded to at least three digits and written right-aligned at the end of a
// ten-character stem. Longer numbers overwrite the template: 1234 replaces the underscore, and
// 123456 replaces "ak_".
TEST_F(Tga, SnapshotNamesCountFromTheTemplate) {
    struct Case {
        int number;
        const char* name;
    };
    const Case cases[] = {{1, "Mirvak_001.tga"}, {42, "Mirvak_042.tga"}, {999, "Mirvak_999.tga"},
                          {1234, "Mirvak1234.tga"}, {123456, "Mirv123456.tga"}};
    for (const Case& c : cases) {
        // The series counter is set directly, so each case produces a name without writing
        // anything.
        snapshotSeries().number = c.number;
        EXPECT_EQ(std::string(snapshotFileName()), dir_.path() + "/" + c.name);
    }
}

TEST_F(Tga, SnapshotWrittenThenReadBack) {
    constexpr int w = 60, h = 30;
    // 60 × 30 pixels of three bytes, 5400 bytes in all. Each is filled with i × 7 wrapped to a
    // byte, so neighbouring bytes differ.
    std::vector<std::uint8_t> bgr(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < bgr.size(); ++i) bgr[i] = std::uint8_t(i * 7);
    // Kept apart because the writer draws its stamp into the caller's buffer. Comparing against
    // this copy below tells stamped pixels from untouched ones.
    const std::vector<std::uint8_t> original = bgr;
    Image shot;
    std::snprintf(shot.name, sizeof shot.name, "%s", (dir_ / "shot.tga").c_str());
    shot.width = w;
    shot.height = h;
    shot.bitsPerPixel = 24;
    shot.pixels = bgr.data();
    ASSERT_EQ(writeTgaSnapshot(&shot), kOk);
    // 18 header bytes plus 5400 pixel bytes makes 5418. The writer stores the pixels uncompressed
    // and adds nothing after them.
    EXPECT_EQ(dir_.read("shot.tga").size(), 18u + w * h * 3);

    Image back;
    std::snprintf(back.name, sizeof back.name, "%s", "shot.tga");
    ASSERT_EQ(test::readPicture("shot.tga", &back, decodeTga), kOk);
    ASSERT_EQ(back.width, w);
    ASSERT_EQ(back.height, h);
    EXPECT_EQ(back.bitsPerPixel, 24);
    int stamped = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* in = bgr.data() + (y * w + x) * 3;  // as written, stamp included
            const std::uint8_t* out = back.pixels + (y * w + x) * 4;
            // The buffer holds blue, green, red per pixel, while the decoded image puts red first,
            // so bytes 0 and 2 swap.
            ASSERT_EQ(out[0], in[2]);
            ASSERT_EQ(out[1], in[1]);
            ASSERT_EQ(out[2], in[0]);
            ASSERT_EQ(out[3], 255);
            const bool changed = std::memcmp(in, original.data() + (y * w + x) * 3, 3) != 0;
            // The stamp may touch only rows 4 to 22 and, for w = 60, columns 11 to 55. Any changed
            // pixel outside that box fails.
            const bool inStampBox = y >= 4 && y < 4 + 19 && x >= w - 49 && x < w - 4;
            if (changed) {
                ++stamped;
                EXPECT_TRUE(inStampBox) << x << "," << y;
            }
        }
    // More than 100 changed pixels shows the stamp was actually drawn, not merely kept inside its
    // box.
    EXPECT_GT(stamped, 100);
    // The stamp's frame: its bottom-left corner, in light yellow.
    const std::uint8_t* corner = back.pixels + (4 * w + (w - 49)) * 4;
    EXPECT_EQ(corner[0], 255);
    EXPECT_EQ(corner[1], 255);
    EXPECT_EQ(corner[2], 230);
}

TEST_F(Tga, SnapshotWriterRefusals) {
    std::vector<std::uint8_t> tiny(10 * 5 * 3, 9);
    Image shot;
    std::snprintf(shot.name, sizeof shot.name, "%s", (dir_ / "tiny.tga").c_str());
    shot.width = 10;
    shot.height = 5;
    shot.bitsPerPixel = 32;
    // Null pixels are reported before the depth is looked at, even though 32 would also be
    // refused.
    EXPECT_EQ(writeTgaSnapshot(&shot), kMissingArgument);
    shot.pixels = tiny.data();
    // Only 24-bit snapshots are written.
    EXPECT_EQ(writeTgaSnapshot(&shot), kUnsupportedDepth);
    shot.bitsPerPixel = 24;
    EXPECT_EQ(writeTgaSnapshot(&shot), kOk);  // too small for the stamp: clipped
    std::snprintf(shot.name, sizeof shot.name, "%s", (dir_ / "no/such/dir/x.tga").c_str());
    // A directory that does not exist makes the write fail with kCannotWrite.
    EXPECT_EQ(writeTgaSnapshot(&shot), kCannotWrite);
    EXPECT_EQ(writeTgaSnapshot(nullptr), kMissingArgument);
}

TEST_F(Tga, PlayerSnapshotsAreNumberedInTheHomeDirectory) {
    // Player snapshots go through the registered codec; this registers the TGA writer.
    ASSERT_EQ(registerSnapshotCodec(writeTgaSnapshot), kOk);
    constexpr int w = 64, h = 32;
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        // Every pixel is 200, 100, 50 in red, green, blue order, unlike the blue-first buffer
        // handed to writeTgaSnapshot directly.
        rgb[i] = 200;  // red
        rgb[i + 1] = 100;
        rgb[i + 2] = 50;
    }
    // Receives the full name of the file just written.
    char path[192];
    ASSERT_EQ(writePlayerSnapshot(rgb.data(), w, h, path), kOk);
    // Numbering starts at 1 in a fresh directory and rises by one per snapshot.
    EXPECT_EQ(std::string(path), dir_.path() + "/Mirvak_001.tga");
    ASSERT_EQ(writePlayerSnapshot(rgb.data(), w, h, path), kOk);
    EXPECT_EQ(std::string(path), dir_.path() + "/Mirvak_002.tga");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "Mirvak_001.tga"));

    Image back;
    std::snprintf(back.name, sizeof back.name, "%s", path);
    ASSERT_EQ(test::readPicture(path, &back, decodeTga), kOk);
    const std::uint8_t* corner = back.pixels;  // bottom-left: far from the stamp
    // Decoded red comes out first, matching the order handed in, so the player's buffer is taken
    // as red-first.
    EXPECT_EQ(corner[0], 200);
    EXPECT_EQ(corner[1], 100);
    EXPECT_EQ(corner[2], 50);
    // Null pixels are refused before anything is written.
    EXPECT_EQ(writePlayerSnapshot(nullptr, w, h, path), kMissingArgument);
}

}  // namespace
}  // namespace mirvak
