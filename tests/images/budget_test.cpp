// Work bounded by the file's size: a small file declaring a huge picture, or a
// TIFF declaring strips it does not list, is refused before any decoding, by
// every decoder; a picture within its budget still decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "tests/images/image_fixtures.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Picture;

// The TIFF of a report: 198 bytes declaring 2 × 1 048 579 pixels in strips of
// three rows, listing one. It took 9.5 s to decode, with a log line per strip.
const char kSlowTiff[] =
    "SUkqADwAAAAIAAgACAD/AAAAAJb68AUAyAARIjMAyAARIjP/AAAAAJb68AUAAJb68AUAyAARIjP/AAAICgAIAQQAAQAAAAUAAAoBAQQAAQAAAAMA"
    "EAACAQMAAwAAAAgAAAADAQMAAQAAAAAABgEAAQMAAQAAAAIAAAARAQQAAQAAAA4AAAAVAQMAAQAAAAMAAAAWAQQAAQAAAAMAAAAXAQQAAQAAAC0A"
    "AAAcAQMAAQAAAAEAAAEAAAACAAAAEQEEAAAAAAAA";

Bytes fromBase64(const char* text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    Bytes out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char* c = text; *c; ++c) {
        const int v = value(*c);
        if (v < 0) continue;
        bits = bits << 6 | std::uint32_t(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(std::uint8_t(bits >> count));
        }
    }
    return out;
}

// Sets the value of a little-endian TIFF's directory entry, LONG or SHORT.
void setTiffEntry(Bytes& tiff, std::uint16_t tag, std::uint32_t value) {
    auto u2 = [&](std::size_t at) { return std::uint32_t(tiff[at] | tiff[at + 1] << 8); };
    const std::size_t directory = u2(4) | u2(6) << 16;
    const std::uint32_t entries = u2(directory);
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::size_t entry = directory + 2 + 12 * e;
        if (u2(entry) != tag) continue;
        for (int i = 0; i < 4; ++i) tiff[entry + 8 + std::size_t(i)] = std::uint8_t(value >> (8 * i));
        return;
    }
    ADD_FAILURE() << "no tag " << tag;
}

Picture flat(int width, int height) {
    Picture p{width, height, {}};
    p.pixels.assign(std::size_t(width) * std::size_t(height), test::Rgba{200, 100, 50, 255});
    return p;
}

class PictureBudgets : public ::testing::Test {
protected:
    void SetUp() override {
        logSinks() = LogSinks{};
        logSinks().user = &lines;
        logSinks().line = [](const char* t, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(t); };
    }
    void TearDown() override {
        logSinks() = LogSinks{};
        trackedFreeAll();
    }
    bool loggedPart(const std::string& part) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    }
    test::TempDir dir;
    std::vector<std::string> lines;
};

TEST_F(PictureBudgets, FreePixelsThenPixelsPaidForByBytes) {
    struct Case {
        std::size_t bytes;
        std::int64_t direct, sdl;
    };
    constexpr std::int64_t kMegabyte = 1 << 20;
    const Case cases[] = {
        {0, 2048 * 2048, 1448 * 1448},
        {198, 2048 * 2048 + 396, 1448 * 1448 + 198},
        {kMegabyte, 2048 * 2048 + 2 * kMegabyte, 1448 * 1448 + kMegabyte},
        {3 * kMegabyte, 2048 * 2048 + 2 * kMegabyte + 32 * kMegabyte, 1448 * 1448 + kMegabyte + 16 * kMegabyte},
        {std::size_t(1) << 40, kMaxPicturePixels, kMaxPicturePixels},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pictureBudget(c.bytes, kDirectPixelBudget), c.direct) << c.bytes;
        EXPECT_EQ(pictureBudget(c.bytes, kSdlPixelBudget), c.sdl) << c.bytes;
    }
    // A file under 1 MB declares at most 6.3 million pixels; a 4096 × 4096
    // JPEG needs 1.7 MB, less than a photograph of that size has.
    EXPECT_LT(pictureBudget(kMegabyte - 1, kDirectPixelBudget), 6'300'000);
    EXPECT_LT(pictureBudget(kMegabyte * 16 / 10, kDirectPixelBudget), 4096 * 4096);
    EXPECT_GT(pictureBudget(kMegabyte * 17 / 10, kDirectPixelBudget), 4096 * 4096);
}

// Each decoder refuses a small file that declares more pixels than it may,
// before allocating or decoding anything, and says so.
TEST_F(PictureBudgets, SmallFilesDeclaringHugePicturesAreRefused) {
    const Picture big = flat(2100, 2100);  // flat: each format compresses it to a few kilobytes
    struct Case {
        const char* name;
        Bytes file;
        ImageDecoder decode;
    };
    Bytes tga = test::tgaHeader(10, 4096, 4096, 24, 0);
    for (int i = 0; i < 1000; ++i)  // runs of 128 pixels
        for (const std::uint8_t b : {0xFF, 1, 2, 3}) tga.push_back(b);
    const Case cases[] = {
        {"TGA", tga, decodeTga},
        {"PNG", test::pngFile(big, PNG_COLOR_TYPE_RGB, 8), decodePng},
        {"JPEG", test::jpegFile(big, false, 50), decodeJpeg},
        {"TIFF", fromBase64(kSlowTiff), decodeSdlImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.file.size(), std::size_t(200'000));
        lines.clear();
        Image image;
        std::snprintf(image.name, sizeof image.name, "%s", c.name);
        EXPECT_NE(c.decode(c.file, &image), kOk);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_TRUE(loggedPart("Error : " + std::string(c.name) + " declares a ")) << (lines.empty() ? "" : lines[0]);
        EXPECT_EQ(memoryTracker().total, 0);
    }
    // Within its budget the same kind of file decodes.
    Image fine;
    ASSERT_EQ(decodePng(test::pngFile(flat(2048, 2048), PNG_COLOR_TYPE_RGB, 8), &fine), kOk);
    EXPECT_EQ(fine.width, 2048);
}

// A TIFF within its pixel budget that declares more strips than it lists would
// still have the decoder try every strip, each with its own error.
TEST_F(PictureBudgets, TiffStripsAndTilesMustBeListed) {
    const Picture p = flat(2, 9);
    Bytes oneStrip = test::tiffFile(p, false);
    Image ok;
    ASSERT_EQ(decodeSdlImage(oneStrip, &ok), kOk);  // one strip of nine rows, listed

    Bytes threeStrips = oneStrip;
    setTiffEntry(threeStrips, 278, 3);  // strips of three rows: three of them, one listed
    Image refused;
    std::snprintf(refused.name, sizeof refused.name, "%s", "strips.tif");
    EXPECT_EQ(decodeSdlImage(threeStrips, &refused), kFailed);
    EXPECT_TRUE(loggedPart("Error : strips.tif is damaged, it declares 3 strips or tiles and lists 1 !"));

    // The report's file, with its height cut to fit the pixel budget: 349 527
    // strips declared, refused at once and with one line.
    Bytes slow = fromBase64(kSlowTiff);
    setTiffEntry(slow, 257, 1'000'000);
    lines.clear();
    EXPECT_EQ(decodeSdlImage(slow, &refused), kFailed);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "Error : strips.tif is damaged, it declares 333334 strips or tiles and lists 1 !"});
}

}  // namespace
}  // namespace mirvak
