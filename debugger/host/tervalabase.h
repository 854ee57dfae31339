// "TervalaBase": the main program's own component, first in the session's list. It carries the main
// program's commands (windows, target, loading, fonts and colours, layouts, exit, reset) and passes every
// other line to the base command table and then to the control-flow table.
#pragma once

#include <string>

#include "debugger/base/component.h"
#include "debugger/base/dispatch.h"
#include "debugger/host/hostlogic.h"
#include "platform/safefile.h"

// What the commands need of the main window; the main frame answers, tests give a double.
class HostServices {
public:
  virtual ~HostServices() = default;
  // The area that holds the component windows.
  virtual void ClientSize(int &width, int &height) = 0;
  // Opens a window component by name from the program's folder with that rectangle (null: the default
  // position) and show mode (0 normal, 1 minimised, 2 maximised); a component of type 5 joins without a
  // window. Null when it could not be loaded.
  virtual Component *OpenWindowComponent(const char *name, const HostRect *rect, int showMode) = 0;
  virtual void ActivateWindow(Component *component) = 0;
  // Runs the Autosize menu command so that the option ends in that state (it records the command).
  virtual void SetAutosize(bool on) = 0;
  virtual bool Autosize() = 0;
  // Replaces the session font; the point size and text colour go into the Context.
  virtual void SetSessionFont(const SessionFont &font, COLORREF textColour) = 0;
  virtual const SessionFont &Font() = 0;
  const std::string &FontFace() { return Font().face; }
  // Writes a layout to the file; `full` adds the colour, font and autosize lines (Layout > Store). The
  // file goes to the front of the recent layouts. false when the file cannot be made. `by`: the user named
  // the file, or the debugger did (a project's layout, see PLAT_NamedBy).
  virtual bool WriteLayout(const char *path, bool full, PLAT_NamedBy by = PLAT_NamedBy::kUser) = 0;
};

// The product's name and version word.
constexpr const char *kProductName = "Zantro";
constexpr uint32_t kProductVersion = 0x200001A;

class TervalaBase : public Component {
public:
  explicit TervalaBase(HostServices *host);
  int Execute(const char *command) override;
  using Component::Execute;

  HostServices *Host() const { return host_; }
  static const Disp_CmdTableH *CommandTable();

  // The directory the load dialogs last used (the working directory at first).
  std::string loadDirectory;
  // The file type the load dialog showed last ("All Files" once chosen stays chosen).
  std::string loadFilter;

private:
  HostServices *host_;
};

// Closes every window component (CLOSE *); targets, cpu plug-ins and I/O components stay.
void CloseAllWindows();
// The running-target warning before a load: true to go on (the target was stopped when it ran).
bool ConfirmLoadWhileRunning();
// The load dialog's filter and the load of a file with a kind (3 code and symbols, 1 code, 2 symbols).
extern const char *const kLoadFilter;
