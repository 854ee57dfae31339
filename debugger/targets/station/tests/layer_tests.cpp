// The server call layer against the scripted library: binding, the result handling (busy answers, locks,
// events, lost links), the protocol display and the memory transfer wrappers.
#include "harness.h"

#include "debugger/targets/station/detect.h"
#include "debugger/targets/station/protocol.h"

using namespace server;
using stationtest::StationFixture;

namespace stationtest {
Recorder *&TheRecorder() {
  static Recorder *recorder = nullptr;
  return recorder;
}
} // namespace stationtest

namespace {

using StationLayer = StationFixture;

// The lost-link question as a run without a display says it: nobody is there to click Retry.
constexpr const char *kLostUnattended =
    "Communication was lost. The link to the station is given up: once the station answers again, SET kobrin "
    "connects it again, and LOAD loads the program again.";

TEST_F(StationLayer, WithoutTheLibraryEveryWrapperAnswersUserBreak) {
  fake.loads = false;
  uint16_t version = 0;
  EXPECT_FALSE(kobrin::Server().BindServerLibrary(&version));
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].text, "Library 'ostrin32.so' or one of its components not found or loaded.\n"
                               "System Error 2: scripted failure");
  uint8_t id[STATIONID_SIZE];
  uint32_t rate = 0;
  EXPECT_EQ(kobrin::Server().GetStationID(id), SERVER_USRBREAK);
  EXPECT_EQ(kobrin::Server().GetBaudRate(&rate), SERVER_USRBREAK);
  EXPECT_EQ(kobrin::Server().GetEmulatorState(), SERVER_USRBREAK);
  EXPECT_EQ(kobrin::Server().ServerDisconnect(), SERVER_USRBREAK);
  EXPECT_TRUE(fake.Names().empty());
}

TEST_F(StationLayer, AnOldServerGetsNoLookupOfTheLastNine) {
  fake.version = 0x221;
  fake.absent = {"GetBALIRCount"};
  uint16_t version = 0;
  ASSERT_TRUE(kobrin::Server().BindServerLibrary(&version));
  EXPECT_EQ(version, 0x221);
  // The missing export is named; the last nine are neither looked up nor reported.
  EXPECT_EQ(rec.BoxTexts(), std::vector<std::string>{"Function 'GetBALIRCount' not found in 'ostrin32.so'"});
  for (const char *name : {"find LoadFirmware", "find RTMemoryWindow", "find SetTAVORegGroup"})
    EXPECT_EQ(std::count(fake.log.begin(), fake.log.end(), name), 0) << name;
  fake.log.clear();
  uint32_t window = 0;
  EXPECT_EQ(kobrin::Server().LoadFirmware(38400, "x"), SERVER_NOTIMPLEMENTED);
  EXPECT_EQ(kobrin::Server().RTMemoryWindow(1, &window), SERVER_NOTIMPLEMENTED);
  uint16_t count = 0;
  EXPECT_EQ(kobrin::Server().GetBALIRCount(0, &count), SERVER_NOTIMPLEMENTED);
  EXPECT_TRUE(fake.log.empty());
  // The state query takes a missing function as ready.
  fake.absent.clear();
}

TEST_F(StationLayer, FromVersion0x222TheLastNineAreBound) {
  fake.version = 0x222;
  Bind();
  EXPECT_EQ(kobrin::Server().LoadFirmware(38400, "x"), SERVER_COMPLETE);
  EXPECT_EQ(fake.Names(), std::vector<std::string>{"LoadFirmware"});
}

TEST_F(StationLayer, ResultNames) {
  EXPECT_EQ(kobrin::ServerResultName(101), "SERVER_FILEBAD");
  EXPECT_EQ(kobrin::ServerResultName(4), "SERVER_COMPLETE");
  EXPECT_EQ(kobrin::ServerResultName(41), " <Response: 41>");
  EXPECT_EQ(kobrin::ServerResultName(0), " <Response: 0>");
  EXPECT_STREQ(kobrin::ServerTypeName(0x4007), "AUTO/SOCKETMODE");
  EXPECT_STREQ(kobrin::ServerTypeName(7), "AUTO");
  EXPECT_STREQ(kobrin::ServerTypeName(9), "unknown");
}

