// What the plug-in tests stand on: the application folder (the headless driver and the fake target beside
// the three plug-in libraries, as a target finds them) and a session with the fake target in it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "debugger/base/context.h"
#include "debugger/base/cpu.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"
#include "platform/testsupport/testsupport.h"

inline const std::string &PluginAppDir() {
  static testsupport::TempDir dir{"cpuplugins"};
  static const std::string path = [] {
    for (const char *name : {"dbgrun", "faketarget.tgt"})
      std::filesystem::copy(std::string(DEBUGGER_TEST_BIN) + "/" + name, dir / name);
    for (const char *name : {"corla.cpu", "pindar.cpu", "sabik.cpu"})
      std::filesystem::copy(std::string(TOOLSET_BIN_DIR) + "/" + name, dir / name);
    return dir.path();
  }();
  return path;
}

class PluginSession : public ::testing::Test {
protected:
  void SetUp() override {
    WN_SetHeadless(1);
    SetApplicationDir(PluginAppDir().c_str());
    context = new Context(&table, nullptr);
    SetTheContext(context);
    Component *component = LoadComponent("tgt", "faketarget");
    ASSERT_NE(component, nullptr);
    context->Include(component);
    target = GetTheTarget();
    table.target = target;
    SYM_InstallHooks();
    display = RegisterDisplayString(Show, &output);
  }
  void TearDown() override {
    RemoveDisplayString(display);
    table.modules = nullptr; // the tests' own records
    table.ModulesChanged();
    table.Clear();
    delete context;
    SetTheContext(nullptr);
    WN_SetHeadless(-1);
  }
  CPU *Use(const char *name) {
    EXPECT_EQ(target->Execute((std::string("FTCPU ") + name).c_str()), 1);
    return target->GetCpu();
  }
  void Command(const std::string &line) { ASSERT_EQ(target->Execute(line.c_str()), 1) << line; }
  std::string Dasm(CPU *cpu, uint32_t &address, int format = 0) {
    char text[128];
    EXPECT_EQ(cpu->Disassemble(&address, text, format, nullptr), 1);
    return text;
  }
  static void Show(void *user, const char *text, int) { *static_cast<std::string *>(user) += text; }

  SymbolTable table;
  Context *context = nullptr;
  Target *target = nullptr;
  std::string output;
  int display = 0;
};
