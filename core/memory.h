// Tracked memory: the one heap of the player's own records.
//
// Who allocates here, and when it goes:
//   a playback begins       the archive image
//   loading (a player, a    Scene records, meshes, surfaces, images, textures,
//   render, a dropped file) whole files read into memory, precache data, the
//                           renderer context's work buffers (sized to the
//                           largest object, grown once by a bigger one)
//   run start               the depth buffer, the music file's bytes
//   while playing           the snapshot buffers (freed at once)
//   a player closes         its meshes' arrays, precache data, work buffers,
//                           depth buffer and music go back
//   the last playback ends  free-all sweeps whatever is still recorded (the
//                           records, images, what loaders left on their error
//                           paths, which need not free).
// The display's and the music device's own objects use the plain heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirvak {

struct MemoryRecord {
    void* block = nullptr;
    std::int32_t size = 0;               // the size requested, in bytes
    MemoryRecord* next = nullptr;
};

enum class MemoryOperation : std::int32_t { kNone = 0, kAllocate = 1, kFree = 2 };

// One instance, process-wide; records in allocation order. Nodes come from the
// plain heap and are not counted in total.
struct MemoryTracker {
    MemoryRecord* head = nullptr;
    MemoryRecord* lastAdded = nullptr;
    MemoryOperation lastOperation = MemoryOperation::kNone;
    std::int64_t total = 0;              // bytes in all recorded blocks
    // The highest total since the tracker was last emptied; a caller measuring
    // a stretch (an object load) may set it to total first.
    std::int64_t peak = 0;
};

MemoryTracker& memoryTracker();

// A zero-filled block of size bytes, or null when the heap cannot supply it (or
// its record). A negative size is refused.
[[nodiscard]] void* trackedAlloc(std::int64_t size);
// Gives a recorded block back; null and unrecorded addresses are ignored.
void trackedFree(void* block);
// Gives every recorded block back and empties the tracker.
void trackedFreeAll();
// Clears the tracker's bookkeeping, only when no block is recorded.
void trackedReset();

// Typed helper: count zeroed T, with an overflow-checked size.
template <typename T>
[[nodiscard]] T* trackedAllocArray(std::int64_t count) {
    if (count < 0 || (count > 0 && std::uint64_t(count) > std::uint64_t(INT32_MAX) / sizeof(T))) return nullptr;
    return static_cast<T*>(trackedAlloc(count * std::int64_t(sizeof(T))));
}

}  // namespace mirvak
