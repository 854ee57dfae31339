// The standard name resolver: program symbols, DEFINE symbols, object-pool values and the register file,
// in that order; the prefixes "OBJPOOL::" and "IOREG::" select one source.
#include <cstring>
#include <string>

#include "debugger/base/evaluator.h"
#include "debugger/base/heaps.h"

namespace {

EE_ResolverHooks hooks;
std::string refusal;

struct Sources {
  const char *name;
  bool program = true; // program symbols and DEFINE symbols
  bool pool = true;
  bool registers = true;
};

Sources Select(const char *name) {
  static const char kPool[] = "OBJPOOL::";
  static const char kRegisters[] = "IOREG::";
  Sources s{name};
  if (std::strncmp(name, kPool, sizeof kPool - 1) == 0) {
    s.name = name + sizeof kPool - 1;
    s.program = s.registers = false;
  } else if (std::strncmp(name, kRegisters, sizeof kRegisters - 1) == 0) {
    s.name = name + sizeof kRegisters - 1;
    s.program = s.pool = false;
  }
  return s;
}

} // namespace

EE_ResolverHooks &EE_Hooks() { return hooks; }

void EE_SetRefusal(const char *message) { refusal = message ? message : ""; }

const char *EE_Refusal() { return refusal.empty() ? nullptr : refusal.c_str(); }

int QualIdentEval(const char *name, ExpVal &value) {
  if (!name)
    return 0;
  Sources s = Select(name);
  if (s.program && hooks.symbolEval && hooks.symbolEval(s.name, value))
    return 1;
  int32_t integer = 0;
  if (s.program && SLIST_Find(s.name, nullptr, integer)) {
    value = {0, integer, double(integer)};
    if (SLIST_IsUnsigned(s.name)) {
      value.isUnsigned = 1;
      value.dval = double(uint32_t(integer));
    }
    return 1;
  }
  if ((s.pool && hooks.poolEval && hooks.poolEval(s.name, integer)) ||
      (s.registers && hooks.registerEval && hooks.registerEval(s.name, integer))) {
    value = {0, integer, double(integer)};
    return 1;
  }
  return 0;
}

int QualIdentAssign(const char *name, ExpVal value) {
  if (!name)
    return 0;
  Sources s = Select(name);
  if (s.program && !value.isFloat && hooks.symbolAssign && hooks.symbolAssign(s.name, value.lval))
    return 1;
  int32_t integer = value.isFloat ? EE_ToInteger(value.dval) : value.lval;
  if (s.pool && hooks.poolAssign && hooks.poolAssign(s.name, integer))
    return 1;
  if (s.registers && hooks.registerAssign && hooks.registerAssign(s.name, integer))
    return 1;
  return 0;
}

int QualIdentAdrSize(const char *name, uint32_t &address, uint32_t &size) {
  if (!name)
    return 0;
  Sources s = Select(name);
  if (s.program && hooks.symbolAdrSize && hooks.symbolAdrSize(s.name, address, size))
    return 1;
  // A pool value has a size but no address.
  if (s.pool && hooks.poolSize && hooks.poolSize(s.name, size))
    return 0;
  if (s.registers && hooks.registerAdrSize && hooks.registerAdrSize(s.name, address, size))
    return 1;
  return 0;
}

int QualIdentPointer(const char *name, ExpVal &pointer) {
  if (!name)
    return 0;
  Sources s = Select(name);
  if (s.program && s.name == name && hooks.symbolPointer && hooks.symbolPointer(name, pointer))
    return 1;
  uint32_t address = 0, size = 0;
  if (!QualIdentAdrSize(name, address, size))
    return 0;
  pointer = {0, int32_t(address), double(address)};
  return 1;
}

int QualIdentPointee(const char *name, ExpVal &value, uint32_t &size) {
  if (!name || !hooks.symbolValSize)
    return -1;
  Sources s = Select(name);
  if (!s.program || s.name != name)
    return -1;
  return hooks.symbolValSize(name, value, size) < 0 ? -1 : 0;
}

int QualIdentValSize(const char *name, uint32_t &integer, double &floating, uint32_t &size) {
  ExpVal value{};
  if (QualIdentPointee(name, value, size) < 0)
    return -1;
  integer = uint32_t(value.lval);
  floating = value.isFloat ? value.dval : double(value.lval);
  return value.isFloat ? 1 : 0;
}
