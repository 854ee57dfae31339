/*
 * Keeps the assembler's names in one hash table, whose entries come from the kernel's main pool. A
 * name enters either by a reference, which leaves it waiting, or by a definition, which gives it
 * the current section and location. A later code definition completes the waiting entry in place,
 * so pointers taken at the first reference stay good. The table exists between the first start and
 * the matching last stop; the kernel pool must be up whenever a name is entered.
 */
#include "labels.h"

#include <cstring>
#include <memory>
#include <string>

#include "driver.h"
#include "kernel.h"
#include "kpools.h"
#include "lexer.h"
#include "sections.h"

namespace {

struct LabelState {
  int useCount = 0;
  std::unique_ptr<KernelHashTable> table;
  // Number of the next location label; it restarts with the table, so names repeat only across
  // tables.
  uint32_t locationCounter = 0;
};
LabelState g;

// Instruction, directive and macro names are not refused: only KW_RESERVED blocks a label.
bool IsReserved(std::string_view name) {
  KeywordEntry *k = LookupKeyword(name);
  return k && k->header.kind == KW_RESERVED;
}

LabelEntry *Enter(std::string_view name, int32_t kind, const Position &position) {
  KernelPool *pool = KMEM_MainPool();
  auto *e = KMEM_New<LabelEntry>(pool);
  e->header.kind = kind;
  e->header.name = KMEM_CopyText(pool, name);
  e->position = position;
  g.table->Insert(&e->header);
  return e;
}

void PlaceAtLocation(LabelEntry *e) {
  SectionObject *s = CurrentSection();
  e->section = s;
  e->value = s ? s->location : 0;
  // Must come before the address size is chosen, which is worked out from the value.
  if (s && !LocationInRange(s, s->location, e->position))
    e->value = 0; // after the message; the assembly fails
  if (s)
    e->addressSize = s->kind == SECT_ABSOLUTE ? AbsoluteAddressSize(int64_t{s->address} + e->value)
                     : s->kind == SECT_OFFSET ? RelativeAddressSize(e->value)
                                              : s->attribute;
  if (e->object && e->object != s && !(e->object->flags & OBJ_IMPORTED)) {
    // A code object made before the definition (an export) moves to the definition.
    e->object->parent = s;
    e->object->location = e->value;
    e->object->kind = s ? s->kind : SECT_RELOCATABLE;
  }
}

} // namespace

void LabelsStart() {
  if (g.useCount++ > 0)
    return;
  g.table = std::make_unique<KernelHashTable>(1000, CaseInsensitiveLabels());
  g.locationCounter = 0;
}

void LabelsStop() {
  if (g.useCount == 0 || --g.useCount > 0)
    return;
  g.table.reset();
}

KernelHashTable &LabelTable() { return *g.table; }

void SetLabelCaseInsensitive(bool on) {
  // Without a table this does nothing; LabelsStart asks CaseInsensitiveLabels() itself.
  if (g.table)
    g.table->SetCaseBlind(on);
}

LabelEntry *LookupLabel(std::string_view name) {
  // The cast holds because Enter inserts only the headers of LabelEntry records.
  return g.table ? reinterpret_cast<LabelEntry *>(g.table->Lookup(name)) : nullptr;
}

LabelEntry *FindLabel(std::string_view name, bool create, const Position &position, bool *created,
                      bool checkReserved) {
  if (created)
    *created = false;
  if (checkReserved && IsReserved(name)) {
    ReportNumbered(1101, position);
    return nullptr;
  }
  LabelEntry *e = LookupLabel(name);
  if (!e && create) {
    e = Enter(name, LBL_REFERENCED, position);
    if (created)
      *created = true;
  }
  return e;
}

LabelEntry *DefineLabel(int32_t kind, std::string_view name, const Position &position) {
  if (IsReserved(name)) {
    ReportNumbered(1101, position);
    return nullptr;
  }
  LabelEntry *e = LookupLabel(name);
  if (!e) {
    e = Enter(name, kind, position);
    PlaceAtLocation(e);
    return e;
  }
  return DefineFoundLabel(e, kind, position);
}

LabelEntry *DefineFoundLabel(LabelEntry *e, int32_t kind, const Position &position) {
  if (kind == LBL_CODE) {
    // Waiting means referenced only, or exported without a definition; an imported name never
    // qualifies.
    bool waiting = e->header.kind == LBL_REFERENCED ||
                   (e->header.kind == LBL_NO_OBJECT && !(e->object && (e->object->flags & OBJ_IMPORTED)) &&
                    e->exportedValue);
    if (waiting) {
      e->header.kind = LBL_CODE;
      e->position = position;
      // Cleared so that ReportUndefinedLabels no longer counts the export as undefined.
      e->exportedValue = false;
      PlaceAtLocation(e);
    } else if (e->header.kind == LBL_CODE) {
      ReportNumbered(1103, position);
    }
  }
  // An entry of another kind comes back unchanged and without a message, so the caller has to
  // check its kind.
  return e;
}

bool NextVersionName(LabelEntry *label) {
  char *digits = label->versionSuffix + 1;
  // The first call writes the suffix and then counts on, giving "_00001"; the seven bytes include
  // the terminator.
  if (label->versionSuffix[0] != '_')
    std::memcpy(label->versionSuffix, "_00000", 7);
  if (std::strcmp(digits, "99999") == 0) {
    label->versionsExhausted = true;
    return false;
  }
  // Carries from the right: "_00199" turns two nines to zero and ends as "_00200".
  for (int i = 4; i >= 0; --i) {
    if (digits[i] != '9') {
      ++digits[i];
      break;
    }
    digits[i] = '0';
  }
  return true;
}

void ReportUndefinedLabels() {
  // In the order of their first references, as the source is read (the table keeps the order in which
  // names were entered): the messages follow the lines.
  // A label exported (XDEF, ABSENTRY) but never defined is as undeclared: its object would otherwise be a
  // global of no bytes in the default section, which a caller's link takes without a word.
  for (HashEntry *h : g.table->Entries()) {
    auto *e = reinterpret_cast<LabelEntry *>(h);
    bool exportedOnly =
        h->kind == LBL_NO_OBJECT && e->exportedValue && e->object && !(e->object->flags & OBJ_IMPORTED);
    if (h->kind == LBL_REFERENCED || exportedOnly)
      ReportNumbered(1104, e->position, e->header.name);
  }
}

LabelEntry *MakeLocationLabel(const Position &position) {
  char name[16];
  int n = 0;
  name[n++] = '*';
  uint32_t v = g.locationCounter++;
  // Base 25, lowest digit first: 0 gives "*a", 24 "*y", 25 "*ab". A 32-bit count needs at most
  // seven letters, so the buffer suffices.
  do {
    name[n++] = static_cast<char>('a' + v % 25);
    v /= 25;
  } while (v > 0);
  return DefineLabel(LBL_CODE, std::string_view(name, static_cast<size_t>(n)), position);
}
