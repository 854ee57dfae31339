// A relay on the loopback address between the protocol module and a simulated station that breaks the link
// at a chosen moment, as a station that stands still, is killed or fails, a cable that is cut or a line
// that delays, splits, repeats or damages bytes would. The module connects to the relay's address; each of
// its connections is carried to the station on a connection of its own, one at a time, as the station
// takes them.
#pragma once

#include "server/serverdefs.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace harness {

enum class Fault {
  Stall,      // nothing passes either way for `ms`, then everything held passes (a station stopped a while)
  Cut,        // the frame passes, then both connections close (the command done, its answer lost)
  Kill,       // the frame passes, then `kill` ends the station
  CutReplies, // `bytes` more bytes of the station's answers pass, then both connections close
  Corrupt,    // the `bytes`-th byte of the station's answers from here on is inverted
  Delay,      // each of the next pieces of the station's answers waits `ms`
  Split,      // the next pieces of the station's answers pass one byte at a time
  Duplicate,  // the next piece of the station's answers passes twice
};

inline const char *FaultName(Fault fault) {
  static constexpr const char *kNames[] = {"stall",   "cut",   "kill",  "cut replies",
                                           "corrupt", "delay", "split", "duplicate"};
  return kNames[static_cast<int>(fault)];
}

// A class that counts the module's event polls (SYN) instead of command frames: the session idles.
constexpr int kEventPoll = 0x100;
// A class that counts every command frame, of whatever class, and no event poll.
constexpr int kAnyFrame = 0x200;

// The moment is the `nth` command frame of class `commandClass` (any class: -1) that the module sends,
// counted from the first frame of class `armedBy` (from the start: -1). A Stall of `ms` -1 lasts until Revive
// (a station that stands still until it is started again).
struct FaultPlan {
  int armedBy = -1;
  int commandClass = -1;
  int nth = 1;
  Fault fault = Fault::Stall;
  int ms = 0;
  int bytes = 0;
  // The moment is the first unit that the module sends this long after the one that the count names.
  int afterMs = 0;
  // A Kill ends the station once it took the unit (its first byte back: the acknowledgement of a frame,
  // which it logged, or the answer to a poll), not as the unit passes.
  bool killWhenTaken = false;
  std::function<void()> kill;
  // Runs at the moment, before the fault (and before `fired` is set).
  std::function<void()> atMoment;
};

class FaultRelay {
public:
  FaultRelay(const std::string &station, FaultPlan plan) : plan_(std::move(plan)) {
    stationPort_ = static_cast<uint16_t>(std::stoi(station.substr(station.rfind(':') + 1)));
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 ||
        listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr *>(&at), &length) != 0)
      throw std::runtime_error("relay: no port");
    address = "127.0.0.1:" + std::to_string(ntohs(at.sin_port));
    thread_ = std::thread([this] { Run(); });
  }
  // Carries the next connections to the station at `station` (one started anew after a Kill).
  void Retarget(const std::string &station) {
    stationPort_ = static_cast<uint16_t>(std::stoi(station.substr(station.rfind(':') + 1)));
  }
  // Ends a stall: the station runs again.
  void Revive() { holdUntil_ = 0; }
  // A stall from now on, until Revive, whatever the plan: the station stands still, or its line is cut.
  void Hold() { holdUntil_ = (Clock::now() + std::chrono::hours(24)).time_since_epoch().count(); }
  ~FaultRelay() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  FaultRelay(const FaultRelay &) = delete;
  FaultRelay &operator=(const FaultRelay &) = delete;

  std::string address;
  std::atomic<bool> fired{false};

