// ostrin32: the client library. Each server function becomes one request of the module protocol on the
// connection to the protocol module; ServerConnect and ServerDisconnect also open and release the module
// at the launcher. Start-up reads proxydll.cfg beside the library and makes sure a launcher runs.
#include "server/serverapi.h"

#include "server/cfgreader.h"
#include "server/launcher.h"
#include "server/layout.h"
#include "server/sockets.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#define EXPORTED __attribute__((visibility("default")))

using namespace server;

namespace {

constexpr int TRANSPORT_SEND = 998;
constexpr int TRANSPORT_RECEIVE = 999;

struct Library {
  bool ready = false;
  std::string folder;
  uint32_t launcherAddress = 0x7F000001;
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
};
Library lib;

void CloseFd(int &fd) {
  if (fd >= 0)
    close(fd);
  fd = -1;
}

// Reads one frame by its u16 length field (at least `minimum` bytes, at most 5000) within the library's
// reply time; empty when the peer failed, closed, or stayed silent.
std::vector<uint8_t> ReadFrame(int fd, size_t minimum) {
  std::vector<uint8_t> frame;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lib.replyTimeoutMs);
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

// Sends the request and reads its reply: the result, or a transport code. A reply of another code, or
// shorter than `minimum` or longer than `maximum` bytes, answers 23; a late or missing reply closes the
// connection, so that it can never be taken for the reply of a later call.
int Exchange(const Rq &rq, Rp &rp, size_t minimum, size_t maximum, int sendFailure = TRANSPORT_SEND,
             int receiveFailure = TRANSPORT_RECEIVE) {
  rp.b.clear();
  if (lib.moduleFd < 0 || !SendAll(lib.moduleFd, rq.b.data(), rq.b.size(), lib.replyTimeoutMs))
    return sendFailure;
  std::vector<uint8_t> frame = ReadFrame(lib.moduleFd, REPLY_HEADER);
  if (frame.empty()) {
    CloseFd(lib.moduleFd);
    return receiveFailure;
  }
  if (GetLE32(frame.data() + 2) != 0x80 + GetLE32(rq.b.data() + 2) || frame.size() < minimum ||
      frame.size() > maximum)
    return SERVER_INTERNAL;
  rp.b = std::move(frame);
  return static_cast<int16_t>(GetLE16(rp.b.data() + 6));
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

// A call whose request holds only the client byte and whose reply carries no data.
int16_t ClientOnly(uint32_t code, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(code, 7);
  rq.U8(6, client);
  Rp rp;
  return static_cast<int16_t>(Filter(Exchange(rq, rp)));
}

// ---- The launcher ----

// One request to the launcher and its reply. A launcher that does not answer in time loses the
// connection, so that its late answer is never read as the answer to a later request.
std::vector<uint8_t> LauncherExchange(const std::vector<uint8_t> &request) {
  if (lib.launcherFd < 0 || !SendAll(lib.launcherFd, request.data(), request.size(), lib.replyTimeoutMs))
    return {};
  std::vector<uint8_t> reply = ReadFrame(lib.launcherFd, 3);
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
  CloseFd(lib.moduleFd);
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

// Starts the launcher beside the library, detached, and waits for its ready signal on the autorun port.
bool Autostart() {
  ServerSocket ready;
  std::string program = lib.folder + "launcher";
  if (!ready.Create(lib.autorunPort)) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return false;
  }
  if (SpawnProgram({program, lib.folder}, !lib.visible) < 0)
    return false;
  for (int poll = 0; poll < 10; ++poll) {
    pollfd p{ready.Fd(), POLLIN, 0};
    if (::poll(&p, 1, 1000) > 0) {
      int index = -1;
      if (ready.Accept(&index)) {
        ready.ClosePeer(index);
        return true;
      }
    }
  }
  return false;
}

bool StartUp() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&ServerLibraryStartup), &info) || !info.dli_fname)
    return false;
  std::string path = info.dli_fname;
  lib.folder = path.substr(0, path.rfind('/') + 1);
  std::string cfg = lib.folder + "proxydll.cfg";
  if (access(cfg.c_str(), R_OK) != 0)
    return false;
  std::string ip = CfgReadValue("TARGET", "LAUNCHERIP", "127.0.0.1", cfg).substr(0, 16);
  lib.listeningPort = CfgPortValue(CfgReadValue("TARGET", "LAUNCHERLISTENINGPORT", "4000", cfg));
  lib.autorunPort = CfgPortValue(CfgReadValue("TARGET", "LAUNCHERAUTORUNPORT", "4002", cfg));
  lib.visible = CfgReadValue("WINDOWS", "AUTORUNLAUNCHERISVISIBLE", "NO", cfg) == "YES";
  std::string timeout = CfgReadValue("TARGET", "REPLYTIMEOUT", "120000", cfg);
  lib.replyTimeoutMs = std::max(1, std::atoi(timeout.c_str()));
  lib.local = ip.compare(0, 9, "127.0.0.1") == 0;
  if (!ParseAddress(ip, &lib.launcherAddress))
    return false;
  if (lib.local) {
    if (!LauncherRunning() && !Autostart())
      return false;
  } else {
    int probe = ConnectTcp(lib.launcherAddress, lib.listeningPort, 1000);
    CloseFd(probe);
  }
  for (int attempt = 0; attempt < 10 && lib.launcherFd < 0; ++attempt) {
    if (attempt > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    lib.launcherFd = ConnectTcp(lib.launcherAddress, lib.listeningPort, 1000);
  }
  return lib.launcherFd >= 0;
}

