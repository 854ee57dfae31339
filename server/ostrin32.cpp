// ostrin32: the client library. Each server function becomes one request of the module protocol on the
// connection to the protocol module; ServerConnect and ServerDisconnect also open and release the module
// at the launcher. Start-up reads proxydll.cfg beside the library and makes sure a launcher runs.
#include "server/serverapi.h"

#include "server/cfgreader.h"
#include "server/launcher.h"
#include "server/layout.h"
#include "server/peerguard.h"
#include "server/sockets.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#define EXPORTED __attribute__((visibility("default")))

using namespace server;

namespace {

constexpr int TRANSPORT_SEND = 998;
constexpr int TRANSPORT_RECEIVE = 999;
// How long a launcher this library started has to signal that it is ready.
constexpr int AUTORUN_WAIT_MS = 10000;
// How long the start-up looks for a launcher of its port set (sessions that start together wait for the
// launcher one of them starts; a launcher that is ending is waited for and another started).
constexpr int START_WAIT_MS = 30000;
// How long a launcher may take to answer the status request that shows it serves the connection.
constexpr int STATUS_WAIT_MS = 15000;
// How long GetAsync waits for its reply before it answers that the reply is still to come.
constexpr int ASYNC_WAIT_MS = 50;

struct Library {
  bool ready = false;
  std::string folder;
  std::string launcherIp = "127.0.0.1";
  uint32_t launcherAddress = 0x7F000001;
  pid_t startedLauncher = -1; // the launcher that this library started, while it may still be asked
  // LAUNCHERIP begins with 127.0.0.1: the launcher is started here when none runs. Whether a launcher or
  // module is of this machine, and must be of this user, is told by each connection's address.
  bool local = true;
  uint16_t listeningPort = 4000;
  uint16_t autorunPort = 4002;
  bool visible = false;
  int replyTimeoutMs = 120000;
  int launcherFd = -1;
  // The module connection of the current station connection.
  int moduleFd = -1;
  uint16_t modulePort = 0;
  uint8_t protocolIndex = 0;
  std::string target;
  uint8_t moduleSlot = 0;
  bool opened = false;
  bool connected = false;
  uint8_t clientSlot = 0;
  // A GetAsync request whose reply had not come when the call returned: when it was sent, and its reply
  // once another call has read it off the connection.
  bool asyncAwaited = false;
  std::chrono::steady_clock::time_point asyncSent;
  std::vector<uint8_t> asyncReply;
  // Why the start-up failed.
  std::string failure;
  // What the user should know of the start-up, one line each: settings that are not read, a runtime
  // folder that is not taken.
  std::string notes;

  // Unloading closes both connections; the launcher sees its client go and lets go of the module.
  ~Library() {
    if (moduleFd >= 0)
      close(moduleFd);
    if (launcherFd >= 0)
      close(launcherFd);
  }
};
Library lib;

void CloseFd(int &fd) {
  if (fd >= 0)
    close(fd);
  fd = -1;
}

// Reads one frame by its u16 length field (at least `minimum` bytes, at most 5000) within `timeoutMs`;
// empty when the peer failed, closed, or stayed silent.
std::vector<uint8_t> ReadFrame(int fd, size_t minimum, int timeoutMs) {
  std::vector<uint8_t> frame;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto readUpTo = [&](size_t n) {
    while (frame.size() < n) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !WaitReadable(fd, static_cast<int>(left.count())))
        return false;
      uint8_t chunk[RECEIVE_MAX];
      ssize_t got = recv(fd, chunk, n - frame.size(), 0);
      if (got <= 0)
        return false;
      frame.insert(frame.end(), chunk, chunk + got);
    }
    return true;
  };
  if (fd < 0 || !readUpTo(2))
    return {};
  size_t length = GetLE16(frame.data());
  if (length < minimum || length > FRAME_MAX || !readUpTo(length))
    return {};
  return frame;
}

int Filter(int result) { return IsKnownResult(result) ? result : SERVER_INTERNAL; }

// Closes the module connection; a GetAsync reply awaited or kept on it goes with it.
void CloseModuleFd() {
  CloseFd(lib.moduleFd);
  lib.asyncAwaited = false;
  lib.asyncReply.clear();
}

// The milliseconds left of the reply time of the awaited GetAsync.
int AsyncTimeLeft() {
  auto spent = std::chrono::steady_clock::now() - lib.asyncSent;
  return lib.replyTimeoutMs -
         static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(spent).count());
}

// Reads the reply of the awaited GetAsync, which comes before any later reply on the connection, and keeps it
// for the next GetAsync; a reply that does not come within its reply time closes the connection.
bool TakeAwaitedAsync() {
  if (!lib.asyncAwaited)
    return true;
  int left = AsyncTimeLeft();
  std::vector<uint8_t> frame =
      left > 0 ? ReadFrame(lib.moduleFd, REPLY_HEADER, left) : std::vector<uint8_t>{};
  if (frame.empty()) {
    CloseModuleFd();
    return false;
  }
  lib.asyncAwaited = false;
  lib.asyncReply = std::move(frame);
  return true;
}

// A request frame under construction.
class Rq {
public:
  Rq(uint32_t code, size_t length) : b(length, 0) {
    PutLE16(b.data(), static_cast<uint16_t>(length));
    PutLE32(b.data() + 2, code);
  }
  void U8(size_t o, uint8_t v) { b[o] = v; }
  void U16(size_t o, uint16_t v) { PutLE16(&b[o], v); }
  void U32(size_t o, uint32_t v) { PutLE32(&b[o], v); }
  void Bytes(size_t o, const void *p, size_t n) {
    if (n)
      std::memcpy(&b[o], p, n);
  }
  std::vector<uint8_t> b;
};

// The reply of the last exchange.
struct Rp {
  std::vector<uint8_t> b;
  uint8_t U8(size_t o) const { return b[o]; }
  uint16_t U16(size_t o) const { return GetLE16(&b[o]); }
  uint32_t U32(size_t o) const { return GetLE32(&b[o]); }
  const uint8_t *At(size_t o) const { return &b[o]; }
};

// The result of a reply frame read for the request: a reply of another code, or shorter than `minimum` or
// longer than `maximum` bytes, answers 23.
int TakeReply(const Rq &rq, Rp &rp, std::vector<uint8_t> frame, size_t minimum, size_t maximum) {
  if (GetLE32(frame.data() + 2) != 0x80 + GetLE32(rq.b.data() + 2) || frame.size() < minimum ||
      frame.size() > maximum)
    return SERVER_INTERNAL;
  rp.b = std::move(frame);
  return static_cast<int16_t>(GetLE16(rp.b.data() + 6));
}

// Sends the request and reads its reply: the result, or a transport code. A reply of another code, or
// shorter than `minimum` or longer than `maximum` bytes, answers 23; a late or missing reply closes the
// connection, so that it can never be taken for the reply of a later call.
int Exchange(const Rq &rq, Rp &rp, size_t minimum, size_t maximum, int sendFailure = TRANSPORT_SEND,
             int receiveFailure = TRANSPORT_RECEIVE) {
  rp.b.clear();
  if (!TakeAwaitedAsync())
    return receiveFailure;
  if (lib.moduleFd < 0 || !SendAll(lib.moduleFd, rq.b.data(), rq.b.size(), lib.replyTimeoutMs))
    return sendFailure;
  std::vector<uint8_t> frame = ReadFrame(lib.moduleFd, REPLY_HEADER, lib.replyTimeoutMs);
  if (frame.empty()) {
    CloseModuleFd();
    return receiveFailure;
  }
  return TakeReply(rq, rp, std::move(frame), minimum, maximum);
}

