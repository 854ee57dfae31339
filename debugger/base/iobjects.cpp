/*
 * Backs pool objects whose values are hardware registers from a table (IOBase) or bytes of a
 * target memory range (IOMem). A request enters through GetValue or SetValue with an index and a
 * typed Param; a type that the flags pair is broken into halves that go through the same method
 * again, while a plain one normally ends in the virtual Read or Write. Changed carries new values
 * out to subscribers. Create includes the object in the pool before it claims address ranges under
 * the target's name. IOBase holds its current values itself; IOMem holds only the range and leaves
 * the bytes to a derived class.
 */
#include "debugger/base/iobjects.h"

#include <cstdio>
#include <cstdlib>

#include "debugger/base/context.h"

namespace {

// Any width other than 1 or 2, 0 included, gives the full 32-bit mask.
uint32_t MaskOf(int width) { return width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu; }

ParamType TypeOfWidth(int width) { return width == 1 ? PT_BYTE : width == 2 ? PT_WORD : PT_LONG; }

std::string AddressName(const std::string &target, uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, ".#%x", address);
  return target + text;
}

std::string RangeName(const std::string &target, uint32_t first, uint32_t last) {
  char text[32];
  std::snprintf(text, sizeof text, ".#%x-#%x", first, last);
  return target + text;
}

// True when one of the two flags is set and the other is not; both or neither fails.
bool ExactlyOne(uint32_t flags, uint32_t a, uint32_t b) { return ((flags & a) != 0) != ((flags & b) != 0); }

bool ValidFlags(uint32_t f) {
  if (!(f & (IOB_BYTE | IOB_WORD | IOB_LONG)))
    return false;
  if (!ExactlyOne(f, IOB_TELL_WRITES, IOB_TELL_CHANGES) || !ExactlyOne(f, IOB_ADDRESS, IOB_NO_ADDRESS))
    return false;
  if (f & (IOB_PAIR16 | IOB_PAIR32)) {
    if (!ExactlyOne(f, IOB_HIGH, IOB_LOW) || !ExactlyOne(f, IOB_FIRST, IOB_SECOND))
      return false;
    // PairOf looks at the pair flags before WidthFor sees the type, so a register that had both a
    // pair flag and the pair's own width could never be accessed at that width.
    if (((f & IOB_PAIR16) && (f & IOB_WORD)) || ((f & IOB_PAIR32) && (f & IOB_LONG)))
      return false;
  }
  return true;
}

// The width a register value of this type takes: 1, 2 or 4, 0 when the register does not allow it.
int WidthFor(ParamType type, uint32_t flags) {
  switch (type) {
  case PT_BYTE:
    return flags & IOB_BYTE ? 1 : 0;
  case PT_WORD:
    return flags & IOB_WORD ? 2 : 0;
  case PT_LONG:
    return flags & IOB_LONG ? 4 : 0;
  case PT_NATURAL:
    return flags & IOB_LONG ? 4 : flags & IOB_WORD ? 2 : flags & IOB_BYTE ? 1 : 0;
  default:
    return 0;
  }
}


// With shift 8 and lowerIsHigh, lower 0x12 and upper 0x34 give 0x1234; without lowerIsHigh they
// give 0x3412. Each half is masked first, so stray upper bits cannot spill into the other half.
uint32_t Combine(const Halves &h, uint32_t lower, uint32_t upper) {
  uint32_t mask = h.shift == 8 ? 0xFF : 0xFFFF;
  uint32_t high = h.lowerIsHigh ? lower : upper, low = h.lowerIsHigh ? upper : lower;
  return ((high & mask) << h.shift) | (low & mask);
}

// The inverse of Combine: with shift 8 and lowerIsHigh, 0x1234 gives lower 0x12 and upper 0x34.
void Split(const Halves &h, uint32_t value, uint32_t &lower, uint32_t &upper) {
  uint32_t mask = h.shift == 8 ? 0xFF : 0xFFFF;
  uint32_t high = (value >> h.shift) & mask, low = value & mask;
  lower = h.lowerIsHigh ? high : low;
  upper = h.lowerIsHigh ? low : high;
}

