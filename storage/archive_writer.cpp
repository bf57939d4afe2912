/*
 * Builds PAK1 streams and "DAT1" archives in heap vectors. pak1Pack counts the input's bytes, gets
 * Huffman codes from buildCodes, then uses BitWriter to write, most significant bit first, the
 * signature, the 32-bit wrapping sum of the bytes, the length, a 256-bit map of present values,
 * the longest code length, each present value's length and code, and the data's codes.
 * buildArchive first checks every name and sizes a zero-filled directory. It then fills each entry
 * in turn and appends the entry's data area, so every dataOffset is the output's length at that
 * moment.
 */
#include "storage/archive_writer.h"

#include <algorithm>
#include <cstring>
#include <queue>

#include "core/status.h"
#include "storage/archive.h"
#include "storage/pak1.h"

namespace mirvak {

namespace {

// Bits appended most significant bit first, the order core/bit_reader.h reads.
struct BitWriter {
    std::vector<std::uint8_t>& out;
    std::uint32_t pending = 0;  // bits not yet in a byte, in the low `count` bits
    int count = 0;

    // Appends the low n bits of value, highest first; put(5, 3) appends 1, 0, 1, and each eighth
    // bit flushes a byte.
    void put(std::uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            pending = (pending << 1) | std::uint32_t((value >> i) & 1u);
            if (++count == 8) {
                out.push_back(std::uint8_t(pending));
                pending = 0;
                count = 0;
            }
        }
    }
    // At least 8 zero bits after the last code, ending on a byte boundary.
    void finish() {
        // The 8 bits leave count where it was, so the padding that follows completes the final
        // byte; with 3 pending bits, 5 more are added.
        put(0, 8);
        if (count) put(0, 8 - count);
    }
};

struct Code {
    std::uint64_t bits = 0;
    int length = 0;
};

// Huffman code lengths and codes from the counts. Ties are broken by creation
// order, so the same input always gives the same stream.
void buildCodes(const std::uint64_t (&counts)[256], Code (&codes)[256]) {
    struct Node {
        std::uint64_t count;
        int child[2];  // -1 for a leaf
        int value;
    };
    std::vector<Node> nodes;
    using Item = std::pair<std::uint64_t, int>;  // (count, node), smallest first
    // A min-heap on (count, node index): equal counts pop the earlier-created node first.
    std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
    for (int v = 0; v < 256; ++v) {
        if (counts[v] == 0) continue;
        nodes.push_back({counts[v], {-1, -1}, v});
        heap.push({counts[v], int(nodes.size()) - 1});
    }
    // Empty input leaves every code at length 0, so no value is marked present.
    if (nodes.empty()) return;
    if (nodes.size() == 1) {  // one value: code "0", never the length 0 that would leave it no leaf
        codes[nodes[0].value] = {0, 1};
        return;
    }
    while (heap.size() > 1) {
        const Item a = heap.top();
        heap.pop();
        const Item b = heap.top();
        heap.pop();
        // The first popped, smaller item becomes child 0, the bit 0 side.
        nodes.push_back({a.first + b.first, {a.second, b.second}, -1});
        heap.push({a.first + b.first, int(nodes.size()) - 1});
    }
    // Inputs below 2^31 bytes keep the tree under 46 levels, well inside 64 bits.
    struct Step {
        int node;
        Code code;
    };
    // Walks down from the root with an explicit stack, appending 0 or 1 per level. For "aab", b
    // (count 1) pops first and gets "0", and a gets "1".
    std::vector<Step> stack{{heap.top().second, {}}};
    while (!stack.empty()) {
        const Step s = stack.back();
        stack.pop_back();
        const Node& n = nodes[std::size_t(s.node)];
        if (n.child[0] < 0) {
            codes[n.value] = s.code;
            continue;
        }
        for (int bit = 0; bit < 2; ++bit)
            stack.push_back({n.child[bit], {(s.code.bits << 1) | std::uint64_t(bit), s.code.length + 1}});
    }
}

void putLe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    // Overwrites bytes already in out; it never grows the vector.
    for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> pak1Pack(std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> out;
    // Callers see the empty result as "do not compress", since a real stream is never empty.
    if (input.size() > std::size_t(INT32_MAX)) return out;
    std::uint64_t counts[256] = {};
    std::uint32_t checksum = 0;
    for (const std::uint8_t b : input) {
        ++counts[b];
        checksum += b;
    }
    Code codes[256];
    buildCodes(counts, codes);
    int width = 0;
    // Codes of length 0 (absent values) do not raise the width, which is written in 8 bits.
    for (const Code& c : codes) width = std::max(width, c.length);

    out.reserve(kPak1HeaderBytes + 256 * 8 + input.size());  // Huffman averages 8 bits a byte at most
    BitWriter w{out};
    for (const char c : {'P', 'A', 'K', '1'}) w.put(std::uint8_t(c), 8);
    w.put(checksum, 32);
    w.put(input.size(), 32);
    for (const Code& c : codes) w.put(c.length > 0 ? 1 : 0, 1);
    w.put(std::uint64_t(width), 8);
    for (const Code& c : codes) {
        if (c.length == 0) continue;
        // Each length takes exactly width bits; for "aab", width is 1, giving 'a' as length 1,
        // code 1 and 'b' as length 1, code 0.
        w.put(std::uint64_t(c.length), width);
        w.put(c.bits, c.length);
    }
    for (const std::uint8_t b : input) w.put(codes[b].bits, codes[b].length);
    w.finish();
    return out;
}

int buildArchive(std::span<const ArchiveInput> inputs, bool storeOnly, std::vector<std::uint8_t>& out,
                 std::vector<PackedEntry>* report, std::string* error) {
    // Clears out so that a failed build never leaves a partial archive behind.
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        out.clear();
        return int(kFailed);
    };
    // Names as the player compares them, to refuse one that could never be found.
    std::vector<std::string> seen;
    std::size_t directoryBytes = kArchiveHeaderBytes;
    for (const ArchiveInput& in : inputs) {
        if (in.name.empty() || in.name.size() > std::size_t(kArchiveNameMax) ||
            in.name.find('\0') != std::string::npos)
            return fail("bad name '" + in.name + "' (1 to 191 characters)");
        char normal[kArchiveNameMax + 1];
        std::memcpy(normal, in.name.c_str(), in.name.size() + 1);
        normaliseArchiveName(normal);
        // Compares normalised forms, so "A\\b.tga" and "a/B.TGA" count as the same name.
        if (std::find(seen.begin(), seen.end(), normal) != seen.end())
            return fail("name '" + in.name + "' given twice");
        seen.emplace_back(normal);
        // Fixed part, name and terminator, rounded up to a multiple of 4; a 10-character name
        // gives 31, then 32.
        directoryBytes += (kArchiveEntryFixedBytes + in.name.size() + 1 + 3) & ~std::size_t(3);
    }

