// The FLASH programmer: parameter files, the applet operations, the write hook and the run question.
#include "debugger/targets/station/flash.h"

#include "debugger/base/argreaders.h"
#include "debugger/base/cmdfile.h"
#include "debugger/base/context.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/files.h"
#include "debugger/base/scanner.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"
#include "debugger/targets/station/commands.h"
#include "debugger/targets/station/memory.h"
#include "debugger/targets/station/project.h"
#include "debugger/targets/station/runctl.h"
#include "debugger/targets/station/seams.h"
#include "debugger/targets/station/station.h"
#include "platform/system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kobrin {

namespace {

// Token codes of the parameter file's keywords.
enum : int {
  TK_MODULE = 44,
  TK_NVMIF = 45,
  TK_WORKSPACE = 46,
  TK_INFO = 47,
  TK_CONTROL = 48,
  TK_PROGRAM = 49
};

// The largest workspace a parameter file may name: a RAM area of the MCU, copied whole when saved.
constexpr uint32_t kMaxWorkspace = 0x10000;

constexpr uint32_t kInfoTimeout = 1000, kControlTimeout = 10000, kProgramTimeout = 5000;
constexpr uint32_t kResidentTimeout = 2000, kMeasureTime = 2000;
constexpr uint32_t kRestorePiece = 256;

constexpr const char *kNoValidFile = "No valid FPP file loaded!\n";
constexpr const char *kNoModule = "No FLASH module available.\n";
constexpr const char *kLoadErrorTitle = "FLASH FFP file loading error";

// The open parameter file that the scanner's read callback takes its characters from.
int gFileHandle = -1;

int ReadFileChars(char *buffer, int size) {
  int32_t n = FE_GetBytes(buffer, size, gFileHandle);
  return n < 0 ? 0 : n;
}

void FileError(tagSC_Reader *reader, const char *message) {
  char text[1200];
  std::snprintf(text, sizeof text, "Error in FLASH parameter file:\nLine %d, Column %d: %s",
                reader->tokenLine + 1, reader->tokenColumn + 1, message);
  CL_Error("%s", text);
  if (Flash().dialogOpen)
    WN_MessageBox(text, kLoadErrorTitle, MB_OK | MB_ICONEXCLAMATION);
}

uint8_t HexDigit(const char *text, size_t length, size_t at) {
  if (at >= length)
    return 0;
  char c = text[at];
  if (c >= '0' && c <= '9')
    return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f')
    return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F')
    return static_cast<uint8_t>(c - 'A' + 10);
  return 0;
}

// The data bytes of an S1 record token ("S1" count address data checksum); false when the record is not
// taken (another type, or its checksum fails).
bool DecodeRecord(const char *text, std::vector<uint8_t> *data) {
  size_t length = std::strlen(text);
  if (length < 2 || text[1] != '1')
    return false;
  auto byteAt = [&](size_t index) {
    size_t at = 2 + 2 * index;
    return static_cast<uint8_t>(HexDigit(text, length, at) << 4 | HexDigit(text, length, at + 1));
  };
  uint8_t count = byteAt(0);
  if (count < 3)
    return false;
  uint32_t sum = 0;
  for (size_t i = 0; i <= count; ++i)
    sum += byteAt(i);
  if ((sum & 0xFF) != 0xFF)
    return false;
  data->clear();
  for (size_t i = 3; i < count; ++i)
    data->push_back(byteAt(i));
  return true;
}

// The offset of an applet's entry from the workspace start.
uint32_t EntryOffset(int section, int addressSize) {
  uint32_t a = static_cast<uint32_t>(addressSize);
  return section == TK_INFO ? 6 + 2 * a : 4 + 2 * a;
}

const char *SectionName(int section) {
  return section == TK_INFO ? "INFO" : section == TK_CONTROL ? "CONTROL" : "PROGRAM";
}

} // namespace

FlashProgrammer &Flash() {
  static FlashProgrammer programmer;
  return programmer;
}

std::string ModuleStateText(uint8_t status, uint8_t flags) {
  if (status & FLASH_STATUS_BAD)
    return "Bad Device";
  if ((flags & FLASH_FLAG_SWITCHABLE) && !(status & FLASH_STATUS_ENABLED))
    return "Disabled";
  std::string text;
  if ((flags & FLASH_FLAG_SWITCHABLE) && (status & FLASH_STATUS_ENABLED))
    text = "Enabled/";
  text += (status & FLASH_STATUS_BLANK) ? "Blank" : "Programmed";
  if (flags & FLASH_FLAG_PROTECTABLE)
    text += (status & FLASH_STATUS_PROTECTED) ? "/Protected" : "/Unprotected";
  return text;
}

