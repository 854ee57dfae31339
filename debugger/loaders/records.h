// Building the symbol table's records in an arena: zeroed records, copied texts, the built-in types, the
// label list that turns code labels into procedures, and line tables filled row by row. Both DWARF readers
// build their modules with these.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "debugger/base/heaps.h"
#include "debugger/base/symbols.h"

template <class T> T *NewRecord(mem_desc *arena) {
  void *p = HEAP_Get(arena, int(sizeof(T)));
  if (p)
    std::memset(p, 0, sizeof(T));
  return static_cast<T *>(p);
}

// A zero-terminated copy of the text.
const char *CopyText(mem_desc *arena, std::string_view text);
// A built-in base type (key -1).
DescType *NewBaseType(mem_desc *arena, const char *name, int32_t size, int32_t encoding);
// The last element of a list linked through its first field.
template <class T> void Append(T *&head, T *&tail, T *item) {
  (tail ? tail->next : head) = item;
  tail = item;
}

// The symbol table's language of a unit's language code (C, C++, Modula-2, assembler; 0 unknown).
int LanguageOf(uint32_t code);

// A module's types by key (the offset of their entry): a key not yet read gets a placeholder base type
// "undefined" of size 0, which its entry fills in when it is read.
class TypeKeys {
public:
  TypeKeys(DescModule *module, DescType *fallback) : module_(module), fallback_(fallback) {}
  // The type of the key; the fallback when there is no room for a record.
  DescType *Find(uint32_t key);
  // The record to fill for the entry of that key, or null.
  DescType *Record(uint32_t key) {
    DescType *t = Find(key);
    return t == fallback_ ? nullptr : t;
  }

private:
  DescModule *module_;
  DescType *fallback_;
  std::unordered_map<uint32_t, DescType *> types_;
};

// Code labels in ascending order of their low address; a label without a high address ends where the next
// one begins, the last at the module's high address.
class LabelList {
public:
  explicit LabelList(uint32_t moduleHigh) : moduleHigh_(moduleHigh) {}
  void Insert(DescProcedure *label, bool hasEnd);
  // Links the labels and puts them in front of the procedures.
  DescProcedure *Join(DescProcedure *procedures);

private:
  struct Entry {
    DescProcedure *label;
    bool hasEnd;
  };
  std::vector<Entry> labels_;
  uint32_t moduleHigh_;
};

// Line tables of a module, a new block when the file changes or the block is full.
class LineTableBuilder {
public:
  LineTableBuilder(DescModule *module, int32_t capacity, bool columns)
      : module_(module), capacity_(capacity), columns_(columns) {}
  // `fileName` must live in the module's arena.
  void AddRow(const char *fileName, uint32_t address, int32_t line, int32_t column);
  // Adds the file (its name without directory, and the full name) to the module's files unless there.
  static void AddFile(DescModule *module, const char *fullName, bool inFront);

private:
  DescModule *module_;
  int32_t capacity_;
  bool columns_;
  DescLineTable *current_ = nullptr, *last_ = nullptr;
};

// Bit fields as DWARF describes them: the offset counts from the most significant bit of a storage unit of
// the entry's byte size, or of its type's size when it gives none (known once every entry of the module was
// read). The records count from the least significant bit of the unit and keep its size and byte order.
class BitFields {
public:
  // Units hold their least significant byte first in a little-endian file, and in the HC08 machine's (71)
  // files: sdcc, their producer, lays bit fields out from the lowest address up on these big-endian
  // processors too.
  BitFields();
  // `unit` 0: the variable's type.
  void Place(DescVariable *v, uint32_t unit, uint32_t msbOffset);
  // Places the fields whose unit is their type.
  void Finish();

private:
  void Convert(DescVariable *v, uint32_t unit, uint32_t msbOffset);
  bool little_;
  std::vector<std::pair<DescVariable *, uint32_t>> waiting_;
};
