/*
 * Exercises the packed archive from end to end: buildArchive writes an image from named inputs,
 * openArchive or openArchiveBytes loads it into content.archive, and extractArchiveEntry returns a
 * tracked copy of one entry, matched by name regardless of letter case, slash or backslash and a
 * leading drive letter. When an archive is loaded, loadFileImage asks it before the disk. The
 * damage tests patch little-endian fields of a known two-entry sample at offsets read back from
 * its own directory. Each failure must end in a status code and a log line rather than a crash.
 * The fixture routes log lines into a vector and closes the archive and sweeps tracked memory
 * after each test.
 */
#include "storage/archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "storage/archive_writer.h"
#include "storage/content.h"
#include "storage/file_image.h"
#include "storage/pak1.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters without a terminator, as archive entries store them.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Named {
    std::string name;
    Bytes bytes;
};

// Uses EXPECT rather than ASSERT because gtest's fatal assertions need a void function. On failure
// the error text is shown and the possibly empty image is still returned.
Bytes archiveOf(const std::vector<Named>& files, bool storeOnly = false) {
    std::vector<ArchiveInput> inputs;
    for (const Named& f : files) inputs.push_back({f.name, f.bytes});
    Bytes out;
    std::string error;
    EXPECT_EQ(buildArchive(inputs, storeOnly, out, nullptr, &error), 0) << error;
    return out;
}

// Overwrites four bytes low byte first, the byte order of every archive field. Requires at + 4 <=
// b.size().
void putLe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
// Clamps n to the size, so asking for more than exists leaves an empty image instead of moving
// before begin().
void dropLast(Bytes& b, std::size_t n) { b.erase(b.end() - std::ptrdiff_t(std::min(n, b.size())), b.end()); }
std::uint32_t getLe32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

