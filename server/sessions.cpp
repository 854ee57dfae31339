// Server sessions and station management: admission of calls, client slots, the channel lock, the event
// ring, link speed and re-synchronisation, station identification (with the boot-ROM path), firmware
// programming and loading, personality files and the pass-through functions.
#include "server/hallet.h"

#include "platform/system.h"
#include "server/cfgreader.h"
#include "server/launcher.h"
#include "server/peerguard.h"
#include "server/stationfiles.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

namespace server {

volatile std::sig_atomic_t cancelSignal = 0;

namespace {

int ParseHexByte(const char *p) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return -1;
  };
  int hi = digit(p[0]);
  int lo = hi < 0 ? -1 : digit(p[1]);
  return lo < 0 ? -1 : hi * 16 + lo;
}

// The hex digits of a text as bytes; false when the text is not an even run of hex digits.
bool ParseHexBytes(const std::string &text, std::vector<uint8_t> *out) {
  out->clear();
  if (text.size() % 2 != 0)
    return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    int b = ParseHexByte(text.c_str() + i);
    if (b < 0)
      return false;
    out->push_back(static_cast<uint8_t>(b));
  }
  return true;
}

// Station kind of a Modifier byte; -1 for an unknown one.
int ModifierKind(uint8_t modifier) {
  switch (modifier) {
  case 0:
  case 1:
    return KIND_FENNICKB;
  case 2:
    return KIND_SOLVO;
  case 4:
  case 16:
    return KIND_FENNICKA;
  case 8:
  case 32:
    return KIND_FENNICKD;
  case 12:
    return KIND_SIMULATOR;
  case 48:
    return KIND_XSOLVO;
  case 64:
  case 80:
    return KIND_FENEVALA;
  case 96:
  case 97:
    return KIND_PRYDE;
  default:
    return -1;
  }
}

bool IsBootKind(uint32_t kind) {
  return kind == KIND_FENNICKA || kind == KIND_FENNICKD || kind == KIND_FENEVALA;
}

// An S1 record word: address and data; false when it is no well-formed S1 record with a good checksum.
bool ParseS1(const std::string &word, uint16_t *address, std::vector<uint8_t> *data, bool checkSum = true) {
  if (word.size() < 4 || word.compare(0, 2, "S1") != 0)
    return false;
  int count = ParseHexByte(word.c_str() + 2);
  if (count < 3 || word.size() != 4 + 2 * static_cast<size_t>(count))
    return false;
  std::vector<uint8_t> bytes;
  if (!ParseHexBytes(word.substr(4), &bytes))
    return false;
  uint8_t sum = static_cast<uint8_t>(count);
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    sum = static_cast<uint8_t>(sum + bytes[i]);
  if (checkSum && sum != static_cast<uint8_t>(~bytes.back()))
    return false;
  *address = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
  data->assign(bytes.begin() + 2, bytes.end() - 1);
  return true;
}

constexpr size_t FIRMWARE_BLOCK_MAX = 32 * 1024;

// Says on standard error (the server log when the launcher started this module) why the station link did
// not open, in words the debugger's "Target not ready" message can pass on.
void ReportLinkNotOpened(const std::string &text, bool tcp, int error) {
  const std::string reason = error ? std::strerror(error) : "no answer";
  const std::string port = "'" + text + "'";
  std::string host;
  uint16_t number = 0;
  if (tcp && (!SplitTcpAddress(text, 1, &host, &number) || host.empty())) {
    ProgramSay("hallet", port +
                             " is no station address: give it as <address>:<port>, the port a number from 1 "
                             "to 65535 (the port the station listens on)");
  } else if (tcp) {
    ProgramSay("hallet",
               "the station at " + port +
                   " (TCP) could not be reached: " + (error == ECONNREFUSED ? "connection refused" : reason) +
                   (error == ECONNREFUSED || error == ETIMEDOUT
                        ? "; start the station (it must listen at that address and port) and connect "
                          "again"
                        : ""));
  } else {
    // A port number alone is a station on TCP whose address was left out.
    bool portOnly =
        !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
    ProgramSay("hallet",
               "the serial device " + port + " could not be opened: " + reason +
                   (IsNetworkAddress(text) ? "; the text is a network address, which only the station "
                                             "kinds 3, 4 and 7 (automatic) reach over TCP"
                    : portOnly ? "; a station on TCP is given with its address, as 127.0.0.1:" + text
                               : ""));
  }
}

// Says on standard error that a file a client named is not taken because it lies outside its folder.
void ReportOutsideFolder(const char *what, const std::string &name, const std::string &folder,
                         const char *key) {
  ProgramSay("hallet", std::string("the ") + what + " '" + name + "' is not taken: it does not lie in " +
                           folder + " (" + key + " in [HALLET] of launcher.cfg)");
}

} // namespace

HalletSettings ReadHalletSettings(const std::string &file, const std::string &moduleFolder) {
  HalletSettings s;
  auto folder = [&](const char *key, const std::string &byDefault) {
    std::string value = CfgReadValue("HALLET", key, "", file);
    if (value.empty())
      return byDefault;
    return value[0] == '/' ? value : moduleFolder + "/" + value;
  };
  // The debugger looks for firmware in its own folder and for personality files in its folder MEM, which
  // is this one when it runs on this machine.
  std::string mem = PLAT_FindFixedName(moduleFolder, "MEM", false);
  s.firmwareDir = folder("FIRMWAREDIR", moduleFolder);
  s.personalityDir = folder("PERSONALITYDIR", mem.empty() ? moduleFolder + "/MEM" : mem);
  s.serialDevices = CfgListWords(CfgReadValue("HALLET", "SERIALDEVICES", "", file));
  s.dc1WaitMs = std::clamp(std::atoi(CfgReadValue("HALLET", "DC1WAIT", "10", file).c_str()), 10, 5000);
  s.linkTimeoutMs =
      std::clamp(std::atoi(CfgReadValue("HALLET", "LINKTIMEOUT", "30000", file).c_str()), 100, 30000);
  std::vector<uint8_t> loader;
  if (ParseHexBytes(CfgReadValue("HALLET", "STATIONLOADER", "", file), &loader) &&
      loader.size() == STATION_LOADER_SIZE)
    s.stationLoader = loader;
  std::string scramble = CfgReadValue("HALLET", "SCRAMBLE", "", file);
  if (!scramble.empty()) {
    char *end = nullptr;
    long v = std::strtol(scramble.c_str(), &end, 0);
    if (end && *end == '\0' && v >= 0 && v <= 255) {
      s.haveScramble = true;
      s.scramble = static_cast<uint8_t>(v);
    }
  }
  return s;
}

HalletServer::HalletServer(const HalletSettings &settings) : settings_(settings) {
  link_.Settings().dc1WaitMs = settings.dc1WaitMs;
  link_.Settings().linkTimeoutMs = settings.linkTimeoutMs;
  link_.cancelRequested = [] {
    if (!cancelSignal)
      return false;
    cancelSignal = 0;
    return true;
  };
  link_.showBusy = [this] { ShowBusy(); };
  link_.closeBusy = [this] { CloseBusy(); };
}