private:
  using Clock = std::chrono::steady_clock;

  static void SendAll(int fd, const uint8_t *data, size_t n) {
    while (n > 0) {
      ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
      if (w <= 0)
        return;
      data += w;
      n -= static_cast<size_t>(w);
    }
  }

  static int ConnectStation(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    if (fd >= 0)
      close(fd);
    return -1;
  }

  // Whole frames (STX, 16-bit length, payload, checksum, ETX) and the single control bytes between them:
  // the length of the unit at the front of `bytes`, 0 while it is incomplete.
  static size_t UnitLength(const std::vector<uint8_t> &bytes) {
    if (bytes.empty())
      return 0;
    if (bytes[0] != 0x02)
      return 1;
    if (bytes.size() < 3)
      return 0;
    size_t whole = 5 + (size_t(bytes[1]) << 8 | bytes[2]);
    return bytes.size() >= whole ? whole : 0;
  }

  // Whether the unit is the moment; counts the frames of the plan's class.
  bool IsMoment(const uint8_t *unit, size_t length) {
    bool poll = length == 1 && unit[0] == 0x16;
    if (fired || (!poll && (length < 5 || unit[0] != 0x02)))
      return false;
    int commandClass = poll ? kEventPoll : unit[3];
    if (!armed_) {
      armed_ = plan_.armedBy < 0 || commandClass == plan_.armedBy;
      if (!armed_ || plan_.armedBy >= 0)
        return false;
    }
    if (counted_)
      return Clock::now() >= countedAt_ + std::chrono::milliseconds(plan_.afterMs);
    if (!(plan_.commandClass < 0 || commandClass == plan_.commandClass ||
          (plan_.commandClass == kAnyFrame && !poll)) ||
        ++seen_ != plan_.nth)
      return false;
    counted_ = plan_.afterMs > 0;
    countedAt_ = Clock::now();
    return !counted_;
  }

  void Replies(int module, const uint8_t *data, size_t n) {
    if (killPending_) {
      // The station took the unit: it goes now, and its answer with it.
      killPending_ = false;
      plan_.kill();
      drop_ = true;
      return;
    }
    if (!fired || pieces_ >= kPiecesTouched) {
      SendAll(module, data, n);
      return;
    }
    ++pieces_;
    std::vector<uint8_t> piece(data, data + n);
    switch (plan_.fault) {
    case Fault::CutReplies:
      if (replyBytes_ + n >= static_cast<size_t>(plan_.bytes)) {
        SendAll(module, piece.data(), static_cast<size_t>(plan_.bytes) - replyBytes_);
        pieces_ = kPiecesTouched;
        drop_ = true;
        return;
      }
      break;
    case Fault::Corrupt:
      if (replyBytes_ < static_cast<size_t>(plan_.bytes) &&
          replyBytes_ + n >= static_cast<size_t>(plan_.bytes))
        piece[static_cast<size_t>(plan_.bytes) - replyBytes_ - 1] ^= 0xFF;
      break;
    case Fault::Delay:
      std::this_thread::sleep_for(std::chrono::milliseconds(plan_.ms));
      break;
    case Fault::Split:
      for (uint8_t b : piece) {
        SendAll(module, &b, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      replyBytes_ += n;
      return;
    case Fault::Duplicate:
      if (!duplicated_) {
        duplicated_ = true;
        SendAll(module, piece.data(), n);
      }
      break;
    default:
      break;
    }
    replyBytes_ += n;
    SendAll(module, piece.data(), n);
  }

  bool Holding() const { return Clock::now().time_since_epoch().count() < holdUntil_; }

  // Carries one connection of the module until either side ends it or the fault drops it. While the
  // station stands still, a new connection reaches it only when it runs again.
  void Carry(int module) {
    int station = -1;
    std::vector<uint8_t> pending, held;
    drop_ = false;
    while (!stop_ && !drop_) {
      bool holding = Holding();
      if (!holding && station < 0 && (station = ConnectStation(stationPort_)) < 0)
        return;
      if (!holding && !held.empty()) {
        SendAll(station, held.data(), held.size());
        held.clear();
      }
      pollfd p[2] = {{module, POLLIN, 0}, {station, short(holding ? 0 : POLLIN), 0}};
      if (poll(p, 2, 20) <= 0)
        continue;
      uint8_t chunk[4096];
      if (p[1].revents) {
        ssize_t n = read(station, chunk, sizeof chunk);
        if (n <= 0)
          break;
        Replies(module, chunk, static_cast<size_t>(n));
      }
      if (p[0].revents) {
        ssize_t n = read(module, chunk, sizeof chunk);
        if (n <= 0)
          break;
        pending.insert(pending.end(), chunk, chunk + n);
        for (size_t length; !drop_ && (length = UnitLength(pending)) > 0;) {
          bool moment = IsMoment(pending.data(), length);
          std::vector<uint8_t> unit(pending.begin(), pending.begin() + long(length));
          pending.erase(pending.begin(), pending.begin() + long(length));
          if (moment) {
            if (plan_.atMoment)
              plan_.atMoment();
            fired = true;
            if (plan_.fault == Fault::Stall)
              holdUntil_ =
                  (Clock::now() + std::chrono::milliseconds(plan_.ms < 0 ? 24 * 3600 * 1000 : plan_.ms))
                      .time_since_epoch()
                      .count();
          }
          if (Holding()) {
            held.insert(held.end(), unit.begin(), unit.end());
            continue;
          }
          SendAll(station, unit.data(), unit.size());
          if (moment && plan_.fault == Fault::Cut)
            drop_ = true;
          if (moment && plan_.fault == Fault::Kill && plan_.kill) {
            if (plan_.killWhenTaken)
              killPending_ = true;
            else
              plan_.kill();
          }
        }
      }
    }
    if (station >= 0)
      close(station);
  }

  void Run() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0)
        continue;
      int module = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (module < 0)
        continue;
      int one = 1;
      setsockopt(module, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Carry(module);
      close(module);
    }
  }

  FaultPlan plan_;
  std::atomic<uint16_t> stationPort_{0};
  int listener_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<Clock::rep> holdUntil_{0};
  // The answers that a fault of the answers touches at most: a line that delays or splits for a while, not
  // for good.
  static constexpr int kPiecesTouched = 40;
  int pieces_ = 0;
  bool armed_ = false;
  int seen_ = 0;
  bool counted_ = false; // the count reached, the moment waits for afterMs
  Clock::time_point countedAt_;
  bool killPending_ = false;
  bool drop_ = false;
  bool duplicated_ = false;
  size_t replyBytes_ = 0;
};

} // namespace harness
