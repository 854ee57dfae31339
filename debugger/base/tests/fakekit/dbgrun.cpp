// dbgrun: runs debugger command lines without a window, as the main program's command window would.
//
//   dbgrun [-i kind:name]... [file | -C commandfile]
//
// Builds the session as the main program does, with a first component in the place of the main program's
// own that answers SET <target>, LOAD <file>, EXIT, REGFILE <file> and WATCH <address>, <size>, <access> (a
// watchpoint, as the watchpoint dialog sets one: access 1 read, 2 write, 3 both) and passes every other line
// to the base command table and the control-flow table; includes the components named with -i; then runs each
// line of the file (standard input without one) as typed in a command window, polling a running target
// between two lines as the idle turns do: errors show a caret line under the failing token and the message.
// With -C it plays the command file as the main program's -C does (StartReplay: errors are message boxes,
// which reach standard error with their line and column) and then ends the session as EXIT does. Exit
// status: 0, 1 when an error was shown, 2 when the session could not start or the command file could not
// be opened.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "debugger/base/argreaders.h"
#include "debugger/base/basecmds.h"
#include "debugger/base/cmdfile.h"
#include "debugger/base/context.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/regfile.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "platform/system.h"

namespace {

// Polls of a running target between two lines: enough for the fake target's scripted halts.
constexpr int kIdleTurns = 100;

// SET and LOAD as the main program reads them.
int Set(Component *, tagSC_Reader *reader) {
  SetAbsFileDir("");
  reader->token = DSC_Scan(reader);
  if (reader->token != SC_IDENT) {
    SC_ReportError(reader, "Error: target name expected");
    return 0;
  }
  std::string name = reader->text;
  reader->token = DSC_Scan(reader);
  if (!DSC_EndReached(reader))
    return 0;
  SetTarget(GetTheContext(), name.c_str(), 1);
  return 1;
}

int Load(Component *, tagSC_Reader *reader) {
  reader->token = DSC_Scan(reader);
  char path[1025];
  if (!DSC_ReadFileName(reader, path)) {
    SC_ReportError(reader, "Error: file name expected");
    return 0;
  }
  if (!DSC_EndReached(reader))
    return 0;
  if (LoadTarget(GetTheContext(), path, 3))
    UpdateComponents(EV_APPLICATION_LOADED, nullptr);
  else if (!WN_Exiting())
    CL_Error("Loading failed\n");
  return 1;
}

int Exit(Component *, tagSC_Reader *reader) {
  reader->token = DSC_Scan(reader);
  if (!DSC_EndReached(reader))
    return 0;
  ExitTervala();
  return 1;
}

// REGFILE <name>: loads a register description file, as a target does when it learns its chip.
int RegFile(Component *, tagSC_Reader *reader) {
  reader->token = DSC_Scan(reader);
  char name[1028] = "";
  if (!DSC_ReadFileName(reader, name) || !DSC_EndReached(reader))
    return 0;
  if (!IO_InitRegFile(name)) {
    CL_Error("Register file not found: %s\n", name);
    return 0;
  }
  return 1;
}

int Watch(Component *, tagSC_Reader *reader) {
  reader->token = DSC_Scan(reader);
  ExpVal values[3];
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && reader->token == SC_COMMA)
      reader->token = DSC_Scan(reader);
    if (!DSC_Expression(reader, values[i], 1, nullptr))
      return 0;
  }
  CTRLPT_ControlPointList *list = GetTheControlPointList();
  if (!DSC_EndReached(reader) || !list)
    return 0;
  if (!list->SetWatchPoint(static_cast<uint32_t>(values[0].lval), static_cast<uint32_t>(values[1].lval),
                           values[2].lval, nullptr)) {
    CL_Error("No watchpoint set\n");
    return 0;
  }
  list->UpdateControlPoints();
  return 1;
}

class RunBase : public Component {
public:
  RunBase() : Component("TervalaBase") {}
  int Execute(const char *line) override {
    static constexpr Disp_CmdTable kOwn[] = {{"SET", Set},         {"LOAD", Load},   {"EXIT", Exit},
                                             {"REGFILE", RegFile}, {"WATCH", Watch}, {"", nullptr}};
    int answer = ExecCommandTable(this, line, kOwn);
    if (answer < 0)
      answer = ExecCommandTableH(this, line, BaseCommandTable());
    if (answer < 0)
      answer = ExecCommandTableH(this, line, nullptr);
    return answer;
  }
};

int Usage() {
  std::fprintf(stderr, "usage: dbgrun [-i kind:name]... [file | -C commandfile]\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  WN_SetHeadless(1);
  SetApplicationDir(PLAT_ProgramDir().c_str());

  std::vector<std::pair<std::string, std::string>> includes;
  std::string file, commandFile;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-i" && i + 1 < argc) {
      std::string spec = argv[++i];
      size_t colon = spec.find(':');
      if (colon == std::string::npos)
        return Usage();
      includes.emplace_back(spec.substr(0, colon), spec.substr(colon + 1));
    } else if (arg == "-C" && i + 1 < argc && commandFile.empty()) {
      commandFile = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else if (file.empty()) {
      file = arg;
    } else {
      return Usage();
    }
  }

  if (!commandFile.empty() && !file.empty())
    return Usage();
  std::ifstream script;
  if (!file.empty()) {
    script.open(file, std::ios::binary);
    if (!script) {
      std::fprintf(stderr, "Could not open command file: %s\n", file.c_str());
      return 2;
    }
  }
  std::istream &input = file.empty() ? std::cin : script;

  auto *controlPoints = new CTRLPT_ControlPointList;
  auto *symbols = new SymbolTable;
  auto *context = new Context(symbols, controlPoints);
  SetTheContext(context);
  auto *base = new RunBase;
  context->Include(base);
  int status = 0;
  for (const auto &[kind, name] : includes) {
    Component *component = LoadComponent(kind.c_str(), name.c_str());
    if (!component) {
      status = 2;
      break;
    }
    context->Include(component);
  }

  if (status == 0 && !commandFile.empty()) {
    if (StartReplay(commandFile.c_str())) {
      if (!WN_Exiting())
        ExitTervala();
      status = WN_ErrorShown() ? 1 : 0;
    } else {
      std::fprintf(stderr, "Could not open command file: %s\n", commandFile.c_str());
      status = 2;
    }
  } else if (status == 0) {
    tagSC_Scanner *scanner = DSC_InitScanner(Disp_PrintLineError);
    std::string line;
    while (!WN_Exiting() && std::getline(input, line)) {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      ExecuteCmdString(scanner, line.c_str());
      // The idle turns between two typed lines poll a running target.
      for (int turn = 0; turn < kIdleTurns && !WN_Exiting() && RunTarget(context); ++turn) {
      }
    }
    SC_Close(scanner);
    if (!WN_Exiting())
      ExitTervala();
    status = WN_ErrorShown() ? 1 : 0;
  }

  // Shut down as the main frame does: its own component leaves, the control points and the symbol table
  // (which frees its loader) go, then the context frees the rest.
  context->Remove(base);
  delete controlPoints;
  delete symbols;
  delete context;
  SetTheContext(nullptr);
  delete base;
  return status;
}
