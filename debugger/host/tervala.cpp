// tervala: the debugger's main program.
//
//   tervala [-C commandfile] [-W] [-T] [application]
//
// With a display it opens the main window, loads the project of the working directory, loads (and unless
// -W starts) the application and plays the command file; the window stays open. Without a display (no
// DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM=offscreen) it needs a command file: it plays it, ends the
// session as EXIT does and exits with 0, 1 when an error was shown, 2 when the session could not start or
// the command file could not be opened.
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSplashScreen>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string_view>

#include "debugger/base/context.h"
#include "debugger/base/environment.h"
#include "debugger/base/files.h"
#include "debugger/base/statusbar.h"
#include "debugger/base/sysdep.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "debugger/host/loaddialog.h"
#include "debugger/host/mainframe.h"
#include "platform/qtremarks.h"
#include "platform/safefile.h"
#include "platform/system.h"

namespace {

// The splash screen: closes after three seconds or at the first key or mouse press the program sees.
class Splash : public QObject {
public:
  explicit Splash(QWidget *mainWindow) {
    QPixmap picture(360, 200);
    picture.fill(QColor(0x20, 0x30, 0x60));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(28);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Zantro"));
    painter.end();
    screen_ = std::make_unique<QSplashScreen>(picture);
    screen_->setCursor(Qt::ArrowCursor);
    screen_->show();
    mainWindow_ = mainWindow;
    QTimer::singleShot(3000, this, [this] { Close(); });
    qApp->installEventFilter(this);
  }

  bool eventFilter(QObject *, QEvent *event) override {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress:
      Close();
      break;
    default:
      break;
    }
    return false;
  }

private:
  void Close() {
    if (!screen_)
      return;
    qApp->removeEventFilter(this);
    screen_->close();
    screen_.reset();
    if (mainWindow_)
      mainWindow_->update();
  }

  std::unique_ptr<QSplashScreen> screen_;
  QWidget *mainWindow_ = nullptr;
};

constexpr size_t kOutputBuffer = 64 * 1024;

int NoDisplay(const char *why) {
  std::fflush(stdout);
  std::fprintf(stderr, "tervala: %s; run it as tervala -C <command file> to play a command file without one\n", why);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  HostOptions options;
  options.commandLine = ParseHostCommandLine(JoinArguments(argc, argv));
  if (options.commandLine.help) {
    std::fputs(kHostUsage, stdout);
    return 0;
  }
  if (!options.commandLine.unknown.empty()) {
    std::fprintf(stderr, "tervala: unknown option '%s'; tervala --help lists the options\n",
                 options.commandLine.unknown.c_str());
    return 2;
  }
  // Said before the display is asked for: without its name, -C would otherwise read as no -C at all.
  if (options.commandLine.commandFileUnnamed) {
    std::fputs(
        "tervala: -C needs the name of a command file: tervala -C <command file>; tervala --help lists "
        "the options\n",
        stderr);
    return 2;
  }
  bool headless = WN_Headless() != 0;
  // Decided once: every line of output asks.
  WN_SetHeadless(headless ? 1 : 0);
  if (headless && options.commandLine.commandFile.empty())
    return NoDisplay("there is no display");
  if (headless) {
    // Standard output carries the session: written in large pieces, at the ends of commands and before
    // waits, message boxes and the exit (a terminal would otherwise take it line by line).
    std::setvbuf(stdout, nullptr, _IOFBF, kOutputBuffer);
    qputenv("QT_QPA_PLATFORM", "offscreen");
  } else if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    // A display that cannot be opened leaves Qt on its offscreen platform instead of ending the process.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ? "wayland;xcb;offscreen" : "xcb;offscreen");

  // The program's folder: components load only from there.
  std::string program = PLAT_ProgramPath();
  SD_SetApplPath(program.c_str());
  SetApplicationDir(PLAT_ProgramDir().c_str());
  if (!GetWorkingDir()[0])
    SetWorkingDir(PLAT_GetCurrentDir().c_str());

  platform_qt::InstallQuietPlatformRemarks();
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  app.setApplicationName(QStringLiteral("tervala"));
  if (!headless && QGuiApplication::platformName() == QLatin1String("offscreen")) {
    // The display named could not be opened: run as without one.
    if (options.commandLine.commandFile.empty())
      return NoDisplay("the display cannot be opened");
    WN_SetHeadless(1);
    headless = true;
  }
  if (!headless)
    InstallQtUiHooks();

  std::string autotest;
  PE_GetString("AUTOTEST", autotest);
  options.splashWanted = SplashWanted(headless, autotest);

  int status = 0;
  {
    CMainFrame frame(options);
    std::unique_ptr<Splash> splash;
    if (options.splashWanted)
      splash = std::make_unique<Splash>(&frame);
    bool replayed = frame.Start();
    if (!replayed) {
      std::fflush(stdout);
      std::string reason;
      PLAT_CheckReadable(PLAT_NativePath(options.commandLine.commandFile), &reason);
      std::fprintf(stderr, "Could not open command file: %s%s%s\n", options.commandLine.commandFile.c_str(),
                   reason.empty() ? "" : ": ", reason.c_str());
    }
    if (headless) {
      if (!WN_Exiting())
        ExitTervala();
      QApplication::processEvents();
      status = !replayed ? 2 : WN_ErrorShown() ? 1 : 0;
      frame.Shutdown();
    } else {
      QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
      app.exec();
      frame.Shutdown();
    }
  }
  return status;
}
