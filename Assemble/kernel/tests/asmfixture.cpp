#include "asmfixture.h"

#include <cstdio>
#include <cstdlib>

#include "Assemble/kernel/driver.h"
#include "Assemble/kernel/expr.h"
#include "Assemble/kernel/kernel.h"
#include "Assemble/kernel/source.h"
#include "Assemble/kernel/target.h"
#include "COMMON/topcom.h"
#include "platform/system.h"
#include "testtarget.h"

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
  if (std::getenv("ASMKERNEL_TRACE"))
    std::fprintf(stderr, "report %d kind %d line %d: %s\n", number, kind, position.line, text ? text : "");
  g_reports.push_back({number, kind, position.line, text ? text : ""});
}

ShellBinding g_binding{};

class KernelEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    AsmBindTarget(&TestTarget());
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
    ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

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

AssemblyTest::AssemblyTest() {
  oldDir_ = PLAT_GetCurrentDir();
  PLAT_ChangeDir(dir_.path());
}

AssemblyTest::~AssemblyTest() { PLAT_ChangeDir(oldDir_); }

int AssemblyTest::Assemble(const std::string &source, const std::string &options) {
  testsupport::WriteFile(Path("t.asm"), source);
  ClearReports();
  std::string line = options.empty() ? "t.asm" : options + " t.asm";
  return RunCommandLine(line.c_str(), 1, 0);
}

std::string AssemblyTest::Bytes(uint32_t address, int count) {
  std::string out;
  char buffer[8];
  for (int i = 0; i < count; ++i) {
    auto it = TestImage().find(address + static_cast<uint32_t>(i));
    if (it == TestImage().end())
      std::snprintf(buffer, sizeof buffer, "%s--", i ? " " : "");
    else
      std::snprintf(buffer, sizeof buffer, "%s%02X", i ? " " : "", it->second);
    out += buffer;
  }
  return out;
}

KernelSession::KernelSession() {
  ClearReports();
  StartAssembly();
  StartBaseModules(1);
  StartKernelModules(1);
}

KernelSession::~KernelSession() {
  StartKernelModules(0);
  StartBaseModules(0);
  SetErrorFlagTo(1); // no "Code Size" line
  FinishAssembly();
  OPT_ResetAll(); // as the module reset after a run: the message flags of this session are cleared
}

LineRecord *KernelSession::Line(const std::string &text) {
  Position pos;
  pos.file = "unit";
  pos.line = 1;
  LineRecord *line = MakeLine(pos, text);
  StartOperand(line, line->text);
  return line;
}

ExprNode *KernelSession::Eval(const std::string &text, int endMode) {
  Line(text);
  return Evaluate(endMode);
}
