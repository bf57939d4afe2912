// Files of the installed program named on the command line.
#include <filesystem>
#include <string>
#include <system_error>

#include "app/commands.h"
#include "core/log.h"

namespace mirvak::app {

std::string withInstalledFallback(const std::string& path) {
    std::error_code ec;
    if (path.empty() || path.front() == '/' || std::filesystem::exists(path, ec)) return path;
    const std::string data = dataDirectory();
    if (data.empty()) return path;
    const std::string installed = data + path;
    return std::filesystem::is_regular_file(installed, ec) ? installed : path;
}

}  // namespace mirvak::app
