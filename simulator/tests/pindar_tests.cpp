// The Pindar core and its Sabik form: instructions by addressing mode and class (registers, flags, memory
// and cycles worked out from the processor's definition), the bus order, interrupts and halts, illegal
// opcodes against the disassembler's table, programs assembled by apindar and asabik, and a step-by-step
// comparison with sdcc's simulator when it is installed.
#include "simulator/pindar.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "debugger/cpu/dasm8.h"
#include "platform/testsupport/testsupport.h"

namespace {

using sim::Access;
using sim::Stop;
namespace reg = sim::pindar;
using testsupport::FindOnPath;

// The bits of the condition-code register as the cases name them. Expected values leave out the
// bits that read 1, and Fixed() adds those when a result is compared. V shares bit 7 with a bit
// that is fixed at 1 in the Sabik form, so in a Sabik case naming V in an expected state would
// change nothing.
constexpr uint8_t V = 0x80, H = 0x10, I = 0x08, N = 0x04, Z = 0x02, C = 0x01;
// The address at which a case's instruction starts, away from the direct page, the stack and the
// vectors, so that the operands in the tables do not overwrite the code. Its high byte is
// recognisable in stacked return addresses: a three-byte JSR pushes 0x2003, seen as 0x03 at 0x00FF
// and 0x20 at 0x00FE.
constexpr uint16_t kOrg = 0x2000;

// 64 KiB of memory that can log its accesses and call back on each.
class Memory final : public sim::Bus {
public:
  // One bus access as a test can compare it. The value transferred is not part of it, so a test
  // that cares about data has to look at bytes as well.
  struct Event {
    uint16_t address;
    char kind; // 'O' opcode, 'P' program, 'R' read, 'W' write
    // Lets a whole log be compared with an expected vector in one check, covering the number,
    // order, address and kind of the accesses.
    bool operator==(const Event &) const = default;
  };

  // The order here is log, callback, then the fetch of the byte, so a callback may still change
  // what the core is about to read. The range check does not end the test, which is why the index
  // is masked below as well.
  uint8_t Read(uint32_t address, Access kind) override {
    EXPECT_LT(address, 0x10000u);
    // Indexed by the numeric value of the access kind, so the letters must stay in the order of
    // the enumerators: opcode fetch, program fetch, data read. Writes have no entry because they
    // arrive through Write.
    static constexpr char kKinds[] = {'O', 'P', 'R'};
    if (logging)
      log.push_back({static_cast<uint16_t>(address), kKinds[static_cast<int>(kind)]});
    // The callback is optional, and calling an empty std::function throws, hence the test before
    // the call. The second argument tells reads (false) from writes (true).
    if (onAccess)
      onAccess(static_cast<uint16_t>(address), false);
    // The mask keeps an address that failed the range check from indexing past the 64 KiB vector,
    // so the test reports a failure instead of crashing.
    return bytes[address & 0xFFFF];
  }
  // The callback runs before the byte is stored. A test that looks at memory from its callback
  // still sees the old value, and a stop requested there comes while the store is still under way.
  void Write(uint32_t address, uint8_t value) override {
    EXPECT_LT(address, 0x10000u);
    if (logging)
      log.push_back({static_cast<uint16_t>(address), 'W'});
    if (onAccess)
      onAccess(static_cast<uint16_t>(address), true);
    bytes[address & 0xFFFF] = value;
  }
  // Fills memory directly, past Write, so loading code is neither logged nor passed to the
  // callback. The 16-bit address wraps from 0xFFFF to 0, so loading two bytes at 0xFFFE fills the
  // reset vector exactly.
  void Load(uint16_t address, const std::vector<uint8_t> &code) {
    for (uint8_t byte : code)
      bytes[address++] = byte;
  }

  // The size constructor gives 0x10000 zero bytes. It is spelled with parentheses on the
  // right-hand side because braces would be read as a list holding one element.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000);
  // Off by default, since many tests look at results and not at accesses. The tests that need the
  // log switch it on just around the call under test and clear the old entries themselves
  // beforehand, as switching it on does not empty it.
  bool logging = false;
  std::vector<Event> log;
  // Called on each access with the address and whether it is a write. A callback that captures a
  // test's locals by reference must be removed before those locals go out of scope if the core is
  // to run again.
  std::function<void(uint16_t, bool)> onAccess;
};

// GoogleTest uses this operator when a comparison of logs fails, so the message reads like "R
// 0040" instead of a dump of raw bytes.
std::ostream &operator<<(std::ostream &out, const Memory::Event &e) {
  char text[16];
  std::snprintf(text, sizeof text, "%c %04X", e.kind, e.address);
  return out << text;
}

// A register set, used both for the state before an instruction and for the one expected after it.
// A register left out of an expected state is expected to hold its default here, not to be
// unchanged: a case that starts with X at 0x40 has to repeat .x = 0x40 in its result. Designated
// initializers must follow the order of these fields.
struct State {
  uint8_t a = 0, h = 0, x = 0;
  // The value the stack pointer has after a reset, so cases that do not touch the stack can leave
  // it out on both sides.
  uint16_t sp = 0x00FF;
  uint8_t flags = 0; // the condition-code bits, without the bits that always read 1
};

// A memory byte, placed before the instruction runs or checked after it. The expected list is not
// exhaustive: RunCases looks at the listed addresses alone and does not notice a stray write
// elsewhere. BusOrder pins down the accesses themselves for a selection of instructions.
struct Byte {
  uint16_t address;
  uint8_t value;
};

// One instruction at kOrg from a given state: the registers, pc, cycles and memory afterwards.
struct Case {
  // The arguments run in the order in which a case is read: code and state going in, then state,
  // pc and cycles coming out. The expected memory comes last and may be left out, which suits
  // instructions that write nothing.
  Case(const char *name, std::vector<uint8_t> code, State in, std::vector<Byte> memory, State out,
       uint16_t pc, int cycles, std::vector<Byte> after = {})
      : name(name), code(std::move(code)), in(in), memory(std::move(memory)), out(out), pc(pc),
        cycles(cycles), after(std::move(after)) {}
  // Kept as a bare pointer, so it must point to text that outlives the case. The tables use string
  // literals.
  const char *name;
  std::vector<uint8_t> code;
  State in;
  std::vector<Byte> memory;
  State out;
  // The absolute pc after the step: the address of the next instruction, or the target where
  // control is transferred.
  uint16_t pc;
  // The cycles of this one instruction, comparable as they stand because Set starts the counter at
  // 0.
  int cycles;
  std::vector<Byte> after;
};

// The shared fixture: a flat memory, a core running on it and a note of which form the core has. A
// test first creates the core with Make, since core_ starts out null, then puts bytes into memory,
// sets the registers with Set and steps or runs. The core works on mem_ throughout, so mem_ is
// declared first and is destroyed last.
class PindarCoreTest : public ::testing::Test {
protected:
  // Replaces the core but leaves memory as it is. The form is remembered because Fixed() depends
  // on it; a test that creates a core in another way must set sabik_ itself.
  void Make(bool sabik) {
    sabik_ = sabik;
    core_ = sim::MakePindarCore(mem_, sabik);
  }
  // Puts the core into a known state with the cycle count at 0, so that later checks can use
  // absolute numbers. Setting the pc also ends a halt left from an earlier step, as WaitAndStop
  // shows. Memory and interrupt requests are left to the caller.
  void Set(const State &s, uint16_t pc) {
    core_->SetRegister(reg::A, s.a);
    core_->SetRegister(reg::H, s.h);
    core_->SetRegister(reg::X, s.x);
    core_->SetRegister(reg::SP, s.sp);
    core_->SetRegister(reg::CCR, s.flags);
    core_->SetPc(pc);
    core_->SetCycles(0);
  }
  // The condition-code bits that read 1 whatever was written: bits 6 and 5 in the Pindar, bit 7 as
  // well in the Sabik, where there is no V to occupy it.
  uint8_t Fixed() const { return sabik_ ? 0xE0 : 0x60; }

  // Runs each case on the same core, with memory and registers rewritten in between so that no
  // case depends on an earlier one. The checks do not abort, so one wrong case still lets the rest
  // of the table report, and the trace puts the case's name into each message.
  void RunCases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      // Without this a byte stored by an earlier case could satisfy a later check, or serve as an
      // operand that the later case never supplied.
      std::fill(mem_.bytes.begin(), mem_.bytes.end(), 0);
      mem_.Load(kOrg, c.code);
      // Placed after the code, so a case may also supply vectors or stack contents; where both
      // name the same address, this list wins.
      for (const Byte &b : c.memory)
        mem_.bytes[b.address] = b.value;
      Set(c.in, kOrg);
      // One step must complete normally. An opcode that the core does not implement would show up
      // here as another stop reason before the register checks fail.
      EXPECT_EQ(core_->Step(), Stop::None);
      EXPECT_EQ(core_->GetRegister(reg::A), c.out.a);
      EXPECT_EQ(core_->GetRegister(reg::H), c.out.h);
      EXPECT_EQ(core_->GetRegister(reg::X), c.out.x);
      EXPECT_EQ(core_->GetRegister(reg::SP), c.out.sp);
      // The fixed bits are added to the expected flags, so this compares the whole register. It
      // therefore also catches an instruction that alters a flag it should leave alone.
      EXPECT_EQ(core_->GetRegister(reg::CCR), static_cast<uint32_t>(Fixed() | c.out.flags));
      EXPECT_EQ(core_->Pc(), c.pc);
      EXPECT_EQ(core_->Cycles(), static_cast<uint64_t>(c.cycles));
      for (const Byte &b : c.after)
        EXPECT_EQ(mem_.bytes[b.address], b.value) << "at " << b.address;
    }
  }

  Memory mem_;
  std::unique_ptr<sim::Core> core_;
  bool sabik_ = false;
};

