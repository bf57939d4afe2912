#include "storage/pak1.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/bit_reader.h"
#include "core/memory.h"
#include "storage/archive_writer.h"

namespace mirvak {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A bit string written as text, most significant bit first: "0 10 11" with
// spaces for reading. bits() builds an n-bit field.
std::string bits(std::uint64_t value, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) s += char(i < 64 && ((value >> i) & 1u) ? '1' : '0');
    return s;
}

Bytes fromBits(const std::string& text) {
    Bytes out;
    int count = 0;
    std::uint8_t pending = 0;
    for (const char c : text) {
        if (c != '0' && c != '1') continue;
        pending = std::uint8_t((pending << 1) | (c == '1'));
        if (++count == 8) {
            out.push_back(pending);
            pending = 0;
            count = 0;
        }
    }
    if (count) out.push_back(std::uint8_t(pending << (8 - count)));
    return out;
}

struct TableCode {
    int value;
    int length;
    std::uint64_t code;
};

// Signature, checksum 0, unpackedSize, present bits, W and the table.
std::string streamHead(std::uint32_t unpackedSize, int width, const std::vector<TableCode>& codes,
                       const char* signature = "PAK1") {
    std::string s;
    for (int i = 0; i < 4; ++i) s += bits(std::uint8_t(signature[i]), 8);
    s += bits(0, 32) + bits(unpackedSize, 32);
    for (int v = 0; v < 256; ++v) {
        bool present = false;
        for (const TableCode& c : codes) present |= c.value == v;
        s += present ? "1" : "0";
    }
    s += bits(std::uint64_t(width), 8);
    for (const TableCode& c : codes) s += bits(std::uint64_t(c.length), width) + bits(c.code, c.length);
    return s;
}

Bytes dropLast(Bytes b, std::size_t n) {
    b.erase(b.end() - std::ptrdiff_t(std::min(n, b.size())), b.end());
    return b;
}

// A header with a table, then only one bits up to the end: as many bytes claimed
// as there are bits (so the size looks sane), but each code takes two of them.
Bytes allOnesAfter(const std::string& head) {
    std::string s = head;
    while (s.size() % 8) s += '1';
    s += "11111111";
    const std::uint32_t ones = std::uint32_t(s.size() - head.size());
    std::string withSize = s;
    const std::string sizeField = bits(ones, 32);
    withSize.replace(64, 32, sizeField);
    return fromBits(withSize);
}

const std::vector<TableCode> kThreeCodes = {{'a', 1, 0b0}, {'b', 2, 0b10}, {'c', 2, 0b11}};

// Both decoders, which must agree on status and, when they succeed, on bytes.
Pak1Status unpackBoth(const Bytes& stream, Bytes& out) {
    // An exact-size copy, so that the sanitizer catches a read one past the end.
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[stream.size()]);
    std::copy(stream.begin(), stream.end(), exact.get());
    const std::span<const std::uint8_t> in(exact.get(), stream.size());
    Bytes reference(out.size());
    const Pak1Status fast = pak1Unpack(in, out);
    const Pak1Status slow = pak1UnpackBitwise(in, reference);
    EXPECT_EQ(int(fast), int(slow));
    if (fast == Pak1Status::kOk && slow == Pak1Status::kOk) {
        EXPECT_EQ(out, reference);
    }
    return fast;
}

class Pak1 : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(memoryTracker().head, nullptr) << "decoder kept working records";
        trackedFreeAll();
    }
};

