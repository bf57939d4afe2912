// The launcher's settings: "Mirvak.ini" in the home directory, section "GUI".
// Read and written one key at a time, like the Windows private-profile calls:
// section and key names match case-insensitively; other sections, keys and
// comments survive a write; CRLF and LF files both read.
#pragma once

#include <string>

namespace mirvak {

// Threads: how many threads draw each frame; 0, missing or not a number means
// one per core.
enum class SettingKey : int {
    LWPath = 0, ScenePath = 1, AudioPath = 2, Resolution = 3, FullScreen = 4, Bilinear = 5, Threads = 6, Lighting = 7
};

constexpr int kSettingValueMax = 191;  // characters; longer values are cut when read

const char* settingKeyName(SettingKey key);
// moduleDirectory() + "Mirvak.ini".
std::string settingsPath();

// Copies the value (or "" when the file or key is missing) into out, cut to 191
// characters; returns the number of characters copied.
int readSetting(SettingKey key, char (&out)[kSettingValueMax + 1]);
std::string readSetting(SettingKey key);
// Creates file, section or key as needed (a read-only file is made writable
// first). Non-zero on success.
int writeSetting(SettingKey key, const char* value);

// The same two operations on any file and section, for tests and tools.
std::string readProfileString(const std::string& file, const std::string& section, const std::string& key);
bool writeProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value);

}  // namespace mirvak
