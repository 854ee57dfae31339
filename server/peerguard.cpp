#include "server/peerguard.h"

#include "platform/safefile.h"
#include "platform/system.h"
#include "server/launcher.h"
#include "server/sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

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

std::string PeerWatch::PeerText() const { return server::PeerText(host, user); }

std::string PeerText(uint32_t address, long user) {
  if (user >= 0)
    return Dotted(address) + " (user " + std::to_string(user) + ")";
  return Dotted(address) + (address == LOOPBACK ? " (user unknown)" : "");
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

bool IsThisMachine(uint32_t address) {
  if (address >> 24 == 127 || address == 0)
    return true;
  // Interfaces that cannot be listed leave the address unknown: it is taken for this machine's, whose
  // programs must then prove their user, rather than trusted as another host's.
  ifaddrs *interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0)
    return true;
  bool found = false;
  for (const ifaddrs *i = interfaces; i && !found; i = i->ifa_next)
    found = i->ifa_addr && i->ifa_addr->sa_family == AF_INET &&
            ntohl(reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr) == address;
  freeifaddrs(interfaces);
  return found;
}

bool IsOwnProcessPeer(uint32_t address, long user) {
  return address == LOOPBACK && user >= 0 && user == static_cast<long>(geteuid());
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

std::string NotOwnProcess(uint32_t address, long user) {
  if (address != LOOPBACK)
    return "another address than 127.0.0.1";
  return user >= 0 ? "another user (user " + std::to_string(user) + ")"
                   : "a peer whose user cannot be established";
}

std::string ListenerText(long user) {
  return user >= 0 ? "a program of another user (user " + std::to_string(user) + ")"
                   : "a program whose user cannot be established";
}

namespace {
constexpr int kEstablished = 1;   // TCP_ESTABLISHED
constexpr int kSynReceived = 3;   // TCP_SYN_RECV
constexpr int kDiagWaitMs = 1000; // for the kernel's answer

// The socket with these ends (network order) as the kernel tells it; `asked` is false when the kernel could
// not be asked (no socket diagnostics here), true also when it answered that no such socket exists.
TcpSocketEntry AskKernel(const sockaddr_in &source, const sockaddr_in &destination, bool *asked) {
  *asked = false;
  TcpSocketEntry entry;
  int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag < 0)
    return entry;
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
  query.request.id.idiag_sport = source.sin_port;
  query.request.id.idiag_dport = destination.sin_port;
  query.request.id.idiag_src[0] = source.sin_addr.s_addr;
  query.request.id.idiag_dst[0] = destination.sin_addr.s_addr;
  query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  timeval wait{kDiagWaitMs / 1000, 0};
  setsockopt(diag, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (sendto(diag, &query, sizeof query, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof query)) {
    alignas(nlmsghdr) char answer[1024];
    ssize_t n = recv(diag, answer, sizeof answer, 0);
    auto *header = reinterpret_cast<nlmsghdr *>(answer);
    if (n > 0 && NLMSG_OK(header, static_cast<size_t>(n))) {
      if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
          header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        const auto *found = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
        entry.state = found->idiag_state;
        entry.user = static_cast<long>(found->idiag_uid);
        *asked = true;
      } else if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        *asked = static_cast<const nlmsgerr *>(NLMSG_DATA(header))->error == -ENOENT;
      }
    }
  }
  close(diag);
  return entry;
}

std::string ReadTcpTable() {
  std::string table;
  PLAT_ReadWholeFile("/proc/net/tcp", table);
  return table;
}
} // namespace

TcpSocketEntry FindInTcpTable(const std::string &table, uint32_t source, uint16_t sourcePort,
                              uint32_t destination, uint16_t destinationPort) {
  // A line: "sl: local rem st tx:rx tr:when retrnsmt uid ...", an address written as the hexadecimal of its
  // four bytes in memory (network order) read as one number of this machine.
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    unsigned local = 0, localPort = 0, remote = 0, remotePort = 0, state = 0;
    long user = -1;
    if (std::sscanf(line.c_str(), " %*u: %8X:%4X %8X:%4X %2X %*X:%*X %*X:%*X %*X %ld", &local, &localPort,
                    &remote, &remotePort, &state, &user) != 6)
      continue;
    if (local == htonl(source) && localPort == sourcePort && remote == htonl(destination) &&
        remotePort == destinationPort)
      return {static_cast<int>(state), user};
  }
  return {};
}