// Loads and stores in every addressing mode: the effective address (16-bit wrap of the index sums), V
// cleared, N and Z from the value.
TEST_F(PindarCoreTest, LoadsAndStoresInEveryMode) {
  // The Pindar form, whose index register is the 16-bit pair H:X and whose stack pointer is a full
  // 16 bits wide. Both matter for the effective addresses below.
  Make(false);
  // Offsets are unsigned and the sum is taken modulo 0x10000. LDA ix1 with offset 0xFF and H:X =
  // 0x0101 reads 0x0200, and LDA ix2 with offset 0xFFFF and X = 2 gives 0x10001, which wraps to
  // 0x0001. The 16-bit forms keep the high byte at the lower address. CPHX sets its flags from a
  // 16-bit difference: 0x8000 - 0x0001 = 0x7FFF changes the sign and sets V, while 0x0000 - 0x0001
  // = 0xFFFF sets N and C.
  RunCases({
      {"LDA #", {0xA6, 0x80}, {.flags = V | Z}, {}, {.a = 0x80, .flags = N}, 0x2002, 2},
      {"LDA dir", {0xB6, 0x40}, {.a = 0x55, .flags = N}, {{0x40, 0}}, {.flags = Z}, 0x2002, 3},
      {"LDA ext", {0xC6, 0x12, 0x34}, {}, {{0x1234, 0x7F}}, {.a = 0x7F}, 0x2003, 4},
      {"LDA ix2",
       {0xD6, 0x10, 0x00},
       {.h = 0x02, .x = 0x34},
       {{0x1234, 1}},
       {.a = 1, .h = 2, .x = 0x34},
       0x2003,
       4},
      {"LDA ix2 wraps", {0xD6, 0xFF, 0xFF}, {.x = 2}, {{0x0001, 9}}, {.a = 9, .x = 2}, 0x2003, 4},
      {"LDA ix1",
       {0xE6, 0xFF},
       {.h = 1, .x = 1},
       {{0x0200, 0xC0}},
       {.a = 0xC0, .h = 1, .x = 1, .flags = N},
       0x2002,
       3},
      {"LDA ix", {0xF6}, {.h = 0x12, .x = 0x34}, {{0x1234, 5}}, {.a = 5, .h = 0x12, .x = 0x34}, 0x2001, 2},
      {"LDA sp1", {0x9E, 0xE6, 0x01}, {.sp = 0x01F0}, {{0x01F1, 7}}, {.a = 7, .sp = 0x01F0}, 0x2003, 4},
      {"LDA sp2", {0x9E, 0xD6, 0x01, 0x00}, {.sp = 0x01F0}, {{0x02F0, 8}}, {.a = 8, .sp = 0x01F0}, 0x2004, 5},
      {"STA dir",
       {0xB7, 0x40},
       {.a = 0x80, .flags = V | Z},
       {},
       {.a = 0x80, .flags = N},
       0x2002,
       3,
       {{0x40, 0x80}}},
      {"STA ext", {0xC7, 0x12, 0x34}, {.a = 3}, {}, {.a = 3}, 0x2003, 4, {{0x1234, 3}}},
      {"STA ix2", {0xD7, 0x01, 0x00}, {.a = 3, .x = 0x10}, {}, {.a = 3, .x = 0x10}, 0x2003, 4, {{0x0110, 3}}},
      {"STA ix1", {0xE7, 0x10}, {.a = 3, .x = 0x10}, {}, {.a = 3, .x = 0x10}, 0x2002, 3, {{0x0020, 3}}},
      {"STA ix",
       {0xF7},
       {.h = 1, .x = 0x10},
       {{0x0110, 0xFF}},
       {.h = 1, .x = 0x10, .flags = Z},
       0x2001,
       2,
       {{0x0110, 0}}},
      {"STA sp1",
       {0x9E, 0xE7, 0x02},
       {.a = 4, .sp = 0x00F0},
       {},
       {.a = 4, .sp = 0x00F0},
       0x2003,
       4,
       {{0x00F2, 4}}},
      {"STA sp2",
       {0x9E, 0xD7, 0x00, 0x20},
       {.a = 4, .sp = 0x0100},
       {},
       {.a = 4, .sp = 0x0100},
       0x2004,
       5,
       {{0x0120, 4}}},
      {"LDX ix",
       {0xFE},
       {.h = 0x12, .x = 0x34},
       {{0x1234, 0x99}},
       {.h = 0x12, .x = 0x99, .flags = N},
       0x2001,
       2},
      {"LDX sp1", {0x9E, 0xEE, 0x01}, {.sp = 0x00F0}, {{0x00F1, 6}}, {.x = 6, .sp = 0x00F0}, 0x2003, 4},
      {"STX ext",
       {0xCF, 0x12, 0x34},
       {.flags = V | N},
       {{0x1234, 0xFF}},
       {.flags = Z},
       0x2003,
       4,
       {{0x1234, 0}}},
      {"STX sp2",
       {0x9E, 0xDF, 0x00, 0x10},
       {.x = 0x81, .sp = 0x0100},
       {},
       {.x = 0x81, .sp = 0x0100, .flags = N},
       0x2004,
       5,
       {{0x0110, 0x81}}},
      {"LDHX #", {0x45, 0x80, 0x00}, {.flags = V | Z}, {}, {.h = 0x80, .flags = N}, 0x2003, 3},
      {"LDHX dir", {0x55, 0x40}, {.h = 1, .x = 1}, {{0x40, 0}, {0x41, 0}}, {.flags = Z}, 0x2002, 4},
      {"STHX dir",
       {0x35, 0x40},
       {.h = 0x12, .x = 0x34, .flags = V},
       {},
       {.h = 0x12, .x = 0x34},
       0x2002,
       4,
       {{0x40, 0x12}, {0x41, 0x34}}},
      {"CPHX # equal",
       {0x65, 0x12, 0x34},
       {.h = 0x12, .x = 0x34},
       {},
       {.h = 0x12, .x = 0x34, .flags = Z},
       0x2003,
       3},
      {"CPHX # borrow", {0x65, 0x00, 0x01}, {}, {}, {.flags = N | C}, 0x2003, 3},
      {"CPHX dir overflow",
       {0x75, 0x40},
       {.h = 0x80},
       {{0x40, 0x00}, {0x41, 0x01}},
       {.h = 0x80, .flags = V},
       0x2002,
       4},
  });
}

// Addition and subtraction: half carry only from ADD and ADC, V from the signs, C as carry or borrow.
TEST_F(PindarCoreTest, ArithmeticFlags) {
  // Where a case starts with flags set, they are chosen so that both an instruction that must
  // clear a flag and one that must keep it can be told apart from one that does the opposite.
  Make(false);
  // ADD of 0x45 and 0x3C gives 0x81: the low digits 5 + 0xC carry, so H is set, and two positive
  // numbers give a negative one, so V and N are set. MUL leaves the product in X:A, 0x12 * 0x34 =
  // 0x03A8. DIV divides H:A by X and puts the quotient in A and the remainder in H; dividing by 0,
  // or 0x1000 by 0x10 with its quotient of 0x100, sets C and leaves the registers. DAA adds 0x66
  // to 0x9A, giving 0x00 with a carry.
  RunCases({
      {"ADD V H N", {0xAB, 0x3C}, {.a = 0x45}, {}, {.a = 0x81, .flags = V | H | N}, 0x2002, 2},
      {"ADD carry out", {0xAB, 0x01}, {.a = 0xFF}, {}, {.flags = H | Z | C}, 0x2002, 2},
      {"ADD clears H", {0xAB, 0x01}, {.a = 0x10, .flags = H | C}, {}, {.a = 0x11}, 0x2002, 2},
      {"ADC carry into H", {0xA9, 0x00}, {.a = 0x0F, .flags = C}, {}, {.a = 0x10, .flags = H}, 0x2002, 2},
      {"ADC carry into V",
       {0xA9, 0x00},
       {.a = 0x7F, .flags = C},
       {},
       {.a = 0x80, .flags = V | H | N},
       0x2002,
       2},
      {"ADD dir", {0xBB, 0x40}, {.a = 0x80}, {{0x40, 0x80}}, {.flags = V | Z | C}, 0x2002, 3},
      {"SUB V, H kept", {0xA0, 0x01}, {.a = 0x80, .flags = H}, {}, {.a = 0x7F, .flags = V | H}, 0x2002, 2},
      {"SUB borrow", {0xA0, 0x01}, {}, {}, {.a = 0xFF, .flags = N | C}, 0x2002, 2},
      {"SBC with borrow", {0xA2, 0x0F}, {.a = 0x10, .flags = C}, {}, {.flags = Z}, 0x2002, 2},
      {"SBC borrow through", {0xA2, 0x00}, {.flags = C}, {}, {.a = 0xFF, .flags = N | C}, 0x2002, 2},
      {"CMP equal", {0xA1, 0x05}, {.a = 5, .flags = N | C}, {}, {.a = 5, .flags = Z}, 0x2002, 2},
      {"CMP ix1 V",
       {0xE1, 0x00},
       {.a = 0x7F, .x = 0x40},
       {{0x40, 0xFF}},
       {.a = 0x7F, .x = 0x40, .flags = V | N | C},
       0x2002,
       3},
      {"CPX", {0xA3, 0x20}, {.x = 0x10}, {}, {.x = 0x10, .flags = N | C}, 0x2002, 2},
      {"AND", {0xA4, 0x0F}, {.a = 0xF0, .flags = V | C}, {}, {.flags = Z | C}, 0x2002, 2},
      {"ORA", {0xAA, 0x80}, {.a = 0x01, .flags = V}, {}, {.a = 0x81, .flags = N}, 0x2002, 2},
      {"EOR", {0xA8, 0xFF}, {.a = 0xFF}, {}, {.flags = Z}, 0x2002, 2},
      {"BIT", {0xA5, 0x80}, {.a = 0xC0, .flags = V | Z}, {}, {.a = 0xC0, .flags = N}, 0x2002, 2},
      {"MUL",
       {0x42},
       {.a = 0x12, .x = 0x34, .flags = H | C | Z},
       {},
       {.a = 0xA8, .x = 0x03, .flags = Z},
       0x2001,
       5},
      {"MUL largest", {0x42}, {.a = 0xFF, .x = 0xFF}, {}, {.a = 0x01, .x = 0xFE}, 0x2001, 5},
      {"DIV",
       {0x52},
       {.a = 0x00, .h = 0x01, .x = 0x10, .flags = C | Z},
       {},
       {.a = 0x10, .x = 0x10},
       0x2001,
       7},
      {"DIV remainder, zero quotient",
       {0x52},
       {.a = 5, .x = 10},
       {},
       {.h = 5, .x = 10, .flags = Z},
       0x2001,
       7},
      {"DIV by zero", {0x52}, {.a = 7, .h = 1}, {}, {.a = 7, .h = 1, .flags = C}, 0x2001, 7},
      {"DIV overflow",
       {0x52},
       {.a = 0, .h = 0x10, .x = 0x10},
       {},
       {.h = 0x10, .x = 0x10, .flags = C},
       0x2001,
       7},
      {"NSA", {0x62}, {.a = 0x3C, .flags = N | C}, {}, {.a = 0xC3, .flags = N | C}, 0x2001, 3},
      {"DAA low digit", {0x72}, {.a = 0x11, .flags = H}, {}, {.a = 0x17, .flags = H}, 0x2001, 2},
      {"DAA both digits", {0x72}, {.a = 0x9A}, {}, {.flags = Z | C}, 0x2001, 2},
      {"DAA carry in", {0x72}, {.a = 0x20, .flags = C}, {}, {.a = 0x80, .flags = N | C}, 0x2001, 2},
  });
}

