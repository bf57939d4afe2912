#include "storage/pak1.h"

#include "core/bit_reader.h"
#include "core/memory.h"

namespace mirvak {

namespace {

// One tree node. Node 0 is the root, which is never anyone's child, so a child
// index of 0 means "no child".
struct Pak1Node {
    std::int32_t child[2];
    std::uint8_t leaf;
    std::uint8_t value;
};

// One entry of the table-driven decoder: what kLookupBits bits, top bit first,
// do when walked from the root.
enum class StepKind : std::uint8_t { kLeaf, kInner, kMissing };
struct LookupEntry {
    std::int32_t target;  // kLeaf: the byte value; kInner: the node reached after all kLookupBits bits
    std::uint8_t bits;    // bits consumed: up to the leaf, up to the missing branch, or kLookupBits
    StepKind kind;
};

constexpr int kLookupBits = 10;  // 1024 entries; most codes of real data are shorter
constexpr std::uint32_t kLookupSize = 1u << kLookupBits;

// What the head of a stream says, read without allocating anything.
struct Pak1Table {
    std::uint32_t unpackedSize = 0;
    std::int32_t length[256] = {};          // code length per byte value, 0 for none
    std::size_t codePosition[256] = {};     // bit where each value's code begins
    std::int64_t nodeCount = 1;             // the root and one node per code bit, at most
    std::size_t dataPosition = 0;           // bit where the codes of the data begin
};

struct Pak1Tree {
    Pak1Node* nodes = nullptr;   // tracked block, also holding the lookup table when asked for
    LookupEntry* lookup = nullptr;
    std::uint32_t unpackedSize = 0;
    std::size_t dataPosition = 0;  // bit where the codes of the data begin
};

Pak1Status readHeader(BitReader& r, std::uint32_t& unpackedSize) {
    // Compared one at a time, stopping at the first mismatch.
    for (const char expected : {'P', 'A', 'K', '1'}) {
        if (readBits(r, 8) != std::uint8_t(expected)) return Pak1Status::kWrongSignature;
    }
    readBits(r, 32);  // checksum: not checked
    unpackedSize = readBits(r, 32);
    return r.overrun ? Pak1Status::kTruncated : Pak1Status::kOk;
}

// Reads the header and the code table, and checks the unpacked size against what
// the bits after the table can hold.
Pak1Status readTable(std::span<const std::uint8_t> stream, Pak1Table& table) {
    BitReader r = makeBitReader(stream);
    if (const Pak1Status s = readHeader(r, table.unpackedSize); s != Pak1Status::kOk) return s;

    bool present[256];
    for (bool& p : present) p = readBit(r) != 0;
    const int width = int(readBits(r, 8));
    if (r.overrun) return Pak1Status::kTruncated;

    std::int32_t shortest = 0;  // shortest code that makes a leaf; 0 when none does
    for (int v = 0; v < 256; ++v) {
        if (!present[v]) continue;
        std::int32_t l = 0;
        for (int i = 0; i < width; ++i) {
            l = (l << 1) | std::int32_t(readBit(r));
            if (l > kPak1MaxCodeLength) return r.overrun ? Pak1Status::kTruncated : Pak1Status::kBadTable;
        }
        table.length[v] = l;
        table.codePosition[v] = r.position;
        seekBits(r, r.position + std::size_t(l));
        if (r.overrun) return Pak1Status::kTruncated;
        table.nodeCount += l;
        if (l > 0 && (shortest == 0 || l < shortest)) shortest = l;
    }
    table.dataPosition = r.position;
    // Every leaf lies as deep as the code that made it, so each byte takes at least
    // the shortest code's bits. A larger claim is damage; sizing a block from it
    // would let a few bytes of stream (whose end is the archive's) ask for far more
    // memory than they could ever fill.
    const std::size_t room = shortest > 0 ? bitsRemaining(r) / std::size_t(shortest) : 0;
    if (table.unpackedSize > room || table.unpackedSize > std::uint32_t(INT32_MAX))
        return Pak1Status::kSizeTooLarge;
    return Pak1Status::kOk;
}

// Reads the table and builds the tree; the caller gives tree.nodes back.
Pak1Status buildTree(std::span<const std::uint8_t> stream, bool withLookup, Pak1Tree& tree) {
    Pak1Table table;
    if (const Pak1Status s = readTable(stream, table); s != Pak1Status::kOk) return s;
    tree.unpackedSize = table.unpackedSize;
    tree.dataPosition = table.dataPosition;

    const std::int64_t nodeBytes = table.nodeCount * std::int64_t(sizeof(Pak1Node));
    const std::int64_t lookupBytes = withLookup ? std::int64_t(kLookupSize * sizeof(LookupEntry)) : 0;
    auto* block = static_cast<std::uint8_t*>(trackedAlloc(nodeBytes + lookupBytes));
    if (!block) return Pak1Status::kNoMemory;
    tree.nodes = reinterpret_cast<Pak1Node*>(block);
    tree.lookup = withLookup ? reinterpret_cast<LookupEntry*>(block + nodeBytes) : nullptr;

    // Values in increasing order; a later code that ends on or passes through an
    // earlier leaf leaves that leaf in place, and the decoder stops at the first leaf.
    std::int32_t used = 1;
    for (int v = 0; v < 256; ++v) {
        if (table.length[v] == 0) continue;  // present with length 0: no leaf
        BitReader code = makeBitReader(stream);
        seekBits(code, table.codePosition[v]);
        std::int32_t node = 0;
        for (std::int32_t i = 0; i < table.length[v]; ++i) {
            const std::uint32_t bit = readBit(code);
            std::int32_t next = tree.nodes[node].child[bit];
            if (next == 0) {
                next = used++;
                tree.nodes[node].child[bit] = next;
            }
            node = next;
        }
        tree.nodes[node].leaf = 1;
        tree.nodes[node].value = std::uint8_t(v);
    }

    if (withLookup) {
        for (std::uint32_t pattern = 0; pattern < kLookupSize; ++pattern) {
            LookupEntry e{0, kLookupBits, StepKind::kInner};
            std::int32_t node = 0;
            for (int i = 0; i < kLookupBits; ++i) {
                node = tree.nodes[node].child[(pattern >> (kLookupBits - 1 - i)) & 1u];
                if (node == 0) {
                    e = {0, std::uint8_t(i + 1), StepKind::kMissing};
                    break;
                }
                if (tree.nodes[node].leaf) {
                    e = {tree.nodes[node].value, std::uint8_t(i + 1), StepKind::kLeaf};
                    break;
                }
            }
            if (e.kind == StepKind::kInner) e.target = node;
            tree.lookup[pattern] = e;
        }
    }
    return Pak1Status::kOk;
}

// Walks from node one bit at a time until a leaf.
inline Pak1Status walkBits(const Pak1Node* nodes, std::int32_t node, BitReader& r, std::uint8_t& value) {
    do {
        const std::uint32_t bit = readBit(r);
        if (r.overrun) return Pak1Status::kTruncated;
        node = nodes[node].child[bit];
        if (node == 0) return Pak1Status::kMissingChild;
    } while (!nodes[node].leaf);
    value = nodes[node].value;
    return Pak1Status::kOk;
}

Pak1Status decodeBitwise(const Pak1Tree& tree, std::span<const std::uint8_t> stream, std::uint8_t* out) {
    BitReader r = makeBitReader(stream);
    seekBits(r, tree.dataPosition);
    for (std::uint32_t i = 0; i < tree.unpackedSize; ++i) {
        if (const Pak1Status s = walkBits(tree.nodes, 0, r, out[i]); s != Pak1Status::kOk) return s;
    }
    return Pak1Status::kOk;
}

// The table-driven decoder's window on the stream: up to 64 bits, the next one at
// the top. Bits past the end of the stream come in as 0 but are not counted in
// available, so a step that needs them is seen to run off the end.
struct BitWindow {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t nextByte;
    std::uint64_t bits = 0;
    int available = 0;  // real bits in bits

