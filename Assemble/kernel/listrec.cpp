#include "listrec.h"

#include <algorithm>
#include <string>

#include "Assemble/writers/pending_file.h"
#include "COMMON/environment.h"
#include "COMMON/files.h"
#include "COMMON/ui.h"
#include "debugtext.h"
#include "driver.h"
#include "kpools.h"
#include "listing.h"
#include "platform/system.h"
#include "source.h"

namespace {

// Kept from one input file to the next (the option reset sets them before a command line).
struct ListingOptionsState {
  bool fileWanted = false;
  bool on = true;
  uint32_t options = LIST_MACRO_DEFINITION | LIST_MACRO_EXPANSION | LIST_MACRO_CALL | LIST_INCLUDED;
};
ListingOptionsState g_options;

// The line recorded last, until the next line: its listed flag may still change (MarkLastListed). A listed
// line's text is in the debug listing at once; an unlisted one keeps a copy in case it becomes listed.
struct LastLine {
  bool active = false;
  bool listed = false;
  bool hasCode = false;
  int32_t *firstDebugLine = nullptr; // the debug-listing line of the line's first code item
  size_t debugStart = 0;             // where a listed line begins in the debug listing
  std::string text;                  // the text of an unlisted line
};

struct ListingState {
  int useCount = 0;
  KernelPool *pool = nullptr;
  bool recording = false; // records for the listing file
  uint32_t state = 0;
  int32_t lineCounter = 0;
  ListingRecord *first = nullptr;
  ListingRecord *last = nullptr;
  std::string headers[10];
  int32_t headerCount = 6;
  const ListingWriter *writer = nullptr;
  LastLine lastLine;
  DebugText debugText;
  int32_t debugLines = 0;
  // The debug listing written whole but not yet in place: it takes its name only once the object of the
  // same run is in place, so that a failed run leaves an older pair as it was.
  writers::PendingFile heldDebugListing;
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
  if (ErrorFlag() || !g.recording)
    return;
  Append(kind, value, nullptr, g_options.on);
}

// Puts the last line's text into the debug listing (as its last line).
inline void AppendListedLine(LastLine &l, std::string_view text) {
  l.debugStart = g.debugText.Size();
  g.debugText.Mark(l.debugStart); // the lines before are final
  ++g.debugLines;
  g.debugText.AppendLine(text);
}

// Puts the last line into the debug listing, or takes it out again.
void SetLastLineListed(bool listed, std::string_view text) {
  LastLine &l = g.lastLine;
  if (listed && !l.listed) {
    AppendListedLine(l, text);
  } else if (!listed && l.listed) {
    std::string_view last = g.debugText.From(l.debugStart);
    l.text.assign(last.substr(0, last.size() - 2));
    g.debugText.Truncate(l.debugStart);
    --g.debugLines;
  }
  l.listed = listed;
  if (l.firstDebugLine)
    *l.firstDebugLine = listed ? g.debugLines : 0;
}

// The debug listing's name: the source file's base name with .DBG.
std::string DebugListingName(const char *sourcePath) {
  std::string dir, base, ext;
  FILE_SplitPath(sourcePath ? sourcePath : "", dir, base, ext);
  return base + ".DBG";
}

// Starts the debug listing's text at the first line of a source file, for the debug listing it will be
// written to, with room for about as much text as the file holds.
void StartDebugText(const LineRecord *line) {
  if (!line || !line->position.file || !*line->position.file)
    return;
  int64_t size = PLAT_FileSize(line->position.file);
  std::string name = DebugListingName(line->position.file);
  g.debugText.Start(FILE_OutputPath(name.c_str(), FILE_KIND_OBJECT_OUT),
                    size < 0 ? 0 : static_cast<size_t>(size));
}

} // namespace

void StartListing() {
  if (g.useCount++ > 0)
    return;
  g.pool = KMEM_NewPool();
  g.recording = g_options.fileWanted;
  g.state = 0;
  g.lineCounter = 0;
  g.first = g.last = nullptr;
  for (auto &h : g.headers)
    h.clear();
  g.headers[4] = "Abs. Rel.   Loc    Obj. code   Source line";
  g.headers[5] = "---- ----   ------ ---------   -----------";
  g.headerCount = 6;
  g.lastLine = LastLine{};
  g.debugText.Clear();
  g.debugLines = 0;
}

