// The loader component of S-record and Intel HEX files: code only. Pass 1 announces the ranges of
// consecutive records, pass 2 writes the data in pieces of at most 512 bytes and sets the entry address
// from an Intel HEX start address record, else from the end record.
#include <algorithm>
#include <cstring>
#include <string>

#include "debugger/base/dialogs.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/files.h"
#include "debugger/base/hio.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "debugger/loaders/loaderutil.h"

namespace {

constexpr uint32_t kVersion = 0x2000008;
constexpr uint32_t kPiece = 512;

const char *RangeName(int kind) { return kind == HIO_INTELHEX ? "Intel hex frame" : "Norvane S frame"; }

std::string BadRecord(int file, int answer, const std::string &path) {
  return "Hex Loader: " + HIO_BadRecordText(file, answer, path);
}

class RecReader : public ObjFileLoader {
public:
  RecReader() : ObjFileLoader("RecReader") {}
  ~RecReader() override { Close(); }

  int Execute(const char *command) override { return LDR_Execute(this, command, "RecReader", kVersion); }

  int Open(const char *path) override {
    Close();
    if (!path)
      return 0;
    file_ = FE_FopenPath(path, nullptr, FE_KIND_ABSOLUTE_IN);
    if (file_ < 0)
      return 0;
    if (HIO_CheckFormat(file_) < 0) {
      // A file that starts as records but whose first record is bad is this loader's to explain.
      FE_SetPos(file_, 0);
      int first = FE_getc(file_);
      if (first == 'S' || first == ':') {
        char record[HIO_RECORD_BUFFER];
        uint32_t address = 0;
        int count = 0;
        FE_SetPos(file_, 0);
        int answer = HIO_ReadBlock(file_, HIO_RECORD_BUFFER, record, &address, &count);
        LDR_Refuse((BadRecord(file_, answer, path) + "\n").c_str());
      }
      Close();
      return 0;
    }
    path_ = path;
    FE_SetPos(file_, 0);
    intelHex_ = FE_getc(file_) == ':';
    return 1;
  }

  int LoadCode(Target *target, uint32_t *entry, uint32_t) override;
  // Records carry the code alone: said at the load, since every name of the program is unknown after it.
  int Build(SymbolTable *) override {
    CL_Printf("Warning: %s has no names: %s carry the code alone, so the program's procedures, variables and "
              "source lines are not known; LOAD its ELF file for them (the linker's .abs, sdcc's "
              "--out-fmt-elf output)\n",
              path_.c_str(), intelHex_ ? "Intel HEX records" : "S-records");
    return 1;
  }
  int Extend(SymbolTable *, ItemInfo *) override { return 1; }
  void Suspend() override { Close(); }
  int Close() override {
    if (file_ >= 0)
      FE_Close(file_);
    file_ = -1;
    return 1;
  }

private:
  // Why pass 1 found nothing to load: the bad record's line, or a file without data.
  void RefusedRecords(int answer);

