/*
 * Keeps a chain of mappings, newest first, and searches it in both directions: from a help id to
 * its topic and file, and from a topic to its help id. Reserved ranges are cut one after another
 * from nextFree, so they never overlap each other. PHELP_Close leaves nextFree alone; PHELP_Init
 * sets it back, after which the same ids are dealt out again.
 */
#include "debugger/base/helpids.h"

#include <algorithm>
#include <vector>

namespace {

struct Mapping {
  Mapping *next;
  std::string helpFile;
  bool fixed;
  std::vector<uint32_t> table; // fixed: the ids that map to themselves
  uint32_t first, count, base; // reserved: first..first+count-1 map to base..
};

// Newest first; a plain pointer so that the library's unload may free it whatever the order of static
// destruction.
Mapping *mappings = nullptr;
uint32_t nextFree = PHELP_FIRST_RESERVED;

bool Lists(const Mapping &m, uint32_t id) {
  return std::find(m.table.begin(), m.table.end(), id) != m.table.end();
}

bool InRange(uint32_t id, uint32_t from, uint32_t count) {
  // Summed in 64 bits, so that a range reaching the end of the 32-bit ids does not wrap round to
  // small numbers.
  return id >= from && uint64_t(id) < uint64_t(from) + count;
}

} // namespace

void PHELP_Init() {
  PHELP_Close();
  nextFree = PHELP_FIRST_RESERVED;
}

void PHELP_Close() {
  while (mappings) {
    Mapping *next = mappings->next;
    delete mappings;
    mappings = next;
  }
}

int PHELP_MapHelpID(uint32_t helpId, uint32_t *id, std::string *helpFile) {
  for (Mapping *m = mappings; m; m = m->next) {
    if (m->fixed ? Lists(*m, helpId) : InRange(helpId, m->first, m->count)) {
      // With first 0x3FFFFFFF and base 100, help id 0x40000001 is 2 into the range and gives topic
      // 102.
      if (id)
        *id = m->fixed ? helpId : m->base + (helpId - m->first);
      if (helpFile)
        *helpFile = m->helpFile;
      return 1;
    }
  }
  return 0;
}

int PHELP_AddHelpMappings(const char *helpFile, int count, const uint32_t *ids) {
  if (count <= 0 || !ids)
    return 0;
  std::string file = helpFile ? helpFile : "";
  for (int i = 0; i < count; i += count / 10 + 1) {
    uint32_t mapped;
    std::string mappedFile;
    // An id without a mapping passes, as does one already mapped to itself in the same file.
    if (PHELP_MapHelpID(ids[i], &mapped, &mappedFile) && (mapped != ids[i] || mappedFile != file))
      return 0;
  }
  mappings = new Mapping{mappings, file, true, std::vector<uint32_t>(ids, ids + count), 0, 0, 0};
  return 1;
}

int PHELP_GetHelpIndexArea(const char *helpFile, int count, uint32_t base, uint32_t *first) {
  if (count <= 0 || uint64_t(nextFree) + uint64_t(count) > UINT32_MAX) {
    if (first)
      *first = 0;
    return 0;
  }
  mappings = new Mapping{mappings, helpFile ? helpFile : "", false, {}, nextFree, uint32_t(count), base};
  if (first)
    *first = nextFree;
  nextFree += uint32_t(count);
  return 1;
}

int PHELP_GetSingleHelpId(const char *helpFile, uint32_t id, uint32_t *helpId) {
  std::string file = helpFile ? helpFile : "";
  for (Mapping *m = mappings; m; m = m->next) {
    if (m->helpFile != file)
      continue;
    if (m->fixed ? Lists(*m, id) : InRange(id, m->base, m->count)) {
      if (helpId)
        *helpId = m->fixed ? id : m->first + (id - m->base);
      return 1;
    }
  }
  // A topic not yet covered gets a range of one, which later calls with the same file find again.
  return PHELP_GetHelpIndexArea(helpFile, 1, id, helpId);
}

uint32_t PHELP_GetMenuContext(const PHELP_Menu *menu) {
  uint32_t answer = 0;
  // A menu never holds itself, but a depth limit keeps a faulty menu wrapper from looping.
  for (int depth = 0; menu && depth < 64; ++depth) {
    int item = 0, n = menu->ItemCount();
    while (item < n && !menu->IsHighlighted(item))
      ++item;
    // A menu without a highlighted item ends the walk before its own id is asked for.
    if (item == n)
      break;
    if (uint32_t id = menu->ContextHelpId())
      answer = id;
    menu = menu->Popup(item);
  }
  return answer;
}

const char *PHELP_ApplicationHelpFile() { return "tervala.hlp"; }
