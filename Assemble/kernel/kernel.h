// Kernel top: binds the assembler kernel to the common services (the ToolDescriptor), declares and
// handles the kernel's options, starts and stops the kernel's modules around each input file, and stops
// the program on an internal error.
#pragma once

#include <cstdint>

struct ToolDescriptor;
struct ShellBinding;

// The filler handed to BindTool (ToolMain): the kernel's names and entry points.
void FillToolDescriptor(ToolDescriptor &descriptor);
void BuildToolNames(ShellBinding &binding);

// The run entry for one command line: ProcessFiles with AssembleOneFile.
int RunAssembler(const char *commandLine, int *count);

// Module start (non-zero) and stop (zero), in a fixed order and its reverse.
void StartBaseModules(int start);
void StartKernelModules(int start);

// Page-header lines 1 and 2 of the listing.
void TitleLines(bool headerChoice);

// Stops the program on an inconsistency of the kernel (first call only).
void KernelInternalError(const char *sourceName, int32_t line);

// ---- Option state ----
bool AbsoluteFileWanted();    // -F / -FA2 (default) versus -F2
bool HeaderChoice();          // -^W
bool CaseInsensitiveLabels(); // -CI
bool CompatibilityMode();     // -Quorbel
bool StructuredTypes();       // no option sets it
const char *ObjectNameTemplate();
// Setters for targets and tests (the option handlers use them).
void SetAbsoluteFile(bool on);
void SetCompatibilityMode(bool on);
void SetCaseInsensitiveLabels(bool on);

// The kernel's option table pair (without the target's rows).
struct OptionDefinition;
struct OptionText;
const OptionDefinition *KernelOptionDefinitions();
const OptionText *KernelOptionTexts();

// Marks that a file of the command line has been assembled: the option reset before the next file then
// keeps the listing on/off state and the listing options, which carry from file to file.
void MarkFileAssembled(bool done);
