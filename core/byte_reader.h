// A bounded big-endian cursor over bytes in memory, for the LWO2 readers.
//
// Every read checks what remains; a read past the end returns 0, reads nothing
// and makes the reader fail for good (sticky), so a record cut short can be
// detected once after a whole loop instead of at every field.
#pragma once

#include <cstdint>
#include <cstring>

namespace mirvak {

using Tag = std::uint32_t;

constexpr Tag makeTag(const char (&s)[5]) {
    return Tag(std::uint8_t(s[0])) << 24 | Tag(std::uint8_t(s[1])) << 16 | Tag(std::uint8_t(s[2])) << 8 |
           Tag(std::uint8_t(s[3]));
}

// The bytes an IFF chunk or sub-chunk of the given data size takes in its
// parent: an odd size is followed by one pad byte that the size does not count.
constexpr std::int64_t paddedSize(std::int64_t size) { return size + (size & 1); }

struct ByteReader {
    const std::uint8_t* data = nullptr;
    std::int64_t size = 0;
    std::int64_t pos = 0;
    bool failed = false;

    std::int64_t remaining() const { return size - pos; }
    bool atEnd() const { return pos >= size; }
    const std::uint8_t* here() const { return data + pos; }

    bool need(std::int64_t n) {
        if (failed || n < 0 || n > remaining()) {
            failed = true;
            return false;
        }
        return true;
    }
    bool skip(std::int64_t n) {
        if (!need(n)) return false;
        pos += n;
        return true;
    }
    std::uint8_t u1() { return need(1) ? data[pos++] : 0; }
    std::uint16_t u2() {
        if (!need(2)) return 0;
        const std::uint16_t v = std::uint16_t(data[pos] << 8 | data[pos + 1]);
        pos += 2;
        return v;
    }
    std::uint32_t u4() {
        if (!need(4)) return 0;
        const std::uint32_t v = std::uint32_t(data[pos]) << 24 | std::uint32_t(data[pos + 1]) << 16 |
                                std::uint32_t(data[pos + 2]) << 8 | std::uint32_t(data[pos + 3]);
        pos += 4;
        return v;
    }
    Tag id4() { return u4(); }
    float f4() {
        const std::uint32_t bits = u4();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // VX: 0xFF then a 24-bit index, or else a U2.
    std::int32_t vx() {
        if (!need(1)) return 0;
        if (data[pos] != 0xFF) return u2();
        if (!need(4)) return 0;
        const std::int32_t v = std::int32_t(data[pos + 1]) << 16 | std::int32_t(data[pos + 2]) << 8 | data[pos + 3];
        pos += 4;
        return v;
    }
    // S0: a NUL-terminated string, padded to an even length with its terminator.
    // Copies at most cap - 1 characters into out (always terminated). A string
    // that runs to the end without a terminator, or whose pad byte is missing at
    // the end, is taken as it stands: it ends where the bytes do.
    void s0(char* out, std::int64_t cap) {
        std::int64_t n = 0;
        while (pos + n < size && data[pos + n] != 0) ++n;
        if (out && cap > 0) {
            const std::int64_t copy = n < cap - 1 ? n : cap - 1;
            std::memcpy(out, data + pos, std::size_t(copy));
            out[copy] = '\0';
        }
        std::int64_t used = n + 1;          // with its terminator
        if (used & 1) ++used;               // and its pad byte
        pos += used < remaining() ? used : remaining();
    }
    // A reader over the next n bytes; this one moves past them. When fewer remain,
    // both fail and the sub-reader is empty.
    ByteReader sub(std::int64_t n) {
        ByteReader r;
        if (!need(n)) {
            r.failed = true;
            return r;
        }
        r.data = data + pos;
        r.size = n;
        pos += n;
        return r;
    }
};

}  // namespace mirvak
