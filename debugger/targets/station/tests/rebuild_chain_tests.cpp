// Breakpoints saved by one debugging session and read back after the program was edited and built again, by
// the real program (`tervala -C`) with the real tools: a Corla program (acorla and the linker) on the
// simulated monitor board, and a C program (sdcc for the Pindar, when it is installed) on a simulated
// FENNICKC.
//
// A generated program of several procedures adds into a checksum; the first session sets breakpoints of every
// kind at generated instructions or statements of them (plain, temporary, disabled, counting, gone after
// their first stop, with a condition, with a command) and ends with EXIT. A generated edit (a line inserted,
// deleted or replaced before, inside or after the points; a procedure renamed or moved; a variable before the
// checksum grown or shrunk) is built, and the program loaded again by a new session and by a LOAD in the
// session that had the first build loaded. A point is set where its procedure has the size it was saved with
// and the offset starts an instruction of the new build (the Corla model's instruction sizes, which the
// linker's map confirms; sdcc's listing of the linked program); every other point is named once with the
// reason, and stays in the file. The points set stand where they were saved, and the program run through
// them ends with the checksum it has when run without breakpoints. The same programs loaded from their
// S-records or Intel HEX carry no names: their points are set and saved by address, and come back only where
// the bytes they were saved on (the instruction's and the four before it, which the records show) are the
// same, never inside an instruction of the new build.
//
// The normal run plays fixed seeds that take every edit; REBUILD_SEEDS=n plays n more drawn at random,
// REBUILD_SEED=s the seed s alone. A failure names its seed and the smallest case that still fails.
#include "boardplay.h"
#include "chainfixture.h"
#include "guide.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Where the build put each procedure: its address, its size, and the offsets of its instructions and of
// its statements (the assembler's lines; the C statements).
struct Layout {
  uint32_t address = 0, size = 0;
  std::vector<uint32_t> starts, statements;
};
using Layouts = std::map<std::string, Layout>;

// ---- The Corla program ----

// One instruction and its size in bytes.
struct Instr {
  std::string text;
  uint32_t size = 0;
};

// An instruction that works on the checksum in D (or on one of its halves).
Instr RandomOp(std::mt19937 &rng) {
  struct Op {
    const char *format;
    uint32_t size;
    unsigned immediate; // the largest immediate operand, 0 for none
  };
  static constexpr Op kOps[] = {{"ADDD  #$%04X", 3, 0xFFFF},
                                {"SUBD  #$%04X", 3, 0xFFFF},
                                {"EORA  #$%02X", 2, 0xFF},
                                {"ADDB  #$%02X", 2, 0xFF},
                                {"ADDA  #$%02X", 2, 0xFF},
                                {"ASLD", 1, 0},
                                {"LSRD", 1, 0},
                                {"INCA", 1, 0},
                                {"COMB", 1, 0},
                                {"NOP", 1, 0},
                                {"ADDD  sum", 3, 0},
                                {"LDAB  turn", 3, 0}};
  const Op &op = kOps[rng() % (sizeof kOps / sizeof kOps[0])];
  char text[32];
  std::snprintf(text, sizeof text, op.format, op.immediate ? unsigned(rng() % (op.immediate + 1)) : 0u);
  return {text, op.size};
}

// A procedure of either family: its name and the lines of its body.
struct Procedure {
  std::string name;
  std::vector<Instr> body; // Corla: between the load and the store of the checksum; C: the statements
};

// The Corla code of a procedure: the checksum loaded, the body, the checksum stored, the return.
std::vector<Instr> CorlaCode(const Procedure &p) {
  std::vector<Instr> code = {{"LDD   sum", 3}};
  code.insert(code.end(), p.body.begin(), p.body.end());
  code.push_back({"STD   sum", 3});
  code.push_back({"RTS", 1});
  return code;
}

// The program of either family: main calls every procedure, in their order, for two rounds, then stops in
// done with fin set.
struct Program {
  std::vector<Procedure> procedures;
  uint32_t pad = 1; // the bytes of the variable before the checksum
};

std::string CorlaSource(const Program &program) {
  std::string s = "        XDEF  _Startup, main, done, sum";
  for (const Procedure &p : program.procedures)
    s += ", " + p.name;
  s += "\nCode:   SECTION\n_Startup:\n        LDS   #$10FF\nmain:   LDD   #0\n        STD   sum\n"
       "        CLR   fin\n        LDAA  #2\n        STAA  turn\nAgain:\n";
  for (const Procedure &p : program.procedures)
    s += "        JSR   " + p.name + "\n";
  s += "        DEC   turn\n        BNE   Again\n        INC   fin\ndone:   BRA   done\n";
  // The label on the line of the first instruction: each line of code is a statement of its own.
  for (const Procedure &p : program.procedures) {
    std::string label = p.name + ":";
    for (const Instr &i : CorlaCode(p)) {
      s += label + std::string(label.size() < 8 ? 8 - label.size() : 1, ' ') + i.text + "\n";
      label.clear();
    }
  }
  return s + "Vars:   SECTION\npad:    DS.B  " + std::to_string(program.pad) +
         "\nsum:    DS.W  1\nturn:   DS.B  1\nfin:    DS.B  1\n";
}

// ---- The C program (sdcc for the Pindar) ----

// A statement on the checksum.
Instr RandomStatement(std::mt19937 &rng) {
  char text[64];
  switch (rng() % 5) {
  case 0:
    std::snprintf(text, sizeof text, "sum += %u;", unsigned(rng() % 1000));
    break;
  case 1:
    std::snprintf(text, sizeof text, "sum ^= 0x%X;", unsigned(rng() % 0x10000));
    break;
  case 2:
    std::snprintf(text, sizeof text, "sum = (sum << 1) | (sum >> 15);");
    break;
  case 3:
    std::snprintf(text, sizeof text, "sum -= turn * %u;", unsigned(1 + rng() % 9));
    break;
  default:
    std::snprintf(text, sizeof text, "pad[0] += sum;");
    break;
  }
  return {text, 0};
}

std::string CSource(const Program &program) {
  std::string s =
      "volatile unsigned char pad[" + std::to_string(program.pad) +
      "];\nvolatile unsigned int sum;\nvolatile unsigned char turn;\nvolatile unsigned char fin;\n";
  for (const Procedure &p : program.procedures) {
    s += "void " + p.name + "(void)\n{\n";
    for (const Instr &i : p.body)
      s += "  " + i.text + "\n";
    s += "}\n";
  }
  s += "void done(void)\n{\n  for (;;)\n    ;\n}\nvoid main(void)\n{\n  sum = 0;\n  fin = 0;\n"
       "  for (turn = 2; turn; turn--) {\n";
  for (const Procedure &p : program.procedures)
    s += "    " + p.name + "();\n";
  return s + "  }\n  fin = 1;\n  done();\n}\n";
}

// Each function of sdcc's listing of the linked program (prog.rst): its address, the addresses of its
// instructions, and those of its statements (the first instruction after each source line's comment).
Layouts RstLayouts(const std::string &rst) {
  Layouts layouts;
  std::istringstream lines(rst);
  std::smatch m;
  Layout *current = nullptr;
  bool statement = false;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, m, std::regex("\\s+([0-9A-F]{4})\\s+\\d+ _(\\w+):\\s*"))) {
      current = &layouts[m[2].str()];
      current->address = uint32_t(std::stoul(m[1].str(), nullptr, 16));
      statement = false;
    } else if (current && std::regex_search(line, m, std::regex("^\\s+\\d+ ;[^:]+:\\d+: "))) {
      statement = true;
    } else if (current &&
               std::regex_match(line, m, std::regex("\\s+([0-9A-F]{4})((?: [0-9A-F]{2})+)\\s+\\[.*"))) {
      uint32_t at = uint32_t(std::stoul(m[1].str(), nullptr, 16)) - current->address;
      current->starts.push_back(at);
      if (statement)
        current->statements.push_back(at);
      statement = false;
      current->size = at + uint32_t(m[2].str().size() / 3);
    }
  }
  return layouts;
}

