// The Corla core's class, on any bus type: the virtual `Bus` of core.h (instantiated in corla.cpp, fast
// enough for the owners), or a final bus class whose accesses the compiler can inline, should an owner
// need that (one more instantiation beside the first).
#pragma once

#include <atomic>

#include "simulator/corla.h"

namespace sim::corla {

template <class BusT> class CorlaCore final : public Core {
public:
  // Registers as at reset, without the vector fetch: Reset() starts the program.
  explicit CorlaCore(BusT &bus);

  void Reset() override;
  Stop Step() override;
  Stop Run(uint64_t instructions) override;
  void RequestStop() override { stop_.store(true, std::memory_order_relaxed); }
  void SetInterrupt(uint16_t vector, bool pending) override;

  uint64_t Cycles() const override { return cycles_; }
  void SetCycles(uint64_t cycles) override { cycles_ = cycles; }

  int RegisterCount() const override { return Register::RegisterCount; }
  std::string_view RegisterName(int reg) const override;
  uint32_t GetRegister(int reg) const override;
  void SetRegister(int reg, uint32_t value) override;
  uint32_t Pc() const override { return pc_; }
  void SetPc(uint32_t pc) override;

private:
  enum class State : uint8_t { Running, Waiting, Stopped };
  enum class IndexKind : uint8_t { Offset, Pre, Post, AccA, AccB, AccD, Indirect16, IndirectD };
  // A decoded indexed postbyte with its offset bytes.
  struct Postbyte {
    IndexKind kind = IndexKind::Offset;
    uint8_t reg = 0;    // X, Y, SP, PC
    uint8_t form = 0;   // the cycle alternative: 0 short forms, 1 9-bit, 2 16-bit, 3 [D,r], 4 [n16,r]
    int16_t offset = 0; // constant offset, or the step of an increment or decrement
  };

  // Bus access: the page in bits 16 to 23 inside the window; PPAGE's own address answers the core's PPAGE.
  uint32_t Map(uint16_t a) const { return (a & 0xC000) == 0x8000 ? uint32_t{ppage_} << 16 | a : a; }
  uint8_t Rd8(uint16_t a) {
    uint8_t v = bus_.Read(Map(a), Access::Read);
    return a == kPpageAddress ? ppage_ : v;
  }
  uint16_t Rd16(uint16_t a) {
    uint16_t high = Rd8(a);
    return static_cast<uint16_t>(high << 8 | Rd8(static_cast<uint16_t>(a + 1)));
  }
  void Wr8(uint16_t a, uint8_t v) {
    bus_.Write(Map(a), v);
    if (a == kPpageAddress)
      ppage_ = v;
  }
  void Wr16(uint16_t a, uint16_t v) {
    Wr8(a, static_cast<uint8_t>(v >> 8));
    Wr8(static_cast<uint16_t>(a + 1), static_cast<uint8_t>(v));
  }
  uint8_t Fetch8() { return bus_.Read(Map(pc_++), Access::Program); }
  uint16_t Fetch16() {
    uint16_t high = Fetch8();
    return static_cast<uint16_t>(high << 8 | Fetch8());
  }
  void Push8(uint8_t v) { Wr8(--sp_, v); }
  void Push16(uint16_t v) {
    sp_ = static_cast<uint16_t>(sp_ - 2);
    Wr16(sp_, v);
  }
  uint8_t Pull8() { return Rd8(sp_++); }
  uint16_t Pull16() {
    uint16_t v = Rd16(sp_);
    sp_ = static_cast<uint16_t>(sp_ + 2);
    return v;
  }

  uint16_t Dval() const { return static_cast<uint16_t>(a_ << 8 | b_); }
  void SetD(uint16_t d) {
    a_ = static_cast<uint8_t>(d >> 8);
    b_ = static_cast<uint8_t>(d);
  }
  void ZeroFlag(bool zero) { ccr_ = static_cast<uint8_t>((ccr_ & ~0x04) | (zero ? 0x04 : 0)); }
  Stop Done(int cycles) {
    cycles_ += static_cast<unsigned>(cycles);
    return Stop::None;
  }

  Stop StepOnce();
  Stop Requested(Stop s);
  int AcceptedSlot() const;
  bool TakeInterrupt();
  void PushFrame(uint16_t ret);
  void Exception(uint16_t vector);

  Postbyte DecodeIndex(uint8_t pb);
  uint16_t Resolve(const Postbyte &p);

  void Nz8(uint8_t r);
  void Nz16(uint16_t r);
  uint8_t Add8(uint8_t a, uint8_t m, unsigned carry);
  uint8_t Sub8(uint8_t a, uint8_t m, unsigned borrow);
  uint16_t Add16(uint16_t a, uint16_t m);
  uint16_t Sub16(uint16_t a, uint16_t m);
  void WriteCcr(uint8_t v);
  uint8_t Unary(int k, uint8_t v);
  void Clear();
  void Test(uint8_t v);
  void Store(int k, uint16_t at);
  bool Condition(int k) const;
  void BitChange(bool set, uint16_t at, uint8_t mask);
  void BitBranch(bool set, uint16_t at, uint8_t mask, int8_t offset);
  void Call(uint16_t target, uint8_t page);
  void SetProduct(uint32_t r);

  Stop Execute();
  Stop Alu(uint8_t op);
  Stop Rti();
  Stop Loop();
  Stop Transfer();
  Stop Mem();
  Stop Ediv();
  Stop Page2();
  Stop MoveIndexed(uint8_t op);
  Stop Daa();
  Stop Idiv();
  Stop Fdiv();
  Stop Idivs();
  Stop Edivs();
  Stop Emacs();
  Stop MinMax(uint8_t op);
  Stop Table(bool word);
  Stop Rev();
  Stop Revw();
  void FuzzySeparator();
  void FuzzyElement(uint16_t at);
  Stop WavLoop(uint32_t products, uint16_t weights);
  Stop WavResume();

  BusT &bus_;
  uint8_t a_ = 0, b_ = 0, ccr_ = 0xD0, ppage_ = 0;
  uint16_t x_ = 0, y_ = 0, sp_ = 0, pc_ = 0;
  uint16_t tmp2_ = 0, tmp3_ = 0; // the processor's scratch registers, reached by TFR and EXG only
  State state_ = State::Running;
  uint64_t pending_[2] = {}; // raised request lines by slot (vector 0xFFFE - 2 × slot)
  uint64_t cycles_ = 0;
  std::atomic<bool> stop_{false};
};

} // namespace sim::corla
