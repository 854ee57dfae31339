// What the object builder and the DWARF writer take from the processor target:
// the ELF machine number, the TargetParameters record, the translation of the
// kernel's fix-up letters into a relocation type and fix-up word, and the writer of a
// target address into debug information.
//
// A target layer hands the builder a WriterTarget; the Corla, Pindar and Sabik ones
// are defined here (kCorlaTarget, kPindarTarget, kSabikTarget).
#pragma once

#include "Assemble/writers/chunk_buffer.h"
#include "Assemble/writers/relocation_kinds.h"

#include <cstdint>
#include <span>
#include <vector>

struct TargetParameters {
  std::uint8_t minimumInstructionLength = 1; // divisor of address advances in the line program
  // 1: the return-address register is one of the counted registers; 0: it gets the
  // number after the last register.
  std::uint8_t returnAddressInRegisterSet = 1;
  std::uint8_t returnAddressRegister = 15; // DWARF register number
  std::uint8_t frameRegister = 0;          // register of the CFA rule
  std::uint8_t registerCount = 16;         // registers described in the initial frame rules
  std::uint16_t elfMachine = 0;            // e_machine
  std::uint8_t reserved = 0;
  std::uint8_t fixupWordsInAddends = 1; // relocation addends carry the bit-field fix-up word
  std::uint8_t addressSize = 4;         // byte in the compilation-unit header
};

// One row of a fix-up translation table.
struct FixupTranslation {
  char letter;
  std::uint8_t type; // RelocationType
  std::uint32_t word;
  bool constantInWord = false; // the word carries the constant part too (ByteWithConstantWord)
  // The type of the field when its expression has a constant part (a label plus a number), whose addend is
  // then the constant itself (kRelocAddressSum); kRelocNone: the type above in every case.
  std::uint8_t sumType = kRelocNone;
};

// Result of TranslateFixup; type 0 for a letter the target does not know.
struct TranslatedFixup {
  std::uint8_t type = kRelocNone;
  std::uint32_t word = 0;
  bool constantInWord = false;
  std::uint8_t sumType = kRelocNone;
};

// Appends a target address (value relative to symbol) to a debug buffer and records
// its relocations in chain (in creation order).
using DebugAddressWriter = void (*)(ChunkBuffer &buffer, std::vector<ElfRelocation> &chain,
                                    std::uint32_t symbol, std::uint32_t value);

struct WriterTarget {
  const char *name;
  TargetParameters parameters;
  std::uint8_t debugDataRelocationType; // relocation type of 32-bit debug data
  std::span<const FixupTranslation> fixups;
  DebugAddressWriter writeDebugAddress;
};

extern const WriterTarget kCorlaTarget;
extern const WriterTarget kPindarTarget;
extern const WriterTarget kSabikTarget;

std::uint16_t TargetMachine(const WriterTarget &target);
// Fills the record; answers the relocation type of 32-bit debug data.
std::uint8_t GetTargetParameters(const WriterTarget &target, TargetParameters &parameters);
TranslatedFixup TranslateFixup(const WriterTarget &target, char letter);
void WriteDebugAddress(const WriterTarget &target, ChunkBuffer &buffer, std::vector<ElfRelocation> &chain,
                       std::uint32_t symbol, std::uint32_t value);

// The two debug address layouts: Corla 00 00 hh ll with a page relocation on the second
// byte and a 16-bit one on the last two; Pindar and Sabik 00 00 hh ll with a 16-bit
// relocation on the last two.
void WritePagedDebugAddress(ChunkBuffer &buffer, std::vector<ElfRelocation> &chain, std::uint32_t symbol,
                            std::uint32_t value);
void WriteWordDebugAddress(ChunkBuffer &buffer, std::vector<ElfRelocation> &chain, std::uint32_t symbol,
                           std::uint32_t value);