uint16_t FlashProgrammer::TimingValue(int32_t clock, int32_t factor, int32_t divisor, int32_t correction) {
  if (divisor == 0)
    return 1;
  // 64 bits hold every step: |clock / 1000| < 2^22 and |factor| <= 2^31.
  int64_t value = (static_cast<int64_t>(clock / 1000) * factor / divisor) / 1000 - correction;
  return static_cast<uint16_t>(std::clamp<int64_t>(value, 1, 0xFFFF));
}

void FlashProgrammer::Reset() { *this = FlashProgrammer(); }

// ---- Life ----

void FlashProgrammer::FlashInit(Target *target) {
  int32_t mcuId = mcuId_;
  Reset();
  mcuId_ = mcuId;
  target_ = target;
  std::string path;
  ReadProjectString("NV_PARAMETER_FILE", &path);
  path_ = path.substr(0, kFlashMaxPath);
  autoChoice_ = ReadProjectNumber("NV_AUTO_ID", 1) > 0;
  saveWorkspace_ = ReadProjectNumber("NV_SAVE_WSP", 0) > 0;
}

void FlashProgrammer::FlashExit() {
  DisarmFlash();
  modules_.clear();
  valid_ = false;
  FlashSaveSettings();
  target_ = nullptr;
}

void FlashProgrammer::FlashSaveSettings() {
  WriteProjectString("NV_PARAMETER_FILE", path_.c_str());
  WriteProjectNumber("NV_SAVE_WSP", saveWorkspace_ ? 1 : 0);
  WriteProjectNumber("NV_AUTO_ID", autoChoice_ ? 1 : 0);
}

// ---- Helpers ----

int FlashProgrammer::McuIdOfTarget() const {
  int32_t id = 0;
  if (!target_ || !target_->GetTargetInfo(7, &id))
    return 0;
  return id & 0xFFFF;
}

void FlashProgrammer::StopIfRunning() {
  if (target_ && target_->IsRunning())
    target_->Stop();
}

void FlashProgrammer::ErrorBox(const std::string &text, const char *title) {
  WN_MessageBox(text.c_str(), title, MB_OK | MB_ICONEXCLAMATION);
}

void FlashProgrammer::PlayFile(const char *name) {
  std::string path = PLAT_FindFixedName("", name, false);
  if (!path.empty())
    StartOwnReplay(path.c_str());
}

void FlashProgrammer::WriteAddressField(uint32_t at, uint32_t value) {
  uint8_t bytes[4];
  for (int i = 0; i < addressSize_; ++i)
    bytes[i] = static_cast<uint8_t>(value >> (8 * (addressSize_ - 1 - i)));
  target_->WriteBlock(at, 0, bytes, static_cast<uint32_t>(addressSize_), 0);
}

uint32_t FlashProgrammer::ReadAddressField(const uint8_t *bytes) const {
  uint32_t value = 0;
  for (int i = 0; i < addressSize_; ++i)
    value = value << 8 | bytes[i];
  return value;
}

void FlashProgrammer::WriteImage(const FlashApplet &applet) {
  loadedProgram_ = -1; // the workspace holds another applet from now on
  target_->WriteBlock(wspFirst_, 0, applet.image.data(), static_cast<uint32_t>(applet.image.size()), 0);
}

// ---- Parameter files ----

int FlashProgrammer::LoadDefaultParameterFile() {
  if (autoChoice_)
    mcuId_ = McuIdOfTarget();
  std::string path;
  if (autoChoice_ && mcuId_ > 0) {
    char name[16];
    std::snprintf(name, sizeof name, "mcu%04X", static_cast<unsigned>(mcuId_));
    std::string folder = PLAT_FindFixedName(GetApplicationDir(), "FPP", false);
    if (folder.empty())
      folder = std::string(GetApplicationDir()) + "/FPP";
    FE_BuildFileName(path, folder.c_str(), name, "fpp");
    std::string found = PLAT_FindFixedName(folder, std::string(name) + ".fpp");
    if (!found.empty())
      path = found;
  } else {
    path = path_.empty() ? "Default.fpp" : path_;
  }
  valid_ = false;
  if (!LoadParameterFile(path.c_str())) {
    DB_Message("Parameter file could not be loaded (%s).", path.c_str());
    return 0;
  }
  return 1;
}

