// Generated programs of fields whose values come from labels, in every field width: bytes and words of data,
// 8- and 16-bit immediates, extended and direct addresses (forced with "<", or narrowed by an instruction
// that has no extended form), 8-, 9- and 16-bit indexed offsets, on the Corla, the Pindar, the Sabik's small
// model and its large model (-Ml, labels above 0xFFFF). Each label is placed by an ORG near the edge of its
// field's reach, and each line is written twice: once of a label defined above the code and once of its twin,
// defined below it at the same address. Judged three ways:
//   - one answer wherever the label stands: the twins give the same message (none, the warning, or the
//     refusal A2338) and the same bytes;
//   - the rule (a model of it): a number (a label times a number) that its field cannot hold is cut with a
//     warning; a label's address that an address field cannot hold is refused; a byte of data or an 8-bit
//     immediate is told when the address leaves -0x80..0xFF;
//   - GNU as (m68hc12) for the Corla, where it judges a field: it tells (an error or a warning) exactly the
//     lines ours tells, and where neither does the bytes are GNU's.
// A fixed set of seeds runs in the suite; FIELD_TEST_SEEDS=n runs n seeds (from FIELD_TEST_FIRST_SEED,
// default 1). A failure names its seed and the smallest program, found by leaving lines out, that still
// fails.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "absimage.h"
#include "debugprogram.h"
#include "tool_run.h"

namespace {

// How a field judges the value that reaches it.
enum class Fit {
  kByte,   // a byte of data or an 8-bit immediate
  kWord,   // a 16-bit immediate, address or offset
  kDirect, // a direct address or an 8-bit offset
  kNine,   // the Corla's 9-bit offset (forced with "<")
};

// A form of line: ours and GNU's (empty: GNU has no such form), with @ for the expression; its field, its
// size in bytes, and whether it is data (a DC line, whose warnings are A2328).
struct Form {
  const char *ours;
  const char *gnu;
  Fit fit;
  int size;
  bool data;
};

constexpr Form kCorlaForms[] = {
    {" DC.B @", "\t.byte @", Fit::kByte, 1, true},
    {" DC.W @", "\t.word @", Fit::kWord, 2, true},
    {" LDAA #@", "\tldaa #@", Fit::kByte, 2, false},
    {" LDX #@", "\tldx #@", Fit::kWord, 3, false},
    {" JMP @", "\tjmp @", Fit::kWord, 3, false},
    {" LDAA <@", "\tldaa *@", Fit::kDirect, 2, false},
    {" LDAA >@", "", Fit::kWord, 3, false},
    {" LDAB <@,X", "", Fit::kNine, 3, false},
    {" LDAB >@,X", "", Fit::kWord, 4, false},
    {" MOVB #@,$1000", "", Fit::kByte, 5, false},
    // Forms the value chooses: a sum below 0 is no address, not a direct address or a short offset.
    {" JSR @", "\tjsr @", Fit::kWord, 3, false},
    {" LDAB @,X", "", Fit::kWord, 4, false},
};

constexpr Form kPindarForms[] = {
    {" DC.B @", "", Fit::kByte, 1, true},      {" DC.W @", "", Fit::kWord, 2, true},
    {" LDA #@", "", Fit::kByte, 2, false},     {" JMP >@", "", Fit::kWord, 3, false},
    {" LDA <@", "", Fit::kDirect, 2, false},   {" LDA >@,X", "", Fit::kWord, 3, false},
    {" LDA <@,X", "", Fit::kDirect, 2, false}, {" BSET 1,@", "", Fit::kDirect, 2, false},
    {" JSR @", "", Fit::kWord, 3, false},      {" LDA @,X", "", Fit::kWord, 3, false},
};

// The Pindar's own (the Sabik has no 16-bit immediate, no MOV and no stack-pointer offsets).
constexpr Form kPindarOnlyForms[] = {
    {" LDHX #@", "", Fit::kWord, 3, false},     {" MOV #@,$80", "", Fit::kByte, 3, false},
    {" LDA <@,SP", "", Fit::kDirect, 3, false}, {" MOV @,$80", "", Fit::kDirect, 3, false},
    {" MOV $80,@", "", Fit::kDirect, 3, false},
};

std::string Hex4(int64_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "$%lX", static_cast<unsigned long>(value));
  return text;
}

std::string Replace(std::string text, const std::string &expression) {
  size_t at = text.find('@');
  return text.replace(at, 1, expression);
}

// One generated line: its form, the label's address and how the expression goes on from the label.
struct Case {
  Form form;
  int64_t address = 0;
  int shape = 0; // 0 label, 1 label plus k, 2 label times k (a number), 3 label less k
  int64_t k = 0;

