// Pool objects that publish target hardware: IOBase a block of I/O registers described by a table, IOMem
// an area of target memory. Both answer value reads and writes by index with widths, combine register or
// byte pairs into 16- and 32-bit values, tell subscribers of changes, and stand in for their target
// addresses in the pool under "<target>.#<first>-#<last>".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "debugger/base/objpool.h"

// Register flags.
enum : uint32_t {
  IOB_BYTE = 0x1,
  IOB_WORD = 0x2,
  IOB_LONG = 0x4,
  IOB_PAIR16 = 0x8,  // this byte register and the next form a 16-bit value
  IOB_PAIR32 = 0x10, // this word register and the one two entries further form a 32-bit value
  IOB_HIGH = 0x20,
  IOB_LOW = 0x40,
  IOB_FIRST = 0x80,
  IOB_SECOND = 0x100,
  IOB_TELL_WRITES = 0x200,
  IOB_TELL_CHANGES = 0x400,
  IOB_ADDRESS = 0x800,
  IOB_NO_ADDRESS = 0x1000,
};

// The two halves of a paired value. `lowerIsHigh` says whether the lower index holds the high half;
// `lowerFirst` whether it is accessed first.
struct Halves {
  uint32_t lowerIndex, upperIndex;
  bool lowerIsHigh, lowerFirst;
  int shift; // 8 or 16
  ParamType halfType;
};

struct IOB_ItemData {
  const char *name;
  uint32_t resetValue;
  uint32_t flags;
  uint32_t address;
  uint32_t value;
};

class IOBase : public Object {
public:
  IOBase(const char *className, const char *objectName);
  ~IOBase() override;

  int Create(const char *targetName, uint32_t count, const IOB_ItemData *items);
  void Destroy();
  void ResetValues();

  uint32_t GetNofValues() override;
  uint32_t GetValueIndex(const char *name) override;
  const char *GetValueName(uint32_t index) override;
  using Object::GetValue;
  using Object::SetValue;
  int GetValue(uint32_t index, Param *param, int mode) override;
  int SetValue(uint32_t index, Param *param, int mode) override;
  int EnumValues(int (*fn)(const char *name, Param *value)) override;
  int Execute(int request, Argument *arg) override;
  using Object::Execute;

  virtual int Read(uint32_t index, uint32_t &value, int width);
  virtual int Write(uint32_t index, uint32_t value, int width);
  virtual int Reset(Argument *arg);
  virtual int IOBaseReserved1() { return 0; }
  virtual int IOBaseReserved2() { return 0; }
  virtual int IOBaseReserved3() { return 0; }

protected:
  bool CheckInternalIndex(uint32_t index) const { return index < items_.size(); }
  uint32_t GetCurValue(uint32_t index) const { return items_[index].value; }
  void SetCurValue(uint32_t index, uint32_t value) { items_[index].value = value; }
  uint32_t GetValueAddress(uint32_t index) const { return items_[index].address; }
  const char *GetValueName(int index) { return GetValueName(static_cast<uint32_t>(index)); }
  const char *GetTargetName() const { return target_.c_str(); }
  void Changed(int index, uint32_t value, int width);

private:
  // Whether a value of this type at the index is a register pair: 1 with its halves, 0 not a pair, -1 a pair
  // whose partner is missing.
  int PairOf(uint32_t index, ParamType type, Halves &h) const;

  struct Item {
    std::string name;
    uint32_t resetValue, flags, address, value;
  };
  std::vector<Item> items_;
  std::vector<std::string> substitutions_;
  std::string target_;
};

// IOMem flags.
enum : uint32_t {
  IOM_PAIR16 = 0x1,   // a byte and the next form a 16-bit value when a word is asked
  IOM_PAIR32 = 0x2,   // a word and the word two bytes further form a 32-bit value when a long is asked
  IOM_LOW_FIRST = 0x4, // the lower offset is the low half (else the high half)
  IOM_HIGH_READ_FIRST = 0x8, // the higher offset is accessed first
};

class IOMem : public Object {
public:
  IOMem(const char *className, const char *objectName);
  ~IOMem() override;

  int Create();
  int Create(const char *targetName, uint32_t baseAddress, uint32_t size, uint32_t flags);
  int Destroy();

  uint32_t GetNofValues() override { return size_; }
  uint32_t GetValueIndex(const char *name) override;
  const char *GetValueName(uint32_t index) override;
  using Object::GetValue;
  using Object::SetValue;
  int GetValue(uint32_t offset, Param *param, int mode) override;
  int SetValue(uint32_t offset, Param *param, int mode) override;
  int EnumValues(int (*fn)(const char *name, Param *value)) override;
  int Execute(int request, Argument *arg) override;
  using Object::Execute;

  virtual int Read(uint32_t offset, uint32_t &value, int width, int mode) { return 3; }
  virtual int Write(uint32_t offset, uint32_t value, int width, int mode) { return 3; }
  virtual int Reset(Argument *arg) { return 0; }
  virtual int IOMemReserved1() { return 0; }
  virtual int IOMemReserved2() { return 0; }
  virtual int IOMemReserved3() { return 0; }

protected:
  uint32_t GetSize() const { return size_; }
  uint32_t GetFlags() const { return flags_; }
  uint32_t GetBaseAddress() const { return base_; }
  const char *GetTargetName() const { return target_.c_str(); }
  int GetActive() const { return active_; }
  void SetSize(uint32_t size) { size_ = size; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  void SetBaseAddress(uint32_t base) { base_ = base; }
  void SetTargetName(const char *name) { target_ = name ? name : ""; }
  void SetActive(int active) { active_ = active; }
  int SetTargetValues(const char *name, uint32_t base, uint32_t size);
  int Activate(int on);
  void Changed(int index, uint32_t value, int width);

private:
  uint32_t size_ = 0, flags_ = 0, base_ = 0;
  std::string target_;
  int active_ = 0;
  std::string nameBuffer_;
};
