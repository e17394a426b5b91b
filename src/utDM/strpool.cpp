#include "utDM/strpool.h"

#include <cstddef>
#include <cstring>

#include "utDM/textprim.h"

namespace {
const char16_t kEmpty[1] = {0};
constexpr unsigned kBlockBytes = 4096;
constexpr unsigned kEntryAlign = alignof(StrPoolEntry_S);

MemBlock_S* NewBlock(StrPool_S* pool, unsigned bytes) {
  auto* block = new MemBlock_S;
  block->Init(bytes);
  block->next = pool->blocks;
  pool->blocks = block;
  pool->total += int(bytes);
  return block;
}
}  // namespace

const char16_t* StrPoolEmpty() {
  return kEmpty;
}

unsigned StrPoolEntrySize(int len) {
  size_t n = offsetof(StrPoolEntry_S, text) + sizeof(char16_t) * (size_t(len) + 1);
  return unsigned((n + kEntryAlign - 1) / kEntryAlign * kEntryAlign);
}

StrPool_S* StrPoolInit(int firstBlockBytes) {
  auto* pool = new StrPool_S;
  pool->table = new HashTab_S;
  HashTabInit(pool->table);
  NewBlock(pool, unsigned(firstBlockBytes > 0 ? firstBlockBytes : int(kBlockBytes)));
  return pool;
}

const char16_t* StrPoolIntern(StrPool_S* pool, const char16_t* text) {
  if (!text || !*text) return kEmpty;
  for (MemBlock_S* b = pool->blocks; b; b = b->next)
    if (b->Contains(text)) return text;
  if (auto* e = static_cast<StrPoolEntry_S*>(HashTabFind(pool->table, text))) return e->text;

  size_t len = WcsLen(text);
  unsigned size = StrPoolEntrySize(int(len));
  void* mem = nullptr;
  for (MemBlock_S* b = pool->blocks; b && !mem; b = b->next)
    if (b->free >= size) mem = b->Carve(size);
  if (!mem) {
    // A text too long for a standard block gets a block of its own size, so
    // it is kept rather than lost.
    mem = NewBlock(pool, size > kBlockBytes ? size : kBlockBytes)->Carve(size);
  }
  pool->used += int(size);
  auto* e = static_cast<StrPoolEntry_S*>(mem);
  e->hash = WcsHash(text);
  std::memcpy(e->text, text, (len + 1) * sizeof(char16_t));
  HashTabInsert(pool->table, e);
  return e->text;
}

void StrPoolDestroy(StrPool_S* pool) {
  if (!pool) return;
  while (pool->blocks) {
    MemBlock_S* next = pool->blocks->next;
    pool->blocks->Release();
    delete pool->blocks;
    pool->blocks = next;
  }
  if (pool->table) {
    HashTabFree(pool->table);
    delete pool->table;
  }
  delete pool;
}
