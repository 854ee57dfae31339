// The framework of the cpu plug-ins: what corla, pindar and sabik share. A family plug-in derives from
// FamilyCpu, names itself and its version line, and supplies its registers, its call frame and its
// disassembler; the version command, the program counter, both disassembly roads, the call-chain walks and
// the exception texts are done here.
#pragma once

#include <cstdint>

#include "debugger/base/cpu.h"
#include "debugger/cpu/dasmtext.h"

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

protected:
  uint32_t CodeAddress() const { return caller_ ? pc_ - 1 : pc_; }

  uint32_t pc_ = 0, sp_ = 0;
  bool caller_ = false; // unwound at least once: a caller's frame
};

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
