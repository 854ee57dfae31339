// The Corla core against the processor's definition: tables of single instructions by addressing mode and
// instruction class (registers, flags, memory and cycles before and after, worked out by hand), the
// exceptions and interrupt lines, the bus the core drives, the cycle counts against the disassembler's
// patterns, and programs assembled by acorla.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testsupport/testsupport.h"
#include "simulator/corla.h"

namespace {

using sim::Access;
using sim::Stop;
using namespace sim::corla;

// Condition-code bits.
constexpr uint32_t kC = 0x01, kV = 0x02, kZ = 0x04, kN = 0x08, kI = 0x10, kH = 0x20, kX = 0x40, kS = 0x80;

// 16 MB of memory (the page in bits 16 to 23), zero until written, with a log of the accesses.
class Memory final : public sim::Bus {
public:
  struct Event {
    uint32_t address;
    Access kind;
    bool write;
    uint8_t value;
    bool operator==(const Event &) const = default;
  };

  Memory() : bytes_(static_cast<uint8_t *>(std::calloc(kSize, 1))) {}

  uint8_t Read(uint32_t address, Access kind) override {
    EXPECT_LT(address, kSize);
    uint8_t v = bytes_.get()[address & (kSize - 1)];
    log.push_back({address, kind, false, v});
    if (onAccess)
      onAccess(address, false);
    return v;
  }
  void Write(uint32_t address, uint8_t value) override {
    EXPECT_LT(address, kSize);
    bytes_.get()[address & (kSize - 1)] = value;
    log.push_back({address, Access::Write, true, value});
    if (onAccess)
      onAccess(address, true);
  }

