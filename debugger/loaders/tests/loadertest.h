// The session of the loader tests: a private program folder holding the fake target, the fake cpu under
// the names of the real plug-ins, and the two loader libraries; a symbol table and a context around them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/base/context.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"
#include "debugger/loaders/tests/elfbuilder.h"
#include "platform/testsupport/testsupport.h"

namespace loadertest {

class Spy : public Component {
public:
  Spy() : Component("Spy") {}
  void Update(int event, Argument *) override { events.push_back(event); }
  std::vector<int> events;
};

using Lines = std::vector<std::string>;

class LoaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    WN_SetHeadless(1);
    WN_ClearErrorShown();
    std::string from = DEBUGGER_TEST_BIN;
    for (const char *name : {"faketarget.tgt", "objread.so", "recread.so"})
      std::filesystem::copy(from + "/" + name, bin / name);
    for (const char *cpu : {"corla", "pindar", "sabik", "vestra", "okumo"})
      std::filesystem::copy(from + "/fakecpu.cpu", bin / (std::string(cpu) + ".cpu"));
    SetApplicationDir(bin.path().c_str());
    table = new SymbolTable;
    context = new Context(table, nullptr);
    SetTheContext(context);
    Component *component = LoadComponent("tgt", "faketarget");
    ASSERT_NE(component, nullptr);
    context->Include(component);
    target = GetTheTarget();
    spy = new Spy;
    context->Include(spy);
    Log();
  }
  void TearDown() override {
    delete table;
    delete context;
    SetTheContext(nullptr);
    WN_SetHeadless(-1);
  }

  // The target's calls since the last look, but for the question of its highest address, which the record
  // loader asks before every load.
  Lines Log() {
    testing::internal::CaptureStdout();
    target->Execute("FTLOG");
    std::istringstream text(testing::internal::GetCapturedStdout());
    Lines lines;
    for (std::string line; std::getline(text, line);)
      if (line != "GetTargetInfo 0")
        lines.push_back(line);
    return lines;
  }
  // Loads with the flags; the boxes and texts shown meanwhile go to `shown`.
  int Load(const std::string &path, int flags = 3) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    spy->events.clear();
    int result = table->Load(target, path.c_str(), flags);
    printed = testing::internal::GetCapturedStdout();
    shown = testing::internal::GetCapturedStderr();
    return result;
  }
  std::string File(const std::string &name, const std::string &content) {
    testsupport::WriteFile(dir / name, content);
    return dir / name;
  }
  std::string Write(const std::string &name, const elfbuilder::ElfBuilder &elf) {
    return File(name, elf.Build());
  }
  std::vector<uint8_t> Memory(uint32_t address, uint32_t length) {
    std::vector<uint8_t> bytes(length);
    testing::internal::CaptureStdout();
    target->ReadBlock(address, 0, bytes.data(), length, 0);
    testing::internal::GetCapturedStdout();
    Log();
    return bytes;
  }
  static size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++n;
    return n;
  }

  testsupport::TempDir bin{"ldbin"};
  testsupport::TempDir dir{"lddata"};
  SymbolTable *table = nullptr;
  Context *context = nullptr;
  Target *target = nullptr;
  Spy *spy = nullptr;
  std::string printed, shown;
};

// The whole road as the main program takes it with -C: the headless driver, the fake target, the two
// loaders and the fake cpu as the Corla's plug-in in a program folder of their own, playing a command file
// of the work folder.
class DriverRoad {
public:
  DriverRoad() {
    std::string from = DEBUGGER_TEST_BIN;
    for (const char *name : {"dbgrun", "faketarget.tgt", "objread.so", "recread.so"})
      std::filesystem::copy(from + "/" + name, bin / name);
    std::filesystem::copy(from + "/fakecpu.cpu", bin / "corla.cpu");
  }
  testsupport::RunResult Play(const std::string &name, const std::string &commands) {
    testsupport::WriteFile(work / name, commands);
    testsupport::RunOptions options;
    options.cwd = work.path();
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    return testsupport::RunProgram(bin / "dbgrun", {"-C", name}, options);
  }

  testsupport::TempDir bin{"ldroad"}, work{"ldwork"};
};

} // namespace loadertest
