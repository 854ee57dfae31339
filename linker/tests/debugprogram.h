// The generated assembler programs of several units that the debug information tests link: the sources,
// the parameter file, and what the generator knows of them (routines, their instructions and sizes, what the
// link keeps).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A generated program of several units: routines in code sections (some sharing one), some calling routines
// of other units, variables in sections of their own (some of the direct page, the first of unit 0 placed at
// address 0), code after an INCLUDE and in a macro's expansion, data lines of several values among the
// instructions, and labels without bytes of their own (a label on a line of its own above a routine's label).
// _Startup (unit 0) reaches some routines and variables; the link leaves out the sections nothing reaches.
struct DebugProgram {
  struct Instruction {
    std::string text; // as written (after the macro's expansion)
    uint32_t size;
    enum Kind { Plain, Call, Read, Include, Macro, Data } kind;
    int target = -1; // Call: the routine's number; Read: the variable's
  };
  struct Routine {
    std::string name;
    int unit;
    int section; // routines of one section are kept or left out together
    std::vector<Instruction> code;
    std::string alias; // a label on the line above the routine's own (no bytes of its own); empty: none
    bool aliasExported = false;
  };
  struct Variable {
    std::string name;
    int unit;
    bool direct, exported, word;
  };
  bool corla = true;
  std::vector<Routine> routines; // routine 0 is _Startup
  std::vector<Variable> variables;
  int units = 1;
  std::vector<int> order; // the units in the order the link reads them

  // The sections kept by the link (routines' sections, and variables by number).
  std::pair<std::set<int>, std::set<int>> Reached() const {
    std::set<int> sections{routines[0].section}, vars;
    for (bool more = true; more;) {
      more = false;
      for (const Routine &r : routines)
        if (sections.count(r.section))
          for (const Instruction &i : r.code) {
            if (i.kind == Instruction::Call && sections.insert(routines[i.target].section).second)
              more = true;
            if (i.kind == Instruction::Read)
              vars.insert(i.target);
          }
    }
    return {sections, vars};
  }

  std::string IncludeText() const { return corla ? " INX\n NOP\n" : " INCX\n NOP\n"; }

  // The source of a unit.
  std::string Source(int unit) const {
    std::string text = "  XDEF ";
    bool first = true;
    for (const Routine &r : routines)
      if (r.unit == unit) {
        text += (first ? "" : ", ") + r.name + (r.aliasExported ? ", " + r.alias : "");
        first = false;
      }
    for (const Variable &v : variables)
      if (v.unit == unit && v.exported)
        text += ", " + v.name;
    text += "\n";
    std::set<std::string> external;
    for (const Routine &r : routines)
      if (r.unit == unit)
        for (const Instruction &i : r.code)
          if (i.kind == Instruction::Call && routines[i.target].unit != unit)
            external.insert(routines[i.target].name);
    for (const std::string &name : external)
      text += "  XREF " + name + "\n";
    text += std::string("Twice") + std::to_string(unit) + ": MACRO\n" +
            (corla ? " LDAB #\\1\n" : " LDX #\\1\n") + " NOP\n ENDM\n";
    // The variables come first: a read of one the assembler has seen in a section of the direct page takes
    // the direct form.
    for (size_t n = 0; n < variables.size(); ++n) {
      const Variable &v = variables[n];
      if (v.unit == unit)
        text += (v.direct ? "Z" : "D") + std::to_string(n) +
                (v.direct ? ": SECTION SHORT\n" : ": SECTION\n") + v.name +
                (v.word ? ": DS.W 1\n" : ": DS.B 1\n");
    }
    int section = -1;
    for (const Routine &r : routines) {
      if (r.unit != unit)
        continue;
      if (r.section != section)
        text += "C" + std::to_string(r.section) + ": SECTION\n";
      section = r.section;
      if (!r.alias.empty())
        text += r.alias + ":\n";
      text += r.name + ":";
      if (r.code.empty() || r.code[0].kind == Instruction::Include || r.code[0].kind == Instruction::Macro)
        text += "\n";
      for (size_t n = 0; n < r.code.size(); ++n) {
        const Instruction &i = r.code[n];
        if (i.kind == Instruction::Include)
          text += " INCLUDE \"inc.inc\"\n";
        else if (i.kind == Instruction::Macro)
          text += " Twice" + std::to_string(unit) + " " + i.text.substr(i.text.find('#') + 1) + "\n";
        if (i.kind == Instruction::Include || i.kind == Instruction::Macro)
          ++n; // the second instruction of both comes from the same line of the source
        else
          text += i.text + "\n";
      }
      if (r.name == "_Startup")
        text += "Idle: BRA Idle\n";
    }
    return text;
  }

