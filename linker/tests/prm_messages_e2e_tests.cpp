// Generated parameter files with one mistake each, linked by the real linker: the one message the mistake
// gives names the file and the line of the text it is about, whichever step finds it (the parser, the
// count checks after it, or the later steps that use what a line gives), in the main file or in one it
// includes. The files vary in the order of their commands, their names and addresses, the forms of their
// segments, and the comments and blank lines between their lines.
//
// A fixed set of seeds runs in the suite; PRM_TEST_SEEDS=n runs n seeds (from PRM_TEST_FIRST_SEED, default
// 1), and TOOLSET_LONG_TESTS=1 runs 2,000. A failure names its seed and the smallest file, found by leaving
// comments, blank lines and optional commands out, that still fails the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "debugprogram.h"
#include "tool_run.h"

namespace {

// What a line of a generated file is; the mistakes find their lines by it.
enum LineId : int {
  kComment = 0, // a comment or blank line: left out while shrinking
  kLink,
  kNames,
  kSegmentsHead,
  kSegRom,
  kSegRam,
  kSegStack,
  kSegBoot,
  kSegmentsEnd,
  kPlacementHead,
  kPlaceRom,
  kPlaceRam,
  kPlacementEnd,
  kStackTop,
  kVector,
  kInit,
  kMapfile,
  kExtra, // a line that a mistake adds
};

struct Line {
  std::string text; // without its line end
  int id = kComment;
};

// A command of the file, its lines in order; `optional` commands may be left out while shrinking; the
// commands `inPart` are read from part.prm, which the main file includes where the first of them stands.
struct Group {
  std::vector<Line> lines;
  bool optional = false;
  bool inPart = false;
};

struct Segment {
  std::string name;
  uint32_t start, end;
};

// A parameter file before it is written: its commands in file order, and what the mistake must give.
struct Program {
  std::vector<Group> groups;
  Segment rom, ram, stack, boot;
  std::string mistake;
  int number = 0;       // of the message; 0 for a file without a mistake
  bool warning = false; // a warning (the link goes on), else an error
  // The message is about the last of these lines (two ids lie both in the main file).
  std::vector<int> ids;

  Line *Find(int id) {
    for (Group &group : groups)
      for (Line &line : group.lines)
        if (line.id == id)
          return &line;
    return nullptr;
  }
  Group &GroupOf(int id) {
    for (Group &group : groups)
      for (Line &line : group.lines)
        if (line.id == id)
          return group;
    return groups.front();
  }
};

// The files of a program and where each line went: file name and 1-based line.
struct Rendered {
  std::string main, part;
  std::map<int, std::pair<std::string, int>> where; // the last place of each id in reading order
};

Rendered Render(const Program &program) {
  Rendered r;
  int mainLines = 0, partLines = 0;
  bool included = false;
  for (const Group &group : program.groups) {
    bool toPart = group.inPart;
    if (toPart && !included) {
      r.main += "INCLUDE part.prm\n";
      ++mainLines;
      included = true;
    }
    for (const Line &line : group.lines) {
      std::string &text = toPart ? r.part : r.main;
      int &count = toPart ? partLines : mainLines;
      text += line.text + "\n";
      ++count;
      if (line.id != kComment)
        r.where[line.id] = {toPart ? "part.prm" : "t.prm", count};
      // A block comment of several lines counts all of them.
      count += static_cast<int>(std::count(line.text.begin(), line.text.end(), '\n'));
    }
  }
  return r;
}

class Generator {
public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  int Below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <typename T> const T &Pick(const std::vector<T> &choices) {
    return choices[static_cast<size_t>(Below(static_cast<int>(choices.size())))];
  }