    // Zero-filling supplies each name's terminator and padding, and the reserved field.
    out.assign(directoryBytes, 0);
    std::memcpy(out.data(), "DAT1", 4);
    putLe32(out, 4, std::uint32_t(inputs.size()));
    if (report) report->clear();
    std::size_t entryAt = kArchiveHeaderBytes;
    for (const ArchiveInput& in : inputs) {
        if (in.bytes.size() > std::size_t(INT32_MAX)) return fail("file '" + in.name + "' too large");
        std::vector<std::uint8_t> packed;
        if (!storeOnly && !in.bytes.empty()) packed = pak1Pack(in.bytes);
        // Packing is kept only when strictly smaller; an input that does not shrink is stored.
        const bool compress = !packed.empty() && packed.size() < in.bytes.size();
        const std::span<const std::uint8_t> area = compress ? std::span<const std::uint8_t>(packed) : in.bytes;
        // Checked before the data is appended, so every offset and size fits in 32 bits.
        if (out.size() + area.size() > std::size_t(INT32_MAX)) return fail("archive over 2 GB");

        const std::size_t recordLength = (kArchiveEntryFixedBytes + in.name.size() + 1 + 3) & ~std::size_t(3);
        putLe32(out, entryAt, std::uint32_t(recordLength));
        putLe32(out, entryAt + 4, std::uint32_t(compress ? kArchivePak1 : kArchiveStored));
        putLe32(out, entryAt + 8, std::uint32_t(area.size()));
        putLe32(out, entryAt + 12, 0);
        // Taken before the insert below, so it points at the first byte of this entry's data area.
        putLe32(out, entryAt + 16, std::uint32_t(out.size()));
        std::memcpy(out.data() + entryAt + kArchiveEntryFixedBytes, in.name.data(), in.name.size());
        entryAt += recordLength;
        out.insert(out.end(), area.begin(), area.end());
        if (report)
            report->push_back({in.name, compress ? kArchivePak1 : kArchiveStored, std::uint32_t(in.bytes.size()),
                               std::uint32_t(area.size())});
    }
    return kOk;
}

}  // namespace mirvak
