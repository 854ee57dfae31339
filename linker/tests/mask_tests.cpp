// Generated AND masks and PAGE(), HIGH() and LOW() of a label plus a constant, in every field width and
// addressing mode an operand takes: data (DC.B, DC.W, DC.L), 8- and 16-bit immediates, the page byte of a
// Corla CALL, direct, extended and indexed addresses, and the direct form forced with "<". The label lies in
// a section that the linker places (relocatable) and, in a second program of the very same lines, at the same
// address in an ORG section (absolute): both give the same bytes, or refuse the same lines by name (A1411,
// A1409), and neither warns. The bytes expected follow the guide: a label's &$FF00 (Pindar) or &$FF0000
// (Corla) is its high byte or its page in a byte field, and the masked address in a wider one and as an
// address (the extended forms; no 16 bits hold the Corla's, so it is refused there); its &$FF is LOW().
// sdas6808 and GNU as refuse a mask of a relocatable label; for the Pindar, sdas6808 judges our encoding of
// each line with the operand written as the number expected.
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

// What a field makes of the operand's value.
enum class Use { kByte, kWord, kLong, kAddress, kIndexed, kForcedDirect };

struct Field {
  const char *prefix; // the directive or instruction up to the operand ("LDA #", "LDA <")
  const char *suffix; // after the operand (",X")
  Use use;
  const char *wide;   // bytes before a value field; for an address the opcode of its two-byte form
  const char *narrow; // for an address: the opcode of its one-byte form (none: the two-byte form only)
  const char *peer;   // sdas6808's instruction up to the number; nullptr for data
};

constexpr Field kPindarFields[] = {
    {"DC.B ", "", Use::kByte, "", "", nullptr},          {"DC.W ", "", Use::kWord, "", "", nullptr},
    {"DC.L ", "", Use::kLong, "", "", nullptr},          {"LDA #", "", Use::kByte, "A6", "", "lda #"},
    {"ADD #", "", Use::kByte, "AB", "", "add #"},        {"LDHX #", "", Use::kWord, "45", "", "ldhx #"},
    {"LDA ", "", Use::kAddress, "C6", "B6", "lda "},     {"STA ", "", Use::kAddress, "C7", "B7", "sta "},
    {"JMP ", "", Use::kAddress, "CC", "BC", "jmp "},     {"CMP ", "", Use::kAddress, "C1", "B1", "cmp "},
    {"LDA ", ",X", Use::kIndexed, "D6", "E6", "lda "},   {"STX ", ",X", Use::kIndexed, "DF", "EF", "stx "},
    {"LDA <", "", Use::kForcedDirect, "", "B6", "lda "},
};

constexpr Field kCorlaFields[] = {
    {"DC.B ", "", Use::kByte, "", "", nullptr},
    {"DC.W ", "", Use::kWord, "", "", nullptr},
    {"DC.L ", "", Use::kLong, "", "", nullptr},
    {"LDAA #", "", Use::kByte, "86", "", nullptr},
    {"LDAB #", "", Use::kByte, "C6", "", nullptr},
    {"LDX #", "", Use::kWord, "CE", "", nullptr},
    {"CALL $C000,", "", Use::kByte, "4AC000", "", nullptr}, // the page byte of a CALL
    {"LDAA ", "", Use::kAddress, "B6", "96", nullptr},
    {"STAA ", "", Use::kAddress, "7A", "5A", nullptr},
    {"JMP ", "", Use::kAddress, "06", "", nullptr},
    // Indexed: the opcode and the postbyte of the 9-bit form, which a page takes.
    {"LDAA ", ",X", Use::kIndexed, "A6E0", "", nullptr},
    {"STAB ", ",Y", Use::kIndexed, "6BE8", "", nullptr},
    {"LDAA <", "", Use::kForcedDirect, "", "96", nullptr},
};

struct MaskLine {
  std::string text;  // the line, the same in both programs
  std::string bytes; // expected, as hexadecimal pairs
  int refusal = 0;   // the message that refuses the line in both programs (then no bytes)
  std::string peer;  // the line for sdas6808 (its operand the number expected); empty when it has none
};