HalletServer::~HalletServer() { link_.Close(); }

void HalletServer::ShowBusy() {
  busyShown_ = true;
  if (!dialogsDisabled_)
    ProgramSay("hallet", "Station busy: waiting for the station (interrupt to cancel)");
}

void HalletServer::CloseBusy() { busyShown_ = false; }

// ---- Admission, notifications, the command road ----

int HalletServer::Admit(uint8_t client) {
  if (client >= MAX_CLIENTS)
    return SERVER_BADPARM;
  if (!clients_[client].inUse)
    return SERVER_NOCONNECT;
  if (!primarySet_) {
    primarySet_ = true;
    primaryClient_ = client;
  }
  if (channelState_ == CH_BUSY)
    return SERVER_BUSY;
  if (locked_ && lockHolder_ != client)
    EndSilentLock();
  if (!locked_) {
    if (channelState_ == CH_QUEUED && clients_[client].pending)
      return SERVER_ASYNC;
    if (channelState_ == CH_QUEUED && OthersPending())
      return SERVER_ASYNCPEND;
    channelState_ = CH_BUSY;
    currentClient_ = client;
    return SERVER_READY;
  }
  if (lockHolder_ != client) {
    // The waiting client's session says who holds the station, from this line of the server log.
    if (!(lockToldWaiting_ & 1u << client)) {
      lockToldWaiting_ |= 1u << client;
      ProgramSay("hallet", "client " + std::to_string(client) + " waits for the station on '" + portText_ +
                               "': it is locked by client " + std::to_string(lockHolder_) + " of " +
                               lockPeer_ + "; a lock ends when its holder has sent nothing for " +
                               std::to_string(LOCK_SILENCE_MS / 1000) + " s");
    }
    return SERVER_LOCKED;
  }
  currentClient_ = client;
  return SERVER_READY;
}

void HalletServer::ClientHeard(uint8_t client) {
  if (client < MAX_CLIENTS)
    clients_[client].heardAt = PLAT_TickCount();
}

bool HalletServer::Listening(const ClientEntry &c) const {
  return PLAT_TickCount() - c.heardAt < LOCK_SILENCE_MS;
}

bool HalletServer::OthersPending() const {
  return std::any_of(std::begin(clients_), std::end(clients_),
                     [&](const ClientEntry &c) { return c.inUse && c.pending && Listening(c); });
}

void HalletServer::EndSilentLock() {
  if (!Listening(clients_[lockHolder_]))
    EndLock("it sent nothing for " +
            std::to_string((PLAT_TickCount() - clients_[lockHolder_].heardAt) / 1000) + " s");
}

void HalletServer::EndLock(const std::string &why) {
  ProgramSay("hallet", "the channel lock of client " + std::to_string(lockHolder_) + " of " + lockPeer_ +
                           " ended: " + why);
  locked_ = false;
  channelState_ = CH_IDLE;
}

int16_t HalletServer::Notify(int operation, uint8_t client, int result, uint32_t extra) {
  if (hook_ && operation > 0)
    hook_(100, static_cast<uint32_t>(operation & 0x3F) | (static_cast<uint32_t>(client & 0x0F) << 6) |
                   (static_cast<uint32_t>(result & 0x3F) << 10) | (extra << 16));
  return static_cast<int16_t>(result);
}

int HalletServer::Transact() {
  int result = link_.Transaction();
  channelState_ = CH_IDLE;
  return result;
}

int16_t HalletServer::Command(uint8_t client, int operation, uint8_t commandClass, uint8_t subCode,
                              const std::function<void()> &fill, const std::function<int(int)> &take) {
  int result = Admit(client);
  if (result != SERVER_READY)
    return Notify(operation, client, result);
  link_.Begin(commandClass, subCode);
  if (fill)
    fill();
  int t = Transact();
  result = take ? take(t) : (t ? t : SERVER_COMPLETE);
  return Notify(operation, client, result);
}

// ---- Event ring ----

void HalletServer::QueueEvent(const AsyncEvent &event) {
  writePosition_ = static_cast<uint16_t>((writePosition_ + 1) & 0xFF);
  if (writePosition_ == oldestPosition_) {
    for (auto &c : clients_)
      if (c.inUse && c.readPosition == writePosition_)
        c.readPosition = static_cast<uint16_t>((c.readPosition + 1) & 0xFF);
    oldestPosition_ = static_cast<uint16_t>((oldestPosition_ + 1) & 0xFF);
  }
  for (auto &c : clients_)
    if (c.inUse)
      c.pending = true;
  event.Encode(ring_[writePosition_]);
}

int HalletServer::FetchEvent(uint8_t client, uint8_t *event) {
  ClientEntry &c = clients_[client];
  int result;
  if (c.readPosition == writePosition_) {
    c.pending = false;
    result = SERVER_NOASYNC;
    if (!locked_ && OthersPending())
      result = SERVER_ASYNCPEND;
  } else {
    c.readPosition = static_cast<uint16_t>((c.readPosition + 1) & 0xFF);
    std::memcpy(event, ring_[c.readPosition], EVENT_SIZE);
    result = SERVER_ASYNC;
  }
  for (int step = 0; step < 256; ++step) {
    uint16_t position = static_cast<uint16_t>((oldestPosition_ + step) & 0xFF);
    bool held = false;
    for (const auto &other : clients_)
      held |= other.inUse && other.readPosition == position;
    if (held) {
      oldestPosition_ = position;
      break;
    }
  }
  if (result == SERVER_ASYNC)
    channelState_ = CH_QUEUED;
  else if (result == SERVER_NOASYNC)
    channelState_ = CH_EMPTY;
  return result;
}

void HalletServer::EmptyRing() {
  writePosition_ = oldestPosition_ = 0;
  for (auto &c : clients_) {
    c.readPosition = 0;
    c.pending = false;
  }
}

// ---- Connecting and disconnecting ----

int HalletServer::TakeSlot(uint32_t window) {
  for (int i = 0; i < MAX_CLIENTS; ++i) {
    ClientEntry &c = clients_[i];
    if (c.inUse)
      continue;
    c = ClientEntry{};
    c.inUse = true;
    c.window = window;
    c.readPosition = oldestPosition_;
    c.heardAt = PLAT_TickCount();
    ++clientCount_;
    return i;
  }
  return -1;
}

// Identification failed after the first slot was taken: the link closes and the module starts afresh.
void HalletServer::ReleaseAll() {
  link_.Close();
  for (auto &c : clients_)
    c = ClientEntry{};
  clientCount_ = 0;
  tableSetters_.clear();
  rawTail_.clear();
  primarySet_ = false;
  locked_ = false;
  channelState_ = CH_IDLE;
  connectionStatus_ = SERVER_NOCOMM;
}

