// Components: every piece of the debugger that is not the base library itself (the main program's own
// command carrier, windows, targets, I/O components, cpu plug-ins, object-file loaders). All but the
// main program's own live in shared libraries that the base library loads by kind and name.
#pragma once

#include <cstdint>
#include <string>

class Context;
struct Argument;

// Component types; the library kind (file extension) gives the stored type.
enum {
  COMP_UNKNOWN = 0,
  COMP_WINDOW = 1,    // "wnd"
  COMP_TARGET = 2,    // "tgt"
  COMP_IO = 3,        // "io"
  COMP_LOADER = 4,    // "ofl"
  COMP_NOWINDOW = 5,  // no library kind: joins the session without a window
  COMP_CPU = 6,       // "cpu"
  COMP_SIMULATOR = 7, // "sim"
};

// The interface version every component library answers: (major << 16) | minor.
constexpr int32_t COMP_INTERFACE_VERSION = 0x50000;

// Text output function of a component (the command window's shows command output).
using ComponentPrintFct = void (*)(const char *text);

class Component {
public:
  explicit Component(const char *name);
  // Removes the component from the session's context.
  virtual ~Component();

  virtual const char *Name();
  virtual int Type();
  // A synchronisation request; 1 when ignored.
  virtual int Execute(int request, Argument *arg);
  // A command line: positive when handled, 0 when recognised and failed, negative when not ours.
  virtual int Execute(const char *command);
  virtual void Update(int event, Argument *arg);
  virtual ComponentPrintFct GetComponentPrintFct();
  virtual void SetMode();

  Context *GetContext() const { return context_; }
  void SetContext(Context *context) { context_ = context; }
  void DetermineType(const char *kind);

  const char *PlainName() const { return name_.c_str(); }
  const char *GivenName() const { return givenName_.c_str(); }
  int InstanceNumber() const { return instance_; }
  void *Module() const { return module_; }
  void SetModule(void *module) { module_ = module; }
  int StoredType() const { return type_; }

  int busyCount = 0;
  int closeRequested = 0;
  int inUse = 0; // calls of the session into the component that have not returned (ComponentInUse)
  Component *next = nullptr; // the next component in the context's list

  // Components are never copied member by member: a copy would share the list link and the library.
  Component(const Component &) = delete;
  Component &operator=(const Component &) = delete;

private:
  friend class Context;
  // Sets the instance number, rebuilds the display name and tells the component EV_RENAMED.
  void ChangeName(int instance);

  std::string name_;
  std::string displayName_;
  int instance_ = 0;
  void *module_ = nullptr;
  int type_ = 0;
  Context *context_ = nullptr;
  std::string givenName_;
};

// The file name of a component library: the name without its own extension, the file-name part in
// lower case, '.' and the kind ("so" for a null or empty kind).
std::string ComponentFileName(const char *kind, const char *name);

// Loads the library of that kind and name from the application folder and answers a new component, or
// null after showing why in a "Component Loading Error" box (no box when GetComponent answers null).
Component *LoadComponent(const char *kind, const char *name);
// The same without the box: a library that cannot be loaded is skipped silently.
Component *LoadComponentQuietly(const char *kind, const char *name);
// Deletes the component; the library stays loaded.
void FreeComponent(Component *component);

// Exported by every component library.
using GetCompVersionsFct = int32_t (*)(int32_t *ownVersion);
using GetComponentFct = Component *(*)();

// Component libraries export only these two entry points.
#define COMPONENT_EXPORT extern "C" __attribute__((visibility("default")))
