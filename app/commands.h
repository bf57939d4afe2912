// The subcommands of the mirvak binary. Each add function registers one
// subcommand on the application; its callback stores the exit code in result.
#pragma once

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

}  // namespace mirvak::app
