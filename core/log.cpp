#include "core/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace mirvak {

namespace {
LogSinks gSinks;  // set by the front end (launcher or command line) before it logs

std::string withSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

bool writableDirectory(const std::string& dir) { return !dir.empty() && access(dir.c_str(), W_OK) == 0; }

std::string executableDirectory() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}
}  // namespace

LogSinks& logSinks() { return gSinks; }

std::string moduleDirectory() {
    if (const char* home = std::getenv("MIRVAK_HOME"); home && *home) {
        std::error_code ec;
        std::filesystem::create_directories(home, ec);
        return withSlash(home);
    }
    std::string exeDir = executableDirectory();
    if (writableDirectory(exeDir)) return withSlash(exeDir);

    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) data = xdg;
    else if (const char* h = std::getenv("HOME"); h && *h) data = std::string(h) + "/.local/share";
    else data = "/tmp";
    std::string dir = data + "/mirvak";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return withSlash(dir);
}

std::string logPath() { return moduleDirectory() + "Mirvak.log"; }

int logLineV(const char* fmt, std::va_list args) {
    if (!fmt) return -2;
    char line[kLogLineMax + 1];
    std::vsnprintf(line, sizeof line, fmt, args);  // cuts at 191 characters

    if (gSinks.line) gSinks.line(line, gSinks.user);
    if (gSinks.echoStderr) std::fprintf(stderr, "%s\n", line);

    const std::string path = logPath();
    // A read-only log file is made writable first; a missing one fails harmlessly.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) chmod(path.c_str(), st.st_mode | S_IWUSR);
    // Opened and closed per line so the file is complete however the program ends.
    if (std::FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
    return 0;
}

int logLine(const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    const int result = logLineV(fmt, args);
    va_end(args);
    return result;
}

int deleteLog() {
    std::remove(logPath().c_str());
    return 0;
}

int setProgress(int percent) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (gSinks.progress) gSinks.progress(percent, gSinks.user);
    return 0;
}

}  // namespace mirvak
