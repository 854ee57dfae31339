// The microcontroller that the simulated station and the simulated monitor board hold: the memory of the
// chip, the processor core of its family on that memory, and the run loop that executes the program
// instruction by instruction. Each owner puts its own breakpoint and watch units around it (the station's
// breakpoint table, its breakpoint module and its bus analyzer; the monitor's breakpoint list) through two
// callbacks: one asked before every instruction, one told of every bus cycle.
//
// Test code only: nothing here is delivered.
#pragma once

#include "simulator/core.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace sim {

// One access of the processor, as an analyzer records it and a watch unit compares it.
struct BusCycle {
  uint32_t address; // as the core gives it (inside the Corla program window with the page in bits 16 to 23)
  uint8_t data;
  Access kind;
  uint64_t cycle; // the core's cycle count when the access was made
};

// Why a step or a run of the machine ended.
enum class Halt : uint8_t {
  None,       // the budget ran out; the program runs on
  Breakpoint, // the owner's test held before the next instruction, which was not executed
  Background, // the processor's own break into the debug monitor (Corla BGND); the pc stays on it
  Illegal,    // an opcode the processor does not define; the pc stays on it
  Requested,  // RequestStop: a watch hit during the instruction, or the owner's stop
  Asleep,     // STOP or WAI: the clocks wait for an interrupt that nothing here raises
  NoCore,     // there is no processor to run
};

// The memory of the chip: the 64 KB address space and the pages of a program window, up to 24 address bits
// (pages are made when first written); addresses above take a sparse store.
class ChipMemory {
public:
  ChipMemory();
  uint8_t Get(uint32_t address) const {
    if (address <= 0xFFFFFF) {
      const auto &page = pages_[address >> 16];
      return page ? (*page)[address & 0xFFFF] : 0;
    }
    auto it = far_.find(address);
    return it == far_.end() ? 0 : it->second;
  }
  void Set(uint32_t address, uint8_t value);

private:
  using Page = std::array<uint8_t, 0x10000>;
  std::array<std::unique_ptr<Page>, 256> pages_;
  std::map<uint32_t, uint8_t> far_;
};

class Machine final : public Bus {
public:
  Machine() = default;
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  // The family's core on this memory; none leaves memory only. Another family makes a new core, which
  // starts from reset; the memory stays.
  void SetFamily(std::optional<Family> family);
  std::optional<Family> family() const { return family_; }
  Core *core() const { return core_.get(); }

  // Memory as a debugger's link reaches it, without bus cycles. Inside the Corla program window a 16-bit
  // address takes the page that PPAGE holds, as the processor's own accesses do; the Corla's PPAGE itself
  // is the core's register.
  uint8_t Peek(uint32_t address) const;
  void Poke(uint32_t address, uint8_t value);
  uint32_t Translate(uint32_t address) const;

  // Asked before each instruction except the first of a run or a step (a run starts past a breakpoint at
  // its own address, as the hardware's does): true stops there.
  std::function<bool(uint32_t pc)> breakBefore;
  // Told of every access of the core, in the order it makes them.
  std::function<void(const BusCycle &)> onCycle;

  // Exactly one instruction.
  Halt Step();
  // Starts a run: its first instruction is not tested for a breakpoint.
  void BeginRun() { resumed_ = true; }
  // Executes until a halt or until `cycles` more cycles have passed (the run goes on with the next call).
  Halt Run(uint64_t cycles);

  // Bus of the core.
  uint8_t Read(uint32_t address, Access kind) override;
  void Write(uint32_t address, uint8_t value) override;

private:
  Halt Execute();
  bool IsPpage(uint32_t address) const;

  ChipMemory memory_;
  std::optional<Family> family_;
  std::unique_ptr<Core> core_;
  bool resumed_ = false;
};

// A timer of the chip: it counts the bus cycles that the processor's accesses show, and raises the request
// of its interrupt once `first` cycles have passed, and every `period` cycles after that (0: once). The
// request stays raised until the processor fetches the interrupt's vector, as an edge-triggered request
// latch is cleared when its interrupt is taken. The owner tells it of every bus cycle.
class InterruptTimer {
public:
  InterruptTimer(uint16_t vector, uint64_t first, uint64_t period)
      : vector_(vector), due_(first), period_(period) {}
  void OnCycle(Core &core, const BusCycle &cycle);
  uint16_t vector() const { return vector_; }

private:
  uint16_t vector_;
  uint64_t due_, period_;
  uint64_t elapsed_ = 0, last_ = 0;
  bool started_ = false, raised_ = false, done_ = false;
};

// Keeps a run in step with the wall clock at the chip's bus frequency, so that a program that never halts
// costs the host no more than the chip's own speed; 0 Hz runs as fast as the host can.
class Pacer {
public:
  explicit Pacer(uint64_t hertz = 0) : hertz_(hertz) {}
  void SetHertz(uint64_t hertz) { hertz_ = hertz; }
  // A run starts (or goes on after a halt) at the cycle count given.
  void Start(uint64_t cycle);
  // How many cycles the run may execute now, at most `slice`; 0 when it is ahead of the clock.
  uint64_t Budget(uint64_t cycle, uint64_t slice) const;
  // Milliseconds until the clock catches up with the cycle count (0 when it has).
  int WaitMs(uint64_t cycle) const;

private:
  uint64_t hertz_;
  uint64_t startCycle_ = 0;
  std::chrono::steady_clock::time_point startTime_{};
};

} // namespace sim
