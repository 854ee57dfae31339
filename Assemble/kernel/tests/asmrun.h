// Running an assembler in the test process, for the tests of the kernel and of the target layers: the kernel
// bound to a target layer and the common services started once for the test program, every report of the
// kernel observed, a source assembled in a fresh folder, and readers of the bytes a run wrote.
//
// A test program registers the environment once, with the target layer it assembles for:
//
//     [[maybe_unused]] ::testing::Environment *const g_environment =
//         ::testing::AddGlobalTestEnvironment(new AssemblerEnvironment(corla::CorlaTarget));
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testsupport/testsupport.h"

struct TargetLayer;

struct ObservedReport {
  int32_t number; // -1 for an unnumbered text
  int kind;
  int32_t line;
  std::string text;
};

// Every report since the last ClearReports (Assemble clears them).
const std::vector<ObservedReport> &Reports();
// Clears the reports and the log.
void ClearReports();
std::vector<int32_t> ReportNumbers();
// Everything the run wrote to the log (the batch sink).
const std::string &LogText();

// Binds the target layer, starts the common services with a sink that keeps the log, and observes the
// reports, for the whole test program.
class AssemblerEnvironment : public ::testing::Environment {
public:
  explicit AssemblerEnvironment(const TargetLayer &(*target)()) : target_(target) {}
  void SetUp() override;
  void TearDown() override;

private:
  const TargetLayer &(*target_)();
};

// A test in a fresh folder (the current one while the test runs).
class AssemblerRunTest : public ::testing::Test {
protected:
  explicit AssemblerRunTest(const std::string &folderPrefix);
  ~AssemblerRunTest() override;
  // Assembles `source` as t.asm with the options (reports and log cleared first); answers the run's result.
  int Assemble(const std::string &source, const std::string &options = "");
  std::string Path(const std::string &name) const { return dir_ / name; }
  std::string Read(const std::string &name) const { return testsupport::ReadFile(dir_ / name); }

  testsupport::TempDir dir_;
  std::string oldDir_;
};

// The data bytes (address -> byte) of the S1, S2 and S3 records of an S-record text.
std::map<uint32_t, uint8_t> SRecordImage(const std::string &text);
// `count` bytes of an image from an address, as "86 12 ..", "--" for a byte not there.
std::string ImageBytes(const std::map<uint32_t, uint8_t> &image, uint32_t address, int count);
// The S1/S2/S3 data lines of an S-record text.
std::vector<std::string> DataRecords(const std::string &text);
