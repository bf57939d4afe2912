// The launcher's walk of an archive directory on arbitrary bytes: every read
// must stay inside them, and every name must be a whole one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> names;
    (void)mirvak::readArchiveNames(std::span<const std::uint8_t>(data, size), names);
    for (const std::string& name : names)
        if (name.size() > std::size_t(mirvak::kLauncherPathMax) || name.find('\0') != std::string::npos) std::abort();
    // Every entry takes at least its fixed part and a terminator.
    if (names.size() > (size < 8 ? 0 : (size - 8) / 21 + 1)) std::abort();
    return 0;
}
