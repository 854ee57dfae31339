// The Pindar core and its Sabik form. One interpreter serves both: the Sabik form is the Pindar core with
// the later opcodes refused, its own cycle counts, no V flag (its condition-code register has bits 7 to 5
// set), a stack pointer held in 0x00C0-0x00FF, and H kept at 0 (every instruction that would change H is
// one the Sabik lacks, so its index addressing is X alone).
#include "simulator/pindar.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace sim {
namespace {

using namespace pindar;

// Condition-code bits.
constexpr uint8_t kC = 0x01, kZ = 0x02, kN = 0x04, kI = 0x08, kHalf = 0x10, kV = 0x80;

constexpr uint16_t kResetVector = 0xFFFE, kSwiVector = 0xFFFC, kIrqVector = 0xFFFA;
constexpr uint8_t kPrefix = 0x9E;

// Bus cycles of every opcode, by row of the opcode map; 0: not an instruction of the family. Branches and
// the compare-and-branch forms take the same time whether they branch or not.
constexpr uint8_t kPindarCycles[256] = {
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, // 0x00 BRSET/BRCLR
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, // 0x10 BSET/BCLR
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, // 0x20 branches
    4, 5, 0, 4, 4, 4, 4, 4, 4, 4, 4, 5, 4, 3, 0, 3, // 0x30 direct
    1, 4, 5, 1, 1, 3, 1, 1, 1, 1, 1, 3, 1, 1, 5, 1, // 0x40 A
    1, 4, 7, 1, 1, 4, 1, 1, 1, 1, 1, 3, 1, 1, 4, 1, // 0x50 X
    4, 5, 3, 4, 4, 3, 4, 4, 4, 4, 4, 5, 4, 3, 4, 3, // 0x60 n,X
    3, 4, 2, 3, 3, 4, 3, 3, 3, 3, 3, 4, 3, 2, 4, 2, // 0x70 ,X
    7, 4, 0, 9, 2, 1, 2, 2, 2, 2, 2, 2, 1, 0, 1, 1, // 0x80 control
    3, 3, 3, 3, 2, 2, 0, 1, 1, 1, 2, 2, 1, 1, 0, 1, // 0x90 control (0x9E: the prefix, counted below)
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 4, 2, 2, // 0xA0 immediate
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 4, 3, 3, // 0xB0 direct
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 5, 4, 4, // 0xC0 extended
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 6, 4, 4, // 0xD0 nn,X
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 5, 3, 3, // 0xE0 n,X
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 4, 2, 2, // 0xF0 ,X
};

constexpr uint8_t kSabikCycles[256] = {
    5, 5, 5,  5,  5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, // 0x00
    5, 5, 5,  5,  5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, // 0x10
    3, 3, 3,  3,  3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, // 0x20
    5, 0, 0,  5,  5, 0, 5, 5, 5, 5, 5, 0, 5, 4, 0, 5, // 0x30
    3, 0, 11, 3,  3, 0, 3, 3, 3, 3, 3, 0, 3, 3, 0, 3, // 0x40
    3, 0, 0,  3,  3, 0, 3, 3, 3, 3, 3, 0, 3, 3, 0, 3, // 0x50
    6, 0, 0,  6,  6, 0, 6, 6, 6, 6, 6, 0, 6, 5, 0, 6, // 0x60
    5, 0, 0,  5,  5, 0, 5, 5, 5, 5, 5, 0, 5, 4, 0, 5, // 0x70
    9, 6, 0,  10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, // 0x80
    0, 0, 0,  0,  0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 0, 2, // 0x90
    2, 2, 2,  2,  2, 2, 2, 0, 2, 2, 2, 2, 0, 6, 2, 0, // 0xA0
    3, 3, 3,  3,  3, 3, 3, 4, 3, 3, 3, 3, 2, 5, 3, 4, // 0xB0
    4, 4, 4,  4,  4, 4, 4, 5, 4, 4, 4, 4, 3, 6, 4, 5, // 0xC0
    5, 5, 5,  5,  5, 5, 5, 6, 5, 5, 5, 5, 4, 7, 5, 6, // 0xD0
    4, 4, 4,  4,  4, 4, 4, 5, 4, 4, 4, 4, 3, 6, 4, 5, // 0xE0
    3, 3, 3,  3,  3, 3, 3, 4, 3, 3, 3, 3, 2, 5, 3, 4, // 0xF0
};

// The Pindar's page after the prefix 0x9E (the stack-pointer forms), prefix included; rows 0x60, 0xD0 and
// 0xE0 only, every other prefixed opcode is illegal.
struct PrefixedRow {
  uint8_t row;
  uint8_t cycles[16];
};
constexpr PrefixedRow kPrefixedRows[] = {
    {0x60, {5, 6, 0, 5, 5, 0, 5, 5, 5, 5, 5, 6, 5, 4, 0, 4}}, // read-modify-write n,SP
    {0xD0, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 0, 0, 5, 5}}, // memory nn,SP (no JMP, JSR)
    {0xE0, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 4, 4}}, // memory n,SP
};