  std::string Indent() { return Pick<std::string>({"", "  ", "    ", "\t"}); }
  std::string Blanks() { return Pick<std::string>({" ", "  ", "\t"}); }
  std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, Chance(50) ? "0x%X" : "0x%04x", value);
    return text;
  }
  std::string TrailingComment() {
    return Chance(20) ? Blanks() + "// " + Pick<std::string>({"x", "note"}) : "";
  }
  Line Comment() {
    switch (Below(3)) {
    case 0:
      return {"", kComment};
    case 1:
      return {Indent() + "// " + Pick<std::string>({"memory", "the stack", "TODO"}), kComment};
    default:
      return {Indent() + "/* " + Pick<std::string>({"one line", "two\n   lines"}) + " */", kComment};
    }
  }

  std::string SegmentLine(const Segment &s, const char *qualifier) {
    std::string range =
        Chance(50) ? "TO" + Blanks() + Hex(s.end) : "SIZE" + Blanks() + Hex(s.end - s.start + 1);
    return Indent() + s.name + Blanks() + "=" + Blanks() + qualifier + Blanks() + Hex(s.start) + Blanks() +
           range + ";" + TrailingComment();
  }

  // A file that links without a message but for the informations.
  Program Base() {
    Program p;
    bool includeSegments = Chance(30);
    uint32_t romStart = 0xC000 + static_cast<uint32_t>(Below(3)) * 0x1000;
    uint32_t ramStart = 0x1000 + static_cast<uint32_t>(Below(4)) * 0x200;
    p.rom = {Pick<std::string>({"ROM", "FLASH", "PROG"}), romStart, romStart + 0xFFF};
    p.ram = {Pick<std::string>({"RAM", "SRAM", "VARS"}), ramStart, ramStart + 0xBF};
    p.stack = {Pick<std::string>({"STACK", "STK"}), ramStart + 0xC0, ramStart + 0xFF};
    p.boot = {Pick<std::string>({"BOOT", "LOADER"}), 0xF000, 0xF0FF};

    p.groups.push_back({{{"LINK" + Blanks() + "t.abs" + TrailingComment(), kLink}}});
    p.groups.push_back({{{Chance(50) ? "NAMES m.o END" : "NAMES\n  m.o\nEND", kNames}}});
    Group segments;
    segments.lines.push_back({"SEGMENTS", kSegmentsHead});
    std::vector<Line> definitions{{SegmentLine(p.rom, "READ_ONLY"), kSegRom},
                                  {SegmentLine(p.ram, "READ_WRITE"), kSegRam},
                                  {SegmentLine(p.stack, "READ_WRITE"), kSegStack},
                                  {SegmentLine(p.boot, "READ_ONLY"), kSegBoot}};
    std::shuffle(definitions.begin(), definitions.end(), random_);
    segments.lines.insert(segments.lines.end(), definitions.begin(), definitions.end());
    segments.lines.push_back({"END", kSegmentsEnd});
    segments.inPart = includeSegments;
    p.groups.push_back(segments);
    Group placement;
    placement.lines.push_back({"PLACEMENT", kPlacementHead});
    std::vector<Line> lines{
        {Indent() + "DEFAULT_ROM INTO " + p.rom.name + ";" + TrailingComment(), kPlaceRom},
        {Indent() + "DEFAULT_RAM INTO " + p.ram.name + ";" + TrailingComment(), kPlaceRam}};
    std::shuffle(lines.begin(), lines.end(), random_);
    placement.lines.insert(placement.lines.end(), lines.begin(), lines.end());
    placement.lines.push_back({"END", kPlacementEnd});
    p.groups.push_back(placement);
    p.groups.push_back({{{"STACKTOP" + Blanks() + Hex(p.stack.end), kStackTop}}});
    p.groups.push_back({{{"VECTOR 0" + Blanks() + "_Startup" + TrailingComment(), kVector}}});
    if (Chance(40))
      p.groups.push_back({{{"INIT _Startup", kInit}}, true});
    if (Chance(40))
      p.groups.push_back(
          {{{"MAPFILE " + Pick<std::string>({"ALL", "NONE", "SEC_ALLOC, OBJ_ALLOC"}), kMapfile}}, true});
    return p;
  }

  // Adds a command at the end (the layout moves it).
  void AddCommand(Program &p, const std::string &text) { p.groups.push_back({{{text, kExtra}}}); }

  // The commands in a random order (SEGMENTS before PLACEMENT), with comments and blank lines between and
  // inside the blocks.
  void Layout(Program &p) {
    std::shuffle(p.groups.begin(), p.groups.end(), random_);
    auto head = [&](int id) {
      return std::find_if(p.groups.begin(), p.groups.end(),
                          [id](const Group &g) { return g.lines.front().id == id; });
    };
    auto segments = head(kSegmentsHead), placement = head(kPlacementHead);
    if (placement < segments)
      std::iter_swap(placement, segments);
    std::vector<Group> laid;
    for (Group &group : p.groups) {
      if (Chance(30))
        laid.push_back({{Comment()}, true});
      Group spread;
      spread.optional = group.optional;
      spread.inPart = group.inPart;
      for (size_t i = 0; i < group.lines.size(); ++i) {
        // NAMES over several lines stays one line of this list.
        if (i > 0 && Chance(20))
          spread.lines.push_back(Comment());
        spread.lines.push_back(group.lines[i]);
      }
      laid.push_back(spread);
    }
    p.groups = laid;
  }

  Program Make(uint32_t kind) {
    Program p = Base();
    auto text = [&](int id) -> std::string & { return p.Find(id)->text; };
    auto expect = [&](const char *mistake, int number, std::vector<int> ids, bool warning = false) {
      p.mistake = mistake;
      p.number = number;
      p.ids = std::move(ids);
      p.warning = warning;
    };
    auto removeSemicolon = [&](int id) {
      std::string &t = text(id);
      t.erase(t.find(';'), 1);
    };
    switch (kind) {
    case 0: {
      // A segment that begins inside ROM: told at the line of the one that begins inside the other.
      Segment extra{"OVERLAY", p.rom.start + 0x100, p.rom.start + 0x1FF};
      auto &lines = p.GroupOf(kSegmentsHead).lines;
      lines.insert(lines.begin() + 1 + Below(4), {SegmentLine(extra, "READ_WRITE"), kExtra});
      expect("segments overlap", 1100, {kExtra});
      break;
    }
    case 1:
      text(kVector) = "VECTOR 0 _Strt";
      expect("vector of no function", 1106, {kVector});
      break;
    case 2:
      if (p.Find(kInit))
        text(kInit) = "INIT _Strt";
      else
        p.groups.push_back({{{"INIT _Strt", kInit}}});
      expect("INIT of no function", 1115, {kInit});
      break;
    case 3:
      text(kPlaceRam) = Indent() + "DEFAULT_RAM INTO " + p.boot.name + ";";
      expect("variables in a READ_ONLY segment", 1112, {kPlaceRam});
      break;
    case 4:
      text(kStackTop) = "STACKTOP " + Hex(p.ram.end);
      expect("stack top in a placed segment", 1206, {kStackTop});
      break;
    case 5:
      text(kStackTop) = "STACKTOP 0x1FFFF";
      expect("stack top beyond the stack pointer", 1208, {kStackTop});
      break;
    case 6:
      AddCommand(p, "STACKSIZE 0x40");
      expect("STACKTOP and STACKSIZE", 1200, {kStackTop, kExtra});
      break;
    case 7: {
      int twice = Pick<int>({kLink, kStackTop, kMapfile});
      if (twice == kMapfile && !p.Find(kMapfile))
        p.groups.push_back({{{"MAPFILE ALL", kMapfile}}});
      AddCommand(p, p.Find(twice)->text);
      expect("a command twice", 1001, {twice, kExtra});
      break;
    }
    case 8: {
      int id = Pick<int>({kSegRom, kSegRam, kSegStack, kSegBoot});
      removeSemicolon(id);
      expect("a segment without its ';'", 1004, {id});
      break;
    }
    case 9: {
      int id = Pick<int>({kPlaceRom, kPlaceRam});
      removeSemicolon(id);
      expect("a placement without its ';'", 1004, {id});
      break;
    }
    case 10:
      text(kPlaceRom) = Indent() + "DEFAULT_ROM INTO " + p.rom.name + "X;";
      expect("a segment unknown", 1009, {kPlaceRom});
      break;
    case 11: {
      auto &lines = p.GroupOf(kPlacementHead).lines;
      lines.insert(lines.begin() + 1 + Below(3), {Indent() + "Code INTO " + p.boot.name + ";", kExtra});
      expect("the startup function's section placed", 1138, {kExtra}, true);
      break;
    }
    case 12:
      text(kStackTop) = "STACKTOP 0x3F00";
      expect("stack top in no segment", 1210, {kStackTop}, true);
      break;
    case 13:
      text(kVector) = "VECTOR ADDRESS " + Hex(p.rom.start + 0x10) + " _Startup";
      expect("vector in a placed segment", 1119, {kVector});
      break;
    case 14: {
      auto &lines = p.GroupOf(kPlacementHead).lines;
      lines.erase(std::find_if(lines.begin(), lines.end(), [](const Line &l) { return l.id == kPlaceRam; }));
      expect("no home for the variables", 1103, {kPlacementHead});
      break;
    }
    case 15:
      text(kVector) = "VECTRO 0 _Startup";
      expect("a misspelt command", 1903, {kVector});
      break;
    case 16:
      // A segment the small model's addresses do not reach, even with nothing placed in it.
      p.boot.start += 0x10000, p.boot.end += 0x10000;
      text(kSegBoot) = SegmentLine(p.boot, "READ_ONLY");
      expect("a segment above 0xFFFF", 1127, {kSegBoot}, true);
      break;
    case 17: {
      // LINK without its name: the next command is no name.
      auto &groups = p.groups;
      groups.erase(std::find_if(groups.begin(), groups.end(),
                                [](const Group &g) { return g.lines.front().id == kNames; }));
      text(kLink) = "LINK\nNAMES m.o END";
      expect("LINK without a name", 1004, {kLink});
      break;
    }
    // An operand left out at the end of its line, told at that line (in the file that includes it, or in
    // the one included, at its end or not), not at the next command's.
    case 18:
      text(kStackTop) = "STACKTOP";
      p.GroupOf(kStackTop).inPart = Chance(50);
      expect("STACKTOP without its address", 1004, {kStackTop});
      break;
    case 19:
      text(kVector) = "VECTOR 0";
      p.GroupOf(kVector).inPart = Chance(50);
      expect("VECTOR without its function", 1004, {kVector});
      break;
    case 20:
      text(kVector) = "VECTOR 0 _Startup OFFSET";
      p.GroupOf(kVector).inPart = Chance(50);
      expect("OFFSET without its number", 1004, {kVector});
      break;
    // A list without its END, told as that at its line, not as the next command read as a name.
    case 21:
      AddCommand(p, "ENTRIES main");
      if (Chance(50))
        p.groups.back().inPart = true;
      else
        for (Group &group : p.groups)
          group.inPart = false; // an INCLUDE after it would be read as a name of the list
      expect("ENTRIES without END", 1004, {kExtra});
      break;
    case 22:
      for (Group &group : p.groups)
        group.inPart = false; // an INCLUDE would be read as a name of the list
      text(kNames) = "NAMES m.o";
      expect("NAMES without END", 1004, {kNames});
      break;
    case 23: {
      // A segment's definition cut after one of its words (no ';' either): told at its line, not at the next
      // segment's or END's.
      int id = Pick<int>({kSegRom, kSegRam, kSegStack, kSegBoot});
      const Segment &s = id == kSegRom ? p.rom : id == kSegRam ? p.ram : id == kSegStack ? p.stack : p.boot;
      std::string head = Indent() + s.name + Blanks() + "=";
      std::string qualifier =
          head + Blanks() + (id == kSegRom || id == kSegBoot ? "READ_ONLY" : "READ_WRITE");
      text(id) = Pick<std::string>({head, qualifier, qualifier + Blanks() + Hex(s.start),
                                    qualifier + Blanks() + Hex(s.start) + Blanks() + "TO",
                                    qualifier + Blanks() + Hex(s.start) + Blanks() + "SIZE"}) +
                 TrailingComment();
      expect("a segment cut at its line's end", 1004, {id});
      break;
    }
    case 24: {
      // INIT or MAIN without its function, the next command (or the end of a file) on a later line.
      const char *command = Chance(50) ? "INIT" : "MAIN";
      if (p.Find(kInit))
        text(kInit) = command;
      else
        p.groups.push_back({{{command, kInit}}});
      p.GroupOf(kInit).inPart = Chance(50);
      expect("INIT or MAIN without its function", 1004, {kInit});
      break;
    }
    case 25: {
      // An input that is not there: told at the NAMES line that names it, on a line of its own or not.
      bool own = Chance(50);
      text(kNames) = own ? "NAMES m.o" : "NAMES\n  m.o";
      auto &lines = p.GroupOf(kNames).lines;
      lines.push_back({Indent() + "nothere.o END", kExtra});
      for (Group &group : p.groups)
        group.inPart = false; // an INCLUDE would be read as a name of the list
      expect("an input that is not there", 1934, {kExtra});
      break;
    }
    case 26:
      // A name that no input has, as an object or as a section: the request moves nothing, and says so.
      AddCommand(p, "OBJECT_ALLOCATION " +
                        Pick<std::string>({"Nothing", "m.o:Nothing", "Nothing> CODE [< 16]"}) + " IN " +
                        Pick<std::string>({".data", ".text"}) + "; END");
      expect("OBJECT_ALLOCATION of a name no input has", 1107, {kExtra}, true);
      break;
    default:
      expect("no mistake", 0, {});
      break;
    }
    Layout(p);
    return p;
  }

