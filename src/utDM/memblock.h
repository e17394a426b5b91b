#pragma once
// Zero-filled memory blocks and pools of fixed-size records carved from them.
#include <cstddef>

// Asks the kernel to back the whole 2 MiB pages inside [p, p + n) with huge
// pages where it offers them on request: a large array is then made present
// in a few hundred faults instead of one per 4 KiB page. Nothing changes for
// the program's reading of the memory; elsewhere it does nothing.
void AdviseHugePages(void* p, size_t n);

// Memory mapped for one owner alone, for arrays too large for the heap to
// serve well: fresh zero pages, backed by huge pages where the system
// allows, given back whole. MapLarge: null when there is no memory.
// RemapLarge grows or shrinks a mapping, moving it when it must; null, the
// old mapping kept, when there is no memory. Sizes are those asked for.
void* MapLarge(size_t n);
void* RemapLarge(void* p, size_t oldBytes, size_t newBytes);
void UnmapLarge(void* p, size_t n);

// One block: bytes are carved from the front and never given back.
struct MemBlock_S {
  unsigned size = 0;                // bytes
  unsigned free = 0;                // bytes still free
  unsigned char* buffer = nullptr;  // zero-filled
  unsigned char* cursor = nullptr;  // next free byte
  MemBlock_S* next = nullptr;
  bool mapped = false;  // the buffer is a mapping of its own (InitLarge)

  // Block of n zero-filled bytes, all free (the old buffer is not released).
  void Init(unsigned n);
  // The same for a large block: fresh pages mapped for it alone (backed by
  // huge pages where the system allows) and given back whole on release.
  // False, and no buffer, when there is no memory for it.
  bool InitLarge(unsigned n);
  // n bytes from the cursor, or null when fewer than n are free.
  void* Carve(unsigned n);
  bool Contains(const void* p) const {
    auto* b = static_cast<const unsigned char*>(p);
    return buffer && b >= buffer && b < buffer + size;
  }
  // Releases the buffer (not the record, not the chain).
  void Release();
};

// Pool of fixed-size records, 128 per block, one free chain. A free record's
// first pointer-sized bytes hold the address of the next free record.
// Records are never given back one by one; FreeAll releases every block.
struct RecPool_S {
  static constexpr unsigned kRecsPerBlock = 128;
  // Records are rounded up to a multiple of the pointer size, so the free
  // link and the records' own pointer fields stay aligned.
  static constexpr int kRecAlign = sizeof(void*);

  int blockBytes = 0;  // recSize * recsPerBlock
  int recSize = 0;     // bytes, a multiple of kRecAlign, at least kRecAlign
  unsigned recsPerBlock = kRecsPerBlock;
  MemBlock_S* blocks = nullptr;  // newest first
  void* free = nullptr;          // first free record

  // Pool for records of the rounded size, with its first block added.
  void Init(int recordSize);
  // Adds a block of 128 records and makes them the free chain.
  void AddBlock();
  // Makes room for n more records in large blocks, taken before the records
  // free so far, in address order: a load of a known number of records
  // then fills a few large blocks instead of thousands of small ones. Does
  // nothing more when there is no memory for it (Take then adds small
  // blocks) and says so: false unless all n were reserved.
  bool Reserve(unsigned n);
  // Takes the first free record (adding a block when none is free) and
  // clears its link; the rest of the record is what the block held (zero for
  // a fresh block).
  void* Take();
  // Frees every block of the chain, buffers included; the pool is empty.
  void FreeAll();
};
