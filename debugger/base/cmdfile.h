// Command files: the player's state that the dispatcher asks, the control-flow table and the words
// reserved to it.
#pragma once

#include "debugger/base/dispatch.h"

// Nonzero while a command file plays.
int CF_Playing();
// The control-flow table (DEFINE, CF, IF, FOR ...).
const Disp_CmdTableH *CF_ControlFlowTable();
// Words only command files may use (goto, if, endif ...); `word` is compared without regard to case.
bool CF_IsFileOnlyWord(const char *word);
// Words that close a construct (elseif, else, endif, endfor, endwhile, until, endfocus).
bool CF_IsClosingWord(const char *word);
// Words that send a line to the control-flow table alone.
bool CF_IsReservedWord(const char *word);
