// MVK archives: a "DAT1" directory of entries, stored or PAK1-compressed, read
// whole into memory while playing; the file layer takes every file from it.
#pragma once

#include <cstdint>

namespace mirvak {

// Reads the archive whole. 0; -1 cannot open; -5 no memory.
[[nodiscard]] int openArchive(const char* path);
// 0; -1 when no archive is loaded.
int closeArchive();
// 1 when an archive image is held, else 0.
int archiveIsLoaded();
// A fresh tracked block with the named entry's bytes.
// 0; -1 no archive; -7 wrong signature (archive unloaded); -8 name missing.
[[nodiscard]] int extractArchiveEntry(const char* name, std::uint8_t** data, std::int32_t* size);

}  // namespace mirvak