// A client of another host, or of another user of this machine, reaches only the serial devices that the
// settings give it: the module's user may open terminals that are no station's, and that the client's user
// could not open itself. That holds for the client that opens the device and for one that joins it.
bool HalletServer::SerialDeviceFor(const std::string &named, const std::string &device) {
  if (IsOwnProcessPeer(requestPeer_, requestUser_) ||
      (!device.empty() && SerialDeviceAllowed(settings_.serialDevices, device)))
    return true;
  if (device.empty()) {
    ReportLinkNotOpened(named, false, errno);
    return false;
  }
  ProgramSayEachSecond("hallet", "serial device refused for " + PeerText(requestPeer_, requestUser_),
                       "the serial device '" + named + "'" + (device == named ? "" : " (" + device + ")") +
                           " is not opened for a client " +
                           (requestPeer_ != LOOPBACK_PEER ? "on another host"
                            : requestUser_ >= 0           ? "of another user"
                                                          : "whose user cannot be established") +
                           ": SERIALDEVICES in [HALLET] of launcher.cfg does not allow it");
  return false;
}

int16_t HalletServer::ServerConnect(uint32_t window, const char *port, uint16_t flags, uint8_t *client) {
  if (flags & CONNECT_PACE) {
    link_.paceOn = true;
    link_.paceMs = static_cast<uint16_t>(*client * 1000u);
    flags = static_cast<uint16_t>(flags & ~CONNECT_PACE);
  }
  if (clientCount_ >= MAX_CLIENTS)
    return Notify(2, *client, SERVER_TASKOVERFLOW);
  bool socketFlag = (flags & CONNECT_SOCKET) != 0;
  uint32_t kind = flags & ~static_cast<uint32_t>(CONNECT_SOCKET);

  if (clientCount_ > 0) {
    if (stationKind_ > KIND_PRYDE || stationKind_ == KIND_AUTO || kind > KIND_PRYDE)
      return Notify(2, *client, SERVER_NOTIMPLEMENTED);
    if (kind != KIND_AUTO && kind != stationKind_)
      return Notify(2, *client, SERVER_NOCONNECT);
    // The device is open already, for a client of the module's user: another joins it only as it could
    // open it.
    if (!link_.IsTcp() && !SerialDeviceFor(portText_, serialDevice_))
      return Notify(2, *client, SERVER_NOCOMM);
    int slot = TakeSlot(window);
    if (!primarySet_) {
      for (int i = 0; i < MAX_CLIENTS; ++i)
        if (clients_[i].inUse) {
          primarySet_ = true;
          primaryClient_ = static_cast<uint8_t>(i);
          break;
        }
    }
    connectionStatus_ = SERVER_READY;
    *client = static_cast<uint8_t>(slot);
    return Notify(2, *client, SERVER_READY);
  }

  if (kind > KIND_PRYDE)
    return Notify(2, *client, SERVER_NOTIMPLEMENTED);
  bool tcp = kind == KIND_XSOLVO || kind == KIND_SIMULATOR || (kind == KIND_AUTO && socketFlag);
  std::string portText = port ? port : "";
  // The device is opened by the path that was checked: every link resolved, so that the path kept for a
  // client that joins later is the device that is open.
  std::string device = portText;
  if (!tcp) {
    std::string resolved;
    SerialDeviceAllowed(settings_.serialDevices, portText, &resolved);
    if (!SerialDeviceFor(portText, resolved))
      return Notify(2, *client, SERVER_NOCOMM);
    if (!resolved.empty())
      device = resolved;
  }
  link_.Select(tcp, kind);
  stationKind_ = kind;
  int opened = link_.Open(device);
  if (opened == 2 && kind != KIND_AUTO) {
    link_.Close();
    return Notify(2, *client, SERVER_NORESPONSE);
  }
  if (opened == 1) {
    ReportLinkNotOpened(portText, tcp, link_.OpenError());
    link_.Close();
    return Notify(2, *client, SERVER_NOCOMM);
  }
  primarySet_ = true;
  primaryClient_ = 0;
  portName_ = portText.substr(0, 40);
  portText_ = portText;
  serialDevice_ = tcp ? std::string() : device;
  TakeSlot(window);
  clients_[0].processId = static_cast<uint32_t>(getpid());
  clients_[0].linkHandle = 1;
  connectionStatus_ = SERVER_READY;
  *client = 0;

  uint8_t id[STATIONID_SIZE] = {};
  int result = SERVER_READY;
  if (kind == KIND_AUTO && !socketFlag) {
    bool answered = false;
    for (uint32_t trial : {KIND_PRYDE, KIND_FENNICKA, KIND_FENNICKB}) {
      link_.Close();
      link_.Select(false, trial);
      stationKind_ = trial;
      if (link_.Open(device) == 1)
        continue;
      ReSyncWithStation(0);
      if (GetStationID(id, 0) == SERVER_COMPLETE) {
        int mapped = ModifierKind(id[0]);
        if (mapped >= 0)
          stationKind_ = static_cast<uint32_t>(mapped);
        answered = true;
        break;
      }
    }
    result = answered ? SERVER_READY : SERVER_NORESPONSE;
  } else if (kind == KIND_AUTO) {
    if (IdentifyStation(id) == SERVER_COMPLETE) {
      int mapped = ModifierKind(id[0]);
      if (mapped >= 0)
        stationKind_ = static_cast<uint32_t>(mapped);
    } else {
      result = SERVER_NORESPONSE;
    }
  } else {
    if (IdentifyStation(id) != SERVER_COMPLETE || ModifierKind(id[0]) != static_cast<int>(kind))
      result = SERVER_NOCONNECT;
  }
  link_.SetKind(stationKind_);
  if (result != SERVER_READY)
    ReleaseAll();
  else
    EmptyStationTable();
  return Notify(2, *client, result);
}

int16_t HalletServer::ServerDisconnect(uint8_t client) {
  if (client >= MAX_CLIENTS)
    return Notify(3, client, SERVER_BADPARM);
  if (!clients_[client].inUse)
    return Notify(3, client, SERVER_NOCONNECT);
  if (locked_ && lockHolder_ == client)
    EndLock("its client left");
  DropTableEntriesOf(client);
  clients_[client] = ClientEntry{};
  --clientCount_;
  if (clientCount_ == 0) {
    link_.Close();
    rawTail_.clear();
    primarySet_ = false;
    connectionStatus_ = SERVER_NOCOMM;
    locked_ = false;
    channelState_ = CH_IDLE;
    EmptyRing();
  }
  return Notify(3, client, SERVER_READY);
}

// The station keeps its breakpoint table whoever set it, and halts every later program at an entry that
// nobody takes out: a client that goes without taking out its own (killed, its connection broken) leaves
// them to the module. The station that answers no more is left as it is.
void HalletServer::DropTableEntriesOf(uint8_t client) {
  const uint32_t bit = 1u << client;
  bool answers = link_.HasDriver();
  for (auto it = tableSetters_.begin(); it != tableSetters_.end();) {
    it->second &= ~bit;
    if (it->second) {
      ++it;
      continue;
    }
    if (answers) {
      // Other clients' events stay queued for them.
      uint32_t state = channelState_;
      link_.Begin(50, 1);
      link_.Put8(0);
      link_.Put32(it->first);
      answers = link_.Transaction() == 0;
      channelState_ = state;
    }
    it = tableSetters_.erase(it);
  }
}

