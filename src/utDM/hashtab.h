#pragma once
// Chained hash table with intrusive chains: entries carry their own links and
// the table owns only its bucket array. It grows (doubling) before an insert
// once it holds four entries per bucket.

typedef unsigned (*HashEntryFn)(const void* entry);
typedef unsigned (*HashKeyFn)(const void* key);
typedef int (*HashMatchFn)(const void* entry, const void* key);  // 1 on a match
typedef void* (*HashNextFn)(const void* entry);
typedef void (*HashSetNextFn)(void* entry, void* next);

struct HashTab_S {
  unsigned buckets = 0;    // starts at 512
  unsigned threshold = 0;  // always 4 * buckets
  unsigned items = 0;
  void** table = nullptr;  // `buckets` entry pointers
  HashEntryFn hashEntry = nullptr;
  HashKeyFn hashKey = nullptr;
  HashMatchFn match = nullptr;
  HashNextFn next = nullptr;
  HashSetNextFn setNext = nullptr;
};

// 512 buckets, threshold 2048, no items, and the string pool's operations
// (keys are const char16_t* texts, entries StrPoolEntry_S).
void HashTabInit(HashTab_S* table);
// Releases the bucket array (not the entries).
void HashTabFree(HashTab_S* table);
// The first entry of the key's chain that matches the key, or null.
void* HashTabFind(const HashTab_S* table, const void* key);
// Adds an entry that is not in the table yet, at the head of its chain.
void HashTabInsert(HashTab_S* table, void* entry);

// Text hash: h = h * 9 + unit over the UTF-16 units, 32-bit wrapping.
unsigned WcsHash(const char16_t* text);
