#include "dwarfprune.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>

#include "dwarfcursor.h"

namespace {

constexpr uint64_t kAtSibling = 0x01;

constexpr uint64_t kFormAddr = 0x01, kFormBlock2 = 0x03, kFormBlock4 = 0x04, kFormData2 = 0x05,
                   kFormData4 = 0x06, kFormData8 = 0x07, kFormString = 0x08, kFormBlock = 0x09,
                   kFormBlock1 = 0x0A, kFormData1 = 0x0B, kFormFlag = 0x0C, kFormSdata = 0x0D,
                   kFormStrp = 0x0E, kFormUdata = 0x0F, kFormRefAddr = 0x10, kFormRef1 = 0x11,
                   kFormRef2 = 0x12, kFormRef4 = 0x13, kFormRef8 = 0x14, kFormRefUdata = 0x15,
                   kFormIndirect = 0x16, kFormSecOffset = 0x17, kFormExprloc = 0x18, kFormFlagPresent = 0x19,
                   kFormRefSig8 = 0x20;

constexpr uint8_t kLneEndSequence = 1, kLneSetAddress = 2;
constexpr uint8_t kLnsFixedAdvancePc = 9;

// The bytes of a section as the cursor reads them.
const uint8_t *Bytes(const std::string &section) { return reinterpret_cast<const uint8_t *>(section.data()); }

struct Abbreviation {
  uint64_t tag = 0;
  bool children = false;
  std::vector<std::pair<uint64_t, uint64_t>> attributes;
};
using AbbreviationTable = std::map<uint64_t, Abbreviation>;

std::optional<AbbreviationTable> ReadAbbreviations(const std::string &bytes, uint64_t offset, bool big) {
  if (offset >= bytes.size())
    return std::nullopt;
  DwarfCursor c{Bytes(bytes), bytes.size(), big, static_cast<size_t>(offset)};
  AbbreviationTable table;
  while (c.ok) {
    uint64_t code = c.Uleb();
    if (!c.ok || code == 0)
      break;
    Abbreviation a;
    a.tag = c.Uleb();
    a.children = c.Fixed(1) != 0;
    for (;;) {
      uint64_t attribute = c.Uleb(), form = c.Uleb();
      if (!c.ok || (attribute == 0 && form == 0))
        break;
      a.attributes.emplace_back(attribute, form);
    }
    table[code] = std::move(a);
  }
  if (!c.ok)
    return std::nullopt;
  return table;
}

// A reference from one entry to another of its unit.
struct Reference {
  size_t field;  // the field's offset in the section
  uint8_t width; // its bytes
  bool leb;      // ref_udata
  size_t target; // the entry referred to (offset in the section)
  bool sibling;  // DW_AT_sibling
};

struct Entry {
  size_t start, attributesEnd, end; // end: after its children
  int depth;
  bool dead;
};

// Reads one attribute's value of `form`; answers false for a form the walk cannot follow (then the unit
// stays whole).
bool SkipForm(DwarfCursor &c, uint64_t form, unsigned addressSize, size_t unitStart, uint64_t attribute,
              std::vector<Reference> &references, int indirections = 0) {
  size_t field = c.pos;
  auto reference = [&](unsigned width, bool leb) {
    uint64_t value = leb ? c.Uleb() : c.Fixed(width);
    if (c.ok)
      references.push_back({field, static_cast<uint8_t>(leb ? c.pos - field : width), leb,
                            unitStart + static_cast<size_t>(value), attribute == kAtSibling});
  };
  switch (form) {
  case kFormAddr:
    c.Skip(addressSize);
    break;
  case kFormBlock2:
    c.Skip(c.Fixed(2));
    break;
  case kFormBlock4:
    c.Skip(c.Fixed(4));
    break;
  case kFormData1:
  case kFormFlag:
    c.Skip(1);
    break;
  case kFormData2:
    c.Skip(2);
    break;
  case kFormData4:
  case kFormStrp:
  case kFormSecOffset:
    c.Skip(4);
    break;
  case kFormData8:
  case kFormRefSig8:
    c.Skip(8);
    break;
  case kFormString:
    c.SkipString();
    break;
  case kFormBlock:
  case kFormExprloc:
    c.Skip(c.Uleb());
    break;
  case kFormBlock1:
    c.Skip(c.Fixed(1));
    break;
  case kFormSdata:
    c.Sleb();
    break;
  case kFormUdata:
    c.Uleb();
    break;
  case kFormFlagPresent:
    break;
  case kFormRef1:
    reference(1, false);
    break;
  case kFormRef2:
    reference(2, false);
    break;
  case kFormRef4:
    reference(4, false);
    break;
  case kFormRef8:
    reference(8, false);
    break;
  case kFormRefUdata:
    reference(0, true);
    break;
  case kFormIndirect:
    if (indirections > 0)
      return false;
    return SkipForm(c, c.Uleb(), addressSize, unitStart, attribute, references, indirections + 1);
  case kFormRefAddr: // a reference across units
  default:           // and unknown forms
    return false;
  }
  return c.ok;
}

// The bytes removed before an offset.
uint32_t RemovedBefore(const std::vector<std::pair<uint32_t, uint32_t>> &removed, size_t offset) {
  uint32_t total = 0;
  for (const auto &[start, end] : removed) {
    if (start >= offset)
      break;
    total += static_cast<uint32_t>(std::min<size_t>(end, offset) - start);
  }
  return total;
}

// One unit of .debug_info from `unit` to `unitEnd`: its ranges to remove and its patches, added to `edits`;
// false when the unit cannot be followed.
bool PruneUnit(const std::string &info, const std::string &abbrev, bool big,
               const std::vector<uint32_t> &dead, size_t unit, size_t unitEnd, DwarfEdits &edits) {
  DwarfCursor c{Bytes(info), unitEnd, big, unit + 4};
  uint64_t version = c.Fixed(2);
  uint64_t abbrevOffset = c.Fixed(4);
  uint64_t addressSize = c.Fixed(1);
  if (!c.ok || version < 2 || version > 4 || addressSize == 0 || addressSize > 8)
    return false;
  std::optional<AbbreviationTable> table = ReadAbbreviations(abbrev, abbrevOffset, big);
  if (!table)
    return false;
  std::vector<Entry> entries;
  std::vector<size_t> open; // entries whose children are being read
  std::vector<Reference> references;
  while (c.pos < unitEnd) {
    size_t start = c.pos;
    uint64_t code = c.Uleb();
    if (!c.ok)
      return false;
    if (code == 0) {
      if (!open.empty()) {
        entries[open.back()].end = c.pos;
        open.pop_back();
      }
      continue;
    }
    auto found = table->find(code);
    if (found == table->end())
      return false;
    for (const auto &[attribute, form] : found->second.attributes)
      if (!SkipForm(c, form, static_cast<unsigned>(addressSize), unit, attribute, references))
        return false;
    auto firstDead = std::lower_bound(dead.begin(), dead.end(), start);
    bool isDead = firstDead != dead.end() && *firstDead < c.pos;
    entries.push_back({start, c.pos, c.pos, static_cast<int>(open.size()), isDead});
    if (found->second.children)
      open.push_back(entries.size() - 1);
  }
  for (size_t index : open)
    entries[index].end = unitEnd;

  // The entries below the top one that name a dropped address, each with its children.
  std::vector<std::pair<uint32_t, uint32_t>> candidates;
  for (const Entry &e : entries)
    if (e.dead && e.depth > 0 && (candidates.empty() || e.start >= candidates.back().second))
      candidates.emplace_back(static_cast<uint32_t>(e.start), static_cast<uint32_t>(e.end));
  if (candidates.empty())
    return true;
  // The candidate that holds an offset, or none (the candidates are in order and disjoint).
  constexpr size_t kNone = SIZE_MAX;
  auto holding = [&](size_t offset) {
    auto after = std::upper_bound(candidates.begin(), candidates.end(), offset,
                                  [](size_t o, const auto &r) { return o < r.first; });
    if (after == candidates.begin() || offset >= std::prev(after)->second)
      return kNone;
    return static_cast<size_t>(after - candidates.begin()) - 1;
  };

  // An entry that a kept one refers to stays, and with it what it refers to (a sibling link leads to what
  // follows a removed entry). Each candidate is kept at most once and each reference followed at most once:
  // the walk is linear in the references, whatever their order.
  std::vector<size_t> fieldIn(references.size()), targetIn(references.size());
  std::vector<uint32_t> firstFrom(candidates.size() + 1, 0); // the references from each candidate, by index
  for (size_t i = 0; i < references.size(); ++i) {
    fieldIn[i] = holding(references[i].field);
    size_t target = holding(references[i].target);
    if (target != kNone && references[i].sibling && references[i].target == candidates[target].first)
      target = kNone;
    targetIn[i] = target;
    if (fieldIn[i] != kNone)
      ++firstFrom[fieldIn[i] + 1];
  }
  for (size_t k = 0; k < candidates.size(); ++k)
    firstFrom[k + 1] += firstFrom[k];
  std::vector<uint32_t> from(references.size());
  std::vector<uint32_t> filled(firstFrom.begin(), firstFrom.end() - 1);
  for (size_t i = 0; i < references.size(); ++i)
    if (fieldIn[i] != kNone)
      from[filled[fieldIn[i]]++] = static_cast<uint32_t>(i);
  std::vector<bool> kept(candidates.size(), false);
  std::vector<size_t> work;
  for (size_t i = 0; i < references.size(); ++i)
    if (fieldIn[i] == kNone)
      work.push_back(i);
  while (!work.empty()) {
    size_t target = targetIn[work.back()];
    work.pop_back();
    if (target == kNone || kept[target])
      continue;
    kept[target] = true;
    for (uint32_t j = firstFrom[target]; j < firstFrom[target + 1]; ++j)
      work.push_back(from[j]);
  }

  // What is left out, with the bytes left out before the end of each part.
  std::vector<std::pair<uint32_t, uint32_t>> removed;
  std::vector<uint32_t> removedUpTo;
  uint32_t removedHere = 0;
  for (size_t k = 0; k < candidates.size(); ++k) {
    if (kept[k])
      continue;
    removed.push_back(candidates[k]);
    removedHere += candidates[k].second - candidates[k].first;
    removedUpTo.push_back(removedHere);
  }
  if (removed.empty())
    return true;
  // The bytes left out before an offset that lies in no part left out.
  auto movedBy = [&](size_t offset) -> uint32_t {
    auto after = std::upper_bound(removed.begin(), removed.end(), offset,
                                  [](size_t o, const auto &r) { return o < r.first; });
    if (after == removed.begin())
      return 0;
    size_t k = static_cast<size_t>(after - removed.begin()) - 1;
    return removedUpTo[k] -
           static_cast<uint32_t>(removed[k].second - std::min<size_t>(removed[k].second, offset));
  };

  edits.patches.push_back(
      {static_cast<uint32_t>(unit), 4, false, static_cast<uint32_t>(unitEnd - unit - 4 - removedHere)});
  for (size_t i = 0; i < references.size(); ++i) {
    const Reference &r = references[i];
    if (fieldIn[i] != kNone && !kept[fieldIn[i]])
      continue;
    uint32_t moved = movedBy(r.target);
    if (moved == 0)
      continue;
    edits.patches.push_back(
        {static_cast<uint32_t>(r.field), r.width, r.leb, static_cast<uint32_t>(r.target - unit - moved)});
  }
  edits.removed.insert(edits.removed.end(), removed.begin(), removed.end());
  return true;
}

} // namespace

