#include "debugger/base/memcmds.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/base/argreaders.h"
#include "debugger/base/context.h"
#include "debugger/base/cpu.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/regfile.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"

namespace {

constexpr int kMaxValues = 32;
constexpr int kRegistersPerLine = 7;
constexpr int kMaxRemembered = 32;
constexpr int kDasmFormat = DASM_ADDR24 | DASM_ABS | 0x80;
constexpr int kDasmLines = 16;

uint32_t gNextDisplay = 0;
uint32_t gDasmAddress = 0;
bool gDasmStarted = false;
std::vector<std::string> gRemembered = {"CPU"};

bool AtEnd(tagSC_Reader *r) { return r->token == SC_EOL || r->token == SC_EOF; }

// "?" as the only argument prints the syntax line.
bool AskedSyntax(tagSC_Reader *r, const char *syntax) {
  if (r->token != SC_QUESTION)
    return false;
  CL_Printf("%s", syntax);
  return true;
}

uint32_t AsAddress(const ExpVal &v) { return uint32_t(v.isFloat ? EE_ToInteger(v.dval) : v.lval); }

// An address or range of the memory commands. Answers false after printing an error (the command then
// answers 1).
bool ReadAddressRange(tagSC_Reader *r, int size, uint32_t &first, bool &hasLast, uint32_t &last) {
  hasLast = false;
  if (AtEnd(r)) {
    first = gNextDisplay;
    return true;
  }
  ExpVal v{};
  // The first address ends before a value of the list that follows it ("WB 0x100 -1").
  if (!EE_ListItem(r, v, QualIdentEval) || r->errorReported) {
    if (!r->errorReported)
      SC_ReportError(r, "Error: expression expected");
    return false;
  }
  first = AsAddress(v);
  if (r->token == SC_DOTDOT) {
    r->token = DSC_Scan(r);
    ExpVal l{};
    if (!EE_ListItem(r, l, QualIdentEval) || r->errorReported) {
      // Only the first error of a line is shown.
      if (!r->errorReported)
        CL_Error("Error: address expression expected\n");
      return false;
    }
    last = AsAddress(l);
    // A number cut at a bad digit ("0x8G") is a syntax error there, not a range that ends too soon.
    if (r->token == SC_IDENT || r->token == SC_NUMBER) {
      const char *at = r->curToken;
      if (at && at > r->bufStart && at[-1] != ' ' && at[-1] != '\t') {
        SC_ReportError(r, "Syntax error");
        return false;
      }
    }
    if (last < first) {
      CL_Error("Error: first address is greater than last address\n");
      return false;
    }
    hasLast = true;
  } else if (r->token == SC_COMMA) {
    r->token = DSC_Scan(r);
    ExpVal count{};
    if (!EE_ListItem(r, count, QualIdentEval) || r->errorReported) {
      // Only the first error of a line is shown.
      if (!r->errorReported)
        CL_Error("Error: size expression expected\n");
      return false;
    }
    uint32_t n = AsAddress(count);
    if (int32_t(n) <= 0) {
      CL_Error("Error: a count of %d elements: at least 1 is needed\n", int(int32_t(n)));
      return false;
    }
    if (n != 1) {
      // A count that runs past the end of the address space would wrap to a last address before the first.
      uint64_t end = uint64_t(first) + uint64_t(n) * uint32_t(size) - 1;
      if (end > UINT32_MAX) {
        CL_Error("Error: %u elements from %X run past the end of the address space\n", n, first);
        return false;
      }
      last = uint32_t(end);
      hasLast = true;
    }
  }
  return true;
}

const char *ElementName(int size) { return size == 1 ? "a byte" : size == 2 ? "a word" : "a long"; }

// A value fits `bits` bits as an unsigned number or as a negative number of that width. It is judged by
// its value as its type gives it: an unsigned int's 0xFFFFFFFF is 4294967295, which no byte holds, where an
// int's -1 is 0xFF in a byte. (A value beyond 32 bits is refused as it is read.)
bool FitsBits(const ExpVal &v, int bits) {
  if (bits <= 0 || bits >= 32)
    return true;
  const int64_t value = v.isFloat      ? int64_t(EE_ToInteger(v.dval))
                        : v.isWide     ? v.wide
                        : v.isUnsigned ? int64_t(uint32_t(v.lval))
                                       : int64_t(v.lval);
  return value >= -(int64_t(1) << (bits - 1)) && value < (int64_t(1) << bits);
}

// The first address of [first, last] that the target cannot read, the range's last byte being one. Memory
// ends inside the range where it ends, if anywhere (at the end of the 16-bit space, or of a page window):
// the boundary between the first address read and the last one not is sought by halves.
uint32_t FirstMissing(Target *target, uint32_t first, uint32_t last) {
  uint32_t probe = 0;
  if (target->ReadByte(first, 0, &probe, 2) != 1)
    return first;
  uint32_t there = first, missing = last;
  while (missing - there > 1) {
    uint32_t middle = there + (missing - there) / 2;
    if (target->ReadByte(middle, 0, &probe, 2) == 1)
      there = middle;
    else
      missing = middle;
  }
  return missing;
}

// What a refused write adds after its address: why, where the target's answer says it.
const char *Reason(int answer) { return answer == MEM_RUNNING ? ": not while the program runs" : ""; }

int WriteOne(Target *target, uint32_t address, uint32_t value, int size) {
  switch (size) {
  case 1:
    return target->WriteByte(address, 0, value & 0xFF, 2);
  case 2:
    return target->WriteWord(address, 0, value & 0xFFFF, 2);
  default:
    return target->WriteLong(address, 0, value, 2);
  }
}

int WriteMemory(tagSC_Reader *r, int size, const char *syntax) {
  r->token = DSC_Scan(r);
  if (AskedSyntax(r, syntax))
    return 1;
  uint32_t first = 0, last = 0;
  bool hasLast = false;
  if (AtEnd(r)) {
    SC_ReportError(r, "Address range expected");
    return 0;
  }
  if (!ReadAddressRange(r, size, first, hasLast, last))
    return 0;
  std::vector<uint32_t> values;
  while (!AtEnd(r)) {
    if (r->token == SC_COMMA) {
      r->token = DSC_Scan(r);
      continue;
    }
    if (int(values.size()) >= kMaxValues) {
      char message[64];
      std::snprintf(message, sizeof message, "Error: more than %d values", kMaxValues);
      SC_ReportError(r, message);
      return 0;
    }
    ExpVal v{};
    if (!EE_ListItem(r, v, QualIdentEval)) {
      if (!r->errorReported)
        SC_ReportError(r, "Error: value expected");
      return 0;
    }
    uint32_t value = AsAddress(v);
    // A value cut to the element's width would be a different value written without a word.
    if (!FitsBits(v, 8 * size)) {
      CL_Error("Error: 0x%X does not fit %s (%d bits)\n", value, ElementName(size), 8 * size);
      return 0;
    }
    values.push_back(value);
  }
  if (values.empty()) {
    CL_Error("Error: value expected after the address: %s", syntax);
    return 0;
  }
  Target *target = GetTheTarget();
  if (!target) {
    CL_Error("There is no target loaded\n");
    return 0;
  }
  uint32_t count = uint32_t(values.size());
  if (!hasLast)
    last = first + count * uint32_t(size) - 1;
  std::vector<unsigned char> pattern;
  for (uint32_t value : values)
    for (int i = size - 1; i >= 0; --i)
      pattern.push_back(static_cast<unsigned char>(value >> (8 * i)));
  uint64_t length = uint64_t(last) - first + 1;
  if (length > UINT32_MAX) {
    // The whole address space: no length of the target's interface holds it.
    CL_Error("Error: range too large\n");
    return 0;
  }
  if (last > 0xFFFF) {
    // A range that reaches past the 16-bit addresses may begin or end where the target has no memory (a
    // page has memory only in its window): it is written only when its first and last bytes exist, so that
    // a refused write leaves nothing written before the fault, and the message names the first address
    // that is not there.
    uint32_t probe = 0;
    if (target->ReadByte(last, 0, &probe, 2) != 1 || target->ReadByte(first, 0, &probe, 2) != 1) {
      CL_Error("%s\n", MemoryWriteRefusal(target, first, last, 0).c_str());
      return 0;
    }
  }
  int filled = length >= uint64_t(2 * size)
                   ? target->FillMemory(first, 0, uint32_t(length), size, pattern.data(), int(pattern.size()))
                   : 0;
  if (filled != 0 && filled != 1) {
    // The target took the fill but could not do it.
    CL_Error("Error while writing memory at %X%s\n", first, Reason(filled));
    return 0;
  }
  if (!filled) {
    // Element by element, the list repeated until the last address.
    uint64_t address = first;
    for (size_t i = 0; address <= last; address += size, i = (i + 1) % values.size()) {
      // A range that ends inside an element takes the element's leading bytes, as a fill does: nothing is
      // written past the range's last address.
      uint64_t room = uint64_t(last) - address + 1;
      int written = 1;
      if (room < uint64_t(size)) {
        for (uint64_t k = 0; k < room && written == 1; ++k)
          written = WriteOne(target, uint32_t(address + k), values[i] >> (8 * (size - 1 - int(k))), 1);
      } else {
        written = WriteOne(target, uint32_t(address), values[i], size);
      }
      if (written != 1) {
        CL_Error("Error while writing memory at %X%s\n", uint32_t(address), Reason(written));
        return 0;
      }
    }
  }
  Argument range{int32_t(first), int32_t(hasLast ? last + 1 : first + count * uint32_t(size))};
  UpdateComponents(EV_MEMORY_CHANGED, &range);
  UpdateComponents(EV_VALUES_CHANGED, nullptr);
  return 1;
}

int DisplayMemory(tagSC_Reader *r, int size, const char *syntax) {
  r->token = DSC_Scan(r);
  if (AskedSyntax(r, syntax))
    return 1;
  Target *target = GetTheTarget();
  if (!target) {
    CL_Error("There is no target loaded\n");
    return 0;
  }
  // A target without its link shows no memory: it says why rather than showing unknown values.
  if (TC_ReportNotConnected(target))
    return 0;
  uint32_t first = 0, last = 0;
  bool hasLast = false;
  if (!ReadAddressRange(r, size, first, hasLast, last))
    return 1;
  if (r->token == SC_SEMI) {
    r->token = DSC_Scan(r);
    if (r->token == SC_IDENT && DSC_Same(r->text, "P"))
      r->token = DSC_Scan(r);
  }
  if (!AtEnd(r))
    return DSC_EndReached(r);
  uint64_t end = hasLast ? uint64_t(last) : uint64_t(first) + size - 1;
  int perLine = size == 1 ? 16 : size == 2 ? 8 : 4;
  uint64_t address = first;
  std::string line;
  while (address <= end && !CL_Escape()) {
    char part[32];
    std::snprintf(part, sizeof part, "\n%04X: ", uint32_t(address));
    line = part;
    std::string chars;
    for (int i = 0; i < perLine && address <= end; ++i, address += size) {
      uint32_t value = 0;
      int read = size == 1   ? target->ReadByte(uint32_t(address), 0, &value, 2)
                 : size == 2 ? target->ReadWord(uint32_t(address), 0, &value, 2)
                             : target->ReadLong(uint32_t(address), 0, &value, 2);
      if (size == 1) {
        // Memory that could not be read is never shown as a value.
        if (read == 1)
          std::snprintf(part, sizeof part, i == 7 ? "%02X-" : "%02X ", value & 0xFF);
        else
          std::snprintf(part, sizeof part, i == 7 ? "?\?-" : "?? ");
        // Only printable ASCII: the column must stay text whatever the memory holds.
        unsigned byte = value & 0xFF;
        chars += read == 1 && byte >= 32 && byte < 127 ? char(byte) : '.';
      } else if (size == 2) {
        std::snprintf(part, sizeof part, read == 1 ? "%04X " : "???? ", value & 0xFFFF);
      } else {
        std::snprintf(part, sizeof part, read == 1 ? "%08X " : "???????? ", value);
      }
      line += part;
    }
    CL_Printf("%s%s", line.c_str(), chars.c_str());
    gNextDisplay = uint32_t(address);
    WN_Pass(kBusyText);
  }
  CL_Printf("\n");
  return 1;
}

// A register of the cpu plug-in by name (any case), in the plug-in's own numbering, which its register
// operations take (GetRegisterIndex answers the debug numbering, which may differ).
bool CpuRegister(CPU *cpu, const char *name, int &index) {
  if (!cpu)
    return false;
  char found[64];
  for (int i = 0; i < 1024 && cpu->GetRegisterName(i, found) && found[0]; ++i)
    if (DSC_Same(found, name)) {
      index = i;
      return true;
    }
  return false;
}

void ShowCpuRegister(CPU *cpu, int index, const char *name) {
  uint32_t value = 0;
  if (cpu->GetRegister(index, &value))
    CL_Printf("%s=0x%X ", name, value);
  else
    CL_Printf("%s=???? ", name);
}

// Every register of the cpu plug-in, seven to a line, leaving out hidden ones.
bool ShowAllCpuRegisters() {
  CPU *cpu = GetTheCpu();
  // A target without its link shows no registers: it says why rather than showing unknown values.
  if (TC_ReportNotConnected(GetTheTarget()))
    return false;
  if (!cpu) {
    CL_Error("No CPU loaded\n");
    return false;
  }
  int shown = 0;
  char name[64];
  for (int i = 0; i < 1024 && cpu->GetRegisterName(i, name) && name[0]; ++i) {
    if (name[0] == '_')
      continue;
    ShowCpuRegister(cpu, i, name);
    if (++shown % kRegistersPerLine == 0)
      CL_Printf("\n");
  }
  if (shown % kRegistersPerLine)
    CL_Printf("\n");
  return true;
}

enum Shown { SHOWN, UNKNOWN, NO_CPU };

// Shows one name of RD.
Shown ShowRegisterName(const std::string &name) {
  if (DSC_Same(name.c_str(), "CPU"))
    return ShowAllCpuRegisters() ? SHOWN : NO_CPU;
  CPU *cpu = GetTheCpu();
  int index = 0;
  if (CpuRegister(cpu, name.c_str(), index)) {
    char spelled[64] = "";
    cpu->GetRegisterName(index, spelled);
    ShowCpuRegister(cpu, index, spelled);
    CL_Printf("\n");
    return SHOWN;
  }
  return RF_Display(name.c_str()) ? SHOWN : UNKNOWN;
}

bool TargetRunning() {
  Target *target = GetTheTarget();
  return target && target->IsRunning();
}

} // namespace

