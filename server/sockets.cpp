#include "server/sockets.h"

#include "platform/system.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace server {

bool SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool ParseIPv4(const std::string &text, uint32_t *address) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1)
    return false;
  *address = ntohl(a.s_addr);
  return true;
}

bool WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int n = poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR)
      continue;
    return n > 0;
  }
}

bool ReceiveEnded(ssize_t n) {
  // errno is read when n is negative, so call this before anything else that may change errno.
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

bool SendAll(int fd, const uint8_t *data, size_t length, int timeoutMs) {
  uint32_t start = PLAT_TickCount();
  size_t done = 0;
  while (done < length) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; without it SIGPIPE would end
    // the process by default.
    ssize_t n = send(fd, data + done, length - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return false;
    // The limit covers the whole call, not each send, and counts only once send would block. The
    // unsigned difference survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 gives 32.
    int left = timeoutMs - static_cast<int>(PLAT_TickCount() - start);
    if (left <= 0)
      return false;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, left) < 0 && errno != EINTR)
      return false;
    // After a time-out or a signal revents is still 0, so the loop tries send again and then works
    // out the time left.
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
      return false;
  }
  return true;
}

int ConnectTcp(uint32_t address, uint16_t port, int timeoutMs, int *error) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error)
      *error = errno;
    return -1;
  }
  // Must come before connect, which then returns at once with EINPROGRESS and leaves the waiting
  // to the bounded poll below.
  SetNonBlocking(fd);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address);
  int rc = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int n;
    do
      n = poll(&p, 1, timeoutMs);
    while (n < 0 && errno == EINTR);
    // This value stands when poll runs out of time, so the caller sees ETIMEDOUT.
    int soError = ETIMEDOUT;
    if (n > 0) {
      socklen_t len = sizeof soError;
      // A writable socket only says that the attempt has finished; SO_ERROR tells whether it
      // succeeded.
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
    }
    rc = soError == 0 ? 0 : -1;
    errno = soError;
  }
  if (rc != 0) {
    if (error)
      *error = errno;
    // The error is stored before close, which may change errno.
    close(fd);
    return -1;
  }
  return fd;
}

ServerSocket::~ServerSocket() { CloseAll(); }

namespace {
// A non-blocking socket listening at an address (host order) and port; -1 with the error.
int Listen(uint32_t host, uint16_t port, int *error) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  int one = 1;
  // Lets a restarted server bind its port again while old connections linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(host);
  if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, 5) != 0 ||
      !SetNonBlocking(fd)) {
    *error = errno;
    close(fd);
    return -1;
  }
  return fd;
}
} // namespace

bool ServerSocket::Create(uint16_t port, const std::string &address) {
  // Only the listening side is replaced; accepted peers stay connected.
  CloseListener();
  uint32_t host = 0;
  if (!ParseIPv4(address, &host)) {
    error_ = EINVAL;
    return false;
  }
  listener_ = Listen(host, port, &error_);
  if (listener_ < 0)
    return false;
  if (host == INADDR_LOOPBACK || host == INADDR_ANY)
    return true;
  // Port() rather than `port`: with port 0 the system chose a number, and the loopback listener
  // must share it.
  loopback_ = Listen(INADDR_LOOPBACK, Port(), &error_);
  if (loopback_ < 0) {
    CloseListener();
    return false;
  }
  both_ = epoll_create1(EPOLL_CLOEXEC);
  bool watched = both_ >= 0;
  for (int fd : {listener_, loopback_}) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = fd;
    // After a first failure the && skips the remaining calls, so errno still holds that failure
    // when it is stored below.
    watched = watched && epoll_ctl(both_, EPOLL_CTL_ADD, fd, &e) == 0;
  }
  if (!watched) {
    error_ = errno;
    CloseListener();
    return false;
  }
  return true;
}

uint16_t ServerSocket::Port() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (listener_ < 0 || getsockname(listener_, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
    return 0;
  return ntohs(sa.sin_port);
}

int ServerSocket::Accept(int *index, uint32_t *peerAddress, uint16_t *peerPort) {
  *index = -1;
  if (listener_ < 0)
    return 0;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // With two addresses each is tried first in turn, so that a flood on one cannot keep the other waiting.
  int listeners[2] = {listener_, loopback_};
  int fd = -1;
  for (int i = 0; i < 2 && fd < 0; ++i) {
    // With nextFirst_ 1 the order is loopback_, then listener_. A missing second listener is -1
    // and is skipped.
    int listener = listeners[(nextFirst_ + i) % 2];
    if (listener < 0)
      continue;
    // accept4 overwrites len with the size of the address it returned, so it is set anew for each
    // try.
    len = sizeof sa;
    fd = accept4(listener, reinterpret_cast<sockaddr *>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // EAGAIN only means that nobody is waiting. Another error is kept, and the other listener
    // still gets its try.
    if (fd < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      error_ = errno;
  }
  nextFirst_ ^= 1;
  if (fd < 0)
    return 0;
  if (peerAddress)
    *peerAddress = ntohl(sa.sin_addr.s_addr);
  if (peerPort)
    *peerPort = ntohs(sa.sin_port);
  for (size_t i = 0; i < peers_.size(); ++i) {
    if (peers_[i] < 0) {
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      peers_[i] = fd;
      *index = static_cast<int>(i);
      return 1;
    }
  }
  close(fd); // all entries taken: the connection is not served
  return 0;
}

int ServerSocket::PeerCount() const {
  int n = 0;
  for (int fd : peers_)
    n += fd >= 0;
  return n;
}

void ServerSocket::ClosePeer(int index) {
  // Free and out-of-range indexes are ignored, which lets CloseAll run over the whole table.
  if (index < 0 || index >= Capacity() || peers_[static_cast<size_t>(index)] < 0)
    return;
  close(peers_[static_cast<size_t>(index)]);
  peers_[static_cast<size_t>(index)] = -1;
}

void ServerSocket::CloseListener() {
  for (int *fd : {&listener_, &loopback_, &both_}) {
    if (*fd >= 0)
      close(*fd);
    *fd = -1;
  }
}

void ServerSocket::CloseAll() {
  CloseListener();
  for (int i = 0; i < Capacity(); ++i)
    ClosePeer(i);
}

ClientSocket::~ClientSocket() { Close(); }

bool ClientSocket::Connect(uint16_t port, const std::string &host) {
  Close();
  uint32_t address = 0;
  if (!ParseIPv4(host, &address)) {
    error_ = EINVAL;
    return false;
  }
  // With the default 10 attempts, a host that never answers blocks the caller for about 10.9 s:
  // ten waits of 1000 ms and nine pauses of 100 ms. The error of the last attempt remains.
  for (int attempt = 0; attempt < attempts_; ++attempt) {
    if (attempt > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fd_ = ConnectTcp(address, port, 1000, &error_);
    if (fd_ >= 0)
      return true;
  }
  return false;
}

void ClientSocket::Close() {
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
}

} // namespace server
