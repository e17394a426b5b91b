/*
 * Hands out zeroed memory at two scales: ordinary blocks from calloc and large ones mapped from
 * the kernel. A pool cuts its blocks into fixed-size records and threads the unused ones into a
 * chain through their own first bytes; AddBlock and Reserve supply that chain and Take pops from
 * its front. RecPool_S::Init sets the record size the others rely on, so it comes first.
 */
#include "utDM/memblock.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The largest block Reserve makes; larger reservations take several.
constexpr unsigned kLargeBlockBytes = 64u << 20;

}  // namespace

void AdviseHugePages(void* p, size_t n) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  // Start rounded up and end rounded down to 2 MiB: 6 MiB starting at 3 MiB leaves 4 to 8 MiB, two
  // pages. A range without a whole page ends up with end <= begin and is skipped.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  if (p && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

void* MapLarge(size_t n) {
  if (n == 0) return nullptr;
  void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  // A hint for the whole mapping: a million records then take a few dozen
  // page faults instead of tens of thousands, and the mapping stays one piece
  // that RemapLarge can move.
  madvise(p, n, MADV_HUGEPAGE);
#endif
  return p;
}

void* RemapLarge(void* p, size_t oldBytes, size_t newBytes) {
  void* q = mremap(p, oldBytes, newBytes, MREMAP_MAYMOVE);
  return q == MAP_FAILED ? nullptr : q;
}

void UnmapLarge(void* p, size_t n) {
  if (p) munmap(p, n);
}

void MemBlock_S::Init(unsigned n) {
  // A size of 0 still asks for one byte, since calloc(0) may return null.
  buffer = static_cast<unsigned char*>(std::calloc(n ? n : 1, 1));
  size = n;
  free = n;
  cursor = buffer;
  next = nullptr;
}

bool MemBlock_S::InitLarge(unsigned n) {
  buffer = cursor = nullptr;
  size = free = 0;
  next = nullptr;
  mapped = false;
  if (n == 0) return false;
  void* p = MapLarge(n);
  if (!p) return false;
  buffer = cursor = static_cast<unsigned char*>(p);
  size = free = n;
  mapped = true;
  return true;
}

void* MemBlock_S::Carve(unsigned n) {
  if (!buffer || n > free) return nullptr;
  void* p = cursor;
  cursor += n;
  free -= n;
  return p;
}

void MemBlock_S::Release() {
  // The flag picks the matching way to free, and unmapping needs the full size, so both are reset
  // only afterwards.
  if (mapped)
    UnmapLarge(buffer, size);
  else
    std::free(buffer);
  mapped = false;
  buffer = cursor = nullptr;
  size = free = 0;
}

void RecPool_S::Init(int recordSize) {
  if (recordSize < kRecAlign) recordSize = kRecAlign;
  // With 8-byte pointers a record of 13 bytes takes 16: (13 + 7) / 8 * 8.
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

bool RecPool_S::Reserve(unsigned n) {
  if (n == 0) return true;
  if (recSize <= 0) return false;
  const unsigned perBlock = kLargeBlockBytes / unsigned(recSize);
  std::vector<MemBlock_S*> made;
  unsigned left = n;
  while (left > 0) {
    const unsigned count = std::min(left, perBlock);
    auto* block = new MemBlock_S;
    if (!block->InitLarge(count * unsigned(recSize))) {
      delete block;
      break;
    }
    made.push_back(block);
    left -= count;
  }
  // Each record links to the one after it, the last of the last block to
  // what was free before.
  for (size_t k = 0; k < made.size(); ++k) {
    MemBlock_S* block = made[k];
    const size_t step = size_t(recSize);
    const size_t count = block->size / step;
    for (size_t i = 0; i < count; ++i) {
      void* link = i + 1 < count         ? block->buffer + (i + 1) * step
                   : k + 1 < made.size() ? static_cast<void*>(made[k + 1]->buffer)
                                         : free;
      std::memcpy(block->buffer + i * step, &link, sizeof link);
    }
    // Marked as fully carved, because its records are now handed out through the free chain.
    block->cursor = block->buffer + block->size;
    block->free = 0;
    block->next = blocks;
    blocks = block;
  }
  // Set only after the loop, whose last link still needs the old head. After a partial failure,
  // the blocks that were made stay usable.
  if (!made.empty()) free = made.front()->buffer;
  return left == 0;
}

void* RecPool_S::Take() {
  if (!free) AddBlock();
  void* rec = free;
  std::memcpy(&free, rec, sizeof free);
  // Wipes the link so that the caller does not find an address in the record's first bytes.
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
