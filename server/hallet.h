// The protocol module's server: the client slots, the event ring, the channel lock and the station link,
// and the server functions carried out on them (sessions and station management in sessions.cpp, the
// target operations in targetops.cpp).
#pragma once

#include "server/link.h"
#include "server/server.h"

#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace server {

// Settings of the module, from section [HALLET] of launcher.cfg.
struct HalletSettings {
  int dc1WaitMs = 10;        // DC1WAIT, clamped to 10..5000
  int linkTimeoutMs = 30000; // LINKTIMEOUT: TCP sends, raw transfers, the restart wait and the wait for a
                             // station that stopped answering give up after it
  std::vector<uint8_t> stationLoader; // STATIONLOADER: the 98-byte program of the boot path (hex)
  bool haveScramble = false;          // SCRAMBLE: the constant of scrambled personality lines
  uint8_t scramble = 0;
  // FIRMWAREDIR and PERSONALITYDIR: the folders whose files LoadFirmware and LoadPersonalityFile take
  // (relative to the module's folder; by default that folder, and its folder MEM). Empty: none.
  std::string firmwareDir;
  std::string personalityDir;
  // SERIALDEVICES: the serial devices (names or patterns) a client on another host may connect.
  std::vector<std::string> serialDevices;
};
constexpr size_t STATION_LOADER_SIZE = 98;
// The largest firmware or personality file read (an S-record text of all 64 KiB of a station is a fraction).
constexpr size_t STATION_FILE_MAX = 4 * 1024 * 1024;

// Reads the settings from a launcher.cfg file (missing file: the DC1WAIT value is empty and clamps to 10);
// relative folders are taken from `moduleFolder`.
HalletSettings ReadHalletSettings(const std::string &file, const std::string &moduleFolder);

// Set by the interrupt signal: cancels a waiting station command (the busy dialog's Cancel).
extern volatile std::sig_atomic_t cancelSignal;

// A notification receiver: identifier (100 or 101) and the packed parameter.
using HookFunction = std::function<void(uint32_t id, uint32_t param)>;

class HalletServer : public Server {
public:
  explicit HalletServer(const HalletSettings &settings = {});
  ~HalletServer() override;

#define HALLET_OVERRIDE(name, params) int16_t name params override;
  SERVER_OPERATIONS(HALLET_OVERRIDE)
#undef HALLET_OVERRIDE
  void RequestFrom(uint32_t peer, long user) override {
    requestPeer_ = peer;
    requestUser_ = user;
  }
  void ClientHeard(uint8_t client) override;

  int16_t DisableDialogs(uint32_t disable, uint32_t polls, uint8_t client);
  int16_t ServerHook(HookFunction hook, uint32_t flags);

  // The ring: queues one event given in little-endian record form.
  void QueueEvent(const AsyncEvent &event);
  int ClientCount() const { return static_cast<int>(clientCount_); }
  uint32_t ChannelState() const { return channelState_; }
  StationLink &Link() { return link_; }

  // Channel states.
  enum : uint32_t { CH_IDLE = 0, CH_BUSY = 1, CH_LOCKED = 2, CH_QUEUED = 3, CH_EMPTY = 4 };

private:
  struct ClientEntry {
    uint32_t window = 0;
    uint16_t readPosition = 0;
    bool inUse = false;
    bool pending = false;
    uint32_t processId = 0;
    uint32_t linkHandle = 0;
    uint32_t heardAt = 0; // tick of its connect or of its connection's last request served
  };
  // Whether the client has been heard from within LOCK_SILENCE_MS: a client that went silent holds
  // nobody back, neither by its lock nor by events it leaves unread.
  bool Listening(const ClientEntry &c) const;
  // Whether a listening client has events that it has not read: the others' station calls wait for it.
  bool OthersPending() const;

