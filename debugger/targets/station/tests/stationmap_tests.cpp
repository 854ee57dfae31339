// The station's memory map: the map sent to a FENNICKA with SetMemoryType, the SOLVO's EEPROM range,
// LOADMAP, MEM and RTMEM, personality files (read, loaded into the station, searched, chosen and copied),
// the map at the connection, and the memory map dialog of the target menu.
#include "harness.h"

#include "debugger/targets/common/memmapdialog.h"
#include "debugger/targets/station/memory.h"
#include "debugger/targets/station/project.h"
#include "debugger/targets/station/station.h"
#include "debugger/targets/station/stationmap.h"
#include "platform/profile.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>

using namespace server;
using stationtest::StationFixture;

namespace {

using stationtest::Format;

// The scripted library with the map calls and their arguments in the log.
struct MapFake : fake::FakeServer {
  void *Find(const char *name) override;
};
MapFake *gMap = nullptr;

int16_t SetMemoryTypeFake(uint8_t type, uint32_t first, uint32_t length, uint8_t) {
  return gMap->Call(Format("SetMemoryType %u 0x%X 0x%X", type, first, length), "SetMemoryType");
}
int16_t RTMemoryWindowFake(uint8_t open, uint32_t *window, uint8_t) {
  return gMap->Call(Format("RTMemoryWindow %u 0x%X", open, *window), "RTMemoryWindow");
}
int16_t LoadPersonalityFileFake(const char *path, uint8_t) {
  return gMap->Call(Format("LoadPersonalityFile %s", path), "LoadPersonalityFile");
}

void *MapFake::Find(const char *name) {
  static const std::map<std::string, void *> kOwn = {
      {"SetMemoryType", reinterpret_cast<void *>(&SetMemoryTypeFake)},
      {"RTMemoryWindow", reinterpret_cast<void *>(&RTMemoryWindowFake)},
      {"LoadPersonalityFile", reinterpret_cast<void *>(&LoadPersonalityFileFake)},
  };
  auto it = kOwn.find(name);
  return it != kOwn.end() ? it->second : FakeServer::Find(name);
}

std::vector<std::string> gChoices;
std::vector<std::string> gDialogCalls;
std::string gPicked;

// The menu's dialog, scripted: what it was given and what it gives back.
int ScriptedDialog(MemMapManager &, MemMapDialogData &data) {
  gDialogCalls.push_back(Format("available %d first 0x%X on %d editable %d", data.dualPortAvailable,
                                data.dualPortFirst, data.dualPortOn, data.rules.editable ? 1 : 0));
  MemMapDialog dialog(&kobrin::StationMap(), data);
  if (data.mcuIdText == "0x3C4") {
    dialog.TypeField(MemMapDialog::FIELD_START, "e000");
    dialog.TypeField(MemMapDialog::FIELD_END, "ffff");
    dialog.FieldsLeft();
    dialog.SelectType(1);
    dialog.Add();
  }
  dialog.WindowAddressLeft("8000");
  dialog.ToggleEnable();
  if (!dialog.Ok())
    return 0;
  dialog.Result(data);
  return 1;
}

class StationMapTest : public StationFixture {
protected:
  void SetUp() override {
    StationFixture::SetUp();
    gMap = &map;
    kobrin::SetServerLibraryLoader(&map);
    SetApplicationDir(dir_.path().c_str());
    MemMapManager &m = kobrin::StationMap();
    m.blocks.clear();
    m.fileName = "no memory file opened";
    m.autoSelect = 1;
    m.mcuId = 0;
    m.fromPersonality = 1;
    m.top = 0;
    m.personality = PersonalityRecord();
    kobrin::MapHooks() = kobrin::StationMapHooks();
    kobrin::InstallMemoryMap();
    gChoices.clear();
    gDialogCalls.clear();
  }
  void TearDown() override {
    MEM_InstallDialog(nullptr);
    gMap = nullptr;
    StationFixture::TearDown();
    kobrin::SetServerLibraryLoader(nullptr);
  }
  // A connected station of the kind (modifier: 2 SOLVO, 16 FENNICKA, 64 FENEVALA) with MCU-Id 0x3C4.
  std::unique_ptr<kobrin::StationTarget> Connected(uint8_t modifier) {
    setenv("MCUID", "0x3C4", 1);
    PE_Init();
    map.stationId[0] = modifier;
    std::memcpy(map.stationId + 1, "0100", 4);
    PutLE16(map.stationId + 17, 0x3C4);
    auto target = std::make_unique<kobrin::StationTarget>();
    EXPECT_EQ(target->ConnectStation(), 1);
    unsetenv("MCUID");
    map.log.clear();
    rec.output.clear();
    rec.boxes.clear();
    return target;
  }
  std::string MapFile(const std::string &name, const MemoryBlockList &blocks) {
    std::string path = dir_ / name;
    testsupport::WriteFile(path, EncodeMemFile(blocks));
    return path;
  }
  static std::string Key(const char *key) {
    return PRF_GetString(GetLocalINIFile(), "Norvane Tarsk", key, "");
  }

