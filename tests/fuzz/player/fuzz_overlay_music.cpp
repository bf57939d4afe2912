// Bytes as a music file's head and as a status line drawn at a position the
// bytes choose, into a small frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "player/audio.h"
#include "player/overlay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)mirvak::classifyMusic({data, size});
    if (size < 8) return 0;
    std::int32_t x = 0, y = 0;
    std::memcpy(&x, data, 4);
    std::memcpy(&y, data + 4, 4);
    const std::string text(reinterpret_cast<const char*>(data + 8), size - 8);
    std::vector<std::uint32_t> frame(64 * 24);
    mirvak::drawOverlayText(frame.data(), 64, 24, 64, text.c_str(), x % 200, y % 50);
    mirvak::drawOverlayText(frame.data(), 64, 24, 64, text.c_str(), x, y);
    return 0;
}
