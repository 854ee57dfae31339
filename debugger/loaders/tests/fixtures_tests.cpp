// The build side's own outputs through the loaders: the Corla example linked to demo.abs (with its map
// and S-record file), the Pindar link, the same files damaged; the line rows compared with an independent
// reader's; and the whole road through the headless driver with a command file.
#include <cstdio>
#include <map>
#include <regex>

#include "debugger/loaders/dwarf2.h"
#include "debugger/loaders/tests/loadertest.h"

namespace {

using loadertest::Lines;
using loadertest::LoaderTest;

const std::string kFixtures = FIXTURES_DIR;

// The data bytes of an S-record file by address.
std::map<uint32_t, uint8_t> RecordBytes(const std::string &text) {
  std::map<uint32_t, uint8_t> bytes;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 4 || line[0] != 'S' || line[1] < '1' || line[1] > '3')
      continue;
    int count = std::stoi(line.substr(2, 2), nullptr, 16);
    int addressBytes = line[1] - '0' + 1;
    uint32_t address = uint32_t(std::stoul(line.substr(4, 2 * size_t(addressBytes)), nullptr, 16));
    for (int i = 1 + addressBytes; i < count; ++i)
      bytes[address++] = uint8_t(std::stoi(line.substr(2 + 2 * size_t(i), 2), nullptr, 16));
  }
  return bytes;
}

struct MapSection {
  std::string name;
  uint32_t from, to;
};

std::vector<MapSection> MapSections(const std::string &map) {
  std::vector<MapSection> sections;
  std::regex row(R"(^(\S+)\s+\d+\s+\S+\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)\s+\S+\s*$)");
  size_t begin = map.find("SECTION-ALLOCATION SECTION"), end = map.find("VECTOR-ALLOCATION");
  std::istringstream lines(map.substr(begin, end - begin));
  std::smatch m;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_match(line, m, row))
      sections.push_back(
          {m[1], uint32_t(std::stoul(m[2], nullptr, 16)), uint32_t(std::stoul(m[3], nullptr, 16))});
  return sections;
}

// The address of an object of the map's OBJECT-ALLOCATION section.
uint32_t MapAddress(const std::string &map, const std::string &name) {
  std::smatch m;
  std::regex row("\n\\s+" + name + "\\s+([0-9A-F]+)\\s");
  return std::regex_search(map, m, row) ? uint32_t(std::stoul(m[1], nullptr, 16)) : 0xFFFFFFFF;
}

class FixtureTest : public LoaderTest {
protected:
  std::string map = testsupport::ReadFile(kFixtures + "/demo.map");
  std::map<uint32_t, uint8_t> records = RecordBytes(testsupport::ReadFile(kFixtures + "/demo.SX"));

  // Loads a damaged file: refused with its reasons printed, or loaded and every module's details read
  // (the loader's warnings silenced).
  void LoadDamaged(const std::string &path) {
    if (!Load(path)) {
      EXPECT_NE(printed, "");
      return;
    }
    ItemInfo module, procedure;
    testing::internal::CaptureStderr();
    for (int n = 0; table->GetModuleNo(n, &module); ++n) {
      table->LoadItem(&module);
      table->GetProcedure(0xC00B, &procedure);
    }
    testing::internal::GetCapturedStderr();
    Log();
  }

  // Every section of the map that the S-records fill holds their bytes in the target.
  void ExpectSectionBytes() {
    std::vector<MapSection> sections = MapSections(map);
    ASSERT_GE(sections.size(), 5u);
    size_t compared = 0;
    for (const MapSection &s : sections) {
      auto first = records.lower_bound(s.from);
      if (first == records.end() || first->first > s.to)
        continue;
      std::vector<uint8_t> expected;
      for (uint32_t a = s.from; a <= s.to; ++a)
        expected.push_back(records.count(a) ? records[a] : 0);
      EXPECT_EQ(Memory(s.from, s.to - s.from + 1), expected) << s.name;
      compared += expected.size();
    }
    EXPECT_EQ(compared, records.size());
  }
};

