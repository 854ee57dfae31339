#include "server/launcher.h"

#include "platform/safefile.h"
#include "platform/system.h"
#include "server/cfgreader.h"
#include "server/peerguard.h"
#include "server/serverdefs.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

extern char **environ;

namespace server {

namespace {
volatile std::sig_atomic_t stopRequested = 0;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Accepts what waits on one of the launcher's own ports (the handshake, kill-acknowledge and error ports)
// and closes it: the announcement, acknowledgement or report carries nothing but its sender's key. Only the
// launcher's modules reach these ports: from 127.0.0.1, as the launcher's user, with the key that the
// launcher gave the module (`key`), holding the connection until the launcher has read it. 1 when such a
// connection came, -1 when another one came (one whose user cannot be established among them; it is logged
// and counts for nothing), 0 when nothing waits.
int AcceptOwn(ServerSocket &socket, const char *port, const std::string &key) {
  int index = -1;
  uint32_t peer = 0;
  uint16_t peerPort = 0;
  if (!socket.Accept(&index, &peer, &peerPort))
    return 0;
  long user = LocalPeerUser(socket.PeerFd(index));
  std::string refusal;
  if (!IsOwnProcessPeer(peer, user))
    refusal = std::string("a connection to its ") + port + " from " + NotOwnProcess(peer, user);
  else if (!KeyMatches(ReceiveKey(socket.PeerFd(index), KEY_WAIT_MS), key))
    refusal = std::string("a connection to its ") + port + " without the key of the module it waits for";
  socket.ClosePeer(index);
  if (refusal.empty())
    return 1;
  LogRefusal("launcher", PeerName(peer, peerPort), refusal);
  return -1;
}

// Polls one of the launcher's own ports for a connection of its module, `tries` times `everyMs` apart.
bool AwaitConnection(ServerSocket &socket, const char *port, const std::string &key, int tries, int everyMs) {
  for (int i = 0; i < tries; ++i) {
    pollfd p{socket.Fd(), POLLIN, 0};
    if (poll(&p, 1, everyMs) > 0 && AcceptOwn(socket, port, key) > 0)
      return true;
  }
  return false;
}

// A program name stays inside the launcher folder.
bool InsideFolder(const std::string &name) {
  if (name.empty() || name[0] == '/' || name.size() > 99)
    return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..")
      return false;
    if (slash == std::string::npos)
      break;
    start = slash + 1;
  }
  return true;
}
} // namespace

bool PeerPolicy::Allows(uint32_t peer) const {
  if (!open() || peer == LOOPBACK)
    return true;
  for (uint32_t a : allowed)
    if (a == peer)
      return true;
  return false;
}

PeerPolicy ReadPeerPolicy(const std::string &cfgFile) {
  PeerPolicy policy;
  std::string bind = CfgReadValue("PORTS", "BINDADDRESS", "127.0.0.1", cfgFile);
  uint32_t parsed = 0;
  auto refuse = [&](const std::string &key, const std::string &word) {
    if (policy.problem.empty())
      policy.problem = key + " in [PORTS] of " + cfgFile + ": '" + LogText(word) +
                       "' is no IPv4 address (four numbers such as 192.168.1.5; no host name, no range)";
  };
  if (bind.empty() || ParseIPv4(bind, &parsed))
    policy.bindAddress = bind.empty() ? policy.bindAddress : bind;
  else
    refuse("BINDADDRESS", bind);
  for (const std::string &word : CfgListWords(CfgReadValue("PORTS", "ALLOWEDPEERS", "", cfgFile)))
    if (ParseIPv4(word, &parsed))
      policy.allowed.push_back(parsed);
    else
      refuse("ALLOWEDPEERS", word);
  return policy;
}

std::vector<std::string> LauncherCfgWarnings(const std::string &file) {
  std::vector<std::string> said = CfgUnreadKeys(file, LauncherCfgKeys());
  std::string plain = CfgReadValue("PORTS", "LAUNCHERHANDSHAKINGPORT", "", file);
  std::string odd = CfgReadValue("PORTS", "LAUHCHERHANDSHAKINGPORT", "", file);
  if (!plain.empty() && !odd.empty() && CfgPortValue(plain) != CfgPortValue(odd))
    said.push_back(file + ": [PORTS] gives the handshake port twice, as LAUNCHERHANDSHAKINGPORT (" +
                   LogText(plain) + ") and as LAUHCHERHANDSHAKINGPORT (" + LogText(odd) +
                   "): LAUNCHERHANDSHAKINGPORT is taken");
  return said;
}

