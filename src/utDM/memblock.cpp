#include "utDM/memblock.h"

#include <cstdlib>
#include <cstring>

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