// A module that opens the link holds the station alone (the serial line is opened for it alone, a station
// on TCP serves one connection at a time): an entry in the station's table now was left by a module that
// ended without taking its clients' entries out (killed), has no owner left, and would halt every later
// program there.
void HalletServer::EmptyStationTable() {
  if (stationKind_ != KIND_FENNICKA && stationKind_ != KIND_FENNICKD && stationKind_ != KIND_FENEVALA &&
      stationKind_ != KIND_SIMULATOR)
    return;
  link_.Begin(50, STATION_TABLE_EMPTY);
  int result = link_.Transaction();
  channelState_ = CH_IDLE;
  if (result != 0)
    ProgramSay("hallet", "the breakpoint table of the station at '" + portName_ +
                             "' could not be emptied (result " + std::to_string(result) +
                             "): an entry that a protocol module left there when it was killed may still "
                             "stop the program");
}

int16_t HalletServer::QueryServer(uint32_t *windows, uint16_t *states, uint16_t *version) {
  if (locked_)
    EndSilentLock();
  for (int i = 0; i < MAX_CLIENTS; ++i) {
    const ClientEntry &c = clients_[i];
    if (!c.inUse) {
      if (states)
        states[i] = 0;
      continue;
    }
    if (windows)
      windows[i] = c.window;
    if (states) {
      uint16_t state = 0x8000;
      if (locked_ && lockHolder_ == static_cast<uint32_t>(i))
        state |= 0x4000;
      if (c.pending)
        state |= static_cast<uint16_t>((writePosition_ - c.readPosition) & 0xFF);
      states[i] = state;
    }
  }
  if (version)
    *version = SERVER_VERSION;
  Notify(57, 0, static_cast<int>(clientCount_));
  return static_cast<int16_t>(clientCount_);
}

// ---- Lock, events, link ----

int16_t HalletServer::LockCommunicationChannel(uint8_t client) {
  // The lock shuts every other client out: it is given only to a client of the module's own user on this
  // machine, never to a stranger who shares the station.
  if (client < MAX_CLIENTS && clients_[client].inUse && !IsOwnProcessPeer(requestPeer_, requestUser_)) {
    const std::string peer = PeerText(requestPeer_, requestUser_);
    ProgramSayEachSecond("hallet", "lock refused for " + peer,
                         "the channel lock is not given to client " + std::to_string(client) + " of " + peer +
                             ": only a client of the module's own user (user " + std::to_string(geteuid()) +
                             ") on this machine may lock the station");
    return Notify(8, client, SERVER_NOCOMM);
  }
  int result = Admit(client);
  if (result == SERVER_READY) {
    if (!locked_)
      lockToldWaiting_ = 0;
    lockHolder_ = client;
    locked_ = true;
    channelState_ = CH_LOCKED;
    lockPeer_ = PeerText(requestPeer_, requestUser_);
    clients_[client].heardAt = PLAT_TickCount();
  }
  return Notify(8, client, result);
}

int16_t HalletServer::UnlockCommunicationChannel(uint8_t client) {
  int result = Admit(client);
  if (result == SERVER_READY) {
    if (locked_ && lockHolder_ == client) {
      locked_ = false;
      EmptyRing();
      AsyncEvent unlocked;
      unlocked.kind = EVENT_UNLOCKED;
      QueueEvent(unlocked);
      link_.Begin(36, 0);
      link_.Transaction();
      channelState_ = CH_QUEUED;
    } else {
      channelState_ = CH_IDLE;
    }
  }
  return Notify(9, client, result);
}

int16_t HalletServer::GetAsync(uint8_t *event, uint8_t client) {
  inAsync_ = true;
  int result = Admit(client);
  AsyncEvent fresh;
  if (result == SERVER_READY || result == SERVER_ASYNC || result == SERVER_ASYNCPEND) {
    int got = link_.GetEvent(&fresh);
    if (got == SERVER_ASYNC) {
      QueueEvent(fresh);
      result = FetchEvent(client, event);
    } else if (got == SERVER_NOASYNC) {
      result = FetchEvent(client, event);
    } else {
      result = got;
      // The link failed under the poll: nothing is being delivered any more. Left queued, the channel
      // would answer every later request of the client with "fetch your events", whose poll fails again,
      // and the re-synchronisation that the failure calls for would never be admitted.
      channelState_ = CH_IDLE;
    }
    if (channelState_ == CH_BUSY)
      channelState_ = CH_IDLE;
  }
  inAsync_ = false;
  bool delivered = result == SERVER_ASYNC;
  uint32_t kind = delivered ? event[0] : client;
  uint32_t value = delivered ? GetLE16(event + 2) : 0;
  if (hook_)
    hook_(101, (kind & 0x3F) | (static_cast<uint32_t>(client & 0x0F) << 6) |
                   (static_cast<uint32_t>(result & 0x3F) << 10) | (value << 16));
  if (link_.paceOn)
    StationLink::Wait(link_.paceMs);
  return static_cast<int16_t>(result);
}

bool HalletServer::ReSyncPatiently() {
  if (link_.ReSync(settings_.linkTimeoutMs))
    return true;
  // The wait is over: whoever asks for the station again waits for it anew.
  silenceAtLoss_ = link_.SilentFor();
  link_.EndSilence();
  return false;
}

void HalletServer::ReportLostLink() {
  if (link_.Gone())
    ProgramSay("hallet", "the station at '" + portName_ +
                             "' closed its connection: its link is lost, and a station that answers there "
                             "again is taken only as a new one, when the debugger connects it (SET)");
  else if (link_.Silent())
    ProgramSay("hallet", "the station at '" + portName_ + "' was silent for " +
                             std::to_string(silenceAtLoss_) + " ms (LINKTIMEOUT " +
                             std::to_string(settings_.linkTimeoutMs) + " ms): its link is lost");
}

int16_t HalletServer::IdentifyStation(uint8_t *id) {
  stationSilent_ = false;
  int16_t result = GetStationID(id, 0);
  if (result == SERVER_COMPLETE || !stationSilent_)
    return result;
  if (ReSyncPatiently()) {
    stationSilent_ = false;
    result = GetStationID(id, 0);
    if (result == SERVER_COMPLETE)
      return result;
  }
  if (link_.Silent())
    ProgramSay("hallet",
               "the station at '" + portName_ + "' took the connection but did not answer within " +
                   std::to_string(settings_.linkTimeoutMs) +
                   " ms (LINKTIMEOUT): it stands still (stopped or busy), or a session that lost its "
                   "link to it still holds that link; connect again once it runs and that session has "
                   "ended (a program there that is no station never answers)");
  return result;
}

