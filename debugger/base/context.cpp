#include "debugger/base/context.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "debugger/base/cmdlog.h"
#include "debugger/base/cpu.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/environment.h"
#include "debugger/base/objpool.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "platform/profile.h"
#include "platform/safefile.h"
#include "platform/system.h"

namespace {

Context *gContext = nullptr;
int gExiting = 0;
std::string gApplicationDir;
std::string gWorkingDir;
std::string gProjectFileName = "project.ini";
std::string gProjectFilePath = "project.ini";
std::string gAbsFileDir;
SessionHooks gHooks;

// Texts of the session's directories are kept to 1023 characters.
std::string Cut1023(const char *path) { return std::string(path).substr(0, 1023); }

void RebuildProjectPath() {
  gProjectFilePath = gWorkingDir.empty() ? gProjectFileName : gWorkingDir + "/" + gProjectFileName;
}

// The project file's path from the root, for the lines that name it.
std::string FullProjectPath() {
  return gProjectFilePath.empty() || gProjectFilePath[0] == '/'
             ? gProjectFilePath
             : PLAT_GetCurrentDir() + "/" + gProjectFilePath;
}

// "Name" or "Name:N" against a component: exact names match instance 0 or 1, "Name:N" instance N (and 0 or 1
// when N is below 2).
bool NameMatches(const char *text, Component *component) {
  const char *plain = component->PlainName();
  // Most names differ in their first letter (the target is looked up on every poll): characters that differ
  // in more than the case bit differ in any case.
  if (*plain && ((static_cast<unsigned char>(*plain) ^ static_cast<unsigned char>(*text)) & ~0x20u) != 0)
    return false;
  size_t length = std::strlen(plain);
  if (strncasecmp(text, plain, length) != 0)
    return false;
  const char *rest = text + length;
  int instance = component->InstanceNumber();
  if (*rest == '\0')
    return instance == 0 || instance == 1;
  if (*rest != ':')
    return false;
  ++rest;
  long n = 0;
  while (*rest >= '0' && *rest <= '9' && n < 100000)
    n = n * 10 + (*rest++ - '0');
  if (*rest != '\0')
    return false;
  return instance == n || (n < 2 && (instance == 0 || instance == 1));
}

// The components of a broadcast, taken before it starts. A component may leave the list, or free another
// (EXIT closes every component from within the broadcast of its line), so each is offered the line only
// while it is still listed.
class Snapshot {
public:
  explicit Snapshot(Component *head) {
    for (Component *c = head; c; c = c->next)
      members_.push_back(c);
  }
  template <typename Fn> void ForEachListed(Component *const &head, Fn fn) {
    for (Component *member : members_) {
      bool listed = false;
      for (Component *c = head; c && !listed; c = c->next)
        listed = c == member;
      if (listed && !fn(member))
        return;
    }
  }

private:
  std::vector<Component *> members_;
};

} // namespace

Context::Context(SymbolTable *symbols, CTRLPT_ControlPointList *controlPoints)
    : symbols_(symbols), controlPoints_(controlPoints) {}

Context::~Context() {
  while (components_) {
    Component *head = components_;
    FreeComponent(head);
    // A component that was not removed by its destructor (no session installed) leaves the list here.
    if (components_ == head)
      components_ = head->next;
  }
}

int Context::Include(Component *component) {
  if (!component)
    return 0;
  Component **link = &components_;
  int sameName = 0;
  Component *lone = nullptr;
  for (Component *c = components_; c; c = c->next) {
    if (c == component)
      return 0;
    if (std::strcmp(c->PlainName(), component->PlainName()) == 0) {
      ++sameName;
      lone = c;
    }
  }
  while (*link)
    link = &(*link)->next;
  *link = component;
  component->next = nullptr;
  component->SetContext(this);
  int instance = 0;
  if (sameName == 1) {
    lone->ChangeName(1);
    instance = 2;
  } else if (sameName > 1) {
    instance = sameName + 1;
  }
  component->ChangeName(instance);
  return 1;
}