constexpr int PrefixedCycles(uint8_t opcode) {
  for (const PrefixedRow &row : kPrefixedRows)
    if ((opcode & 0xF0) == row.row)
      return row.cycles[opcode & 0x0F];
  return 0;
}

constexpr std::string_view kNames[RegisterCount] = {"A", "H", "X", "HX", "SP", "PC", "CCR"};

template <bool kSabik> class PindarCore final : public Core {
public:
  explicit PindarCore(Bus &bus) : bus_(bus) {}

  void Reset() override {
    h_ = 0;
    sp_ = 0x00FF;
    ccr_ = kI;
    halt_ = Halt::None;
    inhibit_ = false;
    pc_ = ReadWord(kResetVector);
    cycles_ = 0;
  }

  Stop Step() override { return Run(1); }

  Stop Run(uint64_t instructions) override {
    if (stopRequested_.exchange(false, std::memory_order_relaxed))
      return Stop::Requested;
    for (uint64_t done = 0; done < instructions; ++done) {
      Stop stop;
      if ((halt_ != Halt::None || anyPending_) && Attention(stop)) [[unlikely]] {
        if (stop != Stop::None)
          return stop;
      } else {
        inhibit_ = false;
        stop = Execute();
        cycles_ = end_;
      }
      if (stopRequested_.load(std::memory_order_relaxed)) [[unlikely]] {
        stopRequested_.store(false, std::memory_order_relaxed);
        return stop == Stop::Illegal ? stop : Stop::Requested;
      }
      if (stop != Stop::None)
        return stop;
    }
    return Stop::None;
  }

  void RequestStop() override { stopRequested_.store(true, std::memory_order_relaxed); }

  void SetInterrupt(uint16_t vector, bool pending) override {
    auto it = std::find(pending_.begin(), pending_.end(), vector);
    if (pending && it == pending_.end())
      pending_.push_back(vector);
    else if (!pending && it != pending_.end())
      pending_.erase(it);
    anyPending_ = !pending_.empty();
    irqLow_ = std::find(pending_.begin(), pending_.end(), kIrqVector) != pending_.end();
  }

  uint64_t Cycles() const override { return cycles_; }
  void SetCycles(uint64_t cycles) override { cycles_ = cycles; }

  int RegisterCount() const override { return pindar::RegisterCount; }
  std::string_view RegisterName(int reg) const override {
    return reg >= 0 && reg < pindar::RegisterCount ? kNames[reg] : std::string_view();
  }
  uint32_t GetRegister(int reg) const override {
    switch (reg) {
    case A:
      return a_;
    case H:
      return h_;
    case X:
      return x_;
    case HX:
      return Hx();
    case SP:
      return sp_;
    case PC:
      return pc_;
    case CCR:
      return Ccr();
    default:
      return 0;
    }
  }
  void SetRegister(int reg, uint32_t value) override {
    switch (reg) {
    case A:
      a_ = static_cast<uint8_t>(value);
      break;
    case H:
      if (!kSabik)
        h_ = static_cast<uint8_t>(value);
      break;
    case X:
      x_ = static_cast<uint8_t>(value);
      break;
    case HX:
      SetHx(static_cast<uint16_t>(value));
      break;
    case SP:
      sp_ = StackPointer(value);
      break;
    case PC:
      SetPc(value);
      break;
    case CCR:
      ccr_ = static_cast<uint8_t>(value) & kFlags;
      break;
    default:
      break;
    }
  }
  uint32_t Pc() const override { return pc_; }
  // A pc set from outside also ends a WAIT or STOP: the program goes on from there.
  void SetPc(uint32_t pc) override {
    pc_ = static_cast<uint16_t>(pc);
    halt_ = Halt::None;
  }

private:
  enum class Halt : uint8_t { None, Waiting, Stopped };

  // The flags the family keeps; the others read as 1.
  static constexpr uint8_t kFlags = kSabik ? 0x1F : 0x9F;
  static constexpr uint8_t kFixed = kSabik ? 0xE0 : 0x60;
  static constexpr const uint8_t *kCycles = kSabik ? kSabikCycles : kPindarCycles;

  uint8_t Ccr() const { return ccr_ | kFixed; }
  uint16_t Hx() const { return static_cast<uint16_t>(h_ << 8 | x_); }
  void SetHx(uint16_t value) {
    if (!kSabik)
      h_ = static_cast<uint8_t>(value >> 8);
    x_ = static_cast<uint8_t>(value);
  }
  static uint16_t StackPointer(uint32_t value) {
    return kSabik ? static_cast<uint16_t>(0xC0 | (value & 0x3F)) : static_cast<uint16_t>(value);
  }

  // Bus access. Each access takes a cycle of the instruction: the owner sees the cycle count of its own
  // cycle, from the instruction's first (the opcode fetch) up to its last; the instruction's remaining
  // cycles are counted when it ends.
  void Tick() {
    if (cycles_ + 1 < end_)
      ++cycles_;
  }
  // The instruction that starts now: its accesses count from here until its cycle count is known.
  uint64_t Begin() {
    end_ = UINT64_MAX;
    return cycles_;
  }
  uint8_t Fetch(Access kind = Access::Program) {
    uint8_t value = bus_.Read(pc_++, kind);
    Tick();
    return value;
  }
  uint16_t FetchWord() {
    uint16_t high = Fetch();
    return static_cast<uint16_t>(high << 8 | Fetch());
  }
  uint8_t Read(uint16_t address) {
    uint8_t value = bus_.Read(address, Access::Read);
    Tick();
    return value;
  }
  uint16_t ReadWord(uint16_t address) {
    uint16_t high = Read(address);
    return static_cast<uint16_t>(high << 8 | Read(static_cast<uint16_t>(address + 1)));
  }
  void Write(uint16_t address, uint8_t value) {
    bus_.Write(address, value);
    Tick();
  }
  void Push(uint8_t value) {
    Write(sp_, value);
    sp_ = StackPointer(sp_ - 1u);
  }
  uint8_t Pull() {
    sp_ = StackPointer(sp_ + 1u);
    return Read(sp_);
  }
  void PushWord(uint16_t value) {
    Push(static_cast<uint8_t>(value));
    Push(static_cast<uint8_t>(value >> 8));
  }
  uint16_t PullWord() {
    uint16_t high = Pull();
    return static_cast<uint16_t>(high << 8 | Pull());
  }

  // Effective addresses.
  uint16_t Direct() { return Fetch(); }
  uint16_t Indexed1() { return static_cast<uint16_t>(Hx() + Fetch()); }
  uint16_t Indexed2() { return static_cast<uint16_t>(Hx() + FetchWord()); }
  uint16_t Stack1() { return static_cast<uint16_t>(sp_ + Fetch()); }
  uint16_t Stack2() { return static_cast<uint16_t>(sp_ + FetchWord()); }

  // Flags.
  void SetFlags(uint8_t mask, uint8_t value) { ccr_ = static_cast<uint8_t>((ccr_ & ~mask) | (value & mask)); }
  static constexpr uint8_t kVMask = kSabik ? 0 : kV;
  static uint8_t NZ(uint8_t value) { return (value & 0x80 ? kN : 0) | (value ? 0 : kZ); }
  // A load, store or logical result: V cleared, N and Z.
  void Logic(uint8_t value) { SetFlags(kVMask | kN | kZ, NZ(value)); }

  uint8_t Add(uint8_t a, uint8_t m, unsigned carry) {
    unsigned sum = a + m + carry;
    uint8_t r = static_cast<uint8_t>(sum);
    uint8_t flags = NZ(r) | ((a ^ m ^ r) & 0x10 ? kHalf : 0) | (sum > 0xFF ? kC : 0) |
                    ((a ^ r) & (m ^ r) & 0x80 ? kV : 0);
    SetFlags(kVMask | kHalf | kN | kZ | kC, flags);
    return r;
  }
  uint8_t Sub(uint8_t a, uint8_t m, unsigned borrow) {
    unsigned diff = a - m - borrow;
    uint8_t r = static_cast<uint8_t>(diff);
    uint8_t flags = NZ(r) | (diff > 0xFF ? kC : 0) | ((a ^ m) & (a ^ r) & 0x80 ? kV : 0);
    SetFlags(kVMask | kN | kZ | kC, flags);
    return r;
  }
  void Compare16(uint16_t a, uint16_t m) {
    uint32_t diff = static_cast<uint32_t>(a) - m;
    uint16_t r = static_cast<uint16_t>(diff);
    uint8_t flags = (r & 0x8000 ? kN : 0) | (r ? 0 : kZ) | (diff > 0xFFFF ? kC : 0) |
                    ((a ^ m) & (a ^ r) & 0x8000 ? kV : 0);
    SetFlags(kV | kN | kZ | kC, flags);
  }
  void Load16(uint16_t value) {
    SetHx(value);
    SetFlags(kV | kN | kZ, (value & 0x8000 ? kN : 0) | (value ? 0 : kZ));
  }

  // The read-modify-write operations by the low nibble of their opcode (NEG 0, COM 3, LSR 4, ROR 6, ASR 7,
  // LSL 8, ROL 9, DEC A, INC C, TST D, CLR F).
  uint8_t Modify(unsigned op, uint8_t m) {
    uint8_t r = m, flags = 0, mask = kVMask | kN | kZ | kC;
    bool shift = false;
    switch (op) {
    case 0x0: // NEG
      r = static_cast<uint8_t>(-m);
      flags = (r == 0x80 ? kV : 0) | (r ? kC : 0);
      break;
    case 0x3: // COM
      r = static_cast<uint8_t>(~m);
      flags = kC;
      break;
    case 0x4: // LSR
      r = m >> 1;
      flags = m & 1 ? kC : 0;
      shift = true;
      break;
    case 0x6: // ROR
      r = static_cast<uint8_t>((m >> 1) | (ccr_ & kC ? 0x80 : 0));
      flags = m & 1 ? kC : 0;
      shift = true;
      break;
    case 0x7: // ASR
      r = static_cast<uint8_t>((m >> 1) | (m & 0x80));
      flags = m & 1 ? kC : 0;
      shift = true;
      break;
    case 0x8: // LSL
      r = static_cast<uint8_t>(m << 1);
      flags = m & 0x80 ? kC : 0;
      shift = true;
      break;
    case 0x9: // ROL
      r = static_cast<uint8_t>((m << 1) | (ccr_ & kC ? 1 : 0));
      flags = m & 0x80 ? kC : 0;
      shift = true;
      break;
    case 0xA: // DEC
      r = static_cast<uint8_t>(m - 1);
      flags = m == 0x80 ? kV : 0;
      mask = kVMask | kN | kZ;
      break;
    case 0xC: // INC
      r = static_cast<uint8_t>(m + 1);
      flags = m == 0x7F ? kV : 0;
      mask = kVMask | kN | kZ;
      break;
    case 0xD: // TST
    case 0xF: // CLR
      r = op == 0xF ? 0 : m;
      mask = kVMask | kN | kZ;
      break;
    }
    flags |= NZ(r);
    // After a shift or rotate V tells whether the sign changed: N exclusive-or C.
    if (shift && !(flags & kN) != !(flags & kC))
      flags |= kV;
    SetFlags(mask, flags);
    return r;
  }

  bool Condition(uint8_t opcode) const {
    bool c = ccr_ & kC, z = ccr_ & kZ, n = ccr_ & kN, v = ccr_ & kV;
    switch (opcode) {
    case 0x20: // BRA
      return true;
    case 0x21: // BRN
      return false;
    case 0x22: // BHI
      return !(c || z);
    case 0x23: // BLS
      return c || z;
    case 0x24: // BCC
      return !c;
    case 0x25: // BCS
      return c;
    case 0x26: // BNE
      return !z;
    case 0x27: // BEQ
      return z;
    case 0x28: // BHCC
      return !(ccr_ & kHalf);
    case 0x29: // BHCS
      return ccr_ & kHalf;
    case 0x2A: // BPL
      return !n;
    case 0x2B: // BMI
      return n;
    case 0x2C: // BMC
      return !(ccr_ & kI);
    case 0x2D: // BMS
      return ccr_ & kI;
    case 0x2E: // BIL: the IRQ pin is low while the owner holds the IRQ request
      return irqLow_;
    case 0x2F: // BIH
      return !irqLow_;
    case 0x90: // BGE
      return n == v;
    case 0x91: // BLT
      return n != v;
    case 0x92: // BGT
      return !z && n == v;
    default: // 0x93 BLE
      return z || n != v;
    }
  }

  // The branch offset is the last byte of the instruction, fetched with the other operand bytes before
  // any data access.
  int8_t Offset() { return static_cast<int8_t>(Fetch()); }
  void Branch(int8_t offset, bool taken) {
    if (taken)
      pc_ = static_cast<uint16_t>(pc_ + offset);
  }

  // Before an instruction: the entry of a pending interrupt, or the answer of a halted core. False when
  // the instruction is to run.
  bool Attention(Stop &stop) {
    stop = Stop::None;
    if (anyPending_ && !(ccr_ & kI) && !inhibit_) {
      // The request of the highest vector address wins.
      halt_ = Halt::None;
      end_ = Begin() + kCycles[0x83];
      EnterInterrupt(*std::max_element(pending_.begin(), pending_.end()));
      cycles_ = end_;
      return true;
    }
    if (halt_ == Halt::None)
      return false;
    stop = halt_ == Halt::Waiting ? Stop::Waiting : Stop::Stopped;
    return true;
  }

  // The frame of SWI and of an interrupt: PC low, PC high, X, A, CCR; H is not stacked.
  void EnterInterrupt(uint16_t vector) {
    PushWord(pc_);
    Push(x_);
    Push(a_);
    Push(Ccr());
    ccr_ |= kI;
    pc_ = ReadWord(vector);
  }

  Stop Execute();
  Stop ExecutePrefixed(uint64_t begin);
  void Memory(uint8_t opcode, uint16_t address);

  Bus &bus_;
  uint8_t a_ = 0, h_ = 0, x_ = 0, ccr_ = kI;
  uint16_t sp_ = 0x00FF, pc_ = 0;
  uint64_t cycles_ = 0;
  uint64_t end_ = 0; // the cycle count at the end of the instruction under way
  Halt halt_ = Halt::None;
  bool inhibit_ = false; // the instruction after one that cleared I runs before any interrupt
  bool anyPending_ = false, irqLow_ = false;
  std::vector<uint16_t> pending_;
  std::atomic<bool> stopRequested_{false};
};

