// The loader component of absolute files: ELF32 executables with DWARF 1 or DWARF 2 debug information.
// It writes the loadable segments into the target, names the cpu plug-in the file's machine needs, builds
// the module list and reads a module's details on demand.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "debugger/base/dialogs.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/heaps.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "debugger/loaders/dwarf1.h"
#include "debugger/loaders/dwarf2.h"
#include "debugger/loaders/elffile.h"
#include "debugger/loaders/elfsyms.h"
#include "debugger/loaders/loaderutil.h"
#include "debugger/loaders/records.h"

namespace {

constexpr uint32_t kVersion = 0x2000010;
constexpr uint32_t kPiece = 512;
constexpr uint32_t kRelocatable = 1;  // e_type of an object file
constexpr uint32_t kExecutable = 2;   // e_type of a program
constexpr uint32_t kMachineHc08 = 71; // sdcc's programs for the Pindar's family

// The owner of the notes that our assemblers and linker write into their files.
constexpr std::string_view kToolSetNote = "PELRIX AG";

// Whether the file's .note section holds a note of our tool set.
bool FromOurToolSet() {
  ElfCursor c;
  if (!ELF_Section(".note", &c))
    return false;
  while (c.Left() >= 12) {
    uint32_t nameSize = c.Word(), descriptionSize = c.Word();
    c.Word(); // the note's type
    std::string_view name = c.Sub(c.Pos(), nameSize).String(nameSize);
    if (name == kToolSetNote)
      return true;
    // Our notes have no padding; others' are aligned to 4 bytes.
    c.Skip(nameSize);
    c.Skip(descriptionSize);
    if (c.Overrun())
      break;
  }
  return false;
}

// What gives a program debug information, by the tools that built it: our assemblers' objects linked
// without -S; sdcc with --debug --out-fmt-elf given to every compile (it chooses the ELF output, and with it
// the DWARF, when it compiles a file: a program whose files had --debug alone has sdcc's "$" labels in its
// symbol table, and no DWARF); anything else built with DWARF.
std::string DebugInformationCure(bool sdccDebugLabels) {
  if (FromOurToolSet())
    return "assemble its sources with acorla, apindar or asabik and link them without the linker's -S, which "
           "leaves the debug information out";
  if (ELF_Header().machine == kMachineHc08) {
    if (sdccDebugLabels)
      return "its files were compiled with sdcc's --debug but without --out-fmt-elf, and sdcc writes the "
             "debug information that the debugger reads only into ELF objects: give --debug --out-fmt-elf "
             "to every compile (sdcc -c) and to the link";
    return "compile every file with sdcc's --debug --out-fmt-elf, and link with them too";
  }
  return "build it with DWARF debug information (-g)";
}

// The S-record file that the assembler and the linker write beside an absolute file: its name with the
// extension SX.
std::string TwinOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    dot = path.size();
  return path.substr(0, dot) + ".SX";
}

