/*
 * Ties the command words of every session to their handlers and help texts in one constant table,
 * and runs command lines against it. The handlers are declared in the included headers; nothing is
 * carried out here. Several words may share a handler, as G and GO or WB and MS do, so a change to
 * such a handler alters each of its words. A row with an empty name and no handler closes the
 * table, and new rows must stand before it.
 */
#include "debugger/base/basecmds.h"

#include "debugger/base/cmdlog.h"
#include "debugger/base/filecmds.h"
#include "debugger/base/memcmds.h"
#include "debugger/base/runcmds.h"

namespace {

// The table in its fixed order. A row without a handler belongs to a family that has not joined yet: it
// answers -1 as an unknown word does and is left out of HELP.
constexpr Disp_CmdTableH kBaseCommands[] = {
    {"VER", BC_Version, "-"},
    {"LF", CmdLF, "Opens a log file"},
    {"NOLF", CmdNOLF, "Closes a log file"},
    {"CR", CmdCR, "Records all commands to a file"},
    {"NOCR", CmdNOCR, "Stops recording commands to a file"},
    {"LOG", CmdLOG, "Specifies items to be logged"},

    {"BS", BC_SetBreakpoint, "Sets breakpoint"},
    {"BC", BC_ClearBreakpoint, "Clears breakpoint"},
    {"BD", BC_DisplayBreakpoints, "Displays breakpoint(s)"},
    {"G", BC_Go, "Starts execution (Go)"},
    {"GO", BC_Go, "Starts execution (Go)"},
    {"S", BC_Stop, "Stops execution (Halt)"},
    {"P", BC_StepOver, "Executes an instruction, a call with its subroutine (Flat step)"},
    {"T", BC_Trace, "Executes CPU instruction(s)"},
    {"STEP", BC_SourceStep, "Executes a source statement (Single Step)"},
    {"STEPOVER", BC_SourceStepOver, "Executes a source statement, a call with its function (Step Over)"},
    {"STEPOUT", BC_SourceStepOut, "Runs until the procedure has returned to its caller (Step Out)"},
    {"WHERE", BC_CallChain, "Displays the call chain with the procedures' parameters"},

    {"WB", CmdWriteBytes, "Writes byte(s) into target memory"},
    {"WW", CmdWriteWords, "Writes word(s) into target memory (2 bytes)"},
    {"WL", CmdWriteLongs, "Writes long(s) into target memory (4 bytes)"},
    {"MS", CmdWriteBytes, "Writes byte(s) into target memory (same as WB)"},
    {"RD", CmdRegisterDisplay, "Displays registers"},
    {"RS", CmdRegisterSet, "Sets registers"},
    {"MEM", CmdMemoryMap, "Displays Memory map"},
    {"DASM", CmdDisassemble, "Disassembles target memory"},
    {"DB", CmdDisplayBytes, "Displays byte(s) from target memory"},
    {"DW", CmdDisplayWords, "Displays word(s) from target memory (2 bytes)"},
    {"DL", CmdDisplayLongs, "Displays long(s) from target memory (4 bytes)"},

    {"CD", CmdChangeDirectory, "Displays/Changes directory"},
    {"E", CmdEvaluate, "Evaluates an expression and displays its result"},
    {"PRINTF", CmdPrintf, "-"},
    {"NB", CmdNumberBase, "Changes or displays the default number base for the value of expressions"},
    {"LS", CmdListSymbols, "Lists also global variables and procedures of the loaded application"},
    {"SREC", CmdLoadSRecords, "Loads of Norvane S-records from a specified file"},
    {"SAVE", CmdSaveSRecords,
     "Saves a specified block of memory to a specified file in Norvane S-record format"},

    {"HELP", BC_Help, "-"},
    {"PAUSETEST", BC_PauseTest, "-"},
    {"", nullptr, nullptr},
};

} // namespace

// Hands out the table itself, not a copy. It is constant and lives as long as the program, so the
// pointer may be kept and must not be freed. No count goes with it: a reader walks the rows until
// it meets the empty name.
const Disp_CmdTableH *BaseCommandTable() { return kBaseCommands; }

// Leaves the splitting of the line and the search for its word to ExecCommandTableH and passes
// that answer on unchanged.
int ExecuteBaseCmdCommand(const char *line) { return ExecCommandTableH(nullptr, line, kBaseCommands); }
