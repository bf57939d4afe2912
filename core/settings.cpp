/*
 * Reads and writes key=value lines grouped under [section] headers. Each read rereads the whole
 * file, tracks whether it is inside a section of the wanted name and returns the first matching
 * key's value. Each write reads every line, replaces the key in the first matching section,
 * inserts it after that section's last non-blank line, or appends a new section at the end, then
 * rewrites the whole file with CRLF endings. readSetting and writeSetting map a SettingKey to its
 * name in section "GUI" of settingsPath().
 */
#include "core/settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "core/log.h"

namespace mirvak {

namespace {

constexpr const char* kSection = "GUI";
// Indexed by the SettingKey value, so the order must follow the enum's numbers.
constexpr const char* kKeyNames[] = {"LWPath", "ScenePath", "AudioPath", "Resolution", "FullScreen", "Bilinear", "Threads",
                                       "Lighting"};

// Trims spaces and tabs only; an all-blank line gives "".
std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

bool equalNoCase(std::string_view a, std::string_view b) {
    // Characters go through unsigned char before tolower, because a negative char is not a valid
    // tolower argument.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::vector<std::string> readLines(const std::string& file) {
    std::vector<std::string> lines;
    // A missing or unreadable file yields no lines, so a read returns "" and a write creates the
    // file.
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Dropping the carriage return makes CRLF and LF files parse alike.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// "[name]" → name; anything else → nullopt-like empty flag.
bool sectionName(const std::string& line, std::string& name) {
    const std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    const auto close = t.find(']');
    if (close == std::string::npos) return false;
    // Text after the first ']' is ignored: "[ GUI ] ; x" gives "GUI".
    name = trim(std::string_view(t).substr(1, close - 1));
    return true;
}

// "key=value" → key, value; comments and other lines → false.
bool keyValue(const std::string& line, std::string& key, std::string& value) {
    const std::string t = trim(line);
    // Lines starting with ';' or '#' are comments.
    if (t.empty() || t[0] == ';' || t[0] == '#') return false;
    const auto eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = trim(std::string_view(t).substr(0, eq));
    // Example: ` Threads = "4" ` gives key "Threads" and value 4, with the quote pair removed
    // below.
    value = trim(std::string_view(t).substr(eq + 1));
    // Quoted values lose one pair of matching quotes, as the profile calls do.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return true;
}

}  // namespace

const char* settingKeyName(SettingKey key) {
    const int i = static_cast<int>(key);
    return (i >= 0 && i < int(std::size(kKeyNames))) ? kKeyNames[i] : "";
}

std::string settingsPath() { return moduleDirectory() + "Mirvak.ini"; }

std::string readProfileString(const std::string& file, const std::string& section, const std::string& key) {
    bool inSection = false;
    std::string name, k, v;
    for (const std::string& line : readLines(file)) {
        if (sectionName(line, name)) {
            inSection = equalNoCase(name, section);
            continue;
        }
        // Each header resets inSection, so a later section with the same name is searched too.
        if (inSection && keyValue(line, k, v) && equalNoCase(k, key)) return v;
    }
    return {};
}

bool writeProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value) {
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) chmod(file.c_str(), st.st_mode | S_IWUSR);

    std::vector<std::string> lines = readLines(file);
    const std::string entry = key + "=" + value;
    bool inSection = false, done = false;
    // Example: "[GUI]", "A=1", "", "[X]" leaves sectionEnd at 2, so a new key lands after "A=1"
    // and before the blank line.
    std::size_t sectionEnd = 0;  // one past the last non-blank line of our section
    bool found = false;
    std::string name, k, v;
    for (std::size_t i = 0; i < lines.size() && !done; ++i) {
        if (sectionName(lines[i], name)) {
            // Only the first matching section is written to; a duplicate section further down is
            // never reached.
            if (inSection) break;  // our section ended without the key
            inSection = equalNoCase(name, section);
            if (inSection) {
                found = true;
                sectionEnd = i + 1;
            }
            continue;
        }
        if (!inSection) continue;
        if (keyValue(lines[i], k, v) && equalNoCase(k, key)) {
            lines[i] = entry;
            done = true;
        } else if (!trim(lines[i]).empty()) {
            sectionEnd = i + 1;
        }
    }
    if (!done) {
        if (found) {
            lines.insert(lines.begin() + std::ptrdiff_t(sectionEnd), entry);
        } else {
            // With no matching section, a new section and the key are appended at the end.
            lines.push_back("[" + section + "]");
            lines.push_back(entry);
        }
    }
    std::ostringstream out;
    // Every line is written back with CRLF, whatever the file used before.
    for (const std::string& line : lines) out << line << "\r\n";
    // The file is truncated and rewritten whole; a file that cannot be opened gives false and is
    // left unchanged.
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f << out.str();
    return bool(f);
}

int readSetting(SettingKey key, char (&out)[kSettingValueMax + 1]) {
    const std::string value = readSetting(key);
    // Values are cut to 191 characters, and the count copied is returned.
    const std::size_t n = std::min<std::size_t>(value.size(), kSettingValueMax);
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return int(n);
}

std::string readSetting(SettingKey key) {
    std::string value = readProfileString(settingsPath(), kSection, settingKeyName(key));
    if (value.size() > kSettingValueMax) value.resize(kSettingValueMax);
    return value;
}

int writeSetting(SettingKey key, const char* value) {
    // A null value writes nothing and reports failure.
    if (!value) return 0;
    return writeProfileString(settingsPath(), kSection, settingKeyName(key), value) ? 1 : 0;
}

}  // namespace mirvak
