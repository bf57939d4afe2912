/*
 * Builds small DAT1 archives in memory and checks what listArchive finds in their directories:
 * scenes, one music name, and on a damaged or cut directory a failure code with both outputs
 * empty. The damage cases change single bytes of a well-formed archive or cut it short.
 */
#include "app/archive_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"

namespace mirvak::app {
namespace {

// Little-endian: 29 is written as the bytes 29, 0, 0, 0.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// A "DAT1" archive whose directory names the given files; the data areas are
// never read by the listing, so every entry points at offset 0.
std::string archiveNaming(const std::vector<std::string>& names, std::uint32_t padding = 3) {
    std::string a = "DAT1";
    put32(a, std::uint32_t(names.size()));
    for (const std::string& name : names) {
        // The length counts its own 4 bytes and the four zero words (20), then the name, its
        // terminator and the padding: 29 for a.lws with padding 3.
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
    // Only .lws names, in either case, are expected as scenes, listed from the last entry back;
    // b.prk is not one. Of song.xm and tune.ogg, the later entry is the music.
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
    // Byte 4 is the low byte of the count, so two entries are claimed where one is written.
    tooMany[4] = 2;
    std::string unterminated = archiveNaming({"a.lws"}, 0);
    // With no padding the terminator is the last byte; popping it leaves the name running to the
    // end of the data.
    unterminated.pop_back();
    const struct { const char* name; std::string bytes; int expect; } cases[] = {
        {"empty", "", kWrongSignature},
        {"not DAT1", "DAT2\0\0\0\0", kWrongSignature},
        {"short record", shortRecord, kFailed},
        {"more entries than bytes", tooMany, kFailed},
        {"name without terminator", unterminated, kFailed},
        {"count of four billion", std::string("DAT1\xFF\xFF\xFF\xFF", 8), kFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveListing out;
        // A failing call must clear music left over from before.
        out.music = "stale";
        EXPECT_EQ(listArchive(bytes(c.bytes), out), c.expect);
        EXPECT_TRUE(out.scenes.empty());
        EXPECT_TRUE(out.music.empty());
    }
}

TEST(ArchiveListing, EveryPrefixFailsCleanly) {
    const std::string a = archiveNaming({"one.lws", "two.lws", "music.mod"});
    // Every strict prefix, from empty to one byte short.
    for (std::size_t n = 0; n < a.size(); ++n) {
        ArchiveListing out;
        const int rc = listArchive(bytes(a.substr(0, n)), out);
        // The last record's padding may be cut without losing a name.
        if (rc == kOk) EXPECT_EQ(out.music, "music.mod") << n;
        else EXPECT_TRUE(out.scenes.empty()) << n;
    }
    ArchiveListing none;
    EXPECT_EQ(listArchive(bytes(archiveNaming({})), none), kOk);
    EXPECT_TRUE(none.scenes.empty());
}

}  // namespace
}  // namespace mirvak::app
