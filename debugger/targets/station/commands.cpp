// The station commands: the general table and the tables of the station kinds, their dispatch, and the
// commands HELP, VER, BAUD, PROTOCOL, PT and SETMCUID. The station target's text entry offers a line to
// the target keywords first.
#include "debugger/targets/station/commands.h"

#include "debugger/base/argreaders.h"
#include "debugger/base/dispatch.h"
#include "debugger/targets/station/anacmds.h"
#include "debugger/targets/station/breakpoints.h"
#include "debugger/targets/station/detect.h"
#include "debugger/targets/station/fennmap.h"
#include "debugger/targets/station/memory.h"
#include "debugger/targets/station/project.h"
#include "debugger/targets/station/seams.h"
#include "debugger/targets/station/servercalls.h"
#include "debugger/targets/station/station.h"
#include "debugger/targets/station/stationmap.h"
#include "debugger/targets/station/stationstate.h"
#include "server/serverdefs.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

using namespace server;

namespace kobrin {

// Runs a text line typed for the station. StationTarget::Execute first lifts parked breakpoints if
// the line could change the program's code, then offers the line to the memory and breakpoint
// keywords, and last to ExecuteStationCommand. That searches the general table and then the table
// chosen by State().stationKind, which also decides what Help and Ver show. Handlers read their
// arguments from the shared reader, one token ahead, and return 1 when done and 0 on failure; -1
// leaves the line to whoever is asked next. NumberBase switches the global number base for the
// life of a handler's local object, and its destructor restores the saved one.
NumberBase::NumberBase(int base) : saved(DSC_GetNumberBase()) { DSC_SetNumberBase(base); }
// Runs on every return path, so a handler that leaves early on a syntax error cannot leave its own
// base behind for the next command.
NumberBase::~NumberBase() { DSC_SetNumberBase(saved); }

namespace {

// The cast is unchecked: handlers may only be dispatched with a StationTarget as the component,
// which holds for Execute because it passes itself.
StationTarget *Target(Component *component) { return static_cast<StationTarget *>(component); }

// Declared ahead because kGeneral needs its address, while its body reads kGeneral and the kind
// tables.
int Help(Component *component, tagSC_Reader *reader);

// Prints what can be known for the current kind: the server version in any case, the firmware only
// for a kind with a name, and the analyzer library only for the two FENNICK kinds.
int Ver(Component *component, tagSC_Reader *) {
  StationTarget *t = Target(component);
  int kind = State().stationKind;
  const char *name = kind == STATION_FENNICKC   ? "Tarsk Target(FENNICKC)"
                     : kind == STATION_SOLVO    ? "Tarsk Target(SOLVO)"
                     : kind == STATION_PRYDE    ? "Tarsk Target(PRYDE)"
                     : kind == STATION_FENNICKA ? "Tarsk Target(FENNICKA)"
                     : kind == STATION_FENEVALA ? "Tarsk Target(FENEVALA)"
                                                : nullptr;
  DisplayVersionInfo(name ? name : "Tarsk Target", static_cast<uint32_t>(kOwnVersion));
  uint16_t version = Server().ServerVersion();
  char text[16];
  // The version is packed in hex digits, major in the high byte: 0x0512 prints as 5.12.
  std::snprintf(text, sizeof text, "%X.%02X", version >> 8, version & 0xFF);
  CL_Printf("  %-14s %s\n", "Server:", text);
  if (!name)
    return 1;
  CL_Printf("  %-14s %s\n", "Firmware:", t->ShortVersion().c_str());
  if (kind == STATION_FENNICKC || kind == STATION_FENNICKA) {
    // The analyzer library is reached through a hook that may be unset; the version then shows as
    // 0.00. The number is in hundredths, so 407 prints as 4.07.
    int32_t bsa = CommandHooks().analyzerLibraryVersion ? CommandHooks().analyzerLibraryVersion() : 0;
    CL_Printf("  %-14s %d.%02d\n", "BSA:", bsa / 100, bsa % 100);
  }
  return 1;
}

int Baud(Component *component, tagSC_Reader *reader) {
  StationTarget *t = Target(component);
  // Must come before UsageAsked, which already scans the first argument: with base 16 still set,
  // 9600 would be read as 0x9600.
  NumberBase base(10);
  if (UsageAsked(reader, "BAUD [<baudrate>]"))
    return 1;
  // Without a number the line must end here, and the current settings are displayed; any other
  // token fails.
  if (reader->token != SC_NUMBER) {
    if (!DSC_EndReached(reader))
      return 0;
    t->CommunicationSettings(true);
    return 1;
  }
  // Taken out of the reader before the next scan moves it on to the token that must end the line.
  uint32_t rate = reader->number;
  reader->token = DSC_Scan(reader);
  if (!DSC_EndReached(reader))
    return 0;
  if (Server().SetBaudRate(rate) != SERVER_COMPLETE) {
    CL_Error("Error: %d is not a valid baud rate\n", static_cast<int32_t>(rate));
    return 0;
  }
  return 1;
}

int Protocol(Component *component, tagSC_Reader *reader) {
  StationTarget *t = Target(component);
  if (UsageAsked(reader, "PROTOCOL [ON|OFF]\n"))
    return 1;
  // PROTOCOL without an argument turns the display on.
  bool on = true;
  if (reader->token == SC_IDENT) {
    char list[] = "ON|OFF";
    int which = DSC_WhichSelection(reader, list);
    if (which < 0)
      return 0;
    // The result is the position in the list, ON 0 and OFF 1; a negative one, for a word not in
    // it, has returned above.
    on = which == 0;
    reader->token = DSC_Scan(reader);
  }
  if (!DSC_EndReached(reader))
    return 0;
  t->SetProtocolDisplay(on);
  return 1;
}

// The largest reply of the station: class, sub-code and 4104 bytes.
constexpr size_t kPassThroughBuffer = 4106;
// Limit on the bytes typed, well inside the buffer. With one number more, the loop stops before
// it, the end check fails and nothing is sent.
constexpr int kPassThroughBytes = 514;

// Sends raw bytes to the station and prints the reply in hex. The first two numbers typed are the
// class and the sub-code, and the rest is data.
int PassThrough(Component *, tagSC_Reader *reader) {
  // Set before the first scan, so that the bytes are read as hex without a prefix: 10 means 16.
  NumberBase base(16);
  if (UsageAsked(reader, "PT <command> [<modifier> {<byte>}]\n"))
    return 1;
  if (reader->token != SC_NUMBER) {
    CL_Error("command byte expected\n");
    return 0;
  }
  uint8_t buffer[kPassThroughBuffer] = {};
  int count = 0;
  while (reader->token == SC_NUMBER && count < kPassThroughBytes) {
    // Only the low byte of each number is kept, so 1FF is sent as FF.
    buffer[count++] = static_cast<uint8_t>(reader->number);
    reader->token = DSC_Scan(reader);
  }
  if (!DSC_EndReached(reader))
    return 0;
  // The length counts the bytes after the class and the sub-code.
  uint16_t length = static_cast<uint16_t>(count > 2 ? count - 2 : 0);
  uint8_t command[kPassThroughBuffer];
  // The request gets its own copy because the reply arrives in buffer; the two must not share
  // storage during the call. Both are zeroed past the typed bytes, so a command without a sub-code
  // carries 0 there.
  std::copy(buffer, buffer + sizeof buffer, command);
  int16_t result = Server().PassThrough(&length, command, buffer);
  if (result != SERVER_COMPLETE) {
    CL_Error("%s\n", ServerResultName(result).c_str());
    return 1;
  }
  // The call updates length through its pointer, so it is capped at the buffer size before it
  // bounds the reads below.
  size_t shown = std::min<size_t>(length, kPassThroughBuffer);
  for (size_t i = 0; i < shown; ++i)
    CL_Printf(i % 16 == 0 ? "%02X \n" : "%02X ", buffer[i]);
  return 1;
}

int SetMcuIdCommand(Component *component, tagSC_Reader *reader) {
  if (UsageAsked(reader, "SetMCUId <mcuId>\n"))
    return 1;
  if (reader->token != SC_NUMBER) {
    CL_Error("mcuId expected\n");
    return 0;
  }
  // The id is 16 bits wide; higher bits of the number are dropped. It is read in whatever number
  // base is in force, since this command sets none.
  uint16_t id = static_cast<uint16_t>(reader->number);
  reader->token = DSC_Scan(reader);
  if (!DSC_EndReached(reader))
    return 0;
  return Target(component)->SetMcuIdCommand(id) ? 1 : 0;
}

// RTMEM [<address>] [;E | ;D]: the real-time memory window; the end of the line is not checked.
int RealTimeMemory(Component *, tagSC_Reader *reader) {
  if (UsageAsked(reader, "RTMEM [<address>] [;E | ;D]\n"))
    return 1;
  // These defaults apply to what the line leaves out: RTMEM alone enables the window at address 0,
  // and RTMEM ;D disables it and also sets the address back to 0.
  uint32_t address = 0;
  bool enabled = true;
  if (reader->token == SC_NUMBER) {
    address = reader->number;
    reader->token = DSC_Scan(reader);
  }
  if (reader->token == SC_SEMI) {
    char options[] = "D|E";
    int which = DSC_WhichOption(reader, options);
    if (which < 0)
      return 0;
    // The index follows the order in the options string, D 0 and E 1, so swapping the letters
    // there would invert the switch.
    enabled = which == 1;
  }
  Memory().rtEnabled = enabled;
  Memory().rtAddress = address;
  Server().SetRealTimeWindow(enabled && State().stationKind != STATION_SOLVO, address);
  StoreMapSettings();
  return 1;
}

int CatchTrapsCommand(Component *component, tagSC_Reader *reader) {
  return Target(component)->CatchTraps(reader);
}

// The FLASH code is attached through a hook; as long as none is set, the command reports that and
// fails.
int FlashCommand(Component *component, tagSC_Reader *reader) {
  if (CommandHooks().flash)
    return CommandHooks().flash(component, reader);
  CL_Error("FLASH programming is not available\n");
  return 0;
}

// The rows whose handlers are null belong to the emulation-map and map-file commands, which are not part
// of this target yet.
constexpr Disp_CmdTableH kGeneral[] = {{"VER", Ver, "-"},
                                       {"BAUD", Baud, "Set baudrate"},
                                       {"PROTOCOL", Protocol, "Enable communication protocol display"},
                                       {"PT", PassThrough, "-"},
                                       {"XP", PassThrough, "-"},
                                       {"HELP", Help, "-"},
                                       {"", nullptr, nullptr}};

// An empty name ends each command table, and StationHasOwnReset walks the rows up to it, so new
// rows go before it. A name that kGeneral also holds would be found there first.
constexpr Disp_CmdTableH kFennickC[] = {{"TT", TimeBetween, "Show time difference between two frames"},
                                        {"MM", MoveMemoryCommand, "Move target memory"},
                                        {"MT", MemoryTestCommand, "Test target memory"},
                                        {"ST", TriggerTerm, "Set trigger"},
                                        {"STA", TriggerTerm, "Set trigger term A"},
                                        {"STB", TriggerTerm, "Set trigger term B"},
                                        {"STC", TriggerTerm, "Set trigger term C"},
                                        {"STD", TriggerTerm, "Set trigger term D"},
                                        {"TE", EnableTriggers, "Enable triggers"},
                                        {"TD", DisableTriggers, "Disable triggers"},
                                        {"CT", ClearTriggers, "Clears (removes) triggers"},
                                        {"ARM", ArmCommand, "Arm BSA (Bus State Analyzer)"},
                                        {"DARM", DisarmCommand, "Disarm BSA"},
                                        {"SP", SearchPatternCommand, "Specify search pattern"},
                                        {"MAP", MapCommand, "Set emulation memory map"},
                                        {"MAPC", MapcCommand, "Clear (remove) emulation memory from map"},
                                        {"MAPD", MapdCommand, "Disable emulation memory block"},
                                        {"MAPE", MapeCommand, "Enable emulation memory block"},
                                        {"SIG", SignalsCommand, "Set emulator signals"},
                                        {"STROBES", StrobesCommand, "Set emulator strobes"},
                                        {"XGATES", XGatesCommand, "Set emulator gates"},
                                        {"SC", ClockCommand, "Set time tag clock"},
                                        {"SQ", SequencerCommand, "Configure Sequencer"},
                                        {"GE", FindEventCommand, "Find event in trace buffer"},
                                        {"GP", FindPatternCommand, "Find pattern in trace buffer"},
                                        {"RESET", ResetWithValuesCommand, "-"},
                                        {"", nullptr, nullptr}};

// Shares the trigger and analyzer rows with kFennickC but has no MM, MT, MAP family, STROBES or
// XGATES. RESET goes to a different handler here, without the values.
constexpr Disp_CmdTableH kFennickA[] = {{"TT", TimeBetween, "Show time difference between two frames"},
                                        {"ST", TriggerTerm, "Set trigger"},
                                        {"STA", TriggerTerm, "Set trigger term A"},
                                        {"STB", TriggerTerm, "Set trigger term B"},
                                        {"STC", TriggerTerm, "Set trigger term C"},
                                        {"STD", TriggerTerm, "Set trigger term D"},
                                        {"TE", EnableTriggers, "Enable triggers"},
                                        {"TD", DisableTriggers, "Disable triggers"},
                                        {"CT", ClearTriggers, "Clears (removes) triggers"},
                                        {"ARM", ArmCommand, "Arm BSA (Bus State Analyzer)"},
                                        {"DARM", DisarmCommand, "Disarm BSA"},
                                        {"SP", SearchPatternCommand, "Specify search pattern"},
                                        {"SIG", SignalsCommand, "Set emulator signals"},
                                        {"SC", ClockCommand, "Set time tag clock"},
                                        {"SQ", SequencerCommand, "Configure Sequencer"},
                                        {"GE", FindEventCommand, "Find event in trace buffer"},
                                        {"GP", FindPatternCommand, "Find pattern in trace buffer"},
                                        {"RESET", ResetGoStopCommand, "-"},
                                        {"OSC", OscillatorCommand, "Emulator clock speed and source"},
                                        {"LOADMAP", LoadMapCommand, "Load the memory map from a file"},
                                        {"RTMEM", RealTimeMemory, "Configure real time memory"},
                                        {"MEM", MemCommand, "-"},
                                        {"", nullptr, nullptr}};

// A subset of kFennickA with the same handlers; no trigger or analyzer command is offered for this
// kind.
constexpr Disp_CmdTableH kFenevala[] = {{"SIG", SignalsCommand, "Set emulator signals"},
                                        {"RESET", ResetGoStopCommand, "-"},
                                        {"OSC", OscillatorCommand, "Emulator clock speed and source"},
                                        {"LOADMAP", LoadMapCommand, "Load the memory map from a file"},
                                        {"MEM", MemCommand, "-"},
                                        {"", nullptr, nullptr}};

constexpr Disp_CmdTableH kSolvo[] = {
    {"RESET", ResetGoStopCommand, "-"},
    {"SETMCUID", SetMcuIdCommand, "Set MCUId (MCU identification number)"},
    {"FLASH", FlashCommand, "Controls erasing and programming of the FLASH memory"},
    {"", nullptr, nullptr}};

// The rows of kSolvo plus CATCHTRAPS.
constexpr Disp_CmdTableH kPryde[] = {
    {"RESET", ResetGoStopCommand, "-"},
    {"SETMCUID", SetMcuIdCommand, "Set MCUId (MCU identification number)"},
    {"CATCHTRAPS", CatchTrapsCommand, "Initializes vector table to catch Interrupts/Traps"},
    {"FLASH", FlashCommand, "Controls erasing and programming of the FLASH memory"},
    {"", nullptr, nullptr}};

// Ties a station kind to its command table and to the title that Help prints above it. A new kind
// needs a row in kKindTables, or it gets the general commands only.
struct KindTable {
  int kind;
  const char *title;
  const Disp_CmdTableH *table;
};
constexpr KindTable kKindTables[] = {{STATION_FENNICKC, "FENNICKC", kFennickC},
                                     {STATION_FENNICKA, "FENNICKA", kFennickA},
                                     {STATION_FENEVALA, "FENEVALA", kFenevala},
                                     {STATION_SOLVO, "SOLVO", kSolvo},
                                     {STATION_PRYDE, "PRYDE", kPryde}};

// Looks the kind up afresh at each call, so a change of stationKind takes effect with the next
// command. Null means a kind without a table, and callers must test for it.
const KindTable *CurrentKindTable() {
  for (const KindTable &k : kKindTables)
    if (k.kind == State().stationKind)
      return &k;
  return nullptr;
}

int Help(Component *component, tagSC_Reader *reader) {
  reader->token = DSC_Scan(reader);
  // With a command name after HELP, -1 is returned instead of 1, so the request is not finished
  // here and the search for that name can go on elsewhere.
  if (Disp_HelpOnCommand(reader))
    return -1;
  if (reader->token != SC_EOL && reader->token != SC_EOF) {
    SC_ReportError(reader, "Syntax error");
    return 0;
  }
  if (const KindTable *k = CurrentKindTable()) {
    // The kind's commands come first under its title; the general ones follow without a title of
    // their own.
    DisplayShortHelp(component, k->title, k->table);
    DisplayShortHelp(component, nullptr, kGeneral);
  } else {
    DisplayShortHelp(component, "Kobrin", kGeneral);
  }
  return 1;
}

} // namespace

// Scans the token after the command word: true when it is '?' and the usage was printed.
bool UsageAsked(tagSC_Reader *reader, const char *usage) {
  // This scan is the only one before the first argument: after false, the token is that argument
  // and the caller uses it without scanning again. Anything that affects scanning, such as the
  // number base, must be set before the call.
  reader->token = DSC_Scan(reader);
  if (reader->token != SC_QUESTION)
    return false;
  CL_Printf("%s", usage);
  return true;
}

// The hooks are created at the first call and handed out by reference, so other code can fill them
// in at any time. An entry may be empty and is tested before each use here.
StationCommandHooks &CommandHooks() {
  static StationCommandHooks hooks;
  return hooks;
}

// Answers from the kind's table itself, so it stays in step when a RESET row is added or removed.
// Without a table for the kind it is false.
bool StationHasOwnReset() {
  if (const KindTable *k = CurrentKindTable())
    for (const Disp_CmdTableH *row = k->table; row->name[0]; ++row)
      if (std::string_view(row->name) == "RESET")
        return true;
  return false;
}

int ExecuteStationCommand(Component *component, const char *line) {
  int result = ExecCommandTableH(component, line, kGeneral);
  // Only -1 sends the line on to the kind's table. A general command that failed with 0 ends the
  // search, so its error is not followed by a second attempt.
  if (result == -1)
    if (const KindTable *k = CurrentKindTable())
      result = ExecCommandTableH(component, line, k->table);
  return result;
}

namespace {

// Whether the line is a keyword or command of the station that may change what the program's code is, or
// where it is: raw station commands, memory maps and tests, bank windows, the MCU, the FLASH, resets.
bool ChangesCode(const char *line) {
  // Keywords are matched against the whole line by KeywordIs, the commands below by their first
  // word only.
  for (const char *keyword : {"BankWindow", "DBankWindow", "EBankWindow", "IORegAddress", "EnableSWIBreak"})
    if (KeywordIs(line, keyword))
      return true;
  while (*line == ' ' || *line == '\t')
    ++line;
  size_t n = 0;
  // The cast matters because isalnum is undefined for negative values, which a plain char above
  // 127 can have. Whole words are compared: "MAPC 1000" gives MAPC, which does not match MAP, and
  // "RESET;" gives RESET.
  while (std::isalnum(static_cast<unsigned char>(line[n])) || line[n] == '_')
    ++n;
  std::string word(line, n);
  // Names count whatever the station kind or arguments, so "PT ?" also lifts the breakpoints. That
  // costs only placing them again at the next start. A new command that changes code or its
  // mapping must be added here.
  for (const char *name : {"PT", "XP", "MT", "MAP", "MAPC", "MAPD", "MAPE", "LOADMAP", "RTMEM", "SETMCUID",
                           "FLASH", "CATCHTRAPS", "RESET"})
    if (!word.empty() && DSC_Same(name, word.c_str()))
      return true;
  return false;
}

} // namespace

// Entry for a line of text: 1 when a keyword took it, otherwise the result of the command search.
// A null line counts as not taken.
int StationTarget::Execute(const char *line) {
  if (!line)
    return -1;
  // These find the program's code as loaded, without breakpoints left in it at the halt.
  if (ChangesCode(line))
    LiftBreakpoints(*this);
  if (MemoryKeyword(line) || BreakpointKeyword(line))
    return 1;
  return ExecuteStationCommand(this, line);
}

} // namespace kobrin
