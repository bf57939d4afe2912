// The subcommands of the mirvak binary. Each add function registers one
// subcommand on the application; its callback stores the exit code in result.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace mirvak::app {

// Exit codes: 0 success, 1 the job failed (bad file, nothing loaded), 2 usage.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void addPlayCommand(CLI::App& app, int& result);
void addInfoCommand(CLI::App& app, int& result);
// pack and list: making MVK archives and showing their directory.
void addPackCommand(CLI::App& app, int& result);
// render: frames of a scene to pictures or a video, headlessly.
void addRenderCommand(CLI::App& app, int& result);

// The threads a playback asks for: option when given (0 or more), else the
// Threads setting (0, missing or not a number: one per core).
int threadsWanted(int option);

// The keys while playing, one a line, for the commands' help.
std::string playerKeysText();

// Runs the launcher until it is closed and sets result, when the build has it
// and a display can be opened; false otherwise (nothing done).
bool runLauncherIfDisplay(int& result);

// mirvak FILE...: plays the files as mirvak play FILE... does with its defaults
// (what a desktop's "open with" runs). The exit code.
int playFiles(const std::vector<std::string>& files);

// A relative name given on the command line that names nothing from the current
// folder but a file among the installed program's shared files (demo/demo.lws,
// from any folder): that file's full path; else the name as given.
std::string withInstalledFallback(const std::string& path);

}  // namespace mirvak::app
