// Random programs assembled and linked by our tools and by independent ones for the same processors: acorla
// (absolute, and relocatable through the linker) against GNU as and ld for the Corla family, apindar (the
// same two ways) against sdas6808 and sdld6808 for the Pindar family; the bytes of every block are compared.
// The programs mix instructions of the addressing modes with expressions over labels: forward and backward,
// exported before their definition or not, in one section and across sections, in operands and in DC.B, DC.W
// and DC.L, with constants, PAGE(), HIGH() and LOW() of labels plus constants (of the same section, of
// another one and of another object), direct-page and PC-relative forms. Where a peer cannot serve (PAGE(),
// the PC-relative operands of moves, a 16-bit PC-relative distance), the generator writes the bytes it
// expects itself into the peer's program.
//
// A fixed set of seeds runs in the suite; PEER_TEST_SEEDS=n runs n seeds (from PEER_TEST_FIRST_SEED, default
// 1). A failure names its seed and the smallest program, found by leaving lines out, that still fails.
//
// Generated programs that need no peer are judged by models, with the same seeds: sections of initial values
// in RAM with the runtime's startup data (the start-up tables replayed over the image against what the
// source assigns), FILL patterns of segments that reach across 0xFFFF in the small model, and numbers with a
// digit their base cannot hold (the assemblers' message).
//
// The debug information of generated programs of several units, linked with parts left out, is judged by
// m68hc11-readelf and m68hc11-addr2line against the linked file's symbols and what the generator knows was
// reached; DEBUG_TEST_SEEDS and DEBUG_TEST_FIRST_SEED choose its seeds the same way.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <span>
#include <sstream>

#include "absimage.h"
#include "debugprogram.h"
#include "objgen.h"
#include "tool_run.h"

namespace {

bool InPath(const std::string &program) { return !testsupport::FindOnPath(program).empty(); }

// Runs a peer (the program and its arguments) in the folder.
testsupport::RunResult RunPeer(const std::string &folder, const std::vector<std::string> &command) {
  testsupport::RunOptions options;
  options.cwd = folder;
  return testsupport::RunProgram(testsupport::FindOnPath(command[0]), {command.begin() + 1, command.end()},
                                 options);
}

std::string HexNumber(int value, int digits = 2) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits,
                static_cast<unsigned>(value) & (digits == 2 ? 0xFF : 0xFFFF));
  return text;
}

// One line of a program in both syntaxes; `label` is the label it defines (empty when none).
struct Line {
  std::string ours;
  std::string peer;
  std::string label;
};

// Labels of another object (XREF'd), at fixed addresses: in our relocatable program they come from x.asm,
// linked with it; in the absolute one and in the peer's program they are defined as numbers.
struct External {
  const char *name;
  uint32_t address;
};
constexpr External kExternals[] = {{"X0", 0x2900}, {"X1", 0x2980}, {"X2", 0x29FF}};
constexpr const char kExternalSource[] =
    " XDEF X0, X1, X2\nXS: SECTION\nX0: DCB.B $80,0\nX1: DCB.B $7F,0\nX2: DC.B 0\n";

// A program: the exported labels and the lines of each block; `externals` when its lines name kExternals.
struct Program {
  std::vector<std::string> exported;
  std::vector<std::vector<Line>> blocks;
  bool externals = false;

  std::string Text(bool ours, const std::function<std::string(size_t block)> &head,
                   const std::string &exportWord, const std::string &top) const {
    std::string text = top;
    for (const std::string &name : exported)
      text += exportWord + name + "\n";
    for (size_t b = 0; b < blocks.size(); ++b) {
      text += head(b);
      for (const Line &line : blocks[b]) {
        if (!line.label.empty())
          text += line.label + ":";
        text += (ours ? line.ours : line.peer) + "\n";
      }
    }
    return text;
  }
  size_t LineCount() const {
    size_t n = 0;
    for (const auto &b : blocks)
      n += b.size();
    return n;
  }
  // The program without its n-th line.
  Program Without(size_t n) const {
    Program p = *this;
    for (auto &b : p.blocks) {
      if (n < b.size()) {
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(n));
        break;
      }
      n -= b.size();
    }
    return p;
  }
};

// The labels of a program, chosen before its lines so that any line may name any label (forward references).
struct Labels {
  std::vector<std::vector<std::string>> byBlock;
  std::vector<std::vector<size_t>> lineOf; // the line that defines each label

  // The label that line i of block b defines; empty when none.
  std::string At(size_t b, size_t i) const {
    std::string label;
    for (size_t k = 0; k < lineOf[b].size(); ++k)
      if (lineOf[b][k] == i)
        label = byBlock[b][k];
    return label;
  }
};

class Generator {
public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(int percent) { return Pick(0, 99) < percent; }

  // Labels for `blocks` blocks of `lines` lines each; a third of the labels (T...) are exported.
  Labels Place(Program &program, const std::vector<size_t> &lines, const std::string &prefix) {
    Labels labels;
    labels.byBlock.resize(lines.size());
    labels.lineOf.resize(lines.size());
    for (size_t b = 0; b < lines.size(); ++b) {
      for (size_t i = 0; i < lines[b]; ++i) {
        if (i != 0 && !Chance(35))
          continue;
        std::string name = prefix + static_cast<char>('a' + b) + std::to_string(i);
        labels.byBlock[b].push_back(name);
        labels.lineOf[b].push_back(i);
        if (Chance(40))
          program.exported.push_back(name);
      }
    }
    return labels;
  }
  const std::string &AnyLabel(const Labels &labels) {
    size_t b = static_cast<size_t>(Pick(0, static_cast<int>(labels.byBlock.size()) - 1));
    return SameBlockLabel(labels, b);
  }
  const std::string &SameBlockLabel(const Labels &labels, size_t b) {
    const auto &names = labels.byBlock[b];
    return names[static_cast<size_t>(Pick(0, static_cast<int>(names.size()) - 1))];
  }

private:
  std::mt19937 random_;
};

// Both families link the blocks at the same addresses; the start-up goes elsewhere.
constexpr const char kParameters[] =
    "LINK t.abs\nNAMES t.o END\nSEGMENTS\n  SA = READ_ONLY 0x1000 TO 0x17FF;\n  SB = READ_ONLY 0x1800 TO "
    "0x1FFF;\n"
    "  SD = READ_ONLY 0x2000 TO 0x27FF;\n  SS = READ_ONLY 0x2800 TO 0x28FF;\n  RAM = READ_WRITE 0x3000 TO "
    "0x30FF;\n"
    "END\nPLACEMENT\n  CA INTO SA;\n  CB INTO SB;\n  DA INTO SD;\n  ST, DEFAULT_ROM INTO SS;\n"
    "  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x20\nVECTOR 0 _Startup\nENTRIES * END\n";

// The blocks of both families lie at these addresses (linked, or placed by ORG).
constexpr uint32_t kBlockAddress[] = {0x1000, 0x1800, 0x2000};

// A program in our syntax, relocatable (sections CA, CB and DA, and the start-up in a section of its own,
// out of the compared blocks) or absolute (ORG).
std::string OursText(const Program &p, bool absolute) {
  std::string top;
  for (const External &x : p.externals ? std::span(kExternals) : std::span<const External>())
    top += absolute
               ? std::string(x.name) + ": EQU $" + HexNumber(static_cast<int>(x.address), 4).substr(2) + "\n"
               : std::string(" XREF ") + x.name + "\n";
  return top +
         p.Text(
             true,
             [&](size_t b) {
               if (absolute)
                 return " ORG $" + HexNumber(static_cast<int>(kBlockAddress[b]), 4).substr(2) + "\n";
               return std::string(b == 0 ? "CA" : b == 1 ? "CB" : "DA") + ": SECTION\n";
             },
             " XDEF ", absolute ? "" : " XDEF _Startup\n") +
         (absolute ? "" : "ST: SECTION\n_Startup: RTS\n");
}

// What a run of a program found: empty when our tools agree with the peers (or the peers cannot be run).
using Check = std::function<std::string(const Program &)>;

class PeerTest : public ToolRun {
protected:
  void SetUp() override {
    for (const char *tool : {"acorla", "apindar", "linker"})
      if (!testsupport::FileExists(testsupport::BinPath(tool)))
        GTEST_SKIP() << tool << " is not built";
  }

  // The seeds of a run: `normal` of them from 1, or as many as the environment variable `countName` says,
  // from `firstName`'s.
  static std::vector<uint32_t> Seeds(uint32_t normal, const char *countName = "PEER_TEST_SEEDS",
                                     const char *firstName = "PEER_TEST_FIRST_SEED") {
    return GeneratedSeeds(normal, countName, firstName);
  }

  // Runs the check on the program of every seed; a failure is reported with the smallest program found by
  // leaving single lines out while the same finding stays.
  void RunSeeds(uint32_t normal, const std::function<Program(uint32_t)> &make, const Check &check,
                const std::function<std::string(const Program &)> &show) {
    for (uint32_t seed : Seeds(normal)) {
      Program program = make(seed);
      std::string finding = check(program);
      if (finding.empty())
        continue;
      ShrinkToSmallest(
          program, finding, check, [](const Program &p) { return p.LineCount(); },
          [](const Program &p, size_t n) { return p.Without(n); });
      ADD_FAILURE() << "seed " << seed << ": " << finding << "\nsmallest program (ours):\n" << show(program);
      return;
    }
  }

  std::string Output(const testsupport::RunResult &run) { return run.out + run.err; }

  // Assembles the program with `assembler` relocatable and links it, and assembles it absolute; every
  // block must hold the bytes the peer gave (`wants`).
  std::string CompareOurs(const std::string &assembler, const Program &p,
                          const std::vector<std::string> &wants, const std::string &peer) {
    Write("t.asm", OursText(p, false));
    Write("a.asm", OursText(p, true));
    std::string parameters = kParameters;
    if (p.externals) {
      Write("x.asm", kExternalSource);
      auto x = Run(assembler, {"-F2", "x.asm"});
      if (x.status != 0)
        return "assembly: " + assembler + " -F2 x.asm failed\n" + Output(x);
      parameters.replace(parameters.find("t.o END"), 7, "t.o x.o END");
      parameters.replace(parameters.find("END\nPLACEMENT"), 4, "  SX = READ_ONLY 0x2900 TO 0x29FF;\nEND\n");
      parameters.replace(parameters.find("  ST,"), 0, "  XS INTO SX;\n");
    }
    Write("t.prm", parameters);
    auto run = Run(assembler, {"-F2", "t.asm"});
    if (run.status != 0 || Output(run).find("WARNING") != std::string::npos)
      return "assembly: " + assembler + " -F2 " + (run.status ? "failed" : "warned") + "\n" + Output(run);
    auto link = Run("linker", {"t.prm"});
    if (link.status != 0)
      return "link: the linker failed\n" + Output(link);
    auto abs = Run(assembler, {"a.asm"});
    if (abs.status != 0 || Output(abs).find("WARNING") != std::string::npos)
      return "assembly: " + assembler + " (absolute) " + (abs.status ? "failed" : "warned") + "\n" +
             Output(abs);
    if (std::string why = TwinDifference(Read("t.abs"), Read("t.SX")); !why.empty())
      return "twin: the linked .abs loads other bytes than its S-records hold: " + why;
    AbsImage linked(Read("t.abs"));
    std::map<uint32_t, uint8_t> direct = SRecords(Read("a.SX"));
    for (size_t b = 0; b < wants.size(); ++b) {
      uint32_t at = kBlockAddress[b], size = static_cast<uint32_t>(wants[b].size());
      if (Hex(linked.Loaded(at, size)) != Hex(wants[b]))
        return "bytes: linked block " + std::to_string(b) + " differs: ours " + Hex(linked.Loaded(at, size)) +
               ", " + peer + " " + Hex(wants[b]);
      if (Hex(Span(direct, at, size)) != Hex(wants[b]))
        return "bytes: absolute block " + std::to_string(b) + " differs: ours " +
               Hex(Span(direct, at, size)) + ", " + peer + " " + Hex(wants[b]);
    }
    return "";
  }
};