  std::string Parameters() const {
    std::string text = "LINK t.abs\nNAMES";
    for (int u : order)
      text += " u" + std::to_string(u) + ".o";
    text += " END\nSEGMENTS\n  ZP = READ_WRITE 0x0000 TO 0x00FF;\n  ROM = READ_ONLY 0xC000 TO 0xEFFF;\n"
            "  RAM = READ_WRITE 0x1000 TO 0x17FF;\nEND\nPLACEMENT\n  ";
    for (size_t n = 0; n < variables.size(); ++n)
      if (variables[n].direct)
        text += (n ? ", Z" : "Z") + std::to_string(n);
    return text + " INTO ZP;\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x20\n"
                  "VECTOR 0 _Startup\n";
  }

  std::string Show() const {
    std::string text = "inc.inc:\n" + IncludeText();
    for (int u = 0; u < units; ++u)
      text += std::string("u") + std::to_string(u) + ".asm:\n" + Source(u);
    return text + "t.prm:\n" + Parameters();
  }

  static DebugProgram Make(uint32_t seed, bool corla) {
    std::mt19937 random(seed * 2 + (corla ? 0 : 1));
    auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    DebugProgram p;
    p.corla = corla;
    p.units = pick(2, 6);
    for (int u = 0; u < p.units; ++u)
      p.order.push_back(u);
    std::shuffle(p.order.begin(), p.order.end(), random);
    // Variable 0 is unit 0's of the direct page, at address 0, read by _Startup.
    p.variables.push_back({"Zero", 0, true, pick(0, 1) == 1, false});
    for (int u = 0; u < p.units; ++u)
      for (int n = pick(1, 3); n > 0; --n)
        p.variables.push_back({std::string("V") + std::to_string(p.variables.size()), u, pick(0, 2) == 0,
                               pick(0, 1) == 1, pick(0, 1) == 1});
    p.routines.push_back({"_Startup", 0, 0, {}, "", false});
    int sections = 1;
    for (int u = 0; u < p.units; ++u)
      for (int n = pick(1, 4); n > 0; --n) {
        bool share = p.routines.back().unit == u && p.routines.back().name != "_Startup" && pick(0, 3) == 0;
        p.routines.push_back({std::string("R") + std::to_string(p.routines.size()),
                              u,
                              share ? p.routines.back().section : sections++,
                              {},
                              "",
                              false});
      }
    auto plain = [&]() -> Instruction {
      std::string n = std::to_string(pick(0, 99));
      switch (pick(0, 5)) {
      case 5: {
        // Data among the code: one line, several values.
        bool words = pick(0, 1) == 1;
        int count = pick(1, 4);
        std::string text = words ? " DC.W " : " DC.B ";
        for (int k = 0; k < count; ++k)
          text += (k ? "," : "") + std::to_string(pick(0, words ? 65535 : 255));
        return {text, uint32_t(count * (words ? 2 : 1)), Instruction::Data};
      }
      case 0:
        return {" NOP", 1, Instruction::Plain};
      case 1:
        return {corla ? " INX" : " INCX", 1, Instruction::Plain};
      case 2:
        return {corla ? " DEX" : " DECX", 1, Instruction::Plain};
      case 3:
        return {(corla ? " LDAB #" : " LDX #") + n, 2, Instruction::Plain};
      default:
        return {(corla ? " LDAA #" : " LDA #") + n, 2, Instruction::Plain};
      }
    };
    auto read = [&](int var) -> Instruction {
      return {(corla ? " LDAA " : " LDA ") + p.variables[static_cast<size_t>(var)].name,
              p.variables[static_cast<size_t>(var)].direct ? 2u : 3u, Instruction::Read, var};
    };
    int routineCount = static_cast<int>(p.routines.size());
    for (size_t r = 0; r < p.routines.size(); ++r) {
      Routine &routine = p.routines[r];
      std::vector<int> own;
      for (size_t v = 0; v < p.variables.size(); ++v)
        if (p.variables[v].unit == routine.unit && v != 0)
          own.push_back(static_cast<int>(v));
      if (r == 0)
        routine.code.push_back(read(0));
      for (int n = pick(r == 0 ? 3 : 1, r == 0 ? 7 : 6); n > 0; --n) {
        int what = pick(0, 9);
        if (what < 3 || (r == 0 && what < 6)) {
          int target = pick(1, routineCount - 1);
          if (static_cast<size_t>(target) != r)
            routine.code.push_back(
                {" JSR " + p.routines[static_cast<size_t>(target)].name, 3, Instruction::Call, target});
        } else if (what < 5 && !own.empty()) {
          routine.code.push_back(read(own[static_cast<size_t>(pick(0, static_cast<int>(own.size()) - 1))]));
        } else if (what == 6) {
          routine.code.push_back({corla ? " INX" : " INCX", 1, Instruction::Include});
          routine.code.push_back({" NOP", 1, Instruction::Include});
        } else if (what == 7) {
          std::string n = std::to_string(pick(0, 99));
          routine.code.push_back({(corla ? " LDAB #" : " LDX #") + n, 2, Instruction::Macro});
          routine.code.push_back({" NOP", 1, Instruction::Macro});
        } else {
          routine.code.push_back(plain());
        }
      }
      if (r != 0)
        routine.code.push_back({" RTS", 1, Instruction::Plain});
      if (pick(0, 3) == 0) {
        routine.alias = "A" + std::to_string(r);
        routine.aliasExported = pick(0, 1) == 1;
      }
    }
    return p;
  }

