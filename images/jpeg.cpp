#include "images/image.h"
#include "player/status.h"

namespace mirvak {

int readJpegHeader(std::span<const std::uint8_t>, JpegHeader*) { return kFailed; }
int decodeJpeg(std::span<const std::uint8_t>, Image*) { return kFailed; }
int readJpeg(Image*) { return kFailed; }

}  // namespace mirvak
