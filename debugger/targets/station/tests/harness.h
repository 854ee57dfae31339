// The station target's test fixture: a temporary project folder as the working directory with its own
// settings folder, the environment built afresh, the command window's output and the message boxes
// recorded, a virtual clock for the layer's waits, and a scripted client library.
#pragma once

#include "fakeserver.h"

#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/environment.h"
#include "debugger/base/uiservice.h"
#include "debugger/targets/common/mculist.h"
#include "debugger/targets/station/servercalls.h"
#include "debugger/targets/station/stationstate.h"
#include "platform/testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace stationtest {

// printf into a string, for the log entries of the scripted functions.
inline std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char *format, ...) {
  char text[1200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// A register file by mask bit, as the station packs it: one value per set bit, lowest bit first.
inline void ReadMasked(const uint32_t *regs, uint32_t mask, uint32_t *values) {
  int k = 0;
  for (int bit = 0; bit < 32; ++bit)
    if (mask & (1u << bit))
      values[k++] = regs[bit];
}
inline void WriteMasked(uint32_t *regs, uint32_t mask, const uint32_t *values) {
  int k = 0;
  for (int bit = 0; bit < 32; ++bit)
    if (mask & (1u << bit))
      regs[bit] = values[k++];
}

struct Box {
  std::string title, text;
  unsigned flags;
};

struct Recorder {
  std::vector<std::pair<int, std::string>> output; // kind, text (one entry per DisplayString call)
  std::vector<Box> boxes;
  int retryAnswers = 0; // Retry/Abort questions answered Retry before the first Abort
  uint32_t clock = 1000;
  uint32_t waited = 0;

  std::string Text(int kind = -1) const {
    std::string all;
    for (const auto &[k, t] : output)
      if (kind < 0 || k == kind)
        all += t;
    return all;
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const auto &b : boxes)
      out.push_back(b.text);
    return out;
  }
};

Recorder *&TheRecorder();

class StationFixture : public testing::Test {
protected:
  void SetUp() override {
    char here[4096];
    cwd_ = getcwd(here, sizeof here) ? here : "/";
    setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    for (const char *key :
         {"COMDEV", "SERVERTYPE", "FORCESERVERTYPE", "MCUID", "MCUCLOCK", "SHOWPROT", "SETMCUINFO",
          "BAUDRATE", "EEPROM_START", "EEPROM_END", "VERIFY_WRITES", "IMODULE"})
      unsetenv(key);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    PE_Init();
    TheRecorder() = &rec;
    displayId_ = RegisterDisplayString(
        [](void *user, const char *text, int kind) {
          static_cast<Recorder *>(user)->output.emplace_back(kind, text);
        },
        &rec);
    WN_SetHeadless(0);
    WN_UiHooks hooks;
    hooks.messageBox = [](const char *text, const char *title, unsigned flags) {
      Recorder *r = TheRecorder();
      r->boxes.push_back({title, text, flags});
      if ((flags & MB_TYPEMASK) == MB_RETRYCANCEL) {
        if (r->retryAnswers > 0) {
          --r->retryAnswers;
          return static_cast<int>(IDRETRY);
        }
        return static_cast<int>(IDCANCEL);
      }
      return static_cast<int>(IDOK);
    };
    WN_InstallUiHooks(hooks);
    kobrin::LayerHooks().wait = [](uint32_t ms) {
      TheRecorder()->clock += ms;
      TheRecorder()->waited += ms;
    };
    kobrin::LayerHooks().now = [] { return TheRecorder()->clock; };
    kobrin::LayerHooks().askRetry = nullptr;
    kobrin::Server().ResetState();
    kobrin::ResetStationState();
    MCU_Reset();
  }
  void TearDown() override {
    kobrin::Server().UnbindServerLibrary();
    kobrin::LayerHooks() = kobrin::ServerLayerHooks();
    WN_InstallUiHooks(WN_UiHooks());
    WN_SetHeadless(-1);
    RemoveDisplayString(displayId_);
    TheRecorder() = nullptr;
    PE_Close();
    MCU_Reset();
    if (chdir(cwd_.c_str()) != 0)
      ADD_FAILURE() << "cannot return to " << cwd_;
  }
  // The layer bound to the scripted library.
  void Bind() {
    uint16_t version = 0;
    ASSERT_TRUE(kobrin::Server().BindServerLibrary(&version));
    fake.log.clear();
  }

  testsupport::TempDir dir_{"kobrin"};
  Recorder rec;
  fake::FakeServer fake;

private:
  std::string cwd_;
  int displayId_ = 0;
};

} // namespace stationtest
