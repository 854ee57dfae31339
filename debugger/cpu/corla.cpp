// The Corla plug-in "CORLA" (corla.cpu): the 16-bit family with its page registers, far calls through CALL
// and the Corla disassembler.
#include <cstdio>
#include <cstring>

#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/cpu/corladasm.h"
#include "debugger/cpu/plugin.h"

namespace {

constexpr uint32_t kVersion = 0x2000009;

// The plug-in's register numbering.
enum {
  REG_A = 0,
  REG_B = 1,
  REG_CCR = 2,
  REG_D = 6,
  REG_IX = 7,
  REG_IY = 8,
  REG_SP = 9,
  REG_PC = 10,
  REG_PPAGE = 11,
  REG_DPAGE = 12,
  REG_EPAGE = 13,
  REG_IP = 14,
  REG_COUNT = 15,
};
constexpr const char *kRegisterNames[REG_COUNT] = {"A",  "B",  "CCR", "_TEMP1", "_TEMP2", "_TEMP3", "D", "IX",
                                                   "IY", "SP", "PC",  "PPAGE",  "DPAGE",  "EPAGE",  "IP"};

// The debug numbering: the position of a name is its number; empty names are unused numbers.
constexpr const char *kDebugNames[21] = {"A", "B", "", "D", "",   "",   "",    "X",     "Y",     "",  "",
                                         "",  "",  "", "",  "SP", "PC", "CCR", "DPAGE", "EPAGE", "IP"};
// Debug numbers 0 to 15 as plug-in registers for the call frame; -1: none.
constexpr int kFrameRegister[16] = {REG_A,  REG_B, -1, REG_D, -1, -1, REG_PPAGE, REG_IX,
                                    REG_IY, -1,    -1, -1,    -1, -1, -1,        REG_SP};

constexpr const char *kExceptions[23] = {nullptr,
                                         "Clock Monitor",
                                         "cop_interrupt",
                                         "illegal instruction",
                                         "SWI (software interrupt)",
                                         "XIRQ",
                                         "IRQ",
                                         "Real Time Interrupt",
                                         "Input Capture 1",
                                         "Input Capture 2",
                                         "Input Capture 3",
                                         "Output Compare 1",
                                         "Output Compare 2",
                                         "Output Compare 3",
                                         "Output Compare 4",
                                         "Input 4/Output 5",
                                         "Timer Overflow",
                                         "Pulse Acc Overflow",
                                         "Pulse Acc Input",
                                         "SPI_interrupt",
                                         "SCI_interrupt",
                                         "STOP (stop state)",
                                         "WAI (wait state)"};

// The vectors of the 32 exceptions below the reset vector; SWI (0x3F) takes vector 4.
constexpr cpuplugin::InterruptVectors kVectors{0xFFC0, 0xFFFC, 0xFFF6, 0x3F};

// Paging features of GetTargetInfo code 1.
enum { HAS_PPAGE = 1, HAS_DPAGE = 2, HAS_EPAGE = 4 };

class CorlaCpu;

// A frame: program counter (a far frame's carries its page in bits 16 to 23), stack pointer and page.
class CorlaFrame : public cpuplugin::PlainFrame {
public:
  explicit CorlaFrame(CorlaCpu *cpu) : cpu_(cpu) {}
  void Load(Target *target) override;
  void SetFrameValue(int debugRegister, uint32_t value) override {
    int reg = Translate(debugRegister);
    if (reg == REG_SP)
      sp_ = value;
    else if (reg == REG_PPAGE)
      page_ = value;
  }
  int GetRegister(Target *target, int debugRegister, uint32_t *out) override;
  int SetRegister(Target *target, int debugRegister, uint32_t value) override;
  int Unwind(uint32_t pc, Target *target, SymbolTable *symbols) override;

private:
  static int Translate(int debugRegister) {
    return debugRegister >= 0 && debugRegister < 16 ? kFrameRegister[debugRegister] : -1;
  }
  // The frame an interrupt stopped, below the handler of `procedure`: the processor stacked CCR, B, A, X, Y
  // and the return address, in this order upwards from the stack pointer at the handler's entry.
  int UnwindInterrupt(Target *target, ItemInfo &procedure, const cpuplugin::HandlerOf &handler);
  // The caller's frame of an ordinary procedure whose code is at `code`.
  int UnwindCall(Target *target, SymbolTable *symbols, ItemInfo &procedure, uint32_t code);
  // A plug-in register of an interrupted frame that the processor stacked; false for the others.
  bool Stacked(int reg, uint32_t *out) const;
  CorlaCpu *cpu_;
  uint32_t page_ = 0;
  uint32_t stacked_[REG_COUNT] = {};
};

class CorlaCpu : public cpuplugin::FamilyCpu {
public:
  CorlaCpu() : FamilyCpu("CORLA", "CORLA CPU", kVersion), frame_(this) {}