// Read-modify-write in every mode, and the flags of each operation (V = N xor C after shifts and
// rotates; DEC and INC leave C).
TEST_F(PindarCoreTest, ReadModifyWrite) {
  // The register forms take one cycle here and the memory forms more, so cycles are checked in
  // several modes of the same group. TST and CLR through the stack pointer take four cycles where
  // INC takes five, because they lack the write or the read respectively.
  Make(false);
  // V after a shift follows from the new N and C. LSR of 0x01 gives 0x00 with C set and N clear,
  // so V is set; ASR of 0x81 gives 0xC0 with both set, so V is clear; ROR of 0x02 with C set gives
  // 0x81 with N set and C clear, so V is set. DEC sets V just when 0x80 becomes 0x7F, and INC when
  // 0x7F becomes 0x80. NEG of 0x80 stays 0x80 and sets V.
  RunCases({
      {"NEG dir", {0x30, 0x40}, {}, {{0x40, 0x01}}, {.flags = N | C}, 0x2002, 4, {{0x40, 0xFF}}},
      {"NEGA 0x80", {0x40}, {.a = 0x80}, {}, {.a = 0x80, .flags = V | N | C}, 0x2001, 1},
      {"NEGX 0", {0x50}, {.flags = C}, {}, {.flags = Z}, 0x2001, 1},
      {"COM ix1",
       {0x63, 0x01},
       {.x = 0x3F, .flags = V},
       {{0x40, 0x0F}},
       {.x = 0x3F, .flags = N | C},
       0x2002,
       4,
       {{0x40, 0xF0}}},
      {"LSR ix",
       {0x74},
       {.x = 0x40},
       {{0x40, 0x01}},
       {.x = 0x40, .flags = V | Z | C},
       0x2001,
       3,
       {{0x40, 0}}},
      {"ROR sp1",
       {0x9E, 0x66, 0x01},
       {.sp = 0x00F0, .flags = C},
       {{0x00F1, 0x02}},
       {.sp = 0x00F0, .flags = V | N},
       0x2003,
       5,
       {{0x00F1, 0x81}}},
      {"ASR dir", {0x37, 0x40}, {}, {{0x40, 0x81}}, {.flags = N | C}, 0x2002, 4, {{0x40, 0xC0}}},
      {"LSLA", {0x48}, {.a = 0x40}, {}, {.a = 0x80, .flags = V | N}, 0x2001, 1},
      {"ROLX", {0x59}, {.x = 0x80}, {}, {.flags = V | Z | C}, 0x2001, 1},
      {"DEC dir", {0x3A, 0x40}, {.flags = C}, {{0x40, 0x80}}, {.flags = V | C}, 0x2002, 4, {{0x40, 0x7F}}},
      {"DECA", {0x4A}, {.a = 1}, {}, {.flags = Z}, 0x2001, 1},
      {"INC ix", {0x7C}, {.x = 0x40}, {{0x40, 0x7F}}, {.x = 0x40, .flags = V | N}, 0x2001, 3, {{0x40, 0x80}}},
      {"INCX keeps C", {0x5C}, {.x = 0xFF, .flags = C}, {}, {.flags = Z | C}, 0x2001, 1},
      {"INC sp1",
       {0x9E, 0x6C, 0x02},
       {.sp = 0x01FD},
       {{0x01FF, 0x41}},
       {.sp = 0x01FD},
       0x2003,
       5,
       {{0x01FF, 0x42}}},
      {"TST sp1",
       {0x9E, 0x6D, 0x01},
       {.sp = 0x00F0, .flags = V | N},
       {{0x00F1, 0}},
       {.sp = 0x00F0, .flags = Z},
       0x2003,
       4,
       {{0x00F1, 0}}},
      {"TSTA", {0x4D}, {.a = 0x80, .flags = C}, {}, {.a = 0x80, .flags = N | C}, 0x2001, 1},
      {"CLR ix1",
       {0x6F, 0x01},
       {.x = 0x3F, .flags = V | N | C},
       {{0x40, 0x55}},
       {.x = 0x3F, .flags = Z | C},
       0x2002,
       3,
       {{0x40, 0}}},
      {"CLR sp1",
       {0x9E, 0x6F, 0x01},
       {.sp = 0x00F0},
       {{0x00F1, 0x55}},
       {.sp = 0x00F0, .flags = Z},
       0x2003,
       4,
       {{0x00F1, 0}}},
      {"CLRA", {0x4F}, {.a = 9}, {}, {.flags = Z}, 0x2001, 1},
      {"CLRH",
       {0x8C},
       {.h = 0x12, .x = 0x34, .flags = V | N | C},
       {},
       {.x = 0x34, .flags = Z | C},
       0x2001,
       1},
  });
}

// Bit instructions (C takes the tested bit), compare-and-branch (no flags, post-increment in the X+
// forms, branch or not) and decrement-and-branch.
TEST_F(PindarCoreTest, BitCompareAndLoopInstructions) {
  // Branch offsets in these instructions are signed and count from the byte behind the whole
  // instruction, whatever its length.
  Make(false);
  // BRSET with offset 0x05 goes from 0x2003 to 0x2008, and offset 0xFD returns to 0x2000. In CBEQX
  // the offset 0x80 is -128: 0x2003 - 0x80 = 0x1F83. The X+ forms use the address before the
  // increment and carry into H, so 0x00FF with offset 1 reads 0x0100 and leaves H:X at 0x0100.
  // They increment whether or not the branch is taken. DBNZ decrements first, so a counter of 0
  // becomes 0xFF and the branch is taken. MOV clears V and sets N and Z from the value moved.
  RunCases({
      {"BSET 3", {0x16, 0x40}, {.flags = Z}, {{0x40, 0x00}}, {.flags = Z}, 0x2002, 4, {{0x40, 0x08}}},
      {"BCLR 7", {0x1F, 0x40}, {}, {{0x40, 0xFF}}, {}, 0x2002, 4, {{0x40, 0x7F}}},
      {"BRSET 0 taken", {0x00, 0x40, 0x05}, {}, {{0x40, 0x01}}, {.flags = C}, 0x2008, 5},
      {"BRSET 0 not taken", {0x00, 0x40, 0x05}, {.flags = C}, {{0x40, 0xFE}}, {}, 0x2003, 5},
      {"BRCLR 7 taken back", {0x0F, 0x40, 0xFD}, {.flags = C}, {{0x40, 0x7F}}, {}, 0x2000, 5},
      {"BRCLR 7 not taken", {0x0F, 0x40, 0xFD}, {}, {{0x40, 0x80}}, {.flags = C}, 0x2003, 5},
      {"CBEQ dir taken",
       {0x31, 0x40, 0x04},
       {.a = 0x12, .flags = N},
       {{0x40, 0x12}},
       {.a = 0x12, .flags = N},
       0x2007,
       5},
      {"CBEQ dir not taken", {0x31, 0x40, 0x04}, {.a = 0x12}, {{0x40, 0x13}}, {.a = 0x12}, 0x2003, 5},
      {"CBEQA", {0x41, 0x12, 0x04}, {.a = 0x12}, {}, {.a = 0x12}, 0x2007, 4},
      {"CBEQX", {0x51, 0x12, 0x80}, {.x = 0x12}, {}, {.x = 0x12}, 0x1F83, 4},
      {"CBEQ ix1+",
       {0x61, 0x01, 0x04},
       {.a = 7, .x = 0xFF},
       {{0x0100, 7}},
       {.a = 7, .h = 1, .x = 0},
       0x2007,
       5},
      {"CBEQ ix+ not taken",
       {0x71, 0x04},
       {.a = 7, .h = 1, .x = 0xFF},
       {{0x01FF, 8}},
       {.a = 7, .h = 2, .x = 0},
       0x2002,
       4},
      {"CBEQ sp1",
       {0x9E, 0x61, 0x01, 0x04},
       {.a = 7, .sp = 0x00F0},
       {{0x00F1, 7}},
       {.a = 7, .sp = 0x00F0},
       0x2008,
       6},
      {"DBNZ dir taken", {0x3B, 0x40, 0xFD}, {.flags = Z}, {{0x40, 2}}, {.flags = Z}, 0x2000, 5, {{0x40, 1}}},
      {"DBNZ dir to zero", {0x3B, 0x40, 0xFD}, {}, {{0x40, 1}}, {}, 0x2003, 5, {{0x40, 0}}},
      {"DBNZ dir from zero", {0x3B, 0x40, 0xFD}, {}, {{0x40, 0}}, {}, 0x2000, 5, {{0x40, 0xFF}}},
      {"DBNZA", {0x4B, 0xFE}, {.a = 2}, {}, {.a = 1}, 0x2000, 3},
      {"DBNZX", {0x5B, 0xFE}, {.x = 1}, {}, {}, 0x2002, 3},
      {"DBNZ ix1", {0x6B, 0x01, 0xFD}, {.x = 0x3F}, {{0x40, 5}}, {.x = 0x3F}, 0x2000, 5, {{0x40, 4}}},
      {"DBNZ ix", {0x7B, 0xFE}, {.x = 0x40}, {{0x40, 5}}, {.x = 0x40}, 0x2000, 4, {{0x40, 4}}},
      {"DBNZ sp1",
       {0x9E, 0x6B, 0x01, 0xFC},
       {.sp = 0x00F0},
       {{0x00F1, 5}},
       {.sp = 0x00F0},
       0x2000,
       6,
       {{0x00F1, 4}}},
      {"MOV #,dir", {0x6E, 0x55, 0x40}, {.flags = V | Z}, {}, {}, 0x2003, 4, {{0x40, 0x55}}},
      {"MOV #0,dir", {0x6E, 0x00, 0x40}, {.flags = N}, {{0x40, 9}}, {.flags = Z}, 0x2003, 4, {{0x40, 0}}},
      {"MOV dir,dir", {0x4E, 0x40, 0x41}, {}, {{0x40, 0x80}}, {.flags = N}, 0x2003, 5, {{0x41, 0x80}}},
      {"MOV dir,X+",
       {0x5E, 0x40},
       {.h = 2, .x = 0xFF},
       {{0x40, 0x33}},
       {.h = 3, .x = 0},
       0x2002,
       4,
       {{0x02FF, 0x33}}},
      {"MOV X+,dir",
       {0x7E, 0x41},
       {.h = 2, .x = 0},
       {{0x0200, 0x44}},
       {.h = 2, .x = 1},
       0x2002,
       4,
       {{0x41, 0x44}}},
  });
}