// Exchange for a request whose reply has the fixed length of its layout.
int Exchange(const Rq &rq, Rp &rp) {
  const RequestLayout *layout = FindLayout(GetLE32(rq.b.data() + 2));
  return Exchange(rq, rp, layout->replyFixed, layout->replyFixed);
}

bool Delivered(const Rp &rp) { return !rp.b.empty(); }

// The connection check: 0 to go on, else the answer.
int Check(uint8_t client) {
  if (!lib.connected)
    return SERVER_NOCONNECT;
  if (client > 31)
    return SERVER_BADPARM;
  return 0;
}

// One marshalled call: the connection check, the request in the layout of its code (with `room` more
// bytes and the client byte in place), the exchange, the outputs from a delivered reply, and the filter.
class Call {
public:
  Call(uint32_t code, uint8_t client, size_t room = 0)
      : layout_(FindLayout(code)), rq(code, layout_->requestFixed + room), check_(Check(client)) {
    if (layout_->clientAt)
      rq.U8(layout_->clientAt, client);
  }
  // The answer; `take` copies the outputs. The reply must be `minimum` to `maximum` bytes long (the
  // layout's reply length when not given).
  int16_t Run(const std::function<void(const Rp &)> &take = {}, size_t minimum = 0, size_t maximum = 0) {
    if (check_)
      return static_cast<int16_t>(check_);
    Rp rp;
    int result = minimum ? Exchange(rq, rp, minimum, maximum) : Exchange(rq, rp);
    if (Delivered(rp) && take)
      take(rp);
    return static_cast<int16_t>(Filter(result));
  }
  // A call refused before anything is sent: the connection check's answer, else 2.
  int16_t Refuse() const { return static_cast<int16_t>(check_ ? check_ : SERVER_BADPARM); }
  bool Ready() const { return check_ == 0; }

private:
  const RequestLayout *layout_;

public:
  Rq rq;

private:
  int check_;
};

// Writes an output that the caller may have given as null.
template <class T, class V> void Put(T *out, V value) {
  if (out)
    *out = static_cast<T>(value);
}
template <class T> void Copy(T *out, const Rp &rp, size_t at, size_t n) {
  if (out)
    std::memcpy(out, rp.At(at), n);
}

// ---- The launcher ----

// One request to the launcher and its reply. A launcher that does not answer in time loses the
// connection, so that its late answer is never read as the answer to a later request.
std::vector<uint8_t> LauncherExchange(const std::vector<uint8_t> &request, int timeoutMs = 0) {
  if (timeoutMs <= 0)
    timeoutMs = lib.replyTimeoutMs;
  if (lib.launcherFd < 0 || !SendAll(lib.launcherFd, request.data(), request.size(), timeoutMs))
    return {};
  std::vector<uint8_t> reply = ReadFrame(lib.launcherFd, 3, timeoutMs);
  if (reply.empty())
    CloseFd(lib.launcherFd);
  return reply;
}

void ReleaseModule() {
  if (!lib.opened)
    return;
  std::vector<uint8_t> reply = LauncherExchange({0x04, 0x00, LAUNCH_RELEASE_MODULE, lib.moduleSlot});
  if (reply.size() >= 3 && reply[2] == LAUNCH_MODULE_RELEASED)
    lib.opened = false;
}

// Ends the current station connection on the library's side.
void DropModule() {
  ReleaseModule();
  CloseModuleFd();
  lib.connected = false;
}

// Packed values: as many as the mask has set bits, of `width` bytes, at `at` in the request or reply.
void PutValues(Rq &rq, size_t at, const void *values, int count, int width) {
  for (int i = 0; values && i < count; ++i) {
    if (width == 4)
      rq.U32(at + 4 * static_cast<size_t>(i), static_cast<const uint32_t *>(values)[i]);
    else
      rq.U16(at + 2 * static_cast<size_t>(i), static_cast<const uint16_t *>(values)[i]);
  }
}
void TakeValues(const Rp &rp, size_t at, void *values, int count, int width) {
  for (int i = 0; values && i < count; ++i) {
    if (width == 4)
      static_cast<uint32_t *>(values)[i] = rp.U32(at + 4 * static_cast<size_t>(i));
    else
      static_cast<uint16_t *>(values)[i] = rp.U16(at + 2 * static_cast<size_t>(i));
  }
}

// ---- Start-up ----

bool ParseAddress(const std::string &text, uint32_t *address) {
  uint32_t value = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    size_t start = i;
    uint32_t part = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3)
      part = part * 10 + static_cast<uint32_t>(text[i++] - '0');
    if (i == start || part > 255)
      return false;
    value = value << 8 | part;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.')
        return false;
      ++i;
    }
  }
  if (i != text.size())
    return false;
  *address = value;
  return true;
}

// A connection that a launcher took just before it stopped listening is reset when it ends; only a status
// reply shows that a launcher serves the connection. A launcher busy with another client's request (a
// module that starts, one that stops) answers within seconds; whatever stays silent longer is not one.
bool LauncherAnswers() {
  std::vector<uint8_t> reply = LauncherExchange({0x03, 0x00, LAUNCH_STATUS}, STATUS_WAIT_MS);
  return reply.size() >= 3 && reply[2] == LAUNCH_STATUS_REPLY;
}

enum class Reached {
  Served,   // a launcher serves the connection
  NoAnswer, // nothing listens on the port, or what does gives no launcher's answer
  Unknown,  // the user of what listens there cannot be established: it is sent nothing
  Stranger, // a program of another user listens there: it is sent nothing (lib.failure says so)
};

// Whether the program at the other end of the connection `fd` runs on this machine: at any of its
// addresses (LAUNCHERIP 127.0.0.2, the address of one of its interfaces), not only at 127.0.0.1. A peer
// whose address cannot be told is taken for one of this machine.
bool PeerOnThisMachine(int fd) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0 || peer.sin_family != AF_INET)
    return true;
  return IsThisMachine(ntohl(peer.sin_addr.s_addr));
}

// The user of the program at the other end of `fd`, which on this machine must be this user's: its user
// (-1 when it cannot be established); for a program on another host, which the system cannot tell, this
// user's.
long ListenerUser(int fd) {
  const long own = static_cast<long>(geteuid());
  return PeerOnThisMachine(fd) ? LocalPeerUser(fd) : own;
}

// One attempt to connect to the launcher. On this machine the launcher is one of this user's: what listens
// on the port is sent nothing before that is known.
Reached ConnectLauncher() {
  lib.launcherFd = ConnectTcp(lib.launcherAddress, lib.listeningPort, 1000);
  if (lib.launcherFd < 0)
    return Reached::NoAnswer;
  if (long user = ListenerUser(lib.launcherFd); user != static_cast<long>(geteuid())) {
    CloseFd(lib.launcherFd);
    if (user < 0)
      return Reached::Unknown;
    lib.failure =
        "port " + std::to_string(lib.listeningPort) + " (LAUNCHERLISTENINGPORT in [TARGET] of " + lib.folder +
        "proxydll.cfg)" +
        (lib.launcherIp == "127.0.0.1" ? "" : " at " + lib.launcherIp + ", an address of this machine,") +
        " is held by " + ListenerText(user) +
        ", to which the library sends nothing: end that program, or choose another port there and "
        "the same as LAUNCHERLISTENINGPORT in [PORTS] of launcher.cfg";
    return Reached::Stranger;
  }
  if (LauncherAnswers())
    return Reached::Served;
  CloseFd(lib.launcherFd);
  return Reached::NoAnswer;
}

// What a start-up that found no launcher says of a listener whose user it could not establish.
std::string UnknownListener() {
  return ": the user of the program that listens there cannot be established, and the library sends it "
         "nothing";
}

