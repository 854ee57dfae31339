// The run-control, breakpoint and help commands of the base command table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class Component;
struct tagSC_Reader;

int BC_Go(Component *component, tagSC_Reader *reader);
int BC_Stop(Component *component, tagSC_Reader *reader);
int BC_StepOver(Component *component, tagSC_Reader *reader);
int BC_Trace(Component *component, tagSC_Reader *reader);
// STEP, STEPOVER and STEPOUT: the source steps of the Run menu (Single Step, Step Over, Step Out).
int BC_SourceStep(Component *component, tagSC_Reader *reader);
int BC_SourceStepOver(Component *component, tagSC_Reader *reader);
int BC_SourceStepOut(Component *component, tagSC_Reader *reader);
// WHERE: the call chain as the procedure window shows it, with the address and source line of each frame.
int BC_CallChain(Component *component, tagSC_Reader *reader);
int BC_SetBreakpoint(Component *component, tagSC_Reader *reader);
int BC_ClearBreakpoint(Component *component, tagSC_Reader *reader);
// While a judge is set, BS asks it whether a breakpoint may be set at the address, with the text of the
// line's code= clause (null without one): an empty answer sets it, a text refuses it with that text (the
// lines of a breakpoint file, judged against the program loaded). Without one, BS refuses an address inside
// an instruction of the program (TC_InsideInstructionText).
void BC_JudgeBreakpoints(std::function<std::string(uint32_t address, const std::string *code)> judge);
int BC_DisplayBreakpoints(Component *component, tagSC_Reader *reader);
int BC_Help(Component *component, tagSC_Reader *reader);
// HELP <command> after HELP's first token was scanned: -1 when the line is HELP alone (the list is wanted),
// else 1 after the command's syntax was shown, 0 after an error.
int BC_HelpOnCommand(tagSC_Reader *reader);
int BC_Version(Component *component, tagSC_Reader *reader);
int BC_PauseTest(Component *component, tagSC_Reader *reader);

// The product name of the messages and the version word of the engine (major, minor, build).
constexpr const char *kProductName = "Zantro";
constexpr unsigned kEngineVersion = 0x2000030;
