// Test harness of the server tests: child processes that are always killed at the end, the simulated
// station, a module-protocol client, request frames, and a running protocol module with its launcher
// ports on the loopback address.
#pragma once

#include "platform/testsupport/testsupport.h"
#include "server/peerguard.h"
#include "server/serverdefs.h"
#include "server/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace harness {

// A child process with its standard output on a pipe; killed and reaped when the object goes. `env` adds
// "NAME=value" settings to the environment it gets.
class Child {
public:
  Child(const std::string &program, const std::vector<std::string> &args, const std::string &cwd = "",
        const std::vector<std::string> &env = {}) {
    int out[2];
    if (pipe(out) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    if (!cwd.empty())
      posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : all)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings = env;
    std::vector<char *> envp;
    for (auto &e : settings)
      envp.push_back(e.data());
    for (char **e = environ; *e; ++e)
      envp.push_back(*e);
    envp.push_back(nullptr);
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
    if (rc != 0)
      throw std::runtime_error("cannot start " + program);
  }
  ~Child() {
    Kill();
    if (out_ >= 0)
      close(out_);
  }
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;

  // One line of standard output (without the line end); empty after the time-out or at the end.
  std::string ReadLine(int timeoutMs = 30000) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      int left = timeoutMs - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - start)
                                                  .count());
      if (left <= 0)
        return std::string();
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0)
        continue;
      char chunk[512];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0)
        return std::string();
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Everything on standard output until the process ends (or the time-out).
  std::string ReadAll(int timeoutMs) {
    std::string all = buffer_;
    buffer_.clear();
    auto start = std::chrono::steady_clock::now();
    for (;;) {
      int left = timeoutMs - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - start)
                                                  .count());
      pollfd p{out_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0)
        return all;
      char chunk[512];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0)
        return all;
      all.append(chunk, static_cast<size_t>(n));
    }
  }
  // Waits for the exit: the status, or -1 when still running after the time-out.
  int Wait(int timeoutMs) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
      if (pid_ <= 0)
        return status_;
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs))
        return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void Signal(int sig) {
    if (pid_ > 0)
      kill(pid_, sig);
  }
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

private:
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  std::string buffer_;
};

inline std::string SimPath() { return STATIONSIM_PATH; }

// The simulated station on TCP: the port text "127.0.0.1:<port>".
struct TcpSim {
  std::unique_ptr<Child> child;
  std::string address;
  explicit TcpSim(const std::vector<std::string> &args) {
    std::vector<std::string> all = {"--tcp"};
    all.insert(all.end(), args.begin(), args.end());
    child = std::make_unique<Child>(SimPath(), all);
    std::string line = child->ReadLine();
    if (line.rfind("PORT ", 0) != 0)
      throw std::runtime_error("stationsim did not start: " + line);
    address = "127.0.0.1:" + line.substr(5);
  }
};

// The simulated station on a pseudo-terminal: the slave's path.
struct PtySim {
  std::unique_ptr<Child> child;
  std::string path;
  explicit PtySim(const std::vector<std::string> &args) {
    std::vector<std::string> all = {"--pty"};
    all.insert(all.end(), args.begin(), args.end());
    child = std::make_unique<Child>(SimPath(), all);
    std::string line = child->ReadLine();
    if (line.rfind("PTY ", 0) != 0)
      throw std::runtime_error("stationsim did not start: " + line);
    path = line.substr(4);
  }
};

// A request frame of the module protocol.
class Request {
public:
  explicit Request(uint32_t code) : bytes_(6, 0) { server::PutLE32(bytes_.data() + 2, code); }
  Request &U8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  Request &U16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Request &U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    return U16(static_cast<uint16_t>(v >> 16));
  }
  Request &Bytes(const std::vector<uint8_t> &b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  Request &Zeros(size_t n) { return Bytes(std::vector<uint8_t>(n, 0)); }
  Request &Text(const std::string &t) {
    bytes_.insert(bytes_.end(), t.begin(), t.end());
    return U8(0);
  }
  std::vector<uint8_t> Frame() const {
    std::vector<uint8_t> f = bytes_;
    server::PutLE16(f.data(), static_cast<uint16_t>(f.size()));
    return f;
  }

private:
  std::vector<uint8_t> bytes_;
};

