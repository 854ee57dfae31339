// The assembly window's line cache: the start addresses of the instructions shown, filled forward from a
// top address by the cpu plug-in, and the search for instruction starts above an address (which a
// disassembler cannot find by itself).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "debugger/base/cpu.h"

class SymbolTable;

class CDisassDoc {
public:
  // The address after the instruction at `address`; false when the cpu cannot disassemble there.
  static bool Next(CPU *cpu, uint32_t address, uint32_t *next);
  // The instruction's text in the cache's format.
  std::string Text(CPU *cpu, uint32_t address) const;
  // Prefetches and refills the cache from `top` with `count` lines (empty when nothing disassembles).
  void Fill(CPU *cpu, uint32_t top, int count);
  // The cached line of an address (the one whose instruction holds it), -1 when none.
  int LineOf(uint32_t address) const;
  // The start of the instruction that holds `address` (containing) or of the one before it: from the
  // symbol table's statement starts, else by a byte-wise search of at most kMaxTries disassemblies.
  uint32_t FindStart(CPU *cpu, SymbolTable *symbols, uint32_t address, bool containing);
  // Scrolling by one line; false when there is nothing above (or below).
  bool LineUp(CPU *cpu, SymbolTable *symbols);
  bool LineDown(CPU *cpu);

  static constexpr int kMaxTries = 21;
  // Disassemblies the last byte-wise search made.
  int lastTries = 0;

  std::vector<uint32_t> lines;
  int format = DASM_ABS;
};

// The scroll bar's position of a top address: range 0 to 2047, top / 256 below 0x80000.
constexpr int kAsmScrollRange = 2047;
inline int AsmScrollPosition(uint32_t top) {
  return top < 0x80000 ? static_cast<int>(top / 256) : kAsmScrollRange;
}
// The address a thumb position stands for: the position times 256, taken to 24 bits.
inline uint32_t AsmThumbAddress(int position) { return (static_cast<uint32_t>(position) * 256) & 0xFFFFFF; }