TEST_F(StationLayer, ProtocolOutputGoesInPiecesOf511) {
  struct Case {
    size_t length;
    std::vector<size_t> pieces;
  };
  for (const Case &c : {Case{0, {0}}, Case{511, {511}}, Case{1022, {511, 511}}, Case{1023, {511, 511, 1}},
                        Case{3000, {511, 511, 511, 511, 3}}}) {
    rec.output.clear();
    kobrin::ProtocolPrintf("%s", std::string(c.length, 'x').c_str());
    std::vector<size_t> got;
    for (const auto &[kind, text] : rec.output) {
      EXPECT_EQ(kind, 0);
      got.push_back(text.size());
    }
    EXPECT_EQ(got, c.pieces) << c.length;
  }
}

TEST_F(StationLayer, AHundredBusyAnswersAreRetriedThenAbortCloses) {
  Bind();
  fake.script["GetCPURegisters"] = std::deque<int16_t>(101, SERVER_BUSY);
  uint32_t values[4] = {};
  EXPECT_EQ(kobrin::Server().GetCPURegisters(1, values), SERVER_USRBREAK);
  EXPECT_EQ(fake.Calls("GetCPURegisters").size(), 101u);
  EXPECT_EQ(rec.waited, 100u * 50);
  EXPECT_EQ(rec.BoxTexts(),
            std::vector<std::string>{"Target is locked by another client. Unlock other clients "
                                     "and click on 'Retry' to continue or 'Abort' to close "
                                     "connection."});
  fake.log.clear();
  uint8_t id[STATIONID_SIZE];
  uint32_t rate = 0;
  EXPECT_EQ(kobrin::Server().GetStationID(id), SERVER_USRBREAK);
  EXPECT_EQ(kobrin::Server().GetCPURegisters(1, values), SERVER_USRBREAK);
  EXPECT_EQ(kobrin::Server().SetBaudRate(19200), SERVER_USRBREAK);
  EXPECT_EQ(kobrin::Server().GetBaudRate(&rate), SERVER_USRBREAK);
  EXPECT_TRUE(fake.log.empty());
  // The state query still asks, and answers the closed connection as a user break.
  EXPECT_EQ(kobrin::Server().GetEmulatorState(), SERVER_USRBREAK);
}

TEST_F(StationLayer, RetryStartsTheCountAgain) {
  Bind();
  rec.retryAnswers = 1;
  fake.script["GetCPURegisters"] = std::deque<int16_t>(150, SERVER_BUSY);
  uint32_t values[4] = {};
  EXPECT_EQ(kobrin::Server().GetCPURegisters(1, values), SERVER_COMPLETE);
  EXPECT_EQ(fake.Calls("GetCPURegisters").size(), 151u);
  EXPECT_EQ(rec.boxes.size(), 1u);
}

// Without a display the question answers Abort: a busy station ends the call instead of hanging it.
TEST_F(StationLayer, HeadlessQuestionAnswersAbort) {
  Bind();
  WN_SetHeadless(1);
  fake.defaults["GetCPURegisters"] = SERVER_BUSY;
  uint32_t values[4] = {};
  EXPECT_EQ(kobrin::Server().GetCPURegisters(1, values), SERVER_USRBREAK);
  EXPECT_TRUE(kobrin::Server().Closed());
}