// Stack, index and transfer instructions, jumps and subroutines, the SWI and RTI frame.
TEST_F(PindarCoreTest, StackTransfersAndControl) {
  // The stack pointer names the next free byte: a push stores and then decrements, a pull
  // increments and then loads. The transfers allow for this, as TSX gives the pointer plus one and
  // TXS stores H:X minus one.
  Make(false);
  RunCases({
      {"AIS -2", {0xA7, 0xFE}, {.sp = 0x0100, .flags = Z}, {}, {.sp = 0x00FE, .flags = Z}, 0x2002, 2},
      {"AIS +127", {0xA7, 0x7F}, {}, {}, {.sp = 0x017E}, 0x2002, 2},
      {"AIX -1", {0xAF, 0xFF}, {.h = 1}, {}, {.x = 0xFF}, 0x2002, 2},
      {"TSX", {0x95}, {.sp = 0x01F0}, {}, {.h = 1, .x = 0xF1, .sp = 0x01F0}, 0x2001, 2},
      {"TXS", {0x94}, {.h = 2}, {}, {.h = 2, .sp = 0x01FF}, 0x2001, 2},
      {"PSHA", {0x87}, {.a = 0x5A, .sp = 0x0100}, {}, {.a = 0x5A}, 0x2001, 2, {{0x0100, 0x5A}}},
      {"PSHX", {0x89}, {.x = 0x5B}, {}, {.x = 0x5B, .sp = 0x00FE}, 0x2001, 2, {{0x00FF, 0x5B}}},
      {"PSHH", {0x8B}, {.h = 0x5C}, {}, {.h = 0x5C, .sp = 0x00FE}, 0x2001, 2, {{0x00FF, 0x5C}}},
      {"PULA", {0x86}, {}, {{0x0100, 0xA5}}, {.a = 0xA5, .sp = 0x0100}, 0x2001, 2},
      {"PULX", {0x88}, {.sp = 0x00FE}, {{0x00FF, 0xA6}}, {.x = 0xA6}, 0x2001, 2},
      {"PULH", {0x8A}, {.sp = 0x00FE}, {{0x00FF, 0xA7}}, {.h = 0xA7}, 0x2001, 2},
      {"RSP keeps the high byte", {0x9C}, {.sp = 0x1234}, {}, {.sp = 0x12FF}, 0x2001, 1},
      {"TAX", {0x97}, {.a = 0x80, .h = 1}, {}, {.a = 0x80, .h = 1, .x = 0x80}, 0x2001, 1},
      {"TXA", {0x9F}, {.x = 0}, {}, {}, 0x2001, 1},
      {"TAP", {0x84}, {.a = 0xFF}, {}, {.a = 0xFF, .flags = V | H | I | N | Z | C}, 0x2001, 2},
      {"TPA", {0x85}, {.flags = V | C}, {}, {.a = 0xE1, .flags = V | C}, 0x2001, 1},
      {"SEC", {0x99}, {}, {}, {.flags = C}, 0x2001, 1},
      {"CLC", {0x98}, {.flags = C | Z}, {}, {.flags = Z}, 0x2001, 1},
      {"SEI", {0x9B}, {}, {}, {.flags = I}, 0x2001, 2},
      {"CLI", {0x9A}, {.flags = I}, {}, {}, 0x2001, 2},
      {"NOP", {0x9D}, {}, {}, {}, 0x2001, 1},
      {"JMP dir", {0xBC, 0x40}, {}, {}, {}, 0x0040, 2},
      {"JMP ext", {0xCC, 0x12, 0x34}, {}, {}, {}, 0x1234, 3},
      {"JMP ix2", {0xDC, 0x10, 0x00}, {.h = 1, .x = 2}, {}, {.h = 1, .x = 2}, 0x1102, 4},
      {"JMP ix1", {0xEC, 0x10}, {.h = 1, .x = 2}, {}, {.h = 1, .x = 2}, 0x0112, 3},
      {"JMP ix", {0xFC}, {.h = 1, .x = 2}, {}, {.h = 1, .x = 2}, 0x0102, 3},
      {"JSR ext", {0xCD, 0x30, 0x00}, {}, {}, {.sp = 0x00FD}, 0x3000, 5, {{0x00FF, 0x03}, {0x00FE, 0x20}}},
      {"JSR dir", {0xBD, 0x80}, {}, {}, {.sp = 0x00FD}, 0x0080, 4, {{0x00FF, 0x02}, {0x00FE, 0x20}}},
      {"JSR ix", {0xFD}, {.h = 0x30}, {}, {.h = 0x30, .sp = 0x00FD}, 0x3000, 4, {{0x00FF, 0x01}}},
      {"JSR ix2", {0xDD, 0x00, 0x10}, {.x = 1}, {}, {.x = 1, .sp = 0x00FD}, 0x0011, 6},
      {"JSR ix1", {0xED, 0x10}, {.x = 1}, {}, {.x = 1, .sp = 0x00FD}, 0x0011, 5},
      {"BSR back",
       {0xAD, 0xFE},
       {.sp = 0x0200},
       {},
       {.sp = 0x01FE},
       0x2000,
       4,
       {{0x0200, 0x02}, {0x01FF, 0x20}}},
      {"RTS", {0x81}, {.sp = 0x00FD}, {{0x00FE, 0x12}, {0x00FF, 0x34}}, {}, 0x1234, 4},
      {"RTI",
       {0x80},
       {.sp = 0x00FA},
       {{0x00FB, 0xFF}, {0x00FC, 0xAA}, {0x00FD, 0xBB}, {0x00FE, 0x12}, {0x00FF, 0x34}},
       {.a = 0xAA, .x = 0xBB, .flags = V | H | I | N | Z | C},
       0x1234,
       7},
      {"SWI",
       {0x83},
       {.a = 0xAA, .h = 0x77, .x = 0xBB, .flags = N | C},
       {{0xFFFC, 0x40}, {0xFFFD, 0x10}},
       {.a = 0xAA, .h = 0x77, .x = 0xBB, .sp = 0x00FA, .flags = I | N | C},
       0x4010,
       9,
       {{0x00FF, 0x01}, {0x00FE, 0x20}, {0x00FD, 0xBB}, {0x00FC, 0xAA}, {0x00FB, 0x65}}},
  });
}

// Every branch condition on the flags that decide it (BIL and BIH read the IRQ pin: their own test).
TEST_F(PindarCoreTest, BranchConditions) {
  // The Pindar form, because four of these conditions need V.
  Make(false);
  // One condition under one setting of the flags, with the outcome that setting must give.
  struct Branch {
    uint8_t opcode, flags;
    bool taken;
  };
  // An odd opcode tests the opposite of the even one before it. The signed conditions compare N
  // with V: 0x90 is taken with both set or both clear, and 0x93 is taken when they differ or when
  // Z is set. Z together with N and V therefore takes 0x93, while N and V alone do not.
  constexpr Branch kBranches[] = {
      {0x20, 0, true},         {0x21, 0xFF, false}, {0x22, 0, true},      {0x22, C, false}, {0x22, Z, false},
      {0x23, Z, true},         {0x23, 0, false},    {0x24, Z, true},      {0x24, C, false}, {0x25, C, true},
      {0x26, 0, true},         {0x26, Z, false},    {0x27, Z, true},      {0x28, 0, true},  {0x28, H, false},
      {0x29, H, true},         {0x2A, V, true},     {0x2A, N, false},     {0x2B, N, true},  {0x2C, 0, true},
      {0x2C, I, false},        {0x2D, I, true},     {0x90, N | V, true},  {0x90, N, false}, {0x91, V, true},
      {0x91, 0, false},        {0x92, 0, true},     {0x92, N | V, true},  {0x92, Z, false}, {0x92, V, false},
      {0x93, Z | N | V, true}, {0x93, N, true},     {0x93, N | V, false},
  };
  // Memory is not cleared between rounds: each branch overwrites the same two bytes, and it reads
  // nothing else.
  for (const Branch &b : kBranches) {
    // The casts make the opcode and the flags print as numbers, since a uint8_t would be streamed
    // as a character.
    SCOPED_TRACE(testing::Message() << std::hex << "opcode " << int(b.opcode) << " flags " << int(b.flags));
    mem_.Load(kOrg, {b.opcode, 0x10});
    Set({.flags = b.flags}, kOrg);
    // A failure here ends the test, because the checks below would say nothing useful about an
    // instruction that did not run.
    ASSERT_EQ(core_->Step(), Stop::None);
    // The offset 0x10 counts from 0x2002, the address behind the branch, so a taken branch lands
    // at 0x2012.
    EXPECT_EQ(core_->Pc(), b.taken ? 0x2012u : 0x2002u);
    // The branches cost the same whether they are taken or not.
    EXPECT_EQ(core_->Cycles(), 3u);
    EXPECT_EQ(core_->GetRegister(reg::CCR), 0x60u | b.flags);
  }
}

// The Sabik form: no V, the stack pointer within 0x00C0-0x00FF, RSP to 0xFF, X alone as index (an offset
// sum may pass 0xFF), its own cycle counts, and CCR bits 7 to 5 read as 1.
TEST_F(PindarCoreTest, SabikForm) {
  // From here on Fixed() supplies 0xE0, so bit 7 is expected to read 1 even where the flags given
  // in a case do not mention it.
  Make(true);
  // The stack occupies 64 bytes and wraps inside them. JSR at 0x00C0 stores the low byte there,
  // continues at 0x00FF with the high byte and ends at 0x00FE; RTS from 0x00FF pulls from 0x00C0
  // and 0x00C1. An indexed address is not cut to eight bits: 0xFF + 0xFF reads 0x01FE. ADD of 0x7F
  // and 0x01 gives H and N, where the Pindar would add V. Stacked condition codes carry the fixed
  // bits, so C alone is stored as 0xE1.
  RunCases({
      {"LDA #", {0xA6, 0x80}, {.flags = Z}, {}, {.a = 0x80, .flags = N}, 0x2002, 2},
      {"ADD without V", {0xAB, 0x01}, {.a = 0x7F}, {}, {.a = 0x80, .flags = H | N}, 0x2002, 2},
      {"NEGA without V", {0x40}, {.a = 0x80}, {}, {.a = 0x80, .flags = N | C}, 0x2001, 3},
      {"LSRA without V", {0x44}, {.a = 0x01}, {}, {.flags = Z | C}, 0x2001, 3},
      {"STA dir", {0xB7, 0x40}, {.a = 1}, {}, {.a = 1}, 0x2002, 4, {{0x40, 1}}},
      {"LDA ix1 past 0xFF", {0xE6, 0xFF}, {.x = 0xFF}, {{0x01FE, 3}}, {.a = 3, .x = 0xFF}, 0x2002, 4},
      {"LDA ix", {0xF6}, {.x = 0x40}, {{0x40, 3}}, {.a = 3, .x = 0x40}, 0x2001, 3},
      {"CLR dir", {0x3F, 0x40}, {}, {{0x40, 3}}, {.flags = Z}, 0x2002, 5, {{0x40, 0}}},
      {"MUL", {0x42}, {.a = 0x10, .x = 0x10, .flags = H | C}, {}, {.x = 1}, 0x2001, 11},
      {"JSR ext wraps the stack",
       {0xCD, 0x30, 0x00},
       {.sp = 0x00C0},
       {},
       {.sp = 0x00FE},
       0x3000,
       6,
       {{0x00C0, 0x03}, {0x00FF, 0x20}}},
      {"RTS wraps the stack",
       {0x81},
       {.sp = 0x00FF},
       {{0x00C0, 0x12}, {0x00C1, 0x34}},
       {.sp = 0x00C1},
       0x1234,
       6},
      {"RSP", {0x9C}, {.sp = 0x00C5}, {}, {}, 0x2001, 2},
      {"BRSET", {0x00, 0x40, 0x02}, {}, {{0x40, 1}}, {.flags = C}, 0x2005, 5},
      {"SWI stacks CCR with bits 7 to 5",
       {0x83},
       {.a = 1, .x = 2, .flags = C},
       {{0xFFFC, 0x40}, {0xFFFD, 0}},
       {.a = 1, .x = 2, .sp = 0x00FA, .flags = I | C},
       0x4000,
       10,
       {{0x00FF, 0x01}, {0x00FE, 0x20}, {0x00FD, 2}, {0x00FC, 1}, {0x00FB, 0xE1}}},
      {"RTI",
       {0x80},
       {.sp = 0x00FA},
       {{0x00FB, 0xFF}, {0x00FC, 1}, {0x00FD, 2}, {0x00FE, 0x12}, {0x00FF, 0x34}},
       {.a = 1, .x = 2, .flags = H | I | N | Z | C},
       0x1234,
       9},
  });
  // Register access: H reads 0 and ignores writes, SP keeps its fixed bits.
  core_->SetRegister(reg::HX, 0x1234);
  // The write of 0x1234 to the pair reaches X with its low byte; the high byte is dropped.
  EXPECT_EQ(core_->GetRegister(reg::H), 0u);
  EXPECT_EQ(core_->GetRegister(reg::HX), 0x34u);
  core_->SetRegister(reg::SP, 0x0012);
  // The low six bits come from the write and the two above them are held at 1: 0x12 with 0xC0
  // added is 0xD2.
  EXPECT_EQ(core_->GetRegister(reg::SP), 0xD2u);
  core_->SetRegister(reg::CCR, 0);
  // Writing 0 cannot clear the three fixed bits.
  EXPECT_EQ(core_->GetRegister(reg::CCR), 0xE0u);
}