// Why a file without loadable segments loads nothing, and the command that loads its code.
std::string NoSegmentsText(const std::string &path) {
  std::string twin = TwinOf(path);
  std::string text = "no loadable segments in " + path + "; load its S-record twin with SREC " + twin;
  struct stat st {};
  if (stat(twin.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    text += " (not there: assemble or link it again to write it)";
  return text;
}

// The machine numbers of the families, as the linker and the assemblers write them, and 71, which other
// tool chains (a C compiler's ELF output, for one) write for the Pindar's family.
struct MachineEntry {
  uint32_t machine;
  const char *cpu;
  int intSize; // of DWARF 1's "int"
};
constexpr MachineEntry kMachines[] = {
    {4, "vestra", 4},  {0x4D32, "vestra", 4}, {39, "okumo", 4},     {0x4DFF, "okumo", 4},
    {53, "corla", 2},  {0x4D12, "corla", 2},  {0x4D05, "sabik", 2}, {0x4D08, "pindar", 2},
    {71, "pindar", 2}, {0x4D11, "tenno", 2},  {0x4D16, "ulmar", 2},
};

const MachineEntry *Machine(uint32_t machine) {
  for (const MachineEntry &m : kMachines)
    if (m.machine == machine)
      return &m;
  return nullptr;
}

// What an e_type other than a program's holds, for the message that refuses it.
std::string TypeName(uint32_t type) {
  switch (type) {
  case 0:
    return "no file type";
  case 3:
    return "a shared object";
  case 4:
    return "a core file";
  default:
    return "no type this debugger knows";
  }
}

class ObjReader : public ObjFileLoader {
public:
  ObjReader() : ObjFileLoader("ObjReader") {}
  ~ObjReader() override { ELF_Close(); }

  int Execute(const char *command) override { return LDR_Execute(this, command, "ObjReader", kVersion); }

  int Open(const char *path) override {
    if (!ELF_Open(path))
      return 0;
    path_ = path ? path : "";
    // An assembler's or compiler's object holds code whose addresses the linker has yet to give.
    if (ELF_Header().type == kRelocatable) {
      LDR_RefuseOwnFile(path_ + " is a relocatable object, not a program: link it, then LOAD the absolute "
                                "file the linker writes");
      ELF_Close();
      return 0;
    }
    // Nothing but a program is loaded, and only for a processor whose plug-in the target can check
    // against its MCU: a file of another kind or machine would be written into the target as garbage.
    std::string refused;
    if (ELF_Header().type != kExecutable)
      refused = path_ + " is not a program: its e_type is " + std::to_string(ELF_Header().type) + " (" +
                TypeName(ELF_Header().type) +
                "), not 2 (an executable); LOAD the absolute file the linker "
                "writes";
    else if (!Machine(ELF_Header().machine))
      refused = path_ + " is for no processor this debugger knows: its e_machine is " +
                std::to_string(ELF_Header().machine) +
                " (a Corla program has 53, a Pindar program 71 or 19720, a Sabik program 19717); link it "
                "for the target's processor";
    if (!refused.empty()) {
      LDR_RefuseOwnFile(refused);
      ELF_Close();
      return 0;
    }
    ElfCursor c;
    debugKind = ELF_Section(".debug_info", &c) ? 2 : ELF_Section(".debug", &c) ? 1 : 0;
    return 1;
  }

  int LoadCode(Target *target, uint32_t *entry, uint32_t) override;

  int Build(SymbolTable *table) override {
    warned = 0;
    mem_desc *arena = HEAP_Create(nullptr, 0, 0);
    SetHeap(table, arena);
    DescModule *modules = nullptr;
    int built = 0;
    if (debugKind == 1) {
      const MachineEntry *m = Machine(ELF_Header().machine);
      built = D1_Build(arena, &modules, m ? m->intSize : 4);
    } else if (debugKind == 2) {
      built = D2_Build(arena, &modules);
    }
    if (!built && debugKind != 0) {
      for (DescModule *m = modules; m; m = m->next)
        m->arena = HEAP_Release(m->arena);
      Warn();
      return 0;
    }
    if (debugKind == 2)
      WarnRowsOutsideCode(modules);
    // The symbol table's names of what the debug information leaves out come last: the debug
    // information's own description of a name or an address wins. (DWARF 1 is read whole or not at all.)
    bool sdccDebugLabels = false;
    DescModule *named = nullptr;
    if (debugKind != 1) {
      ElfKnownNames known;
      if (debugKind == 2)
        D2_DescribedNames(modules, known.names, known.procedureStarts);
      std::vector<ElfNamedSymbol> symbols =
          ELFSYM_Collect(ELF_Header().machine == kMachineHc08, &sdccDebugLabels);
      named = SymbolsModule(arena, symbols, known);
      if (debugKind == 2)
        WarnCodeWithoutDebugInformation(modules, symbols, known);
      DescModule **end = &modules;
      while (*end)
        end = &(*end)->next;
      *end = named;
    }
    if (debugKind == 0)
      WarnNoDebugInformation(named != nullptr, sdccDebugLabels);
    if (!modules)
      return 0;
    SetModules(table, modules);
    return 1;
  }

  void Suspend() override {}

  int Extend(SymbolTable *, ItemInfo *item) override {
    DescModule *module = GetModule(item);
    int read = 0;
    if (module && ELF_IsOpen())
      read = debugKind == 1 ? D1_Extend(module) : debugKind == 2 ? D2_Extend(module) : 0;
    if (!read) {
      if (module)
        module->flags |= MOD_READ;
      if (!warned)
        Warn();
      return 0;
    }
    return 1;
  }

  int Close() override {
    ELF_Close();
    return 1;
  }

  int debugKind = 0;
  int warned = 0;

private:
  std::string path_;

  // The module of the ELF symbols that `known` does not name, named after the program's file and read
  // whole; none when no symbol is left.
  DescModule *SymbolsModule(mem_desc *arena, const std::vector<ElfNamedSymbol> &symbols,
                            const ElfKnownNames &known) {
    DescModule *m = symbols.empty() ? nullptr : NewRecord<DescModule>(arena);
    if (!m)
      return nullptr;
    m->arena = HEAP_Create(nullptr, 0, 0);
    size_t slash = path_.find_last_of('/');
    m->name = CopyText(arena, path_.substr(slash == std::string::npos ? 0 : slash + 1));
    m->reserved = m->directory = "";
    ELFSYM_Fill(m, symbols, known);
    m->flags = MOD_READ;
    if (m->procedures || m->variables)
      return m;
    m->arena = HEAP_Release(m->arena);
    return nullptr;
  }

  // Line rows outside the code they describe (a damaged line program, whose address advance ran past 32
  // bits) would name statements where there are none: told once, at the LOAD.
  void WarnRowsOutsideCode(DescModule *modules) {
    std::vector<std::pair<uint32_t, uint32_t>> code;
    int count = ELF_HasProgramHeaders() ? int(ELF_ProgramHeaders().size()) : 0;
    for (int i = 0; i < count; ++i) {
      uint32_t address, fileSize, memSize, offset;
      if (ELF_Segment(i, &address, &fileSize, &memSize, &offset) && fileSize > 0)
        code.emplace_back(address, address + fileSize);
    }
    const DescModule *first = nullptr;
    uint32_t at = 0;
    uint32_t outside = D2_RowsOutsideCode(modules, code, &first, &at);
    if (outside == 0 || !first)
      return;
    char where[96];
    std::snprintf(where, sizeof where, " (%u in all, the first at 0x%X)", outside, at);
    std::string text = "Warning: the line information of " +
                       std::string(*first->name ? first->name : "a module") +
                       " names addresses outside its code" + where +
                       ": the file is damaged; a procedure's statements are only the rows within it";
    WN_MessageBox(text.c_str(), "ELF Loader", MB_OK | MB_ICONEXCLAMATION);
  }

  void Warn() {
    warned = 1;
    WN_MessageBox("Warning: Error in object file (debug information)", "ELF Loader",
                  MB_OK | MB_ICONEXCLAMATION);
  }

  // Functions of the code that no unit of the debug information holds: their files were built without it
  // (a file of the program compiled without sdcc's --debug), or they come from a library. Said at the load,
  // by name, since each of them shows no source line and no local after it. Names that begin with '_' are
  // the compiler's and the library's own helpers (sdcc's _mulint), which the program does not name.
  void WarnCodeWithoutDebugInformation(DescModule *units, const std::vector<ElfNamedSymbol> &symbols,
                                       const ElfKnownNames &known) {
    constexpr size_t kNamed = 5;
    std::vector<std::string> bare;
    for (const ElfNamedSymbol &s : symbols) {
      if (!s.code || s.name.empty() || s.name[0] == '_' || known.names.count(s.name) ||
          known.procedureStarts.count(s.low))
        continue;
      bool inUnit = false;
      for (DescModule *m = units; m && !inUnit; m = m->next)
        inUnit = m->rangeKnown && s.low >= m->low && s.low < m->high;
      if (!inUnit)
        bare.push_back(s.name);
    }
    if (bare.empty())
      return;
    std::string names;
    for (size_t i = 0; i < bare.size() && i < kNamed; ++i)
      names += (i == 0 ? "" : i + 1 == bare.size() ? " and " : ", ") + bare[i];
    if (bare.size() > kNamed)
      names += " and " + std::to_string(bare.size() - kNamed) + " more";
    bool one = bare.size() == 1;
    std::string how = ELF_Header().machine == kMachineHc08 ? "sdcc's --debug --out-fmt-elf"
                                                           : "DWARF debug information (-g)";
    CL_Printf(
        "Warning: in %s, %s %s no debug information, so %s source lines, types and locals are not known, "
        "only %s: %s from a library, or from %s compiled without it (compile %s with %s, as the "
        "others)\n",
        path_.c_str(), names.c_str(), one ? "has" : "have", one ? "its" : "their",
        one ? "its address" : "their addresses", one ? "it comes" : "they come",
        one ? "a file of the program" : "files of the program", one ? "that" : "those", how.c_str());
  }

  // A whole file that simply has none: said with what it lacks and what gives it, not as damage.
  void WarnNoDebugInformation(bool named, bool sdccDebugLabels) {
    warned = 1;
    std::string text = "Warning: " + path_ +
                       " has no debug information, so its types, locals and source lines "
                       "are not known" +
                       (named ? "; its procedures and variables are those of its ELF symbol table" : "") +
                       ": " + DebugInformationCure(sdccDebugLabels);
    WN_MessageBox(text.c_str(), "ELF Loader", MB_OK | MB_ICONEXCLAMATION);
  }
};

int ObjReader::LoadCode(Target *target, uint32_t *entry, uint32_t) {
  if (!target || !ELF_IsOpen())
    return 0;
  const ElfHeader &header = ELF_Header();
  int count = ELF_HasProgramHeaders() ? int(ELF_ProgramHeaders().size()) : 0;
  // An assembler's absolute file for ORG code places its code in sections alone; loading it would
  // write nothing and still move the program counter, so the load stops and says where the code is.
  bool loadable = false;
  for (int i = 0; i < count && !loadable; ++i) {
    uint32_t address, fileSize, memSize, offset;
    loadable = ELF_Segment(i, &address, &fileSize, &memSize, &offset) && fileSize > 0 && memSize > 0;
  }
  if (!loadable) {
    // Said beside the command, as the other refusals of a file: a box would take the next typed keys.
    CL_Error("Error: %s\n", NoSegmentsText(path_).c_str());
    refusedUntouched = true;
    return 0;
  }
  if (entry)
    *entry = header.entry;
  bool failed = false;
  target->DefineLoadRanges(1);
  if (const MachineEntry *m = Machine(header.machine))
    failed = !target->SetCpu(m->cpu);
  uint32_t total = 0;
  for (int i = 0; i < count && !failed; ++i) {
    uint32_t address, fileSize, memSize, offset;
    if (!ELF_Segment(i, &address, &fileSize, &memSize, &offset) || memSize == 0)
      continue;
    if (fileSize > 0)
      total += memSize;
    // Code that the target cannot hold refuses the whole file before its first byte is written.
    if (fileSize > 0 && TC_BeyondReach(target, address, address + fileSize - 1)) {
      target->DefineLoadRanges(0);
      LDR_WriteError("Elf-Loader", address, address + fileSize - 1);
      refusedUntouched = true;
      return 0;
    }
    if (!target->AddLoadRange(address, address + memSize - 1, "", fileSize > 0 ? 1 : 0))
      failed = true;
  }
  target->DefineLoadRanges(0);
  if (failed) {
    refusedUntouched = true;
    return 0;
  }
  DLG_CreateLoadProgressDlg("Loading Code", total);
  uint8_t buffer[kPiece];
  uint32_t written = 0;
  for (int i = 0; i < count; ++i) {
    uint32_t address, fileSize, memSize, offset;
    if (!ELF_Segment(i, &address, &fileSize, &memSize, &offset) || fileSize == 0)
      continue;
    for (uint32_t done = 0; done < fileSize;) {
      uint32_t piece = std::min(kPiece, fileSize - done);
      ELF_Bytes(offset + done, piece, buffer);
      if (target->WriteBlock(address, 0, buffer, piece, 2) != 1) {
        DLG_CloseLoadProgress();
        LDR_WriteError("Elf-Loader", address, address + piece - 1);
        return 0;
      }
      address += piece;
      done += piece;
      written += piece;
      if (!DLG_SetLoadProgress(int32_t(std::min<uint32_t>(written, INT32_MAX)))) {
        DLG_CloseLoadProgress();
        LDR_Cancelled("Elf-Loader", written, total);
        return 0;
      }
    }
  }
  DLG_CloseLoadProgress();
  if (target->SetPC(header.entry))
    return 1;
  // The pc is the load's last step: a link lost there is said as one lost at a write is.
  if (std::string lost = TC_NotConnectedText(target); !lost.empty())
    CL_Error("Error: %s\n", lost.c_str());
  return 0;
}

} // namespace

COMPONENT_EXPORT int32_t GetCompVersions(int32_t *own) {
  if (own)
    *own = int32_t(kVersion);
  return COMP_INTERFACE_VERSION;
}

COMPONENT_EXPORT Component *GetComponent() { return new ObjReader; }
