// The protocol module program: its command line, start-up, and the main loop that serves client
// connections with the module protocol until a kill request or until it has been idle after its last client.
#pragma once

#include "server/launcher.h"
#include "server/server.h"

#include <cstdint>
#include <string>

namespace server {

struct ModuleArgs {
  uint16_t mainPort = 0;
  uint16_t handshakePort = 0;
  uint16_t killPort = 0;
  uint16_t killAckPort = 0;
  uint16_t errorPort = 0;
  std::string target;
  std::string key; // the launcher's stop key (from the environment); without one no stop request is taken
};

// The arguments after the program name: exactly six words, the sixth one word of 1 to 99 characters
// without blanks or control characters. False otherwise.
bool ParseModuleArgs(int argc, const char *const *argv, ModuleArgs *args);
// Overwrites the target word of the program's own argument vector in place with "*" and NULs, so that the
// system shows the command line without it (it was taken into ModuleArgs before).
void HideTarget(char *word);

struct ModuleTimes {
  int idleMs = 1000;         // how long the module stays after its last client left
  int partialFrameMs = 5000; // how long a partial request may wait for its rest
  int silentMs = 5000;       // how long a new connection may wait before its first request
  int sendTimeoutMs = 2000;  // how long a reply may wait for a peer that takes nothing
  int firstClientMs = 30000; // how long a module that announced itself waits for its first client
  int quietMs = 60000;       // how long a connection that holds no client slot may go without a request
  int stopRequestMs = 1000;  // how long a connection to the kill port may take to bring its key
};

// Connections the main port keeps: the 32 clients and as many more, each of which is told by ServerConnect
// that every slot is taken.
constexpr int MODULE_CONNECTIONS = 2 * MAX_CLIENTS;

// Start-up from step 5 on and the main loop. Answers the exit status: MODULE_EXIT_PORT_HELD when another
// program holds its main or kill port.
// The main port binds the policy's address and serves only the peers it allows. Every connection is
// served in turn, one request at a time, and gets its replies without the loop waiting for it: a peer
// that takes no reply for `sendTimeoutMs` is dropped. A connection acts only with the client slots it
// connected itself (others are answered as slots that are not connected), and one that closes or is
// dropped gives up those slots, so that a client that went away holds no lock and no events. The kill
// port stops the module only for a connection from the launcher's host and user that brings `args.key`.
int RunModule(const ModuleArgs &args, Server &server, const ModuleTimes &times, const PeerPolicy &peers = {});

// Set by SIGTERM (and SIGINT while no station command waits): the loop ends as on a kill request.
void RequestModuleStop();

} // namespace server
