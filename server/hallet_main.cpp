// hallet: the protocol module. Started by the launcher with its five ports and the target text; serves
// the clients of one station connection.
#include "platform/system.h"
#include "server/cfgreader.h"
#include "server/hallet.h"
#include "server/module.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// An interrupt cancels a station command that waits; with none waiting it stops the module.
void OnInterrupt(int) {
  if (server::transactionWaiting)
    server::cancelSignal = 1;
  else
    server::RequestModuleStop();
}

void OnTerminate(int) { server::RequestModuleStop(); }

} // namespace

int main(int argc, char **argv) {
  if (int answer = PLAT_AnswerOption(
          argc, argv, "hallet",
          "usage: hallet <main port> <handshake port> <kill port> <kill-ack port> <error port> <station>\n"
          "The protocol module that owns the link to one station (a serial device, or host[:port] on\n"
          "TCP). The launcher starts it for the debugger; nobody runs it by hand.\n");
      answer >= 0)
    return answer;
  server::ModuleArgs args;
  bool parsed = server::ParseModuleArgs(argc, argv, &args);
  // The station's device or address is the user's own business: the command line that every user of the
  // machine may read keeps the ports and shows "*" in its place from here on.
  if (parsed)
    server::HideTarget(argv[6]);
  std::string cfg = server::CfgFindFile("launcher.cfg");
  server::HalletSettings settings = server::ReadHalletSettings(cfg, PLAT_ProgramDir());
  server::HalletServer hallet(settings);

  if (!parsed) {
    std::printf("You're not supposed to run a protocol module yourself!\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return 0;
  }

  // The launcher's stop key: kept, and wiped from the environment block that the system shows of this
  // process for as long as it runs.
  if (char *key = std::getenv(server::MODULE_KEY_VARIABLE)) {
    args.key = key;
    std::memset(key, 0, args.key.size());
    unsetenv(server::MODULE_KEY_VARIABLE);
  }

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = OnTerminate;
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  return server::RunModule(args, hallet, server::ModuleTimes{}, server::ReadPeerPolicy(cfg));
}
