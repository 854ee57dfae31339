// The base commands for the working directory, expressions, the number base, formatted output, symbols
// and S-record files: CD, E, NB, PRINTF, LS, SREC, SAVE.
#pragma once

#include "debugger/base/dispatch.h"

int CmdChangeDirectory(Component *component, tagSC_Reader *reader);
int CmdEvaluate(Component *component, tagSC_Reader *reader);
int CmdNumberBase(Component *component, tagSC_Reader *reader);
int CmdPrintf(Component *component, tagSC_Reader *reader);
int CmdListSymbols(Component *component, tagSC_Reader *reader);
int CmdLoadSRecords(Component *component, tagSC_Reader *reader);
int CmdSaveSRecords(Component *component, tagSC_Reader *reader);