  MapFake map;
};

TEST_F(StationMapTest, LoadMapSendsTheMapToAFennickAndMemShowsIt) {
  auto t = Connected(16);
  ASSERT_EQ(kobrin::State().stationKind, kobrin::STATION_FENNICKA);
  ASSERT_EQ(t->Execute("RTMEM 0x4000"), 1);
  map.log.clear();
  std::string two =
      MapFile("two.mem", {{"Flash", "ROM", 0xE000, 0xFFFF, 1}, {"Internal RAM", "RAM", 0x100, 0x1FF, 1}});
  ASSERT_EQ(t->Execute(("LOADMAP " + two).c_str()), 1) << rec.Text();
  EXPECT_EQ(map.Calls("SetMemoryType"),
            (std::vector<std::string>{"SetMemoryType 255 0xFFFF 0xFFFF", "SetMemoryType 5 0x0 0x100",
                                      "SetMemoryType 1 0x100 0x100", "SetMemoryType 5 0x200 0xDE00",
                                      "SetMemoryType 4 0xE000 0x2000"}));
  // The window is closed around the load and opened again.
  EXPECT_EQ(map.Calls("RTMemoryWindow"),
            (std::vector<std::string>{"RTMemoryWindow 0 0x4000", "RTMemoryWindow 1 0x4000"}));
  EXPECT_EQ(t->HighestAddress(), 0xFFFFu);
  EXPECT_EQ(Key("MapFileName"), two);
  EXPECT_EQ(Key("AutoSelectMapFile"), "0");
  EXPECT_EQ(Key("DualPortEnabled"), "1");
  EXPECT_EQ(Key("DualPortAddress"), "0x4000");

  rec.output.clear();
  ASSERT_EQ(t->Execute("MEM"), 1);
  EXPECT_EQ(rec.Text(), "Type    Addresses   Comment\n" + std::string(55, '-') +
                            "\n"
                            "RAM      100.. 1FF  Internal RAM\n"
                            "ROM     E000..FFFF  Flash\n"
                            "RT MEM  4000..43FF  (enabled)\n" +
                            std::string(55, '-') + "\n");
  EXPECT_EQ(t->Execute("MEM x"), 0);

  // RAM alone: the last gap reaches to the end of the 64 KiB space, by its length.
  map.log.clear();
  std::string ram = MapFile("ram.mem", {{"", "RAM", 0x100, 0x1FF, 1}});
  ASSERT_EQ(t->Execute(("LOADMAP " + ram).c_str()), 1);
  EXPECT_EQ(map.Calls("SetMemoryType"),
            (std::vector<std::string>{"SetMemoryType 255 0x1FF 0x1FF", "SetMemoryType 5 0x0 0x100",
                                      "SetMemoryType 1 0x100 0x100", "SetMemoryType 5 0x200 0xFE00"}));
  EXPECT_EQ(t->HighestAddress(), 0x1FFu);

  // Types not in the table: FLASH and EPROM as ROM, anything else as NONE; EEPROM as the station's 17.
  map.log.clear();
  std::string mixed = MapFile("mixed.mem", {{"", "FLASH", 0, 0xFF, 1},
                                            {"", "EPROM", 0x100, 0x1FF, 1},
                                            {"", "SRAM", 0x200, 0x2FF, 1},
                                            {"", "IO", 0x300, 0x3FF, 1},
                                            {"", "COP", 0x400, 0x4FF, 1},
                                            {"", "NONE", 0x500, 0xFFFF, 1}});
  ASSERT_EQ(t->Execute(("LOADMAP " + mixed).c_str()), 1);
  EXPECT_EQ(map.Calls("SetMemoryType"),
            (std::vector<std::string>{"SetMemoryType 255 0x4FF 0x4FF", "SetMemoryType 4 0x0 0x100",
                                      "SetMemoryType 4 0x100 0x100", "SetMemoryType 5 0x200 0x100",
                                      "SetMemoryType 2 0x300 0x100", "SetMemoryType 0 0x400 0x100",
                                      "SetMemoryType 5 0x500 0xFB00"}));

  // Overlapping blocks are reported and not sent; the map holds them as read.
  map.log.clear();
  std::string overlap = MapFile("overlap.mem", {{"", "RAM", 0, 0x100, 1}, {"", "RAM", 0x100, 0x1FF, 1}});
  ASSERT_EQ(t->Execute(("LOADMAP " + overlap).c_str()), 1);
  EXPECT_TRUE(map.Calls("SetMemoryType").empty());
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].text, "Overlapping memory blocks:\n <0-100> with <100-1FF>");
}

