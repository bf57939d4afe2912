// Making MVK archives and PAK1 streams: the packer behind "mirvak pack", and the
// fixtures of the archive tests. Plain heap vectors: this is a tool, not playback.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mirvak {

// A file to put into an archive. name is the path inside it as the player will
// request it, with backslashes ("Objects\\box.lwo"), at most 191 characters.
struct ArchiveInput {
    std::string name;
    std::span<const std::uint8_t> bytes;
};

// What became of one input.
struct PackedEntry {
    std::string name;
    std::int32_t method = 0;        // kArchiveStored or kArchivePak1
    std::uint32_t size = 0;         // bytes of the file
    std::uint32_t packedSize = 0;   // bytes of its data area
};

// A PAK1 stream of input: a Huffman code from the byte counts (a value's code is
// its path from the root, 0 to the first child), W the longest code length. A
// single distinct value gets the code "0" so that it still has a leaf. Inputs over
// 2^31 - 1 bytes give an empty vector.
std::vector<std::uint8_t> pak1Pack(std::span<const std::uint8_t> input);

// A "DAT1" archive of inputs, in order. Each entry is PAK1-compressed when that is
// smaller and storeOnly is false, else stored; empty entries are stored. In the
// directory, size holds the bytes of the data area for both methods. Returns 0, or
// -1 with error set: a name empty, too long or found twice (after the player's
// name normalisation), or an archive over 2^31 - 1 bytes.
[[nodiscard]] int buildArchive(std::span<const ArchiveInput> inputs, bool storeOnly, std::vector<std::uint8_t>& out,
                               std::vector<PackedEntry>* report, std::string* error);

}  // namespace mirvak