// ---- Corla against GNU as and ld ----

// Five-bit PC-relative postbyte of an offset.
int PcPostbyte(int offset) { return 0xC0 | (offset & 0x1F); }

// A 16-bit PC-relative field in the peer's program. GNU as takes n,PC for a plain offset, and its
// PC-relative relocation against another section loses the label's place in that section: the word is
// written as the target's address less the linked address of the item's end, which lies `end` bytes after
// the line's own label `self`, at its place in block b (from the label Q<b> that opens the block).
std::string PeerDistance(const std::string &target, size_t b, const std::string &self, int end) {
  return "\t.word (" + target + ")-" + HexNumber(static_cast<int>(kBlockAddress[b]), 4) + "-(" + self + "-Q" +
         std::to_string(b) + ")-" + std::to_string(end);
}

Program CorlaProgram(uint32_t seed) {
  Generator g(seed);
  Program p;
  std::vector<size_t> sizes{static_cast<size_t>(g.Pick(4, 14)), static_cast<size_t>(g.Pick(4, 14)),
                            static_cast<size_t>(g.Pick(3, 12))};
  Labels labels = g.Place(p, sizes, "T");
  p.blocks.resize(3);
  for (size_t b = 0; b < 3; ++b) {
    for (size_t i = 0; i < sizes[b]; ++i) {
      Line line;
      line.label = labels.At(b, i);
      const std::string &any = g.AnyLabel(labels);
      const std::string &same1 = g.SameBlockLabel(labels, b);
      const std::string &same2 = g.SameBlockLabel(labels, b);
      int c = g.Pick(0, 15);
      std::string cs = std::to_string(c);
      if (b == 2) { // data
        switch (g.Pick(0, 7)) {
        case 0:
          line = {" DC.B " + same1 + "-" + same2 + "+" + cs, "\t.byte " + same1 + "-" + same2 + "+" + cs,
                  line.label};
          break;
        case 1:
          line = {" DC.W " + any, "\t.word " + any, line.label};
          break;
        case 2:
          line = {" DC.W " + any + "+" + cs, "\t.word " + any + "+" + cs, line.label};
          break;
        case 3: {
          // A difference of two labels of a code block (both exported or not, defined before or after).
          size_t cb = static_cast<size_t>(g.Pick(0, 1));
          const std::string &x = g.SameBlockLabel(labels, cb), &y = g.SameBlockLabel(labels, cb);
          line = {" DC.W " + x + "-" + y, "\t.word " + x + "-" + y, line.label};
          break;
        }
        case 4:
          line = {" DC.L " + any, "\t.long " + any, line.label};
          break;
        case 5:
          line = {" DC.B PAGE(" + any + ")+" + cs, "\t.byte " + cs, line.label};
          break;
        case 6:
          line = {" DC.B " + cs + "," + std::to_string(c * 7), "\t.byte " + cs + "," + std::to_string(c * 7),
                  line.label};
          break;
        default:
          line = {" DC.W " + same1 + "-" + same2 + "+" + cs, "\t.word " + same1 + "-" + same2 + "+" + cs,
                  line.label};
          break;
        }
        p.blocks[b].push_back(line);
        continue;
      }
      // The PC-relative forms name the line's own place: they need a label of their own.
      bool own = line.label.empty();
      std::string self = own ? "P" + std::to_string(b) + "_" + std::to_string(i) : line.label;
      int d = g.Pick(-12, 12), d2 = g.Pick(-12, 12), v = g.Pick(0, 255);
      std::string target = self + (d < 0 ? "" : "+") + std::to_string(d);
      std::string target2 = self + (d2 < 0 ? "" : "+") + std::to_string(d2);
      // A target in any block, the code blocks' own too, with a constant written the ways programs write it.
      size_t tb = static_cast<size_t>(g.Pick(0, 2));
      const std::string &far = g.SameBlockLabel(labels, tb);
      std::string farTarget = g.Chance(10)   ? far
                              : g.Chance(25) ? cs + "+" + far
                                             : far + (g.Chance(50) ? "+" : "-") + cs;
      // In its own section a target's distance may choose a shorter form: ">" keeps the 16 bits there.
      std::string wide = tb == b || g.Chance(50) ? ">" : "";
      int kind = g.Pick(0, 21);
      if (kind >= 12 && own)
        line.label = self;
      switch (kind) {
      case 0:
        line.ours = " LDAA #" + std::to_string(v), line.peer = "\tldaa #" + std::to_string(v);
        break;
      case 1:
        line.ours = " LDD #" + same1 + "-" + same2, line.peer = "\tldd #" + same1 + "-" + same2;
        break;
      case 2:
        line.ours = " LDX " + any, line.peer = "\tldx " + any;
        break;
      case 3:
        line.ours = " JSR " + any, line.peer = "\tjsr " + any;
        break;
      case 4:
        line.ours = " LDAA " + any + "+" + cs, line.peer = "\tldaa " + any + "+" + cs;
        break;
      case 5:
        line.ours = " STD " + std::to_string(c - 8) + ",X",
        line.peer = "\tstd " + std::to_string(c - 8) + ",x";
        break;
      case 6:
        line.ours = " BRA " + same1, line.peer = "\tbra " + same1;
        break;
      case 7: // GNU as and ld misplace a long branch into another section (by its offset there)
        line.ours = " LBRA " + same2, line.peer = "\tlbra " + same2;
        break;
      case 8:
        line.ours = " LDAA #PAGE(" + any + ")+" + cs, line.peer = "\tldaa #" + cs;
        break;
      case 9: { // the 9-bit form: a page is a byte
        std::string offset = std::to_string(16 + v / 2);
        line.ours = " LDAA PAGE(" + any + ")+" + offset + ",X", line.peer = "\t.byte 0xA6,0xE0," + offset;
        break;
      }
      case 10:
        line.ours = " MOVB #" + std::to_string(v) + ",PAGE(" + any + ")+" + cs + ",X";
        line.peer = "\tmovb #" + std::to_string(v) + "," + cs + ",x";
        break;
      case 11:
        line.ours = " MOVW " + std::to_string(c) + ",X," + std::to_string(c - 3) + ",Y";
        line.peer = "\tmovw " + std::to_string(c) + ",x," + std::to_string(c - 3) + ",y";
        break;
      case 12: // the base is the next instruction (a label alone: its form is the shortest one in reach)
        line.ours = " LDAA " + self + ",PCR";
        line.peer = "\t.byte 0xA6," + HexNumber(PcPostbyte(-2));
        break;
      case 13: // the moves count from the byte after the operand's postbyte
        line.ours = " MOVB #" + std::to_string(v) + "," + target + ",PCR";
        line.peer = "\t.byte 0x18,0x08," + HexNumber(PcPostbyte(d - 3)) + "," + HexNumber(v);
        break;
      case 14:
        line.ours = " MOVW #$12" + HexNumber(v).substr(2) + "," + target + ",PCR";
        line.peer = "\t.byte 0x18,0x00," + HexNumber(PcPostbyte(d - 3)) + ",0x12," + HexNumber(v);
        break;
      case 15:
        line.ours = " MOVB " + target + ",PCR,$1234";
        line.peer = "\t.byte 0x18,0x0D," + HexNumber(PcPostbyte(d - 3)) + ",0x12,0x34";
        break;
      case 16:
        line.ours = " MOVW $1234," + target + ",PCR";
        line.peer = "\t.byte 0x18,0x01," + HexNumber(PcPostbyte(d - 3)) + ",0x12,0x34";
        break;
      case 17:
        line.ours = " MOVB " + target + ",PCR," + target2 + ",PCR";
        line.peer = "\t.byte 0x18,0x0A," + HexNumber(PcPostbyte(d - 3)) + "," + HexNumber(PcPostbyte(d2 - 4));
        break;
      case 18: // the distance from the next instruction, across sections with the linker's fix-up
        line.ours = " LDX " + wide + farTarget + ",PCR";
        line.peer = "\t.byte 0xEE,0xFA\n" + PeerDistance(farTarget, b, self, 4);
        break;
      case 19:
        line.ours = " STD " + wide + farTarget + ",PCR";
        line.peer = "\t.byte 0x6C,0xFA\n" + PeerDistance(farTarget, b, self, 4);
        break;
      case 20: // indirect: always the 16-bit form
        line.ours = " LDAA [" + farTarget + ",PCR]";
        line.peer = "\t.byte 0xA6,0xFB\n" + PeerDistance(farTarget, b, self, 4);
        break;
      default:
        line.ours = " LBRA " + farTarget;
        line.peer = "\t.byte 0x18,0x20\n" + PeerDistance(farTarget, b, self, 4);
        break;
      }
      p.blocks[b].push_back(line);
    }
  }
  return p;
}

std::string CorlaPeer(const Program &p) {
  return p.Text(
      false,
      [](size_t b) {
        const char *name = b == 0 ? "CA" : b == 1 ? "CB" : "DA";
        return std::string("\t.section ") + name + ",\"ax\"\nQ" + std::to_string(b) + ":\n";
      },
      "\t.globl ", "");
}

class CorlaPeerTest : public PeerTest {
protected:
  std::string Check(const Program &p) {
    Write("t.s", CorlaPeer(p));
    Write("t.ld",
          "SECTIONS {\n .ca 0x1000 : { *(CA) }\n .cb 0x1800 : { *(CB) }\n .da 0x2000 : { *(DA) }\n}\n");
    auto gas = RunPeer(dir.path(), {"m68hc11-as", "-m68hc12", "-o", "t.gas.o", "t.s"});
    auto ld = RunPeer(dir.path(), {"m68hc11-ld", "-m", "m68hc12elf", "-T", "t.ld", "-o", "t.elf", "t.gas.o"});
    if (gas.status != 0 || ld.status != 0)
      return "peer: GNU as or ld refused the program\n" + gas.out + gas.err + ld.out + ld.err;
    AbsImage expected(Read("t.elf"));
    std::vector<std::string> wants;
    for (const char *name : {".ca", ".cb", ".da"}) {
      const AbsImage::Section *s = expected.Find(name);
      wants.push_back(expected.Loaded(kBlockAddress[wants.size()], s ? s->size : 0));
    }
    return CompareOurs("acorla", p, wants, "GNU");
  }
};

TEST_F(CorlaPeerTest, RandomProgramsGiveTheBytesOfGnuAsAndLd) {
  if (!InPath("m68hc11-as") || !InPath("m68hc11-ld"))
    GTEST_SKIP() << "GNU binutils for m68hc1x are not installed (test.sh installs binutils-m68hc1x)";
  RunSeeds(
      6, CorlaProgram, [this](const Program &p) { return Check(p); },
      [](const Program &p) { return OursText(p, false); });
}

// ---- Pindar against sdas6808 and sdld6808 ----

