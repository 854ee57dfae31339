// The setup-dialog libraries: the set-up, load-after-reset and save-on-exit sequences with the records of
// tarsk.cfg, the dialogs through the stand-in libraries, the configuration dialog, and the road without
// the libraries.
#include "setupfake.h"

#include "debugger/targets/station/anacmds.h"
#include "debugger/targets/station/commands.h"
#include "debugger/targets/station/seams.h"
#include "debugger/targets/station/station.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace server;
using testing::ElementsAre;
using testing::HasSubstr;

namespace stationtest {

// The pointer lives in static storage and comes back by reference, so a caller can assign it as
// well as read it. It is null until someone does.
Recorder *&TheRecorder() {
  static Recorder *recorder = nullptr;
  return recorder;
}

// The server functions below have fixed signatures with no room for a context argument, so they
// reach the test's records through this pointer. KeepRecords has to set it first: the functions
// that use it dereference it without a null check.
StationRecords *&Records() {
  static StationRecords *records = nullptr;
  return records;
}

namespace {

// Takes unsigned arguments only, so the formats must use conversions such as %u and %X. Arguments
// the format does not mention are ignored, which lets one helper serve one, two or three values.
// Text beyond 127 characters is cut off.
std::string Format(const char *format, unsigned a, unsigned b = 0, unsigned c = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// The first word of the entry is the function's name: "SetPRUMemoryMap 1" is logged under
// "SetPRUMemoryMap". With no space, find gives npos and the whole entry is the name. The result of
// Call becomes the return value of the server function.
int16_t Log(const std::string &entry) {
  std::string name = entry.substr(0, entry.find(' '));
  return fake::Current()->Call(entry, name);
}

// The copy comes before the logging, so the caller's buffer is filled whatever value Log returns.
// The other getters keep the same order.
int16_t GetResetValues(uint8_t *values, uint8_t) {
  std::memcpy(values, Records()->resetValues, RESETVALUES_SIZE);
  return Log("GetResetValues");
}
// Changes no record and logs just the first two bytes. The second holds the GO flag 0x02, which
// the reset tests look for in the log.
int16_t TargetReset(const uint8_t *values, uint8_t) {
  return Log(Format("TargetReset 0x%02X 0x%02X", values[0], values[1]));
}
int16_t GetEmuSignals(uint16_t *signals, uint16_t *csMask, uint32_t *xGate, uint8_t) {
  *signals = Records()->signals;
  *csMask = Records()->csMask;
  *xGate = Records()->xGate;
  return Log("GetEmuSignals");
}
// Keeps what was sent, so that a later GetEmuSignals hands it back as a station would. The log
// shows the three values in hex without padding.
int16_t SetEmuSignals(uint16_t signals, uint16_t csMask, uint32_t xGate, uint8_t) {
  Records()->signals = signals;
  Records()->csMask = csMask;
  Records()->xGate = xGate;
  return Log(Format("SetEmuSignals 0x%X 0x%X 0x%X", signals, csMask, xGate));
}
// Modifier 1 is maps[0], which the tests fill from the "MemoryMap" record, and 2 is maps[1],
// filled from "DPMemoryMap". Another modifier is logged but leaves the caller's buffer untouched.
int16_t GetPRUMemoryMap(uint8_t modifier, uint8_t *map, uint8_t) {
  if (modifier == 1 || modifier == 2)
    std::memcpy(map, Records()->maps[modifier - 1], PRUMEMORYMAP_SIZE);
  return Log(Format("GetPRUMemoryMap %u", modifier));
}
// Mirrors GetPRUMemoryMap: modifiers 1 and 2 replace a kept map, another one changes nothing. The
// out value is set to 0 in either case, so the pointer must not be null.
int16_t SetPRUMemoryMap(uint8_t modifier, const uint8_t *map, uint32_t *value, uint8_t) {
  if (modifier == 1 || modifier == 2)
    std::memcpy(Records()->maps[modifier - 1], map, PRUMEMORYMAP_SIZE);
  *value = 0;
  return Log(Format("SetPRUMemoryMap %u", modifier));
}
int16_t GetPRUMemorySize(uint32_t *size, uint8_t) {
  *size = Records()->pruSize;
  return Log("GetPRUMemorySize");
}
// The mask is logged but selects nothing here: the whole block of PRUBREAKPOINTS_SIZE bytes is
// copied. The setter below works the same way.
int16_t GetPRUBreakpoints(uint8_t mask, uint8_t *records, uint8_t) {
  std::memcpy(records, Records()->breakpoints, PRUBREAKPOINTS_SIZE);
  return Log(Format("GetPRUBreakpoints %u", mask));
}
int16_t SetPRUBreakpoints(uint8_t mask, const uint8_t *records, uint8_t) {
  std::memcpy(Records()->breakpoints, records, PRUBREAKPOINTS_SIZE);
  return Log(Format("SetPRUBreakpoints %u", mask));
}
int16_t GetBAClock(uint8_t *source, uint16_t *value, uint8_t) {
  *source = Records()->clock;
  *value = Records()->divider;
  return Log("GetBAClock");
}
int16_t SetBAClock(uint8_t source, uint16_t value, uint8_t) {
  Records()->clock = source;
  Records()->divider = value;
  return Log(Format("SetBAClock %u %u", source, value));
}
int16_t GetBATriggers(uint8_t *out, uint8_t) {
  std::memcpy(out, Records()->triggers, BATRIGGERS_SIZE);
  return Log("GetBATriggers");
}
int16_t SetBATriggers(const uint8_t *in, uint8_t) {
  std::memcpy(Records()->triggers, in, BATRIGGERS_SIZE);
  return Log(Format("SetBATriggers 0x%02X", in[0]));
}
int16_t GetBASequence(uint8_t *out, uint8_t) {
  std::memcpy(out, Records()->sequence, BASEQUENCE_SIZE);
  return Log("GetBASequence");
}
// Logs the second byte, not the first as the trigger and search setters do, because the sequencer
// code the tests set is there: byte 5 of the analyzer record arrives as in[1].
int16_t SetBASequence(const uint8_t *in, uint8_t) {
  std::memcpy(Records()->sequence, in, BASEQUENCE_SIZE);
  return Log(Format("SetBASequence 0x%02X", in[1]));
}
int16_t GetAnalyzerSearch(uint8_t *out, uint8_t) {
  std::memcpy(out, Records()->search, ANALYZERSEARCH_SIZE);
  return Log("GetAnalyzerSearch");
}
int16_t SetAnalyzerSearch(const uint8_t *in, uint8_t) {
  std::memcpy(Records()->search, in, ANALYZERSEARCH_SIZE);
  return Log(Format("SetAnalyzerSearch 0x%02X", in[0]));
}

} // namespace

// Registers the functions by name in the fake server's override table. The casts to void * drop
// the signatures, so whoever calls through the table must cast back to exactly these types. The
// records are not copied: they must stay alive as long as the server functions can be called.
void KeepRecords(fake::FakeServer &fake, StationRecords *records) {
  Records() = records;
  auto &o = fake.overrides;
  o["GetResetValues"] = reinterpret_cast<void *>(&GetResetValues);
  o["TargetReset"] = reinterpret_cast<void *>(&TargetReset);
  o["GetEmuSignals"] = reinterpret_cast<void *>(&GetEmuSignals);
  o["SetEmuSignals"] = reinterpret_cast<void *>(&SetEmuSignals);
  o["GetPRUMemoryMap"] = reinterpret_cast<void *>(&GetPRUMemoryMap);
  o["SetPRUMemoryMap"] = reinterpret_cast<void *>(&SetPRUMemoryMap);
  o["GetPRUMemorySize"] = reinterpret_cast<void *>(&GetPRUMemorySize);
  o["GetPRUBreakpoints"] = reinterpret_cast<void *>(&GetPRUBreakpoints);
  o["SetPRUBreakpoints"] = reinterpret_cast<void *>(&SetPRUBreakpoints);
  o["GetBAClock"] = reinterpret_cast<void *>(&GetBAClock);
  o["SetBAClock"] = reinterpret_cast<void *>(&SetBAClock);
  o["GetBATriggers"] = reinterpret_cast<void *>(&GetBATriggers);
  o["SetBATriggers"] = reinterpret_cast<void *>(&SetBATriggers);
  o["GetBASequence"] = reinterpret_cast<void *>(&GetBASequence);
  o["SetBASequence"] = reinterpret_cast<void *>(&SetBASequence);
  o["GetAnalyzerSearch"] = reinterpret_cast<void *>(&GetAnalyzerSearch);
  o["SetAnalyzerSearch"] = reinterpret_cast<void *>(&SetAnalyzerSearch);
}

namespace {

using kobrin::DialogConfiguration;
using kobrin::SETUP_AFTER_RESET;
using kobrin::SETUP_AT_START;
using kobrin::SETUP_ON_EXIT;
using kobrin::Setups;
using kobrin::SetupStore;

// Every row with the flag of `when` set.
DialogConfiguration AllRows(int when) {
  // One column is set in all rows, so a test can look at start-up, reset or exit alone. The flags
  // of the other two moments stay as the default constructor leaves them.
  DialogConfiguration c;
  for (auto &row : c.flags)
    row[when] = 1;
  return c;
}

// WriteStore has to run before SetupForMcu, since that call takes the configuration from the
// store. Tests that want other flags afterwards change Setups().Configuration() directly.
class SetupLibrariesTest : public SetupFixture {
protected:
  // The store as tarsk.cfg holds it: the records are put, written to the file and read back.
  void WriteStore(const DialogConfiguration &config, bool withRecords) {
    // The encoded configuration is 60 bytes: five rows of three flags, four bytes a flag. The flag
    // of a row and moment starts at 4 * (3 * row + when), so row 1 at start-up is byte 12.
    uint8_t bytes[DialogConfiguration::kSize];
    config.Encode(bytes);
    SetupStore().Put("DialogConfiguration", sizeof bytes, bytes);
    if (withRecords) {
      // Twelve bytes, the rest zero. Byte 2 is the one the set-up test looks for to tell these
      // stored values from those the station returned.
      uint8_t reset[12] = {0x04, 0x00, 0x34, 0x12};
      SetupStore().Put("ResetConf", 12, reset);
      // Little-endian: signals 0x0003 in bytes 0 and 1, mask 0x0007 in bytes 2 and 3, and
      // 0x12345678 in bytes 4 to 7. The server sees "SetEmuSignals 0x3 0x7 0x12345678".
      uint8_t signals[8] = {0x03, 0x00, 0x07, 0x00, 0x78, 0x56, 0x34, 0x12};
      SetupStore().Put("TargetSignals", 8, signals);
      uint8_t map[PRUMEMORYMAP_SIZE] = {1};
      SetupStore().Put("MemoryMap", sizeof map, map);
      // The same buffer serves the second map. Moving the mark from byte 0 to byte 2 makes the two
      // maps differ, so a test notices if they are swapped.
      map[0] = 0;
      map[2] = 0x22;
      SetupStore().Put("DPMemoryMap", sizeof map, map);
      char symbols[kobrin::kSymbolAreaSize] = "PORTA";
      SetupStore().Put("DPMapSymbols", sizeof symbols, symbols);
      uint8_t breakpoints[PRUBREAKPOINTS_SIZE] = {0x11};
      SetupStore().Put("HWBreakPoints", sizeof breakpoints, breakpoints);
      // The buffer is reused for the next symbol text. The size passed stays that of the whole
      // area, because a record of another size would not be used.
      std::strcpy(symbols, "bank0");
      SetupStore().Put("HWSymbols", sizeof symbols, symbols);
      // Byte 0 is the clock source 15. Bytes 2 and 3 are the divider, low byte first: 0x10, 0x27
      // is 0x2710, or 10000. Together they give "SetBAClock 15 10000".
      uint8_t analyzer[kobrin::kBusAnalyzerSetupSize] = {15, 0, 0x10, 0x27};
      // The sequence block starts at byte 4, the triggers at byte 8 and the search pattern at byte
      // 124. One marked byte in each is enough to show that the record is split at the right
      // places.
      analyzer[5] = 9;    // sequencer code
      analyzer[8] = 0xAA; // first trigger byte
      analyzer[124] = 1;  // search: negate
      SetupStore().Put("BusAnalyzer", sizeof analyzer, analyzer);
      std::strcpy(symbols, "trigger");
      SetupStore().Put("BASymbols", sizeof symbols, symbols);
    }
    // Closing and opening again makes the tests read records that went through the file, not just
    // through memory. On failure ASSERT_EQ leaves this helper alone; the calling test goes on.
    SetupStore().WriteAndClose();
    ASSERT_EQ(SetupStore().Open("tarsk.cfg"), 1);
  }
};

TEST_F(SetupLibrariesTest, SetUpLoadsTheStoredSetUpsInOrder) {
  InstallAllLibraries();
  WriteStore(AllRows(SETUP_AT_START), true);
  // A text from before the set-up, to show that the stored "trigger" replaces it.
  std::strcpy(Setups().SymbolArea(kobrin::SYMBOLS_ANALYZER), "old");
  Setups().SetupForMcu(0x3C4);
  // The station's reset values are read first and then replaced in memory by the stored record,
  // which is why no reset call follows. Then come the analyzer, the signals, the two maps and the
  // breakpoints. The closing read of map 2 also happens when no map was loaded.
  EXPECT_THAT(ServerCalls(),
              ElementsAre("GetResetValues", "SetBAClock 15 10000", "SetBATriggers 0xAA", "SetBASequence 0x09",
                          "SetAnalyzerSearch 0x01", "SetEmuSignals 0x3 0x7 0x12345678", "SetPRUMemoryMap 1",
                          "SetPRUMemoryMap 2", "SetPRUBreakpoints 255", "GetPRUMemoryMap 2"));
  // The stored reset values are the current ones; the symbol areas hold the stored texts.
  EXPECT_EQ(Setups().ResetValues()[2], 0x34);
  EXPECT_STREQ(Setups().SymbolArea(kobrin::SYMBOLS_DUALPORT), "PORTA");
  EXPECT_STREQ(Setups().SymbolArea(kobrin::SYMBOLS_HWBREAKPOINT), "bank0");
  EXPECT_STREQ(Setups().SymbolArea(kobrin::SYMBOLS_ANALYZER), "trigger");
  EXPECT_EQ(records.maps[0][0], 1);
  EXPECT_EQ(records.maps[1][2], 0x22);
  EXPECT_EQ(records.breakpoints[0], 0x11);
  // The symbol area is 1280 bytes with entries 32 bytes apart, which is room for 40, but the table
  // reports 39.
  EXPECT_EQ(Setups().Symbols(kobrin::SYMBOLS_DUALPORT).count, 39);
  // No library was asked anything, and none lacked an entry point.
  EXPECT_TRUE(LibraryCalls().empty());
  EXPECT_TRUE(rec.boxes.empty()) << Boxes();
}

TEST_F(SetupLibrariesTest, WithEveryStartFlagAndAnEmptyStoreOnlyTheResetValuesAreRead) {
  WriteStore(AllRows(SETUP_AT_START), false);
  std::strcpy(Setups().SymbolArea(kobrin::SYMBOLS_HWBREAKPOINT), "left over");
  Setups().SetupForMcu(0x3C4);
  // The first read belongs to each FENNICKC set-up. The second comes from the reset row: its flag
  // is set but there is no "ResetConf" record, so the station is asked again. The other rows find
  // no record and send nothing.
  EXPECT_THAT(ServerCalls(), ElementsAre("GetResetValues", "GetResetValues", "GetPRUMemoryMap 2"));
  // A new set-up (SETMCUID) starts with empty symbol tables.
  EXPECT_STREQ(Setups().SymbolArea(kobrin::SYMBOLS_HWBREAKPOINT), "");
}

TEST_F(SetupLibrariesTest, OnlyTheFennickStationsAreSetUpAndOnlyFennickcLoadsMapsAndBanks) {
  WriteStore(AllRows(SETUP_AT_START), true);
  // The store is full and all start flags are set, so the empty call list below can come only from
  // the station kind.
  kobrin::State().stationKind = kobrin::STATION_SOLVO;
  Setups().SetupForMcu(0x3C4);
  EXPECT_TRUE(ServerCalls().empty());
  // A FENNICKA has no reset values to read.
  kobrin::State().stationKind = kobrin::STATION_FENNICKA;
  // Uses the same store again, so the difference from the FENNICKC's list is due to the kind: no
  // reset values, no "SetPRUMemoryMap" and no "SetPRUBreakpoints".
  Setups().SetupForMcu(0x3C4);
  EXPECT_THAT(ServerCalls(),
              ElementsAre("SetBAClock 15 10000", "SetBATriggers 0xAA", "SetBASequence 0x09",
                          "SetAnalyzerSearch 0x01", "SetEmuSignals 0x3 0x7 0x12345678", "GetPRUMemoryMap 2"));
}

TEST_F(SetupLibrariesTest, ARecordOfAnotherSizeIsNotUsed) {
  uint8_t bytes[DialogConfiguration::kSize];
  AllRows(SETUP_AT_START).Encode(bytes);
  SetupStore().Put("DialogConfiguration", sizeof bytes, bytes);
  // Six bytes where the signals need eight: the record is passed over whole, with no attempt to
  // use its first part, and no "SetEmuSignals" appears.
  uint8_t shortSignals[6] = {1, 2, 3, 4, 5, 6};
  SetupStore().Put("TargetSignals", sizeof shortSignals, shortSignals);
  uint8_t shortConfig[59] = {};
  Setups().SetupForMcu(0x3C4);
  EXPECT_THAT(ServerCalls(), ElementsAre("GetResetValues", "GetResetValues", "GetPRUMemoryMap 2"));
  // A configuration of another size leaves every flag clear.
  SetupStore().Put("DialogConfiguration", sizeof shortConfig, shortConfig);
  // The previous set-up had turned on the start flags. One byte too few in the new record must
  // clear them, not leave the earlier ones in force.
  Setups().SetupForMcu(0x3C4);
  EXPECT_EQ(Setups().Configuration(), DialogConfiguration());
}

TEST_F(SetupLibrariesTest, LoadAfterResetOnlyWhenTheResetLeftTheStationStopped) {
  WriteStore(AllRows(SETUP_AFTER_RESET), true);
  kobrin::StationTarget target;
  kobrin::State().stationKind = kobrin::STATION_FENNICKC;
  fake.log.clear();
  Setups().SetupForMcu(0x3C4);
  // Drops the calls of the set-up itself, so that the match below sees those of LoadAfterReset
  // alone.
  fake.log.clear();
  // The reset row's flag is not consulted; the others load in their order.
  Setups().LoadAfterReset();
  // Signals, maps and breakpoints come before the analyzer here, whereas at start-up the analyzer
  // comes first.
  EXPECT_THAT(ServerCalls(),
              ElementsAre("SetEmuSignals 0x3 0x7 0x12345678", "SetPRUMemoryMap 1", "SetPRUMemoryMap 2",
                          "SetPRUBreakpoints 255", "SetBAClock 15 10000", "SetBATriggers 0xAA",
                          "SetBASequence 0x09", "SetAnalyzerSearch 0x01"));
  // Through the target's reset: GO (flag 0x02 of the record's flags byte) lets the program run and loads
  // nothing; without it the set-ups follow the reset.
  Setups().ResetValues()[1] = 0x02;
  fake.log.clear();
  target.ResetSequence(false);
  EXPECT_THAT(ServerCalls(), ElementsAre("TargetReset 0x00 0x02"));
  Setups().ResetValues()[1] = 0x00;
  fake.log.clear();
  target.ResetSequence(false);
  std::vector<std::string> calls = ServerCalls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "TargetReset 0x00 0x00");
  EXPECT_EQ(calls[1], "SetEmuSignals 0x3 0x7 0x12345678");
  // A forced reset sends the record with GO cleared and loads too.
  Setups().ResetValues()[1] = 0x06;
  fake.log.clear();
  target.ResetSequence(true);
  EXPECT_EQ(ServerCalls().at(0), "TargetReset 0x00 0x04");
  EXPECT_EQ(ServerCalls().at(1), "SetEmuSignals 0x3 0x7 0x12345678");
}

TEST_F(SetupLibrariesTest, SaveOnExitOfAFennickc) {
  WriteStore(AllRows(SETUP_ON_EXIT), false);
  Setups().SetupForMcu(0x3C4);
  // The station's records change after the set-up, so the stored values can be right only if
  // SaveOnExit reads the station again.
  records.clock = 14;
  records.divider = 250;
  records.sequence[1] = 12;
  records.signals = 0x21;
  records.maps[0][0] = 1;
  records.breakpoints[47] = 0x99;
  // Reset values and symbol texts are kept by the debugger, not read from the station at exit.
  // That is why the call list below has no "GetResetValues", yet 0x42 must reach the store.
  Setups().ResetValues()[0] = 0x42;
  std::strcpy(Setups().SymbolArea(kobrin::SYMBOLS_ANALYZER), "when");
  fake.log.clear();
  Setups().SaveOnExit();
  EXPECT_THAT(ServerCalls(), ElementsAre("GetBAClock", "GetBATriggers", "GetBASequence", "GetAnalyzerSearch",
                                         "GetEmuSignals", "GetPRUMemoryMap 1", "GetPRUMemoryMap 2",
                                         "GetPRUBreakpoints 255"));
  uint8_t reset[12] = {}, analyzer[150] = {}, signals[8] = {}, map[386] = {}, bps[384] = {};
  char symbols[1280] = {};
  EXPECT_EQ(SetupStore().Get("ResetConf", 12, reset), 12);
  EXPECT_EQ(reset[0], 0x42);
  // Get returns the record's size, or 0 if there is none. The assertion stops the test before it
  // looks at bytes that were never filled.
  ASSERT_EQ(SetupStore().Get("BusAnalyzer", 150, analyzer), 150);
  EXPECT_EQ(analyzer[0], 14);
  // 250 is stored as 0xFA, 0x00. Putting the two bytes together low byte first checks their order
  // as well as the value.
  EXPECT_EQ(analyzer[2] | analyzer[3] << 8, 250);
  EXPECT_EQ(analyzer[5], 12);
  EXPECT_EQ(SetupStore().Get("BASymbols", 1280, symbols), 1280);
  EXPECT_STREQ(symbols, "when");
  EXPECT_EQ(SetupStore().Get("TargetSignals", 8, signals), 8);
  EXPECT_EQ(signals[0], 0x21);
  EXPECT_EQ(SetupStore().Get("MemoryMap", 386, map), 386);
  EXPECT_EQ(map[0], 1);
  EXPECT_EQ(SetupStore().Get("DPMemoryMap", 386, map), 386);
  EXPECT_EQ(SetupStore().Get("DPMapSymbols", 1280, symbols), 1280);
  EXPECT_EQ(SetupStore().Get("HWBreakPoints", 384, bps), 384);
  EXPECT_EQ(bps[47], 0x99);
  EXPECT_EQ(SetupStore().Get("HWSymbols", 1280, symbols), 1280);
}

TEST_F(SetupLibrariesTest, SaveOnExitOfAFennickaKeepsTheConfiguration) {
  kobrin::State().stationKind = kobrin::STATION_FENNICKA;
  WriteStore(AllRows(SETUP_ON_EXIT), false);
  Setups().SetupForMcu(0x3C4);
  // Changed in memory after the configuration was read, so finding it in the store below proves
  // that SaveOnExit writes the current flags and not those it was loaded with.
  Setups().Configuration().flags[kobrin::SETUP_MEMORYMAP][SETUP_AT_START] = 1;
  fake.log.clear();
  Setups().SaveOnExit();
  // Reset and analyzer rows only; the signal, map and bank rows belong to the FENNICKC.
  EXPECT_THAT(ServerCalls(),
              ElementsAre("GetBAClock", "GetBATriggers", "GetBASequence", "GetAnalyzerSearch"));
  uint8_t bytes[60];
  ASSERT_EQ(SetupStore().Get("DialogConfiguration", 60, bytes), 60);
  DialogConfiguration stored;
  stored.Decode(bytes);
  EXPECT_EQ(stored.flags[kobrin::SETUP_MEMORYMAP][SETUP_AT_START], 1u);
  uint8_t signals[8];
  EXPECT_EQ(SetupStore().Get("TargetSignals", 8, signals), 0);
}

TEST_F(SetupLibrariesTest, TheDialogsOfTheLibrariesAndWhatTheySend) {
  InstallAllLibraries();
  // Makes the test libraries change the data they are given, which lets the setters be checked for
  // edited values.
  setenv("FAKESETUP_EDIT", "1", 1);
  Setups().SetupForMcu(0x3C4);
  records.pruSize = 0x40000;
  records.signals = 5;
  fake.log.clear();
  Setups().OpenResetDialog();
  EXPECT_EQ(Setups().ResetValues()[0], 0x5A); // edited in place, nothing sent
  Setups().OpenTargetSignalDialog();
  Setups().OpenMemoryMapDialog();
  Setups().OpenDualportMapDialog();
  Setups().OpenHWBreakpointDialog();
  Setups().OpenBusAnalyzerDialog(false);
  Setups().OpenBusAnalyzerDialog(true);
  // A confirmed dialog reads the station, then sends the result. The memory map dialog also asks
  // for the memory size. The analyzer dialog covers four records, but with true it reads and sends
  // just the search pattern.
  EXPECT_THAT(ServerCalls(),
              ElementsAre("GetEmuSignals", "SetEmuSignals 0x1234 0x56 0x789A", "GetPRUMemoryMap 1",
                          "GetPRUMemorySize", "SetPRUMemoryMap 1", "GetPRUMemoryMap 2", "SetPRUMemoryMap 2",
                          "GetPRUBreakpoints 255", "SetPRUBreakpoints 255", "GetBAClock", "GetBATriggers",
                          "GetBASequence", "GetAnalyzerSearch", "SetBAClock 15 10000", "SetBATriggers 0x00",
                          "SetBASequence 0x00", "SetAnalyzerSearch 0x01", "GetAnalyzerSearch",
                          "SetAnalyzerSearch 0x01"));
  std::vector<std::string> calls = LibraryCalls();
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[0], "DIDORUZU ResetDialog window=null mcu=0x3C4 values=000000000000000000000000");
  EXPECT_EQ(calls[1], "ZADIDOZE TargetSignalDialog window=null mcu=0x3C4 signals=0x5 csMask=0x0 xGate=0x0");
  // The mode 0x5A equals the first reset byte, which the reset dialog edited a moment earlier, and
  // the size is the 0x40000 set in the records above.
  EXPECT_EQ(calls[2],
            "VAVOVERI MemoryMapDialog window=null mcu=0x3C4 mode=0x5A auto=0 entries=0 size=0x40000");
  EXPECT_EQ(calls[3], "VAVOVERI DualportMapDialog window=null mcu=0x3C4 mode=0x5A auto=0 entries=0 "
                      "symbols=39,empty resolver=set");
  // Without an MCU list the MCU address is 0xFFFFFF.
  EXPECT_EQ(calls[4], "DUVIZADI HWBreakpointDialog window=null mcu=0x3C4 address=0xFFFFFF symbols=39,empty "
                      "first=0000000000000000 resolver=set");
  EXPECT_THAT(calls[5],
              HasSubstr("DERUDEZA BusAnalyzerDialog window=null mcu=0x3C4 address=0xFFFFFF clock=0x0 "
                        "divider=0x0 sequence=00000000 triggers=set search=000000000000"));
  // The search pattern now starts with 01: the first analyzer dialog sent its edit, the fake
  // station kept it, and the second dialog read it back. The parts not offered are passed as null.
  EXPECT_THAT(calls[6], HasSubstr("clock=null divider=null sequence=null triggers=null search=010000000000"));
  // The resolver answers 0 for a name the debugger does not know.
  setenv("FAKESETUP_RESOLVE", "nosuchsymbol", 1);
  Setups().OpenHWBreakpointDialog();
  EXPECT_THAT(LibraryCalls().back(), HasSubstr("unresolved:nosuchsymbol"));
  // What the libraries wrote into the symbol tables stays with the target.
  EXPECT_STREQ(Setups().SymbolArea(kobrin::SYMBOLS_DUALPORT), "PORTA");
  // Entries are 32 bytes apart, so this is the second name in the table.
  EXPECT_STREQ(Setups().SymbolArea(kobrin::SYMBOLS_HWBREAKPOINT) + 32, "bank1");
}

// The analyzer commands and the trace menu reach the libraries' dialogs through the target's seams, and the
// RESET command works on the reset record the libraries keep.
TEST_F(SetupLibrariesTest, TheAnalyzerCommandsUseTheLibrariesDialogsAndResetRecord) {
  InstallAllLibraries();
  Setups().SetupForMcu(0x3C4);
  // Both seams are called directly below, so a missing one must end the test here rather than
  // crash it.
  ASSERT_NE(kobrin::Seams().analyzerSetupDialog, nullptr);
  ASSERT_NE(kobrin::Seams().targetSignalDialog, nullptr);
  kobrin::Seams().analyzerSetupDialog(1, 0x3C4);
  kobrin::Seams().targetSignalDialog();
  std::vector<std::string> calls = LibraryCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_THAT(calls[0], HasSubstr("BusAnalyzerDialog window=null mcu=0x3C4"));
  EXPECT_THAT(calls[0], HasSubstr("clock=null")); // the search pattern only
  EXPECT_THAT(calls[1], HasSubstr("TargetSignalDialog"));
  EXPECT_EQ(kobrin::CurrentResetValues(), Setups().ResetValues());
}

TEST_F(SetupLibrariesTest, AnUnconfirmedDialogSendsNothing) {
  InstallAllLibraries();
  // The variable is named after a library function and its value is what that function returns.
  // The results 1 and 2 both count as not confirmed, so the station is read to fill the dialogs
  // but nothing is set.
  setenv("FAKESETUP_MemoryMapDialog", "1", 1);
  setenv("FAKESETUP_BusAnalyzerDialog", "2", 1);
  Setups().SetupForMcu(0x3C4);
  fake.log.clear();
  Setups().OpenMemoryMapDialog();
  Setups().OpenBusAnalyzerDialog(false);
  EXPECT_THAT(ServerCalls(), ElementsAre("GetPRUMemoryMap 1", "GetPRUMemorySize", "GetBAClock",
                                         "GetBATriggers", "GetBASequence", "GetAnalyzerSearch"));
  // The environment belongs to the whole process, so a result left set would also change the
  // dialogs of later tests.
  unsetenv("FAKESETUP_MemoryMapDialog");
  unsetenv("FAKESETUP_BusAnalyzerDialog");
}

TEST_F(SetupLibrariesTest, WithoutTheLibrariesTheDialogsAreNotAvailable) {
  Setups().SetupForMcu(0x3C4);
  EXPECT_TRUE(rec.boxes.empty()) << Boxes(); // nothing said at load time
  for (int row = 0; row < kobrin::SETUP_ROWS; ++row)
    EXPECT_EQ(Setups().VersionText(row), "0.00");
  fake.log.clear();
  Setups().OpenResetDialog();
  Setups().OpenMemoryMapDialog();
  Setups().OpenDualportMapDialog();
  Setups().OpenHWBreakpointDialog();
  Setups().OpenBusAnalyzerDialog(false);
  Setups().OpenTargetSignalDialog();
  // 'VAVOVERI.so' is named twice because it serves both the memory map and the dual-port map
  // dialog.
  EXPECT_EQ(Boxes(), "Reset Dialog not available\n('DIDORUZU.so' missing)\n"
                     "Memory Map Dialog not available\n('VAVOVERI.so' missing)\n"
                     "Memory Map Dialog not available\n('VAVOVERI.so' missing)\n"
                     "Hardware Breakpoint Dialog not available\n('DUVIZADI.so' missing)\n"
                     "BusAnalyzer Dialog not available\n('DERUDEZA.so' missing)\n"
                     "Target Signal Dialog not available\n('ZADIDOZE.so' missing)\n");
  // A missing library is noticed before the station is asked for the dialog's data.
  EXPECT_TRUE(ServerCalls().empty());
  // Another station's analyzer library has another name.
  kobrin::State().stationKind = kobrin::STATION_FENNICKA;
  rec.boxes.clear();
  Setups().OpenBusAnalyzerDialog(true);
  EXPECT_EQ(Boxes(), "BusAnalyzer Dialog not available\n('FENNMBA58.so' missing)\n");
}

TEST_F(SetupLibrariesTest, AMissingEntryPointIsReportedAndDisablesOnlyItself) {
  InstallLibraries({"DUVIZADI", "VAVOVERI"}, "partial");
  InstallLibraries({"FENNMBA58"});
  kobrin::State().stationKind = kobrin::STATION_FENNICKD;
  Setups().SetupForMcu(0x3C4);
  // The libraries that are absent altogether are not mentioned at set-up; just a function missing
  // from a library that did load is reported.
  EXPECT_EQ(Boxes(), "Function 'MemoryMapValidate' not found in 'VAVOVERI.so'\n"
                     "Function 'HWBreakpointValidate' not found in 'DUVIZADI.so'\n");
  EXPECT_EQ(Setups().VersionText(kobrin::SETUP_HWBREAKPOINT), "1.04");
  EXPECT_EQ(Setups().VersionText(kobrin::SETUP_ANALYZER), "1.05");
  int error = 0;
  uint8_t map[386] = {};
  // Without the entry point the validation answers false and calls no library, which is why the
  // first library call further down is the breakpoint dialog.
  EXPECT_FALSE(Setups().ValidateMemoryMap(map, 0x40000, &error));
  rec.boxes.clear();
  Setups().OpenHWBreakpointDialog();
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_THAT(LibraryCalls().at(0), HasSubstr("DUVIZADI HWBreakpointDialog"));
  // Each library is loaded once: a second set-up reports nothing again.
  Setups().SetupForMcu(0x3C4);
  EXPECT_TRUE(rec.boxes.empty()) << Boxes();
}

TEST_F(SetupLibrariesTest, TheBuiltInSignalDialogOfAFennicka) {
  kobrin::State().stationKind = kobrin::STATION_FENNICKA;
  Setups().SetupForMcu(0x3C4);
  records.signals = 0x02;
  records.csMask = 3;
  records.xGate = 0x55;
  // Static storage lets the lambda below write to it without a capture.
  static kobrin::TargetSignalsValues given;
  kobrin::DialogHooks().targetSignals = [](kobrin::TargetSignalsDialog &dialog) {
    given = dialog.Result();
    dialog.clockPosition = 5; // External
    dialog.resetIn = true;
    dialog.resetOut = false;
    dialog.saveAndReload = true;
    return 1;
  };
  fake.log.clear();
  Setups().OpenTargetSignalDialog();
  // The clock choice comes from csMask, which was 3. Of the signals value 0x02, the reset-out bit
  // is set and the reset-in bit 0x01 is not.
  EXPECT_EQ(given.clock, 3u);
  EXPECT_EQ(given.resetIn, 0u);
  EXPECT_EQ(given.resetOut, 2u);
  EXPECT_FALSE(given.saveAndReload);
  // Reset-in on and reset-out off turn signals 0x02 into 0x01, and clock position 5 becomes mask
  // 7. The dialog does not show xGate, so 0x55 must come back unchanged.
  EXPECT_THAT(ServerCalls(), ElementsAre("GetEmuSignals", "SetEmuSignals 0x1 0x7 0x55"));
  uint8_t stored[8] = {};
  // Save-and-reload stores the record at once, without waiting for the exit. It also turns on the
  // row's start-up and after-reset flags, but not the one for saving on exit.
  ASSERT_EQ(SetupStore().Get("TargetSignals", 8, stored), 8);
  EXPECT_EQ(stored[0], 1);
  EXPECT_EQ(stored[2], 7);
  auto &row = Setups().Configuration().flags[kobrin::SETUP_SIGNAL];
  EXPECT_EQ(row[0], 1u);
  EXPECT_EQ(row[1], 1u);
  EXPECT_EQ(row[2], 0u);
  // The configuration goes to the store on exit.
  Setups().SaveOnExit();
  uint8_t config[60];
  ASSERT_EQ(SetupStore().Get("DialogConfiguration", 60, config), 60);
  EXPECT_EQ(config[12], 1); // row 1, load at start-up
  // Cancelled: nothing sent.
  kobrin::DialogHooks().targetSignals = [](kobrin::TargetSignalsDialog &) { return 0; };
  fake.log.clear();
  Setups().OpenTargetSignalDialog();
  EXPECT_THAT(ServerCalls(), ElementsAre("GetEmuSignals"));
}

TEST_F(SetupLibrariesTest, ConfigurationDialogRowsSaveNowAndCancel) {
  // DUVIZADI is left out on purpose: its row must still be shown, with version 0.00.
  InstallLibraries({"DIDORUZU", "ZADIDOZE", "VAVOVERI", "DERUDEZA"});
  Setups().SetupForMcu(0x3C4);
  Setups().Configuration().flags[kobrin::SETUP_RESET][SETUP_ON_EXIT] = 1;
  static std::vector<kobrin::BuildLine> shown;
  static bool initialChecks[5][3];
  // The user ticks the analyzer's start-up box and presses its save-now button, then cancels.
  kobrin::DialogHooks().configuration = [](kobrin::ConfDlg &dialog) {
    shown = dialog.Lines();
    // Copied before the tick below, so it shows what the dialog was opened with.
    std::memcpy(initialChecks, dialog.checks, sizeof initialChecks);
    dialog.checks[kobrin::SETUP_ANALYZER][SETUP_AT_START] = true;
    dialog.OnSaveNow(kobrin::SETUP_ANALYZER);
    return 0;
  };
  // Set after the set-up, so the 7 can reach the store only if the save-now button reads the
  // station.
  records.clock = 7;
  fake.log.clear();
  // Returns 1 although the user cancels: the result says that the menu entry was handled, not that
  // the dialog was confirmed.
  EXPECT_EQ(kobrin::SetupMenuCommand(822), 1);
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].title, "Reset");
  EXPECT_EQ(shown[0].file, "DIDORUZU.so");
  EXPECT_EQ(shown[0].version, "1.01");
  EXPECT_EQ(shown[3].title, "Hardware Breakpoint");
  EXPECT_EQ(shown[3].version, "0.00");
  EXPECT_EQ(shown[4].file, "DERUDEZA.so");
  EXPECT_EQ(shown[4].version, "1.05");
  EXPECT_TRUE(initialChecks[kobrin::SETUP_RESET][SETUP_ON_EXIT]);
  // The save-now button saved the analyzer set-up; Cancel put the flags back.
  uint8_t analyzer[150] = {};
  ASSERT_EQ(SetupStore().Get("BusAnalyzer", 150, analyzer), 150);
  EXPECT_EQ(analyzer[0], 7);
  EXPECT_EQ(Setups().Configuration().flags[kobrin::SETUP_ANALYZER][SETUP_AT_START], 0u);
  uint8_t config[60];
  // Cancelling writes no configuration record at all, while the analyzer record saved by the
  // button stays.
  EXPECT_EQ(SetupStore().Get("DialogConfiguration", 60, config), 0);
  // OK keeps the flags and stores them.
  kobrin::DialogHooks().configuration = [](kobrin::ConfDlg &dialog) {
    dialog.checks[kobrin::SETUP_SIGNAL][SETUP_AFTER_RESET] = true;
    return 1;
  };
  EXPECT_EQ(kobrin::SetupMenuCommand(822), 1);
  ASSERT_EQ(SetupStore().Get("DialogConfiguration", 60, config), 60);
  DialogConfiguration stored;
  stored.Decode(config);
  EXPECT_EQ(stored.flags[kobrin::SETUP_SIGNAL][SETUP_AFTER_RESET], 1u);
  // Set before the first dialog was opened: it survived the cancelled dialog and is stored along
  // with the new flag.
  EXPECT_EQ(stored.flags[kobrin::SETUP_RESET][SETUP_ON_EXIT], 1u);
  EXPECT_EQ(stored, Setups().Configuration());
}

