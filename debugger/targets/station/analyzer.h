// The bus-state analyzer of the FENNICK stations: the trace window's columns and time bases, the frames
// fetched from the station in blocks of 32, the instructions rebuilt from the recorded program fetches,
// arming, the pattern and event searches, the trace window's menu, and the four trigger entries used for
// watchpoints and for breakpoints on banked addresses.
#pragma once

#include "debugger/base/bustrace.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CPU;
class QDialog;

namespace kobrin {

// One recorded frame as the station gives it (frame mode 1): u32 address, u16 data, u16 flags, u32 status
// lines, u32 time tag, little-endian.
constexpr int32_t kFrameBytes = 16;
constexpr int32_t kFrameBlock = 32;

// Frame flags.
enum : uint16_t {
  FRAME_START = 0x0001,   // instruction start
  FRAME_FETCH = 0x0002,   // program fetch (taken into an instruction)
  FRAME_START2 = 0x0004,  // second instruction start (corla on FENNICKC)
  FRAME_EVENTS = 0x0078,  // event lines A-D, active low
  FRAME_SCANNED = 0x1000, // already scanned for instruction starts
};

// A column of the trace window as this target describes it.
struct AnalyzerColumn {
  const char *name;
  int32_t width;
  const char *format;
  int32_t flags;
  int32_t offset;
  int32_t size;
  BA_FormatFct formatter;
  uint32_t mask;
  const char *valueNames;
  uint32_t colour;
};
constexpr int kAnalyzerColumns = 28;
const AnalyzerColumn *AnalyzerColumns();

// A time base: seconds (or the unit of the format) per tick, the format of the value and the column width.
struct TimeBase {
  double factor;
  const char *format;
  int32_t width;
};
constexpr int kTimeBases = 16;
const TimeBase *TimeBases();

// The watchpoint or breakpoint that a trigger entry implements.
struct WatchSlot {
  bool used = false;
  std::string label; // "'<label>'"
  bool breakpoint = false;
  uint32_t address = 0;
};

struct AnalyzerState {
  bool installed = false;
  CPU *cpu = nullptr;
  uint16_t mcuIdForSetup = 0;
  uint32_t addressMask = 0xFFFFFF;
  uint16_t startMask = 1;
  uint8_t info[7] = {};
  bool infoLoaded = false;
  int32_t frameCount = 0;
  double timeFactor = 0;
  std::string timeFormat = "%12.0lf";
  uint32_t referenceTime = 0;
  bool extendTimeTag = false;
  bool extendAddress = false;
  // Control.
  bool armed = false;
  // Armed by a run for its watchpoints (not by the user): the analyzer is disarmed when they all go.
  bool armedForWatchpoints = false;
  uint16_t currentFrame = 0;
  uint16_t eventMask = 15;
  WatchSlot watches[4];
  // This session has armed the analyzer since it connected: the frames are its own recording.
  bool recordingOwn = false;
};
AnalyzerState &Analyzer();
void ResetAnalyzerState();

// ---- Frames and display ----
void InstallAnalyzer();
void ReleaseAnalyzer();
void ClearStationAnalyzer();
void SetAnalyzerContext(CPU *cpu, uint16_t mcuId, uint32_t mask);
void ResetFrameDatabase();
// Reads the analyzer clock and prepares the time-tag column.
void SetTimeBase();
void SetReferenceFrame(int32_t frame);
// The time between two frames in the current time base; 1.
int TimeBetweenFrames(int32_t a, int32_t b, char *text, size_t size);

// The frame-database callbacks.
int32_t AnalyzerFrameCount();
void LoadFrameBlock(int32_t frame);
int IsInstructionStart(int32_t frame);

// The column formatters (text holds BA_TEXT_SIZE characters).
void FormatFrameNumber(int32_t frame, uint32_t value, char *text);
void FormatEvents(int32_t frame, uint32_t value, char *text);
void FormatTimeTag(int32_t frame, uint32_t value, char *text);
void FormatInstruction(int32_t frame, uint32_t value, char *text);
// The rebuilt instruction(s) of a frame (" " and the disassembly, "no CPU", " -").
std::string DisassembleFrame(int32_t frame);

// ---- Control ----
int SetAnalyzerArmed(bool arm);
// Searches from the current frame; 1 found, 0 not. A mask of 0 opens the event search dialog.
int SearchEvent(uint16_t mask, bool backward);
int SearchPattern(bool backward);
// The frame found (and made current), or -1.
int32_t FindFrame(bool backward, bool event, int32_t start, bool quiet);
int32_t EventSearchDialog(int32_t start);
void RefreshArmMenuText(bool armed);
// The status item: "Analyzing", "Armed" or "Disarmed".
void RefreshAnalyzerItem(bool running);
void FillAnalyzerMenu(HMENU menu);
int32_t AnalyzerMenuCommand(uint32_t id, int32_t value);

// ---- Watchpoints on the trigger entries ----
// 0: the number of watchpoints in *value; -1: remove the one at the address *value; -2: remove all.
int WatchTriggerControl(int operation, int32_t *value);
// 1 entered, 0 no free entry (or pair, for a range: access bit 0x4).
int AddWatchTrigger(uint32_t address, uint32_t second, uint16_t access, const char *label);
int ArmForWatchpoints();
// After a stop on a trigger: 0 none, 1 a watchpoint (label and address), 2 a breakpoint (its address).
int FindWatchpointHit(std::string *label, uint32_t *address);

// The places of the rest of the target that the analyzer fills (called once at start).
void InstallAnalyzerSeams();

// ---- The event search dialog (32) ----
class FindEventDialog {
public:
  enum { kBackward = -1, kForward = 1, kNoSearch = 2 };
  explicit FindEventDialog(uint16_t mask);
  bool eventA, eventB, eventC, eventD;
  int direction = kNoSearch;
  int helpId = 0;
  uint16_t Mask() const { return (eventA ? 1 : 0) | (eventB ? 2 : 0) | (eventC ? 4 : 0) | (eventD ? 8 : 0); }
  bool IsSet() const { return Mask() != 0; }
  // Forward and Backward: true when the dialog closes (an event is checked); otherwise the warning shows.
  bool Search(int dir);
  void Ok() { direction = kNoSearch; }
  static constexpr const char *kWarning = "You must set at least one event!";
};
// Shows the dialog; true when it closed with OK (direction set). Without a display: false.
using FindEventShow = bool (*)(FindEventDialog &dialog);
void SetFindEventShow(FindEventShow show);
bool ShowFindEvent(FindEventDialog &dialog);
// The Qt form of the dialog (object name "dialog32", controls by their ids), or null without an application.
QDialog *NewFindEventForm(FindEventDialog &dialog);

} // namespace kobrin
