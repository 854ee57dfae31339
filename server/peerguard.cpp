#include "server/peerguard.h"

#include "platform/system.h"
#include "server/launcher.h"
#include "server/sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace server {

namespace {
// A tick of 0 stands for "not set".
uint32_t Tick(uint32_t now) { return now ? now : 1; }

// A moment finer than the tick, so that requests served within one millisecond keep their order.
uint64_t Moment() {
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// Whether connection `a` gives way before `b`: one that never asked for anything before one that did, then
// the one accepted, or last served, longest ago.
bool GivesWayBefore(const PeerWatch &a, const PeerWatch &b) {
  if (a.spoke != b.spoke)
    return !a.spoke;
  return a.order < b.order;
}

std::string Dotted(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}
} // namespace

void PeerWatch::Start(const std::string &peer, uint32_t now, int fd, uint32_t address) {
  name = peer;
  host = address;
  user = fd >= 0 ? LocalPeerUser(fd) : -1;
  acceptedAt = Tick(now);
  partialSince = 0;
  servedAt = 0;
  order = Moment();
  lastServed = 0;
  spoke = false;
  engaged = false;
}

void PeerWatch::Served(uint32_t now) {
  spoke = true;
  servedAt = Tick(now);
  order = lastServed = Moment();
}

std::string PeerWatch::PeerText() const {
  return Dotted(host) + (user >= 0 ? " (user " + std::to_string(user) + ")" : "");
}

void PeerWatch::Partial(bool waiting, uint32_t now) {
  if (!waiting)
    partialSince = 0;
  else if (!partialSince)
    partialSince = Tick(now);
}

std::string PeerWatch::Overdue(uint32_t now, const PeerLimits &limits, int fd) const {
  // Bytes that wait unread came while the server served another client's request, which may take longer
  // than these limits (a raw transfer waits for its station): they are read in the next turn.
  char next;
  if (fd >= 0 && recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) > 0)
    return {};
  if (partialSince && now - partialSince >= static_cast<uint32_t>(limits.partialFrameMs))
    return "a request incomplete after " + std::to_string(limits.partialFrameMs) + " ms";
  if (!spoke && !partialSince && now - acceptedAt >= static_cast<uint32_t>(limits.silentMs))
    return "no request within " + std::to_string(limits.silentMs) + " ms of connecting";
  if (spoke && !engaged && !partialSince && now - servedAt >= static_cast<uint32_t>(limits.idleMs))
    return "no request for " + std::to_string(limits.idleMs) + " ms while it held nothing";
  return {};
}

Room MakeRoom(const ServerSocket &socket, const std::vector<PeerWatch> &watches, int newcomer, uint32_t now) {
  const PeerWatch &peer = watches[static_cast<size_t>(newcomer)];
  // The connection other than the newcomer that gives way first (of the newcomer's peer, or of any): -1
  // when every one holds something or is in the middle of a request.
  auto quietest = [&](bool samePeer) {
    int best = -1;
    for (int i = 0; i < socket.Capacity() && static_cast<size_t>(i) < watches.size(); ++i) {
      const PeerWatch &w = watches[static_cast<size_t>(i)];
      if (i == newcomer || socket.PeerFd(i) < 0 || w.engaged || w.partialSince ||
          (samePeer && !w.SamePeer(peer)))
        continue;
      if (best < 0 || GivesWayBefore(w, watches[static_cast<size_t>(best)]))
        best = i;
    }
    return best;
  };
  int held = 0;
  for (int i = 0; i < socket.Capacity() && static_cast<size_t>(i) < watches.size(); ++i)
    held += socket.PeerFd(i) >= 0 && watches[static_cast<size_t>(i)].SamePeer(peer);
  const int share = PeerShare(socket.Capacity());
  if (held > share) {
    std::string holds = peer.PeerText() + " holds " + std::to_string(share) + " of the " +
                        std::to_string(socket.Capacity()) + " connections, the most one peer may hold";
    int own = quietest(true);
    if (own < 0)
      return {newcomer, holds + ", and each of them holds something"};
    const PeerWatch &w = watches[static_cast<size_t>(own)];
    return {own,
            holds + ", and this one " +
                (w.spoke ? "was quiet longest (" + std::to_string(now - w.servedAt) + " ms) holding nothing"
                         : std::string("has asked for nothing")) +
                ": a newer one of the peer takes its place"};
  }
  if (socket.PeerCount() != socket.Capacity())
    return {};
  int any = quietest(false);
  if (any < 0)
    return {};
  const PeerWatch &w = watches[static_cast<size_t>(any)];
  return {any, w.spoke ? "every connection is taken and it was quiet longest (" +
                             std::to_string(now - w.servedAt) + " ms) holding nothing"
                       : kMakeRoomReason};
}

