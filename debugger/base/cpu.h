// Cpu plug-ins: one per microcontroller family; register names and layout, disassembly, the call chain,
// subroutine calls and exception names. A plug-in never talks to hardware: every register and memory
// access goes through the attached target.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "debugger/base/component.h"

class Target;
class SymbolTable;

// A frame of the call chain: the program counter, stack pointer (and code page) of one call level.
class CallFrame {
public:
  virtual void Reset(Target *target) = 0;
  virtual void Load(Target *target) = 0;
  virtual void SetFrameValue(int debugRegister, uint32_t value) = 0;
  virtual int GetPC(Target *target, uint32_t *out) = 0;
  virtual int GetRegister(Target *target, int debugRegister, uint32_t *out) = 0;
  virtual int SetRegister(Target *target, int debugRegister, uint32_t value) = 0;
  // Replaces the frame by its caller's; 0 at the end of the chain.
  virtual int Unwind(uint32_t pc, Target *target, SymbolTable *symbols) = 0;
  virtual ~CallFrame() = default;
  // The address of the code the frame runs, by which its procedure, its blocks and the live entries of its
  // location lists are found: the program counter where the program stopped, and in a caller's frame the
  // call's last byte, just before the return address (a call that ends its procedure returns to the first
  // byte of what follows, another procedure or a label). Answers as GetPC.
  virtual int GetCodeAddress(Target *target, uint32_t *out) { return GetPC(target, out); }
  // How the frame was left for the one unwound from it: FRAME_CALLED by a call (or the frame of the stop),
  // FRAME_INTERRUPTED by an interrupt that the processor took between two of its instructions (its program
  // counter the instruction that runs after the handler's return), FRAME_SOFTWARE_INTERRUPT by its own
  // software interrupt instruction (its program counter the instruction after that one). An interrupted
  // frame's registers are those the processor stacked.
  enum { FRAME_CALLED = 0, FRAME_INTERRUPTED = 1, FRAME_SOFTWARE_INTERRUPT = 2 };
  virtual int GetFrameKind() { return FRAME_CALLED; }
};

enum {
  REGDESC_NUMBER = 1,
  REGDESC_BITS = 0x80,
};

// Collects the register display layout, one record per register.
class RegisterDescriptionSink {
public:
  virtual void Add(int kind, int index, int column, int row, uint32_t value, const char *name, int width,
                   const char *templ, const char *letters) = 0;
  virtual ~RegisterDescriptionSink() = default;
};

// Disassembly format flags.
enum {
  DASM_BYTES = 0x001,
  DASM_ADDR16 = 0x002,
  DASM_ADDR24 = 0x004,
  DASM_ADDR32 = 0x008,
  DASM_ABS = 0x010,
  DASM_DOLLAR = 0x020,
  DASM_HSUFFIX = 0x040,
  DASM_CYCLES = 0x100,
};

using ByteFetch = int (*)();
using SymbolLookup = const char *(*)(uint32_t operandAddress, uint32_t value, int kind);
using CallChainVisitor = int (*)(uint32_t pc, SymbolTable *symbols, CallFrame *frame);

class CPU : public Component {
public:
  explicit CPU(const char *name) : Component(name) {}
  int Type() override { return COMP_CPU; }
  void SetMode() override {}

  virtual int AttachTarget(Target *target) {
    target_ = target;
    return 1;
  }
  virtual int GetRegisterName(int index, char *name) = 0;
  virtual int GetRegisterIndex(const char *name) = 0;
  virtual int GetRegister(int index, uint32_t *value) = 0;
  virtual int SetRegister(int index, uint32_t value) = 0;
  virtual int GetPC(uint32_t *pc) = 0;
  virtual int SetPC(uint32_t pc) = 0;
  virtual int EnumCallChain(uint32_t pc, SymbolTable *symbols, CallChainVisitor visitor) = 0;
  virtual int Disassemble(uint32_t *address, char *text, int format, SymbolLookup lookup) = 0;
  virtual int DisassembleBytes(uint32_t address, char *text, ByteFetch fetch, int format,
                               SymbolLookup lookup) = 0;
  virtual void DescribeRegisters(RegisterDescriptionSink *sink) = 0;
  virtual CallFrame *GetCallFrame(SymbolTable *symbols, uint32_t pc, int level) = 0;
  virtual int IsCall(uint32_t pc, uint32_t *next) = 0;
  virtual int GetExceptionName(int vector, char *text) = 0;
  virtual void CPUReserved1() {}
  // The name of a register by its debug number (the numbering of variables' locations, which may differ
  // from the plug-in's own); nonzero when the number names one.
  virtual int GetDebugRegisterName(int debugRegister, char *name) {
    return GetRegisterName(debugRegister, name);
  }
  virtual int CPUReserved3() { return 0; }
  virtual int CPUReserved4() { return 0; }
  virtual int CPUReserved5() { return 0; }
  // A base type of the family's C as its compiler has it, by the name C writes it with ("unsigned int",
  // "long long", "char"; "void *" for a data pointer): its size in bytes and its encoding (TE_UNSIGNED and
  // the others of the symbol table). 0 when the family has no C compiler, or its C no such type.
  virtual int GetCType(const char * /*name*/, int32_t * /*size*/, int32_t * /*encoding*/) { return 0; }

  Target *AttachedTarget() const { return target_; }

protected:
  Target *target_ = nullptr;
};

// The walks every plug-in shares. EnumCallChain: nothing while the target runs (answers 1); otherwise
// visits the frame at pc, then each caller's frame, until the visitor answers 0 (answers 0) or the chain
// ends (answers the visitor's last answer).
int CPU_EnumCallChain(Target *target, CallFrame *frame, uint32_t pc, SymbolTable *symbols,
                      CallChainVisitor visitor);
// GetCallFrame: the frame `level` unwinds up from pc; null when the chain ends earlier or the final pc lies
// in no known procedure (with no symbol table every pc counts as known).
CallFrame *CPU_GetCallFrame(Target *target, CallFrame *frame, SymbolTable *symbols, uint32_t pc, int level);

struct ItemInfo;

// The most procedures that the call chain shows.
constexpr int kCallChainLines = 19;

// The call chain as the procedure window and the command WHERE show it: the procedure of each frame from
// the program counter outwards, its call frame set, with the frame's program counter (a caller's: its
// return address) and the address of the code it runs (a caller's: its call, CallFrame::GetCodeAddress), by
// which the procedure and the source line are found. The walk ends at a frame that lies in no procedure,
// after the procedure of the program's entry point (which nothing called: what the stack holds there names
// no caller), after `most` procedures or when `visit` answers false. Nothing is visited without a cpu
// plug-in or a symbol table, or while the target runs.
void CPU_WalkProcedures(CPU *cpu, SymbolTable *symbols, int most,
                        const std::function<bool(ItemInfo &procedure, uint32_t pc, uint32_t code)> &visit);
// A procedure's name in the chain: without blanks around it, at most 64 characters.
std::string CPU_ProcedureName(const ItemInfo &procedure);
// "<name> (<parameters>)" of a procedure item: each parameter's name, after its type with `showTypes`,
// with "=" and its value with `showValues` where the value can be read.
std::string ProcedureLineText(ItemInfo &procedure, bool showTypes, bool showValues);