  std::string Expression(const std::string &label) const {
    switch (shape) {
    case 1:
      return label + "+" + std::to_string(k);
    case 2:
      return label + "*" + std::to_string(k);
    case 3:
      return label + "-" + std::to_string(k);
    default:
      return label;
    }
  }
  int64_t Value() const {
    return shape == 1 ? address + k : shape == 2 ? address * k : shape == 3 ? address - k : address;
  }
  bool LabelAddress() const { return shape != 2; }
};

struct Family {
  const char *assembler;
  std::vector<std::string> options;
  std::vector<Form> forms;
  bool corla = false;
  bool large = false;  // labels above 0xFFFF (the Sabik's large model)
  int byteWarning = 0; // an instruction's "truncated to one byte"
  int wordWarning = 0; // "truncated to two bytes"
};

Family MakeFamily(int which) {
  switch (which) {
  case 0:
    return {"acorla", {}, {std::begin(kCorlaForms), std::end(kCorlaForms)}, true, false, 12003, 12004};
  case 1: {
    Family f{"apindar", {}, {std::begin(kPindarForms), std::end(kPindarForms)}, false, false, 13003, 13004};
    f.forms.insert(f.forms.end(), std::begin(kPindarOnlyForms), std::end(kPindarOnlyForms));
    return f;
  }
  case 2:
    return {"asabik", {}, {std::begin(kPindarForms), std::end(kPindarForms)}, false, false, 13003, 13004};
  default:
    return {"asabik", {"-Ml"}, {std::begin(kPindarForms), std::end(kPindarForms)}, false, true, 13003, 13004};
  }
}

// What the rule says of a line: 0 nothing, a warning's number, or 2338 (refused).
int Expected(const Family &family, const Case &c) {
  int64_t v = c.Value();
  bool label = c.LabelAddress();
  switch (c.form.fit) {
  case Fit::kByte:
    return v >= -0x80 && v <= 0xFF ? 0 : c.form.data ? 2328 : family.byteWarning;
  case Fit::kWord:
    if (label)
      return v >= 0 && v <= 0xFFFF ? 0 : 2338;
    return v >= -0x8000 && v <= 0xFFFF ? 0 : c.form.data ? 2328 : family.wordWarning;
  case Fit::kDirect:
    if (label)
      return v >= 0 && v <= 0xFF ? 0 : 2338;
    return v >= -0x80 && v <= 0xFF ? 0 : family.byteWarning;
  case Fit::kNine:
    if (v >= -0x100 && v <= 0xFF)
      return 0;
    return label ? 2338 : 2328;
  }
  return 0;
}

// A program of one family: its cases, each written twice.
struct Program {
  Family family;
  std::vector<Case> cases;

  Program Without(size_t n) const {
    Program p = *this;
    p.cases.erase(p.cases.begin() + static_cast<long>(n));
    return p;
  }
};

constexpr int64_t kAbove = 0xC000, kBelow = 0xD000;

Program MakeProgram(uint32_t seed) {
  std::mt19937 random(seed);
  auto pick = [&random](int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random);
  };
  Program p;
  p.family = MakeFamily(static_cast<int>(seed % 4));
  int count = static_cast<int>(pick(6, 14));
  for (int i = 0; i < count; ++i) {
    Case c;
    c.form = p.family.forms[static_cast<size_t>(pick(0, static_cast<int64_t>(p.family.forms.size()) - 1))];
    c.shape = static_cast<int>(pick(0, 2));
    bool wide = c.form.fit == Fit::kWord;
    // Near the edge of the field's reach: a byte's 0xFF, a word's 0xFFFF (in the large model a label may lie
    // above it, reached by no 16-bit field).
    if (c.shape == 2) {
      c.k = wide ? 256 : 2;
      c.address = wide ? pick(0xF8, 0x108) : pick(0x70, 0x88);
    } else {
      int64_t edge = wide ? 0xFFFF : 0xFF;
      c.address = pick(edge - 0x20, edge);
      if (wide && p.family.large && pick(0, 1))
        c.address = pick(0x10000, 0x3FFFFF);
      if (c.form.fit == Fit::kNine && pick(0, 1)) {
        c.shape = 3;
        c.address = pick(0, 0x20);
        c.k = pick(0xE0, 0x130);
      } else if (wide && pick(0, 1)) {
        // Below 0 (JSR F0-$FF00, LDAB Z0-$20,X): near it, a 9-bit offset's reach below it, or far below.
        c.shape = 3;
        c.address = pick(0, 0xF000);
        c.k = c.address + (pick(0, 1) ? pick(1, 0x100) : pick(0x101, 0xFF00));
      } else if (c.shape == 1) {
        c.k = pick(1, 0x20);
      }
    }
    // The code lies at 0xC000 and 0xD000 (and the label-only lines take no room there).
    p.cases.push_back(c);
  }
  return p;
}

