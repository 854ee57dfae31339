// The bus analyzer of the station target: the analyzer, memory-test, signal and reset commands, the
// frames in blocks, the rebuilt instructions, the searches and the watchpoints on the trigger entries,
// against a scripted library that keeps the analyzer's records.
#include "harness.h"

#include "debugger/base/argreaders.h"
#include "debugger/base/bustrace.h"
#include "debugger/base/component.h"
#include "debugger/base/cpu.h"
#include "debugger/base/statusbar.h"
#include "debugger/targets/station/anacmds.h"
#include "debugger/targets/station/analyzer.h"
#include "debugger/targets/station/memory.h"
#include "debugger/targets/station/station.h"
#include "platform/menumodel.h"

#include <cstdarg>
#include <cstdio>

using namespace server;
using stationtest::StationFixture;

namespace {

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The library with the analyzer's records, a recording of frames and scripted search and test answers.
struct AnalyzerFake : fake::FakeServer {
  uint8_t triggers[BATRIGGERS_SIZE] = {};
  uint8_t sequence[BASEQUENCE_SIZE] = {};
  uint8_t search[ANALYZERSEARCH_SIZE] = {};
  uint8_t clockCode = 0;
  uint16_t clockValue = 0;
  std::vector<std::array<uint8_t, 16>> frames;
  std::deque<uint16_t> found; // answers of the searches; 0xFFFF when empty
  uint8_t testResults[TESTRESULTS_SIZE] = {};
  uint16_t signals = 0, csMask = 0;
  uint32_t gates = 0;
  std::vector<uint8_t> lastReset;
  void *Find(const char *name) override;
};
AnalyzerFake *gFake = nullptr;

int16_t SetTriggers(const uint8_t *t, uint8_t) {
  std::memcpy(gFake->triggers, t, BATRIGGERS_SIZE);
  return gFake->Call("SetBATriggers", "SetBATriggers");
}
int16_t GetTriggers(uint8_t *t, uint8_t) {
  std::memcpy(t, gFake->triggers, BATRIGGERS_SIZE);
  return gFake->Call("GetBATriggers", "GetBATriggers");
}
int16_t SetSequence(const uint8_t *s, uint8_t) {
  std::memcpy(gFake->sequence, s, BASEQUENCE_SIZE);
  return gFake->Call(Format("SetBASequence %u %u %u", s[0], s[1], GetLE16(s + 2)), "SetBASequence");
}
int16_t GetSequence(uint8_t *s, uint8_t) {
  std::memcpy(s, gFake->sequence, BASEQUENCE_SIZE);
  return gFake->Call("GetBASequence", "GetBASequence");
}
int16_t SetClock(uint8_t code, uint16_t value, uint8_t) {
  gFake->clockCode = code;
  gFake->clockValue = value;
  return gFake->Call(Format("SetBAClock %u %u", code, value), "SetBAClock");
}
int16_t GetClock(uint8_t *code, uint16_t *value, uint8_t) {
  *code = gFake->clockCode;
  *value = gFake->clockValue;
  return gFake->Call("GetBAClock", "GetBAClock");
}
int16_t Information(uint8_t *info, uint8_t) {
  std::memset(info, 0, BAINFO_SIZE);
  PutLE16(info + 2, static_cast<uint16_t>(gFake->frames.size()));
  return gFake->Call("GetBAInformation", "GetBAInformation");
}
int16_t Frames(uint8_t mode, uint16_t first, uint16_t count, uint8_t *buffer, uint8_t) {
  for (uint16_t i = 0; i < count && first + i < gFake->frames.size() && i < 32; ++i)
    std::memcpy(buffer + 16 * i, gFake->frames[first + i].data(), 16);
  return gFake->Call(Format("GetBAFrames %u %u %u", mode, first, count), "GetBAFrames");
}
uint16_t NextFound() {
  if (gFake->found.empty())
    return 0xFFFF;
  uint16_t f = gFake->found.front();
  gFake->found.pop_front();
  return f;
}
int16_t FindEvent(uint8_t mode, uint16_t mask, uint16_t start, uint16_t *found, uint16_t *second, uint8_t) {
  *found = NextFound();
  *second = 0;
  return gFake->Call(Format("FindAnalyzerEvent 0x%X %u %u", mode, mask, start), "FindAnalyzerEvent");
}
int16_t FindPattern(uint8_t mode, uint16_t start, uint16_t *found, uint16_t *second, uint8_t) {
  *found = NextFound();
  *second = 0;
  return gFake->Call(Format("FindAnalyzerPattern 0x%X %u", mode, start), "FindAnalyzerPattern");
}
int16_t SetSearch(const uint8_t *s, uint8_t) {
  std::memcpy(gFake->search, s, ANALYZERSEARCH_SIZE);
  return gFake->Call("SetAnalyzerSearch", "SetAnalyzerSearch");
}
int16_t MemoryTest(uint8_t test, uint32_t first, uint32_t second, uint32_t third, uint8_t b1, uint8_t b2,
                   uint8_t *results, uint8_t) {
  std::memcpy(results, gFake->testResults, TESTRESULTS_SIZE);
  return gFake->Call(Format("TargetMemoryTest %u 0x%X 0x%X 0x%X %u %u", test, first, second, third, b1, b2),
                     "TargetMemoryTest");
}
int16_t Move(uint8_t mode, uint8_t access, uint32_t source, uint32_t destination, uint32_t length, uint32_t *,
             uint8_t) {
  return gFake->Call(
      Format("MoveTargetMemory %u %u 0x%X 0x%X 0x%X", mode, access, source, destination, length),
      "MoveTargetMemory");
}
int16_t GetSignals(uint16_t *s, uint16_t *cs, uint32_t *g, uint8_t) {
  *s = gFake->signals;
  *cs = gFake->csMask;
  *g = gFake->gates;
  return gFake->Call("GetEmuSignals", "GetEmuSignals");
}
int16_t SetSignals(uint16_t s, uint16_t cs, uint32_t g, uint8_t) {
  gFake->signals = s;
  gFake->csMask = cs;
  gFake->gates = g;
  return gFake->Call(Format("SetEmuSignals 0x%X 0x%X 0x%X", s, cs, g), "SetEmuSignals");
}
int16_t Reset(const uint8_t *values, uint8_t) {
  gFake->lastReset.assign(values, values + RESETVALUES_SIZE);
  return gFake->Call("TargetReset", "TargetReset");
}

void *AnalyzerFake::Find(const char *name) {
  static const std::map<std::string, void *> kOwn = {
      {"SetBATriggers", reinterpret_cast<void *>(&SetTriggers)},
      {"GetBATriggers", reinterpret_cast<void *>(&GetTriggers)},
      {"SetBASequence", reinterpret_cast<void *>(&SetSequence)},
      {"GetBASequence", reinterpret_cast<void *>(&GetSequence)},
      {"SetBAClock", reinterpret_cast<void *>(&SetClock)},
      {"GetBAClock", reinterpret_cast<void *>(&GetClock)},
      {"GetBAInformation", reinterpret_cast<void *>(&Information)},
      {"GetBAFrames", reinterpret_cast<void *>(&Frames)},
      {"FindAnalyzerEvent", reinterpret_cast<void *>(&FindEvent)},
      {"FindAnalyzerPattern", reinterpret_cast<void *>(&FindPattern)},
      {"SetAnalyzerSearch", reinterpret_cast<void *>(&SetSearch)},
      {"TargetMemoryTest", reinterpret_cast<void *>(&MemoryTest)},
      {"MoveTargetMemory", reinterpret_cast<void *>(&Move)},
      {"GetEmuSignals", reinterpret_cast<void *>(&GetSignals)},
      {"SetEmuSignals", reinterpret_cast<void *>(&SetSignals)},
      {"TargetReset", reinterpret_cast<void *>(&Reset)},
  };
  auto it = kOwn.find(name);
  return it != kOwn.end() ? it->second : FakeServer::Find(name);
}

std::array<uint8_t, 16> Frame(uint32_t address, uint16_t data, uint16_t flags, uint32_t status,
                              uint32_t time) {
  std::array<uint8_t, 16> f{};
  PutLE32(f.data(), address);
  PutLE16(f.data() + 4, data);
  PutLE16(f.data() + 6, flags);
  PutLE32(f.data() + 8, status);
  PutLE32(f.data() + 12, time);
  return f;
}

struct Term {
  uint32_t address, addressMask, data, dataMask, status, statusMask;
  uint16_t negate, count;
  uint8_t flags;
  bool operator==(const Term &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Term &t) {
  return out << Format("{0x%X/0x%X 0x%X/0x%X 0x%X/0x%X neg %u count %u flags 0x%X}", t.address, t.addressMask,
                       t.data, t.dataMask, t.status, t.statusMask, t.negate, t.count, t.flags);
}

class Analyzer : public StationFixture {
protected:
  void SetUp() override {
    StationFixture::SetUp();
    gFake = &ana;
    kobrin::SetServerLibraryLoader(&ana);
  }
  void TearDown() override {
    // The target goes first, while its context is still the session's: it takes its cpu plug-in out of the
    // context and frees it, so the context does not free the plug-in behind the target's back.
    if (context_)
      context_->Remove(target_.get());
    target_.reset();
    if (context_) {
      SetTheContext(nullptr);
      context_.reset();
    }
    if (scanner_)
      SC_Close(scanner_);
    gFake = nullptr;
    StationFixture::TearDown();
    kobrin::SetServerLibraryLoader(nullptr);
  }
  // A connected station of the kind (modifier 0 FENNICKC, 16 FENNICKA) with a corla MCU.
  kobrin::StationTarget &Connect(uint8_t modifier, const char *mcuId = "0x3C4") {
    setenv("MCUID", mcuId, 1);
    PE_Init();
    ana.stationId[0] = modifier;
    std::memcpy(ana.stationId + 1, "0100", 4);
    PutLE16(ana.stationId + 17, static_cast<uint16_t>(std::stoul(mcuId, nullptr, 16)));
    target_ = std::make_unique<kobrin::StationTarget>();
    EXPECT_EQ(target_->ConnectStation(), 1);
    context_ = std::make_unique<Context>(nullptr, nullptr);
    SetTheContext(context_.get());
    context_->Include(target_.get());
    unsetenv("MCUID");
    ana.log.clear();
    rec.output.clear();
    rec.boxes.clear();
    return *target_;
  }
  // The session armed the analyzer: the frames that the library holds are its recording.
  void Armed() {
    kobrin::SetAnalyzerArmed(true);
    ana.log.clear();
  }
  Term TermOf(int i) {
    const uint8_t *t = ana.triggers + 29 * i;
    return Term{GetLE32(t),      GetLE32(t + 4),  GetLE32(t + 8),
                GetLE32(t + 12), GetLE32(t + 16), GetLE32(t + 20),
                GetLE16(t + 24), GetLE16(t + 26), t[28]};
  }
  std::vector<std::string> Calls(const char *name) { return ana.Calls(name); }
  std::string Errors() { return rec.Text(DISP_ERROR); }
  // A line addressed to the target as the command window sends it: reader errors show with their caret.
  int Run(const char *line) {
    rec.output.clear();
    ana.log.clear();
    if (!scanner_)
      scanner_ = DSC_InitScanner(Disp_PrintLineError);
    return ExecuteCmdString(scanner_, (std::string("Target<") + line).c_str());
  }

