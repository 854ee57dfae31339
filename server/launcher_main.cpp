// launcher: hands out protocol modules to client libraries, one launcher per machine. With one argument it
// runs in autorun mode: it signals a waiting client library that it is ready and ends when its last client
// has left.
#include "platform/system.h"
#include "server/launcher.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {
void OnSignal(int) { server::Launcher::RequestStop(); }
} // namespace

int main(int argc, char **argv) {
  if (int answer = PLAT_AnswerOption(
          argc, argv, "launcher",
          "usage: launcher [<folder>]\n"
          "Starts the protocol modules that [PROTOCOLS] of launcher.cfg (beside the program) names, one\n"
          "for each station a client connects. The debugger's client library starts it when none runs\n"
          "(with its folder as the argument: the launcher then ends with its last client).\n");
      answer >= 0)
    return answer;
  std::printf("Tarsk v%X.%X Launcher\n", 3, 0x11);
  std::fflush(stdout);
  std::string folder = PLAT_ProgramDir();

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  bool autorun = argc - 1 == 1;
  server::LauncherConfig config;
  std::string message;
  if (!server::ReadLauncherConfig(folder, &config, &message)) {
    for (const std::string &warning : config.warnings)
      std::printf("launcher: %s\n", warning.c_str());
    std::printf("launcher: %s", message.c_str());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return 0;
  }
  // The named mutex "LAUNCHER_RUNNING" of this port set: a lock held for the launcher's life. A second
  // launcher on the same ports ends at once; one on other ports runs beside it.
  std::string why;
  int lock = server::OpenLauncherLock(config.listeningPort, true, &why);
  if (lock < 0) {
    int error = errno;
    std::printf(
        "launcher: the lock %s\n",
        server::ServerFileMessage(server::LauncherLockPath(config.listeningPort), why, error).c_str());
    std::fflush(stdout);
    return 1;
  }
  if (flock(lock, LOCK_EX | LOCK_NB) != 0)
    return 0;
  int log = server::OpenServerLog(&why);
  if (log >= 0) {
    close(log);
  } else {
    int error = errno;
    std::printf("launcher: nothing is logged: the server log %s\n",
                server::ServerFileMessage(server::ServerLogPath(), why, error).c_str());
    std::fflush(stdout);
  }
  // What of the settings is not read, and where the server's files are when not where the user set them.
  for (const std::string &warning : config.warnings)
    server::ServerSay("launcher: " + warning);
  if (std::string note = server::ServerFilesDirNote(); !note.empty())
    server::ServerSay("launcher: " + note);
  // The key of the library that started this launcher: kept, and wiped from the environment block that the
  // system shows of this process, and that the modules it starts would inherit.
  std::string readyKey;
  if (char *key = std::getenv(server::READY_KEY_VARIABLE)) {
    readyKey = key;
    std::memset(key, 0, readyKey.size());
    unsetenv(server::READY_KEY_VARIABLE);
  }
  server::Launcher launcher(folder, config, autorun, readyKey);
  if (!launcher.Start(&why)) {
    server::ServerSay(why);
    // A library that finds the lock held would wait for this launcher to answer on a port it does not hold.
    flock(lock, LOCK_UN);
    close(lock);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return 1;
  }
  launcher.Run();
  // A client library that finds the lock held takes this launcher for a running one: the lock goes as soon
  // as nobody can connect any more, not at the end of the process (which a sanitizer build makes long).
  launcher.StopListening();
  flock(lock, LOCK_UN);
  close(lock);
  return 0;
}
