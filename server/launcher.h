// The launcher: hands out protocol modules to client libraries. A client asks over TCP for a module for a
// protocol index and a target text; the launcher starts the module program in one of 25 slots (four ports
// each) or shares a slot that serves the same index and target, and stops the module when its last
// client lets go.
#pragma once

#include "server/peerguard.h"
#include "server/sockets.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace server {

constexpr int LAUNCHER_SLOTS = 25;
// Client connections the launcher keeps: the status block lists the first 32; the others are served alike,
// so that a client beyond 32 reaches its module and hears from it that the module is full.
constexpr int LAUNCHER_CLIENTS = 2 * MAX_PEERS;
// How long an opened module has to announce itself on the handshake port.
constexpr int HANDSHAKE_WAIT_MS = 5000;
// The exit status of a protocol module that cannot listen on its ports (another program holds one): the
// launcher then gives the client the next free slot instead.
constexpr int MODULE_EXIT_PORT_HELD = 3;
// How long an autorun launcher waits for its first client: the library that started it connects right
// after the ready signal, so a launcher that none reaches lost its starter (which ended while it started).
constexpr int AUTORUN_FIRST_CLIENT_MS = 30000;
// The secret by which the launcher that started a module stops it: MODULE_KEY_LENGTH hex digits that the
// module finds in its environment (and clears there) and that the stop request on its kill port carries.
inline constexpr const char *MODULE_KEY_VARIABLE = "TARSK_MODULE_KEY";
constexpr size_t MODULE_KEY_LENGTH = 32;
// The key of the same form that a client library gives the launcher it starts, in its environment: the
// launcher's ready signal brings it back, so that the library knows the signal for its launcher's.
inline constexpr const char *READY_KEY_VARIABLE = "TARSK_READY_KEY";

// Launcher protocol codes.
enum : uint8_t {
  LAUNCH_OPEN_MODULE = 0xF1,
  LAUNCH_RELEASE_MODULE = 0xF2,
  LAUNCH_STATUS = 0xF3,
  LAUNCH_STATUS_REPLY = 0xF8,
  LAUNCH_MODULE_OPENED = 0xF9,
  LAUNCH_OPEN_FAILED = 0xFA,
  LAUNCH_MODULE_RELEASED = 0xFB,
  LAUNCH_BAD_INDEX = 0xFC,
};
constexpr size_t STATUS_BLOCK_SIZE = 133;

// Who may connect to a server port: the bound address, and, when that is not the loopback default, the
// peers that are served (127.0.0.1 always is). Shared by the launcher and the protocol module.
struct PeerPolicy {
  std::string bindAddress = "127.0.0.1";
  std::vector<uint32_t> allowed; // host order
  bool open() const { return bindAddress != "127.0.0.1"; }
  bool Allows(uint32_t peer) const;
  // The host that a connection from `peer` counts for among the peers: a server on the loopback address
  // alone is reached only from this machine, whichever loopback address a connection comes from (a user
  // may take any of millions), so that there each user is one peer, whatever its addresses.
  uint32_t PeerHost(uint32_t peer) const { return open() ? peer : LOOPBACK; }
  // What in the settings is no address, for the launcher's refusal to start; empty when all is well.
  std::string problem;
};
// Reads [PORTS] BINDADDRESS and ALLOWEDPEERS (addresses separated by blanks or commas) of launcher.cfg. A
// word that is no IPv4 address is left out and named in `problem`.
PeerPolicy ReadPeerPolicy(const std::string &cfgFile);

struct LauncherConfig {
  bool modulesVisible = false;
  std::string protocols[LAUNCHER_SLOTS]; // program names, relative to the launcher folder
  uint16_t listeningPort = 4000;
  uint16_t handshakePort = 4001;
  std::string handshakeKey = "LAUHCHERHANDSHAKINGPORT"; // as the file spells it
  uint16_t moduleMinPort = 5000;
  uint16_t autorunPort = 4002;
  PeerPolicy peers;
  std::vector<std::string> warnings; // LauncherCfgWarnings of the file
};

// What of launcher.cfg `file` is not read as its writer may have meant it: the key lines CfgUnreadKeys
// names, and a handshake port given in both spellings with two values.
std::vector<std::string> LauncherCfgWarnings(const std::string &file);