TEST_F(StationMapTest, LoadMapFailuresChangeNothing) {
  auto t = Connected(16);
  std::string good = MapFile("good.mem", {{"ram", "RAM", 0x100, 0x1FF, 1}});
  ASSERT_EQ(t->Execute(("LOADMAP " + good).c_str()), 1);
  rec.output.clear();
  EXPECT_EQ(t->Execute("LOADMAP ?"), 1);
  EXPECT_EQ(rec.Text(), "LOADMAP (<file name> | <MCU ID>\n");
  rec.output.clear();
  EXPECT_EQ(t->Execute("LOADMAP"), 0);
  EXPECT_EQ(rec.Text(DISP_ERROR), "<file name> or <number> expected\n");
  // A missing file, a cut file, a folder: the map and the project keys stay.
  std::string cut = dir_ / "cut.mem";
  testsupport::WriteFile(cut, testsupport::ReadFile(good).substr(0, 20));
  std::filesystem::create_directories(dir_ / "folder.mem");
  // A first address of more than 32 bits (five groups of seven bits and a last one).
  std::string big = dir_ / "big.mem";
  testsupport::WriteFile(big, std::string("\xC3\x50\x82\x81\0RAM\0\x7F\x7F\x7F\x7F\x7F\xBF", 15));
  for (std::string bad : {dir_ / "missing.mem", cut, big, dir_ / "folder.mem"}) {
    SCOPED_TRACE(bad);
    rec.output.clear();
    EXPECT_EQ(t->Execute(("LOADMAP " + bad).c_str()), 0);
    EXPECT_EQ(rec.Text(DISP_ERROR), "file not found or wrong format\n");
    ASSERT_EQ(kobrin::StationMap().blocks.size(), 1u);
    EXPECT_EQ(kobrin::StationMap().fileName, good);
    EXPECT_EQ(Key("MapFileName"), good);
  }
  ASSERT_EQ(rec.boxes.size(), 3u);
  EXPECT_EQ(rec.boxes[0].title, "Warning");
  EXPECT_EQ(rec.boxes[0].text, "Error while loading " + cut);
  EXPECT_EQ(rec.boxes[1].text, "Error while loading " + big);
  EXPECT_EQ(rec.boxes[2].text, dir_ / "folder.mem" + " not found: Is a directory");
  // Without blocks MEM says so.
  kobrin::StationMap().blocks.clear();
  rec.output.clear();
  EXPECT_EQ(t->Execute("MEM"), 1);
  EXPECT_EQ(rec.Text(), "No Memory Map loaded\n");
}

