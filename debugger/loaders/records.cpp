/*
 * Builds the records that describe a program's symbols and links them into their module's lists.
 * Texts, types, files and line tables take their memory from an arena. Labels and bit fields can
 * depend on neighbours or types that come later, so LabelList and BitFields hold them back until
 * Join and Finish are called.
 */
#include "debugger/loaders/records.h"

#include <algorithm>
#include <strings.h>

#include "debugger/base/symtypes.h"
#include "debugger/loaders/elffile.h"

// Returns an empty text when the arena gives no memory, so callers never get null.
const char *CopyText(mem_desc *arena, std::string_view text) {
  char *copy = static_cast<char *>(HEAP_Get(arena, int(text.size() + 1)));
  if (!copy)
    return "";
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

DescType *NewBaseType(mem_desc *arena, const char *name, int32_t size, int32_t encoding) {
  DescType *t = NewRecord<DescType>(arena);
  if (!t)
    return nullptr;
  // The pointer is stored, not a copy: the name must live as long as the type.
  t->name = name;
  t->key = -1;
  t->size = size;
  t->kind = TK_BASE;
  t->word = encoding;
  return t;
}

int LanguageOf(uint32_t code) {
  switch (code) {
  case 1:
  case 2:
    return 3;
  case 4:
    return 4;
  case 10:
    return 2;
  case 65:
    return 1;
  default:
    return 0;
  }
}

DescType *TypeKeys::Find(uint32_t key) {
  auto found = types_.find(key);
  if (found != types_.end())
    return found->second;
  // An unknown key gets a placeholder, entered in the map and the module's list, so later lookups
  // of that key return the same record.
  DescType *t = NewBaseType(module_->arena, "undefined", 0, TE_NONE);
  if (!t)
    return fallback_;
  t->key = int32_t(key);
  t->next = module_->types;
  module_->types = t;
  ++module_->typeCount;
  types_[key] = t;
  return t;
}

// Keeps the labels sorted by address, equal ones in order of arrival. With the module ending at
// 0x200, a label at 0x100 without end first gets 0x200; inserting 0x140 cuts it to 0x140, and the
// new one runs to 0x200.
void LabelList::Insert(DescProcedure *label, bool hasEnd) {
  // "Without end" means read without a high address: an end given by a neighbour is replaced when a
  // label comes between.
  auto at = std::upper_bound(labels_.begin(), labels_.end(), label->low,
                             [](uint32_t low, const Entry &e) { return low < e.label->low; });
  bool first = at == labels_.begin(), last = at == labels_.end();
  if (!first && !(at - 1)->hasEnd)
    (at - 1)->label->high = label->low;
  if (!hasEnd) {
    if (!last && !first)
      label->high = at->label->low;
    else if (last)
      label->high = moduleHigh_;
    else
      label->high = 0; // before all others: runs to the next procedure
  }
  labels_.insert(at, Entry{label, hasEnd});
}

DescProcedure *LabelList::Join(DescProcedure *procedures) {
  DescProcedure *head = procedures;
  // Walking backwards while prepending leaves the labels in ascending order ahead of the given
  // procedures.
  for (auto it = labels_.rbegin(); it != labels_.rend(); ++it) {
    it->label->next = head;
    head = it->label;
  }
  labels_.clear();
  return head;
}

void LineTableBuilder::AddFile(DescModule *module, const char *fullName, bool inFront) {
  const char *base = fullName;
  for (const char *p = fullName; *p; ++p)
    if (*p == '/' || *p == '\\')
      base = p + 1;
  if (!*base)
    return;
  FileLocDesc *tail = nullptr;
  for (FileLocDesc *f = module->files; f; f = f->next) {
    // Only the base name counts, regardless of case: a second path ending in the same name adds
    // nothing.
    if (strcasecmp(f->name, base) == 0)
      return;
    tail = f;
  }
  FileLocDesc *file = NewRecord<FileLocDesc>(module->arena);
  if (!file)
    return;
  file->name = base;
  file->lineName = fullName;
  if (inFront || !tail) {
    file->next = module->files;
    module->files = file;
  } else {
    tail->next = file;
  }
}

void LineTableBuilder::AddRow(const char *fileName, uint32_t address, int32_t line, int32_t column) {
  // File names are compared by pointer, so equal text at another address also starts a new table,
  // as a full one does.
  if (!current_ || current_->fileName != fileName || current_->count >= capacity_) {
    DescLineTable *t = NewRecord<DescLineTable>(module_->arena);
    if (!t)
      return;
    t->fileName = fileName;
    t->addresses = static_cast<uint32_t *>(HEAP_Get(module_->arena, int(capacity_ * sizeof(uint32_t))));
    t->lines = static_cast<int32_t *>(HEAP_Get(module_->arena, int(capacity_ * sizeof(int32_t))));
    if (columns_)
      t->columns = static_cast<int32_t *>(HEAP_Get(module_->arena, int(capacity_ * sizeof(int32_t))));
    if (!t->addresses || !t->lines)
      return;
    Append(module_->lines, last_, t);
    // Becomes current only once both required arrays exist; columns may be missing.
    current_ = t;
  }
  current_->addresses[current_->count] = address;
  current_->lines[current_->count] = line;
  if (current_->columns)
    current_->columns[current_->count] = column;
  ++current_->count;
}

BitFields::BitFields() {
  constexpr uint32_t kMachineHc08 = 71;
  little_ = ELF_LittleEndian() || ELF_Header().machine == kMachineHc08;
}

void BitFields::Place(DescVariable *v, uint32_t unit, uint32_t msbOffset) {
  // A unit of 0 means the size must come from the type, which Finish looks up.
  if (unit)
    Convert(v, unit, msbOffset);
  else
    waiting_.push_back({v, msbOffset});
}

void BitFields::Finish() {
  for (auto [v, msbOffset] : waiting_)
    Convert(v, uint32_t(std::max(0, SYM_TypeSize(SYM_ResolveType(v->type)))), msbOffset);
  waiting_.clear();
}

// A field that does not lie inside a unit of 1 to 4 bytes gets an offset that no unit holds, and so no value.
void BitFields::Convert(DescVariable *v, uint32_t unit, uint32_t msbOffset) {
  uint32_t bits = 8 * std::min<uint32_t>(unit, 255);
  // The offset is tested before the subtraction, which would otherwise wrap. Unit 2, msbOffset 3
  // and 5 bits give 16 - 3 - 5 = 8, counted from the low end.
  bool fits = unit >= 1 && unit <= 4 && msbOffset < bits && v->bitSize <= bits - msbOffset;
  v->bitUnit = uint8_t(std::min<uint32_t>(unit, 255));
  v->bitOffset = fits ? uint8_t(bits - msbOffset - v->bitSize) : uint8_t(255);
  v->bitUnitLittle = little_ ? 1 : 0;
}
