#include "kernel.h"

#include <cstdlib>
#include <string>

#include "COMMON/topcom.h"
#include "conditional.h"
#include "directives.h"
#include "driver.h"
#include "expr.h"
#include "kpools.h"
#include "labels.h"
#include "lexer.h"
#include "listrec.h"
#include "macros.h"
#include "sections.h"
#include "source.h"
#include "target.h"

namespace {

enum : int32_t {
  OPT_F = 5001,
  OPT_F2 = 5004,
  OPT_FA2 = 5017,
  OPT_L = 5006,
  OPT_LC = 5007,
  OPT_LD = 5008,
  OPT_LE = 5009,
  OPT_LI = 5010,
  OPT_HEADER = 5019,
  OPT_FATALBOX = 5012,
  OPT_ENV = 940,
  OPT_CI = 5020,
  OPT_QUORBEL = 5021,
  OPT_STRUCT = 5022,
  OPT_OBJN = 5023,
  OPT_V = 933,
};

constexpr OptionDefinition kDefinitions[] = {
    {OPT_F, OPT_KIND_LETTERSET, 0, OPT_GROUP_OUTPUT, 4, 3, 0, OPT_FA2, ""},
    {OPT_F2, OPT_KIND_FLAG, 0, OPT_GROUP_OUTPUT, 4, 3, 0, 0, ""},
    {OPT_FA2, OPT_KIND_FLAG, 0, OPT_GROUP_OUTPUT, 4, 3, 0, 0, ""},
    {OPT_L, OPT_KIND_FLAG, 0, OPT_GROUP_OUTPUT, 4, 3, 0, 0, ""},
    {OPT_LC, OPT_KIND_FLAG, 0, OPT_GROUP_OUTPUT, 4, 3, 0, 0, ""},
    {OPT_LD, OPT_KIND_FLAG, 0, OPT_GROUP_OUTPUT, 4, 3, 0, 0, ""},
    {OPT_LE, OPT_KIND_FLAG, 0, OPT_GROUP_OUTPUT, 4, 3, 0, 0, ""},
    {OPT_LI, OPT_KIND_FLAG, 0, OPT_GROUP_OUTPUT, 4, 3, 0, 0, ""},
    {OPT_HEADER, OPT_KIND_FLAG, OPT_HIDDEN, OPT_GROUP_OUTPUT, 4, 3, 0, 0, ""},
    {OPT_FATALBOX, OPT_KIND_FLAG, OPT_HIDDEN, OPT_GROUP_MESSAGE, 4, 3, 0, 0, ""},
    {OPT_ENV, OPT_KIND_REPEAT, 6, OPT_GROUP_HOST, 4, 3, 0, 0, ""},
    {OPT_CI, OPT_KIND_FLAG, 0, OPT_GROUP_INPUT, 4, 3, 0, 0, ""},
    {OPT_QUORBEL, OPT_KIND_FLAG, 0, OPT_GROUP_VARIOUS, 4, 3, 0, 0, ""},
    {OPT_STRUCT, OPT_KIND_FLAG, 0, OPT_GROUP_INPUT, 4, 3, 0, 0, ""},
    {OPT_OBJN, OPT_KIND_TEXT, 0, OPT_GROUP_OUTPUT, 4, 3, 0, 0, ""},
    {-1, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

constexpr OptionText kTexts[] = {
    {OPT_F, "-F", "Object File Format", "", ""},
    {OPT_F2, "2", "ELF/DWARF 2.0 Object File Format", "", ""},
    {OPT_FA2, "A2", "ELF/DWARF 2.0 Absolute File", "", ""},
    {OPT_L, "-L", "Generate a listing file", "", ""},
    {OPT_LC, "-Lc", "Do not print macro call in list file", "", ""},
    {OPT_LD, "-Ld", "Do not print macro definition in list file", "", ""},
    {OPT_LE, "-Le", "Do not print macro expansion in list file", "", ""},
    {OPT_LI, "-Li", "Do not print included files in list file", "", ""},
    {OPT_HEADER, "-^W", "Insert PELRIX copyright instead of Norvane", "", ""},
    {OPT_FATALBOX, "-^f", "Disable fatal error box", "", ""},
    {OPT_ENV, "-Env", "Set environment variable (-Env<envVar>=<value>)", "Set environment variable", ""},
    {OPT_CI, "-CI", "Case insensitivity on label name (only possible when absolute file is generated)",
     "Case insensitivity on label name", ""},
    {OPT_QUORBEL, "-Quorbel", "Quorbel Compatibility", "", ""},
    {OPT_STRUCT, "-Struct", "Support for Structured Types", "", ""},
    {OPT_OBJN, "-ObjN", "Object file name specification (-ObjN[=<file>], default: %n.o)",
     "Object file name specification (enter [<file>])", ""},
    {-1, nullptr, nullptr, nullptr, nullptr},
};

struct KernelOptions {
  bool absoluteFile = true;
  bool headerChoice = false;
  bool caseInsensitive = false;
  bool compatibility = false;
  bool structuredTypes = false;
  bool fatalBox = true;
  std::string objectNameTemplate;
  bool active = false;
  int internalErrors = 0;
  bool fileAssembled = false;
  std::string identifierName;
  std::string displayName;
};
KernelOptions g;

const TargetLayer kNoTarget{};
const TargetLayer *g_target = &kNoTarget;

int KernelVersionHandler(int request, int32_t id, OptionValue &value, std::string &) {
  if (request != OPT_REQ_APPLY || id != OPT_V)
    return OPT_NOT_MINE;
  if (value.set) {
    OPT_SetValueText(value, "", 0);
    OPT_SetValueText(
        value,
        STR_Printf("Assembler Kernel, %s.%i, Date %s", RES_VersionText(), 0, Target().kernelDate).c_str(), 1);
  }
  return OPT_DONE;
}

int HeaderCaseCompatibilityHandler(int request, int32_t id, OptionValue &value, std::string &) {
  if (request != OPT_REQ_APPLY)
    return OPT_NOT_MINE;
  switch (id) {
  case OPT_HEADER:
    g.headerChoice = value.set != 0;
    return OPT_DONE;
  case OPT_CI:
    SetCaseInsensitiveLabels(value.set != 0);
    return OPT_DONE;
  case OPT_QUORBEL:
    g.compatibility = value.set != 0;
    return OPT_DONE;
  default:
    return OPT_NOT_MINE;
  }
}

int ListingHandler(int request, int32_t id, OptionValue &value, std::string &) {
  if (request != OPT_REQ_APPLY)
    return OPT_NOT_MINE;
  switch (id) {
  case OPT_V:
    if (value.set)
      OPT_SetValueText(value,
                       STR_Printf("Assembler Target, %s.%i, Date %s", RES_VersionText(),
                                  static_cast<int>(Target().buildNumber), Target().kernelDate)
                           .c_str(),
                       0);
    return OPT_DONE;
  case OPT_L:
    if (value.set)
      WantListingFile(true);
    else if (g.fileAssembled) {
      // Between two files of one command line the listing on/off state and options carry over.
      uint32_t saved = ListingOptions();
      WantListingFile(false);
      SetListingOption(true, saved);
    } else
      ResetListingOptions();
    return OPT_DONE;
  case OPT_LC:
  case OPT_LD:
  case OPT_LE:
  case OPT_LI:
    if (value.set) {
      WantListingFile(true);
      static constexpr uint32_t kBits[] = {LIST_MACRO_CALL, LIST_MACRO_DEFINITION, LIST_MACRO_EXPANSION,
                                           LIST_INCLUDED};
      SetListingOption(false, kBits[id - OPT_LC]);
    }
    return OPT_DONE;
  default:
    return OPT_NOT_MINE;
  }
}

int OutputFormatHandler(int request, int32_t id, OptionValue &value, std::string &) {
  if (request != OPT_REQ_APPLY)
    return OPT_NOT_MINE;
  switch (id) {
  case OPT_F:
    if (!value.set)
      g.absoluteFile = true;
    return OPT_DONE;
  case OPT_F2:
    if (value.set)
      g.absoluteFile = false;
    return OPT_DONE;
  case OPT_FA2:
    if (value.set)
      g.absoluteFile = true;
    return OPT_DONE;
  default:
    return OPT_NOT_MINE;
  }
}

void RegisterKernelOptionHandlers() {
  OPT_Register(OPT_V, KernelVersionHandler);
  OPT_Register(OPT_HEADER, HeaderCaseCompatibilityHandler);
  OPT_Register(OPT_CI, HeaderCaseCompatibilityHandler);
  OPT_Register(OPT_QUORBEL, HeaderCaseCompatibilityHandler);
  OPT_Register(OPT_V, ListingHandler);
  for (int32_t id = OPT_L; id <= OPT_LI; ++id)
    OPT_Register(id, ListingHandler);
  if (Target().registerOptionHandlers)
    Target().registerOptionHandlers();
  OPT_Register(OPT_F, OutputFormatHandler);
  OPT_RegisterSub(OPT_F, OPT_F2, OutputFormatHandler);
  OPT_RegisterSub(OPT_F, OPT_FA2, OutputFormatHandler);
  OPT_SetConflict(OPT_F2, OPT_CI);
}

void RegisterMessageTables() {
  MSG_RegisterTable(KernelMessageTable());
  if (Target().messages)
    MSG_RegisterTable(Target().messages);
}

void RegisterOptionTables() {
  OPT_RegisterTable(kTexts, kDefinitions);
  if (Target().optionDefinitions && Target().optionTexts)
    OPT_RegisterTable(Target().optionTexts, Target().optionDefinitions);
}

void KernelInit() {
  ClearErrorSeen();
  g.active = true;
}

void KernelExit() {
  if (ErrorSeen())
    ErrorBeep();
  g.active = false;
}

const char *TargetName() { return Target().targetName; }
int32_t TargetBuildNumber() { return Target().buildNumber; }
const char *EmptyText() { return ""; }

int KindOfInput(const char *) { return 0; }

} // namespace

void AsmBindTarget(const TargetLayer *target) { g_target = target ? target : &kNoTarget; }
const TargetLayer &Target() { return *g_target; }

void FillToolDescriptor(ToolDescriptor &d) {
  d.optionsVariable = "ASMOPTIONS";
  d.messagePrefix = "A";
  d.registerMessageTables = RegisterMessageTables;
  d.registerOptionTables = RegisterOptionTables;
  d.init = KernelInit;
  d.exit = KernelExit;
  d.registerOptionHandlers = RegisterKernelOptionHandlers;
  d.toolName = "Assembler";
  d.getTargetName = TargetName;
  d.getBuildNumber = TargetBuildNumber;
  d.getVersionSuffix = EmptyText;
  d.getProductText = EmptyText;
  d.processCommandLine = RunAssembler;
  d.buildNames = BuildToolNames;
  d.buildDate = Target().kernelDate;
}

void BuildToolNames(ShellBinding &binding) {
  g.identifierName = std::string("A") + Target().targetName + "_Assembler";
  g.displayName = std::string("A") + Target().targetName + " Assembler";
  if (g.identifierName.size() > 29)
    KernelInternalError("Top", 142);
  binding.identifierName = g.identifierName;
  binding.displayName = g.displayName;
  binding.internalError = KernelInternalError;
  // The assembler's warnings may be moved to another kind (-WmsgSd and the others, the Messages page and the
  // log's context menu); its errors stay errors.
  binding.messagesEnabled = 1;
}

int RunAssembler(const char *commandLine, int *count) {
  MarkFileAssembled(false);
  int result = ProcessFiles(KindOfInput, commandLine, AssembleOneFile, count);
  MarkFileAssembled(false);
  return result;
}

void StartBaseModules(int start) {
  if (start) {
    KMEM_Start();
    ConditionalsStart();
    SourceStart();
    LexerStart();
    ExprStart();
    LabelsStart();
    SectionsStart();
    DirectivesStart();
    MacrosStart();
    StartListing();
  } else {
    StopListing();
    MacrosStop();
    SectionsStop();
    LabelsStop();
    ExprStop();
    LexerStop();
    SourceStop();
    ConditionalsStop();
    KMEM_Stop();
  }
}

void StartKernelModules(int start) {
  if (Target().startModules)
    Target().startModules(start);
}

void TitleLines(bool headerChoice) {
  SetHeaderLine(headerChoice ? Target().headerLine1Alt : Target().headerLine1, 1);
  SetHeaderLine(headerChoice ? Target().headerLine2Alt : Target().headerLine2, 2);
}

void KernelInternalError(const char *sourceName, int32_t line) {
  if (g.internalErrors++ == 0 && g.active && g.fatalBox) {
    std::string text =
        STR_Printf("Internal Error #%ld in '%s' while compiling file '%s', procedure '%s', please "
                   "report to %s",
                   static_cast<long>(line), sourceName ? sourceName : "", "", "", RES_MakerName());
    UI_MessageBox("%s", text.c_str());
  }
  MSG_ExitOutput(0);
  if (ErrorSeen())
    ErrorBeep();
  g.active = false;
  std::exit(1);
}

bool AbsoluteFileWanted() { return g.absoluteFile; }
bool HeaderChoice() { return g.headerChoice; }
bool CaseInsensitiveLabels() { return g.caseInsensitive; }
bool CompatibilityMode() { return g.compatibility; }
bool StructuredTypes() { return g.structuredTypes; }
const char *ObjectNameTemplate() { return g.objectNameTemplate.c_str(); }
void SetAbsoluteFile(bool on) { g.absoluteFile = on; }
void SetCompatibilityMode(bool on) { g.compatibility = on; }
void SetCaseInsensitiveLabels(bool on) {
  g.caseInsensitive = on;
  SetLabelCaseInsensitive(on);
}
const OptionDefinition *KernelOptionDefinitions() { return kDefinitions; }
const OptionText *KernelOptionTexts() { return kTexts; }
void MarkFileAssembled(bool done) { g.fileAssembled = done; }
