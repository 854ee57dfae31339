// The fake target and cpu that the debugger's tests stand on: memory, scripted halts, failures, the call
// log, and the cpu plug-in's registers, disassembly and call chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/base/context.h"
#include "debugger/base/cpu.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"
#include "platform/testsupport/testsupport.h"

namespace {

class FakeKitTest : public ::testing::Test {
protected:
  void SetUp() override {
    WN_SetHeadless(1);
    SetApplicationDir(DEBUGGER_TEST_BIN);
    context = new Context(nullptr, nullptr);
    SetTheContext(context);
    Component *component = LoadComponent("tgt", "faketarget");
    ASSERT_NE(component, nullptr);
    ASSERT_EQ(component->Type(), COMP_TARGET);
    context->Include(component);
    target = GetTheTarget();
    ASSERT_EQ(static_cast<Component *>(target), component);
  }
  void TearDown() override {
    delete context;
    SetTheContext(nullptr);
    WN_SetHeadless(-1);
  }
  // Runs a script command on the target; answers the command's answer.
  int Command(const char *line) { return target->Execute(line); }

  Context *context = nullptr;
  Target *target = nullptr;
};

TEST_F(FakeKitTest, MemoryIsMostSignificantByteFirst) {
  ASSERT_EQ(Command("FTMEM 0x100 0x12 0x34"), 1);
  uint32_t value = 0;
  EXPECT_EQ(target->ReadWord(0x100, 0, &value, 2), 1);
  EXPECT_EQ(value, 0x1234u);
  EXPECT_EQ(target->WriteLong(0x200, 0, 0xA1B2C3D4, 2), 1);
  unsigned char bytes[4] = {};
  EXPECT_EQ(target->ReadBlock(0x200, 0, bytes, 4, 0), 1);
  EXPECT_EQ(bytes[0], 0xA1);
  EXPECT_EQ(bytes[3], 0xD4);
  const unsigned char pattern[] = {0xAB, 0xCD};
  EXPECT_EQ(target->FillMemory(0x300, 0, 5, 2, pattern, 2), 1);
  EXPECT_EQ(target->ReadLong(0x301, 0, &value, 2), 1);
  EXPECT_EQ(value, 0xCDABCDABu);
  // Values across the edge of a page and at the top of memory; memory never written reads 0.
  EXPECT_EQ(target->WriteLong(0x1FFE, 0, 0x11223344, 2), 1);
  EXPECT_EQ(target->WriteWord(0xFFFFFFFE, 0, 0xBEEF, 2), 1);
  EXPECT_EQ(target->ReadWord(0x2000, 0, &value, 2), 1);
  EXPECT_EQ(value, 0x3344u);
  EXPECT_EQ(target->ReadByte(0xFFFFFFFF, 0, &value, 2), 1);
  EXPECT_EQ(value, 0xEFu);
  EXPECT_EQ(target->ReadLong(0x80000000, 0, &value, 2), 1);
  EXPECT_EQ(value, 0u);
}

TEST_F(FakeKitTest, UnmappedAndFailingAccessesAnswerTheirCodes) {
  ASSERT_EQ(Command("FTUNMAP 0x1000..0x1FFF"), 1);
  uint32_t value = 0;
  EXPECT_EQ(target->ReadByte(0x1000, 0, &value, 2), 3);
  EXPECT_EQ(target->ReadWord(0x0FFF, 0, &value, 2), 3); // touches the range
  EXPECT_EQ(target->WriteByte(0x2000, 0, 1, 2), 1);
  ASSERT_EQ(Command("FTFAIL write 0x2001"), 1);
  EXPECT_EQ(target->WriteByte(0x2000, 0, 1, 2), 1);
  EXPECT_EQ(target->WriteWord(0x2000, 0, 1, 2), 0);
  ASSERT_EQ(Command("FTFAIL fill"), 1);
  const unsigned char zero = 0;
  EXPECT_EQ(target->FillMemory(0x3000, 0, 4, 1, &zero, 1), 0);
  ASSERT_EQ(Command("FTFAIL bp"), 1);
  EXPECT_EQ(target->SetBreakpoint(0x10, 0, 1, 1), 0);
  ASSERT_EQ(Command("FTFAIL OFF"), 1);
  EXPECT_EQ(target->SetBreakpoint(0x10, 0, 1, 1), 1);
  EXPECT_EQ(target->WriteWord(0x2000, 0, 1, 2), 1);
  EXPECT_EQ(Command("FTFAIL sideways"), 0);
  EXPECT_EQ(Command("FTMEM"), 0);
}

TEST_F(FakeKitTest, ScriptedHaltComesAtTheChosenPoll) {
  ASSERT_EQ(Command("FTHALT -9 0x1000 ;after 2"), 1);
  ASSERT_EQ(target->Run(), 1);
  int state = 99;
  uint32_t pc = 99;
  EXPECT_EQ(target->PollState(&state, &pc), 1); // halted before the run: now running
  EXPECT_EQ(state, 0);
  EXPECT_EQ(target->IsRunning(), 1);
  EXPECT_EQ(target->PollState(&state, &pc), 1);
  EXPECT_EQ(state, -9);
  EXPECT_EQ(pc, 0x1000u);
  EXPECT_EQ(target->IsRunning(), 0);
  EXPECT_EQ(target->PollState(&state, &pc), 0); // no change, but the state is still written
  EXPECT_EQ(state, -9);

  // The same halt after the next start is a change again.
  ASSERT_EQ(Command("FTHALT -9 0x1000"), 1);
  ASSERT_EQ(target->Run(), 1);
  EXPECT_EQ(target->PollState(&state, &pc), 1);
  EXPECT_EQ(state, -9);
  EXPECT_EQ(target->PollState(&state, &pc), 0);

  ASSERT_EQ(Command("FTHALT -53 0x2468 7"), 1);
  target->Run();
  target->PollState(&state, &pc);
  EXPECT_EQ(state, -53);
  uint32_t address = 0, second = 0;
  EXPECT_EQ(target->GetWatchpointHit(&address, &second), 1);
  EXPECT_EQ(address, 0x2468u);
  EXPECT_EQ(second, 7u);
}

TEST_F(FakeKitTest, CountersAndInformationAreScripted) {
  target->SetBreakpoint(0x40, 0, 3, 5);
  uint32_t count = 0xFFFFFFFF, interval = 0xFFFFFFFF;
  EXPECT_EQ(target->GetBreakpoint(0x40, 0, &count, &interval), 1);
  EXPECT_EQ(count, 0xFFFFFFFFu); // no counters of its own: the caller's values stay
  Command("FTCOUNTERS ON");
  EXPECT_EQ(target->GetBreakpoint(0x40, 0, &count, &interval), 1);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(interval, 5u);
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(target->SetWatchpoint(0x100 + i, 0, 1, 1, 1, 0, "w"), 1);
  EXPECT_EQ(target->SetWatchpoint(0x200, 0, 1, 1, 1, 0, "w"), 1);
  EXPECT_EQ(target->SetWatchpoint(0x300, 0, 1, 1, 1, 0, "w"), 0); // four is the limit
  int32_t value = 0;
  EXPECT_EQ(target->GetTargetInfo(TI_CONNECTED, &value), 1);
  Command("FTINFO 2 OFF");
  EXPECT_EQ(target->GetTargetInfo(TI_CONNECTED, &value), 0);
  Command("FTINFO 1 7");
  EXPECT_EQ(target->GetTargetInfo(TI_PAGING, &value), 1);
  EXPECT_EQ(value, 7);
}

TEST_F(FakeKitTest, CpuPlugInReadsThroughTheTarget) {
  ASSERT_EQ(target->SetCpu("fakecpu"), 1);
  CPU *cpu = GetTheCpu();
  ASSERT_NE(cpu, nullptr);
  EXPECT_STREQ(cpu->Name(), "FAKECPU");
  EXPECT_EQ(context->This("FAKECPU"), cpu);

  std::vector<std::string> names;
  char name[64];
  for (int i = 0; cpu->GetRegisterName(i, name) && name[0]; ++i)
    names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "X", "SP", "PC", "CCR", "_T"}));
  EXPECT_EQ(cpu->GetRegisterIndex("sp"), 3);
  EXPECT_EQ(cpu->GetRegisterIndex("nosuch"), 7);

  // 0x1000: CALL $2000; 0x1003: DC.W $1234; 0x1005: RTS; 0x1006: no instruction.
  Command("FTMEM 0x1000 0x16 0x20 0x00 0x12 0x34 0x3D 0xFF");
  struct Case {
    uint32_t address;
    int format;
    const char *text;
    uint32_t next;
  } cases[] = {
      {0x1000, DASM_ADDR16 | DASM_DOLLAR, "1000 CALL $2000", 0x1003},
      {0x1003, DASM_ADDR16 | DASM_BYTES | DASM_HSUFFIX, "1003 12 34     DC.W 01234H", 0x1005},
      {0x1005, 0, "RTS", 0x1006},
      {0x1006, DASM_ADDR32, "00001006 ???", 0x1007},
  };
  for (const Case &c : cases) {
    char text[128];
    uint32_t address = c.address;
    EXPECT_EQ(cpu->Disassemble(&address, text, c.format, nullptr), c.address == 0x1006 ? 0 : 1);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(address, c.next);
  }
  uint32_t address = 0x1000;
  cpu->Disassemble(&address, nullptr, 0, nullptr);
  EXPECT_EQ(address, 0x1003u);
  uint32_t next = 0;
  EXPECT_EQ(cpu->IsCall(0x1000, &next), 1);
  EXPECT_EQ(next, 0x1003u);
  EXPECT_EQ(cpu->IsCall(0x1003, &next), 0);

  static int fetched;
  fetched = 0;
  char text[128];
  EXPECT_EQ(cpu->DisassembleBytes(0, text, [] { return ++fetched, 0xFF; }, 0, nullptr), 0);
  EXPECT_EQ(fetched, 1); // only the opcode
  EXPECT_EQ(cpu->GetExceptionName(-1, text), 0);
  EXPECT_EQ(cpu->GetExceptionName(32, text), 0);
  EXPECT_EQ(cpu->GetExceptionName(0, text), 1);
}

