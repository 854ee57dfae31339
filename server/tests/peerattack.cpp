// peerattack: a peer of the server programs that is not what it claims, for the tests, which run it as
// another user. Every connection goes to or comes from 127.0.0.1.
//   peerattack send <port> <hex bytes> reset|close|hold
//       connects, sends the bytes, and then resets the connection (SO_LINGER 0), closes it, or holds it
//       until the other end closes (printing what came back in hexadecimal); exit status 1 when the
//       connection could not be made
//   peerattack talk <port> <hex frame> ... [hold <ms>]
//       connects and, frame by frame, sends it and prints the reply (read by its 16-bit length field, within
//       30 s) in hexadecimal on a line of its own, "-" when none came; with hold, then keeps the connection
//       that long, sending nothing; exit status 1 when the connection could not be made
//   peerattack flood <port> reset|close <ms>
//       connects and resets or closes, over and over, for that time
//   peerattack listen <port> <flood port> reset|close <ms> [address]
//       listens on the port of 127.0.0.1, or of the address given, first (and says "LISTENING" once it
//       does), floods the flood port (none when 0) meanwhile, answers a launcher's status request as a
//       launcher does and an open request with its own port, and says "TALKED <hex bytes>" for whatever a
//       connection sends to it
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int Connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
    return fd;
  if (fd >= 0)
    close(fd);
  return -1;
}

void End(int fd, bool reset) {
  if (reset) {
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  close(fd);
}

std::string Hex(const uint8_t *data, size_t n) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%s%02x", i ? " " : "", data[i]);
    out += b;
  }
  return out;
}

std::vector<uint8_t> Bytes(const std::string &hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return out;
}

using Clock = std::chrono::steady_clock;

int Send(uint16_t port, const std::vector<uint8_t> &bytes, const std::string &how) {
  int fd = Connect(port);
  if (fd < 0)
    return 1;
  if (!bytes.empty() &&
      send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
    return 1;
  if (how == "hold") {
    std::vector<uint8_t> got;
    uint8_t chunk[512];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 30000) > 0) {
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0)
        break;
      got.insert(got.end(), chunk, chunk + n);
    }
    std::printf("%s\n", Hex(got.data(), got.size()).c_str());
  }
  End(fd, how == "reset");
  return 0;
}

// One reply read by its length field; empty when none came within 30 s.
std::vector<uint8_t> ReadReply(int fd) {
  std::vector<uint8_t> reply;
  auto readUpTo = [&](size_t n) {
    while (reply.size() < n) {
      pollfd p{fd, POLLIN, 0};
      uint8_t chunk[512];
      if (poll(&p, 1, 30000) <= 0)
        return false;
      ssize_t got = recv(fd, chunk, std::min(sizeof chunk, n - reply.size()), 0);
      if (got <= 0)
        return false;
      reply.insert(reply.end(), chunk, chunk + got);
    }
    return true;
  };
  if (!readUpTo(2) || !readUpTo(reply[0] | reply[1] << 8))
    reply.clear();
  return reply;
}

int Talk(uint16_t port, int argc, char **argv) {
  int fd = Connect(port);
  if (fd < 0)
    return 1;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "hold" && i + 1 < argc) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[i + 1])));
      break;
    }
    std::vector<uint8_t> frame = Bytes(argv[i]);
    std::vector<uint8_t> reply;
    if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size()))
      reply = ReadReply(fd);
    std::printf("%s\n", reply.empty() ? "-" : Hex(reply.data(), reply.size()).c_str());
    std::fflush(stdout);
  }
  close(fd);
  return 0;
}

void Flood(uint16_t port, bool reset) {
  int fd = Connect(port);
  if (fd >= 0)
    End(fd, reset);
}

int Listen(uint16_t port, uint16_t floodPort, bool reset, int ms, const char *address) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = Loopback(port);
  if (address && inet_pton(AF_INET, address, &a.sin_addr) != 1)
    return 1;
  if (bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listener, 16) != 0)
    return 1;
  std::printf("LISTENING\n");
  std::fflush(stdout);
  std::vector<int> peers;
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (floodPort)
      Flood(floodPort, reset);
    std::vector<pollfd> fds = {{listener, POLLIN, 0}};
    for (int fd : peers)
      fds.push_back({fd, POLLIN, 0});
    poll(fds.data(), fds.size(), floodPort ? 0 : 20);
    if (fds[0].revents & POLLIN) {
      int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0)
        peers.push_back(fd);
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      uint8_t request[5000];
      ssize_t n = recv(fds[i].fd, request, sizeof request, 0);
      if (n <= 0)
        continue;
      std::printf("TALKED %s\n", Hex(request, static_cast<size_t>(n)).c_str());
      std::fflush(stdout);
      std::vector<uint8_t> reply;
      if (n >= 3 && request[2] == 0xF3) { // a launcher's status reply: autorun, one client
        reply.assign(136, 0);
        reply[0] = 136;
        reply[2] = 0xF8;
        reply[3] = 1;
        reply[7] = 1;
      } else if (n >= 3 && request[2] == 0xF1) { // a module opened on this very port
        reply = {6, 0, 0xF9, static_cast<uint8_t>(port), static_cast<uint8_t>(port >> 8), 0};
      }
      if (!reply.empty())
        send(fds[i].fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
  }
  for (int fd : peers)
    close(fd);
  close(listener);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  auto port = [&](int i) { return static_cast<uint16_t>(std::atoi(argv[i])); };
  if (mode == "send" && argc == 5)
    return Send(port(2), Bytes(argv[3]), argv[4]);
  if (mode == "talk" && argc >= 4)
    return Talk(port(2), argc - 3, argv + 3);
  if (mode == "flood" && argc == 5) {
    auto end = Clock::now() + std::chrono::milliseconds(std::atoi(argv[4]));
    while (Clock::now() < end)
      Flood(port(2), std::string(argv[3]) == "reset");
    return 0;
  }
  if (mode == "listen" && (argc == 6 || argc == 7))
    return Listen(port(2), port(3), std::string(argv[4]) == "reset", std::atoi(argv[5]),
                  argc == 7 ? argv[6] : nullptr);
  std::fprintf(stderr, "usage: peerattack send|flood|listen ...\n");
  return 2;
}