// Reads launcher.cfg of `folder`. False (with a message for the console, or an empty one) when the file
// cannot be opened, a listed program is missing or not inside the folder, or no program is listed.
bool ReadLauncherConfig(const std::string &folder, LauncherConfig *config, std::string *message);

// The four ports of a module slot: main, kill, kill-acknowledge, error.
struct SlotPorts {
  uint16_t main, kill, killAck, error;
};
SlotPorts PortsOfSlot(uint16_t moduleMinPort, int slot);

// The range of local ports from which the system gives outgoing connections theirs, as
// /proc/sys/net/ipv4/ip_local_port_range says (32768 to 60999 when it cannot be read). A server port in it
// may be held by any connection at any time.
struct PortRange {
  uint16_t first, last;
  bool Holds(uint16_t port) const { return port >= first && port <= last; }
};
PortRange OutgoingPorts();
// ", in the range <first> to <last> from which outgoing connections take their ports" for a port in that
// range (any connection may hold it at any time); empty for one below or above it.
std::string OutgoingRangeNote(uint16_t port);

// Why a port could not be bound for listening, for the server log and the messages: "port <n> (<role>) is
// held by another program (<error text>)" for EADDRINUSE, else "port <n> (<role>) cannot be bound (<error
// text>)"; with a word on the range of outgoing connections when the port lies in it.
std::string PortProblem(uint16_t port, const std::string &role, int error);

// True for a target text the module accepts: one word of 1 to 99 printable characters.
bool IsModuleTarget(const std::string &target);

// Starts a program from its argument vector (argv[0] is the program path) without a shell, in this
// process's environment with the "NAME=value" settings of `environment` added. Detached: in a session of
// its own, reading /dev/null and writing to the server log (/dev/null when that cannot be opened); else it
// shares this console. Descriptors above 2 are not passed on. The process id, or -1.
pid_t SpawnProgram(const std::vector<std::string> &argv, bool detached,
                   const std::vector<std::string> &environment = {});

// The folder of the server's files: $XDG_RUNTIME_DIR when it is a folder (no symbolic link) of this user
// that no other user may write to, else a folder of this user's own in the temporary folder, tarsk-<user
// id> ($TMPDIR, else /tmp), which is made private (0700) and taken only when it is this user's: a file that
// another user put in the shared temporary folder cannot stand in for the lock or the log, and users do not
// share them.
std::string ServerFilesDir();
// Why $XDG_RUNTIME_DIR is set but not taken, and where the files are instead, for the user; empty when it
// is taken or not set.
std::string ServerFilesDirNote();
// The lock file that stands for the named mutex "LAUNCHER_RUNNING" of the launcher that listens on
// `listeningPort`: LAUNCHER_RUNNING-<port> in the folder of the server's files. Each port set has a launcher
// of its own, so that a debugger folder with ports of its own starts its own launcher beside another one.
std::string LauncherLockPath(uint16_t listeningPort);
// Opens (creating it when `create`) the lock file of a port set: -1 with `why` when what stands there is
// not a regular file of this user (see PLAT_OpenOwnFile), or when the folder cannot be used.
int OpenLauncherLock(uint16_t listeningPort, bool create, std::string *why);
// The server log beside it, tarsk-launcher.log: what a detached launcher and the protocol modules it starts
// print (a module's reason for not serving among it), the launcher's word on a module that ended at
// once, and the requests the launcher and the modules refused. Started afresh when it has grown beyond
// SERVER_LOG_LIMIT.
std::string ServerLogPath();
constexpr long SERVER_LOG_LIMIT = 1024 * 1024;
// Opens the server log for appending; -1 with `why` when it cannot be, or when what stands at its name is
// not a regular file of this user.
int OpenServerLog(std::string *why = nullptr);
// Text as it may stand in a line of the server log, whose lines the debugger quotes: control characters
// (C0, DEL and C1) and bytes that are no UTF-8 become \xNN, so that no text from a client can end a line,
// begin a line of its own or drive the terminal that shows it.
std::string LogText(const std::string &text);
// Appends one line to the server log (as LogText gives it).
void ServerLog(const std::string &line);
// Prints a line on standard output and appends it to the server log: once when standard output is that log
// (as it is for a detached launcher), so that the library that started the launcher finds it there either
// way.
void ServerSay(const std::string &line);
// The log's size now, and what was written to it from `offset` on (at most the last `limit` bytes): the
// debugger takes a module's reason for a failed connection from there.
long ServerLogSize();
std::string ServerLogSince(long offset, size_t limit);
// "<path> <why>", and what to do when it is what stands at the path that was refused (`error` EPERM).
std::string ServerFileMessage(const std::string &path, const std::string &why, int error);
// A message when a file of the server (the lock of the port set, the log) cannot be used as it stands,
// saying which and what to do; empty when both can.
std::string ServerFilesProblem(uint16_t listeningPort);
// True when a launcher holds the lock of the port set. A lock that cannot be opened as it stands counts
// as not held (`why` tells why, when given).
bool LauncherRunning(uint16_t listeningPort, std::string *why = nullptr);

