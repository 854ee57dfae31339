// Generated assembler programs of several units (the debug information tests' programs: routines, data lines
// of several values among the instructions, labels on a line of their own above a routine's label,
// variables), assembled by acorla and apindar, linked, and loaded by the headless driver on the fake target
// with the real loader and cpu plug-in. Every label of the linked file's ELF symbol table, those of size 0
// included, works wherever an address does: `E &name` and `E name` give its value, `BS name` sets a
// breakpoint there. Every statement mark `BS label{n}` of a label with bytes lands on the start of a line of
// its listing: the n-th from its first (the last for a larger n), or counted back from its last for a
// negative n.
//
// A fixed set of seeds runs in the suite; LABEL_TEST_SEEDS=n runs n seeds (from LABEL_TEST_FIRST_SEED,
// default 1). A failure names its seed and the smallest program, found by leaving instructions out, that
// still fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "linker/tests/absimage.h"
#include "linker/tests/debugprogram.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

class AsmPrograms : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char *tool : {"acorla", "apindar", "linker", "corla.cpu", "pindar.cpu"})
      if (!testsupport::FileExists(testsupport::BinPath(tool)))
        GTEST_SKIP() << tool << " is not built";
    std::string from = DEBUGGER_TEST_BIN;
    for (const char *name : {"dbgrun", "faketarget.tgt", "objread.so", "recread.so"})
      fs::copy_file(from + "/" + name, bin_ / name);
    for (const char *name : {"corla.cpu", "pindar.cpu"})
      fs::copy_file(testsupport::BinPath(name), bin_ / name);
  }

  testsupport::RunResult Run(const std::string &program, const std::vector<std::string> &args) {
    testsupport::RunOptions options;
    options.cwd = work_.path();
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    options.timeLimitSeconds = 120;
    return testsupport::RunProgram(program, args, options);
  }

  // Builds the program and plays its commands; empty when the debugger showed what the file holds.
  std::string Check(const DebugProgram &p) {
    fs::remove_all(work_.path());
    fs::create_directories(work_.path());
    testsupport::WriteFile(work_ / "inc.inc", p.IncludeText());
    std::vector<std::string> args{"-F2"};
    for (int u = 0; u < p.units; ++u) {
      testsupport::WriteFile(work_ / ("u" + std::to_string(u) + ".asm"), p.Source(u));
      args.push_back("u" + std::to_string(u) + ".asm");
    }
    auto assembled = Run(testsupport::BinPath(p.corla ? "acorla" : "apindar"), args);
    if (assembled.status != 0)
      return "assembly failed\n" + assembled.out + assembled.err;
    testsupport::WriteFile(work_ / "t.prm", p.Parameters());
    auto linked = Run(testsupport::BinPath("linker"), {"t.prm"});
    if (linked.status != 0)
      return "link failed\n" + linked.out + linked.err;

    AbsImage image(testsupport::ReadFile(work_ / "t.abs"));
    std::map<std::string, int> count;
    std::map<std::string, AbsImage::Symbol> named;
    for (const AbsImage::Symbol &s : image.Symbols())
      if (!s.name.empty() && (s.info & 0xF) != 3 && (s.info & 0xF) != 4) { // no section or file symbols
        ++count[s.name];
        named[s.name] = s;
      }
    // The start of every line of the kept code that makes bytes, and the unit of each routine's bytes.
    std::vector<uint32_t> starts;
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, int>> units;
    auto [sections, vars] = p.Reached();
    for (const DebugProgram::Routine &r : p.routines) {
      if (!sections.count(r.section) || !named.count(r.name))
        continue;
      uint32_t at = named[r.name].value;
      for (const DebugProgram::Instruction &i : r.code) {
        starts.push_back(at);
        at += i.size;
      }
      units.push_back({{named[r.name].value, at}, r.unit});
    }
    if (named.count("Idle"))
      starts.push_back(named["Idle"].value);
    std::sort(starts.begin(), starts.end());
    // A name that labels of several units have (the names of their data lines, _VAR00001 ...) is named with
    // its module: the unit whose routine holds its bytes.
    std::map<std::string, AbsImage::Symbol> symbols;
    for (const AbsImage::Symbol &s : image.Symbols()) {
      if (!count.count(s.name))
        continue;
      if (count[s.name] == 1) {
        symbols[s.name] = s;
        continue;
      }
      for (const auto &[range, unit] : units)
        if (s.value >= range.first && s.value < range.second)
          symbols["u" + std::to_string(unit) + ".DBG:" + s.name] = s;
    }

    // The commands and what each must show, in order: " =" and a value for E, the breakpoints for BD.
    std::string script = "SET faketarget\nLOAD t.abs\n", refused = script;
    std::vector<std::pair<std::string, std::string>> expected, refusals;
    for (const auto &[name, s] : symbols) {
      script += "E &" + name + "\n";
      expected.push_back({"E &" + name, " =" + std::to_string(s.value)});
      if ((s.info & 0xF) != 2) // a variable: no code label
        continue;
      script += "E " + name + "\n";
      expected.push_back({"E " + name, " =" + std::to_string(s.value)});
      // The label's own lines; a label without bytes counts those of the label with bytes at its address.
      uint32_t low = s.value, high = s.value + s.size;
      if (s.size == 0)
        for (const auto &[other, t] : symbols)
          if (t.value == s.value && t.size > 0)
            high = t.value + t.size;
      std::vector<uint32_t> own;
      for (uint32_t start : starts)
        if (start >= low && start < high)
          own.push_back(start);
      // Its rows {0} to {size - 1}, {-size} to {-1}; the first past them on either side is refused with them.
      std::string marks = "BS " + name + "\n";
      std::vector<uint32_t> at{s.value};
      const int rows = int(own.size());
      for (int n = 1; n <= rows; ++n) {
        if (n < rows) {
          marks += "BS " + name + "{" + std::to_string(n) + "}\n";
          at.push_back(own[size_t(n)]);
        }
        marks += "BS " + name + "{-" + std::to_string(n) + "}\n";
        at.push_back(own[size_t(rows - n)]);
      }
      const std::string has = rows == 1 ? " has the one row {0}, or {-1} counted from its end"
                                        : " has the rows {0} to {" + std::to_string(rows - 1) + "}, or {-" +
                                              std::to_string(rows) + "} to {-1} counted from its end";
      for (const std::string &past : {std::to_string(rows), "-" + std::to_string(rows + 1)})
        if (rows > 0) {
          refused += "BS " + name + "{" + past + "}\n";
          refusals.push_back({"BS " + name + "{" + past + "}", "{" + past + "} names no statement: "});
          refusals.push_back({"BS " + name + "{" + past + "}", has + "\n"});
        }
      // One mark after the other, each shown by BD alone.
      std::istringstream lines(marks);
      size_t k = 0;
      for (std::string line; std::getline(lines, line); ++k) {
        script += line + "\nBD\nBC *\n";
        expected.push_back({line, Hex(at[k])});
      }
    }
    testsupport::WriteFile(work_ / "t.cmd", script);
    auto run = Run(bin_ / "dbgrun", {"-C", "t.cmd"});
    if (run.timedOut)
      return "dbgrun did not end\n" + run.out + run.err;
    if (run.status != 0 || !run.err.empty())
      return "debugger: the commands failed\n" + run.out + run.err;
    testsupport::WriteFile(work_ / "r.cmd", refused + "BD\n");
    auto refusing = Run(bin_ / "dbgrun", {"-C", "r.cmd"});
    for (const auto &[line, text] : refusals)
      if (refusing.err.find(text) == std::string::npos || refusing.out.find("!BD\n") == std::string::npos ||
          refusing.out.substr(refusing.out.find("!BD\n") + 4).find("0x") != std::string::npos)
        return "debugger: " + line + " was not refused with \"" + text + "\"\n" + refusing.out + refusing.err;
    // The values of E lines and the addresses of BD lines, in order.
    std::vector<std::string> shown;
    static const std::regex kValue("^ =(-?[0-9]+)$"), kBreakpoint("^\\S*\\s*(0x[0-9A-Fa-f]+)\\b.*$");
    std::istringstream out(run.out);
    std::smatch m;
    bool afterBd = false;
    for (std::string line; std::getline(out, line);) {
      if (std::regex_match(line, m, kValue))
        shown.push_back(line);
      else if (afterBd && std::regex_match(line, m, kBreakpoint))
        shown.push_back(m[1].str());
      afterBd = line.find("BD") != std::string::npos;
    }
    for (size_t n = 0; n < expected.size(); ++n) {
      std::string have = n < shown.size() ? shown[n] : "nothing";
      if (!std::equal(have.begin(), have.end(), expected[n].second.begin(), expected[n].second.end(),
                      [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
        return "debugger: " + expected[n].first + " showed " + have + ", the file holds " +
               expected[n].second + "\n" + run.out;
    }
    return "";
  }

  testsupport::TempDir bin_{"asmlabelsbin"}, work_{"asmlabels"};
};

TEST_F(AsmPrograms, EveryLabelWorksWhereAnAddressDoes) {
  JudgeGeneratedPrograms(GeneratedSeeds(3, "LABEL_TEST_SEEDS", "LABEL_TEST_FIRST_SEED"),
                         [&](const DebugProgram &p) { return Check(p); });
}

} // namespace