// Ours: the labels above (LA<i>), the code of LA<i> at kAbove, the code of their twins at kBelow, the twins
// (LB<i>) below. The source line of case i's two lines.
struct OursText {
  std::string text;
  std::vector<int> lineAbove, lineBelow;
};

OursText Ours(const Program &p) {
  OursText out;
  int line = 0;
  auto add = [&](const std::string &text) {
    out.text += text + "\n";
    return ++line;
  };
  for (size_t i = 0; i < p.cases.size(); ++i) {
    add(" ORG " + Hex4(p.cases[i].address));
    add("LA" + std::to_string(i) + ":");
  }
  add(" ORG " + Hex4(kAbove));
  for (size_t i = 0; i < p.cases.size(); ++i)
    out.lineAbove.push_back(
        add(Replace(p.cases[i].form.ours, p.cases[i].Expression("LA" + std::to_string(i)))));
  add(" ORG " + Hex4(kBelow));
  for (size_t i = 0; i < p.cases.size(); ++i)
    out.lineBelow.push_back(
        add(Replace(p.cases[i].form.ours, p.cases[i].Expression("LB" + std::to_string(i)))));
  for (size_t i = 0; i < p.cases.size(); ++i) {
    add(" ORG " + Hex4(p.cases[i].address));
    add("LB" + std::to_string(i) + ":");
  }
  return out;
}

// The numbered messages of a run by source line ("WARNING A2328" becomes 2328 at its line).
std::map<int, std::vector<int>> MessagesByLine(const std::string &output, const std::string &file) {
  std::map<int, std::vector<int>> found;
  std::istringstream in(output);
  for (std::string text; std::getline(in, text);) {
    size_t at = text.find(file + "(");
    size_t kind = text.find(": ", at);
    if (at == std::string::npos || kind == std::string::npos)
      continue;
    int line = std::atoi(text.c_str() + at + file.size() + 1);
    size_t number = text.find(" A", kind);
    if (number == std::string::npos)
      continue;
    found[line].push_back(std::atoi(text.c_str() + number + 2));
  }
  return found;
}

class FieldFit : public ToolRun {
protected:
  void SetUp() override {
    for (const char *tool : {"acorla", "apindar", "asabik"})
      if (!testsupport::FileExists(testsupport::BinPath(tool)))
        GTEST_SKIP() << tool << " is not built";
  }

  static std::string Show(const Program &p) {
    std::string text = p.family.assembler;
    for (const std::string &o : p.family.options)
      text += " " + o;
    return text + "\n" + Ours(p).text;
  }

  testsupport::RunResult Assemble(const Program &p, const std::string &name, const std::string &text) {
    Write(name + ".asm", text);
    std::vector<std::string> args = p.family.options;
    args.push_back(name + ".asm");
    return Run(p.family.assembler, args);
  }

  // GNU as on the Corla lines it has a form for: the lines it tells of (by case), and the bytes of the
  // others (by case), linked at kAbove.
  std::string Gnu(const Program &p, std::map<size_t, bool> &tells, std::map<size_t, std::string> &bytes) {
    std::string symbols, lines;
    std::vector<size_t> order;
    for (size_t i = 0; i < p.cases.size(); ++i) {
      const Case &c = p.cases[i];
      symbols += "la" + std::to_string(i) + " = " + std::to_string(c.address) + "\n";
      if (*c.form.gnu) {
        order.push_back(i);
        lines += Replace(c.form.gnu, c.Expression("la" + std::to_string(i))) + "\n";
      }
    }
    auto run = [&](const std::string &body) {
      Write("g.s", "\t.sect .text\n" + symbols + body);
      testsupport::RunOptions options;
      options.cwd = dir.path();
      return testsupport::RunProgram(testsupport::FindOnPath("m68hc11-as"), {"-m68hc12", "-o", "g.o", "g.s"},
                                     options);
    };
    testsupport::RunResult first = run(lines);
    int firstLine = 2 + static_cast<int>(p.cases.size());
    std::string kept;
    std::vector<size_t> keptOrder;
    for (size_t n = 0; n < order.size(); ++n) {
      std::string mark = "g.s:" + std::to_string(firstLine + static_cast<int>(n)) + ":";
      bool told = (first.out + first.err).find(mark) != std::string::npos;
      tells[order[n]] = told;
      if (!told) {
        keptOrder.push_back(order[n]);
        kept += Replace(p.cases[order[n]].form.gnu,
                        p.cases[order[n]].Expression("la" + std::to_string(order[n]))) +
                "\n";
      }
    }
    testsupport::RunResult second = run(kept);
    if (second.status != 0)
      return "gnu: GNU as refused the lines it had taken alone\n" + second.out + second.err;
    Write("g.ld", "SECTIONS { .text " + std::to_string(kAbove) + " : { *(.text) } }\n");
    testsupport::RunOptions options;
    options.cwd = dir.path();
    auto ld = testsupport::RunProgram(testsupport::FindOnPath("m68hc11-ld"),
                                      {"-m", "m68hc12elf", "-T", "g.ld", "-o", "g.elf", "g.o"}, options);
    if (ld.status != 0)
      return "gnu: GNU ld failed\n" + ld.out + ld.err;
    AbsImage image(Read("g.elf"));
    uint32_t at = static_cast<uint32_t>(kAbove);
    for (size_t i : keptOrder) {
      bytes[i] = image.Loaded(at, static_cast<uint32_t>(p.cases[i].form.size));
      at += static_cast<uint32_t>(p.cases[i].form.size);
    }
    return "";
  }

