// The symbol table's indexes by name and by address.
#include "debugger/base/symindex.h"

#include <algorithm>
#include <set>

#include "debugger/base/symbols.h"

std::vector<AddressInterval> FirstCovering(const std::vector<AddressInterval> &intervals) {
  struct Edge {
    uint64_t at;
    bool start;
    int order;
  };
  std::vector<Edge> edges;
  for (const AddressInterval &i : intervals)
    if (i.low < i.end) {
      edges.push_back({i.low, true, i.order});
      edges.push_back({i.end, false, i.order});
    }
  std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.at < b.at; });
  // A sweep over the edges: every stretch between two edges belongs to the first interval that covers it.
  std::vector<AddressInterval> stretches;
  std::set<int> active;
  for (size_t i = 0; i < edges.size();) {
    uint64_t at = edges[i].at;
    for (; i < edges.size() && edges[i].at == at; ++i) {
      if (edges[i].start)
        active.insert(edges[i].order);
      else
        active.erase(edges[i].order);
    }
    if (active.empty() || i == edges.size())
      continue;
    int winner = *active.begin();
    if (!stretches.empty() && stretches.back().end == at && stretches.back().order == winner)
      stretches.back().end = edges[i].at;
    else
      stretches.push_back({uint32_t(at), edges[i].at, winner});
  }
  return stretches;
}

int CoveringOrder(const std::vector<AddressInterval> &stretches, uint32_t address) {
  auto it = std::upper_bound(stretches.begin(), stretches.end(), address,
                             [](uint32_t a, const AddressInterval &s) { return a < s.low; });
  if (it == stretches.begin() || address >= (it - 1)->end)
    return -1;
  return (it - 1)->order;
}

namespace {

std::string_view NameOf(const char *name) { return name ? std::string_view(name) : std::string_view(); }

template <typename Record, typename Map> void TakeNames(Record *head, Map &map) {
  for (Record *r = head; r; r = r->next)
    map.try_emplace(NameOf(r->name), r); // the first of a name stays
}

template <typename Map> auto Lookup(const Map &map, std::string_view name) -> typename Map::mapped_type {
  auto it = map.find(name);
  return it == map.end() ? nullptr : it->second;
}

} // namespace

SymbolIndex::Module &SymbolIndex::Of(DescModule *module) {
  auto [it, made] = modules_.try_emplace(module);
  Module &m = it->second;
  if (made) {
    TakeNames(module->variables, m.variables);
    TakeNames(module->procedures, m.procedures);
    std::vector<AddressInterval> intervals;
    for (DescProcedure *p = module->procedures; p; p = p->next) {
      uint64_t end = p->high >= p->low ? p->high : p->next ? p->next->low : uint64_t(1) << 32;
      intervals.push_back({p->low, end, int(m.byOrder.size())});
      m.byOrder.push_back(p);
    }
    m.stretches = FirstCovering(intervals);
  }
  return m;
}

DescVariable *SymbolIndex::Variable(DescModule *module, std::string_view name) {
  return module ? Lookup(Of(module).variables, name) : nullptr;
}

DescProcedure *SymbolIndex::Procedure(DescModule *module, std::string_view name) {
  return module ? Lookup(Of(module).procedures, name) : nullptr;
}

DescProcedure *SymbolIndex::ProcedureAt(DescModule *module, uint32_t address) {
  if (!module)
    return nullptr;
  Module &m = Of(module);
  int order = CoveringOrder(m.stretches, address);
  return order < 0 ? nullptr : m.byOrder[size_t(order)];
}
