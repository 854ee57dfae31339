#include "server/module.h"

#include "platform/system.h"
#include "server/cfgreader.h"
#include "server/dispatch.h"
#include "server/layout.h"
#include "server/peerguard.h"
#include "server/sockets.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace server {

namespace {
volatile std::sig_atomic_t stopRequested = 0;

// Signals the launcher on one of its ports with the key it gave the module: the announcement, an
// acknowledgement, an error report. What listens there must be of this user; a program of another user is
// told nothing and named on standard error.
Signalled SignalLauncher(const std::string &key, uint16_t port, const char *role, int attempts,
                         int *held = nullptr) {
  long owner = -1;
  Signalled signalled = SignalOwnProcess(port, key, attempts, SIGNAL_HOLD_MS, held, &owner);
  if (signalled == Signalled::Stranger)
    ProgramSay("hallet", std::string("the launcher's ") + role + " port " + std::to_string(port) +
                             " is not the launcher's: " + ListenerText(owner) + " listens there");
  return signalled;
}

// The error reports to the launcher, each held open until the launcher has taken it (or for SIGNAL_HOLD_MS).
struct HeldReports {
  struct Report {
    int fd = -1;
    uint32_t since = 0;
  };
  std::vector<Report> held;
  HeldReports() = default;
  HeldReports(const HeldReports &) = delete;
  HeldReports &operator=(const HeldReports &) = delete;
  ~HeldReports() {
    for (const Report &r : held)
      close(r.fd);
  }
  // Closes those that the launcher has taken, or that waited long enough.
  void LetGo(uint32_t now) {
    for (size_t k = held.size(); k-- > 0;) {
      char ignored[64];
      ssize_t n = recv(held[k].fd, ignored, sizeof ignored, MSG_DONTWAIT);
      if (ReceiveEnded(n) || now - held[k].since >= static_cast<uint32_t>(SIGNAL_HOLD_MS)) {
        close(held[k].fd);
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
      }
    }
  }
};

struct Connection {
  std::vector<uint8_t> pending;  // bytes of requests not yet served
  std::vector<uint8_t> outgoing; // reply bytes the peer has not taken yet
  size_t sent = 0;               // of those, already sent
  uint32_t stalledSince = 0;     // when the peer last took nothing of a waiting reply
  std::vector<uint8_t> slots;    // the client slots this connection connected
  uint32_t peer = LOOPBACK_PEER; // the peer's address
};

// The size of the first request waiting in `pending` when it is complete; 0 when it is not (yet), -1 when
// its length field is impossible.
long CompleteRequest(const std::vector<uint8_t> &pending) {
  if (pending.size() < 2)
    return 0;
  size_t length = GetLE16(pending.data());
  if (length < FRAME_MIN || length > FRAME_MAX)
    return -1;
  return pending.size() >= length ? static_cast<long>(length) : 0;
}

// Sends what the peer takes without waiting. False when the connection failed.
bool Flush(int fd, Connection &c, uint32_t now) {
  while (c.sent < c.outgoing.size()) {
    ssize_t n = send(fd, c.outgoing.data() + c.sent, c.outgoing.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.sent += static_cast<size_t>(n);
      c.stalledSince = now ? now : 1;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return true;
    return false;
  }
  c.outgoing.clear();
  c.sent = 0;
  c.stalledSince = 0;
  return true;
}

void Forget(Connection &c, uint8_t slot) {
  for (auto it = c.slots.begin(); it != c.slots.end(); ++it)
    if (*it == slot) {
      c.slots.erase(it);
      return;
    }
}

// Remembers the client slots a served request of connection `i` connected or disconnected. A slot the
// server hands out is free, so that no other connection keeps it.
void NoteSlots(std::vector<Connection> &connections, size_t i, const uint8_t *request,
               const std::vector<uint8_t> &reply) {
  if (reply.size() < REPLY_HEADER || GetLE16(reply.data() + 6) != SERVER_READY)
    return;
  uint32_t code = GetLE32(request + 2);
  if (code == RQ_ServerConnect && reply.size() > 8) {
    for (Connection &other : connections)
      Forget(other, reply[8]);
    connections[i].slots.push_back(reply[8]);
  } else if (code == RQ_ServerDisconnect) {
    Forget(connections[i], request[6]);
  }
}

// A connection to the kill port while it brings its stop request.
struct StopRequest {
  std::string peer;
  uint32_t since = 0;
  std::string key;
};
} // namespace

void RequestModuleStop() { stopRequested = 1; }

bool ParseModuleArgs(int argc, const char *const *argv, ModuleArgs *args) {
  if (argc - 1 != 6)
    return false;
  std::string target = argv[6];
  if (target.empty() || target.size() > 99)
    return false;
  for (unsigned char c : target)
    if (c <= ' ' || c == 0x7F)
      return false;
  args->mainPort = CfgPortValue(argv[1]);
  args->handshakePort = CfgPortValue(argv[2]);
  args->killPort = CfgPortValue(argv[3]);
  args->killAckPort = CfgPortValue(argv[4]);
  args->errorPort = CfgPortValue(argv[5]);
  args->target = target;
  return true;
}

void HideTarget(char *word) {
  size_t length = std::strlen(word);
  std::memset(word, 0, length);
  if (length)
    word[0] = '*';
}

int RunModule(const ModuleArgs &args, Server &server, const ModuleTimes &times, const PeerPolicy &peers) {
  ServerSocket mainSocket(MODULE_CONNECTIONS); // "protMod(Main Server)"
  ServerSocket killSocket;                     // "protMod(Kill Server)"
  std::vector<StopRequest> stops(static_cast<size_t>(killSocket.Capacity()));
  if (!mainSocket.Create(args.mainPort, peers.bindAddress) || !killSocket.Create(args.killPort)) {
    bool main = !mainSocket.IsOpen();
    int error = main ? mainSocket.LastError() : killSocket.LastError();
    ProgramSay("hallet", "cannot listen on port " + std::to_string(main ? args.mainPort : args.killPort) +
                             " (its " + (main ? "main" : "kill") + " port): " + std::strerror(error));
    // Its launcher gives the client another slot when another program holds the port.
    return error == EADDRINUSE ? MODULE_EXIT_PORT_HELD : 1;
  }
  if (SignalLauncher(args.key, args.handshakePort, "handshake", 10) != Signalled::Taken)
    return 0;

  std::vector<Connection> connections(MODULE_CONNECTIONS);
  std::vector<PeerWatch> watches(MODULE_CONNECTIONS);
  PeerLimits limits;
  limits.partialFrameMs = times.partialFrameMs;
  limits.silentMs = times.silentMs;
  limits.idleMs = times.quietMs;
  int open = 0;
  bool served = false; // a client has connected since the start
  uint32_t quietSince = PLAT_TickCount();
  std::vector<uint8_t> receive(RECEIVE_MAX);

  // Ends a connection: the module gives up the slots it connected, as their ServerDisconnect would.
  auto closePeer = [&](int i) {
    for (uint8_t slot : connections[i].slots)
      server.ServerDisconnect(slot);
    mainSocket.ClosePeer(i);
    connections[i] = Connection{};
    if (--open == 0)
      quietSince = PLAT_TickCount();
  };
  // Error reports wait for the launcher to take them while the module serves on.
  HeldReports reports;
  // A reply that cannot be sent: the send failed (`error`), or the peer took none of it for too long (0).
  auto dropPeer = [&](int i, int error) {
    LogRefusal("hallet", watches[i].name,
               std::string("Socket send error: ") +
                   (error ? std::strerror(error)
                          : "it took no reply for " + std::to_string(times.sendTimeoutMs) + " ms"));
    closePeer(i);
    HeldReports::Report report{-1, PLAT_TickCount()};
    if (SignalLauncher(args.key, args.errorPort, "error", 1, &report.fd) == Signalled::Taken)
      reports.held.push_back(report);
  };
  auto refusePeer = [&](int i, const std::string &reason) {
    LogRefusal("hallet", watches[i].name, reason);
    closePeer(i);
  };
  auto noteEngaged = [&] {
    for (int i = 0; i < MODULE_CONNECTIONS; ++i) {
      const Connection &c = connections[i];
      watches[i].engaged = !c.slots.empty() || !c.outgoing.empty() || !c.pending.empty();
    }
  };
  // Reads what a connection to the kill port brought: true when it is the key. A wrong key, a connection
  // that closes before the whole key, and one that takes too long are refused and logged.
  auto bringsKey = [&](int i, uint32_t now) {
    StopRequest &r = stops[static_cast<size_t>(i)];
    int fd = killSocket.PeerFd(i);
    char chunk[MODULE_KEY_LENGTH];
    ssize_t n = recv(fd, chunk, MODULE_KEY_LENGTH - r.key.size(), MSG_DONTWAIT);
    if (n > 0)
      r.key.append(chunk, static_cast<size_t>(n));
    std::string refusal;
    if (r.key.size() == MODULE_KEY_LENGTH) {
      if (KeyMatches(r.key, args.key))
        return true;
      refusal = "a stop request without the launcher's key";
    } else if (ReceiveEnded(n)) {
      refusal = "a stop request without the launcher's key";
    } else if (now - r.since >= static_cast<uint32_t>(times.stopRequestMs)) {
      refusal = "a stop request incomplete after " + std::to_string(times.stopRequestMs) + " ms";
    } else {
      return false;
    }
    LogRefusal("hallet", r.peer, refusal);
    killSocket.ClosePeer(i);
    r = StopRequest{};
    return false;
  };

  for (;;) {
    // A connection is read only while it has no reply waiting and no complete request to serve, so that a
    // peer that floods the module waits for itself and for nobody else.
    bool work = false;
    std::vector<pollfd> fds;
    fds.push_back({mainSocket.Fd(), POLLIN, 0});
    fds.push_back({killSocket.Fd(), POLLIN, 0});
    std::vector<int> peerOf;
    for (int i = 0; i < MODULE_CONNECTIONS; ++i) {
      if (mainSocket.PeerFd(i) < 0)
        continue;
      const Connection &c = connections[i];
      bool ready = CompleteRequest(c.pending) != 0;
      short events = 0;
      if (!c.outgoing.empty())
        events |= POLLOUT;
      else if (ready)
        work = true;
      else
        events |= POLLIN;
      fds.push_back({mainSocket.PeerFd(i), events, 0});
      peerOf.push_back(i);
    }
    for (int i = 0; i < killSocket.Capacity(); ++i)
      if (killSocket.PeerFd(i) >= 0)
        fds.push_back({killSocket.PeerFd(i), POLLIN, 0});
    if (poll(fds.data(), fds.size(), work ? 0 : 10) < 0 && errno != EINTR)
      break;
    uint32_t now = PLAT_TickCount();

    if (fds[0].revents & POLLIN) {
      int index = -1;
      uint32_t peer = 0;
      uint16_t peerPort = 0;
      if (mainSocket.Accept(&index, &peer, &peerPort)) {
        if (!peers.Allows(peer)) {
          LogRefusal("hallet", PeerName(peer, peerPort), "not an allowed peer");
          mainSocket.ClosePeer(index);
        } else {
          ++open;
          served = true;
          connections[index] = Connection{};
          connections[index].peer = peer;
          watches[index].Start(PeerName(peer, peerPort), now, mainSocket.PeerFd(index), peers.PeerHost(peer));
          // The last free entry stays free for a client that asks for something, and one peer takes no
          // more than its share: connections that hold nothing make room.
          noteEngaged();
          Room room = MakeRoom(mainSocket, watches, index, now);
          if (room.close >= 0)
            refusePeer(room.close, room.reason);
        }
      } else if (peerPort) {
        LogRefusal("hallet", PeerName(peer, peerPort), kTableFullReason);
      }
    }

    // First what every connection brought, then the requests: a request may keep the module busy for as
    // long as its time-out (a raw transfer waits for its station), and what came meanwhile is served first
    // in the next turn.
    for (size_t k = 0; k < peerOf.size(); ++k) {
      int i = peerOf[k];
      int fd = mainSocket.PeerFd(i);
      Connection &c = connections[i];
      short revents = fds[2 + k].revents;
      if (!c.outgoing.empty() && !Flush(fd, c, now)) {
        dropPeer(i, errno);
        continue;
      }
      if ((fds[2 + k].events & POLLIN) && (revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = recv(fd, receive.data(), receive.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
          continue;
        if (n <= 0) {
          closePeer(i);
          continue;
        }
        c.pending.insert(c.pending.end(), receive.begin(), receive.begin() + n);
      }
      if (CompleteRequest(c.pending) < 0)
        refusePeer(i, "frame length " + std::to_string(GetLE16(c.pending.data())) + " (" +
                          std::to_string(FRAME_MIN) + " to " + std::to_string(FRAME_MAX) + " bytes)");
    }

    // One request of each peer per turn, whatever the number of its connections, the peer served longest
    // ago first (and of its connections the one served longest ago): a peer with many connections cannot
    // make the others wait for more than one request of its own.
    struct Turn {
      int connection;
      uint64_t peerServed, served;
    };
    std::vector<Turn> turns;
    for (int i : peerOf) {
      const Connection &c = connections[i];
      if (mainSocket.PeerFd(i) < 0 || !c.outgoing.empty() || CompleteRequest(c.pending) <= 0)
        continue;
      uint64_t peerServed = 0;
      for (int j = 0; j < MODULE_CONNECTIONS; ++j)
        if (mainSocket.PeerFd(j) >= 0 && watches[j].SamePeer(watches[i]))
          peerServed = std::max(peerServed, watches[j].lastServed);
      turns.push_back({i, peerServed, watches[i].lastServed});
    }
    std::stable_sort(turns.begin(), turns.end(), [](const Turn &a, const Turn &b) {
      return a.peerServed != b.peerServed ? a.peerServed < b.peerServed : a.served < b.served;
    });
    std::vector<const PeerWatch *> servedPeers;
    for (const Turn &turn : turns) {
      int i = turn.connection;
      int fd = mainSocket.PeerFd(i);
      Connection &c = connections[i];
      if (fd < 0 || std::any_of(servedPeers.begin(), servedPeers.end(),
                                [&](const PeerWatch *w) { return w->SamePeer(watches[i]); }))
        continue;
      long length = CompleteRequest(c.pending);
      auto opened = [&c](uint8_t slot) {
        return std::find(c.slots.begin(), c.slots.end(), slot) != c.slots.end();
      };
      server.RequestFrom(c.peer, watches[i].user);
      std::vector<uint8_t> reply;
      {
        ServingPeer serving(watches[i].PeerText());
        reply = Dispatch(server, c.pending.data(), static_cast<size_t>(length), opened);
      }
      NoteSlots(connections, static_cast<size_t>(i), c.pending.data(), reply);
      for (uint8_t slot : c.slots)
        server.ClientHeard(slot);
      c.pending.erase(c.pending.begin(), c.pending.begin() + length);
      watches[i].Served(PLAT_TickCount());
      servedPeers.push_back(&watches[i]);
      if (!reply.empty()) {
        c.outgoing = std::move(reply);
        c.sent = 0;
        c.stalledSince = now ? now : 1;
        if (!Flush(fd, c, PLAT_TickCount()))
          dropPeer(i, errno);
      }
    }

    now = PLAT_TickCount();
    noteEngaged();
    for (int i = 0; i < MODULE_CONNECTIONS; ++i) {
      const Connection &c = connections[i];
      if (mainSocket.PeerFd(i) < 0)
        continue;
      // Only a request that waits for its rest counts as partial: a whole one waits for its turn.
      long waiting = CompleteRequest(c.pending);
      watches[i].Partial(waiting == 0 && !c.pending.empty(), now);
      // A whole request that waits for its turn is no silence.
      std::string overdue =
          waiting > 0 ? std::string() : watches[i].Overdue(now, limits, mainSocket.PeerFd(i));
      if (!c.outgoing.empty() && now - c.stalledSince >= static_cast<uint32_t>(times.sendTimeoutMs))
        dropPeer(i, 0);
      else if (!overdue.empty())
        refusePeer(i, overdue);
    }
    FlushRefusals();

    // A stop request counts only from the launcher that started the module: from its host and user, with
    // its key. A connection that finds every entry taken makes the oldest waiting one give way.
    if (fds[1].revents & POLLIN) {
      int index = -1;
      uint32_t peer = 0;
      uint16_t peerPort = 0;
      if (killSocket.PeerCount() == killSocket.Capacity()) {
        int oldest = -1;
        for (int i = 0; i < killSocket.Capacity(); ++i)
          if (killSocket.PeerFd(i) >= 0 && (oldest < 0 || now - stops[static_cast<size_t>(i)].since >
                                                              now - stops[static_cast<size_t>(oldest)].since))
            oldest = i;
        LogRefusal("hallet", stops[static_cast<size_t>(oldest)].peer,
                   "a stop request incomplete while every entry of the kill port is taken");
        killSocket.ClosePeer(oldest);
        stops[static_cast<size_t>(oldest)] = StopRequest{};
      }
      if (killSocket.Accept(&index, &peer, &peerPort)) {
        std::string name = PeerName(peer, peerPort);
        long user = LocalPeerUser(killSocket.PeerFd(index));
        if (!IsOwnProcessPeer(peer, user)) {
          LogRefusal("hallet", name, "a stop request from " + NotOwnProcess(peer, user));
          killSocket.ClosePeer(index);
        } else {
          stops[static_cast<size_t>(index)] = StopRequest{name, now ? now : 1, {}};
        }
      }
    }
    for (int i = 0; i < killSocket.Capacity(); ++i) {
      if (killSocket.PeerFd(i) < 0 || !bringsKey(i, now))
        continue;
      mainSocket.CloseAll();
      killSocket.CloseAll();
      SignalLauncher(args.key, args.killAckPort, "kill-acknowledge", 1);
      return 0;
    }
    reports.LetGo(now);
    if (stopRequested) {
      mainSocket.CloseAll();
      killSocket.CloseAll();
      return 0;
    }
    // Idle after the last client, or never reached by one (the handshake went to something that is not
    // its launcher, or the client that asked for it went away): the module ends instead of waiting on.
    uint32_t quiet = PLAT_TickCount() - quietSince;
    if (open == 0 && quiet >= static_cast<uint32_t>(served ? times.idleMs : times.firstClientMs))
      return 0;
  }
  return 0;
}

} // namespace server