int16_t HalletServer::ReSyncWithStation(uint8_t client) {
  if (inAsync_)
    return Notify(58, client, SERVER_BUSY);
  int result = Admit(client);
  if (result == SERVER_READY) {
    bool ok = ReSyncPatiently();
    if (!ok)
      ReportLostLink();
    AsyncEvent resync;
    resync.kind = EVENT_RESYNC;
    QueueEvent(resync);
    primaryClient_ = client;
    primarySet_ = true;
    result = ok ? SERVER_COMPLETE : SERVER_NORESPONSE;
  }
  if (result != SERVER_BADPARM && result != SERVER_NOCONNECT)
    channelState_ = CH_IDLE;
  return Notify(58, client, result);
}

int16_t HalletServer::ResetEmulator(uint8_t client) {
  int result = Admit(client);
  if (result == SERVER_READY) {
    result = link_.ResetEmulator();
    channelState_ = CH_IDLE;
  }
  return Notify(72, client, result);
}

int16_t HalletServer::GetEmulatorState(uint8_t client) { return Command(client, 59, 36, 0); }

int16_t HalletServer::GetCommPort(char *buffer, uint8_t length, uint8_t client) {
  int result = Admit(client);
  if (result == SERVER_READY) {
    std::strncpy(buffer, portName_.c_str(), length);
    channelState_ = CH_IDLE;
  }
  return Notify(18, client, result);
}

int16_t HalletServer::SetBaudRate(uint32_t rate, uint8_t client) {
  int result = Admit(client);
  if (result != SERVER_READY)
    return Notify(19, client, result);
  int position = link_.SpeedPosition(rate);
  if (!link_.IsTcp() && position == BAUD_NOT_FOUND) {
    channelState_ = CH_IDLE;
    return Notify(19, client, SERVER_BADPARM);
  }
  link_.Begin(2, 0);
  link_.Put32(rate);
  int t = Transact();
  if (t != 0)
    return Notify(19, client, t);
  if (!link_.SetSpeed(position))
    return Notify(19, client, SERVER_NOCOMM);
  AsyncEvent changed;
  changed.kind = EVENT_RESYNC;
  QueueEvent(changed);
  return Notify(19, client, SERVER_COMPLETE);
}

int16_t HalletServer::GetBaudRate(uint32_t *rate, uint8_t client) {
  int result = Admit(client);
  if (result == SERVER_READY) {
    *rate = link_.GetSpeed();
    channelState_ = CH_IDLE;
  }
  return Notify(20, client, result);
}

int16_t HalletServer::DisableDialogs(uint32_t disable, uint32_t polls, uint8_t client) {
  dialogsDisabled_ = disable != 0;
  pollsBeforeDialog_ = polls;
  link_.pollsBeforeDialog = polls;
  return Notify(56, client, SERVER_READY);
}

int16_t HalletServer::ServerHook(HookFunction hook, uint32_t flags) {
  hook_ = std::move(hook);
  hookFlags_ = flags;
  return 1;
}

// ---- Station identification and the boot ROM ----

int HalletServer::RawCommand(const std::vector<uint8_t> &send, uint16_t answerLength, uint8_t *answer) {
  uint16_t length = answerLength;
  return link_.RawTransfer(send.data(), static_cast<uint16_t>(send.size()), &length, answer, 1000);
}

bool HalletServer::RawExpect(uint8_t command, const char *expected) {
  uint8_t answer[4] = {};
  return RawCommand({command}, 4, answer) == SERVER_COMPLETE && std::memcmp(answer, expected, 4) == 0;
}

int HalletServer::RawLoadBlock(uint16_t first, const std::vector<uint8_t> &data) {
  if (data.empty() || first + data.size() - 1 > 0xFFFF)
    return SERVER_LOSTCOMM;
  uint16_t last = static_cast<uint16_t>(first + data.size() - 1);
  std::vector<uint8_t> send(5 + data.size());
  send[0] = 0x03;
  PutBE16(&send[1], first);
  PutBE16(&send[3], last);
  std::copy(data.begin(), data.end(), send.begin() + 5);
  uint8_t sum = 0;
  for (uint8_t b : data)
    sum = static_cast<uint8_t>(sum + b);
  uint8_t answer = 0;
  if (RawCommand(send, 1, &answer) != SERVER_COMPLETE || answer != sum)
    return SERVER_LOSTCOMM;
  return SERVER_COMPLETE;
}

int HalletServer::RawExecute(uint16_t address) {
  return RawCommand({0x04, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)}, 0, nullptr);
}

int HalletServer::BootPathStationId(uint8_t *stationId) {
  // The station is asked first: only one that answers from its boot ROM needs the loader.
  link_.ResetEmulator();
  if (!RawExpect(0x00, "BOOT")) {
    // Over TCP a station that took the connection and says nothing may only stand still: the
    // identification waits for it, and says what came of it.
    if (link_.IsTcp()) {
      stationSilent_ = true;
      return SERVER_LOSTCOMM;
    }
    ProgramSay("hallet",
               "nothing at '" + portName_ +
                   "' answers as a station: it answered neither the station's identification nor the "
                   "question of a station in its boot ROM; name the station's device or address in "
                   "COMDEV");
    return SERVER_LOSTCOMM;
  }
  if (settings_.stationLoader.size() != STATION_LOADER_SIZE) {
    ProgramSay("hallet",
               "No station loader set (STATIONLOADER in [HALLET] of launcher.cfg): a station in its boot ROM "
               "cannot be started",
               stdout);
    return SERVER_LOSTCOMM;
  }
  if (RawLoadBlock(0x8000, settings_.stationLoader) != SERVER_COMPLETE)
    return SERVER_LOSTCOMM;
  if (RawExecute(0x8000) != SERVER_COMPLETE)
    return SERVER_LOSTCOMM;
  StationLink::Wait(300);
  uint8_t modifier = 0;
  if (RawCommand({0x05, 0xB0, 0x00, 0xB0, 0x00}, 1, &modifier) != SERVER_COMPLETE)
    return SERVER_LOSTCOMM;
  std::memset(stationId, 0, STATIONID_SIZE);
  stationId[0] = modifier;
  return SERVER_COMPLETE;
}

int16_t HalletServer::GetStationID(uint8_t *stationId, uint8_t client) {
  int result = Admit(client);
  if (result != SERVER_READY)
    return Notify(7, client, result);
  link_.Begin(0, 0);
  int t = Transact();
  if (t == 0) {
    StationId id;
    id.modifier = link_.SecondStatus();
    link_.CopyData(0, reinterpret_cast<uint8_t *>(id.bootRomVersion), 4);
    id.bootRomChecksum = link_.D16(4);
    link_.CopyData(6, reinterpret_cast<uint8_t *>(id.flashVersion), 4);
    id.flashChecksum = link_.D16(10);
    link_.CopyData(12, reinterpret_cast<uint8_t *>(id.protocol), 4);
    id.probeId = link_.D16(16);
    id.Encode(stationId);
    result = SERVER_COMPLETE;
  } else if (t == SERVER_LOSTCOMM) {
    result = BootPathStationId(stationId);
  } else {
    result = t;
  }
  channelState_ = CH_IDLE;
  return Notify(7, client, result);
}

// ---- Station firmware ----

int16_t HalletServer::InitProgramStationEEPROM(uint8_t client) { return Command(client, 15, 1, 1); }