TEST_F(StationMapTest, PersonalityFilesByMcuIdAreLoadedIntoTheStation) {
  auto t = Connected(16);
  std::string older = dir_ / "MEM/003C4V00.MEM";
  std::string newest = dir_ / "MEM/003C4V03.MEM";
  testsupport::WriteFile(older, "A 0000 FFFF old\n");
  testsupport::WriteFile(newest, "C 0000 FFFF Unused\nA 0100 01FF Internal RAM\nI 3C4\nN 0D00 0FFF EEPROM\n");
  ASSERT_EQ(t->Execute("LOADMAP 0x3C4"), 1) << rec.Text();
  MemMapManager &m = kobrin::StationMap();
  ASSERT_EQ(m.blocks.size(), 5u);
  const struct {
    const char *type;
    uint32_t first, last;
  } expected[] = {{"NONE", 0, 0xFF},
                  {"RAM", 0x100, 0x1FF},
                  {"NONE", 0x200, 0xCFF},
                  {"EEPROM", 0xD00, 0xFFF},
                  {"NONE", 0x1000, 0xFFFF}};
  for (size_t i = 0; i < m.blocks.size(); ++i) {
    EXPECT_EQ(m.blocks[i].type, expected[i].type) << i;
    EXPECT_EQ(m.blocks[i].first, expected[i].first) << i;
    EXPECT_EQ(m.blocks[i].last, expected[i].last) << i;
  }
  EXPECT_EQ(m.fileName, newest);
  EXPECT_EQ(m.fromPersonality, 1);
  EXPECT_EQ(m.PartName(0x3C4), "Id: 3C4");
  // The server loads the file; the map is not sent with SetMemoryType.
  EXPECT_EQ(map.Calls("LoadPersonalityFile"), std::vector<std::string>{"LoadPersonalityFile " + newest});
  EXPECT_TRUE(map.Calls("SetMemoryType").empty());
  EXPECT_EQ(kobrin::State().eepromStart, 0xD00u);
  EXPECT_EQ(kobrin::State().eepromEnd, 0xFFFu);
  EXPECT_EQ(Key("AutoSelectMapFile"), "1");
  // A file the server refuses is reported; its blocks stay.
  const struct {
    int16_t result;
    const char *text;
  } refusals[] = {{SERVER_FILEBAD, "Personality file for Id '3C4' is incorrect '%s'\n"},
                  {SERVER_FILENOTFOUND, "Personality file for Id '3C4' not found '%s'\n"},
                  {SERVER_MATCHFOUND, "Error loading personality file for Id '3C4'\n"}};
  for (const auto &r : refusals) {
    map.script["LoadPersonalityFile"] = {r.result};
    rec.output.clear();
    EXPECT_EQ(t->Execute("LOADMAP 0x3C4"), 1);
    EXPECT_EQ(rec.Text(DISP_ERROR), Format(r.text, newest.c_str()));
    EXPECT_EQ(m.blocks.size(), 5u);
  }
  // No personality file for an id below 0x800: nothing is asked and nothing changes.
  rec.output.clear();
  rec.boxes.clear();
  EXPECT_EQ(t->Execute("LOADMAP 0x7FF"), 0);
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_EQ(m.fileName, newest);
  // A file outside the personality folder that the server does not find is there: the message says why.
  std::string outside = dir_ / "elsewhere.MEM";
  std::filesystem::copy_file(newest, outside);
  map.script["LoadPersonalityFile"] = {SERVER_FILENOTFOUND};
  rec.output.clear();
  EXPECT_EQ(t->Execute(("LOADMAP " + outside).c_str()), 1);
  EXPECT_EQ(
      rec.Text(DISP_ERROR),
      Format("Personality file for Id '%X' not found '%s'\n", m.mcuId, outside.c_str()) +
          "The server reads personality files only from " + (dir_ / "MEM") + ": the map of '" + outside +
          "' is shown, but the station did not get it; copy the file there to give it to the station\n");
}

