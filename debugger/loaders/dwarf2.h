// The DWARF 2 reader: the modules of ".debug_info" at Build, a module's line program and entries at
// Extend, the call-frame entries of ".debug_frame" kept on the first module.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "debugger/base/symbols.h"

struct FrameCommon {
  FrameCommon *next;
  uint32_t key; // the entry's offset in ".debug_frame"
  uint32_t codeAlignment;
  int32_t dataAlignment;
  uint8_t returnRegister;
  uint32_t length;
  const uint8_t *instructions;
};

struct FrameDescription {
  FrameDescription *next;
  FrameCommon *common;
  uint32_t start, end;
  uint32_t length;
  const uint8_t *instructions;
};

// What Build leaves on the first module (DescModule::frameEntries).
struct FrameEntries {
  FrameCommon *commons;
  FrameDescription *descriptions; // ascending by start address
};

// 1 when every unit was read without an error. The module list is built in `arena` (each module with an
// arena of its own) and handed out even on failure.
int D2_Build(mem_desc *arena, DescModule **modules);
// 1 when the module's line program and entries were read without an error.
int D2_Extend(DescModule *module);
// The names of the procedures, variables and labels that the modules' units describe at their top level,
// and the addresses where their procedures and labels start, read from the entries without building
// records (an error ends a unit's names, and is said when its details are read).
void D2_DescribedNames(const DescModule *modules, std::unordered_set<std::string> &names,
                       std::unordered_set<uint32_t> &starts);
// The rows of the modules' line programs that lie outside their unit's code: the unit's range where it
// gives one, else `code` ([first, end) ranges of the program's bytes). Answers their count, and the module
// and address of the first.
uint32_t D2_RowsOutsideCode(DescModule *modules, const std::vector<std::pair<uint32_t, uint32_t>> &code,
                            const DescModule **first, uint32_t *address);