int FlashProgrammer::LoadParameterFile(const char *path) {
  if (!path)
    return 0;
  std::string opened = path;
  int handle = FE_freopen(path, "rb");
  if (handle < 0) {
    std::string dir, name, ext, bare;
    FE_SplitFileName(path, &dir, &name, &ext);
    FE_BuildFileName(bare, "", name.c_str(), ext.c_str());
    handle = FE_fopen(bare.c_str(), nullptr, "GENPATH", nullptr, &opened, "rb");
    if (handle < 0)
      return 0;
  }
  path_ = opened.substr(0, kFlashMaxPath);

  // A new file starts from nothing: its modules replace the old ones.
  modules_.clear();
  loadedProgram_ = -1;
  interface_.clear();

  gFileHandle = handle;
  int savedBase = DSC_GetNumberBase();
  DSC_SetNumberBase(10);
  tagSC_Scanner *scanner = DSC_InitFileScanner(ReadFileChars, FileError, path_.c_str());
  tagSC_Reader *reader = scanner ? SC_OpenReader(scanner, ReadFileChars, 1024) : nullptr;
  bool ok = false;
  if (reader) {
    static constexpr struct {
      const char *word;
      int code;
    } kKeywords[] = {{"MODULE", TK_MODULE}, {"NVMIF", TK_NVMIF},     {"WORKSPACE", TK_WORKSPACE},
                     {"INFO", TK_INFO},     {"CONTROL", TK_CONTROL}, {"PROGRAM", TK_PROGRAM}};
    for (const auto &k : kKeywords)
      SC_Enter(scanner, k.word, k.code);
    ok = ParseFile(reader) && !reader->errorReported;
  }
  if (!ok) {
    CL_Error("\nError while load FLASH parameters from %s\n", path_.c_str());
    if (dialogOpen)
      ErrorBox("\nError while loading FLASH parameters from " + path_ + "\n", kLoadErrorTitle);
  } else {
    CL_Message("FLASH parameters loaded for %s from %s\n", interface_.c_str(), path_.c_str());
    valid_ = true;
    mcuId_ = fileMcuId_;
  }
  if (reader)
    SC_CloseReader(reader);
  if (scanner)
    SC_Close(scanner);
  FE_Close(handle);
  gFileHandle = -1;
  DSC_SetNumberBase(savedBase);
  return ok ? 1 : 0;
}

// Reads the file's tokens into the programmer. False when it stopped at an error (already reported).
bool FlashProgrammer::ParseFile(tagSC_Reader *r) {
  auto next = [r] { r->token = DSC_Scan(r); };
  auto skipLines = [&] {
    while (r->token == SC_EOL)
      next();
  };
  auto fail = [r](const std::string &message) {
    SC_ReportError(r, message.c_str());
    return false;
  };
  // A number token, read on; false at the end of the file (early end, no error) or on another token.
  auto number = [&](int32_t *value, const char *what, bool *ended) {
    skipLines();
    if (r->token == SC_EOF) {
      *ended = true;
      return false;
    }
    if (r->token != SC_NUMBER)
      return fail(std::string(what) + " expected");
    *value = static_cast<int32_t>(r->number);
    next();
    return true;
  };

  // The header. A file that ends inside it is taken as it is: no module follows.
  next();
  skipLines();
  if (r->token == SC_EOF)
    return true;
  if (r->token != TK_NVMIF)
    return fail("NVMIF expected");
  next();
  skipLines();
  if (r->token == SC_EOF)
    return true;
  char name[kFlashMaxName + 1];
  if (!DSC_ReadString(r, name, sizeof name))
    return fail("Interface name expected");
  interface_ = name;
  if (r->token == SC_EOF)
    return true;
  if (r->token != SC_NUMBER)
    return fail("MCU-Id expected after the interface name on the same line");
  fileMcuId_ = static_cast<uint16_t>(r->number);
  next();
  if (fileMcuId_ != 0 && mcuId_ != -1 && fileMcuId_ != mcuId_)
    WN_MessageBox("The FPP file Mcu-Id is different from the target Mcu-Id.", "FPP file loading warning",
                  MB_OK | MB_ICONEXCLAMATION);
  skipLines();
  if (r->token == SC_EOF)
    return true;
  if (r->token != TK_WORKSPACE)
    return fail("WORKSPACE expected");
  next();
  int32_t workspace[3] = {};
  bool ended = false;
  for (int i = 0; i < 3; ++i)
    if (!number(&workspace[i],
                i == 0   ? "Workspace address"
                : i == 1 ? "Workspace size"
                         : "Address size",
                &ended))
      return ended;
  uint32_t first = static_cast<uint32_t>(workspace[0]), size = static_cast<uint32_t>(workspace[1]);
  if (workspace[2] < 2 || workspace[2] > 4)
    return fail("Address size must be 2, 3 or 4");
  if (size == 0 || size > kMaxWorkspace || size - 1 > 0xFFFFFFFFu - first)
    return fail("Workspace size must be 1 to 65536 bytes inside the address space");
  wspFirst_ = first;
  wspSize_ = size;
  addressSize_ = workspace[2];

  // The modules.
  skipLines();
  while (r->token == TK_MODULE) {
    if (static_cast<int>(modules_.size()) == kFlashMaxModules)
      return fail("At most 20 FLASH modules are allowed");
    next();
    skipLines();
    FlashModule module;
    module.position = static_cast<int>(modules_.size());
    if (!DSC_ReadString(r, name, sizeof name))
      return fail(r->token == SC_EOF ? "Unexpected end of file" : "Module name expected");
    module.name = name;
    for (int section : {TK_INFO, TK_CONTROL, TK_PROGRAM}) {
      skipLines();
      if (r->token == SC_EOF)
        return fail("Unexpected end of file in module " + module.name);
      if (r->token != section)
        return fail(std::string(SectionName(section)) + " expected");
      FlashApplet &applet = section == TK_INFO      ? module.info
                            : section == TK_CONTROL ? module.control
                                                    : module.program;
      applet.read = true;
      next();
      for (int i = 0; i < 4; ++i) {
        skipLines();
        if (r->token != SC_NUMBER)
          break;
        applet.numbers[i] = static_cast<int32_t>(r->number);
        next();
      }
      std::vector<uint8_t> bytes;
      for (skipLines(); r->token == SC_IDENT && r->text[0] == 'S'; skipLines()) {
        if (DecodeRecord(r->text, &bytes)) {
          if (applet.image.size() + bytes.size() > kFlashMaxImage)
            return fail("The " + std::string(SectionName(section)) + " applet of module " + module.name +
                        " is longer than 1024 bytes");
          applet.image.insert(applet.image.end(), bytes.begin(), bytes.end());
        }
        next();
      }
      // What the applet needs to run at all: code after its parameter block, inside the workspace.
      uint32_t entry = EntryOffset(section, addressSize_);
      std::string which = std::string("The ") + SectionName(section) + " applet of module " + module.name;
      if (applet.image.size() <= entry)
        return fail(which + " has no code after its parameter block");
      if (applet.image.size() > wspSize_)
        return fail(which + " does not fit into the workspace");
      if (section != TK_INFO && applet.numbers[1] == 0)
        return fail(which + " has a timing divisor of 0");
      if (section == TK_PROGRAM) {
        uint32_t offset = static_cast<uint32_t>(applet.numbers[3]);
        if (offset < applet.image.size() || offset >= wspSize_)
          return fail(which + " needs a buffer offset behind its code and inside the workspace");
      }
    }
    modules_.push_back(std::move(module));
    skipLines();
  }
  return DSC_EndReached(r) != 0;
}