// The memory-class operations of rows 0xB0 to 0xF0 (and of the prefixed rows 0xD0, 0xE0) by the low
// nibble, on an operand at `address`. The immediate row reads its operand from the instruction stream.
template <bool kSabik> void PindarCore<kSabik>::Memory(uint8_t opcode, uint16_t address) {
  auto operand = [&] { return Read(address); };
  switch (opcode & 0x0F) {
  case 0x0: // SUB
    a_ = Sub(a_, operand(), 0);
    break;
  case 0x1: // CMP
    Sub(a_, operand(), 0);
    break;
  case 0x2: // SBC
    a_ = Sub(a_, operand(), ccr_ & kC);
    break;
  case 0x3: // CPX
    Sub(x_, operand(), 0);
    break;
  case 0x4: // AND
    a_ &= operand();
    Logic(a_);
    break;
  case 0x5: // BIT
    Logic(a_ & operand());
    break;
  case 0x6: // LDA
    a_ = operand();
    Logic(a_);
    break;
  case 0x7: // STA
    Write(address, a_);
    Logic(a_);
    break;
  case 0x8: // EOR
    a_ ^= operand();
    Logic(a_);
    break;
  case 0x9: // ADC
    a_ = Add(a_, operand(), ccr_ & kC);
    break;
  case 0xA: // ORA
    a_ |= operand();
    Logic(a_);
    break;
  case 0xB: // ADD
    a_ = Add(a_, operand(), 0);
    break;
  case 0xC: // JMP
    pc_ = address;
    break;
  case 0xD: // JSR
    PushWord(pc_);
    pc_ = address;
    break;
  case 0xE: // LDX
    x_ = operand();
    Logic(x_);
    break;
  case 0xF: // STX
    Write(address, x_);
    Logic(x_);
    break;
  }
}