Program PindarProgram(uint32_t seed) {
  Generator g(seed ^ 0x5A5A5A5Au);
  Program p;
  std::vector<size_t> sizes{static_cast<size_t>(g.Pick(4, 14)), static_cast<size_t>(g.Pick(4, 14)),
                            static_cast<size_t>(g.Pick(3, 12))};
  Labels labels = g.Place(p, sizes, "U");
  p.blocks.resize(3);
  p.externals = true;
  // HIGH() and LOW() of a label (of any block, or of another object) plus a constant that carries into the
  // high byte or borrows from it: the linker must take the high byte of the sum.
  auto function = [&](const std::string &label, bool high, bool data) {
    std::string name = g.Chance(25) ? kExternals[g.Pick(0, 2)].name : label;
    int k = g.Pick(-0x300, 0x300);
    std::string sum = name + (k < 0 ? "-" : "+") + std::to_string(k < 0 ? -k : k);
    return Line{std::string(data ? " DC.B " : " LDA #") + (high ? "HIGH(" : "LOW(") + sum + ")",
                std::string(data ? "\t.db " : "\tlda #") + (high ? ">(" : "<(") + sum + ")", ""};
  };
  for (size_t b = 0; b < 3; ++b)
    for (size_t i = 0; i < sizes[b]; ++i) {
      Line line;
      line.label = labels.At(b, i);
      const std::string &any = g.AnyLabel(labels);
      const std::string &same1 = g.SameBlockLabel(labels, b);
      const std::string &same2 = g.SameBlockLabel(labels, b);
      int c = g.Pick(0, 15), v = g.Pick(0, 255);
      std::string cs = std::to_string(c), vs = std::to_string(v);
      if (b == 2) {
        switch (g.Pick(0, 5)) {
        case 4:
        case 5: {
          Line f = function(any, g.Chance(60), true);
          line.ours = f.ours, line.peer = f.peer;
          break;
        }
        case 0:
          line.ours = " DC.B " + same1 + "-" + same2 + "+" + cs,
          line.peer = "\t.db " + same1 + "-" + same2 + "+" + cs;
          break;
        case 1:
          line.ours = " DC.W " + any, line.peer = "\t.dw " + any;
          break;
        case 2:
          line.ours = " DC.W " + any + "+" + cs, line.peer = "\t.dw " + any + "+" + cs;
          break;
        default: {
          size_t cb = static_cast<size_t>(g.Pick(0, 1));
          const std::string &x = g.SameBlockLabel(labels, cb), &y = g.SameBlockLabel(labels, cb);
          line.ours = " DC.W " + x + "-" + y, line.peer = "\t.dw " + x + "-" + y;
          break;
        }
        }
        p.blocks[b].push_back(line);
        continue;
      }
      switch (g.Pick(0, 12)) {
      case 11:
      case 12: {
        Line f = function(any, g.Chance(60), false);
        line.ours = f.ours, line.peer = f.peer;
        break;
      }
      case 0:
        line.ours = " LDA #" + vs, line.peer = "\tlda #" + vs;
        break;
      case 1:
        line.ours = " LDHX #" + same1 + "-" + same2, line.peer = "\tldhx #" + same1 + "-" + same2;
        break;
      case 2:
        line.ours = " LDA " + any, line.peer = "\tlda " + any;
        break;
      case 3:
        line.ours = " JSR " + any, line.peer = "\tjsr " + any;
        break;
      case 4:
        line.ours = " BRA " + same1, line.peer = "\tbra " + same1;
        break;
      case 5:
        line.ours = " CBEQ ,X+," + same1, line.peer = "\tcbeq ,x+," + same1;
        break;
      case 6:
        line.ours = " MOV ,X+,$" + HexNumber(0x40 + c).substr(2),
        line.peer = "\tmov ,x+,*" + HexNumber(0x40 + c);
        break;
      case 7:
        line.ours = " MOV #" + vs + ",$80", line.peer = "\tmov #" + vs + ",*0x80";
        break;
      case 8:
        line.ours = " STA " + std::to_string(c + 1) + ",X",
        line.peer = "\tsta " + std::to_string(c + 1) + ",x";
        break;
      case 9:
        line.ours = " LDA " + any + "+" + cs, line.peer = "\tlda " + any + "+" + cs;
        break;
      default:
        line.ours = " ADD " + std::to_string(c * 20 + 1) + ",X",
        line.peer = "\tadd " + std::to_string(c * 20 + 1) + ",x";
        break;
      }
      p.blocks[b].push_back(line);
    }
  return p;
}

std::string PindarPeer(const Program &p) {
  std::string top = "\t.area CODE (ABS)\n";
  for (const External &x : p.externals ? std::span(kExternals) : std::span<const External>())
    top += std::string(x.name) + " = " + HexNumber(static_cast<int>(x.address), 4) + "\n";
  return p.Text(
      false, [](size_t b) { return "\t.org " + HexNumber(static_cast<int>(kBlockAddress[b]), 4) + "\n"; },
      "\t.globl ", top);
}

class PindarPeerTest : public PeerTest {
protected:
  std::string Check(const Program &p) {
    Write("t.s", PindarPeer(p));
    auto sdas = RunPeer(dir.path(), {"sdas6808", "-o", "t.s"});
    auto sdld = RunPeer(dir.path(), {"sdld6808", "-i", "t.ihx", "t.rel"});
    if (sdas.status != 0 || sdld.status != 0 || !Exists("t.ihx"))
      return "peer: sdas6808 or sdld6808 refused the program\n" + sdas.out + sdas.err + sdld.out + sdld.err;
    std::map<uint32_t, uint8_t> expected = IntelHex(Read("t.ihx"));
    std::vector<std::string> wants;
    for (uint32_t at : kBlockAddress)
      wants.push_back(Span(expected, at, 0x800));
    return CompareOurs("apindar", p, wants, "sdas");
  }
};

TEST_F(PindarPeerTest, RandomProgramsGiveTheBytesOfSdas6808AndSdld6808) {
  if (!InPath("sdas6808") || !InPath("sdld6808"))
    GTEST_SKIP() << "sdas6808 and sdld6808 are not installed (test.sh installs sdcc)";
  RunSeeds(
      6, PindarProgram, [this](const Program &p) { return Check(p); },
      [](const Program &p) { return OursText(p, false); });
}

// HIGH() and LOW() of labels plus constants that carry into the high byte or borrow from it: of a label of
// the same section, of another section and of another object; also through the name of an EQU of them, used
// before and after the EQU.
TEST_F(PindarPeerTest, HighAndLowOfALabelPlusAConstant) {
  if (!InPath("sdas6808") || !InPath("sdld6808"))
    GTEST_SKIP() << "sdas6808 and sdld6808 are not installed (test.sh installs sdcc)";
  Program p;
  p.externals = true;
  // Here at 0x1000, Far at 0x1800, X0 at 0x2900, X2 at 0x29FF.
  p.blocks = {{{" LDA #HIGH(Far-2)", "\tlda #>(Far-2)", "Here"},
               {" LDA #LOW(Far-2)", "\tlda #<(Far-2)", ""},
               {" LDA #HIGH(Here+767)", "\tlda #>(Here+767)", ""},
               {" LDA #HIGH(X2+1)", "\tlda #>(X2+1)", ""},
               {" LDA #HiFar", "\tlda #>(Far-2)", ""},
               {" LDA #LoX2+1", "\tlda #<(X2+1)+1", ""}},
              {{" NOP", "\tnop", "Far"}},
              {{" DC.B HIGH(Far+255), LOW(Far+255), HIGH(X0-1)", "\t.db >(Far+255), <(Far+255), >(X0-1)", ""},
               {"HiFar: EQU HIGH(Far-2)", "", ""},
               {"LoX2: EQU LOW(X2+1)", "", ""},
               {"HiX2: EQU HIGH(X2+1)", "", ""},
               {" DC.B HiFar, LoX2, HiX2", "\t.db >(Far-2), <(X2+1), >(X2+1)", ""}}};
  EXPECT_EQ(Check(p), "");
}

// ---- Branches across the wrap of the 16-bit address space ----

// A branch from near 0xFFFF to near 0 (or back) reaches its target as the 16-bit program counter wraps: so
// the peers take Corla's long branches and Pindar's branches (GNU as; sdas6808 and sdld6808), while GNU as
// and ld refuse Corla's 8-bit branch across the wrap. Ours the same, assembled with ORG and linked from
// sections placed at both ends; where the peer is installed, its bytes are the expected ones.
class BranchWrap : public PeerTest {};

TEST_F(BranchWrap, AsThePeersTakeThem) {
  struct Case {
    const char *assembler;
    const char *branch; // at `from`, to the label at `to`
    uint32_t from, to;
    const char *bytes; // the branch's bytes; empty: refused
  } cases[] = {
      {"acorla", "LBRA", 0xFFF0, 0x0010, "1820001C"}, {"acorla", "LBRA", 0x0010, 0xFFF0, "1820FFDC"},
      {"acorla", "BRA", 0xFFF0, 0x0010, ""},          {"acorla", "BRA", 0x0010, 0xFFF0, ""},
      {"apindar", "BRA", 0xFFF0, 0x0010, "201E"},     {"apindar", "BRA", 0x0010, 0xFFF0, "20DE"},
      {"apindar", "BRA", 0xFF80, 0x0010, ""},         {"acorla", "LBRA", 0x0010, 0x9000, "18208FEC"},
  };
  auto hex = [](const std::string &bytes) { return Hex(bytes); };
  for (const Case &c : cases) {
    bool corla = std::string(c.assembler) == "acorla";
    std::string where = std::string(c.assembler) + " " + c.branch + " from " +
                        HexNumber(static_cast<int>(c.from), 4) + " to " +
                        HexNumber(static_cast<int>(c.to), 4);
    SCOPED_TRACE(where);
    // The peer's answer for the same program, where it is installed.
    std::string lower = c.branch;
    for (char &ch : lower)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string peerText = c.from < c.to
                               ? "\t.org " + HexNumber(static_cast<int>(c.from), 4) + "\n\t" + lower +
                                     " tgt\n\t.org " + HexNumber(static_cast<int>(c.to), 4) + "\ntgt:\tnop\n"
                               : "\t.org " + HexNumber(static_cast<int>(c.to), 4) + "\ntgt:\tnop\n\t.org " +
                                     HexNumber(static_cast<int>(c.from), 4) + "\n\t" + lower + " tgt\n";
    if (corla && InPath("m68hc11-as")) {
      Write("g.s", peerText);
      auto as = RunPeer(dir.path(), {"m68hc11-as", "-m68hc12", "--short-branches", "-o", "g.o", "g.s"});
      if (!*c.bytes) {
        EXPECT_NE(as.status, 0) << as.out << as.err;
      } else {
        ASSERT_EQ(as.status, 0) << as.out << as.err;
        AbsImage object(Read("g.o"));
        const AbsImage::Section *text = object.Find(".text");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(hex(object.Contents(*text).substr(c.from, std::strlen(c.bytes) / 2)), c.bytes);
      }
    } else if (!corla && InPath("sdas6808") && InPath("sdld6808")) {
      Write("s.s", "\t.area CODE (ABS)\n" + peerText);
      auto as = RunPeer(dir.path(), {"sdas6808", "-o", "s.s"});
      auto ld = RunPeer(dir.path(), {"sdld6808", "-i", "s.ihx", "s.rel"});
      if (!*c.bytes) {
        EXPECT_TRUE(as.status != 0 || ld.status != 0 || !(as.out + as.err).empty()) << as.out << as.err;
      } else {
        ASSERT_EQ(as.status, 0) << as.out << as.err;
        EXPECT_EQ(hex(Span(IntelHex(Read("s.ihx")), c.from, std::strlen(c.bytes) / 2)), c.bytes);
      }
    }
    // Ours, absolute.
    std::string here =
        " ORG $" + HexNumber(static_cast<int>(c.from), 4).substr(2) + "\n " + c.branch + " Tgt\n";
    std::string there = " ORG $" + HexNumber(static_cast<int>(c.to), 4).substr(2) + "\nTgt: NOP\n";
    Write("w.asm", here + there);
    std::filesystem::remove(dir / "w.abs");
    auto run = Run(c.assembler, {"w.asm"});
    if (!*c.bytes) {
      EXPECT_NE(run.status, 0) << Output(run);
      EXPECT_FALSE(Exists("w.abs"));
    } else {
      ASSERT_EQ(run.status, 0) << Output(run);
      EXPECT_EQ(hex(Span(SRecords(Read("w.SX")), c.from, std::strlen(c.bytes) / 2)), c.bytes);
    }
    // Ours, linked: the branch and its target in sections of their own, placed at both ends.
    Write("r.asm", "  XDEF Start\nFrom: SECTION\nSrc: " + std::string(c.branch) +
                       " Tgt\nTo: SECTION\nTgt: NOP\nMain: SECTION\nStart: JSR Src\n JSR Tgt\n");
    ASSERT_EQ(Run(c.assembler, {"-F2", "r.asm"}).status, 0);
    Write("r.prm",
          "LINK r.abs\nNAMES r.o END\nSEGMENTS\n  SF = READ_ONLY " + HexNumber(static_cast<int>(c.from), 4) +
              " TO " + HexNumber(static_cast<int>(c.from + 7), 4) + ";\n  ST = READ_ONLY " +
              HexNumber(static_cast<int>(c.to), 4) + " TO " + HexNumber(static_cast<int>(c.to + 7), 4) +
              ";\n  ROM = READ_ONLY 0x2000 TO 0x20FF;\n  RAM = READ_WRITE 0x1000 TO 0x10FF;\nEND\n"
              "PLACEMENT\n  From INTO SF;\n  To INTO ST;\n  DEFAULT_ROM INTO ROM;\n"
              "  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x20\nINIT Start\n");
    std::filesystem::remove(dir / "r.abs");
    auto link = Run("linker", {"r.prm"});
    if (!*c.bytes) {
      EXPECT_NE(link.status, 0) << Output(link);
      EXPECT_NE(link.out.find("L1907"), std::string::npos) << Output(link);
      // A branch is no direct-page access: no advice on placing a SECTION SHORT.
      EXPECT_EQ(link.out.find("SECTION SHORT"), std::string::npos) << Output(link);
    } else {
      ASSERT_EQ(link.status, 0) << Output(link);
      EXPECT_EQ(hex(Span(SRecords(Read("r.SX")), c.from, std::strlen(c.bytes) / 2)), c.bytes);
      EXPECT_EQ(hex(AbsImage(Read("r.abs")).Loaded(c.from, std::strlen(c.bytes) / 2)), c.bytes);
    }
  }
}

