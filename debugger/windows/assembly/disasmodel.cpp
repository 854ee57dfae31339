#include "debugger/windows/assembly/disasmodel.h"

#include "debugger/base/symbols.h"
#include "debugger/base/target.h"

bool CDisassDoc::Next(CPU *cpu, uint32_t address, uint32_t *next) {
  uint32_t a = address;
  if (!cpu || !cpu->Disassemble(&a, nullptr, 0, nullptr) || a == address)
    return false;
  *next = a;
  return true;
}

std::string CDisassDoc::Text(CPU *cpu, uint32_t address) const {
  char text[512] = "";
  uint32_t a = address;
  if (!cpu || !cpu->Disassemble(&a, text, format, nullptr))
    return std::string();
  text[sizeof text - 1] = 0;
  return text;
}

void CDisassDoc::Fill(CPU *cpu, uint32_t top, int count) {
  lines.clear();
  if (!cpu)
    return;
  if (Target *target = cpu->AttachedTarget())
    target->SetCacheLine(top, 0, 48, 2);
  uint32_t next = 0;
  if (!Next(cpu, top, &next))
    return;
  lines.push_back(top);
  while (static_cast<int>(lines.size()) < count) {
    uint32_t a = lines.back();
    if (!Next(cpu, a, &next) || next < a)
      break;
    lines.push_back(next);
  }
}

int CDisassDoc::LineOf(uint32_t address) const {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == address)
      return static_cast<int>(i);
    uint32_t end = i + 1 < lines.size() ? lines[i + 1] : lines[i] + 1;
    if (address > lines[i] && address < end)
      return static_cast<int>(i);
  }
  return -1;
}

uint32_t CDisassDoc::FindStart(CPU *cpu, SymbolTable *symbols, uint32_t address, bool containing) {
  lastTries = 0;
  if (!containing && address == 0)
    return 0;
  uint32_t probe = containing ? address : address - 1;
  uint32_t start = 0;
  if (symbols && symbols->GetPrevInstr(probe, &start) && start <= probe) {
    // Forward from the statement start to the instruction that holds the probe.
    uint32_t a = start, next = 0;
    for (int guard = 0; guard < 4096 && Next(cpu, a, &next) && next <= probe && next > a; ++guard)
      a = next;
    return a;
  }
  if (containing) {
    uint32_t next = 0;
    if (Next(cpu, address, &next))
      return address;
  }
  // Byte-wise: the lowest-lying candidate whose chain of instructions ends exactly at the address.
  uint32_t target = containing ? address + 1 : address;
  for (uint32_t candidate = target - 1; lastTries < kMaxTries; --candidate) {
    ++lastTries;
    uint32_t a = candidate, next = 0;
    while (a < target && Next(cpu, a, &next) && next > a)
      a = next;
    if (a == target)
      return candidate;
    if (candidate == 0)
      break;
  }
  return address == 0 ? 0 : address - 1;
}

bool CDisassDoc::LineUp(CPU *cpu, SymbolTable *symbols) {
  if (lines.empty() || lines.front() == 0)
    return false;
  uint32_t before = FindStart(cpu, symbols, lines.front(), false);
  if (before >= lines.front())
    return false;
  lines.insert(lines.begin(), before);
  lines.pop_back();
  return true;
}

bool CDisassDoc::LineDown(CPU *cpu) {
  uint32_t next = 0;
  if (lines.empty() || !Next(cpu, lines.back(), &next) || next <= lines.back())
    return false;
  lines.push_back(next);
  lines.erase(lines.begin());
  return true;
}
