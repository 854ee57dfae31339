// The record of what this session has changed in the station for its breakpoints: the entries of the
// station's breakpoint table, the bytes of code under swapped opcodes, the MCU's breakpoint module. It is
// kept in a file of the user's runtime folder (tarsk-placed-<station>.<process id>), written before each
// change is made and after each is taken back, and locked while the session lives. A session that ends
// without taking its changes back (killed, its link or its protocol module lost) leaves the file behind,
// unlocked: the next connection to the same station takes back what it lists (TakeLeftovers), so that no
// breakpoint of an ended session stops the program of a later one.
//
// A byte of code is the program's to put back only while the station still holds that program: the record
// also keeps what the session loaded and wrote (the stretches, and a sum over their bytes that each write
// updates), which the next connection reads back from the station before it writes anything.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kobrin {

// Where bytes lie on the bus: an address space, and for a bank window the page register and the page that
// it must hold (the addresses are then the window's 16-bit ones).
struct BusPlace {
  uint8_t space = 0;
  bool paged = false;
  uint32_t pageRegister = 0;
  uint8_t page = 0;
  auto operator<=>(const BusPlace &) const = default;
};

// Bytes from `first` to `last` at a bus place.
struct Stretch {
  BusPlace place;
  uint32_t first = 0, last = 0;
};

// One change of the station to take back.
struct PlacedChange {
  enum Kind : char { TABLE = 'T', CODE = 'C', MODULE = 'M' };
  char kind = TABLE;
  // TABLE: the address in the station's table. CODE: the byte's address as the debugger names it (the page
  // in bits 16 to 23 in a bank window). MODULE: the module's address.
  uint32_t address = 0;
  // CODE and MODULE: the memory transfers' address space. CODE: where the byte lies on the bus.
  BusPlace place;
  uint32_t bus = 0;
  // CODE: the byte written, and the byte of the program that it replaced.
  uint8_t opcode = 0;
  uint8_t original = 0;
};

// What a session loaded and wrote, as its record keeps it: the stretches and the sum over their bytes. A
// write under way when the session ended is `pending`: its bytes are not known and not counted.
struct WrittenDigest {
  bool known = false;
  uint64_t sum = 0;
  std::optional<Stretch> pending;
  std::vector<Stretch> stretches;
};

// The record of an ended session.
struct EndedRecord {
  std::vector<PlacedChange> changes;
  WrittenDigest written;
};

// What the next connection to a station finds: the records of ended sessions, and the changes that live
// sessions hold in it.
struct Leftovers {
  std::vector<EndedRecord> ended;
  std::vector<PlacedChange> live;
};

class PlacedRecord {
public:
  ~PlacedRecord();
  // This session's record for the station at `device` from now on (the one before ends).
  void Begin(const std::string &device);
  // The session leaves the station: with nothing left to take back the file goes; else it stays, unlocked,
  // for the next connection.
  void End();
  // Before the change is made.
  void Add(const PlacedChange &change);
  // After the change was taken back.
  void Remove(char kind, uint32_t address);
  bool Empty() const { return changes_.empty(); }
  // The change recorded for the kind and address, or null.
  const PlacedChange *Find(char kind, uint32_t address) const {
    auto at = changes_.find({kind, address});
    return at == changes_.end() ? nullptr : &at->second;
  }

  // What the session writes into the station's memory (not its opcodes): `Writing` before the bytes go,
  // `Wrote` with the bytes that the station holds now, `Unknown` where the session can no longer say what
  // the station holds (those bytes are no longer counted).
  void Writing(const BusPlace &place, uint32_t first, uint32_t count);
  void Wrote(const BusPlace &place, uint32_t first, const uint8_t *bytes, uint32_t count);
  void Unknown(const BusPlace &place, uint32_t first, uint32_t count);

  // What ended sessions left in the station at `device`, and what live ones hold there. The files of the
  // ended ones are held until Forget.
  Leftovers TakeLeftovers(const std::string &device);
  // The leftovers were taken back or said (`done`): their files go. Otherwise they stay for the next
  // connection.
  void Forget(bool done);

  // The file of the record for a station and process.
  static std::string PathOf(const std::string &device, long process);

private:
  void Write();
  void WriteDigest();
  void Append(const std::string &text);
  uint64_t SumOf(const BusPlace &place, uint32_t first, uint32_t count) const;

  std::string device_;
  std::string path_;
  int fd_ = -1;
  size_t end_ = 0;
  std::map<std::pair<char, uint32_t>, PlacedChange> changes_;
  // The bytes written, by place and first address (stretches that neither meet nor touch), and their sum.
  std::map<BusPlace, std::map<uint32_t, std::vector<uint8_t>>> image_;
  uint64_t sum_ = 0;
  std::optional<Stretch> pending_;
  std::vector<std::pair<int, std::string>> leftovers_;
};

PlacedRecord &Placed();

// The text of a record and back; lines that do not parse are skipped.
std::string PlacedText(const std::vector<PlacedChange> &changes, const WrittenDigest &written = {});
EndedRecord ParsePlaced(const std::string &text);

// The share of one byte in a digest's sum.
uint64_t WrittenTerm(const BusPlace &place, uint32_t address, uint8_t byte);

// Whether the station holds what a session loaded and wrote: `read` (a stretch into a buffer, the memory
// result) reads the station, and `program` gives the program's byte for a byte read (the byte under a
// recorded opcode). A digest that was never written, covers nothing or more than the station can be asked
// for in reason proves nothing.
enum class Proof { Holds, Differs, Unread };
Proof StationHolds(const WrittenDigest &written, const std::function<int(const Stretch &, uint8_t *)> &read,
                   const std::function<uint8_t(const BusPlace &, uint32_t, uint8_t)> &program);

} // namespace kobrin