TEST(BitReader, ReadsMostSignificantBitFirstAndStopsAtTheEnd) {
    const Bytes bytes = {0b10110000, 0x12, 0x34};
    BitReader r = makeBitReader(bytes);
    EXPECT_EQ(readBit(r), 1u);
    EXPECT_EQ(readBits(r, 3), 0b011u);
    EXPECT_EQ(readBits(r, 4), 0u);
    EXPECT_EQ(readBits(r, 16), 0x1234u);  // big-endian across bytes
    EXPECT_FALSE(r.overrun);
    EXPECT_EQ(bitsRemaining(r), 0u);
    EXPECT_EQ(readBits(r, 5), 0u);
    EXPECT_TRUE(r.overrun);
    EXPECT_EQ(r.position, 24u);

    BitReader s = makeBitReader(bytes);
    seekBits(s, 4);
    EXPECT_EQ(readBits(s, 12), 0x012u);  // unaligned field over a byte boundary
    EXPECT_EQ(readBits(s, 32), 0x34000000u);  // the missing bits read as 0
    EXPECT_TRUE(s.overrun);
}

TEST_F(Pak1, ThreeCodesUnpackInOrder) {
    const Bytes stream = fromBits(streamHead(4, 2, kThreeCodes) + "0 10 11 0" + bits(0, 8));
    EXPECT_EQ(pak1UnpackedSize(stream), 4);
    Bytes out(4);
    ASSERT_EQ(unpackBoth(stream, out), Pak1Status::kOk);
    EXPECT_EQ(out, (Bytes{'a', 'b', 'c', 'a'}));
}

TEST_F(Pak1, EmptyStreamReadsNoDataBits) {
    // No data bits and no padding at all: the decoder must not want any.
    const Bytes stream = fromBits(streamHead(0, 2, kThreeCodes));
    EXPECT_EQ(pak1UnpackedSize(stream), 0);
    Bytes out;
    EXPECT_EQ(unpackBoth(stream, out), Pak1Status::kOk);
}

TEST_F(Pak1, ValuesWithoutCodesNeverAppear) {
    std::mt19937 rng(7);
    std::string data;
    for (int i = 0; i < 4000; ++i) data += char('0' + (rng() & 1));
    const Bytes stream = fromBits(streamHead(1000, 2, kThreeCodes) + data);
    Bytes out(1000);
    ASSERT_EQ(unpackBoth(stream, out), Pak1Status::kOk);
    for (const std::uint8_t b : out) EXPECT_TRUE(b == 'a' || b == 'b' || b == 'c') << int(b);
}

TEST_F(Pak1, DamagedStreamsFailCleanly) {
    const std::vector<TableCode> oneCode = {{'x', 1, 0}};
    const std::vector<TableCode> lengthZero = {{'x', 0, 0}};
    const struct {
        const char* name;
        Bytes stream;
        std::size_t outSize;
        Pak1Status expect;
    } cases[] = {
        {"wrong signature", fromBits(streamHead(1, 2, kThreeCodes, "PAK2") + "0" + bits(0, 8)), 1,
         Pak1Status::kWrongSignature},
        {"empty", {}, 0, Pak1Status::kWrongSignature},
        {"header cut", fromBits(bits('P', 8) + bits('A', 8) + bits('K', 8) + bits('1', 8) + bits(0, 40)), 0,
         Pak1Status::kTruncated},
        {"table cut", dropLast(fromBits(streamHead(1, 2, kThreeCodes)), 1), 1, Pak1Status::kTruncated},
        {"missing child", fromBits(streamHead(2, 1, oneCode) + "0 1" + bits(0, 8)), 2, Pak1Status::kMissingChild},
        // No leaf at all: not one byte can be coded, whatever bits follow.
        {"single value with length 0", fromBits(streamHead(1, 1, lengthZero) + bits(0, 16)), 1,
         Pak1Status::kSizeTooLarge},
        {"no codes at all", fromBits(streamHead(1, 0, {}) + bits(0, 16)), 1, Pak1Status::kSizeTooLarge},
        {"data ends early", allOnesAfter(streamHead(0, 2, kThreeCodes)), 0, Pak1Status::kTruncated},
        {"size beyond the stream", fromBits(streamHead(100000, 2, kThreeCodes) + bits(0, 64)), 100000,
         Pak1Status::kSizeTooLarge},
        {"size negative as int32", fromBits(streamHead(0x80000000u, 2, kThreeCodes) + bits(0, 64)), 0,
         Pak1Status::kSizeTooLarge},
        {"code longer than 255", fromBits(streamHead(1, 9, {{'x', 300, 0}}) + bits(0, 400)), 1,
         Pak1Status::kBadTable},
        {"output too small", fromBits(streamHead(4, 2, kThreeCodes) + "0 10 11 0" + bits(0, 8)), 3,
         Pak1Status::kOutputTooSmall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.outSize ? c.outSize : std::size_t(std::max(pak1UnpackedSize(c.stream), 0)));
        const Pak1Status s = unpackBoth(c.stream, out);
        EXPECT_EQ(s, c.expect) << pak1StatusText(s);
    }
}

