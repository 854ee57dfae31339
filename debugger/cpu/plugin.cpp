/*
 * Carries out what the processor plug-ins have in common by combining the target's answers with
 * the virtual Decode and Frame of the derived class. Disassembly runs through a ByteSource, whose
 * count of fetched bytes decides how far the address moves. Interrupt handling takes two steps:
 * InterruptHandler finds out what a procedure serves, and InterruptedKind uses that result to
 * classify the frame it returns to.
 */
#include "debugger/cpu/plugin.h"

#include <cstdio>

#include "debugger/base/dispatch.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"

namespace cpuplugin {

namespace {

int Ver(Component *component, tagSC_Reader *) {
  // The cast holds because Execute passes its own FamilyCpu object along with this table.
  auto *cpu = static_cast<FamilyCpu *>(component);
  DisplayVersionInfo(cpu->VersionName(), cpu->Version());
  return 1;
}

constexpr Disp_CmdTableH kCommands[] = {{"VER", Ver, "-"}, {"", nullptr, nullptr}};

} // namespace

int FamilyCpu::Execute(const char *command) { return ExecCommandTableH(this, command, kCommands); }

int FamilyCpu::GetPC(uint32_t *pc) { return target_ ? target_->GetPC(pc) : 0; }
int FamilyCpu::SetPC(uint32_t pc) { return target_ ? target_->SetPC(pc) : 0; }

int FamilyCpu::EnumCallChain(uint32_t pc, SymbolTable *symbols, CallChainVisitor visitor) {
  return CPU_EnumCallChain(target_, Frame(), pc, symbols, visitor);
}

CallFrame *FamilyCpu::GetCallFrame(SymbolTable *symbols, uint32_t pc, int level) {
  return CPU_GetCallFrame(target_, Frame(), symbols, pc, level);
}

int FamilyCpu::Disassemble(uint32_t *address, char *text, int format, SymbolLookup lookup) {
  if (!address)
    return 1;
  ByteSource source = ByteSource::FromTarget(target_, *address);
  // The answer is dropped: an illegal opcode also advances the address, by the bytes fetched for
  // it.
  Decode(*address, source, text, format, lookup);
  if (source.AnyUnread()) {
    // Memory that cannot be read (past the end of the address space, a lost link) holds no instruction:
    // without its first byte even the instruction's length is unknown, and the next line starts after it.
    UnreadLine(text, *address, source, format, ByteColumns());
    *address += source.Unread(0) ? 1u : static_cast<uint32_t>(source.Count());
    return 1;
  }
  *address += static_cast<uint32_t>(source.Count());
  return 1;
}

int FamilyCpu::DisassembleBytes(uint32_t address, char *text, ByteFetch fetch, int format,
                                SymbolLookup lookup) {
  ByteSource source = ByteSource::FromCallback(fetch);
  return Decode(address, source, text, format, lookup);
}

int FamilyCpu::TargetInfo(int what, int32_t *value) {
  return target_ ? target_->GetTargetInfo(what, value) : 0;
}

int FamilyCpu::ReadByte(uint32_t address, uint32_t *value) {
  return target_ ? target_->ReadByte(address, 0, value, 2) : 0;
}

int FamilyCpu::ReadWord(uint32_t address, uint32_t *value) {
  return target_ ? target_->ReadWord(address, 0, value, 2) : 0;
}

HandlerOf InterruptHandler(Target *target, ItemInfo &procedure, const InterruptVectors &vectors) {
  HandlerOf found;
  C_Kind convention = C_NORMAL;
  // A failed query counts as an ordinary procedure here; the vector table can still make it a
  // handler.
  found.handler = procedure.GetCallingConvention(&convention) && convention == C_NOT_CALLABLE;
  const DescProcedure *described = procedure.GetProcedure();
  // Vectors are compared as 16-bit values, so a procedure above 0xFFFF could match none. The
  // result of the declaration is kept.
  if (!target || !described || described->low > 0xFFFF)
    return found;
  // The last vector is included, and the 32-bit counter cannot wrap at the top of a 16-bit address
  // space. The loop does not stop at a match, since the software interrupt's vector may come after
  // another one leading to the same procedure.
  for (uint32_t at = vectors.first; at <= vectors.last; at += 2) {
    uint32_t entry = 0;
    if (target->ReadWord(at, 0, &entry, 2) != 1 || (entry & 0xFFFF) != described->low)
      continue;
    found.handler = found.vectored = true;
    if (at == vectors.software)
      found.software = true;
  }
  return found;
}

int InterruptedKind(Target *target, const HandlerOf &handler, uint32_t back,
                    const InterruptVectors &vectors) {
  uint32_t before = 0;
  // The opcode is looked for in the single byte before the return address. A handler reached only
  // through other vectors skips this test, because that byte could equal the opcode by chance.
  if ((handler.software || !handler.vectored) && target && target->ReadByte(back - 1, 0, &before, 2) == 1 &&
      (before & 0xFF) == vectors.softwareOpcode)
    return CallFrame::FRAME_SOFTWARE_INTERRUPT;
  return CallFrame::FRAME_INTERRUPTED;
}

int ExceptionName(int vector, char *text, const char *const *names, int count) {
  if (vector < 0 || vector > 31 || !text)
    return 0;
  // With five names, vector 7 gives "reserved Vector (7)", as does a null entry for its own
  // number. The buffer must hold 64 characters; longer names are cut to 63.
  if (vector < count && names[vector])
    std::snprintf(text, 64, "%s", names[vector]);
  else
    std::snprintf(text, 64, "reserved Vector (%d)", vector);
  return 1;
}

} // namespace cpuplugin