// A reply frame: result and little-endian fields at frame offsets.
struct Reply {
  std::vector<uint8_t> bytes;
  bool ok() const { return bytes.size() >= 8; }
  uint32_t Code() const { return bytes.size() >= 6 ? server::GetLE32(bytes.data() + 2) : 0xFFFFFFFF; }
  int Result() const {
    return bytes.size() >= 8 ? static_cast<int16_t>(server::GetLE16(bytes.data() + 6)) : -1;
  }
  uint8_t U8(size_t o) const { return bytes.at(o); }
  uint16_t U16(size_t o) const { return server::GetLE16(&bytes.at(o + 1) - 1); }
  uint32_t U32(size_t o) const { return server::GetLE32(&bytes.at(o + 3) - 3); }
};

// A connection from the address `from` (another loopback address stands for another host) to `to`:`port`;
// non-blocking as the server's sockets are. -1 when it cannot be made.
inline int ConnectFrom(const std::string &from, const std::string &to, uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  inet_pton(AF_INET, to.c_str(), &remote.sin_addr);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0) {
    if (fd >= 0)
      close(fd);
    return -1;
  }
  server::SetNonBlocking(fd);
  return fd;
}

// A client connection to a protocol module (or the launcher), from 127.0.0.1 or from the address given.
class ModuleClient {
public:
  explicit ModuleClient(uint16_t port, const std::string &from = "", const std::string &to = "127.0.0.1") {
    uint32_t address = 0;
    server::ParseIPv4(to, &address);
    fd_ = from.empty() ? server::ConnectTcp(address, port, 2000) : ConnectFrom(from, to, port);
  }
  ~ModuleClient() {
    if (fd_ >= 0)
      close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool SendRaw(const std::vector<uint8_t> &bytes) {
    return server::SendAll(fd_, bytes.data(), bytes.size(), 2000);
  }
  // One reply read by its length field; an empty reply after the time-out or when the module closed.
  Reply Read(int timeoutMs = 10000) {
    Reply r;
    auto readN = [&](size_t n) {
      while (r.bytes.size() < n) {
        if (!server::WaitReadable(fd_, timeoutMs))
          return false;
        uint8_t chunk[8192];
        ssize_t got = recv(fd_, chunk, std::min(sizeof chunk, n - r.bytes.size()), 0);
        if (got <= 0)
          return false;
        r.bytes.insert(r.bytes.end(), chunk, chunk + got);
      }
      return true;
    };
    if (!readN(2)) {
      r.bytes.clear();
      return r;
    }
    size_t length = server::GetLE16(r.bytes.data());
    if (length < 2 || !readN(length))
      r.bytes.clear();
    return r;
  }
  Reply Call(const Request &request, int timeoutMs = 10000) {
    if (!SendRaw(request.Frame()))
      return Reply{};
    return Read(timeoutMs);
  }
  // True when the module closed the connection within the time.
  bool ClosedWithin(int timeoutMs) {
    if (!server::WaitReadable(fd_, timeoutMs))
      return false;
    uint8_t b;
    return recv(fd_, &b, 1, MSG_PEEK) == 0;
  }

private:
  int fd_ = -1;
};

// A listener on a free loopback port (the launcher's side of the module's ports).
struct Listener {
  server::ServerSocket socket;
  uint16_t port = 0;
  Listener() {
    socket.Create(0);
    port = socket.Port();
  }
  // Waits for one connection; true when one came. It is closed again once the key it brings has been read,
  // as the launcher does: the module looks up who listens before it sends the key.
  bool Accepted(int timeoutMs) {
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
      int index = -1;
      if (socket.Accept(&index)) {
        server::ReceiveKey(socket.PeerFd(index), server::KEY_WAIT_MS);
        socket.ClosePeer(index);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

using Clock = std::chrono::steady_clock;
inline int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

using testsupport::WaitTolerance;

// Polls a condition every 20 ms until it holds or the time is up.
inline bool WaitUntil(const std::function<bool()> &condition, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (condition())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// The processes whose program is `program` (from their command lines).
inline std::vector<pid_t> ProcessesOf(const std::string &program) {
  std::vector<pid_t> found;
  for (const auto &e : std::filesystem::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::string raw = testsupport::ReadFile(e.path() / "cmdline");
    if (raw.rfind(program + '\0', 0) == 0)
      found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

// A loopback port on which nobody listens and nobody can: bound without listening for as long as the
// object lives, so a connection to it is refused at once (and no outgoing connection takes it as its own).
// `at` chooses the port (one that FreePorts reserved), as another program holds it.
class RefusedPort {
public:
  explicit RefusedPort(uint16_t at = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(at);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
      throw std::runtime_error("no port to hold");
    port = ntohs(sa.sin_port);
  }
  ~RefusedPort() { close(fd_); }
  RefusedPort(const RefusedPort &) = delete;
  RefusedPort &operator=(const RefusedPort &) = delete;
  uint16_t port = 0;

private:
  int fd_ = -1;
};

// A port held as another program holds it: listened on, or only bound. A port that a connection of the last
// minute still keeps (in TIME_WAIT) can only be listened on, which is what happens then.
class HeldPort {
public:
  HeldPort(uint16_t port, bool listen) {
    if (!listen) {
      try {
        bound_ = std::make_unique<RefusedPort>(port);
        return;
      } catch (const std::runtime_error &) {
      }
    }
    listening_ = std::make_unique<server::ServerSocket>();
    if (!listening_->Create(port))
      throw std::runtime_error("cannot hold port " + std::to_string(port));
  }

private:
  std::unique_ptr<RefusedPort> bound_;
  std::unique_ptr<server::ServerSocket> listening_;
};

// The first of `count` (at most 32 x 16) consecutive ports for programs that take their ports from settings:
// whole blocks of 32 below the system's range of ephemeral ports (so that no outgoing connection takes one of
// them), reserved for this test program by a lock file per block that parallel test programs respect, and
// free when they were taken. The reservation lasts as long as the test program.
// Addresses of this machine a test may listen on: 127.0.0.1, another loopback address, and the address of
// one of its interfaces when it has one besides the loopback.
inline std::vector<std::string> AddressesOfThisMachine() {
  std::vector<std::string> found = {"127.0.0.1", "127.0.0.2"};
  ifaddrs *interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0)
    return found;
  for (const ifaddrs *i = interfaces; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
      continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr, text, sizeof text);
    if (std::string(text).rfind("127.", 0) != 0) {
      found.push_back(text);
      break;
    }
  }
  freeifaddrs(interfaces);
  return found;
}

inline uint16_t FreePorts(int count) {
  if (count < 1 || count > 32 * 16)
    throw std::invalid_argument("FreePorts");
  const int blocks = (count + 31) / 32;
  const char *tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/toolset-test-ports";
  mkdir(folder.c_str(), 0777);
  static unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u ^
                         static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    seed = seed * 1103515245u + 12345u;
    uint16_t base =
        static_cast<uint16_t>(20000 + 32 * ((seed >> 8) % static_cast<unsigned>(375 - blocks + 1)));
    std::vector<int> locks;
    bool ok = true;
    for (int b = 0; b < blocks && ok; ++b) {
      int lock = open((folder + "/" + std::to_string(base + 32 * b) + ".lock").c_str(),
                      O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0) {
        locks.push_back(lock);
      } else {
        ok = false;
        if (lock >= 0)
          close(lock);
      }
    }
    {
      std::vector<std::unique_ptr<server::ServerSocket>> held;
      for (int i = 0; i < 32 * blocks && ok; ++i) {
        held.push_back(std::make_unique<server::ServerSocket>());
        ok = held.back()->Create(static_cast<uint16_t>(base + i));
      }
    }
    if (ok)
      return base; // the locks stay held until the program ends
    for (int lock : locks)
      close(lock);
  }
  throw std::runtime_error("no free ports");
}

// How the server program `program` ("hallet", "launcher") begins a line that it writes for a client of this
// test's user on this machine.
inline std::string SaidFor(const std::string &program) {
  return program + ": for 127.0.0.1 (user " + std::to_string(geteuid()) + "): ";
}

// The launcher's and the client library's settings in a folder, the launcher's ports from `listening` on:
// listening, handshake (+1), autorun (+2) and the modules from +3; hallet serves the station kinds listed.
inline void WriteChainSettings(const std::string &dir, uint16_t listening, std::initializer_list<int> kinds,
                               const std::string &launcherExtra = "", const std::string &proxyExtra = "") {
  std::string protocols;
  for (int kind : kinds)
    protocols += std::to_string(kind) + "=hallet\n";
  testsupport::WriteFile(
      dir + "/launcher.cfg",
      "[PROTOCOLS]\n" + protocols + "[PORTS]\nLAUNCHERLISTENINGPORT=" + std::to_string(listening) +
          "\nLAUHCHERHANDSHAKINGPORT=" + std::to_string(listening + 1) +
          "\nMODULEMINPORT=" + std::to_string(listening + 3) +
          "\n[TARGET]\nLAUNCHERAUTORUNPORT=" + std::to_string(listening + 2) + "\n" + launcherExtra);
  testsupport::WriteFile(dir + "/proxydll.cfg", "[TARGET]\nLAUNCHERIP=127.0.0.1\nLAUNCHERLISTENINGPORT=" +
                                                    std::to_string(listening) + "\nLAUNCHERAUTORUNPORT=" +
                                                    std::to_string(listening + 2) + "\n" + proxyExtra);
}

// Sends a stop request on a connection to a module's kill port, and closes the connection once the module
// has closed it, as the launcher does: the module takes a connection whose user it cannot look up (one
// already closed) for a stranger's.
inline void SendStopRequest(int fd, const std::string &text) {
  if (fd < 0)
    return;
  server::SendAll(fd, reinterpret_cast<const uint8_t *>(text.data()), text.size(), 2000);
  uint8_t b;
  while (server::WaitReadable(fd, 5000) && recv(fd, &b, 1, 0) > 0) {
  }
  close(fd);
}

// The protocol module started the launcher's way, from a copy in a temporary folder with its own
// launcher.cfg, with free ports, the launcher's listeners and the stop key `key` in its environment.
class Module {
public:
  static constexpr const char *key = "0123456789abcdef0123456789abcdef";
  explicit Module(const std::string &cfg = "[HALLET]\nDC1WAIT = 10\n", const std::string &target = "SIM") {
    std::filesystem::copy_file(testsupport::BinPath("hallet"), dir_ / "hallet");
    testsupport::WriteFile(dir_ / "launcher.cfg", cfg);
    for (int attempt = 0; attempt < 5; ++attempt) {
      mainPort = FreePorts(2);
      killPort = static_cast<uint16_t>(mainPort + 1);
      child = std::make_unique<Child>(
          dir_ / "hallet",
          std::vector<std::string>{std::to_string(mainPort), std::to_string(handshake.port),
                                   std::to_string(killPort), std::to_string(killAck.port),
                                   std::to_string(error.port), target},
          dir_.path(), std::vector<std::string>{std::string("TARSK_MODULE_KEY=") + key});
      if (handshake.Accepted(30000))
        return;
      child->Kill();
    }
    throw std::runtime_error("hallet did not start");
  }
  const std::string &dir() const { return dir_.path(); }
  // Sends a stop request to the kill port from `from`: `text` (the key when not given).
  void RequestStop(const std::string &from = "127.0.0.1", const std::string &text = key) {
    SendStopRequest(ConnectFrom(from, "127.0.0.1", killPort), text);
  }

  testsupport::TempDir dir_{"hallet"};
  Listener handshake, killAck, error;
  uint16_t mainPort = 0, killPort = 0;
  std::unique_ptr<Child> child;
};

} // namespace harness