int16_t HalletServer::ProgramStationEEPROM(uint16_t length, uint32_t address, const uint8_t *data,
                                           uint8_t client) {
  return Command(client, 16, 1, 2, [&] {
    link_.Put16(0);
    link_.Put32(address);
    link_.Put16(length);
    link_.PutBytes(data, length);
  });
}

int16_t HalletServer::EndProgramStationEEPROM(uint8_t client) {
  int result = Admit(client);
  if (result != SERVER_READY)
    return Notify(17, client, result);
  uint32_t speed = link_.GetSpeed();
  link_.Begin(1, 4);
  int t = Transact();
  if (t != 0)
    return Notify(17, client, t);
  ShowBusy();
  uint32_t start = PLAT_TickCount();
  bool up = false;
  while (!(up = link_.LineCheck()) &&
         PLAT_TickCount() - start < static_cast<uint32_t>(settings_.linkTimeoutMs))
    StationLink::Wait(50);
  CloseBusy();
  if (!up)
    return Notify(17, client, SERVER_LOSTCOMM);
  link_.ReSync();
  result = SERVER_COMPLETE;
  if (link_.GetSpeed() != speed)
    result = SetBaudRate(speed, client);
  return Notify(17, client, result);
}

int HalletServer::LoadSection(const std::string *file, const std::string &label, uint32_t *start) {
  if (!file)
    return SERVER_FILENOTFOUND;
  std::istringstream in(*file);
  std::string word;
  bool found = false;
  while (in >> word) {
    if (word.size() > 200)
      return SERVER_FILEBAD;
    if (word == label) {
      found = true;
      break;
    }
  }
  if (!found)
    return SERVER_FILEBAD;
  std::vector<uint8_t> block;
  uint16_t blockStart = 0;
  bool first = true;
  auto flush = [&]() -> int {
    if (block.empty())
      return SERVER_COMPLETE;
    int r = RawLoadBlock(blockStart, block);
    block.clear();
    return r;
  };
  while (in >> word) {
    if (word.compare(0, 2, "S1") != 0)
      break;
    uint16_t address = 0;
    std::vector<uint8_t> data;
    if (word.size() > 200 || !ParseS1(word, &address, &data))
      return SERVER_FILEBAD;
    if (first) {
      *start = address;
      blockStart = address;
      first = false;
    }
    if (!block.empty() &&
        (address != blockStart + block.size() || block.size() + data.size() > FIRMWARE_BLOCK_MAX)) {
      if (flush() != SERVER_COMPLETE)
        return SERVER_LOSTCOMM;
    }
    if (block.empty())
      blockStart = address;
    block.insert(block.end(), data.begin(), data.end());
    if (blockStart + block.size() - 1 > 0xFFFF)
      return SERVER_FILEBAD;
  }
  if (first)
    return SERVER_FILEBAD;
  return flush() == SERVER_COMPLETE ? SERVER_COMPLETE : SERVER_LOSTCOMM;
}

int HalletServer::DrainEvents(uint8_t client) {
  uint8_t event[EVENT_SIZE];
  int result;
  while ((result = GetAsync(event, client)) == SERVER_ASYNC) {
  }
  return result == SERVER_ASYNCPEND || result == SERVER_NOASYNC ? SERVER_COMPLETE : result;
}

int16_t HalletServer::LoadFirmware(uint32_t rate, const char *file, uint8_t client) {
  if (!IsBootKind(stationKind_))
    return SERVER_NOTIMPLEMENTED;
  int result = Admit(client);
  if (result != SERVER_READY)
    return static_cast<int16_t>(result);
  auto finish = [&](int r) {
    channelState_ = CH_IDLE;
    return static_cast<int16_t>(r);
  };
  std::string name = file ? file : "";
  // The file is read once, here; a name outside the firmware folder is answered as a missing file would be,
  // at the same step.
  std::string text;
  int read = ReadInFolder(settings_.firmwareDir, name, STATION_FILE_MAX, &text);
  if (read < 0)
    ReportOutsideFolder("firmware file", name, settings_.firmwareDir, "FIRMWAREDIR");
  const std::string *firmware = read > 0 ? &text : nullptr;
  if ((result = link_.ResetEmulator()) != SERVER_COMPLETE)
    return finish(result);
  if (!RawExpect(0x00, "BOOT") || !RawExpect(0x01, "DONE"))
    return finish(SERVER_NORESPONSE);
  std::string section = "TP11";
  if (stationKind_ != KIND_FENNICKD) {
    uint32_t idStart = 0;
    if ((result = LoadSection(firmware, "ID", &idStart)) != SERVER_COMPLETE)
      return finish(result);
    RawExecute(static_cast<uint16_t>(idStart));
    StationLink::Wait(300);
    bool boot = false;
    for (int attempt = 0; attempt < 3 && !boot; ++attempt) {
      if ((result = link_.ResetEmulator()) != SERVER_COMPLETE)
        return finish(result);
      boot = RawExpect(0x00, "BOOT");
    }
    if (!boot)
      return finish(SERVER_LOSTCOMM);
    if (!RawExpect(0x01, "DONE"))
      return finish(SERVER_NORESPONSE);
    uint8_t probe[2] = {};
    if (RawCommand({0x05, 0xB0, 0x00, 0xB0, 0x01}, 2, probe) != SERVER_COMPLETE)
      return finish(SERVER_LOSTCOMM);
    section = (probe[0] & 0x04) ? "TP08" : "TP05";
  }
  static constexpr struct {
    uint32_t rate;
    uint16_t divisor;
  } DIVISORS[] = {{1200, 480}, {2400, 240}, {4800, 120}, {9600, 60}, {19200, 30},
                  {28800, 20}, {38400, 15}, {57600, 10}, {115200, 5}};
  uint16_t divisor = 0;
  for (const auto &d : DIVISORS)
    if (d.rate == rate)
      divisor = d.divisor;
  if (RawLoadBlock(0x0070, {static_cast<uint8_t>(divisor >> 8), static_cast<uint8_t>(divisor)}) !=
      SERVER_COMPLETE)
    return finish(SERVER_LOSTCOMM);
  if (divisor)
    link_.SetSpeed(link_.SpeedPosition(rate));
  uint32_t start = 0;
  if ((result = LoadSection(firmware, section, &start)) != SERVER_COMPLETE)
    return finish(result);
  if ((result = LoadSection(firmware, "FIRMWARE", &start)) != SERVER_COMPLETE)
    return finish(result);
  RawExecute(static_cast<uint16_t>(start));
  channelState_ = CH_IDLE;
  if ((result = DrainEvents(client)) != SERVER_COMPLETE)
    return static_cast<int16_t>(result);
  if ((result = SetBaudRate(rate, client)) != SERVER_COMPLETE)
    return static_cast<int16_t>(result);
  if ((result = DrainEvents(client)) != SERVER_COMPLETE)
    return static_cast<int16_t>(result);
  uint8_t id[STATIONID_SIZE];
  if (GetStationID(id, client) == SERVER_COMPLETE) {
    uint8_t zero[RESETVALUES_SIZE] = {};
    TargetReset(zero, client);
  }
  if ((result = DrainEvents(client)) != SERVER_COMPLETE)
    return static_cast<int16_t>(result);
  return SERVER_COMPLETE;
}

