// PAK1: one static Huffman code over byte values, its table at the head of the stream.
//
// Stream layout (a bit string, see core/bit_reader.h for the bit order):
//   "PAK1"                 4 bytes
//   checksum               32 bits, sum of the unpacked bytes mod 2^32 (not checked)
//   unpackedSize           32 bits
//   presentFlags           256 bits, value 0 first: 1 when the value has a code
//   lengthWidth W          8 bits
//   code table             per present value, increasing: length L in W bits, code in L bits
//   data                   the codes of unpackedSize bytes, back to back
//   padding                at least 8 zero bits, up to a byte boundary
// Reading a code from its top bit walks a binary tree from the root, 0 to the first
// child and 1 to the second; each present value sits at a leaf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mirvak {

enum class Pak1Status : std::int32_t {
    kOk = 0,
    kWrongSignature,   // the first four bytes are not "PAK1"
    kTruncated,        // header, table or data runs past the end of the stream
    kBadTable,         // a code longer than any prefix code over 256 values can be
    kSizeTooLarge,     // unpackedSize cannot fit in the bits after the table (a byte takes
                       // the shortest code's bits at least)
    kMissingChild,     // the data leads to a branch no code made
    kOutputTooSmall,   // the caller's buffer holds fewer than unpackedSize bytes
    kNoMemory,         // no tracked memory for the decoder's tree
};

constexpr std::size_t kPak1HeaderBytes = 45;  // signature to lengthWidth, byte-aligned
constexpr int kPak1MaxCodeLength = 255;       // deepest leaf of a tree with 256 leaves

// The unpacked size the stream claims: 0 when the signature is wrong; -1 when its
// header or code table is cut or bad, or when it claims more bytes than the bits
// after its table could code with its shortest code; else unpackedSize. Reads the
// table, allocates nothing: what a caller sizes a block by.
std::int32_t pak1UnpackedSize(std::span<const std::uint8_t> stream);

// Unpacks the stream into output (at least unpackedSize bytes). Nothing is read
// outside stream or written outside output; on failure output is partly written.
[[nodiscard]] Pak1Status pak1Unpack(std::span<const std::uint8_t> stream, std::span<std::uint8_t> output);
// The same, one tree step per bit: the reference that pak1Unpack must match.
[[nodiscard]] Pak1Status pak1UnpackBitwise(std::span<const std::uint8_t> stream, std::span<std::uint8_t> output);

// A few words for a log line.
const char* pak1StatusText(Pak1Status status);

}  // namespace mirvak