// A server that keeps answering "armed" is disarmed and asked again, but not for ever.
TEST_F(StationLayer, EndlessCallAgainAnswersComeToTheQuestion) {
  Bind();
  fake.defaults["GetBAFrames"] = SERVER_MBAARMED;
  uint8_t frames[BAFRAMES_SIZE];
  EXPECT_EQ(kobrin::Server().GetBAFrames(0, 0, 1, frames), SERVER_USRBREAK);
  EXPECT_EQ(fake.Calls("GetBAFrames").size(), 1000u);
  EXPECT_EQ(rec.boxes.size(), 1u);
  EXPECT_TRUE(kobrin::Server().Closed());
  // Given up for another cause than a lock: the target does not say that the station was locked.
  EXPECT_TRUE(kobrin::Server().LockedOutBy().empty());
}

TEST_F(StationLayer, EventsAnnouncedDuringACallComeBackInOrder) {
  Bind();
  fake.script["GetCPURegisters"] = {SERVER_ASYNC, SERVER_ASYNC, SERVER_ASYNC, SERVER_COMPLETE};
  fake.script["GetAsync"] = {SERVER_ASYNC, SERVER_ASYNC, SERVER_QEMPTY};
  for (uint8_t kind : {5, 6, 7}) {
    std::vector<uint8_t> event(EVENT_SIZE, 0);
    event[0] = kind;
    fake.events.push_back(event);
  }
  uint32_t values[4] = {};
  EXPECT_EQ(kobrin::Server().GetCPURegisters(1, values), SERVER_COMPLETE);
  EXPECT_EQ(kobrin::Server().RingCount(), 3);
  fake.log.clear();
  kobrin::StationEvent event;
  for (uint8_t kind : {5, 6, 7}) {
    EXPECT_EQ(kobrin::Server().PollStationEvent(&event), SERVER_ASYNC);
    EXPECT_EQ(event.Kind(), kind);
  }
  EXPECT_TRUE(fake.log.empty());
  // Then the server is asked; a second poll within 500 ms is answered without a call.
  EXPECT_EQ(kobrin::Server().PollStationEvent(&event), SERVER_NOASYNC);
  rec.clock += 500;
  EXPECT_EQ(kobrin::Server().PollStationEvent(&event), SERVER_NOASYNC);
  EXPECT_EQ(fake.Calls("GetAsync").size(), 1u);
  rec.clock += 1;
  EXPECT_EQ(kobrin::Server().PollStationEvent(&event), SERVER_NOASYNC);
  EXPECT_EQ(fake.Calls("GetAsync").size(), 2u);
}

TEST_F(StationLayer, AnalyzerArmingQueuesItsOwnEvent) {
  Bind();
  kobrin::Server().ArmBusAnalyzer();
  kobrin::Server().DisarmBusAnalyzer();
  kobrin::StationEvent event;
  ASSERT_EQ(kobrin::Server().PollStationEvent(&event), SERVER_ASYNC);
  EXPECT_EQ(event.Kind(), 3);
  EXPECT_EQ(event.Value(), 1);
  ASSERT_EQ(kobrin::Server().PollStationEvent(&event), SERVER_ASYNC);
  EXPECT_EQ(event.Value(), 0);
}

TEST_F(StationLayer, LockedChannelIsPolledEveryHalfSecondAndTheWaitIsBounded) {
  Bind();
  fake.script["GetCPURegisters"] = {SERVER_LOCKED, SERVER_COMPLETE};
  fake.script["GetAsync"] = {SERVER_LOCKED, SERVER_LOCKED, SERVER_NOASYNC, SERVER_ASYNCPEND, SERVER_NOASYNC};
  uint32_t values[4] = {};
  EXPECT_EQ(kobrin::Server().GetCPURegisters(1, values), SERVER_COMPLETE);
  // Three polls 500 ms apart while locked, then two 50 ms apart while events are pending.
  EXPECT_EQ(fake.Calls("GetAsync").size(), 5u);
  EXPECT_EQ(rec.waited, 1500u + 100u);
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_TRUE(kobrin::Server().LockedOutBy().empty());

  // A channel that stays locked is put to the question after 100 polls; Abort ends the call.
  rec.waited = 0;
  fake.log.clear();
  fake.defaults["GetAsync"] = SERVER_LOCKED;
  fake.script["GetCPURegisters"] = {SERVER_LOCKED};
  EXPECT_EQ(kobrin::Server().GetCPURegisters(1, values), SERVER_USRBREAK);
  EXPECT_EQ(fake.Calls("GetAsync").size(), 100u);
  EXPECT_EQ(rec.boxes.size(), 1u);
  EXPECT_TRUE(kobrin::Server().Closed());
  // The connection was given up because of the lock, which the target then says (without a server log that
  // names the holder, it is another client).
  EXPECT_EQ(kobrin::Server().LockedOutBy(), "another client");
}