int16_t HalletServer::LoadPersonalityFile(const char *directory, uint8_t client) {
  if (!IsBootKind(stationKind_))
    return SERVER_NOTIMPLEMENTED;
  uint8_t idRecord[STATIONID_SIZE];
  int result = GetStationID(idRecord, client);
  if (result != SERVER_COMPLETE)
    return static_cast<int16_t>(result);
  StationId id = StationId::Decode(idRecord);
  unsigned pid = id.probeId & 0x7FF;

  // The file is taken only inside the personality folder; a name outside it is answered as a missing one.
  const std::string &folder = settings_.personalityDir;
  std::string dir = directory ? directory : "";
  std::string text;
  int read = dir.empty() ? 0 : ReadInFolder(folder, dir, STATION_FILE_MAX, &text);
  bool refused = read < 0;
  if (read <= 0) {
    read = 0;
    if (dir.size() > 80)
      dir.resize(80);
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/'))
      dir.pop_back();
    std::optional<std::string> inside = InFolder(folder, dir);
    refused = refused || !inside;
    for (int i = 1; inside && i <= 99 && read == 0; ++i) {
      for (const char *ext : {"MEM", "TXT"}) {
        char name[32];
        std::snprintf(name, sizeof name, "00%.3XV%02d.%s", pid, i, ext);
        std::string sub = inside->empty() ? folder : folder + "/" + *inside;
        std::string found = PLAT_FindFixedName(sub, name);
        if (found.empty())
          continue;
        std::string leaf = found.substr(found.rfind('/') + 1);
        read = ReadInFolder(folder, inside->empty() ? leaf : *inside + "/" + leaf, STATION_FILE_MAX, &text);
        break;
      }
    }
  }
  if (read <= 0) {
    if (refused || read < 0)
      ReportOutsideFolder("personality file or folder", directory ? directory : "", folder, "PERSONALITYDIR");
    return SERVER_FILENOTFOUND;
  }
  std::istringstream in(text);
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    any = true;
    if (line.size() > 200)
      line.resize(200);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
      line.pop_back();
    if (line.empty())
      continue;
    if (static_cast<uint8_t>(line[0]) > 0x5A) {
      if (!settings_.haveScramble) {
        ProgramSay(
            "hallet",
            "Scrambled personality line, but no constant is set (SCRAMBLE in [HALLET] of launcher.cfg)",
            stdout);
        return SERVER_FILEBAD;
      }
      for (char &c : line)
        c = static_cast<char>(static_cast<uint8_t>(c) + settings_.scramble);
    }
    const char *rest = line.c_str() + 1;
    char *end = nullptr;
    switch (line[0]) {
    case 'A':
    case 'B':
    case 'G':
    case 'C':
    case 'D':
    case 'N':
    case 'F': {
      unsigned first = 0, last = 0;
      if (std::sscanf(rest, "%X %x", &first, &last) != 2)
        return SERVER_FILEBAD;
      uint8_t type = line[0] == 'A'                       ? 1
                     : line[0] == 'C'                     ? 5
                     : line[0] == 'F'                     ? 0
                     : (line[0] == 'D' || line[0] == 'N') ? 2
                                                          : 4;
      result = SetMemoryType(type, first & 0xFFFF, (last - first + 1) & 0xFFFF, client);
      break;
    }
    case 'E': {
      unsigned long v = std::strtoul(rest, &end, 16);
      result = SetMemoryType(255, static_cast<uint32_t>(v < 256 ? v * 256 + 255 : v | 1), 0, client);
      break;
    }
    case 'I':
      if ((std::strtoul(rest, &end, 16) & 0x3FF) != (id.probeId & 0x3FFu))
        return SERVER_FILEBAD;
      break;
    case 'J':
      if (std::strtoul(rest, &end, 16) != 0xF100)
        return SERVER_FILEBAD;
      break;
    case 'S': {
      if (line.size() < 10 || line[1] != '1')
        return SERVER_FILEBAD;
      int count = ParseHexByte(line.c_str() + 2);
      int hi = ParseHexByte(line.c_str() + 4), lo = ParseHexByte(line.c_str() + 6);
      if (count < 4 || hi < 0 || lo < 0)
        return SERVER_FILEBAD;
      size_t n = std::min<size_t>(static_cast<size_t>(count - 3), 64);
      std::vector<uint8_t> data;
      for (size_t i = 0; i < n; ++i) {
        size_t at = 8 + 2 * i;
        int b = at + 1 < line.size() ? ParseHexByte(line.c_str() + at) : -1;
        if (b < 0)
          return SERVER_FILEBAD;
        data.push_back(static_cast<uint8_t>(b));
      }
      uint32_t address = 0xCC00 + (static_cast<uint32_t>(hi << 8 | lo) & 0x3FF);
      if (address < 0xCD35 || address + n - 1 > 0xCE3F)
        return SERVER_FILEBAD;
      uint32_t fail = 0;
      result = SetTargetMemory(4, 0, 0, address, static_cast<uint16_t>(n - 1), data.data(),
                               static_cast<uint16_t>(n), &fail, client);
      break;
    }
    default:
      break;
    }
    if (result != SERVER_COMPLETE)
      return static_cast<int16_t>(result);
  }
  if (!any)
    return SERVER_FILEBAD;
  uint8_t zero[RESETVALUES_SIZE] = {};
  if ((result = TargetReset(zero, client)) != SERVER_COMPLETE)
    return static_cast<int16_t>(result);
  return static_cast<int16_t>(DrainEvents(client));
}

// ---- Pass-through ----

// The station command that empties the breakpoint table is the module's own, sent when it opens the link
// (EmptyStationTable): from a client it would take out the entries of every other client of the station,
// whose programs would then run past their breakpoints.
int16_t HalletServer::RefuseTableEmptying(uint8_t client, const char *how) {
  const std::string peer = PeerText(requestPeer_, requestUser_);
  ProgramSayEachSecond("hallet", std::string(how) + " emptying the table refused for " + peer,
                       std::string(how) + " of client " + std::to_string(client) + " of " + peer +
                           " is refused: it would empty the station's breakpoint table (command class 50, "
                           "sub-code 2), which holds the entries of every client of the station; a client "
                           "clears its own entries one by one");
  return SERVER_BADPARM;
}

// A client's clear of an entry that other live clients set would let their programs run past their
// breakpoints: the entry stays while any of them holds it. An entry that nobody else set (this client's,
// or one that no live client set) is cleared.
bool HalletServer::EntrySetByAnother(uint32_t address, uint8_t client) const {
  auto it = tableSetters_.find(address);
  return it != tableSetters_.end() && (client >= MAX_CLIENTS || (it->second & ~(1u << client)) != 0);
}

