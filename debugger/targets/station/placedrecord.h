// The record of what this session has changed in the station for its breakpoints: the entries of the
// station's breakpoint table, the bytes of code under swapped opcodes, the MCU's breakpoint module. It is
// kept in a file of the user's runtime folder (tarsk-placed-<station>.<process id>), written before each
// change is made and after each is taken back, and locked while the session lives. A session that ends
// without taking its changes back (killed, its link or its protocol module lost) leaves the file behind,
// unlocked: the next connection to the same station takes back what it lists (TakeLeftovers), so that no
// breakpoint of an ended session stops the program of a later one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kobrin {

// One change of the station to take back.
struct PlacedChange {
  enum Kind : char { TABLE = 'T', CODE = 'C', MODULE = 'M' };
  char kind = TABLE;
  // TABLE: the address in the station's table. CODE: the byte's address as the debugger names it (the page
  // in bits 16 to 23 in a bank window). MODULE: the module's address.
  uint32_t address = 0;
  // CODE and MODULE: the memory transfers' address space. CODE: where the byte lies on the bus: in a bank
  // window its 16-bit address with the window's page register and the page, else the address itself.
  uint8_t space = 0;
  uint32_t bus = 0;
  bool paged = false;
  uint32_t pageRegister = 0;
  uint8_t page = 0;
  // CODE: the byte written, and the byte of the program that it replaced.
  uint8_t opcode = 0;
  uint8_t original = 0;
  // CODE: the bytes that followed on the bus when the opcode was written (up to kContextSize, fewer at the
  // end of the memory): a station that holds others there since (started again, or loaded with another
  // program) is not the one the opcode was written into, and its byte is not the program's to put back.
  static constexpr int kContextSize = 4;
  uint8_t context[kContextSize] = {};
  uint8_t contextSize = 0;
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

  // The changes that ended sessions left in the station at `device`, less the table entries that a live
  // session holds at the same addresses. Their files are held until Forget.
  std::vector<PlacedChange> TakeLeftovers(const std::string &device);
  // The leftovers were taken back (`done`): their files go. Otherwise they stay for the next connection.
  void Forget(bool done);

  // The file of the record for a station and process.
  static std::string PathOf(const std::string &device, long process);

private:
  void Write();

  std::string device_;
  std::string path_;
  int fd_ = -1;
  std::map<std::pair<char, uint32_t>, PlacedChange> changes_;
  std::vector<std::pair<int, std::string>> leftovers_;
};

PlacedRecord &Placed();

// The text of a record and back; lines that do not parse are skipped.
std::string PlacedText(const std::vector<PlacedChange> &changes);
std::vector<PlacedChange> ParsePlaced(const std::string &text);

} // namespace kobrin
