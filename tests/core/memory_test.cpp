/*
 * Checks the allocation tracker through its list of records. Each test starts and ends with
 * trackedFreeAll, so no records carry over between tests. The live sizes are read by walking
 * memoryTracker().head, and they are compared, along with the running total, against what each
 * sequence of allocations and frees should leave.
 */
#include "core/memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirvak {
namespace {

class TrackedMemory : public ::testing::Test {
protected:
    void SetUp() override { trackedFreeAll(); }
    void TearDown() override { trackedFreeAll(); }

    // Follows next from head, so the vector lists the records in list order, which the tests
    // expect to be allocation order.
    static std::vector<std::int32_t> sizes() {
        std::vector<std::int32_t> out;
        for (MemoryRecord* n = memoryTracker().head; n; n = n->next) out.push_back(n->size);
        return out;
    }
};

TEST_F(TrackedMemory, ZeroSizeIsRecorded) {
    void* p = trackedAlloc(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(sizes(), std::vector<std::int32_t>{0});
    EXPECT_EQ(memoryTracker().total, 0);
}

TEST_F(TrackedMemory, FreeThenAllocateKeepsAllocationOrder) {
    void* a = trackedAlloc(16);
    (void)trackedAlloc(32);
    trackedFree(a);
    (void)trackedAlloc(8);
    // The freed 16 leaves the front, and the new 8 goes after the 32 rather than into the freed
    // place: total 32 + 8 = 40.
    EXPECT_EQ(sizes(), (std::vector<std::int32_t>{32, 8}));
    EXPECT_EQ(memoryTracker().total, 40);
}

TEST_F(TrackedMemory, BogusFreesChangeNothing) {
    void* a = trackedAlloc(24);
    (void)trackedAlloc(8);
    int local = 0;
    trackedFree(nullptr);
    // The tracker never handed out a stack address, so no record matches it and the list is
    // untouched.
    trackedFree(&local);
    trackedFree(a);
    trackedFree(a);  // second free finds no record
    EXPECT_EQ(sizes(), std::vector<std::int32_t>{8});
    EXPECT_EQ(memoryTracker().total, 8);
}

TEST_F(TrackedMemory, FreeAllAndReset) {
    trackedFreeAll();
    EXPECT_EQ(memoryTracker().head, nullptr);
    (void)trackedAlloc(4);
    trackedReset();  // with live records: no change
    EXPECT_EQ(memoryTracker().total, 4);
    EXPECT_EQ(memoryTracker().lastOperation, MemoryOperation::kAllocate);
    trackedFreeAll();
    EXPECT_EQ(memoryTracker().total, 0);
    EXPECT_EQ(memoryTracker().lastOperation, MemoryOperation::kNone);
    void* p = trackedAlloc(4);
    trackedFreeAll();
    trackedFree(p);  // after free-all: ignored
    EXPECT_EQ(memoryTracker().head, nullptr);
}

TEST_F(TrackedMemory, BlocksAreZeroAndBadSizesRefused) {
    for (int round = 0; round < 3; ++round) {
        auto* p = static_cast<unsigned char*>(trackedAlloc(4096));
        ASSERT_NE(p, nullptr);
        // Later rounds may get back the block filled with 0xAB in the round before, so this shows
        // each allocation comes back cleared.
        for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
        std::fill(p, p + 4096, 0xAB);
        trackedFree(p);
    }
    EXPECT_EQ(trackedAlloc(-1), nullptr);
    // 2^40 doubles would need 2^43 bytes; refusing this leaves no record behind.
    EXPECT_EQ(trackedAllocArray<double>(std::int64_t(1) << 40), nullptr);
    EXPECT_EQ(memoryTracker().head, nullptr);
}

}  // namespace
}  // namespace mirvak
