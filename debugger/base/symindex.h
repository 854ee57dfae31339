// Indexes over the symbol table's records, so that a lookup in a program of many labels does not walk their
// lists: a module's module-level variables and procedures (code labels among them) by name, and its
// procedures by address. Each answers what a walk of the module's list in its order answers (the first
// record of a name; the first procedure that contains an address); the order in which the table tries
// modules and scopes stays the table's own.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

struct DescModule;
struct DescProcedure;
struct DescVariable;

// Half-open address intervals [low, end) (an end of 2^32 reaches past the last address), each with its
// place in a list; an empty one ([low, low) or end below low) covers nothing.
struct AddressInterval {
  uint32_t low;
  uint64_t end;
  int order;
};
// The stretches of the address space that intervals cover, ascending and disjoint, each with the first
// interval (the lowest place) that covers it: a lookup by address answers what a walk of the list in order
// answers.
std::vector<AddressInterval> FirstCovering(const std::vector<AddressInterval> &intervals);
// The place of the first interval that covers the address in stretches made by FirstCovering; -1 for none.
int CoveringOrder(const std::vector<AddressInterval> &stretches, uint32_t address);

class SymbolIndex {
public:
  // The first module-level variable, or procedure, of that name in the module's list (a record without a
  // name goes by the empty name); null when there is none.
  DescVariable *Variable(DescModule *module, std::string_view name);
  DescProcedure *Procedure(DescModule *module, std::string_view name);
  // The first procedure of the module's list that contains the address: from its low address up to its
  // high one, or, with its end unknown (high below low), up to the low address of the next procedure in the
  // list and without end for the last.
  DescProcedure *ProcedureAt(DescModule *module, uint32_t address);
  // The module's lists changed (its details were read): they are indexed again at the next lookup.
  void Forget(const DescModule *module) { modules_.erase(module); }
  // The module list changed or was released.
  void Clear() { modules_.clear(); }

private:
  struct Module {
    std::unordered_map<std::string_view, DescVariable *> variables;
    std::unordered_map<std::string_view, DescProcedure *> procedures;
    std::vector<DescProcedure *> byOrder;
    std::vector<AddressInterval> stretches;
  };
  // The module's index, made from its lists at the first lookup: the caller has read the module's details.
  Module &Of(DescModule *module);

  // The keys are the records' own names, which live in the table's arenas as long as the records do.
  std::unordered_map<const DescModule *, Module> modules_;
};
