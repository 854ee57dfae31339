// The station link: the byte handshake and frames shared by the serial and the TCP driver, the station
// transaction (one command frame, busy polls, the reply and its status), and the two drivers.
#pragma once

#include "server/byteport.h"
#include "server/serverdefs.h"

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace server {

// Control bytes of the link.
constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;
constexpr uint8_t ENQ = 0x05;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t DC1 = 0x11;
constexpr uint8_t NAK = 0x15;
constexpr uint8_t SYN = 0x16;
constexpr uint8_t CAN = 0x18;

constexpr size_t MAX_REPLY_PAYLOAD = 1035;
constexpr size_t MAX_COMMAND_PARAMS = 1036;
constexpr int BYTE_TIMEOUT_MS = 1000;
constexpr int POLL_ATTEMPTS = 4;
constexpr uint16_t DEFAULT_STATION_PORT = 6102;

// Baud table of the serial link; position 9 means "not found".
constexpr uint32_t BAUD_TABLE[] = {1200, 2400, 4800, 9600, 19200, 28800, 38400, 57600, 115200};
constexpr int BAUD_NOT_FOUND = 9;

// Set while a station transaction waits for the station (an interrupt then cancels it).
extern volatile std::sig_atomic_t transactionWaiting;

// The one's complement of the 8-bit sum of the bytes.
uint8_t FrameChecksum(const uint8_t *payload, size_t length);
// A whole frame (STX, length, payload, checksum, ETX) for a payload.
std::vector<uint8_t> BuildFrame(const uint8_t *payload, size_t length);
// Result code of a station status byte; `fallback` for the statuses without a code of their own.
int MapStatus(uint8_t status, int fallback);

struct LinkSettings {
  int dc1WaitMs = 10;        // wait between busy polls
  int linkTimeoutMs = 30000; // TCP sends to a silent peer, the whole of a raw transfer, and how long a
                             // silent station is waited for before its link counts as lost
};

// Two waits for the station this close together are one wait: the command that met the silence and the
// re-synchronisation that its caller asks for at once.
constexpr uint32_t SILENCE_GAP_MS = BYTE_TIMEOUT_MS;

class StationLink;

// The operations that differ between the serial and the TCP link.
class LinkDriver {
public:
  virtual ~LinkDriver() = default;
  virtual bool IsTcp() const = 0;
  // 0 opened, 1 cannot open, 2 no station on the line.
  virtual int Open(const std::string &port) = 0;
  virtual void Close() = 0;
  virtual BytePort &Port() = 0;
  // Re-synchronises; a driver that can tell a station that stands still from one that is gone waits for
  // the first while `patienceMs` is above 0, as long as the station may still stay silent.
  virtual bool ReSync(int patienceMs) = 0;
  // The last ReSync failed on a station that holds the connection open and says nothing (one that stands
  // still, or still serves a session that lost it), not on one that is gone.
  virtual bool Silent() const { return false; }
  // The station closed the link's connection (its program ended, it was killed or switched off): the link is
  // lost for good. A station at its address later is another one, or the same one started afresh without the
  // program, breakpoints and state of this session: only a new connect reaches it.
  virtual bool Gone() const { return false; }
  virtual bool SetSpeed(int position) = 0;
  virtual uint32_t GetSpeed() = 0;
  // 0..8, BAUD_NOT_FOUND; -1 when every rate is accepted.
  virtual int SpeedPosition(uint32_t rate) = 0;
  virtual bool LineCheck() = 0;
  virtual int ResetEmulator() = 0;
  // Sends bytes without framing, then reads *receiveLength bytes; 4 or 7; *receiveLength is reduced by
  // the bytes missing.
  virtual int RawTransfer(const uint8_t *send, uint16_t sendLength, uint16_t *receiveLength, uint8_t *buffer,
                          uint16_t timeoutMs) = 0;
  // What a driver does between two failed poll attempts.
  virtual void AfterFailedPoll() = 0;
};

class StationLink {
public:
  explicit StationLink(const LinkSettings &settings = {});
  ~StationLink();

  LinkSettings &Settings() { return settings_; }

  // Chooses the driver for a station kind: TCP when `tcp`, else serial (the kind sets its line control).
  void Select(bool tcp, uint32_t kind);
  bool HasDriver() const { return driver_ != nullptr; }
  bool IsTcp() const { return driver_ && driver_->IsTcp(); }
  uint32_t Kind() const { return kind_; }
  void SetKind(uint32_t kind) { kind_ = kind; }

  int Open(const std::string &port);
  // Why the last Open failed (an errno value), 0 when it did not.
  int OpenError() { return driver_ ? driver_->Port().OpenError() : 0; }
  void Close();
  bool ReSync(int patienceMs = 0);
  bool Silent() const;
  bool Gone() const;
  bool SetSpeed(int position);
  uint32_t GetSpeed();
  int SpeedPosition(uint32_t rate);
  bool LineCheck();
  int ResetEmulator();
  int RawTransfer(const uint8_t *send, uint16_t sendLength, uint16_t *receiveLength, uint8_t *buffer,
                  uint16_t timeoutMs);
  static void Wait(int ms);

  // The command block: class, sub-code and parameters (numbers big-endian).
  void Begin(uint8_t commandClass, uint8_t subCode);
  void Put8(uint8_t v) { params_.push_back(v); }
  void Put16(uint16_t v);
  void Put32(uint32_t v);
  void PutBytes(const uint8_t *p, size_t n) { params_.insert(params_.end(), p, p + n); }
  size_t ParamLength() const { return params_.size(); }

  // Runs the station transaction on the command block: 0 on station status 0, else a result code. The
  // station's first answer (to the frame's announcement) is waited for `firstAnswerMs`.
  int Transaction(int firstAnswerMs = BYTE_TIMEOUT_MS);

  // The reply block after a transaction: status bytes and the data after them. Reads beyond the reply
  // answer 0.
  uint8_t Status() const { return replyLength_ > 0 ? reply_[0] : 0; }
  uint8_t SecondStatus() const { return replyLength_ > 1 ? reply_[1] : 0; }
  size_t DataLength() const { return replyLength_ > 2 ? replyLength_ - 2 : 0; }
  const uint8_t *Data() const { return reply_ + 2; }
  uint8_t D8(size_t offset) const { return offset < DataLength() ? reply_[2 + offset] : 0; }
  uint16_t D16(size_t offset) const { return static_cast<uint16_t>((D8(offset) << 8) | D8(offset + 1)); }
  uint32_t D32(size_t offset) const { return (static_cast<uint32_t>(D16(offset)) << 16) | D16(offset + 2); }
  // Copies `n` data bytes from `offset`, zero beyond the reply.
  void CopyData(size_t offset, uint8_t *out, size_t n) const;
  // Converts `count` records of a layout from the data at `offset` (zero beyond the reply).
  void DataFromLink(size_t offset, uint8_t *record, Fields fields, size_t count = 1) const;
  void ClearReply() { replyLength_ = 0; }

  // Reads one byte of the station's, waiting up to `timeoutMs` and no longer than the station may still stay
  // silent: the link's time-out counts from the first wait that the station left unanswered, through the
  // command that met the silence and the re-synchronisation after it. -1 without a byte. A raw transfer
  // (`ownTimeOut`) waits its own time-out, which its caller chose, and its wait still counts as silence.
  int Listen(int timeoutMs, bool ownTimeOut = false);
  // How much longer (ms) the station may stay silent before its link counts as lost: the link's time-out
  // when it is not silent now.
  int PatienceLeft() const;
  // How long (ms) the station has been silent in the present wait; 0 when it is not.
  uint32_t SilentFor() const;
  // Ends the present wait: the next one has the whole time-out (a re-synchronisation that gave up has been
  // said, and whoever asks again, asks anew).
  void EndSilence() { waiting_ = false; }

  // Frame level (also used by the tests).
  bool SendFrame(int firstAnswerMs = BYTE_TIMEOUT_MS);
  bool FrameAcknowledged();
  bool ReceiveFrame();
  int Poll(uint8_t control);
  // 9 event, 30 none, 7 failure.
  int GetEvent(AsyncEvent *event);

  // Hooks of the session layer.
  std::function<bool()> cancelRequested; // true when the user asked to cancel (the request is consumed)
  std::function<void()> showBusy;
  std::function<void()> closeBusy;
  uint32_t pollsBeforeDialog = 0;
  bool paceOn = false;
  uint16_t paceMs = 0;

private:
  LinkSettings settings_;
  std::unique_ptr<LinkDriver> driver_;
  uint32_t kind_ = 0;
  std::vector<uint8_t> params_;
  uint8_t commandClass_ = 0;
  uint8_t subCode_ = 0;
  uint8_t reply_[MAX_REPLY_PAYLOAD] = {};
  size_t replyLength_ = 0;
  // The present wait for the station: since when it has been silent, and when it was last waited for.
  bool waiting_ = false;
  uint32_t waitingSince_ = 0;
  uint32_t lastWait_ = 0;
  BytePort *port() { return driver_ ? &driver_->Port() : nullptr; }
  // Whether a wait is going on: one that stopped longer ago than the gap has ended.
  bool Waiting(uint32_t now) const { return waiting_ && now - lastWait_ <= SILENCE_GAP_MS; }
};

} // namespace server
