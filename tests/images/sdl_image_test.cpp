// IFF ILBM, BMP and TIFF pictures through SDL2_image, on files written here:
// each decodes to the pixels the TGA reader gives for the same picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "images/image.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "tests/images/image_fixtures.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

using test::Picture;
using test::Rgba;
using Bytes = std::vector<std::uint8_t>;

class SdlImage : public ::testing::Test {
protected:
    void SetUp() override {
        trackedFreeAll();
        logSinks() = LogSinks{};
        logSinks().user = &lines_;
        logSinks().line = [](const char* t, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(t); };
    }
    void TearDown() override {
        logSinks() = LogSinks{};
        freeImages(content_);
        trackedFreeAll();
    }
    bool loggedPart(const std::string& part) const {
        for (const std::string& l : lines_)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines_;
    test::TempDir dir_;
    Content content_;
};

std::vector<std::uint8_t> pixelsOf(const Image& image) {
    return {image.pixels, image.pixels + std::size_t(image.width) * std::size_t(image.height) * 4};
}

// 5 × 3 (an odd width, short of the 16 ILBM rows are padded to), five colours
// that every channel tells apart, opaque.
Picture picture() {
    const Rgba colours[] = {{255, 0, 0, 255}, {0, 200, 0, 255}, {0, 0, 150, 255}, {17, 34, 51, 255}, {250, 240, 5, 255}};
    Picture p{5, 3, {}};
    for (int i = 0; i < 15; ++i) p.pixels.push_back(colours[(i * 2 + i / 5) % 5]);
    return p;
}

struct Fixture {
    const char* name;
    Bytes bytes;
    const char* format;
    int depth;
};

std::vector<Fixture> fixtures() {
    const Picture p = picture();
    return {
        {"ILBM 24-bit deep", test::ilbmFile(p, true, false), "IFF ILBM (deep)", 24},
        {"ILBM 24-bit deep, ByteRun1", test::ilbmFile(p, true, true), "IFF ILBM (deep)", 24},
        {"ILBM colour-mapped", test::ilbmFile(p, false, false), "IFF ILBM", 3},
        {"ILBM colour-mapped, ByteRun1", test::ilbmFile(p, false, true), "IFF ILBM", 3},
        {"BMP 24-bit", test::bmpFile(p, false), "BMP", 24},
        {"BMP 8-bit palette", test::bmpFile(p, true), "BMP", 8},
        {"TIFF little-endian", test::tiffFile(p, false), "TIFF", 24},
        {"TIFF big-endian", test::tiffFile(p, true), "TIFF", 24},
    };
}

TEST_F(SdlImage, EveryFormatDecodesLikeTheTgaOfTheSamePicture) {
    const Picture p = picture();
    Image tga;
    ASSERT_EQ(decodeTga(test::tgaFile(p, 24, false, false), &tga), kOk);
    ASSERT_EQ(pixelsOf(tga), test::decodedLayout(p));
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        SdlImageHeader header;
        ASSERT_EQ(readSdlImageHeader(f.bytes, &header), kOk);
        EXPECT_STREQ(header.format, f.format);
        EXPECT_EQ(header.width, 5);
        EXPECT_EQ(header.height, 3);
        EXPECT_EQ(header.depth, f.depth);
        Image image;
        ASSERT_EQ(decodeSdlImage(f.bytes, &image), kOk) << (lines_.empty() ? "" : lines_.back());
        EXPECT_EQ(image.width, 5);
        EXPECT_EQ(image.height, 3);
        EXPECT_EQ(image.bitsPerPixel, f.depth);
        EXPECT_EQ(pixelsOf(image), pixelsOf(tga));
        trackedFree(image.pixels);
    }
}

// The player's codecs, through the content: names with each extension the
// registry matches, and names that reach the reader through another's letters.
TEST_F(SdlImage, ThePlayersRegistryReadsThemByName) {
    ASSERT_EQ(setUpPlayerImages(content_), kOk);
    const ImageRegistry& r = imageRegistry(content_);
    ASSERT_EQ(r.codecCount, 7);
    const Picture p = picture();
    struct Case {
        const char* file;
        Bytes bytes;
    };
    const Case cases[] = {
        {"render.iff", test::ilbmFile(p, true, true)},  {"paint.lbm", test::ilbmFile(p, false, true)},
        {"paint.ilbm", test::ilbmFile(p, false, false)}, {"wall.bmp", test::bmpFile(p, false)},
        {"scan.tif", test::tiffFile(p, false)},          {"scan.tiff", test::tiffFile(p, true)},
        {"cliff.bmp", test::bmpFile(p, true)},  // "iff" comes first; the header says BMP
    };
    setTextureFormat(imageRegistry(content_).texture, kFormatARGB8888);  // keep the decoded layout to compare it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir_.write(c.file, std::string(c.bytes.begin(), c.bytes.end()));
        auto* image = static_cast<Image*>(trackedAlloc(sizeof(Image)));
        std::snprintf(image->name, sizeof image->name, "%s", path.c_str());
        ASSERT_EQ(loadImage(content_, image), kOk);
        ASSERT_NE(image->pixels, nullptr);
        EXPECT_EQ(pixelsOf(*image), test::decodedLayout(p));
    }
}

