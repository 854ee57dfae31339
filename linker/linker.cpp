/*
 * Connects the linker to the common tool code through a descriptor filled with callbacks. Starting
 * and stopping go through the modules in the same order, and a command line is handed to
 * ProcessFiles together with LinkParameterFile, which does one link. No state is kept here; it
 * lives in the modules called.
 */
#include "linker.h"

#include "messages.h"
#include "options.h"
#include "outlist.h"
#include "phases.h"
#include "prm.h"
#include "processor.h"
#include "sections.h"
#include "startup.h"

namespace {

const char *EmptyText() { return ""; }

int32_t BuildNumber() { return 0; }

void BuildNames(ShellBinding &binding) {
  binding.messagesEnabled = 1;
  binding.buildNumber = 0;
  binding.versionSuffix.clear();
}

// The parameter file is an input text file searched along GENPATH, then PXPATH.
int KindOf(const char *extension) { return FILE_KIND_PARAMETER; }

// The three message counts land in locals and are dropped; a caller that needs them uses
// LinkerProcessCommandLine.
int ProcessCommandLine(const char *commandLine, int *count) {
  int32_t errors = 0, warnings = 0, informations = 0;
  return LinkerProcessCommandLine(commandLine, count, &errors, &warnings, &informations);
}

} // namespace

int32_t LinkerInit() {
  PRM_Init();
  LINK_Init();
  SECT_Init();
  STARTUP_Init();
  ClearProcessor();
  DWARF_ResetReader();
  LINK_ResetPhases();
  LINK_OutputListInit();
  return 1;
}

int32_t LinkerExit() {
  PRM_Exit();
  LINK_Exit();
  SECT_Exit();
  STARTUP_Exit();
  ReleaseBackEnd();
  DWARF_FreeReader();
  // The phases and the output list are put back by the same calls that LinkerInit makes.
  LINK_ResetPhases();
  LINK_OutputListInit();
  return 1;
}

void LinkerRegisterOptionHandlers() {
  OPT_Register(LOPT_BATCH, LINK_DriverOptionHandler);
  // Set when the handlers are registered, not in LinkerInit, as is the S-record switch below.
  LINK_SetObjectFormat(FORMAT_ELF);
  OPT_Register(LOPT_OUTPUT, PRM_OptionHandler);
  OPT_Register(LOPT_MAP, PRM_OptionHandler);
  OPT_Register(LOPT_ENTRY, PRM_OptionHandler);
  LINK_RegisterOptions();
  // Every absolute file gets its S-record twin.
  LINK_SetSRecordOutput(true);
}

int LinkerProcessCommandLine(const char *commandLine, int *count, int32_t *errors, int32_t *warnings,
                             int32_t *informations) {
  // KindOf ignores the extension, so x.txt is taken as a parameter file just like x.prm.
  return ProcessFiles(KindOf, commandLine, LinkParameterFile, count, errors, warnings, informations);
}

void LinkerFillDescriptor(ToolDescriptor &d) {
  d.optionsVariable = "LINKOPTIONS";
  d.messagePrefix = "L";
  d.registerMessageTables = LINK_RegisterMessages;
  d.registerOptionTables = LINK_RegisterOptionTables;
  // The lambdas drop the result, which is 1 on every path.
  d.init = [] { LinkerInit(); };
  d.exit = [] { LinkerExit(); };
  d.registerOptionHandlers = LinkerRegisterOptionHandlers;
  d.toolName = "Linker";
  d.getTargetName = EmptyText;
  d.getVersionSuffix = EmptyText;
  d.getBuildNumber = BuildNumber;
  d.processCommandLine = ProcessCommandLine;
  d.buildNames = BuildNames;
  d.variant = CommonVariant::Linker;
  d.buildDate = "Nov 30 1998";
  d.processCommandLineCounted = LinkerProcessCommandLine;
}
