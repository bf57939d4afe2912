/*
 * Checks the launcher's model and its path helpers without any window. It covers settings read at
 * initialise() and written back, the scene list built by Add and trimmed by Remove, the control
 * flags that follow from both, and Start turning the model's state into a PlaybackRequest passed
 * to StartServices::play. Each test makes a fresh test::TempDir before its model, and its
 * expectations about stored settings and the log start from that empty state. Every model test
 * calls initialise() first, since it loads the settings and logs the banner lines that LogCapture
 * collects. The Start tests replace play with a recorder, except the last, which runs the real
 * hand-over on a NullDisplay.
 */
#include "launcher/launcher_model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/settings.h"
#include "core/status.h"
#include "launcher/launcher_start.h"
#include "platform/null_display.h"
#include "player/driver.h"
#include "storage/content.h"
#include "storage/archive.h"
#include "tests/support/archive_bytes.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

using test::ArchiveFile;
using test::archiveBytes;
using test::asBytes;

// Captures every log line for the duration of a test.
struct LogCapture {
    // Every text passed to the sink, in the order it was logged.
    std::vector<std::string> lines;
    LogCapture() {
        // A lambda without captures can go in the sink slot, and the object itself travels through
        // user. The capture must therefore outlive any logging done while it is installed.
        logSinks().line = [](const char* text, void* user) { static_cast<LogCapture*>(user)->lines.push_back(text); };
        logSinks().user = this;
    }
    // Clears the single sink slot, so two captures must not overlap: a later one replaces the
    // earlier, and either destructor removes the sink for both.
    ~LogCapture() {
        logSinks().line = nullptr;
        logSinks().user = nullptr;
    }
    // Substring search over every captured line.
    bool has(const std::string& part) const {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// ---- Pure helpers ------------------------------------------------------------------

TEST(LauncherHelpers, FolderOfChosenPath) {
    // A separator is searched for backwards, starting four characters before the end, and the
    // folder is what precedes it. "c:\\x\\y" has six characters, so the search starts at index 2,
    // finds the backslash there and gives "c:", not "c:\\x". Both slash kinds count. A path
    // shorter than four characters or without a separator gives "", and "/x.lws" gives the empty
    // text before its leading slash.
    const std::pair<const char*, const char*> cases[] = {
        {"d:\\scenes\\demo\\intro.lws", "d:\\scenes\\demo"},
        {"/home/me/Scenes/intro.lws", "/home/me/Scenes"},
        {"/home/me/a/b.c", "/home/me/a"},
        {"c:\\x\\y", "c:"},          // the search starts four characters before the end
        {"intro.lws", ""},           // no separator: no folder
        {"a.b", ""},                 // shorter than the search offset
        {"", ""},
        {"/x.lws", ""},
    };
    for (auto [path, folder] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(folderOfChosenPath(path), folder);
    }
}

TEST(LauncherHelpers, ArchiveIsTheMvkExtensionInAnyCase) {
    // Only a name ending in ".mvk", in any case, is an archive, and ".mvk" alone counts. "mvk"
    // inside a folder name or before another extension does not.
    const std::pair<const char*, bool> cases[] = {
        {"/shows/demo.mvk", true},    {"/shows/DEMO.MVK", true},        {"/shows/demo.Mvk", true},
        {"/home/mvkuser/intro.lws", false}, {"/shows/demo.mvk.lws", false}, {"mvk", false},
        {".mvk", true},
    };
    for (auto [path, archive] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(isArchivePath(path), archive);
    }
}

// Patterns are separated by semicolons, use * and ?, and must match the whole name regardless of
// case. So "a.lws.bak" fails "*.LWS", "a?" takes exactly two characters, and an empty pattern list
// matches nothing.
TEST(LauncherHelpers, FilterPatternsIgnoreCase) {
    struct Case {
        const char* name;
        const char* patterns;
        bool match;
    };
    const Case cases[] = {
        {"intro.lws", "*.LWS;*.MVK", true},  {"INTRO.LwS", "*.LWS;*.MVK", true}, {"show.mvk", "*.LWS;*.MVK", true},
        {"intro.lwo", "*.LWS;*.MVK", false}, {"a.lws.bak", "*.LWS", false},      {"song.xm", "*.MOD;*.XM", true},
        {"song.mod", "*.MP2;*.MP3", false},  {"x", "", false},                   {"a.b.c", "*.c", true},
        {"ab", "a?", true},                  {"abc", "a?", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.patterns);
        EXPECT_EQ(matchesFilterPatterns(c.name, c.patterns), c.match);
    }
    // Every audio filter offers at least one pattern.
    for (const FileFilter& f : kAudioFilters) EXPECT_TRUE(std::strlen(f.patterns) > 0) << f.name;
}

// A folder stored in lower case is looked up on disk and comes back in its real case. A folder
// that does not exist, or an empty one, gives "".
TEST(LauncherHelpers, StoredFolderResolvesIgnoringCase) {
    test::TempDir home;
    std::filesystem::create_directories(home / "Scenes/Demo");
    // Lowering the real path imitates the lowered folder that Add stores, as the Add tests show.
    const std::string stored = lowerAscii(home / "Scenes/Demo");
    EXPECT_EQ(resolveStoredFolder(stored), home / "Scenes/Demo");
    EXPECT_EQ(resolveStoredFolder(home / "Scenes/Demo"), home / "Scenes/Demo");
    EXPECT_EQ(resolveStoredFolder(home / "nothing/here"), "");
    EXPECT_EQ(resolveStoredFolder(""), "");
}

// The stored folder wins when it exists. Otherwise the installed demo folder under the data path
// is used; the data path ends in a slash, so "demo" is simply appended. When neither exists the
// result is "".
TEST(LauncherHelpers, ChoosersOpenOnTheStoredFolderElseTheInstalledDemo) {
    test::TempDir home;
    std::filesystem::create_directories(home / "Scenes");
    std::filesystem::create_directories(home / "share/mirvak/demo");
    const std::string data = home / "share/mirvak/";
    EXPECT_EQ(chooserFolder(home / "Scenes", data), home / "Scenes");
    EXPECT_EQ(chooserFolder("", data), data + "demo");
    EXPECT_EQ(chooserFolder(home / "gone", data), data + "demo") << "a stored folder since removed";
    EXPECT_EQ(chooserFolder("", ""), "") << "run where it was built: the chooser's own default";
    // A data path with no demo folder under it also gives "".
    EXPECT_EQ(chooserFolder("", home / "nothing/"), "");
}

// ---- Initialisation and settings -------------------------------------------------------

TEST(Launcher, MissingSettingsFileGivesDefaultsAndTheBanner) {
    test::TempDir home;
    LogCapture log;
    LauncherModel m;
    // With no settings file, every value takes its default and the banner is logged.
    m.initialise();
    EXPECT_EQ(m.lightWaveField(), "");
    EXPECT_EQ(m.resolution(), 0);
    EXPECT_FALSE(m.fullScreen());
    EXPECT_FALSE(m.bilinear());
    const LauncherControls& c = m.controls();
    EXPECT_TRUE(c.addEnabled);
    // With an empty list, only Add is enabled.
    EXPECT_FALSE(c.removeEnabled || c.startEnabled || c.audioRemoveEnabled || c.lightWaveRemoveEnabled);
    EXPECT_TRUE(c.bilinearShown);
    ASSERT_GE(log.lines.size(), 5u);
    // The banner comes first and "Welcome !!" last, with the build date and the lights warning
    // between them.
    EXPECT_EQ(log.lines.front(), bannerLine());
    EXPECT_NE(bannerLine().find("Mirvak"), std::string::npos);
    EXPECT_NE(bannerLine().find("Software"), std::string::npos);
    EXPECT_TRUE(log.has("Build date: "));
    EXPECT_TRUE(log.has("Warning: the Software version do not manage lights"));
    EXPECT_EQ(log.lines.back(), "Welcome !!");
}

// Resolution is read from its leading digits. Text without digits gives 0 and "2junk" gives 2,
// while 7, -1 and a number too big for an int give -1. Full screen is on only when the stored text
// starts with '1'.
TEST(Launcher, InitialisesFromStoredSettings) {
    struct Case {
        const char* resolution;
        const char* fullScreen;
        int expectResolution;
        bool expectFullScreen;
    };
    const Case cases[] = {
        {"3", "1", 3, true},      {"4", "1x", 4, true},  {"abc", "x1", 0, false}, {"7", "0", -1, false},
        {"-1", "", -1, false},    {"2junk", "y1", 2, false},
        {"99999999999999999999", "1", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.resolution) + " / " + c.fullScreen);
        test::TempDir home;
        writeSetting(SettingKey::Resolution, c.resolution);
        writeSetting(SettingKey::FullScreen, c.fullScreen);
        // The other switches and folders are stored the same way in every case, so only the two
        // varied keys can explain a difference.
        writeSetting(SettingKey::Bilinear, "1");
        writeSetting(SettingKey::LWPath, "/lw/content");
        writeSetting(SettingKey::ScenePath, "d:\\scenes");
        writeSetting(SettingKey::AudioPath, "/Music");
        LauncherModel m;
        m.initialise();
        EXPECT_EQ(m.resolution(), c.expectResolution);
        EXPECT_EQ(m.fullScreen(), c.expectFullScreen);
        EXPECT_TRUE(m.bilinear());
        EXPECT_EQ(m.lightWaveField(), "/lw/content");
        // A stored content path fills its field, so its remove control starts enabled.
        EXPECT_TRUE(m.controls().lightWaveRemoveEnabled);
        EXPECT_EQ(m.sceneFolder(), "d:\\scenes");
        EXPECT_EQ(m.audioFolder(), "/Music");
        EXPECT_EQ(m.audioField(), "");  // only the folder is remembered
    }
}

// Lighting is a stored switch like the others; with it on, the warning that
// the software renderer draws no lights would be untrue and is left out.
TEST(Launcher, LightingIsStoredAndSilencesTheLightsWarning) {
    test::TempDir home;
    {
        LogCapture log;
        LauncherModel m;
        m.initialise();
        EXPECT_FALSE(m.lighting());
        EXPECT_TRUE(log.has("Warning: the Software version do not manage lights"));
        // The switch is written at once, and the second initialise below reads it back from the
        // settings.
        m.setLighting(true);
        EXPECT_EQ(readSetting(SettingKey::Lighting), "1");
    }
    LogCapture log;
    LauncherModel m;
    m.initialise();
    EXPECT_TRUE(m.lighting());
    // With lighting on, the warning is absent and the log still ends with the welcome line.
    EXPECT_FALSE(log.has("do not manage lights"));
    EXPECT_EQ(log.lines.back(), "Welcome !!");
}

// The chosen resolution stays in the model until close(). An index out of range, such as 5 here,
// is stored as -1.
TEST(Launcher, ResolutionIsStoredOnClose) {
    test::TempDir home;
    LauncherModel m;
    m.initialise();
    m.selectResolution(3);
    EXPECT_EQ(readSetting(SettingKey::Resolution), "");  // not before the close
    m.close();
    EXPECT_EQ(readSetting(SettingKey::Resolution), "3");
    m.selectResolution(5);
    m.close();
    EXPECT_EQ(readSetting(SettingKey::Resolution), "-1");
}

// These switches write their key as soon as they are set, and making the settings file read-only
// with chmod must not stop those writes.
TEST(Launcher, SwitchesAreStoredAtOnceEvenInAReadOnlyFile) {
    test::TempDir home;
    LauncherModel m;
    m.initialise();
    m.setFullScreen(true);
    EXPECT_EQ(readSetting(SettingKey::FullScreen), "1");
    chmod(settingsPath().c_str(), 0444);
    m.setBilinear(true);
    EXPECT_EQ(readSetting(SettingKey::Bilinear), "1");
    m.setFullScreen(false);
    EXPECT_EQ(readSetting(SettingKey::FullScreen), "0");
    EXPECT_FALSE(m.fullScreen());
}

// ---- Add, Remove, fields ---------------------------------------------------------------------

TEST(Launcher, AddKeepsThePathAndStoresItsFolderInLowerCase) {
    // The list line keeps the chosen path as given, case included. Only the stored folder is
    // lowered.
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\Scenes\\Demo\\intro.lws", "d:\\scenes\\demo"},
        {"D:\\LW\\Scenes\\Intro.lws", "d:\\lw\\scenes"},
        {"/home/mvkuser/Scenes/Intro.LWS", "/home/mvkuser/scenes"},  // "mvk" in a folder is no archive
    };
    for (auto [path, folder] : cases) {
        SCOPED_TRACE(path);
        test::TempDir home;
        LauncherModel m;
        m.initialise();
        // Any non-archive path enables Start and Remove and leaves Add enabled.
        m.addChosenPath(path);
        EXPECT_EQ(m.lines(), std::vector<std::string>{path});
        EXPECT_EQ(readSetting(SettingKey::ScenePath), folder);
        EXPECT_EQ(m.sceneFolder(), folder);
        EXPECT_FALSE(m.archiveMode());
        EXPECT_TRUE(m.controls().startEnabled);
        EXPECT_TRUE(m.controls().removeEnabled);
        EXPECT_TRUE(m.controls().addEnabled);
    }
}

