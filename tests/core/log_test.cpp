/*
 * Tests the log module through its sinks. logLine writes each line to Mirvak.log in the home
 * directory, passes it to the line callback and, depending on the echo level, to stderr. The Log
 * fixture resets logSinks() before and after each test and points the line and progress callbacks
 * at a Captured record, so every test starts from the same sink state. Other cases cover how lines
 * are classified as error, warning or plain, how LogHold keeps lines back, and how the home and
 * data directories follow from the executable's folder and the environment.
 */
#include "core/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

// Wraps logLineV so a null format can be passed to it, which the refusal test expects to return
// -2.
int logThrough(const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    const int rc = logLineV(fmt, args);
    va_end(args);
    return rc;
}

// Collects, in order, what the line and progress callbacks received.
struct Captured {
    std::vector<std::string> lines;
    std::vector<int> progress;
};

class Log : public ::testing::Test {
protected:
    // Resetting first clears any echo level or callbacks left by an earlier test. The callbacks
    // capture nothing and reach the record through the user pointer.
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
    // The empty line shows up in the file as a bare newline and in the sink as an empty string.
    EXPECT_EQ(home.read("Mirvak.log"), "\nLoading a.lws\n");
    EXPECT_EQ(captured.lines, (std::vector<std::string>{"", "Loading a.lws"}));
}

TEST_F(Log, LongLinesAreCutAt191) {
    const std::string longLine(300, 'x');
    logLine("%s", longLine.c_str());
    // A 300-character line is expected cut to 191 characters, both in the sink and in the file.
    EXPECT_EQ(captured.lines.at(0), std::string(191, 'x'));
    EXPECT_EQ(home.read("Mirvak.log"), std::string(191, 'x') + "\n");
}

TEST_F(Log, NullFormatIsRefused) {
    EXPECT_EQ(logThrough(nullptr), -2);
    EXPECT_TRUE(captured.lines.empty());
}

TEST_F(Log, ReadOnlyFileStillGetsTheLine) {
    logLine("one");
    // Once the file is read-only, the second line is still expected to be appended to it.
    chmod((home / "Mirvak.log").c_str(), 0444);
    logLine("two");
    EXPECT_EQ(home.read("Mirvak.log"), "one\ntwo\n");
}

TEST_F(Log, DeleteKeepsSinkHistoryAndProgressClamps) {
    logLine("banner");
    EXPECT_EQ(deleteLog(), 0);
    // Deleting a file that is already gone still returns 0, and the sink's history is untouched by
    // either delete.
    EXPECT_EQ(deleteLog(), 0);  // nothing there: still fine
    logLine("after");
    EXPECT_EQ(home.read("Mirvak.log"), "after\n");
    EXPECT_EQ(captured.lines.size(), 2u);
    // Progress is expected clamped to 0–100: -5 gives 0 and 250 gives 100, while 42 passes through
    // unchanged.
    setProgress(-5);
    setProgress(250);
    setProgress(42);
    EXPECT_EQ(captured.progress, (std::vector<int>{0, 100, 42}));
}

// Which log lines a command line shows on stderr, by the line's wording and the
// echo level (default, -v, -q, and none for the launcher).
struct EchoCase {
    const char* line;
    LogLineKind kind;
    bool quiet, normal, verbose;
};
// Lines are classed by their wording: "Error…", "Not enough memory" and "Cannot open archive…" are
// errors, while "Missing file … in archive !" is plain despite its exclamation mark. Errors echo
// at every level, warnings from the normal level up, and plain lines only at the verbose level.
const EchoCase kEchoCases[] = {
    {"Error while opening q:\\tex\\wood.jpg !", LogLineKind::kError, true, true, true},
    {"Error : scene.lws can not be opened !", LogLineKind::kError, true, true, true},
    {"Not enough memory", LogLineKind::kError, true, true, true},
    {"Cannot open archive file (show.mvk)", LogLineKind::kError, true, true, true},
    {"Warning : no audio device (none), playing without music", LogLineKind::kWarning, false, true, true},
    {"Warning : picture Images\\wood.jpg (Objects\\box.lwo: Lid) not found, drawn untextured !", LogLineKind::kWarning,
     false, true, true},
    // Where a missing file was looked for: the log has it, the terminal only with -v.
    {"Not found: /tex/wood.jpg", LogLineKind::kPlain, false, false, true},
    {"Missing file (Objects\\box.lwo) in archive !", LogLineKind::kPlain, false, false, true},
    {"Loading demo.lws", LogLineKind::kPlain, false, false, true},
    {"Registering TGA codec", LogLineKind::kPlain, false, false, true},
    {"wood.jpg found at /scenes/wood.jpg", LogLineKind::kPlain, false, false, true},
    {"box.lwo found in the archive as Scenes\\box.lwo", LogLineKind::kPlain, false, false, true},
    {"", LogLineKind::kPlain, false, false, true},
};

TEST(LogEcho, LinesByKindAndLevel) {
    for (const EchoCase& c : kEchoCases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(classifyLogLine(c.line), c.kind);
        EXPECT_EQ(echoesLogLine(LogEcho::kErrors, c.line), c.quiet);
        EXPECT_EQ(echoesLogLine(LogEcho::kProblems, c.line), c.normal);
        EXPECT_EQ(echoesLogLine(LogEcho::kAll, c.line), c.verbose);
        // kNone echoes nothing, whatever the kind of line.
        EXPECT_FALSE(echoesLogLine(LogEcho::kNone, c.line));
    }
}