TEST_F(StationMapTest, PersonalityFilesForLargeIdsAreFoundChosenAndCopied) {
  auto t = Connected(16);
  std::string folder = dir_ / "MEM";
  std::string path;
  // No candidate: the question; Cancel answers 0 with the version-00 name.
  EXPECT_EQ(kobrin::FindPersonalityFile(path, 0x812), 0);
  EXPECT_EQ(path, folder + "/00812V00.MEM");
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].title, "Configuration Error");
  EXPECT_EQ(rec.boxes[0].text,
            "The personality file for Id '812' was not found in directory '" + folder +
                "'!\nIf a matching .MEM file is available click 'Retry' to select and copy this file in the "
                "directory '" +
                folder +
                "'.\nThe file will be named \u201800812V00.MEM\u2019.\n\nCAUTION: If such a file is not "
                "available or if a wrong file is installed, proper operation will NOT be possible!");
  // Retry with a cancelled file dialog answers 0 as well (headless file dialogs cancel).
  rec.boxes.clear();
  rec.retryAnswers = 1;
  EXPECT_EQ(kobrin::FindPersonalityFile(path, 0x812), 0);
  EXPECT_TRUE(map.Calls("LoadPersonalityFile").empty());
  // Without a window there is no 'Retry' to click and no file to choose: the text says how to put the file in
  // place, and the session goes on without it.
  WN_SetHeadless(1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(kobrin::FindPersonalityFile(path, 0x812), 0);
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "Configuration Error: The personality file for Id '812' was not found in directory '" + folder +
          "'!\nCopy a matching .MEM file into that directory, named \u201800812V00.MEM\u2019.\n\nCAUTION: If "
          "such a file is not available or if a wrong file is installed, proper operation will NOT be "
          "possible!\n");
  WN_SetHeadless(0);

  // One file whose I record agrees in the low 11 bits: loaded into the station, copied up to a zero byte.
  testsupport::WriteFile(folder + "/chip.txt",
                         std::string("V part 77KXCHIP\nI 1012\nA 0 FF RAM\n\0tail", 39));
  testsupport::WriteFile(folder + "/other.txt", "I 813\n");
  testsupport::WriteFile(folder + "/noid.txt", "A 0 FF RAM\n");
  auto candidates = kobrin::ScanPersonalityDirectory(folder, 0x812);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].name, "77KXCHIP");
  EXPECT_EQ(candidates[0].fileName, "chip.txt");
  rec.boxes.clear();
  EXPECT_EQ(kobrin::FindPersonalityFile(path, 0x812), 1);
  EXPECT_EQ(path, folder + "/00812V00.MEM");
  EXPECT_EQ(testsupport::ReadFile(path), "V part 77KXCHIP\nI 1012\nA 0 FF RAM\n");
  // The station is given the copy in the personality folder, the only folder it takes such files from.
  EXPECT_EQ(map.Calls("LoadPersonalityFile"), std::vector<std::string>{"LoadPersonalityFile " + path});
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].text.rfind("The personality file for Id '812' was copied from file '" + folder +
                                        "/chip.txt' into file '" + path +
                                        "'.\nThis file will be used in future.",
                                    0),
            0u);
  // From now on the copy is the file.
  map.log.clear();
  EXPECT_EQ(kobrin::FindPersonalityFile(path, 0x812), 1);
  EXPECT_TRUE(map.Calls("LoadPersonalityFile").empty());

  // Two candidates: the choice decides; a file the station refuses is not copied.
  testsupport::WriteFile(folder + "/second.txt", "I 812\n");
  kobrin::MapHooks().choosePersonality = [](const std::vector<kobrin::PersonalityCandidate> &c, uint16_t) {
    for (const auto &candidate : c)
      gChoices.push_back(candidate.name + " " + candidate.fileName);
    return static_cast<int>(c.size()) - 1;
  };
  map.script["LoadPersonalityFile"] = {SERVER_FILEBAD};
  rec.boxes.clear();
  EXPECT_EQ(kobrin::FindPersonalityFile(path, 0x1012), 0);
  // The copy made above is a candidate too: its I record agrees.
  EXPECT_EQ(gChoices,
            (std::vector<std::string>{"77KXCHIP 00812V00.MEM", "77KXCHIP chip.txt", "unknown second.txt"}));
  EXPECT_FALSE(std::filesystem::exists(folder + "/001012V00.MEM"));
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].text, "Personality file '" + folder + "/second.txt' for Id '1012' is incorrect!");
  EXPECT_EQ(kobrin::FindPersonalityFile(path, 0x1012), 1);
  EXPECT_EQ(testsupport::ReadFile(folder + "/001012V00.MEM"), "I 812\n");
  kobrin::MapHooks().choosePersonality = nullptr;
  std::filesystem::remove(folder + "/001012V00.MEM");
  EXPECT_EQ(kobrin::FindPersonalityFile(path, 0x1012), 0); // no choice: cancelled

  // No candidate, Retry, and a file chosen elsewhere: it is loaded and copied.
  WN_UiHooks hooks;
  hooks.messageBox = [](const char *text, const char *title, unsigned flags) {
    stationtest::TheRecorder()->boxes.push_back({title, text, flags});
    return (flags & MB_TYPEMASK) == MB_RETRYCANCEL ? static_cast<int>(IDRETRY) : static_cast<int>(IDOK);
  };
  hooks.fileDialog = [](const WN_FileDialogRequest &request, std::string &chosen) {
    gChoices.push_back(request.title + "|" + request.filter + "|" + request.directory);
    chosen = gPicked;
    return true;
  };
  WN_InstallUiHooks(hooks);
  gPicked = dir_ / "elsewhere/pick.txt";
  testsupport::WriteFile(gPicked, "I 900\nB E000 FFFF ROM\n");
  gChoices.clear();
  rec.boxes.clear();
  map.log.clear();
  EXPECT_EQ(kobrin::FindPersonalityFile(path, 0x900), 1);
  EXPECT_EQ(gChoices, std::vector<std::string>{
                          "Open Personality File|Personality files|*.mem|All files|*.*|||" + folder});
  EXPECT_EQ(path, folder + "/00900V00.MEM");
  EXPECT_EQ(map.Calls("LoadPersonalityFile"), std::vector<std::string>{"LoadPersonalityFile " + path});
  EXPECT_EQ(testsupport::ReadFile(path), "I 900\nB E000 FFFF ROM\n");
}