TEST(Launcher, AddAppendsAndCancelChangesNothing) {
    test::TempDir home;
    LauncherModel m;
    m.initialise();
    // An empty path is what a cancelled chooser gives; it adds no line and stores no folder.
    m.addChosenPath("");
    EXPECT_TRUE(m.lines().empty());
    EXPECT_FALSE(m.controls().startEnabled);
    EXPECT_EQ(readSetting(SettingKey::ScenePath), "");
    // Plain paths append in the order they are added.
    m.addChosenPath("/s/one.lws");
    m.addChosenPath("/s/two.lws");
    m.addChosenPath("/o/Car.LWO");  // an object plays on its own, on a turntable
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"/s/one.lws", "/s/two.lws", "/o/Car.LWO"}));
    EXPECT_FALSE(m.archiveMode());
    // The chooser's first filter shows all three kinds.
    for (const char* name : {"a.lws", "b.LWO", "c.mvk"})
        EXPECT_TRUE(matchesFilterPatterns(name, kSceneFilters[0].patterns)) << name;
}

// A path of 207 characters is refused with an error line, and the list stays empty. The audio
// field refuses the same path and stays unchanged.
TEST(Launcher, AddRefusesAPathTooLongToKeep) {
    test::TempDir home;
    LogCapture log;
    LauncherModel m;
    m.initialise();
    const std::string path = "/s/" + std::string(200, 'x') + ".lws";
    m.addChosenPath(path);
    EXPECT_TRUE(m.lines().empty());
    EXPECT_FALSE(m.controls().startEnabled);
    EXPECT_TRUE(log.has("Error : path too long"));
    m.setAudioFile(path);
    EXPECT_EQ(m.audioField(), "");
}

