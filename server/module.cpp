#include "server/module.h"

#include "platform/system.h"
#include "server/cfgreader.h"
#include "server/dispatch.h"
#include "server/layout.h"
#include "server/sockets.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace server {

namespace {
volatile std::sig_atomic_t stopRequested = 0;

// Connects once to a launcher port on the loopback address and closes again.
bool Touch(uint16_t port, int attempts) {
  ClientSocket s;
  s.SetAttempts(attempts);
  bool ok = s.Connect(port);
  s.Close();
  return ok;
}

struct Connection {
  std::vector<uint8_t> pending; // bytes of requests not yet complete
  uint32_t partialSince = 0;    // when the oldest incomplete request began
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

int RunModule(const ModuleArgs &args, Server &server, const ModuleTimes &times, const PeerPolicy &peers) {
  ServerSocket mainSocket; // "protMod(Main Server)"
  ServerSocket killSocket; // "protMod(Kill Server)"
  if (!mainSocket.Create(args.mainPort, peers.bindAddress) || !killSocket.Create(args.killPort)) {
    std::fprintf(stderr, "hallet: cannot listen on port %u or %u: %s\n", args.mainPort, args.killPort,
                 std::strerror(mainSocket.IsOpen() ? killSocket.LastError() : mainSocket.LastError()));
    return 1;
  }
  if (!Touch(args.handshakePort, 10))
    return 0;

  Connection connections[MAX_PEERS];
  int open = 0;
  bool idle = false;
  uint32_t idleSince = 0;
  std::vector<uint8_t> receive(RECEIVE_MAX);

  auto closePeer = [&](int i) {
    mainSocket.ClosePeer(i);
    connections[i] = Connection{};
    if (--open == 0) {
      idle = true;
      idleSince = PLAT_TickCount();
    }
  };

  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({mainSocket.Fd(), POLLIN, 0});
    fds.push_back({killSocket.Fd(), POLLIN, 0});
    std::vector<int> peerOf;
    for (int i = 0; i < MAX_PEERS; ++i) {
      if (mainSocket.PeerFd(i) >= 0) {
        fds.push_back({mainSocket.PeerFd(i), POLLIN, 0});
        peerOf.push_back(i);
      }
    }
    if (poll(fds.data(), fds.size(), 1) < 0 && errno != EINTR)
      break;
    uint32_t now = PLAT_TickCount();

    if (fds[0].revents & POLLIN) {
      int index = -1;
      uint32_t peer = 0;
      if (mainSocket.Accept(&index, &peer)) {
        if (!peers.Allows(peer)) {
          mainSocket.ClosePeer(index);
        } else {
          ++open;
          idle = false;
          connections[index] = Connection{};
        }
      }
    }

    for (size_t k = 0; k < peerOf.size(); ++k) {
      int i = peerOf[k];
      if (!(fds[2 + k].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      idle = false;
      ssize_t n = recv(mainSocket.PeerFd(i), receive.data(), receive.size(), 0);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        continue;
      if (n <= 0) {
        closePeer(i);
        continue;
      }
      Connection &c = connections[i];
      c.pending.insert(c.pending.end(), receive.begin(), receive.begin() + n);
      size_t used = 0;
      bool broken = false;
      while (c.pending.size() - used >= 2) {
        size_t length = GetLE16(c.pending.data() + used);
        if (length < FRAME_MIN || length > FRAME_MAX) {
          broken = true;
          break;
        }
        if (c.pending.size() - used < length)
          break;
        std::vector<uint8_t> reply = Dispatch(server, c.pending.data() + used, length);
        used += length;
        if (!reply.empty() &&
            !SendAll(mainSocket.PeerFd(i), reply.data(), reply.size(), times.sendTimeoutMs)) {
          std::printf("Socket send error\n");
          std::fflush(stdout);
          Touch(args.errorPort, 1);
        }
      }
      if (broken) {
        closePeer(i);
        continue;
      }
      c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<std::ptrdiff_t>(used));
      if (c.pending.empty())
        c.partialSince = 0;
      else if (used > 0 || c.partialSince == 0)
        c.partialSince = now ? now : 1;
    }

    for (int i = 0; i < MAX_PEERS; ++i) {
      const Connection &c = connections[i];
      if (mainSocket.PeerFd(i) >= 0 && !c.pending.empty() &&
          PLAT_TickCount() - c.partialSince >= static_cast<uint32_t>(times.partialFrameMs))
        closePeer(i);
    }

    if (fds[1].revents & POLLIN) {
      int index = -1;
      killSocket.Accept(&index);
      mainSocket.CloseAll();
      killSocket.CloseAll();
      Touch(args.killAckPort, 1);
      return 0;
    }
    if (stopRequested) {
      mainSocket.CloseAll();
      killSocket.CloseAll();
      return 0;
    }
    if (idle && open == 0 && PLAT_TickCount() - idleSince >= static_cast<uint32_t>(times.idleMs))
      return 0;
  }
  return 0;
}

} // namespace server