TEST_F(StationMapTest, TheMapAtTheConnectionAndTheSolvoEepromRange) {
  // The project's map file is loaded when the station connects; its blocks set the highest address.
  std::string file =
      MapFile("project.mem", {{"ram", "RAM", 0, 0x7FF, 1}, {"none", "NONE", 0x800, 0xFFFF, 1}});
  testsupport::WriteFile(GetLocalINIFile(),
                         "[Norvane Tarsk]\nMapFileName=" + file + "\nAutoSelectMapFile=0\n");
  auto t = Connected(16);
  EXPECT_EQ(kobrin::StationMap().fileName, file);
  EXPECT_EQ(t->HighestAddress(), 0x7FFu);

  // A SOLVO takes the EEPROM range of the map's first EEPROM block, and 1..0 without one.
  t = Connected(2);
  std::string eeprom =
      MapFile("ee.mem", {{"", "EEPROM", 0x800, 0xFFF, 1}, {"", "EEPROM", 0x1000, 0x10FF, 1}});
  std::string none = MapFile("none.mem", {{"", "RAM", 0x800, 0xFFF, 1}});
  MemMapManager &m = kobrin::StationMap();
  MemoryBlockList list;
  ASSERT_EQ(m.LoadFromFile(eeprom, list, 0), 1);
  EXPECT_EQ(kobrin::State().eepromStart, 0x800u);
  EXPECT_EQ(kobrin::State().eepromEnd, 0xFFFu);
  list.clear();
  ASSERT_EQ(m.LoadFromFile(none, list, 0), 1);
  EXPECT_EQ(kobrin::State().eepromStart, 1u);
  EXPECT_EQ(kobrin::State().eepromEnd, 0u);
  EXPECT_TRUE(map.Calls("SetMemoryType").empty());
  // The SOLVO may look at its map but not edit it; it has no real-time window.
  MEM_InstallDialog(ScriptedDialog);
  EXPECT_EQ(t->MenuCommand(823), 1);
  EXPECT_EQ(gDialogCalls, std::vector<std::string>{"available 0 first 0x0 on 0 editable 0"});
  EXPECT_TRUE(map.Calls("RTMemoryWindow").empty());
}

