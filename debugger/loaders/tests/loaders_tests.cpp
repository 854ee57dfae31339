// The two loader components through the symbol table's Load into the fake target: the ranges announced,
// the pieces written, the entry address, the cpu plug-in asked for, the messages of failed writes and of
// damaged files.
#include <cstdio>

#include "debugger/loaders/tests/loadertest.h"

namespace {

using elfbuilder::ElfBuilder;
using elfbuilder::Segment;
using loadertest::Lines;
using loadertest::LoaderTest;

// An S1 record of the bytes at the address.
std::string S1(uint32_t address, const std::vector<uint8_t> &data) {
  uint32_t count = uint32_t(data.size()) + 3, sum = count + (address >> 8) + (address & 0xFF);
  char text[8];
  std::string line = "S1";
  std::snprintf(text, sizeof text, "%02X%04X", count, address);
  line += text;
  for (uint8_t b : data) {
    std::snprintf(text, sizeof text, "%02X", b);
    line += text;
    sum += b;
  }
  std::snprintf(text, sizeof text, "%02X\n", ~sum & 0xFF);
  return line + text;
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 0) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i)
    bytes[i] = uint8_t(i * 7 + seed);
  return bytes;
}

const std::string kTwoRanges = "S1131000000102030405060708090A0B0C0D0E0F64\n"
                               "S1131010101112131415161718191A1B1C1D1E1F54\n"
                               "S1132000000102030405060708090A0B0C0D0E0F54\n"
                               "S9031000EC\n";

TEST_F(LoaderTest, RecordsGiveRangesPiecesAndEntry) {
  ASSERT_EQ(Load(File("two.s19", kTwoRanges)), 1) << shown;
  EXPECT_EQ(Log(), (Lines{"DefineLoadRanges 1", "AddLoadRange 0x1000 0x101F \"Norvane S frame\" 1",
                          "AddLoadRange 0x2000 0x200F \"Norvane S frame\" 1", "DefineLoadRanges 0",
                          "WriteBlock 0x1000 0 32 2", "WriteBlock 0x2000 0 16 2", "SetPC 0x1000"}));
  EXPECT_EQ(table->GetEntryPoint(), 0x1000u);
  EXPECT_EQ(spy->events, (std::vector<int>{EV_SYMBOLS_RELEASE, EV_SYMBOLS_LOADED}));
  EXPECT_EQ(Memory(0x1010, 4), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13}));
  EXPECT_EQ(table->modules, nullptr);
  EXPECT_STREQ(table->loader->Name(), "RecReader");
  testing::internal::CaptureStdout();
  EXPECT_EQ(table->loader->Execute("VER"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "RecReader        2.0.8\n");

  // 600 contiguous bytes go out as 512 and 88; a record crossing the buffer's end is split.
  std::string text;
  std::vector<uint8_t> bytes = Pattern(600);
  for (uint32_t at = 0; at < 600; at += 24)
    text += S1(0x4000 + at, std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + 24));
  ASSERT_EQ(Load(File("long.s19", text + "S9030000FC\n")), 1) << shown;
  EXPECT_EQ(Log(), (Lines{"DefineLoadRanges 1", "AddLoadRange 0x4000 0x4257 \"Norvane S frame\" 1",
                          "DefineLoadRanges 0", "WriteBlock 0x4000 0 512 2", "WriteBlock 0x4200 0 88 2"}));
  EXPECT_EQ(Memory(0x4000, 600), bytes);

  // An end record of address 0 names no entry (an ORG program without ABSENTRY): the program counter
  // stays where it was.
  EXPECT_EQ(table->GetEntryPoint(), 0u);

  // A record of 64 data bytes, the most a record carries here, loads whole; one of 65 is refused.
  std::vector<uint8_t> full = Pattern(64, 1);
  ASSERT_EQ(Load(File("full.s19", S1(0x6000, full) + "S9030000FC\n")), 1) << shown;
  EXPECT_EQ(Log(), (Lines{"DefineLoadRanges 1", "AddLoadRange 0x6000 0x603F \"Norvane S frame\" 1",
                          "DefineLoadRanges 0", "WriteBlock 0x6000 0 64 2"}));
  EXPECT_EQ(Memory(0x6000, 64), full);
  EXPECT_EQ(Load(File("over.s19", S1(0x6000, Pattern(65)) + "S9030000FC\n")), 0);
  EXPECT_EQ(Log(), (Lines{"DefineLoadRanges 1", "DefineLoadRanges 0"}));

  // Intel HEX records name their ranges so (their end record names no entry); an end record alone writes
  // nothing and sets the entry.
  ASSERT_EQ(Load(File("a.hex", ":0400100001020304E2\n:00000001FF\n")), 1) << shown;
  EXPECT_EQ(Log(), (Lines{"DefineLoadRanges 1", "AddLoadRange 0x10 0x13 \"Intel hex frame\" 1",
                          "DefineLoadRanges 0", "WriteBlock 0x10 0 4 2"}));
  // A start address record names the entry, and neither it nor an address record ends a range.
  ASSERT_EQ(Load(File("start.hex", ":0400100001020304E2\n:040000030000C00039\n:020000020000FC\n"
                                   ":0400140005060708CE\n:00000001FF\n")),
            1)
      << shown;
  EXPECT_EQ(Log(), (Lines{"DefineLoadRanges 1", "AddLoadRange 0x10 0x17 \"Intel hex frame\" 1",
                          "DefineLoadRanges 0", "WriteBlock 0x10 0 8 2", "SetPC 0xC000"}));
  EXPECT_EQ(table->GetEntryPoint(), 0xC000u);
  ASSERT_EQ(Load(File("end.s19", "S9031000EC\n")), 1) << shown;
  EXPECT_EQ(Log(), (Lines{"DefineLoadRanges 1", "DefineLoadRanges 0", "SetPC 0x1000"}));
  EXPECT_EQ(table->GetEntryPoint(), 0x1000u);

  // Without an end record the data load, the entry is 0 and the program counter stays.
  ASSERT_EQ(Load(File("noend.s19", S1(0x100, {1, 2}))), 1) << shown;
  EXPECT_EQ(Log(), (Lines{"DefineLoadRanges 1", "AddLoadRange 0x100 0x101 \"Norvane S frame\" 1",
                          "DefineLoadRanges 0", "WriteBlock 0x100 0 2 2"}));
  EXPECT_EQ(table->GetEntryPoint(), 0u);
  EXPECT_EQ(WN_ErrorShown(), 0);
}

