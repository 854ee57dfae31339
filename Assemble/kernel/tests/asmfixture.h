// Shared fixture of the kernel's tests: the kernel is bound to the test target and the common services
// are started once for the test program; every report of the kernel is observed.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Assemble/kernel/asmtypes.h"
#include "platform/testsupport/testsupport.h"

struct ObservedReport {
  int32_t number; // -1 for an unnumbered text
  int kind;
  int32_t line;
  std::string text;
};

// Every report since the last ClearReports.
const std::vector<ObservedReport> &Reports();
void ClearReports();
std::vector<int32_t> ReportNumbers();
// Everything the run wrote to the log (the batch sink).
const std::string &LogText();

// Assembles `source` as t.asm in a fresh folder with the options; answers the run's result.
class AssemblyTest : public ::testing::Test {
protected:
  AssemblyTest();
  ~AssemblyTest() override;
  int Assemble(const std::string &source, const std::string &options = "");
  std::string Path(const std::string &name) const { return dir_ / name; }
  // Bytes of the test target's image from an address, as "0E FC ..".
  static std::string Bytes(uint32_t address, int count);

  testsupport::TempDir dir_{"asmkernel"};
  std::string oldDir_;
};

// Runs the kernel modules for one assembly without a source file, for unit tests of one module.
class KernelSession {
public:
  KernelSession();
  ~KernelSession();
  // Places the lexer on a line of text (as an operand field) and reads its first token.
  LineRecord *Line(const std::string &text);
  // Evaluates an operand in end mode 1; nullptr after an error.
  ExprNode *Eval(const std::string &text, int endMode = 1);
};
