/*
 * Checks two layers of memory handling: a zeroed block that hands out bytes from its front, and a
 * pool that cuts such blocks into equal records. The pool hands out records from its free list and
 * adds a block at the front of its block list when that runs dry. A reservation puts its own
 * records ahead of those already free. Each test ends by releasing everything, since the blocks
 * belong to the block or pool object.
 */
#include "utDM/memblock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>

TEST(MemBlock, CarvesFromTheFrontAndNeverGivesBack) {
  MemBlock_S b;
  b.Init(64);
  EXPECT_EQ(b.free, 64u);
  for (unsigned i = 0; i < 64; ++i) ASSERT_EQ(b.buffer[i], 0);
  auto* p = static_cast<unsigned char*>(b.Carve(40));
  EXPECT_EQ(p, b.buffer);
  EXPECT_EQ(b.free, 24u);
  // A refused request leaves the block as it was: 24 bytes remain, and the next call still gets
  // them right behind the first 40.
  EXPECT_EQ(b.Carve(25), nullptr);
  EXPECT_EQ(b.Carve(24), p + 40);
  EXPECT_EQ(b.free, 0u);
  EXPECT_TRUE(b.Contains(p + 63));
  EXPECT_FALSE(b.Contains(p + 64));
  b.Release();
}

TEST(RecPool, RoundsRecordSizeToPointerMultiples) {
  struct {
    int asked, size;
  } cases[] = {{1, RecPool_S::kRecAlign},
               {RecPool_S::kRecAlign, RecPool_S::kRecAlign},
               {10, (10 + RecPool_S::kRecAlign - 1) / RecPool_S::kRecAlign * RecPool_S::kRecAlign},
               {64, 64}};
  // With an alignment of 8, for example, a request for 10 bytes gives records of 16 and a block of
  // 16 * 128 = 2048 bytes.
  for (auto& c : cases) {
    RecPool_S pool;
    pool.Init(c.asked);
    EXPECT_EQ(pool.recSize, c.size) << c.asked;
    EXPECT_EQ(pool.blockBytes, c.size * 128);
    EXPECT_EQ(pool.blocks->size, unsigned(c.size * 128));
    pool.FreeAll();
  }
}

TEST(RecPool, TakesRecordsInAddressOrderAndAddsBlocks) {
  RecPool_S pool;
  pool.Init(10);
  MemBlock_S* first = pool.blocks;
  std::set<void*> seen;
  unsigned char* prev = nullptr;
  for (int i = 0; i < 128; ++i) {
    auto* rec = static_cast<unsigned char*>(pool.Take());
    if (prev) {
      EXPECT_EQ(rec, prev + pool.recSize);
    }
    for (int k = 0; k < pool.recSize; ++k) ASSERT_EQ(rec[k], 0) << i;  // link cleared
    EXPECT_EQ(reinterpret_cast<uintptr_t>(rec) % alignof(void*), 0u);
    // Filling the whole record shows that records do not overlap, since a spill would fail the
    // zero check on the next one.
    std::memset(rec, 0xAB, size_t(pool.recSize));
    seen.insert(rec);
    prev = rec;
  }
  EXPECT_EQ(pool.free, nullptr);
  EXPECT_EQ(pool.blocks, first);
  void* rec129 = pool.Take();
  EXPECT_NE(pool.blocks, first);
  EXPECT_EQ(pool.blocks->next, first);
  EXPECT_EQ(rec129, pool.blocks->buffer);
  EXPECT_FALSE(seen.count(rec129));
  pool.FreeAll();
  EXPECT_EQ(pool.blocks, nullptr);
  EXPECT_EQ(pool.free, nullptr);
}

// A reservation is taken first, record after record in address order across
// its blocks (a large record size makes it span two), then what was free
// before; a record taken from it is zero, and FreeAll gives every block back.
TEST(RecPool, ReservedRecordsComeFirstInOrderThenTheEarlierFreeOnes) {
  struct {
    int recordSize;
    unsigned reserved;
  } cases[] = {{96, 1000}, {1 << 20, 70}};
  for (auto& c : cases) {
    RecPool_S pool;
    pool.Init(c.recordSize);
    MemBlock_S* small = pool.blocks;
    pool.Take();  // one of the first block's records is in use already
    pool.Reserve(c.reserved);
    ASSERT_NE(pool.blocks, small) << c.recordSize;
    std::set<MemBlock_S*> large;
    // Reserved blocks are linked in front of the first one, so walking until it is reached
    // collects exactly those.
    for (MemBlock_S* b = pool.blocks; b != small; b = b->next) large.insert(b);
    // 96 * 1000 bytes fit in one block, while 70 records of 1 MiB are split over two.
    EXPECT_EQ(large.size(), c.recordSize == 96 ? 1u : 2u);
    unsigned char* prev = nullptr;
    for (unsigned i = 0; i < c.reserved; ++i) {
      auto* rec = static_cast<unsigned char*>(pool.Take());
      ASSERT_FALSE(small->Contains(rec)) << i;
      // Neighbouring addresses are expected only where one block holds the whole reservation.
      if (prev && c.recordSize == 96) {
        ASSERT_EQ(rec, prev + pool.recSize) << i;
      }
      for (int k = 0; k < std::min(pool.recSize, 64); ++k) ASSERT_EQ(rec[k], 0) << i;
      std::memset(rec, 0xAB, 16);
      prev = rec;
    }
    // Then the first block's remaining 127, then a new small block.
    for (unsigned i = 1; i < RecPool_S::kRecsPerBlock; ++i)
      ASSERT_TRUE(small->Contains(pool.Take()));
    EXPECT_EQ(pool.free, nullptr);
    void* next = pool.Take();
    EXPECT_FALSE(small->Contains(next));
    EXPECT_EQ(pool.blocks->size, unsigned(pool.blockBytes));
    pool.FreeAll();
    EXPECT_EQ(pool.blocks, nullptr);
  }
}

TEST(RecPool, ReservingNothingChangesNothing) {
  RecPool_S pool;
  pool.Init(24);
  MemBlock_S* first = pool.blocks;
  void* head = pool.free;
  pool.Reserve(0);
  EXPECT_EQ(pool.blocks, first);
  EXPECT_EQ(pool.free, head);
  pool.FreeAll();
}
