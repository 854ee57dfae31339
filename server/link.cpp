#include "server/link.h"

#include "platform/system.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace server {

volatile std::sig_atomic_t transactionWaiting = 0;

uint8_t FrameChecksum(const uint8_t *payload, size_t length) {
  uint8_t sum = 0;
  for (size_t i = 0; i < length; ++i)
    sum = static_cast<uint8_t>(sum + payload[i]);
  return static_cast<uint8_t>(~sum);
}

std::vector<uint8_t> BuildFrame(const uint8_t *payload, size_t length) {
  std::vector<uint8_t> frame;
  frame.reserve(length + 5);
  frame.push_back(STX);
  frame.push_back(static_cast<uint8_t>(length >> 8));
  frame.push_back(static_cast<uint8_t>(length));
  frame.insert(frame.end(), payload, payload + length);
  frame.push_back(FrameChecksum(payload, length));
  frame.push_back(ETX);
  return frame;
}

int MapStatus(uint8_t status, int fallback) {
  switch (status) {
  case 0:
    return 0;
  case 1:
    return SERVER_BADFLASH;
  case 2:
    return SERVER_NOTIMPLEMENTED;
  case 3:
    return SERVER_BADPARM;
  case 4:
  case 5:
    return SERVER_TPUNAVAIL;
  case 6:
    return SERVER_TPRUNNING;
  case 7:
    return SERVER_TPNOTRUNNING;
  case 8:
    return SERVER_TPINRESET;
  case 9:
    return SERVER_INTERNAL;
  case 10:
    return SERVER_MBAARMED;
  case 12:
    return SERVER_TPBERR;
  case 13:
    return SERVER_TPADDRERR;
  case 14:
    return SERVER_NOPROBE;
  case 15:
    return SERVER_NOPROBEPWR;
  case 16:
    return SERVER_FLASHERASE;
  case 17:
  case 18:
    return SERVER_TPBDM;
  case 19:
    return SERVER_BPRAMBAD;
  case 20:
    return SERVER_NOMCUMATCH;
  case 23:
    return SERVER_ADDRNOTINMAP;
  case 24:
    return SERVER_RTMWINSTATE;
  default:
    return fallback;
  }
}

namespace {

// Reads the answer of a raw transfer begun at tick `start`: *receiveLength bytes, waiting up to `waitMs`
// from the first read on, and no later than the link's time-out after the start, so that one request holds
// the module (and every other client) no longer than that. 4 when all arrived, else 7; *receiveLength is
// reduced by the bytes missing.
int ReceiveRaw(StationLink &station, uint16_t *receiveLength, uint8_t *buffer, uint32_t start,
               uint32_t waitMs) {
  uint32_t reading = PLAT_TickCount();
  uint32_t link = static_cast<uint32_t>(station.Settings().linkTimeoutMs);
  uint32_t limit = std::min(waitMs, link - std::min(reading - start, link));
  uint16_t got = 0;
  while (got < *receiveLength) {
    // Bytes that are there already are taken when the time is up.
    uint32_t spent = PLAT_TickCount() - reading;
    int b = station.Listen(spent >= limit ? 0 : static_cast<int>(limit - spent), true);
    if (b < 0)
      break;
    buffer[got++] = static_cast<uint8_t>(b);
  }
  bool all = got == *receiveLength;
  *receiveLength = got;
  return all ? SERVER_COMPLETE : SERVER_LOSTCOMM;
}

// ---- Serial driver ----

class SerialDriver : public LinkDriver {
public:
  SerialDriver(StationLink &link, uint32_t kind) : link_(link), kind_(kind) {}
  bool IsTcp() const override { return false; }
  BytePort &Port() override { return port_; }

  int Open(const std::string &name) override {
    port_.SetWriteTimeout(link_.Settings().linkTimeoutMs);
    if (!port_.Open(name))
      return 1;
    switch (kind_) {
    case KIND_FENNICKA:
    case KIND_FENNICKD:
    case KIND_FENEVALA:
      port_.SetDtr(false);
      port_.SetRts(false);
      break;
    case KIND_FENNICKB:
      port_.SetDtr(true);
      port_.SetRts(true);
      break;
    case KIND_SOLVO:
      port_.SetDtr(true);
      port_.SetHandshake(true);
      break;
    case KIND_PRYDE:
      port_.SetDtr(true);
      port_.SetRts(false);
      break;
    default:
      break;
    }
    if (!LineCheck())
      return 2;
    ReSync(0);
    return 0;
  }

