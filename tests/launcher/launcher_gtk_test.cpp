// The launcher's dialog end to end on a virtual X server: it starts, a scene is
// added and Start pressed through the view's own actions, the player runs
// nested, and the dialog is back and sensitive. Skipped without Xvfb.
#include "launcher/launcher_gtk.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <SDL2/SDL.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "core/memory.h"
#include "core/settings.h"
#include "launcher/launcher_start.h"
#include "platform/display_sdl.h"
#include "platform/null_display.h"
#include "player/driver.h"
#include "tests/support/archive_bytes.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

// One Xvfb for the whole program; GTK can be initialised only once.
class VirtualServer {
public:
    static VirtualServer& get() {
        static VirtualServer server;
        return server;
    }
    bool ready() const { return ready_; }
    const std::string& why() const { return why_; }
    const std::string& display() const { return display_; }

private:
    VirtualServer() {
        const std::string xvfb = findProgram("Xvfb");
        if (xvfb.empty()) {
            why_ = "Xvfb is not installed";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            why_ = "no pipe";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // no stray server when a test crashes
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                  "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[32] = {};
        std::size_t got = 0;
        while (got < sizeof buf - 1) {  // Xvfb writes the display number and a newline once it listens
            const ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
            if (n <= 0) break;
            got += std::size_t(n);
            if (buf[got - 1] == '\n') break;
        }
        close(fds[0]);
        if (got == 0 || pid_ < 0) {
            why_ = "Xvfb did not start";
            return;
        }
        display_ = ":" + std::string(buf, buf[got - 1] == '\n' ? got - 1 : got);
        setenv("DISPLAY", display_.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus on a bare server
        ready_ = launcherDisplayAvailable(nullptr, nullptr);
        if (!ready_) why_ = "GTK could not open " + display_;
    }
    ~VirtualServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    static std::string findProgram(const char* name) {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        std::size_t at = 0;
        while (at <= dirs.size()) {
            std::size_t end = dirs.find(':', at);
            if (end == std::string::npos) end = dirs.size();
            const std::string candidate = dirs.substr(at, end - at) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
            at = end + 1;
        }
        return {};
    }

    pid_t pid_ = -1;
    bool ready_ = false;
    std::string why_, display_;
};

// Written when MIRVAK_SCREENSHOT names a folder: the whole virtual screen as PNG.
void screenshot(const std::string& name) {
    const char* dir = std::getenv("MIRVAK_SCREENSHOT");
    if (!dir || !*dir) return;
    for (int i = 0; i < 10; ++i) {  // let the server map and draw
        pumpLauncherEvents();
        g_usleep(10000);
    }
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    const std::string path = std::string(dir) + "/" + name + ".png";
    if (!shot || !gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr))
        std::fprintf(stderr, "screenshot failed: %s\n", path.c_str());
    if (shot) g_object_unref(shot);
}

LauncherView* gView = nullptr;
struct RunSeen {
    std::string music;  // the music the playback was handed
    int frames = 0;
    bool sensitiveDuringRun = true;
    bool closedDuringRun = false;
};
RunSeen gSeen;

LauncherViewOptions headlessOptions(int splashMs) {
    LauncherViewOptions o;
    o.splashMs = splashMs;
    o.makeDisplay = [](Player& player) {
        gSeen.music = player.music.path;
        auto display = std::make_unique<NullDisplay>(12, 33);
        display->onFrame = [](int, const std::vector<std::uint32_t>&) {
            ++gSeen.frames;
            if (!gView) return;
            if (launcherViewSensitive(gView)) gSeen.sensitiveDuringRun = true;
            launcherViewRequestClose(gView);  // the dialog must not go away under the player
            if (launcherViewClosed(gView)) gSeen.closedDuringRun = true;
        };
        return std::unique_ptr<DisplayPort>(std::move(display));
    };
    return o;
}

class LauncherWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!VirtualServer::get().ready()) GTEST_SKIP() << VirtualServer::get().why();
    }
};