template <bool kSabik> Stop PindarCore<kSabik>::Execute() {
  const uint16_t start = pc_;
  const uint64_t begin = Begin();
  const uint8_t opcode = Fetch(Access::Opcode);
  const uint8_t cycles = kCycles[opcode];
  if (cycles == 0) [[unlikely]] {
    if (!kSabik && opcode == kPrefix)
      return ExecutePrefixed(begin);
    pc_ = start;
    cycles_ = end_ = begin;
    return Stop::Illegal;
  }
  end_ = begin + cycles;

  const unsigned row = opcode >> 4, low = opcode & 0x0F;
  switch (row) {
  case 0x0: { // BRSET n / BRCLR n
    uint16_t address = Direct();
    int8_t offset = Offset();
    bool set = Read(address) >> (low >> 1) & 1;
    SetFlags(kC, set ? kC : 0);
    Branch(offset, set == !(low & 1));
    return Stop::None;
  }
  case 0x1: { // BSET n / BCLR n
    uint16_t address = Direct();
    uint8_t m = Read(address), bit = static_cast<uint8_t>(1 << (low >> 1));
    Write(address, low & 1 ? m & ~bit : m | bit);
    return Stop::None;
  }
  case 0x2:
    Branch(Offset(), Condition(opcode));
    return Stop::None;
  case 0x3:
  case 0x6:
  case 0x7: {
    // Read-modify-write on memory, with the family's additions in the free columns.
    switch (opcode) {
    case 0x31: { // CBEQ dd,rel
      uint16_t address = Direct();
      int8_t offset = Offset();
      Branch(offset, a_ == Read(address));
      return Stop::None;
    }
    case 0x61: { // CBEQ n,X+,rel
      uint16_t address = Indexed1();
      int8_t offset = Offset();
      uint8_t m = Read(address);
      SetHx(static_cast<uint16_t>(Hx() + 1));
      Branch(offset, a_ == m);
      return Stop::None;
    }
    case 0x71: { // CBEQ X+,rel
      int8_t offset = Offset();
      uint8_t m = Read(Hx());
      SetHx(static_cast<uint16_t>(Hx() + 1));
      Branch(offset, a_ == m);
      return Stop::None;
    }
    case 0x35: { // STHX dd
      uint16_t address = Direct();
      Write(address, h_);
      Write(static_cast<uint16_t>(address + 1), x_);
      SetFlags(kV | kN | kZ, (h_ & 0x80 ? kN : 0) | (Hx() ? 0 : kZ));
      return Stop::None;
    }
    case 0x65: // CPHX #iiii
      Compare16(Hx(), FetchWord());
      return Stop::None;
    case 0x75: // CPHX dd
      Compare16(Hx(), ReadWord(Direct()));
      return Stop::None;
    case 0x62: // NSA
      a_ = static_cast<uint8_t>(a_ << 4 | a_ >> 4);
      return Stop::None;
    case 0x72: { // DAA
      uint8_t correction = 0, carry = ccr_ & kC;
      if ((ccr_ & kHalf) || (a_ & 0x0F) > 9)
        correction |= 0x06;
      if (carry || a_ > 0x99) {
        correction |= 0x60;
        carry = kC;
      }
      a_ = static_cast<uint8_t>(a_ + correction);
      SetFlags(kN | kZ | kC, NZ(a_) | carry);
      return Stop::None;
    }
    case 0x6E: { // MOV #ii,dd
      uint8_t value = Fetch();
      Write(Direct(), value);
      Logic(value);
      return Stop::None;
    }
    case 0x7E: { // MOV X+,dd
      uint16_t to = Direct();
      uint8_t value = Read(Hx());
      SetHx(static_cast<uint16_t>(Hx() + 1));
      Write(to, value);
      Logic(value);
      return Stop::None;
    }
    default:
      break;
    }
    uint16_t address = row == 0x3 ? Direct() : row == 0x6 ? Indexed1() : Hx();
    if (low == 0xB) { // DBNZ
      int8_t offset = Offset();
      uint8_t m = static_cast<uint8_t>(Read(address) - 1);
      Write(address, m);
      Branch(offset, m != 0);
    } else if (low == 0xD) { // TST only reads
      Modify(low, Read(address));
    } else if (low == 0xF) { // CLR only writes
      Write(address, Modify(low, 0));
    } else {
      Write(address, Modify(low, Read(address)));
    }
    return Stop::None;
  }
  case 0x4:
  case 0x5: {
    switch (opcode) {
    case 0x41: { // CBEQA #ii,rel
      uint8_t m = Fetch();
      Branch(Offset(), a_ == m);
      return Stop::None;
    }
    case 0x51: { // CBEQX #ii,rel
      uint8_t m = Fetch();
      Branch(Offset(), x_ == m);
      return Stop::None;
    }
    case 0x42: { // MUL
      unsigned product = a_ * x_;
      a_ = static_cast<uint8_t>(product);
      x_ = static_cast<uint8_t>(product >> 8);
      SetFlags(kHalf | kC, 0);
      return Stop::None;
    }
    case 0x52: { // DIV: H:A / X; on a zero divisor or a quotient above 255 only C is set
      unsigned dividend = static_cast<unsigned>(h_) << 8 | a_;
      if (x_ == 0 || dividend / x_ > 0xFF) {
        SetFlags(kC, kC);
        return Stop::None;
      }
      a_ = static_cast<uint8_t>(dividend / x_);
      h_ = static_cast<uint8_t>(dividend % x_);
      SetFlags(kZ | kC, a_ ? 0 : kZ);
      return Stop::None;
    }
    case 0x45: // LDHX #iiii
      Load16(FetchWord());
      return Stop::None;
    case 0x55: // LDHX dd
      Load16(ReadWord(Direct()));
      return Stop::None;
    case 0x4B: // DBNZA rel
      --a_;
      Branch(Offset(), a_ != 0);
      return Stop::None;
    case 0x5B: // DBNZX rel
      --x_;
      Branch(Offset(), x_ != 0);
      return Stop::None;
    case 0x4E: { // MOV dd,dd
      uint16_t from = Direct(), to = Direct();
      uint8_t value = Read(from);
      Write(to, value);
      Logic(value);
      return Stop::None;
    }
    case 0x5E: { // MOV dd,X+
      uint8_t value = Read(Direct());
      Write(Hx(), value);
      SetHx(static_cast<uint16_t>(Hx() + 1));
      Logic(value);
      return Stop::None;
    }
    default:
      break;
    }
    uint8_t &reg = row == 0x4 ? a_ : x_;
    reg = Modify(low, low == 0xF ? 0 : reg);
    return Stop::None;
  }
  case 0x8:
  case 0x9:
    switch (opcode) {
    case 0x80: { // RTI
      ccr_ = Pull() & kFlags;
      a_ = Pull();
      x_ = Pull();
      pc_ = PullWord();
      return Stop::None;
    }
    case 0x81: // RTS
      pc_ = PullWord();
      return Stop::None;
    case 0x83: // SWI
      EnterInterrupt(kSwiVector);
      return Stop::None;
    case 0x84: // TAP
      if ((ccr_ & kI) && !(a_ & kI))
        inhibit_ = true;
      ccr_ = a_ & kFlags;
      return Stop::None;
    case 0x85: // TPA
      a_ = Ccr();
      return Stop::None;
    case 0x86: // PULA
      a_ = Pull();
      return Stop::None;
    case 0x87: // PSHA
      Push(a_);
      return Stop::None;
    case 0x88: // PULX
      x_ = Pull();
      return Stop::None;
    case 0x89: // PSHX
      Push(x_);
      return Stop::None;
    case 0x8A: // PULH
      h_ = Pull();
      return Stop::None;
    case 0x8B: // PSHH
      Push(h_);
      return Stop::None;
    case 0x8C: // CLRH: flags as the other clears
      h_ = 0;
      SetFlags(kV | kN | kZ, kZ);
      return Stop::None;
    case 0x8E: // STOP
      ccr_ &= ~kI;
      halt_ = Halt::Stopped;
      return Stop::Stopped;
    case 0x8F: // WAIT
      ccr_ &= ~kI;
      halt_ = Halt::Waiting;
      return Stop::Waiting;
    case 0x94: // TXS
      sp_ = static_cast<uint16_t>(Hx() - 1);
      return Stop::None;
    case 0x95: // TSX
      SetHx(static_cast<uint16_t>(sp_ + 1));
      return Stop::None;
    case 0x97: // TAX
      x_ = a_;
      return Stop::None;
    case 0x98: // CLC
      ccr_ &= ~kC;
      return Stop::None;
    case 0x99: // SEC
      ccr_ |= kC;
      return Stop::None;
    case 0x9A: // CLI
      if (ccr_ & kI)
        inhibit_ = true;
      ccr_ &= ~kI;
      return Stop::None;
    case 0x9B: // SEI
      ccr_ |= kI;
      return Stop::None;
    case 0x9C: // RSP: the Pindar sets only the low byte
      sp_ = kSabik ? 0x00FF : static_cast<uint16_t>(sp_ | 0x00FF);
      return Stop::None;
    case 0x9D: // NOP
      return Stop::None;
    case 0x9F: // TXA
      a_ = x_;
      return Stop::None;
    default: // 0x90 to 0x93: signed branches
      Branch(Offset(), Condition(opcode));
      return Stop::None;
    }
  case 0xA:
    switch (opcode) {
    case 0xA7: // AIS #ii
      sp_ = static_cast<uint16_t>(sp_ + static_cast<int8_t>(Fetch()));
      return Stop::None;
    case 0xAF: // AIX #ii
      SetHx(static_cast<uint16_t>(Hx() + static_cast<int8_t>(Fetch())));
      return Stop::None;
    case 0xAD: { // BSR rel
      int8_t offset = static_cast<int8_t>(Fetch());
      PushWord(pc_);
      pc_ = static_cast<uint16_t>(pc_ + offset);
      return Stop::None;
    }
    default: {
      // The immediate operand is the next byte of the stream (STA, JMP, JSR have no immediate form).
      uint8_t value = Fetch();
      switch (low) {
      case 0x0:
        a_ = Sub(a_, value, 0);
        break;
      case 0x1:
        Sub(a_, value, 0);
        break;
      case 0x2:
        a_ = Sub(a_, value, ccr_ & kC);
        break;
      case 0x3:
        Sub(x_, value, 0);
        break;
      case 0x4:
        a_ &= value;
        Logic(a_);
        break;
      case 0x5:
        Logic(a_ & value);
        break;
      case 0x6:
        a_ = value;
        Logic(a_);
        break;
      case 0x8:
        a_ ^= value;
        Logic(a_);
        break;
      case 0x9:
        a_ = Add(a_, value, ccr_ & kC);
        break;
      case 0xA:
        a_ |= value;
        Logic(a_);
        break;
      case 0xB:
        a_ = Add(a_, value, 0);
        break;
      default: // 0xE LDX
        x_ = value;
        Logic(x_);
        break;
      }
      return Stop::None;
    }
    }
  case 0xB:
    Memory(opcode, Direct());
    return Stop::None;
  case 0xC:
    Memory(opcode, FetchWord());
    return Stop::None;
  case 0xD:
    Memory(opcode, Indexed2());
    return Stop::None;
  case 0xE:
    Memory(opcode, Indexed1());
    return Stop::None;
  default:
    Memory(opcode, Hx());
    return Stop::None;
  }
}