class Launcher {
public:
  // `readyKey` is what the ready signal of autorun mode brings to the library that started the launcher.
  Launcher(const std::string &folder, const LauncherConfig &config, bool autorun,
           const std::string &readyKey = {});
  ~Launcher();
  // Opens the ports and sends the autorun ready signal. False when a port cannot be bound; `why` then names
  // the port, the setting that gives it and what to do.
  bool Start(std::string *why);
  // Serves until a stop is requested or, in autorun mode, the last client left (or none came).
  void Run();
  // Closes the client and handshake ports: from here on no client reaches this launcher.
  void StopListening();
  static void RequestStop();

private:
  struct Slot {
    std::string program;
    std::string target;
    int references = 0;
    uint8_t index = 0;
    pid_t process = -1;
    std::string key; // the module's stop key
    SlotPorts ports{};
    ServerSocket ackListener;
    ServerSocket errorListener;
    // Back to unused: no module, no references.
    void Clear() {
      references = 0;
      program.clear();
      target.clear();
      index = 0;
      process = -1;
      key.clear();
    }
  };

  // Reads what one client sent and answers its whole requests. True when the launcher is to end (an
  // autorun launcher whose last client left).
  bool Serve(int client);
  // The reply to one request; `refusal` says what was wrong with a malformed one (which, without a reply,
  // ends the connection).
  std::vector<uint8_t> Handle(int client, const uint8_t *request, size_t length, std::string *refusal);
  std::vector<uint8_t> Open(int client, uint8_t index, const std::string &target);
  // Makes sure that a free slot can serve: its acknowledge and error listeners are open, and its main and
  // kill ports can be bound for the module. Empty when it can; else which port cannot and why.
  std::string ClaimSlot(int slot);
  void Release(int slot);
  void StopModule(Slot &slot);
  pid_t StartModule(const std::string &program, const SlotPorts &ports, const std::string &target,
                    const std::string &key);
  // Marks the connections that hold a module or a request under way, which no limit of quiet closes.
  void NoteEngaged();
  std::vector<uint8_t> StatusReply() const;
  // Ends a client's connection, letting go of its module; true when the launcher is to end.
  bool DropClient(int client);
  // Logs why a client is dropped and drops it.
  bool Refuse(int client, const std::string &reason);
  void Reap();
  // Frees a slot whose module ended on its own; the clients that held it hold nothing any more.
  void ForgetEndedModule(pid_t pid);
  enum class Handshake { Announced, PortHeld, Failed };
  // Waits for the module just started to announce itself with its key. PortHeld when it ended because it
  // could not listen on its ports (taken by another program since the slot was claimed).
  Handshake AwaitHandshake(pid_t pid, const std::string &program, const std::string &key);

  std::string folder_;
  LauncherConfig config_;
  bool autorun_;
  ServerSocket listener_{LAUNCHER_CLIENTS};
  ServerSocket handshake_;
  Slot slots_[LAUNCHER_SLOTS];
  std::vector<int> entries_ = std::vector<int>(LAUNCHER_CLIENTS, -1);
  std::vector<std::vector<uint8_t>> pending_ = std::vector<std::vector<uint8_t>>(LAUNCHER_CLIENTS);
  std::vector<PeerWatch> watches_ = std::vector<PeerWatch>(LAUNCHER_CLIENTS);
  PeerLimits limits_;
  int clientCount_ = 0;
  bool hadClient_ = false; // a client has asked for something
  std::string readyKey_;
  bool signalled_ = false;   // the autorun ready signal reached the library that waits for it
  std::string notSignalled_; // else why not
};

} // namespace server