  uint8_t &operator[](uint32_t address) { return bytes_.get()[address & (kSize - 1)]; }
  void Put(uint32_t address, const std::vector<uint8_t> &data) {
    for (uint8_t b : data)
      (*this)[address++] = b;
  }
  void Put16(uint32_t address, uint16_t v) {
    Put(address, {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  }

  std::vector<Event> log;
  std::function<void(uint32_t, bool)> onAccess;

private:
  static constexpr uint32_t kSize = 1u << 24;
  struct Free {
    void operator()(uint8_t *p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> bytes_;
};

constexpr uint16_t kCodeAt = 0x1000;

struct Reg {
  int reg;
  uint32_t value;
};
struct Bytes {
  uint32_t at;
  std::vector<uint8_t> bytes;
};

// One instruction at kCodeAt: the registers and memory it starts from, the registers it must leave (every
// register not named keeps its value; PC defaults to the next instruction), every byte it writes, its
// cycles and how the step ends.
struct Case {
  const char *name;
  std::vector<uint8_t> code;
  std::vector<Reg> before;
  std::vector<Reg> after;
  int cycles;
  std::vector<Bytes> memory = {};
  std::vector<Bytes> written = {};
  Stop stop = Stop::None;
};

// The registers a case compares (D is A and B).
constexpr int kCompared[] = {A, B, X, Y, SP, PC, CCR, PPAGE};

std::map<int, uint32_t> Expand(const std::vector<Reg> &regs, std::map<int, uint32_t> into) {
  for (const Reg &r : regs) {
    if (r.reg == D) {
      into[A] = (r.value >> 8) & 0xFF;
      into[B] = r.value & 0xFF;
    } else {
      into[r.reg] = r.value;
    }
  }
  return into;
}

void RunCase(const Case &c) {
  SCOPED_TRACE(c.name);
  Memory memory;
  auto core = sim::MakeCorlaCore(memory);
  memory.Put(kCodeAt, c.code);
  for (const Bytes &b : c.memory)
    memory.Put(b.at, b.bytes);
  std::map<int, uint32_t> start =
      Expand(c.before, {{A, 0}, {B, 0}, {X, 0}, {Y, 0}, {SP, 0x2000}, {PC, kCodeAt}, {CCR, 0}, {PPAGE, 0}});
  for (auto [reg, value] : start)
    core->SetRegister(reg, value);
  core->SetCycles(0);
  std::map<int, uint32_t> expected = start;
  expected[PC] = kCodeAt + c.code.size();
  expected = Expand(c.after, expected);

  EXPECT_EQ(core->Step(), c.stop);
  for (int reg : kCompared)
    EXPECT_EQ(core->GetRegister(reg), expected[reg]) << core->RegisterName(reg);
  EXPECT_EQ(core->Cycles(), static_cast<uint64_t>(c.cycles));
  std::map<uint32_t, uint8_t> written;
  for (const Bytes &b : c.written)
    for (size_t i = 0; i < b.bytes.size(); ++i)
      written[b.at + i] = b.bytes[i];
  for (const Memory::Event &e : memory.log)
    if (e.write) {
      EXPECT_TRUE(written.count(e.address)) << "unexpected write at " << std::hex << e.address;
    }
  for (auto [at, value] : written)
    EXPECT_EQ(memory[at], value) << "at " << std::hex << at;
}

void RunCases(const std::vector<Case> &cases) {
  for (const Case &c : cases)
    RunCase(c);
}

// ---- Inherent, immediate, direct and extended forms ----

TEST(CorlaCore, ArithmeticAndLogicFlags) {
  RunCases({
      {"ADDA # half carry, overflow, carry", {0x8B, 0x8A}, {{A, 0x96}}, {{A, 0x20}, {CCR, kH | kV | kC}}, 1},
      {"ADDA # into the sign", {0x8B, 0x01}, {{A, 0x7F}}, {{A, 0x80}, {CCR, kH | kN | kV}}, 1},
      {"ADCA # takes C", {0x89, 0x0F}, {{A, 0x10}, {CCR, kC}}, {{A, 0x20}, {CCR, kH}}, 1},
      {"ADDB direct", {0xDB, 0x40}, {{B, 0xFF}}, {{B, 0x00}, {CCR, kH | kZ | kC}}, 3, {{0x40, {0x01}}}},
      {"SUBA # borrow", {0x80, 0x20}, {{A, 0x10}}, {{A, 0xF0}, {CCR, kN | kC}}, 1},
      {"SUBA # signed overflow", {0x80, 0x01}, {{A, 0x80}}, {{A, 0x7F}, {CCR, kV}}, 1},
      {"SBCA # takes the borrow", {0x82, 0x00}, {{A, 0x00}, {CCR, kC}}, {{A, 0xFF}, {CCR, kN | kC}}, 1},
      {"CMPA # equal", {0x81, 0x42}, {{A, 0x42}}, {{CCR, kZ}}, 1},
      {"CMPB direct below", {0xD1, 0x40}, {{B, 0x01}}, {{CCR, kN | kC}}, 3, {{0x40, {0x02}}}},
      {"ANDA # clears V, keeps C", {0x84, 0x8F}, {{A, 0xF0}, {CCR, kV | kC}}, {{A, 0x80}, {CCR, kN | kC}}, 1},
      {"ORAB extended", {0xFA, 0x12, 0x34}, {{B, 0x01}}, {{B, 0x81}, {CCR, kN}}, 3, {{0x1234, {0x80}}}},
      {"EORA # to zero", {0x88, 0x5A}, {{A, 0x5A}}, {{A, 0}, {CCR, kZ}}, 1},
      {"BITA # leaves A", {0x85, 0xF0}, {{A, 0x0F}}, {{CCR, kZ}}, 1},
      {"LDAA # zero", {0x86, 0x00}, {{A, 0x55}, {CCR, kN | kV}}, {{A, 0}, {CCR, kZ}}, 1},
      {"LDAB extended", {0xF6, 0x12, 0x34}, {}, {{B, 0x9C}, {CCR, kN}}, 3, {{0x1234, {0x9C}}}},
      {"LDD # negative", {0xCC, 0x80, 0x00}, {}, {{D, 0x8000}, {CCR, kN}}, 2},
      {"ADDD # to zero with carry", {0xC3, 0x00, 0x01}, {{D, 0xFFFF}}, {{D, 0}, {CCR, kZ | kC}}, 2},
      {"SUBD extended overflow",
       {0xB3, 0x12, 0x34},
       {{D, 0x8000}},
       {{D, 0x7FFF}, {CCR, kV}},
       3,
       {{0x1234, {0x00, 0x01}}}},
      {"CPD direct", {0x9C, 0x40}, {{D, 0x1234}}, {{CCR, kZ}}, 3, {{0x40, {0x12, 0x34}}}},
      {"CPX # below", {0x8E, 0x02, 0x00}, {{X, 0x0100}}, {{CCR, kN | kC}}, 2},
      {"CPY extended", {0xBD, 0x12, 0x34}, {{Y, 0x8000}}, {{CCR, kV}}, 3, {{0x1234, {0x00, 0x01}}}},
      {"CPS direct equal", {0x9F, 0x40}, {}, {{CCR, kZ}}, 3, {{0x40, {0x20, 0x00}}}},
      {"LDX extended", {0xFE, 0x12, 0x34}, {}, {{X, 0xABCD}, {CCR, kN}}, 3, {{0x1234, {0xAB, 0xCD}}}},
      {"LDY direct zero", {0xDD, 0x40}, {{Y, 5}, {CCR, kV}}, {{Y, 0}, {CCR, kZ}}, 3},
      {"LDS #", {0xCF, 0x30, 0x00}, {}, {{SP, 0x3000}}, 2},
      {"STAA direct", {0x5A, 0x50}, {{A, 0x80}}, {{CCR, kN}}, 2, {}, {{0x50, {0x80}}}},
      {"STD extended",
       {0x7C, 0x30, 0x00},
       {{D, 0x1234}, {CCR, kV}},
       {{CCR, 0}},
       3,
       {},
       {{0x3000, {0x12, 0x34}}}},
      {"STY direct zero", {0x5D, 0x60}, {}, {{CCR, kZ}}, 2, {}, {{0x60, {0x00, 0x00}}}},
      {"STS extended", {0x7F, 0x30, 0x00}, {}, {}, 3, {}, {{0x3000, {0x20, 0x00}}}},
      {"STX direct", {0x5E, 0x60}, {{X, 0xFEDC}}, {{CCR, kN}}, 2, {}, {{0x60, {0xFE, 0xDC}}}},
      {"MUL: C is bit 7 of the product", {0x12}, {{A, 0x0C}, {B, 0x0C}}, {{D, 0x0090}, {CCR, kC}}, 1},
      {"ABA half carry", {0x18, 0x06}, {{A, 0x08}, {B, 0x08}}, {{A, 0x10}, {CCR, kH}}, 2},
      {"SBA", {0x18, 0x16}, {{B, 0x01}}, {{A, 0xFF}, {CCR, kN | kC}}, 2},
      {"CBA", {0x18, 0x17}, {{A, 5}, {B, 5}}, {{CCR, kZ}}, 2},
      {"TAB clears V", {0x18, 0x0E}, {{A, 0x80}, {CCR, kV}}, {{B, 0x80}, {CCR, kN}}, 2},
      {"TBA", {0x18, 0x0F}, {{A, 0x33}}, {{A, 0}, {CCR, kZ}}, 2},
      {"DAA low digit", {0x18, 0x07}, {{A, 0x41}, {CCR, kH}}, {{A, 0x47}, {CCR, kH}}, 3},
      {"DAA both digits to 100", {0x18, 0x07}, {{A, 0x9A}}, {{A, 0x00}, {CCR, kZ | kC}}, 3},
      {"DAA after a carry", {0x18, 0x07}, {{A, 0x20}, {CCR, kC}}, {{A, 0x80}, {CCR, kN | kC}}, 3},
  });
}

TEST(CorlaCore, ReadModifyWriteShiftsAndInherent) {
  RunCases({
      {"CLRA", {0x87}, {{A, 0x55}, {CCR, kN | kV | kC}}, {{A, 0}, {CCR, kZ}}, 1},
      {"CLR extended writes without reading",
       {0x79, 0x12, 0x34},
       {{CCR, kN}},
       {{CCR, kZ}},
       3,
       {{0x1234, {0x55}}},
       {{0x1234, {0x00}}}},
      {"TSTA negative", {0x97}, {{A, 0x80}, {CCR, kV | kC}}, {{CCR, kN}}, 1},
      {"TST extended zero", {0xF7, 0x12, 0x34}, {{CCR, kC}}, {{CCR, kZ}}, 3},
      {"NEGA", {0x40}, {{A, 0x01}}, {{A, 0xFF}, {CCR, kN | kC}}, 1},
      {"NEGA of 0x80", {0x40}, {{A, 0x80}}, {{A, 0x80}, {CCR, kN | kV | kC}}, 1},
      {"NEGB of zero", {0x50}, {{CCR, kC}}, {{CCR, kZ}}, 1},
      {"COMA", {0x41}, {{A, 0x0F}}, {{A, 0xF0}, {CCR, kN | kC}}, 1},
      {"INCA into the sign keeps C", {0x42}, {{A, 0x7F}, {CCR, kC}}, {{A, 0x80}, {CCR, kN | kV | kC}}, 1},
      {"DECB out of the sign", {0x53}, {{B, 0x80}}, {{B, 0x7F}, {CCR, kV}}, 1},
      {"LSRA", {0x44}, {{A, 0x01}}, {{A, 0}, {CCR, kZ | kV | kC}}, 1},
      {"ROLA through C", {0x45}, {{A, 0x80}, {CCR, kC}}, {{A, 0x01}, {CCR, kV | kC}}, 1},
      {"RORB", {0x56}, {{B, 0x01}}, {{B, 0x00}, {CCR, kZ | kV | kC}}, 1},
      {"ASRA keeps the sign", {0x47}, {{A, 0x81}}, {{A, 0xC0}, {CCR, kN | kC}}, 1},
      {"ASLA", {0x48}, {{A, 0x40}}, {{A, 0x80}, {CCR, kN | kV}}, 1},
      {"ASLB", {0x58}, {{B, 0xC0}}, {{B, 0x80}, {CCR, kN | kC}}, 1},
      {"ASLD", {0x59}, {{D, 0x8001}}, {{D, 0x0002}, {CCR, kV | kC}}, 1},
      {"LSRD", {0x49}, {{D, 0x0003}}, {{D, 0x0001}, {CCR, kV | kC}}, 1},
      {"INC extended", {0x72, 0x12, 0x34}, {}, {{CCR, kZ}}, 4, {{0x1234, {0xFF}}}, {{0x1234, {0x00}}}},
      {"ROR extended",
       {0x76, 0x12, 0x34},
       {{CCR, kC}},
       {{CCR, kN | kV}},
       4,
       {{0x1234, {0x02}}},
       {{0x1234, {0x81}}}},
      {"INX to zero", {0x08}, {{X, 0xFFFF}, {CCR, kN | kC}}, {{X, 0}, {CCR, kN | kZ | kC}}, 1},
      {"DEX", {0x09}, {{X, 1}}, {{X, 0}, {CCR, kZ}}, 1},
      {"INY", {0x02}, {{Y, 0x7FFF}, {CCR, kZ}}, {{Y, 0x8000}, {CCR, 0}}, 1},
      {"DEY", {0x03}, {}, {{Y, 0xFFFF}}, 1},
      {"ANDCC clears X", {0x10, 0x00}, {{CCR, 0xFF}}, {{CCR, 0}}, 1},
      {"ORCC cannot set X", {0x14, 0xFF}, {}, {{CCR, 0xBF}}, 1},
      {"NOP", {0xA7}, {}, {}, 1},
  });
}

// ---- Indexed addressing: every form on LDAA, with X 0x3000, Y 0x4000, SP 0x2000 ----

TEST(CorlaCore, EveryIndexForm) {
  const std::vector<Reg> regs = {{X, 0x3000}, {Y, 0x4000}};
  auto with = [&](std::vector<Reg> more) {
    std::vector<Reg> r = regs;
    r.insert(r.end(), more.begin(), more.end());
    return r;
  };
  RunCases({
      {"5-bit +15,X", {0xA6, 0x0F}, regs, {{A, 0x11}}, 3, {{0x300F, {0x11}}}},
      {"5-bit -16,X", {0xA6, 0x10}, regs, {{A, 0x12}}, 3, {{0x2FF0, {0x12}}}},
      {"5-bit -1,Y", {0xA6, 0x5F}, regs, {{A, 0x13}}, 3, {{0x3FFF, {0x13}}}},
      {"5-bit 1,SP", {0xA6, 0x81}, regs, {{A, 0x14}}, 3, {{0x2001, {0x14}}}},
      {"9-bit 255,X", {0xA6, 0xE0, 0xFF}, regs, {{A, 0x21}}, 3, {{0x30FF, {0x21}}}},
      {"9-bit -256,X", {0xA6, 0xE1, 0x00}, regs, {{A, 0x22}}, 3, {{0x2F00, {0x22}}}},
      {"9-bit 16,Y", {0xA6, 0xE8, 0x10}, regs, {{A, 0x23}}, 3, {{0x4010, {0x23}}}},
      {"16-bit 0x1000,X", {0xA6, 0xE2, 0x10, 0x00}, regs, {{A, 0x31}}, 4, {{0x4000, {0x31}}}},
      {"16-bit wraps", {0xA6, 0xEA, 0xF0, 0x00}, regs, {{A, 0x32}}, 4, {{0x3000, {0x32}}}},
      {"A,X unsigned", {0xA6, 0xE4}, with({{A, 0x85}}), {{A, 0x41}}, 3, {{0x3085, {0x41}}}},
      {"B,Y unsigned", {0xA6, 0xED}, with({{B, 0x80}}), {{A, 0x42}}, 3, {{0x4080, {0x42}}}},
      {"D,SP", {0xA6, 0xF6}, with({{D, 0x0100}}), {{A, 0x43}}, 3, {{0x2100, {0x43}}}},
      {"[16,X]", {0xA6, 0xE3, 0x00, 0x10}, regs, {{A, 0x51}}, 6, {{0x3010, {0x50, 0x00}}, {0x5000, {0x51}}}},
      {"[D,Y]",
       {0xA6, 0xEF},
       with({{D, 0x0020}}),
       {{A, 0x52}},
       6,
       {{0x4020, {0x50, 0x10}}, {0x5010, {0x52}}}},
      {"1,+X", {0xA6, 0x20}, regs, {{A, 0x61}, {X, 0x3001}}, 3, {{0x3001, {0x61}}}},
      {"8,+X", {0xA6, 0x27}, regs, {{A, 0x62}, {X, 0x3008}}, 3, {{0x3008, {0x62}}}},
      {"1,-X", {0xA6, 0x2F}, regs, {{A, 0x63}, {X, 0x2FFF}}, 3, {{0x2FFF, {0x63}}}},
      {"8,-Y", {0xA6, 0x68}, regs, {{A, 0x64}, {Y, 0x3FF8}}, 3, {{0x3FF8, {0x64}}}},
      {"1,Y+", {0xA6, 0x70}, regs, {{A, 0x65}, {Y, 0x4001}}, 3, {{0x4000, {0x65}}}},
      {"8,SP+", {0xA6, 0xB7}, regs, {{A, 0x66}, {SP, 0x2008}}, 3, {{0x2000, {0x66}}}},
      {"8,X-", {0xA6, 0x38}, regs, {{A, 0x67}, {X, 0x2FF8}}, 3, {{0x3000, {0x67}}}},
      {"1,SP-", {0xA6, 0xBF}, regs, {{A, 0x68}, {SP, 0x1FFF}}, 3, {{0x2000, {0x68}}}},
      // PC-relative: the base is the address of the next instruction.
      {"5-bit 5,PC", {0xA6, 0xC5}, {}, {{A, 0x71}}, 3, {{0x1007, {0x71}}}},
      {"9-bit -16,PC", {0xA6, 0xF9, 0xF0}, {}, {{A, 0x72}}, 3, {{0x0FF3, {0x72}}}},
      {"16-bit 0x100,PC", {0xA6, 0xFA, 0x01, 0x00}, {}, {{A, 0x73}}, 4, {{0x1104, {0x73}}}},
      {"[16,PC]", {0xA6, 0xFB, 0x00, 0x10}, {}, {{A, 0x74}}, 6, {{0x1014, {0x50, 0x20}}, {0x5020, {0x74}}}},
      {"[D,PC]", {0xA6, 0xFF}, {{D, 0x0008}}, {{A, 0x75}}, 6, {{0x100A, {0x50, 0x30}}, {0x5030, {0x75}}}},
      {"B,PC", {0xA6, 0xFD}, {{B, 0x02}}, {{A, 0x76}}, 3, {{0x1004, {0x76}}}},
      // Other classes take the same forms with their own cycles.
      {"LDD [n16,X]",
       {0xEC, 0xE3, 0x00, 0x02},
       regs,
       {{D, 0xBEEF}, {CCR, kN}},
       6,
       {{0x3002, {0x50, 0x00}}, {0x5000, {0xBE, 0xEF}}}},
      {"STAA [D,X]",
       {0x6A, 0xE7},
       with({{D, 0x0004}}),
       {{CCR, kZ}},
       4,
       {{0x3004, {0x60, 0x00}}},
       {{0x6000, {0x00}}}},
      {"STD 9-bit,Y", {0x6C, 0xE8, 0x20}, regs, {{CCR, kZ}}, 3, {}, {{0x4020, {0x00, 0x00}}}},
      {"STX 16-bit,SP", {0x6E, 0xF2, 0x01, 0x00}, regs, {}, 3, {}, {{0x2100, {0x30, 0x00}}}},
      {"INC 9-bit,X", {0x62, 0xE0, 0x20}, regs, {{CCR, kN | kV}}, 4, {{0x3020, {0x7F}}}, {{0x3020, {0x80}}}},
      {"NEG [n16,Y]",
       {0x60, 0xEB, 0x00, 0x00},
       regs,
       {{CCR, kN | kC}},
       6,
       {{0x4000, {0x30, 0x00}}, {0x3000, {0x01}}},
       {{0x3000, {0xFF}}}},
      {"CLR [D,X]",
       {0x69, 0xE7},
       regs,
       {{CCR, kZ}},
       4,
       {{0x3000, {0x31, 0x00}}, {0x3100, {0x55}}},
       {{0x3100, {0x00}}}},
      {"CLR 16-bit,X", {0x69, 0xE2, 0x01, 0x00}, regs, {{CCR, kZ}}, 3, {}, {{0x3100, {0x00}}}},
      {"ASL 5-bit,SP", {0x68, 0x82}, regs, {{CCR, kZ | kV | kC}}, 3, {{0x2002, {0x80}}}, {{0x2002, {0x00}}}},
      {"ADDA [D,Y]",
       {0xAB, 0xEF},
       with({{D, 0x0102}}),
       {{A, 0x03}},
       6,
       {{0x4102, {0x50, 0x00}}, {0x5000, {0x02}}}},
  });
}

// ---- Branches, loops, subroutines ----

// Every branch condition, taken and not, short (3/1 cycles) and long (4/3).
TEST(CorlaCore, BranchesTakenAndNot) {
  struct Row {
    const char *name;
    uint32_t taken, notTaken; // a CCR for each outcome; a missing outcome is ~0
  } rows[16] = {
      {"BRA", 0, ~0u},      {"BRN", ~0u, 0},      {"BHI", 0, kC},       {"BLS", kZ, 0},
      {"BCC", kZ, kC},      {"BCS", kC, 0},       {"BNE", kC, kZ},      {"BEQ", kZ, kN},
      {"BVC", kN, kV},      {"BVS", kV, kC},      {"BPL", kZ, kN},      {"BMI", kN, kZ},
      {"BGE", kN | kV, kN}, {"BLT", kV, kN | kV}, {"BGT", kN | kV, kV}, {"BLE", kN, kN | kV},
  };
  for (int k = 0; k < 16; ++k) {
    const Row &r = rows[k];
    auto op = static_cast<uint8_t>(0x20 + k);
    std::vector<Case> cases;
    if (r.taken != ~0u) {
      cases.push_back({r.name, {op, 0xF0}, {{CCR, r.taken}}, {{PC, 0x0FF2}}, 3});
      cases.push_back({r.name, {0x18, op, 0x01, 0x00}, {{CCR, r.taken}}, {{PC, 0x1104}}, 4});
    }
    if (r.notTaken != ~0u) {
      cases.push_back({r.name, {op, 0xF0}, {{CCR, r.notTaken}}, {}, 1});
      cases.push_back({r.name, {0x18, op, 0x01, 0x00}, {{CCR, r.notTaken}}, {}, 3});
    }
    RunCases(cases);
  }
}

TEST(CorlaCore, LoopPrimitives) {
  RunCases({
      {"DBNE A taken", {0x04, 0x20, 0x10}, {{A, 2}}, {{A, 1}, {PC, 0x1013}}, 3},
      {"DBNE A falls through at zero", {0x04, 0x20, 0x10}, {{A, 1}}, {{A, 0}}, 3},
      {"DBNE B wraps in 8 bits", {0x04, 0x21, 0x10}, {}, {{B, 0xFF}, {PC, 0x1013}}, 3},
      {"DBEQ X backwards", {0x04, 0x15, 0xF0}, {{X, 1}}, {{X, 0}, {PC, 0x0FF3}}, 3},
      {"TBEQ B leaves B", {0x04, 0x41, 0x05}, {}, {{PC, 0x1008}}, 3},
      {"TBNE D", {0x04, 0x64, 0x05}, {{D, 0x0100}}, {{PC, 0x1008}}, 3},
      {"TBNE D zero", {0x04, 0x64, 0x05}, {}, {}, 3},
      {"IBEQ Y to zero", {0x04, 0x86, 0x05}, {{Y, 0xFFFF}}, {{Y, 0}, {PC, 0x1008}}, 3},
      {"IBEQ A wraps in 8 bits", {0x04, 0x80, 0x05}, {{A, 0xFF}, {B, 0x12}}, {{A, 0}, {PC, 0x1008}}, 3},
      {"IBNE SP", {0x04, 0xA7, 0x05}, {}, {{SP, 0x2001}, {PC, 0x1008}}, 3},
      {"loop flags untouched", {0x04, 0x34, 0x00}, {{D, 1}, {CCR, kN | kC}}, {{D, 0}}, 3},
      {"operation 6 is illegal", {0x04, 0xC0, 0x00}, {{A, 1}}, {{PC, kCodeAt}}, 0, {}, {}, Stop::Illegal},
      {"bit 3 is illegal", {0x04, 0x08, 0x00}, {{A, 1}}, {{PC, kCodeAt}}, 0, {}, {}, Stop::Illegal},
      {"counter code 2 is illegal", {0x04, 0x22, 0x00}, {}, {{PC, kCodeAt}}, 0, {}, {}, Stop::Illegal},
  });
}

TEST(CorlaCore, SubroutinesAndJumps) {
  RunCases({
      {"BSR", {0x07, 0x10}, {}, {{PC, 0x1012}, {SP, 0x1FFE}}, 4, {}, {{0x1FFE, {0x10, 0x02}}}},
      {"JSR extended", {0x16, 0x30, 0x00}, {}, {{PC, 0x3000}, {SP, 0x1FFE}}, 4, {}, {{0x1FFE, {0x10, 0x03}}}},
      {"JSR direct", {0x17, 0x40}, {}, {{PC, 0x0040}, {SP, 0x1FFE}}, 4, {}, {{0x1FFE, {0x10, 0x02}}}},
      {"JSR 5-bit",
       {0x15, 0x02},
       {{X, 0x3000}},
       {{PC, 0x3002}, {SP, 0x1FFE}},
       4,
       {},
       {{0x1FFE, {0x10, 0x02}}}},
      {"JSR 16-bit",
       {0x15, 0xE2, 0x01, 0x00},
       {{X, 0x3000}},
       {{PC, 0x3100}, {SP, 0x1FFE}},
       5,
       {},
       {{0x1FFE, {0x10, 0x04}}}},
      {"JSR [D,X]",
       {0x15, 0xE7},
       {{D, 0x0010}, {X, 0x3000}},
       {{PC, 0x4000}, {SP, 0x1FFE}},
       7,
       {{0x3010, {0x40, 0x00}}},
       {{0x1FFE, {0x10, 0x02}}}},
      {"JMP extended", {0x06, 0x40, 0x00}, {}, {{PC, 0x4000}}, 3},
      {"JMP 9-bit", {0x05, 0xE0, 0x10}, {{X, 0x3000}}, {{PC, 0x3010}}, 3},
      {"JMP 16-bit PC-relative", {0x05, 0xFA, 0x00, 0x10}, {}, {{PC, 0x1014}}, 4},
      {"JMP [n16,Y]", {0x05, 0xEB, 0x00, 0x02}, {{Y, 0x3000}}, {{PC, 0x1234}}, 6, {{0x3002, {0x12, 0x34}}}},
      {"RTS", {0x3D}, {{SP, 0x1FFE}}, {{PC, 0x1234}, {SP, 0x2000}}, 5, {{0x1FFE, {0x12, 0x34}}}},
  });
}

// ---- Stack, transfers and exchanges ----

TEST(CorlaCore, StackTransfersExchanges) {
  RunCases({
      {"PSHA", {0x36}, {{A, 0x12}}, {{SP, 0x1FFF}}, 2, {}, {{0x1FFF, {0x12}}}},
      {"PSHD: A below B", {0x3B}, {{D, 0x1234}}, {{SP, 0x1FFE}}, 2, {}, {{0x1FFE, {0x12, 0x34}}}},
      {"PSHX", {0x34}, {{X, 0xABCD}}, {{SP, 0x1FFE}}, 2, {}, {{0x1FFE, {0xAB, 0xCD}}}},
      {"PSHC", {0x39}, {{CCR, 0xC5}}, {{SP, 0x1FFF}}, 2, {}, {{0x1FFF, {0xC5}}}},
      {"PULB", {0x33}, {{SP, 0x1FFF}}, {{B, 0x77}, {SP, 0x2000}}, 3, {{0x1FFF, {0x77}}}},
      {"PULD", {0x3A}, {{SP, 0x1FFE}}, {{D, 0x5678}, {SP, 0x2000}}, 3, {{0x1FFE, {0x56, 0x78}}}},
      {"PULY", {0x31}, {{SP, 0x1FFE}}, {{Y, 0x9ABC}, {SP, 0x2000}}, 3, {{0x1FFE, {0x9A, 0xBC}}}},
      {"PULC cannot set X", {0x38}, {{SP, 0x1FFF}}, {{CCR, 0xBF}, {SP, 0x2000}}, 3, {{0x1FFF, {0xFF}}}},
      {"TFR D,X", {0xB7, 0x45}, {{D, 0x1234}}, {{X, 0x1234}}, 1},
      {"TFR X,A takes the low byte", {0xB7, 0x50}, {{X, 0x1234}}, {{A, 0x34}}, 1},
      {"SEX A,D", {0xB7, 0x04}, {{D, 0x8012}}, {{D, 0xFF80}}, 1},
      {"SEX B,Y positive", {0xB7, 0x16}, {{B, 0x7F}, {Y, 0xFFFF}}, {{Y, 0x007F}}, 1},
      {"SEX CCR,X", {0xB7, 0x25}, {{CCR, 0x80}}, {{X, 0xFF80}}, 1},
      {"TAP cannot set X", {0xB7, 0x02}, {{A, 0xFF}}, {{CCR, 0xBF}}, 1},
      {"TFR A,CCR clears X", {0xB7, 0x02}, {{CCR, 0xD0}}, {{CCR, 0}}, 1},
      {"TPA", {0xB7, 0x20}, {{CCR, 0x5A}}, {{A, 0x5A}}, 1},
      {"TSX", {0xB7, 0x75}, {}, {{X, 0x2000}}, 1},
      {"EXG D,X", {0xB7, 0xC5}, {{D, 0x1234}, {X, 0x5678}}, {{D, 0x5678}, {X, 0x1234}}, 1},
      {"EXG A,B", {0xB7, 0x81}, {{D, 0x1234}}, {{D, 0x3412}}, 1},
      {"EXG A,Y zero-extends", {0xB7, 0x86}, {{A, 0x92}, {Y, 0x3456}}, {{A, 0x56}, {Y, 0x0092}}, 1},
      {"EXG X,B zero-extends", {0xB7, 0xD1}, {{X, 0x1234}, {B, 0x86}}, {{B, 0x34}, {X, 0x0086}}, 1},
      {"transfer bit 3 is illegal", {0xB7, 0x08}, {}, {{PC, kCodeAt}}, 0, {}, {}, Stop::Illegal},
  });
}

// TEMP2 is the destination register 3 and TEMP3 the source register 3: two registers, not one.
TEST(CorlaCore, ScratchRegistersThroughTransfers) {
  Memory memory;
  auto core = sim::MakeCorlaCore(memory);
  // TFR D,TMP2; TFR TMP3,Y; EXG X,TMP2; EXG TMP3,SP
  memory.Put(kCodeAt, {0xB7, 0x43, 0xB7, 0x36, 0xB7, 0xD3, 0xB7, 0xB7});
  core->SetPc(kCodeAt);
  core->SetRegister(D, 0x1111);
  core->SetRegister(X, 0x2222);
  core->SetRegister(Y, 0x3333);
  core->SetRegister(SP, 0x4444);
  EXPECT_EQ(core->Run(2), Stop::None);
  EXPECT_EQ(core->GetRegister(Y), 0u); // TMP3 was never written
  EXPECT_EQ(core->Run(2), Stop::None);
  EXPECT_EQ(core->GetRegister(X), 0x1111u); // TMP2 held D
  EXPECT_EQ(core->GetRegister(SP), 0u);     // TMP3 still 0 ...
  EXPECT_EQ(core->Cycles(), 4u);
  memory.Put(kCodeAt + 8, {0xB7, 0x35}); // ... and now holds the old SP
  EXPECT_EQ(core->Step(), Stop::None);
  EXPECT_EQ(core->GetRegister(X), 0x4444u);
}

// ---- Moves ----

TEST(CorlaCore, MovesInAllSixForms) {
  const std::vector<Reg> regs = {{X, 0x3000}, {Y, 0x4000}};
  auto with = [&](std::vector<Reg> more) {
    std::vector<Reg> r = regs;
    r.insert(r.end(), more.begin(), more.end());
    return r;
  };
  RunCases({
      {"MOVB #,ext", {0x18, 0x0B, 0x55, 0x30, 0x00}, regs, {}, 4, {}, {{0x3000, {0x55}}}},
      {"MOVB #,3,X+", {0x18, 0x08, 0x32, 0xAA}, regs, {{X, 0x3003}}, 4, {}, {{0x3000, {0xAA}}}},
      {"MOVB ext,ext",
       {0x18, 0x0C, 0x40, 0x00, 0x30, 0x00},
       regs,
       {},
       6,
       {{0x4000, {0x77}}},
       {{0x3000, {0x77}}}},
      {"MOVB ext,1,Y", {0x18, 0x09, 0x41, 0x50, 0x00}, regs, {}, 5, {{0x5000, {0x66}}}, {{0x4001, {0x66}}}},
      {"MOVB A,X,ext",
       {0x18, 0x0D, 0xE4, 0x30, 0x00},
       with({{A, 2}}),
       {},
       5,
       {{0x3002, {0x99}}},
       {{0x3000, {0x99}}}},
      {"MOVB 1,X+,1,Y+",
       {0x18, 0x0A, 0x30, 0x70},
       regs,
       {{X, 0x3001}, {Y, 0x4001}},
       5,
       {{0x3000, {0x5A}}},
       {{0x4000, {0x5A}}}},
      {"MOVW #,ext", {0x18, 0x03, 0x12, 0x34, 0x30, 0x00}, regs, {}, 5, {}, {{0x3000, {0x12, 0x34}}}},
      {"MOVW #,-2,Y", {0x18, 0x00, 0x5E, 0x12, 0x34}, regs, {}, 4, {}, {{0x3FFE, {0x12, 0x34}}}},
      {"MOVW ext,ext",
       {0x18, 0x04, 0x40, 0x00, 0x30, 0x00},
       regs,
       {},
       6,
       {{0x4000, {0xAB, 0xCD}}},
       {{0x3000, {0xAB, 0xCD}}}},
      {"MOVW ext,1,-X",
       {0x18, 0x01, 0x2F, 0x40, 0x00},
       regs,
       {{X, 0x2FFF}},
       5,
       {{0x4000, {0xAB, 0xCD}}},
       {{0x2FFF, {0xAB, 0xCD}}}},
      {"MOVW D,SP,ext",
       {0x18, 0x05, 0xF6, 0x30, 0x00},
       with({{D, 0x0010}}),
       {},
       5,
       {{0x2010, {0x11, 0x22}}},
       {{0x3000, {0x11, 0x22}}}},
      {"MOVW 2,X+,2,X+ in order",
       {0x18, 0x02, 0x31, 0x31},
       regs,
       {{X, 0x3004}},
       5,
       {{0x3000, {0xBE, 0xEF}}},
       {{0x3002, {0xBE, 0xEF}}}},
      // The PC-relative operands of the moves count from the byte after their own postbyte.
      {"MOVB #,2,PC from the byte after the postbyte", {0x18, 0x08, 0xC2, 0x11}, {}, {}, 4, {}, {{0x1005, {0x11}}}},
      {"MOVB 4,PC,5,PC: each from the byte after its postbyte",
       {0x18, 0x0A, 0xC4, 0xC5},
       {},
       {},
       5,
       {{0x1007, {0x77}}},
       {{0x1009, {0x77}}}},
      {"MOVW ext,-3,PC", {0x18, 0x01, 0xDD, 0x30, 0x00}, {}, {}, 5, {{0x3000, {0x12, 0x34}}}, {{0x1000, {0x12, 0x34}}}},
      {"MOVW 0,PC,ext", {0x18, 0x05, 0xC0, 0x30, 0x00}, {}, {}, 5, {}, {{0x3000, {0x30, 0x00}}}},
      // Offset bytes and indirection are not part of the move forms.
      {"MOVB with a 9-bit source",
       {0x18, 0x0A, 0xE0, 0x10, 0x70},
       regs,
       {{PC, kCodeAt}},
       0,
       {},
       {},
       Stop::Illegal},
      {"MOVW # to [D,X]", {0x18, 0x00, 0xE7, 0x12, 0x34}, regs, {{PC, kCodeAt}}, 0, {}, {}, Stop::Illegal},
      {"MOVB with a 16-bit destination after a post-increment",
       {0x18, 0x0A, 0x30, 0xE2},
       regs,
       {{PC, kCodeAt}},
       0,
       {},
       {},
       Stop::Illegal},
  });
}

// ---- Multiply, divide, minimum and maximum, multiply and accumulate ----

TEST(CorlaCore, MultiplyAndDivide) {
  RunCases({
      {"EMUL", {0x13}, {{D, 0x1234}, {Y, 0x0010}}, {{Y, 0x0001}, {D, 0x2340}}, 3},
      {"EMUL N from bit 31", {0x13}, {{D, 0xFFFF}, {Y, 0xFFFF}}, {{Y, 0xFFFE}, {D, 0x0001}, {CCR, kN}}, 3},
      {"EMUL C from bit 15", {0x13}, {{D, 0x8000}, {Y, 1}}, {{Y, 0}, {D, 0x8000}, {CCR, kC}}, 3},
      {"EMULS", {0x18, 0x13}, {{D, 0xFFFF}, {Y, 2}}, {{Y, 0xFFFF}, {D, 0xFFFE}, {CCR, kN | kC}}, 3},
      {"EMULS zero", {0x18, 0x13}, {{Y, 0x1234}, {CCR, kC}}, {{Y, 0}, {CCR, kZ}}, 3},
      {"EDIV", {0x11}, {{Y, 1}, {X, 3}, {CCR, kV | kC}}, {{Y, 0x5555}, {D, 1}, {CCR, 0}}, 11},
      {"EDIV by zero", {0x11}, {{Y, 1}, {D, 2}}, {{CCR, kC}}, 11},
      {"EDIV overflow", {0x11}, {{Y, 1}, {X, 1}, {CCR, kC}}, {{CCR, kV}}, 11},
      {"EDIVS", {0x18, 0x14}, {{Y, 0xFFFF}, {D, 0xFFF6}, {X, 3}}, {{Y, 0xFFFD}, {D, 0xFFFF}, {CCR, kN}}, 12},
      {"EDIVS to -32768", {0x18, 0x14}, {{Y, 0xFFFF}, {X, 2}}, {{Y, 0x8000}, {D, 0}, {CCR, kN}}, 12},
      {"EDIVS overflow", {0x18, 0x14}, {{Y, 1}, {X, 1}}, {{CCR, kV}}, 12},
      {"EDIVS by zero", {0x18, 0x14}, {{Y, 1}}, {{CCR, kC}}, 12},
      {"IDIV", {0x18, 0x10}, {{D, 100}, {X, 7}}, {{X, 14}, {D, 2}}, 12},
      {"IDIV by zero", {0x18, 0x10}, {{D, 5}, {CCR, kN}}, {{X, 0xFFFF}, {CCR, kN | kC}}, 12},
      {"IDIV to zero", {0x18, 0x10}, {{D, 3}, {X, 7}}, {{X, 0}, {CCR, kZ}}, 12},
      {"IDIVS", {0x18, 0x15}, {{D, 0xFFF9}, {X, 2}}, {{X, 0xFFFD}, {D, 0xFFFF}, {CCR, kN}}, 12},
      {"IDIVS overflow", {0x18, 0x15}, {{D, 0x8000}, {X, 0xFFFF}}, {{CCR, kV}}, 12},
      {"IDIVS by zero", {0x18, 0x15}, {{D, 0x8000}}, {{CCR, kC}}, 12},
      {"FDIV", {0x18, 0x11}, {{D, 1}, {X, 2}, {CCR, kN}}, {{X, 0x8000}, {D, 0}, {CCR, kN}}, 12},
      {"FDIV with a remainder", {0x18, 0x11}, {{D, 0x4000}, {X, 0xC000}}, {{X, 0x5555}, {D, 0x4000}}, 12},
      {"FDIV overflow", {0x18, 0x11}, {{D, 2}, {X, 2}}, {{X, 0xFFFF}, {CCR, kV}}, 12},
      {"FDIV by zero", {0x18, 0x11}, {}, {{X, 0xFFFF}, {CCR, kV | kC}}, 12},
  });
}

TEST(CorlaCore, MinimumMaximumAndMultiplyAccumulate) {
  const std::vector<Reg> regs = {{X, 0x3000}, {Y, 0x3002}};
  auto with = [&](std::vector<Reg> more) {
    std::vector<Reg> r = regs;
    r.insert(r.end(), more.begin(), more.end());
    return r;
  };
  RunCases({
      {"MAXA", {0x18, 0x18, 0x00}, with({{A, 0x10}}), {{A, 0x20}, {CCR, kN | kC}}, 4, {{0x3000, {0x20}}}},
      {"MINA", {0x18, 0x19, 0x00}, with({{A, 0x10}}), {{CCR, kN | kC}}, 4, {{0x3000, {0x20}}}},
      {"MAXM", {0x18, 0x1C, 0x00}, with({{A, 0x30}}), {}, 4, {{0x3000, {0x20}}}, {{0x3000, {0x30}}}},
      {"MINM 9-bit",
       {0x18, 0x1D, 0xE0, 0x10},
       with({{A, 0x30}}),
       {},
       5,
       {{0x3010, {0x20}}},
       {{0x3010, {0x20}}}},
      {"EMAXD",
       {0x18, 0x1A, 0x00},
       with({{D, 0x1000}}),
       {{D, 0x2000}, {CCR, kN | kC}},
       4,
       {{0x3000, {0x20, 0x00}}}},
      {"EMIND [n16,X]",
       {0x18, 0x1B, 0xE3, 0x00, 0x00},
       with({{D, 0x0020}}),
       {{D, 0x0010}},
       7,
       {{0x3000, {0x31, 0x00}}, {0x3100, {0x00, 0x10}}}},
      {"EMAXM is unsigned",
       {0x18, 0x1E, 0x00},
       with({{D, 0x8000}}),
       {{CCR, kV}},
       4,
       {{0x3000, {0x7F, 0xFF}}},
       {{0x3000, {0x80, 0x00}}}},
      {"EMINM 16-bit",
       {0x18, 0x1F, 0xE2, 0x01, 0x00},
       with({{D, 1}}),
       {{CCR, kC}},
       6,
       {{0x3100, {0xFF, 0xFF}}},
       {{0x3100, {0x00, 0x01}}}},
      {"EMACS",
       {0x18, 0x12, 0x30, 0x10},
       regs,
       {{CCR, kN}},
       13,
       {{0x3000, {0xFF, 0xFE, 0x00, 0x03}}, {0x3010, {0x00, 0x00, 0x00, 0x05}}},
       {{0x3010, {0xFF, 0xFF, 0xFF, 0xFF}}}},
      {"EMACS overflow and the carry out of bit 15",
       {0x18, 0x12, 0x30, 0x10},
       regs,
       {{CCR, kN | kV | kC}},
       13,
       {{0x3000, {0x00, 0x01, 0x00, 0x01}}, {0x3010, {0x7F, 0xFF, 0xFF, 0xFF}}},
       {{0x3010, {0x80, 0x00, 0x00, 0x00}}}},
  });
}

// ---- Table lookup and the fuzzy instructions ----

TEST(CorlaCore, TableLookup) {
  const std::vector<Reg> x = {{X, 0x3000}};
  RunCases({
      {"TBL halfway", {0x18, 0x3D, 0x00}, {{X, 0x3000}, {B, 0x80}}, {{A, 0x20}}, 8, {{0x3000, {0x10, 0x30}}}},
      {"TBL falling, C asks to round up",
       {0x18, 0x3D, 0x00},
       {{X, 0x3000}, {B, 0x01}},
       {{A, 0x2F}, {CCR, kC}},
       8,
       {{0x3000, {0x30, 0x10}}}},
      {"TBL 2,X+", {0x18, 0x3D, 0x31}, {{X, 0x3000}}, {{A, 0x10}, {X, 0x3002}}, 8, {{0x3000, {0x10, 0x30}}}},
      {"ETBL",
       {0x18, 0x3F, 0x00},
       {{X, 0x3000}, {B, 0x40}},
       {{D, 0x1400}},
       10,
       {{0x3000, {0x10, 0x00, 0x20, 0x00}}}},
      {"ETBL negative",
       {0x18, 0x3F, 0x00},
       {{X, 0x3000}, {B, 0x80}},
       {{D, 0x8800}, {CCR, kN}},
       10,
       {{0x3000, {0x80, 0x00, 0x90, 0x00}}}},
      {"TBL with a 9-bit offset", {0x18, 0x3D, 0xE0, 0x10}, x, {{PC, kCodeAt}}, 0, {}, {}, Stop::Illegal},
      {"ETBL [D,X]", {0x18, 0x3F, 0xE7}, x, {{PC, kCodeAt}}, 0, {}, {}, Stop::Illegal},
  });
}

TEST(CorlaCore, FuzzyMembershipRulesAndAverage) {
  const std::vector<Reg> ptrs = {{X, 0x3000}, {Y, 0x3100}};
  auto with = [&](std::vector<Reg> more) {
    std::vector<Reg> r = ptrs;
    r.insert(r.end(), more.begin(), more.end());
    return r;
  };
  const std::vector<Reg> moved = {{X, 0x3004}, {Y, 0x3101}};
  RunCases({
      {"MEM on the rising side",
       {0x01},
       with({{A, 0x30}}),
       moved,
       5,
       {{0x3000, {0x20, 0x60, 0x04, 0x08}}},
       {{0x3100, {0x40}}}},
      {"MEM below point 1",
       {0x01},
       with({{A, 0x10}}),
       moved,
       5,
       {{0x3000, {0x20, 0x60, 0x04, 0x08}}},
       {{0x3100, {0x00}}}},
      {"MEM at point 2",
       {0x01},
       with({{A, 0x60}}),
       moved,
       5,
       {{0x3000, {0x20, 0x60, 0x04, 0x08}}},
       {{0x3100, {0x00}}}},
      {"MEM vertical first side",
       {0x01},
       with({{A, 0x5F}}),
       moved,
       5,
       {{0x3000, {0x20, 0x60, 0x00, 0x01}}},
       {{0x3100, {0x01}}}},
      {"MEM saturates",
       {0x01},
       with({{A, 0x80}}),
       moved,
       5,
       {{0x3000, {0x00, 0xFF, 0x10, 0x10}}},
       {{0x3100, {0xFF}}}},
      // Two rules: out = max(min(in0, in1), min(in0)).
      {"REV",
       {0x18, 0x3A},
       with({{A, 0xFF}}),
       {{X, 0x3009}, {A, 0x80}, {CCR, kV}},
       3 + 8 * 3 + 1,
       {{0x3000, {0x00, 0x01, 0xFE, 0x02, 0xFE, 0x00, 0xFE, 0x02, 0xFF}}, {0x3100, {0x80, 0x40, 0x10}}},
       {{0x3102, {0x80}}}},
      {"REV leaves a stronger consequent",
       {0x18, 0x3A},
       with({{A, 0xFF}}),
       {{X, 0x3004}, {A, 0x10}, {CCR, kV}},
       3 + 3 * 3 + 1,
       {{0x3000, {0x00, 0xFE, 0x02, 0xFF}}, {0x3100, {0x10, 0x00, 0x50}}}},
      {"REVW",
       {0x18, 0x3B},
       {{X, 0x3000}, {Y, 0x3200}, {A, 0xFF}},
       {{X, 0x300A}, {A, 0x40}, {CCR, kV}},
       3 + 4 * 3 + 1,
       {{0x3000, {0x31, 0x00, 0x31, 0x01, 0xFF, 0xFE, 0x31, 0x02, 0xFF, 0xFF}}, {0x3100, {0x80, 0x40, 0x10}}},
       {{0x3102, {0x40}}}},
      {"REVW weighted",
       {0x18, 0x3B},
       {{X, 0x3000}, {Y, 0x3200}, {A, 0xFF}, {CCR, kC}},
       {{X, 0x300A}, {Y, 0x3201}, {A, 0x20}, {CCR, kV | kC}},
       3 + 4 * 3 + 2 + 1,
       {{0x3000, {0x31, 0x00, 0x31, 0x01, 0xFF, 0xFE, 0x31, 0x02, 0xFF, 0xFF}},
        {0x3100, {0x80, 0x40, 0x10}},
        {0x3200, {0x80}}},
       {{0x3102, {0x20}}}},
      {"WAV",
       {0x18, 0x3C},
       with({{B, 3}}),
       {{Y, 0}, {D, 0x008C}, {X, 6}, {CCR, kZ}},
       2 + 3 * 7 + 1,
       {{0x3000, {10, 20, 30}}, {0x3100, {1, 2, 3}}}},
      {"WAV of nothing", {0x18, 0x3C}, with({}), {{Y, 0}, {X, 0}, {CCR, kZ}}, 3},
      {"wavr goes on from stacked sums",
       {0x3C},
       with({{B, 1}, {SP, 0x1FFA}}),
       {{Y, 0}, {D, 0x0078}, {X, 7}, {SP, 0x2000}, {CCR, kZ}},
       3 + 7 + 1,
       {{0x1FFA, {0x00, 0x05, 0x00, 0x00, 0x00, 0x64}}, {0x3000, {10}}, {0x3100, {2}}}},
  });
}

// REV over a list that never ends gives the step back after a large slice, as an interrupt would.
TEST(CorlaCore, EndlessRuleListDoesNotHoldTheCore) {
  Memory memory;
  auto core = sim::MakeCorlaCore(memory);
  memory.Put(kCodeAt, {0x18, 0x3A});
  for (uint32_t a = 0; a < 0x10000; ++a)
    if (memory[a] == 0)
      memory[a] = 0x01; // no 0xFF anywhere
  memory.Put(kCodeAt, {0x18, 0x3A});
  core->SetPc(kCodeAt);
  EXPECT_EQ(core->Step(), Stop::None);
  EXPECT_EQ(core->Pc(), kCodeAt);
  EXPECT_EQ(core->Step(), Stop::None);
  EXPECT_EQ(core->Pc(), kCodeAt);
}

// ---- Bit instructions and load-effective-address ----

TEST(CorlaCore, BitInstructions) {
  const std::vector<Reg> x = {{X, 0x3000}};
  RunCases({
      {"BSET direct", {0x4C, 0x40, 0x81}, {}, {{CCR, kN}}, 4, {{0x40, {0x02}}}, {{0x40, {0x83}}}},
      {"BCLR extended",
       {0x1D, 0x30, 0x00, 0x0F},
       {{CCR, kV}},
       {{CCR, kZ}},
       4,
       {{0x3000, {0x0F}}},
       {{0x3000, {0x00}}}},
      {"BSET 16-bit", {0x0C, 0xE2, 0x01, 0x00, 0x01}, x, {}, 6, {}, {{0x3100, {0x01}}}},
      {"BCLR 9-bit", {0x0D, 0xE0, 0x10, 0x80}, x, {}, 4, {{0x3010, {0xFF}}}, {{0x3010, {0x7F}}}},
      {"BSET 2,PC: the base follows the mask",
       {0x0C, 0xC2, 0x01},
       {},
       {},
       4,
       {{0x1005, {0x10}}},
       {{0x1005, {0x11}}}},
      {"BRSET direct taken", {0x4E, 0x40, 0x03, 0x10}, {}, {{PC, 0x1014}}, 4, {{0x40, {0x07}}}},
      {"BRSET direct not taken", {0x4E, 0x40, 0x03, 0x10}, {}, {}, 4, {{0x40, {0x05}}}},
      {"BRCLR extended taken backwards",
       {0x1F, 0x30, 0x00, 0x80, 0xF0},
       {{CCR, 0x0F}},
       {{PC, 0x0FF5}},
       5,
       {{0x3000, {0x7F}}}},
      {"BRCLR 16-bit not taken", {0x0F, 0xE2, 0x00, 0x10, 0x01, 0x05}, x, {}, 6, {{0x3010, {0x01}}}},
      {"BRSET 9-bit taken", {0x0E, 0xE0, 0x10, 0x01, 0x05}, x, {{PC, 0x100A}}, 5, {{0x3010, {0x81}}}},
      {"BSET [D,X]", {0x0C, 0xE7, 0x01}, x, {{PC, kCodeAt}}, 0, {}, {}, Stop::Illegal},
      {"BRCLR [n16,X]", {0x0F, 0xE3, 0x00, 0x00, 0x01, 0x00}, x, {{PC, kCodeAt}}, 0, {}, {}, Stop::Illegal},
  });
}

TEST(CorlaCore, LoadEffectiveAddress) {
  const std::vector<Reg> regs = {{X, 0x3000}, {Y, 0x4000}, {CCR, kN | kZ}};
  auto with = [&](std::vector<Reg> more) {
    std::vector<Reg> r = regs;
    r.insert(r.end(), more.begin(), more.end());
    return r;
  };
  RunCases({
      {"LEAX 5,Y", {0x1A, 0x45}, regs, {{X, 0x4005}}, 2},
      {"LEAY -1,Y", {0x19, 0x5F}, regs, {{Y, 0x3FFF}}, 2},
      {"LEAS 9-bit", {0x1B, 0xF0, 0x20}, regs, {{SP, 0x2020}}, 2},
      {"LEAX 16-bit", {0x1A, 0xE2, 0x10, 0x00}, regs, {{X, 0x4000}}, 2},
      {"ABX", {0x1A, 0xE5}, with({{B, 0xFF}}), {{X, 0x30FF}}, 2},
      {"DES", {0x1B, 0x9F}, regs, {{SP, 0x1FFF}}, 2},
      {"INS", {0x1B, 0x81}, regs, {{SP, 0x2001}}, 2},
      {"LEAX [D,X]", {0x1A, 0xE7}, regs, {{PC, kCodeAt}}, 0, {}, {}, Stop::Illegal},
      {"LEAY [n16,Y]", {0x19, 0xEB, 0x00, 0x00}, regs, {{PC, kCodeAt}}, 0, {}, {}, Stop::Illegal},
  });
}

// ---- CALL and RTC through the page window ----

TEST(CorlaCore, CallAndReturnWithThePage) {
  RunCases({
      {"CALL extended",
       {0x4A, 0x90, 0x00, 0x05},
       {{PPAGE, 1}},
       {{PC, 0x9000}, {PPAGE, 5}, {SP, 0x1FFD}},
       7,
       {},
       {{0x1FFD, {0x01, 0x10, 0x04}}}},
      {"CALL 5-bit",
       {0x4B, 0x05, 0x03},
       {{X, 0x8000}},
       {{PC, 0x8005}, {PPAGE, 3}, {SP, 0x1FFD}},
       7,
       {},
       {{0x1FFD, {0x00, 0x10, 0x03}}}},
      {"CALL 16-bit",
       {0x4B, 0xE2, 0x00, 0x10, 0x02},
       {{X, 0x8000}},
       {{PC, 0x8010}, {PPAGE, 2}, {SP, 0x1FFD}},
       8,
       {},
       {{0x1FFD, {0x00, 0x10, 0x05}}}},
      {"CALL [D,X] takes address and page from memory",
       {0x4B, 0xE7},
       {{X, 0x3000}},
       {{PC, 0x8000}, {PPAGE, 7}, {SP, 0x1FFD}},
       10,
       {{0x3000, {0x80, 0x00, 0x07}}},
       {{0x1FFD, {0x00, 0x10, 0x02}}}},
      {"CALL [n16,Y]",
       {0x4B, 0xEB, 0x00, 0x04},
       {{Y, 0x3000}},
       {{PC, 0xA000}, {PPAGE, 9}, {SP, 0x1FFD}},
       10,
       {{0x3004, {0xA0, 0x00, 0x09}}},
       {{0x1FFD, {0x00, 0x10, 0x04}}}},
      {"CALL 0,PC: the base follows the page",
       {0x4B, 0xC0, 0x04},
       {},
       {{PC, 0x1003}, {PPAGE, 4}, {SP, 0x1FFD}},
       7,
       {},
       {{0x1FFD, {0x00, 0x10, 0x03}}}},
      {"RTC",
       {0x0A},
       {{SP, 0x1FFD}, {PPAGE, 9}},
       {{PC, 0x1234}, {PPAGE, 6}, {SP, 0x2000}},
       7,
       {{0x1FFD, {0x06, 0x12, 0x34}}}},
  });
}

// Inside the window every access carries PPAGE; outside it none does. The page register's own address
// reaches the bus and sets or answers the core's PPAGE.
TEST(CorlaCore, PageWindowOnTheBus) {
  Memory memory;
  auto core = sim::MakeCorlaCore(memory);
  // 1000: CALL $9000,5   1004: MOVB #$04,$0030   1009: LDAA $9000   100C: LDAA $0030   100F: LDAB $C000
  memory.Put(kCodeAt, {0x4A, 0x90, 0x00, 0x05, 0x18, 0x0B, 0x04, 0x00, 0x30, 0xB6, 0x90, 0x00, 0xB6, 0x00,
                       0x30, 0xF6, 0xC0, 0x00});
  memory.Put(0x059000, {0x0A}); // RTC under page 5
  memory[0x049000] = 0x44;
  memory[0x009000] = 0x99;
  memory[0x00C000] = 0xCC;
  core->SetPc(kCodeAt);
  core->SetRegister(SP, 0x2000);
  ASSERT_EQ(core->Run(2), Stop::None);
  EXPECT_EQ(core->Pc(), 0x1004u);
  EXPECT_EQ(core->GetRegister(PPAGE), 0u);
  bool fetched = false;
  for (const Memory::Event &e : memory.log)
    fetched |= e.address == 0x059000 && e.kind == Access::Opcode;
  EXPECT_TRUE(fetched) << "RTC fetched under page 5";

  ASSERT_EQ(core->Step(), Stop::None); // MOVB #4,$30
  EXPECT_EQ(core->GetRegister(PPAGE), 4u);
  EXPECT_EQ(memory.log.back(), (Memory::Event{0x0030, Access::Write, true, 0x04}));
  memory[0x0030] = 0x77; // the owner's memory there does not matter to the core
  ASSERT_EQ(core->Run(3), Stop::None);
  EXPECT_EQ(core->GetRegister(A), 0x04u);
  EXPECT_EQ(core->GetRegister(B), 0xCCu); // 0xC000 lies outside the window
  EXPECT_TRUE(std::find(memory.log.begin(), memory.log.end(),
                        Memory::Event{0x049000, Access::Read, false, 0x44}) != memory.log.end());

  // A paged pc sets the page inside the window only.
  core->SetPc(0x38123);
  EXPECT_EQ(core->Pc(), 0x8123u);
  EXPECT_EQ(core->GetRegister(PPAGE), 3u);
  core->SetPc(0x51234);
  EXPECT_EQ(core->Pc(), 0x1234u);
  EXPECT_EQ(core->GetRegister(PPAGE), 3u);
}

// ---- Exceptions, interrupt lines, WAI and STOP ----

// The frame from the stack pointer up: CCR, B, A, X, Y, the return address.
TEST(CorlaCore, SwiTrapAndRtiFrames) {
  const std::vector<Reg> regs = {{A, 0x12}, {B, 0x34}, {X, 0x5678}, {Y, 0x9ABC}, {CCR, 0x0F}};
  const std::vector<Bytes> vectors = {{0xFFF6, {0x40, 0x00}}, {0xFFF8, {0x50, 0x00}}};
  auto frame = [](uint8_t low) {
    return std::vector<Bytes>{{0x1FF7, {0x0F, 0x34, 0x12, 0x56, 0x78, 0x9A, 0xBC, 0x10, low}}};
  };
  RunCases({
      {"SWI", {0x3F}, regs, {{PC, 0x4000}, {SP, 0x1FF7}, {CCR, 0x1F}}, 9, vectors, frame(0x01)},
      {"trap 0x30", {0x18, 0x30}, regs, {{PC, 0x5000}, {SP, 0x1FF7}, {CCR, 0x1F}}, 10, vectors, frame(0x02)},
      {"trap 0x39", {0x18, 0x39}, regs, {{PC, 0x5000}, {SP, 0x1FF7}, {CCR, 0x1F}}, 10, vectors, frame(0x02)},
      {"trap 0x40", {0x18, 0x40}, regs, {{PC, 0x5000}, {SP, 0x1FF7}, {CCR, 0x1F}}, 10, vectors, frame(0x02)},
      {"trap 0xFF", {0x18, 0xFF}, regs, {{PC, 0x5000}, {SP, 0x1FF7}, {CCR, 0x1F}}, 10, vectors, frame(0x02)},
      {"RTI restores all, but cannot set X",
       {0x0B},
       {{SP, 0x1FF7}, {CCR, kI}},
       {{A, 0x12}, {B, 0x34}, {X, 0x5678}, {Y, 0x9ABC}, {PC, 0x1234}, {SP, 0x2000}, {CCR, 0x0F}},
       8,
       {{0x1FF7, {0x4F, 0x34, 0x12, 0x56, 0x78, 0x9A, 0xBC, 0x12, 0x34}}}},
  });
}

class CorlaLines : public ::testing::Test {
protected:
  void SetUp() override {
    memory.Put16(kResetVector, kCodeAt);
    memory.Put16(kIrqVector, 0x4000);
    memory.Put16(kXirqVector, 0x4100);
    memory.Put16(0xFFE0, 0x4200);
    memory.Put(kCodeAt, std::vector<uint8_t>(16, 0xA7)); // NOPs
    memory.Put(0x4000, std::vector<uint8_t>(16, 0xA7));
    memory.Put(0x4100, std::vector<uint8_t>(16, 0xA7));
    core->Reset();
    core->SetRegister(SP, 0x2000);
  }
  // After an entry: the vector's handler, a frame of nine bytes returning to `ret`, the masks set.
  void ExpectEntered(uint16_t handler, uint16_t ret, uint32_t masks) {
    EXPECT_EQ(core->Pc(), handler);
    EXPECT_EQ(core->GetRegister(SP), 0x1FF7u);
    EXPECT_EQ(memory[0x1FFE] << 8 | memory[0x1FFF], ret);
    EXPECT_EQ(core->GetRegister(CCR) & masks, masks);
  }
  Memory memory;
  std::unique_ptr<sim::Core> core = sim::MakeCorlaCore(memory);
};

TEST_F(CorlaLines, ResetReadsTheVector) {
  core->SetCycles(77);
  memory.log.clear();
  core->Reset();
  EXPECT_EQ(core->Pc(), kCodeAt);
  EXPECT_EQ(core->GetRegister(CCR), kS | kX | kI);
  EXPECT_EQ(core->Cycles(), 0u);
  EXPECT_EQ(memory.log, (std::vector<Memory::Event>{{0xFFFE, Access::Read, false, 0x10},
                                                    {0xFFFF, Access::Read, false, 0x00}}));
}

TEST_F(CorlaLines, MaskableRequestWaitsForTheIMask) {
  core->SetInterrupt(kIrqVector, true);
  ASSERT_EQ(core->Step(), Stop::None); // I set after reset: the NOP runs
  EXPECT_EQ(core->Pc(), kCodeAt + 1u);
  core->SetRegister(CCR, 0);
  core->SetCycles(0);
  ASSERT_EQ(core->Step(), Stop::None);
  ExpectEntered(0x4000, kCodeAt + 1, kI);
  EXPECT_EQ(core->GetRegister(CCR) & kX, 0u);
  EXPECT_EQ(core->Cycles(), 9u);
  ASSERT_EQ(core->Step(), Stop::None); // still raised, but masked now
  EXPECT_EQ(core->Pc(), 0x4001u);
}

TEST_F(CorlaLines, PrioritiesAndTheNonMaskableLine) {
  core->SetInterrupt(0xFFE0, true);
  core->SetInterrupt(kIrqVector, true);
  core->SetInterrupt(kSwiVector, true); // not a line: ignored
  core->SetRegister(CCR, 0);
  ASSERT_EQ(core->Step(), Stop::None);
  EXPECT_EQ(core->Pc(), 0x4000u); // the higher vector first
  core->SetInterrupt(kIrqVector, false);
  core->SetRegister(CCR, 0);
  ASSERT_EQ(core->Step(), Stop::None);
  EXPECT_EQ(core->Pc(), 0x4200u);
  core->SetInterrupt(0xFFE0, false);

  // XIRQ passes the I mask once X is clear, and sets both masks.
  core->SetRegister(SP, 0x2000);
  core->SetRegister(CCR, kI);
  core->SetInterrupt(kXirqVector, true);
  ASSERT_EQ(core->Step(), Stop::None);
  ExpectEntered(0x4100, 0x4200, kI | kX);
  core->SetRegister(CCR, kX);
  ASSERT_EQ(core->Step(), Stop::None);
  EXPECT_EQ(core->Pc(), 0x4101u);
}

// RTI into a request its restored masks admit enters the handler again from the frame still on the stack.
TEST_F(CorlaLines, RtiIntoAPendingRequest) {
  memory.Put(0x4000, {0x0B});                                                 // RTI
  memory.Put(0x1FF7, {0x00, 0x34, 0x12, 0x56, 0x78, 0x9A, 0xBC, 0x10, 0x05}); // I clear in the frame
  core->SetRegister(SP, 0x1FF7);
  core->SetPc(0x4000);
  core->SetInterrupt(kIrqVector, true);
  core->SetCycles(0);
  ASSERT_EQ(core->Step(), Stop::None);
  ExpectEntered(0x4000, 0x1005, kI);
  EXPECT_EQ(core->Cycles(), 10u);
  EXPECT_EQ(core->GetRegister(A), 0x12u);
}

TEST_F(CorlaLines, WaitForAnInterrupt) {
  memory.Put(kCodeAt, {0x3E}); // WAI
  core->SetRegister(CCR, 0);
  core->SetRegister(A, 0x12);
  core->SetCycles(0);
  ASSERT_EQ(core->Step(), Stop::Waiting);
  EXPECT_EQ(core->Cycles(), 7u);
  EXPECT_EQ(core->GetRegister(SP), 0x1FF7u); // stacked already
  EXPECT_EQ(memory[0x1FF9], 0x12);
  EXPECT_EQ(core->Step(), Stop::Waiting);
  EXPECT_EQ(core->Run(100), Stop::Waiting);
  EXPECT_EQ(core->Cycles(), 7u);
  core->SetRegister(CCR, kI);
  core->SetInterrupt(kIrqVector, true); // masked: goes on waiting
  EXPECT_EQ(core->Step(), Stop::Waiting);
  core->SetRegister(CCR, 0);
  ASSERT_EQ(core->Step(), Stop::None);
  ExpectEntered(0x4000, kCodeAt + 1, kI);
  EXPECT_EQ(core->Cycles(), 7u + 5u);
}

TEST_F(CorlaLines, StopAndItsWayOut) {
  memory.Put(kCodeAt, {0x18, 0x3E, 0x18, 0x3E, 0x18, 0x3E});
  core->SetCycles(0);
  ASSERT_EQ(core->Step(), Stop::None); // S set after reset: no operation
  EXPECT_EQ(core->Cycles(), 2u);
  core->SetRegister(CCR, kX | kI);
  ASSERT_EQ(core->Step(), Stop::Stopped);
  EXPECT_EQ(core->Cycles(), 10u);
  EXPECT_EQ(core->GetRegister(SP), 0x1FF7u);
  core->SetInterrupt(kIrqVector, true); // masked by I
  EXPECT_EQ(core->Step(), Stop::Stopped);
  core->SetInterrupt(kXirqVector, true); // masked by X: the program goes on after STOP
  ASSERT_EQ(core->Step(), Stop::None);
  EXPECT_EQ(core->Pc(), kCodeAt + 4u);
  EXPECT_EQ(core->GetRegister(SP), 0x2000u);
  EXPECT_EQ(core->Cycles(), 12u);
  core->SetInterrupt(kXirqVector, false);
  core->SetInterrupt(kIrqVector, false);
  core->SetRegister(CCR, kX);
  ASSERT_EQ(core->Step(), Stop::Stopped);
  core->SetInterrupt(kIrqVector, true);
  ASSERT_EQ(core->Step(), Stop::None); // the request, unmasked, is taken
  ExpectEntered(0x4000, kCodeAt + 6, kI);
  EXPECT_EQ(core->Cycles(), 12u + 8u + 6u);
}

// ---- How a step or a run ends ----

TEST_F(CorlaLines, BackgroundIllegalAndTheRunBudget) {
  memory.Put(kCodeAt + 3, {0x00}); // BGND after three NOPs
  core->SetCycles(0);
  EXPECT_EQ(core->Run(2), Stop::None);
  EXPECT_EQ(core->Pc(), kCodeAt + 2u);
  EXPECT_EQ(core->Run(100), Stop::Background);
  EXPECT_EQ(core->Pc(), kCodeAt + 3u);
  EXPECT_EQ(core->Step(), Stop::Background);
  EXPECT_EQ(core->Cycles(), 3u);
  memory.Put(kCodeAt + 3, {0x04, 0xE0, 0x00}); // a loop primitive of operation 7
  EXPECT_EQ(core->Step(), Stop::Illegal);
  EXPECT_EQ(core->Pc(), kCodeAt + 3u);
  EXPECT_EQ(core->Cycles(), 3u);
}

TEST_F(CorlaLines, StopRequests) {
  memory.Put(kCodeAt, {0x5A, 0x50}); // STAA $50, then NOPs
  memory.onAccess = [&](uint32_t address, bool write) {
    if (write && address == 0x50)
      core->RequestStop(); // a watchpoint during the instruction
  };
  EXPECT_EQ(core->Run(10), Stop::Requested);
  EXPECT_EQ(core->Pc(), kCodeAt + 2u); // the instruction completed
  EXPECT_EQ(core->Run(1), Stop::None);
  core->RequestStop(); // between runs: nothing executes
  EXPECT_EQ(core->Run(10), Stop::Requested);
  EXPECT_EQ(core->Pc(), kCodeAt + 3u);
  EXPECT_EQ(core->Step(), Stop::None);
}

// The accesses of an instruction, in the order the processor makes them, with their kinds.
TEST(CorlaCore, BusAccessesInOrder) {
  using E = Memory::Event;
  constexpr auto O = Access::Opcode, P = Access::Program, R = Access::Read, W = Access::Write;
  struct {
    const char *name;
    std::vector<uint8_t> code;
    std::vector<Reg> regs;
    std::vector<E> log;
  } cases[] = {
      {"LDAA [2,X]",
       {0xA6, 0xE3, 0x00, 0x02},
       {{X, 0x3000}},
       {{0x1000, O, false, 0xA6},
        {0x1001, P, false, 0xE3},
        {0x1002, P, false, 0x00},
        {0x1003, P, false, 0x02},
        {0x3002, R, false, 0x50},
        {0x3003, R, false, 0x00},
        {0x5000, R, false, 0x42}}},
      {"INC $3002",
       {0x72, 0x30, 0x02},
       {},
       {{0x1000, O, false, 0x72},
        {0x1001, P, false, 0x30},
        {0x1002, P, false, 0x02},
        {0x3002, R, false, 0x50},
        {0x3002, W, true, 0x51}}},
      {"PSHD",
       {0x3B},
       {{D, 0x1234}},
       {{0x1000, O, false, 0x3B}, {0x1FFE, W, true, 0x12}, {0x1FFF, W, true, 0x34}}},
      {"ABA", {0x18, 0x06}, {}, {{0x1000, O, false, 0x18}, {0x1001, P, false, 0x06}}},
      {"LDAB $9000 under page 3",
       {0xF6, 0x90, 0x00},
       {{PPAGE, 3}},
       {{0x1000, O, false, 0xF6},
        {0x1001, P, false, 0x90},
        {0x1002, P, false, 0x00},
        {0x039000, R, false, 0x00}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Memory memory;
    auto core = sim::MakeCorlaCore(memory);
    memory.Put(kCodeAt, c.code);
    memory.Put(0x3002, {0x50, 0x00});
    memory[0x5000] = 0x42;
    core->SetPc(kCodeAt);
    core->SetRegister(SP, 0x2000);
    for (const Reg &r : c.regs)
      core->SetRegister(r.reg, r.value);
    ASSERT_EQ(core->Step(), Stop::None);
    EXPECT_EQ(memory.log, c.log);
  }
  // Code inside the window is fetched under the page.
  Memory memory;
  auto core = sim::MakeCorlaCore(memory);
  memory[0x028000] = 0xA7;
  core->SetPc(0x28000);
  ASSERT_EQ(core->Step(), Stop::None);
  EXPECT_EQ(memory.log, (std::vector<E>{{0x028000, O, false, 0xA7}}));
}

// ---- Programs assembled by acorla ----

// The S1 records of an S-record file into memory; the page window's records under `page`.
bool LoadSRecords(const std::string &text, Memory &memory, uint8_t page) {
  std::istringstream in(text);
  int records = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("S1", 0) != 0)
      continue;
    auto byte = [&](size_t i) {
      return static_cast<uint8_t>(std::stoul(line.substr(2 + 2 * i, 2), nullptr, 16));
    };
    int count = byte(0);
    uint16_t address = static_cast<uint16_t>(byte(1) << 8 | byte(2));
    for (int i = 3; i < count; ++i, ++address) {
      bool paged = address >= kWindowStart && address <= kWindowEnd;
      memory[paged ? uint32_t{page} << 16 | address : address] = byte(i);
    }
    ++records;
  }
  return records > 0;
}

// CRC-16 over a buffer, a recursive Fibonacci, a sum in a routine of page 3 reached by CALL, a division:
// the results the program stores must be the ones worked out here.
TEST(CorlaProgram, AssembledByAcorlaRunsToItsResults) {
  std::vector<uint8_t> buffer;
  for (int i = 0; i < 64; ++i)
    buffer.push_back(static_cast<uint8_t>(i * 37 + 11));
  std::vector<uint16_t> table;
  for (int i = 0; i < 16; ++i)
    table.push_back(static_cast<uint16_t>(1000 + i * 123));

  std::string source =
      R"(; CRC-16 (polynomial 0x1021, start 0xFFFF), Fibonacci by recursion, a paged sum, a division
        ORG $1000
start:  LDS #$2000
        LDX #buf
        MOVB #64,count
        LDD #$FFFF
crcbyte: EORA 1,X+
        LDY #8
crcbit: ASLD
        BCC nopoly
        EORA #$10
        EORB #$21
nopoly: DBNE Y,crcbit
        DEC count
        BNE crcbyte
        STD crc
        LDD #15
        BSR fib
        STD fibres
        CALL sum16,3
        STD sum
        LDX #16
        IDIV
        STX avg
        BGND
; fib(n) for n in D, answered in D
fib:    CPD #2
        BLO fibend
        PSHD
        SUBD #1
        BSR fib
        PULX
        PSHD
        TFR X,D
        SUBD #2
        BSR fib
        ADDD 0,SP
        LEAS 2,SP
fibend: RTS
        ORG $1100
count:  DS.B 1
crc:    DS.W 1
fibres: DS.W 1
sum:    DS.W 1
avg:    DS.W 1
buf:
)";
  for (uint8_t b : buffer)
    source += "        DC.B " + std::to_string(b) + "\n";
  source += "        ORG $8000\nsum16:  CLRA\n        CLRB\n        LDX #table\n        LDY #16\n"
            "sumnext: ADDD 2,X+\n        DBNE Y,sumnext\n        RTC\ntable:\n";
  for (uint16_t w : table)
    source += "        DC.W " + std::to_string(w) + "\n";

  testsupport::TempDir dir("corlaprog");
  testsupport::WriteFile(dir / "prog.asm", source);
  testsupport::RunOptions options;
  options.cwd = dir.path();
  auto run = testsupport::RunProgram(testsupport::BinPath("acorla"), {"prog.asm"}, options);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  Memory memory;
  ASSERT_TRUE(LoadSRecords(testsupport::ReadFile(dir / "prog.SX"), memory, 3));

  uint16_t crc = 0xFFFF;
  for (uint8_t b : buffer) {
    crc ^= static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i)
      crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
  }
  uint16_t fib[16] = {0, 1};
  for (int i = 2; i < 16; ++i)
    fib[i] = static_cast<uint16_t>(fib[i - 1] + fib[i - 2]);
  uint16_t sum = 0;
  for (uint16_t w : table)
    sum = static_cast<uint16_t>(sum + w);

  auto core = sim::MakeCorlaCore(memory);
  core->SetPc(kCodeAt);
  ASSERT_EQ(core->Run(1000000), Stop::Background);
  auto word = [&](uint32_t at) { return static_cast<uint16_t>(memory[at] << 8 | memory[at + 1]); };
  EXPECT_EQ(word(0x1101), crc);
  EXPECT_EQ(word(0x1103), fib[15]);
  EXPECT_EQ(word(0x1105), sum);
  EXPECT_EQ(word(0x1107), sum / 16);
  EXPECT_EQ(core->GetRegister(SP), 0x2000u);
  EXPECT_EQ(core->GetRegister(PPAGE), 0u);
  EXPECT_EQ(memory[core->Pc()], 0x00); // stopped on its BGND
}

// A program that waits for five interrupts: the handler counts and acknowledges through a register the
// test's bus watches (dropping the line). Cycles: LDS # 2, CLR ext 3, CLI 1; per round WAI 7, wake 5,
// INC ext 4, MOVB #,ext 4, RTI 8, LDAA ext 3, CMPA # 1, BNE 3 (1 the last time); SEI 1; BGND none.
TEST(CorlaProgram, InterruptsWakeAWaitingProgram) {
  const std::string source = R"(
        ORG $1000
start:  LDS #$2000
        CLR ticks
        CLI
wait:   WAI
        LDAA ticks
        CMPA #5
        BNE wait
        SEI
        BGND
isr:    INC ticks
        MOVB #1,$0200
        RTI
ticks:  DS.B 1
        ORG $FFF2
        DC.W isr
        ORG $FFFE
        DC.W start
)";
  testsupport::TempDir dir("corlairq");
  testsupport::WriteFile(dir / "irq.asm", source);
  testsupport::RunOptions options;
  options.cwd = dir.path();
  auto run = testsupport::RunProgram(testsupport::BinPath("acorla"), {"irq.asm"}, options);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  Memory memory;
  ASSERT_TRUE(LoadSRecords(testsupport::ReadFile(dir / "irq.SX"), memory, 0));
  auto core = sim::MakeCorlaCore(memory);
  memory.onAccess = [&](uint32_t address, bool write) {
    if (write && address == 0x0200)
      core->SetInterrupt(kIrqVector, false);
  };
  core->Reset();
  int raised = 0;
  Stop stop;
  while ((stop = core->Run(1000)) == Stop::Waiting && raised < 10) {
    core->SetInterrupt(kIrqVector, true);
    ++raised;
  }
  EXPECT_EQ(stop, Stop::Background);
  EXPECT_EQ(raised, 5);
  EXPECT_EQ(core->Cycles(), 2u + 3u + 1u + 4u * 35u + 33u + 1u);
  EXPECT_EQ(core->GetRegister(SP), 0x2000u);
}

} // namespace
