// The framework of the cpu plug-ins: what corla, pindar and sabik share. A family plug-in derives from
// FamilyCpu, names itself and its version line, and supplies its registers, its call frame and its
// disassembler; the version command, the program counter, both disassembly roads, the call-chain walks and
// the exception texts are done here.
#pragma once

#include <cstdint>

#include "debugger/base/cpu.h"
#include "debugger/cpu/dasmtext.h"

struct ItemInfo;

namespace cpuplugin {

class FamilyCpu : public CPU {
public:
  FamilyCpu(const char *name, const char *versionName, uint32_t version)
      : CPU(name), versionName_(versionName), version_(version) {}

  // VER (hidden from help) prints the version line.
  int Execute(const char *command) override;
  int GetPC(uint32_t *pc) override;
  int SetPC(uint32_t pc) override;
  int EnumCallChain(uint32_t pc, SymbolTable *symbols, CallChainVisitor visitor) override;
  CallFrame *GetCallFrame(SymbolTable *symbols, uint32_t pc, int level) override;
  // Reads the instruction from the target and advances the address past it; always 1.
  int Disassemble(uint32_t *address, char *text, int format, SymbolLookup lookup) override;
  // The caller's bytes; 1 for a valid instruction, 0 for an illegal opcode.
  int DisassembleBytes(uint32_t address, char *text, ByteFetch fetch, int format,
                       SymbolLookup lookup) override;

  const char *VersionName() const { return versionName_; }
  uint32_t Version() const { return version_; }

protected:
  virtual int Decode(uint32_t address, ByteSource &source, char *text, int format, SymbolLookup lookup) = 0;
  virtual CallFrame *Frame() = 0;
  // The width of the disassembler's object-code column, in bytes.
  virtual int ByteColumns() const { return 6; }
  // The target's answer to an information query (0 without a target).
  int TargetInfo(int what, int32_t *value);
  // 1 and the byte or word at the address in *value, read as the plug-ins read memory (page 0, mode 2);
  // otherwise the target's answer (0 without a target).
  int ReadByte(uint32_t address, uint32_t *value);
  int ReadWord(uint32_t address, uint32_t *value);

private:
  const char *versionName_;
  uint32_t version_;
};

// A call frame's own copies of the program counter and the stack pointer: Reset loads them from the
// target, GetPC answers the frame's program counter. The other registers are the target's own only in the
// innermost frame: a caller's values of them are nowhere to be found (nothing records what a routine
// saved or overwrote), so once the frame has been unwound they are not known.
class PlainFrame : public CallFrame {
public:
  void Reset(Target *target) override { Load(target); }
  int GetPC(Target *, uint32_t *out) override {
    if (out)
      *out = pc_;
    return 1;
  }
  int GetCodeAddress(Target *, uint32_t *out) override {
    if (out)
      *out = CodeAddress();
    return 1;
  }

  int GetFrameKind() override { return kind_; }

protected:
  // A caller runs its call, the byte before its return address; a frame an interrupt stopped runs the
  // instruction it returns to, or after the program's own software interrupt that instruction.
  uint32_t CodeAddress() const {
    if (kind_ == FRAME_INTERRUPTED)
      return pc_;
    return caller_ ? pc_ - 1 : pc_;
  }
  // The frame of the stop again.
  void Clear() {
    pc_ = sp_ = 0;
    caller_ = false;
    kind_ = FRAME_CALLED;
  }

  uint32_t pc_ = 0, sp_ = 0;
  bool caller_ = false;     // unwound at least once: a caller's frame
  int kind_ = FRAME_CALLED; // how the frame was left (CallFrame::GetFrameKind)
};

// Where a family's processor finds its interrupt vectors and what its software interrupt is.
struct InterruptVectors {
  uint16_t first, last; // the vector table, the reset vector (its last word) left out
  uint16_t software;    // the vector of the software interrupt instruction
  uint8_t softwareOpcode;
};

// The interrupts a procedure serves: none (an ordinary procedure), or it is the handler of at least one
// interrupt: one that C declares as such (its compiler marks it as not callable), or a procedure that a
// vector of the program's table leads to.
struct HandlerOf {
  bool handler = false;
  bool vectored = false; // a vector of the table leads to it
  bool software = false; // the software interrupt's vector does
};
HandlerOf InterruptHandler(Target *target, ItemInfo &procedure, const InterruptVectors &vectors);
// The kind of the frame that a handler's return address `back` lies in: the program's own software
// interrupt when the instruction before it is one and the handler serves that interrupt (or no vector
// says which it serves), else an interrupt taken between two instructions.
int InterruptedKind(Target *target, const HandlerOf &handler, uint32_t back, const InterruptVectors &vectors);

// The exception text of a vector 0 to 31: the family's name for it, else "reserved Vector (n)". Answers 0
// and writes nothing for other numbers. `names` holds the names of vectors 0 to count - 1 (null: none).
int ExceptionName(int vector, char *text, const char *const *names, int count);

} // namespace cpuplugin

// The version word every plug-in library reports beside the interface version.
#define CPU_PLUGIN_EXPORTS(Class, versionWord)                                                               \
  COMPONENT_EXPORT int32_t GetCompVersions(int32_t *own) {                                                   \
    if (own)                                                                                                 \
      *own = static_cast<int32_t>(versionWord);                                                              \
    return COMP_INTERFACE_VERSION;                                                                           \
  }                                                                                                          \
  COMPONENT_EXPORT Component *GetComponent() { return new Class; }
