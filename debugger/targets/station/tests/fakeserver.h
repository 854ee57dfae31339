// A scripted client library for the station target's tests: every server function answers from a script
// of results per function (then a default), records its calls in a log, and some fill their outputs
// (identification, version, events, port name). Exports can be left out and the version chosen.
#pragma once

#include "debugger/targets/station/servercalls.h"
#include "server/serverdefs.h"

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fake {

struct FakeServer : kobrin::ServerLibraryLoader {
  bool loads = true;
  uint16_t version = 0x311;
  std::set<std::string> absent;
  std::map<std::string, std::deque<int16_t>> script;
  std::map<std::string, int16_t> defaults;
  std::vector<std::string> log;
  uint8_t stationId[server::STATIONID_SIZE] = {};
  std::deque<std::vector<uint8_t>> events;
  std::vector<uint8_t> lastMcuInfo;
  uint32_t registerValue = 0;
  bool registerEchoes = true;
  // Exports a test puts in place of the generic ones (by name).
  std::map<std::string, void *> overrides;

  FakeServer();
  ~FakeServer() override;

  int16_t Next(const std::string &name) {
    auto it = script.find(name);
    if (it != script.end() && !it->second.empty()) {
      int16_t r = it->second.front();
      it->second.pop_front();
      return r;
    }
    auto d = defaults.find(name);
    if (d != defaults.end())
      return d->second;
    if (name == "ServerConnect" || name == "GetCommPort" || name == "ServerDisconnect")
      return server::SERVER_READY;
    if (name == "GetAsync")
      return server::SERVER_NOASYNC;
    return server::SERVER_COMPLETE;
  }
  int16_t Call(const std::string &entry, const std::string &name) {
    log.push_back(entry);
    return Next(name);
  }
  // The log entries that begin with this name.
  std::vector<std::string> Calls(const std::string &name) const {
    std::vector<std::string> out;
    for (const auto &e : log)
      if (e.compare(0, name.size(), name) == 0 && (e.size() == name.size() || e[name.size()] == ' '))
        out.push_back(e);
    return out;
  }
  // Names only.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto &e : log)
      out.push_back(e.substr(0, e.find(' ')));
    return out;
  }

  bool Load(int *code, std::string *text) override {
    if (!loads) {
      *code = 2;
      *text = "scripted failure";
    }
    return loads;
  }
  void *Find(const char *name) override;
  void Unload() override {}
  const char *LibraryName() override { return "ostrin32.so"; }
};

FakeServer *Current();

} // namespace fake
