// Start-up of the main window, projects and layouts.
#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>

#include <cstdio>
#include <unistd.h>

#include "debugger/base/cmdfile.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/context.h"
#include "debugger/base/environment.h"
#include "debugger/base/files.h"
#include "debugger/base/statusbar.h"
#include "debugger/base/sysdep.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "debugger/host/childframe.h"
#include "debugger/host/mainframe.h"
#include "platform/profile.h"
#include "platform/safefile.h"
#include "platform/system.h"

namespace {

constexpr const char *kDefaults = "DEFAULTS";
constexpr const char *kRecentSection = "Recent Layout File List";

std::string ReadProject(const char *key, int size = 1024) {
  std::vector<char> buffer(static_cast<size_t>(size) + 1, 0);
  WN_ReadProjectString(kDefaults, key, size + 1, buffer.data());
  return buffer.data();
}

void WriteProject(const char *key, const std::string &value) {
  WN_WriteProjectString(kDefaults, key, static_cast<int>(value.size()), value.c_str());
}

// Checked without blocking: a FIFO or a device named in the project is not a file to play.
bool FileReadable(const std::string &path, std::string *reason = nullptr) {
  return PLAT_CheckReadable(path, reason);
}

std::string Directory(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool WriteText(int handle, const std::string &text) {
  return FE_PutBytes(text.data(), static_cast<int32_t>(text.size()), handle) ==
         static_cast<int32_t>(text.size());
}

std::string CurrentTargetName() {
  char buffer[1024] = "";
  return GetCurrentTargetName(buffer, sizeof buffer) ? buffer : "";
}

bool AutotestOn() {
  std::string value;
  return PE_GetString("AUTOTEST", value) && PLAT_EqualNoCase(value, "ON");
}

} // namespace

bool CMainFrame::Start() {
  InsertComponentMenu(menu_);
  menu_.Check(ID_COMPONENT_MENU, options_.componentMenu);
  SetAbsFileDir("");
  setWindowTitle(QStringLiteral("Zantro"));
  SetINIFileName("project.ini");
  SetWorkingDir(GetWorkingDir()[0] ? GetWorkingDir() : PLAT_GetCurrentDir().c_str());
  // A project file that is there but no plain file (a FIFO, a device) is read as empty and never replaced.
  if (std::string reason; access(GetLocalINIFile(), F_OK) == 0 &&
                          !PLAT_CheckReadable(GetLocalINIFile(), &reason, kPlatMaxProfileSize))
    WN_MessageBox(
        ("Could not read the project file " + std::string(GetLocalINIFile()) + ": " + reason).c_str(),
        "Project file error", MB_OK | MB_ICONEXCLAMATION);
  if (options_.commandLine.autoClose)
    autoClose_.Arm(options_.clock ? options_.clock() : SD_GetTime());
  // The recent layouts are read before the project loads and the command file plays, so that the
  // layouts they load or store stay listed.
  for (int i = 0; i < 4; ++i) {
    char buffer[1025] = "";
    std::string key = "File" + std::to_string(i + 1);
    WN_ReadProjectString(kRecentSection, key.c_str(), sizeof buffer, buffer);
    recent_.Set(i, buffer);
  }
  LoadProject(false);
  WN_SayPassedOverSettings();
  SetApplicationDir(GetApplicationDir());

  const HostCommandLine &line = options_.commandLine;
  if (!line.application.empty()) {
    // The application file of the command line is loaded into the project's target; where there is none,
    // or the load fails without a word of its own, the file is named so that its absence is not missed.
    std::string failed;
    bool shownBefore = WN_ErrorShown() != 0;
    if (!GetTheTarget())
      failed = "the project names no target (SET kobrin or SET tellmon in the command file connects one; "
               "LOAD then loads the file)";
    else if (LoadTarget(context_, line.application.c_str(), 3)) {
      if (!line.noStart)
        StartTarget(context_, 1, 0);
    } else if (!WN_Exiting() && (shownBefore || !WN_ErrorShown()))
      failed = "Loading failed";
    if (!failed.empty())
      WN_MessageBox(("The application file " + line.application + " is not loaded: " + failed).c_str(),
                    "Error", MB_OK | MB_ICONERROR);
  }
  bool replayed = true;
  if (!line.commandFile.empty())
    replayed = StartReplay(line.commandFile.c_str()) != 0;

  RebuildLayoutMenu();
  return replayed;
}

void CMainFrame::LoadProject(bool closeFirst) {
  if (closeFirst) {
    CloseAllWindows();
    CloseComponent("target");
    setWindowTitle(QStringLiteral("Zantro"));
    SetAbsFileDir("");
  }

  uint32_t showCommand = 1;
  if (AutotestOn()) {
    showCommand = 7;
  } else {
    Placement placement;
    std::string text = ReadProject("MainFrame");
    if (!text.empty() && ParsePlacement(text, placement)) {
      QRect wanted(placement.normal.left, placement.normal.top, placement.normal.Width(),
                   placement.normal.Height());
      bool onScreen = false;
      for (QScreen *screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableVirtualGeometry().intersects(wanted);
      if (wanted.width() <= 0 || wanted.height() <= 0 || !onScreen)
        WN_MessageBox("Failed to set window sizes", "Zantro", MB_OK);
      else
        setGeometry(wanted);
      showCommand = placement.showCommand;
    }
  }
  if (showCommand == 3)
    showMaximized();
  else if (showCommand == 6 || showCommand == 7)
    showMinimized();
  else
    showNormal();
  QApplication::processEvents();

  // The project's environment.
  std::string environment, settings = WN_ProjectSettingsText();
  for (const std::string &key : PRF_TextGetKeys(settings, "Environment Variables"))
    environment += key + "=" + PRF_TextGetString(settings, "Environment Variables", key.c_str(), "") + "\r";
  if (!environment.empty())
    PE_ChangeEnvironment("Project Environment", environment.c_str());

  // The toolbar.
  toolbar_->clear();
  toolbarButtons_ = ParseToolbar(ReadProject("TOOLBAR", 511));
  for (uint32_t id : toolbarButtons_) {
    if (!id)
      toolbar_->addSeparator();
    else if (toolbarActions_.count(id))
      toolbar_->addAction(toolbarActions_[id]);
  }

  // The windows: a command-file project, a layout, numbered window entries or the default layout. The
  // project's command file and layout play by themselves: their commands run only from files of the user's.
  std::string project = ReadProject("Project");
  std::string layout = ReadProject("Layout");
  bool done = false;
  std::string reason;
  if (!project.empty()) {
    if (FileReadable(project, &reason))
      done = StartOwnReplay(project.c_str()) != 0;
    else if (access(project.c_str(), F_OK) == 0)
      WN_MessageBox(("Can not find " + project + " project file.\n" + reason).c_str(),
                    "Project loading error", MB_OK | MB_ICONINFORMATION);
  }
  if (!done && !layout.empty()) {
    if (LoadLayoutFile(layout, true)) {
      recent_.Add(layout);
      RebuildLayoutMenu();
      done = true;
    } else {
      // A layout that failed part-way keeps the windows it opened (they are told in its message); only a
      // layout that opened none falls back to the default.
      done = !FramesBottomToTop().empty();
    }
  }
  if (!done) {
    int width = 0, height = 0;
    ClientSize(width, height);
    for (int n = 0; n <= 99 && context_; ++n) {
      std::string key = "Window" + std::to_string(n);
      WindowEntry entry;
      if (!ParseWindowEntry(ReadProject(key.c_str()), entry))
        continue;
      HostRect rect;
      bool placed = OpenRectangle(entry.left, entry.top, entry.width, entry.height, width, height, rect);
      OpenWindowComponent(entry.name.c_str(), placed ? &rect : nullptr, 0);
      done = true;
    }
  }
  if (!done) {
    // A session without a display shows no windows: the box would but open its transcript with news of them.
    if (!WN_Headless())
      WN_MessageBox("No window layout definition found.\nLoading the default Window Components",
                    "Default Layout", MB_OK | MB_ICONEXCLAMATION);
    int width = 0, height = 0;
    ClientSize(width, height);
    for (const DefaultWindow &window : DefaultLayout()) {
      HostRect rect;
      OpenRectangle(window.left, window.top, window.width, window.height, width, height, rect);
      OpenWindowComponent(window.name, &rect, 0);
    }
  }

  std::string target = ReadProject("Target");
  if (!target.empty())
    SetTarget(context_, target.c_str(), 0);
  if (showCommand == 2)
    showMinimized();

  int32_t value = 1;
  WN_ReadProjectValue(kDefaults, "ShowToolbar", &value, 1);
  toolbar_->setVisible(value == 1);
  menu_.Check(ID_VIEW_TOOLBAR, value == 1);
  WN_ReadProjectValue(kDefaults, "Statusbar", &value, 1);
  statusBar()->setVisible(value == 1);
  menu_.Check(ID_VIEW_STATUS_BAR, value == 1);
  WN_ReadProjectValue(kDefaults, "Hidetitle", &value, 0);
  showTitle = value != 1;
  WN_ReadProjectValue(kDefaults, "Hideheadline", &value, 0);
  showHeadline = value != 1;
  WN_ReadProjectValue(kDefaults, "Smallborder", &value, 0);
  smallBorder = value == 1;
  ApplyViewOptions();
}

bool CMainFrame::OpenDocumentFile(const std::string &path) {
  if (!FileReadable(path)) {
    WN_MessageBox(
        ("Can not find " + path + " project file.\nThis file will be removed from the MRU list.").c_str(),
        "Project loading error", MB_OK | MB_ICONINFORMATION);
    return false;
  }
  size_t dot = path.rfind('.');
  size_t slash = path.find_last_of('/');
  bool ini = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
             PLAT_EqualNoCase(path.substr(dot + 1), "ini");
  if (!ini)
    return StartReplay(path.c_str()) != 0;
  SetINIFileName(slash == std::string::npos ? path.c_str() : path.substr(slash + 1).c_str());
  if (slash != std::string::npos)
    SetWorkingDir(path.substr(0, slash).c_str());
  LoadProject(true);
  return true;
}

bool CMainFrame::LoadLayoutFile(const std::string &path, bool ownOnly) {
  layoutBusy = true;
  std::string reason;
  if (!FileReadable(path, &reason)) {
    WN_MessageBox(("Can not find " + path +
                   " layout file.\nThis file will be removed from the MRU layout list.\n" + reason)
                      .c_str(),
                  "Layout loading error", MB_OK | MB_ICONINFORMATION);
    layoutBusy = false;
    return false;
  }
  // Drawing is held back in the windows' area only: a top-level window whose updates were held back is not
  // painted again on a real display until something else uncovers it (after a recent layout, chosen from
  // the menu, the menu's picture stood over windows that were gone).
  mdi_->setUpdatesEnabled(false);
  CloseAllWindows();
  // The file's own errors decide; an error shown earlier in the session stays noted.
  bool earlier = WN_ErrorShown() != 0;
  WN_ClearErrorShown();
  bool ok = (ownOnly ? StartOwnReplay(path.c_str()) : StartReplay(path.c_str())) != 0 && !WN_ErrorShown();
  if (earlier)
    WN_NoteErrorShown();
  if (!ok) {
    std::string file;
    int line = CF_ReplayErrorLine(&file);
    std::string text = "Error in layout file. " + (file.empty() ? path : file);
    if (line > 0)
      text += ", line " + std::to_string(line);
    WN_MessageBox(text.c_str(), "Layout loading error", MB_OK | MB_ICONINFORMATION);
  }
  mdi_->setUpdatesEnabled(true);
  layoutBusy = false;
  return ok;
}

bool CMainFrame::WriteLayout(const char *path, bool full, PLAT_NamedBy by) {
  if (!context_)
    return false;
  int handle = FE_freopen(path, "w", by);
  if (handle < 0)
    return false;
  Argument arg;
  arg.first = handle;
  context_->Execute(REQ_SAVE_LAYOUT, &arg);
  if (full) {
    WriteText(handle, BackgroundLine(context_->backgroundColour) + "\n");
    WriteText(handle, FontLine(sessionFont_, context_->textColour) + "\n");
    WriteText(handle, AutosizeLine(options_.autosize) + "\n");
  }
  std::vector<std::string> names;
  for (WMCP_MDIChildWnd *frame : FramesBottomToTop())
    names.push_back(frame->HostedComponent()->Name());
  std::string activate = ActivateLine(names);
  if (!activate.empty())
    WriteText(handle, activate + "\n");
  // Only a layout written whole takes the old file's place and joins the recent list (FE_LastError says why
  // it did not).
  if (FE_Close(handle) != 0)
    return false;
  recent_.Add(path);
  RebuildLayoutMenu();
  return true;
}

void CMainFrame::RebuildLayoutMenu() {
  if (MenuModel *popup = LayoutPopup(menu_))
    ::RebuildLayoutMenu(*popup, recent_, PLAT_GetCurrentDir());
}

void CMainFrame::LoadRecentLayout(int index) {
  std::string path = recent_.At(index);
  if (path.empty())
    return;
  if (LoadLayoutFile(path))
    recent_.Add(path);
  else
    recent_.Remove(index);
  RebuildLayoutMenu();
}

// The layout dialogs: "Load Zantro Layout" and "Store Zantro Layout", starting where the last one ended.
bool CMainFrame::AskLayoutFile(bool open, std::string &path) {
  WN_FileDialogRequest request;
  request.open = open;
  request.title = open ? "Load Zantro Layout" : "Store Zantro Layout";
  request.filter = "Zantro layouts (*.tvl)|*.tvl|All Files (*.*)|*.*||";
  request.defaultExt = "tvl";
  request.directory = layoutDirectory_.empty() ? GetWorkingDir() : layoutDirectory_;
  return WN_FileDialog(request, path);
}

void CMainFrame::LayoutLoadCommand() {
  std::string path;
  if (!AskLayoutFile(true, path))
    return;
  LoadLayoutFile(path);
  recent_.Add(path);
  layoutDirectory_ = Directory(path);
  RebuildLayoutMenu();
}

void CMainFrame::LayoutStoreCommand() {
  std::string path;
  if (!AskLayoutFile(false, path))
    return;
  layoutBusy = true;
  if (StoreLayout(path, PLAT_NamedBy::kUser))
    LogCmd(("slay " + path).c_str()); // replays as a layout, not as the memory command SAVE
  layoutDirectory_ = Directory(path);
  layoutBusy = false;
}

bool CMainFrame::StoreLayout(const std::string &path, PLAT_NamedBy by) {
  if (WriteLayout(path.c_str(), true, by))
    return true;
  WN_MessageBox(("Unable to store layout file. " + path + ": " + FE_LastError()).c_str(),
                "Layout storing error", MB_OK);
  return false;
}

void CMainFrame::SaveProject() {
  WriteProject("MainFrame", FormatPlacement(CurrentPlacement()));
  std::string ini = GetINIFile();
  size_t slash = ini.find_last_of('/');
  std::string layout = std::string(GetWorkingDir()) + "/" +
                       ProjectLayoutPath(slash == std::string::npos ? ini : ini.substr(slash + 1));
  if (StoreLayout(layout, PLAT_NamedBy::kProgram))
    WriteProject("Layout", layout);
  if (context_->This("target")) {
    std::string target = CurrentTargetName();
    if (!target.empty())
      WriteProject("Target", target);
  }
  WN_WriteProjectValue(kDefaults, "Statusbar", statusBar()->isVisible() ? 1 : 0, 0);
  WN_WriteProjectValue(kDefaults, "ShowToolbar", toolbar_->isVisible() ? 1 : 0, 0);
  WN_WriteProjectValue(kDefaults, "Smallborder", smallBorder ? 1 : 0, 0);
  WN_WriteProjectValue(kDefaults, "Hideheadline", showHeadline ? 0 : 1, 0);
  WN_WriteProjectValue(kDefaults, "Hidetitle", showTitle ? 0 : 1, 0);
  WriteProject("TOOLBAR", FormatToolbar(toolbarButtons_));
}

bool CMainFrame::WriteCommandProject(const std::string &path) {
  std::string layout = ProjectLayoutPath(path);
  bool layoutWritten = StoreLayout(layout, PLAT_NamedBy::kProgram);
  std::string text = CommandProjectText(CurrentTargetName(), TC_CurrentAppName(), layout, layoutWritten);
  int handle = FE_freopen(path.c_str(), "w");
  if (handle < 0)
    return false;
  bool ok = WriteText(handle, text);
  // What the components add to a project (none of this system's windows writes anything).
  Argument arg;
  arg.first = handle;
  context_->Execute(REQ_SAVE_PROJECT, &arg);
  return FE_Close(handle) == 0 && ok;
}

void CMainFrame::SaveProjectAs() {
  WN_FileDialogRequest request;
  request.open = false;
  request.title = "Save Zantro Project";
  request.filter = "Zantro projects (*.ini)|*.ini|Zantro projects (*.tvp)|*.tvp|All Files (*.*)|*.*||";
  request.defaultExt = "ini";
  request.fileName = lastCommandProject_;
  std::string path;
  if (!WN_FileDialog(request, path))
    return;
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && PLAT_EqualNoCase(path.substr(dot + 1), "ini")) {
    size_t slash = path.find_last_of('/');
    SetINIFileName(slash == std::string::npos ? path.c_str() : path.substr(slash + 1).c_str());
    if (slash != std::string::npos)
      SetWorkingDir(path.substr(0, slash).c_str());
    SaveProject();
    return;
  }
  if (WriteCommandProject(path))
    lastCommandProject_ = path;
}
