// Kernel hash tables and text helpers.
//
// The keyword table and the label table keep their entries in chains; a later entry of an existing name is
// found before the older one. Each table also knows the bucket order of the classic layout (a bucket count
// rounded to a prime, a sum-of-characters hash), which is the order in which the kernel reports the
// entries of a table (undefined labels); lookups themselves use a well-distributed hash over a table that
// grows with its contents, so large sources keep short chains.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Header that every entry of a kernel hash table begins with.
struct HashEntry {
  int32_t kind = 0;
  uint32_t nameLength = 0;
  uint32_t hash = 0;          // the lookup hash of the name (letter case folded)
  uint32_t sequence = 0;      // insertion order within the table
  const char *name = nullptr; // zero-terminated, in a kernel pool or a table of the program
  HashEntry *chain = nullptr; // next entry of the same lookup bucket
};

// Classic bucket count for a requested count: 50 -> 53, 500 -> 503, 1000 -> 1009.
uint32_t HashBucketCount(uint32_t requested);
// Classic hash: the sum of 16 times each character code, "A" to "Z" counted as "a" to "z".
uint32_t HashNameSum(std::string_view name);

class KernelHashTable {
public:
  // `requestedBuckets` chooses the classic bucket count used for the reporting order.
  KernelHashTable(uint32_t requestedBuckets, bool caseBlind);

  // Comparison of names: exact, or without regard to the case of "A" to "Z".
  void SetCaseBlind(bool caseBlind) { caseBlind_ = caseBlind; }
  bool CaseBlind() const { return caseBlind_; }
  uint32_t ClassicBucketCount() const { return classicBuckets_; }

  HashEntry *Lookup(std::string_view name) const;
  // Inserts the entry (its name must be set) in front of the entries of the same name.
  void Insert(HashEntry *entry);

  size_t Size() const { return entries_.size(); }
  // Every entry in insertion order.
  const std::vector<HashEntry *> &Entries() const { return entries_; }
  // The entries that `keep` accepts, in classic bucket order (bucket by bucket, newest first in a bucket).
  template <class Pred> std::vector<HashEntry *> InBucketOrder(Pred keep) const {
    std::vector<HashEntry *> out;
    for (HashEntry *e : entries_)
      if (keep(e))
        out.push_back(e);
    SortClassic(out);
    return out;
  }

private:
  void Grow();
  void SortClassic(std::vector<HashEntry *> &entries) const;

  bool caseBlind_;
  uint32_t classicBuckets_;
  std::vector<HashEntry *> buckets_;
  std::vector<HashEntry *> entries_;
};

// The lookup hash: FNV-1a over the name with "A" to "Z" folded.
uint32_t HashName(std::string_view name);

// Text helpers.
inline char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
bool EqualNoCase(std::string_view a, std::string_view b);