TEST_F(FakeKitTest, CallChainUnwindsThroughTheStack) {
  ASSERT_EQ(target->SetCpu("fakecpu"), 1);
  CPU *cpu = GetTheCpu();
  // Two return addresses on the stack at 0x800, then a zero that ends the chain.
  Command("FTMEM 0x800 0x10 0x03 0x20 0x03 0x00 0x00");
  target->SetPC(0x3000);
  target->SetRegister(3, 0x800);
  static std::vector<uint32_t> visited;
  visited.clear();
  EXPECT_EQ(cpu->EnumCallChain(0x3000, nullptr, [](uint32_t pc, SymbolTable *, CallFrame *) {
    visited.push_back(pc);
    return 1;
  }), 1);
  EXPECT_EQ(visited, (std::vector<uint32_t>{0x3000, 0x1003, 0x2003}));
  CallFrame *frame = cpu->GetCallFrame(nullptr, 0x3000, 1);
  ASSERT_NE(frame, nullptr);
  uint32_t pc = 0, sp = 0;
  frame->GetPC(target, &pc);
  frame->GetRegister(target, 3, &sp);
  EXPECT_EQ(pc, 0x1003u);
  EXPECT_EQ(sp, 0x802u);
  EXPECT_EQ(cpu->GetCallFrame(nullptr, 0x3000, 3), nullptr);

  Command("FTHALT -9");
  target->Run();
  visited.clear();
  EXPECT_EQ(cpu->EnumCallChain(0x3000, nullptr, [](uint32_t pc, SymbolTable *, CallFrame *) {
    visited.push_back(pc);
    return 1;
  }), 1);
  EXPECT_TRUE(visited.empty()); // nothing while the target runs
}

