// mirvak: plays LightWave scenes; subcommands for headless work.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "app/commands.h"
#include "core/log.h"

#ifndef MIRVAK_VERSION
// Used only when the build does not define MIRVAK_VERSION.
#define MIRVAK_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
    CLI::App app{"Mirvak: a real-time player for LightWave 6/7 scenes, with its own software renderer."};
    app.set_version_flag("--version", "mirvak " MIRVAK_VERSION);
    // Zero subcommands are allowed so that a bare mirvak can play files, open the launcher or
    // print help.
    app.require_subcommand(0, 1);
    app.fallthrough();  // -q and -v also after the subcommand; its subcommands inherit this
    // The footer points to the demo in the data directory, or to the source tree when
    // dataDirectory() is empty.
    std::string demo = mirvak::dataDirectory();
    demo = demo.empty() ? "demo/demo.lws in the source tree" : demo + "demo/demo.lws";
    app.footer(
        "Without a subcommand mirvak opens the launcher window, when a display is available;\n"
        "mirvak FILE... plays the files as mirvak play FILE... does. The demo: " + demo + ".\n"
        "Of the log, stderr shows only warnings and errors (one for each file missing from a scene);\n"
        "-v shows every line (the places a missing file was looked for, too), -q nothing but errors and the\n"
        "command's result. Mirvak.log keeps every line.");
    bool quiet = false;
    bool verbose = false;
    std::vector<std::string> files;
    app.add_option("files", files,
                   "Scenes (.lws) or one archive (.mvk) to play, as mirvak play FILE... does");
    auto* quietFlag = app.add_flag("-q,--quiet", quiet, "Echo only errors of the log to stderr (and the result)");
    app.add_flag("-v,--verbose", verbose, "Echo every log line to stderr")->excludes(quietFlag);

    int result = mirvak::app::kExitOk;
    mirvak::app::addPlayCommand(app, result);
    mirvak::app::addInfoCommand(app, result);
    mirvak::app::addPackCommand(app, result);
    mirvak::app::addRenderCommand(app, result);

    // Runs after the whole line is parsed, subcommands included. That is why the echo level set
    // here applies before any subcommand callback: -q errors only, -v everything, otherwise
    // warnings and errors.
    app.parse_complete_callback([&] {
        // A subcommand's surplus names reach here too (it passes what it does not take on).
        if (!files.empty() && !app.get_subcommands().empty()) throw CLI::ExtrasError(files);
        using mirvak::LogEcho;
        mirvak::logSinks().echo = quiet ? LogEcho::kErrors : verbose ? LogEcho::kAll : LogEcho::kProblems;
    });
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints help, the version or the error and returns its code. That code is 0 for
        // --help and --version, and any other code becomes kExitUsage.
        const int code = app.exit(e);
        return code == 0 ? 0 : mirvak::app::kExitUsage;
    }
    // Without a subcommand, the order is: named files are played, else the launcher runs if a
    // display opens, else help goes to stdout with success.
    if (app.get_subcommands().empty()) {
        if (!files.empty()) return mirvak::app::playFiles(files);
        if (mirvak::app::runLauncherIfDisplay(result)) return result;
        std::fputs(app.help().c_str(), stdout);
        return mirvak::app::kExitOk;
    }
    // The chosen subcommand's callback has stored its exit code in result.
    return result;
}