int16_t HalletServer::ClearOfSharedEntry(uint32_t address, uint8_t client, const char *how) {
  if (!EntrySetByAnother(address, client))
    return 0;
  auto it = tableSetters_.find(address);
  const uint32_t bit = 1u << client;
  if (it->second & bit) {
    it->second &= ~bit;
    return SERVER_COMPLETE;
  }
  return RefuseSharedClear(address, client, how);
}

int16_t HalletServer::RefuseSharedClear(uint32_t address, uint8_t client, const char *how) {
  char at[16];
  std::snprintf(at, sizeof at, "0x%X", address);
  const std::string peer = PeerText(requestPeer_, requestUser_);
  ProgramSayEachSecond("hallet", std::string(how) + " clearing an entry refused for " + peer,
                       std::string(how) + " of client " + std::to_string(client) + " of " + peer +
                           " is refused: it would clear the entry at " + at +
                           " of the station's breakpoint table, which another client set; a client clears "
                           "only its own entries");
  return SERVER_BADPARM;
}

void HalletServer::NoteTableEntry(uint32_t address, uint8_t value, uint8_t client) {
  if (client >= MAX_CLIENTS)
    return;
  if (value)
    tableSetters_[address] |= 1u << client;
  else
    tableSetters_.erase(address);
}

int16_t HalletServer::RefuseShortEntry(uint8_t client, const char *how) {
  const std::string peer = PeerText(requestPeer_, requestUser_);
  ProgramSayEachSecond(
      "hallet", std::string(how) + " of a short table entry refused for " + peer,
      std::string(how) + " of client " + std::to_string(client) + " of " + peer +
          " is refused: the station command that sets or clears an entry of the breakpoint "
          "table (command class 50, sub-code 1) takes a value and a 4-byte address, and this one "
          "is cut short");
  return SERVER_BADPARM;
}

int16_t HalletServer::RefuseCutTableCommand(uint8_t client) {
  const std::string peer = PeerText(requestPeer_, requestUser_);
  ProgramSayEachSecond("hallet", "BinaryPassThrough ending inside a table command refused for " + peer,
                       "BinaryPassThrough of client " + std::to_string(client) + " of " + peer +
                           " is refused: it ends inside a command of the station's breakpoint table (command "
                           "class 50), which the station would finish with the bytes that come next; a raw "
                           "transfer carries such a command whole");
  return SERVER_BADPARM;
}

int16_t HalletServer::PassThrough(uint16_t *length, const uint8_t *command, uint8_t *reply, uint8_t client) {
  uint16_t payload = *length;
  *length = 0;
  const uint32_t code = static_cast<uint32_t>(command[0]) << 8 | command[1];
  if (command[0] == 50 && command[1] == STATION_TABLE_EMPTY)
    return Notify(1, client, RefuseTableEmptying(client, "PassThrough"), code);
  // The station command that sets or clears one entry is kept account of as SetBreakpointTable is: the
  // entries of the other clients stay, and the client's own go when it leaves. Cut short, the station would
  // take whatever it holds (or zeros) for the missing bytes.
  const bool entry = command[0] == 50 && command[1] == 1;
  if (entry && payload < 5)
    return Notify(1, client, RefuseShortEntry(client, "PassThrough"), code);
  const uint8_t value = entry ? command[2] : 0;
  const uint32_t address =
      entry ? static_cast<uint32_t>(command[3]) << 24 | command[4] << 16 | command[5] << 8 | command[6] : 0;
  if (entry && value == 0 && client < MAX_CLIENTS)
    if (int16_t shared = ClearOfSharedEntry(address, client, "PassThrough"); shared != 0)
      return Notify(1, client, shared, code);
  int result = Command(
      client, 0, command[0], command[1], [&] { link_.PutBytes(command + 2, payload); },
      [&](int t) -> int {
        size_t m = link_.DataLength();
        reply[0] = link_.Status();
        reply[1] = link_.SecondStatus();
        size_t copy = t == 0 ? m : std::min<size_t>(m, 4);
        link_.CopyData(0, reply + 2, copy);
        *length = static_cast<uint16_t>(t == SERVER_LOSTCOMM ? 0 : m);
        return t ? t : SERVER_COMPLETE;
      });
  if (entry && result == SERVER_COMPLETE)
    NoteTableEntry(address, value, client);
  return Notify(1, client, result, code);
}

int16_t HalletServer::BinaryPassThrough(uint16_t sendLength, const uint8_t *data, uint16_t *receiveLength,
                                        uint8_t *buffer, uint16_t timeout, uint8_t client) {
  // Raw bytes reach the station's firmware as well as its boot ROM: a frame of the table's emptying among
  // them (its start, a length of two or more, class 50, sub-code 2) is refused as PassThrough refuses it,
  // and so are a frame that clears an entry that another client set (class 50, sub-code 1, value 0) and one
  // of sub-code 1 cut short. The station reads the bytes as one stream with whatever comes next: a transfer
  // that ends inside such a frame before its address is whole is refused (the module's own next frame would
  // finish it), and a frame whose start ends a transfer before its class is judged with the next transfer's
  // bytes. A client's own entry that other clients set too is not cleared this way.
  std::vector<uint8_t> bytes(rawTail_);
  bytes.insert(bytes.end(), data, data + sendLength);
  const size_t carried = rawTail_.size();
  // Whether the frame's bytes up to `end` came, the last of them now.
  auto decides = [&](size_t end) { return end < bytes.size() && end >= carried; };
  for (size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] != STX || bytes[i + 3] != 50)
      continue;
    const uint32_t length = static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
    int16_t refused = 0;
    if (length >= 2 &&
        (i + 4 == bytes.size() || (bytes[i + 4] == 1 && length >= 7 && i + 9 >= bytes.size()))) {
      refused = RefuseCutTableCommand(client);
    } else if (length >= 2 && bytes[i + 4] == STATION_TABLE_EMPTY && decides(i + 4)) {
      refused = RefuseTableEmptying(client, "BinaryPassThrough");
    } else if (length >= 2 && length < 7 && bytes[i + 4] == 1 && decides(i + 4)) {
      refused = RefuseShortEntry(client, "BinaryPassThrough");
    } else if (length >= 7 && bytes[i + 4] == 1 && decides(i + 9) && bytes[i + 5] == 0) {
      const uint32_t address =
          static_cast<uint32_t>(bytes[i + 6]) << 24 | bytes[i + 7] << 16 | bytes[i + 8] << 8 | bytes[i + 9];
      if (EntrySetByAnother(address, client))
        refused = RefuseSharedClear(address, client, "BinaryPassThrough");
    }
    if (refused) {
      *receiveLength = 0;
      return Notify(73, client, refused);
    }
  }
  int result = Admit(client);
  if (result == SERVER_READY) {
    // The longest start of a frame whose class a later transfer may bring.
    rawTail_.assign(bytes.end() - std::min<size_t>(bytes.size(), 3), bytes.end());
    result = link_.RawTransfer(data, sendLength, receiveLength, buffer, timeout);
    channelState_ = CH_IDLE;
  } else {
    *receiveLength = 0;
  }
  return Notify(73, client, result);
}

} // namespace server