ElfBuilder CodeFile(bool little, size_t bytes = 600, uint32_t memSize = 0x300) {
  ElfBuilder elf(little);
  elf.machine = 53;
  elf.entry = 0x1000;
  Segment s;
  s.vaddr = 0x1000;
  s.data = Pattern(bytes, 3);
  s.memSize = memSize;
  elf.AddSegment(s);
  elf.AddSection(".text", {1, 2, 3});
  return elf;
}

TEST_F(LoaderTest, AnAbsoluteFileAfterRecords) {
  ASSERT_EQ(Load(File("two.s19", kTwoRanges)), 1);
  EXPECT_STREQ(table->loader->Name(), "RecReader");
  ASSERT_EQ(Load(Write("prog.abs", CodeFile(false)), 1), 1);
  EXPECT_STREQ(table->loader->Name(), "ObjReader");
  EXPECT_EQ(context->This("RecReader"), nullptr);
}

// Records before the file's first extended segment record lie in segment 0, on the second pass too; a
// record that runs past 0xFFFFFFFF is refused before anything is written.
TEST_F(LoaderTest, SegmentsStartAtZeroAndAddressesDoNotWrap) {
  ASSERT_EQ(Load(File("seg.hex", ":020100001122CA\n:020000021000EC\n:0101000033CB\n:00000001FF\n")), 1)
      << shown;
  EXPECT_EQ(Log(), (Lines{"DefineLoadRanges 1", "AddLoadRange 0x100 0x101 \"Intel hex frame\" 1",
                          "AddLoadRange 0x10100 0x10100 \"Intel hex frame\" 1", "DefineLoadRanges 0",
                          "WriteBlock 0x100 0 2 2", "WriteBlock 0x10100 0 1 2", "SetPC 0x10000"}));
  EXPECT_EQ(Memory(0x100, 2), (std::vector<uint8_t>{0x11, 0x22}));

  // The last four bytes of the address space load; two more would wrap round to 0.
  ASSERT_EQ(Load(File("top.s19", "S309FFFFFFFC01020304F3\n")), 1) << shown;
  EXPECT_EQ(Log(), (Lines{"DefineLoadRanges 1", "AddLoadRange 0xFFFFFFFC 0xFFFFFFFF \"Norvane S frame\" 1",
                          "DefineLoadRanges 0", "WriteBlock 0xFFFFFFFC 0 4 2"}));
  for (const char *text : {"S1041000AA41\nS309FFFFFFFE01020304F1\n", "S309FFFFFFFE01020304F1\n"}) {
    std::string path = File("wrap.s19", text);
    EXPECT_EQ(Load(path), 0);
    Lines log = Log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string &l) { return l.rfind("WriteBlock", 0) == 0; }),
              0);
    EXPECT_NE((printed + shown).find("Record running past address 0xFFFFFFFF in line"), std::string::npos)
        << printed << shown;
  }
}

