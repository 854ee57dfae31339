// The setup tests' station: the scripted client library keeps the records the setup libraries and the map
// commands read and write (reset values, signals, the two PRU maps, the PRU breakpoints, the analyzer
// clock, triggers, sequence and search), logs each call with its values, and the program's folder holds
// the stand-in setup libraries (or not) while their calls are logged to a file.
#pragma once

#include "harness.h"

#include "debugger/base/context.h"
#include "debugger/targets/station/setuplibs.h"
#include "debugger/targets/station/stationdialogs.h"
#include "debugger/targets/station/tarskcfg.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace stationtest {

struct StationRecords {
  uint8_t resetValues[server::RESETVALUES_SIZE] = {};
  uint16_t signals = 0, csMask = 0;
  uint32_t xGate = 0;
  uint8_t maps[2][server::PRUMEMORYMAP_SIZE] = {};
  uint32_t pruSize = 0x40000;
  uint8_t breakpoints[server::PRUBREAKPOINTS_SIZE] = {};
  uint8_t clock = 0;
  uint16_t divider = 0;
  uint8_t triggers[server::BATRIGGERS_SIZE] = {};
  uint8_t sequence[server::BASEQUENCE_SIZE] = {};
  uint8_t search[server::ANALYZERSEARCH_SIZE] = {};
};

StationRecords *&Records();
// Puts the record-keeping exports into the scripted library.
void KeepRecords(fake::FakeServer &fake, StationRecords *records);

class SetupFixture : public StationFixture {
protected:
  void SetUp() override {
    StationFixture::SetUp();
    savedAppDir_ = GetApplicationDir();
    app_ = dir_.path() + "/app";
    std::filesystem::create_directory(app_);
    SetApplicationDir(app_.c_str());
    setenv("FAKESETUP_LOG", (dir_.path() + "/setup.log").c_str(), 1);
    for (const char *key : {"FAKESETUP_EDIT", "FAKESETUP_RESOLVE", "FAKESETUP_MemoryMapValidate",
                            "FAKESETUP_MemoryMapDialog", "FAKESETUP_BusAnalyzerDialog"})
      unsetenv(key);
    KeepRecords(fake, &records);
    Bind();
    kobrin::InstallSetupLibraries();
    // Every dialog answers Cancel unless a test says otherwise: no form is ever run here.
    kobrin::StationDialogHooks cancel;
    cancel.communication = [](auto &) { return 0; };
    cancel.targetSignals = [](auto &) { return 0; };
    cancel.error = [](auto &) { return 0; };
    cancel.selectMcu = [](auto &) { return 0; };
    cancel.mcuSpeed = [](auto &) { return 0; };
    cancel.memoryDefinition = [](auto &) { return 0; };
    cancel.configuration = [](auto &) { return 0; };
    kobrin::DialogHooks() = cancel;
    kobrin::SetupStore().Open("tarsk.cfg");
    kobrin::State().stationKind = kobrin::STATION_FENNICKC;
    kobrin::State().mcuId = 0x3C4;
  }
  void TearDown() override {
    kobrin::Setups().Reset();
    kobrin::SetupStore().WriteAndClose();
    kobrin::DialogHooks() = kobrin::StationDialogHooks();
    SetApplicationDir(savedAppDir_.c_str());
    unsetenv("FAKESETUP_LOG");
    Records() = nullptr;
    StationFixture::TearDown();
  }
  // Copies the stand-ins (of a folder below the built ones) into the program's folder.
  void InstallLibraries(const std::vector<std::string> &names, const std::string &variant = "") {
    for (const std::string &name : names)
      std::filesystem::copy_file(std::string(SETUPLIBS_DIR) + "/" + variant + "/" + name + ".so",
                                 app_ + "/" + name + ".so",
                                 std::filesystem::copy_options::overwrite_existing);
  }
  void InstallAllLibraries() {
    InstallLibraries({"DIDORUZU", "ZADIDOZE", "VAVOVERI", "DUVIZADI", "DERUDEZA", "FENNMBA58"});
  }
  // The stand-ins' calls, one line each.
  std::vector<std::string> LibraryCalls() const {
    std::vector<std::string> lines;
    std::string text = testsupport::ReadFile(dir_.path() + "/setup.log");
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }
  // The server calls of the scripted library, without the lookups and the state polls.
  std::vector<std::string> ServerCalls() const {
    std::vector<std::string> out;
    for (const std::string &e : fake.log)
      if (e.compare(0, 5, "find ") != 0 && e != "GetEmulatorState" && e != "QueryServer")
        out.push_back(e);
    return out;
  }
  std::string Boxes() const {
    std::string all;
    for (const std::string &t : rec.BoxTexts())
      all += t + "\n";
    return all;
  }

  StationRecords records;
  std::string app_;

private:
  std::string savedAppDir_;
};

} // namespace stationtest