  // Empty when the program is sound.
  std::string Check(const Program &p) {
    OursText ours = Ours(p);
    testsupport::RunResult run = Assemble(p, "f", ours.text);
    std::map<int, std::vector<int>> messages = MessagesByLine(run.out, "f.asm");
    bool refused = false;
    for (size_t i = 0; i < p.cases.size(); ++i) {
      const Case &c = p.cases[i];
      std::vector<int> above = messages[ours.lineAbove[i]], below = messages[ours.lineBelow[i]];
      if (above != below)
        return "place: case " + std::to_string(i) + " is told differently above and below\n" + run.out;
      int want = Expected(p.family, c);
      if (above != (want ? std::vector<int>{want} : std::vector<int>{}))
        return "rule: case " + std::to_string(i) + " (value " + Hex4(c.Value()) + ") wants " +
               std::to_string(want) + "\n" + run.out;
      refused |= want == 2338;
    }
    if (refused != (run.status != 0))
      return "status: " + std::to_string(run.status) + "\n" + run.out;
    // The bytes, of the lines not refused.
    Program kept = p;
    kept.cases.clear();
    for (const Case &c : p.cases)
      if (Expected(p.family, c) != 2338)
        kept.cases.push_back(c);
    if (kept.cases.empty())
      return "";
    run = Assemble(kept, "k", Ours(kept).text);
    if (run.status != 0)
      return "status: the lines not refused failed\n" + run.out;
    std::map<uint32_t, uint8_t> image = SRecords(Read("k.SX"));
    std::map<size_t, bool> gnuTells;
    std::map<size_t, std::string> gnuBytes;
    bool gnu = p.family.corla && !testsupport::FindOnPath("m68hc11-as").empty() &&
               !testsupport::FindOnPath("m68hc11-ld").empty();
    if (gnu) {
      // GNU judges every line ours keeps or refuses: the whole program's lines.
      std::string finding = Gnu(p, gnuTells, gnuBytes);
      if (!finding.empty())
        return finding;
      // GNU's labels are numbers here (la0 = 16): a sum below 0 is a number to it, an address to ours.
      for (size_t i = 0; i < p.cases.size(); ++i)
        if (gnuTells.count(i) && p.cases[i].Value() >= 0 &&
            gnuTells[i] != (Expected(p.family, p.cases[i]) != 0))
          return std::string("gnu: case ") + std::to_string(i) + (gnuTells[i] ? " told" : " not told") +
                 " by GNU as, " + (Expected(p.family, p.cases[i]) ? "told" : "not told") + " by ours";
    }
    uint32_t above = static_cast<uint32_t>(kAbove), below = static_cast<uint32_t>(kBelow);
    size_t original = 0;
    for (const Case &c : kept.cases) {
      while (Expected(p.family, p.cases[original]) == 2338)
        ++original;
      uint32_t size = static_cast<uint32_t>(c.form.size);
      std::string a = Span(image, above, size), b = Span(image, below, size);
      if (a != b)
        return "bytes: case " + std::to_string(original) + " above " + Hex(a) + ", below " + Hex(b);
      if (gnuBytes.count(original) && gnuBytes[original] != a)
        return "gnu-bytes: case " + std::to_string(original) + " ours " + Hex(a) + ", GNU as " +
               Hex(gnuBytes[original]);
      above += size;
      below += size;
      ++original;
    }
    return "";
  }
};

TEST_F(FieldFit, EveryFieldGivesOneAnswerWhereverItsLabelStands) {
  for (uint32_t seed : GeneratedSeeds(24, "FIELD_TEST_SEEDS", "FIELD_TEST_FIRST_SEED")) {
    Program program = MakeProgram(seed);
    std::string finding = Check(program);
    if (finding.empty())
      continue;
    ShrinkToSmallest(
        program, finding, [this](const Program &p) { return Check(p); },
        [](const Program &p) { return p.cases.size(); },
        [](const Program &p, size_t n) { return p.Without(n); });
    ADD_FAILURE() << "seed " << seed << ": " << finding << "\nsmallest program:\n" << Show(program);
    return;
  }
}

} // namespace
