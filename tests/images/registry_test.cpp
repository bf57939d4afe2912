// The image list, codec table and snapshot writer, with decoders of the test's
// own over files of an archive in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "storage/content.h"
#include "tests/support/archive_bytes.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

// A decoder that counts its calls and gives every picture 2 × 1 pixels, or fails
// while fail is set.
struct FakeReader {
    int calls = 0;
    bool fail = false;
    std::string lastName;
};
// One instance serves every test, since the readers are plain functions with no argument of their
// own; SetUp replaces it with a fresh value before each test.
FakeReader gFake;

// Ignores the bytes. On failure it returns before touching the image, so width and pixels keep
// their defaults (the failure test checks both). On success it reports 24 bits but leaves four
// bytes per pixel, which is the layout the conversion test expects to rearrange.
int fakeRead(std::span<const std::uint8_t>, Image* image) {
    ++gFake.calls;
    gFake.lastName = image->name;
    if (gFake.fail) return kFailed;
    image->width = 2;
    image->height = 1;
    image->bitsPerPixel = 24;
    // The block comes from the tracker, so memoryTracker().total can show whether freeImages and
    // releaseContent return every buffer exactly once.
    image->pixels = static_cast<std::uint8_t*>(trackedAlloc(8));
    // These bytes are distinct, so a channel swap is visible: ABGR8888 turns 10,20,30,40 into
    // 30,20,10,40.
    const std::uint8_t bytes[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    std::memcpy(image->pixels, bytes, 8);
    return kOk;
}

int gOtherCalls = 0;
// Hands the work to fakeRead, so the picture is the same and gFake.calls counts both readers. Only
// gOtherCalls shows which codec was chosen.
int otherRead(std::span<const std::uint8_t> bytes, Image* image) {
    ++gOtherCalls;
    return fakeRead(bytes, image);
}

int gWriterCalls = 0;
// Always fails, so the snapshot test can show that the series number still advances on each call
// that reaches the writer.
int failingWriter(Image*) {
    ++gWriterCalls;
    return kCannotWrite;
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        // Sweeps blocks left by an earlier test so the tracker totals start from zero.
        trackedFreeAll();
        gFake = FakeReader{};
        gOtherCalls = gWriterCalls = 0;
        const ImageOptions plain{0, 0, 1024};  // no preparation: the fake's bytes stay as read
        // Options are accepted only while no image is listed, and setting them empties the codec
        // table. Each test therefore registers its own codecs after this.
        ASSERT_EQ(setImageOptions(content, &plain), kOk);
    }
    // The listed records were the test body's locals: forget them, sweep the blocks.
    void TearDown() override { trackedFreeAll(); }
    // The pictures the test names, as files of an archive (any bytes: the fakes decode nothing).
    void files(const std::vector<std::string>& names) {
        std::vector<test::ArchiveFile> entries;
        for (const std::string& n : names) entries.push_back({n, "x"});
        // loadImage looks names up in this archive. A name that is not listed ends as kCannotOpen.
        ASSERT_EQ(openArchiveBytes(content.archive, test::asBytes(test::archiveBytes(entries))), kOk);
    }
    static Image named(const char* name) {
        Image i;
        // Truncates to the name buffer; every other field keeps its default.
        std::snprintf(i.name, sizeof i.name, "%s", name);
        return i;
    }
    test::TempDir dir_;  // the log goes to a home of the test's own
    Content content;
};