// ---- Short fields across sections, as GNU ld judges them ----

// A Corla branch of 8 bits (BRA) or a byte of an address (DC.B Far+k) in one section, to a label of another
// one that the link places near the edge of the field's reach, at random: GNU as and ld are the oracle.
// Where GNU ld reports the field truncated, ours must too (L1907 for the branch, which fails the link;
// L1909 for the byte, a warning, with the same low byte). GNU ld also takes a branch of 128 to 255 bytes
// forward (it checks its PC-relative byte as a bitfield), and its byte of a branch to another section's label
// points one byte early (its own disassembly shows far-1): for branches the generator knows the reach (-128
// to 127 from the end of the branch) and the byte itself, and GNU ld's refusal must be ours too.
class ShortFields : public PeerTest {};

TEST_F(ShortFields, AsGnuLdJudgesThem) {
  if (!InPath("m68hc11-as") || !InPath("m68hc11-ld"))
    GTEST_SKIP() << "GNU binutils for m68hc1x are not installed (test.sh installs binutils-m68hc1x)";
  for (uint32_t seed : Seeds(12)) {
    std::mt19937 random(seed);
    auto pick = [&random](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    bool branch = pick(0, 1) == 0;
    uint32_t from = 0, to = 0;
    int constant = 0;
    if (branch) {
      from = static_cast<uint32_t>(pick(0x4000, 0x7000));
      // Distances around both ends of the reach, counted from the end of the 2-byte branch.
      int distance = pick(0, 1) ? pick(120, 135) : pick(-135, -120);
      to = from + 2 + static_cast<uint32_t>(distance);
    } else {
      from = static_cast<uint32_t>(pick(0x4000, 0x7000));
      to = static_cast<uint32_t>(pick(0xF0, 0x108));
      constant = pick(-3, 3);
      // GNU ld judges the label's address before the constant: a constant that carries it across 0xFF
      // would make it a false oracle.
      if ((to <= 0xFF) != (to + constant <= 0xFF))
        constant = 0;
    }
    std::string plus = constant == 0 ? "" : (constant > 0 ? "+" : "") + std::to_string(constant);
    std::string where = "seed " + std::to_string(seed) + ": " + (branch ? "BRA Far" : "DC.B Far" + plus) +
                        " at " + HexNumber(static_cast<int>(from), 4) + ", Far at " +
                        HexNumber(static_cast<int>(to), 4);
    SCOPED_TRACE(where);

    // GNU.
    Write("g.s", std::string("\t.section CA,\"ax\"\n") +
                     (branch ? "\tbra far\n" : "\t.byte far" + plus + "\n") +
                     "\t.section CB,\"ax\"\n\t.globl far\nfar:\tnop\n");
    Write("g.ld", "SECTIONS {\n .ca " + HexNumber(static_cast<int>(from), 4) + " : { *(CA) }\n .cb " +
                      HexNumber(static_cast<int>(to), 4) + " : { *(CB) }\n}\n");
    auto gas = RunPeer(dir.path(), {"m68hc11-as", "-m68hc12", "--short-branches", "-o", "g.o", "g.s"});
    ASSERT_EQ(gas.status, 0) << gas.out << gas.err;
    auto gld = RunPeer(dir.path(), {"m68hc11-ld", "-m", "m68hc12elf", "-T", "g.ld", "-o", "g.elf", "g.o"});
    bool gnuTruncates = (gld.out + gld.err).find("relocation truncated to fit") != std::string::npos;
    std::string gnuBytes;
    if (!gnuTruncates) {
      ASSERT_EQ(gld.status, 0) << gld.out << gld.err;
      gnuBytes = Hex(AbsImage(Read("g.elf")).Loaded(from, branch ? 2 : 1));
    }

    // Ours.
    Write("s.asm", std::string("  XDEF Start\nFrom: SECTION\n") +
                       (branch ? "Src: BRA Far\n" : "Src: DC.B Far" + plus + "\n") +
                       "To: SECTION\nFar: NOP\nMain: SECTION\nStart: LDX #Src\n JMP Far\n");
    ASSERT_EQ(Run("acorla", {"-F2", "s.asm"}).status, 0);
    Write("s.prm", "LINK s.abs\nNAMES s.o END\nSEGMENTS\n  SF = READ_ONLY " +
                       HexNumber(static_cast<int>(from), 4) + " TO " +
                       HexNumber(static_cast<int>(from + 1), 4) + ";\n  ST = READ_ONLY " +
                       HexNumber(static_cast<int>(to), 4) + " TO " + HexNumber(static_cast<int>(to), 4) +
                       ";\n  ROM = READ_ONLY 0x2000 TO 0x20FF;\n  RAM = READ_WRITE 0x1000 TO 0x10FF;\nEND\n"
                       "PLACEMENT\n  From INTO SF;\n  To INTO ST;\n  DEFAULT_ROM INTO ROM;\n"
                       "  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x20\nINIT Start\n");
    std::filesystem::remove(dir / "s.abs");
    auto link = Run("linker", {"s.prm"});
    if (branch) {
      int distance = static_cast<int>(to) - static_cast<int>(from + 2);
      bool reaches = distance >= -128 && distance <= 127;
      if (gnuTruncates) {
        EXPECT_FALSE(reaches) << "GNU ld refuses a branch within the reach";
      }
      if (!reaches) {
        EXPECT_NE(link.status, 0) << Output(link);
        EXPECT_NE(link.out.find("ERROR L1907"), std::string::npos) << Output(link);
        EXPECT_FALSE(Exists("s.abs"));
      } else {
        ASSERT_EQ(link.status, 0) << Output(link);
        EXPECT_EQ(Hex(AbsImage(Read("s.abs")).Loaded(from, 2)), "20" + HexNumber(distance).substr(2));
      }
    } else {
      ASSERT_EQ(link.status, 0) << Output(link);
      EXPECT_EQ(link.out.find("WARNING L1909") != std::string::npos, gnuTruncates) << Output(link) << gld.err;
      int value = static_cast<int>(to) + constant;
      EXPECT_EQ(link.out.find("WARNING L1909") != std::string::npos, value > 0xFF) << Output(link);
      EXPECT_EQ(Hex(AbsImage(Read("s.abs")).Loaded(from, 1)), HexNumber(value & 0xFF).substr(2));
      if (!gnuTruncates) {
        EXPECT_EQ(Hex(AbsImage(Read("s.abs")).Loaded(from, 1)), gnuBytes);
      }
    }
    if (HasFailure())
      return;
  }
}

// ---- A label plus a constant in 16 bits, across the end of the addresses ----

// A Corla JSR, LDX # or DC.W of a label plus a constant (Far+k) in one section, Far in another one that the
// link places near 0xFFFF or near 0, the constant taking the sum across 0xFFFF or below 0 now and then: GNU
// as and ld are the oracle where the sum is a 16-bit address, and ours must give their bytes. Beyond that GNU
// ld writes the sum's low 16 bits without a word (its 16-bit relocation is not checked), another address;
// ours refuses the field (L1907, the sum named) and writes nothing: the deliberate difference.
class LabelSums : public PeerTest {};

TEST_F(LabelSums, GnuLdWrapsWhatOursRefuses) {
  if (!InPath("m68hc11-as") || !InPath("m68hc11-ld"))
    GTEST_SKIP() << "GNU binutils for m68hc1x are not installed (test.sh installs binutils-m68hc1x)";
  for (uint32_t seed : Seeds(12)) {
    std::mt19937 random(seed);
    auto pick = [&random](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    const uint32_t from = static_cast<uint32_t>(pick(0x4000, 0x7000));
    const bool high = pick(0, 2) != 0;
    const uint32_t to = static_cast<uint32_t>(high ? pick(0xFE00, 0xFFF0) : pick(0x0100, 0x0300));
    // About 0xFFFF for a label near it, about 0 for one near 0.
    const int sum = high ? pick(0xFF00, 0x100FF) : pick(-0x100, 0xFF);
    const int constant = sum - static_cast<int>(to);
    std::string plus = constant == 0 ? "" : (constant > 0 ? "+" : "") + std::to_string(constant);
    const int form = pick(0, 2);
    const char *const ours[] = {"JSR", "LDX #", "DC.W "};
    const char *const gnu[] = {"jsr ", "ldx #", ".word "};
    const char *const opcode[] = {"16", "CE", ""};
    const uint32_t size = form == 2 ? 2 : 3;
    std::string where = "seed " + std::to_string(seed) + ": " + ours[form] + (form == 0 ? " " : "") + "Far" +
                        plus + " at " + HexNumber(static_cast<int>(from), 4) + ", Far at " +
                        HexNumber(static_cast<int>(to), 4);
    SCOPED_TRACE(where);
    const bool fits = sum >= 0 && sum <= 0xFFFF;
    const std::string word = HexNumber(sum, 4).substr(2);

    // GNU.
    Write("g.s", std::string("\t.section CA,\"ax\"\n\t") + gnu[form] + "far" + plus +
                     "\n\t.section CB,\"ax\"\n\t.globl far\nfar:\tnop\n");
    Write("g.ld", "SECTIONS {\n .ca " + HexNumber(static_cast<int>(from), 4) + " : { *(CA) }\n .cb " +
                      HexNumber(static_cast<int>(to), 4) + " : { *(CB) }\n}\n");
    auto gas = RunPeer(dir.path(), {"m68hc11-as", "-m68hc12", "-o", "g.o", "g.s"});
    ASSERT_EQ(gas.status, 0) << gas.out << gas.err;
    auto gld = RunPeer(dir.path(), {"m68hc11-ld", "-m", "m68hc12elf", "-T", "g.ld", "-o", "g.elf", "g.o"});
    ASSERT_EQ(gld.status, 0) << gld.out << gld.err;
    const std::string gnuBytes = Hex(AbsImage(Read("g.elf")).Loaded(from, size));
    // GNU ld takes every sum: its low 16 bits.
    EXPECT_EQ(gnuBytes, std::string(opcode[form]) + word);

    // Ours.
    Write("s.asm", std::string("  XDEF Start\nFrom: SECTION\nSrc: ") + ours[form] + (form == 0 ? " " : "") +
                       "Far" + plus + "\nTo: SECTION\nFar: NOP\nMain: SECTION\nStart: LDX #Src\n JMP Far\n");
    ASSERT_EQ(Run("acorla", {"-F2", "s.asm"}).status, 0);
    Write("s.prm", "LINK s.abs\nNAMES s.o END\nSEGMENTS\n  SF = READ_ONLY " +
                       HexNumber(static_cast<int>(from), 4) + " TO " +
                       HexNumber(static_cast<int>(from + size - 1), 4) + ";\n  ST = READ_ONLY " +
                       HexNumber(static_cast<int>(to), 4) + " TO " + HexNumber(static_cast<int>(to), 4) +
                       ";\n  ROM = READ_ONLY 0x2000 TO 0x20FF;\n  RAM = READ_WRITE 0x1000 TO 0x10FF;\nEND\n"
                       "PLACEMENT\n  From INTO SF;\n  To INTO ST;\n  DEFAULT_ROM INTO ROM;\n"
                       "  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x20\nINIT Start\n");
    std::filesystem::remove(dir / "s.abs");
    auto link = Run("linker", {"s.prm"});
    if (fits) {
      ASSERT_EQ(link.status, 0) << Output(link);
      EXPECT_EQ(Hex(AbsImage(Read("s.abs")).Loaded(from, size)), gnuBytes);
    } else {
      EXPECT_NE(link.status, 0) << Output(link);
      char sumText[32];
      std::snprintf(sumText, sizeof sumText, "%s0X%X", sum < 0 ? "-" : "",
                    static_cast<unsigned>(std::abs(sum)));
      // The offset as the message prints it (%#lX: 0 has no 0X).
      EXPECT_NE(link.out.find(std::string("type 8, at offset ") + (form == 2 ? "0" : "0X1") +
                              ": its sum with the constant "),
                std::string::npos)
          << Output(link);
      EXPECT_NE(link.out.find(std::string(" is ") + sumText + ": a 16-bit address of the small memory model"),
                std::string::npos)
          << Output(link);
      EXPECT_FALSE(Exists("s.abs"));
    }
    if (HasFailure())
      return;
  }
}

// ---- Initial values in RAM, judged by the start-up tables replayed over the image ----

// Programs of sections of DC and DS lines placed in RAM, linked with the runtime's startup data: the
// zero-out table and then the copy-down blocks, replayed over RAM that holds anything, must leave every
// byte as the source assigns it (DS bytes zero, the rest of a segment with FILL its pattern). A line's
// bytes come from a model of the data directives: constants, and labels with constants at the addresses
// that the sections take one after the other from the start of RAM.

constexpr uint32_t kRamStart = 0x1000, kRamEnd = 0x17FF;

// The value of an operand: numbers ($hex or decimal) and labels joined by + and -.
int64_t ModelValue(const std::string &text, const std::map<std::string, uint32_t> &labels, bool &known) {
  int64_t value = 0;
  size_t at = 0;
  int sign = 1;
  while (at < text.size()) {
    if (text[at] == '+' || text[at] == '-') {
      sign = text[at] == '-' ? -1 : 1;
      ++at;
      continue;
    }
    size_t end = text.find_first_of("+-", at);
    std::string term = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    int64_t v = 0;
    if (term[0] == '$')
      v = std::stoll(term.substr(1), nullptr, 16);
    else if (std::isdigit(static_cast<unsigned char>(term[0])))
      v = std::stoll(term);
    else if (auto found = labels.find(term); found != labels.end())
      v = found->second;
    else
      known = false;
    value += sign * v;
    at = end == std::string::npos ? text.size() : end;
  }
  return value;
}

// The bytes of a data line (" DC.B 1,$20", " DC.W L0_1+3", " DS.B 4", " DCB.B 300,$5A"), big-endian.
std::string ModelBytes(const std::string &line, const std::map<std::string, uint32_t> &labels, bool &known) {
  std::istringstream in(line);
  std::string directive, operands;
  in >> directive >> operands;
  std::vector<std::string> items;
  for (size_t at = 0; at <= operands.size();) {
    size_t comma = operands.find(',', at);
    items.push_back(operands.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    at = comma == std::string::npos ? operands.size() + 1 : comma + 1;
  }
  std::string bytes;
  if (directive == "DS.B")
    return std::string(static_cast<size_t>(ModelValue(items[0], labels, known)), '\0');
  if (directive == "DCB.B")
    return std::string(static_cast<size_t>(ModelValue(items[0], labels, known)),
                       static_cast<char>(ModelValue(items[1], labels, known)));
  int size = directive == "DC.B" ? 1 : directive == "DC.W" ? 2 : 4;
  for (const std::string &item : items) {
    int64_t value = ModelValue(item, labels, known);
    for (int i = size - 1; i >= 0; --i)
      bytes += static_cast<char>(value >> (8 * i));
  }
  return bytes;
}

struct RamImage {
  std::map<std::string, uint32_t> labels;
  std::map<uint32_t, uint8_t> bytes;
  uint32_t end = kRamStart; // the first address after the sections
};

// Where the labels lie and what the sections hold: the sizes first (a line may name a label further on).
RamImage ModelRam(const Program &p) {
  RamImage ram;
  std::map<std::string, uint32_t> none;
  bool known = true;
  uint32_t at = kRamStart;
  for (const auto &block : p.blocks)
    for (const Line &line : block) {
      if (!line.label.empty())
        ram.labels[line.label] = at;
      at += static_cast<uint32_t>(ModelBytes(line.ours, none, known).size());
    }
  ram.end = at;
  at = kRamStart;
  for (const auto &block : p.blocks)
    for (const Line &line : block)
      for (char c : ModelBytes(line.ours, ram.labels, known))
        ram.bytes[at++] = static_cast<uint8_t>(c);
  return ram;
}

Program RamProgram(uint32_t seed, bool corla) {
  Generator g(seed * 2654435761u + 17);
  Program p;
  std::vector<size_t> sizes;
  for (int b = g.Pick(1, 4); b > 0; --b)
    sizes.push_back(static_cast<size_t>(g.Pick(1, 8)));
  Labels labels = g.Place(p, sizes, "L");
  p.exported.clear();
  p.blocks.resize(sizes.size());
  auto number = [&](int value) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "$%X", static_cast<unsigned>(value));
    return g.Chance(50) ? std::to_string(value) : std::string(hex);
  };
  // The bytes of initial values so far that the copy-down blocks carry one after the other, from the start
  // of RAM or after a section of DS lines alone (which none carries); a block carries 255 bytes at most.
  uint32_t run = 0;
  std::map<std::string, uint32_t> none;
  bool known = true;
  for (size_t b = 0; b < sizes.size(); ++b) {
    // A section of DS lines alone has no contents: the zero-out table clears it.
    bool reserved = g.Chance(20);
    for (size_t i = 0; i < sizes[b]; ++i) {
      Line line;
      line.label = labels.At(b, i);
      if (reserved) {
        line.ours = " DS.B " + std::to_string(g.Pick(1, 6));
      } else {
        switch (g.Pick(0, 7)) {
        case 0:
        case 1: {
          line.ours = " DC.B " + number(g.Pick(0, 255));
          for (int n = g.Pick(0, 3); n > 0; --n)
            line.ours += ',' + number(g.Pick(0, 255));
          break;
        }
        case 2:
          line.ours = " DC.W " + number(g.Pick(0, 0xFFFF));
          break;
        case 3:
          line.ours =
              " DC.W " + g.AnyLabel(labels) + (g.Chance(50) ? "+" + std::to_string(g.Pick(0, 9)) : "");
          break;
        case 4:
          line.ours = " DC.W " + g.SameBlockLabel(labels, b) + "-" + g.SameBlockLabel(labels, b) + "+20";
          break;
        case 5:
          line.ours = corla && g.Chance(50) ? " DC.L " + g.AnyLabel(labels)
                                            : " DC.L " + number(g.Pick(0, 0x7FFFFFFF));
          break;
        case 6:
          line.ours = " DS.B " + std::to_string(g.Pick(1, 4));
          break;
        default:
          // Now and then more than one copy-down block holds (its size has one byte).
          line.ours = " DCB.B " + std::to_string(g.Chance(30) ? g.Pick(200, 320) : g.Pick(1, 8)) + "," +
                      number(g.Pick(0, 255));
          break;
        }
      }
      p.blocks[b].push_back(line);
      run += static_cast<uint32_t>(ModelBytes(line.ours, none, known).size());
    }
    if (reserved) {
      run = 0;
      continue;
    }
    // Unnamed data after labelled data: a run of bytes (labelled now and then) up to where a copy-down block
    // ends inside the field of an address that follows it unnamed.
    if (g.Chance(40)) {
      bool wide = corla && g.Chance(40);
      uint32_t size = wide ? 4 : 2;
      uint32_t inside = static_cast<uint32_t>(g.Pick(1, static_cast<int>(size) - 1));
      uint32_t left = 255 - run % 255; // in the block that holds the next byte
      uint32_t lead = left > inside ? left - inside : left + 255 - inside;
      Line bytes{" DCB.B " + std::to_string(lead) + "," + number(g.Pick(0, 255)), "",
                 g.Chance(50) ? "P" + std::to_string(b) : ""};
      Line field{std::string(wide ? " DC.L " : " DC.W ") + g.AnyLabel(labels) + "+" +
                     std::to_string(g.Pick(0, 9)),
                 "", ""};
      for (const Line &added : {bytes, field}) {
        p.blocks[b].push_back(added);
        run += static_cast<uint32_t>(ModelBytes(added.ours, none, known).size());
      }
    }
  }
  return p;
}

class RamValues : public PeerTest {
protected:
  // `fill` is the RAM segment's FILL pattern (empty: none).
  std::string Check(const Program &p, const char *assembler, uint16_t machine, const std::string &fill) {
    std::string top =
        "        XDEF _Startup, main\nCode:   SECTION\n_Startup:\nmain:   NOP\nLoop:   BRA Loop\n";
    std::string sections;
    Write("m.asm",
          p.Text(
              true, [](size_t b) { return "S" + std::to_string(b) + ": SECTION\n"; }, " XDEF ", top));
    for (size_t b = 0; b < p.blocks.size(); ++b)
      sections += ", S" + std::to_string(b);
    Write("start.o", objgen::StartupDataObject(machine));
    auto assembled = Run(assembler, {"-F2", "m.asm"});
    if (assembled.status != 0)
      return std::string("assembly: ") + assembler + " failed\n" + Output(assembled);
    Write("s.prm", "LINK s.abs\nNAMES start.o m.o END\nSEGMENTS\n  ROM = READ_ONLY 0x8000 TO 0x8FFF;\n"
                   "  RAM = READ_WRITE 0x1000 TO 0x17FF" +
                       (fill.empty() ? "" : " FILL " + fill) +
                       ";\n  STACK = READ_WRITE 0x1800 TO 0x18FF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n"
                       "  DEFAULT_RAM" +
                       sections + " INTO RAM;\nEND\nSTACKTOP 0x18FF\nENTRIES m.o:* END\n");
    auto link = Run("linker", {"s.prm"});
    if (link.status != 0)
      return "link: the linker failed\n" + Output(link);
    if (std::string why = TwinDifference(Read("s.abs"), Read("s.SX")); !why.empty())
      return "twin: the .abs loads other bytes than its S-records hold: " + why;
    AbsImage image(Read("s.abs"));
    RamImage model = ModelRam(p);
    for (const auto &[name, address] : model.labels)
      if (uint32_t linked = image.SymbolValue(name); linked != 0xFFFFFFFF && linked != address)
        return "layout: " + name + " lies at " + std::to_string(linked) + ", the model says " +
               std::to_string(address);
    std::map<uint32_t, uint8_t> ram;
    for (uint32_t a = kRamStart; a <= kRamEnd; ++a)
      ram[a] = 0xA5;
    if (std::string why = ReplayStartup(image, ram); !why.empty())
      return "replay: " + why;
    if (!image.Loaded(kRamStart, 1).empty())
      return "file: the absolute file has bytes in RAM";
    std::vector<uint8_t> pattern;
    for (size_t at = 0; at < fill.size();
         at = fill.find(' ', at) == std::string::npos ? fill.size() : fill.find(' ', at) + 1)
      pattern.push_back(static_cast<uint8_t>(std::stoul(fill.substr(at), nullptr, 16)));
    for (uint32_t a = kRamStart; a <= kRamEnd; ++a) {
      uint8_t want = a < model.end     ? model.bytes[a]
                     : pattern.empty() ? 0xA5
                                       : pattern[(a - model.end) % pattern.size()];
      if (ram[a] != want)
        return "value: after the start-up tables RAM holds " + HexNumber(ram[a]) + " at " +
               HexNumber(static_cast<int>(a), 4) + ", the source assigns " + HexNumber(want);
    }
    return "";
  }
};

TEST_F(RamValues, TheStartupTablesLeaveWhatTheSourceAssigns) {
  const struct {
    const char *assembler;
    uint16_t machine;
  } families[] = {{"acorla", objgen::CORLA}, {"apindar", objgen::PINDAR}, {"asabik", objgen::SABIK}};
  for (const auto &family : families) {
    SCOPED_TRACE(family.assembler);
    bool corla = family.machine == objgen::CORLA;
    for (const char *fill : {"", "0x5A", "0x12 0x34 0x56"})
      RunSeeds(
          2, [corla](uint32_t seed) { return RamProgram(seed, corla); },
          [&](const Program &p) { return Check(p, family.assembler, family.machine, fill); },
          [](const Program &p) {
            return p.Text(
                true, [](size_t b) { return "S" + std::to_string(b) + ": SECTION\n"; }, " XDEF ", "");
          });
  }
}

// ---- A FILL that reaches across 0xFFFF in the small model ----

// A READ_ONLY segment near the end of the first 64 KB, with a FILL pattern and now and then a section of a
// few bytes at its start: the pattern follows the section up to 0xFFFF (the end of the small model's
// addresses) and no further, and L1137 says so exactly when the segment reaches beyond.
struct FillCase {
  uint32_t start = 0, end = 0;
  std::vector<uint8_t> pattern;
  std::vector<uint8_t> section; // bytes placed at the segment's start
  bool corla = true;

  std::string Source() const {
    std::string text = "        XDEF _Startup\nCode:   SECTION\n_Startup:\n        NOP\nLoop:   BRA Loop\n";
    if (!section.empty()) {
      text += "Tab:    SECTION\n        DC.B ";
      for (size_t i = 0; i < section.size(); ++i)
        text += std::string(i ? "," : "") + std::to_string(section[i]);
      text += "\n";
    }
    return text;
  }
  std::string Parameters() const {
    char high[96];
    std::snprintf(high, sizeof high, "  HIGH = READ_ONLY 0x%X TO 0x%X FILL", start, end);
    std::string text =
        std::string("LINK t.abs\nNAMES m.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xCFFF;\n") + high;
    for (uint8_t byte : pattern)
      text += ' ' + std::to_string(byte);
    text += ";\n  RAM = READ_WRITE 0x1000 TO 0x10BF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n"
            "  DEFAULT_RAM INTO RAM;\n";
    if (!section.empty())
      text += "  Tab INTO HIGH;\n";
    return text + "END\nSTACKTOP 0x10FF\nENTRIES m.o:* END\n";
  }
  std::string Show() const {
    return (corla ? "acorla" : "apindar") + std::string("\n") + Source() + Parameters();
  }
};

FillCase MakeFillCase(uint32_t seed) {
  Generator g(seed * 40503u + 7);
  FillCase c;
  c.corla = g.Chance(60);
  c.start = static_cast<uint32_t>(g.Pick(0xFE00, 0xFFFF));
  c.end = static_cast<uint32_t>(g.Pick(static_cast<int>(std::max<uint32_t>(c.start, 0xFFE0)), 0x100FF));
  for (int n = g.Pick(1, 3); n > 0; --n)
    c.pattern.push_back(static_cast<uint8_t>(g.Pick(0, 255)));
  uint32_t room = std::min<uint32_t>(c.end, 0xFFFF) - c.start + 1;
  if (g.Chance(50))
    for (int n = g.Pick(1, static_cast<int>(std::min<uint32_t>(room, 12))); n > 0; --n)
      c.section.push_back(static_cast<uint8_t>(g.Pick(0, 255)));
  return c;
}

class FillAcross : public PeerTest {
protected:
  std::string Check(const FillCase &c) {
    Write("m.asm", c.Source());
    Write("t.prm", c.Parameters());
    std::filesystem::remove(dir / "t.abs");
    auto assembled = Run(c.corla ? "acorla" : "apindar", {"-F2", "m.asm"});
    if (assembled.status != 0)
      return "assembly: failed\n" + Output(assembled);
    auto link = Run("linker", {"t.prm"});
    if (link.status != 0)
      return "link: the linker failed\n" + Output(link);
    std::string warning;
    for (const std::string &line : Numbered(link.out))
      if (line.find("L1137") != std::string::npos)
        warning = line;
    uint32_t used = c.start + static_cast<uint32_t>(c.section.size());
    std::string want;
    if (c.end > 0xFFFF) {
      char text[200];
      std::snprintf(
          text, sizeof text,
          "WARNING L1137: The FILL of segment HIGH stops at 0XFFFF: the 16-bit addresses of the small "
          "memory model reach 0 to 0xFFFF only, and 0X%X to 0X%X is left unwritten",
          std::max<uint32_t>(used, 0x10000), c.end);
      want = text;
    }
    if (warning != want)
      return "warning: the link said \"" + warning + "\", the model \"" + want + "\"";
    AbsImage image(Read("t.abs"));
    std::string expected(c.section.begin(), c.section.end());
    for (uint32_t a = used; a <= std::min<uint32_t>(c.end, 0xFFFF); ++a)
      expected += static_cast<char>(c.pattern[(a - used) % c.pattern.size()]);
    std::string loaded = image.Loaded(c.start, static_cast<uint32_t>(expected.size()));
    if (loaded != expected)
      return "bytes: the segment holds " + Hex(loaded) + ", the model " + Hex(expected);
    if (!image.Loaded(0x10000, 1).empty() || Read("t.SX").find("\nS2") != std::string::npos)
      return "beyond: bytes above 0xFFFF";
    return "";
  }
};

TEST_F(FillAcross, TheFillStopsAt0xFFFF) {
  for (uint32_t seed : Seeds(12)) {
    FillCase c = MakeFillCase(seed);
    std::string finding = Check(c);
    if (finding.empty())
      continue;
    // Smaller: no section, then a pattern of one byte, while the same finding stays.
    std::string kind = finding.substr(0, finding.find(':'));
    for (const auto &shrink : {std::function<void(FillCase &)>([](FillCase &x) { x.section.clear(); }),
                               std::function<void(FillCase &)>([](FillCase &x) { x.pattern.resize(1); })}) {
      FillCase smaller = c;
      shrink(smaller);
      std::string again = Check(smaller);
      if (!again.empty() && again.substr(0, again.find(':')) == kind) {
        c = smaller;
        finding = again;
      }
    }
    ADD_FAILURE() << "seed " << seed << ": " << finding << "\nsmallest case:\n" << c.Show();
    break;
  }
}

// ---- Numbers with a digit their base cannot hold ----

// A number of each syntax of the assemblers ($, %, @, the base letters at the end, and 0x, which is no
// syntax of theirs) with a letter or digit its base has not, in a DC.B or an immediate operand among good
// lines and good numbers: the one error of the program is A1057, naming the character, the base and the
// number as written, at its line.
struct BadNumber {
  const char *assembler = "acorla";
  std::string text;    // as written
  std::string message; // what A1057 says
  size_t line = 0;     // of the program, from 1
  bool immediate = false;

  std::string Source() const {
    std::vector<std::string> lines{" ORG $1000", " NOP", " DC.B $1F,%101,@17,0FFH,17Q,12,12D,1010B", " NOP"};
    std::string bad =
        immediate ? (std::string(assembler) == "acorla" ? " LDAA #" : " LDA #") + text : " DC.B 1," + text;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(line - 1), bad);
    std::string source;
    for (const std::string &l : lines)
      source += l + "\n";
    return source;
  }
};

