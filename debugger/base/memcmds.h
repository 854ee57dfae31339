// The base commands that write and show target memory, show and set registers, print the memory map and
// disassemble: WB, MS, WW, WL, DB, DW, DL, RD, RS, MEM, DASM.
#pragma once

#include <cstdint>
#include <string>

#include "debugger/base/dispatch.h"

class Target;

int CmdWriteBytes(Component *component, tagSC_Reader *reader);
int CmdWriteWords(Component *component, tagSC_Reader *reader);
int CmdWriteLongs(Component *component, tagSC_Reader *reader);
int CmdDisplayBytes(Component *component, tagSC_Reader *reader);
int CmdDisplayWords(Component *component, tagSC_Reader *reader);
int CmdDisplayLongs(Component *component, tagSC_Reader *reader);
int CmdRegisterDisplay(Component *component, tagSC_Reader *reader);
int CmdRegisterSet(Component *component, tagSC_Reader *reader);
int CmdMemoryMap(Component *component, tagSC_Reader *reader);
int CmdDisassemble(Component *component, tagSC_Reader *reader);

// What a write of [first, last] that the target refused with `answer` says: "Error while writing memory at"
// the first address that is not there (": no memory there"), or where the program runs (": not while the
// program runs"). The windows that write memory say what the commands say.
std::string MemoryWriteRefusal(Target *target, uint32_t first, uint32_t last, int answer);

// The busy text long commands pass on while they run.
constexpr const char *kBusyText = "Zantro can not be closed while a command is executed";