int FlashProgrammer::LoadGivenParameterFile(const char *path) {
  valid_ = false;
  if (!target_ || !LoadParameterFile(path))
    return 0;
  SaveWorkspace();
  ReadModuleInfo(0);
  return 1;
}

int FlashProgrammer::ReloadForTarget() {
  mcuId_ = McuIdOfTarget();
  int loaded = LoadDefaultParameterFile();
  if (loaded) {
    SaveWorkspace();
    ReadModuleInfo(0);
  }
  return loaded;
}

int FlashProgrammer::CheckParameterFileForMcu() {
  if (valid_ && autoChoice_) {
    int id = McuIdOfTarget();
    if (id != mcuId_) {
      valid_ = false;
      mcuId_ = id;
    }
  }
  return valid_ ? 1 : 0;
}

// ---- Applet operations ----

void FlashProgrammer::MeasureClock() {
  const FlashModule &module = modules_.front();
  uint32_t a = static_cast<uint32_t>(addressSize_);
  WriteImage(module.info);
  target_->WriteByte(wspFirst_ + 4 + 2 * a, 0, FLASH_FLAG_MEASURE, 0);
  WaitMs(20);
  target_->SetPC(wspFirst_ + 6 + 2 * a);
  target_->Run();
  uint32_t start = NowMs();
  WaitMs(kMeasureTime);
  uint32_t elapsed = NowMs() - start;
  target_->Stop();
  uint32_t counter = 0;
  target_->FlushCache();
  target_->SetCacheLine(wspFirst_, 0, 4, 2);
  target_->ReadLong(wspFirst_, 0, &counter, 2);
  int64_t clock = elapsed == 0 ? 0 : static_cast<int64_t>(counter) * module.info.numbers[0] / elapsed * 1000;
  clock_ = static_cast<int32_t>(std::clamp<int64_t>(clock, 0, INT32_MAX));
  clockMeasured_ = true;
}

