// The Corla disassembler: four opcode tables (page 1, page 2 after 0x18, the loop primitives after 0x04
// and the transfers after 0xB7) and the routine that turns one instruction into one listing line.
#pragma once

#include <cstdint>

#include "debugger/base/cpu.h"
#include "debugger/cpu/dasmtext.h"

namespace corla {

enum Mode : uint8_t {
  INH,
  IMM8,
  IMM16,
  DIR,
  EXT,
  IDX,
  REL8,
  REL16,
  LOOPP, // loop primitive, positive 9-bit offset
  LOOPM, // loop primitive, negative 9-bit offset
  IMMEXT,
  IMMIDX,
  EXTEXT,
  EXTIDX,
  IDXEXT,
  IDXIDX,
  XFER, // TFR, EXG, SEX: the two registers of the postbyte
};

// What follows the address operand of the bit and CALL instructions.
enum Extra : uint8_t { NONE, MASK, MASK_REL, PAGE };

// The bus-cycle counts of a record: one per alternative of its pattern text.
struct Cycles {
  uint8_t count = 0; // alternatives
  uint8_t n[5] = {};
};

// Splits a pattern into up to five alternatives separated by blanks and '/'; each counts its characters
// from "!" upward other than "/".
constexpr Cycles CountCycles(const char *pattern) {
  Cycles c;
  if (!pattern)
    return c;
  for (const char *p = pattern; *p && c.count < 5;) {
    while (*p == ' ' || *p == '/')
      ++p;
    if (!*p)
      break;
    uint8_t n = 0;
    while (*p && *p != ' ' && *p != '/') {
      if (static_cast<unsigned char>(*p) >= '!')
        ++n;
      ++p;
    }
    c.n[c.count++] = n;
  }
  return c;
}

struct Record {
  const char *mnemonic = nullptr; // null: illegal
  Mode mode = INH;
  const char *pattern = nullptr; // bus cycles, one alternative per addressing variant
  bool size = false;             // 16-bit immediate forms, the long branches and EMACS
  uint8_t reg1 = 0, reg2 = 0;    // register-name indexes (loop counter; transfer source and destination)
  Extra extra = NONE;
  Cycles cycles;

  constexpr Record() = default;
  constexpr Record(const char *m, Mode mode_, const char *p, bool size_, uint8_t r1 = 0, uint8_t r2 = 0)
      : mnemonic(m), mode(mode_), pattern(p), size(size_), reg1(r1), reg2(r2), extra(ExtraOf(m)),
        cycles(CountCycles(p)) {}

  static constexpr Extra ExtraOf(const char *m) {
    auto same = [](const char *a, const char *b) {
      while (*a && *a == *b)
        ++a, ++b;
      return *a == *b;
    };
    if (same(m, "BSET") || same(m, "BCLR"))
      return MASK;
    if (same(m, "BRSET") || same(m, "BRCLR"))
      return MASK_REL;
    if (same(m, "CALL"))
      return PAGE;
    return NONE;
  }
};

// Register names of the operands.
enum Register : uint8_t { R_A, R_B, R_CCR, R_TEMP1, R_TEMP2, R_TEMP3, R_D, R_X, R_Y, R_SP, R_PC };
extern const char *const kRegisterNames[11];

// The tables, for the round-trip test and the cycle column.
const Record &Page1(int opcode);
const Record &Page2(int opcode);
const Record &LoopPrimitive(int postbyte);
const Record &Transfer(int postbyte);

// Disassembles one instruction from the source into text (may be null); answers 1 for a valid
// instruction, 0 for an illegal opcode. The source's count is the instruction's length.
int Disassemble(uint32_t address, cpuplugin::ByteSource &source, char *text, int format, SymbolLookup lookup);

} // namespace corla
