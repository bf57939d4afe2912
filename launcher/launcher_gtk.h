// The launcher's GTK 3 view: the dialog, its file and folder choosers, the log
// list and progress bar, and the splash. It only shows a LauncherModel and
// forwards the user's actions to it; no GTK type appears here.
#pragma once

#include <functional>
#include <memory>

#include "launcher/launcher_model.h"
#include "launcher/launcher_start.h"
#include "platform/display.h"

namespace mirvak {

struct LauncherView;

struct LauncherViewOptions {
    int splashMs = 2000;  // 0 = no splash
    // The display of each Start's player run; empty = makeLauncherDisplay.
    PlayerDisplayFactory makeDisplay;
};

// gtk_init_check: true when a display could be opened (may consume GTK's own
// command-line options).
bool launcherDisplayAvailable(int* argc, char*** argv);
// The launcher as the program runs it: splash, dialog, loop until closed. 0.
int runLauncher(const LauncherViewOptions& options);

// Builds the dialog (hidden) and registers the log and progress sinks. Needs an
// initialised GTK.
LauncherView* createLauncherView(const LauncherViewOptions& options);
// Shows the splash (for options.splashMs, closable early), then the dialog,
// which reads the settings and logs the banner lines.
void showLauncherView(LauncherView* view);
// Closing the dialog: stores the resolution, unregisters the sinks, destroys.
void destroyLauncherView(LauncherView* view);
// True once the dialog was closed by the user.
bool launcherViewClosed(const LauncherView* view);
// What the window's close button does: stores the resolution and ends the
// launcher's loop; refused while Start is under way.
void launcherViewRequestClose(LauncherView* view);

// The controls' actions, as the buttons run them after their chooser returned;
// tests call them directly.
void launcherViewAdd(LauncherView* view, const char* chosenPath);
void launcherViewRemove(LauncherView* view);
void launcherViewSetAudio(LauncherView* view, const char* chosenPath);
void launcherViewSetLightWavePath(LauncherView* view, const char* folder);
void launcherViewSelectRows(LauncherView* view, std::span<const int> rows);
void launcherViewSelectResolution(LauncherView* view, int index);
void launcherViewSetFullScreen(LauncherView* view, bool on);
// Start: the dialog is insensitive from here until the player returns. The
// player's result, or -1 when Start was not possible.
int launcherViewStart(LauncherView* view);

// What the dialog shows, for tests.
LauncherModel& launcherViewModel(LauncherView* view);
bool launcherViewSensitive(const LauncherView* view);
bool launcherViewStartSensitive(const LauncherView* view);
int launcherViewLogLineCount(const LauncherView* view);
std::string launcherViewLogLine(const LauncherView* view, int index);
int launcherViewListLineCount(const LauncherView* view);
// Lets GTK handle everything pending (draws, input) and returns.
void pumpLauncherEvents();

}  // namespace mirvak
