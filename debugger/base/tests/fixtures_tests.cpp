// The build side's outputs that the debugger's loaders read: absolute files of the linker and of an
// assembler, their S-record twins, and the debug information as an independent reader (readelf) sees it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/base/files.h"
#include "debugger/base/hio.h"
#include "platform/testsupport/testsupport.h"

namespace {

const std::string kFixtures = FIXTURES_DIR;

struct Segment {
  uint32_t type, offset, vaddr, paddr, filesz, memsz;
};

// The header fields the loaders read, taken byte by byte in the file's own order.
struct Elf {
  std::string bytes;
  bool little = false;
  uint32_t machine = 0, entry = 0, phoff = 0, phentsize = 0, phnum = 0, shoff = 0, shentsize = 0, shnum = 0,
           shstrndx = 0;
  std::vector<Segment> segments;
  std::set<std::string> sections;
  std::map<uint32_t, uint8_t> allocated; // the bytes of allocated sections at their addresses

  explicit Elf(const std::string &path) : bytes(testsupport::ReadFile(path)) {
    if (bytes.size() < 52)
      return;
    little = bytes[5] == 1;
    machine = Half(18);
    entry = Word(24);
    phoff = Word(28);
    shoff = Word(32);
    phentsize = Half(42);
    phnum = Half(44);
    shentsize = Half(46);
    shnum = Half(48);
    shstrndx = Half(50);
    for (uint32_t i = 0; i < phnum && Inside(phoff + i * phentsize, 32); ++i) {
      uint32_t at = phoff + i * phentsize;
      segments.push_back({Word(at), Word(at + 4), Word(at + 8), Word(at + 12), Word(at + 16), Word(at + 20)});
    }
    if (shstrndx < shnum && Inside(shoff + shstrndx * shentsize, 40)) {
      uint32_t names = Word(shoff + shstrndx * shentsize + 16);
      for (uint32_t i = 0; i < shnum && Inside(shoff + i * shentsize, 40); ++i) {
        uint32_t name = names + Word(shoff + i * shentsize);
        if (name < bytes.size())
          sections.insert(bytes.c_str() + name);
        uint32_t at = shoff + i * shentsize;
        uint32_t type = Word(at + 4), flags = Word(at + 8), address = Word(at + 12), offset = Word(at + 16),
                 size = Word(at + 20);
        if (type == 1 && (flags & 2) && Inside(offset, size))
          for (uint32_t b = 0; b < size; ++b)
            allocated[address + b] = uint8_t(bytes[offset + b]);
      }
    }
  }
  bool Inside(uint64_t offset, uint64_t length) const { return offset + length <= bytes.size(); }
  uint32_t Byte(uint32_t at) const { return uint8_t(bytes[at]); }
  uint32_t Half(uint32_t at) const {
    return little ? Byte(at) | Byte(at + 1) << 8 : Byte(at) << 8 | Byte(at + 1);
  }
  uint32_t Word(uint32_t at) const {
    return little ? Half(at) | Half(at + 2) << 16 : Half(at) << 16 | Half(at + 2);
  }
};

TEST(FixturesTest, AbsoluteFilesCarryWhatTheLoaderReads) {
  struct Case {
    const char *file;
    uint32_t machine;
    uint32_t entry;
    bool segments;
  };
  // The assembler's own absolute file has its code in sections but no loadable segment.
  const Case cases[] = {
      {"demo.abs", 53, 0xC000, true}, {"direct.abs", 53, 0, false}, {"pdemo.abs", 0x4D08, 0xE000, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    Elf elf(kFixtures + "/" + c.file);
    ASSERT_GE(elf.bytes.size(), 52u);
    EXPECT_EQ(elf.bytes.substr(0, 4), "\x7F"
                                      "ELF");
    EXPECT_EQ(elf.machine, c.machine);
    if (c.entry) {
      EXPECT_EQ(elf.entry, c.entry);
    }
    if (c.segments) {
      EXPECT_NE(elf.phoff, 0u);
    }
    EXPECT_TRUE(elf.Inside(elf.phoff, uint64_t(elf.phentsize) * elf.phnum));
    EXPECT_TRUE(elf.Inside(elf.shoff, uint64_t(elf.shentsize) * elf.shnum));
    int loaded = 0;
    for (const Segment &s : elf.segments) {
      if (s.type != 1)
        continue;
      ++loaded;
      EXPECT_TRUE(s.filesz == 0 || elf.Inside(s.offset, s.filesz)) << std::hex << s.vaddr;
    }
    EXPECT_EQ(loaded > 0, c.segments);
    for (const char *name : {".debug_info", ".debug_abbrev", ".debug_line"})
      EXPECT_EQ(elf.sections.count(name), 1u) << name;
  }
}

// The S-record twin holds the loaded segments' bytes at their addresses and ends with the entry address.
TEST(FixturesTest, SRecordTwinsMatchTheirAbsoluteFiles) {
  for (const char *name : {"demo", "direct", "pdemo"}) {
    SCOPED_TRACE(name);
    Elf elf(kFixtures + "/" + name + ".abs");
    std::map<uint32_t, uint8_t> image;
    for (const Segment &s : elf.segments)
      if (s.type == 1 && elf.Inside(s.offset, s.filesz))
        for (uint32_t i = 0; i < s.filesz; ++i)
          image[(s.vaddr ? s.vaddr : s.paddr) + i] = uint8_t(elf.bytes[s.offset + i]);
    int file = FE_freopen((kFixtures + "/" + name + ".SX").c_str(), "rb");
    ASSERT_GE(file, 0);
    std::map<uint32_t, uint8_t> records;
    std::vector<int> answers;
    uint32_t address = 0, endAddress = 0;
    for (;;) {
      char buffer[256];
      int count = 0;
      int answer = HIO_ReadBlock(file, sizeof buffer, buffer, &address, &count);
      if (answer == -4)
        break;
      answers.push_back(answer);
      if (answer == 0)
        endAddress = address;
      if (answer == 1)
        for (int i = 0; i < count; ++i)
          records[address + uint32_t(i)] = uint8_t(buffer[i]);
    }
    FE_Close(file);
    ASSERT_GE(answers.size(), 3u);
    EXPECT_EQ(answers.front(), 1); // S0
    EXPECT_EQ(answers.back(), 0);
    EXPECT_EQ(endAddress, elf.entry);
    EXPECT_EQ(records, image.empty() ? elf.allocated : image);
    EXPECT_FALSE(records.empty());
  }
}

// What readelf makes of the debug information: assembler units (language 65) and a label per code label.
TEST(FixturesTest, DebugInformationAsReadelfShowsIt) {
  struct Case {
    const char *file;
    std::multiset<std::string> labels;
  };
  const Case cases[] = {
      {"demo.abs", {"_Startup", "Loop", "main", "Delay", "Wait"}},
      {"pdemo.abs", {"_Startup", "Main", "Blink"}},
      {"direct.abs", {"Entry", "Loop"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    testsupport::RunResult dump =
        testsupport::RunProgram("/usr/bin/readelf", {"--debug-dump=info", kFixtures + "/" + c.file});
    ASSERT_EQ(dump.status, 0) << dump.out;
    std::istringstream lines(dump.out);
    std::multiset<std::string> labels;
    int units = 0, assembler = 0;
    bool inLabel = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("DW_TAG_compile_unit") != std::string::npos)
        ++units;
      if (line.find("DW_AT_language") != std::string::npos && line.find(": 65") != std::string::npos)
        ++assembler;
      if (line.find("Abbrev Number") != std::string::npos)
        inLabel = line.find("DW_TAG_label") != std::string::npos;
      size_t name = line.find("DW_AT_name");
      if (inLabel && name != std::string::npos) {
        std::string text = line.substr(line.find(':', name) + 1);
        text.erase(0, text.find_first_not_of(" \t"));
        labels.insert(text);
      }
    }
    EXPECT_GT(units, 0);
    EXPECT_EQ(assembler, units);
    EXPECT_EQ(labels, c.labels);
  }
}

} // namespace