enum class Autostarted { Ready, Busy, Failed };

// The lines of a launcher in the server log text (other programs write there too), joined by blanks; or
// the last of them alone.
std::string LauncherLines(const std::string &log, bool lastOnly = false) {
  std::string said;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    std::string line = log.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.rfind("launcher: ", 0) == 0)
      said = lastOnly ? line : said + (said.empty() ? "" : " ") + line;
    start = end == std::string::npos ? log.size() : end + 1;
  }
  return said;
}

// A launcher of the user's that runs but turns the connection away (its connections all taken, an address it
// does not serve) says why in the server log: "; the launcher's last line in <log>: <line>" of what it wrote
// since `logStart`, or nothing.
std::string LauncherLastLine(long logStart) {
  std::string said = LauncherLines(ServerLogSince(logStart, 4000), true);
  return said.empty() ? said : "; the launcher's last line in " + ServerLogPath() + ": " + said;
}

// Starts the launcher beside the library, detached, and waits for its ready signal on the autorun port.
// Busy when the autorun port is held: another library of this port set is starting its launcher (or
// another program holds the port).
Autostarted Autostart() {
  lib.startedLauncher = -1;
  ServerSocket ready;
  if (!ready.Create(lib.autorunPort)) {
    if (ready.LastError() == EADDRINUSE)
      return Autostarted::Busy;
    lib.failure =
        PortProblem(lib.autorunPort, "LAUNCHERAUTORUNPORT in [TARGET] of " + lib.folder + "proxydll.cfg",
                    ready.LastError()) +
        "; choose another port there and the same in [TARGET] of launcher.cfg";
    return Autostarted::Failed;
  }
  // Another library may have started a launcher between the look at the lock and the bind: it signalled
  // ready before that library let go of the port, so its lock is held by now.
  if (LauncherRunning(lib.listeningPort))
    return Autostarted::Ready;
  std::string program = lib.folder + "launcher";
  long logStart = ServerLogSize();
  // The launcher's ready signal brings back the key given it here, in its environment, which only this user
  // can read.
  std::string key = NewKey();
  if (key.empty()) {
    lib.failure = "the system gives no random bytes for the key of the launcher's ready signal";
    return Autostarted::Failed;
  }
  pid_t pid =
      SpawnProgram({program, lib.folder}, !lib.visible, {std::string(READY_KEY_VARIABLE) + "=" + key});
  if (pid < 0) {
    lib.failure = "the launcher " + program + " cannot be started (" + std::strerror(errno) + ")";
    return Autostarted::Failed;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AUTORUN_WAIT_MS);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{ready.Fd(), POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      // Only the launcher started here signals: from this host, of this user, with the key, holding its
      // connection until it is taken. Anybody else's connection, one whose user cannot be established among
      // them, is no signal.
      int index = -1;
      uint32_t peer = 0;
      uint16_t peerPort = 0;
      if (ready.Accept(&index, &peer, &peerPort)) {
        long user = LocalPeerUser(ready.PeerFd(index));
        std::string refusal;
        if (!IsOwnProcessPeer(peer, user))
          refusal = "a ready signal from " + NotOwnProcess(peer, user);
        else if (!KeyMatches(ReceiveKey(ready.PeerFd(index), KEY_WAIT_MS), key))
          refusal = "a ready signal without the key given to the launcher";
        ready.ClosePeer(index);
        if (refusal.empty()) {
          lib.startedLauncher = pid;
          return Autostarted::Ready;
        }
        LogRefusal("ostrin32", PeerName(peer, peerPort), refusal);
      }
    }
    FlushRefusals();
    // A launcher that ends before its signal found another one on its ports (which then serves), or could
    // not run (its reason is in the server log).
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (LauncherRunning(lib.listeningPort))
        return Autostarted::Ready;
      std::string ended = WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WTERMSIG(status));
      // The launcher's own words on why it could not run come first.
      std::string said = LauncherLines(ServerLogSince(logStart, 4000));
      lib.failure = said.empty()
                        ? "the launcher ended before it was ready (" + ended + "); see " + ServerLogPath()
                        : said + " (the launcher ended, " + ended + ")";
      return Autostarted::Failed;
    }
  }
  lib.failure = "the launcher did not signal ready on port " + std::to_string(lib.autorunPort) + " within " +
                std::to_string(AUTORUN_WAIT_MS / 1000) + " s";
  return Autostarted::Failed;
}