bool ReadLauncherConfig(const std::string &folder, LauncherConfig *config, std::string *message) {
  std::string file = folder + "/launcher.cfg";
  message->clear();
  if (!PLAT_IsRegularFile(file) || access(file.c_str(), R_OK) != 0) {
    *message = ".cfg file error opening " + file + "\n";
    return false;
  }
  config->warnings = LauncherCfgWarnings(file);
  config->modulesVisible = CfgReadValue("WINDOWS", "PROTOCOLMODULESAREVISIBLE", "NO", file) == "YES";
  bool any = false;
  for (int n = 0; n < LAUNCHER_SLOTS; ++n) {
    std::string name = CfgReadValue("PROTOCOLS", std::to_string(n), "", file);
    config->protocols[n].clear();
    if (name.empty())
      continue;
    std::string path = folder + "/" + name;
    if (!InsideFolder(name) || !PLAT_IsRegularFile(path) || access(path.c_str(), X_OK) != 0) {
      *message = ".cfg file error: the protocol module '" + name + "' of station kind " + std::to_string(n) +
                 " in " + file + " is no program of " + folder + " that can be run\n";
      return false;
    }
    config->protocols[n] = name;
    any = true;
  }
  if (!any) {
    *message = ".cfg file error: no protocol module is listed in [PROTOCOLS] of " + file + "\n";
    return false;
  }
  config->listeningPort = CfgPortValue(CfgReadValue("PORTS", "LAUNCHERLISTENINGPORT", "4000", file));
  // The key is spelled in the files as it always was, and in plain English by those who write it anew.
  std::string plain = CfgReadValue("PORTS", "LAUNCHERHANDSHAKINGPORT", "", file);
  config->handshakeKey = plain.empty() ? "LAUHCHERHANDSHAKINGPORT" : "LAUNCHERHANDSHAKINGPORT";
  config->handshakePort =
      CfgPortValue(plain.empty() ? CfgReadValue("PORTS", "LAUHCHERHANDSHAKINGPORT", "4001", file) : plain);
  config->moduleMinPort = CfgPortValue(CfgReadValue("PORTS", "MODULEMINPORT", "5000", file));
  config->autorunPort = CfgPortValue(CfgReadValue("TARGET", "LAUNCHERAUTORUNPORT", "4002", file));
  config->peers = ReadPeerPolicy(file);
  return true;
}

SlotPorts PortsOfSlot(uint16_t moduleMinPort, int slot) {
  uint16_t main = static_cast<uint16_t>(moduleMinPort + 4 * slot);
  return {main, static_cast<uint16_t>(main + 1), static_cast<uint16_t>(main + 2),
          static_cast<uint16_t>(main + 3)};
}

bool IsModuleTarget(const std::string &target) {
  if (target.empty() || target.size() > 99)
    return false;
  for (unsigned char c : target)
    if (c <= ' ' || c >= 0x7F)
      return false;
  return true;
}

PortRange OutgoingPorts() {
  PortRange range{32768, 60999};
  std::FILE *f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r");
  if (!f)
    return range;
  unsigned first = 0, last = 0;
  if (std::fscanf(f, "%u %u", &first, &last) == 2 && first <= last && last <= 65535) {
    range.first = static_cast<uint16_t>(first);
    range.last = static_cast<uint16_t>(last);
  }
  std::fclose(f);
  return range;
}

std::string OutgoingRangeNote(uint16_t port) {
  PortRange outgoing = OutgoingPorts();
  if (!outgoing.Holds(port))
    return {};
  return ", in the range " + std::to_string(outgoing.first) + " to " + std::to_string(outgoing.last) +
         " from which outgoing connections take their ports";
}

std::string PortProblem(uint16_t port, const std::string &role, int error) {
  return "port " + std::to_string(port) + " (" + role + ") " +
         (error == EADDRINUSE ? "is held by another program (" : "cannot be bound (") + std::strerror(error) +
         ")" + OutgoingRangeNote(port);
}

namespace {
// Why $XDG_RUNTIME_DIR cannot hold the server's files; empty when it can. The lock and the log must be
// where nobody but this user may remove or replace them: a folder of another user (as sudo leaves the
// variable), one that others may write to, or a link (which the one who made it may point elsewhere)
// would hand them to whoever owns or may write to it.
std::string RuntimeDirProblem(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  if (dir[0] != '/')
    return "is no full path";
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0)
    return "cannot be read (" + std::string(std::strerror(errno)) + ")";
  if (S_ISLNK(st.st_mode))
    return "is a symbolic link";
  if (!S_ISDIR(st.st_mode))
    return "is not a folder";
  if (st.st_uid != geteuid())
    return "belongs to another user";
  if ((st.st_mode & 022) != 0)
    return "may be written to by other users";
  return {};
}

// $XDG_RUNTIME_DIR when it is set and fit for the server's files, else empty; `problem` says why it is not
// taken when it is set.
std::string RuntimeDir(std::string *problem = nullptr) {
  const char *dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || !*dir)
    return {};
  std::string why = RuntimeDirProblem(dir);
  if (problem)
    *problem = why;
  return why.empty() ? dir : std::string();
}

std::string PrivateFilesDir() { return PLAT_TempDir() + "/tarsk-" + std::to_string(geteuid()); }
} // namespace

