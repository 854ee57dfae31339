/*
 * Runs a processor core on paged chip memory and supplies wall-clock pacing and a timed interrupt
 * for such a run. The core reaches memory through Read and Write, which report to onCycle when it
 * is set; Peek and Poke skip that report and apply the page themselves. Run repeats Execute until
 * a halt or the end of the budget, with resumed_ carrying BeginRun's breakpoint exemption into it.
 * Pacer and InterruptTimer keep no link to the machine, so their caller passes in cycle counts and
 * bus cycles.
 */
#include "simulator/machine.h"

#include "simulator/corla.h"

namespace sim {

ChipMemory::ChipMemory() { pages_[0] = std::make_unique<Page>(); }

void ChipMemory::Set(uint32_t address, uint8_t value) {
  if (address > 0xFFFFFF) {
    far_[address] = value;
    return;
  }
  auto &page = pages_[address >> 16];
  if (!page) {
    // An absent page already reads as 0, so storing 0 there needs no allocation.
    if (!value)
      return;
    page = std::make_unique<Page>();
  }
  (*page)[address & 0xFFFF] = value;
}

void Machine::SetFamily(std::optional<Family> family) {
  if (family == family_ && (core_ || !family))
    return;
  family_ = family;
  // The core must be in place before Reset, which may fetch its vector through this bus.
  core_ = family ? MakeCore(*family, *this) : nullptr;
  if (core_)
    core_->Reset();
}

bool Machine::IsPpage(uint32_t address) const {
  return core_ && family_ == Family::Corla && address == corla::kPpageAddress;
}

uint32_t Machine::Translate(uint32_t address) const {
  if (family_ == Family::Corla && address >= corla::kWindowStart && address <= corla::kWindowEnd) {
    uint32_t page = core_ ? core_->GetRegister(corla::PPAGE) : memory_.Get(corla::kPpageAddress);
    // Page 0x05 turns a window address 0xhhhh into 0x05hhhh.
    return (page & 0xFF) << 16 | address;
  }
  return address;
}

uint8_t Machine::Peek(uint32_t address) const {
  if (IsPpage(address))
    return static_cast<uint8_t>(core_->GetRegister(corla::PPAGE));
  return memory_.Get(Translate(address));
}

void Machine::Poke(uint32_t address, uint8_t value) {
  if (IsPpage(address))
    core_->SetRegister(corla::PPAGE, value);
  memory_.Set(Translate(address), value);
}

uint8_t Machine::Read(uint32_t address, Access kind) {
  // No Translate here: the core's address already carries its page.
  uint8_t value = memory_.Get(address);
  if (onCycle)
    onCycle(BusCycle{address, value, kind, core_ ? core_->Cycles() : 0});
  return value;
}

void Machine::Write(uint32_t address, uint8_t value) {
  memory_.Set(address, value);
  if (onCycle)
    onCycle(BusCycle{address, value, Access::Write, core_ ? core_->Cycles() : 0});
}

Halt Machine::Execute() {
  switch (core_->Step()) {
  case Stop::None:
    return Halt::None;
  case Stop::Illegal:
    return Halt::Illegal;
  case Stop::Background:
    return Halt::Background;
  case Stop::Stopped:
  case Stop::Waiting:
    return Halt::Asleep;
  case Stop::Requested:
    return Halt::Requested;
  }
  return Halt::None;
}

Halt Machine::Step() {
  if (!core_)
    return Halt::NoCore;
  // A later Run without BeginRun then tests its first instruction too.
  resumed_ = false;
  return Execute();
}

Halt Machine::Run(uint64_t cycles) {
  if (!core_)
    return Halt::NoCore;
  // The last instruction may overshoot this end, since the count is compared only between
  // instructions.
  uint64_t end = core_->Cycles() + cycles;
  // Every instruction takes a cycle at least; the count of instructions bounds a core that counts none.
  for (uint64_t n = 0; n < cycles && core_->Cycles() < end; ++n) {
    if (!resumed_ && breakBefore && breakBefore(core_->Pc()))
      return Halt::Breakpoint;
    resumed_ = false;
    if (Halt halt = Execute(); halt != Halt::None)
      return halt;
  }
  return Halt::None;
}

void Pacer::Start(uint64_t cycle) {
  startCycle_ = cycle;
  startTime_ = std::chrono::steady_clock::now();
}

namespace {
uint64_t Allowed(uint64_t startCycle, std::chrono::steady_clock::time_point startTime, uint64_t hertz) {
  auto elapsed = std::chrono::steady_clock::now() - startTime;
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  // For example, 2000 us at 8000000 Hz allow 16000 cycles past the start.
  return startCycle + static_cast<uint64_t>(us) * hertz / 1000000;
}
} // namespace

uint64_t Pacer::Budget(uint64_t cycle, uint64_t slice) const {
  if (!hertz_)
    return slice;
  uint64_t allowed = Allowed(startCycle_, startTime_, hertz_);
  return cycle >= allowed ? 0 : std::min(slice, allowed - cycle);
}

int Pacer::WaitMs(uint64_t cycle) const {
  if (!hertz_)
    return 0;
  uint64_t allowed = Allowed(startCycle_, startTime_, hertz_);
  if (cycle < allowed)
    return 0;
  // The division truncates, so 1 is added: 500 cycles ahead at 8000000 Hz gives 0 + 1 = 1 ms.
  return static_cast<int>((cycle - allowed) * 1000 / hertz_) + 1;
}

void InterruptTimer::OnCycle(Core &core, const BusCycle &cycle) {
  // The cycles since the last access; a count set back (a new core, the debugger's reset of the count) is
  // no time that passed.
  if (started_ && cycle.cycle >= last_)
    elapsed_ += cycle.cycle - last_;
  started_ = true;
  last_ = cycle.cycle;
  // The mask drops page bits, leaving the 16-bit address to compare with the vector.
  if (raised_ && cycle.kind == Access::Read && (cycle.address & 0xFFFF) == vector_) {
    core.SetInterrupt(vector_, false);
    raised_ = false;
  }
  if (done_ || elapsed_ < due_)
    return;
  core.SetInterrupt(vector_, true);
  raised_ = true;
  if (!period_) {
    done_ = true;
    return;
  }
  // Periods missed together merge into one request: due 100, period 50 and elapsed 230 move due to
  // 250.
  while (due_ <= elapsed_)
    due_ += period_;
}

} // namespace sim