int Context::Remove(Component *component) {
  if (!component)
    return 1;
  Component **link = &components_;
  while (*link && *link != component)
    link = &(*link)->next;
  if (!*link)
    return 1;
  *link = component->next;
  component->next = nullptr;
  int removed = component->InstanceNumber();
  std::vector<Component *> same;
  for (Component *c = components_; c; c = c->next)
    if (std::strcmp(c->PlainName(), component->PlainName()) == 0)
      same.push_back(c);
  if (same.size() == 1) {
    if (same[0]->InstanceNumber() != 0)
      same[0]->ChangeName(0);
  } else {
    for (Component *c : same)
      if (c->InstanceNumber() > removed)
        c->ChangeName(c->InstanceNumber() - 1);
  }
  return 1;
}

Component *Context::This(const char *name) {
  if (!name)
    return nullptr;
  for (Component *c = components_; c; c = c->next)
    if (NameMatches(name, c))
      return c;
  return nullptr;
}

int Context::GetComponentName(Component *component, char *buffer) {
  for (Component *c = components_; c; c = c->next)
    if (c == component) {
      std::snprintf(buffer, 64, "%s", c->Name());
      return 1;
    }
  return 0;
}

int Context::Broadcast(const char *line) {
  int remembered = -1;
  bool failed = false;
  Snapshot(components_).ForEachListed(components_, [&](Component *c) {
    ComponentInUse inUse(c);
    int answer = c->Execute(line);
    if (answer >= 0)
      remembered = answer;
    failed = answer == 0;
    return !failed;
  });
  int pool = -1;
  if (!failed)
    pool = OP_ExecuteCommand(line);
  if (remembered > 0)
    return remembered;
  if (pool > 0)
    return pool;
  if (failed || pool == 0 || remembered == 0)
    return 0;
  return -1;
}

void Context::EnumerateAll(int (*callback)(Component *)) {
  Snapshot(components_).ForEachListed(components_, [&](Component *c) { return callback(c) != 0; });
}

void Context::EnumerateClass(int (*callback)(Component *)) {
  for (Component *c = components_; c; c = c->next) {
    if (c->InstanceNumber() > 1)
      continue;
    if (!callback(c))
      return;
  }
}

void Context::Update(int event, Argument *arg) {
  Snapshot(components_).ForEachListed(components_, [&](Component *c) {
    ComponentInUse inUse(c);
    c->Update(event, arg);
    return true;
  });
  OP_Update(event, arg);
}

int Context::Execute(int request, Argument *arg) {
  Snapshot(components_).ForEachListed(components_, [&](Component *c) {
    ComponentInUse inUse(c);
    c->Execute(request, arg);
    return true;
  });
  OP_ExecuteRequest(request, arg);
  LogCmd(request, arg);
  return 1;
}

int Context::CL_DisplayString(const char *text) {
  Component *command = This("Command");
  if (!command)
    return 0;
  ComponentPrintFct print = command->GetComponentPrintFct();
  if (!print)
    return 0;
  print(text);
  return 1;
}

Context *GetTheContext() { return gContext; }
void SetTheContext(Context *context) { gContext = context; }

void UpdateComponents(int event, Argument *arg) {
  if (gContext)
    gContext->Update(event, arg);
}

int Execute(int request, Argument *arg) { return gContext ? gContext->Execute(request, arg) : 0; }

Target *GetTheTarget() {
  if (!gContext)
    return nullptr;
  // Component libraries keep their classes' type information to themselves, so the type answer decides.
  Component *component = gContext->This("Target");
  return component && component->Type() == COMP_TARGET ? static_cast<Target *>(component) : nullptr;
}

CPU *GetTheCpu() {
  Target *target = GetTheTarget();
  return target ? target->GetCpu() : nullptr;
}

SymbolTable *GetTheSymbolTable() { return gContext ? gContext->GetSymbolTable() : nullptr; }
CTRLPT_ControlPointList *GetTheControlPointList() { return gContext ? gContext->GetControlPointList() : nullptr; }

