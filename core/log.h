// The log: one printf-style line at a time to "Mirvak.log" in the program's home
// directory and to whatever sinks a front end registered (the launcher's log list,
// the command line's stderr), plus the launcher's progress bar.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace mirvak {

constexpr int kLogLineMax = 191;  // characters; longer lines are cut

// Front-end hooks. The launcher registers its list, repaint and progress bar here;
// a command-line run sets echoStderr. All optional.
struct LogSinks {
    void (*line)(const char* text, void* user) = nullptr;      // a finished line
    void (*progress)(int percent, void* user) = nullptr;       // 0..100, already clamped
    void* user = nullptr;
    bool echoStderr = false;
};

LogSinks& logSinks();

// Formats and appends a line; -2 when fmt is null (nothing logged), else 0.
int logLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int logLineV(const char* fmt, std::va_list args);
// Deletes the log file; 0 whether or not one was there.
int deleteLog();
// Clamps to 0..100 and hands the value to the progress sink; 0.
int setProgress(int percent);

// A listener to a load's progress: report(percent, user) with percent 0..100.
// Loaders call it as a function; an empty one (nullptr) listens to nothing.
struct ProgressFn {
    void (*report)(int percent, void* user) = nullptr;
    void* user = nullptr;

    constexpr ProgressFn() = default;
    constexpr ProgressFn(std::nullptr_t) {}
    constexpr ProgressFn(void (*fn)(int percent, void* user), void* context) : report(fn), user(context) {}
    explicit operator bool() const { return report != nullptr; }
    void operator()(int percent) const {
        if (report) report(percent, user);
    }
};

// The program's home directory, ending with '/': MIRVAK_HOME when set; else the
// executable's directory when it is writable; else $XDG_DATA_HOME/mirvak (or
// ~/.local/share/mirvak), created on demand. Rebuilt at each call.
std::string moduleDirectory();
// moduleDirectory() + "Mirvak.log".
std::string logPath();

}  // namespace mirvak
