// The mirvak pack and list commands, run as the user runs them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/memory.h"
#include "storage/archive.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

using test::CommandRun;

// The arguments are pasted into one shell command unquoted. A value with spaces or backslashes
// must be quoted by the caller, as StoreAndPrefix does.
CommandRun mirvak(const std::string& args) {
    return test::runCommand(std::string(MIRVAK_BINARY) + " -q " + args);
}

// TearDown closes the archive and frees every tracked allocation, so a test that fails midway
// leaves nothing behind for the next one.
class PackCommand : public ::testing::Test {
protected:
    void TearDown() override {
        closeArchive(archive);
        trackedFreeAll();
    }
    // Returns the entry's bytes, or the marker "<missing>" when extraction returns non-zero. The
    // buffer comes from the tracked allocator and is freed once it has been copied into the
    // string.
    std::string extract(const char* name) {
        std::uint8_t* data = nullptr;
        std::int32_t size = 0;
        if (extractArchiveEntry(archive, name, &data, &size) != 0) return "<missing>";
        std::string s(data, data + size);
        trackedFree(data);
        return s;
    }
    test::TempDir dir;
    ArchiveState archive;
};

TEST_F(PackCommand, PacksFoldersWithNamesBelowTheBase) {
    dir.write("show/Scenes/demo.lws", "LWSC\n3\n");
    dir.write("show/Objects/box.lwo", std::string(4000, 'b') + "tail");
    dir.write("show/empty.txt", "");
    // With --base show, names are stored relative to show/, so entries carry no "show" prefix. The
    // default packing is expected to mention pak1 in its output.
    const CommandRun pack = mirvak("pack show.mvk --base show show");
    ASSERT_EQ(pack.exitCode, 0) << pack.out;
    EXPECT_NE(pack.out.find("pak1"), std::string::npos) << pack.out;

    const CommandRun list = mirvak("list show.mvk");
    ASSERT_EQ(list.exitCode, 0) << list.out;
    EXPECT_NE(list.out.find("Objects\\box.lwo"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Scenes\\demo.lws"), std::string::npos) << list.out;
    // Three files went in, including the empty one, and all three are expected to be counted.
    EXPECT_NE(list.out.find("3 entries"), std::string::npos) << list.out;

    ASSERT_EQ(openArchive(archive, "show.mvk"), 0);
    EXPECT_EQ(extract("Objects\\box.lwo"), dir.read("show/Objects/box.lwo"));
    // Asked for with forward slashes and a lower-case folder, yet expected to find
    // Scenes\demo.lws, so lookup is expected to ignore both case and separator kind.
    EXPECT_EQ(extract("scenes/demo.lws"), "LWSC\n3\n");
    EXPECT_EQ(extract("empty.txt"), "");
}

TEST_F(PackCommand, StoreAndPrefix) {
    dir.write("Objects/box.lwo", std::string(4000, 'b'));
    // The shell reduces the quoted prefix to C:\LW\, which is prepended to the stored name.
    // --store is expected to keep the data unpacked, so the listing says "stored" and never
    // "pak1".
    ASSERT_EQ(mirvak("pack plain.mvk --store --prefix \"C:\\\\LW\\\\\" Objects/box.lwo").exitCode, 0);
    const CommandRun list = mirvak("list plain.mvk");
    EXPECT_NE(list.out.find("stored"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("pak1"), std::string::npos) << list.out;
    ASSERT_EQ(openArchive(archive, "plain.mvk"), 0);
    EXPECT_EQ(extract("C:\\LW\\Objects\\box.lwo").size(), 4000u);
}

TEST_F(PackCommand, ReportsBadInput) {
    dir.write("a.txt", "a");
    dir.write("not.mvk", "DAT2 is not an archive");
    // Expected exit codes: 2 for arguments refused up front (missing files, files outside the
    // base, no operands); 1 for runs that start and then fail (a name given twice, an absent
    // archive or a non-archive); 0 for --help.
    const struct { const char* args; int exitCode; } cases[] = {
        {"pack out.mvk missing.txt", 2},
        {"pack out.mvk /etc/hostname", 2},          // outside the base folder
        {"pack out.mvk a.txt A.TXT", 2},             // A.TXT does not exist on this host
        {"pack out.mvk a.txt ./a.txt", 1},         // one name twice
        {"pack", 2},
        {"list", 2},
        {"list nowhere.mvk", 1},
        {"list not.mvk", 1},
        {"pack --help", 0},
        {"list --help", 0},
    };
    for (const auto& c : cases) {
        const CommandRun r = mirvak(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.out;
    }
}

}  // namespace
}  // namespace mirvak
