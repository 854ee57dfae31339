#include "asmfixture.h"

#include "Assemble/kernel/driver.h"
#include "Assemble/kernel/expr.h"
#include "Assemble/kernel/kernel.h"
#include "Assemble/kernel/source.h"
#include "Assemble/kernel/target.h"
#include "COMMON/environment.h"
#include "COMMON/topcom.h"
#include "platform/system.h"
#include "testtarget.h"

namespace {

[[maybe_unused]] ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new AssemblerEnvironment(TestTarget));

} // namespace

std::string AssemblyTest::Bytes(uint32_t address, int count) {
  return ImageBytes(TestImage(), address, count);
}

KernelSession::KernelSession() : oldDir_(PLAT_GetCurrentDir()) {
  PLAT_ChangeDir(dir_.path());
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
  // The session's folder goes with it: the next run takes its output folder from its own first source.
  FILE_Init();
  PLAT_ChangeDir(oldDir_);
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