int FlashProgrammer::ReadModuleInfo(int print) {
  if (!valid_ || !target_)
    return 0;
  busy_ = true;
  StopIfRunning();
  if (!clockMeasured_ && !modules_.empty() && modules_.front().info.numbers[0] > 0)
    MeasureClock();
  uint32_t a = static_cast<uint32_t>(addressSize_);
  for (size_t i = 0; i < modules_.size(); ++i) {
    FlashModule &m = modules_[i];
    WriteImage(m.info);
    target_->RunAndWait(wspFirst_ + 6 + 2 * a, kInfoTimeout);
    uint8_t bytes[10] = {};
    target_->FlushCache();
    target_->SetCacheLine(wspFirst_ + 4, 0, 2 * a + 2, 2);
    target_->ReadBlock(wspFirst_ + 4, 0, bytes, 2 * a + 2, 2);
    m.first = ReadAddressField(bytes);
    m.size = ReadAddressField(bytes + a);
    // A size of 0 leaves the module without a range; one beyond the address space ends at its top.
    m.last = m.size == 0                          ? m.first - 1
             : m.size - 1 > 0xFFFFFFFFu - m.first ? 0xFFFFFFFFu
                                                  : m.first + m.size - 1;
    m.flags = bytes[2 * a];
    m.status = bytes[2 * a + 1];
    if (print) {
      if (i == 0) {
        if (clock_ > 0)
          CL_Printf("\nMCU clock speed: %d\n", clock_);
        CL_Printf("Module Name      Address Range   Status\n");
      }
      CL_Printf("%-12s  %8X -%6X   %s %s\n", m.name.c_str(), m.first, m.last,
                ModuleStateText(m.status, m.flags).c_str(), SelectionText(m.selected));
    }
  }
  busy_ = false;
  if (modules_.empty()) {
    if (print)
      CL_Error("%s", kNoModule);
    return 0;
  }
  return 1;
}

namespace {

std::string ControlReport(int result, const std::string &name) {
  char text[512];
  switch (result) {
  case 1:
    return "";
  case 0:
    std::snprintf(text, sizeof text, "\nOperation failed on %s flash module.\n", name.c_str());
    break;
  case 2:
    std::snprintf(text, sizeof text, "\n%s flash module is bad.\n", name.c_str());
    break;
  case 3:
    return "\nNo programming voltage\n";
  case 4:
    std::snprintf(text, sizeof text,
                  "\nOperation failed on %s flash module.\nbecause of the MCU configuration.\n",
                  name.c_str());
    break;
  default:
    std::snprintf(text, sizeof text,
                  "Call of a command not implemented!\nPlease modify \"flags\" in %s module INFO applet.\n",
                  name.c_str());
    break;
  }
  return text;
}

} // namespace

int FlashProgrammer::ControlModules(int position, int command) {
  if (!valid_ || !target_)
    return 0;
  busy_ = true;
  StopIfRunning();
  uint32_t a = static_cast<uint32_t>(addressSize_);
  int result = 1;
  std::string lastReport;
  for (size_t i = 0; i < modules_.size() && result == 1; ++i) {
    FlashModule &m = modules_[i];
    if (position >= 0 && m.position != position)
      continue;
    WriteImage(m.control);
    std::vector<uint8_t> block(2 * a + 4, 0);
    for (uint32_t k = 0; k < a; ++k) {
      block[k] = static_cast<uint8_t>(m.first >> (8 * (a - 1 - k)));
      block[a + k] = static_cast<uint8_t>(m.size >> (8 * (a - 1 - k)));
    }
    block[2 * a] = static_cast<uint8_t>(command);
    block[2 * a + 1] = 0;
    uint16_t timing = TimingValue(clock_, m.control.numbers[0], m.control.numbers[1], m.control.numbers[2]);
    block[2 * a + 2] = static_cast<uint8_t>(timing >> 8);
    block[2 * a + 3] = static_cast<uint8_t>(timing);
    target_->WriteBlock(wspFirst_, 0, block.data(), static_cast<uint32_t>(block.size()), 0);
    target_->RunAndWait(wspFirst_ + 4 + 2 * a, kControlTimeout);
    uint32_t byte = 0;
    target_->FlushCache();
    target_->ReadByte(wspFirst_ + 1 + 2 * a, 0, &byte, 2);
    result = static_cast<int>(byte & 0xFF);
    lastReport = ControlReport(result, m.name);
    if (!lastReport.empty())
      CL_Error("%s", lastReport.c_str());
  }
  if (result != 1 && dialogOpen)
    ErrorBox(lastReport, "FLASH operation error");
  busy_ = false;
  if (modules_.empty()) {
    CL_Error("%s", kNoModule);
    return 0;
  }
  return 1;
}

int FlashProgrammer::ArmFlash() {
  if (!valid_ || !target_)
    return 0;
  StopIfRunning();
  if (!AnyModuleSelected()) {
    CL_Message("No Module selected!\nSelecting all modules.\n");
    SelectModules(-1);
    autoSelected_ = true;
  }
  CL_Message("Arm FLASH for loading.\n");
  PlayFile("vppon.cmd");
  loadedProgram_ = -1;
  armed_ = true;
  return 1;
}

void FlashProgrammer::DisarmFlash() {
  if (armed_) {
    StopIfRunning();
    armed_ = false;
    PlayFile("vppoff.cmd");
    CL_Message("FLASH disarmed.\n");
  }
  if (autoSelected_) {
    CL_Message("Unselecting all modules.\n");
    UnselectModules(-1);
    autoSelected_ = false;
  }
  loadedProgram_ = -1;
}