// Only the archive's .lws entries become lines, in reverse of their order in the archive, and its
// .XM entry fills the music field. Objects, images and other files are left out.
TEST(Launcher, AddOfAnArchiveListsItsScenesReversedAndTakesItsMusic) {
    test::TempDir home;
    const std::string archive = home.write("Shows/Demo.MVK", archiveBytes({
                                                                 {"Scenes\\a.lws", "LWSC"},
                                                                 {"Objects\\Cube.LWO", "FORM"},
                                                                 {"Scenes\\b.lws", "LWSC"},
                                                                 {"Music\\Song.XM", "xm"},
                                                                 {"Images\\Wood.TGA", "tga"},
                                                                 {"Images\\sky.jpg", "jpg"},
                                                                 {"Scenes\\a.prk", "prk"},
                                                             }));
    LauncherModel m;
    m.initialise();
    // The plain path added first is gone once the archive is added.
    m.addChosenPath("/s/earlier.lws");  // an archive replaces the list
    m.addChosenPath(archive);
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"Scenes\\b.lws", "Scenes\\a.lws"}));
    EXPECT_EQ(m.audioField(), "Music\\Song.XM");
    EXPECT_TRUE(m.controls().audioRemoveEnabled);
    EXPECT_TRUE(m.archiveMode());
    EXPECT_EQ(m.archivePath(), archive);
    // Add stays disabled while an archive fills the list.
    EXPECT_FALSE(m.controls().addEnabled);
    EXPECT_TRUE(m.controls().startEnabled);
    EXPECT_TRUE(m.controls().removeEnabled);
    // The stored scene folder is the archive's folder, lowered like any other.
    EXPECT_EQ(readSetting(SettingKey::ScenePath), lowerAscii(home / "Shows"));
}