// Reads (or writes) both halves in access order through `access`; the answer is the first access's when it
// is not 1, else the second's.
template <typename Access> int BothHalves(const Halves &h, Access access) {
  uint32_t first = h.lowerFirst ? h.lowerIndex : h.upperIndex;
  uint32_t second = h.lowerFirst ? h.upperIndex : h.lowerIndex;
  // Both accesses are made even when the first one fails. The flag passed along tells the callback
  // which half it is handling, since the access order may put the upper index first.
  int a = access(first, first == h.lowerIndex);
  int b = access(second, second == h.lowerIndex);
  return a != 1 ? a : b;
}

} // namespace

IOBase::IOBase(const char *className, const char *objectName) : Object(className, objectName) {}
IOBase::~IOBase() = default;

int IOBase::Create(const char *targetName, uint32_t count, const IOB_ItemData *items) {
  target_ = targetName ? targetName : "";
  items_.clear();
  bool valid = true;
  for (uint32_t i = 0; items && i < count; ++i) {
    const IOB_ItemData &row = items[i];
    items_.push_back(Item{row.name ? row.name : "", row.resetValue, row.flags, row.address, row.value});
    // A row with invalid flags does not stop the set-up: the object is still included and its
    // ranges are still claimed, and only the final answer turns to 0.
    valid = valid && ValidFlags(row.flags);
  }
  if (!OP_Include(this))
    return 0;
  // Each run of registers at consecutive addresses stands in for that address range of the target.
  for (uint32_t i = 0; i < items_.size();) {
    if (!(items_[i].flags & IOB_ADDRESS)) {
      ++i;
      continue;
    }
    // Addresses 0x100, 0x101 and 0x103 make two runs, "#100-#101" and "#103-#103". The run follows
    // table order, so rows have to be listed by ascending address to share a range. The index of
    // the run's first register goes with the range.
    uint32_t first = i;
    while (i + 1 < items_.size() && (items_[i + 1].flags & IOB_ADDRESS) &&
           items_[i + 1].address == items_[i].address + 1)
      ++i;
    std::string name = RangeName(target_, items_[first].address, items_[i].address);
    if (!OP_Substitute(this, static_cast<int>(first), name.c_str()))
      return 0;
    substitutions_.push_back(name);
    ++i;
  }
  return valid ? 1 : 0;
}

void IOBase::Destroy() {
  // One call with the target's name stands for all the ranges; the list only tells whether any
  // range was claimed.
  if (!substitutions_.empty())
    OP_Unsubstitute(this, target_.c_str());
  substitutions_.clear();
  OP_Remove(this);
}

// Stores the reset values directly and not through Changed, so subscribers are not told.
void IOBase::ResetValues() {
  for (Item &item : items_)
    item.value = item.resetValue;
}

uint32_t IOBase::GetNofValues() { return static_cast<uint32_t>(items_.size()); }

// "#1f" looks for the register at address 0x1F, and other names are compared exactly. The whole
// rest after '#' must be a hex number, the first match wins, and what is not found goes to the
// base class.
uint32_t IOBase::GetValueIndex(const char *name) {
  if (!name)
    return OP_NO_INDEX;
  if (name[0] == '#') {
    char *end = nullptr;
    unsigned long address = std::strtoul(name + 1, &end, 16);
    if (end != name + 1 && *end == '\0')
      for (size_t i = 0; i < items_.size(); ++i)
        if ((items_[i].flags & IOB_ADDRESS) && items_[i].address == address)
          return static_cast<uint32_t>(i);
  } else {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].name == name)
        return static_cast<uint32_t>(i);
  }
  return Object::GetValueIndex(name);
}

const char *IOBase::GetValueName(uint32_t index) { return index < items_.size() ? items_[index].name.c_str() : ""; }