// The accesses of an instruction in the processor's order, each with its kind.
TEST_F(PindarCoreTest, BusOrder) {
  Make(false);
  using E = Memory::Event;
  // An instruction with the state it starts from and the complete list of accesses it must make.
  struct BusCase {
    const char *name;
    std::vector<uint8_t> code;
    State in;
    std::vector<E> events;
  };
  // The prefix 0x9E is fetched as the opcode and the byte after it as a program byte. The operands
  // are fetched before any data is touched, branch offsets included, as CBEQ X+ and DBNZ show. INC
  // reads and then writes one address, TST reads without writing, and CLR writes without reading
  // first, which matters for a register that reacts to being read. The vector bytes of SWI are
  // data reads, high byte first.
  const BusCase kCases[] = {
      {"INC n,X", {0x6C, 0x01}, {.x = 0x40}, {{0x2000, 'O'}, {0x2001, 'P'}, {0x0041, 'R'}, {0x0041, 'W'}}},
      {"TST dir", {0x3D, 0x40}, {}, {{0x2000, 'O'}, {0x2001, 'P'}, {0x0040, 'R'}}},
      {"CLR dir", {0x3F, 0x40}, {}, {{0x2000, 'O'}, {0x2001, 'P'}, {0x0040, 'W'}}},
      {"LDA n,SP",
       {0x9E, 0xE6, 0x01},
       {.sp = 0xF0},
       {{0x2000, 'O'}, {0x2001, 'P'}, {0x2002, 'P'}, {0x00F1, 'R'}}},
      {"BRSET", {0x00, 0x40, 0x05}, {}, {{0x2000, 'O'}, {0x2001, 'P'}, {0x2002, 'P'}, {0x0040, 'R'}}},
      {"DBNZ n,X",
       {0x6B, 0x01, 0xFD},
       {.x = 0x3F},
       {{0x2000, 'O'}, {0x2001, 'P'}, {0x2002, 'P'}, {0x0040, 'R'}, {0x0040, 'W'}}},
      {"CBEQ X+", {0x71, 0x04}, {.h = 2}, {{0x2000, 'O'}, {0x2001, 'P'}, {0x0200, 'R'}}},
      {"MOV dd,dd",
       {0x4E, 0x40, 0x41},
       {},
       {{0x2000, 'O'}, {0x2001, 'P'}, {0x2002, 'P'}, {0x0040, 'R'}, {0x0041, 'W'}}},
      {"MOV X+,dd", {0x7E, 0x41}, {.h = 2}, {{0x2000, 'O'}, {0x2001, 'P'}, {0x0200, 'R'}, {0x0041, 'W'}}},
      {"LDHX dir", {0x55, 0x40}, {}, {{0x2000, 'O'}, {0x2001, 'P'}, {0x0040, 'R'}, {0x0041, 'R'}}},
      {"STHX dir", {0x35, 0x40}, {}, {{0x2000, 'O'}, {0x2001, 'P'}, {0x0040, 'W'}, {0x0041, 'W'}}},
      {"JSR ext",
       {0xCD, 0x30, 0x00},
       {},
       {{0x2000, 'O'}, {0x2001, 'P'}, {0x2002, 'P'}, {0x00FF, 'W'}, {0x00FE, 'W'}}},
      {"RTS", {0x81}, {.sp = 0xFD}, {{0x2000, 'O'}, {0x00FE, 'R'}, {0x00FF, 'R'}}},
      {"SWI",
       {0x83},
       {},
       {{0x2000, 'O'},
        {0x00FF, 'W'},
        {0x00FE, 'W'},
        {0x00FD, 'W'},
        {0x00FC, 'W'},
        {0x00FB, 'W'},
        {0xFFFC, 'R'},
        {0xFFFD, 'R'}}},
      {"RTI",
       {0x80},
       {.sp = 0xFA},
       {{0x2000, 'O'}, {0x00FB, 'R'}, {0x00FC, 'R'}, {0x00FD, 'R'}, {0x00FE, 'R'}, {0x00FF, 'R'}}},
  };
  // Logging is enabled for the step alone, after the state has been set, so the log holds the
  // accesses of one instruction and those of no other case.
  for (const BusCase &c : kCases) {
    SCOPED_TRACE(c.name);
    std::fill(mem_.bytes.begin(), mem_.bytes.end(), 0);
    mem_.Load(kOrg, c.code);
    Set(c.in, kOrg);
    mem_.log.clear();
    mem_.logging = true;
    EXPECT_EQ(core_->Step(), Stop::None);
    mem_.logging = false;
    // Full equality of the two lists: an additional read, a repeated fetch or a swapped pair fails
    // just as a wrong address does.
    EXPECT_EQ(mem_.log, c.events);
  }
}

// Reset: the vector at 0xFFFE, SP 0x00FF (the Sabik's 0xFF), H 0, I set, the cycle count from 0; A and X
// keep their values. The family maker gives the right form.
TEST_F(PindarCoreTest, Reset) {
  // The core comes from the family maker and not from Make, so that this path is covered for both
  // forms.
  for (sim::Family family : {sim::Family::Pindar, sim::Family::Sabik}) {
    SCOPED_TRACE(family == sim::Family::Sabik ? "Sabik" : "Pindar");
    core_ = sim::MakeCore(family, mem_);
    // Make is bypassed here, so the form must be recorded by hand; otherwise Fixed() would give
    // the wrong bits for the check of the condition codes.
    sabik_ = family == sim::Family::Sabik;
    mem_.Load(0xFFFE, {0x12, 0x34});
    mem_.Load(0x1234, {0x45, 0x12, 0x34}); // LDHX #, a Pindar instruction only
    // Every register gets a value that differs from its reset value, so a register the reset
    // forgets to set can be noticed. The stack pointer 0x00C4 lies in the range that both forms
    // can hold.
    Set({.a = 0x11, .h = 0x55, .x = 0x22, .sp = 0x00C4, .flags = N | C}, 0x4000);
    core_->SetCycles(100);
    mem_.log.clear();
    mem_.logging = true;
    core_->Reset();
    mem_.logging = false;
    // The reset makes two accesses, the high and the low byte of the vector, both as data reads.
    // In particular it does not fetch the first opcode.
    EXPECT_EQ(mem_.log, (std::vector<Memory::Event>{{0xFFFE, 'R'}, {0xFFFF, 'R'}}));
    EXPECT_EQ(core_->Pc(), 0x1234u);
    EXPECT_EQ(core_->GetRegister(reg::SP), 0x00FFu);
    EXPECT_EQ(core_->GetRegister(reg::H), 0u);
    EXPECT_EQ(core_->GetRegister(reg::A), 0x11u);
    EXPECT_EQ(core_->GetRegister(reg::X), 0x22u);
    EXPECT_EQ(core_->GetRegister(reg::CCR), Fixed() | I);
    EXPECT_EQ(core_->Cycles(), 0u);
    // Tells the two forms apart by behaviour: opcode 0x45 at the reset address runs on a Pindar
    // and is illegal on a Sabik.
    EXPECT_EQ(core_->Step(), sabik_ ? Stop::Illegal : Stop::None);
  }
}

// Every opcode (and, for the Pindar, every opcode after the prefix 0x9E) is legal exactly where the
// disassembler's table says so, takes the table's cycles and consumes the table's length; each of its
// accesses carries the cycle count of its own cycle (the opcode fetch the instruction's first, each further
// access the next, none past its last), as an analyzer records its time. An illegal opcode leaves the pc on
// its first byte, writes nothing and counts no cycles.
TEST_F(PindarCoreTest, EveryOpcodeAgreesWithTheDisassembler) {
  // The variant selects the core's form here and also indexes the cycle counts in the table
  // further down.
  for (dasm8::Variant variant : {dasm8::PINDAR, dasm8::SABIK}) {
    Make(variant == dasm8::SABIK);
    for (bool prefixed : {false, true}) {
      // An int, because a uint8_t counter would wrap to 0 after 255 and the loop would not end.
      for (int opcode = 0; opcode < 256; ++opcode) {
        // The Sabik has no prefixed opcodes, so the prefixed round applies to the Pindar alone.
        if (prefixed && variant == dasm8::SABIK)
          continue;
        if (!prefixed && variant == dasm8::PINDAR && opcode == 0x9E)
          continue; // the prefix: the prefixed rounds cover it
        SCOPED_TRACE(testing::Message() << (sabik_ ? "Sabik " : "Pindar ") << (prefixed ? "0x9E " : "")
                                        << std::hex << "0x" << opcode);
        // All operands, vectors and stack contents become 0. The expected pc can then be derived
        // from the instruction's length alone, without decoding its addressing mode.
        std::fill(mem_.bytes.begin(), mem_.bytes.end(), 0);
        if (prefixed)
          mem_.Load(kOrg, {0x9E, static_cast<uint8_t>(opcode)});
        else
          mem_.Load(kOrg, {static_cast<uint8_t>(opcode)});
        Set({.flags = I}, kOrg);
        // The disassembler's entry for this opcode, the independent source for the length and the
        // cycles. The core has to match it.
        const dasm8::Record &record = dasm8::Opcode(opcode, prefixed);
        mem_.log.clear();
        mem_.logging = true;
        std::vector<uint64_t> stamps;
        // Records the cycle count that a bus device would see at the moment of each access. The
        // lambda refers to the vector of this round, so it is taken off again right after the
        // step.
        mem_.onAccess = [&](uint16_t, bool) { stamps.push_back(core_->Cycles()); };
        Stop stop = core_->Step();
        mem_.onAccess = nullptr;
        mem_.logging = false;
        // An illegal opcode may still have been read, so reads in the log are accepted, while a
        // write would mean that the core had acted on it. The core stays at the opcode so that a
        // caller can see where it stopped.
        if (!dasm8::Legal(variant, opcode, prefixed)) {
          EXPECT_EQ(stop, Stop::Illegal);
          EXPECT_EQ(core_->Pc(), kOrg);
          EXPECT_EQ(core_->Cycles(), 0u);
          for (const Memory::Event &e : mem_.log)
            EXPECT_NE(e.kind, 'W');
          continue;
        }
        // The unprefixed 0x8E and 0x8F are the two halting instructions and report their halt from
        // the very step that executes them. The other legal opcodes end the step normally.
        EXPECT_EQ(stop, opcode == 0x8E && !prefixed   ? Stop::Stopped
                        : opcode == 0x8F && !prefixed ? Stop::Waiting
                                                      : Stop::None);
        EXPECT_EQ(core_->Cycles(), record.cycles[variant]);
        // An instruction that made no access at all would pass the loop below without a single
        // check.
        ASSERT_FALSE(stamps.empty());
        // Access k must see the count k, held at the last cycle of the instruction. For a
        // four-cycle instruction the highest count an access may see is 3, however many accesses
        // it makes; cycles that remain after its last access are not visible here.
        for (size_t k = 0; k < stamps.size(); ++k)
          EXPECT_EQ(stamps[k], std::min<uint64_t>(k, record.cycles[variant] - 1u)) << "access " << k;
        // With every operand 0 a branch lands behind itself and a jump, call or return at address 0.
        // BRN is two bytes long; the disassembler shows it as a one-byte skip.
        std::string mnemonic = dasm8::Mnemonic(record);
        // These set the pc from an operand, the stack or a vector, each of them 0 in this setup.
        // Conditional branches are not in the list: with an offset of 0, taken and not taken lead
        // to the same address.
        bool transfer = mnemonic == "JMP" || mnemonic == "JSR" || mnemonic == "RTS" || mnemonic == "RTI" ||
                        mnemonic == "SWI";
        // The length comes from the table except for 0x21, which takes its offset byte along
        // although the table counts one byte.
        int length = opcode == 0x21 && !prefixed ? 2 : record.length;
        EXPECT_EQ(core_->Pc(), transfer ? 0u : kOrg + length) << mnemonic;
      }
    }
  }
}