SessionHooks &WN_SessionHooks() { return gHooks; }

void WN_Pass(const char *busyText) { TC_PassRound(0, busyText); }

void CloseComponent(Component *component) {
  if (!component)
    return;
  // A cpu plug-in or simulator goes with its target: whether the target is in use decides.
  int type = component->Type();
  if (type == COMP_CPU || type == COMP_SIMULATOR) {
    component = gContext ? gContext->This("Target") : nullptr;
    if (!component || component->Type() != COMP_TARGET)
      return;
    type = COMP_TARGET;
  }
  if (component->busyCount || component->inUse) {
    component->closeRequested = 1;
    return;
  }
  switch (type) {
  case COMP_WINDOW:
    if (gHooks.destroyWindow)
      gHooks.destroyWindow(component);
    break;
  case COMP_IO:
    if (gContext)
      gContext->Remove(component);
    FreeComponent(component);
    break;
  case COMP_TARGET:
    if (gHooks.clearSymbols)
      gHooks.clearSymbols();
    if (gContext)
      gContext->Remove(component);
    FreeComponent(component);
    if (gHooks.resetTargetMenu)
      gHooks.resetTargetMenu();
    if (gHooks.deleteAllControlPoints)
      gHooks.deleteAllControlPoints();
    UpdateComponents(EV_TARGET_CHANGED, nullptr);
    break;
  default:
    break;
  }
}

ComponentInUse::ComponentInUse(Component *component) : component_(component) {
  if (component_)
    ++component_->inUse;
}

ComponentInUse::~ComponentInUse() {
  if (!component_ || --component_->inUse > 0)
    return;
  // A component busy of its own (the command window running a line) closes at the next idle turn.
  if (component_->closeRequested && !component_->busyCount) {
    component_->closeRequested = 0;
    CloseComponent(component_);
  }
}

void CloseComponent(const char *name) {
  if (gContext)
    CloseComponent(gContext->This(name));
}

void ExitTervala() {
  struct Entry {
    Component *component;
    int type;
  };
  std::vector<Entry> snapshot;
  if (gContext)
    for (Component *c = gContext->First(); c; c = c->next)
      snapshot.insert(snapshot.begin(), Entry{c, c->Type()});
  bool targetClosed = false;
  for (const Entry &entry : snapshot) {
    if (entry.type == COMP_TARGET || entry.type == COMP_CPU || entry.type == COMP_SIMULATOR) {
      if (targetClosed)
        continue;
      targetClosed = true;
    }
    CloseComponent(entry.component);
  }
  gExiting = 1;
}

int WN_Exiting() { return gExiting; }

const char *GetApplicationDir() {
  if (gApplicationDir.empty())
    gApplicationDir = PLAT_ProgramDir();
  return gApplicationDir.c_str();
}
void SetApplicationDir(const char *path) {
  if (path)
    gApplicationDir = Cut1023(path);
}
const char *GetWorkingDir() {
  if (gWorkingDir.empty())
    gWorkingDir = PLAT_GetCurrentDir();
  return gWorkingDir.c_str();
}
void SetWorkingDir(const char *path) {
  if (!path)
    return;
  gWorkingDir = Cut1023(path);
  PLAT_ChangeDir(gWorkingDir);
  RebuildProjectPath();
}
const char *GetAbsFileDir() { return gAbsFileDir.c_str(); }
void SetAbsFileDir(const char *path) { gAbsFileDir = path ? Cut1023(path) : std::string(); }
const char *GetINIFile() { return gProjectFileName.c_str(); }
void SetINIFileName(const char *name) {
  if (!name)
    return;
  gProjectFileName = Cut1023(name);
  RebuildProjectPath();
}
const char *GetLocalINIFile() { return gProjectFilePath.c_str(); }

