// The playlist an archive offers, read from its "DAT1" directory without loading
// it as the archive: the scenes (names holding "lws") and the music (any other
// name that is not an object, picture or precache; the last one wins).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mirvak::app {

struct ArchiveListing {
    std::vector<std::string> scenes;  // in play order: the directory's last scene first
    std::string music;                // empty when the archive holds none
};

// 0; -7 not a "DAT1" file; -1 a directory that runs past the file's end or has an
// entry shorter than its fixed fields (nothing is listed then).
[[nodiscard]] int listArchive(std::span<const std::uint8_t> bytes, ArchiveListing& out);

}  // namespace mirvak::app