TEST_F(LoaderTest, FailedRecordsAndWrites) {
  target->Execute("FTFAIL write 0x1000");
  ASSERT_EQ(Load(File("two.s19", kTwoRanges)), 0);
  EXPECT_EQ(shown, "Hex Loader: Error while writing to 1000..101F\n");
  EXPECT_EQ(spy->events, std::vector<int>{EV_SYMBOLS_RELEASE});
  Lines log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "WriteBlock 0x1000 0 32 2"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "WriteBlock 0x2000 0 16 2"), 0);
  target->Execute("FTFAIL off");

  // Each says why, naming the bad record's line. A file that no loader takes leaves the program before and
  // its symbols alone (no event); one that the record loader takes and then finds bad releases them.
  struct Case {
    const char *name;
    std::string text;
    bool taken;
    const char *why;
  };
  const Case cases[] = {
      {"checksum", "S1131000000102030405060708090A0B0C0D0E0F00\nS9031000EC\n", false,
       "{refused}Hex Loader: Checksum error in line 1 of {}\n"},
      {"bad digit", "S1131000000102030405060708090A0B0C0D0E0G64\n", false,
       "{refused}Hex Loader: Bad record in line 1 of {}\n"},
      {"count below the address", "S1010000FE\nS9031000EC\n", false,
       "{refused}Hex Loader: Bad record in line 1 of {}\n"},
      {"empty", "", false, "Error: {} is empty\n"},
      {"data only at the end", "S1131000000102030405060708090A0B0C0D0E0F64\r\nS1131010zz\r\n", true,
       "Hex Loader: Bad record in line 2 of {}\n"},
      {"too long after a good one", S1(0x5000, Pattern(8)) + "\n" + S1(0x6000, Pattern(65)) + "S9030000FC\n",
       true, "Hex Loader: Record of more than 64 data bytes in line 3 of {}\n"},
      {"no data", "S0030000FC\n", true, "Hex Loader: {} holds no data and no end record\n"},
      {"start record of 3 bytes", ":0400100001020304E2\n:030000030000C03A\n", true,
       "Hex Loader: Record of type 03 (start segment address) with 3 data bytes in line 2 of {}: it has 4\n"},
      {"no such Intel HEX type", ":0400100001020304E2\n:00000006FA\n", true,
       "Hex Loader: Record of the unknown type 06 in line 2 of {}: Intel HEX has the types 00 to 05\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = File("bad.s19", c.text);
    EXPECT_EQ(Load(path), 0);
    // When the first record is bad no loader takes the file: the records' own reason follows, and the ELF
    // loader says nothing of a file that is no ELF file at all.
    std::string why = c.why, all = printed + shown;
    bool refused = why.rfind("{refused}", 0) == 0;
    if (refused) {
      why.erase(0, 9);
      std::string header = "Error: no loader takes " + path + " (ELF, S-records or Intel HEX)\n";
      EXPECT_EQ(all.rfind(header, 0), 0u) << all;
      all.erase(0, header.size());
    }
    why.replace(why.find("{}"), 2, path);
    EXPECT_EQ(all, why);
    for (const std::string &line : Log())
      EXPECT_EQ(line.rfind("WriteBlock", 0), std::string::npos) << line;
    EXPECT_EQ(spy->events, c.taken ? std::vector<int>{EV_SYMBOLS_RELEASE} : std::vector<int>{});
    EXPECT_EQ(table->lastLoadKeptProgram, !c.taken);
  }

  // After a program that went whole into the target, a file that the record loader takes and then refuses
  // before writing anything leaves that program as it was: its loader reads its file again, its entry
  // stays, and the windows hear of no change.
  ASSERT_EQ(Load(File("two.s19", kTwoRanges)), 1) << shown;
  Log();
  EXPECT_EQ(Load(File("bad.s19", "S0030000FC\n")), 0);
  for (const std::string &line : Log())
    EXPECT_EQ(line.rfind("WriteBlock", 0), std::string::npos) << line;
  EXPECT_TRUE(table->lastLoadKeptProgram);
  EXPECT_EQ(table->GetEntryPoint(), 0x1000u);
  EXPECT_EQ(table->loadedPath, dir / "two.s19");
  EXPECT_EQ(spy->events, std::vector<int>{});
}

// The builder's file of the machine 53: one segment at 0x1000 of 600 bytes in a range of 0x300.