  int file_ = -1;
  std::string path_;
  bool intelHex_ = false;
};

void RecReader::RefusedRecords(int answer) {
  std::string text = answer == HIO_END_OF_FILE ? path_ + " holds no data and no end record"
                                               : BadRecord(file_, answer, path_).substr(12);
  WN_MessageBox(text.c_str(), "Hex Loader", MB_OK | MB_ICONEXCLAMATION);
}

int RecReader::LoadCode(Target *target, uint32_t *entry, uint32_t) {
  if (!target || file_ < 0)
    return 0;
  char record[HIO_RECORD_BUFFER];
  uint32_t address = 0, total = 0;
  int count = 0, answer;

  // Pass 1: the ranges.
  FE_SetPos(file_, 0);
  target->DefineLoadRanges(1);
  uint32_t start = 0, length = 0;
  int kind = HIO_SRECORD;
  auto announce = [&] {
    if (length > 0) {
      target->AddLoadRange(start, start + length - 1, RangeName(kind), 1);
      total += length;
    }
  };
  // Bytes beyond the target's addresses, or in pages of a target that takes no banked program, refuse the
  // whole file before anything is written.
  int32_t highest = -1;
  bool reach = target->GetTargetInfo(TI_MAX_ADDRESS, &highest) != 0;
  const std::string noPages = TC_NoPagesReason(target);
  // The entry that a start record, else the end record, gives becomes the program counter: one the target
  // cannot reach refuses the file as its bytes would.
  bool sawStart = false;
  auto refuseEntry = [&](uint32_t entry) {
    target->DefineLoadRanges(0);
    std::string text = HIO_EntryBeyondReachText(file_, path_, entry, uint32_t(highest), noPages);
    WN_MessageBox(text.c_str(), "Hex Loader", MB_OK | MB_ICONEXCLAMATION);
    refusedUntouched = true;
    return 0;
  };
  while ((answer = HIO_ReadBlock(file_, HIO_RECORD_BUFFER, record, &address, &count)) > 0) {
    uint32_t last = address + uint32_t(count) - 1;
    bool paged = last > 0xFFFF && !noPages.empty();
    if (count > 0 && (paged || (reach && last > uint32_t(highest)))) {
      target->DefineLoadRanges(0);
      std::string text = HIO_BeyondReachText(file_, path_, address, last, uint32_t(highest), noPages);
      WN_MessageBox(text.c_str(), "Hex Loader", MB_OK | MB_ICONEXCLAMATION);
      refusedUntouched = true;
      return 0;
    }
    if (answer == HIO_START) {
      sawStart = true;
      if (TC_BeyondReach(target, address, address))
        return refuseEntry(address);
    }
    // Records without data (an S0, an address or start record) neither end nor begin a range.
    if (count == 0)
      continue;
    if (address == start + length) {
      length += uint32_t(count);
    } else {
      announce();
      start = address;
      length = uint32_t(count);
    }
    kind = answer;
  }
  if (answer == HIO_END && !sawStart && TC_BeyondReach(target, address, address))
    return refuseEntry(address);
  announce();
  target->DefineLoadRanges(0);
  if (!(answer == HIO_END || (answer == HIO_END_OF_FILE && total > 0))) {
    RefusedRecords(answer);
    refusedUntouched = true;
    return 0;
  }

  // Pass 2: the data.
  FE_SetPos(file_, 0);
  DLG_CreateLoadProgressDlg("Loading Code", total);
  uint8_t buffer[kPiece];
  uint32_t bufferStart = 0, buffered = 0, read = 0;
  uint32_t failedFirst = 0, failedLast = 0;
  bool writeFailed = false, cancelled = false;
  // An Intel HEX start address record names the entry; it wins over the end record's address.
  bool started = false;
  uint32_t startAddress = 0;
  auto flush = [&] {
    if (buffered == 0 || writeFailed)
      return;
    if (target->WriteBlock(bufferStart, 0, buffer, buffered, 2) != 1) {
      writeFailed = true;
      failedFirst = bufferStart;
      failedLast = bufferStart + buffered - 1;
    }
    bufferStart += buffered;
    buffered = 0;
  };
  while (!writeFailed && !cancelled &&
         (answer = HIO_ReadBlock(file_, HIO_RECORD_BUFFER, record, &address, &count)) > 0) {
    if (answer == HIO_START) {
      started = true;
      startAddress = address;
    }
    if (count == 0)
      continue;
    read += uint32_t(count);
    if (address != bufferStart + buffered) {
      flush();
      bufferStart = address;
    }
    // A record crossing the end of the buffer is split: the full buffer goes out first.
    for (int taken = 0; taken < count && !writeFailed;) {
      uint32_t room = kPiece - buffered;
      uint32_t part = std::min<uint32_t>(room, uint32_t(count - taken));
      std::memcpy(buffer + buffered, record + taken, part);
      buffered += part;
      taken += int(part);
      if (buffered == kPiece) {
        flush();
        if (!DLG_SetLoadProgress(int32_t(read)))
          cancelled = true;
      }
    }
  }
  flush();
  DLG_CloseLoadProgress();
  uint32_t entryAddress = started ? startAddress : answer == HIO_END ? address : 0;
  if (entry)
    *entry = entryAddress;
  if (writeFailed) {
    LDR_WriteError("Hex Loader", failedFirst, failedLast);
    return 0;
  }
  if (cancelled) {
    LDR_Cancelled("Hex Loader", read, total);
    return 0;
  }
  if (!(answer == HIO_END || answer == HIO_END_OF_FILE))
    return 0;
  // An end record of address 0 is the assemblers' "no entry" (an ORG program without ABSENTRY, an Intel
  // HEX end record): the program counter stays as it was. A start record names its address on purpose.
  if (started || entryAddress != 0)
    target->SetPC(entryAddress);
  return 1;
}

} // namespace

COMPONENT_EXPORT int32_t GetCompVersions(int32_t *own) {
  if (own)
    *own = int32_t(kVersion);
  return COMP_INTERFACE_VERSION;
}

COMPONENT_EXPORT Component *GetComponent() { return new RecReader; }
