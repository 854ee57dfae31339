#include "debugger/targets/station/tarskcfg.h"

#include "debugger/base/dispatch.h"
#include "debugger/base/environment.h"
#include "debugger/base/files.h"
#include "platform/safefile.h"
#include "platform/system.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kobrin {

namespace {
constexpr int kFileKind = 33;
constexpr int kNameMax = 127;
// The store lies in the working folder under a name of the debugger's own, a folder that others may share:
// it is a settings file (PLAT_NamedBy::kSettings). Another user's store, or one that others may write, is
// neither read nor written, and no link of another user's leads its reads or writes elsewhere.
constexpr PLAT_NamedBy kBy = PLAT_NamedBy::kSettings;

// The store's name from the root, for the lines that name it.
std::string FullPath(const std::string &name) {
  return name.empty() || name[0] == '/' ? name : PLAT_GetCurrentDir() + "/" + name;
}

// Says a line once in the process: a store passed over is said when it is met, not at every SET.
void SayOnce(const std::string &line) {
  static std::vector<std::string> said;
  if (std::find(said.begin(), said.end(), line) != said.end())
    return;
  said.push_back(line);
  CL_Error("%s", line.c_str());
}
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
  passedOver_.clear();
  // Read through one open and judged as it is read: what the name leads to before or after plays no part.
  PLAT_SettingsFile file = PLAT_ReadSettingsFile(fileName_);
  if (file.state == PLAT_SettingsFile::kPassedOver) {
    passedOver_ = file.reason;
    SayOnce(PE_SettingsNotTakenText(FullPath(fileName_), file.reason));
    return 0;
  }
  // A missing file starts empty; one that is there but cannot be read is named (and never replaced: its
  // writer refuses what is no plain file).
  if (file.state == PLAT_SettingsFile::kUnreadable)
    CL_Error("Could not read %s: %s\n", fileName_.c_str(), file.reason.c_str());
  // An empty file holds no settings yet; it is not damaged.
  if (file.state != PLAT_SettingsFile::kTaken || file.text.empty())
    return 0;
  int h = FE_OpenBytes(file.text);
  if (h < 0) {
    CL_Error("Could not read %s: %s\n", fileName_.c_str(), FE_LastError().c_str());
    return 0;
  }
  uint16_t v1 = 0;
  bool badHeader = FE_GetShortHeader(h, kFileKind, &v1) != 0;
  bool damaged = badHeader;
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
    KeepDamagedCopy(file.text);
  return badHeader ? 0 : 1;
}

// A damaged file is replaced at the next write with what could be read of it: the user is told, and the
// file as it was read is kept beside it.
void NamedBlobStore::KeepDamagedCopy(const std::string &text) {
  std::string backup = fileName_ + ".bak", reason;
  if (PLAT_WriteWholeFile(backup, text, &reason, kBy))
    CL_Error("%s is damaged: its settings start anew; the damaged file is kept as %s\n", fileName_.c_str(),
             backup.c_str());
  else
    CL_Error("%s is damaged: its settings start anew; no copy of it could be kept (%s)\n", fileName_.c_str(),
             reason.c_str());
}

int NamedBlobStore::WriteAndClose() {
  if (!open_)
    return 1;
  // A store passed over is not written either: its owner's file stays, and the session's settings are not
  // kept.
  if (!passedOver_.empty()) {
    SayOnce(PE_SettingsNotSavedText(FullPath(fileName_), passedOver_));
    records_.clear();
    open_ = false;
    fileName_.clear();
    passedOver_.clear();
    return 1;
  }
  // Written beside the old file and put in place whole (through a link of the user's or root's, the file it
  // names), never over a file of another user's that took its place meanwhile; on a full disk the old file
  // stays.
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
