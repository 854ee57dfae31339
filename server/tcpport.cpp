/*
 * Carries a byte stream over one TCP connection to an IPv4 host given as text. Open parses the
 * address, resolves it and connects; Write sends straight to the socket, while ReadByte hands out
 * bytes from a buffer that one recv fills. DiscardInput and Close empty that buffer. The peer's
 * end is remembered in peerClosed_ until Close, which Open also runs first.
 */
#include "server/byteport.h"

#include "server/sockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace server {

bool SplitTcpAddress(const std::string &text, uint16_t defaultPort, std::string *host, uint16_t *port) {
  size_t colon = text.find(':');
  *host = text.substr(0, colon);
  *port = defaultPort;
  if (colon == std::string::npos)
    return true;
  std::string digits = text.substr(colon + 1);
  // The five-digit limit keeps strtoul far from overflow; "70000" still passes here and is refused
  // by the range check below. "host:" with nothing after the colon is refused too.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  unsigned long value = std::strtoul(digits.c_str(), nullptr, 10);
  if (value < 1 || value > 65535)
    return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

TcpPort::~TcpPort() { Close(); }

bool TcpPort::Open(const std::string &text, uint16_t defaultPort, int timeoutMs) {
  Close();
  // Stands as the reason for a malformed address or an empty host; later steps replace it.
  openError_ = EINVAL;
  std::string host;
  uint16_t port = 0;
  if (!SplitTcpAddress(text, defaultPort, &host, &port) || host.empty())
    return false;
  uint32_t address = 0;
  if (!ParseIPv4(host, &address)) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
      openError_ = EHOSTUNREACH;
      return false;
    }
    address = ntohl(reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
  }
  openError_ = 0;
  fd_ = ConnectTcp(address, port, timeoutMs, &openError_);
  return fd_ >= 0;
}

void TcpPort::Close() {
  position_ = filled_ = 0;
  peerClosed_ = false;
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
}

bool TcpPort::Write(const uint8_t *data, size_t length) {
  return fd_ >= 0 && SendAll(fd_, data, length, writeTimeoutMs_);
}

// Returns 0 to 255, or -1 both on timeout and at the peer's end; only the latter sets peerClosed_.
int TcpPort::ReadByte(int timeoutMs) {
  if (position_ < filled_)
    return buffer_[position_++];
  if (fd_ < 0 || !WaitReadable(fd_, timeoutMs))
    return -1;
  ssize_t n;
  do
    n = recv(fd_, buffer_, sizeof buffer_, 0);
  while (n < 0 && errno == EINTR);
  if (n <= 0) {
    peerClosed_ = true;
    return -1;
  }
  // Byte 0 is returned now, so the next call starts at 1.
  position_ = 1;
  filled_ = static_cast<size_t>(n);
  return buffer_[0];
}

void TcpPort::DiscardInput() {
  position_ = filled_ = 0;
  if (fd_ < 0)
    return;
  uint8_t buffer[1024];
  ssize_t n;
  while ((n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
  }
  if (n == 0)
    peerClosed_ = true;
}

// Can be true while ReadByte still has received bytes to deliver. The zero poll timeout means it
// never waits.
bool TcpPort::PeerClosed() {
  if (peerClosed_ || fd_ < 0)
    return peerClosed_;
  // The peer's end (its FIN, or a reset after it died) shows on the socket before anything reads it.
  pollfd p{fd_, POLLRDHUP, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
    peerClosed_ = true;
  return peerClosed_;
}

} // namespace server