// Where the linked program's label E lies: in a section above the lines, below them, or in another object.
enum class Where { kAbove, kBelow, kImported };

struct MaskProgram {
  bool corla = false;
  Where where = Where::kAbove;
  uint32_t address = 0; // of the label E
  std::vector<MaskLine> lines;

  std::string Show() const {
    char head[64];
    const char *places[] = {"above", "below", "imported"};
    std::snprintf(head, sizeof head, "%s, E at 0x%X (%s)\n", corla ? "acorla -Mb" : "apindar", address,
                  places[static_cast<int>(where)]);
    std::string text = head;
    for (const MaskLine &l : lines)
      text += l.text + "   ; " + (l.refusal ? "A" + std::to_string(l.refusal) : l.bytes) + "\n";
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

std::string PeerNumber(uint32_t value, int width) { return "0x" + Bytes(value, width); }

MaskLine MakeLine(bool corla, uint32_t address, const Field &f, int form, int constant, int after) {
  std::string term = constant == 0 ? "E"
                                   : "(E" + std::string(constant > 0 ? "+" : "-") +
                                         std::to_string(constant > 0 ? constant : -constant) + ")";
  auto plus = [](int c) {
    return c == 0 ? std::string() : (c > 0 ? "+" : "-") + std::to_string(c > 0 ? c : -c);
  };
  uint32_t sum = address + static_cast<uint32_t>(constant);
  uint32_t high = sum >> 8 & 0xFF, low = sum & 0xFF, page = sum >> 16 & 0xFF;
  // Forms 0 and 1 are masks, the others a byte of the address. A byte with a constant after it in a wider
  // field (a word, a long, an address of the extended form only) is refused (A1409), whether the linker or
  // an ORG places the label (an ORG label's was a number).
  bool mask = form <= 1;
  bool wide = f.use == Use::kWord || f.use == Use::kLong || (f.use == Use::kAddress && !*f.narrow);
  if (form == 0 || form == 2 || (form == 3 && !corla))
    after = 0;
  std::string expression;
  uint32_t value = 0; // a mask's masked address with the constant after it; else the byte
  uint32_t byte = 0;  // a mask's byte in a byte field
  if (corla) {
    const char *forms[] = {"&$FF0000", "&$FF0000", "PAGE(", "PAGE("};
    expression = mask ? (form == 0 ? term + forms[0] : "(" + term + forms[1] + ")" + plus(after))
                      : std::string(forms[form]) + term + ")" + plus(after);
    value = mask ? (sum & 0xFF0000) + static_cast<uint32_t>(after) : page + static_cast<uint32_t>(after);
    byte = page + static_cast<uint32_t>(after);
  } else {
    switch (form) {
    case 0:
    case 1:
      expression = form == 0 ? term + "&$FF00" : "(" + term + "&$FF00)" + plus(after);
      value = (sum & 0xFF00) + static_cast<uint32_t>(after);
      byte = high + static_cast<uint32_t>(after);
      break;
    case 2:
      expression = term + "&$FF";
      value = low;
      break;
    case 3:
      expression = "LOW(" + term + ")";
      value = low;
      break;
    default:
      expression = "HIGH(" + term + ")" + plus(after);
      value = high + static_cast<uint32_t>(after);
      break;
    }
  }
  MaskLine line;
  line.text = " " + std::string(f.prefix) + expression + f.suffix;
  // As an address (not forced to the direct page) a Pindar byte with a constant after it may carry out of
  // the byte the linker fills: the extended form, refused. The Corla's page takes the 9-bit offset, whose
  // byte holds a constant of 0 to 0xFF only.
  bool asAddress = f.use == Use::kAddress || f.use == Use::kIndexed;
  bool carries = !corla ? asAddress : after < 0 || after > 0xFF;
  if (!mask && after != 0 && (wide || carries)) {
    line.refusal = 1409;
    return line;
  }
  std::string peerOperand;
  switch (f.use) {
  case Use::kByte:
    line.bytes = f.wide + Bytes(mask ? byte : value, 1);
    peerOperand = PeerNumber(mask ? byte : value, 1);
    break;
  case Use::kWord:
    // A mask of the Corla's page reaches beyond 16 bits.
    if (mask && corla)
      line.refusal = 1411;
    line.bytes = f.wide + Bytes(value, 2);
    peerOperand = PeerNumber(value, 2);
    break;
  case Use::kLong:
    // The constant after a mask would have to carry past the byte the linker sets.
    if (after != 0)
      line.refusal = 1409;
    line.bytes = Bytes(value, 4);
    break;
  case Use::kAddress:
  case Use::kIndexed:
  case Use::kForcedDirect:
    if (mask && (corla || f.use == Use::kForcedDirect)) {
      line.refusal = 1411; // the masked address fits no such field
    } else if (corla && f.use == Use::kIndexed) {
      // A page as the offset: the 9-bit form, whether an ORG or the linker places the label (an ORG label's
      // page below 16 took the 5-bit form).
      line.bytes = f.wide + Bytes(value, 1);
    } else if (mask || !*f.narrow) {
      line.bytes = f.wide + Bytes(value, 2); // the extended forms
      peerOperand = PeerNumber(value, 2);
    } else {
      line.bytes = f.narrow + Bytes(value, 1);
      peerOperand = "*" + PeerNumber(value, 1);
    }
    break;
  }
  if (line.refusal) {
    line.bytes.clear();
  } else if (f.peer) {
    line.peer = "\t" + std::string(f.peer) + peerOperand + (*f.suffix ? ",x" : "");
  } else if (!corla && f.use == Use::kByte) {
    line.peer = "\t.db " + peerOperand;
  } else if (!corla && f.use == Use::kWord) {
    line.peer = "\t.dw " + peerOperand;
  } else if (!corla && f.use == Use::kLong) {
    line.peer = "\t.dw " + PeerNumber(value >> 16, 2) + ", " + PeerNumber(value & 0xFFFF, 2);
  }
  return line;
}

MaskProgram MakeMaskProgram(uint32_t seed) {
  std::mt19937 random(seed * 2654435761u + 99);
  auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  MaskProgram p;
  p.corla = seed % 2 == 0;
  // Above or imported. A label defined below its lines takes other forms for plain LOW() and &$FF as an
  // address (the extended one), which is another matter than the constants judged here.
  p.where = seed / 2 % 2 ? Where::kImported : Where::kAbove;
  // The Pindar's label above the direct page and below the data at 0xE000, its masked address above 0x300
  // whatever constant follows (the extended form for sdas6808 too); the Corla's in a page's window, banked.
  p.address = p.corla ? static_cast<uint32_t>(pick(1, 0x3F) << 16 | pick(0x8000, 0xBFFF))
                      : static_cast<uint32_t>(pick(0x400, 0xDF00));
  int count = pick(8, 20);
  for (int i = 0; i < count; ++i) {
    const Field &f = p.corla ? kCorlaFields[pick(0, std::size(kCorlaFields) - 1)]
                             : kPindarFields[pick(0, std::size(kPindarFields) - 1)];
    int form = pick(0, p.corla ? 3 : 4);
    int constant = pick(0, 1) ? 0 : pick(-0x300, 0x300);
    // After a mask any constant of a byte; after a byte, one that keeps it a byte, and as an address (where
    // it is refused) also one below 0 or beyond a byte.
    bool address = f.use == Use::kAddress || f.use == Use::kIndexed;
    int after = form <= 1                    ? pick(-0xFF, 0xFF)
                : address && pick(0, 2) == 0 ? (pick(0, 1) ? -pick(1, 0x20) : pick(0x100, 0x120))
                                             : pick(0, 0x20);
    p.lines.push_back(MakeLine(p.corla, p.address, f, form, constant, after));
  }
  return p;
}

class Masks : public ToolRun {
protected:
  static constexpr uint32_t kData = 0xE000;

  // The program's lines after `head` lines of `source`: every refused line refused at its line by its
  // message, and nothing else said. Empty when so; else what differs.
  static std::string Refusals(const MaskProgram &p, const testsupport::RunResult &run,
                              const std::string &file, int head) {
    std::string told = run.out + run.err;
    size_t refused = 0;
    for (size_t i = 0; i < p.lines.size(); ++i) {
      if (!p.lines[i].refusal)
        continue;
      ++refused;
      std::string where = file + "(" + std::to_string(head + 1 + static_cast<int>(i)) + "): ERROR A" +
                          std::to_string(p.lines[i].refusal);
      if (told.find(where) == std::string::npos)
        return "refusal: " + file + " line " + std::to_string(head + 1 + static_cast<int>(i)) +
               " is not refused with A" + std::to_string(p.lines[i].refusal) + "\n" + told;
    }
    size_t errors = 0;
    for (size_t at = told.find("ERROR A"); at != std::string::npos; at = told.find("ERROR A", at + 1))
      ++errors;
    if (errors != refused || told.find("WARNING") != std::string::npos)
      return "messages: " + file + " told more than the refusals\n" + told;
    if ((refused == 0) != (run.status == 0))
      return "status: " + file + " ended with " + std::to_string(run.status) + "\n" + told;
    return "";
  }

  // Empty when both programs give what the lines stand for; else what differs.
  std::string Check(const MaskProgram &p) {
    const char *assembler = p.corla ? "acorla" : "apindar";
    std::vector<std::string> options;
    if (p.corla)
      options.push_back("-Mb");
    char at[16], org[16], dataOrg[16];
    std::snprintf(at, sizeof at, "0x%X", p.address);
    std::snprintf(org, sizeof org, "$%X", p.address);
    std::snprintf(dataOrg, sizeof dataOrg, "$%X", kData);
    // Six lines before the program's own, wherever E lies.
    const std::string relocatable =
        p.where == Where::kAbove
            ? "  XDEF _Startup, E\nL: SECTION\nE: DC.B 0\nCode: SECTION\n_Startup: RTS\nK: SECTION\n"
        : p.where == Where::kBelow
            ? "  XDEF _Startup, E\n; E below\n;\nCode: SECTION\n_Startup: RTS\nK: SECTION\n"
            : "  XDEF _Startup\n  XREF E\n; E in e.o\nCode: SECTION\n_Startup: RTS\nK: SECTION\n";
    const std::string tail = p.where == Where::kBelow ? "L: SECTION\nE: DC.B 0\n" : "";
    if (p.where == Where::kImported) {
      Write("e.asm", "  XDEF E\nL: SECTION\nE: DC.B 0\n");
      std::vector<std::string> args = options;
      args.insert(args.end(), {"-F2", "e.asm"});
      if (testsupport::RunResult run = Run(assembler, args); run.status != 0)
        return "assembly: e.asm\n" + run.out;
    }
    const std::string absolute = std::string("  ORG ") + org + "\nE: DC.B 0\n  ORG " + dataOrg + "\n";
    std::string lines, kept, expected;
    for (const MaskLine &l : p.lines) {
      lines += l.text + "\n";
      if (!l.refusal) {
        kept += l.text + "\n";
        expected += l.bytes;
      }
    }
    std::vector<std::string> relocatableArgs = options, absoluteArgs = options;
    relocatableArgs.insert(relocatableArgs.end(), {"-F2", "t.asm"});
    absoluteArgs.push_back("a.asm");

    // Both programs refuse the same lines, and only them.
    Write("t.asm", relocatable + lines + tail);
    Write("a.asm", absolute + lines);
    if (std::string finding = Refusals(p, Run(assembler, relocatableArgs), "t.asm", 6); !finding.empty())
      return finding;
    testsupport::RunResult whole = Run(assembler, absoluteArgs);
    // The assembler's absolute file has no loadable segments, which the link's check of the folder would
    // refuse.
    std::filesystem::remove(dir / "a.abs");
    if (std::string finding = Refusals(p, whole, "a.asm", 3); !finding.empty())
      return finding;

    // The lines kept give the bytes expected, linked and absolute.
    Write("t.asm", relocatable + kept + tail);
    Write("a.asm", absolute + kept);
    testsupport::RunResult run = Run(assembler, relocatableArgs);
    if (run.status != 0)
      return "assembly: " + std::string(assembler) + " -F2 failed without the refused lines\n" + run.out;
    Write("t.prm", std::string("LINK t.abs\nNAMES t.o") + (p.where == Where::kImported ? " e.o" : "") +
                       " END\nSEGMENTS\n  LS = READ_ONLY " + at + " TO " + at +
                       ";\n  KS = READ_ONLY 0xE000 TO 0xEFFF;\n  CS = READ_ONLY 0xF000 TO 0xF0FF;\n"
                       "  RAM = READ_WRITE 0x0080 TO 0x00FF;\nEND\nPLACEMENT\n  L INTO LS;\n  K INTO KS;\n"
                       "  Code, DEFAULT_ROM INTO CS;\n  DEFAULT_RAM INTO RAM;\nEND\n"
                       "STACKSIZE 0x10\nVECTOR 0 _Startup\nENTRIES * END\n");
    testsupport::RunResult link = Link({"t.prm"});
    if (link.status != 0)
      return "link: the linker failed\n" + link.out;
    uint32_t size = static_cast<uint32_t>(expected.size() / 2);
    std::string linked = Hex(AbsImage(Read("t.abs")).Loaded(kData, size));
    if (linked != expected)
      return "bytes: linked " + linked + ", expected " + expected;
    run = Run(assembler, absoluteArgs);
    if (run.status != 0)
      return "assembly: " + std::string(assembler) + " (absolute) failed without the refused lines\n" +
             run.out;
    std::string direct = Hex(Span(SRecords(Read("a.SX")), kData, size));
    std::filesystem::remove(dir / "a.abs");
    if (direct != expected)
      return "bytes: absolute " + direct + ", expected " + expected;
    return p.corla ? "" : Peer(p, expected);
  }

  // sdas6808's bytes for the lines with their operands written as the numbers expected; empty when they are
  // ours (or sdas6808 is not installed).
  std::string Peer(const MaskProgram &p, const std::string &expected) {
    if (testsupport::FindOnPath("sdas6808").empty() || testsupport::FindOnPath("sdld6808").empty())
      return "";
    std::string text = "\t.area CODE (ABS)\n\t.org 0xE000\n";
    for (const MaskLine &l : p.lines)
      if (!l.refusal)
        text += l.peer + "\n";
    Write("p.s", text);
    testsupport::RunOptions options;
    options.cwd = dir.path();
    auto sdas = testsupport::RunProgram(testsupport::FindOnPath("sdas6808"), {"-o", "p.s"}, options);
    auto sdld =
        testsupport::RunProgram(testsupport::FindOnPath("sdld6808"), {"-i", "p.ihx", "p.rel"}, options);
    if (sdas.status != 0 || sdld.status != 0)
      return "peer: sdas6808 refused the numbers\n" + text + sdas.out + sdas.err + sdld.out;
    std::string theirs =
        Hex(Span(IntelHex(Read("p.ihx")), kData, static_cast<uint32_t>(expected.size() / 2)));
    if (theirs != expected)
      return "peer: sdas6808 gives " + theirs + ", expected " + expected + "\n" + text;
    return "";
  }
};

TEST_F(Masks, EveryFieldAndAddressingModeGivesOneValueOrARefusal) {
  for (const char *tool : {"acorla", "apindar", "linker"})
    if (!testsupport::FileExists(testsupport::BinPath(tool)))
      GTEST_SKIP() << tool << " is not built";
  for (uint32_t seed : GeneratedSeeds(24, "MASK_TEST_SEEDS", "MASK_TEST_FIRST_SEED")) {
    MaskProgram p = MakeMaskProgram(seed);
    std::string finding = Check(p);
    if (!finding.empty()) {
      ADD_FAILURE() << "seed " << seed << ": " << finding << "\nprogram:\n" << p.Show();
      return;
    }
  }
}

// The lines of the report, each in a program of its own kind: a masked label is the extended form with the
// masked address, a byte of it its high byte or page, whether the linker places the label or an ORG does.
TEST_F(Masks, TheReportedLinesGiveOneValueAbsoluteOrLinked) {
  for (const char *tool : {"acorla", "apindar", "linker"})
    if (!testsupport::FileExists(testsupport::BinPath(tool)))
      GTEST_SKIP() << tool << " is not built";
  const Field *lda = &kPindarFields[6], *sta = &kPindarFields[7], *jmp = &kPindarFields[8],
              *ldaX = &kPindarFields[10], *dcb = &kPindarFields[0], *ldaImm = &kPindarFields[3];
  MaskProgram pindar;
  pindar.address = 0xC123;
  for (auto [field, form, after] : {std::tuple{dcb, 0, 0},
                                    {dcb, 1, 1},
                                    {dcb, 4, 0},
                                    {ldaImm, 0, 0},
                                    {lda, 0, 0},
                                    {sta, 1, 0x10},
                                    {jmp, 0, 0},
                                    {ldaX, 0, 0}})
    pindar.lines.push_back(MakeLine(false, pindar.address, *field, form, 0, after));
  EXPECT_EQ(Check(pindar), "") << pindar.Show();
  // Bytes as the report writes them: C1 C2 C1, A6 C1, then the extended forms C6, C7, CC and D6.
  std::string bytes;
  for (const MaskLine &l : pindar.lines)
    bytes += l.bytes;
  EXPECT_EQ(bytes, "C1C2C1A6C1C6C100C7C110CCC100D6C100");

  MaskProgram corla;
  corla.corla = true;
  corla.address = 0x308000;
  corla.lines = {MakeLine(true, corla.address, kCorlaFields[4], 0, 0, 0),  // LDAB #Far&$FF0000: C6 30
                 MakeLine(true, corla.address, kCorlaFields[7], 0, 0, 0),  // LDAA Far&$FF0000: refused
                 MakeLine(true, corla.address, kCorlaFields[9], 0, 0, 0)}; // JMP Far&$FF0000: refused
  EXPECT_EQ(Check(corla), "") << corla.Show();
  EXPECT_EQ(corla.lines[0].bytes, "C630");

  // A byte of an imported label with a constant after it, as an address: refused as for a label of the
  // file (it was the direct byte, cut, linked), beside the byte alone, which stays direct.
  for (Where where : {Where::kImported, Where::kAbove, Where::kBelow}) {
    MaskProgram bytes;
    bytes.where = where;
    bytes.address = 0xC1FF;
    for (const char *text : {" LDA HIGH(E)+$100", " STA LOW(E)+$2", " JMP (E&$FF)+$100", " LDA HIGH(E)+1,X"})
      bytes.lines.push_back(MaskLine{text, "", 1409, ""});
    bytes.lines.push_back(MakeLine(false, bytes.address, *lda, 4, 0, 0));
    EXPECT_EQ(bytes.lines.back().bytes, "B6C1");
    EXPECT_EQ(Check(bytes), "") << bytes.Show();
    // The Corla's page as an indexed offset holds a constant of a byte only (PAGE(E)+$100 was a wrapped
    // 9-bit offset linked).
    MaskProgram page;
    page.corla = true;
    page.where = where;
    page.address = 0x318123;
    page.lines = {MaskLine{" LDAA PAGE(E)+$100,X", "", 1409, ""}, MaskLine{" LDAA PAGE(E)-1,X", "", 1409, ""},
                  MakeLine(true, page.address, kCorlaFields[10], 3, 0, 1)};
    EXPECT_EQ(page.lines.back().bytes, "A6E032");
    EXPECT_EQ(Check(page), "") << page.Show();
  }
}

} // namespace
