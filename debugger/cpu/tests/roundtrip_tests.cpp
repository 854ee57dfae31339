// The disassemblers against the assemblers: a generated source holds one line for every legal record of a
// disassembler's tables, with operand values that fix one encoding; the real assembler of the family
// assembles it to an absolute file, whose S-record twin is loaded into the fake target; the plug-in
// disassembles every line. Each line's first bytes must be the record's opcode, its text the one the
// operand rules give for the operands written, and its length the address step in the assembler's listing.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/base/files.h"
#include "debugger/base/hio.h"
#include "debugger/cpu/corladasm.h"
#include "debugger/cpu/dasm8.h"
#include "debugger/cpu/tests/pluginsession.h"

namespace {

constexpr uint32_t kOrigin = 0x1000;

// One generated line: what is written, the text expected back, and the bytes that must open it.
struct Item {
  std::string source;
  std::string text;
  std::vector<int> opcode;
};

std::string Format(const char *format, long value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Pad(const std::string &text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

class RoundTrip : public PluginSession {
protected:
  // Assembles the items from kOrigin; fills the location of every item and of the line after the last.
  bool Assemble(const std::string &program, const std::vector<Item> &items,
                std::vector<uint32_t> &locations) {
    std::string source = " ORG $" + Format("%lX", kOrigin) + "\n";
    for (const Item &item : items)
      source += " " + item.source + "\n";
    source += " NOP\n";
    testsupport::WriteFile(dir_ / "all.asm", source);
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    auto run =
        testsupport::RunProgram(std::string(TOOLSET_BIN_DIR) + "/" + program, {"-L", "all.asm"}, options);
    if (run.status != 0) {
      // The lines the assembler refused.
      std::string refused;
      std::regex at(R"(all\.asm\((\d+)\))");
      std::vector<std::string> lines{""};
      std::istringstream in(source);
      for (std::string l; std::getline(in, l);)
        lines.push_back(l);
      for (std::sregex_iterator i(run.out.begin(), run.out.end(), at), end; i != end; ++i) {
        size_t n = std::stoul((*i)[1]);
        if (n < lines.size())
          refused += lines[n] + "\n";
      }
      ADD_FAILURE() << run.out << refused;
      return false;
    }
    // Listing lines: absolute line, relative line, "a" and the location, the object code, the source.
    std::map<int, uint32_t> byLine;
    std::istringstream listing(testsupport::ReadFile(dir_ / "all.LST"));
    std::regex row(R"(^\s*(\d+)\s+\d+\s+a([0-9A-F]{6})\s)");
    std::string line;
    std::smatch m;
    while (std::getline(listing, line))
      if (std::regex_search(line, m, row))
        byLine[std::stoi(m[1])] = static_cast<uint32_t>(std::stoul(m[2], nullptr, 16));
    locations.clear();
    for (size_t i = 0; i <= items.size(); ++i) {
      auto it = byLine.find(static_cast<int>(i) + 2);
      if (it == byLine.end()) {
        ADD_FAILURE() << "no listing location for line " << i + 2;
        return false;
      }
      locations.push_back(it->second);
    }
    return LoadImage(dir_ / "all.SX");
  }

  // The absolute file's S-record twin into the target, record by record (the one place that changes when
  // the absolute file itself is loaded through the object-file loader).
  bool LoadImage(const std::string &path) {
    int h = FE_freopen(path.c_str(), "r");
    if (h < 0)
      return false;
    char data[256];
    uint32_t address = 0;
    int count = 0, answer, records = 0;
    while ((answer = HIO_ReadBlock(h, sizeof data, data, &address, &count)) == HIO_SRECORD) {
      if (count > 0 && address >= kOrigin) {
        target->WriteBlock(address, 0, reinterpret_cast<unsigned char *>(data), static_cast<uint32_t>(count),
                           0);
        ++records;
      }
    }
    FE_Close(h);
    EXPECT_EQ(answer, HIO_END);
    return records > 0;
  }

  // Disassembles every item where the listing put it; answers the differences.
  std::vector<std::string> Check(CPU *cpu, const std::vector<Item> &items,
                                 const std::vector<uint32_t> &locations) {
    std::vector<std::string> faults;
    for (size_t i = 0; i < items.size(); ++i) {
      const Item &item = items[i];
      uint32_t at = locations[i], next = at;
      char text[128];
      cpu->Disassemble(&next, text, 0, nullptr);
      std::string where = Format("%04lX ", at) + item.source + ": ";
      for (size_t k = 0; k < item.opcode.size(); ++k) {
        uint32_t byte = 0;
        target->ReadByte(at + static_cast<uint32_t>(k), 0, &byte, 2);
        if (static_cast<int>(byte) != item.opcode[k])
          faults.push_back(where + Format("byte %ld", static_cast<long>(k)) + Format(" is %02lX", byte) +
                           Format(", the record's is %02lX", item.opcode[k]));
      }
      if (item.text != text)
        faults.push_back(where + "\"" + text + "\", expected \"" + item.text + "\"");
      if (next - at != locations[i + 1] - at)
        faults.push_back(where + Format("length %ld", static_cast<long>(next - at)) +
                         Format(", listing %ld", static_cast<long>(locations[i + 1] - at)));
    }
    return faults;
  }

  void Run(const char *cpuName, const char *program, const std::vector<Item> &items) {
    CPU *cpu = Use(cpuName);
    ASSERT_NE(cpu, nullptr);
    std::vector<uint32_t> locations;
    ASSERT_TRUE(Assemble(program, items, locations));
    std::vector<std::string> faults = Check(cpu, items, locations);
    std::string shown;
    for (size_t i = 0; i < faults.size() && i < 40; ++i)
      shown += faults[i] + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << items.size() << " lines differ:\n" << shown;
  }

  testsupport::TempDir dir_{"roundtrip"};
};

// ---- Corla ----

// The operand text of the Corla rules for the values the generator writes.
struct CorlaOperands {
  std::string source, text;
};

const char *kIndexRegisters[4] = {"X", "Y", "SP", "PC"};

// An indexed operand for every postbyte: what to write and what the rules print. Moves take only the
// forms without offset bytes.
CorlaOperands CorlaIndexed(int pb) {
  if (pb < 0xE0 && !(pb & 0x20)) {
    int offset = pb & 0x10 ? (pb & 0x0F) - 16 : pb & 0x0F;
    std::string s = std::to_string(offset) + "," + kIndexRegisters[pb >> 6];
    return {s, s};
  }
  if (pb < 0xE0) {
    int n = pb & 0x0F;
    bool decrement = n >= 8, post = pb & 0x10;
    std::string r = kIndexRegisters[pb >> 6], sign = decrement ? "-" : "+";
    std::string s = std::to_string(decrement ? 16 - n : n + 1) + "," + (post ? r + sign : sign + r);
    return {s, s};
  }
  std::string r = kIndexRegisters[(pb >> 3) & 3];
  switch (pb & 7) {
  case 0:
    return {"100," + r, "100," + r};
  case 1:
    return {"-100," + r, "65436," + r};
  case 2:
    return {"1000," + r, "1000," + r};
  case 3:
    return {"[1000," + r + "]", "[0x03E8," + r + "]"};
  case 4:
    return {"A," + r, "A," + r};
  case 5:
    return {"B," + r, "B," + r};
  case 6:
    return {"D," + r, "D," + r};
  default:
    return {"[D," + r + "]", "[D," + r + "]"};
  }
}

void AddCorla(std::vector<Item> &items, const corla::Record &r, std::vector<int> opcode) {
  using namespace corla;
  CorlaOperands o;
  bool word = r.size;
  switch (r.mode) {
  case INH:
    break;
  case IMM8:
    o = {"#$5A", "#90"};
    break;
  case IMM16:
    o = {"#$1234", "#4660"};
    break;
  case DIR:
    o = {"$40", "0x40"};
    break;
  case EXT:
    o = {"$1234", "0x1234"};
    break;
  case IDX:
    o = {"5,X", "5,X"};
    break;
  case REL8:
    o = {"*+10", "*+10"};
    break;
  case REL16:
    o = {"*+1000", "*+1000"};
    break;
  case LOOPP:
  case LOOPM: {
    std::string counter = kRegisterNames[r.reg1], distance = r.mode == LOOPP ? "*+100" : "*-100";
    o = {counter + "," + distance, counter + "," + distance};
    break;
  }
  case IMMEXT:
    o = word ? CorlaOperands{"#$1234,$5678", "#4660,0x5678"} : CorlaOperands{"#$5A,$5678", "#90,0x5678"};
    break;
  case IMMIDX:
    o = word ? CorlaOperands{"#$1234,2,X", "#4660,2,X"} : CorlaOperands{"#$5A,2,X", "#90,2,X"};
    break;
  case EXTEXT:
    o = {"$1234,$5678", "0x1234,0x5678"};
    break;
  case EXTIDX:
    o = {"$1234,2,X", "0x1234,2,X"};
    break;
  case IDXEXT:
    o = {"2,X,$5678", "2,X,0x5678"};
    break;
  case IDXIDX:
    o = {"2,X,-3,Y", "2,X,-3,Y"};
    break;
  case XFER: {
    std::string s = std::string(kRegisterNames[r.reg1]) + "," + kRegisterNames[r.reg2];
    o = {s, s};
    break;
  }
  }
  switch (r.extra) {
  case MASK:
    o.source += ",#$81";
    o.text += ",#129";
    break;
  case MASK_REL:
    o.source += ",#$81,*+20";
    o.text += ",#129,*+20";
    break;
  case PAGE:
    o.source += ",$3C";
    o.text += ",0x3C";
    break;
  case NONE:
    break;
  }
  // The assembler writes a sign extension into TEMP2 only as TFR.
  std::string written =
      r.mode == XFER && r.reg2 == R_TEMP2 && std::string(r.mnemonic) == "SEX" ? "TFR" : r.mnemonic;
  items.push_back({written + (o.source.empty() ? "" : " " + o.source), Pad(r.mnemonic, 6) + o.text, opcode});
}

std::vector<Item> CorlaItems() {
  std::vector<Item> items;
  for (int op = 0; op < 256; ++op)
    if (op != 0x04 && op != 0x18 && op != 0xB7 && corla::Page1(op).mnemonic)
      AddCorla(items, corla::Page1(op), {op});
  for (int op = 0; op < 256; ++op)
    if (corla::Page2(op).mnemonic)
      AddCorla(items, corla::Page2(op), {0x18, op});
  for (int pb = 0; pb < 256; ++pb)
    if (corla::LoopPrimitive(pb).mnemonic)
      AddCorla(items, corla::LoopPrimitive(pb), {0x04, pb});
  for (int pb = 0; pb < 256; ++pb)
    if (corla::Transfer(pb).mnemonic)
      AddCorla(items, corla::Transfer(pb), {0xB7, pb});
  // Every indexed postbyte, on LDAA; the indirect CALL forms carry no page.
  for (int pb = 0; pb < 256; ++pb) {
    CorlaOperands o = CorlaIndexed(pb);
    items.push_back({"LDAA " + o.source, "LDAA  " + o.text, {0xA6, pb}});
  }
  items.push_back({"CALL [D,Y]", "CALL  [D,Y]", {0x4B, 0xEF}});
  items.push_back({"CALL [1000,SP]", "CALL  [0x03E8,SP]", {0x4B, 0xF3}});
  items.push_back({"CALL 1000,X,$3C", "CALL  1000,X,0x3C", {0x4B, 0xE2}});
  items.push_back({"JSR [D,X]", "JSR   [D,X]", {0x15, 0xE7}});
  // Move forms with the other index forms that need no offset bytes.
  items.push_back({"MOVB 3,+X,A,Y", "MOVB  3,+X,A,Y", {0x18, 0x0A, 0x22, 0xEC}});
  items.push_back({"MOVW #$1234,2,SP-", "MOVW  #4660,2,SP-", {0x18, 0x00, 0xBE, 0x12, 0x34}});
  items.push_back({"BRCLR $1234,#$81,*-20", "BRCLR 0x1234,#129,*-20", {0x1F, 0x12, 0x34, 0x81}});
  items.push_back({"BRA *-100", "BRA   *-100", {0x20}});
  items.push_back({"LBEQ *-1000", "LBEQ  *-1000", {0x18, 0x27}});
  return items;
}

TEST_F(RoundTrip, CorlaTablesAgainstAcorla) { Run("corla", "acorla", CorlaItems()); }

// ---- Pindar and Sabik ----

// Operand texts of the 8-bit rules for the values written.
std::string Source8(dasm8::Kind kind, bool second) {
  using namespace dasm8;
  switch (kind) {
  case K_DIR:
    return second ? "$41" : "$40";
  case K_EXT:
    return "$1234";
  case K_REL:
    return "*+10";
  case K_IMM:
    return "#$5A";
  case K_IMM16:
    return "#$1234";
  case K_IX:
    return ",X";
  case K_IX1:
  case K_IX1P:
    return kind == K_IX1 ? "5,X" : "5,X+";
  case K_IX2:
    return "$1234,X";
  case K_SP1:
    return "5,SP";
  case K_SP2:
    return "$1234,SP";
  case K_IXP:
    return "X+";
  default:
    return "";
  }
}

std::string Text8(dasm8::Kind kind, bool second, dasm8::Variant variant, const std::string &mnemonic) {
  using namespace dasm8;
  switch (kind) {
  case K_DIR:
    return second ? "0x41" : "0x40";
  case K_EXT:
    return "0x1234";
  case K_REL:
    return "*+10"; // as written: "*" is the instruction's own address
  case K_IMM:
    return mnemonic == "AIS" || mnemonic == "AIX" ? "#-2" : "#0x5A";
  case K_IMM16:
    return "#0x1234";
  case K_IX:
    return mnemonic == "ADD" ? ",X" : variant == PINDAR ? "X" : "0,X";
  case K_IX1:
    return "5,X";
  case K_IX1P:
    return "5,X+";
  case K_IX2:
    return "4660,X";
  case K_SP1:
    return "5,SP";
  case K_SP2:
    return "4660,SP";
  case K_IXP:
    return "X+";
  default:
    return "";
  }
}

void Add8(std::vector<Item> &items, dasm8::Variant variant, const dasm8::Record &r, std::vector<int> opcode) {
  std::string mnemonic = dasm8::Mnemonic(r);
  // "BRSET  0," is written "BRSET 0,".
  std::string word = mnemonic.substr(0, mnemonic.find(' ')), rest;
  if (word.size() < mnemonic.size())
    rest = mnemonic.substr(mnemonic.find_first_not_of(' ', word.size()));
  std::string source = word + " " + rest, text = Pad(mnemonic, 7);
  std::string source1 = Source8(r.kind1, false), text1 = Text8(r.kind1, false, variant, mnemonic);
  if (word == "AIS" || word == "AIX")
    source1 = "#-2";
  source += source1;
  text += text1;
  if (r.kind2 != dasm8::K_NONE) {
    source += "," + Source8(r.kind2, true);
    text += "," + Text8(r.kind2, true, variant, mnemonic);
  }
  items.push_back({source, text, opcode});
}

std::vector<Item> EightBitItems(dasm8::Variant variant) {
  std::vector<Item> items;
  for (int op = 0; op < 256; ++op) {
    // 0x21 is read as a one-byte skip; the assemblers write BRN with its offset byte (see below).
    if (op == 0x21 || op == dasm8::kPrefix || !dasm8::Legal(variant, op))
      continue;
    Add8(items, variant, dasm8::Opcode(op), {op});
  }
  if (variant == dasm8::PINDAR)
    for (int op = 0; op < 256; ++op)
      if (dasm8::Legal(variant, op, true))
        Add8(items, variant, dasm8::Opcode(op, true), {dasm8::kPrefix, op});
  return items;
}

TEST_F(RoundTrip, PindarTableAgainstApindar) { Run("pindar", "apindar", EightBitItems(dasm8::PINDAR)); }

TEST_F(RoundTrip, SabikTableAgainstAsabik) { Run("sabik", "asabik", EightBitItems(dasm8::SABIK)); }

// Records no assembler writes as the disassembler reads them: 0x21 is BRN with an offset byte to the
// assemblers and a one-byte "SKIP <BRN>" to the disassembler, which then reads the offset byte as the next
// instruction.
TEST_F(RoundTrip, SkipIsOneByteOfBrn) {
  for (auto [cpuName, program] : {std::pair{"pindar", "apindar"}, {"sabik", "asabik"}}) {
    CPU *cpu = Use(cpuName);
    std::vector<uint32_t> locations;
    ASSERT_TRUE(Assemble(program, {{"BRN *+2", "", {0x21}}}, locations));
    uint32_t at = kOrigin;
    EXPECT_EQ(Dasm(cpu, at), "SKIP <BRN>");
    EXPECT_EQ(at, kOrigin + 1);
    EXPECT_EQ(Dasm(cpu, at), "BRSET  0,0x9D,*+3")
        << "the offset byte 00, the NOP after it and memory never written";
  }
}

} // namespace