int FlashProgrammer::SaveWorkspace() {
  if (!saveWorkspace_)
    return 1;
  if (!valid_ || !target_)
    return 0;
  if (haveCopy_) {
    CL_Error("Workspace already saved. Reload first.\n");
    return 1;
  }
  copy_.assign(wspSize_, 0);
  target_->FlushCache();
  target_->SetCacheLine(wspFirst_, 0, wspSize_, 2);
  target_->ReadBlock(wspFirst_, 0, copy_.data(), wspSize_, 2);
  haveCopy_ = true;
  CL_Message("Workspace saved.\n");
  return 1;
}

int FlashProgrammer::RestoreWorkspace() {
  if (!saveWorkspace_)
    return 1;
  if (!valid_ || !target_)
    return 0;
  if (!haveCopy_) {
    CL_Error("No workspace loaded.\n");
    return 1;
  }
  for (uint32_t done = 0; done < copy_.size(); done += kRestorePiece) {
    target_->SetPC(wspFirst_);
    uint32_t n = std::min<uint32_t>(kRestorePiece, static_cast<uint32_t>(copy_.size()) - done);
    target_->WriteBlock(wspFirst_ + done, 0, copy_.data() + done, n, 0);
  }
  target_->SetPC(wspFirst_);
  loadedProgram_ = -1;
  copy_.clear();
  haveCopy_ = false;
  CL_Message("Workspace loaded.\n");
  return 1;
}

// ---- Writes ----

bool FlashProgrammer::ReportProgramResult(int result, const FlashModule &module) {
  std::string text;
  if (result == 2)
    text = "\n" + module.name + " flash module is bad.\n";
  else if (result == 3)
    text = "\nNo programming voltage.\n";
  if (!text.empty()) {
    CL_Error("%s", text.c_str());
    if (dialogOpen)
      ErrorBox(text, "FLASH programming error");
  }
  return result == 1;
}

void FlashProgrammer::LoadProgramApplet(FlashModule &module) {
  StopIfRunning();
  uint32_t a = static_cast<uint32_t>(addressSize_);
  WriteImage(module.program);
  const int32_t *n = module.program.numbers;
  target_->WriteWord(wspFirst_ + 2 * a, 0, TimingValue(clock_, n[0], n[1], n[2]), 0);
  if (module.resident) {
    target_->SetPC(wspFirst_ + 4 + 2 * a);
    target_->Run();
  }
  loadedProgram_ = module.position;
}

int FlashProgrammer::ProgramRange(FlashModule &module, uint32_t address, const uint8_t *data,
                                  uint32_t length) {
  if (!armed_) {
    CL_Error("Flash loading is not armed.\nUse command FLASH ARM before.\n");
    return 0;
  }
  if (!module.selected) {
    char text[256];
    std::snprintf(text, sizeof text, "The %s module is not selected.\nCannot write at address 0x%.8X.\n",
                  module.name.c_str(), address);
    CL_Error("%s", text);
    ErrorBox(text, "FLASH Writing Error");
    return 0;
  }
  busy_ = true;
  int32_t info = 0;
  module.resident = (module.flags & FLASH_FLAG_RESIDENT) && target_->GetTargetInfo(8, &info) ? 1 : 0;
  if (loadedProgram_ != module.position)
    LoadProgramApplet(module);
  uint32_t a = static_cast<uint32_t>(addressSize_);
  uint32_t offset = static_cast<uint32_t>(module.program.numbers[3]);
  uint32_t piece = wspSize_ - offset;
  int result = 1;
  for (uint32_t done = 0; done < length && result == 1; done += piece) {
    uint32_t n = std::min(piece, length - done);
    target_->WriteBlock(wspFirst_ + offset, 0, data + done, n, 0);
    WriteAddressField(wspFirst_, address + done);
    WriteAddressField(wspFirst_ + a, n);
    const uint8_t go[2] = {static_cast<uint8_t>(module.resident ? 1 : 0), 0};
    target_->WriteBlock(wspFirst_ + 2 + 2 * a, 0, go, 2, 0);
    uint32_t byte = 0;
    if (module.resident) {
      uint32_t start = NowMs();
      do {
        target_->FlushCache();
        target_->ReadByte(wspFirst_ + 3 + 2 * a, 0, &byte, 2);
      } while ((byte & 0xFF) == 0 && NowMs() - start < kResidentTimeout);
    } else {
      target_->RunAndWait(wspFirst_ + 4 + 2 * a, kProgramTimeout);
      target_->FlushCache();
      target_->ReadByte(wspFirst_ + 3 + 2 * a, 0, &byte, 2);
    }
    result = static_cast<int>(byte & 0xFF);
  }
  busy_ = false;
  return result;
}