std::string ServerFilesDir() {
  std::string runtime = RuntimeDir();
  return runtime.empty() ? PrivateFilesDir() : runtime;
}

std::string ServerFilesDirNote() {
  std::string problem;
  if (!RuntimeDir(&problem).empty() || problem.empty())
    return {};
  return "XDG_RUNTIME_DIR (" + LogText(std::getenv("XDG_RUNTIME_DIR")) + ") " + problem +
         ": the server's lock and log are kept in " + PrivateFilesDir() + " instead";
}

namespace {
// The folder of the server's files is ready for them: $XDG_RUNTIME_DIR is taken only as RuntimeDir says;
// the folder in the shared temporary folder is made when missing and taken only when it is a folder of
// this user that nobody else may enter (one of this user's that others may enter is closed to them
// first). False with `why` and errno EACCES (nothing at the file's own name to remove) otherwise.
bool ServerFilesDirReady(std::string *why) {
  if (!RuntimeDir().empty())
    return true;
  std::string dir = PrivateFilesDir();
  int error = 0;
  std::string problem;
  struct stat st {};
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = errno;
    problem = "cannot be made (" + std::string(std::strerror(error)) + ")";
  } else if (lstat(dir.c_str(), &st) != 0) {
    error = errno;
    problem = "cannot be read (" + std::string(std::strerror(error)) + ")";
  } else if (!S_ISDIR(st.st_mode)) {
    problem = S_ISLNK(st.st_mode) ? "is a symbolic link, not a folder" : "is not a folder";
  } else if (st.st_uid != geteuid()) {
    problem = "belongs to another user";
  } else if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) {
    error = errno;
    problem = "cannot be closed to other users (" + std::string(std::strerror(error)) + ")";
  }
  if (problem.empty())
    return true;
  if (why)
    *why = "cannot be used: its folder " + dir + " " + problem +
           "; set XDG_RUNTIME_DIR to a folder of your own, or have that one removed";
  errno = EACCES;
  return false;
}
} // namespace

std::string LauncherLockPath(uint16_t listeningPort) {
  return ServerFilesDir() + "/LAUNCHER_RUNNING-" + std::to_string(listeningPort);
}

std::string ServerLogPath() { return ServerFilesDir() + "/tarsk-launcher.log"; }

int OpenLauncherLock(uint16_t listeningPort, bool create, std::string *why) {
  if (!ServerFilesDirReady(why))
    return -1;
  return PLAT_OpenOwnFile(LauncherLockPath(listeningPort), create ? O_RDWR | O_CREAT : O_RDONLY, 0600, why);
}

int OpenServerLog(std::string *why) {
  if (!ServerFilesDirReady(why))
    return -1;
  int fd = PLAT_OpenOwnFile(ServerLogPath(), O_WRONLY | O_CREAT | O_APPEND, 0600, why);
  if (fd < 0)
    return -1;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > SERVER_LOG_LIMIT && ftruncate(fd, 0) != 0) {
    if (why)
      *why = std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

std::string LogText(const std::string &text) {
  std::string out;
  auto escape = [&](unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F)
        escape(c);
      else
        out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A whole UTF-8 sequence of a character that is no control character stays as it is.
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    uint32_t code = n == 4 ? c & 0x07u : n == 3 ? c & 0x0Fu : c & 0x1Fu;
    bool whole = n > 0 && i + n <= text.size();
    for (size_t k = 1; whole && k < n; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      whole = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3Fu);
    }
    bool shortest = n == 2 || (n == 3 && code >= 0x800) || (n == 4 && code >= 0x10000);
    if (whole && shortest && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) &&
        !(code >= 0x80 && code <= 0x9F)) {
      out.append(text, i, n);
      i += n;
    } else {
      escape(c);
      ++i;
    }
  }
  return out;
}

void ServerLog(const std::string &line) {
  int fd = OpenServerLog();
  if (fd < 0)
    return;
  std::string text = LogText(line) + "\n";
  ssize_t written = write(fd, text.data(), text.size());
  (void)written; // a log that cannot be written loses the line, nothing more
  close(fd);
}

void ServerSay(const std::string &line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  struct stat out {};
  struct stat log {};
  if (fstat(1, &out) == 0 && stat(ServerLogPath().c_str(), &log) == 0 && out.st_dev == log.st_dev &&
      out.st_ino == log.st_ino)
    return;
  ServerLog(line);
}

long ServerLogSize() {
  int fd = PLAT_OpenOwnFile(ServerLogPath(), O_RDONLY);
  if (fd < 0)
    return 0;
  struct stat st {};
  long size = fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : 0;
  close(fd);
  return size;
}