TEST_F(SdlImage, RefusesWhatItCannotDecodeSafely) {
    const Picture p = picture();
    // The colour-mapped ILBM with its plane count, and the BMP with its size, changed.
    Bytes planes12 = test::ilbmFile(p, false, false);
    planes12[12 + 8 + 8] = 12;  // FORM header, BMHD header, w h x y: the planes byte
    Bytes huge = test::bmpFile(p, false);
    huge[18] = 0, huge[19] = 0, huge[20] = 0x10;  // 1 048 576 × 3 pixels from a file of 100 bytes
    Bytes deepWithPalette = test::ilbmFile(p, false, false);  // keeps its CMAP
    deepWithPalette[12 + 8 + 8] = 24;
    Bytes ham7 = test::ilbmFile(p, false, false, 0x800);  // CAMG: hold-and-modify
    ham7[12 + 8 + 8] = 7;
    // A TIFF naming its width twice, the first (which the decoder reads) huge,
    // and one giving its width as a signed LONG (type 9).
    Bytes twice = test::tiffFile(p, false);
    const std::size_t directory = twice[4] | twice[5] << 8 | twice[6] << 16 | std::size_t(twice[7]) << 24;
    auto entry = [&](Bytes& b, int k) { return b.begin() + std::ptrdiff_t(directory + 2 + 12 * std::size_t(k)); };
    const std::uint8_t hugeWidth[4] = {0x05, 0x00, 0x00, 0x0A};  // 167 772 165
    std::copy(std::begin(hugeWidth), std::end(hugeWidth), entry(twice, 0) + 8);
    entry(twice, 4)[0] = 0x00, entry(twice, 4)[1] = 0x01;  // entry 4 (photometric, SHORT 2) becomes a width
    Bytes signedWidth = test::tiffFile(p, false);
    entry(signedWidth, 0)[2] = 9;
    struct Case {
        const char* name;
        Bytes bytes;
        int result;
        const char* message;
    };
    const Case cases[] = {
        {"empty", {}, kFailed, "is not an IFF, BMP or TIFF picture"},
        {"a PNG", test::pngFile(p, PNG_COLOR_TYPE_RGB, 8), kFailed, "is not an IFF, BMP or TIFF picture"},
        {"an ILBM of 12 planes", planes12, kFailed, "is not an IFF, BMP or TIFF picture"},
        {"a HAM ILBM of 7 planes", ham7, kFailed, "is not an IFF, BMP or TIFF picture"},
        {"a deep ILBM with a palette", deepWithPalette, kFailed, "is not an IFF, BMP or TIFF picture"},
        {"a BMP larger than its file", huge, kOutOfMemory, "more than its 102 bytes may hold"},
        {"a TIFF naming its width twice", twice, kFailed, "is not an IFF, BMP or TIFF picture"},
        {"a TIFF with a signed width", signedWidth, kFailed, "is not an IFF, BMP or TIFF picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines_.clear();
        Image image;
        std::snprintf(image.name, sizeof image.name, "%s", "picture");
        EXPECT_EQ(decodeSdlImage(c.bytes, &image), c.result);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_TRUE(loggedPart(c.message)) << (lines_.empty() ? "(no line)" : lines_.back());
    }
}

// Every prefix of every fixture, and every fixture with any one byte flipped,
// decodes or is refused without a fault.
TEST_F(SdlImage, DamagedFilesFailCleanly) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        for (std::size_t n = 0; n < f.bytes.size(); ++n) {
            Image image;
            const int rc = decodeSdlImage(Bytes(f.bytes.begin(), f.bytes.begin() + std::ptrdiff_t(n)), &image);
            EXPECT_TRUE(rc == kOk || rc == kFailed || rc == kOutOfMemory) << n;
            trackedFreeAll();
        }
        for (std::size_t at = 0; at < f.bytes.size(); ++at) {
            for (const std::uint8_t mask : {0x01, 0x80, 0xFF}) {
                Bytes flipped = f.bytes;
                flipped[at] ^= mask;
                Image image;
                const int rc = decodeSdlImage(flipped, &image);
                EXPECT_TRUE(rc == kOk || rc == kFailed || rc == kOutOfMemory) << at;
                trackedFreeAll();
            }
        }
    }
}

}  // namespace
}  // namespace mirvak
