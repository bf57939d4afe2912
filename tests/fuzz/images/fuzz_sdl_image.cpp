// libFuzzer entry for the IFF, BMP and TIFF reader (SDL2_image behind a header
// check of our own): corrupt data ends in a refusal, never in a crash, a leak
// or an allocation beyond the picture size limit. Built without libFuzzer
// (MIRVAK_FUZZ_MAIN), it runs on the files named on its command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "images/image.h"
#include "core/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // SDL2_image's and libtiff's messages go to the log: give it a home of its own, not the build tree.
    static const bool home = [] {
        static char dir[] = "/tmp/mirvak-fuzz-sdl-image-XXXXXX";
        if (!mkdtemp(dir)) return false;
        setenv("MIRVAK_HOME", dir, 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
        return true;
    }();
    (void)home;
    mirvak::Image image;
    if (mirvak::decodeSdlImage({data, size}, &image) == 0) {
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
