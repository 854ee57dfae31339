// Generated expressions of AND masks and of PAGE(), HIGH() and LOW() over a label plus a constant, in every
// field width the data directives and the immediate operands give (DC.B, DC.W, DC.L, an 8-bit and a 16-bit
// immediate), judged against the value each one stands for. The label lies in a section that the linker
// places (relocatable) and, in a second program, at the same address in an ORG section (absolute): a source
// gives one value either way. The Pindar's label&$FF00 is HIGH() in a byte field and the masked address in a
// wider one, its label&$FF is LOW() in any field; the Corla's label&$FF0000 is PAGE() in a byte field, the
// masked address in 32 bits, and in 16 bits a refusal (A1411), the page lying beyond the field. GNU as and
// sdas6808 refuse a mask of a relocatable label, so the number is the judge; HIGH() and LOW() of labels plus
// constants are judged by sdas6808 in the peer tests.
//
// A fixed set of seeds runs in the suite; MASK_TEST_SEEDS=n runs n seeds (from MASK_TEST_FIRST_SEED, default
// 1). A failure names its seed and the program.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "absimage.h"
#include "debugprogram.h"
#include "tool_run.h"

namespace {

struct MaskLine {
  std::string ours;     // the line in the relocatable program
  std::string absolute; // the line in the absolute program (a byte of a mask is written as its function)
  std::string bytes;    // expected, as hexadecimal pairs; empty: refused with A1411
};

struct MaskProgram {
  bool corla = false;
  uint32_t address = 0; // of the label E
  std::vector<MaskLine> lines;

  std::string Show() const {
    char head[64];
    std::snprintf(head, sizeof head, "%s, E at 0x%X\n", corla ? "acorla -Mb" : "apindar", address);
    std::string text = head;
    for (const MaskLine &l : lines)
      text += l.ours + "   ; " + (l.bytes.empty() ? std::string("refused") : l.bytes) + "\n";
    return text;
  }
};

std::string Bytes(uint32_t value, int width) {
  std::string text;
  for (int i = width - 1; i >= 0; --i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", (value >> (8 * i)) & 0xFF);
    text += pair;
  }
  return text;
}

MaskProgram MakeMaskProgram(uint32_t seed) {
  std::mt19937 random(seed * 2654435761u + 99);
  auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  MaskProgram p;
  p.corla = seed % 2 == 0;
  // The Pindar's label anywhere above the direct page and below the data at 0xE000; the Corla's in a page's
  // window, banked.
  p.address = p.corla ? static_cast<uint32_t>(pick(1, 0x3F) << 16 | pick(0x8000, 0xBFFF))
                      : static_cast<uint32_t>(pick(0x400, 0xDF00));
  struct Field {
    const char *prefix; // the directive or the instruction with its '#'
    int width;
    const char *opcode; // the bytes before the field
  };
  const Field pindarFields[] = {
      {"DC.B ", 1, ""}, {"DC.W ", 2, ""}, {"DC.L ", 4, ""}, {"LDA #", 1, "A6"}, {"LDHX #", 2, "45"}};
  const Field corlaFields[] = {
      {"DC.B ", 1, ""}, {"DC.W ", 2, ""}, {"DC.L ", 4, ""}, {"LDAA #", 1, "86"}, {"LDX #", 2, "CE"}};
  int count = pick(6, 14);
  for (int i = 0; i < count; ++i) {
    const Field &f = p.corla ? corlaFields[pick(0, 4)] : pindarFields[pick(0, 4)];
    int constant = pick(0, 1) ? 0 : pick(-0x300, 0x300);
    std::string term = constant == 0 ? "E"
                                     : "(E" + std::string(constant > 0 ? "+" : "-") +
                                           std::to_string(constant > 0 ? constant : -constant) + ")";
    uint32_t sum = p.address + static_cast<uint32_t>(constant);
    uint32_t high = sum >> 8 & 0xFF, low = sum & 0xFF, page = sum >> 16 & 0xFF;
    int form = pick(0, p.corla ? 1 : 3);
    std::string expression, function;
    uint32_t value = 0;
    bool refused = false;
    if (p.corla) {
      function = "PAGE(" + term + ")";
      if (form == 0) {
        expression = term + "&$FF0000";
        refused = f.width == 2;
        value = f.width == 1 ? page : sum & 0xFF0000;
      } else {
        expression = function;
        value = page;
      }
    } else if (form == 0) {
      expression = term + "&$FF00";
      function = "HIGH(" + term + ")";
      value = f.width == 1 ? high : sum & 0xFF00;
    } else if (form == 1) {
      expression = term + "&$FF";
      value = low;
    } else {
      expression = (form == 2 ? "HIGH(" : "LOW(") + term + ")";
      value = form == 2 ? high : low;
    }
    MaskLine line;
    line.ours = ' ' + std::string(f.prefix) + expression;
    line.absolute = f.width == 1 && !function.empty() ? " " + std::string(f.prefix) + function : line.ours;
    if (!refused)
      line.bytes = f.opcode + Bytes(value, f.width);
    p.lines.push_back(line);
  }
  return p;
}

class Masks : public ToolRun {
protected:
  static constexpr uint32_t kData = 0xE000;