  // The program without the plain instruction `n` (counted over all routines); false when there is none.
  bool Without(size_t n, DebugProgram &smaller) const {
    smaller = *this;
    for (Routine &r : smaller.routines)
      for (size_t i = 0; i < r.code.size(); ++i)
        if ((r.code[i].kind == Instruction::Plain || r.code[i].kind == Instruction::Call ||
             r.code[i].kind == Instruction::Data) &&
            r.code[i].text != " RTS" && n-- == 0) {
          r.code.erase(r.code.begin() + static_cast<long>(i));
          return true;
        }
    return false;
  }
};

// The seeds of a run: `normal` of them from 1, or as many as the environment variable `countName` says, from
// `firstName`'s.
inline std::vector<uint32_t> GeneratedSeeds(uint32_t normal, const char *countName, const char *firstName) {
  uint32_t count = normal, first = 1;
  if (const char *n = std::getenv(countName))
    count = static_cast<uint32_t>(std::strtoul(n, nullptr, 10));
  if (const char *f = std::getenv(firstName))
    first = static_cast<uint32_t>(std::strtoul(f, nullptr, 10));
  std::vector<uint32_t> seeds;
  for (uint32_t i = 0; i < count; ++i)
    seeds.push_back(first + i);
  return seeds;
}

// Leaves parts out of `program` (`without(program, n)` for each n below `parts(program)`) while `check` still
// gives a finding of the kind of `finding` (its text up to the first ":"); `program` and `finding` end as the
// smallest such program and its finding.
template <typename Program, typename Check, typename Parts, typename Without>
void ShrinkToSmallest(Program &program, std::string &finding, Check check, Parts parts, Without without) {
  const std::string kind = finding.substr(0, finding.find(':'));
  for (bool smaller = true; smaller;) {
    smaller = false;
    for (size_t n = 0; n < parts(program) && !smaller; ++n) {
      Program candidate = without(program, n);
      std::string again = check(candidate);
      if (!again.empty() && again.substr(0, again.find(':')) == kind) {
        program = std::move(candidate);
        finding = std::move(again);
        smaller = true;
      }
    }
  }
}

// Judges the program of every seed, for the Corla and the Pindar, by `check` (empty when sound). A finding
// is reported with its seed and the smallest program, found by leaving instructions out, that gives a
// finding of the same kind (its text up to the first ":").
inline void JudgeGeneratedPrograms(const std::vector<uint32_t> &seeds,
                                   const std::function<std::string(const DebugProgram &)> &check) {
  for (bool corla : {true, false}) {
    SCOPED_TRACE(corla ? "acorla" : "apindar");
    for (uint32_t seed : seeds) {
      DebugProgram program = DebugProgram::Make(seed, corla);
      std::string finding = check(program);
      if (finding.empty())
        continue;
      std::string kind = finding.substr(0, finding.find(':'));
      DebugProgram candidate;
      for (size_t n = 0; program.Without(n, candidate);) {
        std::string again = check(candidate);
        if (!again.empty() && again.substr(0, again.find(':')) == kind) {
          program = candidate;
          finding = again;
        } else {
          ++n;
        }
      }
      ADD_FAILURE() << "seed " << seed << ": " << finding << "\nsmallest program:\n" << program.Show();
      break;
    }
  }
}
