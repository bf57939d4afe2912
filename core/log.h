// The log: one printf-style line at a time to "Mirvak.log" in the program's home
// directory and to whatever sinks a front end registered (the launcher's log list,
// the command line's stderr), plus the launcher's progress bar.
#pragma once

#include <cstdarg>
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

// The program's home directory, ending with '/': MIRVAK_HOME when set; else the
// executable's directory when it is writable; else $XDG_DATA_HOME/mirvak (or
// ~/.local/share/mirvak), created on demand. Rebuilt at each call.
std::string moduleDirectory();
// moduleDirectory() + "Mirvak.log".
std::string logPath();

}  // namespace mirvak
