// The command language: the input is one command file, played as the main program's -C does, without a
// window, against the fake target with the fake cpu. The session's own component answers LOAD and REGFILE
// besides the base commands and the control-flow words, as the headless driver's does.
//
// Every file name stays in the run's folder: inputs that hold a path separator are left out (".." alone then
// names the folder above as a file, which opens as no file; in ranges it is what the commands need). A
// played file has 25 ms: then the escape key is pressed for it (waits, loops and long displays end). The
// fake target has the 64 KiB of the processors it stands for: above, its memory answers as unmapped, so
// that a range of gigabytes (a fill, a copy, a save) costs one refused call, not a walk over pages it would
// make.
#include "debug_support.h"

#include <cstring>
#include <string_view>

#include "debugger/base/argreaders.h"
#include "debugger/base/basecmds.h"
#include "debugger/base/cmdfile.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/regfile.h"
#include "debugger/base/sysdep.h"

namespace {

constexpr uint32_t kBudgetMs = 25;

dbgfuzz::Session *gSession = nullptr;
uint32_t gStarted = 0;

int Load(Component *, tagSC_Reader *reader) {
  reader->token = DSC_Scan(reader);
  char path[1028];
  if (!DSC_ReadFileName(reader, path) || !DSC_EndReached(reader))
    return 0;
  LoadTarget(GetTheContext(), path, 3);
  return 1;
}

int RegFile(Component *, tagSC_Reader *reader) {
  reader->token = DSC_Scan(reader);
  char name[1028];
  if (!DSC_ReadFileName(reader, name) || !DSC_EndReached(reader))
    return 0;
  return IO_InitRegFile(name) ? 1 : 0;
}

class FuzzBase : public Component {
public:
  FuzzBase() : Component("TervalaBase") {}
  int Execute(const char *line) override {
    static constexpr Disp_CmdTable kOwn[] = {{"LOAD", Load}, {"REGFILE", RegFile}, {"", nullptr}};
    int answer = ExecCommandTable(this, line, kOwn);
    if (answer < 0)
      answer = ExecCommandTableH(this, line, BaseCommandTable());
    if (answer < 0)
      answer = ExecCommandTableH(this, line, nullptr);
    return answer;
  }
};

int Pump(int, const char *) {
  if (SD_GetTime() - gStarted > kBudgetMs)
    SetCLEscape(1);
  return 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  dbgfuzz::Start();
  gSession = new dbgfuzz::Session;
  gSession->context()->Include(new FuzzBase);
  TC_TheHooks().pump = Pump;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  if (text.find_first_of("/\\") != std::string_view::npos)
    return -1;
  dbgfuzz::Tidy();
  gSession->NewTarget("fakecpu")->Execute("FTUNMAP 0x10000..0xFFFFFFFF");
  dbgfuzz::WriteInput("in.cmd", data, size);
  gStarted = SD_GetTime();
  StartReplay("in.cmd");
  SetCLEscape(0);
  return 0;
}
