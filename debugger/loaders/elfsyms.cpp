// The ELF symbol table's names as a module of procedures and variables.
#include "debugger/loaders/elfsyms.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <unordered_map>

#include "debugger/loaders/elffile.h"
#include "debugger/loaders/records.h"

namespace {

// st_shndx values from here on are no sections: absolute and common symbols, and the reserved range.
constexpr uint32_t kFirstReservedIndex = 0xFF00;
// A longer name comes from a damaged string table.
constexpr size_t kLongestName = 255;

// A name the command language can read and the windows can show: printable characters only.
bool Typable(const std::string &name) {
  if (name.empty() || name.size() > kLongestName || name[0] == '.' || name.find('$') != std::string::npos)
    return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 127; });
}

bool Allocated(const ElfSection &section) { return (section.flags & ELF_SHF_ALLOC) && section.size > 0; }
uint64_t EndOf(const ElfSection &section) { return uint64_t(section.addr) + section.size; }

// The allocated sections by the addresses they hold, read once: for each stretch of addresses, the section
// of the lowest index that holds it (sections may overlap), so that finding a symbol's section costs a
// search in these, not a walk over every section.
class SectionsByAddress {
public:
  SectionsByAddress() {
    // The stretches begin and end where sections do; a sweep over those places keeps the sections open
    // there, the lowest index first.
    std::vector<std::pair<uint64_t, uint32_t>> starts, ends;
    ElfSection section{};
    for (uint32_t i = 1; ELF_SectionHeader(i, &section); ++i)
      if (Allocated(section)) {
        sections_.emplace(i, section);
        starts.push_back({section.addr, i});
        ends.push_back({EndOf(section), i});
      }
    std::sort(starts.begin(), starts.end());
    std::sort(ends.begin(), ends.end());
    std::set<uint32_t> open;
    size_t s = 0, e = 0;
    while (s < starts.size() || e < ends.size()) {
      uint64_t at = e == ends.size() || (s < starts.size() && starts[s].first < ends[e].first)
                        ? starts[s].first
                        : ends[e].first;
      for (; e < ends.size() && ends[e].first == at; ++e)
        open.erase(ends[e].second);
      for (; s < starts.size() && starts[s].first == at; ++s)
        open.insert(starts[s].second);
      if (!stretches_.empty() && stretches_.back().end == 0)
        stretches_.back().end = at;
      if (!open.empty())
        stretches_.push_back({at, 0, *open.begin()});
    }
  }

  // The allocated section that holds a symbol: its own by st_shndx, else (sdcc numbers its symbols'
  // sections one off) the one whose addresses hold its value. False when none does.
  bool Holding(const ElfSymbol &s, uint32_t &index, ElfSection &section) const {
    auto own = sections_.find(s.section);
    if (own != sections_.end() && s.value >= own->second.addr && s.value < EndOf(own->second)) {
      index = s.section;
      section = own->second;
      return true;
    }
    auto after = std::upper_bound(stretches_.begin(), stretches_.end(), uint64_t(s.value),
                                  [](uint64_t value, const Stretch &t) { return value < t.start; });
    if (after == stretches_.begin() || s.value >= std::prev(after)->end)
      return false;
    index = std::prev(after)->section;
    section = sections_.at(index);
    return true;
  }

private:
  struct Stretch {
    uint64_t start, end; // [start, end)
    uint32_t section;
  };
  std::vector<Stretch> stretches_;
  std::unordered_map<uint32_t, ElfSection> sections_;
};

struct Placed {
  ElfNamedSymbol symbol;
  uint32_t section;
  uint64_t sectionEnd;
  bool sized;
};

// The location expression of a variable at a fixed address (DW_OP_addr).
DescLocation *AtAddress(mem_desc *arena, uint32_t address) {
  auto *location = NewRecord<DescLocation>(arena);
  auto *expression = static_cast<unsigned char *>(HEAP_Get(arena, 6));
  if (!location || !expression)
    return nullptr;
  const unsigned char bytes[6] = {0x03, uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8),
                                  uint8_t(address), 0};
  std::copy(bytes, bytes + 6, expression);
  location->low = 0;
  location->high = 0xFFFFFFFF;
  location->expression = expression;
  location->length = 5;
  return location;
}

DescType *Keep(DescModule *module, DescType *type) {
  if (type) {
    type->next = module->types;
    module->types = type;
    ++module->typeCount;
  }
  return type;
}

} // namespace

