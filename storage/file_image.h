// Whole files in memory, from the loaded archive or from disk.
//
// Every file the player reads is read whole into a FileImage and parsed from
// memory; snapshots are written whole. With an archive loaded only the archive
// is consulted; otherwise the disk, under the requested name and then under the
// LightWave content directory (handed over when a playback starts), or, without
// one, under the fallbacks a loader gave.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "core/status.h"
#include "storage/archive.h"

namespace mirvak {

constexpr int kPathMax = 191;  // characters in every path field, plus a terminator

struct FileImage {
    char path[kPathMax + 1] = {};   // as requested, after the drive repairs
    std::int32_t size = 0;          // bytes in data; 0 when nothing is held
    std::uint8_t* data = nullptr;   // tracked block, exactly size bytes; null when nothing is held

    std::span<const std::uint8_t> bytes() const { return {data, data ? std::size_t(size) : 0}; }
};

// The storage layer's process-wide state, all of it (file_image.cpp holds the
// one instance). The content directory is handed over when a playback starts
// (setContentDirectory) and by tools before they load; the archive by
// openArchive, until closeArchive at teardown.
struct FileLayerState {
    ArchiveState archive;
    // Directory part (with its separator) of the last file found in the archive
    // under exactly its requested name; used as a third archive lookup. Never cleared.
    char lastArchiveDirectory[kPathMax + 1] = {};
    // The LightWave content directory ("" = none): tried after the requested
    // name on disk, and put before it as the archive's alternative name.
    std::string lightWavePath;
    // Directories tried when there is no content directory; set by loaders (the
    // scene's directory and its ancestors while it loads) and by tools.
    std::vector<std::string> contentFallbacks;
    // Where the last file loadFileImage found was: its path on disk, or its
    // entry name in the archive. Kept for messages; "" before the first.
    std::string lastPlace;
};

FileLayerState& fileLayerState();
// The content directory every later lookup uses (the LWPath setting or --lwpath).
void setContentDirectory(const std::string& lightWavePath);

// Fills image with the file named by path; may rewrite path in place (drive repairs).
// 0; -2 missing argument; -3 not found on disk; -5 no memory; -6 not in the archive.
// A file found only under a fallback name logs one plain line saying where; the
// places tried and the error are logged only when every place failed.
[[nodiscard]] int loadFileImage(FileImage* image, char* path);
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