int IOBase::PairOf(uint32_t index, ParamType type, Halves &h) const {
  const Item &item = items_[index];
  bool pair16 = (item.flags & IOB_PAIR16) && type == PT_WORD;
  bool pair32 = (item.flags & IOB_PAIR32) && type == PT_LONG;
  if (!pair16 && !pair32)
    return 0;
  // The partner of a 16-bit pair is the next byte entry. A 32-bit pair is made of two words, and
  // its second word starts two entries further on.
  uint32_t partner = index + (pair16 ? 1 : 2);
  if (!CheckInternalIndex(partner))
    return -1;
  h = Halves{index, partner, (item.flags & IOB_HIGH) != 0, (item.flags & IOB_FIRST) != 0, pair16 ? 8 : 16,
             pair16 ? PT_BYTE : PT_WORD};
  return 1;
}

int IOBase::GetValue(uint32_t index, Param *param, int mode) {
  if (!param || !CheckInternalIndex(index))
    return 0;
  const Item &item = items_[index];
  Halves h{};
  // A long can nest: it is read as two words, and each word may itself be a pair of bytes. With
  // the high halves at the lower indexes, bytes 12 34 56 78 (hex) give 0x12345678. A missing
  // partner refuses the read before either half is accessed.
  if (int pair = PairOf(index, param->type, h); pair < 0) {
    return 0;
  } else if (pair) {
    uint32_t lower = 0, upper = 0;
    int answer = BothHalves(h, [&](uint32_t at, bool isLower) {
      Param half(h.halfType, 0);
      int a = GetValue(at, &half, mode);
      (isLower ? lower : upper) = static_cast<uint32_t>(half.value);
      return a;
    });
    param->value = static_cast<int32_t>(Combine(h, lower, upper));
    return answer;
  }
  int width = WidthFor(param->type, item.flags);
  if (!width)
    return 0;
  // Mode 2 answers from the stored value and does not call Read, so an override of Read is
  // bypassed.
  if (mode == 2) {
    param->value = static_cast<int32_t>(item.value & MaskOf(width));
    return 1;
  }
  uint32_t value = 0;
  int answer = Read(index, value, width);
  param->value = static_cast<int32_t>(value);
  return answer;
}

int IOBase::SetValue(uint32_t index, Param *param, int mode) {
  if (!param || !CheckInternalIndex(index))
    return 0;
  const Item &item = items_[index];
  Halves h{};
  if (int pair = PairOf(index, param->type, h); pair < 0) {
    return 0;
  } else if (pair) {
    uint32_t lower = 0, upper = 0;
    Split(h, static_cast<uint32_t>(param->value), lower, upper);
    // Each half goes through SetValue again, so its own width flags are checked and it reaches
    // Write as a separate access, in the order the flags ask for.
    return BothHalves(h, [&](uint32_t at, bool isLower) {
      Param half(h.halfType, static_cast<int32_t>(isLower ? lower : upper));
      return SetValue(at, &half, mode);
    });
  }
  int width = WidthFor(param->type, item.flags);
  if (!width)
    return 0;
  return Write(index, static_cast<uint32_t>(param->value) & MaskOf(width), width);
}

int IOBase::EnumValues(int (*fn)(const char *name, Param *value)) {
  int result = 1;
  for (const Item &item : items_) {
    Param param(PT_BYTE, static_cast<int32_t>(item.value));
    // The callback runs for every register even after one call answered 0; the result is 1 only if
    // all calls answered nonzero, or if there are no registers.
    result &= fn(item.name.c_str(), &param) ? 1 : 0;
  }
  return result;
}

int IOBase::Execute(int request, Argument *arg) {
  if (request == REQ_TARGET_RESET)
    return Reset(arg);
  // Answers 1 only when every register has an address and each address is one above the previous
  // entry's, so that index and address run in step. An empty table also answers 1.
  if (request == 15) {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (!(items_[i].flags & IOB_ADDRESS))
        return 0;
      if (i > 0 && items_[i].address != items_[i - 1].address + 1)
        return 0;
    }
    return 1;
  }
  return 0;
}

int IOBase::Read(uint32_t index, uint32_t &value, int width) {
  if (!CheckInternalIndex(index))
    return 0;
  value = items_[index].value & MaskOf(width);
  return 1;
}