std::vector<ElfNamedSymbol> ELFSYM_Collect(bool cNames, bool *debugLabels) {
  *debugLabels = false;
  std::vector<Placed> placed;
  std::unordered_set<std::string> seen;
  SectionsByAddress sections;
  for (const ElfSymbol &s : ELF_Symbols()) {
    bool wanted = s.type == ELF_STT_FUNC || s.type == ELF_STT_OBJECT ||
                  (s.type == ELF_STT_NOTYPE && (s.bind == ELF_STB_GLOBAL || s.bind == ELF_STB_WEAK));
    ElfSection section{};
    uint32_t index = 0;
    if (!wanted || s.section == 0 || s.section >= kFirstReservedIndex || !sections.Holding(s, index, section))
      continue;
    uint64_t sectionEnd = std::min<uint64_t>(EndOf(section), 0xFFFFFFFF);
    std::string name(s.name);
    if (name.find('$') != std::string::npos)
      *debugLabels = true;
    if (cNames && name.size() > 1 && name[0] == '_')
      name.erase(0, 1);
    if (!Typable(name) || !seen.insert(name).second)
      continue;
    bool code = (section.flags & ELF_SHF_EXECINSTR) && s.type != ELF_STT_OBJECT;
    uint32_t end = s.size ? uint32_t(std::min<uint64_t>(uint64_t(s.value) + s.size, sectionEnd)) : 0;
    placed.push_back({{name, s.value, end, code}, index, sectionEnd, s.size != 0});
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed &a, const Placed &b) { return a.symbol.low < b.symbol.low; });
  // A symbol without a size runs to the next one above it in its section, or to the section's end: walked
  // from the highest address down, each section keeps the lowest address seen so far in it and the next one
  // above that.
  struct Above {
    uint32_t lowest, next; // `next`: 0 for the section's end
  };
  std::unordered_map<uint32_t, Above> seenIn;
  std::vector<ElfNamedSymbol> symbols(placed.size());
  for (size_t i = placed.size(); i-- > 0;) {
    ElfNamedSymbol &symbol = symbols[i] = placed[i].symbol;
    auto [at, first] = seenIn.try_emplace(placed[i].section, Above{symbol.low, 0});
    Above &above = at->second;
    if (!first && symbol.low < above.lowest)
      above = {symbol.low, above.lowest};
    if (!placed[i].sized)
      symbol.end = above.next ? above.next : uint32_t(placed[i].sectionEnd);
  }
  return symbols;
}

void ELFSYM_Fill(DescModule *module, const std::vector<ElfNamedSymbol> &symbols, const ElfKnownNames &known) {
  mem_desc *arena = module->arena;
  if (!arena)
    return;
  DescType *undefined = Keep(module, NewBaseType(arena, "undefined", 0, TE_NONE));
  DescType *byte = Keep(module, NewBaseType(arena, "unsigned char", 1, TE_UNSIGNED_CHAR));
  DescType *word = Keep(module, NewBaseType(arena, "unsigned int", 2, TE_UNSIGNED));
  DescType *longWord = Keep(module, NewBaseType(arena, "unsigned long", 4, TE_UNSIGNED));
  DescProcedure *lastProcedure = nullptr;
  DescVariable *lastVariable = nullptr;
  for (const ElfNamedSymbol &s : symbols) {
    if (known.names.count(s.name) || (s.code && known.procedureStarts.count(s.low)))
      continue;
    if (s.code) {
      auto *p = NewRecord<DescProcedure>(arena);
      if (!p)
        return;
      p->name = CopyText(arena, s.name);
      p->low = s.low;
      p->high = std::max(s.end, s.low);
      // It stands at its address even without bytes of its own, as a code label does.
      p->flags = PROC_PLACED_LABEL;
      p->resultType = undefined;
      Append(module->procedures, lastProcedure, p);
      continue;
    }
    auto *v = NewRecord<DescVariable>(arena);
    if (!v)
      return;
    uint32_t size = s.end > s.low ? s.end - s.low : 1;
    DescType *type = size == 1 ? byte : size == 2 ? word : size == 4 ? longWord : nullptr;
    if (!type) {
      auto *dimension = NewRecord<DescDimension>(arena);
      type = Keep(module, NewRecord<DescType>(arena));
      if (!dimension || !type)
        return;
      dimension->upper = int64_t(size) - 1;
      type->name = "array";
      type->key = -1;
      type->kind = TK_ARRAY;
      type->word = reinterpret_cast<intptr_t>(dimension);
      type->second = reinterpret_cast<intptr_t>(byte);
    }
    v->name = CopyText(arena, s.name);
    v->type = type;
    v->location = AtAddress(arena, s.low);
    Append(module->variables, lastVariable, v);
  }
}