std::string MemoryWriteRefusal(Target *target, uint32_t first, uint32_t last, int answer) {
  uint32_t at = first;
  const char *why = Reason(answer);
  uint32_t probe = 0;
  if (answer != MEM_RUNNING &&
      (target->ReadByte(first, 0, &probe, 2) != 1 || target->ReadByte(last, 0, &probe, 2) != 1)) {
    at = FirstMissing(target, first, last);
    why = target->ReadByte(at, 0, &probe, 2) == MEM_RUNNING ? Reason(MEM_RUNNING) : ": no memory there";
  }
  char text[96];
  std::snprintf(text, sizeof text, "Error while writing memory at %X%s", at, why);
  return text;
}

int CmdWriteBytes(Component *, tagSC_Reader *r) {
  // MS is the same command under another word: the syntax line names the word typed.
  return WriteMemory(r, 1, DSC_Same(r->text, "MS") ? "MS <range> <list>\n" : "WB <range> <list>\n");
}
int CmdWriteWords(Component *, tagSC_Reader *r) { return WriteMemory(r, 2, "WW <range> <list>\n"); }
int CmdWriteLongs(Component *, tagSC_Reader *r) { return WriteMemory(r, 4, "WL <range> <list>\n"); }
int CmdDisplayBytes(Component *, tagSC_Reader *r) { return DisplayMemory(r, 1, "DB [<address>|<range>]\n"); }
int CmdDisplayWords(Component *, tagSC_Reader *r) { return DisplayMemory(r, 2, "DW [<address>|<range>]\n"); }
int CmdDisplayLongs(Component *, tagSC_Reader *r) { return DisplayMemory(r, 4, "DL [<address>|<range>]\n"); }