std::string ServerLogSince(long offset, size_t limit) {
  int fd = PLAT_OpenOwnFile(ServerLogPath(), O_RDONLY);
  if (fd < 0)
    return {};
  struct stat st {};
  std::string text;
  // A log started afresh since `offset` is read from its beginning.
  if (fstat(fd, &st) == 0) {
    long from = offset >= 0 && offset <= st.st_size ? offset : 0;
    if (static_cast<size_t>(st.st_size - from) > limit)
      from = st.st_size - static_cast<long>(limit);
    text.resize(static_cast<size_t>(st.st_size - from));
    ssize_t got = pread(fd, text.data(), text.size(), from);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  close(fd);
  return text;
}

std::string ServerFileMessage(const std::string &path, const std::string &why, int error) {
  return path + " " + why + (error == EPERM ? ": remove it" : "");
}

std::string ServerFilesProblem(uint16_t listeningPort) {
  std::string why;
  int fd = OpenLauncherLock(listeningPort, false, &why);
  int error = errno;
  if (fd < 0 && error != ENOENT)
    return ServerFileMessage(LauncherLockPath(listeningPort), why, error);
  if (fd >= 0)
    close(fd);
  fd = OpenServerLog(&why);
  error = errno;
  if (fd < 0)
    return ServerFileMessage(ServerLogPath(), why, error);
  close(fd);
  return {};
}

bool LauncherRunning(uint16_t listeningPort, std::string *why) {
  int fd = OpenLauncherLock(listeningPort, false, why);
  if (fd < 0)
    return false;
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

void Launcher::RequestStop() { stopRequested = 1; }

Launcher::Launcher(const std::string &folder, const LauncherConfig &config, bool autorun,
                   const std::string &readyKey)
    : folder_(folder), config_(config), autorun_(autorun), readyKey_(readyKey) {
  for (int i = 0; i < LAUNCHER_SLOTS; ++i)
    slots_[i].ports = PortsOfSlot(config.moduleMinPort, i);
}

Launcher::~Launcher() { Reap(); }

bool Launcher::Start(std::string *why) {
  // What to do about a port of the launcher's own that cannot be bound.
  auto refuse = [&](uint16_t port, const std::string &key, int error, const std::string &also) {
    PortRange outgoing = OutgoingPorts();
    *why = "launcher: cannot listen: " +
           PortProblem(port, key + " in [PORTS] of " + folder_ + "/launcher.cfg", error) + "; " +
           (error == EADDRINUSE ? "end the program that holds it, or choose" : "choose") +
           " another port there" + also + ", one that nothing else uses, below " +
           std::to_string(outgoing.first);
  };
  // A setting of who may connect that cannot be followed stops the launcher: serving without it would
  // shut out the peers it names, or open the server wider than meant.
  if (!config_.peers.problem.empty()) {
    *why = "launcher: cannot listen: " + config_.peers.problem;
    return false;
  }
  if (!listener_.Create(config_.listeningPort, config_.peers.bindAddress)) {
    if (listener_.LastError() == EADDRNOTAVAIL && config_.peers.open()) {
      *why = "launcher: cannot listen: BINDADDRESS in [PORTS] of " + folder_ +
             "/launcher.cfg: " + config_.peers.bindAddress + " is no address of this machine (" +
             std::strerror(EADDRNOTAVAIL) +
             "); give one of its own, or leave BINDADDRESS out to serve 127.0.0.1 alone";
      return false;
    }
    refuse(config_.listeningPort, "LAUNCHERLISTENINGPORT", listener_.LastError(),
           " and as LAUNCHERLISTENINGPORT in [TARGET] of proxydll.cfg");
    return false;
  }
  if (!handshake_.Create(config_.handshakePort)) {
    refuse(config_.handshakePort, config_.handshakeKey, handshake_.LastError(), "");
    listener_.CloseAll();
    return false;
  }
  // The library that started this launcher waits on the autorun port for the key it gave it; a program of
  // another user that listens there is not told anything.
  if (autorun_) {
    long owner = -1;
    Signalled ready = readyKey_.empty() ? Signalled::NoListener
                                        : SignalOwnProcess(config_.autorunPort, readyKey_, 10, SIGNAL_HOLD_MS,
                                                           nullptr, &owner);
    signalled_ = ready == Signalled::Taken;
    if (readyKey_.empty())
      notSignalled_ =
          std::string("no ready signal without the key that a library gives the launcher it starts (") +
          READY_KEY_VARIABLE + ")";
    else if (ready == Signalled::Stranger)
      notSignalled_ = "no ready signal is given on the autorun port " + std::to_string(config_.autorunPort) +
                      ": " + ListenerText(owner) + " listens there";
    else
      notSignalled_ = "nobody waited for the ready signal on port " + std::to_string(config_.autorunPort);
  }
  return true;
}

void Launcher::StopListening() {
  listener_.CloseAll();
  handshake_.CloseAll();
}

void Launcher::Reap() {
  pid_t pid;
  while ((pid = waitpid(-1, nullptr, WNOHANG)) > 0)
    ForgetEndedModule(pid);
}

void Launcher::ForgetEndedModule(pid_t pid) {
  for (int i = 0; i < LAUNCHER_SLOTS; ++i) {
    Slot &s = slots_[i];
    if (s.references == 0 || s.process != pid)
      continue;
    s.Clear();
    for (int &entry : entries_)
      if (entry == i)
        entry = -1;
  }
}

// A module that ends or stays silent before it announces itself is told in the server log beside what
// the module printed.
Launcher::Handshake Launcher::AwaitHandshake(pid_t pid, const std::string &program, const std::string &key) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(HANDSHAKE_WAIT_MS);
  int status = 0;
  do {
    pollfd p{handshake_.Fd(), POLLIN, 0};
    if (poll(&p, 1, 100) > 0 && AcceptOwn(handshake_, "handshake port", key) > 0)
      return Handshake::Announced;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == MODULE_EXIT_PORT_HELD)
        return Handshake::PortHeld;
      ServerLog(
          ProgramLine("launcher", "the protocol module " + program + " ended (" +
                                      (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                                         : "signal " + std::to_string(WTERMSIG(status))) +
                                      ") before it could serve"));
      return Handshake::Failed;
    }
  } while (std::chrono::steady_clock::now() < deadline);
  ServerLog(ProgramLine("launcher", "the protocol module " + program + " did not announce itself within " +
                                        std::to_string(HANDSHAKE_WAIT_MS / 1000) + " s and is stopped"));
  // A module that never announced itself is not left running behind the client's back.
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) != 0)
      return Handshake::Failed;
    Sleep(10);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return Handshake::Failed;
}

