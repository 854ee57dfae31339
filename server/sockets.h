// The TCP sockets of the server programs: a server socket that listens on a port and keeps up to 32
// peers, and a client socket that connects to a port. Every socket here is non-blocking; waits are
// bounded polls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace server {

constexpr int MAX_PEERS = 32;
constexpr size_t RECEIVE_MAX = 5000;

class ServerSocket {
public:
  // `capacity` peers are kept; the protocol module and the launcher keep more than the 32 clients they
  // serve, so that a client beyond them is told so instead of losing its connection.
  explicit ServerSocket(int capacity = MAX_PEERS) : peers_(static_cast<size_t>(capacity), -1) {}
  ~ServerSocket();
  ServerSocket(const ServerSocket &) = delete;
  ServerSocket &operator=(const ServerSocket &) = delete;

  // Listens on `address` (dotted form; loopback unless a setting opens it) at `port` with a backlog of 5,
  // and on 127.0.0.1 as well when `address` is another one that does not cover it: the programs of this
  // machine reach the port at 127.0.0.1 whatever address a setting opens. False when a socket could not be
  // bound or listen failed; the error stays in LastError.
  bool Create(uint16_t port, const std::string &address = "127.0.0.1");
  bool IsOpen() const { return listener_ >= 0; }
  // What to poll for a waiting connection: the listening socket, or, listening on two addresses, a
  // descriptor that is readable while a connection waits on either.
  int Fd() const { return both_ >= 0 ? both_ : listener_; }
  // The port actually bound (useful with port 0).
  uint16_t Port() const;
  int LastError() const { return error_; }

  // Accepts one waiting connection into the lowest free entry: 1 and the index, else 0 and -1. A connection
  // that finds every entry taken is closed at once. `peerAddress` and `peerPort` (host order) are set when
  // a connection came, also one that was closed so (a port left 0: none came).
  int Accept(int *index, uint32_t *peerAddress = nullptr, uint16_t *peerPort = nullptr);

  int Capacity() const { return static_cast<int>(peers_.size()); }
  int PeerFd(int index) const { return peers_[static_cast<size_t>(index)]; }
  int PeerCount() const;
  // Closes one peer and frees its entry.
  void ClosePeer(int index);
  void CloseListener();
  void CloseAll();

private:
  int listener_ = -1;
  int loopback_ = -1; // the listener on 127.0.0.1 beside the one on another address
  int both_ = -1;     // an epoll descriptor over the two
  int nextFirst_ = 0; // which of the two Accept tries first, in turn
  std::vector<int> peers_;
  int error_ = 0;
};

class ClientSocket {
public:
  ClientSocket() = default;
  ~ClientSocket();
  ClientSocket(const ClientSocket &) = delete;
  ClientSocket &operator=(const ClientSocket &) = delete;

  void SetAttempts(int attempts) { attempts_ = attempts; }
  // Connects to `host` (dotted form) at `port`, trying up to the attempts, 100 ms apart. True when connected.
  bool Connect(uint16_t port, const std::string &host = "127.0.0.1");
  bool IsConnected() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // Hands the connection over: the caller closes it.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Close();
  int LastError() const { return error_; }

private:
  int fd_ = -1;
  int attempts_ = 10;
  int error_ = 0;
};

// Sends all bytes, waiting up to `timeoutMs` in all for the peer to take them. False on failure or time-out.
bool SendAll(int fd, const uint8_t *data, size_t length, int timeoutMs);
// Whether a non-blocking receive that returned `n` met the connection's end: the peer closed it (0), or the
// receive failed otherwise than for want of bytes or by a signal.
bool ReceiveEnded(ssize_t n);
// Waits until `fd` is readable, up to `timeoutMs`; true when readable (or closed / in error).
bool WaitReadable(int fd, int timeoutMs);
// Makes a file descriptor non-blocking; false on failure.
bool SetNonBlocking(int fd);
// Connects one stream socket to an IPv4 address (host order) and port within `timeoutMs`; -1 on failure.
int ConnectTcp(uint32_t address, uint16_t port, int timeoutMs, int *error = nullptr);
// Parses a dotted IPv4 address; false when it is not one.
bool ParseIPv4(const std::string &text, uint32_t *address);

} // namespace server