// ---- The case ----

// The kinds of point: what follows "BS <where> ".
constexpr const char *kKinds[] = {"P",
                                  "T",
                                  "P D;",
                                  "P E;cur=2 inter=2;",
                                  "P E;cur=1 inter=0;",
                                  "P E;cond=\"turn > 0\" E;",
                                  "P E;cmd=\"E turn\" E;"};
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];

struct Point {
  std::string procedure;
  uint32_t pick = 0;      // which instruction (or statement) of the procedure, modulo their number
  int kind = 0;           // of kKinds
  bool statement = false; // set as BS <procedure>{<n>}
};

enum class Edit { Insert, Delete, Replace, Swap, Rename, Move, Resize };
constexpr int kEditCount = 7;
const char *EditName(Edit e) {
  static constexpr const char *kNames[] = {"a line inserted",
                                           "a line deleted",
                                           "a line replaced",
                                           "two lines swapped",
                                           "a procedure renamed",
                                           "a procedure moved",
                                           "the variable before the checksum resized"};
  return kNames[static_cast<int>(e)];
}

// How the sessions load the program: its ELF file with the names, or its code alone from S-records or Intel
// HEX (made by m68hc11-objcopy), where a point is set and saved by its address.
enum class Form { Elf, SRecords, IntelHex };

struct Case {
  bool c = false; // the C program, else the Corla one
  Form form = Form::Elf;
  uint32_t seed = 0;
  Program before, after;
  std::vector<Point> points;
  Edit edit = Edit::Insert;
  std::string change; // what the edit did, in words

  std::string Source(const Program &p) const { return c ? CSource(p) : CorlaSource(p); }
  std::string Text() const {
    const char *forms[] = {"", " from S-records", " from Intel HEX"};
    std::string text = std::string(c ? "C" : "Corla") + forms[int(form)] + " seed " + std::to_string(seed) +
                       ": " + EditName(edit) + " (" + change + "); points";
    for (const Point &p : points)
      text += std::string(" ") + (p.statement ? "statement " : "instruction ") + std::to_string(p.pick) +
              " of " + p.procedure + " " + kKinds[p.kind] + ",";
    return text + "\n--- the first build:\n" + Source(before) + "--- the second:\n" + Source(after);
  }
};

constexpr const char *kNames[] = {"Fold", "Mix", "Blend", "Twist", "Stir"};

// The edit applied to a copy of the program, mostly in a procedure that holds a point.
void ApplyEdit(Case &c, std::mt19937 &rng) {
  Program &p = c.after;
  p = c.before;
  std::string target = c.points[rng() % c.points.size()].procedure;
  if (rng() % 4 == 0)
    target = p.procedures[rng() % p.procedures.size()].name;
  Procedure *proc = nullptr;
  for (Procedure &q : p.procedures)
    if (q.name == target)
      proc = &q;
  auto line = [&] { return c.c ? RandomStatement(rng) : RandomOp(rng); };
  // An edit of lines takes a procedure that has two at least, one with a point when there is one.
  auto holdsPoint = [&](const Procedure &q) {
    return std::any_of(c.points.begin(), c.points.end(),
                       [&](const Point &pt) { return pt.procedure == q.name; });
  };
  if (c.edit == Edit::Delete || c.edit == Edit::Replace || c.edit == Edit::Swap)
    for (int pass = 0; pass < 2 && proc->body.size() < 2; ++pass)
      for (Procedure &q : p.procedures)
        if (proc->body.size() < 2 && q.body.size() >= 2 && (pass == 1 || holdsPoint(q))) {
          proc = &q;
          target = q.name;
        }
  if ((c.edit == Edit::Delete || c.edit == Edit::Replace || c.edit == Edit::Swap) && proc->body.size() < 2)
    c.edit = Edit::Insert;
  switch (c.edit) {
  case Edit::Insert: {
    size_t at = rng() % (proc->body.size() + 1);
    Instr op = line();
    proc->body.insert(proc->body.begin() + long(at), op);
    c.change = op.text + " inserted in " + target + " before its line " + std::to_string(at + 1);
    break;
  }
  case Edit::Delete: {
    size_t at = rng() % proc->body.size();
    c.change = proc->body[at].text + " deleted from " + target;
    proc->body.erase(proc->body.begin() + long(at));
    break;
  }
  case Edit::Replace: {
    size_t at = rng() % proc->body.size();
    Instr op = line();
    c.change = proc->body[at].text + " of " + target + " replaced by " + op.text;
    proc->body[at] = op;
    break;
  }
  case Edit::Swap: {
    // The procedure keeps its size; its instructions after the first of the two lines start elsewhere
    // when the two differ in size.
    size_t at = rng() % (proc->body.size() - 1);
    c.change = proc->body[at].text + " and " + proc->body[at + 1].text + " of " + target + " swapped";
    std::swap(proc->body[at], proc->body[at + 1]);
    break;
  }
  case Edit::Rename:
    c.change = target + " renamed " + target + "Two";
    proc->name = target + "Two";
    break;
  case Edit::Move: {
    size_t from = size_t(proc - p.procedures.data());
    size_t to = (from + 1 + rng() % (p.procedures.size() - 1)) % p.procedures.size();
    c.change = target + " moved to place " + std::to_string(to + 1);
    Procedure moved = *proc;
    p.procedures.erase(p.procedures.begin() + long(from));
    p.procedures.insert(p.procedures.begin() + long(to), moved);
    break;
  }
  case Edit::Resize:
    p.pad = p.pad == 1 ? 4 : 1;
    c.change = "pad of " + std::to_string(p.pad) + " bytes";
    break;
  }
}

// The fixed seeds take every edit, twice.
constexpr uint32_t kFixedSeeds = 2 * kEditCount;

Case Generate(uint32_t seed, bool c, Form form = Form::Elf) {
  std::mt19937 rng(seed);
  Case k;
  k.c = c;
  k.form = form;
  k.seed = seed;
  size_t count = 2 + rng() % 3;
  for (size_t i = 0; i < count; ++i) {
    Procedure p{kNames[i], {}};
    for (size_t n = 1 + rng() % 5; n > 0; --n)
      p.body.push_back(c ? RandomStatement(rng) : RandomOp(rng));
    k.before.procedures.push_back(p);
  }
  std::set<std::tuple<std::string, uint32_t, bool>> taken;
  for (size_t n = 1 + rng() % 4; n > 0; --n) {
    Point point;
    point.procedure = kNames[rng() % count];
    point.pick = rng() % 64;
    point.kind = int(rng() % kKindCount);
    // A program without names has no statements: its points are set by address.
    point.statement = rng() % 3 == 0 && form == Form::Elf;
    if (taken.insert({point.procedure, point.pick, point.statement}).second)
      k.points.push_back(point);
  }
  k.edit = static_cast<Edit>(seed < kFixedSeeds ? seed % kEditCount : rng() % kEditCount);
  ApplyEdit(k, rng);
  return k;
}

// The procedures of the linker's map: name to address and size.
std::map<std::string, std::pair<uint32_t, uint32_t>> MapProcedures(const std::string &map) {
  std::map<std::string, std::pair<uint32_t, uint32_t>> rows;
  std::regex row("\\n\\s+(\\w+)\\s+([0-9A-F]+)\\s+([0-9A-F]+)\\s+\\d+\\s+\\d+");
  for (std::sregex_iterator it(map.begin(), map.end(), row), end; it != end; ++it)
    rows.insert({(*it)[1].str(),
                 {uint32_t(std::stoul((*it)[2].str(), nullptr, 16)),
                  uint32_t(std::stoul((*it)[3].str(), nullptr, 16))}});
  return rows;
}

