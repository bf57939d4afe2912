// The listing of an archive's directory (the launcher's Add, mirvak play) on
// arbitrary bytes: every read must stay inside them, and every name must be a
// whole one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "storage/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mirvak::ArchiveListing out;
    (void)mirvak::listArchive(std::span<const std::uint8_t>(data, size), out);
    auto whole = [](const std::string& name) {
        return name.size() <= std::size_t(mirvak::kArchiveNameMax) && name.find('\0') == std::string::npos;
    };
    for (const std::string& name : out.scenes)
        if (!whole(name)) std::abort();
    if (!whole(out.music)) std::abort();
    // Every entry takes at least its fixed part and a terminator.
    if (out.scenes.size() > (size < 8 ? 0 : (size - 8) / mirvak::kArchiveEntryMinBytes)) std::abort();
    return 0;
}
