// The debugger's small file readers: the input's first byte chooses the reader, the rest is the file.
// Register description files, environment files, profiles (project.ini), memory map and personality files,
// the launcher's launcher.cfg, FLASH parameter files (.fpp) and the setup value store tarsk.cfg.
//
// With FUZZ_SEEDS set to a folder, the program writes one seed for each reader there instead, and ends.
#include "debug_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "debugger/base/environment.h"
#include "debugger/base/regfile.h"
#include "debugger/targets/common/memmap.h"
#include "debugger/targets/station/flash.h"
#include "debugger/targets/station/tarskcfg.h"
#include "debugger/targets/station/tests/fppfiles.h"
#include "platform/profile.h"
#include "server/cfgreader.h"
#include "server/launcher.h"

namespace {

class QuietPolicy : public MemMapPolicy {
public:
  int SetMemoryMap(const MemoryBlockList &) override { return 1; }
  bool CheckMemFile() const override { return true; }
  void FindPersonalityFile(std::string &, uint16_t) override {}
  void Message(const std::string &, const char *) override {}
};

enum Reader {
  REGISTERS,
  ENVIRONMENT,
  PROFILE,
  MEMORY_MAP,
  PERSONALITY,
  LAUNCHER,
  FLASH,
  SETUP_STORE,
  READERS
};

void WriteSeed(const std::string &folder, Reader reader, const std::string &content) {
  std::ofstream(folder + "/seed" + std::to_string(reader), std::ios::binary)
      << static_cast<char>(reader) << content;
}

void WriteSeeds(const std::string &folder) {
  WriteSeed(folder, REGISTERS,
            "MCU TEST 0 0x0 0x100\nMODULE PORTS\n  PORTA 0 16\n  PORTB 2 8\n"
            "  MEMMAP RAM BASE 0x1000 SIZE 0x100 ENABLED PORTA & 1\n"
            "    SPECIFIER \"mode\" PORTA >> 1 : [0 : \"single\"] [1 : \"expanded\"]\n");
  WriteSeed(folder, ENVIRONMENT, "GENPATH=a;b\nCOMDEV=127.0.0.1:6102\\\n  more\nAUTOTEST=ON\n");
  WriteSeed(folder, PROFILE,
            "[TELLMON]\nMapFileName=\"x.mem\"\nBAUDRATE=0x2580\r\n[DEFAULTS]\nWindow0=source 0 0 50 50\n");
  WriteSeed(folder, MEMORY_MAP,
            EncodeMemFile({{"Internal RAM", "RAM", 0x100, 0x1FF, 1}, {"", "EEPROM", 0xD00, 0xFFF, 11}}));
  WriteSeed(folder, PERSONALITY,
            "V Part 77KXTEST\nI 3C4\nC 0000 FFFF\nA 0100 01FF Internal RAM\nB E000 FFFF ROM\nN 0D00 0FFF\n");
  WriteSeed(
      folder, LAUNCHER,
      "[PROTOCOLS]\n0=hallet\n2=hallet\n[PORTS]\nLAUNCHERLISTENINGPORT=4000\nLAUHCHERHANDSHAKINGPORT=4001\n"
      "MODULEMINPORT=5000\nALLOWEDPEERS=127.0.0.1, 10.0.0.1\n[TARGET]\nLAUNCHERAUTORUNPORT=4002\n"
      "LAUNCHERIP=127.0.0.1\n");
  WriteSeed(folder, FLASH, fppfiles::FileText(2, 100));
  kobrin::NamedBlobStore store;
  store.Open((folder + "/tarsk.cfg").c_str());
  store.Put("SIGNALS", 4, "\1\2\3\4");
  store.Put("TRIGGERS", 6, "abcdef");
  store.WriteAndClose();
  std::ifstream in(folder + "/tarsk.cfg", std::ios::binary);
  WriteSeed(folder, SETUP_STORE, std::string(std::istreambuf_iterator<char>(in), {}));
  std::remove((folder + "/tarsk.cfg").c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (const char *folder = std::getenv("FUZZ_SEEDS")) {
    WriteSeeds(folder);
    std::exit(0);
  }
  dbgfuzz::Start();
  PE_Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  dbgfuzz::Tidy();
  const uint8_t *file = data + 1;
  size_t length = size - 1;
  switch (data[0] % READERS) {
  case REGISTERS:
    dbgfuzz::WriteInput("in.reg", file, length);
    IO_InitRegFile("in.reg");
    break;
  case ENVIRONMENT: {
    dbgfuzz::WriteInput("default.env", file, length);
    PE_LoadEnvironmentFromFile("default.env", "Fuzz");
    std::string value;
    for (const char *key : {"GENPATH", "COMDEV", "AUTOTEST", "A"})
      PE_GetString(key, value);
    PE_WhichByKey("AUTOTEST", "OFF|ON", 0);
    PE_ChangeEnvironment("Fuzz", nullptr);
    break;
  }
  case PROFILE: {
    dbgfuzz::WriteInput("project.ini", file, length);
    for (const std::string &section : PRF_GetSections("project.ini"))
      for (const std::string &key : PRF_GetKeys("project.ini", section.c_str()))
        PRF_GetInt("project.ini", section.c_str(), key.c_str(), 0);
    PRF_GetString("project.ini", "TELLMON", "MapFileName", "");
    break;
  }
  case MEMORY_MAP: {
    dbgfuzz::WriteInput("in.mem", file, length);
    QuietPolicy policy;
    MemMapManager manager(&policy);
    MemoryBlockList blocks;
    manager.LoadFromFile("in.mem", blocks, 0);
    break;
  }
  case PERSONALITY:
    ReadPersonalityText(std::string(reinterpret_cast<const char *>(file), length));
    break;
  case LAUNCHER: {
    dbgfuzz::WriteInput("launcher.cfg", file, length);
    server::LauncherConfig config;
    std::string message;
    server::ReadLauncherConfig(".", &config, &message);
    server::CfgReadValue("TARGET", "LAUNCHERIP", "127.0.0.1", "launcher.cfg");
    server::CfgPortValue(server::CfgReadValue("PORTS", "LAUNCHERLISTENINGPORT", "4000", "launcher.cfg"));
    server::CfgUnreadKeys("launcher.cfg", server::ProxyCfgKeys());
    break;
  }
  case FLASH:
    dbgfuzz::WriteInput("in.fpp", file, length);
    kobrin::Flash().Reset();
    kobrin::Flash().LoadParameterFile("in.fpp");
    break;
  case SETUP_STORE: {
    dbgfuzz::WriteInput("tarsk.cfg", file, length);
    kobrin::NamedBlobStore store;
    store.Open("tarsk.cfg");
    uint8_t buffer[64];
    store.Get("SIGNALS", sizeof buffer, buffer);
    break;
  }
  }
  return 0;
}
