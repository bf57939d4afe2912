// Arbitrary bytes as a PAK1 stream: both decoders must agree on the outcome and,
// when they succeed, on every byte.
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "storage/pak1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirvak;
    // Most inputs would stop at the signature; give every input one.
    std::vector<std::uint8_t> stream(size + 4);
    std::memcpy(stream.data(), "PAK1", 4);
    if (size) std::memcpy(stream.data() + 4, data, size);

    const std::int32_t claimed = pak1UnpackedSize(stream);
    const std::size_t n = claimed > 0 ? std::size_t(claimed) : 0;
    std::vector<std::uint8_t> fast(n), slow(n);
    const Pak1Status a = pak1Unpack(stream, fast);
    const Pak1Status b = pak1UnpackBitwise(stream, slow);
    if (a != b) __builtin_trap();
    if (a == Pak1Status::kOk && fast != slow) __builtin_trap();
    trackedFreeAll();
    return 0;
}
