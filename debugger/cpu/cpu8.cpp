// The 8-bit plug-ins "PINDAR" (pindar.cpu) and "SABIK" (sabik.cpu): one source, built once per family
// (CPU8_SABIK selects the Sabik form). The condition-code register also shows as the pseudo-register
// "Status", its flags as named bits.
#include <cstdio>
#include <cstring>

#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/cpu/dasm8.h"
#include "debugger/cpu/plugin.h"

namespace {

constexpr uint32_t kVersion = 0x2000003;

enum { REG_A = 0, REG_HX = 1, REG_SR = 2, REG_PC = 3, REG_SP = 4, REG_ADX = 5, REG_IP = 6 };

// The debug numbering of the Pindar is the one C compilers for the family write (A 0, H 1, X 2, the return
// address 14, SP 15, the condition codes 17); 3 and 4 also name PC and SP as the plug-in numbers them. H and
// X are the two bytes of HX. The Sabik numbers its registers the same way in the debug information as here.
enum { DEBUG_H = 1, DEBUG_X = 2, DEBUG_PC = 14, DEBUG_SP = 15, DEBUG_CC = 17 };

struct Family {
  dasm8::Variant variant;
  const char *name, *versionName;
  const char *const *registers; // in number order, "Status" last
  int registerCount;
  int status; // the number of "Status"
  const char *statusLetters;
};

// The family this plug-in is built for.
#ifdef CPU8_SABIK
constexpr const char *kSabikRegisters[] = {"A", "X", "SR", "PC", "SP", "Status"};
constexpr Family kFamily{dasm8::SABIK, "SABIK", "SABIK CPU", kSabikRegisters, 6, 5, "HINZC"};
#else
constexpr const char *kPindarRegisters[] = {"A", "HX", "SR", "PC", "SP", "ADX", "IP", "Status"};
constexpr Family kFamily{dasm8::PINDAR, "PINDAR", "PINDAR CPU", kPindarRegisters, 8, 7, "VHINZC"};
#endif

// The vectors of the 32 exceptions below the reset vector; SWI (0x83) takes the second from the top.
constexpr cpuplugin::InterruptVectors kVectors{0xFFC0, 0xFFFC, 0xFFFC, 0x83};

constexpr const char *kExceptions[6] = {
    nullptr, "SWI (software interrupt)", "IRQ", "Timer Interrupt", "SCI_interrupt", "SPI_interrupt"};

class Cpu8;

class Frame8 : public cpuplugin::PlainFrame {
public:
  Frame8(Cpu8 *cpu, dasm8::Variant variant) : cpu_(cpu), variant_(variant) {}
  void Load(Target *target) override;
  void SetFrameValue(int reg, uint32_t value) override {
    reg = Translate(reg);
    if (reg == REG_PC)
      pc_ = value;
    else if (reg == REG_SP)
      sp_ = value;
  }
  int GetRegister(Target *target, int reg, uint32_t *out) override;
  int SetRegister(Target *target, int reg, uint32_t value) override;
  int Unwind(uint32_t pc, Target *target, SymbolTable *symbols) override;

private:
  // The frame an interrupt stopped, below the handler of `procedure`: the processor stacked CCR, A, X and
  // the return address, in this order upwards from `frame` (H it leaves where it is).
  int UnwindInterrupt(Target *target, ItemInfo &procedure, const cpuplugin::HandlerOf &handler);
  // The caller's frame of an ordinary procedure.
  int UnwindCall(Target *target, ItemInfo &procedure);
  // A register of an interrupted frame that the processor stacked, by debug number; false for the others.
  bool Stacked(int debugRegister, uint32_t *out) const;
  // A debug register number as the plug-in numbers its registers; H and X stay as they are (HX's halves).
  int Translate(int reg) const {
    if (variant_ != dasm8::PINDAR)
      return reg;
    switch (reg) {
    case DEBUG_PC:
      return REG_PC;
    case DEBUG_SP:
      return REG_SP;
    case DEBUG_CC:
      return REG_SR;
    case DEBUG_H:
    case DEBUG_X:
    case REG_A:
    case REG_PC:
    case REG_SP:
    case REG_ADX:
    case REG_IP:
    case 7: // Status
      return reg;
    default:
      return -1;
    }
  }
  bool HalfOfHX(int reg) const { return variant_ == dasm8::PINDAR && (reg == DEBUG_H || reg == DEBUG_X); }

  Cpu8 *cpu_;
  dasm8::Variant variant_;
  uint8_t stackedA_ = 0, stackedX_ = 0, stackedCcr_ = 0;
};

class Cpu8 : public cpuplugin::FamilyCpu {
public:
  explicit Cpu8(const Family &family)
      : FamilyCpu(family.name, family.versionName, kVersion), family_(family), frame_(this, family.variant) {}