TEST_F(LoaderTest, SegmentsInBothByteOrders) {
  for (bool little : {false, true}) {
    SCOPED_TRACE(little);
    ASSERT_EQ(Load(Write("code.abs", CodeFile(little))), 1) << printed;
    EXPECT_EQ(Log(), (Lines{"DefineLoadRanges 1", "SetCpu \"corla\"", "AddLoadRange 0x1000 0x12FF \"\" 1",
                            "DefineLoadRanges 0", "WriteBlock 0x1000 0 512 2", "WriteBlock 0x1200 0 88 2",
                            "SetPC 0x1000"}));
    EXPECT_EQ(Memory(0x1000, 600), Pattern(600, 3));
    EXPECT_EQ(table->GetEntryPoint(), 0x1000u);
    // No debug information: the warning says so once, the code loads.
    EXPECT_EQ(Count(shown, "code.abs has no debug information"), 1u) << shown;
    EXPECT_EQ(spy->events, (std::vector<int>{EV_SYMBOLS_RELEASE, EV_SYMBOLS_LOADED}));
    EXPECT_EQ(table->modules, nullptr);
    EXPECT_STREQ(table->loader->Name(), "ObjReader");
    testing::internal::CaptureStdout();
    EXPECT_EQ(table->loader->Execute("VER"), 1);
    EXPECT_EQ(table->loader->Execute("NOSUCH"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ObjReader        2.0.16\n");
  }
}

TEST_F(LoaderTest, SegmentRules) {
  // A failing second piece: its range in the box, nothing after it.
  target->Execute("FTFAIL write 0x1200");
  ASSERT_EQ(Load(Write("k.abs", CodeFile(false, 1024, 0))), 0);
  EXPECT_EQ(shown, "Elf-Loader: Error while writing to 1200..13FF\n");
  // The failed write was the last one; the message asked the target whether it is connected.
  Lines log = Log();
  Lines writes;
  for (const std::string &line : log)
    if (line.rfind("WriteBlock", 0) == 0)
      writes.push_back(line);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back(), "WriteBlock 0x1200 0 512 2");
  EXPECT_EQ(log.back(), "GetTargetInfo 2");
  target->Execute("FTFAIL off");

  // Machines and their plug-ins (71, as C compilers write it, is the Pindar's). A segment of memory size 0 is
  // left out; the physical address counts when the virtual one is 0.
  struct Case {
    uint32_t machine;
    Lines cpu;
  };
  const Case cases[] = {{4, {"SetCpu \"vestra\""}},     {39, {"SetCpu \"okumo\""}},
                        {0x4DFF, {"SetCpu \"okumo\""}}, {0x4D12, {"SetCpu \"corla\""}},
                        {0x4D05, {"SetCpu \"sabik\""}}, {0x4D08, {"SetCpu \"pindar\""}},
                        {71, {"SetCpu \"pindar\""}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.machine);
    ElfBuilder elf(false);
    elf.machine = c.machine;
    elf.entry = 0x80;
    Segment empty, physical;
    empty.vaddr = 0x3000;
    physical.paddr = 0x2000;
    physical.data = {9, 8, 7};
    physical.memSize = 4;
    elf.AddSegment(empty).AddSegment(physical).AddSection(".text", {});
    ASSERT_EQ(Load(Write("m.abs", elf), 1), 1);
    Lines expected{"DefineLoadRanges 1"};
    expected.insert(expected.end(), c.cpu.begin(), c.cpu.end());
    Lines rest{"AddLoadRange 0x2000 0x2003 \"\" 1", "DefineLoadRanges 0", "WriteBlock 0x2000 0 3 2",
               "SetPC 0x80"};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(Log(), expected);
  }

  // A machine of no family the debugger knows is refused before the target hears of the file.
  ElfBuilder unknown = CodeFile(false);
  unknown.machine = 7;
  std::string path = Write("u.abs", unknown);
  EXPECT_EQ(Load(path, 1), 0);
  EXPECT_NE(printed.find("Error: " + path + " is for no processor this debugger knows: its e_machine is 7 ("),
            std::string::npos)
      << printed;
  EXPECT_EQ(Log(), Lines{});

  // A plug-in that cannot be loaded fails the load after the ranges were announced.
  std::filesystem::remove(bin / "pindar.cpu");
  ElfBuilder pindar = CodeFile(false);
  pindar.machine = 0x4D08;
  EXPECT_EQ(Load(Write("p.abs", pindar), 1), 0);
  log = Log();
  EXPECT_EQ(log, (Lines{"DefineLoadRanges 1", "SetCpu \"pindar\"", "DefineLoadRanges 0"}));

  // Code in sections alone, as an assembler writes ORG code (no program header table, or no loadable
  // segment with bytes): the load fails and says where the code is, with nothing written and the program
  // counter left alone.
  ElfBuilder bare = CodeFile(false);
  bare.programHeaders = false;
  ElfBuilder emptyOnly(false);
  Segment empty;
  empty.vaddr = 0x3000;
  empty.memSize = 0x10;
  emptyOnly.AddSegment(empty).AddSection(".text", {1, 2});
  for (auto [name, elf] : {std::pair{"bare.abs", bare}, std::pair{"bss.abs", emptyOnly}}) {
    SCOPED_TRACE(name);
    std::string path = Write(name, elf);
    EXPECT_EQ(Load(path, 1), 0);
    std::string twin = path.substr(0, path.rfind('.')) + ".SX";
    EXPECT_EQ(shown + printed, "Error: no loadable segments in " + path +
                                   "; load its S-record twin with SREC " + twin +
                                   " (not there: assemble or link it again to write it)\n");
    EXPECT_EQ(Log(), Lines{});
  }
  // A twin beside the file is named without the remark.
  std::string bare2 = Write("bare2.abs", bare);
  File("bare2.SX", "S9030000FC\n");
  EXPECT_EQ(Load(bare2, 1), 0);
  EXPECT_EQ(shown + printed, "Error: no loadable segments in " + bare2 +
                                 "; load its S-record twin with SREC " + (dir / "bare2.SX") + "\n");
}

// A file that is an ELF file but whose tables cannot be read is named as a damaged ELF file with the field
// that says so, alone: no other loader is said not to take it.
TEST_F(LoaderTest, DamagedFilesAreRefusedWithTheirReasons) {
  struct Case {
    const char *name;
    void (*damage)(ElfBuilder &);
    const char *why; // the start of the reason
  };
  const Case cases[] = {
      {"no section headers", [](ElfBuilder &e) { e.sectionHeaders = false; },
       "it has no section headers (e_shoff is 0)"},
      {"name strings beyond the sections",
       [](ElfBuilder &e) { e.overrideStringIndex = true, e.stringIndex = 40; },
       "e_shstrndx is 40, beyond the 3 sections"},
      {"name strings in a section that holds no strings",
       [](ElfBuilder &e) { e.overrideStringIndex = true, e.stringIndex = 1; },
       "e_shstrndx (1) is not a string table"},
      {"segment past the end",
       [](ElfBuilder &e) {
         Segment s;
         s.data = {1};
         s.overrideFileSize = true;
         s.fileSize = 0x100000;
         e.AddSegment(s);
       },
       "the bytes of program header 1 (p_offset 0x"},
      {"name strings past the end",
       [](ElfBuilder &e) {
         e.overrideStringIndex = true;
         e.stringIndex = 2;
         elfbuilder::Section s;
         s.name = ".far";
         s.type = 3;
         s.overrideOffset = true;
         s.offset = 0x7FFFFFF0;
         e.AddSection(s);
       },
       "the section names (section 2 at 0x7FFFFFF0, 0 bytes) run past the end of the file ("},
      {"extended section count past the end",
       [](ElfBuilder &e) { e.extendedNumbering = true, e.extendedCount = 0x10000000; },
       "section 0's sh_size is 268435456: its section headers at e_shoff 0x"},
      {"extended section count 0",
       [](ElfBuilder &e) { e.extendedNumbering = true, e.extendedCount = 0, e.sectionHeaders = false; },
       "it has no section headers (e_shoff is 0)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ElfBuilder elf = CodeFile(false);
    c.damage(elf);
    std::string path = Write("bad.abs", elf);
    EXPECT_EQ(Load(path), 0);
    std::string start = "Error: " + path + " is a damaged ELF file: " + c.why;
    EXPECT_EQ(printed.rfind(start, 0), 0u) << printed;
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
    EXPECT_NE(printed.find("; link or assemble it again\n"), std::string::npos) << printed;
    EXPECT_EQ(Log(), Lines{});
    EXPECT_EQ(table->loader, nullptr);
  }
  // Not an ELF file at all is no loader's; a file cut inside its header is a damaged ELF file.
  std::string whole = CodeFile(false).Build();
  EXPECT_EQ(Load(File("text.abs", "hello\n")), 0);
  EXPECT_EQ(printed, "Error: no loader takes " + (dir / "text.abs") + " (ELF, S-records or Intel HEX)\n");
  EXPECT_EQ(Load(File("cut.abs", whole.substr(0, 40))), 0);
  EXPECT_EQ(printed,
            "Error: " + (dir / "cut.abs") +
                " is a damaged ELF file: the file ends after 40 bytes, inside its 52-byte header; link "
                "or assemble it again\n");
}

} // namespace
