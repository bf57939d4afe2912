// Arbitrary bytes as the loaded archive: every lookup must fail cleanly or give
// exactly the bytes the directory promises, never read outside the image; the
// content's lookups over its names (as named, by tails, by file name, under
// another extension) must find only names the directory holds.
// Runs on single files too: fuzz_archive crash-file.
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "storage/archive.h"
#include "storage/content.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirvak;
    const std::span<const std::uint8_t> bytes(data, size);
    Content content;
    ArchiveState& archive = content.archive;
    if (openArchiveBytes(archive, bytes) != 0) return 0;

    // Look up the names the directory itself holds (found, then unpacked), and one
    // that is not there (a full walk).
    char names[4][kArchiveNameMax + 1] = {"no/such/file"};
    int count = 1;
    ArchiveDirectory dir;
    if (openArchiveDirectory(bytes, dir) == 0) {
        ArchiveEntry e;
        while (count < 4 && nextArchiveEntry(dir, e) == 1) std::memcpy(names[count++], e.name, sizeof e.name);
    }
    for (int i = 0; i < count && archiveIsLoaded(archive); ++i) {
        std::uint8_t* out = nullptr;
        std::int32_t outSize = 0;
        if (extractArchiveEntry(archive, names[i], &out, &outSize) == 0) {
            // Touch every byte so the sanitizer sees the whole block.
            std::uint32_t sum = 0;
            for (std::int32_t k = 0; k < outSize; ++k) sum += out[k];
            if (sum == 0xFFFFFFFFu) __builtin_trap();
            trackedFree(out);
        }
    }
    // The same names through the content, from a scene inside the archive, with
    // a foreign root and another extension.
    SceneLookups scene(content, count > 1 ? names[1] : "scenes/s.lws", "s.lws");
    for (int i = 0; i < count && archiveIsLoaded(archive); ++i) {
        const std::string name = std::string("Z:\\far\\") + names[i];
        const FoundFile found = findContentFile(content, FileKind::kPicture, name, names[i]);
        if (found.by == FoundBy::kMissing) continue;
        if (found.place.empty()) std::abort();
        FileImage file;
        if (readFoundFile(content, found, name, &file) == 0) releaseFileImage(&file);
    }
    closeArchive(archive);
    trackedFreeAll();
    return 0;
}