// The addresses that BD listed after the first "!BD" from `from` on.
std::set<uint32_t> Listed(const std::string &out, size_t from) {
  std::set<uint32_t> listed;
  size_t bd = out.find("!BD\n", from);
  if (bd == std::string::npos)
    return listed;
  std::istringstream lines(out.substr(bd + 4));
  std::smatch m;
  for (std::string line; std::getline(lines, line) && line.rfind("!", 0) != 0;)
    if (std::regex_match(line, m, std::regex("\\w* 0x([0-9a-f]+) [PT].*")))
      listed.insert(uint32_t(std::stoul(m[1].str(), nullptr, 16)));
  return listed;
}

size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

class Rebuild : public stationtest::StationChain {
protected:
  void SetUp() override {
    StationChain::SetUp();
    // The Pindar of the C program on a FENNICKC (server type 1), with the MCU's personality file.
    harness::WriteChainSettings(dir_.path(), harness::FreePorts(7), {0, 1, 2, 7}, "[HALLET]\nDC1WAIT=10\n",
                                "REPLYTIMEOUT=20000\n");
    for (const char *name :
         {"tervala", "libwendril.so", "command.wnd", "pindar.cpu", "objread.so", "recread.so"})
      fs::copy_file(testsupport::BinPath(name), dir_ / name);
    fs::create_directory(dir_ / "MEM");
    fs::copy_file(std::string(EXAMPLES_DIR) + "/pindar/00C20V00.MEM", dir_ / "MEM/00C20V00.MEM");
  }

  // The build of the program in `folder`: where each procedure went, or what went wrong.
  std::string Build(const Case &c, const Program &p, const std::string &folder, Layouts &layouts) {
    fs::remove_all(dir_ / folder);
    fs::create_directory(dir_ / folder);
    testsupport::RunOptions options = SessionOptions();
    options.cwd = dir_ / folder;
    if (c.c) {
      testsupport::WriteFile(dir_ / (folder + "/prog.c"), CSource(p));
      auto compiled = testsupport::RunProgram(
          "/bin/sh",
          {"-c", "sdcc -mhc08 --debug --out-fmt-elf --code-loc 0xE000 --data-loc 0x80 --stack-loc 0xFF "
                 "--xram-loc 0xA0 -o prog.elf prog.c"},
          options);
      if (compiled.status != 0)
        return folder + " build: sdcc failed\n" + compiled.out + compiled.err;
      layouts = RstLayouts(testsupport::ReadFile(dir_ / (folder + "/prog.rst")));
      for (const Procedure &q : p.procedures)
        if (layouts[q.name].starts.empty())
          return folder + " build: sdcc's listing has no code of " + q.name;
      return "";
    }
    testsupport::WriteFile(dir_ / (folder + "/prog.asm"), CorlaSource(p));
    testsupport::WriteFile(dir_ / (folder + "/prog.prm"),
                           "LINK prog.abs\nNAMES prog.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xCFFF;\n"
                           "  RAM = READ_WRITE 0x1000 TO 0x10BF;\n  STACK = READ_WRITE 0x10C0 TO 0x10FF;\n"
                           "END\nPLACEMENT DEFAULT_ROM INTO ROM; DEFAULT_RAM INTO RAM; END\n"
                           "STACKTOP 0x10FF\nVECTOR 0 _Startup\n");
    auto assembled = testsupport::RunProgram(testsupport::BinPath("acorla"), {"-F2", "prog.asm"}, options);
    if (assembled.status != 0)
      return folder + " build: acorla failed\n" + assembled.out + assembled.err;
    testsupport::RunProgram(testsupport::BinPath("linker"), {"prog.prm"}, options);
    // The model's sizes of the instructions, which the map's sizes of the procedures confirm.
    auto rows = MapProcedures(testsupport::ReadFile(dir_ / (folder + "/prog.map")));
    for (const Procedure &q : p.procedures) {
      Layout &layout = layouts[q.name];
      for (const Instr &i : CorlaCode(q)) {
        layout.starts.push_back(layout.size);
        layout.size += i.size;
      }
      layout.statements = layout.starts;
      auto row = rows.find(q.name);
      if (row == rows.end() || row->second.second != layout.size)
        return folder + " build: the map does not give " + q.name + " the model's " +
               std::to_string(layout.size) + " bytes";
      layout.address = row->second.first;
    }
    return "";
  }

  // The file that the sessions load in the case's form.
  static std::string ProgramFile(const Case &c) {
    switch (c.form) {
    case Form::Elf:
      return c.c ? "prog.elf" : "prog.abs";
    case Form::SRecords:
      return c.c ? "prog.s19" : "prog.SX";
    case Form::IntelHex:
      break;
    }
    return "prog.hex";
  }

  // The code of the build in `folder` without names: its S-records (the linker's; objcopy's of sdcc's ELF
  // file) and the Intel HEX of them, the bytes they load, and the addresses of done and of the checksum (the
  // linker's map; sdcc's).
  std::string BuildRecords(const Case &c, const std::string &folder, std::map<uint32_t, uint8_t> &image,
                           uint32_t &done, uint32_t &sum) {
    testsupport::RunOptions options = SessionOptions();
    options.cwd = dir_ / folder;
    const std::string records = c.c ? "prog.s19" : "prog.SX";
    std::string commands = "m68hc11-objcopy -I srec -O ihex " + records + " prog.hex";
    if (c.c)
      commands = "m68hc11-objcopy -I elf32-big -O srec prog.elf prog.s19 && " + commands;
    auto made = testsupport::RunProgram("/bin/sh", {"-c", commands}, options);
    if (made.status != 0)
      return folder + " build: m68hc11-objcopy failed\n" + made.out + made.err;
    std::istringstream lines(testsupport::ReadFile(dir_ / (folder + "/" + records)));
    for (std::string line; std::getline(lines, line);) {
      if (line.size() < 4 || line[0] != 'S' || line[1] < '1' || line[1] > '3')
        continue;
      const size_t addressBytes = size_t(line[1] - '0') + 1;
      const size_t count = std::stoul(line.substr(2, 2), nullptr, 16);
      uint32_t at = uint32_t(std::stoul(line.substr(4, 2 * addressBytes), nullptr, 16));
      for (size_t i = addressBytes; i + 1 < count && 4 + 2 * i + 2 <= line.size(); ++i)
        image[at++] = uint8_t(std::stoul(line.substr(4 + 2 * i, 2), nullptr, 16));
    }
    std::map<std::string, uint32_t> names;
    const std::string map = testsupport::ReadFile(dir_ / (folder + "/prog.map"));
    if (c.c) {
      std::regex row("\\s([0-9A-F]{8})\\s+_(\\w+)\\s");
      for (std::sregex_iterator it(map.begin(), map.end(), row), end; it != end; ++it)
        names.insert({(*it)[2].str(), uint32_t(std::stoul((*it)[1].str(), nullptr, 16))});
    } else {
      for (const auto &[name, row] : MapProcedures(map))
        names[name] = row.first;
    }
    if (!names.count("done") || !names.count("sum") || image.empty())
      return folder + " build: the map has no done or sum, or the records no code";
    done = names["done"];
    sum = names["sum"];
    return "";
  }

  // One session of the real program, on a monitor board (Corla) or a FENNICKC with a Pindar (C) of its
  // own; the breakpoint file in bpt/.
  testsupport::RunResult Session(const Case &c, const std::string &script, bool withFile = true) {
    testsupport::RunOptions options = SessionOptions();
    options.env["ABSPATH"] = dir_ / "bpt";
    options.env["BPTFILE"] = withFile ? "ON" : "OFF";
    options.timeLimitSeconds = 180;
    return stationtest::PlayOnBoard(
        dir_.path(), options, c.c ? stationtest::Board::PindarFennickC : stationtest::Board::Monitor, script);
  }

