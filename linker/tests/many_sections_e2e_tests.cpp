// Assemblies of many sections, read back and linked by the real programs: every section reaches the object
// under its name, in its order, and the linker places every one of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "absimage.h"
#include "tool_run.h"

namespace {

using testsupport::RunResult;

class ManySections : public ToolRun {
protected:
  // `count` sections CODE0, CODE1 ... of one NOP each; _Startup opens the first, and the last holds Last,
  // which calls _Startup.
  static std::string Source(uint32_t count) {
    std::string text = "  XDEF _Startup, Last\n";
    for (uint32_t i = 0; i < count; ++i) {
      text += "CODE" + std::to_string(i) + ": SECTION\n";
      if (i == 0)
        text += "_Startup:\n";
      text += i + 1 < count ? " NOP\n" : "Last: JSR _Startup\n";
    }
    return text;
  }
  // Every root kept, so that no section is left out for want of a reference.
  static std::string Parameters(const std::string &segments, const std::string &placement) {
    return "LINK many.abs\nNAMES many.o END\nSEGMENTS\n" + segments +
           "  RAM = READ_WRITE 0x0100 TO 0x3FFF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO " + placement +
           ";\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x100\nVECTOR 0 _Startup\nENTRIES * END\n"
           "MAPFILE NONE\n";
  }
  // The index of every section named CODE<n>, by n; the count of them.
  static std::vector<size_t> CodeSections(const AbsImage &image) {
    std::vector<size_t> found;
    for (size_t i = 0; i < image.sections.size(); ++i) {
      const std::string &name = image.sections[i].name;
      if (name.rfind("CODE", 0) == 0 && name != "CODE" + std::to_string(found.size()))
        return {}; // out of order
      if (name.rfind("CODE", 0) == 0)
        found.push_back(i);
    }
    return found;
  }
  static const AbsImage::Symbol *SymbolNamed(const std::vector<AbsImage::Symbol> &symbols,
                                             const std::string &name) {
    for (const AbsImage::Symbol &s : symbols)
      if (s.name == name)
        return &s;
    return nullptr;
  }
};

// More sections than the linker's section table once held (4,096: the sections beyond were left out of a
// link that ended as a success).
TEST_F(ManySections, EveryOneReachesTheObjectAndTheLink) {
  constexpr uint32_t kSections = 5000;
  Write("many.asm", Source(kSections));
  RunResult assembled = Run("acorla", {"-F2", "many.asm"});
  ASSERT_EQ(assembled.status, 0) << assembled.out;

  AbsImage object(Read("many.o"));
  ASSERT_TRUE(object.valid);
  std::vector<size_t> code = CodeSections(object);
  ASSERT_EQ(code.size(), kSections);
  std::vector<AbsImage::Symbol> symbols = object.Symbols();
  const AbsImage::Symbol *last = SymbolNamed(symbols, "Last");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->section, code.back());
  EXPECT_EQ(Hex(object.Contents(object.sections[code.back()])), "160000"); // JSR, its address a fix-up

  Write("many.prm", Parameters("  ROM = READ_ONLY 0x4000 TO 0xFFEF;\n", "ROM"));
  RunResult linked = Link({"many.prm"});
  ASSERT_EQ(linked.status, 0) << linked.out;
  AbsImage image(Read("many.abs"));
  ASSERT_TRUE(image.valid);
  // One byte a section from 0x4000: Last (CODE4999) at 0x4000 + 4999 = 0x5387, calling 0x4000.
  EXPECT_EQ(image.SymbolValue("_Startup"), 0x4000u);
  EXPECT_EQ(image.SymbolValue("Last"), 0x5387u);
  EXPECT_EQ(Hex(image.Loaded(0x5385, 5)), "A7A7164000");
  EXPECT_EQ(Hex(image.Loaded(0xFFFE, 2)), "4000");
}

// More sections than 16-bit section numbers hold: the object takes extended numbering, which readers of ELF
// and the linker understand (the assembler once stopped at the last 16-bit number with an error).
TEST_F(ManySections, BeyondSixteenBitSectionNumbers) {
  constexpr uint32_t kSections = 65400;
  Write("many.asm", Source(kSections));
  RunResult assembled = Run("acorla", {"-F2", "-Mb", "many.asm"});
  ASSERT_EQ(assembled.status, 0) << assembled.out;

  AbsImage object(Read("many.o"));
  ASSERT_TRUE(object.valid);
  EXPECT_EQ(object.headerSectionCount, 0u);
  std::vector<size_t> code = CodeSections(object);
  ASSERT_EQ(code.size(), kSections);
  EXPECT_GE(code.back(), 0xFF00u);
  std::vector<AbsImage::Symbol> symbols = object.Symbols();
  const AbsImage::Symbol *last = SymbolNamed(symbols, "Last");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->shndx, 0xFFFF);
  EXPECT_EQ(last->section, code.back());
  if (testsupport::FileExists("/usr/bin/readelf")) {
    RunResult readelf = testsupport::RunProgram("/usr/bin/readelf", {"-h", "-S", "-s", "-W", dir / "many.o"});
    EXPECT_EQ(readelf.status, 0);
    EXPECT_EQ(readelf.err, "");
    EXPECT_NE(readelf.out.find("Number of section headers:         0 (" +
                               std::to_string(object.sections.size()) + ")"),
              std::string::npos);
    EXPECT_NE(readelf.out.find(" " + std::to_string(code.back()) + " Last"), std::string::npos);
  }

  // CODE0 ... CODE49135 fill ROM (0x4000 to 0xFFEF), the others follow from 0x10000: Last (CODE65399) at
  // 0x10000 + 65399 - 49136 = 0x13F87.
  Write("many.prm",
        Parameters("  ROM = READ_ONLY 0x4000 TO 0xFFEF;\n  ROM2 = READ_ONLY 0x10000 TO 0x1FFFF;\n",
                   "ROM, ROM2"));
  RunResult linked = Link({"many.prm"});
  ASSERT_EQ(linked.status, 0) << linked.out;
  AbsImage image(Read("many.abs"));
  ASSERT_TRUE(image.valid);
  EXPECT_EQ(image.SymbolValue("Last"), 0x13F87u);
  EXPECT_EQ(Hex(image.Loaded(0xFFEE, 2)), "A7A7");
  EXPECT_EQ(Hex(image.Loaded(0x10000, 1)), "A7");
  EXPECT_EQ(Hex(image.Loaded(0x13F86, 4)), "A7164000");
}

} // namespace