long LocalPeerUser(int fd) {
  sockaddr_in local{}, remote{};
  socklen_t localLength = sizeof local, remoteLength = sizeof remote;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr *>(&remote), &remoteLength) != 0 ||
      local.sin_family != AF_INET || remote.sin_family != AF_INET)
    return -1;
  // The other end is found by its own ends: the peer's address and port as its source, ours as its
  // destination. The system knows only the sockets of this host. A connection just made may find the other
  // end, a server's, still a request that becomes a socket of the listener's user within moments.
  for (int tries = 0;; ++tries) {
    bool asked = false;
    TcpSocketEntry entry = AskKernel(remote, local, &asked);
    if (!asked)
      entry = FindInTcpTable(ReadTcpTable(), ntohl(remote.sin_addr.s_addr), ntohs(remote.sin_port),
                             ntohl(local.sin_addr.s_addr), ntohs(local.sin_port));
    if (entry.state == kSynReceived && tries < 100) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    return entry.state == kEstablished ? entry.user : -1;
  }
}

std::string NewKey() {
  uint8_t bytes[MODULE_KEY_LENGTH / 2];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
    return {};
  std::string key;
  for (uint8_t b : bytes) {
    key += "0123456789abcdef"[b >> 4];
    key += "0123456789abcdef"[b & 15];
  }
  return key;
}

bool KeyMatches(const std::string &key, const std::string &expected) {
  unsigned differ = key.size() == MODULE_KEY_LENGTH && expected.size() == MODULE_KEY_LENGTH ? 0 : 1;
  for (size_t k = 0; k < MODULE_KEY_LENGTH && k < key.size() && k < expected.size(); ++k)
    differ |= static_cast<unsigned char>(key[k] ^ expected[k]);
  return differ == 0;
}

std::string ReceiveKey(int fd, int waitMs) {
  std::string key;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (key.size() < MODULE_KEY_LENGTH) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
      break;
    char chunk[MODULE_KEY_LENGTH];
    ssize_t n = recv(fd, chunk, MODULE_KEY_LENGTH - key.size(), MSG_DONTWAIT);
    if (ReceiveEnded(n))
      break;
    if (n > 0)
      key.append(chunk, static_cast<size_t>(n));
  }
  return key;
}

Signalled SignalOwnProcess(uint16_t port, const std::string &key, int attempts, int holdMs, int *held,
                           long *owner) {
  ClientSocket connection;
  connection.SetAttempts(attempts);
  if (!connection.Connect(port))
    return Signalled::NoListener;
  long user = LocalPeerUser(connection.Fd());
  if (user < 0 || user != static_cast<long>(geteuid())) {
    if (owner)
      *owner = user;
    return Signalled::Stranger;
  }
  if (!SendAll(connection.Fd(), reinterpret_cast<const uint8_t *>(key.data()), key.size(), 1000))
    return Signalled::NoListener;
  if (held) {
    *held = connection.Release();
    return Signalled::Taken;
  }
  // Whatever the other end sends is not waited for: only its close.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(holdMs);
  char ignored[64];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{connection.Fd(), POLLIN, 0};
    if (poll(&p, 1, 10) <= 0)
      continue;
    ssize_t n = recv(connection.Fd(), ignored, sizeof ignored, MSG_DONTWAIT);
    if (ReceiveEnded(n))
      break;
  }
  return Signalled::Taken;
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

namespace {
struct KindOfLine {
  std::string kind;
  uint32_t lastLine = 0; // tick of its last line
  unsigned leftOut = 0;  // lines left out since
};
std::vector<KindOfLine> linesOfKinds;
} // namespace

void ProgramSayEachSecond(const std::string &who, const std::string &kind, const std::string &text,
                          std::FILE *to) {
  uint32_t now = PLAT_TickCount();
  auto it = std::find_if(linesOfKinds.begin(), linesOfKinds.end(),
                         [&](const KindOfLine &k) { return k.kind == who + ": " + kind; });
  if (it == linesOfKinds.end()) {
    linesOfKinds.push_back({who + ": " + kind, now, 0});
    ProgramSay(who, text, to);
    return;
  }
  if (now - it->lastLine < kRefusalLineMs) {
    ++it->leftOut;
    return;
  }
  ProgramSay(who,
             text +
                 (it->leftOut ? " (and " + std::to_string(it->leftOut) + " more since the line before)" : ""),
             to);
  it->lastLine = now;
  it->leftOut = 0;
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