BadNumber MakeBadNumber(uint32_t seed) {
  Generator g(seed * 2246822519u + 3);
  BadNumber n;
  const char *assemblers[] = {"acorla", "apindar", "asabik"};
  n.assembler = assemblers[g.Pick(0, 2)];
  n.immediate = g.Chance(50);
  n.line = static_cast<size_t>(g.Pick(2, 5));
  auto run = [&](const char *digits, int low, int high) {
    std::string text;
    for (int i = g.Pick(low, high); i > 0; --i)
      text += digits[g.Pick(0, static_cast<int>(std::strlen(digits)) - 1)];
    return text;
  };
  const char *hex = "0123456789ABCDEFabcdef", *alnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijkz";
  std::string base, advice;
  char bad = 0;
  // A number of a base with a prefix or none, its digits, then one that the base does not have.
  struct Plain {
    const char *prefix, *digits, *bads;
    int most;
    const char *base, *advice;
  };
  static const Plain kPlain[] = {
      {"$", "0123456789ABCDEFabcdef", "GIJKLMNPRSTUVWXYZgijklmnprstuvwxyz", 4, "hexadecimal",
       "hexadecimal digits are 0 to 9 and A to F"},
      {"%", "01", "23456789GKZ", 6, "binary", "binary digits are 0 and 1"},
      {"@", "01234567", "89GKZ", 4, "octal", "octal digits are 0 to 7"},
      {"", "0123456789", "GIJKLMNPRSTUVWXYZgijklmnprstuvwxyz", 4, "decimal", "decimal digits are 0 to 9"},
  };
  int kind = g.Pick(0, 6);
  if (kind < 4) {
    const Plain &p = kPlain[kind];
    bad = run(p.bads, 1, 1)[0];
    n.text = std::string(p.prefix) + run(p.digits, 1, p.most) + bad + run(alnum, 0, 2);
    base = p.base;
    advice = p.advice;
  }
  switch (kind) {
  case 4: {
    std::string digits = run("0123456789ABCDEF", 1, 4);
    bad = g.Chance(50) ? 'x' : 'X';
    n.text = std::string("0") + bad + digits;
    base = "decimal";
    advice = "a hexadecimal number is written $" + digits + " or 0" + digits + "H";
    break;
  }
  case 5:
    bad = run(alnum, 1, 1)[0];
    n.text = "0" + run(hex, 0, 3) + (g.Chance(50) ? "H" : "h") + bad + run(alnum, 0, 2);
    base = "hexadecimal";
    advice = "hexadecimal digits are 0 to 9 and A to F";
    break;
  case 6:
    bad = run(alnum, 1, 1)[0];
    n.text = run("01234567", 1, 3) + run("QqOo", 1, 1) + bad + run(alnum, 0, 2);
    base = "octal";
    advice = "octal digits are 0 to 7";
    break;
  }
  n.message = std::string("Illegal digit '") + bad + "' in the " + base + " number " + n.text + ": " + advice;
  return n;
}

