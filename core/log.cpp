#include "core/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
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

namespace {
struct LinePrefix {
    std::string_view prefix;
    LogLineKind kind;
};
// First match wins. Besides "Error" and "Warning", the error lines of the file
// layer, the archive and the allocator.
constexpr LinePrefix kLinePrefixes[] = {
    {"Error", LogLineKind::kError},
    {"Warning", LogLineKind::kWarning},
    {"Not enough memory", LogLineKind::kError},
    {"Cannot ", LogLineKind::kError},
    {"Wrong archive signature", LogLineKind::kError},
    {"Damaged ", LogLineKind::kError},
    {"Unknown method", LogLineKind::kError},
};
}  // namespace

namespace {
void echoLine(const char* line) {
    if (echoesLogLine(gSinks.echo, line)) std::fprintf(stderr, "%s\n", line);
}
}  // namespace

LogLineKind classifyLogLine(const char* text) {
    if (!text) return LogLineKind::kPlain;
    const std::string_view line(text);
    for (const LinePrefix& p : kLinePrefixes) {
        if (line.starts_with(p.prefix)) return p.kind;
    }
    return LogLineKind::kPlain;
}

bool echoesLogLine(LogEcho echo, const char* text) {
    switch (echo) {
        case LogEcho::kNone: return false;
        case LogEcho::kAll: return true;
        case LogEcho::kErrors: return classifyLogLine(text) == LogLineKind::kError;
        case LogEcho::kProblems: return classifyLogLine(text) != LogLineKind::kPlain;
    }
    return false;
}

std::string dataDirectoryOf(const std::string& executableDir) {
    if (executableDir.empty()) return {};
    std::error_code ec;
    const std::filesystem::path data = std::filesystem::path(executableDir) / ".." / "share" / "mirvak";
    if (!std::filesystem::is_directory(data, ec)) return {};
    return withSlash(std::filesystem::weakly_canonical(data, ec).string());
}

std::string dataDirectory() { return dataDirectoryOf(executableDirectory()); }

std::string moduleDirectoryOf(const std::string& executableDir) {
    if (const char* home = std::getenv("MIRVAK_HOME"); home && *home) {
        std::error_code ec;
        std::filesystem::create_directories(home, ec);
        return withSlash(home);
    }
    // An installed program's folder is shared by every program of the system
    // (/usr/bin), and may well be writable to the one running it: its home is
    // the user's. A program run where it was built keeps its files beside it.
    if (dataDirectoryOf(executableDir).empty() && writableDirectory(executableDir))
        return withSlash(executableDir);

    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) data = xdg;
    else if (const char* h = std::getenv("HOME"); h && *h) data = std::string(h) + "/.local/share";
    else data = "/tmp";
    std::string dir = data + "/mirvak";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return withSlash(dir);
}

std::string moduleDirectory() { return moduleDirectoryOf(executableDirectory()); }

std::string logPath() { return moduleDirectory() + "Mirvak.log"; }

int logLineV(const char* fmt, std::va_list args) {
    if (!fmt) return -2;
    char line[kLogLineMax + 1];
    std::vsnprintf(line, sizeof line, fmt, args);  // cuts at 191 characters
    logText(line);
    return 0;
}

void logText(const char* text) {
    char line[kLogLineMax + 1];
    std::snprintf(line, sizeof line, "%s", text ? text : "");
    if (gSinks.held) {
        gSinks.held->emplace_back(line);
        return;
    }
    if (gSinks.line) gSinks.line(line, gSinks.user);
    echoLine(line);

    const std::string path = logPath();
    // A read-only log file is made writable first; a missing one fails harmlessly.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) chmod(path.c_str(), st.st_mode | S_IWUSR);
    // Opened and closed per line so the file is complete however the program ends.
    if (std::FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
}

LogHold::LogHold() : outer_(gSinks.held) { gSinks.held = &lines_; }

LogHold::~LogHold() {
    if (open_) gSinks.held = outer_;
}

std::vector<std::string> LogHold::take() {
    if (open_) {
        gSinks.held = outer_;
        open_ = false;
    }
    return std::move(lines_);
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