  void Close() override { port_.Close(); }

  bool ReSync(int) override {
    switch (kind_) {
    case KIND_FENNICKA:
    case KIND_FENNICKD:
    case KIND_FENEVALA:
      port_.DiscardAll();
      break;
    case KIND_FENNICKB:
    case KIND_SOLVO:
    case KIND_PRYDE:
      port_.SetSpeed(9600);
      port_.SetDtr(false);
      port_.DiscardAll();
      if (kind_ == KIND_FENNICKB)
        port_.SendBreak(250);
      else
        StationLink::Wait(250);
      port_.SetDtr(true);
      port_.DiscardAll();
      StationLink::Wait(50);
      break;
    default:
      break;
    }
    return LineCheck();
  }

  bool SetSpeed(int position) override {
    if (position < 0 || position >= BAUD_NOT_FOUND)
      return false;
    port_.DiscardAll();
    StationLink::Wait(250);
    uint32_t start = PLAT_TickCount();
    while (!LineCheck() && PLAT_TickCount() - start < 250)
      StationLink::Wait(10);
    return port_.SetSpeed(BAUD_TABLE[position]);
  }

  uint32_t GetSpeed() override { return port_.GetSpeed(); }

  int SpeedPosition(uint32_t rate) override {
    for (int i = 0; i < BAUD_NOT_FOUND; ++i)
      if (BAUD_TABLE[i] == rate)
        return i;
    return BAUD_NOT_FOUND;
  }

  bool LineCheck() override { return port_.IsOpen() && port_.DsrPresent(); }

  int ResetEmulator() override {
    switch (kind_) {
    case KIND_FENNICKA:
    case KIND_FENNICKD:
    case KIND_FENEVALA:
      port_.SetRts(true);
      port_.SetDtr(false);
      StationLink::Wait(250);
      port_.SetRts(false);
      StationLink::Wait(2);
      port_.SendBreak(250);
      port_.DiscardAll();
      SetSpeed(3);
      return SERVER_COMPLETE;
    case KIND_FENNICKB:
      port_.SetRts(false);
      port_.SetRts(true);
      ReSync(0);
      return SERVER_COMPLETE;
    case KIND_PRYDE:
      port_.SetRts(true);
      StationLink::Wait(250);
      port_.SetRts(false);
      ReSync(0);
      return SERVER_COMPLETE;
    default:
      return SERVER_NOTIMPLEMENTED;
    }
  }

  int RawTransfer(const uint8_t *send, uint16_t sendLength, uint16_t *receiveLength, uint8_t *buffer,
                  uint16_t timeoutMs) override {
    uint32_t start = PLAT_TickCount();
    port_.DiscardAll();
    if (sendLength > 0 && !port_.Write(send, sendLength))
      return SERVER_LOSTCOMM;
    port_.DrainOutput();
    if (!receiveLength || !buffer || *receiveLength == 0)
      return SERVER_COMPLETE;
    // The time-out, and the time the bytes take on the line at its speed.
    uint32_t baud = port_.GetSpeed();
    uint32_t perByte = baud ? std::max<uint32_t>(1, 19200 / baud) : 1;
    return ReceiveRaw(link_, receiveLength, buffer, start, timeoutMs + perByte * *receiveLength);
  }

  void AfterFailedPoll() override { port_.DiscardInput(); }

private:
  StationLink &link_;
  uint32_t kind_;
  SerialPort port_;
};

// ---- TCP driver ----

class TcpDriver : public LinkDriver {
public:
  explicit TcpDriver(StationLink &link) : link_(link) {}
  bool IsTcp() const override { return true; }
  BytePort &Port() override { return *port_; }

  int Open(const std::string &name) override {
    name_ = name;
    gone_ = false;
    return Connect(port_.get(), link_.Settings().linkTimeoutMs) ? 0 : 1;
  }
  void Close() override { port_->Close(); }

