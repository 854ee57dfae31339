// The fake cpu plug-in of the debugger's tests, "FAKECPU": registers A, B, X, SP, PC, CCR and the hidden
// _T; instructions are two-byte words (DC.W $hhhh) except 0x16 CALL $hhll (three bytes, a subroutine call)
// and 0x3D RTS (one byte); 0xFF is no instruction (Disassemble answers 0 for it). A call pushes its return address as a word, so a frame's
// caller is found by reading the word at the frame's stack pointer.
#include <cstdio>
#include <cstring>
#include <string>

#include "debugger/base/argreaders.h"
#include "debugger/base/cpu.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/target.h"

namespace {

// Acts as a small processor for the debugger: it names registers, disassembles, recognises calls
// and walks the call chain. It keeps no register values of its own; reads and writes go through
// the attached target, and most calls answer 0 without one. Both disassembly entries share one
// decoder, which draws its bytes from target memory or from a callback. Call chains use a single
// frame object that starts at the target's PC and SP and steps outward by popping return
// addresses. The two exported functions at the end give the host the version numbers and a new
// component.
constexpr const char *kRegisterNames[] = {"A", "B", "X", "SP", "PC", "CCR", "_T"};
// Must equal the number of names above. It bounds each index check and is also the answer of
// GetRegisterIndex for an unknown name.
constexpr int kRegisterCount = 7;
// Same order as kRegisterNames, since a register's number is its position in that table. Add or
// move entries in both together.
enum { REG_A, REG_B, REG_X, REG_SP, REG_PC, REG_CCR, REG_T };
constexpr uint32_t kVersion = 0x01000002;

// Only PC and SP belong to the frame. Other registers are read from the target, so they show
// current values at whatever level the frame stands.
class FakeFrame : public CallFrame {
public:
  void Reset(Target *target) override { Load(target); }
  // Starts at the innermost frame. The fields are zeroed first, so without a target they hold 0
  // rather than values from an earlier walk.
  void Load(Target *target) override {
    pc_ = sp_ = 0;
    caller_ = false;
    if (target) {
      target->GetPC(&pc_);
      target->GetRegister(REG_SP, &sp_);
    }
  }
  // Registers other than PC and SP are ignored, as the frame has no place for them.
  void SetFrameValue(int reg, uint32_t value) override {
    if (reg == REG_PC)
      pc_ = value;
    else if (reg == REG_SP)
      sp_ = value;
  }
  int GetPC(Target *, uint32_t *out) override {
    if (out)
      *out = pc_;
    return 1;
  }
  // In a caller's frame the PC is a return address, already past the call. Going back one byte
  // lands inside it: a CALL at 0x1000 returns to 0x1003, and 0x1002 still belongs to the calling
  // line.
  int GetCodeAddress(Target *, uint32_t *out) override {
    if (out)
      *out = caller_ ? pc_ - 1 : pc_;
    return 1;
  }
  int GetRegister(Target *target, int reg, uint32_t *out) override {
    if (reg == REG_PC || reg == REG_SP) {
      *out = reg == REG_PC ? pc_ : sp_;
      return 1;
    }
    return target && reg >= 0 && reg < kRegisterCount ? target->GetRegister(reg, out) : 0;
  }
  // Writes to the target and leaves pc_ and sp_ alone. The frame sees a new PC or SP only after
  // Load or SetFrameValue.
  int SetRegister(Target *target, int reg, uint32_t value) override {
    if (!target || reg < 0 || reg >= kRegisterCount)
      return 0;
    return reg == REG_PC ? target->SetPC(value) : target->SetRegister(reg, value);
  }
  int Unwind(uint32_t, Target *target, SymbolTable *) override {
    uint32_t back = 0;
    // A failed read or a zero word ends the chain. The fields are changed only after this test, so
    // the frame stays at the outermost level reached.
    if (!target || target->ReadWord(sp_, 0, &back, 2) != 1 || back == 0)
      return 0;
    pc_ = back;
    // Drops the two-byte return address: with SP 0x0FF0 pointing at the word 0x1003, the caller
    // has PC 0x1003 and SP 0x0FF2.
    sp_ += 2;
    caller_ = true;
    return 1;
  }

private:
  uint32_t pc_ = 0, sp_ = 0;
  // Set by the first successful Unwind and cleared by Load; GetCodeAddress depends on it.
  bool caller_ = false;
};

// Fetches instruction bytes either from the target or from a caller's callback.
struct Fetcher {
  Target *target = nullptr;
  uint32_t address = 0;
  ByteFetch fetch = nullptr;
  // The callback wins over the target and must keep its own position, as address does not advance
  // for it. With no target, bytes read as 0.
  int Next() {
    if (fetch)
      return fetch() & 0xFF;
    uint32_t byte = 0;
    if (target)
      target->ReadByte(address, 0, &byte, 2);
    ++address;
    return static_cast<int>(byte & 0xFF);
  }
};

// digits is a minimum width padded with zeros. For 0x1A and 4 digits the forms are $001A, 0001AH
// and 0x001A; the dollar form wins if both flags are set. The extra 0 before the H form keeps a
// number such as FFH from reading as a name.
std::string Hex(uint32_t value, int digits, int format) {
  char text[24];
  if (format & DASM_DOLLAR)
    std::snprintf(text, sizeof text, "$%0*X", digits, value);
  else if (format & DASM_HSUFFIX)
    std::snprintf(text, sizeof text, "0%0*XH", digits, value);
  else
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// Decodes one instruction; answers its length, 0 for no instruction.
int Decode(uint32_t address, Fetcher &fetcher, char *text, int format) {
  // Entries past the fetched bytes stay unset, so the byte dump below must not go beyond length.
  unsigned char bytes[3];
  bytes[0] = static_cast<unsigned char>(fetcher.Next());
  int length = 2;
  std::string body;
  if (bytes[0] == 0xFF) {
    length = 0;
    body = "???";
  } else if (bytes[0] == 0x3D) {
    length = 1;
    body = "RTS";
  } else if (bytes[0] == 0x16) {
    length = 3;
    bytes[1] = static_cast<unsigned char>(fetcher.Next());
    bytes[2] = static_cast<unsigned char>(fetcher.Next());
    // The high byte comes first: 16 12 34 gives CALL $1234 in the dollar format.
    body = "CALL " + Hex((bytes[1] << 8) | bytes[2], 4, format);
  } else {
    bytes[1] = static_cast<unsigned char>(fetcher.Next());
    body = "DC.W " + Hex((bytes[0] << 8) | bytes[1], 4, format);
  }
  if (text) {
    std::string line;
    char part[16];
    if (format & DASM_ADDR16)
      std::snprintf(part, sizeof part, "%04X ", address & 0xFFFF);
    else if (format & DASM_ADDR24)
      std::snprintf(part, sizeof part, "%06X ", address & 0xFFFFFF);
    else if (format & DASM_ADDR32)
      std::snprintf(part, sizeof part, "%08X ", address);
    else
      part[0] = '\0';
    line += part;
    if (format & DASM_BYTES) {
      std::string hex;
      // A length of 0 still shows the single byte that was read.
      for (int i = 0; i < (length ? length : 1); ++i) {
        std::snprintf(part, sizeof part, "%02X ", bytes[i]);
        hex += part;
      }
      // Three bytes take nine columns, so padding to ten lines up the instruction text whatever
      // the length.
      hex.resize(10, ' ');
      line += hex;
    }
    line += body;
    // The caller's buffer must hold at least 128 characters.
    std::snprintf(text, 128, "%s", line.c_str());
  }
  return length;
}

class FakeCpu : public CPU {
public:
  FakeCpu() : CPU("FAKECPU") {}

  int Execute(const char *command) override {
    static constexpr Disp_CmdTable kCommands[] = {{"VER", Ver}, {"", nullptr}};
    return ExecCommandTable(this, command, kCommands);
  }
  int GetRegisterName(int index, char *name) override {
    // Past the last register the name is emptied and the answer is 0, so a caller can list
    // registers by counting up until 0. A valid name needs a buffer of 64.
    if (index < 0 || index >= kRegisterCount) {
      name[0] = '\0';
      return 0;
    }
    std::snprintf(name, 64, "%s", kRegisterNames[index]);
    return 1;
  }
  int GetRegisterIndex(const char *name) override {
    for (int i = 0; i < kRegisterCount; ++i)
      if (name && DSC_Same(name, kRegisterNames[i]))
        return i;
    // Not found is answered as 7, one past the last index, and not as -1. A null name ends here
    // too.
    return kRegisterCount;
  }
  int GetRegister(int index, uint32_t *value) override {
    if (!target_ || index < 0 || index >= kRegisterCount)
      return 0;
    // The PC has its own accessors on the target, so its index is never passed to the target's
    // GetRegister from here.
    return index == REG_PC ? target_->GetPC(value) : target_->GetRegister(index, value);
  }
  int SetRegister(int index, uint32_t value) override {
    if (!target_ || index < 0 || index >= kRegisterCount)
      return 0;
    return index == REG_PC ? target_->SetPC(value) : target_->SetRegister(index, value);
  }
  int GetPC(uint32_t *pc) override { return target_ ? target_->GetPC(pc) : 0; }
  int SetPC(uint32_t pc) override { return target_ ? target_->SetPC(pc) : 0; }
  int EnumCallChain(uint32_t pc, SymbolTable *symbols, CallChainVisitor visitor) override {
    // GetCallFrame hands over the same frame_, so do not rely on a frame from one walk after
    // starting another.
    return CPU_EnumCallChain(target_, &frame_, pc, symbols, visitor);
  }
  int Disassemble(uint32_t *address, char *text, int format, SymbolLookup) override {
    Fetcher fetcher{target_, *address, nullptr};
    int length = Decode(*address, fetcher, text, format);
    *address += length ? length : 1;
    return length ? 1 : 0;
  }
  // The address only labels the line here and is not moved on. The answer is 1 or 0, not the
  // length.
  int DisassembleBytes(uint32_t address, char *text, ByteFetch fetch, int format, SymbolLookup) override {
    Fetcher fetcher{nullptr, address, fetch};
    return Decode(address, fetcher, text, format) ? 1 : 0;
  }
  void DescribeRegisters(RegisterDescriptionSink *sink) override {
    uint32_t value = 0;
    // Clears the value first, so a register that cannot be read is described as 0 and not with the
    // one before it. The hidden _T is not described at all.
    auto read = [&](int index) {
      value = 0;
      GetRegister(index, &value);
      return value;
    };
    sink->Add(REGDESC_NUMBER, REG_A, 0, 0, read(REG_A), "A", 8, nullptr, nullptr);
    sink->Add(REGDESC_NUMBER, REG_B, 1, 0, read(REG_B), "B", 8, nullptr, nullptr);
    sink->Add(REGDESC_NUMBER, REG_X, 0, 1, read(REG_X), "X", 16, nullptr, nullptr);
    sink->Add(REGDESC_NUMBER, REG_SP, 1, 1, read(REG_SP), "SP", 16, nullptr, nullptr);
    sink->Add(REGDESC_NUMBER, REG_PC, 2, 1, read(REG_PC), "PC", 16, nullptr, nullptr);
    sink->Add(REGDESC_BITS, REG_CCR, 0, 2, read(REG_CCR), "CCR", 8, "xxxxxxxx", "SXHINZVC");
  }
  CallFrame *GetCallFrame(SymbolTable *symbols, uint32_t pc, int level) override {
    return CPU_GetCallFrame(target_, &frame_, symbols, pc, level);
  }
  // An unreadable byte counts as no call. The 3 added for next is the CALL length in Decode, so
  // the two must change together.
  int IsCall(uint32_t pc, uint32_t *next) override {
    uint32_t opcode = 0;
    if (!target_ || target_->ReadByte(pc, 0, &opcode, 2) != 1 || opcode != 0x16)
      return 0;
    if (next)
      *next = pc + 3;
    return 1;
  }
  int GetExceptionName(int vector, char *text) override {
    // Vectors run from 0 to 31; for others text is left untouched.
    if (vector < 0 || vector > 31)
      return 0;
    if (vector == 0)
      std::snprintf(text, 64, "Reset");
    else
      std::snprintf(text, 64, "Vector %d", vector);
    return 1;
  }

private:
  static int Ver(Component *component, tagSC_Reader *) {
    DisplayVersionInfo(component->Name(), kVersion);
    return 1;
  }
  FakeFrame frame_;
};

} // namespace

// The result is the interface version and the component's own version goes through the pointer,
// which may be null.
COMPONENT_EXPORT int32_t GetCompVersions(int32_t *own) {
  if (own)
    *own = static_cast<int32_t>(kVersion);
  return COMP_INTERFACE_VERSION;
}

COMPONENT_EXPORT Component *GetComponent() { return new FakeCpu; }
