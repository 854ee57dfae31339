// The link steps after "Reading Parameters", in the order the driver runs them. Each answers 0 on success
// and nonzero when a message it reported answered nonzero (the OR of its reports' answers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "processor.h"

struct LinkObject;
struct PrmSectionEntry;

// Loads every file of the NAMES list into the link database.
int32_t LINK_ReadPhase();
// Marks the objects that the application uses, from its roots.
int32_t LINK_MarkPhase();
// Marks one object and everything it reaches; answers 0 when marking must stop.
int32_t LINK_MarkObject(LinkObject *object);
// Ties each used object of .overlap to the function that owns it.
int32_t LINK_OverlapObjects();
// Applies the move requests of OBJECT_ALLOCATION ... IN.
int32_t LINK_MovePhase();
// Places the predefined sections that PLACEMENT does not name, reserves the stack and the startup data.
int32_t LINK_ReservePhase();
// A section that its input placed at an address: a placement of its own with a new segment ".absSeg%d"
// covering [start, end] (next free address end + 1), and the section's entry in it with that range.
PrmSectionEntry *LINK_AbsSegment(int32_t qualifier, uint32_t start, uint32_t end,
                                 const std::string &sectionName, int32_t sectionId);
// The running number of generated names (".absSeg%d", ".vectSeg%d" and section pieces), and its reset.
int32_t LINK_NextGeneratedNumber();
void LINK_ResetGeneratedNumber();
// Gives every used object its address.
int32_t LINK_AllocatePhase();
// The address of a vector number: number x the vector size, counted down from 0xFFFE on the 8- and 16-bit
// families.
uint32_t LINK_VectorAddress(uint32_t number);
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
// The startup-data addresses of the ROM libraries chained into the startup data, in reading order.
void STARTUP_AddLibInit(uint32_t address);
const std::vector<uint32_t> &STARTUP_LibInits();
void DWARF_ResetReader();
void DWARF_FreeReader();
