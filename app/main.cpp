// mirvak: plays LightWave scenes; subcommands for headless work.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "app/commands.h"
#include "core/log.h"

#ifndef MIRVAK_VERSION
#define MIRVAK_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
    CLI::App app{"Mirvak: a real-time player for LightWave 6/7 scenes, with its own software renderer."};
    app.set_version_flag("--version", "mirvak " MIRVAK_VERSION);
    app.require_subcommand(0, 1);
    app.footer("Without a subcommand mirvak opens the launcher window, when a display is available.");
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "Do not echo log lines to stderr");

    int result = mirvak::app::kExitOk;
    mirvak::app::addPlayCommand(app, result);
    mirvak::app::addInfoCommand(app, result);
    mirvak::app::addPackCommand(app, result);
    mirvak::app::addRenderCommand(app, result);

    app.parse_complete_callback([&] { mirvak::logSinks().echoStderr = !quiet; });
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : mirvak::app::kExitUsage;
    }
    if (app.get_subcommands().empty()) {
        if (mirvak::app::runLauncherIfDisplay(result)) return result;
        std::fputs(app.help().c_str(), stdout);
        return mirvak::app::kExitOk;
    }
    return result;
}
