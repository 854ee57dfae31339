// The limits of a server that reads frames from connections it does not trust (the launcher's clients,
// the protocol module's clients): a connection must bring its first request soon after it was accepted,
// a frame begun must be completed soon, and a table of connections that fills up gives up the oldest one
// that never brought a request, so that connections that say nothing cannot take every entry. A refusal
// is a line in the server log, with the peer and the reason, at most one a second for each address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace server {

struct PeerLimits {
  int silentMs = 5000;       // from the accept to the first whole request
  int partialFrameMs = 5000; // from the first byte of a frame to its last
};

// What a server keeps of one connection for those limits.
struct PeerWatch {
  std::string name;          // "address:port", for the log
  uint32_t acceptedAt = 0;   // tick of the accept
  uint32_t partialSince = 0; // tick when the waiting incomplete frame began; 0 when none waits
  bool spoke = false;        // a whole request came

  void Start(const std::string &peer, uint32_t now);
  // After reading: whether an incomplete frame waits now.
  void Partial(bool waiting, uint32_t now);
  // Why the connection is to be dropped at `now`; empty while it keeps to the limits.
  std::string Overdue(uint32_t now, const PeerLimits &limits) const;
};

class ServerSocket;

// The reason a full table gives for the connection it gives up.
inline constexpr const char *kMakeRoomReason = "every connection is taken and it has asked for nothing";

// The connection that the socket's table gives up when the accept of `keep` filled it: among the entries in
// use, the one accepted first that never brought a request, other than `keep`; -1 when the table is not
// full or there is none.
int SilentToMakeRoom(const ServerSocket &socket, const std::vector<PeerWatch> &watches, int keep);

// "a.b.c.d:port" of an address and port in host order.
std::string PeerName(uint32_t address, uint16_t port);

// Writes "<who>: refused <peer>: <reason>" to the server log for a peer ("address:port"): at most one line
// a second for each address, so that one peer, however often it connects, cannot fill the log (which
// starts afresh past SERVER_LOG_LIMIT) and push the lines of others out. The refusals held back within
// that second are counted; the count and the last of them follow once the second is over (FlushRefusals).
void LogRefusal(const std::string &who, const std::string &peer, const std::string &reason);
// Writes the counts of the refusals held back whose second is over; each turn of a server's loop calls it.
void FlushRefusals();

} // namespace server
