#include "utDM/memblock.h"

#include <gtest/gtest.h>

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

// A reserve for a bulk of records: one block whose records come first, each
// once and cleared, then the records that were free before; no new block
// until both are used up.
TEST(RecPool, ReserveServesItsRecordsThenTheFreeOnes) {
  RecPool_S pool;
  pool.Init(24);
  void* taken = pool.Take();  // 127 free records stay in the first block
  MemBlock_S* first = pool.blocks;
  const unsigned more = 5000;
  ASSERT_TRUE(pool.Reserve(more));
  MemBlock_S* bulk = pool.blocks;
  ASSERT_NE(bulk, first);
  EXPECT_EQ(bulk->next, first);
  EXPECT_EQ(bulk->size, more * unsigned(pool.recSize));
  std::set<void*> seen = {taken};
  for (unsigned i = 0; i < more + 127; ++i) {
    auto* rec = static_cast<unsigned char*>(pool.Take());
    ASSERT_TRUE(i < more ? bulk->Contains(rec) : first->Contains(rec)) << i;
    for (int k = 0; k < pool.recSize; ++k) ASSERT_EQ(rec[k], 0) << i;
    std::memset(rec, 0xCD, size_t(pool.recSize));
    ASSERT_TRUE(seen.insert(rec).second) << i;
  }
  EXPECT_EQ(pool.free, nullptr);
  EXPECT_EQ(pool.blocks, bulk);
  // A small reserve leaves the pool to its usual blocks.
  EXPECT_TRUE(pool.Reserve(10));
  EXPECT_EQ(pool.blocks, bulk);
  pool.FreeAll();
}
