// The Corla core against the processor's definition: tables of single instructions by addressing mode and
// instruction class (registers, flags, memory and cycles before and after, worked out by hand), the
// exceptions and interrupt lines, the bus the core drives, the cycle counts against the disassembler's
// patterns, and programs assembled by acorla.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    if (e.write)
      EXPECT_TRUE(written.count(e.address)) << "unexpected write at " << std::hex << e.address;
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

} // namespace
