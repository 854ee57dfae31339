#include "server/peerguard.h"

#include "platform/system.h"
#include "server/launcher.h"
#include "server/sockets.h"

#include <algorithm>

namespace server {

namespace {
// A tick of 0 stands for "not set".
uint32_t Tick(uint32_t now) { return now ? now : 1; }
} // namespace

void PeerWatch::Start(const std::string &peer, uint32_t now) {
  name = peer;
  acceptedAt = Tick(now);
  partialSince = 0;
  spoke = false;
}

void PeerWatch::Partial(bool waiting, uint32_t now) {
  if (!waiting)
    partialSince = 0;
  else if (!partialSince)
    partialSince = Tick(now);
}

std::string PeerWatch::Overdue(uint32_t now, const PeerLimits &limits) const {
  if (partialSince && now - partialSince >= static_cast<uint32_t>(limits.partialFrameMs))
    return "a request incomplete after " + std::to_string(limits.partialFrameMs) + " ms";
  if (!spoke && !partialSince && now - acceptedAt >= static_cast<uint32_t>(limits.silentMs))
    return "no request within " + std::to_string(limits.silentMs) + " ms of connecting";
  return {};
}

int SilentToMakeRoom(const ServerSocket &socket, const std::vector<PeerWatch> &watches, int keep) {
  if (socket.PeerCount() != socket.Capacity())
    return -1;
  int oldest = -1;
  for (size_t i = 0; i < watches.size() && static_cast<int>(i) < socket.Capacity(); ++i) {
    if (socket.PeerFd(static_cast<int>(i)) < 0 || watches[i].spoke || static_cast<int>(i) == keep)
      continue;
    // Ticks wrap: the one accepted longest ago is the one with the largest age.
    if (oldest < 0 || watches[i].acceptedAt - watches[static_cast<size_t>(oldest)].acceptedAt > 0x80000000u)
      oldest = static_cast<int>(i);
  }
  return oldest;
}

std::string PeerName(uint32_t address, uint16_t port) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF) + ":" +
         std::to_string(port);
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
