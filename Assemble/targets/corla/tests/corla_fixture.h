// Shared fixture of the Corla layer's tests: the kernel bound to the Corla layer in the test process, a
// source assembled in a fresh folder, every report observed, and the bytes read back from the S-records.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testsupport/testsupport.h"

struct ObservedReport {
  int32_t number; // -1 for an unnumbered text
  int kind;
  int32_t line;
  std::string text;
};

class CorlaTest : public ::testing::Test {
protected:
  CorlaTest();
  ~CorlaTest() override;
  // Assembles `source` as t.asm with the options; answers the run's result.
  int Assemble(const std::string &source, const std::string &options = "");
  std::string Path(const std::string &name) const { return dir_ / name; }
  const std::vector<ObservedReport> &Reports() const;
  std::vector<int32_t> ReportNumbers() const;
  const std::string &Log() const;
  // The data bytes of t.SX (address -> byte).
  std::map<uint32_t, uint8_t> SRecordImage() const;
  // `count` bytes of t.SX from an address, as "86 12 ..", "--" for a byte not there.
  std::string Bytes(uint32_t address, int count) const;

  testsupport::TempDir dir_{"corla"};
  std::string oldDir_;
};

// Bytes as "86 12 ..".
std::string HexBytes(const std::vector<uint8_t> &bytes);
// The S1/S2/S3 data lines of an S-record text.
std::vector<std::string> DataRecords(const std::string &text);
