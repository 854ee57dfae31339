// The processor cores the simulated station and the simulated monitor board run. A core executes the
// program as the processor does: every instruction with its addressing modes, its condition codes and its
// cycle count, and every memory access through the owner's bus, in the order the processor makes them, so
// that the owner can watch addresses and record bus cycles.
//
// Test code only: nothing here is delivered.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace sim {

// What one access of the processor does.
enum class Access : uint8_t {
  Opcode,  // the first byte of an instruction (the place a hardware breakpoint on execution looks at)
  Program, // any further byte of the instruction stream (postbytes, operands)
  Read,    // a data read (operands, pulls, vector fetches)
  Write,   // a data write (stores, pushes)
};

// The memory a core reaches, kept by its owner. Addresses are the processor's own (16 bits); the Corla
// core passes the program page in bits 16 to 23 for an access inside the page window (see corla.h).
class Bus {
public:
  virtual uint8_t Read(uint32_t address, Access kind) = 0;
  virtual void Write(uint32_t address, uint8_t value) = 0;

protected:
  ~Bus() = default;
};

// Why a core ended a step or a run.
enum class Stop : uint8_t {
  None,       // the instruction (or the budget of a run) completed
  Illegal,    // an opcode the processor does not define; the pc stays at its first byte
  Background, // the processor's own break into the debug monitor (Corla BGND); the pc stays on it
  Stopped,    // STOP: the clocks halt until an interrupt or reset
  Waiting,    // WAI / WAIT: waits for an interrupt
  Requested,  // the owner called RequestStop (a watchpoint hit during the instruction, a stop command)
};

class Core {
public:
  virtual ~Core() = default;

  // Registers as at reset, pc from the reset vector; the cycle count starts again from 0.
  virtual void Reset() = 0;
  // Exactly one instruction, or the entry of a pending interrupt.
  virtual Stop Step() = 0;
  // Instructions until one stops the core or `instructions` have executed.
  virtual Stop Run(uint64_t instructions) = 0;
  // Ends the current instruction, then the step or run answers Stop::Requested. Called by the bus during an
  // access, or between runs.
  virtual void RequestStop() = 0;
  // Raises (or drops) an interrupt request line; the vector address names it.
  virtual void SetInterrupt(uint16_t vector, bool pending) = 0;

  // Cycles executed since reset (the E clock of the Corla, the bus clock of the Pindar).
  virtual uint64_t Cycles() const = 0;
  virtual void SetCycles(uint64_t cycles) = 0;

  // Registers by the core's own numbering (the enums in corla.h and pindar.h).
  virtual int RegisterCount() const = 0;
  virtual std::string_view RegisterName(int reg) const = 0;
  virtual uint32_t GetRegister(int reg) const = 0;
  virtual void SetRegister(int reg, uint32_t value) = 0;
  virtual uint32_t Pc() const = 0;
  virtual void SetPc(uint32_t pc) = 0;
};

enum class Family : uint8_t { Corla, Pindar, Sabik };

// A new core of the family on the bus; the bus outlives it.
std::unique_ptr<Core> MakeCore(Family family, Bus &bus);

} // namespace sim
