// Placeholder until archives are read: no archive is ever loaded.
#include "storage/archive.h"

namespace mirvak {

int openArchive(const char*) { return -1; }
int closeArchive() { return -1; }
int archiveIsLoaded() { return 0; }
int extractArchiveEntry(const char*, std::uint8_t** data, std::int32_t* size) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    return -1;
}

}  // namespace mirvak
