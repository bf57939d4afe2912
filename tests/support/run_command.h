// Runs a command line through the shell and keeps what it printed (stdout and
// stderr together) and its exit code, as a user at a terminal would see them.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace mirvak::test {

struct CommandRun {
    int exitCode = -1;  // -1 when it could not be started or did not exit
    std::string out;
};

inline CommandRun runCommand(const std::string& commandLine) {
    CommandRun r;
    const std::string command = commandLine + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace mirvak::test