// Unloading closes both connections; the launcher sees its client go and lets go of the module.
__attribute__((destructor)) void Unload() {
  CloseFd(lib.moduleFd);
  CloseFd(lib.launcherFd);
}

} // namespace

extern "C" {

EXPORTED int ServerLibraryStartup(void) {
  if (!lib.ready)
    lib.ready = StartUp();
  return lib.ready ? 1 : 0;
}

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

EXPORTED int16_t GetAsync(uint8_t *event, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_GetAsync, 23);
  rq.U8(6, client);
  Rp rp;
  int result = Exchange(rq, rp, 24, 24);
  if (Delivered(rp) && event)
    std::memcpy(event, rp.At(8), EVENT_SIZE);
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t GetStationID(uint8_t *stationId, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_GetStationID, 26);
  rq.U8(6, client);
  Rp rp;
  int result = Exchange(rq, rp, 27, 27, SERVER_LOSTCOMM, SERVER_LOSTCOMM);
  if (Delivered(rp) && stationId)
    std::memcpy(stationId, rp.At(8), STATIONID_SIZE);
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t ResetEmulator(uint8_t client) { return ClientOnly(RQ_ResetEmulator, client); }
EXPORTED int16_t LockCommunicationChannel(uint8_t client) {
  return ClientOnly(RQ_LockCommunicationChannel, client);
}
EXPORTED int16_t UnlockCommunicationChannel(uint8_t client) {
  return ClientOnly(RQ_UnlockCommunicationChannel, client);
}
EXPORTED int16_t InitProgramStationEEPROM(uint8_t client) {
  return ClientOnly(RQ_InitProgramStationEEPROM, client);
}
EXPORTED int16_t EndProgramStationEEPROM(uint8_t client) {
  return ClientOnly(RQ_EndProgramStationEEPROM, client);
}
EXPORTED int16_t ReSyncWithStation(uint8_t client) { return ClientOnly(RQ_ReSyncWithStation, client); }
EXPORTED int16_t GetEmulatorState(uint8_t client) { return ClientOnly(RQ_GetEmulatorState, client); }
EXPORTED int16_t ArmBusAnalyzer(uint8_t client) { return ClientOnly(RQ_ArmBusAnalyzer, client); }
EXPORTED int16_t DisarmBusAnalyzer(uint8_t client) { return ClientOnly(RQ_DisarmBusAnalyzer, client); }

// A text into its 200-byte field: at most 199 characters.
static int16_t TextCall(uint32_t code, size_t length, const char *text, uint32_t rate, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(code, length);
  rq.U8(6, client);
  size_t n = text ? std::min<size_t>(std::strlen(text), FILENAME_FIELD - 1) : 0;
  rq.Bytes(7, text, n);
  if (code == RQ_LoadFirmware)
    rq.U32(207, rate);
  Rp rp;
  return static_cast<int16_t>(Filter(Exchange(rq, rp)));
}

EXPORTED int16_t LoadFirmware(uint32_t rate, const char *file, uint8_t client) {
  return TextCall(RQ_LoadFirmware, 211, file, rate, client);
}
EXPORTED int16_t LoadPersonalityFile(const char *directory, uint8_t client) {
  return TextCall(RQ_LoadPersonalityFile, 207, directory, 0, client);
}

EXPORTED int16_t SetMCUInformation(const uint8_t *info, uint8_t slotCount, uint8_t extraCount,
                                   uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_SetMCUInformation, 91);
  rq.U8(6, client);
  rq.Bytes(7, info, MCUINFO_SIZE);
  rq.U8(89, slotCount);
  rq.U8(90, extraCount);
  Rp rp;
  return static_cast<int16_t>(Filter(Exchange(rq, rp)));
}

