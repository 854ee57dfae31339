#include "khash.h"

#include <algorithm>

uint32_t HashBucketCount(uint32_t n) {
  if (n > 8000)
    n = 7999;
  if (n % 2 == 0)
    n += 1;
  uint32_t d = 3;
  while (d < n / 2) {
    if (n % d == 0) {
      n += 2;
      d = 3;
    }
    d += 2;
  }
  return n;
}

uint32_t HashNameSum(std::string_view name) {
  uint32_t sum = 0;
  for (char c : name)
    sum += 16u * static_cast<unsigned char>(FoldCase(c));
  return sum;
}

uint32_t HashName(std::string_view name) {
  uint32_t h = 2166136261u;
  for (char c : name) {
    h ^= static_cast<unsigned char>(FoldCase(c));
    h *= 16777619u;
  }
  return h;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i]))
      return false;
  return true;
}

KernelHashTable::KernelHashTable(uint32_t requestedBuckets, bool caseBlind)
    : caseBlind_(caseBlind), classicBuckets_(HashBucketCount(requestedBuckets)), buckets_(256, nullptr) {}

HashEntry *KernelHashTable::Lookup(std::string_view name) const {
  uint32_t h = HashName(name);
  for (HashEntry *e = buckets_[h & (buckets_.size() - 1)]; e; e = e->chain) {
    if (e->hash != h || e->nameLength != name.size())
      continue;
    std::string_view en(e->name, e->nameLength);
    if (caseBlind_ ? EqualNoCase(en, name) : en == name)
      return e;
  }
  return nullptr;
}

void KernelHashTable::Insert(HashEntry *entry) {
  std::string_view name(entry->name);
  entry->nameLength = static_cast<uint32_t>(name.size());
  entry->hash = HashName(name);
  entry->sequence = static_cast<uint32_t>(entries_.size());
  entries_.push_back(entry);
  if (entries_.size() > buckets_.size())
    Grow();
  else {
    HashEntry *&head = buckets_[entry->hash & (buckets_.size() - 1)];
    entry->chain = head;
    head = entry;
  }
}

void KernelHashTable::Grow() {
  std::vector<HashEntry *> fresh(buckets_.size() * 4, nullptr);
  // Re-inserting in insertion order keeps newer entries in front of older ones of the same name.
  for (HashEntry *e : entries_) {
    HashEntry *&head = fresh[e->hash & (fresh.size() - 1)];
    e->chain = head;
    head = e;
  }
  buckets_.swap(fresh);
}

void KernelHashTable::SortClassic(std::vector<HashEntry *> &entries) const {
  std::stable_sort(entries.begin(), entries.end(), [this](const HashEntry *a, const HashEntry *b) {
    uint32_t ba = HashNameSum(std::string_view(a->name, a->nameLength)) % classicBuckets_;
    uint32_t bb = HashNameSum(std::string_view(b->name, b->nameLength)) % classicBuckets_;
    if (ba != bb)
      return ba < bb;
    return a->sequence > b->sequence;
  });
}
