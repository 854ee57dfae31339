// The reader of the debug types of one variable: finds a global variable in an input's DWARF 1.1 (.debug)
// or DWARF 2 (.debug_info with .debug_abbrev) information and builds the tree of its type, so that the
// offset and size of each member can be asked for by a dotted path. Only what the startup data's layout
// needs is read: global variables, structures, members, pointers, function pointers and base types.
#pragma once

#include <cstdint>
#include <string>

// Answers of DWARF_FindVariable.
enum : int32_t {
  DWARF_FOUND = 0,
  DWARF_NOT_FOUND = 1, // no usable debug information, or no such variable
  DWARF_NO_INPUT = 2,  // the input cannot be selected
  DWARF_MALFORMED = 3, // the variable was found but the information is damaged
};

// A node of the type tree. The members of a structure are the children of its node; the type of a member
// or of the variable is its first child.
struct TypeNode {
  std::string name;
  uint32_t offset = 0; // the variable's address or the member's offset
  uint32_t size = 0;
  uint32_t typeReference = 0;
  uint32_t encoding = 0; // DWARF 2 base encoding or DWARF 1.1 fundamental type
  TypeNode *next = nullptr;
  TypeNode *firstChild = nullptr;
  uint32_t entryOffset = 0;
  uint32_t visitMark = 0; // the path lookup's mark
};

// Builds the tree of the variable `name` of the input.
int32_t DWARF_FindVariable(int32_t fileIndex, const std::string &name);
// The offset and size of a member by its dotted path (member names joined by '.'; each component matches a
// name that begins with it). Answers 1 when found.
int32_t DWARF_FieldOffset(const std::string &path, uint32_t &offset, uint32_t &size);
// Whether every DWARF 2 unit of the input's .debug_info can be read: each entry names an abbreviation that
// the unit's table in .debug_abbrev holds, and its attributes lie inside the unit. True for an input
// without .debug_info or .debug_abbrev. Replaces the tree built last.
bool DWARF_UnitsReadable(int32_t fileIndex);
// The root of the tree built last (the variable), or nullptr.
const TypeNode *DWARF_Root();