TEST_F(Registry, SameFileInAnyCaseSharesTheFirstCopy) {
    files({"images/wall_scup.tga", "other.tga"});
    ASSERT_EQ(registerImageCodec(content, "TGA", fakeRead), kOk);
    // Case and separators differ from the archive entry and from each other; the two records are
    // still expected to meet on one file.
    Image a = named("Images\\Wall_scup.TGA");
    Image b = named("images\\wall_SCUP.tga");
    ASSERT_EQ(loadImage(content, &a), kOk);
    ASSERT_EQ(loadImage(content, &b), kOk);
    // One decode for two loads: the second record is matched to the first by its folded name.
    EXPECT_EQ(gFake.calls, 1);
    // The first record's name is rewritten in lower case with backslashes.
    EXPECT_STREQ(a.name, "images\\wall_scup.tga");
    // b borrows a's buffer and dimensions and records a as its primary; only a has no primary, so
    // a alone owns the pixels.
    EXPECT_EQ(b.primary, &a);
    EXPECT_EQ(a.primary, nullptr);
    EXPECT_EQ(b.pixels, a.pixels);
    EXPECT_EQ(b.width, 2);
    EXPECT_EQ(b.height, 1);
    EXPECT_EQ(b.bitsPerPixel, 24);
    // The "_SCUP" tag in the name, matched case-insensitively, sets the scroll direction.
    EXPECT_EQ(b.scroll, kScrollUp);
    // Sequence numbers follow listing order, and the shared record takes one too.
    EXPECT_EQ(a.sequence, 0);
    EXPECT_EQ(b.sequence, 1);
    EXPECT_EQ(imageRegistry(content).imageCount, 2);

    Image c = named("other.tga");
    ASSERT_EQ(loadImage(content, &c), kOk);
    EXPECT_EQ(registerTextures(content), kOk);
    // Numbers go per distinct buffer: a and b share 0 and c gets the next, 1.
    EXPECT_EQ(a.textureNumber, 0);
    EXPECT_EQ(b.textureNumber, 0);
    EXPECT_EQ(c.textureNumber, 1);

    // Each buffer goes back once: with the archive, the tracker ends empty, no double free.
    EXPECT_EQ(content.counters.fileReads, 2);
    EXPECT_EQ(freeImages(content), kOk);
    EXPECT_EQ(a.pixels, nullptr);
    EXPECT_EQ(b.pixels, nullptr);
    // Releasing the content also frees the archive's blocks, which brings the tracker total to
    // zero.
    releaseContent(content);
    EXPECT_EQ(memoryTracker().total, 0);
    EXPECT_EQ(imageRegistry(content).imageCount, 0);
    EXPECT_EQ(imageRegistry(content).head, nullptr);
}

TEST_F(Registry, ScrollTagsTakeTheFirstInTestOrder) {
    struct Case {
        const char* name;
        std::int32_t scroll;
    };
    // Scroll tags are not taken in name order. Up is tried before left, so "x_sclt_scup" scrolls
    // up. "sc_up" matches no tag because the letters must be contiguous.
    const Case cases[] = {
        {"plain.tga", kScrollNone},      {"water_SCUP.tga", kScrollUp}, {"lava_scdn.tga", kScrollDown},
        {"belt_scrt.tga", kScrollRight}, {"belt_sclt.tga", kScrollLeft}, {"x_sclt_scup.tga", kScrollUp},
        {"scrt_scdn.tga", kScrollDown},  {"sc_up.tga", kScrollNone},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) names.push_back(c.name);
    files(names);
    ASSERT_EQ(registerImageCodec(content, "tga", fakeRead), kOk);
    // The registry links these records by address, so they must outlive every call on the content;
    // TearDown sweeps their blocks.
    Image images[std::size(cases)];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        images[i] = named(cases[i].name);
        ASSERT_EQ(loadImage(content, &images[i]), kOk);
        EXPECT_EQ(images[i].scroll, cases[i].scroll);
    }
}

TEST_F(Registry, CodecIsTheFirstRegisteredWhoseExtensionOccursAnywhere) {
    files({"wall.tga", "photo.jpg", "tga_textures/photo.jpg", "photo.jpeg", "readme.txt"});
    // An extension matches as a substring anywhere in the name, and codecs are tried in
    // registration order, so TGA is checked before JPG.
    ASSERT_EQ(registerImageCodec(content, "TGA", fakeRead), kOk);
    ASSERT_EQ(registerImageCodec(content, "JPG", otherRead), kOk);
    struct Case {
        const char* name;
        int reads;       // by either reader
        int otherCalls;  // by the JPG one
        int width;
    };
    const Case cases[] = {
        {"wall.tga", 1, 0, 2},
        {"photo.jpg", 2, 1, 2},
        {"tga_textures/photo.jpg", 3, 1, 2},  // "tga" in a directory wins: registered first
        {"photo.jpeg", 3, 1, 0},              // "jpg" is not in "jpeg": listed without pixels
        {"readme.txt", 3, 1, 0},
    };
    Image images[std::size(cases)];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        images[i] = named(cases[i].name);
        ASSERT_EQ(loadImage(content, &images[i]), kOk);
        // The totals are cumulative, because gFake.calls also rises when otherRead delegates to
        // it.
        EXPECT_EQ(gFake.calls, cases[i].reads);
        EXPECT_EQ(gOtherCalls, cases[i].otherCalls);
        EXPECT_EQ(images[i].width, cases[i].width);
    }
    // Names with no matching codec are still listed, just without pixels.
    EXPECT_EQ(imageRegistry(content).imageCount, int(std::size(cases)));
    registerTextures(content);
    // Texture numbers skip the entries without pixels: wall gets 0, photo 1 and tga_textures/photo
    // 2.
    EXPECT_EQ(images[2].textureNumber, 2);
    EXPECT_EQ(images[3].textureNumber, 0);  // no pixels, no number: the field stays
}

