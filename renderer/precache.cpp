/*
 * Reads the visibility precache: derives the file name from the scene path, then positions a bit
 * reader at one frame's record by way of the file's table. After that it hands out bits one or
 * several at a time. Any failed seek leaves the reader inactive, and precacheBit then answers 1.
 */
#include "renderer/precache.h"

#include <cstring>

#include "core/status.h"

namespace mirvak {

namespace {

constexpr std::size_t kTableStart = 96;  // bits: signature, frameSpan, frameStep

}  // namespace

bool precachePath(const char* scenePath, char (&out)[192]) {
    out[0] = '\0';
    if (!scenePath) return false;
    const std::size_t len = std::strlen(scenePath);
    // Three characters must exist to replace, and the path with its terminator must fit: 191
    // characters fit, 192 do not.
    if (len < 3 || len >= sizeof out) return false;
    std::memcpy(out, scenePath, len + 1);
    std::memcpy(out + len - 3, "PRK", 3);
    return true;
}

void seekPrecacheFrame(PrecacheReader& r, std::span<const std::uint8_t> bytes, float fraction) {
    r.bits = makeBitReader(bytes);
    // Cleared first, so every early return below leaves an inactive reader with entry -1.
    r.active = false;
    r.entry = -1;
    seekBits(r.bits, 32);  // the signature is not checked
    const std::uint32_t span = readBits(r.bits, 32);
    const std::uint32_t step = readBits(r.bits, 32);
    if (r.bits.overrun || step == 0) return;
    // Example: span 1000, step 10 gives 100 entries; fraction 0.25 picks entry 25, whose position
    // is read at bit 96 + 32 × 25 = 896.
    const std::uint32_t entries = span / step;
    const double product = double(entries) * double(fraction);
    if (!(product >= 0.0) || product >= double(entries)) return;  // NaN, negative or past the table
    const auto k = std::int64_t(product);
    seekBits(r.bits, kTableStart + 32u * std::size_t(k));
    const std::uint32_t position = readBits(r.bits, 32);
    if (r.bits.overrun || position >= r.bits.size * 8) return;
    seekBits(r.bits, position);
    r.active = true;
    r.entry = k;
}

std::uint32_t readPrecacheBits(PrecacheReader& r, int n) {
    // Reads whether or not the reader is active; only a reader without data returns 0 unread.
    if (!r.bits.data) return 0;
    if (n < 0) n = 0;
    if (n > 32) n = 32;
    const std::uint32_t value = readBits(r.bits, n);
    if (r.bits.overrun) r.active = false;
    return value;
}

std::uint32_t precacheBit(PrecacheReader& r) {
    if (!r.active) return 1;
    const std::uint32_t bit = readPrecacheBits(r, 1);
    // A read past the end clears active inside readPrecacheBits, so that bit also answers 1.
    return r.active ? bit : 1;
}

int setPrecacheRecording(int enabled, int, int, int, int, int) { return enabled == 0 ? kOk : kFailed; }

}  // namespace mirvak
