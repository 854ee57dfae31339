// The three plug-in libraries loaded as a target loads them, on the fake target: registers and their
// layout under the station and monitor answers, call recognition, exception names, the version line,
// the call-chain unwinding over a hand-built symbol table, and both disassembly roads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/base/context.h"
#include "debugger/base/cpu.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"
#include "debugger/cpu/tests/pluginsession.h"

namespace {

struct Field {
  int kind, index, column, row;
  uint32_t value;
  std::string name;
  int width;
  std::string templ, letters;
};

class Collect : public RegisterDescriptionSink {
public:
  void Add(int kind, int index, int column, int row, uint32_t value, const char *name, int width,
           const char *templ, const char *letters) override {
    fields.push_back(
        {kind, index, column, row, value, name, width, templ ? templ : "", letters ? letters : ""});
  }
  const Field *Find(const std::string &name) const {
    for (const Field &f : fields)
      if (f.name == name)
        return &f;
    return nullptr;
  }
  std::vector<Field> fields;
};

class PluginTest : public PluginSession {
protected:
  Collect Layout(CPU *cpu) {
    Collect sink;
    cpu->DescribeRegisters(&sink);
    return sink;
  }
};

TEST_F(PluginTest, VersionLines) {
  for (auto [name, line] : {std::pair{"corla", "CORLA CPU        2.0.9\n"},
                            {"pindar", "PINDAR CPU       2.0.3\n"},
                            {"sabik", "SABIK CPU        2.0.3\n"}}) {
    CPU *cpu = Use(name);
    ASSERT_NE(cpu, nullptr) << name;
    EXPECT_EQ(cpu->Type(), COMP_CPU);
    output.clear();
    EXPECT_EQ(cpu->Execute("VER"), 1);
    EXPECT_EQ(output, line);
  }
  EXPECT_STREQ(Use("corla")->Name(), "CORLA");
  EXPECT_STREQ(Use("pindar")->Name(), "PINDAR");
  EXPECT_STREQ(Use("sabik")->Name(), "SABIK");
}

TEST_F(PluginTest, CorlaRegisterNamesAndNumbers) {
  CPU *cpu = Use("corla");
  struct {
    const char *name;
    int index;
  } indexes[] = {{"X", 7},      {"IX", -1},    {"PPAGE", -1}, {"", 2},   {"A", 0},    {"SP", 15}, {"PC", 16},
                 {"DPAGE", 18}, {"EPAGE", 19}, {"IP", 20},    {"a", -1}, {"CCR", 17}, {"ccr", -1}};
  for (auto c : indexes)
    EXPECT_EQ(cpu->GetRegisterIndex(c.name), c.index) << c.name;
  char name[64];
  EXPECT_EQ(cpu->GetRegisterName(11, name), 1);
  EXPECT_STREQ(name, "PPAGE");
  EXPECT_EQ(cpu->GetRegisterName(3, name), 1);
  EXPECT_STREQ(name, "_TEMP1");
  EXPECT_EQ(cpu->GetRegisterName(15, name), 1);
  EXPECT_STREQ(name, "");
  uint32_t value = 0;
  EXPECT_EQ(cpu->GetRegister(15, &value), 0);
  EXPECT_EQ(cpu->SetRegister(12, 0x3A), 1);
  EXPECT_EQ(cpu->GetRegister(12, &value), 1);
  EXPECT_EQ(value, 0x3Au);
}

TEST_F(PluginTest, CorlaLayoutFollowsThePagingFeatures) {
  CPU *cpu = Use("corla");
  cpu->SetRegister(12, 0xD1); // DPAGE
  cpu->SetRegister(13, 0xE2); // EPAGE
  Command("FTMODE station 1");
  Collect only = Layout(cpu);
  ASSERT_EQ(only.fields.size(), 10u);
  EXPECT_EQ(only.fields[5].name, "IP");
  EXPECT_EQ(only.fields[6].name, "PC");
  EXPECT_EQ(only.fields[6].column, 1);
  EXPECT_EQ(only.Find("DPAGE"), nullptr);

  Command("FTMODE station 6");
  Collect noPpage = Layout(cpu);
  ASSERT_EQ(noPpage.fields.size(), 10u);
  const Field *pc = noPpage.Find("PC");
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc->row, 2);
  EXPECT_EQ(pc->column, 0);
  EXPECT_EQ(noPpage.Find("PPAGE"), nullptr);
  const Field *epage = noPpage.Find("EPAGE"), *dpage = noPpage.Find("DPAGE");
  ASSERT_TRUE(epage && dpage);
  EXPECT_EQ(epage->row, 4);
  EXPECT_EQ(epage->column, 1);
  // Each page field shows its own register.
  EXPECT_EQ(dpage->index, 12);
  EXPECT_EQ(dpage->value, 0xD1u);
  EXPECT_EQ(epage->index, 13);
  EXPECT_EQ(epage->value, 0xE2u);
  const Field *ccr = noPpage.Find("CCR");
  ASSERT_NE(ccr, nullptr);
  EXPECT_EQ(ccr->kind, REGDESC_BITS);
  EXPECT_EQ(ccr->letters, "SXHINZVC");
  EXPECT_EQ(ccr->templ, "xxxxxxxx");

  Command("FTMODE station 4");
  EXPECT_EQ(Layout(cpu).Find("EPAGE")->column, 0);