EXPORTED int16_t GetMCUInformation(uint8_t *info, uint8_t *out1, uint8_t *out2, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_GetMCUInformation, 7);
  rq.U8(6, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp)) {
    if (info)
      std::memcpy(info, rp.At(8), MCUINFO_SIZE);
    if (out1)
      *out1 = rp.U8(90);
    if (out2)
      *out2 = rp.U8(91);
  }
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t ProgramStationEEPROM(uint16_t length, uint32_t address, const uint8_t *data,
                                      uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  if (length > FRAME_MAX - 13)
    return SERVER_BADPARM;
  Rq rq(RQ_ProgramStationEEPROM, 13 + static_cast<size_t>(length));
  rq.U16(6, length);
  rq.U32(8, address);
  rq.U8(12, client);
  rq.Bytes(13, data, length);
  Rp rp;
  return static_cast<int16_t>(Filter(Exchange(rq, rp)));
}

EXPORTED int16_t GetCommPort(char *buffer, uint8_t length, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_GetCommPort, 8);
  rq.U8(6, length);
  rq.U8(7, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp) && buffer) {
    // A bounded copy of the 512-byte name field: NULs after the name, no NUL when it fills the length.
    const char *name = reinterpret_cast<const char *>(rp.At(8));
    size_t n = strnlen(name, COMMPORT_SIZE);
    for (size_t i = 0; i < length; ++i)
      buffer[i] = i < n ? name[i] : '\0';
  }
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t SetBaudRate(uint32_t rate, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  bool listed = false;
  for (uint32_t r : {1200u, 2400u, 4800u, 9600u, 19200u, 28800u, 38400u, 57600u, 115200u})
    listed |= r == rate;
  if (!listed)
    return SERVER_BADPARM;
  Rq rq(RQ_SetBaudRate, 11);
  rq.U32(6, rate);
  rq.U8(10, client);
  Rp rp;
  return static_cast<int16_t>(Filter(Exchange(rq, rp)));
}

// A call with one u32 argument at 6 and the client at 10 (or none), and one u32 output at 8 (or none).
static int16_t U32Call(uint32_t code, const uint32_t *in, uint32_t *out, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(code, in ? 11 : 7);
  if (in)
    rq.U32(6, *in);
  rq.U8(in ? 10 : 6, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp) && out)
    *out = rp.U32(8);
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t GetBaudRate(uint32_t *rate, uint8_t client) {
  return U32Call(RQ_GetBaudRate, nullptr, rate, client);
}
EXPORTED int16_t SetProgrammingVoltage(uint16_t voltage, uint8_t client) {
  uint32_t v = voltage;
  return U32Call(RQ_SetProgrammingVoltage, &v, nullptr, client);
}
EXPORTED int16_t GetProgrammingVoltage(uint32_t *voltage, uint8_t client) {
  return U32Call(RQ_GetProgrammingVoltage, nullptr, voltage, client);
}
EXPORTED int16_t GetDualPortHits(uint32_t *hits, uint8_t client) {
  return U32Call(RQ_GetDualPortHits, nullptr, hits, client);
}
EXPORTED int16_t GetPRUMemorySize(uint32_t *size, uint8_t client) {
  return U32Call(RQ_GetPRUMemorySize, nullptr, size, client);
}
EXPORTED int16_t StopTargetProgram(uint32_t flag, uint8_t client) {
  return U32Call(RQ_StopTargetProgram, &flag, nullptr, client);
}
EXPORTED int16_t GetBreakpointTable(uint32_t address, uint32_t *value, uint8_t client) {
  return U32Call(RQ_GetBreakpointTable, &address, value, client);
}

