// The evaluator of the command language's C-like expressions: integer and floating arithmetic with C
// operators and precedence, casts, string literals, file names and qualified names.
#pragma once

#include <cstdint>
#include <string>

#include "debugger/base/argreaders.h"

int EE_Expression(tagSC_Reader *reader, ExpVal &value, EE_Resolver resolver);
// One expression of a list separated by blanks: a sign after a blank and before the next character starts
// the next item ("WB 0x100 -1 2" writes -1 and 2 at 0x100).
int EE_ListItem(tagSC_Reader *reader, ExpVal &value, EE_Resolver resolver);
int EE_Variable(tagSC_Reader *reader, char *buffer);
int EE_String(tagSC_Reader *reader, char *buffer);
int EE_FileName(tagSC_Reader *reader, char *buffer);
// A floating value as an integer: truncated toward 0, the nearest limit when out of range, 0 for NaN.
int32_t EE_ToInteger(double value);
// A value as a floating one: an unsigned or 64-bit integer by its own value.
double EE_ToDouble(const ExpVal &value);
// The name C writes a base type with, from its words in any order ("long unsigned int" is "unsigned long",
// "short int" is "short", "signed" is "int"); empty when the words name no base type.
std::string EE_BaseTypeName(const char *words);
// A qualified name of the normal form as C writes it: "tab.3^k" is "tab[3]->k".
std::string EE_NameAsWritten(const std::string &path);
// Nonzero while a string literal is being read (error printers of PRINTF look at it).
int EE_InString();
// While one lives, an expression may end in a 64-bit value that 32 bits do not hold (E shows it whole);
// elsewhere such a value is an error, since the commands take 32-bit values. (The numbers of an
// expression may always have 64 bits.)
class EE_WideResults {
public:
  EE_WideResults();
  ~EE_WideResults();
  EE_WideResults(const EE_WideResults &) = delete;
  EE_WideResults &operator=(const EE_WideResults &) = delete;

private:
  bool outer_;
};

// While one lives, an expression is only read, not evaluated against the program: every name, and every
// object that *, &, members and elements reach, stands for some value. A breakpoint's condition is checked
// so when it is set, where the program does not stand where the condition will be evaluated.
class EE_SyntaxOnly {
public:
  EE_SyntaxOnly();
  ~EE_SyntaxOnly();
  // Whether the last expression read failed on a value that its constants give (a division by 0, a shift
  // count out of range) rather than on its form: the expression is one, which E would refuse so.
  bool ValueRefused() const;
  EE_SyntaxOnly(const EE_SyntaxOnly &) = delete;
  EE_SyntaxOnly &operator=(const EE_SyntaxOnly &) = delete;

private:
  bool outer_;
};

// The sources the standard resolver consults besides the DEFINE symbols. The symbol table, the object pool
// and the register file fill these in as they come; a null hook leaves its source out.
struct EE_ResolverHooks {
  // Items of the loaded program visible at the current program counter, read in call frame 0 (refusing
  // register and stack items while the target runs): nonzero when found.
  int (*symbolEval)(const char *name, ExpVal &value) = nullptr;
  int (*symbolAssign)(const char *name, int32_t value) = nullptr;
  int (*symbolAdrSize)(const char *name, uint32_t &address, uint32_t &size) = nullptr;
  // What a pointer item points to (a structure or an array by its address), with its size: 0 when read, -1
  // when the name is no readable pointer.
  int (*symbolValSize)(const char *name, ExpVal &value, uint32_t &size) = nullptr;
  // The address of a name's object as a pointer of the program (&name), with the type it points to: 1 when
  // found; 0 leaves the name to `symbolAdrSize`.
  int (*symbolPointer)(const char *name, ExpVal &pointer) = nullptr;
  // The objects that expressions reach from a C program's pointers and objects (*(p + 2), (*pp)->k): the size
  // of an object of a type (0 unknown); the object of a type at an address, read (a structure or an array
  // by its address); a member of a structure object; an element of an array object, its index checked
  // (-1 when the object is no array). 1 done, 0 refused with a message (EE_SetRefusal).
  int32_t (*typeSize)(EE_CType type) = nullptr;
  int (*objectAt)(EE_CType type, uint32_t address, ExpVal &value) = nullptr;
  int (*member)(const ExpVal &object, const char *name, ExpVal &value) = nullptr;
  int (*element)(const ExpVal &object, int64_t index, ExpVal &value) = nullptr;
  // What a cast to a pointer type points to, by the name C writes the type with ("unsigned int", "struct
  // point", a type name of the program; "void"), with `stars` stars after it ((int **) points to an int *):
  // 1 found, 0 refused with a message (EE_SetRefusal), -1 when the cast gives a plain address that counts
  // bytes (void *, a program without C modules).
  int (*castPointee)(const std::string &name, int stars, EE_CType &pointee) = nullptr;
  // For a loaded program of C modules, its base type or enumeration of a name as a cast writes it ("char",
  // "double", "enum color"): the size in bytes and whether it is unsigned, of the program's own type of
  // that name, else (a base type) of the processor's C's; 0 for a program without C modules, or where
  // neither says.
  int (*baseType)(const std::string &name, int32_t &size, bool &isUnsigned) = nullptr;
  // Object-pool values: nonzero when the pool holds a value of that name (OP_GetValue answers 1, 2 or 7).
  int (*poolEval)(const char *name, int32_t &value) = nullptr;
  int (*poolAssign)(const char *name, int32_t value) = nullptr;
  int (*poolSize)(const char *name, uint32_t &size) = nullptr;
  // Registers of the register file, read and written through the target by their width.
  int (*registerEval)(const char *name, int32_t &value) = nullptr;
  int (*registerAssign)(const char *name, int32_t value) = nullptr;
  int (*registerAdrSize)(const char *name, uint32_t &address, uint32_t &size) = nullptr;
};
EE_ResolverHooks &EE_Hooks();

// A source that knows a name but has no value for it says why (the whole message, "Error: ..."); the
// evaluator shows that in place of its own message. Each resolution starts with none.
void EE_SetRefusal(const char *message);
const char *EE_Refusal();

// The standard name resolver and its companions.
int QualIdentEval(const char *name, ExpVal &value);
int QualIdentAssign(const char *name, ExpVal value);
int QualIdentAdrSize(const char *name, uint32_t &address, uint32_t &size);
int QualIdentValSize(const char *name, uint32_t &integer, double &floating, uint32_t &size);
// &name: the address of a name (QualIdentAdrSize), as a pointer of the program where the symbol table
// knows what it points to; 1 when the name has an address.
int QualIdentPointer(const char *name, ExpVal &pointer);
// The value a pointer points to, whole (unsigned, 64 bits); 0 when read, -1 when the name is no readable
// pointer.
int QualIdentPointee(const char *name, ExpVal &value, uint32_t &size);