namespace {
bool gMaySayPassedOver = false;

// The project file as it is now, read through one open and judged as it was read (PLAT_ReadSettingsFile): a
// file of another user's, or one that others may write, is passed over, and that is said once the session
// can speak.
PLAT_SettingsFile ReadProjectSettings() {
  PLAT_SettingsFile file = PLAT_ReadSettingsFile(gProjectFilePath, kPlatMaxProfileSize);
  if (file.state != PLAT_SettingsFile::kPassedOver)
    return file;
  static std::string said;
  if (std::string line = PE_SettingsNotTakenText(FullProjectPath(), file.reason);
      gMaySayPassedOver && line != said) {
    said = line;
    CL_Error("%s", line.c_str());
  }
  return file;
}
} // namespace

std::string WN_ProjectSettingsText() {
  PLAT_SettingsFile file = ReadProjectSettings();
  return file.state == PLAT_SettingsFile::kTaken ? std::move(file.text) : std::string();
}

void WN_SayPassedOverSettings() {
  if (!gMaySayPassedOver) {
    gMaySayPassedOver = true;
    if (std::string line = PE_DefaultEnvPassedOver(); !line.empty())
      CL_Error("%s", line.c_str());
  }
  ReadProjectSettings();
}

int WN_ReadProjectString(const char *section, const char *key, int size, char *buffer) {
  if (!buffer || size <= 0)
    return 0;
  std::string value = PRF_TextGetString(WN_ProjectSettingsText(), section, key, "");
  std::snprintf(buffer, size, "%s", value.c_str());
  return static_cast<int>(std::strlen(buffer));
}

int WN_WriteProjectString(const char *section, const char *key, int, const char *text) {
  // The project file of the working folder is written by the debugger itself, from the text that was judged
  // as it was read: through no link of another user's, and never over a file whose settings are not taken.
  // A section that holds no key yet starts after an empty line.
  PLAT_SettingsFile file = ReadProjectSettings();
  std::string reason, message;
  if (file.state == PLAT_SettingsFile::kPassedOver) {
    message = PE_SettingsNotSavedText(FullProjectPath(), file.reason);
    message.pop_back();
  } else if (file.state == PLAT_SettingsFile::kUnreadable) {
    // A file that is there but cannot be read is never replaced by the one key written.
    message = "Could not write the project file " + gProjectFilePath + ": " + file.reason;
  } else {
    std::string changed = file.text;
    if (text && PRF_TextGetKeys(changed, section).empty())
      changed += "\n";
    PRF_TextWriteString(changed, section, key, text);
    if (changed == file.text && file.state == PLAT_SettingsFile::kTaken)
      return 1;
    if (!PRF_WriteText(gProjectFilePath, changed, &reason, PLAT_NamedBy::kSettings))
      message = "Could not write the project file " + gProjectFilePath + ": " + reason;
  }
  // Told once until a write succeeds again: a session ends with many writes.
  static std::string told;
  if (message.empty()) {
    told.clear();
    return 1;
  }
  if (message != told) {
    told = message;
    WN_MessageBox(message.c_str(), "Project file error", MB_OK | MB_ICONEXCLAMATION);
  }
  return 0;
}

int WN_ReadProjectValue(const char *section, const char *key, int32_t *value, int32_t def) {
  char text[12];
  WN_ReadProjectString(section, key, sizeof text, text);
  char *end = nullptr;
  errno = 0;
  long parsed = std::strtol(text, &end, 0);
  if (!text[0] || end == text) {
    *value = def;
    return 0;
  }
  *value = static_cast<int32_t>(parsed);
  return 1;
}

int WN_WriteProjectValue(const char *section, const char *key, int32_t value, int hex) {
  char text[16];
  if (hex)
    std::snprintf(text, sizeof text, "0x%X", static_cast<uint32_t>(value));
  else
    std::snprintf(text, sizeof text, "%d", value);
  return WN_WriteProjectString(section, key, 0, text);
}

int ResolveName(const char *name, ExpVal &value) {
  if (!gHooks.resolveName)
    return 0;
  return gHooks.resolveName(name, value);
}