// A pending interrupt is taken before the next instruction while I is clear: the SWI frame, I set, the
// vector's address; the request stays until the owner drops it, so RTI leads into it again.
TEST_F(PindarCoreTest, InterruptEntryAndReturn) {
  // The Pindar form; the entry sequence is checked by its frame, its cycle count and the way it
  // returns.
  Make(false);
  // Two NOPs, so that the pc shows after each return whether an instruction has run in between.
  mem_.Load(kOrg, {0x9D, 0x9D});
  mem_.Load(0x3000, {0x80});       // RTI
  mem_.Load(0xFFF8, {0x30, 0x00}); // a timer's vector
  mem_.Load(0xFFFA, {0x31, 0x00}); // IRQ
  Set({.a = 1, .x = 2, .flags = C}, kOrg);
  // A request is named by the address of its vector and is a level: it stays active until it is
  // set to false.
  core_->SetInterrupt(0xFFF8, true);
  // This step performs the entry and nothing more: the pc stands on the handler's first
  // instruction, which has not run yet, and the nine cycles are those of the entry.
  EXPECT_EQ(core_->Step(), Stop::None);
  EXPECT_EQ(core_->Pc(), 0x3000u);
  EXPECT_EQ(core_->GetRegister(reg::CCR), 0x60u | I | C);
  EXPECT_EQ(core_->GetRegister(reg::SP), 0x00FAu);
  EXPECT_EQ(core_->Cycles(), 9u);
  EXPECT_EQ(mem_.bytes[0x00FB], 0x61); // CCR as it was
  // The stacked address is 0x2000 itself, since the NOP there has not been executed; it runs after
  // the return.
  EXPECT_EQ(mem_.bytes[0x00FE], 0x20);
  EXPECT_EQ(mem_.bytes[0x00FF], 0x00);
  EXPECT_EQ(core_->Step(), Stop::None); // RTI: I clear again
  EXPECT_EQ(core_->Pc(), kOrg);
  EXPECT_EQ(core_->GetRegister(reg::CCR), 0x60u | C);
  // Nine cycles for the entry and seven for RTI.
  EXPECT_EQ(core_->Cycles(), 16u);
  EXPECT_EQ(core_->Step(), Stop::None); // the request is still held
  EXPECT_EQ(core_->Pc(), 0x3000u);
  core_->SetInterrupt(0xFFF8, false);
  // RTI again, this time with no request held, so the next step reaches the first NOP and the pc
  // moves on to the second.
  EXPECT_EQ(core_->Step(), Stop::None);
  EXPECT_EQ(core_->Step(), Stop::None);
  EXPECT_EQ(core_->Pc(), kOrg + 1);
  // Of two requests the higher vector address is taken first.
  core_->SetInterrupt(0xFFF8, true);
  core_->SetInterrupt(0xFFFA, true);
  EXPECT_EQ(core_->Step(), Stop::None);
  EXPECT_EQ(core_->Pc(), 0x3100u);
}

// After CLI or TAP clears I, one more instruction runs before a pending interrupt; SEI or TAP that leave I
// set keep it out.
TEST_F(PindarCoreTest, InterruptWaitsForTheInstructionAfterClearingI) {
  Make(false);
  for (uint8_t clear : {0x9A, 0x84}) { // CLI, TAP (A = 0)
    SCOPED_TRACE(clear == 0x9A ? "CLI" : "TAP");
    std::fill(mem_.bytes.begin(), mem_.bytes.end(), 0);
    mem_.Load(kOrg, {0x9D, clear, 0x9D, 0x9D});
    mem_.Load(0xFFF8, {0x30, 0x00});
    Set({.flags = I}, kOrg);
    core_->SetInterrupt(0xFFF8, true);
    // The run ends directly after the clearing instruction, so the step that follows also shows
    // that the delay survives from one call to the next.
    EXPECT_EQ(core_->Run(2), Stop::None); // NOP masked, then the clearing instruction
    EXPECT_EQ(core_->Pc(), kOrg + 2);
    EXPECT_EQ(core_->Step(), Stop::None); // the NOP after it
    EXPECT_EQ(core_->Pc(), kOrg + 3);
    EXPECT_EQ(core_->Step(), Stop::None); // now the interrupt
    EXPECT_EQ(core_->Pc(), 0x3000u);
    // The stacked low byte is 0x03, so the return address is the last NOP and the one before it
    // really has been executed.
    EXPECT_EQ(mem_.bytes[0x00FF], 0x03);
    // Without dropping the request it would still be held when the second round sets the core up
    // again.
    core_->SetInterrupt(0xFFF8, false);
  }
}

// WAIT and STOP clear I and halt: the core answers the halt without executing until an interrupt is taken
// (its frame returns behind the halting instruction) or the pc is set.
TEST_F(PindarCoreTest, WaitAndStop) {
  // The two halts behave alike here and differ in the stop reason that the core reports.
  Make(false);
  for (uint8_t halt : {0x8F, 0x8E}) {
    Stop expected = halt == 0x8F ? Stop::Waiting : Stop::Stopped;
    SCOPED_TRACE(halt == 0x8F ? "WAIT" : "STOP");
    mem_.Load(kOrg, {halt, 0x9D});
    mem_.Load(0xFFF8, {0x30, 0x00});
    Set({.flags = I}, kOrg);
    EXPECT_EQ(core_->Step(), expected);
    EXPECT_EQ(core_->Pc(), kOrg + 1);
    EXPECT_EQ(core_->GetRegister(reg::CCR), 0x60u);
    EXPECT_EQ(core_->Cycles(), 1u);
    // A halted core uses up neither its budget nor cycles: the run returns the reason immediately
    // and the count stays at 1.
    EXPECT_EQ(core_->Run(100), expected);
    EXPECT_EQ(core_->Pc(), kOrg + 1);
    EXPECT_EQ(core_->Cycles(), 1u);
    core_->SetInterrupt(0xFFF8, true);
    // The entry follows the halt directly; no further instruction runs first, although the halt
    // has only just cleared I.
    EXPECT_EQ(core_->Step(), Stop::None);
    EXPECT_EQ(core_->Pc(), 0x3000u);
    // The stacked low byte 0x01 is the address behind the halting instruction, so a return does
    // not halt again.
    EXPECT_EQ(mem_.bytes[0x00FF], 0x01);
    // Dropped so that the second halt below is not left at once through the interrupt.
    core_->SetInterrupt(0xFFF8, false);
    // Set pc: the halt ends.
    Set({.flags = I}, kOrg);
    EXPECT_EQ(core_->Step(), expected);
    // The pc already holds this address. It is the act of setting it that ends the halt, not a
    // change of value.
    core_->SetPc(kOrg + 1);
    EXPECT_EQ(core_->Step(), Stop::None);
    EXPECT_EQ(core_->Pc(), kOrg + 2);
  }
}

// BIL and BIH read the IRQ pin, low while the IRQ request (vector 0xFFFA) is held; I masks the entry,
// not the pin.
TEST_F(PindarCoreTest, IrqPin) {
  // Both forms are covered, as each has the two branches and the pin.
  for (bool sabik : {false, true}) {
    Make(sabik);
    for (bool low : {false, true}) {
      // The request stays on the core while both opcodes are tried, and the next round sets it
      // anew.
      core_->SetInterrupt(0xFFFA, low);
      for (uint8_t opcode : {0x2E, 0x2F}) { // BIL, BIH
        mem_.Load(kOrg, {opcode, 0x10});
        Set({.flags = I}, kOrg);
        EXPECT_EQ(core_->Step(), Stop::None);
        // BIL is taken when the pin is low and BIH when it is high, so the branch is taken exactly
        // when "is BIL" and "is low" have the same truth value. With the pin high, BIH gives false
        // == false and goes to 0x2012.
        EXPECT_EQ(core_->Pc(), (opcode == 0x2E) == low ? 0x2012u : 0x2002u)
            << (sabik ? "Sabik " : "Pindar ") << low << " " << int(opcode);
      }
    }
  }
}

// RequestStop during an access ends the run after that instruction; between runs it ends the next run
// before anything executes. A run ends after its budget.
TEST_F(PindarCoreTest, RequestStopAndBudget) {
  // The loop below takes 1 + 3 + 3 cycles per pass, which makes the point at which a run stopped
  // readable from the count.
  Make(false);
  // loop: INCA; STA $40; BRA loop
  mem_.Load(kOrg, {0x4C, 0xB7, 0x40, 0x20, 0xFB});
  Set({}, kOrg);
  // The budget counts instructions, not cycles: INCA, STA, BRA and INCA again are four
  // instructions and eight cycles, leaving A at 2.
  EXPECT_EQ(core_->Run(4), Stop::None);
  EXPECT_EQ(core_->Pc(), kOrg + 1);
  EXPECT_EQ(core_->Cycles(), 1u + 3 + 3 + 1);
  // Requests the stop from inside the store, the way a device or a watchpoint on the bus would do
  // it.
  mem_.onAccess = [&](uint16_t address, bool write) {
    if (write && address == 0x40)
      core_->RequestStop();
  };
  // The run resumes at STA, whose write triggers the request. The instruction is finished first:
  // the pc is behind it, its three cycles are counted (8 + 3 = 11) and the byte is in memory.
  EXPECT_EQ(core_->Run(1000), Stop::Requested);
  EXPECT_EQ(core_->Pc(), kOrg + 3);
  EXPECT_EQ(mem_.bytes[0x40], 2);
  EXPECT_EQ(core_->Cycles(), 11u);
  mem_.onAccess = nullptr;
  // Made while no run is active. The next run consumes it without executing anything, so the pc
  // and the cycles do not move.
  core_->RequestStop();
  EXPECT_EQ(core_->Run(1000), Stop::Requested);
  EXPECT_EQ(core_->Pc(), kOrg + 3);
  EXPECT_EQ(core_->Cycles(), 11u);
  // The request is used up, so the step executes BRA, which goes from 0x2005 by -5 back to the
  // start of the loop.
  EXPECT_EQ(core_->Step(), Stop::None);
  EXPECT_EQ(core_->Pc(), kOrg);
}

// Programs assembled by apindar and asabik, run from reset to their STOP.
class PindarProgramTest : public PindarCoreTest {
protected:
  // Assembles `source` with `tool` and loads its S-records; the text of the run on failure.
  std::string Assemble(const std::string &tool, const std::string &source) {
    // The tool runs inside the temporary directory, so the source, the listing of its results and
    // the record file stay together and vanish with the fixture.
    testsupport::WriteFile(dir_ / "prog.asm", source);
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    auto run = testsupport::RunProgram(testsupport::BinPath(tool), {"prog.asm"}, options);
    // The tool's output becomes the return value, so a test that expects an empty string shows the
    // assembler's messages in its failure.
    if (run.status != 0)
      return run.out;
    // The records are kept as text too, since the comparison with the other simulator converts
    // them to a different format.
    records_ = testsupport::ReadFile(dir_ / "prog.SX");
    std::istringstream in(records_);
    std::string line;
    while (std::getline(in, line)) {
      // S1 records carry 16-bit addresses and are the ones that hold data here; the others are
      // passed over. Ten characters are the shortest S1 record: type, count, address and checksum
      // with no data.
      if (line.size() < 10 || line[0] != 'S' || line[1] != '1')
        continue;
      // The argument is a position in the text, not a byte number: two hexadecimal digits are read
      // from there.
      auto byte = [&](size_t i) { return static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)); };
      // The count includes the two address bytes and the checksum, which is why three are
      // subtracted for the data. A count of 5 means two data bytes, at positions 8 and 10 of the
      // line.
      int count = byte(2);
      uint16_t address = static_cast<uint16_t>(byte(4) << 8 | byte(6));
      for (int i = 0; i < count - 3; ++i)
        mem_.bytes[static_cast<uint16_t>(address + i)] = byte(8 + 2 * i);
    }
    return "";
  }
  // Starts through the reset vector, so a program has to supply one at 0xFFFE. The budget keeps a
  // program that goes astray from hanging the test: the run then ends with Stop::None and the
  // comparison with Stop::Stopped fails.
  Stop RunToStop() {
    core_->Reset();
    return core_->Run(1000000);
  }

  testsupport::TempDir dir_{"simpindar"};
  std::string records_;
};

