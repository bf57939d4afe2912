/*
 * Maps Windows-form paths onto a case-sensitive host file system. splitWindowsPath drops a drive
 * letter and turns backslashes into '/'. resolveExistingPath tries the path as written and, on a
 * miss, walks it component by component, replacing each missing one with a directory entry of the
 * same name in any case; resolveWritablePath does this for the folder only. diskCandidates lists
 * the places a name is tried: itself, then under each content directory.
 */
#include "storage/host_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace mirvak {

namespace {

constexpr std::size_t kPathMax = 191;

bool exists(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The entry of dir whose name matches name case-insensitively, or "".
std::string matchInDirectory(const std::string& dir, std::string_view name) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = readdir(d)) {
        // When several entries differ only in case, the first in readdir order wins.
        if (equalNoCase(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

std::string joinPath(const std::string& dir, std::string_view rest) {
    if (dir.empty()) return std::string(rest);
    std::string out = dir;
    if (out.back() != '/') out += '/';
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    out += rest;
    return out;
}

// Resolves every component of hostPath except, when keepLast, the last one.
std::string resolveComponents(std::string_view hostPath, bool keepLast) {
    std::string out;
    std::size_t pos = 0;
    if (!hostPath.empty() && hostPath.front() == '/') {
        out = "/";
        pos = 1;
    }
    while (pos <= hostPath.size()) {
        std::size_t slash = hostPath.find('/', pos);
        if (slash == std::string_view::npos) slash = hostPath.size();
        const std::string_view part = hostPath.substr(pos, slash - pos);
        const bool last = slash == hostPath.size();
        pos = slash + 1;
        // Empty parts and "." are skipped, so "a//./b" resolves like "a/b".
        if (part.empty() || part == ".") {
            if (last) break;
            continue;
        }
        std::string candidate = out + std::string(part);
        // A component is scanned for only when it does not exist as written; ".." is never matched
        // by case, and any unmatched component makes the whole result "".
        if (!(last && keepLast) && !exists(candidate)) {
            if (part == "..") return {};
            std::string match = matchInDirectory(out.empty() ? "." : out, part);
            if (match.empty()) return {};
            candidate = out + match;
        }
        out = candidate;
        if (!last) out += '/';
        else break;
    }
    return out;
}

}  // namespace

HostPath splitWindowsPath(std::string_view path) {
    HostPath result;
    // Only a letter before ':' is a drive: "Z:Dev/box.lwo" loses "Z:", while "Macintosh HD:Users"
    // is kept whole.
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        result.hadDrive = true;
        path.remove_prefix(2);
    }
    result.rest.assign(path);
    std::replace(result.rest.begin(), result.rest.end(), '\\', '/');
    if (result.hadDrive) {
        while (!result.rest.empty() && result.rest.front() == '/') result.rest.erase(0, 1);
    }
    return result;
}

std::string resolveExistingPath(std::string_view hostPath) {
    if (hostPath.empty()) return {};
    const std::string exact(hostPath);
    // Trying the exact path first means directories are read only on a miss.
    if (exists(exact)) return exact;
    return resolveComponents(hostPath, false);
}

std::string resolveWritablePath(std::string_view hostPath) {
    if (hostPath.empty()) return {};
    const auto slash = hostPath.rfind('/');
    // A bare file name is used as given, relative to the current directory.
    if (slash == std::string_view::npos) return std::string(hostPath);
    const std::string dir = slash == 0 ? "/" : resolveExistingPath(hostPath.substr(0, slash));
    if (dir.empty()) return {};
    return joinPath(dir, hostPath.substr(slash + 1));
}

std::vector<std::string> diskCandidates(std::string_view path, const std::vector<std::string>& contentDirs) {
    std::vector<std::string> out;
    auto add = [&](std::string c) {
        // Candidates over 191 characters cannot fit a path field; repeats are dropped, keeping
        // first-seen order.
        if (c.empty() || c.size() > kPathMax) return;
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(std::move(c));
    };
    const HostPath hp = splitWindowsPath(path);
    if (hp.hadDrive) add("/" + hp.rest);
    else add(hp.rest);
    for (const std::string& dir : contentDirs) {
        if (dir.empty()) continue;
        const HostPath d = splitWindowsPath(dir);
        const std::string base = d.hadDrive ? "/" + d.rest : d.rest;
        // Example: path "Objects\box.lwo" with contentDirs {"D:\Content"} gives "Objects/box.lwo",
        // then "/Content/Objects/box.lwo".
        add(joinPath(base, hp.rest));
    }
    return out;
}

}  // namespace mirvak
