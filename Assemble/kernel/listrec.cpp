#include "listrec.h"

#include <string>

#include "driver.h"
#include "kpools.h"

namespace {

// Kept from one input file to the next (the option reset sets them before a command line).
struct ListingOptionsState {
  bool fileWanted = false;
  bool on = true;
  uint32_t options = LIST_MACRO_DEFINITION | LIST_MACRO_EXPANSION | LIST_MACRO_CALL | LIST_INCLUDED;
};
ListingOptionsState g_options;

struct ListingState {
  int useCount = 0;
  KernelPool *pool = nullptr;
  uint32_t state = 0;
  int32_t lineCounter = 0;
  ListingRecord *first = nullptr;
  ListingRecord *last = nullptr;
  std::string headers[10];
  int32_t headerCount = 6;
  const ListingWriter *writer = nullptr;
};
ListingState g;

ListingRecord *Append(char kind, int32_t value, LineRecord *line, bool listed) {
  auto *r = KMEM_New<ListingRecord>(g.pool);
  r->kind = kind;
  r->value = value;
  r->line = line;
  r->listed = listed ? 1 : 0;
  if (g.last)
    g.last->next = r;
  else
    g.first = r;
  g.last = r;
  return r;
}

void Control(char kind, int32_t value) {
  if (ErrorFlag())
    return;
  Append(kind, value, nullptr, g_options.on);
}

} // namespace

void StartListing() {
  if (g.useCount++ > 0)
    return;
  g.pool = KMEM_NewPool();
  g.state = 0;
  g.lineCounter = 0;
  g.first = g.last = nullptr;
  for (auto &h : g.headers)
    h.clear();
  g.headers[4] = "Abs. Rel.   Loc    Obj. code   Source line";
  g.headers[5] = "---- ----   ------ ---------   -----------";
  g.headerCount = 6;
}

void StopListing() {
  if (g.useCount == 0 || --g.useCount > 0)
    return;
  KMEM_FreePool(g.pool);
  g.first = g.last = nullptr;
}

void WantListingFile(bool on) {
  g_options.fileWanted = on;
  if (!on)
    g_options.options = 0;
}
bool ListingFileWanted() { return g_options.fileWanted; }
void SetListingOn(bool on) { g_options.on = on; }
bool ListingOn() { return g_options.on; }
void SetListingOption(bool on, uint32_t bits) {
  if (on)
    g_options.options |= bits;
  else
    g_options.options &= ~bits;
}
uint32_t ListingOptions() { return g_options.options; }
uint8_t ListingOptionByte() { return static_cast<uint8_t>(g_options.options & 0xFF); }
void ResetListingOptions() {
  WantListingFile(false);
  SetListingOn(true);
  SetListingOption(true, LIST_MACRO_DEFINITION | LIST_MACRO_EXPANSION | LIST_MACRO_CALL | LIST_INCLUDED);
}

void EnterListingState(uint32_t bits) { g.state |= bits; }
void LeaveListingState(uint32_t bits) { g.state &= ~bits; }
uint32_t ListingState() { return g.state; }

void MarkLastListed(bool listed) {
  if (!g.last || !g_options.on)
    return;
  if ((g.state & LIST_MACRO_EXPANSION) && !(g_options.options & LIST_MACRO_EXPANSION))
    listed = false;
  g.last->listed = listed ? 1 : 0;
}

void SetHeaderLine(const char *text, int32_t slot) {
  if (slot < 0 || slot > 9)
    return;
  g.headers[slot] = text ? text : "";
  if (g.headerCount < slot + 1)
    g.headerCount = slot + 1;
}
const char *HeaderLine(int32_t slot) { return slot >= 0 && slot <= 9 ? g.headers[slot].c_str() : ""; }
int32_t HeaderLineCount() { return g.headerCount; }

void ListLine(LineRecord *line, bool countOnly) {
  ++g.lineCounter;
  if (ErrorFlag() || countOnly || !g.pool)
    return;
  uint32_t opts = g_options.options;
  bool listed = g_options.on && (g.state == 0 || (g.state & opts) != 0);
  if ((g.state & LIST_FALSE_CONDITIONAL) && !(opts & LIST_FALSE_CONDITIONAL))
    listed = false;
  if ((g.state & LIST_MACRO_EXPANSION) && !(opts & LIST_MACRO_EXPANSION))
    listed = false;
  char kind = (g.state & LIST_PSEUDO) ? 'i' : (g.state & LIST_MACRO_EXPANSION) ? 'm' : 'n';
  if (g.state & LIST_INCLUDED)
    kind = static_cast<char>(kind - ('a' - 'A'));
  Append(kind, g.lineCounter, line, listed);
}

void ListCode(CodeItem *item) {
  if (!item || ErrorFlag() || !g.last)
    return;
  if (g.state != 0 && (g.state & g_options.options) == 0)
    return;
  if (g.last->code)
    Append('c', 0, nullptr, g.last->listed);
  g.last->code = item;
}

void ListLength(int32_t value) { Control('l', value); }
void ListPage(int32_t value) { Control('p', value); }
void ListNewPage() { Control('p', -1); }
void ListSpace(int32_t value) { Control('b', value); }
void ListTabs(int32_t value) { Control('t', value > 34 ? 34 : value); }

ListingRecord *FirstListingRecord() { return g.first; }
ListingRecord *LastListingRecord() { return g.last; }
int32_t ListingLineCounter() { return g.lineCounter; }

void SetListingWriter(const ListingWriter *writer) { g.writer = writer; }
void WriteDebugListing(const char *inputPath) {
  if (g.writer && g.writer->writeDebugListing && !ErrorFlag())
    g.writer->writeDebugListing(inputPath);
}
void WriteListing(const char *inputPath) {
  if (g.writer && g.writer->writeListing && !ErrorFlag() && g_options.fileWanted)
    g.writer->writeListing(inputPath);
}
