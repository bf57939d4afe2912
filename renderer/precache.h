// Visibility precache: per-frame bits, read beside a scene, that let the
// renderer skip whole objects, surfaces and triangles.
//
// File: "PRK1", frameSpan (32 bits), frameStep (32 bits), a table of
// frameSpan / frameStep 32-bit bit positions (one record per entry), then the
// records, all read most significant bit first. A record holds, for each object
// item in list order, one object bit and, when it is 1 and the item's mesh is
// drawable, for each opaque surface one surface bit, after a 1 a spare bit and
// one bit per triangle.
//
// The reader never reads outside the file: a table that cannot be used (frameStep
// 0, an entry past the table or the file) or a record that runs past the end
// makes the rest of the frame behave as if there were no precache.
#pragma once

#include <cstdint>
#include <span>

#include "core/bit_reader.h"

namespace mirvak {

// One reader of a precache file's bits, positioned at a frame's record. A value:
// each renderer context holds its own and reads the bits in drawing order.
struct PrecacheReader {
    BitReader bits;
    bool active = false;      // positioned inside a usable record and not run past the end
    std::int64_t entry = -1;  // the table entry the last seek chose; -1 when it failed
};

// out := the scene path with its last three characters replaced by "PRK". false
// (out empty) for a path shorter than three characters or longer than out holds.
bool precachePath(const char* scenePath, char (&out)[192]);

// Positions the reader at the record of the frame at fraction (0 ≤ fraction < 1)
// of the scene's playing time. Afterwards precacheActive() tells whether bits
// come from the file. The bytes must outlive the reader's use.
void seekPrecacheFrame(PrecacheReader& r, std::span<const std::uint8_t> bytes, float fraction);
// Whether the reader is positioned inside a usable record and has not run past
// the file's end; false before the first seek.
inline bool precacheActive(const PrecacheReader& r) { return r.active; }
// Stops the reader: the rest of the frame draws without precache bits.
inline void stopPrecache(PrecacheReader& r) { r.active = false; }
// The next n bits (n clamped to 0..32), first bit most significant. Past the end
// the missing bits are 0 and the reader stops (precacheActive() turns false).
std::uint32_t readPrecacheBits(PrecacheReader& r, int n);
// One visibility bit: the file's bit while active; 1 (visible) otherwise.
std::uint32_t precacheBit(PrecacheReader& r);
// The entry index the last seek chose, or -1 when the seek failed (tests, tools).
inline std::int64_t precacheEntry(const PrecacheReader& r) { return r.entry; }

// Recording of precache files is not part of the player: the switch stays off
// whatever is asked. Returns 0 for enabled = 0, -1 otherwise.
int setPrecacheRecording(int enabled, int a, int b, int c, int d, int e);

}  // namespace mirvak
