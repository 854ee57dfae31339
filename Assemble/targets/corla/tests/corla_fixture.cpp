/*
 * Binds the Corla target to the test process, then assembles test sources and renders their
 * S-record bytes as hex text.
 */
#include "corla_fixture.h"

#include <cstdio>

#include "Assemble/targets/corla/corla.h"

namespace {

// Static initialization registers this before RUN_ALL_TESTS; googletest then owns the object.
[[maybe_unused]] ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new AssemblerEnvironment(corla::CorlaTarget));

} // namespace

int CorlaTest::Assemble(const std::string &source, const std::string &options) {
  // After a failed run, Bytes would otherwise read the earlier output.
  std::remove(Path("t.SX").c_str());
  return AssemblerRunTest::Assemble(source, options);
}

std::string CorlaTest::Bytes(uint32_t address, int count) const {
  return ImageBytes(SRecordImage(Read("t.SX")), address, count);
}

std::string HexBytes(const std::vector<uint8_t> &bytes) {
  std::string out;
  char buffer[8];
  for (size_t i = 0; i < bytes.size(); ++i) {
    // {0x86, 0x12} gives "86 12"; no bytes give an empty string.
    std::snprintf(buffer, sizeof buffer, "%s%02X", i ? " " : "", bytes[i]);
    out += buffer;
  }
  return out;
}
