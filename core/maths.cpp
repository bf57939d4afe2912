#include "core/maths.h"

namespace mirvak {

namespace {
TrigTables gTrig;  // filled when a playback begins; read-only while playing
}

TrigTables& trigTables() { return gTrig; }

void fillTrigTables() {
    for (int i = 0; i < kTrigTableSize; ++i) {
        const float a = float(i) * kTwoPi / float(kTrigTableSize);
        gTrig.cosine[std::size_t(i)] = std::cos(a);
        gTrig.sine[std::size_t(i)] = std::sin(a);
    }
}

int trigIndex(float x) {
    const float scaled = x * float(kTrigTableSize) / kTwoPi;
    // Huge or non-finite angles would wrap for ever (or overflow the int): the
    // remainder gives the same index for every representable finite angle.
    if (!std::isfinite(scaled)) return 0;
    int i = int(std::fmod(std::trunc(scaled), float(kTrigTableSize)));
    if (i < 0) i += kTrigTableSize;
    if (i >= kTrigTableSize) i -= kTrigTableSize;
    return i;
}

}  // namespace mirvak
