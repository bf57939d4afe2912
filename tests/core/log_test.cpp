#include "core/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

int logThrough(const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    const int rc = logLineV(fmt, args);
    va_end(args);
    return rc;
}

struct Captured {
    std::vector<std::string> lines;
    std::vector<int> progress;
};

class Log : public ::testing::Test {
protected:
    void SetUp() override {
        logSinks() = LogSinks{};
        logSinks().user = &captured;
        logSinks().line = [](const char* text, void* u) { static_cast<Captured*>(u)->lines.push_back(text); };
        logSinks().progress = [](int p, void* u) { static_cast<Captured*>(u)->progress.push_back(p); };
    }
    void TearDown() override { logSinks() = LogSinks{}; }
    test::TempDir home;
    Captured captured;
};

TEST_F(Log, LinesReachFileAndSink) {
    EXPECT_EQ(logLine("%s", ""), 0);
    EXPECT_EQ(logLine("Loading %s", "a.lws"), 0);
    EXPECT_EQ(home.read("Mirvak.log"), "\nLoading a.lws\n");
    EXPECT_EQ(captured.lines, (std::vector<std::string>{"", "Loading a.lws"}));
}

TEST_F(Log, LongLinesAreCutAt191) {
    const std::string longLine(300, 'x');
    logLine("%s", longLine.c_str());
    EXPECT_EQ(captured.lines.at(0), std::string(191, 'x'));
    EXPECT_EQ(home.read("Mirvak.log"), std::string(191, 'x') + "\n");
}

TEST_F(Log, NullFormatIsRefused) {
    EXPECT_EQ(logThrough(nullptr), -2);
    EXPECT_TRUE(captured.lines.empty());
}

TEST_F(Log, ReadOnlyFileStillGetsTheLine) {
    logLine("one");
    chmod((home / "Mirvak.log").c_str(), 0444);
    logLine("two");
    EXPECT_EQ(home.read("Mirvak.log"), "one\ntwo\n");
}

TEST_F(Log, DeleteKeepsSinkHistoryAndProgressClamps) {
    logLine("banner");
    EXPECT_EQ(deleteLog(), 0);
    EXPECT_EQ(deleteLog(), 0);  // nothing there: still fine
    logLine("after");
    EXPECT_EQ(home.read("Mirvak.log"), "after\n");
    EXPECT_EQ(captured.lines.size(), 2u);
    setProgress(-5);
    setProgress(250);
    setProgress(42);
    EXPECT_EQ(captured.progress, (std::vector<int>{0, 100, 42}));
}

TEST(LogHome, HomeDirectoryEndsWithSeparator) {
    test::TempDir home;
    EXPECT_EQ(moduleDirectory(), home.path() + "/");
}

}  // namespace
}  // namespace mirvak
