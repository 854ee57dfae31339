// Shared fixture of the Corla layer's tests: the kernel bound to the Corla layer in the test process, a
// source assembled in a fresh folder, every report observed (asmrun.h of the kernel's tests), and the bytes
// read back from the S-records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Assemble/kernel/tests/asmrun.h"

class CorlaTest : public AssemblerRunTest {
protected:
  CorlaTest() : AssemblerRunTest("corla") {}
  // Assembles `source` as t.asm with the options (no t.SX of an earlier run left); answers the run's result.
  int Assemble(const std::string &source, const std::string &options = "");
  const std::string &Log() const { return LogText(); }
  // `count` bytes of t.SX from an address, as "86 12 ..", "--" for a byte not there.
  std::string Bytes(uint32_t address, int count) const;
};

// Bytes as "86 12 ..".
std::string HexBytes(const std::vector<uint8_t> &bytes);