// A missing archive still switches to archive mode, with no lines and Add disabled, and the log's
// last line names the failure.
TEST(Launcher, AnUnreadableArchiveLeavesTheListEmpty) {
    test::TempDir home;
    LogCapture log;
    LauncherModel m;
    m.initialise();
    m.addChosenPath(home / "missing.mvk");
    EXPECT_TRUE(m.lines().empty());
    EXPECT_TRUE(m.archiveMode());
    EXPECT_FALSE(m.controls().addEnabled);
    EXPECT_TRUE(m.controls().startEnabled);  // Start then plays the empty playlist
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), "Cannot open archive file (" + (home / "missing.mvk") + ")");
}

// Remove with no selection drops the last line. Otherwise it drops each selected row once, in any
// order, ignoring repeats and rows out of range. From a to e, {3, 1, 1, 99, -1} removes b and d
// and leaves a, c, e.
TEST(Launcher, RemoveDeletesTheSelectionOrTheLastLine) {
    struct Case {
        const char* what;
        std::vector<int> selected;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"no selection", {}, {"a", "b", "c", "d"}},
        {"two selected", {0, 2}, {"b", "d", "e"}},
        {"unordered, repeated, out of range", {3, 1, 1, 99, -1}, {"a", "c", "e"}},
        {"all", {0, 1, 2, 3, 4}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir home;
        LauncherModel m;
        m.initialise();
        // Five plain lines; one-letter paths count as ordinary files.
        for (const char* p : {"a", "b", "c", "d", "e"}) m.addChosenPath(p);
        m.removeSelected(c.selected);
        EXPECT_EQ(m.lines(), c.left);
        // Start and Remove stay enabled exactly while lines remain.
        EXPECT_EQ(m.controls().startEnabled, !c.left.empty());
        EXPECT_EQ(m.controls().removeEnabled, !c.left.empty());
    }
}

