// The archive directory walk of mirvak play over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "app/archive_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mirvak::app::ArchiveListing out;
    (void)mirvak::app::listArchive({data, size}, out);
    return 0;
}
