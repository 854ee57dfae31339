// The Corla core against the Corla disassembler's tables: every opcode of the four tables, every indexed
// form, executed once. The core's cycles must be the count the disassembler prints for that form (taken or
// not taken for the conditional branches), its instruction length the disassembler's, and its verdict on
// legality the disassembler's (also on the indexed forms an instruction does not have), but for the page-2
// traps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "debugger/cpu/corladasm.h"
#include "simulator/corla.h"

namespace {

using sim::Stop;
using namespace sim::corla;

class Memory final : public sim::Bus {
public:
  Memory() : bytes_(static_cast<uint8_t *>(std::calloc(kSize, 1))) {}
  uint8_t Read(uint32_t address, sim::Access) override { return bytes_.get()[address & (kSize - 1)]; }
  void Write(uint32_t address, uint8_t value) override { bytes_.get()[address & (kSize - 1)] = value; }
  void Put(uint32_t address, const std::vector<uint8_t> &data) {
    for (uint8_t b : data)
      Write(address++, b);
  }

private:
  static constexpr uint32_t kSize = 1u << 24;
  struct Free {
    void operator()(uint8_t *p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> bytes_;
};

constexpr uint32_t kAt = 0x1000;

// One postbyte of each form on X, and the PC-relative ones.
constexpr uint8_t kPostbytes[] = {0x05, 0x22, 0x31, 0xE4, 0xE5, 0xE6, 0xE0, 0xE1,
                                  0xE2, 0xE7, 0xE3, 0xC4, 0xF8, 0xFA, 0xFF, 0xFB};

bool ShortForm(uint8_t pb) { return pb < 0xE0 || ((pb & 7) >= 4 && (pb & 7) != 7); }
bool Indirect(uint8_t pb) { return pb >= 0xE0 && (pb & 3) == 3; }
bool Is(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// The forms the processor does not define for an instruction: the core refuses them, and the disassembler
// shows them as illegal, up to the postbyte that it refuses.
bool Refused(const corla::Record &r, const std::vector<uint8_t> &postbytes) {
  const char *m = r.mnemonic;
  for (uint8_t pb : postbytes) {
    if (r.mode >= corla::IMMIDX && r.mode <= corla::IDXIDX && !ShortForm(pb))
      return true;
    if ((Is(m, "TBL") || Is(m, "ETBL")) && !ShortForm(pb))
      return true;
    if ((Is(m, "LEAX") || Is(m, "LEAY") || Is(m, "LEAS") || Is(m, "BSET") || Is(m, "BCLR") ||
         Is(m, "BRSET") || Is(m, "BRCLR")) &&
        Indirect(pb))
      return true;
  }
  return false;
}

bool TransfersControl(const char *m) {
  for (const char *c : {"JMP", "JSR", "BSR", "CALL", "RTS", "RTI", "RTC", "SWI", "trap"})
    if (Is(m, c))
      return true;
  return false;
}

struct Walk : ::testing::Test {
  Memory memory;
  std::unique_ptr<sim::Core> core = sim::MakeCorlaCore(memory);
  int probes = 0;

  // Runs the instruction that the bytes begin with (operand bytes 0x10 after the named ones).
  void Probe(const corla::Record &r, std::vector<uint8_t> bytes, const std::vector<uint8_t> &postbytes = {}) {
    bytes.resize(bytes.size() + 8, 0x10);
    auto source = cpuplugin::ByteSource::FromMemory(bytes.data(), bytes.size(), 0);
    char text[128];
    int valid = corla::Disassemble(kAt, source, text, DASM_CYCLES, nullptr);
    int length = source.Count();
    std::string column(text, 7);
    SCOPED_TRACE(text);
    ++probes;

    memory.Put(kAt, bytes);
    memory.Put(0x3000, {0xFF, 0xFF}); // an empty rule list for REV and REVW
    core->SetPc(kAt);
    const uint32_t start[][2] = {{A, 0},       {B, 0},   {X, 0x3000}, {Y, 0x3100},
                                 {SP, 0x2000}, {CCR, 0}, {PPAGE, 0}};
    for (auto [reg, value] : start)
      core->SetRegister(static_cast<int>(reg), value);
    core->SetCycles(0);
    Stop stop = core->Step();
    uint32_t pc = core->Pc();
    uint64_t cycles = core->Cycles();

    if (Refused(r, postbytes)) {
      EXPECT_EQ(stop, Stop::Illegal);
      EXPECT_EQ(pc, kAt);
      EXPECT_EQ(cycles, 0u);
      EXPECT_EQ(valid, 0);
      size_t refused = 1;
      while (refused < postbytes.size() && ShortForm(postbytes[refused - 1]))
        ++refused;
      EXPECT_EQ(static_cast<size_t>(length), bytes.size() - 8 - postbytes.size() + refused);
      return;
    }
    EXPECT_EQ(valid, 1);
    if (Is(r.mnemonic, "BGND")) {
      EXPECT_EQ(stop, Stop::Background);
      return;
    }
    EXPECT_EQ(stop, Is(r.mnemonic, "WAI")    ? Stop::Waiting
                    : Is(r.mnemonic, "STOP") ? Stop::Stopped
                                             : Stop::None);
    bool taken = pc != kAt + length;
    if (!TransfersControl(r.mnemonic) && r.mode != corla::REL8 && r.mode != corla::REL16 &&
        r.mode != corla::LOOPP && r.mode != corla::LOOPM && r.extra != corla::MASK_REL) {
      EXPECT_FALSE(taken) << "length " << length << ", the core went to " << std::hex << pc;
    }

    // The column: "[n]", "[taken/not]" or "[n+]" (a loop per element follows: the fuzzy tables test it).
    ASSERT_EQ(column[0], '[');
    if (column.find('+') != std::string::npos)
      return;
    int first = std::atoi(column.c_str() + 1);
    size_t slash = column.find('/');
    int expected = slash == std::string::npos || taken ? first : std::atoi(column.c_str() + slash + 1);
    EXPECT_EQ(cycles, static_cast<uint64_t>(expected));
  }
};

TEST_F(Walk, EveryOpcodeAndIndexFormAgainstTheDisassembler) {
  auto walk = [&](const corla::Record &r, std::vector<uint8_t> head) {
    if (!r.mnemonic || Is(r.mnemonic, "wavr"))
      return;
    switch (r.mode) {
    case corla::IDX:
    case corla::IMMIDX:
    case corla::EXTIDX:
    case corla::IDXEXT:
      for (uint8_t pb : kPostbytes) {
        std::vector<uint8_t> bytes = head;
        bytes.push_back(pb);
        Probe(r, bytes, {pb});
      }
      break;
    case corla::IDXIDX:
      for (uint8_t pb : kPostbytes)
        for (uint8_t pb2 : {0x05, 0x31, 0xE5, 0xE0, 0xE7}) {
          std::vector<uint8_t> bytes = head;
          bytes.push_back(pb);
          bytes.push_back(pb2);
          Probe(r, bytes, {pb, pb2});
        }
      break;
    default:
      Probe(r, head);
      break;
    }
  };
  for (int op = 0; op < 256; ++op) {
    if (op == 0x04 || op == 0x18 || op == 0xB7)
      continue;
    const corla::Record &r = corla::Page1(op);
    EXPECT_TRUE(r.mnemonic) << "page 1 leaves no opcode undefined: " << op;
    walk(r, {static_cast<uint8_t>(op)});
  }
  for (int op = 0; op < 256; ++op)
    walk(corla::Page2(op), {0x18, static_cast<uint8_t>(op)});
  for (int pb = 0; pb < 256; ++pb)
    walk(corla::LoopPrimitive(pb), {0x04, static_cast<uint8_t>(pb)});
  for (int pb = 0; pb < 256; ++pb)
    walk(corla::Transfer(pb), {0xB7, static_cast<uint8_t>(pb)});
  EXPECT_GT(probes, 1500);
}

// What the disassembler calls illegal: on page 2 the processor's unimplemented-opcode trap (with the count
// of the trap record), among the loop and transfer postbytes an encoding the core refuses.
TEST_F(Walk, TheDisassemblersIllegalEntries) {
  memory.Put(kTrapVector, {0x50, 0x00});
  const corla::Cycles &trap = corla::Page2(0x30).cycles;
  for (int op = 0; op < 256; ++op) {
    if (corla::Page2(op).mnemonic && op != 0x30)
      continue;
    SCOPED_TRACE(op);
    memory.Put(kAt, {0x18, static_cast<uint8_t>(op)});
    core->SetPc(kAt);
    core->SetRegister(SP, 0x2000);
    core->SetCycles(0);
    EXPECT_EQ(core->Step(), Stop::None);
    EXPECT_EQ(core->Pc(), 0x5000u);
    EXPECT_EQ(core->Cycles(), trap.n[0]);
  }
  for (uint8_t prefix : {0x04, 0xB7})
    for (int pb = 0; pb < 256; ++pb) {
      const corla::Record &r = prefix == 0x04 ? corla::LoopPrimitive(pb) : corla::Transfer(pb);
      if (r.mnemonic)
        continue;
      SCOPED_TRACE(pb);
      memory.Put(kAt, {prefix, static_cast<uint8_t>(pb), 0x00});
      core->SetPc(kAt);
      EXPECT_EQ(core->Step(), Stop::Illegal);
      EXPECT_EQ(core->Pc(), kAt);
    }
}

} // namespace
