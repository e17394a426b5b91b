/*
 * Interns texts in small pools and checks that equal text yields one lasting pointer, then drives
 * on its own the hash table that finds the entries. StrPoolIntern looks a text up in the pool's
 * table and, when it is new, carves an entry from the first block with room, or puts a new block
 * at the head when none has any. PoolGuard destroys the pool at the end of a test, so interned
 * pointers are good only until then. The HashTab tests build entries by hand in memory they own,
 * and the table just links them.
 */
#include "utDM/strpool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utDM/hashtab.h"

namespace {
struct PoolGuard {
  StrPool_S* pool;
  explicit PoolGuard(int bytes) : pool(StrPoolInit(bytes)) {}
  ~PoolGuard() { StrPoolDestroy(pool); }
};

// Fills every block so no later entry fits an existing one.
void FillBlocks(StrPool_S* pool) {
  // Carves straight from the block, which leaves pool->used alone; a test can then expect used to
  // equal the size of the one entry interned afterwards.
  for (MemBlock_S* b = pool->blocks; b; b = b->next) b->Carve(b->free);
}
}  // namespace

TEST(StrPool, InterningGivesOnePointerPerText) {
  PoolGuard a(4096), b(1024);
  std::u16string abc = u"abc";
  const char16_t* p = StrPoolIntern(a.pool, abc.c_str());
  EXPECT_NE(p, abc.c_str());
  EXPECT_EQ(std::u16string(p), u"abc");
  // The temporary string dies with this statement, so the match has to be by text and not by
  // address.
  EXPECT_EQ(StrPoolIntern(a.pool, std::u16string(u"abc").c_str()), p);
  EXPECT_EQ(StrPoolIntern(a.pool, p), p);
  EXPECT_NE(StrPoolIntern(a.pool, u"ABC"), p);  // case counts

  // The empty text is shared by every pool.
  EXPECT_EQ(StrPoolIntern(a.pool, nullptr), StrPoolIntern(b.pool, u""));
  EXPECT_EQ(StrPoolIntern(a.pool, u""), StrPoolEmpty());
  EXPECT_EQ(StrPoolIntern(a.pool, StrPoolEmpty()), StrPoolEmpty());
  // Another pool has its own copy.
  EXPECT_NE(StrPoolIntern(b.pool, u"abc"), p);
}

TEST(StrPool, ManyTextsStayFoundAndUnchanged) {
  PoolGuard g(1024);
  std::vector<const char16_t*> ptrs;
  for (int i = 0; i < 20000; ++i) {
    std::u16string t = u"name " + std::u16string(size_t(i % 7), u'x');
    for (char c : std::to_string(i)) t.push_back(char16_t(c));
    ptrs.push_back(StrPoolIntern(g.pool, t.c_str()));
  }
  EXPECT_EQ(g.pool->table->items, 20000u);
  // Allows four entries per bucket on average: 20000 entries need at least 5000 buckets.
  EXPECT_GE(g.pool->table->buckets, 20000u / 4);
  for (int i = 0; i < 20000; ++i) {
    std::u16string t = u"name " + std::u16string(size_t(i % 7), u'x');
    for (char c : std::to_string(i)) t.push_back(char16_t(c));
    ASSERT_EQ(StrPoolIntern(g.pool, t.c_str()), ptrs[size_t(i)]) << i;
    ASSERT_EQ(std::u16string(ptrs[size_t(i)]), t);
  }
  EXPECT_LE(g.pool->used, g.pool->total);
}

TEST(StrPool, NewBlocksAre4096BytesAtTheHead) {
  PoolGuard g(1024);
  FillBlocks(g.pool);
  MemBlock_S* first = g.pool->blocks;
  StrPoolIntern(g.pool, u"next");
  ASSERT_NE(g.pool->blocks, first);
  EXPECT_EQ(g.pool->blocks->next, first);
  EXPECT_EQ(g.pool->blocks->size, 4096u);
  EXPECT_EQ(g.pool->total, 1024 + 4096);
  EXPECT_EQ(g.pool->used, int(StrPoolEntrySize(4)));
}