private:
  std::mt19937 random_;
};

// The kinds of Generator::Make: the mistakes and a file without one.
constexpr uint32_t kKinds = 28;

class PrmMessages : public ToolRun {
protected:
  void SetUp() override {
    Write("m.asm", "        XDEF  _Startup, main\nCode:   SECTION\n_Startup:\n        LDS   #$10FF\nmain:\n"
                   "Loop:   BRA   Loop\n");
    ASSERT_EQ(Assemble({"m.asm"}).status, 0);
  }

  // Links the program; empty when its one message is the expected one at its place, else what differs
  // (beginning with the mistake, so that the shrinking keeps the same finding).
  std::string Check(const Program &program) {
    Rendered r = Render(program);
    Write("t.prm", r.main);
    Write("part.prm", r.part);
    testsupport::RunResult run = Run("linker", {"t.prm"});
    std::vector<std::string> messages;
    // The program has no start-up data of a C runtime, which the link says of every such program. The
    // message's number is also that of a name that OBJECT_ALLOCATION moves and no input has: it stays on.
    for (const std::string &line : LinesOf(run.out))
      for (const char *kind : {"FATAL L", "ERROR L", "WARNING L"})
        if (line.find(kind) != std::string::npos && line != "WARNING L1107: _startupData not found")
          messages.push_back(line);
    std::string what = program.mistake + ": ";
    if (program.number == 0)
      return messages.empty() && run.status == 0 ? "" : what + "the link printed:\n" + run.out;
    std::pair<std::string, int> place;
    for (int id : program.ids)
      if (auto found = r.where.find(id); found != r.where.end() && found->second.second > place.second)
        place = found->second;
    std::string prefix = (dir / place.first) + "(" + std::to_string(place.second) +
                         "): " + (program.warning ? "WARNING" : "ERROR") + " L" +
                         std::to_string(program.number) + ": ";
    if (messages.size() != 1)
      return what + "expected one message beginning " + prefix + ", the link printed:\n" + run.out;
    if (messages[0].rfind(prefix, 0) != 0)
      return what + "expected the message to begin " + prefix + ", it is:\n" + messages[0];
    if ((run.status == 0) != program.warning)
      return what + "exit status " + std::to_string(run.status);
    return "";
  }
};