// On an empty list Remove does nothing. In archive mode it clears the whole list and leaves
// archive mode whatever is selected, which enables Add again.
TEST(Launcher, RemoveOnAnEmptyListAndInArchiveMode) {
    test::TempDir home;
    const std::string archive = home.write("show.mvk", archiveBytes({{"x.lws", ""}}));
    LauncherModel m;
    m.initialise();
    m.removeSelected({});
    EXPECT_TRUE(m.lines().empty());
    m.addChosenPath(archive);
    ASSERT_TRUE(m.archiveMode());
    const int selected[] = {0};
    // removeSelected accepts a plain array as well as a braced list or vector.
    m.removeSelected(selected);
    EXPECT_TRUE(m.lines().empty());
    EXPECT_FALSE(m.archiveMode());
    EXPECT_TRUE(m.controls().addEnabled);
    EXPECT_FALSE(m.controls().startEnabled);
    EXPECT_FALSE(m.controls().removeEnabled);
}

// The audio file stores its folder with its case kept, unlike the scene folder, and clearing the
// file empties the field but keeps that folder. The content path is stored whole, and clearing it
// empties both the field and the setting.
TEST(Launcher, AudioAndContentPathFields) {
    test::TempDir home;
    LauncherModel m;
    m.initialise();
    m.setAudioFile("");
    EXPECT_FALSE(m.controls().audioRemoveEnabled);
    m.setAudioFile("/Music/Tracks/song.OGG");
    EXPECT_EQ(m.audioField(), "/Music/Tracks/song.OGG");
    EXPECT_EQ(readSetting(SettingKey::AudioPath), "/Music/Tracks");  // the case is kept
    EXPECT_TRUE(m.controls().audioRemoveEnabled);
    m.clearAudioFile();
    EXPECT_EQ(m.audioField(), "");
    EXPECT_FALSE(m.controls().audioRemoveEnabled);
    EXPECT_EQ(readSetting(SettingKey::AudioPath), "/Music/Tracks");

    m.setLightWavePath("/LW/Content");
    EXPECT_EQ(m.lightWaveField(), "/LW/Content");
    EXPECT_EQ(readSetting(SettingKey::LWPath), "/LW/Content");
    EXPECT_TRUE(m.controls().lightWaveRemoveEnabled);
    m.clearLightWavePath();
    EXPECT_EQ(m.lightWaveField(), "");
    EXPECT_EQ(readSetting(SettingKey::LWPath), "");
    EXPECT_FALSE(m.controls().lightWaveRemoveEnabled);
}