  Command("FTMODE monitor 0x3C4");
  Collect monitor = Layout(cpu);
  EXPECT_EQ(monitor.fields.size(), 12u);
  for (const char *page : {"PPAGE", "DPAGE", "EPAGE"})
    EXPECT_NE(monitor.Find(page), nullptr) << page;
  Command("FTMODE monitor 0x3C5");
  EXPECT_EQ(Layout(cpu).fields.size(), 8u);
  // A target that does not answer the query shows every page register.
  Command("FTMODE plain");
  Command("FTINFO 1 OFF");
  EXPECT_EQ(Layout(cpu).fields.size(), 12u);
}

TEST_F(PluginTest, EightBitRegistersAndStatus) {
  CPU *pindar = Use("pindar");
  char name[64];
  EXPECT_EQ(pindar->GetRegisterName(7, name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(pindar->GetRegisterIndex("Status"), 7);
  EXPECT_EQ(pindar->GetRegisterIndex("status"), 8);
  Command("FTINFO 1 OFF");
  EXPECT_EQ(pindar->GetRegisterName(5, name), 0);
  EXPECT_EQ(Layout(pindar).fields.size(), 6u);
  Command("FTMODE station 0");
  EXPECT_EQ(pindar->GetRegisterName(5, name), 1);
  EXPECT_STREQ(name, "ADX");
  Collect paged = Layout(pindar);
  ASSERT_EQ(paged.fields.size(), 8u);
  EXPECT_EQ(paged.fields[6].name, "IP");
  EXPECT_EQ(paged.fields[6].width, 24);
  EXPECT_EQ(paged.fields[5].letters, "VHINZC");
  EXPECT_EQ(paged.fields[5].width, 6);

  uint32_t value = 0;
  pindar->SetRegister(2, 0x7F);
  EXPECT_EQ(pindar->SetRegister(7, 0x20), 1);
  pindar->GetRegister(2, &value);
  EXPECT_EQ(value, 0xE0u);
  pindar->SetRegister(2, 0x93);
  pindar->GetRegister(7, &value);
  EXPECT_EQ(value, 0x33u);
  EXPECT_EQ(pindar->GetRegister(8, &value), 0);
  EXPECT_EQ(pindar->SetRegister(8, 0), 0);

  CPU *sabik = Use("sabik");
  EXPECT_EQ(sabik->GetRegisterName(5, name), 1);
  EXPECT_STREQ(name, "Status");
  EXPECT_EQ(sabik->GetRegisterName(6, name), 0);
  EXPECT_EQ(sabik->GetRegisterIndex("HX"), 6);
  sabik->SetRegister(2, 0xE0);
  EXPECT_EQ(sabik->SetRegister(5, 0x1F), 1);
  sabik->GetRegister(2, &value);
  EXPECT_EQ(value, 0xFFu);
  Collect layout = Layout(sabik);
  ASSERT_EQ(layout.fields.size(), 6u);
  EXPECT_EQ(layout.fields[1].name, "X");
  EXPECT_EQ(layout.fields[1].width, 8);
  EXPECT_EQ(layout.fields[5].letters, "HINZC");
  EXPECT_EQ(layout.fields[5].value, 0x1Fu);
}

// The calls, and the software interrupt (SWI, 0x3F and 0x83), whose handler a step over runs as it runs a
// call; not its return (RTI, 0x0B and 0x80).
TEST_F(PluginTest, CallsAreRecognisedWithTheirLength) {
  struct Case {
    const char *cpu;
    std::vector<int> bytes;
    int next; // -1: not a call
  } cases[] = {
      {"corla", {0x4B, 0xE4}, 3},  {"corla", {0x4B, 0xE7}, 2},  {"corla", {0x15, 0xE2}, 4},
      {"corla", {0x4A, 0x00}, 4},  {"corla", {0x06, 0x00}, -1}, {"corla", {0x07, 0x10}, 2},
      {"corla", {0x15, 0x05}, 2},  {"corla", {0x15, 0xE0}, 3},  {"corla", {0x4B, 0xE2}, 5},
      {"corla", {0x4B, 0xE3}, 4},  {"corla", {0x16, 0x12}, 3},  {"corla", {0x17, 0x40}, 2},
      {"pindar", {0xFD}, 1},       {"pindar", {0xBC}, -1},      {"pindar", {0xCD}, 3},
      {"sabik", {0xED}, 2},        {"sabik", {0xAD}, 2},        {"sabik", {0xDD}, 3},
      {"corla", {0x3F, 0x00}, 1},  {"pindar", {0x83}, 1},       {"sabik", {0x83}, 1},
      {"corla", {0x0B, 0x00}, -1}, {"pindar", {0x80}, -1},
  };
  for (const Case &c : cases) {
    CPU *cpu = Use(c.cpu);
    std::string mem = "FTMEM 0x2000";
    for (int b : c.bytes)
      mem += ' ' + std::to_string(b);
    Command(mem);
    uint32_t next = 0;
    EXPECT_EQ(cpu->IsCall(0x2000, &next), c.next >= 0 ? 1 : 0) << c.cpu << " " << c.bytes[0];
    if (c.next >= 0) {
      EXPECT_EQ(next, 0x2000u + uint32_t(c.next)) << c.cpu << " " << c.bytes[0];
    }
  }
  Command("FTUNMAP 0x3000..0x3FFF");
  uint32_t next = 0;
  EXPECT_EQ(Use("corla")->IsCall(0x3000, &next), 0);
}

TEST_F(PluginTest, ExceptionNames) {
  struct Case {
    const char *cpu;
    int vector;
    const char *text; // null: not a vector
  } cases[] = {
      {"corla", 9, "Input Capture 2"},
      {"corla", 0, "reserved Vector (0)"},
      {"corla", 14, "Output Compare 4"},
      {"corla", 4, "SWI (software interrupt)"},
      {"corla", 22, "WAI (wait state)"},
      {"corla", 23, "reserved Vector (23)"},
      {"corla", -1, nullptr},
      {"corla", 32, nullptr},
      {"pindar", 1, "SWI (software interrupt)"},
      {"pindar", 3, "Timer Interrupt"},
      {"sabik", 5, "SPI_interrupt"},
      {"sabik", 31, "reserved Vector (31)"},
      {"sabik", 32, nullptr},
  };
  for (const Case &c : cases) {
    char text[64] = "untouched";
    EXPECT_EQ(Use(c.cpu)->GetExceptionName(c.vector, text), c.text ? 1 : 0) << c.vector;
    EXPECT_STREQ(text, c.text ? c.text : "untouched");
  }
}

TEST_F(PluginTest, DisassemblyThroughTheTargetAndThroughBytes) {
  CPU *corla = Use("corla");
  Command("FTMEM 0x1000 0x18 0x0B 0x05 0x12 0x34 0xA7 0x18 0x40 0xA7");
  uint32_t address = 0x1000;
  EXPECT_EQ(Dasm(corla, address, DASM_ADDR16), "1000 MOVB  #5,0x1234");
  EXPECT_EQ(address, 0x1005u);
  EXPECT_EQ(corla->Disassemble(&address, nullptr, 0, nullptr), 1);
  EXPECT_EQ(address, 0x1006u);
  EXPECT_EQ(Dasm(corla, address), "**** Illegal OpCode");
  EXPECT_EQ(address, 0x1008u);

  static std::vector<unsigned char> bytes;
  static size_t fetched;
  ByteFetch fetch = [] { return int(fetched < bytes.size() ? bytes[fetched++] : 0x55); };
  char text[128];
  bytes = {0x18, 0x40, 0x77};
  fetched = 0;
  EXPECT_EQ(corla->DisassembleBytes(0x10, text, fetch, 0, nullptr), 0);
  EXPECT_EQ(fetched, 2u);
  bytes = {0x9E, 0x6B, 0x04, 0xFE};
  fetched = 0;
  CPU *pindar = Use("pindar");
  EXPECT_EQ(pindar->DisassembleBytes(0x200, text, fetch, DASM_ABS, nullptr), 1);
  EXPECT_STREQ(text, "DBNZ   4,SP,*+2       /abs = 0202");
  EXPECT_EQ(fetched, 4u);
}

// ---- Call chains ----

// A two-procedure program: `inner` (the current stop) called by `outer`.
struct Program {
  std::deque<DescModule> modules;
  std::deque<DescProcedure> procedures;
  std::deque<DescLocation> locations;
  std::deque<std::vector<unsigned char>> codes;

  // The return information at the stack pointer (debug register `sp`) plus `offset`.
  DescLocation *AtStack(int sp, int offset) {
    codes.push_back({2, 0, 0, 0, uint8_t(sp), 4, 0, 0, 0, uint8_t(offset), 7, 0});
    locations.push_back(
        DescLocation{nullptr, 0, 0xFFFFFFFF, codes.back().data(), int32_t(codes.back().size())});
    return &locations.back();
  }
  DescProcedure *Procedure(DescModule *m, const char *name, uint32_t low, uint32_t high, DescLocation *back) {
    DescProcedure p{};
    p.name = name;
    p.low = low;
    p.high = high;
    p.returnAddress = back;
    procedures.push_back(p);
    DescProcedure **tail = &m->procedures;
    while (*tail)
      tail = &(*tail)->next;
    *tail = &procedures.back();
    return &procedures.back();
  }
  DescModule *Module(SymbolTable &table, uint32_t low, uint32_t high) {
    DescModule m{};
    m.name = "main.asm";
    m.directory = "";
    m.low = low;
    m.high = high;
    m.rangeKnown = 1;
    m.flags = MOD_READ;
    modules.push_back(m);
    table.modules = &modules.back();
    table.ModulesChanged();
    return &modules.back();
  }
};

std::vector<uint32_t> *visited;
int Visit(uint32_t pc, SymbolTable *, CallFrame *) {
  visited->push_back(pc);
  return 1;
}

TEST_F(PluginTest, CorlaFarAndNearFramesUnwind) {
  CPU *corla = Use("corla");
  Program program;
  // Code in page 5 stands at its paged addresses, as a frame's program counter carries them.
  DescModule *m = program.Module(table, 0x1000, 0x60000);
  DescProcedure *inner = program.Procedure(m, "inner", 0x1000, 0x1100, program.AtStack(15, 2));
  program.Procedure(m, "middle", 0x52000, 0x52100, program.AtStack(15, 0));
  program.Procedure(m, "outer", 0x58000, 0x58100, program.AtStack(15, 0));
  inner->callingConvention = C_VENDOR; // entered by CALL
  // inner: two bytes of locals, then page 0x05 and return 0x2010 (in middle); middle returns near to 0x8020.
  Command("FTMEM 0x0900 0 0 0x05 0x20 0x10 0x80 0x20");
  Command("FTUNMAP 0x0907..0x0FFF"); // outer's caller
  corla->SetRegister(9, 0x0900);
  corla->SetRegister(11, 0x07);
  corla->SetPC(0x1004);
  std::vector<uint32_t> pcs;
  visited = &pcs;
  EXPECT_EQ(corla->EnumCallChain(0x1004, &table, Visit), 1);
  EXPECT_EQ(pcs, (std::vector<uint32_t>{0x1004, 0x052010, 0x058020}));

  CallFrame *frame = corla->GetCallFrame(&table, 0x1004, 1);
  ASSERT_NE(frame, nullptr);
  uint32_t value = 0;
  EXPECT_EQ(frame->GetPC(target, &value), 1);
  EXPECT_EQ(value, 5u * 65536 + 0x2010);
  EXPECT_EQ(frame->GetRegister(target, 15, &value), 1);
  EXPECT_EQ(value, 0x0900u + 2 + 3); // three above the frame base
  EXPECT_EQ(frame->GetRegister(target, 6, &value), 1);
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(frame->GetRegister(target, 2, &value), 0);
  EXPECT_EQ(frame->GetRegister(target, 16, &value), 0);

  // Unmapped stack ends the chain; a pc in no procedure has no frame.
  EXPECT_EQ(corla->GetCallFrame(&table, 0x1004, 0), frame);
  EXPECT_EQ(corla->GetCallFrame(&table, 0x0004, 0), nullptr);
  Command("FTUNMAP 0x0905..0x0906");
  pcs.clear();
  EXPECT_EQ(corla->EnumCallChain(0x1004, &table, Visit), 1);
  EXPECT_EQ(pcs, (std::vector<uint32_t>{0x1004, 0x052010}));
  EXPECT_EQ(corla->GetCallFrame(&table, 0x1004, 2), nullptr);

  // While the target runs there is no chain to walk.
  ASSERT_EQ(target->Run(), 1);
  pcs.clear();
  EXPECT_EQ(corla->EnumCallChain(0x1004, &table, Visit), 1);
  EXPECT_TRUE(pcs.empty());
  target->Stop();
}

TEST_F(PluginTest, EightBitFramesUnwind) {
  Program program;
  DescModule *m = program.Module(table, 0x100, 0x1000);
  program.Procedure(m, "inner", 0x100, 0x180, program.AtStack(4, 3));
  program.Procedure(m, "outer", 0x200, 0x280, program.AtStack(4, 1));
  // Pindar: inner's return address at SP + 3 (0x0F3), then outer's at the stack pointer it unwinds to plus 1.
  CPU *pindar = Use("pindar");
  Command("FTMEM 0x00F3 0x02 0x10 0x05 0x00");
  pindar->SetRegister(4, 0x00F0);
  pindar->SetPC(0x120);
  std::vector<uint32_t> pcs;
  visited = &pcs;
  pindar->EnumCallChain(0x120, &table, Visit);
  EXPECT_EQ(pcs, (std::vector<uint32_t>{0x120, 0x210, 0x500})); // 0x500 lies in no procedure
  CallFrame *frame = pindar->GetCallFrame(&table, 0x120, 1);
  ASSERT_NE(frame, nullptr);
  uint32_t sp = 0;
  frame->GetRegister(target, 4, &sp);
  EXPECT_EQ(sp, 0x00F4u);

  // Sabik: the return address just above the stack pointer, whatever the base address says.
  CPU *sabik = Use("sabik");
  Command("FTMEM 0x00E1 0x02 0x20 0x05 0x00");
  sabik->SetRegister(4, 0x00E0);
  sabik->SetPC(0x120);
  pcs.clear();
  sabik->EnumCallChain(0x120, &table, Visit);
  EXPECT_EQ(pcs, (std::vector<uint32_t>{0x120, 0x220, 0x500}));
  frame = sabik->GetCallFrame(&table, 0x120, 1);
  ASSERT_NE(frame, nullptr);
  frame->GetRegister(target, 4, &sp);
  EXPECT_EQ(sp, 0x00E2u);
}

} // namespace

namespace {

// Code labels of assembler modules carry no return-address location: a routine that keeps nothing on the
// stack finds its return address at the stack pointer (Corla) or just above it (Pindar).
TEST_F(PluginTest, LabelsWithoutAReturnLocationUnwindFromTheStackPointer) {
  Program program;
  DescModule *m = program.Module(table, 0x1000, 0x3000);
  program.Procedure(m, "Delay", 0x1000, 0x1010, nullptr);
  program.Procedure(m, "main", 0x2000, 0x2020, nullptr);
  std::vector<uint32_t> pcs;
  visited = &pcs;

  // Corla: Delay called from main (return 0x2008), main from 0x3002, which lies in no procedure.
  CPU *corla = Use("corla");
  Command("FTMEM 0x08FB 0x20 0x08 0x30 0x02");
  corla->SetRegister(9, 0x08FB);
  corla->SetPC(0x1004);
  EXPECT_EQ(corla->EnumCallChain(0x1004, &table, Visit), 1);
  EXPECT_EQ(pcs, (std::vector<uint32_t>{0x1004, 0x2008, 0x3002}));
  CallFrame *frame = corla->GetCallFrame(&table, 0x1004, 1);
  ASSERT_NE(frame, nullptr);
  uint32_t value = 0;
  frame->GetPC(target, &value);
  EXPECT_EQ(value, 0x2008u);
  frame->GetRegister(target, 15, &value);
  EXPECT_EQ(value, 0x08FDu); // as after the RTS

  // Pindar: the stack pointer stands one below the return address.
  CPU *pindar = Use("pindar");
  Command("FTMEM 0x00FC 0x20 0x08 0x30 0x02");
  pindar->SetRegister(4, 0x00FB);
  pindar->SetPC(0x1004);
  pcs.clear();
  pindar->EnumCallChain(0x1004, &table, Visit);
  EXPECT_EQ(pcs, (std::vector<uint32_t>{0x1004, 0x2008, 0x3002}));
  frame = pindar->GetCallFrame(&table, 0x1004, 1);
  ASSERT_NE(frame, nullptr);
  frame->GetRegister(target, 4, &value);
  EXPECT_EQ(value, 0x00FDu);
}

// A call that ends its procedure returns to the first byte of what follows it (here no procedure at all): a
// caller's frame runs in the procedure that holds the call, the byte before the return address, so the walk
// goes on from there and the frame is found; its program counter stays the return address, where a step
// out stops.
TEST_F(PluginTest, ACallersFrameRunsWhereItsCallIs) {
  Program program;
  DescModule *m = program.Module(table, 0x1000, 0x3000);
  program.Procedure(m, "Delay", 0x1000, 0x1010, nullptr);
  program.Procedure(m, "Again", 0x2000, 0x2008, nullptr);
  program.Procedure(m, "Loop", 0x2800, 0x2810, nullptr);
  // Delay called by Again's last instruction (return 0x2008), Again by Loop's (return 0x2810), Loop from
  // 0x3002, which lies in no procedure.
  const struct {
    const char *cpu;
    const char *stack;
    int sp;
  } cases[] = {{"corla", "FTMEM 0x08FB 0x20 0x08 0x28 0x10 0x30 0x02", 0x08FB},
               {"pindar", "FTMEM 0x00FC 0x20 0x08 0x28 0x10 0x30 0x02", 0x00FB}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cpu);
    CPU *cpu = Use(c.cpu);
    Command(c.stack);
    cpu->SetRegister(c.cpu == std::string("corla") ? 9 : 4, uint32_t(c.sp));
    cpu->SetPC(0x1004);
    std::vector<uint32_t> pcs;
    visited = &pcs;
    cpu->EnumCallChain(0x1004, &table, Visit);
    EXPECT_EQ(pcs, (std::vector<uint32_t>{0x1004, 0x2008, 0x2810, 0x3002}));
    CallFrame *frame = cpu->GetCallFrame(&table, 0x1004, 1);
    ASSERT_NE(frame, nullptr);
    uint32_t pc = 0, code = 0;
    EXPECT_EQ(frame->GetPC(target, &pc), 1);
    EXPECT_EQ(frame->GetCodeAddress(target, &code), 1);
    EXPECT_EQ(pc, 0x2008u);
    EXPECT_EQ(code, 0x2007u);
    frame = cpu->GetCallFrame(&table, 0x1004, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetCodeAddress(target, &code), 1);
    EXPECT_EQ(code, 0x1004u);
    EXPECT_NE(cpu->GetCallFrame(&table, 0x1004, 2), nullptr);
    EXPECT_EQ(cpu->GetCallFrame(&table, 0x1004, 3), nullptr);
  }
}

// The Pindar's debug numbering is the one C compilers for the family write (A 0, H 1, X 2: the halves of HX,
// PC 14, SP 15, the condition codes 17; 3 and 4 still name PC and SP). A C procedure that gives a frame base
// (the stack pointer at its entry plus one) and no return-address location finds its return address there.
TEST_F(PluginTest, PindarFramesTakeTheCCompilersRegisterNumbers) {
  Program program;
  DescModule *m = program.Module(table, 0x100, 0x1000);
  auto frameBase = [&](std::vector<unsigned char> code) {
    program.codes.push_back(code);
    program.locations.push_back(DescLocation{nullptr, 0, 0xFFFFFFFF, program.codes.back().data(),
                                             int32_t(program.codes.back().size())});
    return &program.locations.back();
  };
  // square has pushed a byte: its return address is at SP + 2; main's just above its stack pointer.
  program.Procedure(m, "square", 0x100, 0x180, nullptr)->frameBase = frameBase({0x7F, 0x02});
  program.Procedure(m, "main", 0x200, 0x280, nullptr)->frameBase = frameBase({0x7F, 0x01});
  CPU *pindar = Use("pindar");
  Command("FTMEM 0x00F2 0x02 0x10 0x05 0x00");
  pindar->SetRegister(0, 0x5C);
  pindar->SetRegister(1, 0x12AB);
  pindar->SetRegister(2, 0x81);
  pindar->SetRegister(4, 0x00F0);
  pindar->SetPC(0x120);
  std::vector<uint32_t> pcs;
  visited = &pcs;
  pindar->EnumCallChain(0x120, &table, Visit);
  EXPECT_EQ(pcs, (std::vector<uint32_t>{0x120, 0x210, 0x500}));

  CallFrame *frame = pindar->GetCallFrame(&table, 0x120, 0);
  ASSERT_NE(frame, nullptr);
  const struct {
    int number;
    uint32_t value;
    const char *name;
  } registers[] = {{0, 0x5C, "A"},   {1, 0x12, "H"},   {2, 0xAB, "X"},   {14, 0x120, "PC"},
                   {15, 0xF0, "SP"}, {17, 0x81, "SR"}, {3, 0x120, "PC"}, {4, 0xF0, "SP"}};
  for (const auto &r : registers) {
    uint32_t value = 0;
    EXPECT_EQ(frame->GetRegister(target, r.number, &value), 1) << r.number;
    EXPECT_EQ(value, r.value) << r.number;
    char name[64] = "";
    EXPECT_EQ(pindar->GetDebugRegisterName(r.number, name), 1) << r.number;
    EXPECT_STREQ(name, r.name);
  }
  uint32_t value = 0;
  EXPECT_EQ(frame->GetRegister(target, 9, &value), 0);
  EXPECT_EQ(frame->SetRegister(target, 2, 0x34), 1);
  EXPECT_EQ(frame->SetRegister(target, 1, 0x56), 1);
  pindar->GetRegister(1, &value);
  EXPECT_EQ(value, 0x5634u);

  // The Sabik keeps its own numbering: 1 is its X.
  CPU *sabik = Use("sabik");
  sabik->SetRegister(1, 0x42);
  sabik->SetRegister(4, 0x00E0);
  sabik->SetPC(0x120);
  frame = sabik->GetCallFrame(&table, 0x120, 0);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetRegister(target, 1, &value), 1);
  EXPECT_EQ(value, 0x42u);
}

