// Register description files: the on-chip peripheral registers of one derivative (modules, groups,
// registers with offsets and widths), its memory map and bank windows. One file is loaded at a time; it
// lets RD and RS reach registers by name, IOREG:: names reach them in expressions, and MEM print the map.
#pragma once

#include <cstdint>

// Loads a register file (the name is looked for in REG/ beside the program, then through GENPATH): 1 when a
// file was found and read (also with errors, which are reported), 0 when none was found. The file loaded
// before is dropped first.
int IO_InitRegFile(const char *name);
// Drops the loaded file.
void RF_Unload();
int RF_Loaded();

// A register by name (case-blind, first in file order): its absolute address and width in bits.
int RF_Find(const char *name, uint32_t &address, int &width);
// Reads and writes a register through the target by its width; 1 on success.
int RF_Read(const char *name, uint32_t &value);
int RF_Write(const char *name, uint32_t value);

// RD: shows a module, group or register of that name (1 when found); RF_BeginDisplay starts a new display
// in groups of four.
void RF_BeginDisplay();
int RF_Display(const char *name);
// RD ?: lists the whole file; 0 (with a message) when none is loaded.
int RF_ListAll();
// MEM: prints the memory map.
void RF_PrintMemoryMap();