class BadNumbers : public PeerTest {
protected:
  std::string Check(const BadNumber &n) {
    Write("n.asm", n.Source());
    auto run = Run(n.assembler, {"n.asm"});
    std::vector<std::string> errors;
    for (const std::string &line : LinesOf(run.out))
      if (line.find("ERROR A") != std::string::npos || line.find("WARNING A") != std::string::npos)
        errors.push_back(line.substr(line.find("n.asm(")));
    std::vector<std::string> want{"n.asm(" + std::to_string(n.line) + "): ERROR A1057: " + n.message};
    if (run.status == 0 || errors != want) {
      std::string said;
      for (const std::string &e : errors)
        said += "\n  " + e;
      return "message: the assembler said" + said + "\nthe model: " + want[0];
    }
    return "";
  }
};

TEST_F(BadNumbers, AreNamedByTheirBadDigit) {
  for (uint32_t seed : Seeds(40)) {
    BadNumber n = MakeBadNumber(seed);
    if (std::string finding = Check(n); !finding.empty()) {
      ADD_FAILURE() << "seed " << seed << ": " << finding << "\nsmallest case (" << n.assembler << "):\n"
                    << n.Source();
      break;
    }
  }
}

// ---- What the debug information says of a program ----

class DebugInformation : public PeerTest {
protected:
  // Links m.o alone into t.abs and t.map, its code from `rom` (0xNN00) on; `entry` is the line that names
  // the entry.
  testsupport::RunResult LinkAlone(const std::string &rom, const std::string &entry) {
    Write("t.prm", "LINK t.abs\nNAMES m.o END\nSEGMENTS\n  ROM = READ_ONLY " + rom + " TO " +
                       rom.substr(0, 4) +
                       "FF;\n  RAM = READ_WRITE 0x1000 TO 0x10FF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n"
                       "  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x20\n" +
                       entry + "MAPFILE ALL\n");
    return Run("linker", {"t.prm"});
  }
};