uint32_t DwarfEdits::RemovedBytes() const {
  uint32_t total = 0;
  for (const auto &[start, end] : removed)
    total += end - start;
  return total;
}

void DwarfEdits::ApplyPatches(uint8_t *bytes, uint32_t start, uint32_t length, bool big) const {
  for (const Patch &p : patches) {
    if (p.offset < start || uint64_t{p.offset} + p.width > uint64_t{start} + length)
      continue;
    uint8_t *field = bytes + (p.offset - start);
    if (p.leb) {
      uint32_t value = p.value;
      for (unsigned i = 0; i < p.width; ++i) {
        field[i] = static_cast<uint8_t>((value & 0x7F) | (i + 1 < p.width ? 0x80 : 0));
        value >>= 7;
      }
      continue;
    }
    uint64_t value = p.value;
    for (unsigned i = 0; i < p.width; ++i) {
      field[big ? p.width - 1 - i : i] = static_cast<uint8_t>(value);
      value >>= 8;
    }
  }
}

DwarfEdits DWARF_PruneInfo(const std::string &info, const std::string &abbrev, bool big,
                           const std::vector<uint32_t> &dead) {
  DwarfEdits edits;
  if (dead.empty())
    return edits;
  for (size_t unit = 0; unit + 11 <= info.size();) {
    DwarfCursor c{Bytes(info), info.size(), big, unit};
    uint64_t length = c.Fixed(4);
    // 64-bit units, and units that reach past the section, are not followed (nor is what follows them).
    if (length >= 0xFFFFFFF0 || length > info.size() - unit - 4)
      break;
    size_t unitEnd = unit + 4 + static_cast<size_t>(length);
    DwarfEdits unitEdits;
    if (PruneUnit(info, abbrev, big, dead, unit, unitEnd, unitEdits)) {
      edits.removed.insert(edits.removed.end(), unitEdits.removed.begin(), unitEdits.removed.end());
      edits.patches.insert(edits.patches.end(), unitEdits.patches.begin(), unitEdits.patches.end());
    }
    unit = unitEnd;
  }
  return edits;
}

