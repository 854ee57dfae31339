// The linker's binding to the common services: its ToolDescriptor, the start and stop of its modules,
// its options, and the run of one command line (one link per parameter file).
#pragma once

#include <cstdint>

#include "COMMON/topcom.h"

// Fills the ToolDescriptor with the linker's identity, tables and callbacks.
void LinkerFillDescriptor(ToolDescriptor &descriptor);

// Starts the linker's modules (every start and reset of the common modules); answers 1.
int32_t LinkerInit();
// Stops them; answers 1.
int32_t LinkerExit();
void LinkerRegisterOptionHandlers();

// Runs one command line: every parameter file named on it is linked; the counts of the run's numbered
// messages come back for the summary line.
int LinkerProcessCommandLine(const char *commandLine, int *count, int32_t *errors, int32_t *warnings,
                             int32_t *informations);

// One link (the per-file entry): answers 0 on success. A call without a file name answers 0 at once.
int LinkParameterFile(const char *fileName, int index);
