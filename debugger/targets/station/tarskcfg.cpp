#include "debugger/targets/station/tarskcfg.h"

#include "debugger/base/dispatch.h"
#include "debugger/base/files.h"
#include "platform/safefile.h"
#include "platform/system.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kobrin {

namespace {
constexpr int kFileKind = 33;
constexpr int kNameMax = 127;
// The store lies in the working folder under a name of the debugger's own: no link of another user's leads
// its reads or writes elsewhere.
constexpr PLAT_NamedBy kBy = PLAT_NamedBy::kProgram;
} // namespace

NamedBlobStore &SetupStore() {
  static NamedBlobStore store;
  return store;
}

NamedBlobStore::~NamedBlobStore() = default;

NamedBlobStore::Record *NamedBlobStore::Find(const char *name) {
  for (Record &r : records_)
    if (r.name == name)
      return &r;
  return nullptr;
}

int NamedBlobStore::Open(const char *fileName) {
  std::string name = fileName ? fileName : "";
  if (open_ && name == fileName_)
    return 1;
  if (open_ && !records_.empty())
    WriteAndClose();
  records_.clear();
  fileName_ = name;
  open_ = true;
  int h = FE_freopen(fileName_.c_str(), "rb", kBy);
  if (h < 0) {
    // A missing file starts empty; one that is there but cannot be read is named (and never replaced: its
    // writer refuses what is no plain file).
    if (access(fileName_.c_str(), F_OK) == 0)
      CL_Error("Could not read %s: %s\n", fileName_.c_str(), FE_LastError().c_str());
    return 0;
  }
  uint16_t v1 = 0;
  bool badHeader = FE_GetShortHeader(h, kFileKind, &v1) != 0;
  // An empty file holds no settings yet; it is not damaged.
  bool damaged = badHeader && PLAT_FileSize(fileName_) != 0;
  while (!damaged) {
    std::string recordName;
    FE_GetName(recordName, h);
    if (recordName.empty())
      break;
    if (recordName.size() > kNameMax)
      recordName.resize(kNameMax);
    uint16_t size = static_cast<uint16_t>(FE_GetSNum(h));
    if (FE_eof(h) && size != 0) {
      damaged = true;
      break;
    }
    Record record{recordName, std::vector<uint8_t>(size)};
    // A record cut short by the end of the file is dropped, not kept with what could be read.
    if (size > 0 && FE_GetBytes(record.data.data(), size, h) != size) {
      damaged = true;
      break;
    }
    records_.insert(records_.begin(), std::move(record));
  }
  FE_Close(h);
  if (damaged)
    KeepDamagedCopy();
  return badHeader ? 0 : 1;
}

// A damaged file is replaced at the next write with what could be read of it: the user is told, and the
// file as it was is kept beside it.
void NamedBlobStore::KeepDamagedCopy() {
  std::string backup = fileName_ + ".bak", text, reason;
  if (PLAT_ReadWholeFile(fileName_, text, &reason, kPlatMaxReadSize, nullptr, kBy) &&
      PLAT_WriteWholeFile(backup, text, &reason, kBy))
    CL_Error("%s is damaged: its settings start anew; the damaged file is kept as %s\n", fileName_.c_str(),
             backup.c_str());
  else
    CL_Error("%s is damaged: its settings start anew; no copy of it could be kept (%s)\n", fileName_.c_str(),
             reason.c_str());
}

int NamedBlobStore::WriteAndClose() {
  if (!open_)
    return 1;
  // Written beside the old file and put in place whole (through a link of the user's or root's, the file it
  // names); on a full disk the old file stays.
  bool written = false;
  std::string reason;
  int h = FE_freopen(fileName_.c_str(), "wb", kBy);
  if (h >= 0) {
    bool ok = FE_PutHeader(h, kFileKind, 1, 0, 0, 0, "", fileName_.c_str()) == 1;
    for (const Record &r : records_) {
      ok = ok && FE_PutName(r.name.c_str(), h) == 1;
      ok = ok && FE_PutSNum(static_cast<int16_t>(r.data.size()), h) == 1;
      ok = ok && (r.data.empty() || FE_PutBytes(r.data.data(), static_cast<int32_t>(r.data.size()), h) ==
                                        static_cast<int32_t>(r.data.size()));
    }
    if (ok) {
      written = FE_Close(h) == 0;
    } else {
      reason = PLAT_ErrorText(errno ? errno : EIO);
      FE_Discard(h);
    }
  }
  if (!written)
    CL_Error("Could not write %s: %s\n", fileName_.c_str(),
             reason.empty() ? FE_LastError().c_str() : reason.c_str());
  records_.clear();
  open_ = false;
  fileName_.clear();
  return 1;
}

int NamedBlobStore::Get(const char *name, int size, void *buffer) {
  Record *r = Find(name);
  if (!r || size < 0 || r->data.size() != static_cast<size_t>(size))
    return 0;
  if (size > 0)
    std::memcpy(buffer, r->data.data(), static_cast<size_t>(size));
  return size;
}

int NamedBlobStore::Put(const char *name, int size, const void *data) {
  if (size < 0 || size > 0x7FFF)
    return 0;
  Record *r = Find(name);
  if (!r) {
    records_.insert(records_.begin(), Record{std::string(name).substr(0, kNameMax), {}});
    r = &records_.front();
  }
  r->data.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
  return 1;
}

} // namespace kobrin