DwarfEdits DWARF_PruneLines(const std::string &line, bool big, const std::vector<uint32_t> &dead) {
  DwarfEdits edits;
  if (dead.empty())
    return edits;
  // A relocation may patch part of a field only (the bit-field fix-ups): a field is dead when one lies in it.
  auto isDead = [&](size_t from, size_t to) {
    auto found = std::lower_bound(dead.begin(), dead.end(), from);
    return found != dead.end() && *found < to;
  };
  for (size_t unit = 0; unit + 4 <= line.size();) {
    DwarfCursor c{Bytes(line), line.size(), big, unit};
    uint64_t length = c.Fixed(4);
    if (length >= 0xFFFFFFF0 || length > line.size() - unit - 4)
      break;
    size_t unitEnd = unit + 4 + static_cast<size_t>(length);
    c.size = unitEnd;
    uint64_t version = c.Fixed(2);
    uint64_t headerLength = c.Fixed(4);
    size_t program = c.pos + static_cast<size_t>(std::min<uint64_t>(headerLength, unitEnd));
    c.Skip(version >= 4 ? 5 : 4); // minimum instruction length, [maximum operations,] is_stmt, line base,
                                  // line range
    uint64_t opcodeBase = c.Fixed(1);
    std::vector<uint8_t> argumentCounts;
    for (uint64_t i = 1; i < opcodeBase && c.ok; ++i)
      argumentCounts.push_back(static_cast<uint8_t>(c.Fixed(1)));
    if (!c.ok || version < 2 || version > 4 || program > unitEnd) {
      unit = unitEnd;
      continue;
    }
    c.pos = program;
    std::vector<std::pair<uint32_t, uint32_t>> removed;
    size_t sequence = program;
    bool anyDead = false, anyLive = false;
    while (c.ok && c.pos < unitEnd) {
      uint8_t opcode = static_cast<uint8_t>(c.Fixed(1));
      if (opcode >= opcodeBase) {
        continue;
      } else if (opcode == 0) {
        uint64_t size = c.Uleb();
        size_t operation = c.pos;
        if (size == 0)
          break;
        if (!c.Has(size)) {
          c.ok = false;
          break;
        }
        uint8_t sub = static_cast<uint8_t>(line[operation]);
        if (sub == kLneSetAddress)
          (isDead(operation + 1, operation + size) ? anyDead : anyLive) = true;
        c.Skip(size);
        if (sub == kLneEndSequence && c.ok) {
          if (anyDead && !anyLive)
            removed.emplace_back(static_cast<uint32_t>(sequence), static_cast<uint32_t>(c.pos));
          sequence = c.pos;
          anyDead = anyLive = false;
        }
      } else if (opcode == kLnsFixedAdvancePc) {
        c.Skip(2);
      } else {
        for (uint8_t i = 0; i < argumentCounts[opcode - 1u]; ++i)
          c.Uleb();
      }
    }
    if (c.ok && !removed.empty()) {
      uint32_t gone = RemovedBefore(removed, unitEnd);
      edits.patches.push_back({static_cast<uint32_t>(unit), 4, false, static_cast<uint32_t>(length - gone)});
      edits.removed.insert(edits.removed.end(), removed.begin(), removed.end());
    }
    unit = unitEnd;
  }
  return edits;
}

DwarfEdits DWARF_PruneFrames(const std::string &frame, bool big, const std::vector<uint32_t> &dead) {
  DwarfEdits edits;
  if (dead.empty())
    return edits;
  std::vector<std::pair<uint32_t, uint32_t>> removed;
  for (size_t entry = 0; entry + 4 <= frame.size();) {
    DwarfCursor c{Bytes(frame), frame.size(), big, entry};
    uint64_t length = c.Fixed(4);
    if (length == 0 || length >= 0xFFFFFFF0 || length > frame.size() - entry - 4 || length < 8)
      break;
    size_t end = entry + 4 + static_cast<size_t>(length);
    bool common = c.Fixed(4) == 0xFFFFFFFF;
    // A common entry after a description left out would move, and the descriptions after it point to it by
    // its offset: such a section stays whole.
    if (common && !removed.empty())
      return edits;
    auto found = std::lower_bound(dead.begin(), dead.end(), entry + 8);
    if (!common && found != dead.end() && *found < entry + 12)
      removed.emplace_back(static_cast<uint32_t>(entry), static_cast<uint32_t>(end));
    entry = end;
  }
  edits.removed = std::move(removed);
  return edits;
}
