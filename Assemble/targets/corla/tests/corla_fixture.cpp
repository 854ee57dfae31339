#include "corla_fixture.h"

#include <cstdio>
#include <sstream>

#include "Assemble/kernel/driver.h"
#include "Assemble/kernel/kernel.h"
#include "Assemble/kernel/target.h"
#include "Assemble/targets/corla/corla.h"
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

void Observe(int32_t number, int kind, const Position &position, const char *text) {
  g_reports.push_back({number, kind, position.line, text ? text : ""});
}

ShellBinding g_binding{};

class CorlaEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    AsmBindTarget(&corla::CorlaTarget());
    UI_SetSink(&g_sink);
    BindTool(g_binding, FillToolDescriptor);
    InitCommon();
    SetReportObserver(Observe);
  }
  void TearDown() override {
    SetReportObserver(nullptr);
    ExitCommon(0);
    UI_SetSink(nullptr);
    UnbindTool();
  }
};

[[maybe_unused]] ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new CorlaEnvironment);

uint32_t HexValue(const std::string &text, size_t at, size_t digits) {
  return static_cast<uint32_t>(std::stoul(text.substr(at, digits), nullptr, 16));
}

} // namespace

CorlaTest::CorlaTest() {
  oldDir_ = PLAT_GetCurrentDir();
  PLAT_ChangeDir(dir_.path());
}

CorlaTest::~CorlaTest() { PLAT_ChangeDir(oldDir_); }

int CorlaTest::Assemble(const std::string &source, const std::string &options) {
  testsupport::WriteFile(Path("t.asm"), source);
  g_reports.clear();
  g_sink.log.clear();
  std::remove(Path("t.SX").c_str());
  std::string line = options.empty() ? "t.asm" : options + " t.asm";
  return RunCommandLine(line.c_str(), 1, 0);
}

const std::vector<ObservedReport> &CorlaTest::Reports() const { return g_reports; }

std::vector<int32_t> CorlaTest::ReportNumbers() const {
  std::vector<int32_t> out;
  for (const auto &r : g_reports)
    out.push_back(r.number);
  return out;
}

const std::string &CorlaTest::Log() const { return g_sink.log; }

std::map<uint32_t, uint8_t> CorlaTest::SRecordImage() const {
  std::map<uint32_t, uint8_t> image;
  for (const std::string &r : DataRecords(testsupport::ReadFile(Path("t.SX")))) {
    size_t addressDigits = r[1] == '1' ? 4 : r[1] == '2' ? 6 : 8;
    uint32_t count = HexValue(r, 2, 2);
    uint32_t address = HexValue(r, 4, addressDigits);
    size_t dataBytes = count - addressDigits / 2 - 1;
    for (size_t i = 0; i < dataBytes; ++i)
      image[address + static_cast<uint32_t>(i)] =
          static_cast<uint8_t>(HexValue(r, 4 + addressDigits + 2 * i, 2));
  }
  return image;
}

std::string CorlaTest::Bytes(uint32_t address, int count) const {
  std::map<uint32_t, uint8_t> image = SRecordImage();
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

std::string HexBytes(const std::vector<uint8_t> &bytes) {
  std::string out;
  char buffer[8];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, "%s%02X", i ? " " : "", bytes[i]);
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
    if (line.size() > 4 && line[0] == 'S' && (line[1] == '1' || line[1] == '2' || line[1] == '3'))
      out.push_back(line);
  }
  return out;
}