  bool ReSync(int patienceMs) override {
    silent_ = false;
    if (gone_)
      return false;
    if (port_->IsOpen() && !port_->PeerClosed() && Synchronise(BYTE_TIMEOUT_MS))
      return true;
    // A station that closed the connection went away: what answers at its address later is a new station
    // (one started again, switched on again), which knows nothing of this session. Nothing is taken from
    // it until a new connect sets it up.
    if (!port_->IsOpen() || port_->PeerClosed())
      return Lose();
    // One that stands still holds the connection and is reached on a new one: what the old one still held
    // for the station (commands, polls) goes with it, and no late answer to it can pass for the answer to a
    // later command. The old connection stays open until the new one is there, so that a station that went
    // away meanwhile is known by its end and not taken for the one at its address now.
    if (name_.empty())
      return false;
    auto fresh = std::make_unique<TcpPort>();
    bool reached = Connect(fresh.get(), std::max(link_.PatienceLeft(), 1));
    if (port_->PeerClosed())
      return Lose();
    if (!reached)
      return StandsStill();
    port_ = std::move(fresh);
    // A station that stands still takes the connection when it runs again, and its first answer is waited
    // for as long as the caller allows.
    if (Synchronise(patienceMs > 0 ? link_.Settings().linkTimeoutMs : BYTE_TIMEOUT_MS))
      return true;
    return port_->PeerClosed() ? Lose() : StandsStill();
  }
  bool Silent() const override { return silent_; }
  bool Gone() const override { return gone_; }
  bool SetSpeed(int) override { return true; }
  uint32_t GetSpeed() override { return 0; }
  int SpeedPosition(uint32_t) override { return -1; }
  bool LineCheck() override { return port_->IsOpen(); }

  int ResetEmulator() override {
    link_.Begin(0xF0, 0);
    int result = link_.Transaction();
    return result == 0 ? SERVER_COMPLETE : result;
  }

  // The bytes travel at the network's pace: the request's time-out is all the wait there is.
  int RawTransfer(const uint8_t *send, uint16_t sendLength, uint16_t *receiveLength, uint8_t *buffer,
                  uint16_t timeoutMs) override {
    uint32_t start = PLAT_TickCount();
    port_->DiscardInput();
    if (sendLength > 0 && !port_->Write(send, sendLength))
      return SERVER_LOSTCOMM;
    if (!receiveLength || !buffer || *receiveLength == 0)
      return SERVER_COMPLETE;
    return ReceiveRaw(link_, receiveLength, buffer, start, timeoutMs);
  }

  // Stale bytes of a failed attempt are dropped too, so that they cannot pass for the next answer.
  void AfterFailedPoll() override {
    StationLink::Wait(250);
    port_->DiscardInput();
  }

private:
  bool Connect(TcpPort *port, int timeoutMs) {
    port->SetWriteTimeout(link_.Settings().linkTimeoutMs);
    return port->Open(name_, DEFAULT_STATION_PORT, timeoutMs);
  }
  bool Lose() {
    gone_ = true;
    port_->Close();
    return false;
  }
  bool StandsStill() {
    silent_ = true;
    return false;
  }
  // The station's answer to class 0xF1, its first byte waited for `firstAnswerMs`; what a failed attempt
  // left to read is not taken for it.
  bool Synchronise(int firstAnswerMs) {
    port_->DiscardInput();
    link_.Begin(0xF1, 0);
    return link_.Transaction(firstAnswerMs) == 0;
  }

  StationLink &link_;
  std::unique_ptr<TcpPort> port_ = std::make_unique<TcpPort>();
  std::string name_; // the address the link was opened with
  bool silent_ = false;
  bool gone_ = false;
};

} // namespace

StationLink::StationLink(const LinkSettings &settings) : settings_(settings) {}
StationLink::~StationLink() { Close(); }

void StationLink::Select(bool tcp, uint32_t kind) {
  Close();
  kind_ = kind;
  if (tcp)
    driver_ = std::make_unique<TcpDriver>(*this);
  else
    driver_ = std::make_unique<SerialDriver>(*this, kind);
}

