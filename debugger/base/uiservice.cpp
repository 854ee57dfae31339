/*
 * Decides whether the session may open windows, and routes message boxes and file dialogs either
 * to installed function pointers or to answers that need no window. The hooks, the headless
 * setting, the error flag and the paint depth are plain file-level variables shared by all
 * callers, with no locking. Until hooks are installed, the windowless answers are given even where
 * a display exists.
 */
#include "debugger/base/uiservice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

WN_UiHooks gHooks;
// Negative leaves the decision to the environment, which is then read again at each call.
int gHeadless = -1;
int gErrorShown = 0;
int gPaintDepth = 0;

bool EnvironmentIsHeadless() {
  const char *platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && std::strcmp(platform, "offscreen") == 0)
    return true;
  const char *display = std::getenv("DISPLAY");
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  return !(display && *display) && !(wayland && *wayland);
}

} // namespace

int WN_Headless() {
  if (gHeadless < 0)
    return EnvironmentIsHeadless() ? 1 : 0;
  return gHeadless;
}

void WN_SetHeadless(int headless) { gHeadless = headless < 0 ? -1 : headless != 0; }

void WN_InstallUiHooks(const WN_UiHooks &hooks) { gHooks = hooks; }

int WN_DefaultButton(unsigned flags) {
  static const int kButtons[][3] = {
      {IDOK, IDOK, IDOK},            // MB_OK
      {IDOK, IDCANCEL, IDCANCEL},    // MB_OKCANCEL
      {IDABORT, IDRETRY, IDIGNORE},  // MB_ABORTRETRYIGNORE
      {IDYES, IDNO, IDCANCEL},       // MB_YESNOCANCEL
      {IDYES, IDNO, IDNO},           // MB_YESNO
      {IDRETRY, IDCANCEL, IDCANCEL}, // MB_RETRYCANCEL
  };
  unsigned type = flags & MB_TYPEMASK;
  // Larger type values have no row in the table, so they take the MB_OK row.
  if (type > MB_RETRYCANCEL)
    type = MB_OK;
  // MB_YESNOCANCEL with MB_DEFBUTTON2 is 0x103: row 3, column 1, so the answer is IDNO.
  unsigned which = (flags & MB_DEFMASK) == MB_DEFBUTTON3 ? 2 : (flags & MB_DEFMASK) == MB_DEFBUTTON2 ? 1 : 0;
  return kButtons[type][which];
}

int WN_MessageBox(const char *text, const char *title, unsigned flags) {
  // Noted before the box is shown, so the flag is set with or without a window.
  if ((flags & MB_ICONMASK) == MB_ICONERROR)
    WN_NoteErrorShown();
  if (!WN_Headless() && gHooks.messageBox)
    return gHooks.messageBox(text ? text : "", title ? title : "", flags);
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
  std::fflush(stderr);
  return WN_DefaultButton(flags);
}

std::string WN_NoFileDialogText(const char *command, const char *form) {
  if (!WN_Headless() && gHooks.fileDialog)
    return std::string();
  return std::string("Error: ") + command +
         " names no file, and this session has no window to choose one in: " + form;
}

bool WN_FileDialog(const WN_FileDialogRequest &request, std::string &path) {
  if (!WN_Headless() && gHooks.fileDialog)
    return gHooks.fileDialog(request, path);
  return false;
}

int WN_ErrorShown() { return gErrorShown; }
void WN_NoteErrorShown() { gErrorShown = 1; }
void WN_ClearErrorShown() { gErrorShown = 0; }

void WN_BeginPaint() { ++gPaintDepth; }
void WN_EndPaint() {
  // An unmatched end leaves the depth at zero.
  if (gPaintDepth > 0)
    --gPaintDepth;
}
int WN_Painting() { return gPaintDepth > 0; }