class Archive : public ::testing::Test {
protected:
    void SetUp() override {
        logSinks() = LogSinks{};
        logSinks().user = &lines;
        // The user pointer set above is handed back to this captureless lambda, which turns it
        // into the fixture's line vector.
        logSinks().line = [](const char* t, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(t); };
    }
    void TearDown() override {
        closeArchive(content.archive);
        logSinks() = LogSinks{};
        trackedFreeAll();
    }
    // Loads bytes as the archive (through a file on disk, as the player does).
    void load(const Bytes& bytes) {
        // The image goes through a real file, opened by the bare name that the log lines quote.
        std::ofstream(dir / "show.mvk", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_EQ(openArchive(content.archive, "show.mvk"), 0);
    }
    // Extracts name; the bytes when found.
    int extract(const char* name, Bytes* bytes = nullptr) {
        std::uint8_t* data = nullptr;
        // size starts at -1 so that a success which never sets it fails the EXPECT_GE below.
        std::int32_t size = -1;
        const int rc = extractArchiveEntry(content.archive, name, &data, &size);
        if (rc == 0) {
            EXPECT_NE(data, nullptr);
            EXPECT_GE(size, 0);
            if (bytes) bytes->assign(data, data + size);
            // The extracted block belongs to the caller, so it is copied and freed here. A failure
            // must leave data null.
            trackedFree(data);
        } else {
            EXPECT_EQ(data, nullptr);
        }
        return rc;
    }
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    // rfind from position 0 succeeds only at the start, which makes this a starts-with test.
    bool loggedPrefix(const std::string& prefix) const {
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
    test::TempDir dir;
    std::vector<std::string> lines;
    Content content;
};

// Backslashes become '/', only A to Z are lowercased, and a single character followed by ':' at
// the very start is dropped as a drive. "C:\Objects" thus keeps its separator and becomes
// "/objects", while "x:" becomes empty. In "ab:c" the colon is third, so it stays.
TEST(ArchiveNames, Normalisation) {
    const struct { const char* in; const char* out; } cases[] = {
        {"Scenes\\Demo.LWS", "scenes/demo.lws"},
        {"E:scenes\\demo.lws", "scenes/demo.lws"},
        {"C:\\Objects\\Box.LWO", "/objects/box.lwo"},  // the separator after the drive stays
        {"\\scenes\\demo.lws", "/scenes/demo.lws"},
        {"already/low.tga", "already/low.tga"},
        {"Ä-Ö:Ü", "Ä-Ö:Ü"},            // only A-Z change; a colon elsewhere stays
        {"x:", ""},
        {"x", "x"},
        {"", ""},
        {"ab:c", "ab:c"},
        {"[]^_`@{}", "[]^_`@{}"},      // neighbours of the letter ranges
    };
    for (const auto& c : cases) {
        // Normalisation works in place, so the buffer must hold the longest allowed name plus its
        // terminator.
        char buf[kArchiveNameMax + 1] = {};
        std::strcpy(buf, c.in);
        normaliseArchiveName(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

// A requested name is normalised the same way as the stored ones before they are compared. The
// leading separator in "\scenes\demo.lws" survives, so it never equals "scenes/demo.lws".
TEST_F(Archive, FindsNamesWhateverTheirCaseSeparatorsAndDrive) {
    load(archiveOf({{"Objects\\box.lwo", text("box")}, {"Scenes\\Demo.LWS", text("scene")}}));
    const struct { const char* name; int expect; } cases[] = {
        {"scenes/demo.lws", 0},
        {"SCENES\\DEMO.LWS", 0},
        {"E:scenes\\demo.lws", 0},
        {"\\scenes\\demo.lws", kNameMissing},  // a leading separator is kept, so no match
        {"demo.lws", kNameMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes got;
        EXPECT_EQ(extract(c.name, &got), c.expect);
        if (c.expect == 0) {
            EXPECT_EQ(got, text("scene"));
        }
    }
    // A miss is logged with the name exactly as it was requested.
    EXPECT_TRUE(logged("Missing file (demo.lws) in archive !"));
    EXPECT_TRUE(logged("Loading archive (show.mvk)"));
}

TEST_F(Archive, RoundTripsStoredAndCompressed) {
    // The inputs cover all 256 byte values, seeded random bytes that stay the same from run to
    // run, a long run of one byte, text and a real object file.
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[std::size_t(i)] = std::uint8_t(i);
    std::mt19937 rng(4);
    Bytes random(5000);
    for (auto& b : random) b = std::uint8_t(rng());
    std::vector<Named> files = {
        {"empty.bin", {}},
        {"one.bin", {7}},
        {"same.bin", Bytes(500, 'q')},
        {"all.bin", all},
        {"random.bin", random},
        {"Text\\words.txt", text(std::string(200, 'a') + "the quick brown fox jumps over the lazy dog")},
    };
    const std::string cube = std::string(MIRVAK_TESTDATA) + "/onthez/Objects/LWO2/cube.lwo";
    ASSERT_TRUE(std::filesystem::exists(cube)) << cube;
    {
        std::ifstream in(cube, std::ios::binary);
        files.push_back({"Objects\\cube.lwo", Bytes(std::istreambuf_iterator<char>(in), {})});
    }
    // Both build modes must round-trip every entry. The report lists one chosen method per input,
    // in input order.
    for (const bool storeOnly : {false, true}) {
        SCOPED_TRACE(storeOnly ? "stored" : "best");
        std::vector<ArchiveInput> inputs;
        for (const Named& f : files) inputs.push_back({f.name, f.bytes});
        Bytes image;
        std::vector<PackedEntry> report;
        ASSERT_EQ(buildArchive(inputs, storeOnly, image, &report, nullptr), 0);
        ASSERT_EQ(report.size(), files.size());
        EXPECT_EQ(report[0].method, kArchiveStored);  // empty entries are stored
        // 500 repeats of one byte shrink under PAK1, so only the best mode packs them.
        EXPECT_EQ(report[2].method, storeOnly ? kArchiveStored : kArchivePak1);
        EXPECT_EQ(report[4].method, kArchiveStored);   // random bytes do not pay
        load(image);
        for (const Named& f : files) {
            SCOPED_TRACE(f.name);
            Bytes got;
            ASSERT_EQ(extract(f.name.c_str(), &got), 0);
            EXPECT_EQ(got, f.bytes);
        }
    }
}

TEST_F(Archive, WriterRefusesNamesThePlayerCouldNotFind) {
    const Bytes one = {1};
    // Three inputs must be refused: an empty name, a name of 192 characters (one past the 191 a
    // listing accepts) and two names that both normalise to "objects/box.lwo".
    const std::vector<std::vector<ArchiveInput>> bad = {
        {{"", one}},
        {{std::string(192, 'n'), one}},
        {{"Objects\\Box.lwo", one}, {"objects/box.LWO", one}},
    };
    for (const auto& inputs : bad) {
        Bytes out;
        std::string error;
        EXPECT_EQ(buildArchive(inputs, false, out, nullptr, &error), kFailed);
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(Archive, MissingNameWalksOnlyEntryCountEntries) {
    Bytes image = archiveOf({{"a.bin", text("A")}, {"b.bin", text("B")}});
    // An entry count of 1 ends the lookup after the first record, although the record for b.bin
    // still follows in the bytes.
    putLe32(image, 4, 1);  // the second entry is still there, past the directory's end
    load(image);
    EXPECT_EQ(extract("a.bin"), 0);
    EXPECT_EQ(extract("b.bin"), kNameMissing);
    EXPECT_TRUE(logged("Missing file (b.bin) in archive !"));
    lines.clear();
    // Names ending in .prk, in either case, miss without a log line.
    EXPECT_EQ(extract("scene.PRK"), kNameMissing);  // precache files are optional: silent
    EXPECT_EQ(extract("scene.prk"), kNameMissing);
    EXPECT_TRUE(lines.empty());
}

TEST_F(Archive, EmptyStoredEntryGivesAnEmptyBlock) {
    load(archiveOf({{"zero.bin", {}}}));
    std::uint8_t* data = nullptr;
    // An empty entry still yields a non-null block with size 0. Here the block is left to
    // TearDown's trackedFreeAll.
    std::int32_t size = -1;
    ASSERT_EQ(extractArchiveEntry(content.archive, "zero.bin", &data, &size), 0);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(size, 0);
}

TEST_F(Archive, OpenCloseAndArguments) {
    EXPECT_EQ(archiveIsLoaded(content.archive), 0);
    // Before any open, closing and extracting both fail with kFailed. A failed open logs the
    // attempt and then the reason.
    EXPECT_EQ(closeArchive(content.archive), kFailed);
    EXPECT_EQ(extract("x"), kFailed);
    EXPECT_EQ(openArchive(content.archive, "nowhere.mvk"), kFailed);
    EXPECT_TRUE(logged("Loading archive (nowhere.mvk)"));
    EXPECT_TRUE(logged("Cannot open archive file (nowhere.mvk)"));
    load(archiveOf({{"a", text("1")}}));
    EXPECT_EQ(archiveIsLoaded(content.archive), 1);
    // The second load replaces the first image, so "a" is gone and "b" is found.
    load(archiveOf({{"b", text("2")}}));  // a second open replaces the image
    EXPECT_EQ(extract("a"), kNameMissing);
    EXPECT_EQ(extract("b"), 0);
    std::uint8_t* data = nullptr;
    std::int32_t size = 0;
    // A null name is refused as a missing argument.
    EXPECT_EQ(extractArchiveEntry(content.archive, nullptr, &data, &size), kMissingArgument);
    EXPECT_EQ(closeArchive(content.archive), 0);
    EXPECT_EQ(archiveIsLoaded(content.archive), 0);
    // Once closed, a second close fails again.
    EXPECT_EQ(closeArchive(content.archive), kFailed);
}

TEST_F(Archive, WrongSignatureUnloadsAndTheDiskServesAgain) {
    dir.write("box.lwo", "from disk");
    Bytes image = archiveOf({{"box.lwo", text("from archive")}});
    // Changing the fourth byte turns "DAT1" into "DAT2". The open still succeeds, and the
    // signature is checked only on the first request.
    image[3] = '2';
    load(image);
    FileImage file;
    char path[kPathMax + 1] = "box.lwo";
    // The failed request unloads the archive, so the retry below reads box.lwo from the disk.
    EXPECT_EQ(loadFileImage(content, &file, path), kNotInArchive);  // this request still went to the archive
    EXPECT_TRUE(logged("Wrong archive signature on archive file (box.lwo)"));
    EXPECT_TRUE(logged("Error while getting box.lwo from archive file !"));
    EXPECT_EQ(archiveIsLoaded(content.archive), 0);
    ASSERT_EQ(loadFileImage(content, &file, path), 0);
    EXPECT_EQ(std::string(file.data, file.data + file.size), "from disk");
}

TEST_F(Archive, FileLayerLooksUpTheContentPathAndTheScenesFolders) {
    dir.write("Objects/disk.lwo", "on disk only");
    // Names are tried as given, then under the content path "C:\LW". Names beside the scene are
    // tried only while a SceneLookups is alive.
    content.contentDirectory = "C:\\LW";
    load(archiveOf({
        {"Scenes\\demo.lws", text("scene")},
        {"Scenes\\box.lwo", text("box beside the scene")},
        {"C:\\LW\\Objects\\ball.lwo", text("ball under the content path")},
        {"top.lws", text("top")},
    }));
    auto get = [&](const char* name, std::string* got) {
        FileImage file;
        char path[kPathMax + 1] = {};
        std::strcpy(path, name);
        const int rc = loadFileImage(content, &file, path);
        if (rc == 0) *got = std::string(file.data, file.data + file.size);
        releaseFileImage(&file);
        return rc;
    };
    std::string got;
    ASSERT_EQ(get("Scenes\\demo.lws", &got), 0);
    // What loaded before does not matter: beside the scene means while it loads.
    EXPECT_EQ(get("box.lwo", &got), kNotInArchive);
    {
        // SceneLookups lasts until the closing brace. Only inside that scope does box.lwo resolve
        // to the copy beside the scene.
        SceneLookups scene(content, "Scenes\\demo.lws", "Scenes\\demo.lws");
        lines.clear();
        ASSERT_EQ(get("box.lwo", &got), 0);
        EXPECT_EQ(got, "box beside the scene");
        EXPECT_TRUE(logged("box.lwo found at Scenes\\box.lwo"));
        EXPECT_EQ(lines.size(), 1u) << "the names tried before are not reported when one is found";
    }
    ASSERT_EQ(get("Objects\\ball.lwo", &got), 0);  // second name: the content path
    EXPECT_EQ(got, "ball under the content path");
    // While an archive is loaded the disk is never consulted, even though Objects/disk.lwo exists
    // there.
    EXPECT_EQ(get("Objects\\disk.lwo", &got), kNotInArchive);  // the disk is not consulted
    EXPECT_TRUE(logged("Error while getting Objects\\disk.lwo from archive file !"));
    ASSERT_EQ(get("top.lws", &got), 0);
    lines.clear();
    // A .prk name misses silently here as well.
    EXPECT_EQ(get("scene.prk", &got), kNotInArchive);
    EXPECT_TRUE(lines.empty());
}

// A two-entry archive, one stored and one PAK1, and where its fields are.
struct Sample {
    Bytes image;
    // Entries start right after the header (signature and entry count). A record holds
    // recordLength at +0, method at +4, size at +8, the data offset at +16, and then the name.
    std::size_t first = kArchiveHeaderBytes;  // entry offsets
    std::size_t second = 0;
    std::size_t secondData = 0;
};

Sample sample() {
    Sample s;
    s.image = archiveOf({{"Objects\\first.bin", text("stored bytes")}, {"Objects\\second.txt", Bytes(3000, 'r')}});
    // The second record starts recordLength bytes after the first. Its data offset locates the
    // PAK1 stream that secondData names.
    s.second = s.first + getLe32(s.image, s.first);
    s.secondData = getLe32(s.image, s.second + 16);
    // Method 0 is stored, chosen for the short text. Method 1 is PAK1, chosen for the 3000
    // repeated bytes.
    EXPECT_EQ(getLe32(s.image, s.first + 4), 0u);
    EXPECT_EQ(getLe32(s.image, s.second + 4), 1u);
    return s;
}

// Each case damages a fresh sample and opens the bytes without a check. The extraction then has to
// fail with the given code and log at least one line.
TEST_F(Archive, DamagedArchivesFailCleanly) {
    using Edit = void (*)(Sample&);
    const struct {
        const char* name;
        Edit edit;
        const char* lookFor;
        int expect;
    } cases[] = {
        {"entryCount larger than the file", [](Sample& s) { putLe32(s.image, 4, 0xFFFFFFFFu); }, "objects/second.txt",
         kNameMissing},
        {"entryCount one too many", [](Sample& s) { putLe32(s.image, 4, 3); }, "nothing", kNameMissing},
        {"header cut after the signature", [](Sample& s) { s.image.resize(6); }, "x", kNameMissing},
        {"signature only", [](Sample& s) { s.image.resize(3); }, "x", kWrongSignature},
        {"recordLength 0", [](Sample& s) { putLe32(s.image, s.first, 0); }, "objects/second.txt", kNameMissing},
        {"recordLength past the end", [](Sample& s) { putLe32(s.image, s.first, 0x7FFFFFF0u); },
         "objects/second.txt", kNameMissing},
        {"name without terminator in its record", [](Sample& s) { putLe32(s.image, s.first, 24); },
         "objects/second.txt", kNameMissing},
        {"name without terminator in the file",
         [](Sample& s) {
             // Keeps the second record's 20 fixed bytes and 10 name bytes, all 'n', so the file
             // ends before any terminator.
             s.image.resize(s.second + 30);
             std::fill(s.image.begin() + std::ptrdiff_t(s.second + 20), s.image.end(), 'n');
         },
         "objects/second.txt", kNameMissing},
        {"stored data past the end", [](Sample& s) { putLe32(s.image, s.first + 16, std::uint32_t(s.image.size())); },
         "objects/first.bin", kNameMissing},
        {"stored size past the end", [](Sample& s) { putLe32(s.image, s.first + 8, 0xFFFFFFFFu); },
         "objects/first.bin", kNameMissing},
        {"method 2", [](Sample& s) { putLe32(s.image, s.first + 4, 2); }, "objects/first.bin", kNameMissing},
        {"method -1", [](Sample& s) { putLe32(s.image, s.first + 4, 0xFFFFFFFFu); }, "objects/first.bin",
         kNameMissing},
        {"PAK1 data offset at the end",
         [](Sample& s) { putLe32(s.image, s.second + 16, std::uint32_t(s.image.size())); }, "objects/second.txt",
         kNameMissing},
        {"PAK1 data offset far away", [](Sample& s) { putLe32(s.image, s.second + 16, 0xFFFFFFF0u); },
         "objects/second.txt", kNameMissing},
        {"PAK1 signature", [](Sample& s) { s.image[s.secondData + 3] = '2'; }, "objects/second.txt", kNameMissing},
        {"PAK1 unpackedSize huge", [](Sample& s) { putLe32(s.image, s.secondData + 8, 0xFFFFFF7Fu); },
         "objects/second.txt", kNameMissing},
        {"PAK1 stream cut short", [](Sample& s) { dropLast(s.image, 200); }, "objects/second.txt",
         kNameMissing},
        {"PAK1 stream read as stored past the end", [](Sample& s) { putLe32(s.image, s.second + 4, 0); putLe32(s.image, s.second + 8, 100000); },
         "objects/second.txt", kNameMissing},
    };
    // Both a cut three bytes long and the "DAT1" signature with a partial count are accepted by
    // the open. The first gives kWrongSignature and the second kNameMissing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sample s = sample();
        c.edit(s);
        ASSERT_EQ(openArchiveBytes(content.archive, s.image), 0);
        lines.clear();
        EXPECT_EQ(extract(c.lookFor), c.expect);
        EXPECT_FALSE(lines.empty());
    }
}

TEST_F(Archive, DamageReportsTheCause) {
    Sample s = sample();
    // An unknown method fails only that entry. The log names the method, and the other entry still
    // extracts.
    putLe32(s.image, s.first + 4, 7);
    ASSERT_EQ(openArchiveBytes(content.archive, s.image), 0);
    EXPECT_EQ(extract("objects/first.bin"), kNameMissing);
    EXPECT_TRUE(logged("Unknown method 7 of file (objects/first.bin) in archive !"));
    EXPECT_EQ(extract("Objects/second.txt"), 0);  // the rest of the archive still serves

    s = sample();
    // An entry count of 1000 cannot fit the file, so the directory is reported as damaged before
    // the miss is logged.
    putLe32(s.image, 4, 1000);
    ASSERT_EQ(openArchiveBytes(content.archive, s.image), 0);
    EXPECT_EQ(extract("objects/first.bin"), kNameMissing);
    EXPECT_TRUE(loggedPrefix("Damaged archive directory"));
    EXPECT_TRUE(logged("Missing file (objects/first.bin) in archive !"));

    s = sample();
    // Byte 60 of the PAK1 stream is flipped and the last 100 bytes are cut, so decoding fails and
    // logs the entry's name and the cause.
    s.image[s.secondData + 60] ^= 0xFF;  // inside the code table
    dropLast(s.image, 100);
    ASSERT_EQ(openArchiveBytes(content.archive, s.image), 0);
    lines.clear();
    EXPECT_EQ(extract("objects/second.txt"), kNameMissing);
    EXPECT_TRUE(loggedPrefix("Damaged file (objects/second.txt) in archive : "));
}

TEST_F(Archive, EveryPrefixAndFlippedByteFailsCleanly) {
    const Sample s = sample();
    const char* names[] = {"objects/first.bin", "objects/second.txt", "missing"};
    // Checks every cut up to 200 bytes, then every 37th. A wrong signature unloads the archive, so
    // it is reopened to keep testing the same cut for the remaining names.
    for (std::size_t n = 0; n <= s.image.size(); n += (n < 200 ? 1 : 37)) {
        SCOPED_TRACE(n);
        ASSERT_EQ(openArchiveBytes(content.archive, {s.image.data(), n}), 0);
        for (const char* name : names) {
            const int rc = extract(name);
            EXPECT_TRUE(rc == 0 || rc == kNameMissing || rc == kWrongSignature || rc == kFailed) << rc;
            if (!archiveIsLoaded(content.archive)) {
                ASSERT_EQ(openArchiveBytes(content.archive, {s.image.data(), n}), 0);
            }
        }
    }
    // Every byte of the header, the directory and the stream's head, flipped.
    for (std::size_t i = 0; i < s.secondData + 100; ++i) {
        SCOPED_TRACE(i);
        Bytes damaged = s.image;
        damaged[i] ^= 0xA5;
        ASSERT_EQ(openArchiveBytes(content.archive, damaged), 0);
        for (const char* name : names) {
            Bytes got;
            const int rc = extract(name, &got);
            EXPECT_TRUE(rc == 0 || rc == kNameMissing || rc == kWrongSignature || rc == kFailed) << rc;
            if (!archiveIsLoaded(content.archive)) {
                ASSERT_EQ(openArchiveBytes(content.archive, damaged), 0);
            }
        }
    }
}

TEST_F(Archive, DirectoryWalkReadsEachEntry) {
    const Sample s = sample();
    ArchiveDirectory walk;
    // The directory walk runs on raw bytes, apart from any loaded archive. nextArchiveEntry
    // returns 1 for each record and 0 after the last.
    ASSERT_EQ(openArchiveDirectory(s.image, walk), 0);
    EXPECT_EQ(walk.entryCount, 2u);
    ArchiveEntry e;
    ASSERT_EQ(nextArchiveEntry(walk, e), 1);
    // Walked names come back as stored, backslashes and capitals unchanged.
    EXPECT_STREQ(e.name, "Objects\\first.bin");
    EXPECT_EQ(e.size, 12u);
    ASSERT_EQ(nextArchiveEntry(walk, e), 1);
    EXPECT_STREQ(e.name, "Objects\\second.txt");
    EXPECT_EQ(e.method, kArchivePak1);
    std::span<const std::uint8_t> area;
    ASSERT_TRUE(archiveEntryData(s.image, e, area));
    // archiveEntryData yields the entry's packed span, and the PAK1 header inside it gives the
    // unpacked size, 3000.
    EXPECT_EQ(pak1UnpackedSize(area), 3000);
    EXPECT_EQ(nextArchiveEntry(walk, e), 0);
    EXPECT_EQ(openArchiveDirectory(text("DAT2xxxx"), walk), kWrongSignature);
}

}  // namespace
}  // namespace mirvak