TEST_F(FixtureTest, TheCorlaExampleLoadsWithItsModules) {
  ASSERT_EQ(Load(kFixtures + "/demo.abs"), 1) << printed << shown;
  Lines log = Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1], "SetCpu \"corla\"");
  ExpectSectionBytes();
  uint32_t startup = MapAddress(map, "_Startup");
  uint32_t pc = 0;
  target->GetPC(&pc);
  EXPECT_EQ(pc, startup);
  EXPECT_EQ(table->GetEntryPoint(), startup);

  std::vector<std::string> names;
  ItemInfo module;
  for (int n = 0; table->GetModuleNo(n, &module); ++n) {
    names.push_back(module.module->name);
    EXPECT_EQ(module.module->language, 1) << module.module->name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"start.DBG", "main.DBG", "util.DBG"}));
  // The call-frame section's common entry, as the assemblers write it, on the first module.
  auto *frames = static_cast<FrameEntries *>(table->modules->frameEntries);
  ASSERT_NE(frames, nullptr);
  ASSERT_NE(frames->commons, nullptr);
  EXPECT_EQ(frames->commons->codeAlignment, 1u);
  EXPECT_EQ(frames->commons->dataAlignment, 1);
  EXPECT_EQ(frames->commons->returnRegister, 15);
  for (const char *name : {"_Startup", "main", "Delay"}) {
    ItemInfo procedure;
    ASSERT_EQ(table->GetProcedure(name, &procedure), 1) << name;
    EXPECT_EQ(procedure.procedure->low, MapAddress(map, name)) << name;
  }
  for (const char *name : {"Counter", "Buffer"}) {
    ItemInfo variable;
    ASSERT_EQ(table->GetGlobalVariable(name, &variable), 1) << name;
    Address at{};
    ASSERT_EQ(variable.GetAddress(&at), 1);
    EXPECT_EQ(at.address, MapAddress(map, name)) << name;
  }

  // main's position: its line in the debug listing of main.asm.
  std::istringstream listing(testsupport::ReadFile(kFixtures + "/work/demo/main.DBG"));
  int32_t mainLine = 0, n = 0;
  for (std::string line; std::getline(listing, line) && !mainLine;)
    if (++n && line.rfind("main:", 0) == 0)
      mainLine = n;
  ASSERT_GT(mainLine, 0);
  char file[512] = "";
  int32_t line = 0, column = 0;
  ASSERT_EQ(table->GetSourcePos(MapAddress(map, "main"), file, sizeof file, &line, &column), 1);
  EXPECT_EQ(std::string(file), kFixtures + "/work/demo/main.DBG");
  EXPECT_EQ(line, mainLine - 1);
  ASSERT_EQ(table->GetModule("main.DBG", &module), 1);
  FileLocDesc *source = nullptr;
  ASSERT_EQ(module.GetSourceFile(&source), 1);
  EXPECT_STREQ(source->name, "main.DBG");
  EXPECT_EQ(WN_ErrorShown(), 0) << shown;
}

TEST_F(FixtureTest, TheRecordsGiveTheSameBytes) {
  ASSERT_EQ(Load(kFixtures + "/demo.SX"), 1) << shown;
  ExpectSectionBytes();
  EXPECT_EQ(table->GetEntryPoint(), MapAddress(map, "_Startup"));
}

TEST_F(FixtureTest, ThePindarLink) {
  ASSERT_EQ(Load(kFixtures + "/pdemo.abs"), 1) << printed << shown;
  Lines log = Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1], "SetCpu \"pindar\"");
  EXPECT_NE(table->modules, nullptr);
  EXPECT_EQ(shown, "");
}

