// libFuzzer entry for the TGA reader: any bytes decode or are refused, never
// reading outside the input or writing outside the pixel buffer. Built without
// libFuzzer (MIRVAK_FUZZ_MAIN), it runs on the files named on its command line.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/memory.h"
#include "images/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mirvak::Image image;
    if (mirvak::decodeTga({data, size}, &image) == 0) {
        // Touch the last pixel: the buffer must hold width × height × 4 bytes.
        volatile std::uint8_t last = image.pixels[std::size_t(image.width) * std::size_t(image.height) * 4 - 1];
        (void)last;
    }
    mirvak::trackedFreeAll();
    return 0;
}

#ifdef MIRVAK_FUZZ_MAIN
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    return 0;
}
#endif
