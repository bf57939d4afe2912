#include "images/image.h"
#include "player/status.h"

namespace mirvak {

TextureSettings& textureSettings() {
    static TextureSettings s;
    return s;
}
int setTextureFormat(std::int32_t) { return kFailed; }
int setMaxTextureSize(std::int32_t) { return kOk; }
const char* textureFormatName(std::int32_t) { return nullptr; }
int textureFormatBytes(std::int32_t) { return 0; }
std::int32_t powerOfTwoSide(std::int32_t n) { return n; }
int scaleImageToPowerOfTwo(Image*) { return kOk; }
int convertToTextureFormat(Image*) { return kOk; }

}  // namespace mirvak
