/*
 * Reads a "DAT1" archive held whole in memory as a tracked image in ArchiveState: a signature, a
 * little-endian entry count, then a chain of variable-length entry records, each giving a method,
 * a size, a data offset and a name. openArchive or openArchiveBytes replaces the image.
 * extractArchiveEntry checks the signature, normalises the wanted name, walks the directory
 * through openArchiveDirectory and nextArchiveEntry, and copies the match with copyEntry into a
 * fresh tracked block that the caller then owns. A wrong signature drops the image, so every later
 * extract returns kFailed. listArchive walks the same directory to sort the names into scenes and
 * music.
 */
#include "storage/archive.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "storage/file_image.h"
#include "storage/pak1.h"

namespace mirvak {

namespace {

// Least significant byte first: {1,0,0,0} reads 1, {0,1,0,0} reads 256.
std::uint32_t readLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// Precache files are optional: a missing one is never reported.
bool isSilentName(const char* name) { return std::strstr(name, "prk") || std::strstr(name, "PRK"); }

// The old image is freed before the new one is adopted; from here the archive owns image, and
// nullptr with 0 unloads it.
void replaceImage(ArchiveState& a, std::uint8_t* image, std::int32_t length) {
    trackedFree(a.image);
    a.image = image;
    a.length = length;
}

std::span<const std::uint8_t> loadedImage(const ArchiveState& a) { return {a.image, std::size_t(a.length)}; }

enum class Lookup { kFound, kMissing, kDamaged };

// Finds the entry whose normalised name equals wanted (already normalised).
Lookup findEntry(std::span<const std::uint8_t> image, const char* wanted, ArchiveEntry& entry) {
    ArchiveDirectory dir;
    if (openArchiveDirectory(image, dir) != kOk) {
        logLine("Damaged archive directory (entryCount does not fit the file)");
        return Lookup::kDamaged;
    }
    for (;;) {
        const int rc = nextArchiveEntry(dir, entry);
        // 0 means entryCount entries were read without a match.
        if (rc == 0) return Lookup::kMissing;
        if (rc < 0) {
            logLine("Damaged archive directory (entry %u of %u)", dir.index + 1, dir.entryCount);
            return Lookup::kDamaged;
        }
        normaliseArchiveName(entry.name);
        if (std::strcmp(entry.name, wanted) == 0) return Lookup::kFound;
    }
}

// The entry's bytes in a fresh tracked block; every fault of the entry is logged.
int copyEntry(std::span<const std::uint8_t> image, const ArchiveEntry& entry, const char* name,
              std::uint8_t** data, std::int32_t* size) {
    // An unknown method and damaged data both return kNameMissing, the code of an absent entry;
    // only the log line tells them apart.
    if (entry.method != kArchiveStored && entry.method != kArchivePak1) {
        logLine("Unknown method %d of file (%s) in archive !", int(entry.method), name);
        return kNameMissing;
    }
    std::span<const std::uint8_t> area;
    if (!archiveEntryData(image, entry, area)) {
        logLine("Damaged file (%s) in archive : data outside the file", name);
        return kNameMissing;
    }
    std::int32_t length = 0;
    if (entry.method == kArchiveStored) {
        length = std::int32_t(area.size());
    } else {
        // A PAK1 entry's block is sized by pak1UnpackedSize over the packed area, not by
        // entry.size.
        length = pak1UnpackedSize(area);
        if (length <= 0) {
            // An empty entry is a valid stream; a wrong signature or a size the stream
            // could never hold is damage, not an empty file.
            if (length < 0 || area.size() < 4 || std::memcmp(area.data(), "PAK1", 4) != 0) {
                logLine("Damaged file (%s) in archive : %s", name,
                        length < 0 ? "bad unpacked size" : pak1StatusText(Pak1Status::kWrongSignature));
                return kNameMissing;
            }
        }
    }
    auto* block = static_cast<std::uint8_t*>(trackedAlloc(length));
    if (!block) {
        logLine("Not enough memory");
        return kOutOfMemory;
    }
    if (entry.method == kArchiveStored) {
        if (length > 0) std::memcpy(block, area.data(), std::size_t(length));
    } else if (const Pak1Status s = pak1Unpack(area, {block, std::size_t(length)}); s != Pak1Status::kOk) {
        trackedFree(block);
        if (s == Pak1Status::kNoMemory) {
            logLine("Not enough memory");
            return kOutOfMemory;
        }
        logLine("Damaged file (%s) in archive : %s", name, pak1StatusText(s));
        return kNameMissing;
    }
    *data = block;
    *size = length;
    return kOk;
}

}  // namespace

void normaliseArchiveName(char* name) {
    if (!name) return;
    // Drops a drive prefix and folds separators and case: "C:\Data\Foo.LWO" becomes
    // "data/foo.lwo"; the +1 moves the terminator too.
    if (name[0] != '\0' && name[1] == ':') std::memmove(name, name + 2, std::strlen(name + 2) + 1);
    for (char* c = name; *c; ++c) {
        if (*c == '\\') *c = '/';
        else if (*c >= 'A' && *c <= 'Z') *c = char(*c - 'A' + 'a');
    }
}

int openArchive(ArchiveState& archive, const char* path) {
    if (!path) return kFailed;
    logLine("Loading archive (%s)", path);
    std::FILE* f = openStdioFile(path, 0);
    if (!f) {
        logLine("Cannot open archive file (%s)", path);
        return kFailed;
    }
    const long length = stdioFileLength(f);
    if (length < 0) {  // not seekable: no length to read
        closeStdioFile(f);
        logLine("Cannot open archive file (%s)", path);
        return kFailed;
    }
    // The image length is 32-bit, so a file over INT32_MAX is reported as out of memory, like a
    // failed allocation.
    auto* image = length <= INT32_MAX ? static_cast<std::uint8_t*>(trackedAlloc(length)) : nullptr;
    if (!image) {
        closeStdioFile(f);
        return kOutOfMemory;
    }
    const std::size_t got = readStdioFile(f, image, std::size_t(length));
    closeStdioFile(f);
    replaceImage(archive, image, std::int32_t(got));  // a file that shrank while read keeps what was read
    return kOk;
}

int openArchiveBytes(ArchiveState& archive, std::span<const std::uint8_t> bytes) {
    // The same 32-bit limit as openArchive.
    if (bytes.size() > std::size_t(INT32_MAX)) return kOutOfMemory;
    auto* image = static_cast<std::uint8_t*>(trackedAlloc(std::int64_t(bytes.size())));
    if (!image) return kOutOfMemory;
    if (!bytes.empty()) std::memcpy(image, bytes.data(), bytes.size());
    replaceImage(archive, image, std::int32_t(bytes.size()));
    return kOk;
}

int closeArchive(ArchiveState& archive) {
    // Closing an archive with no image loaded returns kFailed.
    if (!archive.image) return kFailed;
    replaceImage(archive, nullptr, 0);
    return kOk;
}

int archiveIsLoaded(const ArchiveState& archive) { return archive.image ? 1 : 0; }

int extractArchiveEntry(ArchiveState& archive, const char* name, std::uint8_t** data, std::int32_t* size,
                        bool quiet) {
    if (!archive.image) return kFailed;
    if (!name || !data || !size) return kMissingArgument;
    *data = nullptr;
    *size = 0;

    const std::span<const std::uint8_t> image = loadedImage(archive);
    if (image.size() < 4 || std::memcmp(image.data(), "DAT1", 4) != 0) {
        replaceImage(archive, nullptr, 0);  // later requests go to the disk
        logLine("Wrong archive signature on archive file (%s)", name);
        return kWrongSignature;
    }

    char wanted[kArchiveNameMax + 1];
    const std::size_t nameLength = std::strlen(name);
    Lookup found = Lookup::kMissing;
    ArchiveEntry entry;
    if (nameLength <= std::size_t(kArchiveNameMax)) {  // a longer name matches no entry
        std::memcpy(wanted, name, nameLength + 1);
        normaliseArchiveName(wanted);
        found = findEntry(image, wanted, entry);
    }
    if (found != Lookup::kFound) {
        // isSilentName matches only "prk" or "PRK", so a mixed-case name such as "Prk" is still
        // logged unless quiet.
        if (!quiet && !isSilentName(name)) logLine("Missing file (%s) in archive !", name);
        return kNameMissing;
    }
    return copyEntry(image, entry, name, data, size);
}

int openArchiveDirectory(std::span<const std::uint8_t> image, ArchiveDirectory& dir) {
    dir = ArchiveDirectory{};
    if (image.size() < 4 || std::memcmp(image.data(), "DAT1", 4) != 0) return kWrongSignature;
    if (image.size() < kArchiveHeaderBytes) return kNameMissing;
    dir.image = image;
    dir.entryCount = readLe32(image.data() + 4);
    // The walk starts right after the fixed header.
    dir.next = kArchiveHeaderBytes;
    // Checked up front so that a damaged count cannot send a walk through gigabytes.
    if (dir.entryCount > (image.size() - kArchiveHeaderBytes) / kArchiveEntryMinBytes) return kNameMissing;
    return kOk;
}

int nextArchiveEntry(ArchiveDirectory& dir, ArchiveEntry& entry) {
    // Returns 1 for each entry read, 0 once entryCount entries are read, kNameMissing on damage;
    // dir.index and dir.next advance only on 1.
    if (dir.index >= dir.entryCount) return 0;
    const std::span<const std::uint8_t> image = dir.image;
    // next may already lie past the image, since the previous record's length was not checked
    // against it.
    if (dir.next > image.size() || image.size() - dir.next < kArchiveEntryFixedBytes) return kNameMissing;
    const std::uint8_t* p = image.data() + dir.next;
    entry.position = dir.next;
    entry.recordLength = readLe32(p);
    entry.method = std::int32_t(readLe32(p + 4));
    entry.size = readLe32(p + 8);
    entry.reserved = readLe32(p + 12);
    entry.dataOffset = readLe32(p + 16);
    // A record shorter than the fixed fields plus a terminator would leave dir.next where it is,
    // or inside the record's own fields.
    if (entry.recordLength < kArchiveEntryMinBytes) return kNameMissing;  // the walk would stand still

    // The name ends inside its record, inside the image and within 191 characters.
    std::size_t room = std::min<std::size_t>(entry.recordLength - kArchiveEntryFixedBytes, kArchiveNameMax + 1);
    // room is bounded by the record, by the name limit and by the bytes left in the image, so
    // memchr never reads past the image, and the copy is at most kArchiveNameMax characters plus
    // the terminator.
    room = std::min(room, image.size() - dir.next - kArchiveEntryFixedBytes);
    const auto* name = p + kArchiveEntryFixedBytes;
    const void* end = std::memchr(name, 0, room);
    if (!end) return kNameMissing;
    std::memcpy(entry.name, name, std::size_t(static_cast<const std::uint8_t*>(end) - name) + 1);

    // recordLength is only checked against the image when the walk gets there: the
    // last entry's may point anywhere.
    dir.next += entry.recordLength;
    ++dir.index;
    return 1;
}

namespace {

bool holds(const std::string& lower, const char* part) { return lower.find(part) != std::string::npos; }

}  // namespace

int listArchive(std::span<const std::uint8_t> bytes, ArchiveListing& out) {
    out = ArchiveListing{};
    ArchiveDirectory dir;
    if (const int rc = openArchiveDirectory(bytes, dir); rc != kOk) return rc;
    ArchiveEntry entry;
    int next = 0;
    while ((next = nextArchiveEntry(dir, entry)) == 1) {
        // Names are matched by substring anywhere in the lowercased name, so "lwsdata.bin" counts
        // as a scene; among the others, the last name that matches none of the four parts is kept
        // as music.
        const std::string name = entry.name;
        std::string lower = name;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        // The launcher puts each scene at the top of its list, so the show plays
        // the directory's scenes from last to first; archives are made for that order.
        if (holds(lower, "lws")) out.scenes.insert(out.scenes.begin(), name);
        else if (!holds(lower, "lwo") && !holds(lower, "tga") && !holds(lower, "jpg") && !holds(lower, "prk"))
            out.music = name;
    }
    // On damage, out keeps the scenes and music found before the bad entry, but kNameMissing is
    // returned.
    return next == 0 ? kOk : kNameMissing;
}

bool archiveEntryData(std::span<const std::uint8_t> image, const ArchiveEntry& entry,
                      std::span<const std::uint8_t>& data) {
    // A stored entry must lie wholly inside the image and fit 32 bits. A PAK1 entry gets
    // everything from dataOffset to the image's end, because its stream carries its own length; an
    // empty remainder is refused.
    if (entry.dataOffset > image.size()) return false;
    const std::size_t left = image.size() - entry.dataOffset;
    if (entry.method == kArchiveStored) {
        if (entry.size > left || entry.size > std::uint32_t(INT32_MAX)) return false;
        data = image.subspan(entry.dataOffset, entry.size);
        return true;
    }
    if (left == 0) return false;
    data = image.subspan(entry.dataOffset);
    return true;
}

}  // namespace mirvak