// A code label that nothing refers to names an address all the same: a local symbol of the object and of the
// absolute file, an entry of the debug information and a line of the map.
TEST_F(DebugInformation, UnreferencedLabelsAreKept) {
  Write("m.asm", "  XDEF _Startup\nCode: SECTION\n_Startup: LDAA #1\nLoop: BRA Loop\nDone: NOP\n RTS\n");
  ASSERT_EQ(Run("acorla", {"-F2", "m.asm"}).status, 0);
  AbsImage object(Read("m.o"));
  EXPECT_EQ(object.SymbolValue("Done"), 4u);
  EXPECT_EQ(object.SymbolValue("Loop"), 2u);
  auto link = LinkAlone("0xC000", "VECTOR 0 _Startup\n");
  ASSERT_EQ(link.status, 0) << Output(link);
  AbsImage linked(Read("t.abs"));
  EXPECT_EQ(linked.SymbolValue("Done"), 0xC004u);
  const AbsImage::Section *info = linked.Find(".debug_info");
  ASSERT_NE(info, nullptr);
  EXPECT_NE(linked.Contents(*info).find(std::string("Done\0", 5)), std::string::npos);
  EXPECT_NE(Read("t.map").find("Done"), std::string::npos);
}

// A code label reaches to the next label of its block, the last to the block's end, whether the block is
// relocatable or absolute (ORG): the symbol's size, the label's DW_AT_high_pc and the map's size column
// agree, in the assembler's object and absolute file and in the linked file, also where the label after it is
// one nothing refers to.
TEST_F(DebugInformation, ALabelReachesToTheNextLabel) {
  struct Case {
    const char *block;
    uint32_t start; // Start's address in the linked file
  };
  const Case cases[] = {{" ORG $C000", 0xC000}, {"Code: SECTION", 0xD000}};
  // The sizes of the labels as the symbols, the debug information and the map give them, for the file.
  auto sizes = [&](const std::string &file, const std::string &map) {
    std::string found;
    AbsImage image(Read(file));
    for (const auto &sym : image.Symbols())
      if (sym.name == "Start" || sym.name == "Done" || sym.name == "Dummy")
        found += sym.name + " " + std::to_string(sym.size) + "; ";
    if (InPath("m68hc11-readelf") && image.type == 2) {
      auto info = RunPeer(dir.path(), {"m68hc11-readelf", "--debug-dump=info", file});
      std::istringstream lines(info.out);
      uint64_t low = 0, high = 0;
      for (std::string line; std::getline(lines, line);) {
        auto at = line.find(": ", line.find("DW_AT_"));
        if (line.find("DW_AT_low_pc") != std::string::npos)
          low = std::stoull(line.substr(at + 2), nullptr, 16);
        else if (line.find("DW_AT_high_pc") != std::string::npos)
          high = std::stoull(line.substr(at + 2), nullptr, 16);
        else if (line.find("DW_AT_name") != std::string::npos && line.find(": Done") != std::string::npos)
          found += "info Done " + std::to_string(high - low) + "; ";
        else if (line.find("DW_AT_name") != std::string::npos && line.find(": Start") != std::string::npos)
          found += "info Start " + std::to_string(high - low) + "; ";
      }
    }
    if (!map.empty()) {
      std::istringstream lines(Read(map));
      for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name, address, size;
        if (words >> name >> address >> size && (name == "Start" || name == "Done") && address.size() == 4)
          found += "map " + name + " " + size + "; ";
      }
    }
    return found;
  };
  auto expectSizes = [](const std::string &found, std::initializer_list<const char *> wants) {
    for (const char *want : wants)
      EXPECT_NE(found.find(want), std::string::npos) << want << "in " << found;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.block);
    Write("m.asm", std::string("  XDEF Start\n") + c.block + "\nStart: LDAA #1\n RTS\nDone: NOP\n");
    if (c.block[1] == 'O') {
      ASSERT_EQ(Run("acorla", {"m.asm"}).status, 0);
      expectSizes(sizes("m.abs", ""), {"Start 3; ", "Done 1; ", "info Start 3; ", "info Done 1; "});
    }
    ASSERT_EQ(Run("acorla", {"-F2", "m.asm"}).status, 0);
    expectSizes(sizes("m.o", ""), {"Start 3; ", "Done 1; "});
    auto link = LinkAlone("0xD000", "INIT Start\n");
    ASSERT_EQ(link.status, 0) << Output(link);
    AbsImage linked(Read("t.abs"));
    EXPECT_EQ(linked.SymbolValue("Start"), c.start);
    expectSizes(sizes("t.abs", "t.map"), {"Start 3; ", "Done 1; ", "info Start 3; ", "info Done 1; ",
                                          "map Start 3; ", "map Done 1; "});
  }
}

// The line table ends each sequence after its last instruction, so that the last instruction has a line too
// (m68hc11-addr2line reads it), in the assembler's absolute file and in the linked one.
TEST_F(DebugInformation, TheLastInstructionHasALine) {
  if (!InPath("m68hc11-addr2line"))
    GTEST_SKIP() << "m68hc11-addr2line is not installed (test.sh installs binutils-m68hc1x)";
  auto lineOf = [&](const std::string &file, uint32_t address) {
    auto run =
        RunPeer(dir.path(), {"m68hc11-addr2line", "-e", file, HexNumber(static_cast<int>(address), 4)});
    std::string out = run.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
      out.pop_back();
    return out.substr(out.rfind(':') == std::string::npos ? 0 : out.rfind(':'));
  };
  Write("a.asm", " ORG $C000\n LDAA #1\n NOP\n RTS\n");
  ASSERT_EQ(Run("acorla", {"a.asm"}).status, 0);
  EXPECT_EQ(lineOf("a.abs", 0xC000), ":2");
  EXPECT_EQ(lineOf("a.abs", 0xC003), ":4");
  Write("m.asm", "  XDEF _Startup\nCode: SECTION\n_Startup: LDAA #1\n NOP\n RTS\n");
  ASSERT_EQ(Run("acorla", {"-F2", "m.asm"}).status, 0);
  ASSERT_EQ(LinkAlone("0xC000", "VECTOR 0 _Startup\n").status, 0);
  EXPECT_EQ(lineOf("t.abs", 0xC003), ":5");
}

// The line entries count the lines of the debug listing, where an INCLUDE's lines and a macro's expansion
// stand among the source's: the line table names the listing, so that a reader of it finds the instruction
// on the line it gives (in the object, the linked file and the assembler's absolute file).
TEST_F(DebugInformation, TheLineTableNamesTheListingItsLinesCount) {
  if (!InPath("m68hc11-addr2line"))
    GTEST_SKIP() << "m68hc11-addr2line is not installed (test.sh installs binutils-m68hc1x)";
  Write("defs.inc", "ONE EQU 1\nTWO EQU 2\n");
  Write("m.asm",
        "  INCLUDE \"defs.inc\"\n  XDEF _Startup\nCode: SECTION\n_Startup: LDAA #ONE\n LDAB #TWO\n RTS\n");
  ASSERT_EQ(Run("acorla", {"-F2", "m.asm"}).status, 0);
  ASSERT_EQ(LinkAlone("0xC000", "VECTOR 0 _Startup\n").status, 0);
  Lines listing = LinesOf(Read("m.DBG"));
  for (uint32_t address : {0xC000u, 0xC002u, 0xC004u}) {
    SCOPED_TRACE(address);
    auto run =
        RunPeer(dir.path(), {"m68hc11-addr2line", "-e", "t.abs", HexNumber(static_cast<int>(address), 4)});
    std::string out = LinesOf(run.out).at(0);
    size_t colon = out.rfind(':');
    ASSERT_NE(colon, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, colon), dir / "m.DBG");
    size_t line = std::stoul(out.substr(colon + 1));
    ASSERT_GE(line, 1u);
    ASSERT_LE(line, listing.size());
    const char *mnemonic = address == 0xC000 ? "LDAA" : address == 0xC002 ? "LDAB" : "RTS";
    EXPECT_NE(listing[line - 1].find(mnemonic), std::string::npos) << listing[line - 1];
  }
}