// The (address, line) rows of every module against readelf's decoded lines.
TEST_F(FixtureTest, LineRowsAgreeWithReadelf) {
  testsupport::RunResult run =
      testsupport::RunProgram("/usr/bin/readelf", {"--debug-dump=decodedline", kFixtures + "/demo.abs"});
  if (run.status != 0)
    GTEST_SKIP() << "readelf is not available";
  std::vector<std::pair<uint32_t, int32_t>> theirs, ours;
  std::regex row(R"(^\S+\s+(\d+)\s+0x([0-9a-f]+)\b.*$)");
  std::istringstream lines(run.out);
  std::smatch m;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_match(line, m, row))
      theirs.emplace_back(uint32_t(std::stoul(m[2], nullptr, 16)), std::stoi(m[1]));
  ASSERT_EQ(Load(kFixtures + "/demo.abs", 2), 1);
  ItemInfo module;
  for (int n = 0; table->GetModuleNo(n, &module); ++n) {
    table->LoadItem(&module);
    for (DescLineTable *t = module.module->lines; t; t = t->next)
      for (int32_t i = 0; i < t->count; ++i)
        ours.emplace_back(t->addresses[i], t->lines[i]);
  }
  EXPECT_FALSE(theirs.empty());
  EXPECT_EQ(ours, theirs);
}

// demo.abs cut at every section's start and end, and with a section moved past the end or named outside
// the strings: a refusal with the loader's reasons, or a load without (some) debug information.
TEST_F(FixtureTest, DamagedAbsoluteFiles) {
  std::string whole = testsupport::ReadFile(kFixtures + "/demo.abs");
  auto word = [&](size_t at, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i)
      v = v << 8 | uint8_t(whole[at + size_t(i)]);
    return v;
  };
  ASSERT_EQ(whole[5], 2); // big-endian
  uint32_t shoff = word(32, 4), shnum = word(48, 2);
  std::vector<uint32_t> cuts{16, 52, shoff, uint32_t(whole.size() - 1)};
  for (uint32_t i = 0; i < shnum; ++i) {
    uint32_t offset = word(shoff + 40 * i + 16, 4), size = word(shoff + 40 * i + 20, 4);
    cuts.push_back(offset);
    cuts.push_back(offset + size / 2);
  }
  for (uint32_t cut : cuts) {
    SCOPED_TRACE(cut);
    LoadDamaged(File("cut.abs", whole.substr(0, cut)));
  }

  // Every section header in turn: its offset past the end, then its name outside the strings.
  for (uint32_t i = 1; i < shnum; ++i) {
    for (uint32_t field : {16u, 0u}) {
      SCOPED_TRACE(std::to_string(i) + "/" + std::to_string(field));
      std::string damaged = whole;
      for (int k = 0; k < 4; ++k)
        damaged[shoff + 40 * i + field + k] = char(0x7F);
      LoadDamaged(File("bad.abs", damaged));
    }
  }
}

