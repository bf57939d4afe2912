#include "renderer/precache.h"

#include <cstring>

#include "core/bit_reader.h"
#include "core/status.h"

namespace mirvak {

namespace {

struct PrecacheReader {
    BitReader bits;
    bool active = false;
    std::int64_t entry = -1;
};
PrecacheReader gReader;

constexpr std::size_t kTableStart = 96;  // bits: signature, frameSpan, frameStep

}  // namespace

const char* precachePath(const char* scenePath) {
    static char path[192];
    if (!scenePath) return nullptr;
    const std::size_t len = std::strlen(scenePath);
    if (len < 3 || len >= sizeof path) return nullptr;
    std::memcpy(path, scenePath, len + 1);
    std::memcpy(path + len - 3, "PRK", 3);
    return path;
}

void seekPrecacheFrame(std::span<const std::uint8_t> bytes, float fraction) {
    PrecacheReader& r = gReader;
    r.bits = makeBitReader(bytes);
    r.active = false;
    r.entry = -1;
    seekBits(r.bits, 32);  // the signature is not checked
    const std::uint32_t span = readBits(r.bits, 32);
    const std::uint32_t step = readBits(r.bits, 32);
    if (r.bits.overrun || step == 0) return;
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

bool precacheActive() { return gReader.active; }

void stopPrecache() { gReader.active = false; }

std::uint32_t readPrecacheBits(int n) {
    PrecacheReader& r = gReader;
    if (!r.bits.data) return 0;
    if (n < 0) n = 0;
    if (n > 32) n = 32;
    const std::uint32_t value = readBits(r.bits, n);
    if (r.bits.overrun) r.active = false;
    return value;
}

std::uint32_t precacheBit() {
    if (!gReader.active) return 1;
    const std::uint32_t bit = readPrecacheBits(1);
    return gReader.active ? bit : 1;
}

std::int64_t precacheEntry() { return gReader.entry; }

int setPrecacheRecording(int enabled, int, int, int, int, int) { return enabled == 0 ? kOk : kFailed; }

}  // namespace mirvak
