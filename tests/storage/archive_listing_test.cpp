// The playlist an archive offers: the one walk of its directory that the
// launcher's Add, mirvak play and mirvak list share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "storage/archive.h"
#include "tests/support/archive_bytes.h"

namespace mirvak {
namespace {

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// A "DAT1" archive whose directory names the given files; the data areas are
// never read by the listing, so every entry points at offset 0.
std::string archiveNaming(const std::vector<std::string>& names, std::uint32_t padding = 3) {
    std::string a = "DAT1";
    put32(a, std::uint32_t(names.size()));
    for (const std::string& name : names) {
        put32(a, std::uint32_t(20 + name.size() + 1 + padding));
        put32(a, 0);
        put32(a, 0);
        put32(a, 0);
        put32(a, 0);
        a += name;
        a += std::string(1 + padding, '\0');
    }
    return a;
}

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ArchiveListing, ScenesPlayLastFirstAndTheOtherFileIsTheMusic) {
    const std::string a = archiveNaming({"scenes\\A.LWS", "objects\\cube.lwo", "song.xm", "images\\wall.TGA",
                                         "scenes\\b.lws", "photo.jpg", "scenes\\b.prk", "tune.ogg"});
    ArchiveListing out;
    ASSERT_EQ(listArchive(bytes(a), out), kOk);
    EXPECT_EQ(out.scenes, (std::vector<std::string>{"scenes\\b.lws", "scenes\\A.LWS"}));
    EXPECT_EQ(out.music, "tune.ogg");  // the last one wins
}

TEST(ArchiveListing, RefusesDamagedDirectories) {
    std::string shortRecord = archiveNaming({"a.lws"});
    shortRecord[8] = 4;  // a record shorter than its fixed fields would never advance
    std::string tooMany = archiveNaming({"a.lws"});
    tooMany[4] = 2;
    std::string unterminated = archiveNaming({"a.lws"}, 0);
    unterminated.pop_back();
    const struct { const char* name; std::string bytes; int expect; } cases[] = {
        {"empty", "", kWrongSignature},
        {"not DAT1", "DAT2\0\0\0\0", kWrongSignature},
        {"short record", shortRecord, kNameMissing},
        {"more entries than bytes", tooMany, kNameMissing},
        {"name without terminator", unterminated, kNameMissing},
        {"count of four billion", std::string("DAT1\xFF\xFF\xFF\xFF", 8), kNameMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveListing out;
        out.music = "stale";
        EXPECT_EQ(listArchive(bytes(c.bytes), out), c.expect);
        EXPECT_TRUE(out.scenes.empty());
        EXPECT_TRUE(out.music.empty());
    }
}

// A damage after some entries keeps them: the launcher still offers what it could read.
TEST(ArchiveListing, DamagedFieldsStopTheWalk) {
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        std::size_t scenesBefore;
    };
    const std::string good = test::archiveBytes({{"a.lws", ""}, {"b.lws", ""}});
    const std::size_t second = 8 + test::recordLengthOf("a.lws");
    const Case cases[] = {
        {"huge entryCount", 4, 0x7FFFFFFF, 0},           // refused before the walk: it cannot fit the file
        {"entryCount all ones", 4, 0xFFFFFFFF, 0},
        {"recordLength 0", 8, 0, 0},                    // the first entry itself is damaged
        {"recordLength below the fixed part", 8, 20, 0},
        {"recordLength past the end", 8, 0x7FFFFFF0, 1},  // the first entry is whole, the second is nowhere
        {"recordLength all ones", 8, 0xFFFFFFFF, 1},
        {"second recordLength 0", second, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string b = good;
        for (int i = 0; i < 4; ++i) b[c.offset + std::size_t(i)] = char((c.value >> (8 * i)) & 0xFF);
        ArchiveListing out;
        EXPECT_EQ(listArchive(bytes(b), out), kNameMissing);
        EXPECT_EQ(out.scenes.size(), c.scenesBefore);
        if (c.scenesBefore == 1) {
            EXPECT_EQ(out.scenes[0], "a.lws");
        }
    }
}

TEST(ArchiveListing, NameWithoutTerminatorOrTooLong) {
    std::string b = test::archiveBytes({{"a.lws", ""}});
    b.resize(8 + 20 + 5);  // the name runs to the end of the file
    ArchiveListing out;
    EXPECT_EQ(listArchive(bytes(b), out), kNameMissing);
    EXPECT_TRUE(out.scenes.empty());
    EXPECT_EQ(listArchive(bytes(test::archiveBytes({{std::string(190, 'n') + "s", ""}})), out), kOk);
    EXPECT_EQ(out.music, std::string(190, 'n') + "s");  // 191 characters: whole
    EXPECT_EQ(listArchive(bytes(test::archiveBytes({{std::string(192, 'n'), ""}})), out), kNameMissing);
    EXPECT_TRUE(out.music.empty());
}

TEST(ArchiveListing, EveryPrefixFailsCleanly) {
    const std::string a = archiveNaming({"one.lws", "two.lws", "music.mod"});
    for (std::size_t n = 0; n < a.size(); ++n) {
        SCOPED_TRACE(n);
        ArchiveListing out;
        const int rc = listArchive(bytes(a.substr(0, n)), out);
        // The last record's padding may be cut without losing a name; a cut
        // anywhere else keeps only the whole entries before it.
        if (rc == kOk) {
            EXPECT_EQ(out.music, "music.mod");
            EXPECT_EQ(out.scenes.size(), 2u);
        } else {
            EXPECT_TRUE(out.music.empty());
            EXPECT_LE(out.scenes.size(), 2u);
            for (const std::string& scene : out.scenes) EXPECT_TRUE(scene == "one.lws" || scene == "two.lws");
        }
    }
    ArchiveListing none;
    EXPECT_EQ(listArchive(bytes(archiveNaming({})), none), kOk);
    EXPECT_TRUE(none.scenes.empty());
}

}  // namespace
}  // namespace mirvak
