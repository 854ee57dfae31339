#include "server/peerguard.h"

#include "server/launcher.h"
#include "server/sockets.h"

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

void LogRefusal(const std::string &who, const std::string &peer, const std::string &reason) {
  ServerLog(who + ": refused " + peer + ": " + reason);
}

} // namespace server
