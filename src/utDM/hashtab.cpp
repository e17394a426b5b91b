/*
 * Chains entries through links kept in the entries themselves, reached only via the function
 * pointers that HashTabInit installs. A lookup hashes the key and an insert hashes the entry; both
 * must give the same number for equal text, since it picks the bucket. HashTabInit has to run
 * before either.
 */
#include "utDM/hashtab.h"

#include <cstdlib>

#include "utDM/strpool.h"
#include "utDM/textprim.h"

unsigned WcsHash(const char16_t* text) {
  unsigned h = 0;
  // "ab" gives 97 * 9 + 98 = 971; null and empty text both give 0.
  if (text)
    for (; *text; ++text) h = h * 9u + *text;
  return h;
}

namespace {
unsigned PoolEntryHash(const void* entry) {
  return static_cast<const StrPoolEntry_S*>(entry)->hash;
}
unsigned PoolKeyHash(const void* key) {
  return WcsHash(static_cast<const char16_t*>(key));
}
int PoolMatch(const void* entry, const void* key) {
  auto* e = static_cast<const StrPoolEntry_S*>(entry);
  auto* k = static_cast<const char16_t*>(key);
  // The stored hash goes first, so the texts are compared only when the hashes agree.
  return e->hash == WcsHash(k) && WcsIsEqual(e->text, k, false) ? 1 : 0;
}
void* PoolNext(const void* entry) {
  return static_cast<const StrPoolEntry_S*>(entry)->next;
}
void PoolSetNext(void* entry, void* next) {
  static_cast<StrPoolEntry_S*>(entry)->next = static_cast<StrPoolEntry_S*>(next);
}

void Grow(HashTab_S* t) {
  unsigned n = t->buckets * 2;
  auto** nt = static_cast<void**>(std::calloc(n, sizeof(void*)));
  for (unsigned b = 0; b < t->buckets; ++b) {
    for (void* e = t->table[b]; e;) {
      // Read before setNext overwrites the link, or the rest of the old chain would be lost.
      void* next = t->next(e);
      unsigned nb = t->hashEntry(e) % n;
      t->setNext(e, nt[nb]);
      nt[nb] = e;
      e = next;
    }
  }
  std::free(t->table);
  t->table = nt;
  t->buckets = n;
  t->threshold = n * 4;
}
}  // namespace

void HashTabInit(HashTab_S* t) {
  t->buckets = 512;
  t->threshold = 2048;
  t->items = 0;
  t->table = static_cast<void**>(std::calloc(t->buckets, sizeof(void*)));
  t->hashEntry = PoolEntryHash;
  t->hashKey = PoolKeyHash;
  t->match = PoolMatch;
  t->next = PoolNext;
  t->setNext = PoolSetNext;
}

void HashTabFree(HashTab_S* t) {
  std::free(t->table);
  t->table = nullptr;
  t->buckets = t->threshold = t->items = 0;
}

void* HashTabFind(const HashTab_S* t, const void* key) {
  unsigned b = t->hashKey(key) % t->buckets;
  for (void* e = t->table[b]; e; e = t->next(e))
    if (t->match(e, key) == 1) return e;
  return nullptr;
}

void HashTabInsert(HashTab_S* t, void* entry) {
  // Checked before adding: with 2048 items in 512 buckets, the next insert first doubles to 1024.
  if (t->items >= t->threshold) Grow(t);
  unsigned b = t->hashEntry(entry) % t->buckets;
  t->setNext(entry, t->table[b]);
  t->table[b] = entry;
  ++t->items;
}