void Launcher::Run() {
  uint32_t started = PLAT_TickCount();
  // The library that started this launcher went away before it was ready (or what waits on the autorun
  // port is not of this user): nobody is going to use it.
  if (autorun_ && !signalled_) {
    ServerLog(ProgramLine("launcher", notSignalled_ + ": the launcher ends"));
    return;
  }
  while (!stopRequested) {
    if (autorun_ && !hadClient_ &&
        PLAT_TickCount() - started >= static_cast<uint32_t>(AUTORUN_FIRST_CLIENT_MS))
      return;
    std::vector<pollfd> fds = {{listener_.Fd(), POLLIN, 0}, {handshake_.Fd(), POLLIN, 0}};
    for (int i = 0; i < LAUNCHER_CLIENTS; ++i)
      if (listener_.PeerFd(i) >= 0)
        fds.push_back({listener_.PeerFd(i), POLLIN, 0});
    for (auto &slot : slots_)
      for (ServerSocket *own : {&slot.errorListener, &slot.ackListener})
        if (own->IsOpen())
          fds.push_back({own->Fd(), POLLIN, 0});
    if (poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR)
      break;
    Reap();

    int index = -1;
    uint32_t peer = 0;
    uint16_t peerPort = 0;
    if (listener_.Accept(&index, &peer, &peerPort)) {
      std::string name = PeerName(peer, peerPort);
      if (!config_.peers.Allows(peer)) {
        LogRefusal("launcher", name, "not an allowed peer");
        listener_.ClosePeer(index);
      } else {
        ++clientCount_;
        entries_[index] = -1;
        pending_[index].clear();
        uint32_t now = PLAT_TickCount();
        watches_[index].Start(name, now, listener_.PeerFd(index), config_.peers.PeerHost(peer));
        // The last free entry stays free for a client that asks for something, and one peer takes no
        // more than its share: connections that hold nothing make room.
        NoteEngaged();
        Room room = MakeRoom(listener_, watches_, index, now);
        if (room.close >= 0 && Refuse(room.close, room.reason))
          return;
      }
    } else if (peerPort) {
      LogRefusal("launcher", PeerName(peer, peerPort), kTableFullReason);
    }
    while (AcceptOwn(handshake_, "handshake port", {}) != 0) {
    }

    for (int i = 0; i < LAUNCHER_CLIENTS; ++i) {
      if (listener_.PeerFd(i) >= 0 && Serve(i))
        return;
    }

    uint32_t now = PLAT_TickCount();
    NoteEngaged();
    for (int i = 0; i < LAUNCHER_CLIENTS; ++i) {
      if (listener_.PeerFd(i) < 0)
        continue;
      std::string overdue = watches_[i].Overdue(now, limits_, listener_.PeerFd(i));
      if (!overdue.empty() && Refuse(i, overdue))
        return;
    }
    FlushRefusals();

    // An error report needs no answer; an acknowledgement that comes after its stop was given up (or from
    // somebody else) is taken off the port, so that it cannot stand for the next stop's.
    for (auto &slot : slots_) {
      if (slot.errorListener.IsOpen())
        AcceptOwn(slot.errorListener, "error port", slot.key);
      if (slot.ackListener.IsOpen())
        AcceptOwn(slot.ackListener, "kill-acknowledge port", slot.key);
    }
  }
}