// Makes sure a launcher of the library's port set runs on this machine and connects to it. Sessions that
// start at the same moment each find the launcher that one of them starts: the one that binds the
// autorun port starts it, the others wait for it and connect.
bool StartLocal() {
  auto now = [] { return std::chrono::steady_clock::now(); };
  auto deadline = now() + std::chrono::milliseconds(START_WAIT_MS);
  auto busySince = now();
  long logStart = ServerLogSize();
  bool busy = false;
  bool unknown = false; // the user of what listens on the port could not be established
  // One attempt: true when it ends the start-up (served, or a stranger on the port).
  auto attempt = [&] {
    Reached reached = ConnectLauncher();
    unknown = reached == Reached::Unknown;
    return reached == Reached::Served || reached == Reached::Stranger;
  };
  while (now() < deadline) {
    lib.failure = ServerFilesProblem(lib.listeningPort);
    if (!lib.failure.empty())
      return false;
    if (LauncherRunning(lib.listeningPort)) {
      busy = false;
      if (attempt())
        return lib.launcherFd >= 0;
      // A launcher that is starting up, or one that is ending (its last client just left).
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    switch (Autostart()) {
    case Autostarted::Failed:
      return false;
    case Autostarted::Ready:
      busy = false;
      for (int tries = 0; tries < 10; ++tries) {
        if (attempt())
          return lib.launcherFd >= 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      // A LAUNCHERIP such as 127.0.0.10 counts as this machine and starts the launcher, which listens on
      // 127.0.0.1 and its BINDADDRESS alone: waiting on would only end in a message without the address.
      if (lib.launcherAddress != 0x7F000001) {
        // Every library of this folder reads this LAUNCHERIP: none can use the launcher started for it.
        if (lib.startedLauncher > 0 && kill(lib.startedLauncher, SIGTERM) == 0) {
          // It ends on SIGTERM at once; one that does not within 5 s is ended all the same.
          int waited = 0;
          while (waitpid(lib.startedLauncher, nullptr, WNOHANG) == 0 && waited < 5000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            waited += 20;
            if (waited == 5000) {
              kill(lib.startedLauncher, SIGKILL);
              waitpid(lib.startedLauncher, nullptr, 0);
            }
          }
        }
        lib.startedLauncher = -1;
        lib.failure = "the launcher started here is ready, but nothing answers at " + lib.launcherIp +
                      " port " + std::to_string(lib.listeningPort) + " (LAUNCHERIP in [TARGET] of " +
                      lib.folder +
                      "proxydll.cfg): the launcher listens on 127.0.0.1 and on BINDADDRESS in [PORTS] of " +
                      lib.folder + "launcher.cfg alone; give LAUNCHERIP=127.0.0.1, or that address as " +
                      "BINDADDRESS" + LauncherLastLine(logStart);
        return false;
      }
      break;
    case Autostarted::Busy:
      if (!busy)
        busySince = now();
      busy = true;
      // The start under way ends within the time its library waits for the ready signal.
      if (now() - busySince > std::chrono::milliseconds(AUTORUN_WAIT_MS + 2000)) {
        lib.failure = "the autorun port " + std::to_string(lib.autorunPort) + " is held by another program" +
                      OutgoingRangeNote(lib.autorunPort) + " and no launcher started on port " +
                      std::to_string(lib.listeningPort) +
                      ": end that program, or choose another LAUNCHERAUTORUNPORT in [TARGET] of " +
                      lib.folder + "proxydll.cfg and the same in [TARGET] of launcher.cfg";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      break;
    }
  }
  lib.failure = "no launcher answered " +
                (lib.launcherAddress == 0x7F000001 ? "" : "at " + lib.launcherIp + " ") + "on port " +
                std::to_string(lib.listeningPort) + " within " + std::to_string(START_WAIT_MS / 1000) + " s";
  if (unknown)
    lib.failure += UnknownListener();
  lib.failure += LauncherLastLine(logStart);
  return false;
}

// Connects to the launcher of the settings, starting a local one when none runs. What the launcher wrote to
// the server log since `logStart` may say why it turned the library away.
bool ReachLauncher(long logStart = ServerLogSize()) {
  if (lib.local)
    return StartLocal();
  bool unknown = false;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (attempt > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Reached reached = ConnectLauncher();
    if (reached == Reached::Served)
      return true;
    if (reached == Reached::Stranger)
      return false;
    unknown = reached == Reached::Unknown;
  }
  lib.failure = "no launcher answered at " + lib.launcherIp + " port " + std::to_string(lib.listeningPort) +
                (unknown ? UnknownListener() : "") + LauncherLastLine(logStart);
  return false;
}

// The launcher closes a connection that has held no module for a while (and an autorun launcher ends with
// its last one): the library connects anew when its connection is gone, and drops one that has anything
// unasked to read.
bool LauncherConnection() {
  if (lib.launcherFd >= 0) {
    pollfd p{lib.launcherFd, POLLIN, 0};
    if (::poll(&p, 1, 0) == 0)
      return true;
    CloseFd(lib.launcherFd);
  }
  return ReachLauncher();
}

bool StartUp() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&ServerLibraryStartup), &info) || !info.dli_fname)
    return false;
  std::string path = info.dli_fname;
  lib.folder = path.substr(0, path.rfind('/') + 1);
  std::string cfg = lib.folder + "proxydll.cfg";
  if (access(cfg.c_str(), R_OK) != 0) {
    lib.failure = cfg + " cannot be read";
    return false;
  }
  lib.notes.clear();
  auto note = [](const std::string &line) { lib.notes += LogText(line) + "\n"; };
  for (const std::string &line : CfgUnreadKeys(cfg, ProxyCfgKeys()))
    note(line);
  std::string ip = CfgReadValue("TARGET", "LAUNCHERIP", "127.0.0.1", cfg).substr(0, 16);
  lib.listeningPort = CfgPortValue(CfgReadValue("TARGET", "LAUNCHERLISTENINGPORT", "4000", cfg));
  lib.autorunPort = CfgPortValue(CfgReadValue("TARGET", "LAUNCHERAUTORUNPORT", "4002", cfg));
  lib.visible = CfgReadValue("WINDOWS", "AUTORUNLAUNCHERISVISIBLE", "NO", cfg) == "YES";
  std::string timeout = CfgReadValue("TARGET", "REPLYTIMEOUT", "120000", cfg);
  lib.replyTimeoutMs = std::max(1, std::atoi(timeout.c_str()));
  lib.local = ip.compare(0, 9, "127.0.0.1") == 0;
  lib.launcherIp = ip;
  if (!ParseAddress(ip, &lib.launcherAddress)) {
    lib.failure = "LAUNCHERIP " + ip + " is not an address of four numbers 0..255";
    return false;
  }
  // A launcher of this machine is the one beside the library, which reads launcher.cfg there and keeps its
  // files in the folder the library looks in.
  if (lib.local) {
    for (const std::string &line : LauncherCfgWarnings(lib.folder + "launcher.cfg"))
      note(line);
    if (std::string runtime = ServerFilesDirNote(); !runtime.empty())
      note(runtime);
  }
  long logStart = ServerLogSize();
  if (!lib.local) {
    int probe = ConnectTcp(lib.launcherAddress, lib.listeningPort, 1000);
    CloseFd(probe);
  }
  return ReachLauncher(logStart);
}

} // namespace

