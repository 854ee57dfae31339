// The session: one Context holds the ordered list of loaded components, the symbol table, the control
// points and the shared font and colours; components reach it and one another through the session
// functions below (events with Update, requests with Execute, command lines with Broadcast).
#pragma once

#include <cstdint>
#include <string>

#include "debugger/base/component.h"
#include "debugger/base/argreaders.h"

class SymbolTable;
class CTRLPT_ControlPointList;
class Target;
class CPU;

// The record passed with events and requests: two 32-bit words, and for the requests that pass a text
// (a module name, an expression) or an object (a view, its owner) the pointer fields, which a 32-bit word
// cannot carry.
struct Argument {
  int32_t first = 0;
  int32_t second = 0;
  const char *text = nullptr; // REQ_SMOD: the module name; REQ_ADD_EXPRESSION: the expression
  void *object = nullptr;     // REQ_OWNER: the view
  void *answer = nullptr;     // REQ_OWNER: the owner writes itself here
};

// Events (Update), one numbering for all components and the object pool.
enum {
  EV_RENAMED = 1,
  EV_SYMBOLS_LOADED = 2,
  EV_CONTROLPOINTS_CHANGED = 3,
  EV_TARGET_CHANGED = 4,
  EV_TARGET_STOPPED = 5,
  EV_FONT_CHANGED = 6,
  EV_BKCOLOR_CHANGED = 7,
  EV_MEMORY_CHANGED = 8,
  EV_REGISTERS_CHANGED = 9,
  EV_APPLICATION_LOADED = 11,
  EV_CONNECT = 12,
  EV_TRACE_FRAME = 13,
  EV_VALUES_CHANGED = 14,
  EV_SYMBOLS_RELEASE = 15,
  EV_TARGET_RESET = 16,
  EV_TICK = 100,
  EV_SLOW_TICK = 101,
};

// Synchronisation requests (Execute), one numbering for all components.
enum {
  REQ_SMOD = 1,
  REQ_SPROC = 2,
  REQ_SPC = 3,
  REQ_SRANGE = 4,
  REQ_SMEM = 5,
  REQ_OWNER = 6,
  REQ_ADD_EXPRESSION = 7,
  REQ_WRITE = 8,
  REQ_SAVE_LAYOUT = 9,
  REQ_SHOW_CODE = 10,
  REQ_SAVE_PROJECT = 13,
  REQ_TARGET_RESET = 14,
};

using COLORREF = uint32_t;

class Context {
public:
  Context(SymbolTable *symbols, CTRLPT_ControlPointList *controlPoints);
  // Frees the components from the head; the context must still be the session context meanwhile.
  virtual ~Context();

  int Include(Component *component);
  int Remove(Component *component);
  Component *This(const char *name);
  int GetComponentName(Component *component, char *buffer);
  int Broadcast(const char *line);
  void EnumerateAll(int (*callback)(Component *));
  void EnumerateClass(int (*callback)(Component *));
  void Update(int event, Argument *arg);
  int Execute(int request, Argument *arg);
  int CL_DisplayString(const char *text);

  SymbolTable *GetSymbolTable() const { return symbols_; }
  CTRLPT_ControlPointList *GetControlPointList() const { return controlPoints_; }
  Component *First() const { return components_; }

  void *font = nullptr; // the platform font of all windows, owned by the main program
  int pointSize = 0;
  COLORREF textColour = 0;
  COLORREF backgroundColour = 0xFFFFFF;
  COLORREF fourthColour = 255;

  Context(const Context &) = delete;
  Context &operator=(const Context &) = delete;

private:
  Component *components_ = nullptr;
  SymbolTable *symbols_;
  CTRLPT_ControlPointList *controlPoints_;
};

// Session functions.
Context *GetTheContext();
void SetTheContext(Context *context);
void UpdateComponents(int event, Argument *arg);
int Execute(int request, Argument *arg);
Target *GetTheTarget();
CPU *GetTheCpu();
SymbolTable *GetTheSymbolTable();
CTRLPT_ControlPointList *GetTheControlPointList();
void CloseComponent(Component *component);
void CloseComponent(const char *name);

// Holds a component in use while the session calls into it. A close asked for meanwhile (EXIT or CLOSE in a
// command file that the call plays, such as a target's reset.cmd while it connects) only marks the component;
// it closes when the last holder lets go, after the call has returned.
class ComponentInUse {
public:
  explicit ComponentInUse(Component *component);
  ~ComponentInUse();
  ComponentInUse(const ComponentInUse &) = delete;
  ComponentInUse &operator=(const ComponentInUse &) = delete;

private:
  Component *component_;
};

void ExitTervala();
int WN_Exiting();

const char *GetApplicationDir();
void SetApplicationDir(const char *path);
const char *GetWorkingDir();
void SetWorkingDir(const char *path);
const char *GetAbsFileDir();
void SetAbsFileDir(const char *path);
const char *GetINIFile();
void SetINIFileName(const char *name);
const char *GetLocalINIFile();
// The text of the project file (GetLocalINIFile) when its settings may be taken, else "" (as a missing file
// reads), read through one open and judged as it was read. The debugger finds it by itself in a working
// folder that others may share: a file of another user's, or one that others may write, would steer the
// session (its COMDEV, its command files), so it is passed over, and the session says so once it can speak
// (WN_SayPassedOverSettings). Nor is such a file written: the writes say once where the settings were not
// saved.
std::string WN_ProjectSettingsText();
// Says once for each which settings file of the working folder (Default.Env, the project file) was passed
// over and why; from here on a project file passed over is said as it is met.
void WN_SayPassedOverSettings();

int WN_ReadProjectString(const char *section, const char *key, int size, char *buffer);
int WN_WriteProjectString(const char *section, const char *key, int size, const char *text);
int WN_ReadProjectValue(const char *section, const char *key, int32_t *value, int32_t def);
int WN_WriteProjectValue(const char *section, const char *key, int32_t value, int hex);

// The name resolver of breakpoint and watchpoint conditions: a program variable at the current program
// counter (a local of its procedure, else a global of its module), read in call level 0.
int ResolveName(const char *name, ExpVal &value);

// Hooks for what the session's owners fill in as they land (the symbol table, the control points and the
// target menu); each defaults to doing nothing.
struct SessionHooks {
  void (*clearSymbols)() = nullptr;
  void (*deleteAllControlPoints)() = nullptr;
  void (*resetTargetMenu)() = nullptr;
  void (*destroyWindow)(Component *window) = nullptr; // closes a window component's frame
  int (*resolveName)(const char *name, ExpVal &value) = nullptr;
  // Whether a procedure of the symbol table holds the address (call frames end where none does).
  int (*procedureAt)(SymbolTable *symbols, uint32_t pc) = nullptr;
};
// Lets the session breathe between rounds of a long command (polls the target, serves the windows).
void WN_Pass(const char *busyText);
SessionHooks &WN_SessionHooks();
