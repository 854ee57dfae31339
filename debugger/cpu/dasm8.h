// The 8-bit disassembler of the Pindar and Sabik plug-ins: one opcode table for both families (the Pindar
// form with its page after the prefix 0x9E is the reference; the Sabik form knows fewer opcodes and has
// cycle counts of its own, which a cycle-table file may change).
#pragma once

#include <cstdint>

#include "debugger/base/cpu.h"
#include "debugger/cpu/dasmtext.h"

namespace dasm8 {

enum Variant { PINDAR = 0, SABIK = 1 };

enum Kind : int8_t {
  K_NONE,
  K_DIR,
  K_EXT,
  K_REL,
  K_IMM,
  K_IMM16,
  K_IX,
  K_IX1,
  K_IX2,
  K_SP1,
  K_SP2,
  K_IXP,  // X+
  K_IX1P, // offset,X+
};

struct Record {
  int16_t instruction; // index into the mnemonic list, -1 illegal
  int8_t length;
  Kind kind1, kind2;
  uint8_t cycles[2]; // Pindar, Sabik; 0: not an instruction of that family
  int16_t prefixed;  // the record of this opcode after the prefix 0x9E
};

constexpr int kPrefix = 0x9E;

// The operand bytes of a kind.
int OperandBytes(Kind kind);
// The record of an opcode (prefixed: after 0x9E, Pindar only).
const Record &Opcode(int opcode, bool prefixed = false);
const char *Mnemonic(const Record &record);
// Whether the record is an instruction of the family (the Sabik form with its current cycle counts).
bool Legal(Variant variant, int opcode, bool prefixed = false);

// Disassembles one instruction (or, in the Pindar form, one data item of the current element list);
// answers 1 for a valid instruction or data item, 0 for an illegal opcode.
int Disassemble(Variant variant, uint32_t address, cpuplugin::ByteSource &source, char *text, int format,
                SymbolLookup lookup);

// The Sabik cycle counts: read from the file named by LOADSABIKCYCLES, then written to the file named by
// SAVESABIKCYCLES, once, before the first Sabik disassembly.
void SabikCyclesOnce();
int SabikCycles(int opcode);
// Back to the built-in counts, and the files handled again on the next disassembly (for the tests).
void ResetSabikCycles();

} // namespace dasm8