extern "C" {

EXPORTED int ServerLibraryStartup(void) {
  if (!lib.ready)
    lib.ready = StartUp();
  return lib.ready ? 1 : 0;
}

EXPORTED const char *ServerLibraryStartupError(void) { return lib.ready ? "" : lib.failure.c_str(); }
EXPORTED const char *ServerLibraryStartupNotes(void) { return lib.notes.c_str(); }

EXPORTED int16_t DisableDialogs(uint32_t, uint32_t, uint8_t) { return SERVER_NOTIMPLEMENTED; }
EXPORTED int16_t ServerHook(void *, uint32_t) { return 0; }

// ---- Connections ----

EXPORTED int16_t ServerConnect(uint32_t, const char *port, uint16_t flags, uint8_t *client) {
  // A second connect without a disconnect first ends the connection it replaces.
  if (lib.connected) {
    Rq rq(RQ_ServerDisconnect, 7);
    rq.U8(6, lib.clientSlot);
    Rp rp;
    Exchange(rq, rp);
    DropModule();
  }
  std::string text = port ? port : "";
  if (text.size() > 99)
    text.resize(99);
  lib.protocolIndex = static_cast<uint8_t>(flags);
  lib.target = text;

  std::vector<uint8_t> open(5 + text.size(), 0);
  PutLE16(open.data(), static_cast<uint16_t>(open.size()));
  open[2] = LAUNCH_OPEN_MODULE;
  open[3] = lib.protocolIndex;
  std::memcpy(open.data() + 4, text.data(), text.size());
  if (!LauncherConnection()) {
    lib.opened = false;
    return SERVER_INTERNAL;
  }
  std::vector<uint8_t> reply = LauncherExchange(open);
  if (reply.size() < 6 || reply[2] != LAUNCH_MODULE_OPENED) {
    lib.opened = false;
    return SERVER_INTERNAL;
  }
  lib.modulePort = GetLE16(reply.data() + 3);
  lib.moduleSlot = reply[5];
  lib.opened = true;

  for (int attempt = 0; attempt < 10 && lib.moduleFd < 0; ++attempt) {
    if (attempt > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    lib.moduleFd = ConnectTcp(lib.launcherAddress, lib.modulePort, 1000);
  }
  if (lib.moduleFd < 0) {
    ReleaseModule();
    return SERVER_INTERNAL;
  }
  // A module on this machine is one of this user's: a program of another user on the port the launcher gave
  // (one that took it after the module ended) is sent nothing.
  if (long user = ListenerUser(lib.moduleFd); user != static_cast<long>(geteuid())) {
    ServerLog(ProgramLine("ostrin32", "port " + std::to_string(lib.modulePort) +
                                          ", the main port of the protocol module for '" + text +
                                          "', is held by " + ListenerText(user) +
                                          ", to which the library sends nothing"));
    CloseModuleFd();
    ReleaseModule();
    return SERVER_INTERNAL;
  }
  Rq rq(RQ_ServerConnect, 13 + text.size());
  rq.U32(6, 0);
  rq.U16(10, flags);
  rq.Bytes(12, text.data(), text.size());
  Rp rp;
  int result = Exchange(rq, rp);
  if (result == SERVER_READY) {
    lib.clientSlot = rp.U8(8);
    if (client)
      *client = lib.clientSlot;
    lib.connected = true;
    return SERVER_READY;
  }
  DropModule();
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t ServerDisconnect(uint8_t client) {
  if (int c = Check(client)) {
    if (c == SERVER_NOCONNECT)
      ReleaseModule();
    return static_cast<int16_t>(c);
  }
  Rq rq(RQ_ServerDisconnect, 7);
  rq.U8(6, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (result == SERVER_READY)
    DropModule();
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t QueryServer(uint32_t *windows, uint16_t *states, uint16_t *version) {
  if (!lib.connected) {
    if (states)
      std::memset(states, 0, 64);
    if (version)
      *version = SERVER_VERSION;
    return 0;
  }
  Rq rq(RQ_QueryServer, 6);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp)) {
    for (int i = 0; states && i < MAX_CLIENTS; ++i)
      states[i] = rp.U16(136 + 2 * static_cast<size_t>(i));
    if (version)
      *version = rp.U16(200);
  }
  if (windows)
    std::memset(windows, 0, 128);
  return static_cast<int16_t>(Filter(result));
}

// ---- Station management ----

// The debugger asks for events from its window thread while it waits for nothing else: the call waits for
// its reply only a moment. A reply still to come then is awaited, not given up (the connection stays): the
// call answers SERVER_ASYNCPEND, as a module busy with another client does, and a later GetAsync takes the
// reply; any other call reads it off the connection first and keeps it for the next GetAsync, so that no
// event is lost and no reply is taken for another's. A module silent for the whole reply time closes the
// connection, as it does for every call.
EXPORTED int16_t GetAsync(uint8_t *event, uint8_t client) {
  Call c(RQ_GetAsync, client, EVENT_SIZE);
  if (!c.Ready())
    return c.Refuse();
  if (lib.asyncReply.empty()) {
    if (!lib.asyncAwaited) {
      if (lib.moduleFd < 0 || !SendAll(lib.moduleFd, c.rq.b.data(), c.rq.b.size(), lib.replyTimeoutMs))
        return static_cast<int16_t>(Filter(TRANSPORT_SEND));
      lib.asyncAwaited = true;
      lib.asyncSent = std::chrono::steady_clock::now();
    }
    int left = AsyncTimeLeft();
    if (left > 0 && !WaitReadable(lib.moduleFd, std::min(left, ASYNC_WAIT_MS)) && left > ASYNC_WAIT_MS)
      return SERVER_ASYNCPEND;
    if (!TakeAwaitedAsync())
      return static_cast<int16_t>(Filter(TRANSPORT_RECEIVE));
  }
  const RequestLayout *layout = FindLayout(RQ_GetAsync);
  Rp rp;
  int result = TakeReply(c.rq, rp, std::move(lib.asyncReply), layout->replyFixed, layout->replyFixed);
  lib.asyncReply.clear();
  if (Delivered(rp))
    Copy(event, rp, 8, EVENT_SIZE);
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t GetStationID(uint8_t *stationId, uint8_t client) {
  Call c(RQ_GetStationID, client, STATIONID_SIZE);
  if (!c.Ready())
    return c.Refuse();
  // A transport failure here answers 7 (not 23), as a station that did not answer would.
  Rp rp;
  int result = Exchange(c.rq, rp, 27, 27, SERVER_LOSTCOMM, SERVER_LOSTCOMM);
  if (Delivered(rp))
    Copy(stationId, rp, 8, STATIONID_SIZE);
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t ResetEmulator(uint8_t client) { return Call(RQ_ResetEmulator, client).Run(); }
EXPORTED int16_t LockCommunicationChannel(uint8_t client) {
  return Call(RQ_LockCommunicationChannel, client).Run();
}
EXPORTED int16_t UnlockCommunicationChannel(uint8_t client) {
  return Call(RQ_UnlockCommunicationChannel, client).Run();
}
EXPORTED int16_t InitProgramStationEEPROM(uint8_t client) {
  return Call(RQ_InitProgramStationEEPROM, client).Run();
}
EXPORTED int16_t EndProgramStationEEPROM(uint8_t client) {
  return Call(RQ_EndProgramStationEEPROM, client).Run();
}
EXPORTED int16_t ReSyncWithStation(uint8_t client) { return Call(RQ_ReSyncWithStation, client).Run(); }
EXPORTED int16_t GetEmulatorState(uint8_t client) { return Call(RQ_GetEmulatorState, client).Run(); }
EXPORTED int16_t ArmBusAnalyzer(uint8_t client) { return Call(RQ_ArmBusAnalyzer, client).Run(); }
EXPORTED int16_t DisarmBusAnalyzer(uint8_t client) { return Call(RQ_DisarmBusAnalyzer, client).Run(); }

// A text into its 200-byte field at 7: at most 199 characters.
static void PutText(Rq &rq, const char *text) {
  rq.Bytes(7, text, text ? strnlen(text, FILENAME_FIELD - 1) : 0);
}

EXPORTED int16_t LoadFirmware(uint32_t rate, const char *file, uint8_t client) {
  Call c(RQ_LoadFirmware, client);
  PutText(c.rq, file);
  c.rq.U32(207, rate);
  return c.Run();
}
EXPORTED int16_t LoadPersonalityFile(const char *directory, uint8_t client) {
  Call c(RQ_LoadPersonalityFile, client);
  PutText(c.rq, directory);
  return c.Run();
}

EXPORTED int16_t SetMCUInformation(const uint8_t *info, uint8_t slotCount, uint8_t extraCount,
                                   uint8_t client) {
  Call c(RQ_SetMCUInformation, client);
  c.rq.Bytes(7, info, MCUINFO_SIZE);
  c.rq.U8(89, slotCount);
  c.rq.U8(90, extraCount);
  return c.Run();
}

EXPORTED int16_t GetMCUInformation(uint8_t *info, uint8_t *out1, uint8_t *out2, uint8_t client) {
  return Call(RQ_GetMCUInformation, client).Run([&](const Rp &rp) {
    Copy(info, rp, 8, MCUINFO_SIZE);
    Put(out1, rp.U8(90));
    Put(out2, rp.U8(91));
  });
}

EXPORTED int16_t ProgramStationEEPROM(uint16_t length, uint32_t address, const uint8_t *data,
                                      uint8_t client) {
  if (length > FRAME_MAX - 13)
    return Call(RQ_ProgramStationEEPROM, client).Refuse();
  Call c(RQ_ProgramStationEEPROM, client, length);
  c.rq.U16(6, length);
  c.rq.U32(8, address);
  c.rq.Bytes(13, data, length);
  return c.Run();
}

EXPORTED int16_t GetCommPort(char *buffer, uint8_t length, uint8_t client) {
  Call c(RQ_GetCommPort, client);
  c.rq.U8(6, length);
  return c.Run([&](const Rp &rp) {
    // A bounded copy of the 512-byte name field: NULs after the name, no NUL when it fills the length.
    const char *name = reinterpret_cast<const char *>(rp.At(8));
    size_t n = strnlen(name, COMMPORT_SIZE);
    for (size_t i = 0; buffer && i < length; ++i)
      buffer[i] = i < n ? name[i] : '\0';
  });
}

EXPORTED int16_t SetBaudRate(uint32_t rate, uint8_t client) {
  Call c(RQ_SetBaudRate, client);
  bool listed = false;
  for (uint32_t r : {1200u, 2400u, 4800u, 9600u, 19200u, 28800u, 38400u, 57600u, 115200u})
    listed |= r == rate;
  if (!listed)
    return c.Refuse();
  c.rq.U32(6, rate);
  return c.Run();
}

EXPORTED int16_t GetBaudRate(uint32_t *rate, uint8_t client) {
  return Call(RQ_GetBaudRate, client).Run([&](const Rp &rp) { Put(rate, rp.U32(8)); });
}
EXPORTED int16_t SetProgrammingVoltage(uint16_t voltage, uint8_t client) {
  Call c(RQ_SetProgrammingVoltage, client);
  c.rq.U32(6, voltage);
  return c.Run();
}
EXPORTED int16_t GetProgrammingVoltage(uint32_t *voltage, uint8_t client) {
  return Call(RQ_GetProgrammingVoltage, client).Run([&](const Rp &rp) { Put(voltage, rp.U32(8)); });
}
EXPORTED int16_t GetDualPortHits(uint32_t *hits, uint8_t client) {
  return Call(RQ_GetDualPortHits, client).Run([&](const Rp &rp) { Put(hits, rp.U32(8)); });
}
EXPORTED int16_t GetPRUMemorySize(uint32_t *size, uint8_t client) {
  return Call(RQ_GetPRUMemorySize, client).Run([&](const Rp &rp) { Put(size, rp.U32(8)); });
}
EXPORTED int16_t StopTargetProgram(uint32_t flag, uint8_t client) {
  Call c(RQ_StopTargetProgram, client);
  c.rq.U32(6, flag);
  return c.Run();
}
EXPORTED int16_t GetBreakpointTable(uint32_t address, uint32_t *value, uint8_t client) {
  Call c(RQ_GetBreakpointTable, client);
  c.rq.U32(6, address);
  return c.Run([&](const Rp &rp) { Put(value, rp.U32(8)); });
}

EXPORTED int16_t PassThrough(uint16_t *length, const uint8_t *command, uint8_t *reply, uint8_t client) {
  uint16_t n = *length;
  if (n > FRAME_MAX - 11)
    return Call(RQ_PassThrough, client).Refuse();
  Call c(RQ_PassThrough, client, n);
  c.rq.U16(6, n);
  c.rq.Bytes(9, command, 2 + static_cast<size_t>(n));
  bool consistent = true;
  // The reply buffer holds the status bytes and a station reply's data (1033 bytes at the most).
  int16_t result = c.Run(
      [&](const Rp &rp) {
        uint16_t m = rp.U16(8);
        if (static_cast<size_t>(m) + 12 != rp.b.size()) {
          consistent = false;
          return;
        }
        *length = m;
        Copy(reply, rp, 10, 2 + static_cast<size_t>(m));
      },
      12, 12 + 1033);
  return consistent ? result : static_cast<int16_t>(SERVER_INTERNAL);
}

EXPORTED int16_t BinaryPassThrough(uint16_t sendLength, const uint8_t *data, uint16_t *receiveLength,
                                   uint8_t *buffer, uint16_t timeout, uint8_t client) {
  if (sendLength > FRAME_MAX - 13)
    return Call(RQ_BinaryPassThrough, client).Refuse();
  uint16_t room = receiveLength ? *receiveLength : 0;
  Call c(RQ_BinaryPassThrough, client, sendLength);
  c.rq.U16(6, sendLength);
  c.rq.U16(8, room);
  c.rq.U16(10, timeout);
  c.rq.Bytes(13, data, sendLength);
  bool consistent = true;
  int16_t result = c.Run(
      [&](const Rp &rp) {
        uint16_t m = rp.U16(8);
        if (static_cast<size_t>(m) + 10 != rp.b.size()) {
          consistent = false;
          return;
        }
        Put(receiveLength, m);
        Copy(buffer, rp, 10, m);
      },
      10, 10 + static_cast<size_t>(room));
  return consistent ? result : static_cast<int16_t>(SERVER_INTERNAL);
}

// ---- Memory ----

EXPORTED int16_t SetTargetMemory(uint8_t mode, uint8_t flags, uint8_t space, uint32_t address,
                                 uint16_t countMinus1, const uint8_t *data, uint16_t dataLength,
                                 uint32_t *failAddress, uint8_t client) {
  if (dataLength > FRAME_MAX - 18)
    return Call(RQ_SetTargetMemory, client).Refuse();
  Call c(RQ_SetTargetMemory, client, dataLength);
  c.rq.U8(6, mode);
  c.rq.U8(7, flags);
  c.rq.U8(8, space);
  c.rq.U32(9, address);
  c.rq.U16(13, countMinus1);
  c.rq.U16(15, dataLength);
  c.rq.Bytes(18, data, dataLength);
  return c.Run([&](const Rp &rp) { Put(failAddress, rp.U32(8)); });
}

EXPORTED int16_t GetTargetMemory(uint8_t mode, uint8_t flags, uint8_t space, uint32_t address,
                                 uint16_t countMinus1, uint8_t *buffer, uint32_t *failAddress,
                                 uint8_t client) {
  size_t count = static_cast<size_t>(countMinus1) + 1;
  Call c(RQ_GetTargetMemory, client);
  c.rq.U8(6, mode);
  c.rq.U8(7, flags);
  c.rq.U8(8, space);
  c.rq.U32(9, address);
  c.rq.U16(13, countMinus1);
  return c.Run(
      [&](const Rp &rp) {
        Put(failAddress, rp.U32(8));
        if (rp.b.size() == 12 + count)
          Copy(buffer, rp, 12, count);
      },
      12, 12 + count);
}

EXPORTED int16_t MoveTargetMemory(uint8_t mode, uint8_t access, uint32_t source, uint32_t destination,
                                  uint32_t length, uint32_t *failAddress, uint8_t client) {
  Call c(RQ_MoveTargetMemory, client);
  c.rq.U8(6, mode);
  c.rq.U8(7, access);
  c.rq.U32(8, source);
  c.rq.U32(12, destination);
  c.rq.U32(16, length);
  return c.Run([&](const Rp &rp) { Put(failAddress, rp.U32(8)); });
}

EXPORTED int16_t SearchTargetMemory(uint8_t mode, uint32_t start, uint32_t *foundAddress, uint32_t end,
                                    uint16_t patternLength, const uint8_t *pattern, uint8_t client) {
  if (patternLength > FRAME_MAX - 18)
    return Call(RQ_SearchTargetMemory, client).Refuse();
  Call c(RQ_SearchTargetMemory, client, patternLength);
  c.rq.U8(6, mode);
  c.rq.U32(7, start);
  c.rq.U32(11, end);
  c.rq.U16(15, patternLength);
  c.rq.Bytes(18, pattern, patternLength);
  return c.Run([&](const Rp &rp) { Put(foundAddress, rp.U32(8)); });
}

// A record sent after the client byte at 6 (setters), or read from reply byte 8 (getters).
static int16_t RecordCall(uint32_t code, const uint8_t *in, size_t inSize, uint8_t *out, size_t outSize,
                          uint8_t client) {
  Call c(code, client);
  c.rq.Bytes(7, in, in ? inSize : 0);
  return c.Run([&](const Rp &rp) { Copy(out, rp, 8, outSize); });
}

EXPORTED int16_t GetMemoryMap(uint8_t *map, uint8_t client) {
  return Call(RQ_GetMemoryMap, client).Run([&](const Rp &rp) { Copy(map, rp, 8, MEMORYMAP_SIZE); });
}
EXPORTED int16_t SetMemoryMap(const uint8_t *map, uint8_t client) {
  return RecordCall(RQ_SetMemoryMap, map, MEMORYMAP_SIZE, nullptr, 0, client);
}
EXPORTED int16_t TargetReset(const uint8_t *resetValues, uint8_t client) {
  return RecordCall(RQ_TargetReset, resetValues, RESETVALUES_SIZE, nullptr, 0, client);
}
EXPORTED int16_t GetResetValues(uint8_t *resetValues, uint8_t client) {
  return RecordCall(RQ_GetResetValues, nullptr, 0, resetValues, RESETVALUES_SIZE, client);
}
EXPORTED int16_t SetHWBreakpoints(const uint8_t *breakpoints, uint8_t client) {
  return RecordCall(RQ_SetHWBreakpoints, breakpoints, HWBREAKPOINTS_SIZE, nullptr, 0, client);
}
EXPORTED int16_t GetHWBreakpoints(uint8_t *breakpoints, uint8_t client) {
  return RecordCall(RQ_GetHWBreakpoints, nullptr, 0, breakpoints, HWBREAKPOINTS_SIZE, client);
}
EXPORTED int16_t SetBATriggers(const uint8_t *triggers, uint8_t client) {
  return RecordCall(RQ_SetBATriggers, triggers, BATRIGGERS_SIZE, nullptr, 0, client);
}
EXPORTED int16_t GetBATriggers(uint8_t *triggers, uint8_t client) {
  return RecordCall(RQ_GetBATriggers, nullptr, 0, triggers, BATRIGGERS_SIZE, client);
}
EXPORTED int16_t SetBASequence(const uint8_t *sequence, uint8_t client) {
  return RecordCall(RQ_SetBASequence, sequence, BASEQUENCE_SIZE, nullptr, 0, client);
}
EXPORTED int16_t GetBASequence(uint8_t *sequence, uint8_t client) {
  return RecordCall(RQ_GetBASequence, nullptr, 0, sequence, BASEQUENCE_SIZE, client);
}
EXPORTED int16_t GetBAInformation(uint8_t *information, uint8_t client) {
  return RecordCall(RQ_GetBAInformation, nullptr, 0, information, BAINFO_SIZE, client);
}
EXPORTED int16_t SetAnalyzerSearch(const uint8_t *search, uint8_t client) {
  return RecordCall(RQ_SetAnalyzerSearch, search, ANALYZERSEARCH_SIZE, nullptr, 0, client);
}
EXPORTED int16_t GetAnalyzerSearch(uint8_t *search, uint8_t client) {
  return RecordCall(RQ_GetAnalyzerSearch, nullptr, 0, search, ANALYZERSEARCH_SIZE, client);
}
EXPORTED int16_t Find32Regs(uint8_t *out, uint8_t client) {
  return RecordCall(RQ_Find32Regs, nullptr, 0, out, 1, client);
}
EXPORTED int16_t GetGRIMClockSource(uint8_t *source, uint8_t client) {
  return RecordCall(RQ_GetGRIMClockSource, nullptr, 0, source, 1, client);
}
EXPORTED int16_t GetPRUCount(uint32_t *counts, uint8_t client) {
  return Call(RQ_GetPRUCount, client).Run([&](const Rp &rp) { TakeValues(rp, 8, counts, 8, 4); });
}

EXPORTED int16_t SetMemoryType(uint8_t type, uint32_t address, uint32_t extent, uint8_t client) {
  Call c(RQ_SetMemoryType, client);
  c.rq.U8(6, type);
  c.rq.U32(7, address);
  c.rq.U32(11, extent);
  return c.Run();
}

EXPORTED int16_t GetMemoryType(uint32_t address, uint8_t *type, uint32_t *first, uint32_t *last,
                               uint8_t client) {
  Call c(RQ_GetMemoryType, client);
  c.rq.U32(6, address);
  return c.Run([&](const Rp &rp) {
    Put(type, rp.U8(8));
    Put(first, rp.U32(9));
    Put(last, rp.U32(13));
  });
}

// Mode at 6 and an address at 7; the address comes back at 8 (RTMemoryWindow, stepping) or nothing does.
static int16_t ModeAddressCall(uint32_t code, uint8_t mode, uint32_t *address, uint32_t start,
                               uint8_t client) {
  Call c(code, client);
  c.rq.U8(6, mode);
  c.rq.U32(7, address ? *address : start);
  return c.Run([&](const Rp &rp) {
    if (address)
      *address = rp.U32(8);
  });
}

EXPORTED int16_t RTMemoryWindow(uint8_t mode, uint32_t *address, uint8_t client) {
  return ModeAddressCall(RQ_RTMemoryWindow, mode, address, 0, client);
}
EXPORTED int16_t StepTargetProgram(uint8_t mode, uint32_t *address, uint8_t client) {
  return ModeAddressCall(RQ_StepTargetProgram, mode, address, 0, client);
}
EXPORTED int16_t StartTargetProgram(uint8_t mode, uint32_t start, uint8_t client) {
  return ModeAddressCall(RQ_StartTargetProgram, mode, nullptr, start, client);
}

EXPORTED int16_t TargetMemoryTest(uint8_t test, uint32_t first, uint32_t second, uint32_t third,
                                  uint8_t byte1, uint8_t byte2, uint8_t *results, uint8_t client) {
  Call c(RQ_TargetMemoryTest, client);
  c.rq.U8(6, test);
  c.rq.U32(7, first);
  c.rq.U32(11, second);
  c.rq.U32(15, third);
  c.rq.U8(19, byte1);
  c.rq.U8(20, byte2);
  return c.Run([&](const Rp &rp) { Copy(results, rp, 8, TESTRESULTS_SIZE); });
}

// ---- Signals, breakpoints, analyzer ----

EXPORTED int16_t SetEmuSignals(uint16_t signals, uint16_t csMask, uint32_t xGateOverride, uint8_t client) {
  Call c(RQ_SetEmuSignals, client);
  c.rq.U16(6, signals);
  c.rq.U16(8, csMask);
  c.rq.U32(10, xGateOverride);
  return c.Run();
}

EXPORTED int16_t GetEmuSignals(uint16_t *signals, uint16_t *csMask, uint32_t *xGateOverride, uint8_t client) {
  return Call(RQ_GetEmuSignals, client).Run([&](const Rp &rp) {
    Put(signals, rp.U16(8));
    Put(csMask, rp.U16(10));
    Put(xGateOverride, rp.U32(12));
  });
}

EXPORTED int16_t SetBreakpointTable(uint32_t address, uint8_t value, uint8_t client) {
  Call c(RQ_SetBreakpointTable, client);
  c.rq.U32(6, address);
  c.rq.U8(10, value);
  return c.Run();
}

EXPORTED int16_t SetBAClock(uint8_t source, uint16_t value, uint8_t client) {
  Call c(RQ_SetBAClock, client);
  c.rq.U8(6, source);
  c.rq.U16(7, value);
  return c.Run();
}

EXPORTED int16_t GetBAClock(uint8_t *source, uint16_t *value, uint8_t client) {
  return Call(RQ_GetBAClock, client).Run([&](const Rp &rp) {
    Put(source, rp.U8(8));
    Put(value, rp.U16(9));
  });
}

EXPORTED int16_t GetBALIRCount(uint16_t value, uint16_t *count, uint8_t client) {
  Call c(RQ_GetBALIRCount, client);
  c.rq.U16(6, value);
  return c.Run([&](const Rp &rp) { Put(count, rp.U16(8)); });
}

EXPORTED int16_t GetBAFrames(uint8_t frameMode, uint16_t wStartFrame, uint16_t wNumFrames, uint8_t *frames,
                             uint8_t client) {
  Call c(RQ_GetBAFrames, client);
  c.rq.U8(6, frameMode);
  c.rq.U16(7, wStartFrame);
  c.rq.U16(9, wNumFrames);
  return c.Run([&](const Rp &rp) { Copy(frames, rp, 8, BAFRAMES_SIZE); });
}

// Mode at 6, one or two u16 values from 7; two u16 results at 8 and 10.
static int16_t FindCall(uint32_t code, uint8_t mode, uint16_t a, const uint16_t *b, uint16_t *found,
                        uint16_t *second, uint8_t client) {
  Call c(code, client);
  c.rq.U8(6, mode);
  c.rq.U16(7, a);
  if (b)
    c.rq.U16(9, *b);
  return c.Run([&](const Rp &rp) {
    Put(found, rp.U16(8));
    Put(second, rp.U16(10));
  });
}

EXPORTED int16_t FindAnalyzerPattern(uint8_t mode, uint16_t startFrame, uint16_t *found, uint16_t *second,
                                     uint8_t client) {
  return FindCall(RQ_FindAnalyzerPattern, mode, startFrame, nullptr, found, second, client);
}
EXPORTED int16_t FindAnalyzerEvent(uint8_t mode, uint16_t firstValue, uint16_t secondValue, uint16_t *found,
                                   uint16_t *second, uint8_t client) {
  return FindCall(RQ_FindAnalyzerEvent, mode, firstValue, &secondValue, found, second, client);
}

// ---- Registers ----

// A u32 mask at 6; as many values as it has set bits go out at `valuesAt` (setters) or come
// back from reply byte `replyAt` (getters).
static int16_t MaskCall(uint32_t code, uint32_t mask, const void *in, size_t valuesAt, void *out,
                        size_t replyAt, int width, uint8_t client) {
  Call c(code, client);
  c.rq.U32(6, mask);
  int count = BitCount(mask);
  if (in)
    PutValues(c.rq, valuesAt, in, count, width);
  return c.Run([&](const Rp &rp) { TakeValues(rp, replyAt, out, count, width); });
}

EXPORTED int16_t GetCPURegisters(uint32_t mask, uint32_t *values, uint8_t client) {
  return MaskCall(RQ_GetCPURegisters, mask, nullptr, 0, values, 8, 4, client);
}
EXPORTED int16_t SetCPURegisters(uint32_t mask, const uint32_t *values, uint8_t client) {
  return MaskCall(RQ_SetCPURegisters, mask, values, 10, nullptr, 0, 4, client);
}
EXPORTED int16_t GetDualPortValues(uint32_t mask, uint16_t *values, uint8_t client) {
  return MaskCall(RQ_GetDualPortValues, mask, nullptr, 0, values, 8, 2, client);
}

EXPORTED int16_t GetSelftestRegisters(uint8_t *status, uint32_t mask, uint16_t *values, uint8_t client) {
  Call c(RQ_GetSelftestRegisters, client);
  c.rq.U32(6, mask);
  return c.Run([&](const Rp &rp) {
    Put(status, rp.U8(8));
    TakeValues(rp, 9, values, BitCount(mask), 2);
  });
}

EXPORTED int16_t SetSelftestRegisters(uint8_t *status, uint32_t mask, const uint16_t *values,
                                      uint8_t client) {
  Call c(RQ_SetSelftestRegisters, client);
  c.rq.U32(6, mask);
  PutValues(c.rq, 10, values, BitCount(mask), 2);
  return c.Run([&](const Rp &rp) { Put(status, rp.U8(8)); });
}

EXPORTED int16_t GetTPURegisters(uint8_t channel, uint16_t mask, uint16_t *values, uint8_t client) {
  Call c(RQ_GetTPURegisters, client);
  c.rq.U8(6, channel);
  c.rq.U16(7, mask);
  return c.Run([&](const Rp &rp) { TakeValues(rp, 10, values, BitCount(mask), 2); });
}

EXPORTED int16_t SetTPURegisters(uint8_t channel, uint16_t mask, const uint16_t *values, uint8_t client) {
  Call c(RQ_SetTPURegisters, client);
  c.rq.U8(6, channel);
  c.rq.U16(7, mask);
  PutValues(c.rq, 10, values, BitCount(mask), 2);
  return c.Run();
}

EXPORTED int16_t DumpTPUControlStore(uint8_t bank, uint32_t *store, uint8_t client) {
  Call c(RQ_DumpTPUControlStore, client);
  c.rq.U8(6, bank);
  return c.Run([&](const Rp &rp) { TakeValues(rp, 8, store, 128, 4); });
}

EXPORTED int16_t GetTAVORegGroup(uint8_t *group, uint8_t client) {
  Call c(RQ_GetTAVORegGroup, client);
  c.rq.Bytes(6, group, TAVOREGGROUP_SIZE);
  return c.Run([&](const Rp &rp) { Copy(group, rp, 8, TAVOREGGROUP_SIZE); });
}
EXPORTED int16_t SetTAVORegGroup(const uint8_t *group, uint8_t client) {
  Call c(RQ_SetTAVORegGroup, client);
  c.rq.Bytes(6, group, TAVOREGGROUP_SIZE);
  return c.Run();
}

EXPORTED int16_t TAVODevelopmentPort(uint8_t count, uint8_t *entries, uint8_t client) {
  Call c(RQ_TAVODevelopmentPort, client);
  c.rq.U8(6, count);
  c.rq.Bytes(8, entries, DEVPORT_ENTRIES * DEVPORT_ENTRY);
  return c.Run([&](const Rp &rp) { Copy(entries, rp, 8, DEVPORT_ENTRIES * DEVPORT_ENTRY); });
}

// ---- PRU and dual port ----

EXPORTED int16_t GetPRUMemory(uint16_t address, uint16_t *value, uint8_t client) {
  Call c(RQ_GetPRUMemory, client);
  c.rq.U16(6, address);
  return c.Run([&](const Rp &rp) { Put(value, rp.U16(8)); });
}

EXPORTED int16_t SetPRUMemory(uint8_t mode, uint16_t address, uint16_t value, uint8_t client) {
  Call c(RQ_SetPRUMemory, client);
  c.rq.U8(6, mode);
  c.rq.U16(7, address);
  c.rq.U16(9, value);
  return c.Run();
}

// A modifier or mask byte at 6, an optional record at 8 out, a record or a u32 back at 8.
static int16_t ByteRecordCall(uint32_t code, uint8_t first, const uint8_t *in, size_t inSize, uint8_t *out,
                              size_t outSize, uint32_t *value, uint8_t client) {
  Call c(code, client);
  c.rq.U8(6, first);
  c.rq.Bytes(8, in, in ? inSize : 0);
  return c.Run([&](const Rp &rp) {
    Copy(out, rp, 8, outSize);
    if (value)
      *value = rp.U32(8);
  });
}

EXPORTED int16_t GetPRUMemoryMap(uint8_t bModifier, uint8_t *map, uint8_t client) {
  return ByteRecordCall(RQ_GetPRUMemoryMap, bModifier, nullptr, 0, map, PRUMEMORYMAP_SIZE, nullptr, client);
}
EXPORTED int16_t SetPRUMemoryMap(uint8_t bModifier, const uint8_t *map, uint32_t *value, uint8_t client) {
  return ByteRecordCall(RQ_SetPRUMemoryMap, bModifier, map, PRUMEMORYMAP_SIZE, nullptr, 0, value, client);
}
EXPORTED int16_t GetPRUBreakpoints(uint8_t mask, uint8_t *breakpoints, uint8_t client) {
  return ByteRecordCall(RQ_GetPRUBreakpoints, mask, nullptr, 0, breakpoints, PRUBREAKPOINTS_SIZE, nullptr,
                        client);
}
EXPORTED int16_t SetPRUBreakpoints(uint8_t mask, const uint8_t *breakpoints, uint8_t client) {
  return ByteRecordCall(RQ_SetPRUBreakpoints, mask, breakpoints, PRUBREAKPOINTS_SIZE, nullptr, 0, nullptr,
                        client);
}

EXPORTED int16_t IPRUMessage(uint16_t count, uint32_t *values, uint8_t client) {
  Call c(RQ_IPRUMessage, client);
  if (count > IPRU_VALUES)
    return c.Refuse();
  c.rq.U16(6, count);
  PutValues(c.rq, 9, values, count, 4);
  return c.Run([&](const Rp &rp) { TakeValues(rp, 8, values, count, 4); });
}

} // extern "C"