// ---- Start ---------------------------------------------------------------------------------

// What Start handed to a fake player run.
struct Handover {
    // Number of play calls seen.
    int plays = 0;
    // Copy of the last request, kept after start returns.
    PlaybackRequest request;
};

// The play callback cannot capture, so the Handover reaches it through user. It records the
// request and reports success with 0, and the Handover must outlive the start call.
StartServices fakeServices(Handover& h) {
    StartServices s;
    s.user = &h;
    s.play = [](const PlaybackRequest& request, void* user) {
        Handover& seen = *static_cast<Handover*>(user);
        ++seen.plays;
        seen.request = request;
        return 0;
    };
    return s;
}

// An empty list fails before play is called, both at first and after Remove empties the list
// again.
TEST(Launcher, StartIsRefusedWithAnEmptyList) {
    test::TempDir home;
    Handover h;
    LauncherModel m;
    m.initialise();
    EXPECT_EQ(m.start(fakeServices(h)), kFailed);
    EXPECT_EQ(h.plays, 0);
    m.addChosenPath("/s/a.lws");
    m.removeSelected({});
    EXPECT_EQ(m.start(fakeServices(h)), kFailed);
    EXPECT_EQ(h.plays, 0);
}

TEST(Launcher, StartHandsEverythingOver) {
    test::TempDir home;
    Handover h;
    LauncherModel m;
    m.initialise();
    // Writes a launcher line so the log file exists before the hand-over.
    logLine("a line of the launcher's own");
    ASSERT_TRUE(std::filesystem::exists(logPath()));
    m.addChosenPath("/s/One.lws");
    m.addChosenPath("D:\\Two.lws");
    m.setAudioFile("/Music/song.mp3");
    m.setLightWavePath("/LW/Content");
    // Index 3 becomes 800 × 600 in the request below.
    m.selectResolution(3);
    m.setFullScreen(true);
    m.setBilinear(true);
    m.setLighting(true);
    // The fake play returns at once, and running() is already false when start returns.
    EXPECT_EQ(m.start(fakeServices(h)), kOk);
    EXPECT_EQ(h.plays, 1);
    EXPECT_EQ(h.request.scenes, (std::vector<std::string>{"/s/One.lws", "D:\\Two.lws"}));
    EXPECT_EQ(h.request.width, 800);
    EXPECT_EQ(h.request.height, 600);
    EXPECT_TRUE(h.request.fullScreen);
    EXPECT_TRUE(h.request.bilinear);
    EXPECT_TRUE(h.request.lighting);
    // Status lines are requested even though no control set them.
    EXPECT_TRUE(h.request.statusLines);
    EXPECT_EQ(h.request.music, "/Music/song.mp3");
    EXPECT_EQ(h.request.lightWavePath, "/LW/Content");
    EXPECT_EQ(h.request.archive, "");  // not in archive mode
    EXPECT_FALSE(m.running());

    // A second Start rebuilds everything; no selection keeps the last size.
    m.clearAudioFile();
    m.setFullScreen(false);
    m.selectResolution(-1);
    // With no selection, Remove drops "D:\\Two.lws", the last line.
    m.removeSelected({});
    Handover again;
    EXPECT_EQ(m.start(fakeServices(again)), kOk);
    EXPECT_EQ(again.request.scenes, std::vector<std::string>{"/s/One.lws"});
    EXPECT_EQ(again.request.width, 800);
    EXPECT_FALSE(again.request.fullScreen);
    EXPECT_EQ(again.request.music, "");
}