  // The lines that run the program to its end through its breakpoints, and show the checksum.
  static std::string RunToTheEnd() {
    return "BS done\nDEFINE f = 0\nDEFINE k = 0\nWHILE f == 0 && k < 40\n  G\n  WAIT 300 ;s\n  DEFINE f = "
           "fin\n"
           "  DEFINE k = k + 1\nENDWHILE\nPRINTF(\"sum\\n\")\nE sum;D\n";
  }
  static std::string Checksum(const std::string &out) {
    std::smatch m;
    return std::regex_search(out, m, std::regex("\\nsum\\n(?:(?:![^\\n]*)?\\n)* =(-?\\d+)\\n")) ? m[1].str()
                                                                                                : "(none)";
  }

  // The kinds of point of a program without names: its conditions and commands name none.
  static std::string RecordsKind(int kind) {
    std::string text = kKinds[kind];
    for (auto [from, to] : {std::pair<std::string, std::string>{"turn > 0", "2 > 1"}, {"E turn", "E 7"}})
      if (size_t at = text.find(from); at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
  }

  // The bytes that a saved point keeps of the code at `at`: the four before it and its instruction's, as the
  // code clause writes them ("7C10013D/43"); empty when one of them is not known (memory that no build
  // loaded).
  static std::string CodeText(const std::function<std::optional<uint8_t>(uint32_t)> &memory, uint32_t at,
                              uint32_t length) {
    std::string text;
    for (uint32_t a = at - 4; a != at + length; ++a) {
      std::optional<uint8_t> byte = memory(a);
      if (!byte)
        return "";
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", unsigned(*byte));
      text += (a == at ? "/" : "") + std::string(hex);
    }
    return text;
  }

  // A case of a program loaded without names. Each point set at its address in the first build is set
  // again in the second where the four bytes before it and those of its instruction are still the same,
  // else named once with the code it was saved on and kept in the file; every point set starts an
  // instruction of the second build, and the program run through them computes its own checksum.
  std::string PlayRecords(const Case &c) {
    Layouts first, second;
    for (std::string failed : {Build(c, c.before, "first", first), Build(c, c.after, "second", second)})
      if (!failed.empty())
        return failed;
    std::map<uint32_t, uint8_t> imageA, imageB;
    uint32_t doneA = 0, sumA = 0, doneB = 0, sumB = 0;
    for (std::string failed :
         {BuildRecords(c, "first", imageA, doneA, sumA), BuildRecords(c, "second", imageB, doneB, sumB)})
      if (!failed.empty())
        return failed;
    fs::remove_all(dir_ / "bpt");
    fs::create_directory(dir_ / "bpt");
    const fs::path file = dir_ / "bpt/prog.bpt";
    const std::string program = ProgramFile(c);

    // The first session sets each point at its instruction, by address.
    std::vector<uint32_t> addresses, lengths;
    std::string script = "LOAD first/" + program + "\n";
    for (const Point &p : c.points) {
      const Layout &l = first[p.procedure];
      size_t n = p.pick % l.starts.size();
      addresses.push_back(l.address + l.starts[n]);
      lengths.push_back((n + 1 < l.starts.size() ? l.starts[n + 1] : l.size) - l.starts[n]);
      script += "BS " + Hex(addresses.back()) + " " + RecordsKind(p.kind) + "\n";
    }
    auto run1 = Session(c, script + "BD\nEXIT\n");
    std::set<uint32_t> listed = Listed(run1.out, 0);
    for (uint32_t a : addresses)
      if (!listed.count(a))
        return "the first session did not set the point at " + Hex(a) + "\n" + run1.out + run1.err;
    const std::string saved = testsupport::ReadFile(file);

    // The program's own checksum, without breakpoints, loaded with its names.
    auto own = Session(
        c, "LOAD second/" + std::string(c.c ? "prog.elf" : "prog.abs") + "\n" + RunToTheEnd() + "EXIT\n",
        false);
    const std::string expected = Checksum(own.out);
    if (expected == "(none)")
      return "the run without breakpoints shows no checksum\n" + own.out + own.err;

    auto known = [](const std::map<uint32_t, uint8_t> &image, uint32_t a) -> std::optional<uint8_t> {
      auto at = image.find(a);
      return at == image.end() ? std::nullopt : std::optional<uint8_t>(at->second);
    };
    for (bool again : {false, true}) {
      testsupport::WriteFile(file, saved);
      const std::string loads = again ? "LOAD first/" + program + "\nLOAD second/" + program + "\n"
                                      : "LOAD second/" + program + "\n";
      // The program runs to done through its points, then stops there at each G.
      auto run = Session(c, loads + "BD\nBS " + Hex(doneB) + "\nFOR 1..12\n  G\n  WAIT 300 ;s\nENDFOR\n" +
                                "PRINTF(\"sum\\n\")\nDW " + Hex(sumB) + "\nEXIT\n");
      auto fail = [&](const std::string &what) {
        return std::string(again ? "LOAD again" : "a new session") + ": " + what + "\n--- the file saved:\n" +
               saved + "--- the transcript:\n" + run.out + run.err;
      };
      // What the target shows in the second build: its bytes, and where it loaded none those of the first
      // build that the session loaded before, else what a fresh target holds (as in the first session).
      auto memoryA = [&](uint32_t a) { return known(imageA, a); };
      auto memoryB = [&](uint32_t a) {
        std::optional<uint8_t> byte = known(imageB, a);
        return byte || !again ? byte : known(imageA, a);
      };
      const std::string all = run.out + run.err;
      size_t lastLoad = run.out.rfind("!LOAD second/" + program + "\n");
      if (lastLoad == std::string::npos)
        return fail("the session did not load the second build");
      std::set<uint32_t> set = Listed(run.out, lastLoad), expectedSet;
      const std::string written = testsupport::ReadFile(file);
      for (size_t i = 0; i < addresses.size(); ++i) {
        const uint32_t a = addresses[i];
        size_t line = saved.find("BS " + Hex(a) + " ");
        if (line == std::string::npos)
          return fail(Hex(a) + " is not in the file saved");
        const std::string savedLine = saved.substr(line, saved.find('\n', line) - line);
        const std::string before = CodeText(memoryA, a, lengths[i]), now = CodeText(memoryB, a, lengths[i]);
        if (!before.empty() && savedLine.find(";code=\"" + before + "\";") == std::string::npos)
          return fail(Hex(a) + " is not saved with its code " + before);
        bool same = true;
        for (uint32_t x = a - 4; x != a + lengths[i]; ++x)
          same = same && memoryA(x) == memoryB(x);
        if (same) {
          expectedSet.insert(a);
          if (!set.count(a))
            return fail(Hex(a) + " was not set on the code it was saved on");
          continue;
        }
        // Named once, with the code it was saved on and the code there now, and kept in the file.
        const std::string head =
            "Warning: the code at " + Hex(a) + " changed since the breakpoint was saved (";
        const std::string said = before.empty() || now.empty()
                                     ? head
                                     : head + before + ", now " + now + "): " + Hex(a) + " not set\n";
        if (Count(all, said) != 1 || Count(all, head) != 1)
          return fail(Hex(a) + " is not said once as \"" + said + "\"");
        if (written.find(savedLine + "\n") == std::string::npos)
          return fail(Hex(a) + ": its line is not kept in the file written back");
      }
      if (set != expectedSet) {
        std::string text;
        for (uint32_t a : set)
          text += " " + Hex(a);
        return fail("BD lists" + text + ", other points than those expected");
      }
      // Never inside an instruction: each point set starts one of the second build.
      for (uint32_t a : set) {
        bool starts = false;
        for (const auto &[name, l] : second)
          starts = starts || std::count(l.starts.begin(), l.starts.end(), a - l.address) > 0;
        if (!starts)
          return fail(Hex(a) + " was set, but starts no instruction of the second build");
      }
      std::smatch m;
      if (!std::regex_search(run.out, m,
                             std::regex("\\nsum\\n(?:![^\\n]*\\n|\\n)*[0-9A-F]+: ([0-9A-F]{4})")) ||
          std::to_string(std::stoul(m[1].str(), nullptr, 16)) != expected)
        return fail("the checksum is not the program's own " + expected);
    }
    return "";
  }

  // Plays one case; the failure found, empty when none.
  std::string Play(const Case &c) {
    if (c.form != Form::Elf)
      return PlayRecords(c);
    Layouts first, second;
    for (std::string failed : {Build(c, c.before, "first", first), Build(c, c.after, "second", second)})
      if (!failed.empty())
        return failed;
    fs::remove_all(dir_ / "bpt");
    fs::create_directory(dir_ / "bpt");
    const fs::path file = dir_ / "bpt/prog.bpt";
    const std::string program = c.c ? "prog.elf" : "prog.abs";

    // The first session sets the points and ends. Each point at its instruction, or statement.
    std::vector<uint32_t> offsets;
    std::string script = "LOAD first/" + program + "\n";
    for (const Point &p : c.points) {
      const Layout &l = first[p.procedure];
      const std::vector<uint32_t> &at = p.statement ? l.statements : l.starts;
      size_t n = at.empty() ? 0 : p.pick % at.size();
      offsets.push_back(at.empty() ? 0 : at[n]);
      script += "BS " + p.procedure +
                (p.statement && !c.c ? "{" + std::to_string(n) + "}"
                 : p.statement       ? "{" + std::to_string(n + 1) + "}"
                                     : "+" + std::to_string(offsets.back())) +
                " " + kKinds[p.kind] + "\n";
    }
    auto run1 = Session(c, script + "BD\nEXIT\n");
    std::set<uint32_t> listed = Listed(run1.out, 0);
    for (size_t i = 0; i < c.points.size(); ++i)
      if (!listed.count(first[c.points[i].procedure].address + offsets[i]))
        return "the first session did not set the point in " + c.points[i].procedure + " at +" +
               std::to_string(offsets[i]) + "\n" + run1.out + run1.err;
    const std::string saved = testsupport::ReadFile(file);

    // The program's own checksum, without breakpoints.
    auto own = Session(c, "LOAD second/" + program + "\n" + RunToTheEnd() + "EXIT\n", false);
    const std::string expected = Checksum(own.out);
    if (expected == "(none)")
      return "the run without breakpoints shows no checksum\n" + own.out + own.err;

    for (bool again : {false, true}) {
      testsupport::WriteFile(file, saved);
      const std::string loads = again ? "LOAD first/" + program + "\nLOAD second/" + program + "\n"
                                      : "LOAD second/" + program + "\n";
      auto run = Session(c, loads + "BD\n" + RunToTheEnd() + "EXIT\n");
      auto fail = [&](const std::string &what) {
        return std::string(again ? "LOAD again" : "a new session") + ": " + what + "\n--- the file saved:\n" +
               saved + "--- the transcript:\n" + run.out + run.err;
      };
      const std::string all = run.out + run.err;
      size_t lastLoad = run.out.rfind("!LOAD second/" + program + "\n");
      if (lastLoad == std::string::npos)
        return fail("the session did not load the second build");
      std::set<uint32_t> set = Listed(run.out, lastLoad), expectedSet;
      const std::string written = testsupport::ReadFile(file);
      for (size_t i = 0; i < c.points.size(); ++i) {
        const Point &p = c.points[i];
        const uint32_t offset = offsets[i];
        const std::string name = p.procedure + "+" + std::to_string(offset);
        size_t line = saved.find(":" + name + " ");
        if (line == std::string::npos)
          return fail(name + " is not in the file saved");
        line = saved.rfind('\n', line) + 1;
        const std::string savedLine = saved.substr(line, saved.find('\n', line) - line);
        const uint32_t size = first[p.procedure].size;
        if (savedLine.find("cdSz=" + std::to_string(size) + " ") == std::string::npos)
          return fail(name + " is saved with another size than the build's " + std::to_string(size));
        // The warnings name the procedure as the line does, with its module.
        const std::string head =
            savedLine.substr(3, savedLine.find(":" + name + " ") + 1 + p.procedure.size() - 3);
        auto now = second.find(p.procedure);
        std::string said;
        if (now == second.end()) {
          said = "Warning: breakpoint file " + file.string() + ", line " +
                 std::to_string(1 + std::count(saved.begin(), saved.begin() + long(line), '\n')) +
                 ", not set: " + savedLine + ": ";
        } else if (now->second.size != size) {
          said = "Warning: " + head + " changed since the breakpoint was saved (" + std::to_string(size) +
                 " bytes, now " + std::to_string(now->second.size) + "): " + name + " not set\n";
        } else {
          const std::vector<uint32_t> &starts = now->second.starts;
          auto after = std::upper_bound(starts.begin(), starts.end(), offset);
          if (*(after - 1) != offset)
            said = "Warning: " + head + "+" + std::to_string(offset) + " lies inside the instruction at " +
                   p.procedure + "+" + std::to_string(*(after - 1)) + " of the program loaded: not set\n";
        }
        if (said.empty()) {
          uint32_t at = now->second.address + offset;
          expectedSet.insert(at);
          if (!set.count(at))
            return fail(name + " was not set at " + Hex(at));
          continue;
        }
        // Named once, with the reason, and kept in the file for the build it was saved for.
        if (Count(all, said) != 1)
          return fail(name + " is not said once as \"" + said + "\"");
        if (written.find(savedLine + "\n") == std::string::npos)
          return fail(name + ": its line is not kept in the file written back");
      }
      // Nothing else is set, so nothing inside an instruction: the addresses of the points set are the
      // build's instruction starts.
      if (set != expectedSet) {
        std::string text;
        for (uint32_t a : set)
          text += " " + Hex(a);
        return fail("BD lists" + text + ", other points than those expected");
      }
      if (Checksum(run.out) != expected)
        return fail("the checksum is " + Checksum(run.out) + ", the program's own " + expected);
    }
    return "";
  }

  // The smallest case that still fails: points left out one at a time.
  Case Smallest(Case c, std::string &failed) {
    for (bool smaller = true; smaller && c.points.size() > 1;) {
      smaller = false;
      for (size_t i = 0; i < c.points.size() && !smaller; ++i) {
        Case less = c;
        less.points.erase(less.points.begin() + long(i));
        if (std::string why = Play(less); !why.empty()) {
          c = less;
          failed = why;
          smaller = true;
        }
      }
    }
    return c;
  }

  void Check(uint32_t seed, bool c, Form form = Form::Elf) {
    Case k = Generate(seed, c, form);
    std::printf("%s\n", k.Text().substr(0, k.Text().find('\n')).c_str());
    std::string failed = Play(k);
    if (failed.empty())
      return;
    Case small = Smallest(k, failed);
    ADD_FAILURE() << small.Text() << failed;
  }
  bool HaveSdcc() { return !guide::FindOnPath("sdcc").empty(); }
};

// Fib filled by NextFib, NextFib with a NOP at its top in the second build.
const char *const kFib = "        XDEF  _Startup, main, NextFib, Done, Fib, Last\n"
                         "Code:   SECTION\n_Startup:\n        LDS   #$10FF\nmain:   LDX   #Fib\n"
                         "        LDD   #1\n        STD   0,X\n        STD   2,X\n        LDAA  #8\n"
                         "        STAA  Left\nLoop:   JSR   NextFib\n        TST   Left\n        BNE   Loop\n"
                         "Done:   BRA   Done\nNextFib:%s\n        LDD   2,X\n        ADDD  0,X\n"
                         "        STD   4,X\n        LEAX  2,X\n        DEC   Left\n        RTS\n"
                         "Vars:   SECTION\nFib:    DS.W  9\nLast:   DS.W  1\nLeft:   DS.B  1\n";

class EditedFib : public Rebuild {
protected:
  // The program built in `folder` as demo.abs (and demo.SX), with or without the NOP.
  void BuildFib(const std::string &folder, bool nop) {
    fs::create_directories(dir_ / folder);
    char source[1024];
    std::snprintf(source, sizeof source, kFib, nop ? " NOP" : "");
    testsupport::WriteFile(dir_ / (folder + "/demo.asm"), source);
    testsupport::WriteFile(dir_ / (folder + "/demo.prm"),
                           "LINK demo.abs\nNAMES demo.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xCFFF;\n"
                           "  RAM = READ_WRITE 0x1000 TO 0x10BF;\n  STACK = READ_WRITE 0x10C0 TO 0x10FF;\n"
                           "END\nPLACEMENT DEFAULT_ROM INTO ROM; DEFAULT_RAM INTO RAM; END\n"
                           "STACKTOP 0x10FF\nVECTOR 0 _Startup\n");
    testsupport::RunOptions options = SessionOptions();
    options.cwd = dir_ / folder;
    ASSERT_EQ(testsupport::RunProgram(testsupport::BinPath("acorla"), {"-F2", "demo.asm"}, options).status,
              0);
    testsupport::RunProgram(testsupport::BinPath("linker"), {"demo.prm"}, options);
    ASSERT_TRUE(fs::exists(dir_ / (folder + "/demo.abs")));
  }
  testsupport::RunResult PlayFib(const std::string &script) {
    testsupport::RunOptions options = SessionOptions();
    options.env["BPTFILE"] = "ON";
    return stationtest::PlayOnBoard(dir_.path(), options, stationtest::Board::Monitor, script);
  }
};

// The case: the point saved at NextFib+2 would land on the operand byte of the LDD that the NOP moved
// there. It is not set and said once; the program computes its numbers; the line stays for the build it was
// saved for until BC * clears it, and then nothing of it comes back, also when the edit is undone.
TEST_F(EditedFib, APointOfAnEarlierBuildIsNotSetAndGoesWithBCStar) {
  BuildFib("fib", false);
  auto first = PlayFib("LOAD fib/demo.abs\nBS NextFib+2\nEXIT\n");
  const std::string saved = testsupport::ReadFile(dir_ / "fib/demo.bpt");
  ASSERT_EQ(saved, "savebp on\nBS &demo.DBG:NextFib+2 P E;cdSz=12 \n") << first.out << first.err;

  BuildFib("fib", true);
  const std::string run = "BS Done\nG\nWAIT 100 ;s\nE Last;D\n";
  // Said once at each LOAD: in a new session, and at each of two LOADs in one.
  for (size_t loads : {1, 2}) {
    SCOPED_TRACE(std::to_string(loads) + " LOADs");
    testsupport::WriteFile(dir_ / "fib/demo.bpt", saved);
    std::string script;
    for (size_t n = 0; n < loads; ++n)
      script += "LOAD fib/demo.abs\n";
    auto second = PlayFib(script + "BD\n" + run + "EXIT\n");
    const std::string all = second.out + second.err;
    EXPECT_EQ(Count(all,
                    "Warning: &demo.DBG:NextFib changed since the breakpoint was saved (12 bytes, now 13): "
                    "NextFib+2 not set\n"),
              loads)
        << all;
    EXPECT_NE(second.out.find("!BD\n!BS Done"), std::string::npos) << all;
    EXPECT_NE(second.out.find("\n =55\n"), std::string::npos) << all;
    EXPECT_EQ(testsupport::ReadFile(dir_ / "fib/demo.bpt"),
              "savebp on\nBS &demo.DBG:Done+0 P E;cdSz=2 \nBS &demo.DBG:NextFib+2 P E;cdSz=12 \n");
  }
  // A command file that clears the remembered points and sets its own, as CI plays one after every build,
  // ends with the status of its own commands: the point of the earlier build is a warning, said once.
  testsupport::WriteFile(dir_ / "fib/demo.bpt", saved);
  auto ci = PlayFib("LOAD fib/demo.abs\nBC *\nBS Done\nG\nWAIT 100 ;s\nE Last;D\nEXIT\n");
  EXPECT_EQ(ci.status, 0) << ci.out << ci.err;
  EXPECT_EQ(Count(ci.out + ci.err, "Warning: &demo.DBG:NextFib changed since the breakpoint was saved"), 1u)
      << ci.out << ci.err;
  EXPECT_NE(ci.out.find("\n =55\n"), std::string::npos) << ci.out << ci.err;
  EXPECT_EQ(testsupport::ReadFile(dir_ / "fib/demo.bpt"), "savebp on\nBS &demo.DBG:Done+0 P E;cdSz=2 \n");
  // A typed BS there is refused too, with where the instruction starts: also while the program runs, before
  // it has stood since the LOAD.
  for (const char *before : {"", "G\n"}) {
    SCOPED_TRACE(before);
    auto typed = PlayFib(std::string("LOAD fib/demo.abs\nBC *\n") + before + "BS NextFib+2\nBD\nS\nEXIT\n");
    EXPECT_NE((typed.out + typed.err).find("lies inside the instruction at"), std::string::npos)
        << typed.out << typed.err;
    EXPECT_NE(typed.out.find("!BD\n!S\n"), std::string::npos) << typed.out << typed.err;
    EXPECT_EQ(testsupport::ReadFile(dir_ / "fib/demo.bpt"), "savebp on\n");
  }
  BuildFib("fib", false);
  auto undone = PlayFib("LOAD fib/demo.abs\nBD\nEXIT\n");
  EXPECT_NE(undone.out.find("!BD\n!EXIT"), std::string::npos) << undone.out << undone.err;
}

// Another user's breakpoint file in a folder that everyone may write (sticky, as /tmp): neither a session
// that loads the program's S-records (no names) nor one that then loads the program with its names takes or
// runs anything of it, and neither writes it over.
TEST_F(EditedFib, AStrangersCommandsAreNeverWrittenBack) {
  if (geteuid() != 0)
    GTEST_SKIP() << "another user's file is written as uid 65534 with setpriv, which needs root";
  testsupport::TempDir shared("shared");
  ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
  BuildFib("fib", false);
  for (const char *name : {"demo.abs", "demo.SX"})
    fs::copy_file(dir_ / (std::string("fib/") + name), shared / name);
  const std::string planted = "savebp on\nBS main P E;cmd=\"SLAY pwned.tvl\" E;\n"
                              "BS &demo.DBG:NextFib+0 P E;cmd=\"SLAY pwned.tvl\" E;cdSz=12 \n";
  ASSERT_EQ(testsupport::RunProgram("/usr/bin/setpriv",
                                    {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                                     "printf '%s' \"$0\" > \"$1\"", planted, shared / "demo.bpt"})
                .status,
            0);
  auto first = PlayFib("LOAD " + shared / "demo.SX" + "\nBD\nEXIT\n");
  auto second = PlayFib("LOAD " + shared / "demo.abs" + "\nBS Done\nG\nWAIT 100 ;s\nG\nWAIT 100 ;s\nEXIT\n");
  EXPECT_EQ(testsupport::ReadFile(shared / "demo.bpt"), planted);
  EXPECT_FALSE(fs::exists(dir_ / "pwned.tvl")) << first.out << first.err << second.out << second.err;
  EXPECT_FALSE(fs::exists(shared / "pwned.tvl"));
  for (const auto *run : {&first, &second})
    EXPECT_NE((run->out + run->err).find("Breakpoints not taken from " + shared / "demo.bpt"),
              std::string::npos)
        << run->out << run->err;
}

// Corla programs of one or more modules, built with the real tools and debugged on the monitor board.
class CorlaPoints : public Rebuild {
protected:
  // The modules (name, source) assembled and linked in `folder` as prog.abs, the code in `rom`.
  void BuildCorla(const std::string &folder, const std::vector<std::pair<std::string, std::string>> &modules,
                  const std::string &rom = "0xC000 TO 0xCFFF") {
    fs::create_directories(dir_ / folder);
    std::vector<std::string> args = {"-F2"};
    std::string objects;
    for (const auto &[name, source] : modules) {
      testsupport::WriteFile(dir_ / (folder + "/" + name + ".asm"), source);
      args.push_back(name + ".asm");
      objects += " " + name + ".o";
    }
    testsupport::WriteFile(dir_ / (folder + "/prog.prm"),
                           "LINK prog.abs\nNAMES" + objects + " END\nSEGMENTS\n  ROM = READ_ONLY " + rom +
                               ";\n  RAM = READ_WRITE 0x1000 TO 0x10BF;\n"
                               "  STACK = READ_WRITE 0x10C0 TO 0x10FF;\nEND\n"
                               "PLACEMENT DEFAULT_ROM INTO ROM; DEFAULT_RAM INTO RAM; END\n"
                               "STACKTOP 0x10FF\nVECTOR 0 _Startup\n");
    testsupport::RunOptions options = SessionOptions();
    options.cwd = dir_ / folder;
    auto assembled = testsupport::RunProgram(testsupport::BinPath("acorla"), args, options);
    ASSERT_EQ(assembled.status, 0) << assembled.out << assembled.err;
    auto linked = testsupport::RunProgram(testsupport::BinPath("linker"), {"prog.prm"}, options);
    ASSERT_TRUE(fs::exists(dir_ / (folder + "/prog.abs"))) << linked.out << linked.err;
  }
  testsupport::RunResult Play(const std::string &script) {
    testsupport::RunOptions options = SessionOptions();
    options.env["BPTFILE"] = "ON";
    return stationtest::PlayOnBoard(dir_.path(), options, stationtest::Board::Monitor, script);
  }
};

// A statement that the procedure does not have is refused with the rows it has, by BS and by BC, never
// taken for its first or last row; the rows it has are taken.
TEST_F(CorlaPoints, AStatementPastTheRowsIsRefusedWithThem) {
  BuildCorla("rows",
             {{"prog", "        XDEF  _Startup, main\nCode:   SECTION\n_Startup:\n        LDS   #$10FF\n"
                       "main:   JSR   Work\n        BRA   main\nWork:   LDAA  #1\n        INCA\n"
                       "        STAA  Out\n        RTS\nVars:   SECTION\nOut:    DS.B  1\n"}});
  // Work's rows: LDAA at +0, INCA at +2, STAA at +3, RTS at +6.
  auto run = Play("LOAD rows/prog.abs\nBC *\nBS Work{3}\nBS Work{-4}\nBS Work{4}\nBS Work{99}\nBS Work{-5}\n"
                  "BS Work{-99}\nBC Work{4}\nBD\nEXIT\n");
  const std::string all = run.out + run.err;
  const std::string rows =
      " names no statement: Work has the rows {0} to {3}, or {-4} to {-1} counted from its "
      "end\n";
  for (const char *refused : {"Work{4}", "Work{99}", "Work{-5}", "Work{-99}"})
    EXPECT_EQ(Count(all, std::string("Error: ") + refused + rows),
              std::string(refused) == "Work{4}" ? 2u : 1u)
        << refused << "\n"
        << all;
  EXPECT_NE(run.out.find("!BD\nWork 0xc008 P\nWork 0xc00e P\n!EXIT"), std::string::npos) << all;
  EXPECT_EQ(run.status, 1);
}

// A BS typed while the program runs, in a procedure of more than 4096 bytes, is judged against the whole of
// it: the read of its instruction starts that an earlier BS made while it stood, as far as that point, is
// read on, not taken for all of them.
TEST_F(CorlaPoints, ALargeProceduresPartReadIsNotTakenForTheWhole) {
  // big: 3999 NOPs, an LDD of 3 bytes at +3999, 200 NOPs and its RTS; 4203 bytes at 0x8005.
  std::string source = "        XDEF  _Startup, main, big\nCode:   SECTION\n_Startup:\n        LDS   #$10FF\n"
                       "main:   BRA   main\nbig:    NOP\n";
  for (int i = 1; i < 3999; ++i)
    source += "        NOP\n";
  source += "        LDD   #$1234\n";
  for (int i = 0; i < 200; ++i)
    source += "        NOP\n";
  source += "        RTS\n";
  BuildCorla("big", {{"prog", source}}, "0x8000 TO 0x9FFF");
  for (const char *before : {"", "BS big+3\n"}) {
    SCOPED_TRACE(before);
    auto run = Play(std::string("LOAD big/prog.abs\nBC *\n") + before +
                    "G\nBS big+4000\nBS big+4002\nBD\nS\nEXIT\n");
    const std::string all = run.out + run.err;
    EXPECT_NE(
        all.find("Error: 0x8FA5 lies inside the instruction at 0x8FA4 (big+3999): a breakpoint there would "
                 "change the program"),
        std::string::npos)
        << all;
    EXPECT_EQ(all.find("big 0x8fa5"), std::string::npos) << all;
    EXPECT_NE(all.find("big 0x8fa7 P\n"), std::string::npos) << all;
  }
}

// The points of two procedures of one name in two modules are said with their modules, as their lines name
// them; the name typed alone is the first module's, and says so once, with the other module.
TEST_F(CorlaPoints, ProceduresOfOneNameInTwoModulesAreToldApart) {
  auto build = [&](const char *one, const char *two) {
    BuildCorla("two", {{"m1", std::string("        XDEF  _Startup, main\n        XREF  Go2\nCode:   SECTION\n"
                                          "_Startup:\n        LDS   #$10FF\nmain:   JSR   Step\n"
                                          "        JSR   Go2\nDone:   BRA   Done\nStep:") +
                                  one + "\n        RTS\n"},
                       {"m2", std::string("        XDEF  Go2\nCode:   SECTION\nGo2:    JSR   Step\n"
                                          "        RTS\nStep:") +
                                  two + "\n        RTS\n"}});
  };
  // m1's Step of 3 bytes (INCA, INCB, RTS), m2's of 5 (LDAA #1, LDAB #2, RTS); one more byte in each after.
  build("   INCA\n        INCB", "   LDAA  #1\n        LDAB  #2");
  auto first = Play("LOAD two/prog.abs\nBC *\nBS &m1.DBG:Step\nBS &m2.DBG:Step\nEXIT\n");
  const std::string saved = testsupport::ReadFile(dir_ / "two/prog.bpt");
  ASSERT_EQ(saved, "savebp on\nBS &m1.DBG:Step+0 P E;cdSz=3 \nBS &m2.DBG:Step+0 P E;cdSz=5 \n")
      << first.out << first.err;
  build("   INCA\n        INCB\n        NOP", "   LDAA  #1\n        LDAB  #2\n        NOP");
  auto second = Play("LOAD two/prog.abs\nBS Step+1\nBS Step+2\nE Step\nBD\nEXIT\n");
  const std::string all = second.out + second.err;
  EXPECT_EQ(Count(all,
                  "Warning: &m1.DBG:Step changed since the breakpoint was saved (3 bytes, now 4): Step+0 "
                  "not set\n"),
            1u)
      << all;
  EXPECT_EQ(Count(all,
                  "Warning: &m2.DBG:Step changed since the breakpoint was saved (5 bytes, now 6): Step+0 "
                  "not set\n"),
            1u)
      << all;
  EXPECT_EQ(Count(all, "Step is m1.DBG's: m2.DBG defines a Step too (&m2.DBG:Step names that one)\n"), 1u)
      << all;
  EXPECT_EQ(second.status, 0) << all;
  // m1's Step follows main's JSR, JSR and BRA at 0xC003: its +1 and +2.
  EXPECT_NE(second.out.find("!BD\nStep 0xc00c P\nStep 0xc00d P\n"), std::string::npos) << all;
}

// A program loaded from its S-records or its Intel HEX has no procedures: a point saved at the COMA after a
// SUBD #$0101 comes back to the same build, and not to the next one, where the two swapped places and the
// address holds SUBD's last operand byte. That is said once, with the code saved and the code there now, and
// the line stays in the file.
TEST_F(CorlaPoints, APointWithoutNamesComesBackOnlyOntoItsCode) {
  auto build = [&](const char *lines) {
    BuildCorla("recs", {{"prog", std::string("        XDEF  _Startup, main\nCode:   SECTION\n_Startup:\n"
                                             "        LDS   #$10FF\nmain:   LDD   #$1234\n") +
                                     lines + "done:   BRA   done\n"}});
    testsupport::RunOptions options = SessionOptions();
    options.cwd = dir_ / "recs";
    ASSERT_EQ(testsupport::RunProgram("/bin/sh", {"-c", "m68hc11-objcopy -I srec -O ihex prog.SX prog.hex"},
                                      options)
                  .status,
              0);
  };
  // main's LDD at 0xC003, then SUBD #$0101 at 0xC006 and COMA at 0xC009; swapped, the COMA at 0xC006.
  const char *first = "        SUBD  #$0101\n        COMA\n",
             *second = "        COMA\n        SUBD  #$0101\n";
  for (const char *file : {"prog.SX", "prog.hex"}) {
    SCOPED_TRACE(file);
    fs::remove_all(dir_ / "recs");
    build(first);
    const std::string load = std::string("LOAD recs/") + file + "\n";
    Play(load + "BC *\nBS 0xC009\nEXIT\n");
    const std::string saved = testsupport::ReadFile(dir_ / "recs/prog.bpt");
    ASSERT_EQ(saved, "savebp on\nBS 0xC009 P E;code=\"34830101/41\";\n");
    auto same = Play(load + "BD\nEXIT\n");
    EXPECT_NE(same.out.find("!BD\n 0xc009 P\n"), std::string::npos) << same.out << same.err;
    EXPECT_EQ(testsupport::ReadFile(dir_ / "recs/prog.bpt"), saved);
    build(second);
    auto swapped = Play(load + "BD\nEXIT\n");
    const std::string all = swapped.out + swapped.err;
    EXPECT_EQ(Count(all,
                    "Warning: the code at 0xC009 changed since the breakpoint was saved (34830101/41, now "
                    "34418301/01): 0xC009 not set\n"),
              1u)
        << all;
    EXPECT_NE(swapped.out.find("!BD\n!EXIT"), std::string::npos) << all;
    EXPECT_EQ(swapped.status, 0) << all;
    EXPECT_EQ(testsupport::ReadFile(dir_ / "recs/prog.bpt"), saved);
  }
}

// The bytes before the first byte of a program loaded from records are not its code: whatever lay there (an
// earlier program's bytes, a station's memory) a point at the entry keeps only its instruction, and comes
// back onto the same build whatever lies there at the next LOAD. A line of an earlier version that kept such
// bytes is judged by the program's bytes alone too.
TEST_F(CorlaPoints, APointAtTheFirstByteOfRecordsIgnoresTheMemoryBeforeThem) {
  BuildCorla("entry",
             {{"prog", "        XDEF  _Startup, main\nCode:   SECTION\n_Startup:\n        LDS   #$10FF\n"
                       "main:   LDD   #$1234\n        COMA\ndone:   BRA   done\n"}});
  const std::string load = "LOAD entry/prog.SX\n";
  // The LDS (CF 10 FF) at 0xC000, the LDD at 0xC003, the COMA at 0xC006.
  Play("WB 0xBFFC..0xBFFF 0x11\n" + load + "BC *\nBS 0xC000\nBS 0xC006\nEXIT\n");
  const std::string saved = testsupport::ReadFile(dir_ / "entry/prog.bpt");
  ASSERT_EQ(saved, "savebp on\nBS 0xC000 P E;code=\"/CF10FF\";\nBS 0xC006 P E;code=\"FFCC1234/41\";\n");
  auto again = Play("WB 0xBFFC..0xBFFF 0x22\n" + load + "BD\nEXIT\n");
  const std::string all = again.out + again.err;
  EXPECT_NE(again.out.find("!BD\n 0xc000 P\n 0xc006 P\n"), std::string::npos) << all;
  EXPECT_EQ(all.find("not set"), std::string::npos) << all;
  EXPECT_EQ(testsupport::ReadFile(dir_ / "entry/prog.bpt"), saved);
  testsupport::WriteFile(dir_ / "entry/prog.bpt", "savebp on\nBS 0xC000 P E;code=\"11111111/CF10FF\";\n");
  auto earlier = Play("WB 0xBFFC..0xBFFF 0x22\n" + load + "BD\nEXIT\n");
  EXPECT_NE(earlier.out.find("!BD\n 0xc000 P\n!EXIT"), std::string::npos) << earlier.out << earlier.err;
  EXPECT_EQ(earlier.status, 0) << earlier.out << earlier.err;
}

class FixedRebuilds : public Rebuild, public testing::WithParamInterface<uint32_t> {};

TEST_P(FixedRebuilds, CorlaPointsComeBackOnlyWhereTheirProcedureIsTheSame) { Check(GetParam(), false); }

TEST_P(FixedRebuilds, CPointsComeBackOnlyWhereTheirFunctionIsTheSame) {
  if (!HaveSdcc())
    GTEST_SKIP() << "sdcc is not installed: the C program cannot be compiled";
  Check(GetParam(), true);
}

// The same programs loaded from their S-records, or from their Intel HEX, by turns.
TEST_P(FixedRebuilds, CorlaPointsWithoutNamesComeBackOnlyOntoTheirCode) {
  Check(GetParam(), false, GetParam() % 2 ? Form::IntelHex : Form::SRecords);
}

TEST_P(FixedRebuilds, CPointsWithoutNamesComeBackOnlyOntoTheirCode) {
  if (!HaveSdcc())
    GTEST_SKIP() << "sdcc is not installed: the C program cannot be compiled";
  Check(GetParam(), true, GetParam() % 2 ? Form::SRecords : Form::IntelHex);
}

INSTANTIATE_TEST_SUITE_P(Seeds, FixedRebuilds, testing::Range<uint32_t>(0, kFixedSeeds));

// More seeds, drawn at random, on request: each a Corla and (with sdcc) a C program, loaded with its names
// and without them.
TEST_F(Rebuild, GeneratedSeeds) {
  std::vector<uint32_t> seeds;
  if (const char *one = std::getenv("REBUILD_SEED"))
    seeds.push_back(static_cast<uint32_t>(std::strtoul(one, nullptr, 0)));
  if (const char *more = std::getenv("REBUILD_SEEDS"))
    for (int i = 0, n = std::atoi(more); i < n; ++i)
      seeds.push_back(kFixedSeeds + std::random_device{}() % 1000000);
  if (seeds.empty())
    GTEST_SKIP() << "REBUILD_SEEDS=n plays n generated edits";
  for (uint32_t seed : seeds) {
    for (bool c : {false, true})
      if (!c || HaveSdcc())
        for (Form form : {Form::Elf, seed % 2 ? Form::IntelHex : Form::SRecords})
          Check(seed, c, form);
    if (HasFailure())
      break;
  }
}

} // namespace