int CmdRegisterDisplay(Component *, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (TargetRunning()) {
    CL_Error("Error: CPU is running\n");
    return 0;
  }
  RF_BeginDisplay();
  // "?" and "*" list the whole register file.
  if (r->token == SC_QUESTION || r->token == SC_STAR) {
    gRemembered.clear();
    return RF_ListAll();
  }
  if (AtEnd(r)) {
    for (const std::string &name : gRemembered)
      ShowRegisterName(name);
    return 1;
  }
  std::vector<std::string> found;
  int answer = 1;
  while (!AtEnd(r)) {
    if (r->token == SC_COMMA) {
      r->token = DSC_Scan(r);
      continue;
    }
    if (r->token != SC_IDENT) {
      CL_Error("Error: invalid parameter\n");
      return 0;
    }
    std::string name = r->text;
    r->token = DSC_Scan(r);
    Shown shown = ShowRegisterName(name);
    if (shown == SHOWN) {
      if (int(found.size()) < kMaxRemembered)
        found.push_back(name.substr(0, 7));
    } else {
      // Without a cpu plug-in CPU is known all the same: "No CPU loaded" has said why.
      if (shown == UNKNOWN)
        CL_Error("Error: unknown register or alias\n");
      answer = 0;
    }
  }
  if (!found.empty())
    gRemembered = found;
  return answer;
}

