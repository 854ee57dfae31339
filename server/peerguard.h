// The limits of a server that reads frames from connections it does not trust (the launcher's clients,
// the protocol module's clients): a connection must bring its first request soon after it was accepted,
// a frame begun must be completed soon, and a connection that holds nothing is closed once it has been
// quiet too long. One peer (a host, and on this host one user) may hold at most a share of a table, and a
// table that fills up gives up a connection that holds nothing, so that connections that say nothing, or
// said something once, cannot take every entry. Each refusal is a line in the server log, with the peer
// and the reason, at most one a second for each address.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace server {

struct PeerLimits {
  int silentMs = 5000;       // from the accept to the first whole request
  int partialFrameMs = 5000; // from the first byte of a frame to its last
  int idleMs = 60000;        // from the last request of a connection that holds nothing to its close
};

// The most entries of a table of `entries` that one peer may hold: the rest stays for the others.
constexpr int PeerShare(int entries) { return entries * 3 / 4; }

// What a server keeps of one connection for those limits.
struct PeerWatch {
  std::string name;          // "address:port", for the log
  uint32_t host = 0;         // the peer's address (host order)
  long user = -1;            // on this host: the user of the connecting socket; -1 when not established
  uint32_t acceptedAt = 0;   // tick of the accept
  uint32_t partialSince = 0; // tick when the waiting incomplete frame began; 0 when none waits
  uint32_t servedAt = 0;     // tick of the last whole request
  uint64_t order = 0;        // when it was accepted, or last served, among all connections of the program
  uint64_t lastServed = 0;   // when its last whole request was served (0: none yet), in the same measure
  bool spoke = false;        // a whole request came
  bool engaged = false;      // it holds a slot or has work under way: however quiet, it is kept

  // A connection accepted from `address` at `now`; `fd` tells the user behind a connection of this host.
  void Start(const std::string &peer, uint32_t now, int fd = -1, uint32_t address = 0);
  // A whole request of it was served.
  void Served(uint32_t now);
  // After reading: whether an incomplete frame waits now.
  void Partial(bool waiting, uint32_t now);
  // Why the connection is to be dropped at `now`; empty while it keeps to the limits. A connection whose
  // bytes wait unread on `fd` is not judged: the server kept them waiting while it served another client.
  std::string Overdue(uint32_t now, const PeerLimits &limits, int fd = -1) const;
  bool SamePeer(const PeerWatch &other) const { return host == other.host && user == other.user; }
  // "127.0.0.1 (user 1000)", "127.0.0.1 (user unknown)", or for another host the address alone.
  std::string PeerText() const;
};

class ServerSocket;

// The reason a full table gives for the connection it gives up.
inline constexpr const char *kMakeRoomReason = "every connection is taken and it has asked for nothing";
// The reason a full table gives for a newcomer when none of its connections can give way.
inline constexpr const char *kTableFullReason =
    "every connection is taken, and each of them holds a slot or has a request under way";

// What the accept of `newcomer` costs: the connection to close (-1 for none, `newcomer` itself when its peer
// holds its share already and none of its connections can give way) and why. A peer beyond its share gives
// up its own connection that has been quiet longest while holding nothing; a table that is full gives up
// any peer's (one that never asked for anything first).
struct Room {
  int close = -1;
  std::string reason;
};
Room MakeRoom(const ServerSocket &socket, const std::vector<PeerWatch> &watches, int newcomer, uint32_t now);

// The user of the program at the other end of a TCP connection of this host (`fd` is this end, accepted or
// connected): the user of that end's socket in the system's table of sockets, found by the connection's
// addresses and ports. Taken only while that socket is open and connected: one that its program reset has
// gone, and one that it closed is left in a state (TIME_WAIT among them, which the system shows as user 0,
// root's) that tells nobody. -1 when the user cannot be established, and for a peer on another host.
long LocalPeerUser(int fd);

// What the system's table of TCP sockets (the text of /proc/net/tcp) says of the socket whose own end is
// `source` and whose other end is `destination` (addresses and ports in host order): its state (0 when no
// socket has these ends) and its user. LocalPeerUser reads the table when the system cannot be asked
// directly.
struct TcpSocketEntry {
  int state = 0;
  long user = -1;
};
TcpSocketEntry FindInTcpTable(const std::string &table, uint32_t source, uint16_t sourcePort,
                              uint32_t destination, uint16_t destinationPort);

constexpr uint32_t LOOPBACK = 0x7F000001u; // 127.0.0.1

