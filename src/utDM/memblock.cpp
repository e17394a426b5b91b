#include "utDM/memblock.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

void AdviseHugePages(void* p, size_t n) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  if (p && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

void MemBlock_S::Init(unsigned n) {
  buffer = static_cast<unsigned char*>(std::calloc(n ? n : 1, 1));
  size = n;
  free = n;
  cursor = buffer;
  next = nullptr;
}

void* MemBlock_S::Carve(unsigned n) {
  if (!buffer || n > free) return nullptr;
  void* p = cursor;
  cursor += n;
  free -= n;
  return p;
}

void MemBlock_S::Release() {
  std::free(buffer);
  buffer = cursor = nullptr;
  size = free = 0;
}

void RecPool_S::Init(int recordSize) {
  if (recordSize < kRecAlign) recordSize = kRecAlign;
  recSize = (recordSize + kRecAlign - 1) / kRecAlign * kRecAlign;
  recsPerBlock = kRecsPerBlock;
  blockBytes = recSize * int(recsPerBlock);
  blocks = nullptr;
  free = nullptr;
  AddBlock();
}

void RecPool_S::AddBlock() {
  auto* block = new MemBlock_S;
  block->Init(unsigned(blockBytes));
  unsigned char* prev = nullptr;
  for (unsigned i = 0; i < recsPerBlock; ++i) {
    auto* rec = static_cast<unsigned char*>(block->Carve(unsigned(recSize)));
    if (prev) std::memcpy(prev, &rec, sizeof rec);
    prev = rec;
  }
  // The last record's link is already null: the block is zero-filled.
  free = block->buffer;
  block->next = blocks;
  blocks = block;
}

bool RecPool_S::Reserve(unsigned more) {
  // Below a few blocks the usual ones serve as well; a block counts in
  // unsigned bytes.
  if (recSize <= 0 || more <= 4 * recsPerBlock) return true;
  if (more > (1u << 30) / unsigned(recSize)) return false;
  auto* block = new (std::nothrow) MemBlock_S;
  if (!block) return false;
  block->Init(more * unsigned(recSize));
  if (!block->buffer) {
    delete block;
    return false;
  }
  AdviseHugePages(block->buffer, block->size);
  // The new records go first in the free chain, in address order, then the
  // records that were free before.
  unsigned char* rec = block->buffer;
  for (unsigned i = 0; i + 1 < more; ++i) {
    unsigned char* next = rec + recSize;
    std::memcpy(rec, &next, sizeof next);
    rec = next;
  }
  std::memcpy(rec, &free, sizeof free);
  free = block->buffer;
  block->next = blocks;
  blocks = block;
  return true;
}

void* RecPool_S::Take() {
  if (!free) AddBlock();
  void* rec = free;
  std::memcpy(&free, rec, sizeof free);
  std::memset(rec, 0, sizeof(void*));
  return rec;
}

void RecPool_S::FreeAll() {
  while (blocks) {
    MemBlock_S* next = blocks->next;
    blocks->Release();
    delete blocks;
    blocks = next;
  }
  free = nullptr;
}
