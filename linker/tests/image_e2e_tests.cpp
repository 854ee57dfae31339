// The loadable image of the absolute file on generated programs: sections of code, constants and variables
// placed into ROM and RAM segments (with and without ALIGN and FILL, one section now and then running on into
// the next segment of its placement), linked with and without the runtime's start-up data, by each family's
// assembler and the linker. Judged:
// - the bytes that the .abs's program headers load are those of its S-record twin, at the same addresses;
// - constants placed in RAM and the FILL of a RAM segment are among them (a program without start-up data
//   has them written where they run, as the debugger's LOAD writes them), and none of RAM is when the
//   start-up code copies the values down;
// - every section of the .abs lies where the map's SECTION-ALLOCATION says, and is as long;
// - each load header has its address as the physical one, and GNU readelf reads the headers without a word.
//
// A fixed set of seeds runs in the suite; IMAGE_TEST_SEEDS=n runs n seeds (from IMAGE_TEST_FIRST_SEED,
// default 1), and TOOLSET_LONG_TESTS=1 runs 600. A failure names its seed and the smallest program, found
// by leaving lines out, that still fails the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "absimage.h"
#include "debugprogram.h"
#include "objgen.h"
#include "tool_run.h"

namespace {

// The last addresses of the second ROM and RAM segments.
constexpr uint32_t kRomEnd = 0xC7FF, kRamEnd = 0x11BF;

struct Section {
  std::string name;
  bool inRam = false;
  bool code = false;
  bool variables = false;
  std::vector<std::string> lines; // the first one defines the section's label
  std::vector<uint8_t> first;     // the bytes of a section of constants' first line
};

struct Program {
  const char *assembler = "acorla";
  uint16_t machine = objgen::CORLA;
  bool startup = false;
  // The segments' options after their range ("", " ALIGN 2", " FILL 0xAB", ...), and the FILL patterns.
  std::string romOptions, ramOptions;
  std::vector<uint8_t> romFill, ramFill;
  std::vector<Section> sections;

  std::string Source() const {
    std::string text = "        XDEF _Startup\n";
    for (const Section &s : sections) {
      text += s.name + ": SECTION\n";
      for (const std::string &line : s.lines)
        text += line + "\n";
    }
    return text;
  }
  std::string Parameters() const {
    std::string rom, ram;
    for (const Section &s : sections)
      (s.inRam ? ram : rom) += s.name + ", ";
    return std::string("LINK m.abs\nNAMES ") + (startup ? "start.o " : "") +
           "m.o END\nSEGMENTS\n"
           "  ROMA = READ_ONLY 0xC000 TO 0xC17F" +
           romOptions + ";\n  ROMB = READ_ONLY 0xC180 TO 0xC7FF" + romOptions +
           ";\n"
           "  RAMA = READ_WRITE 0x1000 TO 0x10FF" +
           ramOptions + ";\n  RAMB = READ_WRITE 0x1100 TO 0x11BF" + ramOptions +
           ";\n"
           "  STACK = READ_WRITE 0x11C0 TO 0x11FF;\nEND\nPLACEMENT\n  " +
           rom + "DEFAULT_ROM INTO ROMA, ROMB;\n  " + ram +
           "DEFAULT_RAM INTO RAMA, RAMB;\nEND\nSTACKTOP 0x11FF\nVECTOR 0 _Startup\nENTRIES m.o:* END\n"
           "MAPFILE ALL\n";
  }
  size_t LineCount() const {
    size_t n = 0;
    for (const Section &s : sections)
      n += s.lines.size() - 1;
    return n;
  }
  // The program without the n-th of its lines that no section's label stands on.
  Program Without(size_t n) const {
    Program p = *this;
    for (Section &s : p.sections) {
      if (n < s.lines.size() - 1) {
        s.lines.erase(s.lines.begin() + static_cast<std::ptrdiff_t>(n) + 1);
        break;
      }
      n -= s.lines.size() - 1;
    }
    return p;
  }
};

class Generator {
public:
  explicit Generator(uint32_t seed) : random_(seed * 2246822519u + 3) {}
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(int percent) { return Pick(0, 99) < percent; }

  std::string Options(std::vector<uint8_t> &fill, bool filled = true) {
    std::string options;
    if (Chance(50))
      options += Chance(50) ? " ALIGN 2" : " ALIGN [< 3:1] [> 2:2]";
    if (filled && Chance(60)) {
      options += " FILL";
      for (int n = Pick(1, 3); n > 0; --n) {
        fill.push_back(static_cast<uint8_t>(Pick(1, 255)));
        char hex[8];
        std::snprintf(hex, sizeof hex, " 0x%02X", fill.back());
        options += hex;
      }
    }
    return options;
  }