TEST_F(SetupLibrariesTest, TheMenuAndTheVersionReport) {
  InstallAllLibraries();
  // The high byte is the major version and the low byte the minor one, printed in decimal: 0x20C
  // is 2 and 12, shown as 2.12.
  setenv("FAKESETUP_BusAnalyzerVersion", "0x20C", 1);
  kobrin::StationTarget target;
  kobrin::State().stationKind = kobrin::STATION_FENNICKC;
  kobrin::State().mcuId = 0x3C4;
  Setups().SetupForMcu(0x3C4);
  rec.output.clear();
  EXPECT_EQ(target.Execute("VER"), 1);
  EXPECT_THAT(rec.Text(), HasSubstr("  BSA:           2.12\n"));
  unsetenv("FAKESETUP_BusAnalyzerVersion");
  // The FENNICKC entries of the setup libraries; others are not offered there.
  for (unsigned id : {824u, 825u, 826u, 827u, 831u})
    EXPECT_EQ(target.MenuCommand(id), 1) << id;
  // One library call for each of the five menu entries.
  EXPECT_EQ(LibraryCalls().size(), 5u);
  kobrin::State().stationKind = kobrin::STATION_SOLVO;
  rec.boxes.clear();
  // An entry not offered for the station kind returns 0 and says so in a box.
  EXPECT_EQ(target.MenuCommand(824), 0);
  EXPECT_EQ(Boxes(), "This command is not implemented yet\n");
}

} // namespace

} // namespace stationtest