// CRC-16 with the polynomial 0x1021 and the initial value 0xFFFF over "123456789": the check value 0x29B1.
constexpr const char *kCrcBuffer = " ORG $0080\n"
                                   "crc: DS 2\n"
                                   "count: DS 1\n"
                                   "bits: DS 1\n"
                                   " ORG $0100\n"
                                   "buf: DC.B \"123456789\"\n";

TEST_F(PindarProgramTest, PindarCrc16) {
  // The Pindar version keeps the bit counter on the stack and the buffer pointer in H:X, which
  // exercises the stack-relative and the 16-bit index instructions.
  Make(false);
  // Each byte is combined with the high byte of crc. Then eight times LSL and ROL shift the 16
  // bits left, and if a 1 falls out into C, 0x10 and 0x21 are combined with the two halves. BCC
  // must follow ROL directly, before anything else sets C. PSHA puts the bit counter at 1,SP, and
  // the PULA after the loop removes it again. The last LDHX fetches the result, high byte first.
  ASSERT_EQ(Assemble("apindar", std::string(kCrcBuffer) + " ORG $F000\n"
                                                          "start: LDHX #$0400\n"
                                                          " TXS\n"
                                                          " MOV #$FF,crc\n"
                                                          " MOV #$FF,crc+1\n"
                                                          " MOV #9,count\n"
                                                          " LDHX #buf\n"
                                                          "byte: LDA ,X\n"
                                                          " AIX #1\n"
                                                          " EOR crc\n"
                                                          " STA crc\n"
                                                          " LDA #8\n"
                                                          " PSHA\n"
                                                          "bit: LSL crc+1\n"
                                                          " ROL crc\n"
                                                          " BCC next\n"
                                                          " LDA crc\n"
                                                          " EOR #$10\n"
                                                          " STA crc\n"
                                                          " LDA crc+1\n"
                                                          " EOR #$21\n"
                                                          " STA crc+1\n"
                                                          "next: DBNZ 1,SP,bit\n"
                                                          " PULA\n"
                                                          " DBNZ count,byte\n"
                                                          " LDHX crc\n"
                                                          " STOP\n"
                                                          " ORG $FFFE\n"
                                                          " DC.W start\n"),
            "");
  EXPECT_EQ(RunToStop(), Stop::Stopped);
  EXPECT_EQ(core_->GetRegister(reg::HX), 0x29B1u);
  // TXS stores 0x0400 - 1, and each PSHA has been matched by a PULA, so the pointer is back at
  // 0x03FF.
  EXPECT_EQ(core_->GetRegister(reg::SP), 0x03FFu);
  EXPECT_EQ(mem_.bytes[0x80], 0x29);
  EXPECT_EQ(mem_.bytes[0x81], 0xB1);
}

TEST_F(PindarProgramTest, SabikCrc16) {
  // Without stack-relative addressing and a wide index, this version keeps the bit counter in
  // memory and uses X both as index and as byte count.
  Make(true);
  // The buffer lies at 0x0100, beyond the reach of X alone, so the base comes from the 16-bit
  // offset in LDA buf,X. INCX follows the load at once, and CPX #9 at the end of the pass
  // therefore sees the number of bytes already processed. DEC with BNE takes the place of DBNZ.
  // The result is left in A and X, high byte in A.
  ASSERT_EQ(Assemble("asabik", std::string(kCrcBuffer) + " ORG $F000\n"
                                                         "start: LDA #$FF\n"
                                                         " STA crc\n"
                                                         " STA crc+1\n"
                                                         " CLRX\n"
                                                         "byte: LDA buf,X\n"
                                                         " INCX\n"
                                                         " EOR crc\n"
                                                         " STA crc\n"
                                                         " LDA #8\n"
                                                         " STA bits\n"
                                                         "bit: LSL crc+1\n"
                                                         " ROL crc\n"
                                                         " BCC next\n"
                                                         " LDA crc\n"
                                                         " EOR #$10\n"
                                                         " STA crc\n"
                                                         " LDA crc+1\n"
                                                         " EOR #$21\n"
                                                         " STA crc+1\n"
                                                         "next: DEC bits\n"
                                                         " BNE bit\n"
                                                         " CPX #9\n"
                                                         " BNE byte\n"
                                                         " LDA crc\n"
                                                         " LDX crc+1\n"
                                                         " STOP\n"
                                                         " ORG $FFFE\n"
                                                         " DC.W start\n"),
            "");
  EXPECT_EQ(RunToStop(), Stop::Stopped);
  EXPECT_EQ(core_->GetRegister(reg::A), 0x29u);
  EXPECT_EQ(core_->GetRegister(reg::X), 0xB1u);
}

// A recursive routine with its frame on the stack: fib(13) = 233, the stack pointer back where it began.
TEST_F(PindarProgramTest, PindarRecursion) {
  // Needs the Pindar form: the routine reads its frame relative to the stack pointer and recurses
  // deeper than a fixed page would suggest.
  Make(false);
  // The argument and the result are both in A, and an argument below 2 is its own result.
  // Otherwise the routine pushes n, calls itself with n - 1 and pushes that result, so that n is
  // now at 2,SP and the first result at 1,SP. After the call with n - 2 it adds the first result,
  // and AIS drops the two bytes so that RTS finds the return address. The largest result, 233,
  // still fits in a byte.
  ASSERT_EQ(Assemble("apindar", " ORG $F000\n"
                                "start: LDHX #$0200\n"
                                " TXS\n"
                                " LDA #13\n"
                                " BSR fib\n"
                                " STOP\n"
                                "fib: CMP #2\n"
                                " BLO leaf\n"
                                " PSHA\n"
                                " DECA\n"
                                " BSR fib\n"
                                " PSHA\n"
                                " LDA 2,SP\n"
                                " SUB #2\n"
                                " BSR fib\n"
                                " ADD 1,SP\n"
                                " AIS #2\n"
                                "leaf: RTS\n"
                                " ORG $FFFE\n"
                                " DC.W start\n"),
            "");
  // The program writes nowhere but on the stack, so the lowest address written is the deepest
  // point the stack reached. It starts at the top of memory so that the first write lowers it. The
  // expected value is 39 bytes from 0x01FF down, that is 0x01D9.
  uint16_t deepest = 0xFFFF;
  mem_.onAccess = [&](uint16_t address, bool write) {
    if (write)
      deepest = std::min(deepest, address);
  };
  EXPECT_EQ(RunToStop(), Stop::Stopped);
  EXPECT_EQ(core_->GetRegister(reg::A), 233u);
  // Pushes and pulls balance over the whole recursion: the pointer is back at 0x0200 - 1.
  EXPECT_EQ(core_->GetRegister(reg::SP), 0x01FFu);
  // The deepest frame: the first call's return address (2 bytes), eleven first calls down to fib(2)
  // (argument and return address, 3 bytes each), then its second call (argument, first result and return
  // address, 4 bytes).
  EXPECT_EQ(deepest, 0x01FF - (2 + 11 * 3 + 4) + 1);
}

// The S1 records of an S-record file as Intel hex records.
std::string IntelHex(const std::string &srecords) {
  std::istringstream in(srecords);
  std::string line, out;
  char text[8];
  while (std::getline(in, line)) {
    // The same selection as in Assemble, so both simulators are loaded with the same bytes.
    if (line.size() < 10 || line[0] != 'S' || line[1] != '1')
      continue;
    // The S-record count less the two address bytes and the checksum, since Intel hex counts the
    // data bytes alone.
    int count = std::stoi(line.substr(2, 2), nullptr, 16) - 3;
    // The head of the Intel record: the length, the address high and low, and type 0 for data. It
    // goes into the same list as the data because the checksum covers all of it.
    std::vector<int> bytes = {count, std::stoi(line.substr(4, 2), nullptr, 16),
                              std::stoi(line.substr(6, 2), nullptr, 16), 0};
    for (int i = 0; i < count; ++i)
      bytes.push_back(std::stoi(line.substr(8 + 2 * i, 2), nullptr, 16));
    int sum = 0;
    out += ':';
    for (int b : bytes) {
      std::snprintf(text, sizeof text, "%02X", b);
      out += text;
      sum += b;
    }
    // The checksum makes the bytes of a record add up to 0 modulo 256. For 02 F0 00 00 AA BB the
    // sum is 0x257, so the record ends in A9.
    std::snprintf(text, sizeof text, "%02X\n", (-sum) & 0xFF);
    out += text;
  }
  // The fixed end-of-file record, which closes the file after the last data record.
  return out + ":00000001FF\n";
}