// Whether `address` (host order) is one of this machine's: the loopback network 127.0.0.0/8, 0.0.0.0 (a
// connection to it reaches this machine) and the address of each of its interfaces. A program that listens
// there is of some user of this machine, which the system tells.
bool IsThisMachine(uint32_t address);

// A connection from one of the server's own processes, which reach each other on 127.0.0.1: from there and
// of this process's user (`user`, -1 when it cannot be established: a stranger's).
bool IsOwnProcessPeer(uint32_t address, long user);
// Whose a connection that is not one of the server's own processes is: "another user (user 1000)" or "a
// peer whose user cannot be established" (of 127.0.0.1), or "another address than 127.0.0.1".
std::string NotOwnProcess(uint32_t address, long user);

// Who a peer is: "127.0.0.1 (user 1000)", "127.0.0.1 (user unknown)", or for another host the address alone.
std::string PeerText(uint32_t address, long user);

// What listens on a port that one of the server's own processes expected to find its own: "a program of
// another user (user 1000)", or "a program whose user cannot be established" (`user` -1).
std::string ListenerText(long user);
// How long a signal to a port of one of the server's own processes holds its connection for the other end to
// take it.
constexpr int SIGNAL_HOLD_MS = 5000;

// A new secret of MODULE_KEY_LENGTH hex digits, by which one of the server's own processes proves itself to
// another; empty when the system gives no random bytes.
std::string NewKey();
// Whether `key` is `expected` (a key of NewKey), compared whole, so that the time the answer takes tells
// nothing of how much of it was right.
bool KeyMatches(const std::string &key, const std::string &expected);
// Reads the key that a connection of one of the server's own processes brings: MODULE_KEY_LENGTH bytes, or
// what came of them before the peer closed or `waitMs` ran out.
std::string ReceiveKey(int fd, int waitMs);
// How long a process waits for the key of a connection of its own user.
constexpr int KEY_WAIT_MS = 2000;

// How a signal to a port of one of the server's own processes went.
enum class Signalled {
  Taken,      // the process of this user that listens there took it
  NoListener, // nothing listens on the port (or it did not take the connection in the attempts)
  Stranger,   // what listens there is not of this user (or its user cannot be established)
};
// Connects to `port` on 127.0.0.1 (up to `attempts` tries, 100 ms apart), makes sure that the process that
// listens there is of this user before anything is sent, sends `key` and holds the connection until that
// process closes it, at most `holdMs`. Each end looks up who is at the other while the connection is open,
// and takes one whose user it cannot establish for a stranger's: the receiver closes only once it has read
// the key, which comes only after this end has looked it up. With `held` the connection is handed over
// instead of held (the caller closes it once the other end has). `owner` is set to the user of a stranger.
Signalled SignalOwnProcess(uint16_t port, const std::string &key, int attempts, int holdMs,
                           int *held = nullptr, long *owner = nullptr);

// "a.b.c.d:port" of an address and port in host order.
std::string PeerName(uint32_t address, uint16_t port);

// While one lives, the program serves a request of `peer` (PeerWatch::PeerText): the lines it writes
// meanwhile say for whom.
class ServingPeer {
public:
  explicit ServingPeer(const std::string &peer);
  ~ServingPeer();
  ServingPeer(const ServingPeer &) = delete;
  ServingPeer &operator=(const ServingPeer &) = delete;

private:
  std::string before_;
};
// A line of the server program `who` ("launcher", "hallet"): "<who>: for <peer>: <text>" while it serves
// a peer's request, else "<who>: <text>"; as LogText gives it.
std::string ProgramLine(const std::string &who, const std::string &text);
// Writes ProgramLine on standard error, or on `to`: the console of a program started with one, else the
// server log.
void ProgramSay(const std::string &who, const std::string &text, std::FILE *to = stderr);
// ProgramSay for a line that a client's request makes and may make without end (an unknown request code, a
// refused lock): a line of one `kind` at most once a second, those left out meanwhile counted in the next
// (" (and 3 more since the line before)"), so that one client cannot fill the log.
void ProgramSayEachSecond(const std::string &who, const std::string &kind, const std::string &text,
                          std::FILE *to = stderr);

// Writes "<who>: refused <peer>: <reason>" to the server log for a peer ("address:port"): at most one line
// a second for each address, so that one peer, however often it connects, cannot fill the log (which
// starts afresh past SERVER_LOG_LIMIT) and push the lines of others out. The refusals held back within
// that second are counted; the count and the last of them follow once the second is over (FlushRefusals).
void LogRefusal(const std::string &who, const std::string &peer, const std::string &reason);
// Writes the counts of the refusals held back whose second is over; each turn of a server's loop calls it.
void FlushRefusals();

} // namespace server