// A lock that stands on a loaded machine: every poll comes late and the library answers some of them pending
// (the module's reply was not there within its short wait). The call waits once, says so once, and the
// question comes 50 s after the first locked answer, however many polls that took; Retry waits 50 s again.
TEST_F(StationLayer, ALockThatStandsIsOneWaitWithADeadlineWhateverThePollsCost) {
  static int polls;
  polls = 0;
  fake.overrides["GetAsync"] = reinterpret_cast<void *>(+[](uint8_t *, uint8_t) -> int16_t {
    stationtest::TheRecorder()->clock += 700;
    return ++polls % 4 == 0 ? SERVER_ASYNCPEND : SERVER_LOCKED;
  });
  Bind();
  fake.defaults["GetCPURegisters"] = SERVER_LOCKED;
  rec.retryAnswers = 1;
  const uint32_t start = rec.clock;
  uint32_t values[4] = {};
  EXPECT_EQ(kobrin::Server().GetCPURegisters(1, values), SERVER_USRBREAK);
  const uint32_t waited = rec.clock - start;
  EXPECT_GE(waited, 100000u);
  EXPECT_LT(waited, 100000u + 2 * 1500u);
  EXPECT_EQ(rec.boxes.size(), 2u);
  const std::string said = rec.Text();
  const std::string message = "is locked by another client: waiting until it is unlocked";
  EXPECT_NE(said.find(message), std::string::npos) << said;
  EXPECT_EQ(said.find(message), said.rfind(message)) << said;
  EXPECT_EQ(kobrin::Server().LockedOutBy(), "another client");
}

TEST_F(StationLayer, LostLinkOnASolvoResynchronisesOrAsksToReconnect) {
  Bind();
  kobrin::State().stationKind = kobrin::STATION_SOLVO;
  kobrin::Server().SetCurrentBaud(9600);
  fake.script["GetCPURegisters"] = {SERVER_NOCOMM, SERVER_COMPLETE};
  uint32_t values[4] = {};
  EXPECT_EQ(kobrin::Server().GetCPURegisters(1, values), SERVER_COMPLETE);
  EXPECT_EQ(fake.Names(), (std::vector<std::string>{"GetCPURegisters", "ReSyncWithStation", "GetAsync",
                                                    "GetAsync", "GetCPURegisters"}));
  // A plain resynchronisation queues no event, and a station that its poll finds unlocked is not said to be
  // locked.
  EXPECT_EQ(kobrin::Server().RingCount(), 0);
  EXPECT_EQ(rec.Text().find("is locked by"), std::string::npos) << rec.Text();

  // The resynchronisation fails; Retry reconnects, and the SOLVO station's event (2, 2) is queued.
  fake.log.clear();
  rec.retryAnswers = 1;
  fake.script["GetCPURegisters"] = {SERVER_NOCOMM, SERVER_COMPLETE};
  fake.script["ReSyncWithStation"] = {SERVER_NORESPONSE};
  EXPECT_EQ(kobrin::Server().GetCPURegisters(1, values), SERVER_COMPLETE);
  EXPECT_EQ(fake.Calls("ReSyncWithStation").size(), 2u);
  EXPECT_EQ(fake.Calls("SetBaudRate"), std::vector<std::string>{"SetBaudRate 9600"});
  kobrin::StationEvent event;
  ASSERT_EQ(kobrin::Server().PollStationEvent(&event), SERVER_ASYNC);
  EXPECT_EQ(event.Kind(), 2);
  EXPECT_EQ(event.Value(), 2);
  rec.boxes.clear();

  // The resynchronisation fails: the question; Abort closes the connection.
  fake.log.clear();
  fake.script["GetCPURegisters"] = {SERVER_NORESPONSE};
  fake.script["ReSyncWithStation"] = {SERVER_NORESPONSE};
  EXPECT_EQ(kobrin::Server().GetCPURegisters(1, values), SERVER_USRBREAK);
  EXPECT_EQ(rec.BoxTexts(), std::vector<std::string>{kLostUnattended});
  EXPECT_TRUE(kobrin::Server().Closed());
  EXPECT_EQ(fake.Names().back(), "ServerDisconnect");
}

