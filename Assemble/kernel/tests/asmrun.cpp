/*
 * Runs the assembler inside the test process and turns its results into values a test can compare.
 * The environment binds the target once and installs the report observer and the UI sink; each run
 * then clears what they captured, writes the source into the fixture's folder and hands over a
 * command line. Reports and UI text collect in globals shared by the whole test program, so they
 * hold whatever arrived since the last ClearReports. The S-record functions turn output text into
 * a map from address to byte.
 */
#include "asmrun.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "Assemble/kernel/driver.h"
#include "Assemble/kernel/kernel.h"
#include "Assemble/kernel/target.h"
#include "COMMON/topcom.h"
#include "platform/system.h"

namespace {

std::vector<ObservedReport> g_reports;

class CaptureSink : public UiSink {
public:
  void Write(std::string_view text) override { log.append(text); }
  int MessageBox(UiIcon, UiButtons, std::string_view text) override {
    log.append(text);
    return UI_IDOK;
  }
  std::string log;
};
CaptureSink g_sink;

// A null text is stored as an empty string, since a std::string cannot be made from a null
// pointer.
void Observe(int32_t number, int kind, const Position &position, const char *text) {
  if (std::getenv("ASMKERNEL_TRACE"))
    std::fprintf(stderr, "report %d kind %d line %d: %s\n", number, kind, position.line, text ? text : "");
  g_reports.push_back({number, kind, position.line, text ? text : ""});
}

ShellBinding g_binding{};

uint32_t HexValue(const std::string &text, size_t at, size_t digits) {
  return static_cast<uint32_t>(std::stoul(text.substr(at, digits), nullptr, 16));
}

} // namespace

const std::vector<ObservedReport> &Reports() { return g_reports; }

void ClearReports() {
  g_reports.clear();
  g_sink.log.clear();
}

std::vector<int32_t> ReportNumbers() {
  std::vector<int32_t> out;
  for (const auto &r : g_reports)
    out.push_back(r.number);
  return out;
}

const std::string &LogText() { return g_sink.log; }

void AssemblerEnvironment::SetUp() {
  AsmBindTarget(&target_());
  UI_SetSink(&g_sink);
  BindTool(g_binding, FillToolDescriptor);
  InitCommon();
  SetReportObserver(Observe);
}

// The observer goes first, so reports made during ExitCommon are not recorded; the sink stays
// until ExitCommon has returned.
void AssemblerEnvironment::TearDown() {
  SetReportObserver(nullptr);
  ExitCommon(0);
  UI_SetSink(nullptr);
  UnbindTool();
}

AssemblerRunTest::AssemblerRunTest(const std::string &folderPrefix) : dir_(folderPrefix) {
  oldDir_ = PLAT_GetCurrentDir();
  PLAT_ChangeDir(dir_.path());
}

AssemblerRunTest::~AssemblerRunTest() { PLAT_ChangeDir(oldDir_); }

int AssemblerRunTest::Assemble(const std::string &source, const std::string &options) {
  testsupport::WriteFile(Path("t.asm"), source);
  ClearReports();
  std::string line = options.empty() ? "t.asm" : options + " t.asm";
  return RunCommandLine(line.c_str(), 1, 0);
}

std::map<uint32_t, uint8_t> SRecordImage(const std::string &text) {
  std::map<uint32_t, uint8_t> image;
  for (const std::string &r : DataRecords(text)) {
    size_t addressDigits = r[1] == '1' ? 4 : r[1] == '2' ? 6 : 8;
    uint32_t count = HexValue(r, 2, 2);
    uint32_t address = HexValue(r, 4, addressDigits);
    // The count covers address, data and checksum: an S1 record with count 0x13 holds 19 - 2 - 1 =
    // 16 data bytes.
    size_t dataBytes = count - addressDigits / 2 - 1;
    for (size_t i = 0; i < dataBytes; ++i)
      image[address + static_cast<uint32_t>(i)] =
          static_cast<uint8_t>(HexValue(r, 4 + addressDigits + 2 * i, 2));
  }
  return image;
}

// An address absent from the image shows as "--": 0x0E followed by a gap gives "0E --".
std::string ImageBytes(const std::map<uint32_t, uint8_t> &image, uint32_t address, int count) {
  std::string out;
  char buffer[8];
  for (int i = 0; i < count; ++i) {
    auto it = image.find(address + static_cast<uint32_t>(i));
    if (it == image.end())
      std::snprintf(buffer, sizeof buffer, "%s--", i ? " " : "");
    else
      std::snprintf(buffer, sizeof buffer, "%s%02X", i ? " " : "", it->second);
    out += buffer;
  }
  return out;
}

std::vector<std::string> DataRecords(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // Header, count and termination records (S0, S5, S7 to S9) carry no image bytes and are
    // dropped.
    if (line.size() > 4 && line[0] == 'S' && (line[1] == '1' || line[1] == '2' || line[1] == '3'))
      out.push_back(line);
  }
  return out;
}