// The width in bits of a cpu register as its plug-in describes it for the target in use; 0 when it does not
// describe it there.
int CpuRegisterWidth(CPU *cpu, int index, bool *describesAny = nullptr) {
  struct Width : RegisterDescriptionSink {
    int index, bits = 0;
    bool any = false;
    explicit Width(int i) : index(i) {}
    void Add(int kind, int i, int, int, uint32_t, const char *, int width, const char *,
             const char *) override {
      any = any || (kind & (REGDESC_NUMBER | REGDESC_BITS));
      // A register shown as flags is as wide as its flags, and takes no more than they hold.
      if (i == index && (kind & (REGDESC_NUMBER | REGDESC_BITS)) && !bits)
        bits = width;
    }
  } sink(index);
  cpu->DescribeRegisters(&sink);
  if (describesAny)
    *describesAny = sink.any;
  return sink.bits;
}

// One "register = value" of RS, checked before anything is written.
struct RegisterWrite {
  std::string name;
  bool isCpu = false;
  int index = 0;
  uint32_t value = 0;
  int bits = 0;
};

// Reads one pair of RS and checks it against the register; false after printing what is wrong.
bool ReadRegisterWrite(tagSC_Reader *r, CPU *cpu, RegisterWrite &w) {
  if (r->token != SC_IDENT) {
    CL_Error("Error: register name expected\n");
    return false;
  }
  w.name = r->text;
  uint32_t address = 0;
  int width = 0;
  w.isCpu = CpuRegister(cpu, w.name.c_str(), w.index);
  if (!w.isCpu && !RF_Find(w.name.c_str(), address, width)) {
    CL_Error("Error: register name expected: %s names no register of the target (RD shows them)\n",
             w.name.c_str());
    return false;
  }
  if (w.isCpu) {
    bool describes = false;
    w.bits = CpuRegisterWidth(cpu, w.index, &describes);
    int pc = 0;
    // The plug-in describes the registers this target has. Without paging the instruction pointer is the
    // program counter; any other register it leaves out is not there to be written (hidden ones, whose
    // names begin with "_", stay writable).
    if (!w.bits && DSC_Same(w.name.c_str(), "IP") && CpuRegister(cpu, "PC", pc))
      w.bits = CpuRegisterWidth(cpu, pc);
    if (!w.bits && describes && w.name[0] != '_') {
      CL_Error("Error: register %s is not present on this cpu\n", w.name.c_str());
      return false;
    }
  } else {
    w.bits = width;
  }
  r->token = DSC_Scan(r);
  DSC_ReadAssign(r);
  ExpVal v{};
  if (!EE_ListItem(r, v, QualIdentEval) || r->errorReported) {
    if (!r->errorReported)
      CL_Error("Error: value expected for register %s\n", w.name.c_str());
    return false;
  }
  w.value = AsAddress(v);
  if (!FitsBits(v, w.bits)) {
    // A value cut to the register's width would be a different value written without a word.
    CL_Error("Error: 0x%lX does not fit register %s (%d bits)\n", static_cast<unsigned long>(w.value),
             w.name.c_str(), w.bits);
    return false;
  }
  if (w.bits > 0 && w.bits < 32)
    w.value &= (uint32_t(1) << w.bits) - 1;
  return true;
}