EXPORTED int16_t PassThrough(uint16_t *length, const uint8_t *command, uint8_t *reply, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  uint16_t n = *length;
  if (n > FRAME_MAX - 11)
    return SERVER_BADPARM;
  Rq rq(RQ_PassThrough, 11 + static_cast<size_t>(n));
  rq.U16(6, n);
  rq.U8(8, client);
  rq.Bytes(9, command, 2 + static_cast<size_t>(n));
  Rp rp;
  // The reply buffer holds the status bytes and a station reply's data (1033 bytes at the most).
  int result = Exchange(rq, rp, 12, 12 + 1033);
  if (Delivered(rp)) {
    uint16_t m = rp.U16(8);
    if (static_cast<size_t>(m) + 12 != rp.b.size())
      return SERVER_INTERNAL;
    *length = m;
    if (reply)
      std::memcpy(reply, rp.At(10), 2 + static_cast<size_t>(m));
  }
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t BinaryPassThrough(uint16_t sendLength, const uint8_t *data, uint16_t *receiveLength,
                                   uint8_t *buffer, uint16_t timeout, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  if (sendLength > FRAME_MAX - 13)
    return SERVER_BADPARM;
  uint16_t room = receiveLength ? *receiveLength : 0;
  Rq rq(RQ_BinaryPassThrough, 13 + static_cast<size_t>(sendLength));
  rq.U16(6, sendLength);
  rq.U16(8, room);
  rq.U16(10, timeout);
  rq.U8(12, client);
  rq.Bytes(13, data, sendLength);
  Rp rp;
  int result = Exchange(rq, rp, 10, 10 + static_cast<size_t>(room));
  if (Delivered(rp)) {
    uint16_t m = rp.U16(8);
    if (static_cast<size_t>(m) + 10 != rp.b.size())
      return SERVER_INTERNAL;
    if (receiveLength)
      *receiveLength = m;
    if (buffer)
      std::memcpy(buffer, rp.At(10), m);
  }
  return static_cast<int16_t>(Filter(result));
}

// ---- Memory ----

EXPORTED int16_t SetTargetMemory(uint8_t mode, uint8_t flags, uint8_t space, uint32_t address,
                                 uint16_t countMinus1, const uint8_t *data, uint16_t dataLength,
                                 uint32_t *failAddress, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  if (dataLength > FRAME_MAX - 18)
    return SERVER_BADPARM;
  Rq rq(RQ_SetTargetMemory, 18 + static_cast<size_t>(dataLength));
  rq.U8(6, mode);
  rq.U8(7, flags);
  rq.U8(8, space);
  rq.U32(9, address);
  rq.U16(13, countMinus1);
  rq.U16(15, dataLength);
  rq.U8(17, client);
  rq.Bytes(18, data, dataLength);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp) && failAddress)
    *failAddress = rp.U32(8);
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t GetTargetMemory(uint8_t mode, uint8_t flags, uint8_t space, uint32_t address,
                                 uint16_t countMinus1, uint8_t *buffer, uint32_t *failAddress,
                                 uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  size_t count = static_cast<size_t>(countMinus1) + 1;
  Rq rq(RQ_GetTargetMemory, 16);
  rq.U8(6, mode);
  rq.U8(7, flags);
  rq.U8(8, space);
  rq.U32(9, address);
  rq.U16(13, countMinus1);
  rq.U8(15, client);
  Rp rp;
  int result = Exchange(rq, rp, 12, 12 + count);
  if (Delivered(rp)) {
    if (failAddress)
      *failAddress = rp.U32(8);
    if (rp.b.size() == 12 + count && buffer)
      std::memcpy(buffer, rp.At(12), count);
  }
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t MoveTargetMemory(uint8_t mode, uint8_t access, uint32_t source, uint32_t destination,
                                  uint32_t length, uint32_t *failAddress, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_MoveTargetMemory, 21);
  rq.U8(6, mode);
  rq.U8(7, access);
  rq.U32(8, source);
  rq.U32(12, destination);
  rq.U32(16, length);
  rq.U8(20, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp) && failAddress)
    *failAddress = rp.U32(8);
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t SearchTargetMemory(uint8_t mode, uint32_t start, uint32_t *foundAddress, uint32_t end,
                                    uint16_t patternLength, const uint8_t *pattern, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  if (patternLength > FRAME_MAX - 18)
    return SERVER_BADPARM;
  Rq rq(RQ_SearchTargetMemory, 18 + static_cast<size_t>(patternLength));
  rq.U8(6, mode);
  rq.U32(7, start);
  rq.U32(11, end);
  rq.U16(15, patternLength);
  rq.U8(17, client);
  rq.Bytes(18, pattern, patternLength);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp) && foundAddress)
    *foundAddress = rp.U32(8);
  return static_cast<int16_t>(Filter(result));
}