TEST_F(Pak1, UnpackedSizeReportsWrongAndImpossibleHeaders) {
    EXPECT_EQ(pak1UnpackedSize(fromBits(streamHead(3, 2, kThreeCodes, "PAK2"))), 0);
    EXPECT_EQ(pak1UnpackedSize(Bytes{'P', 'A', 'K', '1', 0, 0}), -1);
    EXPECT_EQ(pak1UnpackedSize(dropLast(fromBits(streamHead(3, 2, kThreeCodes)), 1)), -1);  // table cut
    EXPECT_EQ(pak1UnpackedSize(fromBits(streamHead(100000, 2, kThreeCodes))), -1);
    EXPECT_EQ(pak1UnpackedSize(fromBits(streamHead(0xFFFFFFFFu, 2, kThreeCodes))), -1);
}

// The size a caller allocates by is bounded by what the bits after the table can
// code: each byte takes the shortest code's bits at least. A damaged size must
// not ask for a block several times larger than the stream could ever fill (a
// compressed entry's bytes run to the end of its archive).
TEST_F(Pak1, UnpackedSizeIsBoundedByTheShortestCode) {
    const std::vector<TableCode> threeBitCodes = {{'a', 3, 0b000}, {'b', 3, 0b001}, {'c', 4, 0b0100}};
    const std::string head = streamHead(0, 3, threeBitCodes);
    const std::string data = bits(0, 64 - (head.size() % 8)) + bits(0, 64);  // ends on a byte boundary
    const std::uint32_t room = std::uint32_t(data.size() / 3);
    for (const std::uint32_t size : {room, room + 1, std::uint32_t(data.size())}) {
        SCOPED_TRACE(size);
        std::string s = head + data;
        s.replace(64, 32, bits(size, 32));
        const Bytes stream = fromBits(s);
        const bool fits = size <= room;
        EXPECT_EQ(pak1UnpackedSize(stream), fits ? std::int32_t(size) : -1);
        Bytes out(size);
        EXPECT_EQ(unpackBoth(stream, out), fits ? Pak1Status::kOk : Pak1Status::kSizeTooLarge);
        if (fits) {
            EXPECT_EQ(out, Bytes(size, 'a'));
        }
    }
}

TEST_F(Pak1, PrefixesThatPassThroughLeavesKeepTheFirstLeaf) {
    // "0" for 'a', then "01" for 'b' walks through 'a''s leaf: the decoder stops at
    // the first leaf it meets, so every 0 gives 'a'.
    const Bytes stream = fromBits(streamHead(3, 2, {{'a', 1, 0}, {'b', 2, 1}, {'c', 1, 1}}) + "0 1 0" + bits(0, 8));
    Bytes out(3);
    ASSERT_EQ(unpackBoth(stream, out), Pak1Status::kOk);
    EXPECT_EQ(out, (Bytes{'a', 'c', 'a'}));
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = std::uint8_t(rng());
    return b;
}

