// mirvak without a subcommand: the launcher, when a display can be opened.
#include "app/commands.h"

#ifdef MIRVAK_WITH_LAUNCHER
#include "launcher/launcher_gtk.h"
#endif

namespace mirvak::app {

bool runLauncherIfDisplay(int& result) {
#ifdef MIRVAK_WITH_LAUNCHER
    // GTK's own options were not given to it: the command line is CLI11's.
    if (!launcherDisplayAvailable(nullptr, nullptr)) return false;
    result = runLauncher(LauncherViewOptions{}) == 0 ? kExitOk : kExitFailed;
    return true;
#else
    (void)result;
    return false;
#endif
}

}  // namespace mirvak::app