// A record sent after the client byte at 6 (setters), or read from 8 (getters).
static int16_t RecordCall(uint32_t code, const uint8_t *in, size_t inSize, uint8_t *out, size_t outSize,
                          uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  const RequestLayout *layout = FindLayout(code);
  Rq rq(code, layout->requestFixed);
  rq.U8(6, client);
  rq.Bytes(7, in, in ? inSize : 0);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp) && out)
    std::memcpy(out, rp.At(8), outSize);
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t GetMemoryMap(uint8_t *map, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_GetMemoryMap, 218);
  rq.U8(217, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp) && map)
    std::memcpy(map, rp.At(8), MEMORYMAP_SIZE);
  return static_cast<int16_t>(Filter(result));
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
EXPORTED int16_t GetPRUCount(uint32_t *counts, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_GetPRUCount, 7);
  rq.U8(6, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp))
    TakeValues(rp, 8, counts, 8, 4);
  return static_cast<int16_t>(Filter(result));
}
EXPORTED int16_t Find32Regs(uint8_t *out, uint8_t client) {
  return RecordCall(RQ_Find32Regs, nullptr, 0, out, 1, client);
}
EXPORTED int16_t GetGRIMClockSource(uint8_t *source, uint8_t client) {
  return RecordCall(RQ_GetGRIMClockSource, nullptr, 0, source, 1, client);
}

EXPORTED int16_t SetMemoryType(uint8_t type, uint32_t address, uint32_t extent, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_SetMemoryType, 16);
  rq.U8(6, type);
  rq.U32(7, address);
  rq.U32(11, extent);
  rq.U8(15, client);
  Rp rp;
  return static_cast<int16_t>(Filter(Exchange(rq, rp)));
}

EXPORTED int16_t GetMemoryType(uint32_t address, uint8_t *type, uint32_t *first, uint32_t *last,
                               uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_GetMemoryType, 11);
  rq.U32(6, address);
  rq.U8(10, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp)) {
    if (type)
      *type = rp.U8(8);
    if (first)
      *first = rp.U32(9);
    if (last)
      *last = rp.U32(13);
  }
  return static_cast<int16_t>(Filter(result));
}

// Mode at 6, an address at 7, the client at 11; the address comes back at 8 (RTMemoryWindow, stepping),
// or nothing comes back (starting).
static int16_t ModeAddressCall(uint32_t code, uint8_t mode, uint32_t *address, uint32_t start,
                               uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(code, 12);
  rq.U8(6, mode);
  rq.U32(7, address ? *address : start);
  rq.U8(11, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp) && address)
    *address = rp.U32(8);
  return static_cast<int16_t>(Filter(result));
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
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_TargetMemoryTest, 44);
  rq.U8(6, test);
  rq.U32(7, first);
  rq.U32(11, second);
  rq.U32(15, third);
  rq.U8(19, byte1);
  rq.U8(20, byte2);
  rq.U8(43, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp) && results)
    std::memcpy(results, rp.At(8), TESTRESULTS_SIZE);
  return static_cast<int16_t>(Filter(result));
}

// ---- Signals, breakpoints, analyzer ----

EXPORTED int16_t SetEmuSignals(uint16_t signals, uint16_t csMask, uint32_t xGateOverride, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_SetEmuSignals, 15);
  rq.U16(6, signals);
  rq.U16(8, csMask);
  rq.U32(10, xGateOverride);
  rq.U8(14, client);
  Rp rp;
  return static_cast<int16_t>(Filter(Exchange(rq, rp)));
}