  // Empty when the program gives what it stands for; else what differs.
  std::string Check(const MaskProgram &p) {
    const char *assembler = p.corla ? "acorla" : "apindar";
    std::vector<std::string> options;
    if (p.corla)
      options.push_back("-Mb");
    char at[16], data[16], org[16], dataOrg[16];
    std::snprintf(at, sizeof at, "0x%X", p.address);
    std::snprintf(data, sizeof data, "0x%X", kData);
    std::snprintf(org, sizeof org, "$%X", p.address);
    std::snprintf(dataOrg, sizeof dataOrg, "$%X", kData);

    // Relocatable, linked: the refused lines are told with A1411 at their lines, and then left out.
    std::string source =
        "  XDEF _Startup, E\nL: SECTION\nE: DC.B 0\nCode: SECTION\n_Startup: RTS\nK: SECTION\n";
    std::string kept = source, expected;
    std::vector<int> refusedLines;
    for (size_t i = 0; i < p.lines.size(); ++i) {
      source += p.lines[i].ours + "\n";
      if (p.lines[i].bytes.empty()) {
        refusedLines.push_back(static_cast<int>(i) + 7);
        continue;
      }
      kept += p.lines[i].ours + "\n";
      expected += p.lines[i].bytes;
    }
    Write("t.asm", source);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-F2", "t.asm"});
    testsupport::RunResult run = Run(assembler, args);
    std::string told = run.out + run.err;
    for (int line : refusedLines)
      if (told.find("t.asm(" + std::to_string(line) + "): ERROR A1411") == std::string::npos)
        return "refusal: line " + std::to_string(line) + " is not refused with A1411\n" + told;
    if (refusedLines.empty() != (run.status == 0))
      return "refusal: the assembly " + std::string(run.status ? "failed" : "went through") + "\n" + told;
    if (!refusedLines.empty()) {
      Write("t.asm", kept);
      run = Run(assembler, args);
      told = run.out + run.err;
    }
    if (run.status != 0 || told.find("WARNING") != std::string::npos)
      return "assembly: " + std::string(assembler) + " -F2 did not go through cleanly\n" + told;
    Write("t.prm",
          std::string("LINK t.abs\nNAMES t.o END\nSEGMENTS\n  LS = READ_ONLY ") + at + " TO " + at +
              ";\n  KS = READ_ONLY " + data +
              " TO 0xEFFF;\n  CS = READ_ONLY 0xF000 TO 0xF0FF;\n  RAM = READ_WRITE 0x1000 TO 0x10FF;\n"
              "END\nPLACEMENT\n  L INTO LS;\n  K INTO KS;\n  Code, DEFAULT_ROM INTO CS;\n  DEFAULT_RAM INTO "
              "RAM;\n"
              "END\n"
              "STACKSIZE 0x10\nVECTOR 0 _Startup\nENTRIES * END\n");
    testsupport::RunResult link = Link({"t.prm"});
    if (link.status != 0)
      return "link: the linker failed\n" + link.out;
    uint32_t size = static_cast<uint32_t>(expected.size() / 2);
    std::string linked = Hex(AbsImage(Read("t.abs")).Loaded(kData, size));
    if (linked != expected)
      return "bytes: linked " + linked + ", expected " + expected;

    // Absolute: the label at the same address in an ORG section.
    std::string absolute = std::string("  ORG ") + org + "\nE: DC.B 0\n  ORG " + dataOrg + "\n";
    for (const MaskLine &l : p.lines)
      if (!l.bytes.empty())
        absolute += l.absolute + "\n";
    Write("a.asm", absolute);
    args = options;
    args.push_back("a.asm");
    run = Run(assembler, args);
    if (run.status != 0 || (run.out + run.err).find("WARNING") != std::string::npos)
      return "assembly: " + std::string(assembler) + " (absolute) did not go through cleanly\n" + run.out;
    std::string direct = Hex(Span(SRecords(Read("a.SX")), kData, size));
    // The assembler's absolute file has no loadable segments, which the next link's check would refuse.
    std::filesystem::remove(dir / "a.abs");
    if (direct != expected)
      return "bytes: absolute " + direct + ", expected " + expected;
    return "";
  }
};

TEST_F(Masks, EveryFieldWidthGivesTheValueOrARefusal) {
  for (const char *tool : {"acorla", "apindar", "linker"})
    if (!testsupport::FileExists(testsupport::BinPath(tool)))
      GTEST_SKIP() << tool << " is not built";
  for (uint32_t seed : GeneratedSeeds(8, "MASK_TEST_SEEDS", "MASK_TEST_FIRST_SEED")) {
    MaskProgram p = MakeMaskProgram(seed);
    std::string finding = Check(p);
    if (!finding.empty()) {
      ADD_FAILURE() << "seed " << seed << ": " << finding << "\nprogram:\n" << p.Show();
      return;
    }
  }
}

} // namespace