int StationLink::Open(const std::string &port) {
  waiting_ = false;
  return driver_ ? driver_->Open(port) : 1;
}
void StationLink::Close() {
  if (driver_)
    driver_->Close();
}
bool StationLink::ReSync(int patienceMs) { return driver_ && driver_->ReSync(patienceMs); }
bool StationLink::Silent() const { return driver_ && driver_->Silent(); }
bool StationLink::Gone() const { return driver_ && driver_->Gone(); }
bool StationLink::SetSpeed(int position) { return driver_ && driver_->SetSpeed(position); }
uint32_t StationLink::GetSpeed() { return driver_ ? driver_->GetSpeed() : 0; }
int StationLink::SpeedPosition(uint32_t rate) {
  return driver_ ? driver_->SpeedPosition(rate) : BAUD_NOT_FOUND;
}
bool StationLink::LineCheck() { return driver_ && driver_->LineCheck(); }
int StationLink::ResetEmulator() { return driver_ ? driver_->ResetEmulator() : SERVER_LOSTCOMM; }
int StationLink::RawTransfer(const uint8_t *send, uint16_t sendLength, uint16_t *receiveLength,
                             uint8_t *buffer, uint16_t timeoutMs) {
  if (!driver_) {
    if (receiveLength)
      *receiveLength = 0;
    return SERVER_LOSTCOMM;
  }
  return driver_->RawTransfer(send, sendLength, receiveLength, buffer, timeoutMs);
}

int StationLink::Listen(int timeoutMs, bool ownTimeOut) {
  BytePort *p = port();
  if (!p)
    return -1;
  uint32_t now = PLAT_TickCount();
  if (!Waiting(now)) {
    waiting_ = true;
    waitingSince_ = now;
  }
  int b = p->ReadByte(ownTimeOut ? timeoutMs : std::min(timeoutMs, PatienceLeft()));
  lastWait_ = PLAT_TickCount();
  if (b >= 0)
    waiting_ = false;
  return b;
}

int StationLink::PatienceLeft() const {
  uint32_t spent = SilentFor();
  uint32_t limit = static_cast<uint32_t>(settings_.linkTimeoutMs);
  return spent >= limit ? 0 : static_cast<int>(limit - spent);
}

uint32_t StationLink::SilentFor() const {
  uint32_t now = PLAT_TickCount();
  return Waiting(now) ? now - waitingSince_ : 0;
}