TEST_F(LauncherWindow, AddStartAndBackAgain) {
    test::TempDir home;
    const std::string scene = home.write("Scenes/Intro.lws", "LWSC\n3\n");
    gSeen = {};
    gSeen.sensitiveDuringRun = false;
    gView = createLauncherView(headlessOptions(400));
    // The splash turns GTK's loop while it waits, so a timer can photograph it.
    g_timeout_add(
        150, [](gpointer) -> gboolean {
            screenshot("splash");
            return G_SOURCE_REMOVE;
        },
        nullptr);
    showLauncherView(gView);  // the splash first, for a short while here
    EXPECT_TRUE(launcherViewSensitive(gView));
    EXPECT_FALSE(launcherViewStartSensitive(gView));
    ASSERT_GE(launcherViewLogLineCount(gView), 5);
    EXPECT_EQ(launcherViewLogLine(gView, launcherViewLogLineCount(gView) - 1), "Welcome !!");

    launcherViewAdd(gView, scene.c_str());
    launcherViewSetAudio(gView, (home / "Music/Tune.ogg").c_str());
    launcherViewSelectResolution(gView, 3);
    launcherViewSetFullScreen(gView, true);
    EXPECT_EQ(readSetting(SettingKey::FullScreen), "1");
    EXPECT_EQ(launcherViewListLineCount(gView), 1);
    EXPECT_TRUE(launcherViewStartSensitive(gView));
    screenshot("launcher");

    EXPECT_EQ(launcherViewStart(gView), 0);
    EXPECT_EQ(gSeen.frames, 12);
    EXPECT_FALSE(gSeen.sensitiveDuringRun);
    EXPECT_FALSE(gSeen.closedDuringRun);
    EXPECT_TRUE(launcherViewSensitive(gView));
    EXPECT_TRUE(launcherViewStartSensitive(gView));
    EXPECT_EQ(gSeen.music, home / "Music/Tune.ogg");  // the music the playback was handed
    EXPECT_EQ(launcherViewLogLine(gView, launcherViewLogLineCount(gView) - 1), "Done.");
    EXPECT_EQ(memoryTracker().total, 0);
    // The file holds the latest playback only; the list keeps the banner.
    EXPECT_EQ(home.read("Mirvak.log").find("Welcome !!"), std::string::npos);
    EXPECT_EQ(launcherViewLogLine(gView, 0), bannerLine());
    screenshot("launcher-after-start");

    // Start runs again.
    gSeen.frames = 0;
    EXPECT_EQ(launcherViewStart(gView), 0);
    EXPECT_EQ(gSeen.frames, 12);

    launcherViewSelectRows(gView, std::vector<int>{0});
    launcherViewRemove(gView);
    EXPECT_EQ(launcherViewListLineCount(gView), 0);
    EXPECT_FALSE(launcherViewStartSensitive(gView));
    EXPECT_EQ(launcherViewStart(gView), -1);

    launcherViewSelectResolution(gView, 1);
    launcherViewRequestClose(gView);
    EXPECT_TRUE(launcherViewClosed(gView));
    EXPECT_EQ(readSetting(SettingKey::Resolution), "1");
    destroyLauncherView(gView);
    gView = nullptr;
    EXPECT_EQ(logSinks().line, nullptr);
}

// The real player window: Start opens it on the virtual server, it draws frames,
// Escape (pushed as a key event, as a user's key arrives) closes it, and the
// launcher is back and sensitive.
TEST_F(LauncherWindow, PlayerWindowOpensAndEscapeClosesIt) {
    test::TempDir home;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string scene = home.write("Scenes/Intro.lws", "LWSC\n3\n\nFirstFrame 0\nLastFrame 30\n");
    gSeen = {};
    LauncherViewOptions o = headlessOptions(0);
    o.makeDisplay = [](Player&) {
        auto display = std::make_unique<SdlDisplay>(SdlDisplay::Options{false});
        display->onFrame = [](const std::uint32_t*, int, int, int) {
            if (++gSeen.frames == 5) {
                screenshot("player");
                SDL_Event key{};
                key.type = SDL_KEYDOWN;
                key.key.keysym.sym = SDLK_ESCAPE;
                key.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
                SDL_PushEvent(&key);
            }
        };
        return std::unique_ptr<DisplayPort>(std::move(display));
    };
    gView = createLauncherView(o);
    showLauncherView(gView);
    launcherViewAdd(gView, scene.c_str());
    EXPECT_EQ(launcherViewStart(gView), 0);
    EXPECT_GE(gSeen.frames, 5);
    EXPECT_LT(gSeen.frames, 1000);  // Escape ended the run
    EXPECT_TRUE(launcherViewSensitive(gView));
    EXPECT_EQ(launcherViewLogLine(gView, launcherViewLogLineCount(gView) - 1), "Done.");
    EXPECT_EQ(memoryTracker().total, 0);
    screenshot("launcher-after-player");
    destroyLauncherView(gView);
    gView = nullptr;
}

TEST_F(LauncherWindow, AnArchiveFillsTheListAndDisablesAdd) {
    test::TempDir home;
    const std::string archive = home.write("DEMO.MVK", test::archiveBytes({{"a.lws", ""}, {"b.lws", ""}, {"m.xm", ""}}));
    gView = createLauncherView(headlessOptions(0));
    showLauncherView(gView);
    launcherViewAdd(gView, archive.c_str());
    EXPECT_EQ(launcherViewListLineCount(gView), 2);
    EXPECT_EQ(launcherViewModel(gView).lines().front(), "b.lws");
    EXPECT_EQ(launcherViewModel(gView).audioField(), "m.xm");
    launcherViewRemove(gView);  // archive mode: everything goes
    EXPECT_EQ(launcherViewListLineCount(gView), 0);
    EXPECT_FALSE(launcherViewModel(gView).archiveMode());
    launcherViewSelectResolution(gView, 4);
    destroyLauncherView(gView);  // destroyed without a close: the resolution is stored all the same
    gView = nullptr;
    EXPECT_EQ(readSetting(SettingKey::Resolution), "4");
}

}  // namespace
}  // namespace mirvak