int FlashProgrammer::FlashWriteHook(uint32_t address, const uint8_t *data, uint32_t length) {
  if (hookDepth_ > 0 || !valid_ || !target_ || length == 0)
    return 0;
  uint32_t wspLast = wspFirst_ + wspSize_ - 1;
  auto lastOf = [](uint32_t at, uint32_t n) { return n - 1 > 0xFFFFFFFFu - at ? 0xFFFFFFFFu : at + n - 1; };
  // A write into the workspace overwrites the PROGRAM applet that waits there.
  if (address <= wspLast && lastOf(address, length) >= wspFirst_)
    loadedProgram_ = -1;
  // The module that the write reaches first, or null.
  auto moduleFor = [&](uint32_t at, uint32_t last) -> FlashModule * {
    if (at >= wspFirst_ && last <= wspLast)
      return nullptr;
    for (FlashModule &m : modules_)
      if (m.size != 0 && ((at >= m.first && at <= m.last) || (m.first > at && m.first <= last)))
        return &m;
    return nullptr;
  };
  // A write that reaches no module is not ours: the caller writes it and answers its own result.
  if (!moduleFor(address, lastOf(address, length)))
    return 0;
  ++hookDepth_;
  int answer = 1;
  StationTarget *station = TheStationTarget();
  bool programmed = false;
  while (length > 0 && answer == 1) {
    FlashModule *module = moduleFor(address, lastOf(address, length));
    // The parts outside the modules are written as they are; their failure fails the write.
    uint32_t plain = !module ? length : module->first > address ? module->first - address : 0;
    if (plain > 0) {
      if (target_->WriteBlock(address, 0, data, plain, 2) != 1)
        answer = 2;
    } else {
      plain = static_cast<uint32_t>(
          std::min<uint64_t>(length, static_cast<uint64_t>(module->last) - address + 1));
      // The bytes programmed are the session's, as those it writes: the next connection reads them back
      // before it takes back a breakpoint that the session left.
      if (station)
        WritingAt(*station, address, plain);
      if (!ReportProgramResult(ProgramRange(*module, address, data, plain), *module))
        answer = 2;
      if (station)
        WroteAt(*station, address, answer == 1 ? data : nullptr, plain);
      programmed = true;
    }
    address += plain;
    data += plain;
    length -= plain;
  }
  // The applet works in its workspace: what it leaves there is no byte of the session's.
  if (station && programmed)
    WroteAt(*station, wspFirst_, nullptr, wspSize_);
  --hookDepth_;
  return answer;
}

int FlashProgrammer::ConfirmRunWithSelection() {
  if (!AnyModuleSelected() || armed_ || busy_)
    return 0;
  int answer =
      WN_MessageBox("Attempt to run or to step an application\nwhile FLASH modules are selected.\nDo you "
                    "want to unselect all modules and run/step?",
                    "FLASH Warning", MB_YESNO | MB_ICONEXCLAMATION);
  if (answer == IDNO)
    return 1;
  UnselectModules(-1);
  return 0;
}

// ---- Selection ----

int FlashProgrammer::MarkModules(int position, int selected) {
  if (!valid_)
    return 0;
  for (FlashModule &m : modules_)
    if (position < 0 || m.position == position)
      m.selected = selected;
  return 1;
}

bool FlashProgrammer::AnyModuleSelected() const {
  return std::any_of(modules_.begin(), modules_.end(), [](const FlashModule &m) { return m.selected != 0; });
}

void FlashProgrammer::SnapshotSelection() {
  for (FlashModule &m : modules_)
    m.savedSelected = m.selected;
}

void FlashProgrammer::RestoreSelection() {
  for (FlashModule &m : modules_)
    m.selected = m.savedSelected;
}

const FlashModule *FlashProgrammer::Module(int position) const {
  return position >= 0 && position < ModuleCount() ? &modules_[static_cast<size_t>(position)] : nullptr;
}

// ---- The FLASH command ----