// A program over most instructions and addressing modes, free of what the processor leaves undefined (DIV
// results on overflow), of what has no counterpart there (the IRQ pin, halts) and of DAA, which that
// simulator leaves as a no-op.
constexpr const char *kMixedProgram = " ORG $0080\n"
                                      "v: DS 8\n"
                                      " ORG $F000\n"
                                      "start: LDHX #$0300\n"
                                      " TXS\n"
                                      " CLRH\n"
                                      " LDX #$80\n"
                                      " LDA #$45\n"
                                      " ADD #$3C\n"
                                      " ADC #$7F\n"
                                      " SUB #$91\n"
                                      " SBC #$01\n"
                                      " CMP #$22\n"
                                      " STA v\n"
                                      " AND #$F0\n"
                                      " ORA #$05\n"
                                      " EOR #$AA\n"
                                      " BIT #$80\n"
                                      " STA v+1\n"
                                      " LDA #$99\n"
                                      " ADD #$01\n"
                                      " LDA #$38\n"
                                      " ADD #$45\n"
                                      " LDA #$12\n"
                                      " LDX #$34\n"
                                      " MUL\n"
                                      " NSA\n"
                                      " LDA #$37\n"
                                      " PSHA\n"
                                      " PULH\n"
                                      " LDA #$20\n"
                                      " LDX #$40\n"
                                      " DIV\n"
                                      " LDA #$81\n"
                                      " ASRA\n"
                                      " LSRA\n"
                                      " RORA\n"
                                      " ROLA\n"
                                      " LSLA\n"
                                      " NEGA\n"
                                      " COMA\n"
                                      " INCA\n"
                                      " DECA\n"
                                      " TSTA\n"
                                      " CLRA\n"
                                      " MOV #$F0,v+2\n"
                                      " LSR v+2\n"
                                      " ROR v+2\n"
                                      " ASR v+2\n"
                                      " ROL v+2\n"
                                      " LSL v+2\n"
                                      " NEG v+2\n"
                                      " COM v+2\n"
                                      " INC v+2\n"
                                      " DEC v+2\n"
                                      " TST v+2\n"
                                      " CLR v+3\n"
                                      " CLR v+4\n"
                                      " LDHX #v\n"
                                      " INC 2,X\n"
                                      " LSR ,X\n"
                                      " COM 1,X\n"
                                      " NEG ,X\n"
                                      " LDA #5\n"
                                      " PSHA\n"
                                      " INC 1,SP\n"
                                      " LDA 1,SP\n"
                                      " ADD 1,SP\n"
                                      " STA 1,SP\n"
                                      " LDX 1,SP\n"
                                      " CMP >1,SP\n"
                                      " SBC >1,SP\n"
                                      " STX >1,SP\n"
                                      " ROL 1,SP\n"
                                      " TST 1,SP\n"
                                      " AIS #1\n"
                                      " LDA #3\n"
                                      "loop1: DBNZA loop1\n"
                                      " LDX #3\n"
                                      "loop2: DBNZX loop2\n"
                                      " MOV #3,v+3\n"
                                      "loop3: DBNZ v+3,loop3\n"
                                      " BSET 0,v+4\n"
                                      " BSET 7,v+4\n"
                                      " BCLR 0,v+4\n"
                                      " BRSET 7,v+4,l4\n"
                                      " NOP\n"
                                      "l4: BRCLR 6,v+4,l5\n"
                                      " NOP\n"
                                      "l5: LDHX #v\n"
                                      " MOV #$11,v\n"
                                      " MOV #$22,v+1\n"
                                      " LDA #$11\n"
                                      " CBEQ X+,l6\n"
                                      " NOP\n"
                                      "l6: CBEQ X+,l7\n"
                                      " NOP\n"
                                      "l7: CBEQA #$11,l8\n"
                                      " NOP\n"
                                      "l8: CBEQX #$82,l9\n"
                                      " NOP\n"
                                      "l9: MOV v,v+5\n"
                                      " MOV X+,v+6\n"
                                      " MOV v+1,X+\n"
                                      " CPHX #$0084\n"
                                      " LDHX v\n"
                                      " STHX v+6\n"
                                      " CPHX v+6\n"
                                      " TSX\n"
                                      " TXS\n"
                                      " AIX #-5\n"
                                      " AIS #-2\n"
                                      " AIS #2\n"
                                      " JSR sub\n"
                                      " BSR sub\n"
                                      " SEC\n"
                                      " CLC\n"
                                      " SEI\n"
                                      " CLI\n"
                                      " TPA\n"
                                      " TAP\n"
                                      " TAX\n"
                                      " TXA\n"
                                      " LDA #$80\n"
                                      " CMP #$01\n"
                                      " BGE b1\n"
                                      " BLT b1\n"
                                      " NOP\n"
                                      "b1: BGT b2\n"
                                      " BLE b2\n"
                                      " NOP\n"
                                      "b2: BHI b3\n"
                                      " BLS b3\n"
                                      " NOP\n"
                                      "b3: BCC b4\n"
                                      " BCS b4\n"
                                      " NOP\n"
                                      "b4: BPL b5\n"
                                      " BMI b5\n"
                                      " NOP\n"
                                      "b5: BHCC b6\n"
                                      " BHCS b6\n"
                                      " NOP\n"
                                      "b6: BMC b7\n"
                                      " NOP\n"
                                      "b7: BRN b7\n"
                                      " SWI\n"
                                      " LDX #$FF\n"
                                      " LDA #$10\n"
                                      " SUB 1,X\n"
                                      " LDA $FF00,X\n"
                                      " JMP j1\n"
                                      " NOP\n"
                                      "j1: LDHX #j2\n"
                                      " JMP ,X\n"
                                      " NOP\n"
                                      "j2: CBEQ v,j3\n"
                                      "j3: LDHX #v+1\n"
                                      " MOV #4,v+1\n"
                                      " LDA #1\n"
                                      " STA $0180\n"
                                      "j4: DBNZ ,X,j4\n"
                                      " DBNZ -1,X,j4\n"
                                      "done: BRA done\n"
                                      "sub: RTS\n"
                                      "handler: INCA\n"
                                      " RTI\n"
                                      " ORG $FFFC\n"
                                      " DC.W handler\n"
                                      " DC.W start\n";

// Where sdcc's simulator departs from the processor's definition (the hand-worked cases above hold the
// definition): it sets V, N and Z in DBNZ as DEC does, where DBNZ leaves every flag, and its SWI leaves I
// clear. After such a step the condition codes are not compared and ours take the simulator's, so that the
// steps after it compare again.
bool ReferenceFlagsDiffer(const Memory &mem, uint16_t pc) {
  // Looks at the instruction about to run, so the caller has to ask before stepping, while pc
  // still names it.
  uint8_t opcode = mem.bytes[pc];
  // The stack-relative DBNZ has its own opcode behind the prefix, so the second byte decides. The
  // cast wraps a prefix at 0xFFFF round to address 0.
  if (opcode == 0x9E)
    return mem.bytes[static_cast<uint16_t>(pc + 1)] == 0x6B;
  // 0x83 is SWI. The DBNZ opcodes are 0x3B, 0x4B, 0x5B, 0x6B and 0x7B; the range is needed because
  // other rows use the same low digit for different instructions, such as 0x2B for a branch and
  // 0x8B for PSHH.
  return opcode == 0x83 || (opcode >= 0x3B && opcode <= 0x7B && (opcode & 0x0F) == 0x0B);
}

// The same program stepped on this core and on sdcc's simulator (skipped when shc08 is not installed): A, H,
// X, SP, PC and CCR agree after every step.
TEST_F(PindarProgramTest, StepByStepLikeSdccSimulator) {
  std::string shc08 = FindOnPath("shc08");
  // An optional tool: without it the test is reported as skipped, not as failed.
  if (shc08.empty())
    GTEST_SKIP() << "shc08 is not installed";
  Make(false);
  // Fills this core's memory and leaves the same program in records_, from which the file for the
  // other simulator is made.
  ASSERT_EQ(Assemble("apindar", kMixedProgram), "");
  testsupport::WriteFile(dir_ / "prog.hex", IntelHex(records_));

  // Memory cleared (the simulator starts with random contents), the program loaded, then each step after a
  // marker and the registers. The first step of a session only starts the simulation: the state to start
  // from is the one after it.
  constexpr int kSteps = 300, kMarker = 900000;
  // The program counter is set twice, because the step in between has moved it away from the start
  // address.
  std::string commands = "fill rom 0 0xffff 0\nfile \"prog.hex\"\nset error stack off\npc 0xf000\nstep\n"
                         "pc 0xf000\n";
  // The registers are printed before each step, so block 0 is the common starting state and block
  // i the state after i steps. That is one block more than there are steps.
  for (int i = 0; i <= kSteps; ++i)
    commands += "expression " + std::to_string(kMarker + i) + "\ninfo registers\nstep\n";
  // Ends the session, so that the simulator exits and its output can be read as a whole.
  commands += "quit\n";
  testsupport::WriteFile(dir_ / "commands.txt", commands);
  testsupport::RunOptions options;
  options.cwd = dir_.path();
  auto run = testsupport::RunProgram(shc08, {"-b", "-t", "HC08", "-C", "commands.txt"}, options);
  // A simulator that failed to run is reported with its own output here, before the parsing below
  // can fail in a less telling way.
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  // The register block that follows each marker.
  struct Registers {
    // The registers that both sides can report, wide enough for the values the core's GetRegister
    // returns.
    uint32_t a = 0, h = 0, x = 0, sp = 0, pc = 0, ccr = 0;
    bool operator==(const Registers &) const = default;
  };
  std::vector<Registers> blocks;
  // The values are picked out by their labels, in lower-case hexadecimal as this simulator prints
  // them. The pc has no label: it is the address that begins a line, which is why that expression
  // is anchored.
  const std::regex flagsA(R"(Flags= \$([0-9a-f]{2}).*A= \$([0-9a-f]{2}))"),
      hx(R"(H= \$([0-9a-f]{2}).*X= \$([0-9a-f]{2}))"), sp(R"(SP= \$([0-9a-f]{4}))"),
      pc(R"(^0x([0-9a-f]{4}) )");
  std::istringstream out(run.out);
  std::string line;
  // What the parser waits for next: -1 a marker, 0 the flags and A, 1 H and X, 2 the stack
  // pointer, 3 the pc. Fixing the order keeps similar text elsewhere in the output, such as what a
  // step prints, from being taken for a register.
  int part = -1;
  auto hex = [](const std::ssub_match &m) { return static_cast<uint32_t>(std::stoul(m.str(), nullptr, 16)); };
  while (std::getline(out, line)) {
    std::smatch m;
    // Accepts nothing but the number of the next block, so the first match must be 900000, then
    // 900001 and so on. The number of blocks read so far thus stays tied to the step they belong
    // to.
    if (line == std::to_string(kMarker + static_cast<int>(blocks.size()))) {
      blocks.emplace_back();
      part = 0;
    } else if (part == 0 && std::regex_search(line, m, flagsA)) {
      blocks.back().ccr = hex(m[1]);
      blocks.back().a = hex(m[2]);
      part = 1;
    } else if (part == 1 && std::regex_search(line, m, hx)) {
      blocks.back().h = hex(m[1]);
      blocks.back().x = hex(m[2]);
      part = 2;
    } else if (part == 2 && std::regex_search(line, m, sp)) {
      blocks.back().sp = hex(m[1]);
      part = 3;
    } else if (part == 3 && std::regex_search(line, m, pc)) {
      blocks.back().pc = hex(m[1]);
      // The block is complete; whatever the following step prints is ignored until the next
      // marker.
      part = -1;
    }
  }
  // Checked before any indexing below. A missing marker stops the numbering, so it shows here as
  // too few blocks.
  ASSERT_EQ(blocks.size(), static_cast<size_t>(kSteps + 1)) << run.out;

  // Reads this core's registers into the same structure, so that both sides pass through the same
  // formatting.
  auto ours = [&] {
    return Registers{core_->GetRegister(reg::A),  core_->GetRegister(reg::H),  core_->GetRegister(reg::X),
                     core_->GetRegister(reg::SP), core_->GetRegister(reg::PC), core_->GetRegister(reg::CCR)};
  };
  // Comparing text instead of numbers makes a failure show both complete register sets side by
  // side.
  auto show = [](const Registers &r) {
    char text[80];
    std::snprintf(text, sizeof text, "A=%02X H=%02X X=%02X SP=%04X PC=%04X CCR=%02X", r.a, r.h, r.x, r.sp,
                  r.pc, r.ccr);
    return std::string(text);
  };
  // The registers start from what the simulator reported, because its A, X and the rest are not
  // set by the commands. Both sides then begin with the same values.
  core_->SetRegister(reg::A, blocks[0].a);
  core_->SetRegister(reg::H, blocks[0].h);
  core_->SetRegister(reg::X, blocks[0].x);
  core_->SetRegister(reg::SP, blocks[0].sp);
  core_->SetRegister(reg::CCR, blocks[0].ccr);
  core_->SetPc(blocks[0].pc);
  // Confirms that the starting state was taken over in full, so that a later difference can be
  // blamed on the step that produced it.
  ASSERT_EQ(show(ours()), show(blocks[0]));
  for (int i = 1; i <= kSteps; ++i) {
    // Kept from before the step for two uses: to look up the instruction, and to name it in the
    // failure message.
    uint32_t at = core_->Pc();
    // Has to be asked now, as the step moves the pc away and may alter memory.
    bool flagsDiffer = ReferenceFlagsDiffer(mem_, static_cast<uint16_t>(at));
    ASSERT_EQ(core_->Step(), Stop::None);
    Registers expected = blocks[i];
    // Putting this core's own codes into the expectation removes them from the comparison, while
    // the other registers are still compared.
    if (flagsDiffer)
      expected.ccr = core_->GetRegister(reg::CCR);
    // Stops at the first difference. After one, the two programs may run apart and the later
    // messages would mislead.
    ASSERT_EQ(show(ours()), show(expected)) << "step " << i << " from " << std::hex << at;
    // From here both sides hold the same codes again; otherwise the deviation of one DBNZ or SWI
    // would appear as a failure in the steps after it.
    if (flagsDiffer)
      core_->SetRegister(reg::CCR, blocks[i].ccr);
  }
  // The program ends in its closing loop.
  uint32_t last = core_->Pc();
  // BRA done branches to itself, so an unchanged pc after one more step shows that the 300 steps
  // were enough to bring the program to its end.
  EXPECT_EQ(core_->Step(), Stop::None);
  EXPECT_EQ(core_->Pc(), last);
}

} // namespace
