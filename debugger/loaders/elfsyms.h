// The names of the ELF symbol table, for what the debug information does not describe: a program built
// without it (linked by GNU ld, by our linker with -S, compiled by sdcc without --debug) and library code
// that was compiled without it. Functions become procedures, objects variables, each with the address of
// its symbol; they live in one module of their own, named after the program's file, which comes last in
// the module list, so that a name or an address that the debug information knows keeps its description.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "debugger/base/symbols.h"

struct ElfNamedSymbol {
  std::string name;
  uint32_t low, end; // [low, end): from the symbol's size, else up to the next symbol or the section's end
  bool code;         // in a section of instructions: a procedure; else a variable
};

// The program's functions, objects and untyped globals, one of each name (the first), in the order of
// their addresses. Left out: undefined and absolute symbols, those outside an allocated section or its
// range, and names that no command can type (beginning with '.', or holding '$', as sdcc's debug labels
// "G$main$0$0" do; `*debugLabels` tells whether there were such). With `cNames` a leading '_' is dropped,
// as C compilers that prefix it (sdcc) would have it: "_main" is main.
std::vector<ElfNamedSymbol> ELFSYM_Collect(bool cNames, bool *debugLabels);

// What the debug information already names: the names of procedures and variables and the addresses
// where procedures start.
struct ElfKnownNames {
  std::unordered_set<std::string> names;
  std::unordered_set<uint32_t> procedureStarts;
};

// Fills the module (its own arena) with the symbols that `known` does not name: procedures of the code's
// symbols, variables of the others, typed by their size (1, 2 and 4 bytes an unsigned number of that size,
// other sizes an array of bytes).
void ELFSYM_Fill(DescModule *module, const std::vector<ElfNamedSymbol> &symbols, const ElfKnownNames &known);