  int GetRegisterName(int index, char *name) override {
    bool known = index >= 0 && index < family_.status;
    // The Pindar registers ADX and IP exist when the target reports its paging features.
    if (known && family_.variant == dasm8::PINDAR && index >= REG_ADX)
      known = TargetInfo(TI_PAGING, nullptr) != 0;
    if (family_.variant == dasm8::SABIK && index == family_.status)
      known = true;
    if (name)
      std::snprintf(name, 64, "%s", known ? family_.registers[index] : "");
    return known ? 1 : 0;
  }
  // The C of sdcc for the Pindar: char is unsigned, short and int have 16 bits, double is float.
  int GetCType(const char *name, int32_t *size, int32_t *encoding) override {
    static const struct {
      const char *name;
      int32_t size, encoding;
    } kTypes[] = {
        {"char", 1, TE_UNSIGNED_CHAR},
        {"signed char", 1, TE_SIGNED_CHAR},
        {"unsigned char", 1, TE_UNSIGNED_CHAR},
        {"short", 2, TE_SIGNED},
        {"unsigned short", 2, TE_UNSIGNED},
        {"int", 2, TE_SIGNED},
        {"unsigned int", 2, TE_UNSIGNED},
        {"long", 4, TE_SIGNED},
        {"unsigned long", 4, TE_UNSIGNED},
        {"long long", 8, TE_SIGNED},
        {"unsigned long long", 8, TE_UNSIGNED},
        {"float", 4, TE_FLOAT},
        {"double", 4, TE_FLOAT},
        {"_Bool", 1, TE_BOOLEAN},
        {"void *", 2, TE_ADDRESS},
    };
    if (family_.variant != dasm8::PINDAR || !name)
      return 0;
    for (const auto &t : kTypes)
      if (std::strcmp(name, t.name) == 0) {
        if (size)
          *size = t.size;
        if (encoding)
          *encoding = t.encoding;
        return 1;
      }
    return 0;
  }
  int GetDebugRegisterName(int debugRegister, char *name) override {
    if (family_.variant != dasm8::PINDAR)
      return GetRegisterName(debugRegister, name);
    const char *found = nullptr;
    switch (debugRegister) {
    case DEBUG_H:
      found = "H";
      break;
    case DEBUG_X:
      found = "X";
      break;
    case DEBUG_PC:
      found = "PC";
      break;
    case DEBUG_SP:
      found = "SP";
      break;
    case DEBUG_CC:
      found = "SR";
      break;
    default:
      return debugRegister == REG_A || debugRegister >= REG_PC ? GetRegisterName(debugRegister, name) : 0;
    }
    if (name)
      std::snprintf(name, 64, "%s", found);
    return 1;
  }
  int GetRegisterIndex(const char *name) override {
    for (int i = 0; name && i < family_.registerCount; ++i)
      if (std::strcmp(name, family_.registers[i]) == 0)
        return i;
    return family_.registerCount;
  }
  int GetRegister(int index, uint32_t *value) override {
    if (!target_ || index < 0 || index > family_.status)
      return 0;
    if (index < family_.status)
      return target_->GetRegister(index, value);
    uint32_t sr = 0;
    int answer = target_->GetRegister(REG_SR, &sr);
    if (value)
      *value = family_.variant == dasm8::PINDAR ? (sr & 0x1F) | ((sr & 0x80) >> 2) : sr & 0x1F;
    return answer;
  }
  int SetRegister(int index, uint32_t value) override {
    if (!target_ || index < 0 || index > family_.status)
      return 0;
    if (index < family_.status)
      return target_->SetRegister(index, value);
    uint32_t sr = 0;
    target_->GetRegister(REG_SR, &sr);
    if (family_.variant == dasm8::PINDAR)
      sr = (value & 0x1F) | (sr & 0x60) | ((value & 0x20) << 2);
    else
      sr = (sr & 0xE0) | (value & 0x1F);
    return target_->SetRegister(REG_SR, sr);
  }
  void DescribeRegisters(RegisterDescriptionSink *sink) override;
  int IsCall(uint32_t pc, uint32_t *next) override;
  int GetExceptionName(int vector, char *text) override {
    return cpuplugin::ExceptionName(vector, text, kExceptions, 6);
  }

protected:
  int Decode(uint32_t address, cpuplugin::ByteSource &source, char *text, int format,
             SymbolLookup lookup) override {
    return dasm8::Disassemble(family_.variant, address, source, text, format, lookup);
  }
  CallFrame *Frame() override { return &frame_; }
  int ByteColumns() const override { return family_.variant == dasm8::PINDAR ? 4 : 3; }

private:
  const Family &family_;
  Frame8 frame_;
};

void Frame8::Load(Target *target) {
  Clear();
  if (!target)
    return;
  target->GetPC(&pc_);
  cpu_->GetRegister(REG_SP, &sp_);
}

bool Frame8::Stacked(int debugRegister, uint32_t *out) const {
  if (kind_ == FRAME_CALLED)
    return false;
  // The Pindar's debug numbers are the C compilers' (X and the condition codes apart from the plug-in's
  // numbers), the Sabik's the plug-in's own; "Status" is the condition codes' bits.
  const bool pindar = variant_ == dasm8::PINDAR;
  const int x = pindar ? int(DEBUG_X) : int(REG_HX), cc = pindar ? int(DEBUG_CC) : int(REG_SR),
            status = pindar ? 7 : 5;
  uint32_t value = 0;
  if (debugRegister == REG_A)
    value = stackedA_;
  else if (debugRegister == x)
    value = stackedX_;
  else if (debugRegister == cc)
    value = stackedCcr_;
  else if (debugRegister == status)
    value = pindar ? (stackedCcr_ & 0x1F) | ((stackedCcr_ & 0x80) >> 2) : stackedCcr_ & 0x1F;
  else
    return false;
  if (out)
    *out = value;
  return true;
}

int Frame8::GetRegister(Target *, int debugRegister, uint32_t *out) {
  if (Stacked(debugRegister, out))
    return 1;
  int translated = Translate(debugRegister);
  if (caller_ && translated != REG_PC && translated != REG_SP)
    return 0;
  if (HalfOfHX(debugRegister)) {
    uint32_t hx = 0;
    int answer = cpu_->GetRegister(REG_HX, &hx);
    if (out)
      *out = debugRegister == DEBUG_H ? hx >> 8 & 0xFF : hx & 0xFF;
    return answer;
  }
  int reg = Translate(debugRegister);
  if (reg == REG_PC || reg == REG_SP) {
    if (out)
      *out = reg == REG_PC ? pc_ : sp_;
    return 1;
  }
  return reg < 0 ? 0 : cpu_->GetRegister(reg, out);
}

int Frame8::SetRegister(Target *, int debugRegister, uint32_t value) {
  if (caller_)
    return 0;
  if (HalfOfHX(debugRegister)) {
    uint32_t hx = 0;
    if (!cpu_->GetRegister(REG_HX, &hx))
      return 0;
    hx = debugRegister == DEBUG_H ? (hx & 0x00FF) | (value & 0xFF) << 8 : (hx & 0xFF00) | (value & 0xFF);
    return cpu_->SetRegister(REG_HX, hx);
  }
  int reg = Translate(debugRegister);
  return reg < 0 ? 0 : cpu_->SetRegister(reg, value);
}

// The caller's frame. A Pindar procedure finds its return address at its base address; a Sabik one just
// above the stack pointer. A code label of an assembler module has no return-address location: its
// return address lies just above the stack pointer too, as long as the routine keeps nothing on the stack.
int Frame8::Unwind(uint32_t pc, Target *target, SymbolTable *symbols) {
  if (!target || !symbols)
    return 0;
  // A caller's frame runs in the procedure that holds its call, the byte before its return address; an
  // interrupted one the instruction the interrupt returns to.
  ItemInfo procedure;
  if (!symbols->GetProcedure(kind_ == FRAME_INTERRUPTED ? pc : caller_ ? pc - 1 : pc, &procedure))
    return 0;
  procedure.SetCallFrame(this);
  if (cpuplugin::HandlerOf handler = cpuplugin::InterruptHandler(target, procedure, kVectors);
      handler.handler)
    return UnwindInterrupt(target, procedure, handler);
  // The frame's own kind holds while its return address is found (its code address chooses the entries of
  // the location lists); the caller's frame was left by a call.
  int answer = UnwindCall(target, procedure);
  if (answer)
    kind_ = FRAME_CALLED;
  return answer;
}

int Frame8::UnwindCall(Target *target, ItemInfo &procedure) {
  uint32_t back = 0;
  const DescProcedure *described = procedure.GetProcedure();
  // A C procedure that gives a frame base (the stack pointer at its entry plus one, as C compilers for the
  // family count it) but no return-address location finds its return address at that base.
  static const unsigned char kAboveFrameBase[] = {0x91, 0x00, 0}; // DW_OP_fbreg 0
  static const DescLocation kReturnAboveFrameBase{nullptr, 0, 0xFFFFFFFF, kAboveFrameBase, 2};
  DescProcedure withReturn{};
  if (variant_ == dasm8::PINDAR && described && !described->returnAddress && described->frameBase) {
    withReturn = *described;
    withReturn.returnAddress = const_cast<DescLocation *>(&kReturnAboveFrameBase);
    procedure.procedure = &withReturn;
    described = &withReturn;
  }
  if (variant_ == dasm8::PINDAR && described && described->returnAddress) {
    uint32_t base = procedure.GetBaseAdr();
    sp_ = base;
    if (target->ReadWord(base, 0, &back, 2) == 3)
      return 0;
    pc_ = back & 0xFFFF;
    sp_ = base + 1;
    caller_ = true;
    return 1;
  }
  if (target->ReadWord(sp_ + 1, 0, &back, 2) != 1)
    return 0;
  pc_ = back & 0xFFFF;
  sp_ += 2;
  caller_ = true;
  return 1;
}

// Where the stacked registers start: a Pindar C handler's frame base (the stack pointer at its entry plus
// one) points at them, a return-address location at the return address among them; the Sabik, and a label
// without either, finds them just above the stack pointer, as long as the handler keeps nothing on the
// stack.
int Frame8::UnwindInterrupt(Target *target, ItemInfo &procedure, const cpuplugin::HandlerOf &handler) {
  uint32_t frame = sp_ + 1;
  const DescProcedure *described = procedure.GetProcedure();
  if (variant_ == dasm8::PINDAR && described && described->returnAddress) {
    frame = procedure.GetBaseAdr() - 3;
  } else if (variant_ == dasm8::PINDAR && described && described->frameBase) {
    static const unsigned char kFrameBase[] = {0x91, 0x00, 0}; // DW_OP_fbreg 0
    static const DescLocation kAtFrameBase{nullptr, 0, 0xFFFFFFFF, kFrameBase, 2};
    DescProcedure withBase = *described;
    withBase.returnAddress = const_cast<DescLocation *>(&kAtFrameBase);
    ItemInfo at = procedure;
    at.procedure = &withBase;
    frame = at.GetBaseAdr();
  }
  uint32_t ccr = 0, a = 0, x = 0, back = 0;
  if (target->ReadByte(frame, 0, &ccr, 2) != 1 || target->ReadByte(frame + 1, 0, &a, 2) != 1 ||
      target->ReadByte(frame + 2, 0, &x, 2) != 1 || target->ReadWord(frame + 3, 0, &back, 2) != 1)
    return 0;
  stackedCcr_ = uint8_t(ccr);
  stackedA_ = uint8_t(a);
  stackedX_ = uint8_t(x);
  pc_ = back & 0xFFFF;
  sp_ = (frame + 4) & 0xFFFF; // as after the RTI
  caller_ = true;
  kind_ = cpuplugin::InterruptedKind(target, handler, pc_, kVectors);
  return 1;
}

void Cpu8::DescribeRegisters(RegisterDescriptionSink *sink) {
  if (!sink)
    return;
  auto number = [&](int index, int width, int row, int column) {
    uint32_t value = 0;
    GetRegister(index, &value);
    sink->Add(REGDESC_NUMBER, index, column, row, value, family_.registers[index], width, nullptr, nullptr);
  };
  bool pindar = family_.variant == dasm8::PINDAR;
  number(REG_A, 8, 0, 0);
  number(REG_HX, pindar ? 16 : 8, 1, 0);
  number(REG_SR, 8, 2, 0);
  number(REG_PC, 16, 3, 0);
  number(REG_SP, 16, 1, 1);
  uint32_t status = 0;
  GetRegister(family_.status, &status);
  sink->Add(REGDESC_BITS, family_.status, 1, 2, status, "Status",
            static_cast<int>(std::strlen(family_.statusLetters)), "xxxxxxxx", family_.statusLetters);
  if (pindar && TargetInfo(TI_PAGING, nullptr)) {
    number(REG_IP, 24, 4, 0);
    number(REG_ADX, 8, 4, 1);
  }
}

// A subroutine call, or the software interrupt, whose handler a step over runs as it runs a call.
int Cpu8::IsCall(uint32_t pc, uint32_t *next) {
  uint32_t opcode = 0;
  if (ReadByte(pc, &opcode) != 1)
    return 0;
  int length;
  switch (opcode & 0xFF) {
  case 0xAD: // BSR
  case 0xBD: // JSR DIR
  case 0xED: // JSR IX1
    length = 2;
    break;
  case 0xCD: // JSR EXT
  case 0xDD: // JSR IX2
    length = 3;
    break;
  case 0xFD: // JSR IX
  case 0x83: // SWI: its handler returns to the next instruction
    length = 1;
    break;
  default:
    return 0;
  }
  if (next)
    *next = pc + static_cast<uint32_t>(length);
  return 1;
}

class FamilyPlugin : public Cpu8 {
public:
  FamilyPlugin() : Cpu8(kFamily) {}
};

} // namespace

CPU_PLUGIN_EXPORTS(FamilyPlugin, kVersion)
