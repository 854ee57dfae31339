// zantros: the tool set's shell. One small window with a row of buttons that start the configured tools,
// the debugger and the editor of the current project in its directory.
#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "debugger/base/environment.h"
#include "debugger/base/files.h"
#include "debugger/base/heaps.h"
#include "platform/system.h"
#include "shell/frame.h"
#include "shell/mainframe.h"
#include "shell/qtui.h"

namespace {

QtMessageHandler qtHandler = nullptr;

// Remarks of the platform plugins (a missing runtime folder, size hints) stay off the terminal.
void QuietPlatformRemarks(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (type == QtDebugMsg || type == QtInfoMsg)
    return;
  if (type == QtWarningMsg &&
      ((context.category && std::string_view(context.category).starts_with("qt.qpa")) ||
       message.contains("XDG_RUNTIME_DIR") || message.contains("propagateSizeHints")))
    return;
  if (qtHandler)
    qtHandler(type, context, message);
}

bool Set(const char *variable) {
  const char *value = std::getenv(variable);
  return value && *value;
}

} // namespace

int main(int argc, char **argv) {
  // The shell takes no options: --help says what it is, any other is refused by name.
  if (int answer =
          PLAT_AnswerOption(argc, argv, "zantros",
                            "usage: zantros\n"
                            "The tool set's shell: a window with a button for each tool of the current "
                            "project (the\nfolder that [WorkingDirectory] WorkDir of zuvodudi.ini names). "
                            "It needs a display, or\nQT_QPA_PLATFORM=offscreen; it takes no options.\n");
      answer >= 0)
    return answer;
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
    std::fprintf(
        stderr,
        "zantros: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set, and "
        "QT_QPA_PLATFORM names no platform).\n"
        "The shell is a window only; QT_QPA_PLATFORM=offscreen opens it without showing it. The tools "
        "it starts run without it: acorla, linker and the debugger take files and command files on "
        "their command lines.\n");
    return 2;
  }
  // What the started tools print is passed on to the standard output: when nothing reads it any more, the
  // shell carries on without it (the tools start with the default action).
  std::signal(SIGPIPE, SIG_IGN);
  HEAP_Init(nullptr);
  L_Init();
  PE_Init();
  FE_Init();
  int status = 0;
  {
    qtHandler = qInstallMessageHandler(QuietPlatformRemarks);
    QApplication app(argc, argv);
    QtShellUi ui;
    SpawnStarter starter;
    MainFrame frame(ui, starter);
    ui.SetOwner(&frame);
    frame.show();
    NewInstallationNotice(ui);
    MissingProjectFolderNotice(ui, frame.config());
    status = app.exec();
  }
  L_Close();
  HEAP_Close();
  FE_CloseAll();
  PE_Close();
  return status;
}