int CmdRegisterSet(Component *, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (AskedSyntax(r, "RS <register> [=] <value> {,<register> [=] <value>}\n"))
    return 1;
  if (TargetRunning()) {
    CL_Error("Error: CPU is running\n");
    return 0;
  }
  // The register names are the target's: without one, no name can be checked.
  if (!GetTheTarget()) {
    CL_Error("There is no target loaded\n");
    return 0;
  }
  // The whole line is read and checked first: a line with a fault writes nothing.
  CPU *cpu = GetTheCpu();
  std::vector<RegisterWrite> writes;
  do {
    if (r->token == SC_COMMA)
      r->token = DSC_Scan(r);
    RegisterWrite w;
    if (!ReadRegisterWrite(r, cpu, w))
      return 0;
    writes.push_back(w);
  } while (r->token == SC_COMMA || r->token == SC_IDENT);
  if (!AtEnd(r))
    return DSC_EndReached(r);
  bool cpuWritten = false, fileWritten = false, ok = true;
  // A write the target refuses (a page the MCU has no window for) undoes the cpu registers written before it.
  std::vector<std::pair<int, uint32_t>> before;
  for (const RegisterWrite &w : writes) {
    uint32_t old = 0;
    if (w.isCpu && cpu->GetRegister(w.index, &old))
      before.emplace_back(w.index, old);
    ok = w.isCpu ? cpu->SetRegister(w.index, w.value) != 0 : RF_Write(w.name.c_str(), w.value) != 0;
    (w.isCpu ? cpuWritten : fileWritten) = true;
    if (!ok) {
      CL_Error("Error: error writing register %s\n", w.name.c_str());
      if (w.isCpu && !before.empty() && before.back().first == w.index)
        before.pop_back();
      for (auto it = before.rbegin(); it != before.rend(); ++it)
        cpu->SetRegister(it->first, it->second);
      break;
    }
  }
  if (cpuWritten)
    UpdateComponents(EV_REGISTERS_CHANGED, nullptr);
  if (fileWritten)
    UpdateComponents(EV_MEMORY_CHANGED, nullptr);
  return ok ? 1 : 0;
}

