#pragma once
// Interning string pool: equal texts interned into one pool come back as the
// same pointer, valid and unchanged until the pool is destroyed.
#include <cstdint>
#include <map>

#include "utDM/hashtab.h"
#include "utDM/memblock.h"

// One pooled text, stored inline after its header.
struct StrPoolEntry_S {
  StrPoolEntry_S* next;  // next entry of the same bucket
  uint32_t hash;
  char16_t text[1];  // the units and a NUL
};

struct StrPool_S {
  int total = 0;  // bytes of all blocks
  int used = 0;   // bytes carved for entries
  HashTab_S* table = nullptr;
  MemBlock_S* blocks = nullptr;  // newest first
  // Block buffers by start address, so telling whether a pointer lies in the
  // pool does not walk the whole chain.
  std::map<const unsigned char*, const MemBlock_S*> ranges;
  // At least the free bytes of every block behind the head: an entry larger
  // than this can only go into the head or a new block.
  unsigned tailMaxFree = 0;
};

// Bytes one entry of len units takes (header, units, NUL, aligned).
unsigned StrPoolEntrySize(int len);

// New empty pool with one block of firstBlockBytes (callers use 1024, 4096
// and 1,048,576) and a new hash table. Destroy it with StrPoolDestroy.
StrPool_S* StrPoolInit(int firstBlockBytes);

// The pool's copy of text. Null or "" give the one empty text shared by all
// pools; a pointer that already lies in the pool comes back unchanged. A text
// too long for a 4096-byte block gets a block of its own.
const char16_t* StrPoolIntern(StrPool_S* pool, const char16_t* text);

// Frees every block, the hash table and the pool record; every pooled text
// becomes invalid. Null is accepted.
void StrPoolDestroy(StrPool_S* pool);

// The shared empty text.
const char16_t* StrPoolEmpty();
