// The platform's message boxes and file dialogs as the debugger uses them, and the headless mode.
//
// Headless means Qt's offscreen platform: chosen when neither DISPLAY nor WAYLAND_DISPLAY is set, or asked
// for with QT_QPA_PLATFORM=offscreen. Then every text the display chain passes on is also written to
// standard output, a message box writes "<title>: <text>" to standard error and takes its default button,
// and a file dialog answers cancel. The main program installs the window forms of the boxes and dialogs.
#pragma once

#include <string>

// Message box flags and answers, as the design names them.
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_TYPEMASK = 0xF,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_ICONMASK = 0xF0,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
  MB_DEFMASK = 0xF00,
};
enum { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct WN_FileDialogRequest {
  bool open = true;       // an open dialog, else a save dialog
  std::string title;      // dialog title
  std::string filter;     // "Text Files|*.txt|All Files|*.*||"
  std::string defaultExt; // without the dot
  std::string directory;  // the folder it starts in
  std::string fileName;   // the proposed name
};

// Shows a message box and answers the button chosen (headless: the default button).
int WN_MessageBox(const char *text, const char *title, unsigned flags);
// The button a box of these flags takes by default.
int WN_DefaultButton(unsigned flags);
// Shows a file dialog; true and the chosen path when the user chose a file (headless: never).
bool WN_FileDialog(const WN_FileDialogRequest &request, std::string &path);
// What a command given without its file says where no file dialog can open (a session without windows):
// "Error: LOAD names no file, and this session has no window to choose one in: LOAD <file>", with the form
// given; empty where a dialog opens.
std::string WN_NoFileDialogText(const char *command, const char *form);

// The window forms, installed by the main program when it has a display.
struct WN_UiHooks {
  int (*messageBox)(const char *text, const char *title, unsigned flags) = nullptr;
  bool (*fileDialog)(const WN_FileDialogRequest &request, std::string &path) = nullptr;
};
void WN_InstallUiHooks(const WN_UiHooks &hooks);

int WN_Headless();
// Tests and the main program may decide it; -1 returns to the decision by the environment.
void WN_SetHeadless(int headless);

// Whether an error was shown to the user in this session: an error text, an error box or a command-file
// error box. A headless run exits with 1 then.
int WN_ErrorShown();
void WN_NoteErrorShown();
void WN_ClearErrorShown();

// Painting. The common view base brackets every paint of a view. While a view paints, nothing may paint
// another widget at once, pump events, ask the user or change what the views show: a paint that meets a
// fault of the target's link fails its reads, and the target reports the fault at its first call after the
// paint.
void WN_BeginPaint();
void WN_EndPaint();
int WN_Painting();