// The Pindar's C is sdcc's: each type that the plug-in names has the size and the kind of value (signed,
// unsigned, floating, boolean) that sdcc's debug information gives a variable of that type, as GNU readelf
// reads it. The Sabik and the Corla have no C.
TEST_F(PluginTest, ThePindarsCTypesAreSdccs) {
  std::string sdcc = testsupport::FindOnPath("sdcc"), readelf = testsupport::FindOnPath("readelf");
  if (sdcc.empty() || readelf.empty())
    GTEST_SKIP() << "sdcc or readelf is not installed";
  const char *types[] = {
      "char",         "signed char", "unsigned char", "short",     "unsigned short",     "int",
      "unsigned int", "long",        "unsigned long", "long long", "unsigned long long", "float",
      "double",       "_Bool",       "void *"};
  testsupport::TempDir dir{"ctypes"};
  std::string source;
  for (size_t k = 0; k < std::size(types); ++k)
    source += std::string(types[k]) + " v" + std::to_string(k) + ";\n";
  testsupport::WriteFile(dir / "t.c", source + "void main(void)\n{\n}\n");
  testsupport::RunOptions options;
  options.cwd = dir.path();
  auto compiled = testsupport::RunProgram(sdcc, {"-mhc08", "--debug", "--out-fmt-elf", "t.c"}, options);
  ASSERT_EQ(compiled.status, 0) << compiled.out << compiled.err;
  auto info = testsupport::RunProgram(readelf, {"--debug-dump=info", "t.elf"}, options);
  ASSERT_EQ(info.status, 0) << info.err;
  // Each entry's attributes by the offset of the entry.
  std::map<std::string, std::map<std::string, std::string>> entries;
  std::string at;
  std::istringstream lines(info.out);
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, m, std::regex(R"(^\s*<\d+><([0-9a-f]+)>: Abbrev Number: \d+ \((\w+)\))")))
      entries[at = m[1]]["tag"] = m[2];
    else if (std::regex_search(line, m, std::regex(R"(^\s*<[0-9a-f]+>\s+(DW_AT_\w+)\s*: (.*?)\s*$)")))
      entries[at][m[1]] = m[2];
  }
  CPU *pindar = Use("pindar");
  for (size_t k = 0; k < std::size(types); ++k) {
    const std::map<std::string, std::string> *type = nullptr;
    for (const auto &[offset, entry] : entries)
      if (entry.count("tag") && entry.at("tag") == "DW_TAG_variable" && entry.count("DW_AT_name") &&
          entry.at("DW_AT_name") == "v" + std::to_string(k) && entry.count("DW_AT_type"))
        type = &entries[std::regex_replace(entry.at("DW_AT_type"), std::regex(R"(<0x([0-9a-f]+)>)"), "$1")];
    ASSERT_NE(type, nullptr) << types[k];
    int32_t size = 0, encoding = -1;
    ASSERT_EQ(pindar->GetCType(types[k], &size, &encoding), 1) << types[k];
    EXPECT_EQ(std::to_string(size), type->count("DW_AT_byte_size") ? type->at("DW_AT_byte_size") : "")
        << types[k];
    // The kind of value: DW_ATE_boolean 2, float 4, signed 5 and signed_char 6, unsigned 7 and
    // unsigned_char 8; a pointer has none.
    std::string ate = type->count("DW_AT_encoding") ? type->at("DW_AT_encoding").substr(0, 1) : "";
    std::string kind = encoding == TE_BOOLEAN                                    ? "2"
                       : encoding == TE_FLOAT                                    ? "4"
                       : encoding == TE_SIGNED || encoding == TE_SIGNED_CHAR     ? "56"
                       : encoding == TE_UNSIGNED || encoding == TE_UNSIGNED_CHAR ? "78"
                                                                                 : "";
    EXPECT_TRUE(kind.empty() ? ate.empty() : !ate.empty() && kind.find(ate) != std::string::npos)
        << types[k] << ": sdcc's encoding " << ate;
  }
  for (const char *other : {"sabik", "corla"})
    EXPECT_EQ(Use(other)->GetCType("int", nullptr, nullptr), 0) << other;
}

} // namespace