TEST(StrPool, LongTextsAreKept) {
  // The longest text a fresh 4096-byte block takes, one unit more, and far more.
  int fits = 0;
  while (StrPoolEntrySize(fits + 1) <= 4096) ++fits;
  for (int len : {fits, fits + 1, 5000, 70000}) {
    PoolGuard g(1024);
    // With the first block full, each length needs a new block, and from fits + 1 on that block
    // must be larger than 4096 bytes.
    FillBlocks(g.pool);
    std::u16string text(size_t(len), u'k');
    const char16_t* p = StrPoolIntern(g.pool, text.c_str());
    EXPECT_EQ(std::u16string(p), text) << len;
    EXPECT_EQ(StrPoolIntern(g.pool, text.c_str()), p) << len;
    // A short text afterwards still finds room.
    EXPECT_EQ(std::u16string(StrPoolIntern(g.pool, u"after")), u"after");
  }
}

TEST(HashTab, GrowsBeforeThe2049thEntryAndKeepsEveryEntry) {
  HashTab_S t;
  HashTabInit(&t);
  EXPECT_EQ(t.buckets, 512u);
  EXPECT_EQ(t.threshold, 2048u);
  std::vector<std::vector<unsigned char>> store;
  std::vector<std::u16string> keys;
  auto add = [&](int i) {
    std::u16string k = u"k" + std::u16string(1, char16_t(u'a' + i % 26));
    for (char c : std::to_string(i)) k.push_back(char16_t(c));
    std::vector<unsigned char> mem(StrPoolEntrySize(int(k.size())));
    auto* e = reinterpret_cast<StrPoolEntry_S*>(mem.data());
    e->hash = WcsHash(k.c_str());
    std::char_traits<char16_t>::copy(e->text, k.c_str(), k.size() + 1);
    // The table holds the record's address, so the bytes must stay put until HashTabFree. Moving
    // the vector hands over its heap buffer without moving them.
    store.push_back(std::move(mem));
    keys.push_back(k);
    HashTabInsert(&t, store.back().data());
  };
  store.reserve(3000);
  for (int i = 0; i < 2048; ++i) add(i);
  EXPECT_EQ(t.buckets, 512u);
  // Entry 2049 passes the limit of 4 * 512 = 2048, so buckets and threshold double and the older
  // entries must be found again in the larger table.
  add(2048);
  EXPECT_EQ(t.buckets, 1024u);
  EXPECT_EQ(t.threshold, 4096u);
  EXPECT_EQ(t.items, 2049u);
  for (size_t i = 0; i < keys.size(); ++i) {
    auto* e = static_cast<StrPoolEntry_S*>(HashTabFind(&t, keys[i].c_str()));
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(static_cast<void*>(e), static_cast<void*>(store[i].data()));
  }
  EXPECT_EQ(HashTabFind(&t, u"missing"), nullptr);
  HashTabFree(&t);
}

TEST(HashTab, TextHashIsMultiplyAdd) {
  EXPECT_EQ(WcsHash(u""), 0u);
  // Each step is h * 9 + unit: 0 * 9 + 97 = 97, then 97 * 9 + 98 = 971.
  EXPECT_EQ(WcsHash(u"ab"), 97u * 9u + 98u);
  std::u16string longText(100, u'\xFFFF');
  unsigned h = 0;
  for (char16_t c : longText) h = h * 9u + c;  // wraps in 32 bits
  EXPECT_EQ(WcsHash(longText.c_str()), h);
}

TEST(StrPool, EntriesGoToTheFirstBlockWithRoom) {
  PoolGuard g(1024);
  MemBlock_S* first = g.pool->blocks;
  std::u16string longText(3000, u'l');
  StrPoolIntern(g.pool, longText.c_str());  // a full block of its own at the head
  ASSERT_NE(g.pool->blocks, first);
  // 3000 units take over 6000 bytes, so the block is made exactly as large as the entry and the
  // short text has to go on to the older block.
  EXPECT_EQ(g.pool->blocks->free, 0u);
  const char16_t* small = StrPoolIntern(g.pool, u"small");
  EXPECT_TRUE(first->Contains(small));
  EXPECT_EQ(g.pool->total, 1024 + int(StrPoolEntrySize(3000)));
}