  int GetRegisterName(int index, char *name) override {
    if (!name)
      return 1;
    std::snprintf(name, 64, "%s", index >= 0 && index < REG_COUNT ? kRegisterNames[index] : "");
    return 1;
  }
  int GetRegisterIndex(const char *name) override {
    if (!name)
      return -1;
    for (int i = 0; i < 21; ++i)
      if (std::strcmp(name, kDebugNames[i]) == 0)
        return i;
    return -1;
  }
  int GetDebugRegisterName(int debugRegister, char *name) override {
    const char *found = debugRegister >= 0 && debugRegister < 21 ? kDebugNames[debugRegister] : "";
    if (name)
      std::snprintf(name, 64, "%s", found);
    return found[0] ? 1 : 0;
  }
  int GetRegister(int index, uint32_t *value) override {
    if (!target_ || index < 0 || index >= REG_COUNT)
      return 0;
    return target_->GetRegister(index, value);
  }
  int SetRegister(int index, uint32_t value) override {
    return target_ ? target_->SetRegister(index, value) : 0;
  }

  void DescribeRegisters(RegisterDescriptionSink *sink) override;
  int IsCall(uint32_t pc, uint32_t *next) override;
  int GetExceptionName(int vector, char *text) override {
    return cpuplugin::ExceptionName(vector, text, kExceptions, 23);
  }

protected:
  int Decode(uint32_t address, cpuplugin::ByteSource &source, char *text, int format,
             SymbolLookup lookup) override {
    return corla::Disassemble(address, source, text, format, lookup);
  }
  CallFrame *Frame() override { return &frame_; }

private:
  CorlaFrame frame_;
};

void CorlaFrame::Load(Target *target) {
  Clear();
  page_ = 0;
  if (!target)
    return;
  target->GetPC(&pc_);
  cpu_->GetRegister(REG_SP, &sp_);
  cpu_->GetRegister(REG_PPAGE, &page_);
  // The unwinding reads the stack next.
  target->SetCacheLine(sp_, 0, 50, 2);
}

bool CorlaFrame::Stacked(int reg, uint32_t *out) const {
  if (kind_ == FRAME_CALLED)
    return false;
  switch (reg) {
  case REG_A:
  case REG_B:
  case REG_IX:
  case REG_IY:
  case REG_CCR:
    *out = stacked_[reg];
    return true;
  case REG_D:
    *out = stacked_[REG_A] << 8 | stacked_[REG_B];
    return true;
  default:
    return false;
  }
}

int CorlaFrame::GetRegister(Target *, int debugRegister, uint32_t *out) {
  int reg = Translate(debugRegister);
  if (reg < 0 || !out)
    return 0;
  if (reg == REG_SP || reg == REG_PPAGE) {
    *out = reg == REG_SP ? sp_ : page_;
    return 1;
  }
  if (Stacked(reg, out))
    return 1;
  return caller_ ? 0 : cpu_->GetRegister(reg, out);
}

int CorlaFrame::SetRegister(Target *, int debugRegister, uint32_t value) {
  int reg = Translate(debugRegister);
  return reg < 0 || caller_ ? 0 : cpu_->SetRegister(reg, value);
}

// The address a CALL into `page` returns to when its return information, the caller's page byte and the
// return address, lies at `at`; 0 when the instruction before that return address is no CALL into the page.
// The return address lies in the caller's page where a procedure there holds the call, else in unpaged code.
uint32_t CallReturn(Target *target, SymbolTable *symbols, uint32_t at, uint32_t page) {
  uint32_t callerPage = 0, back = 0;
  if (target->ReadByte(at, 0, &callerPage, 2) != 1 || target->ReadWord(at + 1, 0, &back, 2) != 1)
    return 0;
  back &= 0xFFFF;
  ItemInfo caller;
  for (uint32_t address : {((callerPage & 0xFF) << 16) | back, back}) {
    if (address < 5 || !symbols->GetProcedure(address - 1, &caller))
      continue;
    // CALL opr16,page (0x4A hh ll page) or CALL oprx,xysp,page (0x4B, one to three bytes of index).
    uint32_t bytes[5] = {};
    bool read = true;
    for (uint32_t i = 0; i < 5; ++i)
      read = read && target->ReadByte(address - 5 + i, 0, &bytes[i], 2) == 1;
    if (read && (bytes[4] & 0xFF) == page &&
        (bytes[1] == 0x4A || bytes[0] == 0x4B || bytes[1] == 0x4B || bytes[2] == 0x4B))
      return address;
  }
  return 0;
}

// The caller's frame. The procedure's return information lies at its base address (the frame base): a
// procedure entered by CALL finds the page byte there and the return address after it, one entered by JSR
// or BSR only the return address. A code label of an assembler module has no return-address location: its
// return information starts at the stack pointer, as long as the routine keeps nothing on the stack; a
// label in a page was entered by CALL where the instruction before the return address is a CALL into its
// page, else by JSR or BSR. Any read that does not succeed ends the chain.
int CorlaFrame::Unwind(uint32_t pc, Target *target, SymbolTable *symbols) {
  if (!target || !symbols)
    return 0;
  // A caller's frame runs in the procedure that holds its call, the byte before its return address; an
  // interrupted one the instruction the interrupt returns to.
  const uint32_t code = kind_ == FRAME_INTERRUPTED ? pc : caller_ ? pc - 1 : pc;
  ItemInfo procedure;
  if (!symbols->GetProcedure(code, &procedure))
    return 0;
  procedure.SetCallFrame(this);
  if (cpuplugin::HandlerOf handler = cpuplugin::InterruptHandler(target, procedure, kVectors);
      handler.handler)
    return UnwindInterrupt(target, procedure, handler);
  // The frame's own kind holds while its return information is found (its code address chooses the entries
  // of the location lists); the caller's frame was left by a call.
  int answer = UnwindCall(target, symbols, procedure, code);
  if (answer)
    kind_ = FRAME_CALLED;
  return answer;
}

int CorlaFrame::UnwindCall(Target *target, SymbolTable *symbols, ItemInfo &procedure, uint32_t code) {
  const DescProcedure *described = procedure.GetProcedure();
  uint32_t base = described && described->returnAddress ? procedure.GetBaseAdr() : sp_;
  C_Kind convention = C_NORMAL;
  procedure.GetCallingConvention(&convention);
  uint32_t value = 0;
  if (!(described && described->returnAddress) && code > 0xFFFF) {
    uint32_t callerPage = 0;
    if (uint32_t back = CallReturn(target, symbols, base, code >> 16 & 0xFF);
        back && target->ReadByte(base, 0, &callerPage, 2) == 1) {
      page_ = callerPage & 0xFF;
      pc_ = back;
      sp_ = base + 3;
      caller_ = true;
      return 1;
    }
  }
  if (convention == C_VENDOR || (procedure.GetFlags() & 0x10)) {
    uint32_t page = 0;
    if (target->ReadByte(base, 0, &page, 2) != 1 || target->ReadWord(base + 1, 0, &value, 2) != 1)
      return 0;
    page_ = page & 0xFF;
    pc_ = (page_ << 16) | (value & 0xFFFF);
    sp_ = base + 3;
    caller_ = true;
    return 1;
  }
  sp_ = base + 2;
  if (target->ReadWord(base, 0, &value, 2) != 1)
    return 0;
  pc_ = ((page_ & 0xFF) << 16) | (value & 0xFFFF);
  // The target may translate the address; both targets leave it as it is.
  int32_t translated = static_cast<int32_t>(pc_);
  if (!target->GetTargetInfo(TI_NEAR_FRAMES, &translated))
    return 0;
  pc_ = static_cast<uint32_t>(translated);
  caller_ = true;
  return 1;
}

// A handler whose return-address location is known finds the return address there, seven bytes above
// the start of the stacked registers; a label without one finds them at the stack pointer, as long as the
// handler keeps nothing on the stack. The interrupt stacks no page: the interrupted code runs in the page
// the handler left, as after a near return.
int CorlaFrame::UnwindInterrupt(Target *target, ItemInfo &procedure, const cpuplugin::HandlerOf &handler) {
  const DescProcedure *described = procedure.GetProcedure();
  uint32_t frame = described && described->returnAddress ? procedure.GetBaseAdr() - 7 : sp_;
  uint32_t bytes[9] = {};
  for (uint32_t i = 0; i < 9; ++i)
    if (target->ReadByte(frame + i, 0, &bytes[i], 2) != 1)
      return 0;
  stacked_[REG_CCR] = bytes[0] & 0xFF;
  stacked_[REG_B] = bytes[1] & 0xFF;
  stacked_[REG_A] = bytes[2] & 0xFF;
  stacked_[REG_IX] = (bytes[3] & 0xFF) << 8 | (bytes[4] & 0xFF);
  stacked_[REG_IY] = (bytes[5] & 0xFF) << 8 | (bytes[6] & 0xFF);
  uint32_t back = (bytes[7] & 0xFF) << 8 | (bytes[8] & 0xFF);
  sp_ = (frame + 9) & 0xFFFF; // as after the RTI
  pc_ = ((page_ & 0xFF) << 16) | back;
  int32_t translated = static_cast<int32_t>(pc_);
  if (!target->GetTargetInfo(TI_NEAR_FRAMES, &translated))
    return 0;
  pc_ = static_cast<uint32_t>(translated);
  caller_ = true;
  kind_ = cpuplugin::InterruptedKind(target, handler, pc_, kVectors);
  return 1;
}

void CorlaCpu::DescribeRegisters(RegisterDescriptionSink *sink) {
  if (!sink)
    return;
  int32_t features = 0;
  if (!TargetInfo(TI_PAGING, &features))
    features = HAS_PPAGE | HAS_DPAGE | HAS_EPAGE;
  auto number = [&](int index, int width, int row, int column, const char *name) {
    uint32_t value = 0;
    GetRegister(index, &value);
    sink->Add(REGDESC_NUMBER, index, column, row, value, name, width, nullptr, nullptr);
  };
  number(REG_A, 8, 0, 1, "A");
  number(REG_B, 8, 0, 2, "B");
  number(REG_D, 16, 0, 0, "D");
  number(REG_IX, 16, 1, 0, "IX");
  number(REG_IY, 16, 1, 1, "IY");
  if (features & HAS_PPAGE) {
    number(REG_IP, 24, 2, 0, "IP");
    number(REG_PC, 16, 2, 1, "PC");
    number(REG_PPAGE, 8, 2, 2, "PPAGE");
  } else {
    number(REG_PC, 16, 2, 0, "PC");
  }
  number(REG_SP, 16, 3, 0, "SP");
  uint32_t ccr = 0;
  GetRegister(REG_CCR, &ccr);
  sink->Add(REGDESC_BITS, REG_CCR, 1, 3, ccr, "CCR", 8, "xxxxxxxx", "SXHINZVC");
  if (features & HAS_DPAGE)
    number(REG_DPAGE, 8, 4, 0, "DPAGE");
  if (features & HAS_EPAGE)
    number(REG_EPAGE, 8, 4, features & HAS_DPAGE ? 1 : 0, "EPAGE");
}

// The length of a subroutine call at pc, or of the software interrupt, which a step over runs as one; 0 for
// every other instruction.
int CallLength(uint32_t opcode, uint32_t postbyte) {
  uint32_t low = postbyte & 7;
  switch (opcode) {
  case 0x3F: // SWI: its handler returns to the next instruction
    return 1;
  case 0x07: // BSR
  case 0x17: // JSR direct
    return 2;
  case 0x16: // JSR extended
    return 3;
  case 0x4A: // CALL extended
    return 4;
  case 0x15: // JSR indexed
    if (postbyte < 0xE0 || (postbyte & 4))
      return 2;
    return low <= 1 ? 3 : 4;
  case 0x4B: // CALL indexed
    if (postbyte < 0xE0 || (low >= 4 && low <= 6))
      return 3;
    if (low == 7)
      return 2;
    return low == 2 ? 5 : 4;
  default:
    return 0;
  }
}

int CorlaCpu::IsCall(uint32_t pc, uint32_t *next) {
  uint32_t word = 0;
  if (ReadWord(pc, &word) != 1)
    return 0;
  int length = CallLength((word >> 8) & 0xFF, word & 0xFF);
  if (!length)
    return 0;
  if (next)
    *next = pc + static_cast<uint32_t>(length);
  return 1;
}

} // namespace

CPU_PLUGIN_EXPORTS(CorlaCpu, kVersion)