namespace {

// A handler's frame lies on the registers that the processor stacked when it took the interrupt (the
// Corla's CCR, B, A, X, Y and the return address from the stack pointer up; the 8-bit families' CCR, A, X
// and the return address just above it): the chain goes on from the interrupted instruction, in the
// procedure that holds it, with the stack pointer as after the RTI and the stacked registers. A handler is
// a procedure that a vector of the table below the reset vector leads to, or one that C declares not
// callable (an interrupt function); the program's own SWI is the instruction before the return address when
// the handler is the SWI's, and the interrupted code then is that SWI. The reset vector's procedure is
// entered by no interrupt.
TEST_F(PluginTest, InterruptFramesUnwindToTheInterruptedInstruction) {
  struct Case {
    const char *what, *cpu;
    uint32_t vector; // the vector that leads to Handler (0: none; the handler is a C interrupt function)
    int before;      // the byte before the return address
    int kind;
    uint32_t code; // where the interrupted frame runs
  };
  const Case cases[] = {
      {"Corla IRQ", "corla", 0xFFF2, 0x3F, CallFrame::FRAME_INTERRUPTED, 0x2006},
      {"Corla SWI", "corla", 0xFFF6, 0x3F, CallFrame::FRAME_SOFTWARE_INTERRUPT, 0x2005},
      {"Corla SWI's handler, other code", "corla", 0xFFF6, 0xA7, CallFrame::FRAME_INTERRUPTED, 0x2006},
      {"Pindar IRQ", "pindar", 0xFFFA, 0x83, CallFrame::FRAME_INTERRUPTED, 0x2006},
      {"Pindar SWI", "pindar", 0xFFFC, 0x83, CallFrame::FRAME_SOFTWARE_INTERRUPT, 0x2005},
      {"Pindar timer at the table's start", "pindar", 0xFFC0, 0x9D, CallFrame::FRAME_INTERRUPTED, 0x2006},
      {"Pindar C interrupt function, SWI", "pindar", 0, 0x83, CallFrame::FRAME_SOFTWARE_INTERRUPT, 0x2005},
      {"Pindar C interrupt function", "pindar", 0, 0x9D, CallFrame::FRAME_INTERRUPTED, 0x2006},
      {"Sabik SWI", "sabik", 0xFFFC, 0x83, CallFrame::FRAME_SOFTWARE_INTERRUPT, 0x2005},
      {"Sabik timer", "sabik", 0xFFF8, 0x9D, CallFrame::FRAME_INTERRUPTED, 0x2006},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const bool corla = c.cpu == std::string("corla");
    Program program;
    DescModule *m = program.Module(table, 0x1000, 0x3000);
    DescProcedure *handler = program.Procedure(m, "Handler", 0x1000, 0x1010, nullptr);
    program.Procedure(m, "main", 0x2000, 0x2020, nullptr);
    program.Procedure(m, "Loop", 0x2800, 0x2820, nullptr);
    if (!c.vector) {
      // An sdcc interrupt function that has pushed H: its frame base, the stack pointer at its entry plus
      // one, is the stack pointer plus 2.
      handler->callingConvention = C_NOT_CALLABLE;
      program.codes.push_back({0x7F, 0x02});
      program.locations.push_back(DescLocation{nullptr, 0, 0xFFFFFFFF, program.codes.back().data(), 2});
      handler->frameBase = &program.locations.back();
    }
    CPU *cpu = Use(c.cpu);
    auto hex = [](uint32_t value) {
      char text[16];
      std::snprintf(text, sizeof text, "0x%X", value);
      return std::string(text);
    };
    std::string vectors = "FTMEM 0xFFC0";
    for (int i = 0; i < 62; ++i)
      vectors += " 0";
    Command(vectors + " 0x28 0x00"); // Loop is the reset entry
    if (c.vector)
      Command("FTMEM " + hex(c.vector) + " 0x10 0x00");
    Command("FTMEM 0x2005 " + hex(uint32_t(c.before)));
    uint32_t sp = 0;
    if (corla) {
      // CCR, B, A, X, Y, the return address 0x2006; main returns to 0x2810 in Loop, Loop to 0x3002.
      Command("FTMEM 0x08F0 0xC4 0x22 0x11 0x12 0x34 0x56 0x78 0x20 0x06 0x28 0x10 0x30 0x02");
      sp = 0x08F0;
      cpu->SetRegister(9, sp);
    } else {
      // Below the frame the byte of H that the C function pushed; then CCR, A, X, the return address.
      sp = c.vector ? 0x00F0 : 0x00EF;
      Command("FTMEM 0x00F0 0x01 0x64 0x11 0x22 0x20 0x06 0x28 0x10 0x30 0x02");
      cpu->SetRegister(4, sp);
    }
    cpu->SetPC(0x1004);
    std::vector<uint32_t> pcs;
    visited = &pcs;
    cpu->EnumCallChain(0x1004, &table, Visit);
    EXPECT_EQ(pcs, (std::vector<uint32_t>{0x1004, 0x2006, 0x2810, 0x3002}));

    CallFrame *frame = cpu->GetCallFrame(&table, 0x1004, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetFrameKind(), CallFrame::FRAME_CALLED);
    frame = cpu->GetCallFrame(&table, 0x1004, 1);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetFrameKind(), c.kind);
    uint32_t value = 0;
    EXPECT_EQ(frame->GetCodeAddress(target, &value), 1);
    EXPECT_EQ(value, c.code);
    EXPECT_EQ(frame->GetPC(target, &value), 1);
    EXPECT_EQ(value, 0x2006u);
    // The registers the processor stacked, by debug number; the stack pointer as after the RTI.
    const std::vector<std::pair<int, uint32_t>> stacked =
        corla ? std::vector<std::pair<int, uint32_t>>{{0, 0x11},   {1, 0x22},   {3, 0x1122},
                                                      {7, 0x1234}, {8, 0x5678}, {15, 0x08F9}}
        : c.cpu == std::string("pindar")
            ? std::vector<std::pair<int, uint32_t>>{{0, 0x11},
                                                    {2, 0x22},
                                                    {17, 0x64},
                                                    {15, 0x00F5},
                                                    {4, 0x00F5}}
            : std::vector<std::pair<int, uint32_t>>{{0, 0x11}, {1, 0x22}, {2, 0x64}, {4, 0x00F5}};
    for (const auto &[number, expected] : stacked) {
      EXPECT_EQ(frame->GetRegister(target, number, &value), 1) << number;
      EXPECT_EQ(value, expected) << number;
    }
    if (!corla) {
      EXPECT_EQ(frame->GetRegister(target, 1, &value), c.cpu == std::string("sabik") ? 1 : 0)
          << "the Pindar's H is not stacked";
    }
    // Loop's frame was left by a call again: nothing of it is known but its pc and stack pointer.
    frame = cpu->GetCallFrame(&table, 0x1004, 2);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetFrameKind(), CallFrame::FRAME_CALLED);
    EXPECT_EQ(frame->GetCodeAddress(target, &value), 1);
    EXPECT_EQ(value, 0x280Fu);
    EXPECT_EQ(frame->GetRegister(target, 0, &value), 0);
  }
}

} // namespace

