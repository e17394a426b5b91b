/*
 * Interns UTF-16 texts: a hash table finds the entry of an equal text, and new entries are carved
 * from a chain of memory blocks, newest first. StrPoolIntern tries the cheap answers first (empty,
 * already in the pool, already in the table) and only then takes memory. Entries are not freed
 * singly; they live until StrPoolDestroy releases the blocks.
 */
#include "utDM/strpool.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "utDM/textprim.h"

namespace {
const char16_t kEmpty[1] = {0};
constexpr unsigned kBlockBytes = 4096;
constexpr unsigned kEntryAlign = alignof(StrPoolEntry_S);

MemBlock_S* NewBlock(StrPool_S* pool, unsigned bytes) {
  // The old head is about to join the tail, so the bound must cover its free bytes first.
  if (pool->blocks && pool->blocks->free > pool->tailMaxFree)
    pool->tailMaxFree = pool->blocks->free;
  auto* block = new MemBlock_S;
  block->Init(bytes);
  block->next = pool->blocks;
  pool->blocks = block;
  pool->ranges.emplace(block->buffer, block);
  pool->total += int(bytes);
  return block;
}
}  // namespace

const char16_t* StrPoolEmpty() {
  return kEmpty;
}

unsigned StrPoolEntrySize(int len) {
  // With 8-byte pointers the text starts at offset 12, so 3 units need 12 + 8 = 20 bytes, rounded
  // up to 24 to keep the next entry aligned.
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
  auto* p = reinterpret_cast<const unsigned char*>(text);
  // Finds the first block starting after p; only the one before it can contain p.
  auto it = pool->ranges.upper_bound(p);
  if (it != pool->ranges.begin() && std::prev(it)->second->Contains(p)) return text;
  if (auto* e = static_cast<StrPoolEntry_S*>(HashTabFind(pool->table, text))) return e->text;

  size_t len = WcsLen(text);
  unsigned size = StrPoolEntrySize(int(len));
  // The first block of the chain with room, head first.
  void* mem = pool->blocks->Carve(size);
  if (!mem && size <= pool->tailMaxFree) {
    unsigned maxFree = 0;
    for (MemBlock_S* b = pool->blocks->next; b && !mem; b = b->next) {
      if (b->free >= size)
        mem = b->Carve(size);
      else if (b->free > maxFree)
        maxFree = b->free;
    }
    // Set only after a full walk without a fit, when maxFree has seen every tail block. Otherwise
    // the old value stays as a valid, perhaps high, bound.
    if (!mem) pool->tailMaxFree = maxFree;
  }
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
