// The base commands that write and show target memory, show and set registers, print the memory map and
// disassemble: WB, MS, WW, WL, DB, DW, DL, RD, RS, MEM, DASM.
#pragma once

#include "debugger/base/dispatch.h"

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

// The busy text long commands pass on while they run.
constexpr const char *kBusyText = "Zantro can not be closed while a command is executed";