namespace {

// An interrupt at a function's first instruction: the interrupted frame's code address is that instruction,
// which chooses the entries of the function's location lists (here they cover the function alone), so its
// return information is found and the chain goes on to its caller.
TEST_F(PluginTest, AFunctionInterruptedAtItsFirstInstructionFindsItsCaller) {
  const struct {
    const char *cpu;
    const char *stack;
    uint32_t sp;
  } cases[] = {
      // CCR, B, A, X, Y, the return address 0x2000; main's return address 0x2810; Loop's 0x3002.
      {"corla", "FTMEM 0x08F0 0xC4 0x22 0x11 0x12 0x34 0x56 0x78 0x20 0x00 0x28 0x10 0x30 0x02", 0x08F0},
      // CCR, A, X, the return address 0x2000; main's frame base SP + 1; Loop's return address above it.
      {"pindar", "FTMEM 0x00F1 0x64 0x11 0x22 0x20 0x00 0x28 0x10 0x30 0x02", 0x00F0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cpu);
    const bool corla = c.cpu == std::string("corla");
    Program program;
    DescModule *m = program.Module(table, 0x1000, 0x3000);
    program.Procedure(m, "Handler", 0x1000, 0x1010, nullptr);
    DescProcedure *main = program.Procedure(m, "main", 0x2000, 0x2020, nullptr);
    program.Procedure(m, "Loop", 0x2800, 0x2820, nullptr);
    if (corla) {
      // The return address at the stack pointer, said for main's own code only.
      main->returnAddress = program.AtStack(15, 0);
      main->returnAddress->low = 0x2000;
      main->returnAddress->high = 0x2020;
    } else {
      program.codes.push_back({0x7F, 0x01}); // DW_OP_breg15 1
      program.locations.push_back(DescLocation{nullptr, 0x2000, 0x2020, program.codes.back().data(), 2});
      main->frameBase = &program.locations.back();
    }
    CPU *cpu = Use(c.cpu);
    std::string vectors = "FTMEM 0xFFC0";
    for (int i = 0; i < 64; ++i)
      vectors += i == 50 ? " 0x10" : " 0"; // 0xFFF2: Handler
    Command(vectors);
    Command(c.stack);
    cpu->SetRegister(corla ? 9 : 4, c.sp);
    cpu->SetPC(0x1004);
    std::vector<uint32_t> pcs;
    visited = &pcs;
    cpu->EnumCallChain(0x1004, &table, Visit);
    EXPECT_EQ(pcs, (std::vector<uint32_t>{0x1004, 0x2000, 0x2810, 0x3002}));
    CallFrame *frame = cpu->GetCallFrame(&table, 0x1004, 1);
    ASSERT_NE(frame, nullptr);
    uint32_t code = 0;
    EXPECT_EQ(frame->GetCodeAddress(target, &code), 1);
    EXPECT_EQ(code, 0x2000u);
  }
}

} // namespace