TEST_F(Log, StderrGetsTheFilteredLinesAndTheFileEveryLine) {
    const struct {
        LogEcho echo;
        const char* expected;
    } levels[] = {
        {LogEcho::kErrors, "Error : gone !\n"},
        {LogEcho::kProblems, "Error : gone !\nWarning : odd\n"},
        {LogEcho::kAll,
         "Missing file (a.lws) in archive !\nLoading a.lws\nNot found: /a.jpg\nError : gone !\nWarning : odd\n"},
    };
    for (const auto& level : levels) {
        // Each level starts from an empty file, so the file check sees only this round's five
        // lines.
        deleteLog();
        logSinks().echo = level.echo;
        ::testing::internal::CaptureStderr();
        logLine("Missing file (a.lws) in archive !");  // found under a later name
        logLine("Loading a.lws");
        logLine("Not found: %s", "/a.jpg");
        logLine("Error : gone !");
        logLine("Warning : odd");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), level.expected);
        EXPECT_EQ(home.read("Mirvak.log"),
                  "Missing file (a.lws) in archive !\nLoading a.lws\nNot found: /a.jpg\nError : gone !\nWarning : odd\n");
    }
}

TEST_F(Log, HeldLinesGoNowhereUntilTaken) {
    logSinks().echo = LogEcho::kAll;
    ::testing::internal::CaptureStderr();
    std::vector<std::string> outerLines, innerLines;
    {
        // While a hold is live, lines reach neither the file, stderr nor the sink. take() hands
        // them back, and a nested hold takes lines from the outer one until it ends.
        LogHold outer;
        logLine("Error while opening a !");
        {
            LogHold inner;
            logLine("Not found: b");
            // The inner take() returns only its own line; the error logged earlier stays with the
            // outer hold.
            innerLines = inner.take();
            logLine("after the inner hold");  // kept by the outer one again
        }
        outerLines = outer.take();
        logLine("written");
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "written\n");
    EXPECT_EQ(captured.lines, (std::vector<std::string>{"written"}));
    EXPECT_EQ(home.read("Mirvak.log"), "written\n");
    EXPECT_EQ(innerLines, (std::vector<std::string>{"Not found: b"}));
    EXPECT_EQ(outerLines, (std::vector<std::string>{"Error while opening a !", "after the inner hold"}));
    { LogHold dropped; logLine("dropped"); }
    // After a dropped hold discarded its line, logging resumes normally and the 191-character cut
    // still applies.
    logLine("%s", std::string(300, 'x').c_str());
    EXPECT_EQ(captured.lines.back(), std::string(191, 'x'));
    EXPECT_EQ(home.read("Mirvak.log"), "written\n" + std::string(191, 'x') + "\n");
}

TEST(LogHome, HomeDirectoryEndsWithSeparator) {
    test::TempDir home;
    // The home directory is expected to end with a separator, so callers can append file names
    // directly.
    EXPECT_EQ(moduleDirectory(), home.path() + "/");
}


// Where the home lies, by where the executable lies: an installed one (a
// share/mirvak folder beside its bin) keeps its files in the user's data
// folder even when its own folder is writable; one run where it was built keeps
// them beside it while it may write there. MIRVAK_HOME overrides both.
TEST(LogHome, InstalledProgramsLiveInTheUsersDataFolder) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "usr/bin");
    std::filesystem::create_directories(dir / "usr/share/mirvak/demo");
    std::filesystem::create_directories(dir / "build/app");
    // The environment is process-wide, so the old value is saved and restored at the end, and
    // MIRVAK_HOME is cleared so it cannot override the cases below.
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    const std::string keptXdg = savedXdg ? savedXdg : "";
    setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    unsetenv("MIRVAK_HOME");

    // A share/mirvak folder beside bin is expected to be the data directory; a build folder has
    // none and gets an empty string.
    EXPECT_EQ(dataDirectoryOf(dir / "usr/bin"), dir / "usr/share/mirvak/");
    EXPECT_EQ(dataDirectoryOf(dir / "build/app"), "");
    EXPECT_EQ(moduleDirectoryOf(dir / "usr/bin"), dir / "xdg/mirvak/");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "xdg/mirvak")) << "made on demand";
    EXPECT_EQ(moduleDirectoryOf(dir / "build/app"), dir / "build/app/");
    using std::filesystem::perms;
    // Write permission is removed, but root can still write, so the check below only runs when
    // access() confirms the folder really is unwritable.
    std::filesystem::permissions(dir / "build/app", perms::owner_read | perms::owner_exec);
    if (access((dir / "build/app").c_str(), W_OK) != 0) {  // root writes anywhere
        EXPECT_EQ(moduleDirectoryOf(dir / "build/app"), dir / "xdg/mirvak/");
    }
    std::filesystem::permissions(dir / "build/app", std::filesystem::perms::owner_all);
    // MIRVAK_HOME is expected to win even over the installed layout.
    setenv("MIRVAK_HOME", (dir / "home").c_str(), 1);
    EXPECT_EQ(moduleDirectoryOf(dir / "usr/bin"), dir / "home/");

    if (savedXdg) setenv("XDG_DATA_HOME", keptXdg.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace mirvak