// demo.abs with one field of its ELF header changed: the load names the file as a damaged ELF file and the
// field, writes nothing, and the example loaded before stays with its symbols; a relocatable object says
// that it must be linked.
TEST_F(FixtureTest, DamagedHeaderFieldsAreNamed) {
  std::string whole = testsupport::ReadFile(kFixtures + "/demo.abs");
  ASSERT_EQ(whole[5], 2); // big-endian
  auto word = [&](size_t at, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i)
      v = v << 8 | uint8_t(whole[at + size_t(i)]);
    return v;
  };
  char shoff[16];
  std::snprintf(shoff, sizeof shoff, "0x%X", word(32, 4));
  const std::string size = std::to_string(whole.size()), sections = std::to_string(word(48, 2));
  struct Case {
    size_t at;
    int width;
    uint32_t value;
    std::string why;
  };
  const Case cases[] = {
      {4, 1, 2, "EI_CLASS is 2, not 1 (32-bit)"},
      {5, 1, 0, "EI_DATA is 0, neither 1 (little-endian) nor 2 (big-endian)"},
      {5, 1, 1,
       "EI_DATA is 1 (little-endian), but the header is big-endian (EI_DATA 2), as the Corla's, the Pindar's "
       "and the Sabik's files are"},
      {1, 1, 'X', "its magic is 7F 58 4C 46, not 7F 45 4C 46 (0x7F and \"ELF\")"},
      {6, 1, 0, "EI_VERSION is 0, not 1 (the current version)"},
      {20, 4, 2, "e_version is 2, not 1 (the current version)"},
      {40, 2, 64, "e_ehsize is 64, not 52 (the size of the ELF header)"},
      {42, 2, 56, "e_phentsize is 56, not 32 (the size of a program header)"},
      {46, 2, 3, "e_shentsize is 3, not 40 (the size of a section header)"},
      {32, 4, 0x7FFFFFFF, "e_shoff 0x7FFFFFFF lies past the end of the file (" + size + " bytes)"},
      {48, 2, 0xFFFF,
       "e_shnum is 65535: its section headers at e_shoff " + std::string(shoff) +
           " run past the end of the file (" + size + " bytes)"},
      {50, 2, 0x7FFF, "e_shstrndx is 32767, beyond the " + sections + " sections"},
      {50, 2, 0, "e_shstrndx (0) is not a string table"},
  };
  ASSERT_EQ(Load(kFixtures + "/demo.abs"), 1) << printed << shown;
  ASSERT_NE(table->modules, nullptr);
  Log();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    std::string damaged = whole;
    for (int i = 0; i < c.width; ++i)
      damaged[c.at + size_t(i)] = char(c.value >> (8 * (c.width - 1 - i)));
    std::string path = File("bad.abs", damaged);
    EXPECT_EQ(Load(path), 0);
    EXPECT_EQ(printed,
              "Error: " + path + " is a damaged ELF file: " + c.why + "; link or assemble it again\n");
    EXPECT_EQ(shown, "");
    EXPECT_EQ(Log(), Lines{});
    EXPECT_EQ(spy->events, std::vector<int>{});
    EXPECT_TRUE(table->lastLoadKeptProgram);
    ItemInfo main;
    EXPECT_TRUE(table->GetProcedure("main", &main));
  }
  // e_type 1: an object, whose addresses the linker gives.
  std::string object = whole;
  object[17] = 1;
  std::string path = File("prog.o", object);
  EXPECT_EQ(Load(path), 0);
  EXPECT_EQ(printed,
            "Error: " + path +
                " is a relocatable object, not a program: link it, then LOAD the absolute file the linker "
                "writes\n");
  EXPECT_EQ(Log(), Lines{});
  EXPECT_TRUE(table->lastLoadKeptProgram);
}

// Every byte of demo.abs damaged in turn (inverted): the load and the reading of every module end
// without a crash, with or without debug information.
TEST_F(FixtureTest, EveryByteDamagedInTurn) {
  std::string whole = testsupport::ReadFile(kFixtures + "/demo.abs");
  ASSERT_FALSE(whole.empty());
  size_t loaded = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    std::string damaged = whole;
    damaged[i] = char(~damaged[i]);
    LoadDamaged(File("flip.abs", damaged));
    loaded += table->loader != nullptr;
  }
  EXPECT_GT(loaded, whole.size() / 2);
}

// The whole road as the main program takes it with -C: the headless driver plays a command file.
TEST(FixtureRoadTest, CommandFileLoadsTheExample) {
  loadertest::DriverRoad road;
  std::filesystem::copy(kFixtures + "/demo.abs", road.work / "demo.abs");
  testsupport::RunResult run = road.Play("load.cmd", "SET faketarget\nFTLOG\nLOAD demo.abs\nFTLOG\nLS\n");
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char *part : {"SetCpu \"corla\"\n", "WriteBlock 0xC000 0 49 2\n", "SetPC 0xC000\n",
                           "_Startup     0xC000", "main         0xC00B", "Delay        0xC01E"})
    EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
}

} // namespace