  AnalyzerFake ana;
  std::unique_ptr<kobrin::StationTarget> target_;
  std::unique_ptr<Context> context_;
  tagSC_Scanner *scanner_ = nullptr;
};

// ---- Trigger terms, clock, sequencer ----

TEST_F(Analyzer, TriggerTermsOnFennickC) {
  Connect(0);
  ASSERT_EQ(kobrin::State().stationKind, kobrin::STATION_FENNICKC);
  EXPECT_EQ(Run("STA 0x1000..0x1FFF"), 1) << Errors();
  EXPECT_EQ(TermOf(0), (Term{0x1000, 0xFFFFFFFF, 0, 0, 0, 0, 0, 1, 0x80}));
  EXPECT_EQ(TermOf(1), (Term{0x1FFF, 0xFFFFFFFF, 0, 0, 0, 0, 0, 1, 0x81}));
  EXPECT_EQ(Calls("SetBATriggers").size(), 1u);

  // A second option of a group: nothing is sent.
  for (const char *line : {"STA 1 ;R ;W", "STA 1 ;R ;R", "STB 1 ;AS ;NAS"}) {
    EXPECT_EQ(Run(line), 0) << line;
    EXPECT_NE(Errors().find("illegal combination of options"), std::string::npos) << line << Errors();
    EXPECT_TRUE(Calls("SetBATriggers").empty()) << line;
  }
  // A range on term D keeps its lower bounds only; a comma compares no data bit.
  EXPECT_EQ(Run("STD 0x1000..0x1FFF"), 1);
  EXPECT_EQ(TermOf(3).address, 0x1000u);
  EXPECT_EQ(Run("STC 0x2000 , 3:0xF ;W ;F ;D"), 1) << Errors();
  EXPECT_EQ(TermOf(2), (Term{0x2000, 0xFFFFFFFF, 0, 0, 0x340, 0xFC0, 0, 1, 0x00}));
  EXPECT_EQ(TermOf(3).flags & 1, 0);
  // Count: 32767 at most; ! negates; a mask with a length makes a range.
  EXPECT_EQ(Run("STB 1 2 3 32768"), 0);
  EXPECT_EQ(Errors(), "count value limited to 32767\n");
  EXPECT_EQ(Run("STB ! 0x100:0xFF00::0x10 0x55 , 7 ;R"), 1) << Errors();
  EXPECT_EQ(TermOf(1), (Term{0x100, 0xFF00, 0x55, 0xFFFFFFFF, 0x80, 0x80, 1, 7, 0x80}));
  EXPECT_EQ(TermOf(2), (Term{0x110, 0xFF00, 0x55, 0xFFFFFFFF, 0x80, 0x80, 1, 7, 0x81}));
  // Damaged lines.
  for (const char *line : {"STA foo", "STA 1 ;X", "STA 1..", "STA 1 2 3 4 5", "STA (1"}) {
    EXPECT_EQ(Run(line), 0) << line;
    EXPECT_TRUE(Calls("SetBATriggers").empty()) << line;
  }
  // TD of B, the upper bounds of A's range, disables both; CT of A clears both and B's continuation.
  Run("STA 0x1000..0x1FFF");
  EXPECT_EQ(Run("TD B"), 1);
  EXPECT_EQ(TermOf(0).flags, 0x00);
  EXPECT_EQ(TermOf(1).flags, 0x01);
  EXPECT_EQ(Run("TE a,b"), 1);
  EXPECT_EQ(TermOf(0).flags, 0x80);
  EXPECT_EQ(Run("CT A"), 1);
  EXPECT_EQ(TermOf(0), (Term{0, 0, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(TermOf(1), (Term{0, 0, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(Run("CT"), 0);
  EXPECT_NE(Errors().find("Trigger or * expected"), std::string::npos);
  // Plain ST with arguments is a syntax error that sends nothing; '?' gives the variant of the station.
  EXPECT_EQ(Run("ST 1"), 1);
  EXPECT_TRUE(Calls("SetBATriggers").empty());
  EXPECT_EQ(Run("STA ?"), 1);
  EXPECT_NE(rec.Text().find("[<count>]]]]\n    [;R | ;W | ;RW] [;AS |; NAS]"), std::string::npos)
      << rec.Text();
}

TEST_F(Analyzer, ClockSequencerAndPatternCommands) {
  Connect(0);
  EXPECT_EQ(Run("SC PROGRAM"), 1);
  EXPECT_EQ(Calls("SetBAClock"), std::vector<std::string>{"SetBAClock 15 10000"});
  EXPECT_EQ(Run("SC PROGRAM 49"), 0);
  EXPECT_EQ(Errors(), "frequency should be in 50..50000 Hz\n");
  EXPECT_TRUE(Calls("SetBAClock").empty());
  EXPECT_EQ(Run("SC PROGRAM x"), 0);
  EXPECT_EQ(Errors(), "number expected\n");
  EXPECT_EQ(Run("SC OSC40MHZ"), 1);
  EXPECT_EQ(Calls("SetBAClock"), std::vector<std::string>{"SetBAClock 8 0"});
  EXPECT_EQ(Run("SC BUS"), 1);
  EXPECT_EQ(Calls("SetBAClock"), std::vector<std::string>{"SetBAClock 14 0"});

  EXPECT_EQ(Run("SQ ALL ;S"), 0);
  EXPECT_NE(Errors().find("Error: Stop option is not valid in Continuous mode"), std::string::npos)
      << Errors();
  EXPECT_TRUE(Calls("SetBASequence").empty());
  EXPECT_EQ(Run("SQ ALL 10 ;S"), 1);
  EXPECT_EQ(Calls("SetBASequence"), std::vector<std::string>{"SetBASequence 1 8 10"});
  EXPECT_EQ(Run("SQ SEQ3"), 1);
  EXPECT_EQ(Calls("SetBASequence"), std::vector<std::string>{"SetBASequence 0 11 1"});
  EXPECT_EQ(Run("SQ SEQ4"), 0); // FENNICKA only
  EXPECT_EQ(Run("SQ EVENT 32769"), 0);
  EXPECT_EQ(Errors(), "Error: maximum count allowed is 32768\n");

  EXPECT_EQ(Run("SP ! 0x1234 0x56:0xFF 3 ;R ;NAS"), 1) << Errors();
  EXPECT_EQ(GetLE16(ana.search), 1);
  std::vector<uint32_t> words;
  for (int i = 0; i < 6; ++i)
    words.push_back(GetLE32(ana.search + 2 + 4 * i));
  EXPECT_EQ(words, (std::vector<uint32_t>{0x1234, 0xFFFFFFFF, 0x56, 0xFF, 0x380, 0xFFFFFF90}));
  EXPECT_EQ(Run("SP 1 ;D"), 0);
}

TEST_F(Analyzer, FennickAVariants) {
  Connect(16);
  ASSERT_EQ(kobrin::State().stationKind, kobrin::STATION_FENNICKA);
  EXPECT_EQ(Run("STA 1 , 0x20"), 0);
  EXPECT_NE(Errors().find("Logic clip bit 5 does not exist"), std::string::npos) << Errors();
  EXPECT_EQ(Run("STA 1 , 0xA0"), 0);
  EXPECT_NE(Errors().find("Logic clip bit 5 does not exist"), std::string::npos);
  EXPECT_EQ(Errors().find("bit 7"), std::string::npos);
  EXPECT_TRUE(Calls("SetBATriggers").empty());
  EXPECT_EQ(Run("STA 0x800 , 0x3 LIR=H ;R"), 1) << Errors();
  EXPECT_EQ(TermOf(0), (Term{0x800, 0xFFFFFFFF, 0, 0, 0xC3, 0xDF, 0, 1, 0x80}));
  EXPECT_EQ(Run("STA 1 , , LIR H"), 0);
  EXPECT_EQ(Errors(), "'=' expected\n");

  ana.clockCode = 0xC0;
  EXPECT_EQ(Run("SC OSC16MHZ"), 1);
  EXPECT_EQ(Calls("SetBAClock"), std::vector<std::string>{"SetBAClock 192 0"});
  EXPECT_EQ(Run("SQ SEQ4 4096"), 0);
  EXPECT_EQ(Errors(), "Error: maximum count allowed is 4095\n");
  EXPECT_EQ(Run("SQ SEQ4 4095 ;S"), 1);
  EXPECT_EQ(Calls("SetBASequence"), std::vector<std::string>{"SetBASequence 1 15 4095"});

  ana.signals = 0xFF;
  EXPECT_EQ(Run("SIG DISABLE resetin"), 1);
  EXPECT_EQ(ana.signals, 0xFE);
  EXPECT_EQ(Run("SIG resetout resetin DISABLE resetout"), 1);
  EXPECT_EQ(ana.signals, 0xFD);
  EXPECT_EQ(Run("SIG bogus"), 0);
  EXPECT_NE(Errors().find("unknown item 'bogus'"), std::string::npos) << Errors();
  EXPECT_EQ(Run("OSC EXT"), 1);
  EXPECT_EQ(ana.csMask, 7);
  EXPECT_EQ(Run("OSC 4"), 0);
  ana.lastReset.clear();
  uint32_t waited = rec.waited;
  EXPECT_EQ(Run("RESET GO"), 1);
  EXPECT_EQ(rec.waited - waited, 1000u);
  ASSERT_EQ(ana.lastReset.size(), RESETVALUES_SIZE);
  EXPECT_EQ(ana.lastReset[1] & 0x02, 0x02);
  EXPECT_EQ(Run("RESET"), 1);
  EXPECT_EQ(ana.lastReset[1] & 0x02, 0);
}

// ---- Memory move and test, reset values ----

TEST_F(Analyzer, MemoryTestMoveAndReset) {
  Connect(0);
  PutLE16(ana.testResults, 1);
  PutLE32(ana.testResults + 2, 0x1200);
  PutLE32(ana.testResults + 6, 0x55);
  PutLE32(ana.testResults + 10, 0x54);
  PutLE16(ana.testResults + 14, 0x1005);
  PutLE32(ana.testResults + 18, 1);
  EXPECT_EQ(Run("MT 0x1000..0x1FFF"), 1);
  EXPECT_EQ(Errors(), "Memory Test FAILED at 1200\n   Cause: Bus error on WRITE\n   Patterns: 55(w) / 54(r)\n"
                      "   Pass count 1\n");
  EXPECT_EQ(Calls("TargetMemoryTest"),
            std::vector<std::string>{"TargetMemoryTest 0 0x1000 0xFFF 0xFFFFFFFF 0 1"});
  PutLE16(ana.testResults + 14, 0x77);
  EXPECT_EQ(Run("MT 0x1000..0x1FFF 0xAA ;WR ;RD ;C ;L"), 1);
  EXPECT_NE(Errors().find("   Cause: unknown (77)\n"), std::string::npos);
  EXPECT_EQ(Calls("TargetMemoryTest"), std::vector<std::string>{"TargetMemoryTest 3 0x1000 0xFFF 0xAA 2 1"});
  EXPECT_EQ(Run("MT 0x1000..0x1FFF ;B ;L"), 0);
  EXPECT_EQ(Errors(), "Error: illegal combination of option\n");
  EXPECT_TRUE(Calls("TargetMemoryTest").empty());
  PutLE16(ana.testResults, 0);
  EXPECT_EQ(Run("MT 0x1000..0x10FF"), 1);
  EXPECT_EQ(rec.Text(DISP_RESPONSE), "Memory Test OK\n");
  EXPECT_EQ(Run("MT 0x2000..0x1000"), 0);
  EXPECT_TRUE(Calls("TargetMemoryTest").empty());

  // MM moves the whole inclusive range.
  EXPECT_EQ(Run("MM 0x1000..0x10FF 0x2000"), 1);
  EXPECT_EQ(Calls("MoveTargetMemory").size(), 1u);
  EXPECT_NE(Calls("MoveTargetMemory")[0].find("0x1000 0x2000 0x100"), std::string::npos)
      << Calls("MoveTargetMemory")[0];
  EXPECT_EQ(Run("MM 0x1000..0x10FF"), 0);
  EXPECT_EQ(Run("MM 0x1000..0x10FF 0x2000 x"), 0);
  EXPECT_TRUE(Calls("MoveTargetMemory").empty());
  // A move the station refuses is said, and the command fails.
  ana.script["MoveTargetMemory"] = {SERVER_TPADDRERR};
  EXPECT_EQ(Run("MM 0x1000..0x10FF 0x2000"), 0);
  EXPECT_NE(Errors().find("Error while moving memory from 1000..10FF to 2000\n"), std::string::npos)
      << Errors();

  // RESET with reset values: group 0 (MCU-Id 0x3C4 has bits 8-9 = 3: group 3).
  kobrin::State().mcuId = 0x0C4;
  EXPECT_EQ(Run("RESET PORTE=0x1001"), 0);
  EXPECT_EQ(Errors(), "address has to be on 256 byte boundary\n");
  EXPECT_TRUE(Calls("TargetReset").empty());
  EXPECT_EQ(Run("RESET MODCLK=EXTERNAL TESTMODE ENABLE DBUS=0x1234 PORTE=0x1100 GO"), 1) << Errors();
  ASSERT_EQ(ana.lastReset.size(), RESETVALUES_SIZE);
  EXPECT_EQ(ana.lastReset[1], 0x08 | 0x04 | 0x02 | 0x40);
  EXPECT_EQ(GetLE16(ana.lastReset.data() + 6), 0x1234);
  EXPECT_EQ(GetLE32(ana.lastReset.data() + 8), 0x1100u);
  kobrin::State().mcuId = 0x3C4;
  EXPECT_EQ(Run("RESET INITRG=0x40"), 1);
  EXPECT_EQ(GetLE16(ana.lastReset.data() + 4), 0x40);
  EXPECT_EQ(Run("RESET INITRG=0x101"), 1);
  EXPECT_EQ(GetLE16(ana.lastReset.data() + 4), 0x40);
  EXPECT_EQ(Run("RESET BOGUS"), 0);
  EXPECT_TRUE(Calls("TargetReset").empty());
}

// ---- Frames ----

TEST_F(Analyzer, FramesLoadInBlocksAndShowTheirColumns) {
  Connect(0);
  Armed();
  for (uint32_t i = 0; i < 70; ++i)
    ana.frames.push_back(
        Frame(0x1000 + 2 * i, static_cast<uint16_t>(i), i == 5 ? (0x08 | 0x20) : 0x78, 0x80, 10 * i));
  kobrin::ResetFrameDatabase();
  EXPECT_EQ(BA_GetNumberOfFrames(), 70);
  ana.log.clear();
  for (int32_t f : {0, 40, 69, 3, 75})
    BA_GetFrameNumber(f);
  EXPECT_EQ(Calls("GetBAFrames"),
            (std::vector<std::string>{"GetBAFrames 1 0 32", "GetBAFrames 1 32 32", "GetBAFrames 1 64 6"}));
  // FENNICKC: the items of that station, the time tag fifth.
  ASSERT_EQ(BA_GetNumberItems(), 26);
  EXPECT_STREQ(BA_GetItem(3)->format, "%04X");
  EXPECT_STREQ(BA_GetItem(4)->name, "Time Tag");
  EXPECT_STREQ(BA_GetItem(9)->name, "Freeze");

  char text[BA_TEXT_SIZE];
  // Active low: events 1 and 3 set are lines B and D quiet, A and C triggered.
  kobrin::FormatEvents(5, 0xA, text);
  EXPECT_STREQ(text, "A-C-");
  kobrin::FormatEvents(0, 0xF, text);
  EXPECT_STREQ(text, "----");
  kobrin::FormatFrameNumber(42, 0, text);
  EXPECT_STREQ(text, "     42 ");
  // Time base: row 0 (25 ns ticks) and relative to a reference frame.
  kobrin::FormatTimeTag(3, 30, text);
  EXPECT_STREQ(text, "       0.750 us");
  EXPECT_EQ(kobrin::AnalyzerMenuCommand(899, 3), -2);
  kobrin::FormatTimeTag(3, 30, text);
  EXPECT_STREQ(text, "       0.000 us");
  EXPECT_EQ(Run("TT 10 1000"), 1);
  EXPECT_EQ(rec.Text(DISP_RESPONSE), "      14.750 us\n");
}

TEST_F(Analyzer, TimeBasesOfTheOtherStations) {
  Connect(16);
  Armed();
  ana.clockCode = 0x46;
  ana.clockValue = 400;
  kobrin::ResetFrameDatabase();
  kobrin::AnalyzerFrameCount();
  EXPECT_EQ(kobrin::Analyzer().timeFormat, "%12.4lf s ");
  EXPECT_DOUBLE_EQ(kobrin::Analyzer().timeFactor, 0.0008);
  EXPECT_FALSE(kobrin::Analyzer().extendTimeTag);
  EXPECT_TRUE(kobrin::Analyzer().extendAddress);
  EXPECT_EQ(BA_GetItem(4)->width, 14);
  setenv("EXTCLOCK", "2000", 1);
  PE_Init();
  ana.clockCode = 0xC5;
  ana.clockValue = 20000;
  kobrin::ResetFrameDatabase();
  kobrin::AnalyzerFrameCount();
  unsetenv("EXTCLOCK");
  EXPECT_EQ(kobrin::Analyzer().timeFormat, "%12.2lf ms ");
  EXPECT_DOUBLE_EQ(kobrin::Analyzer().timeFactor, 2.0);
  // FENNICKA frames: the *LIR line clears the instruction flags, the status gives the high address byte.
  ana.clockCode = 0x00;
  ana.frames = {Frame(0x1234, 0x12, 0, 0x000500, 7), Frame(0x1236, 0x34, 3, 0x120540, 8)};
  kobrin::ResetFrameDatabase();
  const unsigned char *f0 = BA_GetFrameNumber(0);
  EXPECT_EQ(GetLE16(f0 + 6), 3);
  EXPECT_EQ(GetLE32(f0), 0x1234u); // outside a bank window: the low 16 bits
  EXPECT_EQ(GetLE32(f0 + 12), 7u);
  const unsigned char *f1 = BA_GetFrameNumber(1);
  EXPECT_EQ(GetLE16(f1 + 6), 0);
  EXPECT_EQ(GetLE32(f1 + 12), 0x120008u);
}

// A cpu plug-in that decodes one-byte instructions and two-byte ones (opcode 0x86 and an operand).
struct ByteCpu : CPU {
  ByteCpu() : CPU("ByteCpu") {}
  int Execute(const char *) override { return -1; }
  int GetRegisterName(int, char *) override { return 0; }
  int GetRegisterIndex(const char *) override { return -1; }
  int GetRegister(int, uint32_t *) override { return 0; }
  int SetRegister(int, uint32_t) override { return 0; }
  int GetPC(uint32_t *) override { return 0; }
  int SetPC(uint32_t) override { return 0; }
  int EnumCallChain(uint32_t, SymbolTable *, CallChainVisitor) override { return 0; }
  int Disassemble(uint32_t *, char *, int, SymbolLookup) override { return 0; }
  int DisassembleBytes(uint32_t address, char *text, ByteFetch fetch, int, SymbolLookup) override {
    int op = fetch();
    if (op == 0x86)
      std::snprintf(text, 64, "LDA   #%02X    ", fetch());
    else
      std::snprintf(text, 64, "OP%02X@%X   ", op, address);
    return 1;
  }
  void DescribeRegisters(RegisterDescriptionSink *) override {}
  CallFrame *GetCallFrame(SymbolTable *, uint32_t, int) override { return nullptr; }
  int IsCall(uint32_t, uint32_t *) override { return 0; }
  int GetExceptionName(int, char *) override { return 0; }
};

TEST_F(Analyzer, InstructionsAreRebuiltFromTheProgramFetches) {
  Connect(0);
  Armed();
  ASSERT_EQ(kobrin::State().cpuKind, kobrin::CPU_CORLA);
  // Frame 0: two instructions in one word (flags 5); frame 1: LDA #42 from its second byte across a word,
  // past a data cycle; frame 4: the same, but the next fetch is elsewhere.
  ana.frames = {Frame(0x1000, 0x0809, 0x5 | 0x2, 0x80, 0),
                Frame(0x1002, 0xA786, 0x4 | 0x2, 0x80, 1),
                Frame(0x4000, 0x1111, 0, 0, 2),
                Frame(0x1004, 0x42A7, 0x2, 0x80, 3),
                Frame(0x2000, 0xA786, 0x4 | 0x2, 0x80, 4),
                Frame(0x3000, 0x1234, 0x2, 0x80, 5)};
  kobrin::ResetFrameDatabase();
  EXPECT_EQ(kobrin::DisassembleFrame(0), "no CPU");
  ByteCpu cpu;
  kobrin::SetAnalyzerContext(&cpu, 0x3C4, 0xFFFF);
  EXPECT_EQ(kobrin::DisassembleFrame(0), " OP08@1000; OP09@1001   ");
  EXPECT_EQ(kobrin::DisassembleFrame(1), " LDA   #42    ");
  // The next fetch is not at the expected address: the reconstruction lost track.
  EXPECT_EQ(kobrin::DisassembleFrame(4), " -");
  char text[BA_TEXT_SIZE];
  kobrin::FormatInstruction(2, 0, text);
  EXPECT_STREQ(text, "");
  kobrin::FormatInstruction(3, 2, text);
  EXPECT_STREQ(text, " *");
  kobrin::SetAnalyzerContext(nullptr, 0x3C4, 0xFFFF);
}

// The Corla plug-in takes exactly one instruction's bytes per call: a pair of instructions in one word.
TEST_F(Analyzer, CorlaPluginRebuildsAPairOfInstructions) {
  Connect(0);
  Armed();
  SetApplicationDir(TOOLSET_BIN_DIR);
  Component *loaded = LoadComponent("cpu", "corla");
  ASSERT_NE(loaded, nullptr);
  auto *corla = static_cast<CPU *>(loaded);
  // INX (0x08) and DEX (0x09); then MOVB #5,0x1234 (18 0B 05 12 34) over three words.
  ana.frames = {Frame(0x1000, 0x0809, 0x7, 0x80, 0), Frame(0x1002, 0x180B, 0x3, 0x80, 1),
                Frame(0x1004, 0x0512, 0x2, 0x80, 2), Frame(0x1006, 0x34A7, 0x2, 0x80, 3)};
  kobrin::ResetFrameDatabase();
  kobrin::SetAnalyzerContext(corla, 0x3C4, 0xFFFF);
  std::string pair = kobrin::DisassembleFrame(0);
  EXPECT_NE(pair.find("INX"), std::string::npos) << pair;
  EXPECT_NE(pair.find("; DEX"), std::string::npos) << pair;
  std::string movb = kobrin::DisassembleFrame(1);
  EXPECT_NE(movb.find("MOVB"), std::string::npos) << movb;
  EXPECT_NE(movb.find("0x1234"), std::string::npos) << movb;
  kobrin::SetAnalyzerContext(nullptr, 0x3C4, 0xFFFF);
  FreeComponent(loaded);
}

// ---- Control, menu and searches ----

TEST_F(Analyzer, MenuArmingAndSearches) {
  Connect(16);
  MenuModel menu;
  kobrin::FillAnalyzerMenu(&menu);
  ASSERT_NE(menu.Find(903), nullptr);
  EXPECT_EQ(menu.Find(903)->text, "&Arm Analyzer");
  ASSERT_NE(menu.Find(910), nullptr);
  EXPECT_EQ(menu.Find(910)->text, "Pre&vious Event\tP");
  BAM_InstallMenu(&menu);
  EXPECT_EQ(Run("ARM"), 1);
  EXPECT_EQ(Calls("ArmBusAnalyzer").size(), 1u);
  EXPECT_TRUE(kobrin::Analyzer().armed);
  EXPECT_EQ(menu.Find(903)->text, "&Disarm Analyzer");
  EXPECT_EQ(kobrin::AnalyzerMenuCommand(903, 0), -1);
  EXPECT_EQ(Calls("DisarmBusAnalyzer").size(), 1u);
  EXPECT_EQ(menu.Find(903)->text, "&Arm Analyzer");
  BAM_RemoveMenu(&menu);

  // FENNICKA searches start one frame on in their direction.
  kobrin::AnalyzerMenuCommand(902, 100);
  ana.log.clear();
  ana.found = {120};
  EXPECT_EQ(kobrin::AnalyzerMenuCommand(901, 'N'), 120);
  EXPECT_EQ(kobrin::Analyzer().currentFrame, 120);
  kobrin::AnalyzerMenuCommand(902, 100);
  EXPECT_EQ(kobrin::AnalyzerMenuCommand(901, 'p'), -1);
  EXPECT_EQ(Calls("FindAnalyzerEvent"),
            (std::vector<std::string>{"FindAnalyzerEvent 0x0 15 101", "FindAnalyzerEvent 0x10 15 99"}));
  EXPECT_EQ(rec.BoxTexts(), std::vector<std::string>{"No such frame found"});
  ana.log.clear();
  EXPECT_EQ(kobrin::AnalyzerMenuCommand(901, 'x'), -1);
  EXPECT_TRUE(ana.log.empty());
  // Backward from frame 0 there is nothing to ask for.
  EXPECT_EQ(kobrin::AnalyzerMenuCommand(910, 0), -1);
  EXPECT_TRUE(Calls("FindAnalyzerEvent").empty());

  // GE and GP search quietly and say what they did not find.
  rec.boxes.clear();
  EXPECT_EQ(Run("GE A,C ;B"), 0);
  EXPECT_EQ(Errors(), "event not found\n");
  EXPECT_EQ(Calls("FindAnalyzerEvent"), std::vector<std::string>{"FindAnalyzerEvent 0x10 5 99"});
  ana.found = {7};
  rec.output.clear();
  EXPECT_EQ(Run("GP"), 1);
  EXPECT_EQ(rec.Text(DISP_RESPONSE), "Pattern found at frame 7\n");
  EXPECT_EQ(Calls("FindAnalyzerPattern"), std::vector<std::string>{"FindAnalyzerPattern 0x0 101"});
  EXPECT_EQ(Run("GP ;B"), 0);
  EXPECT_EQ(Errors(), "pattern not found\n");
  EXPECT_TRUE(rec.boxes.empty());
  // GE without terms opens the dialog, which without a display is cancelled.
  WN_SetHeadless(1);
  EXPECT_EQ(Run("GE"), 0);
  WN_SetHeadless(0);
  EXPECT_TRUE(Calls("FindAnalyzerEvent").empty());
}

// A trace window open across a reconnect keeps one set of the analyzer's entries, and the database one set
// of columns.
TEST_F(Analyzer, AReconnectLeavesOneSetOfEntriesInAnOpenTraceMenu) {
  kobrin::StationTarget &t = Connect(0);
  MenuModel menu;
  menu.Append(MENU_STRING, 1, "&Textual");
  BAM_InstallMenu(&menu);
  auto count = [&menu](uint32_t id) {
    int n = 0;
    menu.Enumerate([&](const MenuItem &item, int) { n += item.id == id ? 1 : 0; });
    return n;
  };
  const int filled = menu.Count();
  ASSERT_EQ(count(903), 1);
  ASSERT_EQ(BA_GetNumberItems(), 26);
  // Connecting again while connected, and after a disconnect (which takes the entries out).
  EXPECT_EQ(t.ConnectStation(), 1);
  EXPECT_EQ(menu.Count(), filled);
  t.DisconnectStation();
  EXPECT_EQ(menu.Count(), 1);
  EXPECT_EQ(t.ConnectStation(), 1);
  EXPECT_EQ(menu.Count(), filled);
  for (uint32_t id : {903u, 904u, 905u, 910u})
    EXPECT_EQ(count(id), 1) << id;
  EXPECT_EQ(menu.At(0)->text, "&Textual");
  EXPECT_EQ(BA_GetNumberItems(), 26);
  BAM_RemoveMenu(&menu);
}

TEST_F(Analyzer, FindEventDialogRefusesASearchWithoutEvents) {
  kobrin::FindEventDialog dialog(0x5);
  EXPECT_TRUE(dialog.eventA);
  EXPECT_FALSE(dialog.eventB);
  EXPECT_TRUE(dialog.eventC);
  dialog.eventA = dialog.eventC = false;
  EXPECT_FALSE(dialog.Search(kobrin::FindEventDialog::kForward));
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].text, "You must set at least one event!");
  EXPECT_EQ(rec.boxes[0].title, "WARNING");
  dialog.eventD = true;
  EXPECT_TRUE(dialog.Search(kobrin::FindEventDialog::kBackward));
  EXPECT_EQ(dialog.direction, kobrin::FindEventDialog::kBackward);
  EXPECT_EQ(dialog.Mask(), 8);
}

// ---- Watchpoints on the trigger entries ----

TEST_F(Analyzer, WatchpointsTakeTriggerEntries) {
  kobrin::StationTarget &t = Connect(16);
  EXPECT_EQ(t.SetWatchpoint(0x0800, 0, 4, 1, 0, 2, "w1"), 1);
  EXPECT_EQ(TermOf(0), (Term{0x800, 0x3FFFC, 0, 0, 0, 0x80, 0, 0, 0xC0}));
  EXPECT_EQ(t.SetWatchpoint(0x0902, 0, 4, 1, 0, 1, "w2"), 1);
  EXPECT_EQ(TermOf(2).address, 0x902u);
  EXPECT_EQ(TermOf(2).flags, 0xC0);
  EXPECT_EQ(TermOf(2).status, 0x80u);
  EXPECT_EQ(TermOf(3).address, 0x905u);
  EXPECT_EQ(TermOf(3).flags, 0xC1);
  EXPECT_EQ(TermOf(3).addressMask, 0xFFFFFFu); // extended addresses: the whole 24 bits
  // No free pair for another range with entries 0 and 2 in use; a single address takes entry 1.
  EXPECT_EQ(t.SetWatchpoint(0x0A01, 0, 3, 1, 0, 0, "w3"), 0);
  EXPECT_EQ(rec.BoxTexts().back(),
            "No free resources to set the watchpoint!\nDelete or disable some other watchpoints.");
  EXPECT_EQ(t.SetWatchpoint(0x0A00, 0, 1, 1, 0, 0, "w3"), 1);
  EXPECT_EQ(TermOf(1).address, 0xA00u);
  EXPECT_EQ(TermOf(1).addressMask, 0x3FFFFu);
  // A fifth record: all four triggers were removed by hand, the table is full; the trigger goes again.
  EXPECT_EQ(t.SetWatchpoint(0x0B00, 0, 1, 1, 0, 0, "w4"), 0); // no free entry
  EXPECT_EQ(Run("CT *"), 1);
  for (auto &slot : kobrin::Analyzer().watches)
    slot = kobrin::WatchSlot{};
  EXPECT_EQ(t.SetWatchpoint(0x0B00, 0, 1, 1, 0, 0, "w4"), 1);
  uint8_t before[BATRIGGERS_SIZE];
  std::memcpy(before, ana.triggers, sizeof before);
  EXPECT_EQ(t.SetWatchpoint(0x0C00, 0, 1, 1, 0, 0, "w5"), 0);
  EXPECT_EQ(std::memcmp(before, ana.triggers, sizeof before), 0);

  // Clearing a watchpoint frees its entries; clearing all frees every used one.
  t.ClearAllWatchpoints();
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(TermOf(i).flags & 0x80, 0) << i;

  // A banked breakpoint takes an entry and frees it when cleared.
  kobrin::Memory().windows[kobrin::WINDOW_PROGRAM] = kobrin::BankWindow{true, 0x8000, 0xBFFF, 0x30, 0xFF};
  EXPECT_EQ(t.SetBreakpoint(0x38000, 0, 1, 0), 1);
  EXPECT_EQ(TermOf(0).address, 0x38000u);
  EXPECT_EQ(TermOf(0).statusMask, 0x5Fu); // the clips and the *LIR line (low: an opcode fetch)
  EXPECT_TRUE(kobrin::Analyzer().watches[0].breakpoint);
  // Entered again before each start: the same entry.
  EXPECT_EQ(t.SetBreakpoint(0x38000, 0, 1, 0), 1);
  EXPECT_EQ(TermOf(1).flags & 0x80, 0);
  EXPECT_EQ(t.ClearBreakpoint(0x38000, 0), 1);
  EXPECT_EQ(TermOf(0).flags & 0x80, 0);
  EXPECT_FALSE(kobrin::Analyzer().watches[0].used);
}

TEST_F(Analyzer, AStopOnATriggerNamesTheWatchpoint) {
  kobrin::StationTarget &t = Connect(16);
  ASSERT_EQ(t.SetWatchpoint(0x0800, 0, 2, 1, 0, 2, "counter"), 1);
  // The run arms the analyzer for the watchpoints.
  ana.log.clear();
  ASSERT_EQ(t.Run(), 1);
  EXPECT_EQ(Calls("ArmBusAnalyzer").size(), 1u);
  int state = 0;
  uint32_t pc = 0;
  EXPECT_EQ(t.PollState(&state, &pc), 1);
  EXPECT_EQ(state, 0);
  // The recording ends with an event on line A at 0x801.
  ana.frames = {Frame(0x700, 0, 0x78, 0, 0), Frame(0x801, 0x12, 0x78 & ~0x08, 0, 1)};
  ana.found = {1};
  std::vector<uint8_t> halt(EVENT_SIZE, 0);
  PutLE16(halt.data() + 2, 0x40);
  ana.events.push_back(halt);
  ana.script["GetAsync"] = {SERVER_ASYNC, SERVER_NOASYNC};
  rec.clock += 1000;
  EXPECT_EQ(t.PollState(&state, &pc), 1);
  EXPECT_EQ(state, -257);
  uint32_t address = 0, second = 0;
  EXPECT_EQ(t.GetWatchpointHit(&address, &second), 1);
  EXPECT_EQ(address, 0x801u);
  char text[128] = "";
  t.GetStatusText(-257, text);
  EXPECT_STREQ(text, "Watchpoint on 'counter'");
}

} // namespace

namespace {

struct QuietBar : SB_StatusBar {
  int AverageCharWidth() override { return 1; }
  void SetPaneInfo(int, int32_t, uint32_t, int) override {}
  void SetPaneText(int, const std::string &, bool) override {}
};

// The analyzer item follows the armed state the station reports and the runs.
TEST_F(Analyzer, TheStatusItemShowsTheAnalyzerState) {
  QuietBar bar;
  SB_SetStatusBar(&bar);
  kobrin::StationTarget &t = Connect(0);
  auto item = [] { return SB_GetPane(SB_PANES - 4).text; }; // main, MCU, power, analyzer
  int state = 0;
  uint32_t pc = 0;
  EXPECT_EQ(Run("ARM"), 1);
  rec.clock += 1000;
  t.PollState(&state, &pc);
  EXPECT_EQ(item(), "Armed");
  ASSERT_EQ(t.Run(), 1);
  EXPECT_EQ(item(), "Analyzing");
  EXPECT_EQ(Run("DARM"), 1);
  rec.clock += 1000;
  t.PollState(&state, &pc);
  EXPECT_EQ(item(), "Disarmed");
  SB_SetStatusBar(nullptr);
}

// On vestra the instruction starts are found by stepping through the fetches from the last known start.
TEST_F(Analyzer, VestraInstructionStartsAreScanned) {
  Connect(0);
  Armed();
  kobrin::State().cpuKind = kobrin::CPU_VESTRA;
  ana.frames = {Frame(0x1000, 0x0809, 0x1 | 0x2, 0x80, 0), Frame(0x4000, 0x1111, 0, 0, 1),
                Frame(0x1002, 0x0A0B, 0x2, 0x80, 2), Frame(0x1004, 0x0C0D, 0x2, 0x80, 3)};
  kobrin::ResetFrameDatabase();
  ByteCpu cpu;
  kobrin::SetAnalyzerContext(&cpu, 0x3C4, 0xFFFF);
  EXPECT_EQ(kobrin::IsInstructionStart(3), 1);
  EXPECT_EQ(kobrin::IsInstructionStart(2), 1);
  EXPECT_EQ(kobrin::IsInstructionStart(1), 0);
  for (int32_t f = 0; f < 4; ++f)
    EXPECT_TRUE(GetLE16(BA_GetFrameNumber(f) + 6) & kobrin::FRAME_SCANNED) << f;
  kobrin::SetAnalyzerContext(nullptr, 0x3C4, 0xFFFF);
}

// The event dialog of the trace menu: its events and direction become the search.
TEST_F(Analyzer, TheEventDialogSearchesWithItsEvents) {
  Connect(0);
  kobrin::SetFindEventShow([](kobrin::FindEventDialog &dialog) {
    dialog.eventA = dialog.eventC = dialog.eventD = false;
    dialog.eventB = true;
    return dialog.Search(kobrin::FindEventDialog::kBackward);
  });
  WN_SetHeadless(0);
  ana.found = {33};
  EXPECT_EQ(kobrin::AnalyzerMenuCommand(908, 40), 33);
  EXPECT_EQ(Calls("FindAnalyzerEvent").back(), "FindAnalyzerEvent 0x10 2 40");
  EXPECT_EQ(kobrin::Analyzer().eventMask, 2);
  kobrin::SetFindEventShow(nullptr);
  EXPECT_EQ(kobrin::AnalyzerMenuCommand(908, 40), -1);
}

} // namespace