  int Admit(uint8_t client);
  // Whether the client whose request is served may use the serial device `named` (resolved to `device`): a
  // client of the module's own user may; any other only as SERIALDEVICES allows, and its refusal is said.
  bool SerialDeviceFor(const std::string &named, const std::string &device);
  // Ends the channel lock of a holder that has sent nothing for LOCK_SILENCE_MS, and says so.
  void EndSilentLock();
  // Ends the channel lock (its holder unlocked, left, or went silent: `why`).
  void EndLock(const std::string &why);
  int16_t Notify(int operation, uint8_t client, int result, uint32_t extra = 0);
  // Runs the command block as the station command of `client` (admission done): transaction, channel
  // state back to idle; answers the transaction result (0 on success).
  int Transact();
  // The common road of a station function: admission, fill, transaction, take the reply, notification.
  // `take` gets the transaction result and answers the function result; without it, 0 becomes 4.
  int16_t Command(uint8_t client, int operation, uint8_t commandClass, uint8_t subCode,
                  const std::function<void()> &fill = {}, const std::function<int(int)> &take = {});
  int FetchEvent(uint8_t client, uint8_t *event);
  void EmptyRing();
  int TakeSlot(uint32_t window);
  void ReleaseAll();
  int BootPathStationId(uint8_t *stationId);
  // The identification of a station reached over TCP at connect: one that holds the connection and says
  // nothing is waited for (re-synchronised) until it has been silent for LINKTIMEOUT, and then said so.
  int16_t IdentifyStation(uint8_t *id);
  // Re-synchronises the link; a station that holds the connection open and says nothing is waited for
  // until it answers, goes away or has been silent for LINKTIMEOUT.
  bool ReSyncPatiently();
  // Says in the server log why a re-synchronisation found the station lost: gone, or silent too long.
  void ReportLostLink();
  int RawCommand(const std::vector<uint8_t> &send, uint16_t answerLength, uint8_t *answer);
  int RawLoadBlock(uint16_t first, const std::vector<uint8_t> &data);
  int RawExecute(uint16_t address);
  bool RawExpect(uint8_t command, const char *answer);
  // Loads the section `label` of a firmware text (null: the file is missing).
  int LoadSection(const std::string *file, const std::string &label, uint32_t *start);
  int DrainEvents(uint8_t client);
  // Takes the entries of the station's breakpoint table that the client leaving set, and no other client
  // set too, out of the table.
  void DropTableEntriesOf(uint8_t client);
  // Empties the station's breakpoint table as the link opens (a station that keeps one).
  void EmptyStationTable();
  // Says in the server log that a client's request (`how`) that would empty the table is refused; the result.
  int16_t RefuseTableEmptying(uint8_t client, const char *how);
  // A client's clear of the table entry at `address` (`how` names its request): 0 when it goes to the
  // station (nobody else set the entry); else the entry stays for the other clients that set it, and the
  // answer is SERVER_COMPLETE when this client had set it too (its part is dropped) or the refusal, said in
  // the server log, when it had not.
  int16_t ClearOfSharedEntry(uint32_t address, uint8_t client, const char *how);
  // Whether a live client other than `client` set the table entry at `address` (any, for a client without
  // a slot).
  bool EntrySetByAnother(uint32_t address, uint8_t client) const;
  // Notes that the station took a client's set (value not 0) or clear of the entry at `address`.
  void NoteTableEntry(uint32_t address, uint8_t value, uint8_t client);
  // Says in the server log that a client's clear of another client's entry is refused; the result.
  int16_t RefuseSharedClear(uint32_t address, uint8_t client, const char *how);
  // Says in the server log that a client's set or clear of a table entry that lacks its value or a byte of
  // its address is refused; the result.
  int16_t RefuseShortEntry(uint8_t client, const char *how);
  // Says in the server log that a client's raw transfer that ends inside a table command is refused.
  int16_t RefuseCutTableCommand(uint8_t client);
  void ShowBusy();
  void CloseBusy();

  HalletSettings settings_;
  StationLink link_;

  uint8_t ring_[256][EVENT_SIZE] = {};
  ClientEntry clients_[MAX_CLIENTS];
  uint32_t channelState_ = CH_IDLE;
  bool dialogsDisabled_ = false;
  bool locked_ = false;
  bool inAsync_ = false;
  bool primarySet_ = false;
  uint16_t writePosition_ = 0;
  uint16_t oldestPosition_ = 0;
  uint32_t currentClient_ = 0;
  uint32_t lockHolder_ = 0;
  uint8_t primaryClient_ = 0;
  uint32_t clientCount_ = 0;
  bool busyShown_ = false;
  HookFunction hook_;
  uint32_t hookFlags_ = 0;
  uint32_t connectionStatus_ = SERVER_NOCOMM;
  uint32_t pollsBeforeDialog_ = 0;
  std::string portName_;
  std::string portText_;     // the port text of the first client, whole
  std::string serialDevice_; // the serial device the link opened, every link resolved; empty on TCP
  uint32_t stationKind_ = 0;
  bool stationSilent_ = false; // the identification's boot question went unanswered on TCP
  // How long the station had been silent when the last re-synchronisation gave up.
  uint32_t silenceAtLoss_ = 0;
  uint32_t requestPeer_ = LOOPBACK_PEER;
  long requestUser_ = -1;
  std::string lockPeer_;         // who holds the channel lock (PeerText)
  uint32_t lockToldWaiting_ = 0; // the clients told who holds the lock (one bit each)
  // The entries that clients set in the station's breakpoint table: the address and the clients (one bit
  // each) that set it.
  std::map<uint32_t, uint32_t> tableSetters_;
  // The last bytes of the clients' raw transfers (BinaryPassThrough) since the link opened, a frame's start
  // whose class is yet to come: the station reads them as one stream with the next raw transfer's.
  std::vector<uint8_t> rawTail_;
};

} // namespace server