void Launcher::NoteEngaged() {
  for (int i = 0; i < LAUNCHER_CLIENTS; ++i)
    watches_[i].engaged = entries_[i] >= 0 || !pending_[i].empty();
}

bool Launcher::Serve(int client) {
  int fd = listener_.PeerFd(client);
  uint8_t buffer[RECEIVE_MAX];
  ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    return false;
  if (n <= 0)
    return DropClient(client);
  std::vector<uint8_t> &p = pending_[client];
  p.insert(p.end(), buffer, buffer + n);
  size_t used = 0;
  while (p.size() - used >= 2) {
    size_t length = GetLE16(p.data() + used);
    if (length < 3 || length > RECEIVE_MAX)
      return Refuse(client, "frame length " + std::to_string(length) + " (3 to " +
                                std::to_string(RECEIVE_MAX) + " bytes)");
    if (p.size() - used < length)
      break;
    std::string refusal;
    std::vector<uint8_t> reply;
    {
      ServingPeer serving(watches_[client].PeerText());
      reply = Handle(client, p.data() + used, length, &refusal);
    }
    used += length;
    if (reply.empty())
      return Refuse(client, refusal);
    if (!refusal.empty())
      LogRefusal("launcher", watches_[client].name, refusal);
    watches_[client].Served(PLAT_TickCount());
    hadClient_ = true;
    // A client that leaves its replies unread is dropped rather than waited for: the others go on.
    if (!SendAll(fd, reply.data(), reply.size(), 0))
      return Refuse(client, "it does not take its replies");
  }
  p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(used));
  watches_[client].Partial(!p.empty(), PLAT_TickCount());
  return false;
}

bool Launcher::Refuse(int client, const std::string &reason) {
  LogRefusal("launcher", watches_[client].name, reason);
  return DropClient(client);
}

bool Launcher::DropClient(int client) {
  if (entries_[client] >= 0)
    Release(entries_[client]);
  entries_[client] = -1;
  pending_[client].clear();
  listener_.ClosePeer(client);
  --clientCount_;
  // A connection that never asked for anything (a probe, a refused peer) was no client of an autorun
  // launcher: only a client's going can end it.
  return autorun_ && clientCount_ == 0 && watches_[client].spoke;
}

std::vector<uint8_t> Launcher::Handle(int client, const uint8_t *request, size_t length,
                                      std::string *refusal) {
  auto shortReply = [](uint8_t code) { return std::vector<uint8_t>{0x03, 0x00, code}; };
  switch (request[2]) {
  case LAUNCH_STATUS:
    return StatusReply();
  case LAUNCH_RELEASE_MODULE: {
    if (length < 4) {
      *refusal = "a release request without a slot";
      return shortReply(LAUNCH_BAD_INDEX);
    }
    int slot = request[3];
    // A client lets go of a slot it holds, and of no other.
    if (slot >= LAUNCHER_SLOTS || slots_[slot].references == 0 || entries_[client] != slot) {
      *refusal = "release of slot " + std::to_string(slot) + ", which it does not hold";
      return shortReply(LAUNCH_BAD_INDEX);
    }
    Release(slot);
    entries_[client] = -1;
    return shortReply(LAUNCH_MODULE_RELEASED);
  }
  case LAUNCH_OPEN_MODULE: {
    std::string target;
    if (length >= 5 && request[length - 1] == 0)
      target = reinterpret_cast<const char *>(request + 4);
    if (length < 5 || target.size() != length - 5) {
      *refusal = "an open request whose target text does not fill it up to its NUL";
      return shortReply(LAUNCH_OPEN_FAILED);
    }
    return Open(client, request[3], target);
  }
  default: {
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", request[2]);
    *refusal = std::string("unknown request code ") + code;
    return {};
  }
  }
}

std::vector<uint8_t> Launcher::StatusReply() const {
  std::vector<uint8_t> reply(3 + STATUS_BLOCK_SIZE, 0);
  PutLE16(reply.data(), static_cast<uint16_t>(reply.size()));
  reply[2] = LAUNCH_STATUS_REPLY;
  PutLE32(reply.data() + 3, autorun_ ? 1 : 0);
  reply[7] = static_cast<uint8_t>(clientCount_);
  for (int i = 0; i < MAX_PEERS; ++i)
    PutLE32(reply.data() + 8 + 4 * i, static_cast<uint32_t>(entries_[static_cast<size_t>(i)]));
  return reply;
}