// The debug information of what the link leaves out (a routine nothing calls, a variable nothing reads: each
// in a section of its own) is left out with it: its entries, once written with address 0 (a real address,
// that of Zero below, a variable of the direct page), and its line sequence, which claimed the addresses from
// 0 on. What is linked keeps its entries and lines, also where the parts left out come before them (lib.o
// is linked first: the line table of main.o moves and its unit's reference to it follows). A link that
// leaves nothing out writes the inputs' debug information whole.
TEST_F(DebugInformation, WhatTheLinkLeavesOutLeavesNoDebugInformation) {
  struct Family {
    const char *assembler;
    const char *start; // the first instructions of _Startup
    const char *use;   // an instruction that reads the variable named
    const char *loop;  // Loop's line
  };
  const Family families[] = {{"acorla", "LDS #$10FF", "LDAA ", ":5"},
                             {"apindar", "LDHX #$1100\n TXS", "LDA ", ":6"}};
  auto names = [](const std::string &info) {
    std::set<std::string> found;
    for (const char *name : {"Zero", "Used", "Loop", "_Startup", "Unused", "UnusedFn"})
      if (info.find(name + std::string("\0", 1)) != std::string::npos)
        found.insert(name);
    return found;
  };
  for (const Family &f : families) {
    SCOPED_TRACE(f.assembler);
    Write("main.asm", std::string("  XDEF _Startup\n  XREF Used\nCode: SECTION\n_Startup: ") + f.start +
                          "\nLoop: " + f.use + "Zero\n " + f.use +
                          "Used\n BRA Loop\nZp: SECTION SHORT\n"
                          "Zero: DS.B 1\n");
    Write("lib.asm",
          std::string("  XDEF Used, Unused, UnusedFn\nLCode: SECTION\nUnusedFn: NOP\n NOP\n RTS\n") +
              "LData: SECTION\nUsed: DS.B 1\nLDrop: SECTION\nUnused: DS.B 2\n");
    ASSERT_EQ(Run(f.assembler, {"-F2", "main.asm", "lib.asm"}).status, 0);
    std::string prm = "LINK t.abs\nNAMES lib.o main.o END\nSEGMENTS\n  ZP = READ_WRITE 0x0000 TO 0x000F;\n"
                      "  ROM = READ_ONLY 0xC000 TO 0xC0FF;\n  RAM = READ_WRITE 0x1000 TO 0x10FF;\nEND\n"
                      "PLACEMENT Zp INTO ZP; DEFAULT_ROM INTO ROM; DEFAULT_RAM INTO RAM; END\n"
                      "STACKSIZE 0x20\nVECTOR 0 _Startup\nENTRIES UNUSEDENTRIES END\n";
    // Everything kept: the debug sections are the inputs' one after the other, every entry in them.
    Write("t.prm", std::regex_replace(prm, std::regex("UNUSEDENTRIES"), "UnusedFn Unused"));
    auto link = Run("linker", {"t.prm"});
    ASSERT_EQ(link.status, 0) << Output(link);
    for (const char *section : {".debug_info", ".debug_line"}) {
      size_t inputs = 0;
      for (const char *object : {"lib.o", "main.o"}) {
        AbsImage input(Read(object));
        ASSERT_NE(input.Find(section), nullptr) << object;
        inputs += input.Find(section)->size;
      }
      AbsImage whole(Read("t.abs"));
      ASSERT_NE(whole.Find(section), nullptr);
      EXPECT_EQ(whole.Find(section)->size, inputs) << section;
    }
    AbsImage kept(Read("t.abs"));
    EXPECT_EQ(names(kept.Contents(*kept.Find(".debug_info"))),
              (std::set<std::string>{"Zero", "Used", "Loop", "_Startup", "Unused", "UnusedFn"}));

    Write("t.prm", std::regex_replace(prm, std::regex("ENTRIES UNUSEDENTRIES END\n"), ""));
    link = Run("linker", {"t.prm"});
    ASSERT_EQ(link.status, 0) << Output(link);
    AbsImage linked(Read("t.abs"));
    EXPECT_EQ(linked.SymbolValue("Zero"), 0u);
    EXPECT_EQ(names(linked.Contents(*linked.Find(".debug_info"))),
              (std::set<std::string>{"Zero", "Used", "Loop", "_Startup"}));

    if (!InPath("m68hc11-readelf") || !InPath("m68hc11-addr2line")) {
      std::cout << "[  SKIPPED ] the check by m68hc11-readelf and m68hc11-addr2line: not installed (test.sh "
                   "installs binutils-m68hc1x)\n";
      continue;
    }
    auto readelf = RunPeer(dir.path(), {"m68hc11-readelf", "--debug-dump=info,line", "t.abs"});
    EXPECT_EQ(readelf.status, 0);
    EXPECT_EQ(readelf.err, "");
    std::string dump = readelf.out;
    // Every address the line table names is the program's; every unit's line reference names a line table.
    std::smatch m;
    std::vector<std::string> lineTables, references;
    for (auto it = dump.cbegin();
         std::regex_search(it, dump.cend(), m, std::regex(R"(set Address to (\S+))")); it = m[0].second)
      EXPECT_EQ(m[1].str().substr(0, 4), "0xc0");
    for (auto it = dump.cbegin(); std::regex_search(it, dump.cend(), m, std::regex(R"(\n  Offset: +(\S+))"));
         it = m[0].second)
      lineTables.push_back(m[1].str() == "0" ? "0x0" : m[1].str());
    for (auto it = dump.cbegin();
         std::regex_search(it, dump.cend(), m, std::regex(R"(DW_AT_stmt_list +: (\S+))")); it = m[0].second)
      references.push_back(m[1].str() == "0" ? "0x0" : m[1].str());
    EXPECT_EQ(references, lineTables) << dump;
    EXPECT_EQ(dump.find("UnusedFn"), std::string::npos);
    EXPECT_NE(dump.find("(DW_OP_addr: 0)"), std::string::npos); // Zero's
    auto addr2line = RunPeer(dir.path(), {"m68hc11-addr2line", "-f", "-e", "t.abs", "0x0000", "0x0002",
                                          HexNumber(static_cast<int>(linked.SymbolValue("Loop")), 4)});
    EXPECT_EQ(LinesOf(addr2line.out),
              (Lines{"??", "??:0", "??", "??:0", "Loop", (dir / "main.DBG") + f.loop}));
  }
}

// ---- The debug information of generated programs, judged by readelf and addr2line ----

class DebugOracle : public DebugInformation {
protected:
  // Assembles and links the program and judges the linked file's debug information; empty when sound.
  std::string Check(const DebugProgram &p) {
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    Write("inc.inc", p.IncludeText());
    std::vector<std::string> args{"-F2"};
    for (int u = 0; u < p.units; ++u) {
      Write("u" + std::to_string(u) + ".asm", p.Source(u));
      args.push_back("u" + std::to_string(u) + ".asm");
    }
    const char *assembler = p.corla ? "acorla" : "apindar";
    auto run = Run(assembler, args);
    if (run.status != 0)
      return std::string("assembly: ") + assembler + " failed\n" + Output(run);
    Write("t.prm", p.Parameters());
    auto link = Run("linker", {"t.prm"});
    if (link.status != 0)
      return "link: the linker failed\n" + Output(link);

    // The linked file's symbols.
    auto symbols = RunPeer(dir.path(), {"m68hc11-readelf", "-s", "t.abs"});
    std::map<std::string, std::pair<uint32_t, uint32_t>> value; // name: value, size
    for (const std::string &line : LinesOf(symbols.out)) {
      std::istringstream words(line);
      std::string num, v, size, type, bind, vis, ndx, name;
      if (words >> num >> v >> size >> type >> bind >> vis >> ndx >> name && num.back() == ':' &&
          num != "Num:")
        value[name] = {static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 16)),
                       static_cast<uint32_t>(std::strtoul(size.c_str(), nullptr, 0))};
    }
    auto [sections, vars] = p.Reached();
    if (!value.count("Zero") || value["Zero"].first != 0)
      return "symbols: Zero is not at address 0\n" + symbols.out;

    auto readelf = RunPeer(dir.path(), {"m68hc11-readelf", "--debug-dump=info,line,frames", "t.abs"});
    if (readelf.status != 0 || !readelf.err.empty() || readelf.out.find("arning") != std::string::npos)
      return "readelf: it warned or failed\n" + readelf.out + readelf.err;
    const std::string &dump = readelf.out;
    // What readelf prints of the entries, the line tables and the frames.
    static const std::regex kEntryStart(R"(^ <\d+><[0-9a-f]+>: Abbrev)");
    static const std::regex kLowPc(R"(DW_AT_low_pc +: (0x[0-9a-f]+|0)$)");
    static const std::regex kAddr(R"(DW_OP_addr: ([0-9a-f]+)\))");
    static const std::regex kName(R"(DW_AT_name +: (\S+)$)");
    static const std::regex kStmtList(R"(DW_AT_stmt_list +: (\S+)$)");
    static const std::regex kLineTable(R"(^  Offset: +(\S+)$)");
    static const std::regex kAddress(R"((?:to |pc=)(0x[0-9a-f]+|[0-9a-f]{8}))");

    // The entries of .debug_info: name -> low_pc or DW_OP_addr.
    std::map<std::string, uint32_t> entries;
    std::set<std::string> lineTables, references;
    {
      std::smatch m;
      uint32_t address = 0xFFFFFFFF;
      for (const std::string &line : LinesOf(dump)) {
        if (std::regex_search(line, m, kEntryStart))
          address = 0xFFFFFFFF;
        else if (std::regex_search(line, m, kLowPc))
          address = static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
        else if (std::regex_search(line, m, kAddr))
          address = static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
        else if (std::regex_search(line, m, kName))
          entries[m[1].str()] = address;
        else if (std::regex_search(line, m, kStmtList))
          references.insert(m[1].str() == "0" ? "0x0" : m[1].str());
        else if (std::regex_search(line, m, kLineTable))
          lineTables.insert(m[1].str() == "0" ? "0x0" : m[1].str());
      }
    }
    for (const std::string &ref : references)
      if (!lineTables.count(ref))
        return "lines: DW_AT_stmt_list " + ref + " names no line table\n" + dump;

    // Kept code: the ranges of the kept routines' symbols (and Idle's).
    std::vector<std::pair<uint32_t, uint32_t>> kept;
    for (const auto &r : p.routines) {
      bool keep = sections.count(r.section) > 0;
      if (keep != (value.count(r.name) > 0))
        return "symbols: " + r.name + (keep ? " is reached but not linked" : " is not reached but linked");
      if (keep != (entries.count(r.name) > 0))
        return "info: " + r.name + (keep ? " is kept but has no entry" : " is left out but has an entry");
      if (!keep)
        continue;
      if (entries[r.name] != value[r.name].first)
        return "info: the entry of " + r.name + " gives " + HexNumber(static_cast<int>(entries[r.name]), 4) +
               ", the symbol " + HexNumber(static_cast<int>(value[r.name].first), 4);
      // The routine's bytes, which a data line's own label or the label above the routine's may hold.
      uint32_t size = 0;
      for (const auto &i : r.code)
        size += i.size;
      kept.push_back({value[r.name].first, value[r.name].first + size});
    }
    kept.push_back({value["Idle"].first, value["Idle"].first + 2});
    for (size_t n = 0; n < p.variables.size(); ++n) {
      const auto &v = p.variables[n];
      bool keep = vars.count(static_cast<int>(n)) > 0;
      if (keep != (entries.count(v.name) > 0))
        return "info: " + v.name + (keep ? " is kept but has no entry" : " is left out but has an entry");
      if (keep && (!value.count(v.name) || entries[v.name] != value[v.name].first))
        return "info: the entry of " + v.name + " does not give its symbol's value";
    }
    // Every address the line table and the frames name lies in kept code (a sequence ends just after it).
    auto inKept = [&](uint32_t address) {
      for (const auto &[from, to] : kept)
        if (address >= from && address <= to)
          return true;
      return false;
    };
    {
      std::smatch m;
      for (auto it = dump.cbegin(); std::regex_search(it, dump.cend(), m, kAddress); it = m[0].second) {
        uint32_t address = static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
        if (!inKept(address))
          return "lines: a line row or frame at " + m[1].str() + " lies outside the kept code\n" + dump;
      }
    }
    // Every kept instruction's line names a line of a listing that holds the instruction.
    std::vector<std::string> addresses;
    std::vector<std::pair<std::string, const DebugProgram::Instruction *>> wants; // listing, instruction
    for (const auto &r : p.routines) {
      if (!sections.count(r.section))
        continue;
      uint32_t at = value[r.name].first;
      for (const auto &i : r.code) {
        addresses.push_back(HexNumber(static_cast<int>(at), 4));
        wants.push_back({"u" + std::to_string(r.unit) + ".DBG", &i});
        at += i.size;
      }
    }
    std::vector<std::string> args2{"m68hc11-addr2line", "-e", "t.abs"};
    args2.insert(args2.end(), addresses.begin(), addresses.end());
    auto lines = LinesOf(RunPeer(dir.path(), args2).out);
    if (lines.size() != addresses.size())
      return "addr2line: " + std::to_string(lines.size()) + " answers for " +
             std::to_string(addresses.size());
    std::map<std::string, Lines> listings;
    for (size_t n = 0; n < lines.size(); ++n) {
      const std::string &out = lines[n];
      size_t colon = out.rfind(':');
      std::string file = colon == std::string::npos ? "" : out.substr(0, colon);
      if (file != dir / wants[n].first)
        return "addr2line: " + addresses[n] + " (" + wants[n].second->text + ") gives " + out;
      if (!listings.count(file))
        listings[file] = LinesOf(Read(wants[n].first));
      size_t line = std::strtoul(out.c_str() + colon + 1, nullptr, 10);
      if (line < 1 || line > listings[file].size() ||
          listings[file][line - 1].find(wants[n].second->text.substr(1)) == std::string::npos)
        return "addr2line: " + addresses[n] + " (" + wants[n].second->text + ") gives " + out + ": " +
               (line >= 1 && line <= listings[file].size() ? listings[file][line - 1] : "no such line");
    }
    return "";
  }
};

// Generated programs of several units, linked with some routines and variables left out: readelf and
// addr2line find the entries, lines and frames of all that is kept, at the addresses of its symbols, and
// nothing of what is left out. DEBUG_TEST_SEEDS=n runs n seeds (from DEBUG_TEST_FIRST_SEED, default 1).
TEST_F(DebugOracle, GeneratedProgramsKeepTheDebugInformationOfWhatIsLinked) {
  if (!InPath("m68hc11-readelf") || !InPath("m68hc11-addr2line"))
    GTEST_SKIP()
        << "m68hc11-readelf and m68hc11-addr2line are not installed (test.sh installs binutils-m68hc1x)";
  JudgeGeneratedPrograms(Seeds(3, "DEBUG_TEST_SEEDS", "DEBUG_TEST_FIRST_SEED"),
                         [&](const DebugProgram &p) { return Check(p); });
}

} // namespace