int FlashProgrammer::FlashCommand(tagSC_Reader *reader) {
  if (!target_)
    return 0;
  reader->token = DSC_Scan(reader);
  if (reader->token == SC_QUESTION) {
    CL_Printf("\nFLASH [(SELECT|UNSELECT|ERASE|ENABLE|DISABLE|PROTECT|UNPROTECT) [<blockNo>]]\n"
              "|[ARM|DISARM|SAVECONTEXT|LOADCONTEXT]\n|[INIT (<fileName> | AUTOID]\n");
    return 1;
  }
  if (reader->token == SC_EOL || reader->token == SC_EOF) {
    if (!valid_ && !LoadDefaultParameterFile())
      return 1;
    ReadModuleInfo(1);
    return 1;
  }
  if (reader->token != SC_IDENT) {
    char what[] = "FLASH command";
    DSC_WhichSelection(reader, what);
    return 0;
  }
  enum {
    SELECT,
    UNSELECT,
    ERASE,
    ENABLE,
    DISABLE,
    PROTECT,
    UNPROTECT,
    ARM,
    DISARM,
    SAVECONTEXT,
    LOADCONTEXT,
    INIT
  };
  char list[] =
      "SELECT|UNSELECT|ERASE|ENABLE|DISABLE|PROTECT|UNPROTECT|ARM|DISARM|SAVECONTEXT|LOADCONTEXT|INIT";
  int word = DSC_WhichSelection(reader, list);
  if (word < 0)
    return 1;
  reader->token = DSC_Scan(reader);

  bool marked[kFlashMaxModules] = {};
  bool anyList = false;
  char fileName[1025] = "";
  if (word <= UNPROTECT) {
    int saved = DSC_GetNumberBase();
    DSC_SetNumberBase(10);
    bool ok = true;
    auto take = [&](uint32_t number) {
      if (number >= static_cast<uint32_t>(kFlashMaxModules)) {
        SC_ReportError(reader, "Error: module numbers go from 0 to 19");
        return false;
      }
      return true;
    };
    while (ok && reader->token == SC_NUMBER) {
      uint32_t first = reader->number;
      uint32_t last = first;
      reader->token = DSC_Scan(reader);
      if (reader->token == SC_MINUS) {
        reader->token = DSC_Scan(reader);
        if (reader->token != SC_NUMBER) {
          SC_ReportError(reader, "Error: number expected");
          ok = false;
          break;
        }
        last = reader->number;
        reader->token = DSC_Scan(reader);
      } else if (reader->token == SC_COMMA) {
        reader->token = DSC_Scan(reader);
      }
      ok = take(first) && take(last);
      for (uint32_t n = first; ok && n <= last; ++n)
        marked[n] = true;
      anyList = true;
    }
    DSC_SetNumberBase(saved);
    if (!ok || !DSC_EndReached(reader))
      return 0;
  } else if (word == INIT) {
    if (reader->token == SC_IDENT && DSC_Same(reader->text, "AUTOID")) {
      autoChoice_ = true;
      if (LoadDefaultParameterFile())
        ReadModuleInfo(1);
      return 1;
    }
    if (!DSC_ReadFileName(reader, fileName)) {
      if (!reader->errorReported)
        SC_ReportError(reader, "Error: file name expected");
      return 0;
    }
    if (!DSC_EndReached(reader))
      return 0;
  } else if (!DSC_EndReached(reader)) {
    return 0;
  }

  // Carry out on each marked module below the module count, or on all.
  auto forModules = [&](auto action) {
    if (!anyList)
      return action(-1);
    int result = 1;
    for (int n = 0; n < kFlashMaxModules && n < ModuleCount() && result; ++n)
      if (marked[n])
        result = action(n);
    return result;
  };
  static constexpr int kCodes[] = {
      0, 0, FLASH_ERASE, FLASH_ENABLE, FLASH_DISABLE, FLASH_PROTECT, FLASH_UNPROTECT};
  int result = 1;
  switch (word) {
  case SELECT:
    result = forModules([this](int n) { return SelectModules(n); });
    break;
  case UNSELECT:
    result = forModules([this](int n) { return UnselectModules(n); });
    break;
  case ARM:
    result = ArmFlash();
    break;
  case DISARM:
    DisarmFlash();
    break;
  case SAVECONTEXT:
    saveWorkspace_ = true;
    result = SaveWorkspace();
    break;
  case LOADCONTEXT:
    result = RestoreWorkspace();
    saveWorkspace_ = false;
    break;
  case INIT:
    if (!LoadGivenParameterFile(fileName)) {
      CL_Error("Cannot load this FPP file '%s'.\n", fileName);
      return 1;
    }
    ReadModuleInfo(1);
    return 1;
  default:
    if (!valid_) {
      result = 0;
      break;
    }
    forModules([this, word](int n) { return ControlModules(n, kCodes[word]); });
    ReadModuleInfo(1);
    break;
  }
  if (!result)
    CL_Error("%s", kNoValidFile);
  return 1;
}

// ---- Plugging in ----

namespace {
// The programmer plugs itself in when the library is loaded.
[[maybe_unused]] const bool gInstalled = (InstallFlashProgrammer(), true);
} // namespace

void InstallFlashProgrammer() {
  Seams().flashInit = [] { Flash().FlashInit(TheStationTarget()); };
  Seams().flashExit = [] { Flash().FlashExit(); };
  Seams().flashWriteHook = [](uint32_t address, const uint8_t *data, uint32_t length) {
    return Flash().FlashWriteHook(address, data, length);
  };
  Seams().confirmRun = [] { return Flash().ConfirmRunWithSelection(); };
  Seams().openFlashDialog = [] { return Flash().OpenFlashDialog(); };
  CommandHooks().flash = [](Component *, tagSC_Reader *reader) { return Flash().FlashCommand(reader); };
}

} // namespace kobrin
