#include "storage/file_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "storage/archive.h"
#include "storage/host_path.h"

namespace mirvak {

namespace {

FileLayerState gFileLayer;  // see FileLayerState: who sets what, and when

// Precache files are optional: a missing one is never reported.
bool isSilentName(const char* path) { return std::strstr(path, "prk") || std::strstr(path, "PRK"); }

void copyPath(char (&dst)[kPathMax + 1], std::string_view src) {
    const std::size_t n = std::min<std::size_t>(src.size(), kPathMax);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

void setEmpty(FileImage* image) {
    image->size = 0;
    image->data = nullptr;
}

// Directory part of path: up to and including the last separator after the first
// character, or "" when there is none.
std::string directoryPart(const char* path) {
    const std::size_t len = std::strlen(path);
    for (std::size_t i = len; i > 1; --i) {
        if (path[i - 1] == '\\' || path[i - 1] == '/') return std::string(path, i);
    }
    return {};
}

int tryArchive(const std::string& name, FileImage* image) {
    if (name.empty() || name.size() > std::size_t(kPathMax)) return kNameMissing;
    std::uint8_t* data = nullptr;
    std::int32_t size = 0;
    const int rc = extractArchiveEntry(name.c_str(), &data, &size);
    if (rc != kOk || (!data && size > 0)) return rc != kOk ? rc : kFailed;
    image->data = data;
    image->size = size;
    return kOk;
}

int loadFromArchive(FileImage* image, const char* path, const std::string& alternative) {
    if (tryArchive(path, image) == kOk) {
        copyPath(gFileLayer.lastArchiveDirectory, directoryPart(path));
        gFileLayer.lastPlace = path;
        return kOk;
    }
    for (const std::string& name : {alternative, std::string(gFileLayer.lastArchiveDirectory) + path}) {
        if (tryArchive(name, image) != kOk) continue;
        gFileLayer.lastPlace = name;
        logLine("%s found in the archive as %s", path, name.c_str());
        return kOk;
    }
    setEmpty(image);
    if (!isSilentName(path)) logLine("Error while getting %s from archive file !", path);
    return kNotInArchive;
}

std::vector<std::string> contentDirectories() {
    if (!gFileLayer.lightWavePath.empty()) return {gFileLayer.lightWavePath};
    return gFileLayer.contentFallbacks;
}

int loadFromDisk(FileImage* image, const char* path) {
    std::FILE* f = nullptr;
    const std::vector<std::string> candidates = diskCandidates(path, contentDirectories());
    std::size_t found = 0;
    for (; found < candidates.size(); ++found) {
        if ((f = openStdioFile(candidates[found].c_str(), 0))) break;
    }
    if (!f) {
        setEmpty(image);
        if (!isSilentName(path)) {
            // Files from other machines rarely sit where their names say: show every place tried.
            for (const std::string& candidate : candidates) logLine("Not found: %s", candidate.c_str());
            logLine("Error while opening %s !", path);
        }
        return kCannotOpen;
    }
    const long length = stdioFileLength(f);
    auto* data = length >= 0 && length <= INT32_MAX ? static_cast<std::uint8_t*>(trackedAlloc(length)) : nullptr;
    if (!data) {
        closeStdioFile(f);
        setEmpty(image);
        logLine("Not enough memory");
        return kOutOfMemory;
    }
    const std::size_t got = readStdioFile(f, data, std::size_t(length));
    closeStdioFile(f);
    // Where the file really is: the names may differ from it in case.
    gFileLayer.lastPlace = resolveExistingPath(candidates[found]);
    if (gFileLayer.lastPlace.empty()) gFileLayer.lastPlace = candidates[found];
    if (found > 0) logLine("%s found at %s", path, gFileLayer.lastPlace.c_str());
    image->data = data;
    image->size = std::int32_t(got);  // a file that shrank while read keeps what was read
    return kOk;
}

}  // namespace

FileLayerState& fileLayerState() { return gFileLayer; }

void setContentDirectory(const std::string& lightWavePath) { gFileLayer.lightWavePath = lightWavePath; }

void repairDrive(char* path) {
    const std::size_t len = std::strlen(path);
    if (path[0] == '\\') {
        if (len + 2 > std::size_t(kPathMax)) return;
        std::memmove(path + 2, path, len + 1);
        path[0] = 'C';
        path[1] = ':';
    } else if (len >= 2 && path[1] == ':' && path[2] != '\\') {
        if (len + 1 > std::size_t(kPathMax)) return;
        std::memmove(path + 3, path + 2, len - 1);
        path[2] = '\\';
    }
}

int loadFileImage(FileImage* image, char* path) {
    if (!image || !path) return kMissingArgument;
    path[kPathMax] = '\0';  // callers hand 192-character buffers
    repairDrive(path);
    copyPath(image->path, path);

    // The content-path alternative, in the Windows form the archive stores.
    const std::string alternative = gFileLayer.lightWavePath + "\\" + path;

    if (archiveIsLoaded()) return loadFromArchive(image, path, alternative);
    return loadFromDisk(image, path);
}

int writeFileImage(const FileImage* image) {
    if (!image) return kMissingArgument;
    std::FILE* f = openStdioFile(image->path, 1);
    if (!f) {
        logLine("Cannot write file");
        return kCannotWrite;
    }
    const std::size_t n = image->data ? std::size_t(std::max(image->size, 0)) : 0;
    const std::size_t written = writeStdioFile(f, image->data, n);
    const int closed = closeStdioFile(f);
    if (written != n || closed != 0) {  // a full disk must not pass for a written file
        logLine("Cannot write file");
        return kCannotWrite;
    }
    return kOk;
}

int releaseFileImage(FileImage* image) {
    if (!image) return kMissingArgument;
    if (!image->data) return kOk;
    trackedFree(image->data);
    image->data = nullptr;
    image->size = 0;
    return kOk;
}

std::FILE* openStdioFile(const char* path, int mode) {
    if (!path || (mode != 0 && mode != 1)) return nullptr;
    const HostPath hp = splitWindowsPath(path);
    const std::string host = hp.hadDrive ? "/" + hp.rest : hp.rest;
    if (mode == 0) {
        const std::string resolved = resolveExistingPath(host);
        if (resolved.empty()) return nullptr;
        // A directory would open on Linux and read as garbage: regular files only.
        struct stat st {};
        if (stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
        return std::fopen(resolved.c_str(), "rb");
    }
    const std::string resolved = resolveWritablePath(host);
    return resolved.empty() ? nullptr : std::fopen(resolved.c_str(), "wb");
}

int closeStdioFile(std::FILE* f) { return f ? std::fclose(f) : -1; }

std::size_t readStdioFile(std::FILE* f, void* buffer, std::size_t n) {
    return f && buffer ? std::fread(buffer, 1, n, f) : 0;
}

std::size_t writeStdioFile(std::FILE* f, const void* buffer, std::size_t n) {
    if (!f || (!buffer && n > 0)) return 0;
    return n ? std::fwrite(buffer, 1, n, f) : 0;
}

long stdioFileLength(std::FILE* f) {
    if (!f || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long length = std::ftell(f);
    if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
    return length;
}

}  // namespace mirvak