// A lost link met while a view paints: the read fails at once, nothing is asked, waited for or shown, and
// no other call reaches the server until the paint is over; the first call after it resynchronises and asks.
TEST_F(StationLayer, ALostLinkInAPaintIsHandledAfterIt) {
  Bind();
  kobrin::State().stationKind = kobrin::STATION_SOLVO;
  fake.script["GetTargetMemory"] = {SERVER_NOCOMM};
  fake.script["ReSyncWithStation"] = {SERVER_NORESPONSE};
  uint8_t buffer[16];
  uint32_t failAt = 0;
  WN_BeginPaint();
  EXPECT_EQ(kobrin::Server().GetTargetMemory(0, 0, 0, 0x3000, 15, buffer, &failAt), SERVER_NOCOMM);
  EXPECT_EQ(kobrin::Server().GetTargetMemory(0, 0, 0, 0x3010, 15, buffer, &failAt), SERVER_LOSTCOMM);
  kobrin::StationEvent event;
  EXPECT_EQ(kobrin::Server().PollStationEvent(&event), SERVER_LOSTCOMM);
  WN_EndPaint();
  EXPECT_EQ(fake.Names(), std::vector<std::string>{"GetTargetMemory"});
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_EQ(rec.waited, 0u);
  EXPECT_FALSE(kobrin::Server().Closed());

  EXPECT_EQ(kobrin::Server().PollStationEvent(&event), SERVER_USRBREAK);
  EXPECT_EQ(fake.Calls("ReSyncWithStation").size(), 1u);
  EXPECT_EQ(rec.BoxTexts(), std::vector<std::string>{kLostUnattended});
  EXPECT_TRUE(kobrin::Server().Closed());
}

// A call that the server answers "fetch your events" (the station halted and the event is queued there) and
// whose event fetch meets the lost link has met the loss: it is taken up at once, as the call's own would
// be, not fetched again round after round until the busy question ("locked by another client") comes. An
// event poll whose reply is still to come is asked for again at the next poll, not held for half a second.
TEST_F(StationLayer, AnEventFetchThatMeetsTheLostLinkTakesItUp) {
  Bind();
  kobrin::State().stationKind = kobrin::STATION_FENNICKA;
  fake.defaults["GetCPURegisters"] = SERVER_ASYNC;
  fake.script["GetAsync"] = {SERVER_LOSTCOMM};
  fake.script["ReSyncWithStation"] = {SERVER_NORESPONSE};
  uint32_t values[4] = {};
  EXPECT_EQ(kobrin::Server().GetCPURegisters(1, values), SERVER_USRBREAK);
  EXPECT_EQ(fake.Calls("GetCPURegisters").size(), 1u);
  EXPECT_EQ(rec.BoxTexts(), std::vector<std::string>{kLostUnattended});
  EXPECT_TRUE(kobrin::Server().Closed());

  kobrin::Server().ResetState();
  fake.log.clear();
  fake.script["GetAsync"] = {SERVER_ASYNCPEND, SERVER_LOSTCOMM};
  fake.script["ReSyncWithStation"] = {SERVER_NORESPONSE};
  kobrin::StationEvent event;
  EXPECT_EQ(kobrin::Server().PollStationEvent(&event), SERVER_ASYNCPEND);
  EXPECT_EQ(kobrin::Server().PollStationEvent(&event), SERVER_USRBREAK);
  EXPECT_EQ(fake.Calls("GetAsync").size(), 2u);
}

