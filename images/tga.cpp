#include "images/image.h"
#include "player/status.h"

namespace mirvak {

int readTgaHeader(std::span<const std::uint8_t>, TgaHeader*) { return kFailed; }
int decodeTga(std::span<const std::uint8_t>, Image*) { return kFailed; }
int readTga(Image*) { return kFailed; }
int writeTgaSnapshot(Image*) { return kFailed; }
const char* snapshotFileName() { return ""; }
int writePlayerSnapshot(const std::uint8_t*, int, int, char (&)[192]) { return kFailed; }

}  // namespace mirvak