// In archive mode the request carries the archive path, and its scenes and music are names of
// entries inside the archive, not files on disk.
TEST(Launcher, StartInArchiveModeOpensTheArchive) {
    test::TempDir home;
    const std::string archive = home.write("Show.Mvk", archiveBytes({{"intro.lws", ""}, {"tune.mod", ""}}));
    Handover h;
    LauncherModel m;
    m.initialise();
    m.addChosenPath(archive);
    EXPECT_EQ(m.start(fakeServices(h)), kOk);
    EXPECT_EQ(h.request.archive, archive);
    EXPECT_EQ(h.request.scenes, std::vector<std::string>{"intro.lws"});
    EXPECT_EQ(h.request.music, "tune.mod");
}

// The real playback start on the headless display, as the view runs it: the
// hand-over (log deleted, tracked memory empty, the archive loaded for the run
// and closed by its teardown), then an archive without scenes plays the empty
// playlist, which shows the invalid-scene line.
TEST(Launcher, AnArchiveWithoutScenesPlaysTheEmptyPlaylist) {
    test::TempDir home;
    const std::string archive = home.write("empty.mvk", archiveBytes({{"song.xm", ""}}));
    LauncherModel m;
    m.initialise();
    m.addChosenPath(archive);
    ASSERT_TRUE(m.controls().startEnabled);
    // The log exists before Start, so its absence when the player is made shows the hand-over
    // deleted it.
    ASSERT_TRUE(std::filesystem::exists(logPath()));
    struct Seen {
        std::vector<std::string> overlay;
        bool logPresent = true;
        bool archiveLoaded = false;
        std::int64_t trackedBytes = -1;
    };
    // Static because the callbacks are captureless lambdas. It is reset so a repeated run starts
    // clean.
    static Seen seen;
    seen = Seen{};
    StartServices s;
    s.play = [](const PlaybackRequest& request, void*) {
        // The display maker receives the finished Player, so it sees the state the hand-over left.
        return playLauncherRequest(request, [](Player& player) {
            // What making the player left for the run to find.
            std::ifstream in(logPath());
            const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            seen.logPresent = log.find("Welcome !!") != std::string::npos;
            // archiveIsLoaded gives 1 while the request's archive is open for the run.
            seen.archiveLoaded = archiveIsLoaded(player.content.archive) == 1;
            // Replacing the overlay hook records each text drawn over a frame instead of rendering
            // it.
            player.hooks.overlayText = [](const RenderTarget&, const char* text, int, int, void*) {
                seen.overlay.push_back(text);
            };
            return std::unique_ptr<DisplayPort>(std::make_unique<NullDisplay>(3, 33));
        });
    };
    EXPECT_EQ(m.start(s), kOk);
    EXPECT_FALSE(seen.logPresent) << "the launcher's own lines went with the deleted log";
    EXPECT_TRUE(seen.archiveLoaded);
    ASSERT_FALSE(seen.overlay.empty());
    // With no scene to play, the first overlay text is the invalid-scene line.
    EXPECT_EQ(seen.overlay.front(), "invalid scene (check log window)");
    // Every tracked block has been freed once the run has returned.
    EXPECT_EQ(memoryTracker().total, 0);
}

}  // namespace
}  // namespace mirvak
