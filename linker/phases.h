// The link steps after "Reading Parameters", in the order the driver runs them. Each answers 0 on success
// and nonzero when a message it reported answered nonzero (the OR of its reports' answers).
#pragma once

#include <cstdint>

#include "processor.h"

// Loads every file of the NAMES list into the link database.
int32_t LINK_ReadPhase();
// Marks the objects that the application uses, from its roots.
int32_t LINK_MarkPhase();
// Ties each used object of .overlap to the function that owns it.
int32_t LINK_OverlapObjects();
// Applies the move requests of OBJECT_ALLOCATION ... IN.
int32_t LINK_MovePhase();
// Places the predefined sections that PLACEMENT does not name, reserves the stack and the startup data.
int32_t LINK_ReservePhase();
// Gives every used object its address.
int32_t LINK_AllocatePhase();
// Fills the free rest of every segment of the qualifier that has a fill pattern.
int32_t LINK_FillSegments(int32_t qualifier);
// Collects the values of the startup data.
int32_t LINK_PrepareStartupPhase();
// Writes the startup and copy-down data and places absolute objects and vectors; gives the entry point.
int32_t LINK_GenerateCodePhase(uint32_t &entry);
// Writes the absolute file (and its S-record twin).
int32_t LINK_OutputPhase(uint32_t entry);
// Whether the absolute file gets an S-record twin (switched on for every link).
void LINK_SetSRecordOutput(bool on);
bool LINK_SRecordOutput();
// Writes the map file.
int32_t MAP_Write();

// The modules that live for one link, started by the linker's init and stopped by its exit.
void LINK_Init();
void LINK_Exit();
void STARTUP_Init();
void STARTUP_Exit();
void DWARF_ResetReader();
void DWARF_FreeReader();