TEST_F(Registry, DecoderFailureLeavesTheImageOutAndIsNotRepeated) {
    // "missing-not.tga" is in the archive but "missing.tga" is not, so a lookup by prefix would
    // wrongly find it.
    files({"broken.tga", "missing-not.tga"});
    ASSERT_EQ(registerImageCodec(content, "TGA", fakeRead), kOk);
    gFake.fail = true;
    Image a = named("broken.tga");
    // The decoder's status comes back unchanged, and the record is not listed.
    EXPECT_EQ(loadImage(content, &a), kFailed);
    EXPECT_EQ(imageRegistry(content).imageCount, 0);
    EXPECT_EQ(a.pixels, nullptr);
    EXPECT_EQ(a.width, 0);
    gFake.fail = false;
    // The same file again: refused at once, without a second decode or message.
    Image b = named("BROKEN.tga");
    EXPECT_EQ(loadImage(content, &b), kFailed);
    // The failed name is remembered case-insensitively, so "BROKEN.tga" is refused without calling
    // the reader again.
    EXPECT_EQ(gFake.calls, 1);
    EXPECT_EQ(imageRegistry(content).imageCount, 0);
    // A file that is not there is another failure: not listed, nothing decoded.
    Image c = named("missing.tga");
    FoundFile found;
    EXPECT_EQ(loadImage(content, &c, "", &found), kCannotOpen);
    EXPECT_EQ(found.by, FoundBy::kMissing);
    EXPECT_EQ(gFake.calls, 1);
    // One decode attempt in all: the retry and the missing file never reach a decoder.
    EXPECT_EQ(content.counters.pictureDecodes, 1);
}

TEST_F(Registry, CodecTableBounds) {
    EXPECT_EQ(registerImageCodec(content, nullptr, fakeRead), kMissingArgument);
    EXPECT_EQ(registerImageCodec(content, "tga", nullptr), kMissingArgument);
    EXPECT_EQ(registerImageCodec(content, "", fakeRead), kMissingArgument);
    // A four-letter extension is refused while two- and three-letter ones register.
    EXPECT_EQ(registerImageCodec(content, "jpeg", fakeRead), kMissingArgument);
    const char* extensions[] = {"a1", "b2", "c3", "d4", "e5", "f6", "g7", "H8"};
    for (const char* e : extensions) EXPECT_EQ(registerImageCodec(content, e, fakeRead), kOk);
    // The table holds eight codecs, and a ninth fails.
    EXPECT_EQ(registerImageCodec(content, "i9", fakeRead), kFailed);
    EXPECT_EQ(imageRegistry(content).codecCount, 8);
    // Extensions are stored in lower case, which is why "x.h8" finds the "H8" entry.
    EXPECT_STREQ(imageRegistry(content).codecs[7].extension, "h8");
    files({"x.h8"});
    Image a = named("x.h8");
    ASSERT_EQ(loadImage(content, &a), kOk);
    EXPECT_EQ(gFake.calls, 1);
}

TEST_F(Registry, OptionsAreRefusedWhileImagesAreListed) {
    files({"a.tga"});
    ASSERT_EQ(registerImageCodec(content, "tga", fakeRead), kOk);
    EXPECT_EQ(setImageOptions(content, nullptr), kMissingArgument);
    Image a = named("a.tga");
    ASSERT_EQ(loadImage(content, &a), kOk);
    const ImageOptions again{1, 1, 512};
    // While "a.tga" is listed, the change is refused and the registry is left as it was.
    EXPECT_EQ(setImageOptions(content, &again), kFailed);
    EXPECT_EQ(imageRegistry(content).codecCount, 1);  // the table stays while images are listed
    freeImages(content);
    // Once freeImages empties the list, the options apply: the codec table is cleared and the size
    // cap becomes 512.
    EXPECT_EQ(setImageOptions(content, &again), kOk);
    EXPECT_EQ(imageRegistry(content).codecCount, 0);
    EXPECT_EQ(imageRegistry(content).texture.maxTextureSize, 512);
}