void StationLink::Wait(int ms) {
  if (ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void StationLink::Begin(uint8_t commandClass, uint8_t subCode) {
  commandClass_ = commandClass;
  subCode_ = subCode;
  params_.clear();
}

void StationLink::Put16(uint16_t v) {
  params_.push_back(static_cast<uint8_t>(v >> 8));
  params_.push_back(static_cast<uint8_t>(v));
}

void StationLink::Put32(uint32_t v) {
  Put16(static_cast<uint16_t>(v >> 16));
  Put16(static_cast<uint16_t>(v));
}

void StationLink::CopyData(size_t offset, uint8_t *out, size_t n) const {
  for (size_t i = 0; i < n; ++i)
    out[i] = D8(offset + i);
}

void StationLink::DataFromLink(size_t offset, uint8_t *record, Fields fields, size_t count) const {
  std::vector<uint8_t> link(FieldsSize(fields) * count);
  CopyData(offset, link.data(), link.size());
  FromLink(link.data(), record, fields, count);
}

bool StationLink::SendFrame(int firstAnswerMs) {
  BytePort *p = port();
  if (!p || !p->IsOpen())
    return false;
  std::vector<uint8_t> payload;
  payload.reserve(params_.size() + 2);
  payload.push_back(commandClass_);
  payload.push_back(subCode_);
  payload.insert(payload.end(), params_.begin(), params_.end());
  if (!p->WriteByte(ENQ) || Listen(firstAnswerMs) != ACK)
    return false;
  std::vector<uint8_t> frame = BuildFrame(payload.data(), payload.size());
  return p->Write(frame.data(), frame.size());
}

bool StationLink::FrameAcknowledged() {
  BytePort *p = port();
  if (!p)
    return false;
  p->DrainOutput();
  return Listen(BYTE_TIMEOUT_MS) == ACK;
}

bool StationLink::ReceiveFrame() {
  BytePort *p = port();
  replyLength_ = 0;
  if (!p || !p->WriteByte(ACK))
    return false;
  int b = Listen(BYTE_TIMEOUT_MS);
  if (b < 0)
    return false;
  uint8_t answer = b == STX ? ACK : NAK;
  int high = Listen(BYTE_TIMEOUT_MS);
  if (high < 0)
    return false;
  int low = Listen(BYTE_TIMEOUT_MS);
  if (low < 0)
    return false;
  size_t length = static_cast<size_t>(high << 8 | low);
  if (length > MAX_REPLY_PAYLOAD) {
    length = MAX_REPLY_PAYLOAD;
    answer = NAK;
  }
  uint8_t sum = 0;
  for (size_t i = 0; i < length; ++i) {
    b = Listen(BYTE_TIMEOUT_MS);
    if (b < 0)
      return false;
    reply_[i] = static_cast<uint8_t>(b);
    sum = static_cast<uint8_t>(sum + b);
  }
  b = Listen(BYTE_TIMEOUT_MS);
  if (b < 0)
    return false;
  if (static_cast<uint8_t>(b) != static_cast<uint8_t>(~sum))
    answer = NAK;
  b = Listen(BYTE_TIMEOUT_MS);
  if (b < 0)
    return false;
  if (b != ETX)
    answer = NAK;
  p->WriteByte(answer);
  if (answer != ACK)
    return false;
  replyLength_ = length;
  return true;
}

int StationLink::Poll(uint8_t control) {
  BytePort *p = port();
  if (!p)
    return -1;
  for (int attempt = 1;; ++attempt) {
    int b = p->WriteByte(control) ? Listen(BYTE_TIMEOUT_MS) : -1;
    if (b == ENQ && ReceiveFrame())
      return 1;
    if (b == DC1)
      return 0;
    // A station silent for the link's time-out is not asked again.
    if (attempt == POLL_ATTEMPTS || PatienceLeft() == 0) {
      p->WriteByte(CAN);
      return -1;
    }
    driver_->AfterFailedPoll();
  }
}

int StationLink::GetEvent(AsyncEvent *event) {
  BytePort *p = port();
  if (!p || !p->WriteByte(SYN))
    return SERVER_LOSTCOMM;
  int b = Listen(BYTE_TIMEOUT_MS);
  if (b == SYN)
    return SERVER_NOASYNC;
  if (b != ENQ || !ReceiveFrame())
    return SERVER_LOSTCOMM;
  uint8_t raw[EVENT_SIZE] = {};
  std::memcpy(raw, reply_, std::min(replyLength_, EVENT_SIZE));
  *event = AsyncEvent::DecodeLink(raw);
  return SERVER_ASYNC;
}

int StationLink::Transaction(int firstAnswerMs) {
  int result = 0;
  bool busyShown = false;
  auto finishBusy = [&] {
    if (busyShown && closeBusy)
      closeBusy();
    busyShown = false;
  };
  replyLength_ = 0;
  transactionWaiting = 1;
  if (!SendFrame(firstAnswerMs) || !FrameAcknowledged()) {
    result = SERVER_LOSTCOMM;
  } else {
    uint32_t countdown = pollsBeforeDialog;
    int answer = Poll(DC1);
    bool cancelled = false;
    while (answer == 0) {
      if (cancelRequested && cancelRequested()) {
        answer = Poll(CAN);
        result = answer == 1 ? MapStatus(Status(), SERVER_USRBREAK) : SERVER_LOSTCOMM;
        cancelled = true;
        break;
      }
      if (!busyShown) {
        if (countdown == 0) {
          busyShown = true;
          if (showBusy)
            showBusy();
        } else {
          --countdown;
        }
      }
      Wait(settings_.dc1WaitMs);
      answer = Poll(DC1);
    }
    if (!cancelled) {
      if (answer == 1)
        result = MapStatus(Status(), SERVER_INTERNAL);
      else
        result = SERVER_LOSTCOMM;
    }
    finishBusy();
  }
  transactionWaiting = 0;
  if (paceOn)
    Wait(paceMs);
  return result;
}

} // namespace server