// The stack-pointer forms after the prefix 0x9E (Pindar only).
template <bool kSabik> Stop PindarCore<kSabik>::ExecutePrefixed(uint64_t begin) {
  const uint16_t start = static_cast<uint16_t>(pc_ - 1);
  const uint8_t opcode = Fetch();
  const int cycles = PrefixedCycles(opcode);
  if (cycles == 0) {
    pc_ = start;
    cycles_ = end_ = begin;
    return Stop::Illegal;
  }
  end_ = begin + static_cast<uint64_t>(cycles);
  const unsigned low = opcode & 0x0F;
  switch (opcode >> 4) {
  case 0x6: {
    uint16_t address = Stack1();
    if (low == 0x1) { // CBEQ n,SP,rel
      int8_t offset = Offset();
      Branch(offset, a_ == Read(address));
    } else if (low == 0xB) { // DBNZ n,SP,rel
      int8_t offset = Offset();
      uint8_t m = static_cast<uint8_t>(Read(address) - 1);
      Write(address, m);
      Branch(offset, m != 0);
    } else if (low == 0xD) {
      Modify(low, Read(address));
    } else if (low == 0xF) {
      Write(address, Modify(low, 0));
    } else {
      Write(address, Modify(low, Read(address)));
    }
    break;
  }
  case 0xD:
    Memory(opcode, Stack2());
    break;
  default:
    Memory(opcode, Stack1());
    break;
  }
  return Stop::None;
}

} // namespace

std::unique_ptr<Core> MakePindarCore(Bus &bus, bool sabik) {
  std::unique_ptr<Core> core;
  if (sabik)
    core = std::make_unique<PindarCore<true>>(bus);
  else
    core = std::make_unique<PindarCore<false>>(bus);
  return core;
}

} // namespace sim
