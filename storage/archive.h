// MVK archives: a "DAT1" directory of entries, stored or PAK1-compressed, read
// whole into memory while playing; the file layer takes every file from it.
//
// File layout, integers 32-bit little-endian:
//   0   "DAT1"
//   4   entryCount
//   8   entryCount directory entries, back to back:
//         0  recordLength   bytes from this entry to the next (fixed part, name, terminator, padding)
//         4  method         0 stored, 1 PAK1 (pak1.h)
//         8  size           stored: bytes of data; PAK1: not read (the stream holds its size)
//        12  reserved       not read
//        16  dataOffset     where the data starts, from the start of the file
//        20  name           NUL-terminated, at most 191 characters
// Data areas are reached only through dataOffset; their order and place are free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mirvak {

constexpr int kArchiveNameMax = 191;
constexpr std::size_t kArchiveHeaderBytes = 8;
constexpr std::size_t kArchiveEntryFixedBytes = 20;
// The fixed part and a name of at least its terminator: no entry is smaller.
constexpr std::size_t kArchiveEntryMinBytes = kArchiveEntryFixedBytes + 1;

enum ArchiveMethod : std::int32_t { kArchiveStored = 0, kArchivePak1 = 1 };

// A loaded archive: part of a playback's content (storage/content.h). Set by
// openArchive, emptied by closeArchive and by a lookup that meets a wrong
// signature; valid while image is not null.
struct ArchiveState {
    std::uint8_t* image = nullptr;  // tracked block, the whole file
    std::int32_t length = 0;        // bytes in image
};

// Reads the archive whole, replacing one already loaded (which stays when this
// fails). 0; -1 cannot open; -5 no memory.
[[nodiscard]] int openArchive(ArchiveState& archive, const char* path);
// Loads an archive from bytes in memory (copied), replacing one already loaded. 0; -5 no memory.
[[nodiscard]] int openArchiveBytes(ArchiveState& archive, std::span<const std::uint8_t> bytes);
// 0; -1 when no archive is loaded.
int closeArchive(ArchiveState& archive);
// 1 when an archive image is held, else 0.
int archiveIsLoaded(const ArchiveState& archive);
// A fresh tracked block with the named entry's bytes (an empty entry gives a
// zero-length block). 0; -1 no archive; -2 missing argument; -5 no memory;
// -7 wrong signature (archive unloaded); -8 name missing ("Missing file (%s) in
// archive !" unless quiet), or entry or directory damaged.
[[nodiscard]] int extractArchiveEntry(ArchiveState& archive, const char* name, std::uint8_t** data,
                                      std::int32_t* size, bool quiet = false);

// In place: drops a drive ("E:"), turns backslashes into slashes and A-Z into a-z.
void normaliseArchiveName(char* name);

// One directory entry as it stands in the image.
struct ArchiveEntry {
    std::size_t position = 0;          // offset of the entry in the image
    std::uint32_t recordLength = 0;
    std::int32_t method = 0;
    std::uint32_t size = 0;
    std::uint32_t reserved = 0;
    std::uint32_t dataOffset = 0;
    char name[kArchiveNameMax + 1] = {};  // as stored, not normalised
};

// A walk over the directory of an archive image, checked against the image.
struct ArchiveDirectory {
    std::span<const std::uint8_t> image;
    std::uint32_t entryCount = 0;
    std::uint32_t index = 0;     // entries read so far
    std::size_t next = 0;        // offset of the next entry
};

// Starts a walk. 0; -7 not "DAT1"; -8 header cut short or entryCount larger than
// the image can hold.
[[nodiscard]] int openArchiveDirectory(std::span<const std::uint8_t> image, ArchiveDirectory& dir);
// The next entry: 1 read; 0 all entryCount entries read; -8 the entry does not lie
// inside the image, its recordLength is too short or its name has no terminator
// (the walk cannot go on).
[[nodiscard]] int nextArchiveEntry(ArchiveDirectory& dir, ArchiveEntry& entry);
// The entry's data area inside the image: stored entries exactly, PAK1 entries
// from dataOffset to the end of the image. false when it does not lie inside.
bool archiveEntryData(std::span<const std::uint8_t> image, const ArchiveEntry& entry,
                      std::span<const std::uint8_t>& data);

// The playlist an archive offers, read from its directory (the walk above)
// without loading it as the archive: the scenes are the names holding "lws" in
// any case, the music is any other name that is not an object, picture or
// precache ("lwo", "tga", "jpg", "prk"); the last such name wins.
struct ArchiveListing {
    std::vector<std::string> scenes;  // in play order: the directory's last scene first
    std::string music;                // empty when the archive holds none
};

// 0 the whole directory listed; -7 not "DAT1"; -8 the directory is damaged
// (out holds the entries before the damage).
[[nodiscard]] int listArchive(std::span<const std::uint8_t> bytes, ArchiveListing& out);

}  // namespace mirvak