EXPORTED int16_t GetEmuSignals(uint16_t *signals, uint16_t *csMask, uint32_t *xGateOverride, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_GetEmuSignals, 7);
  rq.U8(6, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp)) {
    if (signals)
      *signals = rp.U16(8);
    if (csMask)
      *csMask = rp.U16(10);
    if (xGateOverride)
      *xGateOverride = rp.U32(12);
  }
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t SetBreakpointTable(uint32_t address, uint8_t value, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_SetBreakpointTable, 12);
  rq.U32(6, address);
  rq.U8(10, value);
  rq.U8(11, client);
  Rp rp;
  return static_cast<int16_t>(Filter(Exchange(rq, rp)));
}

EXPORTED int16_t SetBAClock(uint8_t source, uint16_t value, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_SetBAClock, 10);
  rq.U8(6, source);
  rq.U16(7, value);
  rq.U8(9, client);
  Rp rp;
  return static_cast<int16_t>(Filter(Exchange(rq, rp)));
}

EXPORTED int16_t GetBAClock(uint8_t *source, uint16_t *value, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_GetBAClock, 7);
  rq.U8(6, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp)) {
    if (source)
      *source = rp.U8(8);
    if (value)
      *value = rp.U16(9);
  }
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t GetBALIRCount(uint16_t value, uint16_t *count, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_GetBALIRCount, 9);
  rq.U16(6, value);
  rq.U8(8, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp) && count)
    *count = rp.U16(8);
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t GetBAFrames(uint8_t frameMode, uint16_t wStartFrame, uint16_t wNumFrames, uint8_t *frames,
                             uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_GetBAFrames, 12);
  rq.U8(6, frameMode);
  rq.U16(7, wStartFrame);
  rq.U16(9, wNumFrames);
  rq.U8(11, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp) && frames)
    std::memcpy(frames, rp.At(8), BAFRAMES_SIZE);
  return static_cast<int16_t>(Filter(result));
}

static int16_t FindCall(uint32_t code, size_t length, uint8_t mode, uint16_t a, const uint16_t *b,
                        uint16_t *found, uint16_t *second, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(code, length);
  rq.U8(6, mode);
  rq.U16(7, a);
  if (b)
    rq.U16(9, *b);
  rq.U8(length - 1, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp)) {
    if (found)
      *found = rp.U16(8);
    if (second)
      *second = rp.U16(10);
  }
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t FindAnalyzerPattern(uint8_t mode, uint16_t startFrame, uint16_t *found, uint16_t *second,
                                     uint8_t client) {
  return FindCall(RQ_FindAnalyzerPattern, 10, mode, startFrame, nullptr, found, second, client);
}
EXPORTED int16_t FindAnalyzerEvent(uint8_t mode, uint16_t firstValue, uint16_t secondValue, uint16_t *found,
                                   uint16_t *second, uint8_t client) {
  return FindCall(RQ_FindAnalyzerEvent, 12, mode, firstValue, &secondValue, found, second, client);
}

// ---- Registers ----

EXPORTED int16_t GetCPURegisters(uint32_t mask, uint32_t *values, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_GetCPURegisters, 11);
  rq.U32(6, mask);
  rq.U8(10, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp))
    TakeValues(rp, 8, values, BitCount(mask), 4);
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t SetCPURegisters(uint32_t mask, const uint32_t *values, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_SetCPURegisters, 139);
  rq.U32(6, mask);
  PutValues(rq, 10, values, BitCount(mask), 4);
  rq.U8(138, client);
  Rp rp;
  return static_cast<int16_t>(Filter(Exchange(rq, rp)));
}

EXPORTED int16_t GetSelftestRegisters(uint8_t *status, uint32_t mask, uint16_t *values, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_GetSelftestRegisters, 11);
  rq.U32(6, mask);
  rq.U8(10, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp)) {
    if (status)
      *status = rp.U8(8);
    TakeValues(rp, 9, values, BitCount(mask), 2);
  }
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t SetSelftestRegisters(uint8_t *status, uint32_t mask, const uint16_t *values,
                                      uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_SetSelftestRegisters, 75);
  rq.U32(6, mask);
  PutValues(rq, 10, values, BitCount(mask), 2);
  rq.U8(74, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp) && status)
    *status = rp.U8(8);
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t GetDualPortValues(uint32_t mask, uint16_t *values, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_GetDualPortValues, 11);
  rq.U32(6, mask);
  rq.U8(10, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp))
    TakeValues(rp, 8, values, BitCount(mask), 2);
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t GetTPURegisters(uint8_t channel, uint16_t mask, uint16_t *values, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_GetTPURegisters, 10);
  rq.U8(6, channel);
  rq.U16(7, mask);
  rq.U8(9, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp))
    TakeValues(rp, 10, values, BitCount(mask), 2);
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t SetTPURegisters(uint8_t channel, uint16_t mask, const uint16_t *values, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_SetTPURegisters, 42);
  rq.U8(6, channel);
  rq.U16(7, mask);
  rq.U8(9, client);
  PutValues(rq, 10, values, BitCount(mask), 2);
  Rp rp;
  return static_cast<int16_t>(Filter(Exchange(rq, rp)));
}

