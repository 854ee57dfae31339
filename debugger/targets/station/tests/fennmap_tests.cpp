// The FENNICKC emulation map: the entries a block becomes, the order of blocks after MAP, MAPD, MAPE and
// MAPC, the commands' checks and messages, and the validation by the memory-map library.
#include "setupfake.h"

#include "debugger/targets/station/commands.h"
#include "debugger/targets/station/fennmap.h"
#include "debugger/targets/station/mcunames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

using testing::ElementsAre;
using testing::HasSubstr;

namespace stationtest {
namespace {

using kobrin::MapEntry;

struct Entry {
  uint8_t ual, code;
  uint32_t start;
  uint8_t length, state, cs[3], flags;
};

Entry Read(const uint8_t *map, int i) {
  const uint8_t *e = MapEntry(map, i);
  return {e[0], e[1], server::GetLE32(e + 2), e[6], e[7], {e[8], e[9], e[10]}, e[11]};
}

int Used(const uint8_t *map) {
  int n = 0;
  for (int i = 0; i < kobrin::kMapEntryCount; ++i)
    n += kobrin::MapEntryInUse(map, i) ? 1 : 0;
  return n;
}

kobrin::MapBlock Block(uint32_t address, uint32_t kb, int port) {
  kobrin::MapBlock b;
  b.address = address;
  b.sizeBytes = kb * 1024;
  b.ual = 16;
  b.port = port;
  b.chipSelectCode = port == 16 ? 3 : 0;
  return b;
}

TEST(EmulationMap, ABlockIsCutIntoBankSizedPieces) {
  // 64 KB with banks of 16 KB (256 KB of emulation memory): four entries of four units on a 16-bit port.
  uint8_t map[server::PRUMEMORYMAP_SIZE] = {};
  EXPECT_EQ(kobrin::AddMapBlock(map, Block(0x10000, 64, 16), 0x4000), 4);
  for (int i = 0; i < 4; ++i) {
    Entry e = Read(map, i);
    EXPECT_EQ(e.start, 0x10000u + 0x4000u * static_cast<uint32_t>(i));
    EXPECT_EQ(e.length, 4);
    EXPECT_EQ(e.state, i == 0 ? 1 : 0);
    EXPECT_EQ(e.flags, 0x4C);
    EXPECT_EQ(e.ual, 1); // UAL 16
  }
  EXPECT_EQ(Used(map), 4);
  // On an 8-bit port every piece is followed by its copy with bit 3 clear; the first copy keeps bit 0.
  uint8_t map8[server::PRUMEMORYMAP_SIZE] = {};
  EXPECT_EQ(kobrin::AddMapBlock(map8, Block(0x10000, 64, 8), 0x4000), 8);
  EXPECT_EQ(Read(map8, 0).flags, 0x48);
  EXPECT_EQ(Read(map8, 1).flags, 0x40);
  EXPECT_EQ(Read(map8, 1).state, 1);
  EXPECT_EQ(Read(map8, 1).start, 0x10000u);
  EXPECT_EQ(Read(map8, 2).start, 0x14000u);
  EXPECT_EQ(Read(map8, 2).state, 0);
}

TEST(EmulationMap, BlocksMoveByMappingDisablingAndEnabling) {
  uint8_t map[server::PRUMEMORYMAP_SIZE] = {};
  kobrin::AddMapBlock(map, Block(0x10000, 32, 16), 0x4000); // X: two entries
  kobrin::AddMapBlock(map, Block(0x40000, 16, 16), 0x4000); // Y: one entry, in front of X
  EXPECT_EQ(Read(map, 0).start, 0x40000u);
  EXPECT_EQ(Read(map, 1).start, 0x10000u);
  EXPECT_EQ(Read(map, 2).start, 0x14000u);
  kobrin::AddMapBlock(map, Block(0x80000, 16, 16), 0x4000); // Z
  // MAPD X: behind every other entry, disabled.
  ASSERT_TRUE(kobrin::ApplyToMapBlock(map, kobrin::MAP_DISABLE, 0x10000));
  EXPECT_EQ(Read(map, 0).start, 0x80000u);
  EXPECT_EQ(Read(map, 1).start, 0x40000u);
  EXPECT_EQ(Read(map, 2).start, 0x10000u);
  EXPECT_EQ(Read(map, 2).state, 0x03);
  EXPECT_EQ(Read(map, 2).flags, 0x0C);
  EXPECT_EQ(Read(map, 3).state, 0x02);
  // A new block goes in front of the disabled ones too.
  kobrin::AddMapBlock(map, Block(0xC0000, 16, 16), 0x4000);
  EXPECT_EQ(Read(map, 0).start, 0xC0000u);
  EXPECT_EQ(Read(map, 3).start, 0x10000u);
  // MAPE X: back in front, active.
  ASSERT_TRUE(kobrin::ApplyToMapBlock(map, kobrin::MAP_ENABLE, 0x10000));
  EXPECT_EQ(Read(map, 0).start, 0x10000u);
  EXPECT_EQ(Read(map, 0).state, 0x01);
  EXPECT_EQ(Read(map, 0).flags, 0x4C);
  EXPECT_EQ(Read(map, 1).start, 0x14000u);
  EXPECT_EQ(Read(map, 2).start, 0xC0000u);
  EXPECT_EQ(Used(map), 5);
  // Only a block's first piece starts it.
  EXPECT_FALSE(kobrin::ApplyToMapBlock(map, kobrin::MAP_CLEAR, 0x14000));
}

TEST(EmulationMap, ClearingA16BitBlockLeavesTheNextBlockAlone) {
  // Three pieces on a 16-bit port, then another block: clearing the first removes three entries only.
  uint8_t map[server::PRUMEMORYMAP_SIZE] = {};
  kobrin::AddMapBlock(map, Block(0x40000, 16, 16), 0x4000);
  kobrin::AddMapBlock(map, Block(0x10000, 48, 16), 0x4000);
  ASSERT_EQ(Used(map), 4);
  ASSERT_TRUE(kobrin::ApplyToMapBlock(map, kobrin::MAP_CLEAR, 0x10000));
  EXPECT_EQ(Used(map), 1);
  EXPECT_EQ(Read(map, 0).start, 0x40000u);
  EXPECT_EQ(Read(map, 0).flags, 0x4C);
  // The same on an 8-bit port takes each piece with its copy.
  uint8_t map8[server::PRUMEMORYMAP_SIZE] = {};
  kobrin::AddMapBlock(map8, Block(0x40000, 16, 8), 0x4000);
  kobrin::AddMapBlock(map8, Block(0x10000, 48, 8), 0x4000);
  ASSERT_EQ(Used(map8), 8);
  ASSERT_TRUE(kobrin::ApplyToMapBlock(map8, kobrin::MAP_CLEAR, 0x10000));
  EXPECT_EQ(Used(map8), 2);
  EXPECT_EQ(Read(map8, 0).start, 0x40000u);
}

TEST(EmulationMap, TheWholeMap) {
  uint8_t map[server::PRUMEMORYMAP_SIZE] = {};
  kobrin::AddMapBlock(map, Block(0x10000, 16, 16), 0x4000);
  kobrin::AddMapBlock(map, Block(0x40000, 16, 16), 0x4000);
  kobrin::ApplyToWholeMap(map, kobrin::MAP_DISABLE);
  EXPECT_EQ(Read(map, 0).state, 0x03);
  EXPECT_EQ(Read(map, 1).state, 0x03);
  kobrin::ApplyToWholeMap(map, kobrin::MAP_ENABLE);
  EXPECT_EQ(Read(map, 0).flags, 0x4C);
  EXPECT_EQ(Read(map, 0).state, 0x01);
  // Entries that are not in use stay empty.
  EXPECT_EQ(Used(map), 2);
  kobrin::ApplyToWholeMap(map, kobrin::MAP_CLEAR);
  EXPECT_EQ(Used(map), 0);
}

class MapCommands : public SetupFixture {
protected:
  void SetUp() override {
    SetupFixture::SetUp();
    InstallLibraries({"VAVOVERI"});
    kobrin::Setups().SetupForMcu(0x3C4);
    testsupport::WriteFile(dir_.path() + "/RAVUZUDE.INI", "[FENNEMCU]\nPath=" + dir_.path() + "/mcu.ini\n");
    testsupport::WriteFile(dir_.path() + "/mcu.ini",
                           "[processors]\n0x03C4=MCTEST3C4\n[MCTEST3C4]\nSTROBES=CSBOOT,CS0/CSPA1,CS1\n");
    kobrin::McuName(0x3C4);
    kobrin::Server().SetShowProtocol(false);
    fake.log.clear();
    rec.output.clear();
  }
  int Run(const char *line) { return kobrin::ExecuteStationCommand(nullptr, line); }
  uint8_t *Map() { return records.maps[0]; }
};

TEST_F(MapCommands, MapSendsTheValidatedBlock) {
  EXPECT_EQ(Run("MAP 0x8000 SZ=64 UAL=16 PORT=16 UCS=CS0 & LCS=CS1 WP FC0=H FC2=X"), 1);
  EXPECT_THAT(ServerCalls(), ElementsAre("GetPRUMemoryMap 1", "GetPRUMemorySize", "SetPRUMemoryMap 1"));
  EXPECT_EQ(rec.Text(), "");
  Entry e = Read(Map(), 0);
  // Function codes: FC0=H is 2 << 5, FC2=X is 1 << 7.
  EXPECT_EQ(e.code, 0xC0 | 5);
  EXPECT_EQ(e.state, 0xC1);
  EXPECT_EQ(e.cs[0], 2);
  EXPECT_EQ(e.cs[1], 3);
  EXPECT_EQ(e.cs[2], 14);
  EXPECT_EQ(e.flags, 0x4D);
  EXPECT_EQ(Used(Map()), 4);
  EXPECT_THAT(LibraryCalls(),
              ElementsAre("VAVOVERI MemoryMapValidate mcu=0x3C4 mode=0x0 auto=0 entries=4 size=0x40000"));
  // The chip-select forms on an 8-bit port, and a name typed as its alternative.
  EXPECT_EQ(Run("MAP 0x40000 SZ=8 UAL=23 CS=cspa1"), 1);
  e = Read(Map(), 0);
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(e.cs[0], 2);
  EXPECT_EQ(e.cs[2], 2);
  EXPECT_EQ(e.ual, 128);
  EXPECT_EQ(Run("MAP 0x50000 SZ=4 UAL=15 UWCS=CSBOOT & LWCS=CS0 & RCS=CS1 WPV"), 1);
  e = Read(Map(), 0);
  EXPECT_EQ(e.code, 2);
  EXPECT_EQ(e.ual, 0);
  EXPECT_EQ(e.flags, 0x4B);
  EXPECT_EQ(e.cs[0], 1);
  EXPECT_EQ(e.cs[1], 2);
  EXPECT_EQ(e.cs[2], 3);
  EXPECT_EQ(Run("MAP 0x60000 SZ=4 UAL=15 PORT=16 MCUROM"), 1);
  EXPECT_EQ(Read(Map(), 0).code, 12);
}

TEST_F(MapCommands, MapRefusesBadArgumentsAndSendsNothing) {
  struct Case {
    const char *line;
    const char *message;
  };
  const Case cases[] = {
      {"MAP 0x8000 SZ=3 UAL=16", "the block size must be a multiple of 2 (2K)\n"},
      {"MAP 0x8000 SZ=0 UAL=16", "the block size must be a multiple of 2 (2K)\n"},
      {"MAP 0x8000 SZ=4 UAL=24", "the UAL must be >= 15 and <= 23\n"},
      {"MAP 0x8000 SZ=4 UAL=14", "the UAL must be >= 15 and <= 23\n"},
      {"MAP 0x8000 SZ=4 UAL=16 CS=CS0 UCS=CS0 & LCS=CS1", "illegal combination of options\n"},
      {"MAP 0x8000 SZ=4 UAL=16 WP WPV", "illegal combination of options\n"},
      {"MAP 0x8000 SZ=4 UAL=16 PORT=8 PORT=16", "illegal combination of options\n"},
      {"MAP 0x8000 UAL=16", "SZ expected\n"},
      {"MAP 0x8000 SZ 4 UAL=16", "'=' after SZ expected\n"},
      {"MAP 0x8000 SZ=4 UAL=", "number after 'UAL =' expected\n"},
      {"MAP 0x8000 SZ=4 UAL=16 PORT=12", "the port size must be 8 or 16\n"},
      {"MAP 0x8000 SZ=4 UAL=16 WCS=CS0 RCS=CS1", "'&' after WCS assignment expected\n"},
      {"MAP 0x8000 SZ=4 UAL=16 UWCS=CS0 & LWCS=CS1 RCS=CS0", "'&' after LWCS assignment expected\n"},
      {"MAP 0x8000 SZ=4 UAL=16 UCS=CS0 & RCS=CS1", "LCS expected\n"},
      {"MAP 0x8000 SZ=4 UAL=16 CS CS0", "'=' after CS expected\n"},
      {"MAP 0x8000 SZ=4 UAL=16 CS=NOSUCH",
       "Error: chip select NOSUCH unknown: not in the STROBES of the MCU in the MCU definition list\n"},
      // These are reported through the reader, at the command window's caret.
      {"MAP 0x8000 SZ=4 UAL=16 FAST", ""},
      {"MAP 0x8000 SZ=4 UAL=16 FC1=Q", ""},
      {"MAP 0x8000 SZ=4 UAL=16 WP 7", ""},
  };
  for (const Case &c : cases) {
    rec.output.clear();
    fake.log.clear();
    EXPECT_EQ(Run(c.line), 0) << c.line;
    EXPECT_THAT(rec.Text(), HasSubstr(c.message)) << c.line;
    if (!*c.message) {
      EXPECT_EQ(rec.Text(), "") << c.line;
    }
    EXPECT_TRUE(ServerCalls().empty()) << c.line;
  }
  EXPECT_TRUE(LibraryCalls().empty());
}

TEST_F(MapCommands, ARefusedMapIsNamedAndNotSent) {
  setenv("FAKESETUP_MemoryMapValidate", "6", 1);
  EXPECT_EQ(Run("MAP 0x8000 SZ=4 UAL=16"), 0);
  EXPECT_EQ(rec.Text(), "OVERLAPPING BLOCKS\n");
  setenv("FAKESETUP_MemoryMapValidate", "3", 1);
  rec.output.clear();
  EXPECT_EQ(Run("MAP 0x8000 SZ=4 UAL=16"), 0);
  EXPECT_EQ(rec.Text(), "memory map error 3\n");
  unsetenv("FAKESETUP_MemoryMapValidate");
  EXPECT_THAT(ServerCalls(),
              ElementsAre("GetPRUMemoryMap 1", "GetPRUMemorySize", "GetPRUMemoryMap 1", "GetPRUMemorySize"));
  // A station that gives no emulation memory size gets nothing.
  records.pruSize = 0;
  rec.output.clear();
  EXPECT_EQ(Run("MAP 0x8000 SZ=4 UAL=16"), 0);
  EXPECT_EQ(rec.Text(), "the station's emulation memory size is not known\n");
}

TEST_F(MapCommands, WithoutTheLibraryTheMapCannotBeValidated) {
  kobrin::Setups().Reset();
  EXPECT_EQ(Run("MAP 0x8000 SZ=4 UAL=16"), 0);
  EXPECT_EQ(rec.Text(), "the memory map cannot be validated ('VAVOVERI.so' missing)\n");
  EXPECT_THAT(ServerCalls(), ElementsAre("GetPRUMemoryMap 1", "GetPRUMemorySize"));
}

TEST_F(MapCommands, ClearAutoChipSelectsAndBlockLists) {
  Run("MAP 0x10000 SZ=32 UAL=16 PORT=16");
  Run("MAP 0x40000 SZ=16 UAL=16 PORT=16");
  fake.log.clear();
  // AUTOCS changes the flag only.
  uint8_t before[server::PRUMEMORYMAP_SIZE];
  std::memcpy(before, Map(), sizeof before);
  EXPECT_EQ(Run("MAP AUTOCS=ON"), 1);
  EXPECT_EQ(Map()[0], 1);
  EXPECT_EQ(std::memcmp(before + 2, Map() + 2, sizeof before - 2), 0);
  EXPECT_EQ(Run("MAP AUTOCS OFF"), 1);
  EXPECT_EQ(Map()[0], 0);
  EXPECT_EQ(Run("MAP AUTOCS=MAYBE"), 0);
  EXPECT_THAT(ServerCalls(), ElementsAre("GetPRUMemoryMap 1", "SetPRUMemoryMap 1", "GetPRUMemoryMap 1",
                                         "SetPRUMemoryMap 1"));
  // MAPD, MAPE with addresses; an address that starts no block is named and the map still goes out.
  EXPECT_EQ(Run("MAPD 0x40000"), 1);
  EXPECT_EQ(Read(Map(), 2).start, 0x40000u);
  EXPECT_EQ(Read(Map(), 2).state, 0x03);
  rec.output.clear();
  fake.log.clear();
  std::memcpy(before, Map(), sizeof before);
  EXPECT_EQ(Run("MAPC 0x12345"), 1);
  EXPECT_EQ(rec.Text(), "Memory block not found (12345)\n");
  EXPECT_THAT(ServerCalls(), ElementsAre("GetPRUMemoryMap 1", "SetPRUMemoryMap 1"));
  EXPECT_EQ(std::memcmp(before, Map(), sizeof before), 0);
  EXPECT_EQ(Run("MAPE 0x40000 0x10000"), 1);
  EXPECT_EQ(Read(Map(), 0).start, 0x10000u);
  EXPECT_EQ(Read(Map(), 2).start, 0x40000u);
  EXPECT_EQ(Read(Map(), 2).flags, 0x4C);
  // MAPD * disables every entry; MAPC without arguments clears them; the flag stays.
  Map()[0] = 1;
  EXPECT_EQ(Run("MAPD *"), 1);
  EXPECT_EQ(Read(Map(), 0).state, 0x03);
  EXPECT_EQ(Run("MAPC"), 1);
  EXPECT_EQ(Used(Map()), 0);
  EXPECT_EQ(Map()[0], 1);
  Run("MAP 0x10000 SZ=32 UAL=16 PORT=16");
  EXPECT_EQ(Run("MAP CLEAR and the rest"), 1);
  EXPECT_EQ(Used(Map()), 0);
  // Usage, and a stray token after the list.
  rec.output.clear();
  EXPECT_EQ(Run("MAPE ?"), 1);
  EXPECT_EQ(rec.Text(), "MAPE (* | <address> { <address> }\n");
  EXPECT_EQ(Run("MAPC 0x1000 x"), 0);
}

TEST_F(MapCommands, TheMapCommandsBelongToTheFennickc) {
  kobrin::State().stationKind = kobrin::STATION_FENNICKA;
  EXPECT_EQ(Run("MAP CLEAR"), -1);
  kobrin::State().stationKind = kobrin::STATION_FENNICKC;
  EXPECT_EQ(Run("MAP ?"), 1);
  EXPECT_THAT(rec.Text(), HasSubstr("MAP <address> SZ=<size> UAL=<ual> [PORT=<port>]\n    [ CS=<cs>|"));
  EXPECT_THAT(rec.Text(), HasSubstr("MAP CLEAR\nMAP AUTOCS=[ON|OFF]\n"));
}

} // namespace
} // namespace stationtest