int IOBase::Write(uint32_t index, uint32_t value, int) {
  if (!CheckInternalIndex(index))
    return 0;
  // Width 0 lets Changed take the register's widest allowed width; storing the value and telling
  // subscribers both happen there.
  Changed(static_cast<int>(index), value, 0);
  return 1;
}

int IOBase::Reset(Argument *) {
  ResetValues();
  return 1;
}

void IOBase::Changed(int index, uint32_t value, int width) {
  if (index < 0 || !CheckInternalIndex(static_cast<uint32_t>(index)))
    return;
  Item &item = items_[index];
  if (width == 0)
    width = WidthFor(PT_NATURAL, item.flags);
  uint32_t mask = MaskOf(width ? width : 4);
  // An unchanged value ends here unless the register is flagged to tell of every write.
  if ((value & mask) == (item.value & mask) && !(item.flags & IOB_TELL_WRITES))
    return;
  // Only the bits under the mask are replaced: a stored 0x1234 with value 0x56 at width 1 becomes
  // 0x1256. The store comes before the notice, so a subscriber that reads back gets the new value.
  item.value = (item.value & ~mask) | (value & mask);
  Param param(TypeOfWidth(width), static_cast<int32_t>(value & mask));
  OP_Changed(this, static_cast<uint32_t>(index), &param);
}

IOMem::IOMem(const char *className, const char *objectName) : Object(className, objectName) {}

IOMem::~IOMem() {
  Activate(0);
  OP_Remove(this);
}

// Target name, base and size must be set beforehand, as the other Create does; with an empty name
// or size 0, Activate answers 0.
int IOMem::Create() {
  if (!OP_Include(this))
    return 0;
  return Activate(1);
}

int IOMem::Create(const char *targetName, uint32_t baseAddress, uint32_t size, uint32_t flags) {
  flags_ = flags;
  SetTargetName(targetName);
  base_ = baseAddress;
  size_ = size;
  return Create();
}

// Withdraws the address range only; the object is taken out of the pool by the destructor.
int IOMem::Destroy() { return Activate(0); }

uint32_t IOMem::GetValueIndex(const char *name) {
  if (name && name[0] == '#') {
    char *end = nullptr;
    unsigned long address = std::strtoul(name + 1, &end, 16);
    // With base 0x1000 and size 0x10, "#100f" gives offset 15, while "#1010" goes to the base
    // class. Testing against the base first keeps the subtraction from wrapping.
    if (end != name + 1 && *end == '\0' && address >= base_ && address - base_ < size_)
      return static_cast<uint32_t>(address - base_);
  }
  return Object::GetValueIndex(name);
}

// The returned pointer refers to a buffer of this object that the next call overwrites.
const char *IOMem::GetValueName(uint32_t index) {
  char text[16];
  std::snprintf(text, sizeof text, "#%x", base_ + index);
  nameBuffer_ = text;
  return nameBuffer_.c_str();
}

int IOMem::GetValue(uint32_t offset, Param *param, int mode) {
  if (!param)
    return 0;
  bool pair16 = (flags_ & IOM_PAIR16) && param->type == PT_WORD;
  bool pair32 = (flags_ & IOM_PAIR32) && param->type == PT_LONG;
  if (pair16 || pair32) {
    uint32_t upperOffset = offset + (pair16 ? 1 : 2);
    // Without flags the lower offset holds the high half and is accessed first; the two flags
    // reverse these independently.
    Halves h{offset, upperOffset, !(flags_ & IOM_LOW_FIRST), !(flags_ & IOM_HIGH_READ_FIRST), pair16 ? 8 : 16,
             pair16 ? PT_BYTE : PT_WORD};
    uint32_t lower = 0, upper = 0;
    int answer = BothHalves(h, [&](uint32_t at, bool isLower) {
      Param half(h.halfType, 0);
      // A pair may straddle the end of the area. With base 0x100 and size 0x10, a word at offset
      // 0xF takes its second byte from address 0x110, which is fetched through the pool by its
      // name.
      int a = at < size_ ? GetValue(at, &half, mode)
                         : OP_GetValue(AddressName(target_, base_ + at).c_str(), &half, mode);
      (isLower ? lower : upper) = static_cast<uint32_t>(half.value);
      return a;
    });
    param->value = static_cast<int32_t>(Combine(h, lower, upper));
    return answer;
  }
  int width = param->type == PT_WORD ? 2 : param->type == PT_LONG ? 4 : 1;
  uint32_t value = 0;
  int answer = Read(offset, value, width, mode);
  param->value = static_cast<int32_t>(value);
  return answer;
}

