// Shared by the debugger's fuzz targets: a temporary folder of their own, headless message boxes, and a
// session as the headless driver builds it (context, symbol table, control points) on the test kit's fake
// target, loaded with the other components from the test kit's folder (FUZZ_DBGBIN).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "debugger/base/context.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "fuzz/input_file.h"

namespace dbgfuzz {

inline std::string &Folder() {
  static std::string folder;
  return folder;
}

// Makes a temporary folder the current one, removed when the run ends; once per process.
inline void Start() {
  std::string pattern =
      std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/dbgfuzz.XXXXXX";
  if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0)
    std::abort();
  Folder() = pattern;
  std::atexit([] {
    std::error_code error;
    std::filesystem::remove_all(Folder(), error);
  });
  WN_SetHeadless(1);
  SetWorkingDir(pattern.c_str());
  SetApplicationDir(FUZZ_DBGBIN);
}

// Back in the folder, emptied of what the last input made there.
inline void Tidy() {
  std::error_code error;
  if (std::filesystem::current_path(error) != Folder())
    SetWorkingDir(Folder().c_str());
  for (const auto &entry : std::filesystem::directory_iterator(Folder(), error))
    std::filesystem::remove_all(entry.path(), error);
}

using fuzz::WriteInput;

// The session of the headless driver: its components stay for the process, the target is set afresh for
// each input so that no state of one input reaches the next.
class Session {
public:
  Session() {
    controlPoints_ = new CTRLPT_ControlPointList;
    symbols_ = new SymbolTable;
    context_ = new Context(symbols_, controlPoints_);
    SetTheContext(context_);
    // The component libraries are loaded before the first input (and stay), so that their code counts.
    for (const char *name : {"objread", "recread"})
      FreeComponent(LoadComponent(nullptr, name));
    for (const char *name : {"corla", "fakecpu"})
      FreeComponent(LoadComponent("cpu", name));
    NewTarget();
  }
  Context *context() { return context_; }
  SymbolTable *symbols() { return symbols_; }
  Target *NewTarget(const char *cpu = nullptr) {
    if (!SetTarget(context_, "faketarget", 1))
      std::abort();
    Target *target = GetTheTarget();
    if (cpu)
      target->SetCpu(cpu);
    return target;
  }

private:
  CTRLPT_ControlPointList *controlPoints_;
  SymbolTable *symbols_;
  Context *context_;
};

} // namespace dbgfuzz
