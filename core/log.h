// The log: one printf-style line at a time to "Mirvak.log" in the program's home
// directory and to whatever sinks a front end registered (the launcher's log list,
// the command line's stderr), plus the launcher's progress bar.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mirvak {

constexpr int kLogLineMax = 191;  // characters; longer lines are cut

// How much of the log a command-line run echoes on stderr; the log file always
// gets every line.
enum class LogEcho : std::int32_t {
    kNone,      // nothing (the launcher's own list, tests)
    kErrors,    // -q: error lines only
    kProblems,  // the default: errors and warnings
    kAll,       // -v: every line
};

// What a line is, told by its wording: the system's errors begin "Error" and its
// warnings "Warning" (a few older error lines have wordings of their own).
// Everything else is plain, the places a missing file was looked for included:
// the warning or error about it says what matters, the log keeps the detail.
enum class LogLineKind : std::int32_t { kPlain, kError, kWarning };

// Front-end hooks. The launcher registers its list, repaint and progress bar here;
// a command-line run sets echo. All optional. held is set by LogHold only.
struct LogSinks {
    void (*line)(const char* text, void* user) = nullptr;      // a finished line
    void (*progress)(int percent, void* user) = nullptr;       // 0..100, already clamped
    void* user = nullptr;
    LogEcho echo = LogEcho::kNone;
    std::vector<std::string>* held = nullptr;  // while set, finished lines are kept here and go nowhere else
};

LogSinks& logSinks();

LogLineKind classifyLogLine(const char* text);
// Whether a line reaches stderr at the given echo level.
bool echoesLogLine(LogEcho echo, const char* text);

// Formats and appends a line; -2 when fmt is null (nothing logged), else 0.
int logLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int logLineV(const char* fmt, std::va_list args);
// Writes a line already formatted (cut at 191 characters) like logLine.
void logText(const char* text);

// Keeps the lines logged while it is open instead of writing them: a lookup with
// fallbacks shows the failures of its tries only when every try failed, and a
// found file leaves no error behind. Holds nest; lines not taken are dropped.
class LogHold {
public:
    LogHold();
    ~LogHold();
    LogHold(const LogHold&) = delete;
    LogHold& operator=(const LogHold&) = delete;
    // Ends the hold early and hands over what it kept, in order.
    std::vector<std::string> take();

private:
    std::vector<std::string> lines_;
    std::vector<std::string>* outer_ = nullptr;
    bool open_ = true;
};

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

// The program's home directory, ending with '/': MIRVAK_HOME when set; else,
// for a program run where it was built, the executable's directory when it is
// writable; else (always for an installed program) $XDG_DATA_HOME/mirvak (or
// ~/.local/share/mirvak), created on demand. Rebuilt at each call.
std::string moduleDirectory();
// The same for an executable in executableDir.
std::string moduleDirectoryOf(const std::string& executableDir);
// The installed program's shared files (its demo in demo/), ending with '/':
// the executable's ../share/mirvak/ when that folder exists, else "" (a
// program run where it was built). Its existence is what marks a program as
// installed.
std::string dataDirectory();
// The same for an executable in executableDir.
std::string dataDirectoryOf(const std::string& executableDir);
// moduleDirectory() + "Mirvak.log".
std::string logPath();

}  // namespace mirvak
