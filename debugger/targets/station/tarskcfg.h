// The setup value store tarsk.cfg: named byte blocks that the setup dialogs keep between sessions. Read
// whole when the station target starts, changed in memory, written whole when it ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kobrin {

class NamedBlobStore {
public:
  ~NamedBlobStore();
  // 1 when the file was read; 0 leaves an open, empty store that a later write creates. A file of another
  // user's, or one that others may write, is passed over whole (said once), and not written either.
  int Open(const char *fileName);
  // Writes the file (to a temporary name, then renamed) and empties the store; 1. A failed write, or a file
  // passed over, is reported as an error.
  int WriteAndClose();
  // The bytes copied, or 0 when no record has that name and exactly that size (the buffer is untouched).
  int Get(const char *name, int size, void *buffer);
  int Put(const char *name, int size, const void *data);
  bool IsOpen() const { return open_; }

private:
  struct Record {
    std::string name;
    std::vector<uint8_t> data; // its size is the record's size
  };
  Record *Find(const char *name);
  void KeepDamagedCopy(const std::string &text);

  bool open_ = false;
  std::string fileName_;
  std::string passedOver_;      // why the file was passed over when it was opened (empty: it was not)
  std::vector<Record> records_; // newest first
};

// The store of the station target.
NamedBlobStore &SetupStore();

} // namespace kobrin
