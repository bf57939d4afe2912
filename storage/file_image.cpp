/*
 * Reads whole files into tracked memory blocks and writes them back, over thin stdio wrappers
 * through which every disk access passes. openStdioFile turns a Windows-form path into a host path
 * (a drive letter becomes the root) and, for reading, resolves it case-insensitively and accepts
 * only regular files. readDiskFile measures the stream, allocates exactly that many bytes and
 * reads once. releaseFileImage returns the block and empties the record.
 */
#include "storage/file_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "storage/host_path.h"

namespace mirvak {

int readDiskFile(FileImage* image, const char* path) {
    if (!image || !path) return kMissingArgument;
    // The path is recorded before anything can fail, so a failed read still names the file;
    // snprintf cuts a path longer than 191 characters.
    std::snprintf(image->path, sizeof image->path, "%s", path);
    image->size = 0;
    image->data = nullptr;
    std::FILE* f = openStdioFile(path, 0);
    if (!f) return kCannotOpen;
    const long length = stdioFileLength(f);
    // A length of -1 (unmeasurable) or one beyond the int32 size field gets no block; below, -1
    // reports as cannot open, anything else as no memory.
    auto* data = length >= 0 && length <= INT32_MAX ? static_cast<std::uint8_t*>(trackedAlloc(length)) : nullptr;
    if (!data) {
        closeStdioFile(f);
        return length < 0 ? kCannotOpen : kOutOfMemory;
    }
    const std::size_t got = readStdioFile(f, data, std::size_t(length));
    closeStdioFile(f);
    image->data = data;
    image->size = std::int32_t(got);  // a file that shrank while read keeps what was read
    return kOk;
}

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
    // Both the byte count and fclose are checked because buffered data may only fail to reach the
    // disk when the stream is closed.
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
    // "C:\LW\box.lwo" opens "/LW/box.lwo"; a path without a drive keeps its form, relative unless
    // it starts with a separator.
    const std::string host = hp.hadDrive ? "/" + hp.rest : hp.rest;
    if (mode == 0) {
        const std::string resolved = resolveExistingPath(host);
        if (resolved.empty()) return nullptr;
        // A directory would open on Linux and read as garbage: regular files only.
        struct stat st {};
        if (stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
        return std::fopen(resolved.c_str(), "rb");
    }
    // For writing, only the folder is matched case-insensitively; the file name is created exactly
    // as given.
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
    // Both seeks must succeed: the stream is left at byte 0 for the following read.
    if (!f || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long length = std::ftell(f);
    if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
    return length;
}

}  // namespace mirvak