int IOMem::SetValue(uint32_t offset, Param *param, int mode) {
  // Types outside the byte to long range are refused here, whereas GetValue reads any type other
  // than word and long with width 1.
  if (!param || param->type < PT_BYTE || param->type > PT_LONG)
    return 0;
  bool pair16 = (flags_ & IOM_PAIR16) && param->type == PT_WORD;
  bool pair32 = (flags_ & IOM_PAIR32) && param->type == PT_LONG;
  if (pair16 || pair32) {
    uint32_t upperOffset = offset + (pair16 ? 1 : 2);
    Halves h{offset, upperOffset, !(flags_ & IOM_LOW_FIRST), !(flags_ & IOM_HIGH_READ_FIRST), pair16 ? 8 : 16,
             pair16 ? PT_BYTE : PT_WORD};
    uint32_t lower = 0, upper = 0;
    Split(h, static_cast<uint32_t>(param->value), lower, upper);
    return BothHalves(h, [&](uint32_t at, bool isLower) {
      Param half(h.halfType, static_cast<int32_t>(isLower ? lower : upper));
      return at < size_ ? SetValue(at, &half, mode)
                        : OP_SetValue(AddressName(target_, base_ + at).c_str(), &half, mode);
    });
  }
  int width = param->type == PT_WORD ? 2 : param->type == PT_LONG ? 4 : 1;
  // The value is handed on unmasked, so an override of Write has to pick out the low `width` bytes
  // itself.
  return Write(offset, static_cast<uint32_t>(param->value), width, mode);
}

int IOMem::EnumValues(int (*fn)(const char *name, Param *value)) {
  int result = 1;
  for (uint32_t i = 0; i < size_; ++i) {
    uint32_t value = 0;
    Read(i, value, 1, 2);
    Param param(PT_BYTE, static_cast<int32_t>(value));
    // Copied, because the callback may cause another GetValueName call that reuses the buffer.
    std::string name = GetValueName(i);
    result &= fn(name.c_str(), &param) ? 1 : 0;
  }
  return result;
}

int IOMem::Execute(int request, Argument *arg) {
  if (request == REQ_TARGET_RESET)
    return Reset(arg);
  // The area is one unbroken address range by construction, so no check like that of IOBase is
  // needed.
  return request == 15 ? 1 : 0;
}

int IOMem::Activate(int on) {
  on = on != 0;
  if (on == active_)
    return 1;
  if (on) {
    if (target_.empty() || size_ == 0)
      return 0;
    // The range name includes its last address: base 0x100 and size 0x10 give "#100-#10f".
    if (!OP_Substitute(this, 0, RangeName(target_, base_, base_ + size_ - 1).c_str()))
      return 0;
    active_ = 1;
    return 1;
  }
  // Cleared before the pool is asked, so the object counts as inactive whatever the answer is.
  active_ = 0;
  return OP_Unsubstitute(this, target_.c_str()) ? 1 : 0;
}

int IOMem::SetTargetValues(const char *name, uint32_t base, uint32_t size) {
  int was = active_;
  // The old range has to be released while target_ still holds the old name, because Activate
  // withdraws by that name. The new range is claimed only if the object was active before.
  int ok = Activate(0);
  SetTargetName(name);
  base_ = base;
  size_ = size;
  return (Activate(was) && ok) ? 1 : 0;
}

void IOMem::Changed(int index, uint32_t value, int width) {
  if (width == 1 || width == 2 || width == 4) {
    Param param(TypeOfWidth(width), static_cast<int32_t>(value));
    OP_Changed(this, static_cast<uint32_t>(index), &param);
  } else {
    // For any other width subscribers are told of the index alone, without a value.
    OP_Changed(this, static_cast<uint32_t>(index), nullptr);
  }
}