TEST_F(PrmMessages, EveryMistakeIsToldAtItsFileAndLine) {
  const char *longRun = std::getenv("TOOLSET_LONG_TESTS");
  for (uint32_t seed : GeneratedSeeds(longRun ? 2000 : 2 * kKinds, "PRM_TEST_SEEDS", "PRM_TEST_FIRST_SEED")) {
    Generator generator(seed);
    Program program = generator.Make(seed % kKinds);
    std::string finding = Check(program);
    if (finding.empty())
      continue;
    // The smallest file that fails the same way: comments, blank lines and optional commands left out.
    std::string kind = finding.substr(0, finding.find(':'));
    for (bool smaller = true; smaller;) {
      smaller = false;
      for (size_t g = 0; g < program.groups.size() && !smaller; ++g) {
        Group &group = program.groups[g];
        bool holdsMistake = std::any_of(group.lines.begin(), group.lines.end(), [&](const Line &line) {
          return std::count(program.ids.begin(), program.ids.end(), line.id) != 0;
        });
        for (size_t l = 0; l < group.lines.size() && !smaller; ++l) {
          Program candidate = program;
          if (group.optional && !holdsMistake)
            candidate.groups.erase(candidate.groups.begin() + static_cast<long>(g));
          else if (group.lines[l].id == kComment)
            candidate.groups[g].lines.erase(candidate.groups[g].lines.begin() + static_cast<long>(l));
          else
            continue;
          std::string again = Check(candidate);
          if (!again.empty() && again.substr(0, again.find(':')) == kind) {
            program = candidate;
            finding = again;
            smaller = true;
          }
        }
      }
    }
    Rendered r = Render(program);
    ADD_FAILURE() << "seed " << seed << ": " << finding << "\nsmallest t.prm:\n"
                  << r.main << (r.part.empty() ? "" : "part.prm:\n" + r.part);
    return;
  }
}

} // namespace