TEST_F(FakeKitTest, CallLogListsTheCallsSinceTheLastLog) {
  Command("FTLOG");
  uint32_t value = 0;
  const unsigned char data[3] = {1, 2, 3};
  target->ReadWord(0x100, 0, &value, 2);
  target->WriteBlock(0x200, 0, data, 3, 2);
  target->SetWatchpoint(0x10, 0, 2, 1, 1, 1, "lbl");
  target->SetPC(0xFFFF0000);
  testing::internal::CaptureStdout();
  Command("FTLOG");
  Command("FTLOG");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ReadWord 0x100 0 2\nWriteBlock 0x200 0 3 2\nSetWatchpoint 0x10 0 2 1 1 1 \"lbl\"\nSetPC 0xFFFF0000\n");

  // The log keeps the latest 65,536 calls and says how many went.
  for (uint32_t i = 0; i < 70000; ++i)
    target->ReadByte(i, 0, &value, 2);
  testing::internal::CaptureStdout();
  Command("FTLOG");
  std::string listed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(listed.rfind("(4464 earlier calls not kept)\nReadByte 0x1170 0 2\n", 0), 0u)
      << listed.substr(0, 80);
  EXPECT_EQ(listed.size() - listed.rfind("ReadByte 0x1116F 0 2\n"),
            std::string("ReadByte 0x1116F 0 2\n").size());
}

TEST(FakeKitScriptTest, DriverConnectsTheTargetItSets) {
  testsupport::RunOptions options;
  options.input = "SET faketarget\nFTLOG\nFTMEM 0x100 1 2\nFTHALT -9 0x1000 ;after 2\nFTLOG\nFTLOG\n";
  testsupport::RunResult run = testsupport::RunProgram(std::string(DEBUGGER_TEST_BIN) + "/dbgrun", {}, options);
  EXPECT_EQ(run.status, 0) << run.out;
  // SET shows its status; every line is followed by an idle poll; a halt is never reported before a run.
  EXPECT_EQ(run.out, "Loading Target ...\nUpdate EV_CONNECT\nPollState\n"
                     "PollState\nPollState\nPollState\nPollState\n");
}

} // namespace