TEST_F(StationLayer, LinkSpeedFallsBackEveryFourthResynchronisation) {
  struct Case {
    uint32_t from, to;
  };
  for (const Case &c : {Case{115200, 57600}, Case{57600, 38400}, Case{38400, 28800}, Case{28800, 19200},
                        Case{19200, 9600}, Case{9600, 0}}) {
    kobrin::Server().ResetState();
    kobrin::Server().SetCurrentBaud(c.from);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(kobrin::Server().NextFallbackBaud(), c.from);
    EXPECT_EQ(kobrin::Server().NextFallbackBaud(), c.to) << c.from;
  }
}

TEST_F(StationLayer, MemoryTransferLimitsAndTheirDisplay) {
  Bind();
  std::vector<uint8_t> data(4097, 0xAB);
  uint32_t fail = 0;
  EXPECT_EQ(kobrin::Server().SetTargetMemory(0, 0, 0, 0x100, 512, data.data(), 513, &fail), SERVER_BADPARM);
  std::vector<uint8_t> buffer(600);
  EXPECT_EQ(kobrin::Server().GetTargetMemory(0, 0, 0, 0x100, 512, buffer.data(), &fail), SERVER_BADPARM);
  EXPECT_TRUE(fake.log.empty());
  kobrin::State().stationKind = kobrin::STATION_PRYDE;
  EXPECT_EQ(kobrin::Server().SetTargetMemory(0, 0, 0, 0x100, 4095, data.data(), 4096, &fail),
            SERVER_COMPLETE);
  EXPECT_EQ(kobrin::Server().SetTargetMemory(0, 0, 0, 0x100, 4096, data.data(), 4097, &fail), SERVER_BADPARM);

  rec.output.clear();
  EXPECT_EQ(kobrin::Server().GetTargetMemory(0, 0, 0, 0x10, 0, buffer.data(), &fail), SERVER_COMPLETE);
  EXPECT_EQ(rec.Text(), "GetTargetMemory 10, 0  => SERVER_COMPLETE\n=>  10\n");
  rec.output.clear();
  EXPECT_EQ(kobrin::Server().GetTargetMemory(0, 0, 0, 0x20, 10, buffer.data(), &fail), SERVER_COMPLETE);
  EXPECT_EQ(rec.Text(),
            "GetTargetMemory 20, 10  => SERVER_COMPLETE\n=>  20 21 22 23 24 25 26 27 28 29 ...\n");
  // A failed read leaves zeros over the requested count.
  fake.script["GetTargetMemory"] = {SERVER_TPBERR};
  buffer.assign(600, 0xEE);
  EXPECT_EQ(kobrin::Server().GetTargetMemory(0, 0, 0, 0x20, 3, buffer.data(), &fail), SERVER_TPBERR);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 5),
            (std::vector<uint8_t>{0, 0, 0, 0, 0xEE}));
}