bool IsOwnProcessPeer(uint32_t address, long user) {
  return address == LOOPBACK && (user < 0 || user == static_cast<long>(geteuid()));
}

namespace {
constexpr uint32_t kRefusalLineMs = 1000;
// Addresses whose refusals are counted one by one; refusals of any further address within the same second
// share one count, so that a peer with many addresses of its own (the loopback network has millions)
// cannot write many lines either.
constexpr size_t kCountedAddresses = 16;
constexpr const char *kOtherAddresses = "other addresses";

struct HeldRefusals {
  std::string who, address;
  uint32_t lastLine = 0; // tick of the last line written about the address
  unsigned count = 0;    // refusals held back since
  std::string last;      // the last of them: "<peer>: <reason>"
};
std::vector<HeldRefusals> held;

void WriteCount(HeldRefusals &h, uint32_t now) {
  ServerLog(h.who + ": refused " + h.address + " " + std::to_string(h.count) +
            (h.count == 1 ? " more time" : " more times") +
            " within a second of the line before; the last: " + h.last);
  h.count = 0;
  h.lastLine = now;
}
} // namespace

void FlushRefusals() {
  uint32_t now = Tick(PLAT_TickCount());
  for (size_t i = held.size(); i-- > 0;) {
    HeldRefusals &h = held[i];
    if (now - h.lastLine < kRefusalLineMs)
      continue;
    if (h.count)
      WriteCount(h, now);
    else
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

std::string NotOwnProcess(uint32_t address) {
  return address == LOOPBACK ? "another user" : "another address than 127.0.0.1";
}

long LocalPeerUser(int fd) {
  sockaddr_in local{}, remote{};
  socklen_t localLength = sizeof local, remoteLength = sizeof remote;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr *>(&remote), &remoteLength) != 0 ||
      local.sin_family != AF_INET || remote.sin_family != AF_INET)
    return -1;
  // The connecting socket is found by its own ends: the peer's address and port as its source, ours as its
  // destination. The kernel answers only for sockets of this host.
  int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag < 0)
    return -1;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.request.sdiag_family = AF_INET;
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = ~0u;
  query.request.id.idiag_sport = remote.sin_port;
  query.request.id.idiag_dport = local.sin_port;
  query.request.id.idiag_src[0] = remote.sin_addr.s_addr;
  query.request.id.idiag_dst[0] = local.sin_addr.s_addr;
  query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  long user = -1;
  timeval wait{1, 0};
  setsockopt(diag, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (sendto(diag, &query, sizeof query, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof query)) {
    alignas(nlmsghdr) char answer[1024];
    ssize_t n = recv(diag, answer, sizeof answer, 0);
    auto *header = reinterpret_cast<nlmsghdr *>(answer);
    if (n > 0 && NLMSG_OK(header, static_cast<size_t>(n)) && header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
      user = static_cast<long>(static_cast<const inet_diag_msg *>(NLMSG_DATA(header))->idiag_uid);
  }
  close(diag);
  return user;
}

std::string PeerName(uint32_t address, uint16_t port) { return Dotted(address) + ":" + std::to_string(port); }

namespace {
std::string servingPeer; // the peer whose request is served now; empty between requests
} // namespace

ServingPeer::ServingPeer(const std::string &peer) : before_(servingPeer) { servingPeer = peer; }
ServingPeer::~ServingPeer() { servingPeer = before_; }

std::string ProgramLine(const std::string &who, const std::string &text) {
  return LogText(who + ": " + (servingPeer.empty() ? "" : "for " + servingPeer + ": ") + text);
}

void ProgramSay(const std::string &who, const std::string &text, std::FILE *to) {
  std::string line = ProgramLine(who, text) + "\n";
  std::fwrite(line.data(), 1, line.size(), to);
  std::fflush(to);
}

void LogRefusal(const std::string &who, const std::string &peer, const std::string &reason) {
  FlushRefusals();
  std::string address = peer.substr(0, peer.rfind(':'));
  auto find = [&](const std::string &a) {
    return std::find_if(held.begin(), held.end(),
                        [&](const HeldRefusals &h) { return h.who == who && h.address == a; });
  };
  auto it = find(address);
  if (it == held.end() && held.size() >= kCountedAddresses)
    it = find(address = kOtherAddresses);
  if (it != held.end()) {
    it->count++;
    it->last = peer + ": " + reason;
    return;
  }
  held.push_back({who, address, Tick(PLAT_TickCount()), 0, {}});
  ServerLog(who + ": refused " + peer + ": " + reason);
}

} // namespace server