    // Tops the window up to at least 57 bits, or to the end of the stream.
    void refill() {
        while (available <= 56 && nextByte < size) {
            bits |= std::uint64_t(data[nextByte++]) << (56 - available);
            available += 8;
        }
    }
    void drop(int n) {
        bits <<= n;
        available -= n;
    }
};

// Same results as decodeBitwise, including which failure a damaged stream gives:
// a step whose bits pass the end is "truncated" before anything else.
Pak1Status decodeTable(const Pak1Tree& tree, std::span<const std::uint8_t> stream, std::uint8_t* out) {
    BitWindow w{stream.data(), stream.size(), tree.dataPosition >> 3};
    w.refill();
    w.drop(int(tree.dataPosition & 7));  // the table may end inside a byte
    for (std::uint32_t i = 0; i < tree.unpackedSize; ++i) {
        if (w.available < kLookupBits) w.refill();  // one refill serves several codes
        const LookupEntry e = tree.lookup[w.bits >> (64 - kLookupBits)];
        if (e.bits > w.available) return Pak1Status::kTruncated;
        w.drop(e.bits);
        if (e.kind == StepKind::kLeaf) {
            out[i] = std::uint8_t(e.target);
            continue;
        }
        if (e.kind == StepKind::kMissing) return Pak1Status::kMissingChild;
        // A code longer than the table: finish it bit by bit.
        std::int32_t node = e.target;
        do {
            if (w.available == 0) w.refill();
            if (w.available == 0) return Pak1Status::kTruncated;
            node = tree.nodes[node].child[w.bits >> 63];
            w.drop(1);
            if (node == 0) return Pak1Status::kMissingChild;
        } while (!tree.nodes[node].leaf);
        out[i] = tree.nodes[node].value;
    }
    return Pak1Status::kOk;
}

Pak1Status unpack(std::span<const std::uint8_t> stream, std::span<std::uint8_t> output, bool withLookup) {
    Pak1Tree tree;
    Pak1Status s = buildTree(stream, withLookup, tree);
    if (s == Pak1Status::kOk && tree.unpackedSize > output.size()) s = Pak1Status::kOutputTooSmall;
    if (s == Pak1Status::kOk) {
        s = withLookup ? decodeTable(tree, stream, output.data()) : decodeBitwise(tree, stream, output.data());
    }
    trackedFree(tree.nodes);  // the working records go back at once, not at teardown
    return s;
}

}  // namespace

std::int32_t pak1UnpackedSize(std::span<const std::uint8_t> stream) {
    Pak1Table table;
    const Pak1Status s = readTable(stream, table);
    if (s == Pak1Status::kWrongSignature) return 0;
    return s == Pak1Status::kOk ? std::int32_t(table.unpackedSize) : -1;
}

Pak1Status pak1Unpack(std::span<const std::uint8_t> stream, std::span<std::uint8_t> output) {
    return unpack(stream, output, true);
}

Pak1Status pak1UnpackBitwise(std::span<const std::uint8_t> stream, std::span<std::uint8_t> output) {
    return unpack(stream, output, false);
}

const char* pak1StatusText(Pak1Status status) {
    switch (status) {
        case Pak1Status::kOk: return "ok";
        case Pak1Status::kWrongSignature: return "not a PAK1 stream";
        case Pak1Status::kTruncated: return "stream ends early";
        case Pak1Status::kBadTable: return "bad code table";
        case Pak1Status::kSizeTooLarge: return "unpacked size too large for the stream";
        case Pak1Status::kMissingChild: return "code leads nowhere";
        case Pak1Status::kOutputTooSmall: return "output too small";
        case Pak1Status::kNoMemory: return "not enough memory";
    }
    return "unknown";
}

}  // namespace mirvak