void StopListing() {
  if (g.useCount == 0 || --g.useCount > 0)
    return;
  KMEM_FreePool(g.pool);
  g.first = g.last = nullptr;
  g.lastLine = LastLine{};
  // The text's room is kept for the next file (as the pools keep their blocks): memory touched once is far
  // cheaper to fill again than fresh memory.
  g.debugText.Clear();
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
  if (!g.lastLine.active || !g_options.on)
    return;
  if ((g.state & LIST_MACRO_EXPANSION) && !(g_options.options & LIST_MACRO_EXPANSION))
    listed = false;
  SetLastLineListed(listed, g.lastLine.text);
  if (g.recording && g.last && g.last->line)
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
  if (++g.lineCounter == 1)
    StartDebugText(line);
  if (ErrorFlag() || countOnly || !g.pool)
    return;
  uint32_t opts = g_options.options;
  bool listed = g_options.on && (g.state == 0 || (g.state & opts) != 0);
  if ((g.state & LIST_FALSE_CONDITIONAL) && !(opts & LIST_FALSE_CONDITIONAL))
    listed = false;
  if ((g.state & LIST_MACRO_EXPANSION) && !(opts & LIST_MACRO_EXPANSION))
    listed = false;
  LastLine &l = g.lastLine;
  l.active = true;
  l.hasCode = false;
  l.firstDebugLine = nullptr;
  std::string_view text(line->text, static_cast<size_t>(line->length));
  l.listed = listed;
  if (listed)
    AppendListedLine(l, text); // a new line has no code yet: nothing else of SetLastLineListed applies
  else
    l.text.assign(text);
  if (g.recording) {
    char kind = (g.state & LIST_PSEUDO) ? 'i' : (g.state & LIST_MACRO_EXPANSION) ? 'm' : 'n';
    if (g.state & LIST_INCLUDED)
      kind = static_cast<char>(kind - ('a' - 'A'));
    LineRecord *copy =
        MakeLine(line->position, std::string_view(line->text, static_cast<size_t>(line->length)), g.pool);
    copy->sourceLine = line->sourceLine;
    Append(kind, g.lineCounter, copy, listed);
  }
}

namespace {

// Attaches a code item to the line recorded last: its debug-listing line (of the line's first item) and,
// for the listing file, the item itself (nullptr for a packed item, which is made only without one).
void AttachCode(CodeItem *item, int32_t *debugLine) {
  if (ErrorFlag() || !g.lastLine.active)
    return;
  if (g.state != 0 && (g.state & g_options.options) == 0)
    return;
  if (!g.lastLine.hasCode) {
    g.lastLine.firstDebugLine = debugLine;
    if (g.lastLine.listed)
      *debugLine = g.debugLines;
  }
  if (g.recording && g.last) {
    if (g.lastLine.hasCode)
      Append('c', 0, nullptr, g.last->listed);
    g.last->code = item;
  }
  g.lastLine.hasCode = true;
}

} // namespace

void ListCode(CodeItem *item) {
  if (item)
    AttachCode(item, &item->debugLine);
}

void ListCodeSlot(int32_t *debugLine) {
  if (debugLine)
    AttachCode(nullptr, debugLine);
}

void ListLength(int32_t value) { Control('l', value); }
void ListPage(int32_t value) { Control('p', value); }
void ListNewPage() { Control('p', -1); }
void ListSpace(int32_t value) { Control('b', value); }
void ListTabs(int32_t value) { Control('t', value > 34 ? 34 : value); }

bool ListingRecordsKept() { return g.recording; }
ListingRecord *FirstListingRecord() { return g.first; }
ListingRecord *LastListingRecord() { return g.last; }
int32_t ListingLineCounter() { return g.lineCounter; }

void SetListingWriter(const ListingWriter *writer) { g.writer = writer; }

void WriteCollectedDebugListing(const char *inputPath) {
  std::string name = DebugListingName(inputPath);
  std::string path = FILE_OutputPath(name.c_str(), FILE_KIND_OBJECT_OUT);
  // Put in place only when whole: a listing that cannot be written fails the run (the debugger would
  // otherwise show an older one beside the new object) and leaves the older one as it was.
  // It is held, whole, until the object is in place (SettleDebugListing).
  std::string reason;
  bool written;
  g.heldDebugListing.Discard();
  if (g.debugText.Spilled()) {
    written = g.debugText.WriteTo(path, g.heldDebugListing, &reason);
  } else {
    writers::PendingFile file;
    std::string_view text = g.debugText.From(0);
    written = file.Create(path) && file.Write(text.data(), text.size()) && file.Close();
    reason = file.Reason();
    if (written)
      g.heldDebugListing.TakeOver(file);
  }
  if (written) {
    KFILE_AnnounceDebugListing(name.c_str(), path);
    return;
  }
  ReportUnwritable("the debug listing " + path, reason);
}

void ReportUnwritable(const std::string &what, const std::string &reason) {
  std::string text = "Cannot write " + what + ": " + (reason.empty() ? std::string("write error") : reason) +
                     "; " + writers::UnwritableAdvice(reason);
  ReportNumbered(2338, Position{}, text.c_str());
}

void SettleDebugListing(bool keep) {
  if (!g.heldDebugListing.Pending())
    return;
  if (!keep) {
    g.heldDebugListing.Discard();
    return;
  }
  std::string path = g.heldDebugListing.FinalPath();
  if (!g.heldDebugListing.Commit())
    ReportUnwritable("the debug listing " + path, g.heldDebugListing.Reason());
}

void WriteDebugListing(const char *inputPath) {
  if (ErrorFlag())
    return;
  const ListingWriter &w = g.writer ? *g.writer : KernelListingWriter();
  if (w.writeDebugListing)
    w.writeDebugListing(inputPath);
  else
    WriteCollectedDebugListing(inputPath);
}

void WriteListing(const char *inputPath) {
  const ListingWriter &w = g.writer ? *g.writer : KernelListingWriter();
  if (w.writeListing && !ErrorFlag() && g_options.fileWanted)
    w.writeListing(inputPath);
}