std::vector<uint8_t> Launcher::Open(int client, uint8_t index, const std::string &target) {
  auto shortReply = [](uint8_t code) { return std::vector<uint8_t>{0x03, 0x00, code}; };
  // A kind without a module may have been added to the file since the start, as the log's advice says: a
  // launcher started by a debugger lives on while that debugger holds its connection, so the file is read
  // again for its modules (its ports stay those the launcher listens on).
  LauncherConfig now;
  std::string unread;
  if (index < LAUNCHER_SLOTS && config_.protocols[index].empty() &&
      ReadLauncherConfig(folder_, &now, &unread))
    std::copy(std::begin(now.protocols), std::end(now.protocols), std::begin(config_.protocols));
  if (index >= LAUNCHER_SLOTS || config_.protocols[index].empty()) {
    static constexpr const char *kKinds[] = {"FENNICKA", "FENNICKB", "SOLVO",     "XSOLVO", "SIMULATOR",
                                             "FENNICKD", "FENEVALA", "automatic", "PRYDE"};
    std::string kind = std::to_string(index) + (index < 9 ? std::string(" (") + kKinds[index] + ")" : "");
    ServerLog(ProgramLine("launcher", "no protocol module is configured for station kind " + kind +
                                          ": [PROTOCOLS] of " + folder_ + "/launcher.cfg has no line " +
                                          std::to_string(index) + "=hallet"));
    return shortReply(LAUNCH_BAD_INDEX);
  }
  if (!IsModuleTarget(target)) {
    LogRefusal("launcher", watches_[client].name,
               "an open of '" + target +
                   "': a station's device or address is one word of 1 to 99 characters, without blanks or "
                   "control characters (name a device whose name has them by a link without them)");
    return shortReply(LAUNCH_OPEN_FAILED);
  }
  // An open while holding a slot lets go of the old one first.
  if (entries_[client] >= 0) {
    Release(entries_[client]);
    entries_[client] = -1;
  }
  auto opened = [&](int slot) {
    entries_[client] = slot;
    std::vector<uint8_t> reply(6);
    PutLE16(reply.data(), 6);
    reply[2] = LAUNCH_MODULE_OPENED;
    PutLE16(reply.data() + 3, slots_[slot].ports.main);
    reply[5] = static_cast<uint8_t>(slot);
    return reply;
  };
  for (int i = 0; i < LAUNCHER_SLOTS; ++i) {
    Slot &s = slots_[i];
    if (s.references > 0 && s.index == index && s.target == target) {
      ++s.references;
      return opened(i);
    }
  }
  // One peer holds no more than its share of the slots, so that another can still open a station.
  std::vector<bool> peerHolds(LAUNCHER_SLOTS, false);
  for (int i = 0; i < LAUNCHER_CLIENTS; ++i)
    if (entries_[i] >= 0 && listener_.PeerFd(i) >= 0 && watches_[i].SamePeer(watches_[client]))
      peerHolds[static_cast<size_t>(entries_[i])] = true;
  if (std::count(peerHolds.begin(), peerHolds.end(), true) >= PeerShare(LAUNCHER_SLOTS)) {
    LogRefusal("launcher", watches_[client].name,
               "an open of '" + target + "': " + watches_[client].PeerText() + " holds " +
                   std::to_string(PeerShare(LAUNCHER_SLOTS)) + " of the " + std::to_string(LAUNCHER_SLOTS) +
                   " module slots, the most one peer may hold");
    return shortReply(LAUNCH_OPEN_FAILED);
  }
  // The lowest free slot that can serve: a slot one of whose ports another program holds is passed over (the
  // log says which port and why), and the open is refused only when no free slot is left that can serve.
  std::string program = folder_ + "/" + config_.protocols[index];
  std::vector<std::string> held;
  bool anyFree = false;
  for (int i = 0; i < LAUNCHER_SLOTS; ++i) {
    Slot &s = slots_[i];
    if (s.references > 0)
      continue;
    anyFree = true;
    std::string problem = ClaimSlot(i);
    if (problem.empty()) {
      // An announcement left over from an earlier module must not be taken for this one's.
      while (AcceptOwn(handshake_, "handshake port", {}) != 0) {
      }
      std::string key = NewKey();
      pid_t pid = key.empty() ? -1 : StartModule(program, s.ports, target, key);
      if (pid < 0)
        return shortReply(LAUNCH_OPEN_FAILED);
      // A module that cannot serve (a target it refuses) ends or stays silent: the client hears so at once.
      Handshake handshake = AwaitHandshake(pid, program, key);
      if (handshake == Handshake::Failed)
        return shortReply(LAUNCH_OPEN_FAILED);
      if (handshake == Handshake::Announced) {
        s.references = 1;
        s.program = program;
        s.target = target;
        s.index = index;
        s.process = pid;
        s.key = key;
        return opened(i);
      }
      // Another program took one of its ports between the claim and the module's start.
      problem = "port " + std::to_string(s.ports.main) + " or " + std::to_string(s.ports.kill) +
                " (the main or kill port of slot " + std::to_string(i) + ") is held by another program";
    }
    ServerLog(ProgramLine("launcher", "module slot " + std::to_string(i) + " cannot serve '" + target +
                                          "': " + problem + "; the next free slot is tried"));
    held.push_back(problem);
  }
  if (!anyFree) {
    ServerLog(ProgramLine("launcher", "all " + std::to_string(LAUNCHER_SLOTS) +
                                          " module slots are in use: '" + target + "' is refused"));
    return shortReply(LAUNCH_OPEN_FAILED);
  }
  std::string all;
  for (const std::string &problem : held)
    all += (all.empty() ? "" : "; ") + problem;
  PortRange outgoing = OutgoingPorts();
  ServerLog(ProgramLine("launcher",
                        "no module slot can serve '" + target + "': " + all +
                            ". End the programs that hold these ports, or give MODULEMINPORT in [PORTS] of " +
                            folder_ + "/launcher.cfg the first of " + std::to_string(4 * LAUNCHER_SLOTS) +
                            " ports that nothing else uses, below " + std::to_string(outgoing.first) +
                            " (the ports from there to " + std::to_string(outgoing.last) +
                            " go to outgoing connections)"));
  return shortReply(LAUNCH_OPEN_FAILED);
}