TEST_F(StationLayer, EepromAndVerifiedWritesAreFlagged) {
  Bind();
  setenv("EEPROM_START", "0x800", 1);
  setenv("EEPROM_END", "0xFFF", 1);
  PE_Init();
  kobrin::ReadEepromRange(1, 0);
  struct Case {
    int kind;
    uint32_t address;
    int verify;
    const char *call;
  };
  uint8_t byte = 0;
  uint32_t fail = 0;
  for (const Case &c : {Case{kobrin::STATION_FENNICKC, 0x800, 0, "SetTargetMemory 0x80 0x800 0"},
                        Case{kobrin::STATION_SOLVO, 0xFFF, 0, "SetTargetMemory 0x80 0xFFF 0"},
                        Case{kobrin::STATION_SOLVO, 0x1000, 0, "SetTargetMemory 0x0 0x1000 0"},
                        Case{kobrin::STATION_FENNICKA, 0x900, 0, "SetTargetMemory 0x0 0x900 0"},
                        Case{kobrin::STATION_FENNICKA, 0x900, 1, "SetTargetMemory 0x2 0x900 0"},
                        Case{kobrin::STATION_SOLVO, 0x900, 1, "SetTargetMemory 0x82 0x900 0"}}) {
    kobrin::State().stationKind = c.kind;
    kobrin::State().verifyWrites = c.verify;
    fake.log.clear();
    EXPECT_EQ(kobrin::Server().SetTargetMemory(0, 0, 0, c.address, 0, &byte, 1, &fail), SERVER_COMPLETE);
    EXPECT_EQ(fake.log, std::vector<std::string>{c.call});
  }
  unsetenv("EEPROM_START");
  unsetenv("EEPROM_END");
}

TEST_F(StationLayer, RealTimeWindowOnlyOnTheStationsThatHaveOne) {
  Bind();
  struct Case {
    int kind;
    int16_t result;
  };
  for (const Case &c :
       {Case{kobrin::STATION_FENNICKA, SERVER_COMPLETE}, Case{kobrin::STATION_FENNICKD, SERVER_COMPLETE},
        Case{kobrin::STATION_FENEVALA, SERVER_COMPLETE}, Case{kobrin::STATION_SOLVO, SERVER_BADPARM},
        Case{kobrin::STATION_FENNICKC, SERVER_BADPARM}}) {
    kobrin::Server().ResetState();
    kobrin::State().stationKind = c.kind;
    fake.log.clear();
    EXPECT_EQ(kobrin::Server().SetRealTimeWindow(true, 0x4000), c.result) << c.kind;
    EXPECT_EQ(fake.Calls("RTMemoryWindow").size(), c.result == SERVER_COMPLETE ? 1u : 0u);
    // The same window again is no call.
    kobrin::Server().SetRealTimeWindow(true, 0x4000);
    EXPECT_EQ(fake.Calls("RTMemoryWindow").size(), c.result == SERVER_COMPLETE ? 1u : 0u);
  }
}

TEST_F(StationLayer, PruStateFromTheRecords) {
  Bind();
  std::vector<uint8_t> records(PRUBREAKPOINTS_SIZE, 0);
  kobrin::Server().SetPRUBreakpoints(0xFF, records.data());
  EXPECT_FALSE(kobrin::Server().AnalyzerResourcesBusy());
  PutLE32(records.data() + 3 * PRUBREAKPOINT_ENTRY + 44, 0x2u << 20);
  kobrin::Server().SetPRUBreakpoints(0xFF, records.data());
  EXPECT_TRUE(kobrin::Server().AnalyzerResourcesBusy());

  std::vector<uint8_t> map(PRUMEMORYMAP_SIZE, 0);
  map[2] = 1;
  map[2 + 12] = 2;
  kobrin::Server().GetPRUMemoryMap(1, map.data());
  EXPECT_EQ(kobrin::Server().PruAddressMask(), 0x3FFFFu);
  map[2 + 11] = 0x40 | 0x80 | 0x04;
  PutLE32(map.data() + 2 + 2, 0x1234);
  kobrin::Server().GetPRUMemoryMap(0, map.data());
  kobrin::DualPortEntry entries[32];
  ASSERT_EQ(kobrin::Server().CopyDualPortList(entries), 1);
  EXPECT_EQ(entries[0].kind, 1u);
  EXPECT_EQ(entries[0].size, 2u);
  EXPECT_EQ(entries[0].address, 0x1234u);
}

} // namespace
