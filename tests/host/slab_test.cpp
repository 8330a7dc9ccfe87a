// The slab under the embedded host's array records: every slot it hands out
// is its own, aligned, and stays where it is; a freed slot is reused; the
// chunks go back to the system as they empty, but for one kept in reserve.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "host/embedded/slab.hpp"

namespace {

constexpr std::size_t kRecordBytes = 88;  // an array record's size
using RecordSlab = mervaxo::host::detail::Slab<kRecordBytes, 8>;

// Fills a slot with a pattern of its own index, to tell overlapping slots.
void mark(void *p, std::size_t k) { std::memset(p, static_cast<int>(k & 0xff), kRecordBytes); }
bool marked(const void *p, std::size_t k)
{
    const auto *b = static_cast<const unsigned char *>(p);
    return std::all_of(b, b + kRecordBytes, [k](unsigned char c) { return c == (k & 0xff); });
}

TEST(Slab, SlotsAreDistinctAlignedAndKeepWhatTheyHoldWhileOthersComeAndGo)
{
    RecordSlab slab;
    std::mt19937 random(22);
    std::vector<std::pair<void *, std::size_t>> taken;
    std::size_t next = 0;
    // Rounds of taking and giving back in random order, past many chunks.
    for (int round = 0; round < 20; ++round) {
        for (int k = 0; k < 700; ++k) {
            void *p = slab.take();
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
            mark(p, next);
            taken.emplace_back(p, next++);
        }
        std::shuffle(taken.begin(), taken.end(), random);
        for (int k = 0; k < 500; ++k) {
            ASSERT_TRUE(marked(taken.back().first, taken.back().second));
            slab.give(taken.back().first);
            taken.pop_back();
        }
        std::set<void *> distinct;
        for (const auto &[p, k] : taken) {
            ASSERT_TRUE(marked(p, k)) << "slot " << k << " was overwritten";
            distinct.insert(p);
        }
        ASSERT_EQ(distinct.size(), taken.size());
    }
    for (const auto &[p, k] : taken)
        slab.give(p);
    EXPECT_EQ(slab.chunks(), 1u) << "every chunk but the reserve goes back when empty";
}

TEST(Slab, AFreedSlotIsTakenAgainBeforeANewOne)
{
    RecordSlab slab;
    std::vector<void *> slots;
    for (std::size_t k = 0; k < 3 * RecordSlab::slotsPerChunk(); ++k)
        slots.push_back(slab.take());
    EXPECT_EQ(slab.chunks(), 3u);
    // A slot freed in a full chunk, then one freed elsewhere: the last freed
    // comes back first, and no chunk is added.
    slab.give(slots[5]);
    slab.give(slots[RecordSlab::slotsPerChunk() + 1]);
    EXPECT_EQ(slab.take(), slots[RecordSlab::slotsPerChunk() + 1]);
    EXPECT_EQ(slab.take(), slots[5]);
    EXPECT_EQ(slab.chunks(), 3u);
    for (void *p : slots)
        slab.give(p);
    EXPECT_EQ(slab.chunks(), 1u);
}

TEST(Slab, ARecordMadeAndReleasedOverAndOverCostsOneChunk)
{
    RecordSlab slab;
    for (int k = 0; k < 10000; ++k) {
        void *p = slab.take();
        slab.give(p);
        ASSERT_EQ(slab.chunks(), 1u);
    }
    slab.give(nullptr);
    EXPECT_EQ(slab.chunks(), 1u);
}

}  // namespace