// Counts 1, 1, 2, 3, 5, ...: the most lopsided Huffman tree, codes far longer
// than the decoder's lookup width.
Bytes fibonacciBytes() {
    Bytes b;
    std::uint64_t a = 1, c = 1;
    for (int v = 0; v < 24; ++v) {
        b.insert(b.end(), a, std::uint8_t(v));
        const std::uint64_t next = a + c;
        a = c;
        c = next;
    }
    std::shuffle(b.begin(), b.end(), std::mt19937(3));
    return b;
}

// Packs and unpacks with both decoders; checks the header fields on the way.
void expectRoundTrip(const char* name, const Bytes& input) {
    SCOPED_TRACE(name);
    const Bytes stream = pak1Pack(input);
    ASSERT_GE(stream.size(), kPak1HeaderBytes);
    EXPECT_EQ(pak1UnpackedSize(stream), std::int32_t(input.size()));
    std::uint32_t sum = 0;
    for (const std::uint8_t b : input) sum += b;
    BitReader r = makeBitReader(stream);
    seekBits(r, 32);
    EXPECT_EQ(readBits(r, 32), sum);  // the checksum a writer must still fill in
    Bytes out(input.size());
    ASSERT_EQ(unpackBoth(stream, out), Pak1Status::kOk);
    EXPECT_EQ(out, input);
    EXPECT_EQ(stream.back(), 0);  // padding: at least 8 zero bits at the end
}

TEST_F(Pak1, RoundTripsThroughThePacker) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[std::size_t(i)] = std::uint8_t(i);
    struct Case {
        const char* name;
        Bytes input;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", {0x42}},
        {"one distinct value", Bytes(1000, 0xEE)},
        {"all 256 values", all},
        {"two values", {0, 1, 1, 1, 0, 0, 1}},
        {"random", randomBytes(100000, 1)},
        {"lopsided counts", fibonacciBytes()},
    };
    for (const Case& c : cases) expectRoundTrip(c.name, c.input);
}

TEST_F(Pak1, RoundTripsRealObjects) {
    const std::string folder = std::string(MIRVAK_TESTDATA) + "/onthez/Objects/LWO2";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    for (const char* name : {"cube.lwo", "swingSet.lwo"}) expectRoundTrip(name, readFile(folder + "/" + name));
}

TEST_F(Pak1, EveryPrefixOfAStreamFailsCleanly) {
    const Bytes input = randomBytes(300, 5);
    Bytes text(input.begin(), input.end());
    for (auto& b : text) b = std::uint8_t('a' + b % 7);  // a skewed code with several lengths
    const Bytes stream = pak1Pack(text);
    for (std::size_t n = 0; n < stream.size(); ++n) {
        SCOPED_TRACE(n);
        const Bytes prefix(stream.begin(), stream.begin() + std::ptrdiff_t(n));
        Bytes out(text.size());
        const Pak1Status s = unpackBoth(prefix, out);
        if (s == Pak1Status::kOk) {  // only the padding may go
            EXPECT_EQ(n, stream.size() - 1);
            EXPECT_EQ(out, text);
        }
    }
}

TEST_F(Pak1, TableDecoderMatchesBitwiseOnDamagedStreams) {
    std::mt19937 rng(11);
    const Bytes inputs[] = {fibonacciBytes(), randomBytes(2000, 9), Bytes(50, 'z')};
    for (const Bytes& input : inputs) {
        const Bytes stream = pak1Pack(input);
        for (int trial = 0; trial < 400; ++trial) {
            Bytes damaged = stream;
            const int flips = 1 + int(rng() % 4);
            for (int f = 0; f < flips; ++f) {
                // Mostly in the table and the first codes, where damage changes the tree.
                const std::size_t limit = std::min<std::size_t>(damaged.size(), 400);
                damaged[4 + rng() % (limit - 4)] ^= std::uint8_t(1u << (rng() % 8));
            }
            const std::int32_t claimed = pak1UnpackedSize(damaged);
            Bytes out(std::size_t(std::max(claimed, 0)));
            unpackBoth(damaged, out);
        }
    }
}

}  // namespace
}  // namespace mirvak
