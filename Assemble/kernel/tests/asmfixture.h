// Shared fixture of the kernel's tests: the kernel is bound to the test target and the common services
// are started once for the test program; every report of the kernel is observed (asmrun.h).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Assemble/kernel/asmtypes.h"
#include "asmrun.h"

// Assembles `source` as t.asm in a fresh folder with the options; answers the run's result.
class AssemblyTest : public AssemblerRunTest {
protected:
  AssemblyTest() : AssemblerRunTest("asmkernel") {}
  // Bytes of the test target's image from an address, as "0E FC ..".
  static std::string Bytes(uint32_t address, int count);
};

// Runs the kernel modules for one assembly without a source file, for unit tests of one module.
class KernelSession {
public:
  KernelSession();
  ~KernelSession();
  KernelSession(const KernelSession &) = delete;
  KernelSession &operator=(const KernelSession &) = delete;
  // Places the lexer on a line of text (as an operand field) and reads its first token.
  LineRecord *Line(const std::string &text);
  // Evaluates an operand in end mode 1; nullptr after an error.
  ExprNode *Eval(const std::string &text, int endMode = 1);

private:
  // The session runs in a fresh folder: the error files it ends with are written there.
  testsupport::TempDir dir_{"kernelsession"};
  std::string oldDir_;
};