EXPORTED int16_t DumpTPUControlStore(uint8_t bank, uint32_t *store, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_DumpTPUControlStore, 8);
  rq.U8(6, bank);
  rq.U8(7, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp))
    TakeValues(rp, 8, store, 128, 4);
  return static_cast<int16_t>(Filter(result));
}

// The TAVO register group goes out whole and comes back whole.
static int16_t GroupCall(uint32_t code, const uint8_t *in, uint8_t *out, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(code, 600);
  rq.Bytes(6, in, TAVOREGGROUP_SIZE);
  rq.U8(599, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp) && out)
    std::memcpy(out, rp.At(8), TAVOREGGROUP_SIZE);
  return static_cast<int16_t>(Filter(result));
}
EXPORTED int16_t GetTAVORegGroup(uint8_t *group, uint8_t client) {
  return GroupCall(RQ_GetTAVORegGroup, group, group, client);
}
EXPORTED int16_t SetTAVORegGroup(const uint8_t *group, uint8_t client) {
  return GroupCall(RQ_SetTAVORegGroup, group, nullptr, client);
}

EXPORTED int16_t TAVODevelopmentPort(uint8_t count, uint8_t *entries, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_TAVODevelopmentPort, 88);
  rq.U8(6, count);
  rq.U8(7, client);
  rq.Bytes(8, entries, DEVPORT_ENTRIES * DEVPORT_ENTRY);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp) && entries)
    std::memcpy(entries, rp.At(8), DEVPORT_ENTRIES * DEVPORT_ENTRY);
  return static_cast<int16_t>(Filter(result));
}

// ---- PRU and dual port ----

EXPORTED int16_t GetPRUMemory(uint16_t address, uint16_t *value, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_GetPRUMemory, 9);
  rq.U16(6, address);
  rq.U8(8, client);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp) && value)
    *value = rp.U16(8);
  return static_cast<int16_t>(Filter(result));
}

EXPORTED int16_t SetPRUMemory(uint8_t mode, uint16_t address, uint16_t value, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(RQ_SetPRUMemory, 12);
  rq.U8(6, mode);
  rq.U16(7, address);
  rq.U16(9, value);
  rq.U8(11, client);
  Rp rp;
  return static_cast<int16_t>(Filter(Exchange(rq, rp)));
}

// A mode or mask byte at 6, the client at 7, an optional record at 8 out and/or back.
static int16_t ByteRecordCall(uint32_t code, uint8_t first, const uint8_t *in, size_t inSize, uint8_t *out,
                              size_t outSize, uint32_t *value, uint8_t client) {
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  Rq rq(code, FindLayout(code)->requestFixed);
  rq.U8(6, first);
  rq.U8(7, client);
  rq.Bytes(8, in, in ? inSize : 0);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp)) {
    if (out)
      std::memcpy(out, rp.At(8), outSize);
    if (value)
      *value = rp.U32(8);
  }
  return static_cast<int16_t>(Filter(result));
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
  if (int c = Check(client))
    return static_cast<int16_t>(c);
  if (count > IPRU_VALUES)
    return SERVER_BADPARM;
  Rq rq(RQ_IPRUMessage, 521);
  rq.U16(6, count);
  rq.U8(8, client);
  PutValues(rq, 9, values, count, 4);
  Rp rp;
  int result = Exchange(rq, rp);
  if (Delivered(rp))
    TakeValues(rp, 8, values, count, 4);
  return static_cast<int16_t>(Filter(result));
}

} // extern "C"