int CmdMemoryMap(Component *, tagSC_Reader *r) {
  Target *target = GetTheTarget();
  int32_t unused = 0;
  if (target && target->GetTargetInfo(TI_OWN_MEM_COMMAND, &unused))
    return 1;
  r->token = DSC_Scan(r);
  if (AskedSyntax(r, "MEM\n"))
    return 1;
  if (TargetRunning()) {
    CL_Error("Error: CPU is running\n");
    return 0;
  }
  if (!DSC_EndReached(r))
    return 0;
  RF_PrintMemoryMap();
  return 1;
}

int CmdDisassemble(Component *, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (AskedSyntax(r, "DASM [<address>|<range>] [;OBJ]\n"))
    return 1;
  Target *target = GetTheTarget();
  if (!target) {
    CL_Error("There is no target loaded\n");
    return 0;
  }
  CPU *cpu = target->GetCpu();
  if (!cpu) {
    CL_Printf("There is no CPU loaded\n");
    return 1;
  }
  bool hasLast = false;
  uint32_t last = 0;
  if (!AtEnd(r) && r->token != SC_SEMI) {
    // An address alone (a number or a name such as a procedure's) or a range.
    ExpVal first{}, end{};
    if (!DSC_Expression(r, first, 0, QualIdentEval))
      return 0;
    gDasmAddress = AsAddress(first);
    if (r->token == SC_DOTDOT || r->token == SC_COMMA) {
      bool count = r->token == SC_COMMA;
      r->token = DSC_Scan(r);
      if (!DSC_Expression(r, end, 1, QualIdentEval))
        return 0;
      last = count ? gDasmAddress + AsAddress(end) - 1 : AsAddress(end);
      hasLast = true;
    }
    gDasmStarted = true;
  }
  if (!gDasmStarted) {
    // The first DASM without an address starts at the PC, which a running program does not show.
    if (TargetRunning()) {
      CL_Error("Error: CPU is running\n");
      return 0;
    }
    target->GetPC(&gDasmAddress);
    gDasmStarted = true;
  }
  int format = kDasmFormat;
  while (r->token == SC_SEMI) {
    r->token = DSC_Scan(r);
    if (r->token == SC_IDENT && DSC_Same(r->text, "OBJ"))
      format |= DASM_BYTES;
    else if (!(r->token == SC_IDENT && DSC_Same(r->text, "P"))) {
      SC_ReportError(r, "Error: unexpected parameter");
      return 0;
    }
    r->token = DSC_Scan(r);
  }
  if (!AtEnd(r)) {
    SC_ReportError(r, "Error: unexpected parameter");
    return 0;
  }
  for (int shown = 0; !CL_Escape(); ++shown) {
    if (hasLast ? gDasmAddress > last : shown >= kDasmLines)
      break;
    uint32_t start = gDasmAddress;
    char text[258] = "";
    if (!cpu->Disassemble(&gDasmAddress, text, format, nullptr))
      gDasmAddress = start + 2;
    // The line as CL_Printf("%s\n") shows it, without formatting it again.
    text[256] = '\0';
    size_t length = std::strlen(text);
    text[length] = '\n';
    text[length + 1] = '\0';
    DisplayString(text, DISP_RESPONSE);
    WN_Pass(kBusyText);
    if (gDasmAddress <= start)
      break; // the address wrapped around the end of memory
  }
  return 1;
}
