#include "fakeserver.h"

#include <cstdio>

using namespace server;

namespace fake {

namespace {

FakeServer *gFake = nullptr;

// Every function: its name in the log and the scripted result.
#define FAKE_GENERIC(name, params)                                                                           \
  template <class F> struct Generic_##name;                                                                  \
  template <class... A> struct Generic_##name<int16_t(A...)> {                                               \
    static int16_t Call(A...) { return gFake->Call(#name, #name); }                                          \
  };
SERVER_OPERATIONS(FAKE_GENERIC)
FAKE_GENERIC(DisableDialogs, (uint32_t, uint32_t, uint8_t))
#undef FAKE_GENERIC

std::string Format(const char *format, unsigned a, unsigned b = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

int16_t QueryServerFake(uint32_t *, uint16_t *, uint16_t *version) {
  *version = gFake->version;
  return gFake->Call("QueryServer", "QueryServer");
}
int16_t ServerConnectFake(uint32_t, const char *, uint16_t flags, uint8_t *client) {
  *client = 3;
  return gFake->Call(Format("ServerConnect %u", flags), "ServerConnect");
}
int16_t GetStationIDFake(uint8_t *id, uint8_t) {
  std::memcpy(id, gFake->stationId, STATIONID_SIZE);
  return gFake->Call("GetStationID", "GetStationID");
}
int16_t ProgramFake(uint16_t length, uint32_t address, const uint8_t *, uint8_t) {
  return gFake->Call(Format("ProgramStationEEPROM %u 0x%X", length, address), "ProgramStationEEPROM");
}
int16_t SetBaudRateFake(uint32_t rate, uint8_t) {
  return gFake->Call(Format("SetBaudRate %u", rate), "SetBaudRate");
}
int16_t GetAsyncFake(uint8_t *event, uint8_t) {
  int16_t r = gFake->Call("GetAsync", "GetAsync");
  if ((r == SERVER_ASYNC || r == SERVER_QEMPTY) && !gFake->events.empty()) {
    std::memcpy(event, gFake->events.front().data(), EVENT_SIZE);
    gFake->events.pop_front();
  }
  return r;
}
int16_t GetCommPortFake(char *buffer, uint8_t length, uint8_t) {
  std::snprintf(buffer, length, "%s", "COM1");
  return gFake->Call("GetCommPort", "GetCommPort");
}
int16_t SetMCUInformationFake(const uint8_t *info, uint8_t, uint8_t, uint8_t) {
  gFake->lastMcuInfo.assign(info, info + MCUINFO_SIZE);
  return gFake->Call("SetMCUInformation", "SetMCUInformation");
}
int16_t GetCPURegistersFake(uint32_t mask, uint32_t *values, uint8_t) {
  values[0] = gFake->registerValue;
  return gFake->Call(Format("GetCPURegisters %u", mask), "GetCPURegisters");
}
int16_t SetCPURegistersFake(uint32_t mask, const uint32_t *values, uint8_t) {
  if (gFake->registerEchoes)
    gFake->registerValue = values[0];
  return gFake->Call(Format("SetCPURegisters %u", mask), "SetCPURegisters");
}
int16_t GetTargetMemoryFake(uint8_t, uint8_t, uint8_t, uint32_t address, uint16_t countMinus1,
                            uint8_t *buffer, uint32_t *, uint8_t) {
  for (unsigned i = 0; i <= countMinus1; ++i)
    buffer[i] = static_cast<uint8_t>(address + i);
  return gFake->Call(Format("GetTargetMemory 0x%X %u", address, countMinus1), "GetTargetMemory");
}

int16_t SetTargetMemoryFake(uint8_t mode, uint8_t, uint8_t, uint32_t address, uint16_t countMinus1,
                            const uint8_t *, uint16_t, uint32_t *, uint8_t) {
  char text[64];
  std::snprintf(text, sizeof text, "SetTargetMemory 0x%X 0x%X %u", mode, address, countMinus1);
  return gFake->Call(text, "SetTargetMemory");
}

struct Override {
  const char *name;
  void *address;
};
const Override kOverrides[] = {
    {"QueryServer", reinterpret_cast<void *>(&QueryServerFake)},
    {"ServerConnect", reinterpret_cast<void *>(&ServerConnectFake)},
    {"GetStationID", reinterpret_cast<void *>(&GetStationIDFake)},
    {"ProgramStationEEPROM", reinterpret_cast<void *>(&ProgramFake)},
    {"SetBaudRate", reinterpret_cast<void *>(&SetBaudRateFake)},
    {"GetAsync", reinterpret_cast<void *>(&GetAsyncFake)},
    {"GetCommPort", reinterpret_cast<void *>(&GetCommPortFake)},
    {"SetMCUInformation", reinterpret_cast<void *>(&SetMCUInformationFake)},
    {"GetCPURegisters", reinterpret_cast<void *>(&GetCPURegistersFake)},
    {"SetCPURegisters", reinterpret_cast<void *>(&SetCPURegistersFake)},
    {"GetTargetMemory", reinterpret_cast<void *>(&GetTargetMemoryFake)},
    {"SetTargetMemory", reinterpret_cast<void *>(&SetTargetMemoryFake)},
};

#define FAKE_ENTRY(name, params) {#name, reinterpret_cast<void *>(&Generic_##name<int16_t params>::Call)},
const Override kGenerics[] = {SERVER_OPERATIONS(FAKE_ENTRY)
                                  FAKE_ENTRY(DisableDialogs, (uint32_t, uint32_t, uint8_t))};
#undef FAKE_ENTRY

} // namespace

FakeServer::FakeServer() {
  gFake = this;
  kobrin::SetServerLibraryLoader(this);
}

FakeServer::~FakeServer() {
  kobrin::SetServerLibraryLoader(nullptr);
  if (gFake == this)
    gFake = nullptr;
}

void *FakeServer::Find(const char *name) {
  log.push_back(std::string("find ") + name);
  if (absent.count(name))
    return nullptr;
  if (auto it = overrides.find(name); it != overrides.end())
    return it->second;
  for (const Override &o : kOverrides)
    if (std::strcmp(o.name, name) == 0)
      return o.address;
  for (const Override &o : kGenerics)
    if (std::strcmp(o.name, name) == 0)
      return o.address;
  return nullptr;
}

FakeServer *Current() { return gFake; }

} // namespace fake
