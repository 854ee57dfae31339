// The memory map of the connected microcontroller, shared by the targets: typed address blocks (RAM, ROM,
// FLASH, EEPROM, IO, COP, NONE) read from a ".mem" memory map file or from the MCU's personality file. What
// a target does with the map (send it to the hardware, find and install personality files) is its policy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MemoryMap {
  std::string comment;
  std::string type;
  uint32_t first = 0;
  uint32_t last = 0;
  int32_t attribute = 1;
};
using MemoryBlockList = std::vector<MemoryMap>;

// The personality record: the ranges of the personality file read last, and its part name.
struct PersonalityRange {
  uint32_t first, last;
  uint16_t type;
  std::string name;
};
struct PersonalityRecord {
  std::vector<PersonalityRange> ranges; // at most 32
  std::string partName;                 // at most 15 characters
  bool haveEeprom = false;
  uint32_t eepromFirst = 0, eepromLast = 0;
  bool haveMcuId = false; // the file's I record
  uint16_t mcuId = 0;
  // Range records that end before they begin (a line cut short, "A 0080 00"), left out: what to say of each.
  std::vector<std::string> reversed;
};
constexpr size_t MEM_MAX_RANGES = 32;
constexpr uint16_t MEM_MAGIC = 50000;
constexpr int32_t MEM_MAX_BLOCKS = 1023;

// Reads a personality file's text.
PersonalityRecord ReadPersonalityText(const std::string &text);
// The type name of a personality type code; null for codes without a block (3, 6, 7 ...).
const char *MemoryTypeName(int code);
// The station's memory type code of a block's type name: the table's code, 4 for "FLASH" and "EPROM", else 5.
int MemoryTypeCode(const std::string &typeName);

// The MEM folder below the application folder, and the path of one version of an MCU's personality file.
std::string PersonalityFolder();
std::string PersonalityPath(const std::string &folder, uint16_t id, int version);
// The newest version (99 down to 0) of the MCU's personality file in the folder; empty when none exists.
std::string NewestPersonalityFile(const std::string &folder, uint16_t id);

// ".mem" file content: the stored bytes of a file (text mode: each 0x0A stored as 0x0D 0x0A).
std::string EncodeMemFile(const MemoryBlockList &blocks);
// 1 and the blocks when the bytes are a ".mem" file (magic 50000, 0 to 1023 blocks); -1 and no blocks when
// the file ends inside its blocks; 0 when it is no ".mem" file.
int DecodeMemFile(const std::string &stored, MemoryBlockList &blocks);

// The target's variant of the memory map dialog.
struct MemMapDialogRules {
  // The monitor's checks and wording of Add and Update; its Load and Save start in the working folder.
  bool monitor = false;
  // Add, Update and Delete offered.
  bool editable = true;
};

// What the target decides.
class MemMapPolicy {
public:
  virtual ~MemMapPolicy() = default;
  // Brings the block list to the hardware.
  virtual int SetMemoryMap(const MemoryBlockList &blocks) = 0;
  // Whether a ".mem" file's blocks are checked (and sent) after loading.
  virtual bool CheckMemFile() const = 0;
  // Chooses the personality file of an MCU-Id for automatic selection; writes the path to use.
  virtual void FindPersonalityFile(std::string &path, uint16_t id) = 0;
  // A personality file was read (the station loads it into the station).
  virtual void PersonalityLoaded(const std::string &path, const PersonalityRecord &record,
                                 int loadToStation) {}
  // Shows a message (the "Warning" boxes and the overlap message).
  virtual void Message(const std::string &text, const char *caption) = 0;
  // How the memory map dialog behaves for this target.
  virtual MemMapDialogRules DialogRules() const { return {}; }
  // Whether the overlap check leaves the list sorted by start also when it refuses it.
  virtual bool KeepSortedOnOverlap() const { return false; }
};

class MemMapManager;
// The memory map dialog, installed by the library that builds it: edits the copies it is given and answers
// 1 for OK.
struct MemMapDialogData {
  MemoryBlockList blocks;
  std::vector<std::string> types;
  std::string fileName;
  std::string mcuIdText;
  int autoSelect;
  int dualPortAvailable;
  uint32_t dualPortFirst;
  int dualPortOn;
  MemMapDialogRules rules;
};
using MemMapDialogFct = int (*)(MemMapManager &manager, MemMapDialogData &data);
void MEM_InstallDialog(MemMapDialogFct dialog);

class MemMapManager {
public:
  explicit MemMapManager(MemMapPolicy *policy);

  // Loads the map of the file (with the automatic choice, the MCU-Id's personality file, whose name the path
  // receives); 0 when there is no such file or it cannot be read, and the map is as it was.
  int InitFromFile(std::string &path, int autoSelect, uint16_t id, int loadToStation);
  // 1 when the file was read (its blocks appended to the list); 0 when it was missing or cut short, and
  // the list is as it was.
  int LoadFromFile(const std::string &path, MemoryBlockList &blocks, int loadToStation);
  void SaveInFile(const std::string &path, const MemoryBlockList &blocks);
  static int FileExist(const std::string &path);
  int CheckBlocks(MemoryBlockList &blocks);
  bool KeepsSortedOnOverlap() const { return policy_->KeepSortedOnOverlap(); }
  // Brings the list to the hardware through the target's policy.
  int SetMemoryMap(const MemoryBlockList &list) { return policy_->SetMemoryMap(list); }
  const MemoryMap *GetMemoryBlock(int index) const;
  // The first EEPROM block in list order.
  int GetEEPROMRange(uint32_t *start, uint32_t *end) const;
  // The part name of the personality file read last, else "Id: %03X" of the id.
  std::string PartName(uint16_t id) const;
  // Runs the memory map dialog on copies of the lists; 1 when it ended with OK (the blocks, the file name,
  // the automatic choice and the dual-port values are then taken over). 0 while no dialog is installed.
  int OpenDialog(int dualPortAvailable, uint32_t dualPortFirst, int dualPortOn);
  void SetDualPort(uint32_t base, int enabled) {
    dualPortBase = base;
    dualPortEnabled = enabled;
  }

  MemoryBlockList blocks;
  std::vector<std::string> types{"RAM", "ROM", "FLASH", "EEPROM", "IO", "COP", "NONE"};
  std::string fileName = "no memory file opened";
  int autoSelect = 1;
  uint16_t mcuId = 0;
  uint32_t dualPortBase = 0;
  int dualPortEnabled = 0;
  int fromPersonality = 1;
  uint32_t top = 0;
  PersonalityRecord personality;

private:
  MemMapPolicy *policy_;
};