std::string Launcher::ClaimSlot(int slot) {
  Slot &s = slots_[slot];
  std::string where = " of slot " + std::to_string(slot);
  // The acknowledge and error listeners are the launcher's own and stay open with the slot.
  const struct {
    ServerSocket *listener;
    uint16_t port;
    const char *role;
  } own[] = {{&s.ackListener, s.ports.killAck, "the kill-acknowledge port"},
             {&s.errorListener, s.ports.error, "the error port"}};
  for (const auto &o : own)
    if (!o.listener->IsOpen() && !o.listener->Create(o.port)) {
      int error = o.listener->LastError();
      s.ackListener.CloseAll();
      s.errorListener.CloseAll();
      return PortProblem(o.port, o.role + where, error);
    }
  // The module's ports: bound once here and let go, so that a port another program holds is found before
  // a module is started for nothing.
  const struct {
    uint16_t port;
    std::string address;
    const char *role;
  } module[] = {{s.ports.main, config_.peers.bindAddress, "the main port"},
                {s.ports.kill, "127.0.0.1", "the kill port"}};
  for (const auto &m : module) {
    ServerSocket probe(0);
    if (!probe.Create(m.port, m.address))
      return PortProblem(m.port, m.role + where, probe.LastError());
  }
  return {};
}

pid_t SpawnProgram(const std::vector<std::string> &args, bool detached,
                   const std::vector<std::string> &environment) {
  std::vector<std::string> copy = args;
  std::vector<char *> argv;
  for (auto &a : copy)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // This process's environment, with the variables given set (replacing those of the same name).
  std::vector<std::string> settings = environment;
  std::vector<char *> envp;
  for (auto &e : settings)
    envp.push_back(e.data());
  for (char **e = environ; *e; ++e) {
    bool replaced = false;
    for (const std::string &setting : settings)
      replaced |= std::strncmp(*e, setting.c_str(), setting.find('=') + 1) == 0;
    if (!replaced)
      envp.push_back(*e);
  }
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  int log = -1;
  if (detached) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    log = OpenServerLog();
    for (int fd = 1; fd <= 2; ++fd) {
      if (log >= 0)
        posix_spawn_file_actions_adddup2(&actions, log, fd);
      else
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    }
  }
  // The program gets its standard descriptors and nothing else of this process: a file or pipe of the
  // caller held by a server program would outlive the caller's use of it.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  if (log >= 0)
    close(log);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

// The module's key goes in its environment, which only its user can read; its command line everybody can.
pid_t Launcher::StartModule(const std::string &program, const SlotPorts &ports, const std::string &target,
                            const std::string &key) {
  return SpawnProgram({program, std::to_string(ports.main), std::to_string(config_.handshakePort),
                       std::to_string(ports.kill), std::to_string(ports.killAck), std::to_string(ports.error),
                       target},
                      !config_.modulesVisible, {std::string(MODULE_KEY_VARIABLE) + "=" + key});
}

void Launcher::Release(int index) {
  Slot &s = slots_[index];
  if (s.references > 1) {
    --s.references;
    return;
  }
  if (s.references == 1)
    StopModule(s);
}

void Launcher::StopModule(Slot &s) {
  // The stop request is the module's key: the kill port acts for nobody else, and the key goes to nobody
  // else either.
  long owner = -1;
  if (SignalOwnProcess(s.ports.kill, s.key, 10, SIGNAL_HOLD_MS, nullptr, &owner) == Signalled::Stranger)
    ServerLog(ProgramLine("launcher", "the module " + s.program + " no longer listens on its kill port " +
                                          std::to_string(s.ports.kill) + ": " + ListenerText(owner) +
                                          " does, and is not sent the key"));
  else
    AwaitConnection(s.ackListener, "kill-acknowledge port", s.key, 25, 100);
  if (s.process > 0) {
    // The module ends right after its acknowledgement; give it a moment before reaping.
    for (int i = 0; i < 20 && waitpid(s.process, nullptr, WNOHANG) == 0; ++i)
      Sleep(10);
  }
  s.Clear();
}

} // namespace server
