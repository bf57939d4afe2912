// Visibility precache: path, frame table, bit order, and files that do not fit.
#include <gtest/gtest.h>

#include <string>

#include "renderer/precache.h"
#include "scene_builder.h"

namespace mirvak {
namespace {

// The cases show the output keeps all but the last three characters of the input and appends PRK,
// so a three-character input becomes exactly "PRK"; the output buffer here is 192 bytes.
TEST(PrecachePath, LastThreeCharactersReplaced) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"scene.lws", "scene.PRK"}, {"abc", "PRK"}, {"dir/x.LWS", "dir/x.PRK"}};
    char p[192];
    for (const Case& c : cases) {
        ASSERT_TRUE(precachePath(c.in, p)) << c.in;
        EXPECT_STREQ(p, c.out);
    }
    // An input under three characters fails and still leaves the output as an empty string.
    EXPECT_FALSE(precachePath("ab", p));
    EXPECT_STREQ(p, "");
    EXPECT_FALSE(precachePath(nullptr, p));
    // 191 characters plus the terminator fill the 192-byte buffer exactly; one more character must
    // fail.
    EXPECT_TRUE(precachePath(std::string(191, 'a').c_str(), p));
    EXPECT_FALSE(precachePath(std::string(192, 'a').c_str(), p)) << "no room for the terminator";
}

// A file of entries records, record k holding the 8 bits of k.
std::vector<std::uint8_t> numberedFile(std::uint32_t span, std::uint32_t step) {
    // Integer division, so 300 frames at step 7 give 42 entries (0 to 41).
    const std::uint32_t entries = span / step;
    std::vector<std::uint32_t> table;
    std::vector<std::vector<int>> records;
    for (std::uint32_t k = 0; k < entries; ++k) {
        table.push_back(k);
        std::vector<int> bits;
        // Bits are pushed from bit 7 down, so an 8-bit read returns k itself, matching the
        // most-significant-first order checked below.
        for (int b = 7; b >= 0; --b) bits.push_back(int(k >> b) & 1);
        records.push_back(bits);
    }
    return test::makePrecache(span, step, table, records);
}

TEST(PrecacheSeek, FrameTable) {
    PrecacheReader r;
    struct Case {
        std::uint32_t span, step;
        float fraction;
        std::int64_t entry;
    };
    // The expected entries fit the fraction times the entry count, rounded down: 0.5 × 42 = 21 and
    // 0.99 × 42 = 41.58 give 21 and 41, and 0.2 × 90 gives 18.
    const Case cases[] = {
        {300, 1, 0.5f, 150}, {300, 7, 0.5f, 21}, {300, 7, 0.0f, 0}, {300, 7, 0.99f, 41}, {90, 1, 0.2f, 18},
    };
    for (const Case& c : cases) {
        const auto file = numberedFile(c.span, c.step);
        seekPrecacheFrame(r, file, c.fraction);
        ASSERT_TRUE(precacheActive(r)) << c.span << "/" << c.step;
        EXPECT_EQ(precacheEntry(r), c.entry);
        // numberedFile stores the low 8 bits of each entry number, so the record read after the
        // seek identifies which entry was chosen.
        EXPECT_EQ(readPrecacheBits(r, 8), std::uint32_t(c.entry & 0xFF)) << "the record of that entry";
    }
}

// A rejected file must leave the reader inactive, and precacheBit must then report 1 for every
// query.
TEST(PrecacheSeek, UnusableTablesLeaveThePrecacheOff) {
    PrecacheReader r;
    const auto good = numberedFile(10, 1);
    struct Case {
        std::vector<std::uint8_t> file;
        float fraction;
        const char* what;
    };
    std::vector<Case> cases = {
        {test::makePrecache(10, 0, {}, {}), 0.5f, "frameStep 0"},
        {good, 1.0f, "fraction 1 is past the table"},
        {good, -0.1f, "negative fraction"},
        {test::makePrecache(10, 1, {0}, {{1}}), 0.5f, "table shorter than it says"},
        {test::makePrecache(1, 1, {1000000}, {}), 0.0f, "record position past the end"},
        {{'P', 'R', 'K'}, 0.0f, "shorter than the header"},
        {{}, 0.0f, "empty"},
    };
    for (const Case& c : cases) {
        seekPrecacheFrame(r, c.file, c.fraction);
        EXPECT_FALSE(precacheActive(r)) << c.what;
        EXPECT_EQ(precacheBit(r), 1u) << c.what << ": everything visible";
    }
}

TEST(PrecacheSeek, TruncatedFilesNeverReadOutside) {
    PrecacheReader r;
    const auto good = numberedFile(40, 1);
    // Every prefix length from empty to the whole file is tried, so each header and table field
    // gets cut at every byte.
    for (std::size_t n = 0; n <= good.size(); ++n) {
        // A copy of exactly n bytes, so that the sanitizer sees any read past it.
        std::vector<std::uint8_t> prefix(good.begin(), good.begin() + std::ptrdiff_t(n));
        for (float f : {0.0f, 0.5f, 0.99f}) {
            seekPrecacheFrame(r, prefix, f);
            // The returned bits are ignored: these reads only have to stay inside the prefix,
            // active or not.
            for (int i = 0; i < 20; ++i) precacheBit(r);
            readPrecacheBits(r, 32);
        }
    }
    seekPrecacheFrame(r, good, 0.99f);
    EXPECT_TRUE(precacheActive(r));
    // 0.99 × 40 entries = 39.6, so entry 39, whose record reads back as 39.
    EXPECT_EQ(readPrecacheBits(r, 8), 39u);
    readPrecacheBits(r, 32);  // past the end
    // Reading past the end of the record switches the precache off.
    EXPECT_FALSE(precacheActive(r));
}

// The record's bits come out first bit first: 1, then 011, then 000111, and a zero-bit read
// returns 0 without consuming anything.
TEST(PrecacheBits, MostSignificantFirst) {
    PrecacheReader r;
    const auto file = test::makePrecache(1, 1, {0}, {{1, 0, 1, 1, 0, 0, 0, 1, 1, 1}});
    seekPrecacheFrame(r, file, 0.0f);
    EXPECT_EQ(readPrecacheBits(r, 1), 1u);
    EXPECT_EQ(readPrecacheBits(r, 3), 0b011u);
    EXPECT_EQ(readPrecacheBits(r, 6), 0b000111u);
    EXPECT_EQ(readPrecacheBits(r, 0), 0u);
}

TEST(PrecacheRecording, StaysOff) {
    // Only all-zero arguments succeed; the nonzero set is refused with -1.
    EXPECT_EQ(setPrecacheRecording(0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(setPrecacheRecording(1, 2, 3, 4, 5, 6), -1);
}

}  // namespace
}  // namespace mirvak
