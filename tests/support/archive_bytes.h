// A tiny writer of the archive layout for tests: "DAT1", entryCount, then one
// entry per name (recordLength, method, size, reserved, dataOffset, name, NUL,
// padding to four bytes), each stored entry's data after the directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirvak::test {

struct ArchiveFile {
    std::string name;
    std::string data;
};

inline void putLe32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

inline std::uint32_t recordLengthOf(const std::string& name) {
    return std::uint32_t((20 + name.size() + 1 + 3) & ~std::size_t(3));
}

inline std::string archiveBytes(const std::vector<ArchiveFile>& files) {
    std::size_t directoryEnd = 8;
    for (const ArchiveFile& f : files) directoryEnd += recordLengthOf(f.name);
    std::string out = "DAT1";
    putLe32(out, std::uint32_t(files.size()));
    std::size_t dataAt = directoryEnd;
    for (const ArchiveFile& f : files) {
        const std::uint32_t length = recordLengthOf(f.name);
        putLe32(out, length);
        putLe32(out, 0);  // stored
        putLe32(out, std::uint32_t(f.data.size()));
        putLe32(out, 0);
        putLe32(out, std::uint32_t(dataAt));
        out += f.name;
        out.append(length - 20 - f.name.size(), '\0');
        dataAt += f.data.size();
    }
    for (const ArchiveFile& f : files) out += f.data;
    return out;
}

inline std::vector<std::uint8_t> asBytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace mirvak::test
