// The Corla core: the 16-bit processor of the Corla family, instruction by instruction, with its condition
// codes and the cycle count of every instruction and addressing form (the counts of the bus-cycle patterns
// the Corla disassembler prints; a test walks both).
#include "simulator/corla.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "simulator/corlacore.h"

namespace sim::corla {
namespace {

// Condition-code bits.
enum : uint8_t { kC = 0x01, kV = 0x02, kZ = 0x04, kN = 0x08, kI = 0x10, kH = 0x20, kX = 0x40, kS = 0x80 };

// Cycle counts of an indexed instruction by the form of its postbyte: 5-bit offset, increment and
// decrement, accumulator offset; 9-bit offset; 16-bit offset; [D,r]; [n16,r].
constexpr uint8_t kRead[5] = {3, 3, 4, 6, 6};   // rPf / rPO / frPP / fIfrPf / fIPrPf (loads, arithmetic)
constexpr uint8_t kRmw[5] = {3, 4, 5, 6, 6};    // rPw / rPwO / frPwP / fIfrPw / fIPrPw
constexpr uint8_t kStore[5] = {2, 3, 3, 4, 4};  // Pw / PwO / PwP / PIfw / PIPw (stores, CLR)
constexpr uint8_t kJmp[5] = {3, 3, 4, 6, 6};    // PPP / PPP / fPPP / fIfPPP / fIfPPP
constexpr uint8_t kJsr[5] = {4, 4, 5, 7, 7};    // PPPS / PPPS / fPPPS / fIfPPPS / fIfPPPS
constexpr uint8_t kCall[5] = {7, 7, 8, 10, 10}; // gnSsPPP / gnSsPPP / fgnSsPPP / fIignSsPPP / fIignSsPPP
constexpr uint8_t kLea[3] = {2, 2, 2};          // Pf / PO / PP
constexpr uint8_t kBset[3] = {4, 4, 6};         // rPwO / rPwP / frPwPO
constexpr uint8_t kBrset[3] = {4, 5, 6};        // rPPP / rfPPP / PrfPPP
constexpr uint8_t kMaxA[5] = {4, 4, 5, 7, 7};   // OrPf / OrPO / OfrPP / OfIfrPf / OfIPrPf (also EMAXD, EMIND)
constexpr uint8_t kMaxM[5] = {4, 5, 6, 7, 7}; // OrPw / OrPwO / OfrPwP / OfIfrPw / OfIPrPw (also EMAXM, EMINM)

// Interrupt entry (VSPSSPSsP), the end of a wait (VfPPP) and of a stop (fVfPPP), a stop left by a masked
// XIRQ (ff).
constexpr int kEntryCycles = 9, kWaitExitCycles = 5, kStopExitCycles = 6, kStopContinueCycles = 2;

// Interrupt lines by slot: slot n is the vector 0xFFFE - 2n; slot 5 is XIRQ, slots 6 to 127 are maskable.
constexpr int kXirqSlot = 5, kFirstMaskableSlot = 6;
constexpr uint64_t kMaskableLow = ~uint64_t{0} << kFirstMaskableSlot;

// Rule-list elements one step of REV or REVW handles before it leaves the instruction to be resumed (the
// processor resumes them after an interrupt the same way), so that a list without its end marker cannot
// hold the core.
constexpr int kFuzzyChunk = 65536;

} // namespace

// ---- Registers, bus and the step loop ----

template <class BusT> CorlaCore<BusT>::CorlaCore(BusT &bus) : bus_(bus) {}

template <class BusT> void CorlaCore<BusT>::Reset() {
  a_ = b_ = 0;
  x_ = y_ = sp_ = 0;
  tmp2_ = tmp3_ = 0;
  ccr_ = kS | kX | kI;
  ppage_ = 0;
  state_ = State::Running;
  stop_.store(false, std::memory_order_relaxed);
  cycles_ = 0;
  pc_ = Rd16(kResetVector);
}

template <class BusT> void CorlaCore<BusT>::SetInterrupt(uint16_t vector, bool pending) {
  if ((vector & 1) || vector < 0xFF00 || vector > kXirqVector)
    return;
  int slot = (0xFFFE - vector) / 2;
  uint64_t bit = uint64_t{1} << (slot & 63);
  if (pending)
    pending_[slot >> 6] |= bit;
  else
    pending_[slot >> 6] &= ~bit;
}

template <class BusT> std::string_view CorlaCore<BusT>::RegisterName(int reg) const {
  static constexpr std::string_view kNames[Register::RegisterCount] = {"A",  "B",  "D",   "X",    "Y",
                                                                       "SP", "PC", "CCR", "PPAGE"};
  return reg >= 0 && reg < Register::RegisterCount ? kNames[reg] : std::string_view();
}

template <class BusT> uint32_t CorlaCore<BusT>::GetRegister(int reg) const {
  switch (reg) {
  case A:
    return a_;
  case B:
    return b_;
  case D:
    return Dval();
  case X:
    return x_;
  case Y:
    return y_;
  case SP:
    return sp_;
  case PC:
    return pc_;
  case CCR:
    return ccr_;
  case PPAGE:
    return ppage_;
  default:
    return 0;
  }
}

template <class BusT> void CorlaCore<BusT>::SetRegister(int reg, uint32_t value) {
  switch (reg) {
  case A:
    a_ = static_cast<uint8_t>(value);
    break;
  case B:
    b_ = static_cast<uint8_t>(value);
    break;
  case D:
    SetD(static_cast<uint16_t>(value));
    break;
  case X:
    x_ = static_cast<uint16_t>(value);
    break;
  case Y:
    y_ = static_cast<uint16_t>(value);
    break;
  case SP:
    sp_ = static_cast<uint16_t>(value);
    break;
  case PC:
    SetPc(value & 0xFFFF);
    break;
  case CCR:
    ccr_ = static_cast<uint8_t>(value);
    break;
  case PPAGE:
    ppage_ = static_cast<uint8_t>(value);
    break;
  default:
    break;
  }
}

template <class BusT> void CorlaCore<BusT>::SetPc(uint32_t pc) {
  state_ = State::Running;
  pc_ = static_cast<uint16_t>(pc);
  if (pc > 0xFFFF && pc_ >= kWindowStart && pc_ <= kWindowEnd)
    ppage_ = static_cast<uint8_t>(pc >> 16);
}

template <class BusT> Stop CorlaCore<BusT>::Run(uint64_t instructions) {
  if (stop_.load(std::memory_order_relaxed)) {
    stop_.store(false, std::memory_order_relaxed);
    return Stop::Requested;
  }
  for (uint64_t i = 0; i < instructions; ++i) {
    Stop s = StepOnce();
    if (stop_.load(std::memory_order_relaxed)) [[unlikely]]
      return Requested(s);
    if (s != Stop::None) [[unlikely]]
      return s;
  }
  return Stop::None;
}

template <class BusT> Stop CorlaCore<BusT>::Step() {
  if (stop_.load(std::memory_order_relaxed)) {
    stop_.store(false, std::memory_order_relaxed);
    return Stop::Requested;
  }
  Stop s = StepOnce();
  return stop_.load(std::memory_order_relaxed) ? Requested(s) : s;
}

// A stop request made during the instruction: a completed instruction (or one that left the core waiting)
// answers Requested; an instruction that did not execute keeps its own answer.
template <class BusT> Stop CorlaCore<BusT>::Requested(Stop s) {
  stop_.store(false, std::memory_order_relaxed);
  return s == Stop::Illegal || s == Stop::Background ? s : Stop::Requested;
}

template <class BusT> inline Stop CorlaCore<BusT>::StepOnce() {
  if ((pending_[0] | pending_[1]) && TakeInterrupt()) [[unlikely]]
    return Stop::None;
  if (state_ != State::Running) [[unlikely]]
    return state_ == State::Waiting ? Stop::Waiting : Stop::Stopped;
  uint16_t start = pc_;
  Stop s = Execute();
  if (s == Stop::Illegal || s == Stop::Background) [[unlikely]]
    pc_ = start;
  return s;
}

// The slot of the request the core takes now, or -1.
template <class BusT> int CorlaCore<BusT>::AcceptedSlot() const {
  if ((pending_[0] >> kXirqSlot & 1) && !(ccr_ & kX))
    return kXirqSlot;
  if (ccr_ & kI)
    return -1;
  if (uint64_t low = pending_[0] & kMaskableLow)
    return std::countr_zero(low);
  if (pending_[1])
    return 64 + std::countr_zero(pending_[1]);
  return -1;
}

template <class BusT> bool CorlaCore<BusT>::TakeInterrupt() {
  int slot = AcceptedSlot();
  if (slot < 0) {
    // XIRQ ends a stop even while masked: the program goes on after STOP, its stacked registers dropped.
    if (state_ == State::Stopped && (pending_[0] >> kXirqSlot & 1)) {
      sp_ = static_cast<uint16_t>(sp_ + 9);
      state_ = State::Running;
      cycles_ += kStopContinueCycles;
      return true;
    }
    return false;
  }
  uint16_t target = Rd16(static_cast<uint16_t>(0xFFFE - 2 * slot));
  switch (state_) {
  case State::Running:
    PushFrame(pc_);
    cycles_ += kEntryCycles;
    break;
  case State::Waiting: // WAI stacked the registers already
    cycles_ += kWaitExitCycles;
    break;
  case State::Stopped:
    cycles_ += kStopExitCycles;
    break;
  }
  state_ = State::Running;
  ccr_ |= slot == kXirqSlot ? kI | kX : kI;
  pc_ = target;
  return true;
}

template <class BusT> void CorlaCore<BusT>::PushFrame(uint16_t ret) {
  Push16(ret);
  Push16(y_);
  Push16(x_);
  Push8(a_);
  Push8(b_);
  Push8(ccr_);
}

// SWI and the trap: the registers stacked, I set, the vector taken.
template <class BusT> void CorlaCore<BusT>::Exception(uint16_t vector) {
  uint16_t target = Rd16(vector);
  PushFrame(pc_);
  ccr_ |= kI;
  pc_ = target;
}

// ---- Indexed addressing ----

template <class BusT> typename CorlaCore<BusT>::Postbyte CorlaCore<BusT>::DecodeIndex(uint8_t pb) {
  Postbyte p{};
  if (pb < 0xE0) {
    p.reg = pb >> 6;
    if (!(pb & 0x20)) {
      p.kind = IndexKind::Offset;
      p.offset = static_cast<int16_t>(pb & 0x10 ? (pb & 0x0F) - 16 : pb & 0x0F);
    } else {
      int n = pb & 0x0F;
      p.kind = pb & 0x10 ? IndexKind::Post : IndexKind::Pre;
      p.offset = static_cast<int16_t>(n < 8 ? n + 1 : n - 16);
    }
    return p;
  }
  p.reg = (pb >> 3) & 3;
  switch (pb & 7) {
  case 0:
    p.kind = IndexKind::Offset;
    p.offset = Fetch8();
    p.form = 1;
    break;
  case 1:
    p.kind = IndexKind::Offset;
    p.offset = static_cast<int16_t>(Fetch8() - 256);
    p.form = 1;
    break;
  case 2:
    p.kind = IndexKind::Offset;
    p.offset = static_cast<int16_t>(Fetch16());
    p.form = 2;
    break;
  case 3:
    p.kind = IndexKind::Indirect16;
    p.offset = static_cast<int16_t>(Fetch16());
    p.form = 4;
    break;
  case 4:
    p.kind = IndexKind::AccA;
    break;
  case 5:
    p.kind = IndexKind::AccB;
    break;
  case 6:
    p.kind = IndexKind::AccD;
    break;
  default:
    p.kind = IndexKind::IndirectD;
    p.form = 3;
    break;
  }
  return p;
}

// The effective address. The pc is the base of the PC-relative forms, so callers fetch every byte of the
// instruction first; increments and decrements change their register here.
template <class BusT> uint16_t CorlaCore<BusT>::Resolve(const Postbyte &p) {
  uint16_t &r = p.reg == 0 ? x_ : p.reg == 1 ? y_ : p.reg == 2 ? sp_ : pc_;
  switch (p.kind) {
  case IndexKind::Offset:
    return static_cast<uint16_t>(r + p.offset);
  case IndexKind::Pre:
    r = static_cast<uint16_t>(r + p.offset);
    return r;
  case IndexKind::Post: {
    uint16_t ea = r;
    r = static_cast<uint16_t>(r + p.offset);
    return ea;
  }
  case IndexKind::AccA:
    return static_cast<uint16_t>(r + a_);
  case IndexKind::AccB:
    return static_cast<uint16_t>(r + b_);
  case IndexKind::AccD:
    return static_cast<uint16_t>(r + Dval());
  case IndexKind::Indirect16:
    return Rd16(static_cast<uint16_t>(r + p.offset));
  case IndexKind::IndirectD:
    return Rd16(static_cast<uint16_t>(r + Dval()));
  }
  return 0;
}

// The forms without offset bytes and without indirection: the only ones MOVB, MOVW, TBL and ETBL take.
static bool ShortForm(uint8_t pb) { return pb < 0xE0 || ((pb & 7) >= 4 && (pb & 7) != 7); }

// ---- Condition codes and arithmetic ----

template <class BusT> inline void CorlaCore<BusT>::Nz8(uint8_t r) {
  ccr_ = static_cast<uint8_t>((ccr_ & ~(kN | kZ | kV)) | (r & 0x80 ? kN : 0) | (r ? 0 : kZ));
}

template <class BusT> inline void CorlaCore<BusT>::Nz16(uint16_t r) {
  ccr_ = static_cast<uint8_t>((ccr_ & ~(kN | kZ | kV)) | (r & 0x8000 ? kN : 0) | (r ? 0 : kZ));
}

template <class BusT> inline uint8_t CorlaCore<BusT>::Add8(uint8_t a, uint8_t m, unsigned carry) {
  unsigned r = a + m + carry;
  uint8_t f = ccr_ & ~(kH | kN | kZ | kV | kC);
  if ((a ^ m ^ r) & 0x10)
    f |= kH;
  if (r & 0x80)
    f |= kN;
  if (!(r & 0xFF))
    f |= kZ;
  if ((a ^ r) & (m ^ r) & 0x80)
    f |= kV;
  if (r & 0x100)
    f |= kC;
  ccr_ = f;
  return static_cast<uint8_t>(r);
}

template <class BusT> inline uint8_t CorlaCore<BusT>::Sub8(uint8_t a, uint8_t m, unsigned borrow) {
  unsigned r = a - m - borrow;
  uint8_t f = ccr_ & ~(kN | kZ | kV | kC);
  if (r & 0x80)
    f |= kN;
  if (!(r & 0xFF))
    f |= kZ;
  if ((a ^ m) & (a ^ r) & 0x80)
    f |= kV;
  if (r & 0x100)
    f |= kC;
  ccr_ = f;
  return static_cast<uint8_t>(r);
}

template <class BusT> inline uint16_t CorlaCore<BusT>::Add16(uint16_t a, uint16_t m) {
  uint32_t r = uint32_t{a} + m;
  uint8_t f = ccr_ & ~(kN | kZ | kV | kC);
  if (r & 0x8000)
    f |= kN;
  if (!(r & 0xFFFF))
    f |= kZ;
  if ((a ^ r) & (m ^ r) & 0x8000)
    f |= kV;
  if (r & 0x10000)
    f |= kC;
  ccr_ = f;
  return static_cast<uint16_t>(r);
}

template <class BusT> inline uint16_t CorlaCore<BusT>::Sub16(uint16_t a, uint16_t m) {
  uint32_t r = uint32_t{a} - m;
  uint8_t f = ccr_ & ~(kN | kZ | kV | kC);
  if (r & 0x8000)
    f |= kN;
  if (!(r & 0xFFFF))
    f |= kZ;
  if ((a ^ m) & (a ^ r) & 0x8000)
    f |= kV;
  if (r & 0x10000)
    f |= kC;
  ccr_ = f;
  return static_cast<uint16_t>(r);
}

// Software writes CCR (TAP, ANDCC, ORCC, PULC, RTI, TFR and EXG): the X mask can be cleared but not set.
template <class BusT> inline void CorlaCore<BusT>::WriteCcr(uint8_t v) {
  ccr_ = static_cast<uint8_t>((v & ~kX) | (v & ccr_ & kX));
}

// The read-modify-write operations of the rows 0x40 to 0x70 by their low nibble (CLR excluded).
template <class BusT> uint8_t CorlaCore<BusT>::Unary(int k, uint8_t v) {
  uint8_t r, c;
  switch (k) {
  case 0x0: // NEG
    r = static_cast<uint8_t>(-v);
    Nz8(r);
    ccr_ = static_cast<uint8_t>((ccr_ & ~kC) | (r == 0x80 ? kV : 0) | (r ? kC : 0));
    return r;
  case 0x1: // COM
    r = static_cast<uint8_t>(~v);
    Nz8(r);
    ccr_ |= kC;
    return r;
  case 0x2: // INC
    r = static_cast<uint8_t>(v + 1);
    Nz8(r);
    if (r == 0x80)
      ccr_ |= kV;
    return r;
  case 0x3: // DEC
    r = static_cast<uint8_t>(v - 1);
    Nz8(r);
    if (r == 0x7F)
      ccr_ |= kV;
    return r;
  case 0x4: // LSR
    c = v & 1;
    r = static_cast<uint8_t>(v >> 1);
    break;
  case 0x5: // ROL
    c = v >> 7;
    r = static_cast<uint8_t>(v << 1 | (ccr_ & kC));
    break;
  case 0x6: // ROR
    c = v & 1;
    r = static_cast<uint8_t>(v >> 1 | (ccr_ & kC) << 7);
    break;
  case 0x7: // ASR
    c = v & 1;
    r = static_cast<uint8_t>(v >> 1 | (v & 0x80));
    break;
  default: // ASL
    c = v >> 7;
    r = static_cast<uint8_t>(v << 1);
    break;
  }
  // Shifts and rotates: C from the bit shifted out, V = N xor C.
  Nz8(r);
  ccr_ = static_cast<uint8_t>((ccr_ & ~kC) | c);
  if (((r >> 7) ^ c) & 1)
    ccr_ |= kV;
  return r;
}

template <class BusT> void CorlaCore<BusT>::Clear() {
  ccr_ = static_cast<uint8_t>((ccr_ & ~(kN | kV | kC)) | kZ);
}

// Stores of the rows 0x50 to 0x70 by their low nibble: STAA, STAB, STD, STY, STX, STS.
template <class BusT> void CorlaCore<BusT>::Store(int k, uint16_t at) {
  switch (k) {
  case 0xA:
    Wr8(at, a_);
    Nz8(a_);
    break;
  case 0xB:
    Wr8(at, b_);
    Nz8(b_);
    break;
  default: {
    uint16_t v = k == 0xC ? Dval() : k == 0xD ? y_ : k == 0xE ? x_ : sp_;
    Wr16(at, v);
    Nz16(v);
    break;
  }
  }
}

// The branch conditions by the low nibble of the branch opcodes.
template <class BusT> inline bool CorlaCore<BusT>::Condition(int k) const {
  bool c = ccr_ & kC, z = ccr_ & kZ, n = ccr_ & kN, v = ccr_ & kV;
  switch (k) {
  case 0x0:
    return true; // BRA
  case 0x1:
    return false; // BRN
  case 0x2:
    return !(c || z); // BHI
  case 0x3:
    return c || z; // BLS
  case 0x4:
    return !c; // BCC
  case 0x5:
    return c; // BCS
  case 0x6:
    return !z; // BNE
  case 0x7:
    return z; // BEQ
  case 0x8:
    return !v; // BVC
  case 0x9:
    return v; // BVS
  case 0xA:
    return !n; // BPL
  case 0xB:
    return n; // BMI
  case 0xC:
    return n == v; // BGE
  case 0xD:
    return n != v; // BLT
  case 0xE:
    return !z && n == v; // BGT
  default:
    return z || n != v; // BLE
  }
}

// ---- The page-1 instructions ----

template <class BusT> Stop CorlaCore<BusT>::Execute() {
  uint8_t op = bus_.Read(Map(pc_++), Access::Opcode);
  switch (op) {
  case 0x00: // BGND: the debug monitor takes over; the pc stays on the opcode
    return Stop::Background;
  case 0x01:
    return Mem();
  case 0x02: // INY
    ++y_;
    ZeroFlag(y_ == 0);
    return Done(1);
  case 0x03: // DEY
    --y_;
    ZeroFlag(y_ == 0);
    return Done(1);
  case 0x04:
    return Loop();
  case 0x05: { // JMP indexed
    Postbyte p = DecodeIndex(Fetch8());
    pc_ = Resolve(p);
    return Done(kJmp[p.form]);
  }
  case 0x06: // JMP extended
    pc_ = Fetch16();
    return Done(3);
  case 0x07: { // BSR
    auto offset = static_cast<int8_t>(Fetch8());
    Push16(pc_);
    pc_ = static_cast<uint16_t>(pc_ + offset);
    return Done(4);
  }
  case 0x08: // INX
    ++x_;
    ZeroFlag(x_ == 0);
    return Done(1);
  case 0x09: // DEX
    --x_;
    ZeroFlag(x_ == 0);
    return Done(1);
  case 0x0A: { // RTC
    uint8_t page = Pull8();
    uint16_t ret = Pull16();
    ppage_ = page;
    pc_ = ret;
    return Done(7);
  }
  case 0x0B:
    return Rti();
  case 0x0C:   // BSET indexed
  case 0x0D:   // BCLR indexed
  case 0x0E:   // BRSET indexed
  case 0x0F: { // BRCLR indexed
    uint8_t pb = Fetch8();
    if (pb >= 0xE0 && (pb & 3) == 3) // [D,r] and [n16,r]
      return Stop::Illegal;
    Postbyte p = DecodeIndex(pb);
    uint8_t mask = Fetch8();
    if (op >= 0x0E) {
      auto offset = static_cast<int8_t>(Fetch8());
      BitBranch(op == 0x0E, Resolve(p), mask, offset);
      return Done(kBrset[p.form]);
    }
    BitChange(op == 0x0C, Resolve(p), mask);
    return Done(kBset[p.form]);
  }
  case 0x10: // ANDCC
    WriteCcr(ccr_ & Fetch8());
    return Done(1);
  case 0x11:
    return Ediv();
  case 0x12: { // MUL
    unsigned r = unsigned{a_} * b_;
    SetD(static_cast<uint16_t>(r));
    ccr_ = static_cast<uint8_t>((ccr_ & ~kC) | (r & 0x80 ? kC : 0));
    return Done(1);
  }
  case 0x13: { // EMUL
    uint32_t r = uint32_t{Dval()} * y_;
    SetProduct(r);
    return Done(3);
  }
  case 0x14: // ORCC
    WriteCcr(ccr_ | Fetch8());
    return Done(1);
  case 0x15: { // JSR indexed
    Postbyte p = DecodeIndex(Fetch8());
    uint16_t target = Resolve(p);
    Push16(pc_);
    pc_ = target;
    return Done(kJsr[p.form]);
  }
  case 0x16: { // JSR extended
    uint16_t target = Fetch16();
    Push16(pc_);
    pc_ = target;
    return Done(4);
  }
  case 0x17: { // JSR direct
    uint16_t target = Fetch8();
    Push16(pc_);
    pc_ = target;
    return Done(4);
  }
  case 0x18:
    return Page2();
  case 0x19:   // LEAY
  case 0x1A:   // LEAX
  case 0x1B: { // LEAS
    uint8_t pb = Fetch8();
    if (pb >= 0xE0 && (pb & 3) == 3)
      return Stop::Illegal;
    Postbyte p = DecodeIndex(pb);
    uint16_t ea = Resolve(p);
    (op == 0x19 ? y_ : op == 0x1A ? x_ : sp_) = ea;
    return Done(kLea[p.form]);
  }
  case 0x1C:   // BSET extended
  case 0x1D: { // BCLR extended
    uint16_t at = Fetch16();
    uint8_t mask = Fetch8();
    BitChange(op == 0x1C, at, mask);
    return Done(4);
  }
  case 0x1E:   // BRSET extended
  case 0x1F: { // BRCLR extended
    uint16_t at = Fetch16();
    uint8_t mask = Fetch8();
    auto offset = static_cast<int8_t>(Fetch8());
    BitBranch(op == 0x1E, at, mask, offset);
    return Done(5);
  }
  case 0x20:
  case 0x21:
  case 0x22:
  case 0x23:
  case 0x24:
  case 0x25:
  case 0x26:
  case 0x27:
  case 0x28:
  case 0x29:
  case 0x2A:
  case 0x2B:
  case 0x2C:
  case 0x2D:
  case 0x2E:
  case 0x2F: { // short branches: 3 cycles taken, 1 not
    auto offset = static_cast<int8_t>(Fetch8());
    if (Condition(op & 0x0F)) {
      pc_ = static_cast<uint16_t>(pc_ + offset);
      return Done(3);
    }
    return Done(1);
  }
  case 0x30: // PULX
    x_ = Pull16();
    return Done(3);
  case 0x31: // PULY
    y_ = Pull16();
    return Done(3);
  case 0x32: // PULA
    a_ = Pull8();
    return Done(3);
  case 0x33: // PULB
    b_ = Pull8();
    return Done(3);
  case 0x34: // PSHX
    Push16(x_);
    return Done(2);
  case 0x35: // PSHY
    Push16(y_);
    return Done(2);
  case 0x36: // PSHA
    Push8(a_);
    return Done(2);
  case 0x37: // PSHB
    Push8(b_);
    return Done(2);
  case 0x38: // PULC
    WriteCcr(Pull8());
    return Done(3);
  case 0x39: // PSHC
    Push8(ccr_);
    return Done(2);
  case 0x3A: // PULD
    SetD(Pull16());
    return Done(3);
  case 0x3B: // PSHD
    Push16(Dval());
    return Done(2);
  case 0x3C:
    return WavResume();
  case 0x3D: // RTS
    pc_ = Pull16();
    return Done(5);
  case 0x3E: // WAI: the registers are stacked now, so that the interrupt is entered at once
    PushFrame(pc_);
    state_ = State::Waiting;
    cycles_ += 7;
    return Stop::Waiting;
  case 0x3F: // SWI
    Exception(kSwiVector);
    return Done(9);
  case 0x49: { // LSRD
    uint16_t d = Dval();
    uint16_t r = static_cast<uint16_t>(d >> 1);
    SetD(r);
    Nz16(r);
    ccr_ = static_cast<uint8_t>((ccr_ & ~kC) | (d & 1 ? kC | kV : 0));
    return Done(1);
  }
  case 0x4A: { // CALL extended
    uint16_t target = Fetch16();
    uint8_t page = Fetch8();
    Call(target, page);
    return Done(7);
  }
  case 0x4B: { // CALL indexed; the indirect forms find the address and the page in memory
    Postbyte p = DecodeIndex(Fetch8());
    uint16_t target;
    uint8_t page;
    if (p.form >= 3) {
      // The pointer of the indirect form holds the address, then the page.
      uint16_t base = p.reg == 0 ? x_ : p.reg == 1 ? y_ : p.reg == 2 ? sp_ : pc_;
      auto at = static_cast<uint16_t>(base + (p.kind == IndexKind::IndirectD ? Dval() : p.offset));
      target = Rd16(at);
      page = Rd8(static_cast<uint16_t>(at + 2));
    } else {
      page = Fetch8();
      target = Resolve(p);
    }
    Call(target, page);
    return Done(kCall[p.form]);
  }
  case 0x4C:   // BSET direct
  case 0x4D: { // BCLR direct
    uint16_t at = Fetch8();
    uint8_t mask = Fetch8();
    BitChange(op == 0x4C, at, mask);
    return Done(4);
  }
  case 0x4E:   // BRSET direct
  case 0x4F: { // BRCLR direct
    uint16_t at = Fetch8();
    uint8_t mask = Fetch8();
    auto offset = static_cast<int8_t>(Fetch8());
    BitBranch(op == 0x4E, at, mask, offset);
    return Done(4);
  }
  case 0x59: { // ASLD
    uint16_t d = Dval();
    uint16_t r = static_cast<uint16_t>(d << 1);
    SetD(r);
    Nz16(r);
    uint8_t c = d >> 15;
    ccr_ = static_cast<uint8_t>((ccr_ & ~kC) | c | ((c ^ (r >> 15)) ? kV : 0));
    return Done(1);
  }
  case 0x5A:
  case 0x5B:
  case 0x5C:
  case 0x5D:
  case 0x5E:
  case 0x5F: // stores, direct
    Store(op & 0x0F, Fetch8());
    return Done(2);
  case 0x69: { // CLR indexed
    Postbyte p = DecodeIndex(Fetch8());
    Wr8(Resolve(p), 0);
    Clear();
    return Done(kStore[p.form]);
  }
  case 0x6A:
  case 0x6B:
  case 0x6C:
  case 0x6D:
  case 0x6E:
  case 0x6F: { // stores, indexed
    Postbyte p = DecodeIndex(Fetch8());
    Store(op & 0x0F, Resolve(p));
    return Done(kStore[p.form]);
  }
  case 0x79: // CLR extended
    Wr8(Fetch16(), 0);
    Clear();
    return Done(3);
  case 0x7A:
  case 0x7B:
  case 0x7C:
  case 0x7D:
  case 0x7E:
  case 0x7F: // stores, extended
    Store(op & 0x0F, Fetch16());
    return Done(3);
  case 0x87: // CLRA
    a_ = 0;
    Clear();
    return Done(1);
  case 0xC7: // CLRB
    b_ = 0;
    Clear();
    return Done(1);
  case 0x97: // TSTA
    Test(a_);
    return Done(1);
  case 0xD7: // TSTB
    Test(b_);
    return Done(1);
  case 0xA7: // NOP
    return Done(1);
  case 0xB7:
    return Transfer();
  default:
    break;
  }
  if (op >= 0x80)
    return Alu(op);
  // 0x40 to 0x78: NEG, COM, INC, DEC, LSR, ROL, ROR, ASR, ASL on A, B, indexed and extended memory.
  int k = op & 0x0F;
  switch (op >> 4) {
  case 0x4:
    a_ = Unary(k, a_);
    return Done(1);
  case 0x5:
    b_ = Unary(k, b_);
    return Done(1);
  case 0x6: {
    Postbyte p = DecodeIndex(Fetch8());
    uint16_t at = Resolve(p);
    Wr8(at, Unary(k, Rd8(at)));
    return Done(kRmw[p.form]);
  }
  default: {
    uint16_t at = Fetch16();
    Wr8(at, Unary(k, Rd8(at)));
    return Done(4);
  }
  }
}

// The accumulator rows 0x80 to 0xFF: the mode by bits 4 and 5 (immediate, direct, indexed, extended), A
// or B (D, or the second 16-bit set) by bit 6, the operation by the low nibble.
template <class BusT> Stop CorlaCore<BusT>::Alu(uint8_t op) {
  int k = op & 0x0F;
  bool second = op & 0x40;
  bool wide = k == 0x3 || k >= 0xC;
  uint16_t m;
  int cycles;
  switch ((op >> 4) & 3) {
  case 0:
    m = wide ? Fetch16() : Fetch8();
    cycles = wide ? 2 : 1;
    break;
  case 1: {
    uint16_t at = Fetch8();
    m = wide ? Rd16(at) : Rd8(at);
    cycles = 3;
    break;
  }
  case 2: {
    Postbyte p = DecodeIndex(Fetch8());
    uint16_t at = Resolve(p);
    m = wide ? Rd16(at) : Rd8(at);
    cycles = kRead[p.form];
    break;
  }
  default: {
    uint16_t at = Fetch16();
    m = wide ? Rd16(at) : Rd8(at);
    cycles = 3;
    break;
  }
  }
  uint8_t &acc = second ? b_ : a_;
  auto m8 = static_cast<uint8_t>(m);
  switch (k) {
  case 0x0: // SUB
    acc = Sub8(acc, m8, 0);
    break;
  case 0x1: // CMP
    Sub8(acc, m8, 0);
    break;
  case 0x2: // SBC
    acc = Sub8(acc, m8, ccr_ & kC);
    break;
  case 0x3: // SUBD, ADDD
    SetD(second ? Add16(Dval(), m) : Sub16(Dval(), m));
    break;
  case 0x4: // AND
    acc &= m8;
    Nz8(acc);
    break;
  case 0x5: // BIT
    Nz8(acc & m8);
    break;
  case 0x6: // LDA
    acc = m8;
    Nz8(acc);
    break;
  case 0x7: // TST (indexed and extended; the other rows were taken before)
    Test(m8);
    break;
  case 0x8: // EOR
    acc ^= m8;
    Nz8(acc);
    break;
  case 0x9: // ADC
    acc = Add8(acc, m8, ccr_ & kC);
    break;
  case 0xA: // ORA
    acc |= m8;
    Nz8(acc);
    break;
  case 0xB: // ADD
    acc = Add8(acc, m8, 0);
    break;
  case 0xC: // CPD, LDD
    if (second) {
      SetD(m);
      Nz16(m);
    } else {
      Sub16(Dval(), m);
    }
    break;
  default: { // CPY, CPX, CPS; LDY, LDX, LDS
    uint16_t &r = k == 0xD ? y_ : k == 0xE ? x_ : sp_;
    if (second) {
      r = m;
      Nz16(m);
    } else {
      Sub16(r, m);
    }
    break;
  }
  }
  return Done(cycles);
}

template <class BusT> void CorlaCore<BusT>::Test(uint8_t v) {
  Nz8(v);
  ccr_ &= ~kC;
}

template <class BusT> void CorlaCore<BusT>::BitChange(bool set, uint16_t at, uint8_t mask) {
  uint8_t v = Rd8(at);
  v = set ? v | mask : v & ~mask;
  Wr8(at, v);
  Nz8(v);
}

template <class BusT> void CorlaCore<BusT>::BitBranch(bool set, uint16_t at, uint8_t mask, int8_t offset) {
  uint8_t v = Rd8(at);
  if (((set ? ~v : v) & mask) == 0)
    pc_ = static_cast<uint16_t>(pc_ + offset);
}

template <class BusT> void CorlaCore<BusT>::Call(uint16_t target, uint8_t page) {
  uint8_t old = ppage_;
  Push16(pc_);
  Push8(old);
  ppage_ = page;
  pc_ = target;
}

template <class BusT> Stop CorlaCore<BusT>::Rti() {
  WriteCcr(Pull8());
  b_ = Pull8();
  a_ = Pull8();
  x_ = Pull16();
  y_ = Pull16();
  pc_ = Pull16();
  // A request that the restored masks admit is entered at once from the frame still in memory.
  if (pending_[0] | pending_[1]) {
    int slot = AcceptedSlot();
    if (slot >= 0) {
      pc_ = Rd16(static_cast<uint16_t>(0xFFFE - 2 * slot));
      sp_ = static_cast<uint16_t>(sp_ - 9);
      ccr_ |= slot == kXirqSlot ? kI | kX : kI;
      return Done(10);
    }
  }
  return Done(8);
}

// DBEQ, DBNE, TBEQ, TBNE, IBEQ, IBNE: the postbyte holds the operation, the offset's sign and the counter.
template <class BusT> Stop CorlaCore<BusT>::Loop() {
  uint8_t lb = Fetch8();
  int operation = lb >> 5, reg = lb & 7;
  if (operation > 5 || (lb & 0x08) || reg == 2 || reg == 3)
    return Stop::Illegal;
  uint8_t low = Fetch8();
  int offset = lb & 0x10 ? low - 256 : low;
  bool eight = reg < 2;
  uint16_t v = reg == 0 ? a_ : reg == 1 ? b_ : reg == 4 ? Dval() : reg == 5 ? x_ : reg == 6 ? y_ : sp_;
  if (operation < 2)
    --v;
  else if (operation >= 4)
    ++v;
  if (eight)
    v &= 0xFF;
  if (operation < 2 || operation >= 4) {
    switch (reg) {
    case 0:
      a_ = static_cast<uint8_t>(v);
      break;
    case 1:
      b_ = static_cast<uint8_t>(v);
      break;
    case 4:
      SetD(v);
      break;
    case 5:
      x_ = v;
      break;
    case 6:
      y_ = v;
      break;
    default:
      sp_ = v;
      break;
    }
  }
  bool onZero = !(operation & 1); // DBEQ, TBEQ, IBEQ
  if ((v == 0) == onZero)
    pc_ = static_cast<uint16_t>(pc_ + offset);
  return Done(3);
}

// TFR, EXG and SEX. Codes: A 0, B 1, CCR 2, TMP3 (source) or TMP2 (destination) 3, D 4, X 5, Y 6, SP 7.
template <class BusT> Stop CorlaCore<BusT>::Transfer() {
  uint8_t pb = Fetch8();
  if (pb & 0x08)
    return Stop::Illegal;
  int source = (pb >> 4) & 7, destination = pb & 7;
  auto read = [&](int code, bool first) -> uint16_t {
    switch (code) {
    case 0:
      return a_;
    case 1:
      return b_;
    case 2:
      return ccr_;
    case 3:
      return first ? tmp3_ : tmp2_;
    case 4:
      return Dval();
    case 5:
      return x_;
    case 6:
      return y_;
    default:
      return sp_;
    }
  };
  auto write = [&](int code, bool first, uint16_t v) {
    switch (code) {
    case 0:
      a_ = static_cast<uint8_t>(v);
      break;
    case 1:
      b_ = static_cast<uint8_t>(v);
      break;
    case 2:
      WriteCcr(static_cast<uint8_t>(v));
      break;
    case 3:
      (first ? tmp3_ : tmp2_) = v;
      break;
    case 4:
      SetD(v);
      break;
    case 5:
      x_ = v;
      break;
    case 6:
      y_ = v;
      break;
    default:
      sp_ = v;
      break;
    }
  };
  uint16_t s = read(source, true);
  if (!(pb & 0x80)) {
    // TFR: 8 to 16 bits sign-extends (SEX), 16 to 8 bits takes the low byte.
    if (source < 3 && destination >= 3)
      s = static_cast<uint16_t>(static_cast<int8_t>(s));
    write(destination, false, s);
    return Done(1);
  }
  // EXG: a byte moving into a 16-bit register is zero-extended, a 16-bit one gives its low byte.
  uint16_t d = read(destination, false);
  write(destination, false, s & (source < 3 ? 0x00FF : 0xFFFF));
  write(source, true, d & (destination < 3 ? 0x00FF : 0xFFFF));
  return Done(1);
}

// MEM: the grade of membership of A in the trapezoid at X (point 1, point 2, slope 1, slope 2) to the
// byte at Y; X moves on by 4, Y by 1. A slope of 0 stands for a vertical side.
template <class BusT> Stop CorlaCore<BusT>::Mem() {
  uint16_t points = Rd16(x_);
  uint16_t slopes = Rd16(static_cast<uint16_t>(x_ + 2));
  int p1 = points >> 8, p2 = points & 0xFF, s1 = slopes >> 8, s2 = slopes & 0xFF;
  int grade = 0;
  if (a_ >= p1 && a_ <= p2) {
    int t1 = s1 ? std::min(0xFF, (a_ - p1) * s1) : 0xFF;
    int t2 = s2 ? std::min(0xFF, (p2 - a_) * s2) : 0xFF;
    grade = std::min(t1, t2);
  }
  Wr8(y_, static_cast<uint8_t>(grade));
  x_ = static_cast<uint16_t>(x_ + 4);
  ++y_;
  return Done(5);
}

// EDIV: Y:D / X, quotient to Y, remainder to D (unsigned). A zero divisor sets C and an overflow V, the
// registers staying as they were.
template <class BusT> Stop CorlaCore<BusT>::Ediv() {
  uint32_t dividend = uint32_t{y_} << 16 | Dval();
  if (x_ == 0) {
    ccr_ |= kC;
    return Done(11);
  }
  uint32_t q = dividend / x_;
  if (q > 0xFFFF) {
    ccr_ = static_cast<uint8_t>((ccr_ & ~kC) | kV);
    return Done(11);
  }
  y_ = static_cast<uint16_t>(q);
  SetD(static_cast<uint16_t>(dividend % x_));
  Nz16(y_);
  ccr_ &= ~kC;
  return Done(11);
}

// EMUL and EMULS: the 32-bit product to Y:D; N from bit 31, Z for zero, C from bit 15.
template <class BusT> void CorlaCore<BusT>::SetProduct(uint32_t r) {
  y_ = static_cast<uint16_t>(r >> 16);
  SetD(static_cast<uint16_t>(r));
  ccr_ = static_cast<uint8_t>((ccr_ & ~(kN | kZ | kC)) | (r & 0x80000000u ? kN : 0) | (r ? 0 : kZ) |
                              (r & 0x8000 ? kC : 0));
}

// ---- The page-2 instructions ----

template <class BusT> Stop CorlaCore<BusT>::Page2() {
  uint8_t op = Fetch8();
  switch (op) {
  case 0x00: // MOVW #,idx
  case 0x08: // MOVB #,idx
  case 0x01: // MOVW ext,idx
  case 0x09: // MOVB ext,idx
  case 0x02: // MOVW idx,idx
  case 0x0A: // MOVB idx,idx
  case 0x05: // MOVW idx,ext
  case 0x0D: // MOVB idx,ext
    return MoveIndexed(op);
  case 0x03: { // MOVW #,ext
    uint16_t v = Fetch16();
    Wr16(Fetch16(), v);
    return Done(5);
  }
  case 0x0B: { // MOVB #,ext
    uint8_t v = Fetch8();
    Wr8(Fetch16(), v);
    return Done(4);
  }
  case 0x04: { // MOVW ext,ext
    uint16_t from = Fetch16(), to = Fetch16();
    Wr16(to, Rd16(from));
    return Done(6);
  }
  case 0x0C: { // MOVB ext,ext
    uint16_t from = Fetch16(), to = Fetch16();
    Wr8(to, Rd8(from));
    return Done(6);
  }
  case 0x06: // ABA
    a_ = Add8(a_, b_, 0);
    return Done(2);
  case 0x07:
    return Daa();
  case 0x0E: // TAB
    b_ = a_;
    Nz8(b_);
    return Done(2);
  case 0x0F: // TBA
    a_ = b_;
    Nz8(a_);
    return Done(2);
  case 0x10:
    return Idiv();
  case 0x11:
    return Fdiv();
  case 0x12:
    return Emacs();
  case 0x13: { // EMULS
    int32_t r = int32_t{static_cast<int16_t>(Dval())} * static_cast<int16_t>(y_);
    SetProduct(static_cast<uint32_t>(r));
    return Done(3);
  }
  case 0x14:
    return Edivs();
  case 0x15:
    return Idivs();
  case 0x16: // SBA
    a_ = Sub8(a_, b_, 0);
    return Done(2);
  case 0x17: // CBA
    Sub8(a_, b_, 0);
    return Done(2);
  case 0x18:
  case 0x19:
  case 0x1A:
  case 0x1B:
  case 0x1C:
  case 0x1D:
  case 0x1E:
  case 0x1F:
    return MinMax(op);
  case 0x20:
  case 0x21:
  case 0x22:
  case 0x23:
  case 0x24:
  case 0x25:
  case 0x26:
  case 0x27:
  case 0x28:
  case 0x29:
  case 0x2A:
  case 0x2B:
  case 0x2C:
  case 0x2D:
  case 0x2E:
  case 0x2F: { // long branches: 4 cycles taken, 3 not
    uint16_t offset = Fetch16();
    if (Condition(op & 0x0F)) {
      pc_ = static_cast<uint16_t>(pc_ + offset);
      return Done(4);
    }
    return Done(3);
  }
  case 0x3A:
    return Rev();
  case 0x3B:
    return Revw();
  case 0x3C: { // WAV
    cycles_ += 2;
    return WavLoop(0, 0);
  }
  case 0x3D: // TBL
  case 0x3F: // ETBL
    return Table(op == 0x3F);
  case 0x3E: // STOP: a no-operation while S is set
    if (ccr_ & kS)
      return Done(2);
    PushFrame(pc_);
    state_ = State::Stopped;
    cycles_ += 8;
    return Stop::Stopped;
  default: // 0x30 to 0x39, 0x40 to 0xFF: the unimplemented-opcode trap
    Exception(kTrapVector);
    return Done(10);
  }
}

// The move forms with an indexed operand. Only the postbyte-only forms exist; both postbytes are checked
// before anything changes. Every byte is fetched before an address is formed. Unlike the other
// instructions, a PC-relative operand of a move counts from the byte after its own postbyte, not from the
// next instruction.
template <class BusT> Stop CorlaCore<BusT>::MoveIndexed(uint8_t op) {
  bool word = op < 0x08;
  int form = op & 7; // 0 #-idx, 1 ext-idx, 2 idx-idx, 5 idx-ext
  uint8_t pb = Fetch8();
  if (!ShortForm(pb))
    return Stop::Illegal;
  const uint16_t afterFirst = pc_;
  auto resolveFrom = [this](const Postbyte &p, uint16_t base) {
    if (p.reg != 3)
      return Resolve(p);
    uint16_t next = pc_;
    pc_ = base;
    uint16_t ea = Resolve(p);
    pc_ = next;
    return ea;
  };
  Postbyte first = DecodeIndex(pb);
  switch (form) {
  case 0: {
    uint16_t v = word ? Fetch16() : Fetch8();
    uint16_t to = resolveFrom(first, afterFirst);
    word ? Wr16(to, v) : Wr8(to, static_cast<uint8_t>(v));
    return Done(4);
  }
  case 1: {
    uint16_t from = Fetch16();
    uint16_t v = word ? Rd16(from) : Rd8(from);
    uint16_t to = resolveFrom(first, afterFirst);
    word ? Wr16(to, v) : Wr8(to, static_cast<uint8_t>(v));
    return Done(5);
  }
  case 2: {
    uint8_t pb2 = Fetch8();
    if (!ShortForm(pb2))
      return Stop::Illegal;
    Postbyte second = DecodeIndex(pb2);
    uint16_t from = resolveFrom(first, afterFirst);
    uint16_t v = word ? Rd16(from) : Rd8(from);
    uint16_t to = resolveFrom(second, pc_);
    word ? Wr16(to, v) : Wr8(to, static_cast<uint8_t>(v));
    return Done(5);
  }
  default: {
    uint16_t to = Fetch16();
    uint16_t from = resolveFrom(first, afterFirst);
    uint16_t v = word ? Rd16(from) : Rd8(from);
    word ? Wr16(to, v) : Wr8(to, static_cast<uint8_t>(v));
    return Done(5);
  }
  }
}

// DAA after an addition of BCD digits, by C, H and the two nibbles of A. V is left as it was.
template <class BusT> Stop CorlaCore<BusT>::Daa() {
  int lo = a_ & 0x0F, hi = a_ >> 4;
  uint8_t correction = 0;
  bool carry = ccr_ & kC;
  if ((ccr_ & kH) || lo > 9)
    correction |= 0x06;
  if (carry || hi > 9 || (hi >= 9 && lo > 9)) {
    correction |= 0x60;
    carry = true;
  }
  a_ = static_cast<uint8_t>(a_ + correction);
  uint8_t v = ccr_ & kV;
  Nz8(a_);
  ccr_ = static_cast<uint8_t>((ccr_ & ~kC) | v | (carry ? kC : 0));
  return Done(3);
}

// IDIV: D / X (unsigned), quotient to X, remainder to D. A zero divisor sets C and gives the quotient
// 0xFFFF, D staying as it was.
template <class BusT> Stop CorlaCore<BusT>::Idiv() {
  uint16_t d = Dval();
  ccr_ &= ~(kZ | kV | kC);
  if (x_ == 0) {
    x_ = 0xFFFF;
    ccr_ |= kC;
    return Done(12);
  }
  uint16_t q = d / x_;
  SetD(static_cast<uint16_t>(d % x_));
  x_ = q;
  if (!q)
    ccr_ |= kZ;
  return Done(12);
}

// FDIV: D:0000 / X for a fraction (D below X), quotient to X, remainder to D. A divisor not above the
// dividend sets V (and a zero one C) and gives the quotient 0xFFFF.
template <class BusT> Stop CorlaCore<BusT>::Fdiv() {
  uint16_t d = Dval();
  ccr_ &= ~(kZ | kV | kC);
  if (x_ <= d) {
    ccr_ |= x_ == 0 ? kV | kC : kV;
    x_ = 0xFFFF;
    return Done(12);
  }
  uint32_t n = uint32_t{d} << 16;
  auto q = static_cast<uint16_t>(n / x_);
  SetD(static_cast<uint16_t>(n % x_));
  x_ = q;
  if (!q)
    ccr_ |= kZ;
  return Done(12);
}

// IDIVS: D / X (signed), quotient to X, remainder (the dividend's sign) to D. A zero divisor sets C, an
// overflow (-32768 / -1) V; then the registers stay as they were.
template <class BusT> Stop CorlaCore<BusT>::Idivs() {
  int32_t n = static_cast<int16_t>(Dval()), d = static_cast<int16_t>(x_);
  if (d == 0) {
    ccr_ |= kC;
    return Done(12);
  }
  int32_t q = n / d;
  if (q > 32767) {
    ccr_ = static_cast<uint8_t>((ccr_ & ~kC) | kV);
    return Done(12);
  }
  SetD(static_cast<uint16_t>(n % d));
  x_ = static_cast<uint16_t>(q);
  Nz16(x_);
  ccr_ &= ~kC;
  return Done(12);
}

// EDIVS: Y:D / X (signed), quotient to Y, remainder to D; C for a zero divisor, V for a quotient outside
// 16 bits, the registers then staying as they were.
template <class BusT> Stop CorlaCore<BusT>::Edivs() {
  int64_t n = static_cast<int32_t>(uint32_t{y_} << 16 | Dval()), d = static_cast<int16_t>(x_);
  if (d == 0) {
    ccr_ |= kC;
    return Done(12);
  }
  int64_t q = n / d;
  if (q < -32768 || q > 32767) {
    ccr_ = static_cast<uint8_t>((ccr_ & ~kC) | kV);
    return Done(12);
  }
  y_ = static_cast<uint16_t>(q);
  SetD(static_cast<uint16_t>(n % d));
  Nz16(y_);
  ccr_ &= ~kC;
  return Done(12);
}

// EMACS: the signed product of the words at X and Y added to the 32-bit accumulator at the extended
// address. V for a signed overflow of the sum, C for the carry out of bit 15.
template <class BusT> Stop CorlaCore<BusT>::Emacs() {
  uint16_t at = Fetch16();
  auto m1 = static_cast<int16_t>(Rd16(x_));
  auto m2 = static_cast<int16_t>(Rd16(y_));
  auto product = static_cast<uint32_t>(int32_t{m1} * m2);
  uint32_t acc = uint32_t{Rd16(at)} << 16 | Rd16(static_cast<uint16_t>(at + 2));
  uint32_t sum = acc + product;
  Wr16(at, static_cast<uint16_t>(sum >> 16));
  Wr16(static_cast<uint16_t>(at + 2), static_cast<uint16_t>(sum));
  uint8_t f = ccr_ & ~(kN | kZ | kV | kC);
  if (sum & 0x80000000u)
    f |= kN;
  if (!sum)
    f |= kZ;
  if ((acc ^ sum) & (product ^ sum) & 0x80000000u)
    f |= kV;
  if ((acc & 0xFFFF) + (product & 0xFFFF) > 0xFFFF)
    f |= kC;
  ccr_ = f;
  return Done(13);
}

// MAXA, MINA, EMAXD, EMIND (to the register) and MAXM, MINM, EMAXM, EMINM (to memory): the flags of the
// register minus memory.
template <class BusT> Stop CorlaCore<BusT>::MinMax(uint8_t op) {
  Postbyte p = DecodeIndex(Fetch8());
  uint16_t at = Resolve(p);
  bool word = op & 0x02, max = !(op & 0x01), toMemory = op & 0x04;
  if (word) {
    uint16_t m = Rd16(at), d = Dval();
    Sub16(d, m);
    uint16_t r = max ? std::max(d, m) : std::min(d, m);
    if (toMemory)
      Wr16(at, r);
    else
      SetD(r);
  } else {
    uint8_t m = Rd8(at);
    Sub8(a_, m, 0);
    uint8_t r = max ? std::max(a_, m) : std::min(a_, m);
    if (toMemory)
      Wr8(at, r);
    else
      a_ = r;
  }
  return Done(toMemory ? kMaxM[p.form] : kMaxA[p.form]);
}

// TBL and ETBL: the byte (word) at the address and the one after it, interpolated by B / 256 and cut
// towards minus infinity; C tells that the cut-off part was one half or more.
template <class BusT> Stop CorlaCore<BusT>::Table(bool word) {
  uint8_t pb = Fetch8();
  if (!ShortForm(pb))
    return Stop::Illegal;
  uint16_t at = Resolve(DecodeIndex(pb));
  int32_t y1, y2;
  if (word) {
    y1 = Rd16(at);
    y2 = Rd16(static_cast<uint16_t>(at + 2));
  } else {
    y1 = Rd8(at);
    y2 = Rd8(static_cast<uint16_t>(at + 1));
  }
  int32_t product = int32_t{b_} * (y2 - y1);
  int32_t r = y1 + (product >> 8);
  if (word) {
    SetD(static_cast<uint16_t>(r));
    Nz16(static_cast<uint16_t>(r));
  } else {
    a_ = static_cast<uint8_t>(r);
    Nz8(a_);
  }
  ccr_ = static_cast<uint8_t>((ccr_ & ~kC) | (product & 0x80 ? kC : 0));
  return Done(word ? 10 : 8);
}

// REV: min-max rule evaluation over the byte list at X (offsets from Y; 0xFE separates antecedents from
// consequents, 0xFF ends). V tells which part is being read; A holds the rule's strength. Three cycles per
// element besides the 3 + 1 of the frame.
template <class BusT> Stop CorlaCore<BusT>::Rev() {
  uint16_t start = static_cast<uint16_t>(pc_ - 2);
  cycles_ += 3;
  for (int n = 0; n < kFuzzyChunk; ++n) {
    uint8_t e = Rd8(x_);
    ++x_;
    if (e == 0xFF)
      return Done(1);
    cycles_ += 3;
    if (e == 0xFE) {
      FuzzySeparator();
      continue;
    }
    uint16_t at = static_cast<uint16_t>(y_ + e);
    FuzzyElement(at);
  }
  pc_ = start; // resumed at the next step from X, A and V
  return Stop::None;
}

// REVW: the same over a word list of addresses (0xFFFE, 0xFFFF); with C set every rule's strength is
// weighted by the next byte at Y (strength × weight / 256) before its consequents.
template <class BusT> Stop CorlaCore<BusT>::Revw() {
  uint16_t start = static_cast<uint16_t>(pc_ - 2);
  cycles_ += 3;
  for (int n = 0; n < kFuzzyChunk; ++n) {
    uint16_t e = Rd16(x_);
    x_ = static_cast<uint16_t>(x_ + 2);
    if (e == 0xFFFF)
      return Done(1);
    cycles_ += 3;
    if (e == 0xFFFE) {
      bool toConsequents = !(ccr_ & kV);
      FuzzySeparator();
      if (toConsequents && (ccr_ & kC)) {
        a_ = static_cast<uint8_t>(unsigned{a_} * Rd8(y_) >> 8);
        ++y_;
        cycles_ += 2;
      }
      continue;
    }
    FuzzyElement(e);
  }
  pc_ = start;
  return Stop::None;
}

template <class BusT> void CorlaCore<BusT>::FuzzySeparator() {
  if (ccr_ & kV) {
    ccr_ &= ~kV;
    a_ = 0xFF;
  } else {
    ccr_ |= kV;
  }
}

// An antecedent lowers the strength in A; a consequent is raised to it (written only when lower).
template <class BusT> void CorlaCore<BusT>::FuzzyElement(uint16_t at) {
  uint8_t v = Rd8(at);
  if (!(ccr_ & kV))
    a_ = std::min(a_, v);
  else if (a_ > v)
    Wr8(at, a_);
}

// WAV: over B pairs of the singleton at X and the weight at Y, the sum of products to Y:D and the sum of
// weights to X; seven cycles per pair and one to end.
template <class BusT> Stop CorlaCore<BusT>::WavLoop(uint32_t products, uint16_t weights) {
  while (b_) {
    uint8_t s = Rd8(x_);
    uint8_t f = Rd8(y_);
    ++x_;
    ++y_;
    products += uint32_t{s} * f;
    weights = static_cast<uint16_t>(weights + f);
    --b_;
    cycles_ += 7;
  }
  y_ = static_cast<uint16_t>(products >> 16);
  SetD(static_cast<uint16_t>(products));
  x_ = weights;
  ccr_ |= kZ;
  return Done(1);
}

// The resume of an interrupted WAV: the partial sums come back from the stack (the sum of weights, then
// the high and the low word of the sum of products) and the loop goes on. This core never interrupts WAV,
// so only a program that stacks such a frame itself gets here.
template <class BusT> Stop CorlaCore<BusT>::WavResume() {
  uint16_t weights = Pull16();
  uint32_t high = Pull16();
  uint32_t products = high << 16 | Pull16();
  cycles_ += 3;
  return WavLoop(products, weights);
}

template class CorlaCore<Bus>;

} // namespace sim::corla

namespace sim {

std::unique_ptr<Core> MakeCorlaCore(Bus &bus) { return std::make_unique<corla::CorlaCore<Bus>>(bus); }

} // namespace sim