TEST_F(StationMapTest, TheMenuDialogSendsAChangedMapAndStoresItsSettings) {
  auto t = Connected(16);
  std::string ram = MapFile("ram.mem", {{"", "RAM", 0x100, 0x1FF, 1}});
  ASSERT_EQ(t->Execute(("LOADMAP " + ram).c_str()), 1);
  ASSERT_EQ(t->Execute("RTMEM 0x4000 ;D"), 1);
  map.log.clear();
  MEM_InstallDialog(ScriptedDialog);
  EXPECT_EQ(t->MenuCommand(823), 1);
  EXPECT_EQ(gDialogCalls, std::vector<std::string>{"available 1 first 0x4000 on 0 editable 1"});
  // The added ROM block went to the station with the window as the dialog left it.
  EXPECT_EQ(map.Calls("SetMemoryType"),
            (std::vector<std::string>{"SetMemoryType 255 0xFFFF 0xFFFF", "SetMemoryType 5 0x0 0x100",
                                      "SetMemoryType 1 0x100 0x100", "SetMemoryType 5 0x200 0xDE00",
                                      "SetMemoryType 4 0xE000 0x2000"}));
  EXPECT_EQ(kobrin::StationMap().blocks.size(), 2u);
  EXPECT_TRUE(kobrin::Memory().rtEnabled);
  EXPECT_EQ(kobrin::Memory().rtAddress, 0x8000u);
  EXPECT_EQ(map.Calls("RTMemoryWindow").back(), "RTMemoryWindow 1 0x8000");
  EXPECT_EQ(t->HighestAddress(), 0xFFFFu);
  EXPECT_EQ(Key("DualPortAddress"), "0x8000");
  EXPECT_EQ(Key("DualPortEnabled"), "1");
  EXPECT_EQ(Key("MapFileName"), ram);

  // A personality map closed with OK unchanged is not sent again.
  testsupport::WriteFile(dir_ / "MEM/003C5V00.MEM", "C 0000 FFFF Unused\nA 0100 01FF Internal RAM\nI 3C5\n");
  ASSERT_EQ(t->Execute("LOADMAP 0x3C5"), 1);
  map.log.clear();
  EXPECT_EQ(t->MenuCommand(823), 1);
  EXPECT_TRUE(map.Calls("SetMemoryType").empty());
  EXPECT_EQ(kobrin::StationMap().blocks.size(), 3u);

  // Headless, the installed dialog answers as cancelled.
  kobrin::InstallMemoryMap();
  WN_SetHeadless(1);
  EXPECT_EQ(t->MenuCommand(823), 1);
  EXPECT_EQ(kobrin::Memory().rtAddress, 0x8000u);
}

} // namespace
