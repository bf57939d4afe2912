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

namespace mirvak {

// The scene path with its last three characters replaced by "PRK", in a static
// buffer each call overwrites; null for a path shorter than three characters
// or longer than the buffer.
const char* precachePath(const char* scenePath);

// Positions the reader at the record of the frame at fraction (0 ≤ fraction < 1)
// of the scene's playing time. Afterwards precacheActive() tells whether bits
// come from the file.
void seekPrecacheFrame(std::span<const std::uint8_t> bytes, float fraction);
// Whether the reader is positioned inside a usable record and has not run past
// the file's end; false before the first seek.
bool precacheActive();
// Stops the reader: the rest of the frame draws without precache bits.
void stopPrecache();
// The next n bits (n clamped to 0..32), first bit most significant. Past the end
// the missing bits are 0 and the reader stops (precacheActive() turns false).
std::uint32_t readPrecacheBits(int n);
// One visibility bit: the file's bit while active; 1 (visible) otherwise.
std::uint32_t precacheBit();
// The entry index the last seek chose, or -1 when the seek failed (tests, tools).
std::int64_t precacheEntry();

// Recording of precache files is not part of the player: the switch stays off
// whatever is asked. Returns 0 for enabled = 0, -1 otherwise.
int setPrecacheRecording(int enabled, int a, int b, int c, int d, int e);

}  // namespace mirvak
