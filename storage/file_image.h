// Whole files in memory.
//
// Every file the player reads is read whole into a FileImage and parsed from
// memory; snapshots are written whole. Where a named file is looked for (the
// archive, the disk, the content directory, the fallbacks for names from other
// machines) is the content's business (storage/content.h); this is the record
// and the few operations on plain files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "core/status.h"

namespace mirvak {

constexpr int kPathMax = 191;  // characters in every path field, plus a terminator

struct FileImage {
    char path[kPathMax + 1] = {};   // as requested, after the drive repairs
    std::int32_t size = 0;          // bytes in data; 0 when nothing is held
    std::uint8_t* data = nullptr;   // tracked block, exactly size bytes; null when nothing is held

    std::span<const std::uint8_t> bytes() const { return {data, data ? std::size_t(size) : 0}; }
};

// Reads a file on disk whole (the path mapped to this host, case-insensitively),
// without any lookup: for tools that read a file the user named, such as an
// archive before it is opened. 0; -2; -3 cannot be read; -5 no memory. Logs nothing.
[[nodiscard]] int readDiskFile(FileImage* image, const char* path);
// Creates or truncates image->path and writes size bytes. 0; -2; -4 cannot write.
[[nodiscard]] int writeFileImage(const FileImage* image);
// Gives data back and empties the record; 0, or -2 for a null image.
int releaseFileImage(FileImage* image);

// The drive repairs of a requested path, in place: "\x" → "C:\x", "E:x" → "E:\x".
// A repair that would not fit 191 characters leaves the path as it is.
void repairDrive(char* path);

// Buffered streams, the one place that touches files on disk: the Windows-form
// path is mapped to the host (see host_path.h). mode 0 = read, 1 = write; any
// other mode gives no stream.
std::FILE* openStdioFile(const char* path, int mode);
int closeStdioFile(std::FILE* f);
std::size_t readStdioFile(std::FILE* f, void* buffer, std::size_t n);
std::size_t writeStdioFile(std::FILE* f, const void* buffer, std::size_t n);
// Length of the stream, which is left at its start; -1 when it cannot be measured.
long stdioFileLength(std::FILE* f);

}  // namespace mirvak