  Program Make(uint32_t seed) {
    Program p;
    const struct {
      const char *assembler;
      uint16_t machine;
    } families[] = {{"acorla", objgen::CORLA}, {"apindar", objgen::PINDAR}, {"asabik", objgen::SABIK}};
    p.assembler = families[seed % 3].assembler;
    p.machine = families[seed % 3].machine;
    p.startup = Chance(30);
    p.romOptions = Options(p.romFill);
    // The start-up code would copy RAM's FILL down: more than the ROM of these segments holds.
    p.ramOptions = Options(p.ramFill, !p.startup);
    int count = Pick(2, 7);
    std::vector<std::string> labels;
    for (int s = 0; s < count; ++s)
      labels.push_back("L" + std::to_string(s));
    for (int s = 0; s < count; ++s) {
      Section section;
      section.name = "S" + std::to_string(s);
      int kind = s == 0 ? 0 : Pick(0, 2); // the first holds the start-up code
      section.code = kind == 0;
      section.variables = kind == 2;
      section.inRam = kind == 2 || (kind == 1 && Chance(60));
      const std::string &label = labels[static_cast<size_t>(s)];
      std::string head = s == 0 ? "_Startup:\n" + label + ":" : label + ":";
      if (section.code) {
        section.lines.push_back(head + " NOP");
        for (int n = Pick(0, 6); n > 0; --n)
          section.lines.push_back(Chance(30)   ? " JSR " + labels[static_cast<size_t>(Pick(0, count - 1))]
                                  : Chance(50) ? " NOP"
                                               : " RTS");
      } else if (section.variables) {
        section.lines.push_back(head + " DS.B " + std::to_string(Pick(1, 9)));
        for (int n = Pick(0, 3); n > 0; --n)
          section.lines.push_back(" DS.B " + std::to_string(Pick(1, 16)));
      } else {
        std::string line = head + " DC.B ";
        for (int n = Pick(1, 4); n > 0; --n) {
          section.first.push_back(static_cast<uint8_t>(Pick(0, 255)));
          line += std::to_string(section.first.back()) + (n > 1 ? "," : "");
        }
        section.lines.push_back(line);
        for (int n = Pick(0, 5); n > 0; --n) {
          switch (Pick(0, 3)) {
          case 0:
            section.lines.push_back(" DC.W " + labels[static_cast<size_t>(Pick(0, count - 1))] + "+" +
                                    std::to_string(Pick(0, 9)));
            break;
          case 1:
            // Now and then more than the first ROM segment holds.
            section.lines.push_back(
                " DCB.B " + std::to_string(!section.inRam && Chance(20) ? Pick(100, 180) : Pick(1, 9)) + "," +
                std::to_string(Pick(0, 255)));
            break;
          default:
            section.lines.push_back(" DC.B " + std::to_string(Pick(0, 255)));
            break;
          }
        }
      }
      p.sections.push_back(section);
    }
    return p;
  }

private:
  std::mt19937 random_;
};

struct MapRow {
  uint32_t size = 0, from = 0;
};

// The rows of the map's SECTION-ALLOCATION: name to size and first address.
std::multimap<std::string, MapRow> SectionAllocation(const std::string &map) {
  std::multimap<std::string, MapRow> rows;
  size_t at = map.find("SECTION-ALLOCATION SECTION");
  if (at == std::string::npos)
    return rows;
  std::regex row(R"(^(\S+)\s+(\d+)\s+\S+\s+0x([0-9a-f]+)\s+0x([0-9a-f]+))");
  std::istringstream in(map.substr(at));
  for (std::string line; std::getline(in, line) && line.find("*****") == std::string::npos;) {
    std::smatch m;
    if (std::regex_search(line, m, row))
      rows.emplace(m[1].str(), MapRow{static_cast<uint32_t>(std::stoul(m[2].str())),
                                      static_cast<uint32_t>(std::stoul(m[3].str(), nullptr, 16))});
  }
  return rows;
}

std::string HexText(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

class LoadableImage : public ToolRun {
protected:
  // Empty when the program's files agree, else what differs (beginning with its kind and ':').
  std::string Check(const Program &p) {
    Write("m.asm", p.Source());
    Write("m.prm", p.Parameters());
    if (p.startup)
      Write("start.o", objgen::StartupDataObject(p.machine));
    auto assembled = Run(p.assembler, {"-F2", "m.asm"});
    if (assembled.status != 0)
      return std::string("assembly: ") + p.assembler + " failed\n" + assembled.out;
    auto link = Run("linker", {"m.prm"});
    if (link.status != 0)
      return "link: the linker failed\n" + link.out;
    std::string absolute = Read("m.abs");
    if (std::string why = TwinDifference(absolute, Read("m.SX")); !why.empty())
      return "twin: the .abs loads other bytes than its S-records hold: " + why;
    // What GNU readelf makes of the headers and sections, when it is installed: no warning.
    if (std::string readelf = testsupport::FindOnPath("m68hc11-readelf"); !readelf.empty()) {
      testsupport::RunOptions options;
      options.cwd = dir.path();
      auto read = testsupport::RunProgram(readelf, {"-lSW", "m.abs"}, options);
      if (read.status != 0 || !read.err.empty() || read.out.find("Warning") != std::string::npos)
        return "readelf: m68hc11-readelf -lSW m.abs says\n" + read.out + read.err;
    }
    AbsImage image(absolute);
    // Every section of the file as the map has it.
    std::multimap<std::string, MapRow> rows = SectionAllocation(Read("m.map"));
    for (const AbsImage::Section &s : image.sections) {
      if (!(s.flags & 2))
        continue;
      bool found = false;
      auto [first, last] = rows.equal_range(s.name);
      for (auto it = first; it != last && !found; ++it)
        found = it->second.from == s.addr && it->second.size == s.size;
      if (!found)
        return "map: section " + s.name + " lies at " + HexText(s.addr) + ", " + std::to_string(s.size) +
               " bytes, in the file; the map has " +
               (first == last
                    ? std::string("no such section")
                    : HexText(first->second.from) + ", " + std::to_string(first->second.size) + " bytes");
    }
    for (const AbsImage::Program &h : image.programs)
      if (h.type == 1 && h.paddr != h.vaddr)
        return "headers: a load header at " + HexText(h.vaddr) + " has the physical address " +
               HexText(h.paddr);
    // Constants in RAM: at their addresses unless the start-up code copies them down.
    for (const Section &s : p.sections) {
      if (!s.inRam || s.variables)
        continue;
      uint32_t at = image.SymbolValue("L" + s.name.substr(1));
      std::string want(s.first.begin(), s.first.end());
      std::string loaded = image.Loaded(at, static_cast<uint32_t>(want.size()));
      if (p.startup ? !loaded.empty() : loaded != want)
        return "ram: the constants of " + s.name + " at " + HexText(at) + " load as '" + Hex(loaded) + "', " +
               (p.startup ? "none are to" : "the source has " + Hex(want));
    }
    // The FILL of a segment reaches its end: the last byte is the pattern's, unless the start-up code
    // copies RAM's down.
    const struct {
      uint32_t end;
      const std::vector<uint8_t> &fill;
      bool copied;
    } fills[] = {{kRomEnd, p.romFill, false}, {kRamEnd, p.ramFill, p.startup}};
    for (const auto &f : fills) {
      if (f.fill.empty())
        continue;
      std::string last = image.Loaded(f.end, 1);
      bool pattern = last.size() == 1 &&
                     std::find(f.fill.begin(), f.fill.end(), static_cast<uint8_t>(last[0])) != f.fill.end();
      if (f.copied ? !last.empty() : !pattern)
        return "fill: the last byte of the segment ending at " + HexText(f.end) + " loads as '" + Hex(last) +
               "'" + (f.copied ? ", which the start-up code writes" : ", not a byte of its FILL");
    }
    return "";
  }
};

TEST_F(LoadableImage, TheAbsoluteFileLoadsWhatItsTwinAndItsMapSay) {
  const char *longRun = std::getenv("TOOLSET_LONG_TESTS");
  for (uint32_t seed : GeneratedSeeds(longRun ? 600 : 24, "IMAGE_TEST_SEEDS", "IMAGE_TEST_FIRST_SEED")) {
    Program program = Generator(seed).Make(seed);
    std::string finding = Check(program);
    if (finding.empty())
      continue;
    ShrinkToSmallest(
        program, finding, [this](const Program &p) { return Check(p); },
        [](const Program &p) { return p.LineCount(); },
        [](const Program &p, size_t n) { return p.Without(n); });
    ADD_FAILURE() << "seed " << seed << ": " << finding << "\nsmallest program (" << program.assembler
                  << (program.startup ? ", with start-up data" : "") << "):\n"
                  << program.Source() << "m.prm:\n"
                  << program.Parameters();
    return;
  }
}

} // namespace
