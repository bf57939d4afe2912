// Bit strings read most significant bit first: PAK1 streams and precache files.
//
// Bits are taken from the bytes in order and, within each byte, from the bit of
// value 128 down to the bit of value 1; an n-bit field is read with its most
// significant bit first, so multi-byte fields come out big-endian. Each user
// keeps its own BitReader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mirvak {

struct BitReader {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;          // bytes in data
    std::size_t position = 0;      // next bit, counted from the first byte's top bit; never above size * 8
    bool overrun = false;          // sticky: a read wanted bits past the end (those bits read as 0)
};

inline BitReader makeBitReader(std::span<const std::uint8_t> bytes) { return {bytes.data(), bytes.size(), 0, false}; }

inline std::size_t bitsRemaining(const BitReader& r) { return r.size * 8 - r.position; }

// One bit, 0 or 1; 0 and the overrun mark past the end.
inline std::uint32_t readBit(BitReader& r) {
    if (r.position >= r.size * 8) {
        r.overrun = true;
        return 0;
    }
    const std::uint32_t bit = (r.data[r.position >> 3] >> (7 - (r.position & 7))) & 1u;
    ++r.position;
    return bit;
}

// An n-bit field, 0 <= n <= 32, most significant bit first. Bits past the end
// read as 0 and set the overrun mark; the position stops at the end.
inline std::uint32_t readBits(BitReader& r, int n) {
    std::uint32_t value = 0;
    // Whole bytes when aligned: headers are byte-aligned and this keeps them cheap.
    while (n >= 8 && (r.position & 7) == 0 && r.position < r.size * 8) {
        value = (value << 8) | r.data[r.position >> 3];
        r.position += 8;
        n -= 8;
    }
    for (; n > 0; --n) value = (value << 1) | readBit(r);
    return value;
}

// Moves to bit position; past the end it stops there and sets the overrun mark.
inline void seekBits(BitReader& r, std::size_t position) {
    if (position > r.size * 8) {
        r.position = r.size * 8;
        r.overrun = true;
        return;
    }
    r.position = position;
}

}  // namespace mirvak
