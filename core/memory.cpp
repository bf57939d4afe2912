/*
 * Keeps every block handed out by trackedAlloc on a singly linked list of plain-heap records, in
 * allocation order, with a running byte total and a peak. trackedFree unlinks one record by a
 * linear search from head. trackedFreeAll releases every block and record and zeroes the counters.
 * trackedReset zeroes the counters only when the list is already empty. lastAdded and
 * lastOperation let a run of allocations append without walking the list.
 */
#include "core/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mirvak {

namespace {
MemoryTracker gTracker;  // loaders fill it during a playback; the last playback to end empties it
}

MemoryTracker& memoryTracker() { return gTracker; }

void* trackedAlloc(std::int64_t size) {
    // The record keeps a 32-bit size; anything larger is no block of this player.
    if (size < 0 || size > INT32_MAX) return nullptr;
    MemoryTracker& t = gTracker;
    // malloc(0) may return null, so a zero-size request asks for one byte and still gets a
    // distinct block that can be recorded and freed.
    void* block = std::malloc(size > 0 ? std::size_t(size) : 1);
    if (!block) return nullptr;
    std::memset(block, 0, std::size_t(size));

    auto* node = static_cast<MemoryRecord*>(std::malloc(sizeof(MemoryRecord)));
    if (!node) {  // block without record: it could never be freed, so give it back
        std::free(block);
        return nullptr;
    }
    *node = MemoryRecord{block, std::int32_t(size), nullptr};

    // Only right after an allocation is lastAdded known to be the tail; after a free or on an
    // empty tracker the tail is found from head.
    if (t.lastOperation == MemoryOperation::kAllocate && t.lastAdded) {
        t.lastAdded->next = node;
    } else if (!t.head) {
        t.head = node;
    } else {
        MemoryRecord* tail = t.head;
        while (tail->next) tail = tail->next;
        tail->next = node;
    }
    t.total += size;
    // Example: total 100 with peak 150, then a 80-byte block makes total 180 and peak 180; freeing
    // it brings total back to 100 and leaves peak at 180.
    t.peak = std::max(t.peak, t.total);
    t.lastOperation = MemoryOperation::kAllocate;
    t.lastAdded = node;
    return block;
}

void trackedFree(void* block) {
    if (!block) return;
    MemoryTracker& t = gTracker;
    t.lastOperation = MemoryOperation::kFree;
    MemoryRecord* before = nullptr;
    MemoryRecord* node = t.head;
    while (node && node->block != block) {
        before = node;
        node = node->next;
    }
    if (!node) return;
    if (before) before->next = node->next;
    else t.head = node->next;
    // Keeps lastAdded from pointing at the freed record.
    if (t.lastAdded == node) t.lastAdded = before;
    t.total -= node->size;
    std::free(node->block);
    std::free(node);
}

void trackedFreeAll() {
    MemoryTracker& t = gTracker;
    MemoryRecord* node = t.head;
    while (node) {
        MemoryRecord* next = node->next;
        t.total -= node->size;
        std::free(node->block);
        std::free(node);
        node = next;
    }
    t.head = nullptr;
    t.lastAdded = nullptr;
    t.lastOperation = MemoryOperation::kNone;
    t.total = 0;
    t.peak = 0;
}

void trackedReset() {
    MemoryTracker& t = gTracker;
    // While blocks are recorded, total must keep matching the list, so nothing is cleared.
    if (t.head) return;
    t.lastAdded = nullptr;
    t.lastOperation = MemoryOperation::kNone;
    t.total = 0;
    t.peak = 0;
}

}  // namespace mirvak