TEST_F(Registry, ListedRecordLoadedAgainIsRefused) {
    files({"a.tga", "b.tga"});
    ASSERT_EQ(registerImageCodec(content, "tga", fakeRead), kOk);
    Image a = named("a.tga");
    Image b = named("b.tga");
    ASSERT_EQ(loadImage(content, &a), kOk);
    ASSERT_EQ(loadImage(content, &b), kOk);
    // Loading a record that is already linked is refused and leaves the list, a then b, untouched.
    EXPECT_EQ(loadImage(content, &a), kFailed);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(imageRegistry(content).imageCount, 2);
    EXPECT_EQ(loadImage(content, nullptr), kMissingArgument);
}

TEST_F(Registry, DecodedImagesAreConvertedWhenTheOptionIsSet) {
    freeImages(content);
    const ImageOptions convert{1, 0, 1024};
    ASSERT_EQ(setImageOptions(content, &convert), kOk);
    // With conversion on and ABGR8888 chosen, the reader's 24-bit output becomes 32 bits with
    // bytes 0 and 2 of each pixel swapped.
    setTextureFormat(imageRegistry(content).texture, kFormatABGR8888);
    files({"a.tga"});
    ASSERT_EQ(registerImageCodec(content, "tga", fakeRead), kOk);
    Image a = named("a.tga");
    ASSERT_EQ(loadImage(content, &a), kOk);
    EXPECT_EQ(a.convertFormat, 1);
    EXPECT_EQ(a.bitsPerPixel, 32);
    const std::uint8_t expect[8] = {30, 20, 10, 40, 70, 60, 50, 80};
    EXPECT_EQ(std::memcmp(a.pixels, expect, 8), 0);
}

TEST_F(Registry, SnapshotNumberAdvancesEvenWhenTheWriterFails) {
    Image shot;
    snapshotSeries() = SnapshotSeries{};
    // With no writer registered, the call fails at once.
    EXPECT_EQ(writeSnapshot(&shot), kFailed);
    EXPECT_EQ(registerSnapshotCodec(failingWriter), kOk);
    // The number reads 1 after registration; each of the next two failing writes still advances
    // it, ending at 3.
    EXPECT_EQ(snapshotSeries().number, 1);
    EXPECT_EQ(writeSnapshot(&shot), kCannotWrite);
    EXPECT_EQ(writeSnapshot(&shot), kCannotWrite);
    EXPECT_EQ(gWriterCalls, 2);
    EXPECT_EQ(snapshotSeries().number, 3);
}

TEST_F(Registry, PlayerSetUpRegistersItsCodecsInOrder) {
    ASSERT_EQ(setUpPlayerImages(content), kOk);
    const ImageRegistry& r = imageRegistry(content);
    // Order matters because the first registered extension found anywhere in a name wins.
    // "cliff.bmp" contains "iff", so it reaches the IFF entry, which uses the same SDL decoder as
    // BMP.
    const char* const order[] = {"tga", "jpg", "png", "iff", "lbm", "bmp", "tif"};
    ASSERT_EQ(r.codecCount, int(std::size(order)));
    for (int i = 0; i < r.codecCount; ++i) EXPECT_STREQ(r.codecs[i].extension, order[i]) << i;
    EXPECT_EQ(r.codecs[0].decoder, decodeTga);
    EXPECT_EQ(r.codecs[1].decoder, decodeJpeg);
    EXPECT_EQ(r.codecs[2].decoder, decodePng);
    for (int i = 3; i < r.codecCount; ++i) EXPECT_EQ(r.codecs[i].decoder, decodeSdlImage) << i;
    EXPECT_EQ(r.options.convertFormat, 1);
    EXPECT_EQ(r.options.scaleToPowerOfTwo, 0);
    EXPECT_EQ(imageRegistry(content).texture.textureFormat, kFormatABGR8888);
    EXPECT_EQ(imageRegistry(content).texture.maxTextureSize, 1024);
}

}  // namespace
}  // namespace mirvak
