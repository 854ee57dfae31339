// Sections, code objects and the current location.
//
// The object list holds sections and named code objects in the order made; each section keeps its code
// items in ascending offset order. Code items are made by the directives here and by the target layer, and
// placed with PlaceCodeItem.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "asmtypes.h"

void SectionsStart();
void SectionsStop();

SectionObject *FirstObject();
SectionObject *FindObject(std::string_view name);
SectionObject *DefaultSection();

SectionObject *CurrentSection();
void SetCurrentSection(SectionObject *section);
// The current location of the current section.
int32_t CurrentLocation();

// A new section (appended to the object list). With `numbered`, it takes the next section number.
SectionObject *NewSection(const char *name, int32_t kind, int32_t address, int32_t attribute, bool numbered);
// A new code object in a section at a location (appended to the object list).
SectionObject *NewCodeObject(const char *name, SectionObject *section, int32_t location);

// Offset mode: OFFSET makes its section current and remembers the one before.
void BeginOffsetMode(SectionObject *offsetSection);
void EndOffsetMode();
bool InOffsetMode();

// "_ORG", "_OFF" and "_VAR" names with the next five-digit number; false (and no name) after 99999.
bool GeneratedName(const char *prefix, std::string &out);

// Locations and addresses are non-negative 32-bit values.
inline constexpr int64_t kHighestAddress = 0x7FFFFFFF;
// The most bytes a section of the output may hold (A1408 beyond).
inline constexpr int32_t kSectionSizeLimit = 32760;
// Whether a location of the section (its address, for an absolute section) lies from 0 to the processor's
// last address (the target's highestAddress, kHighestAddress at most); reports 2338 at the position when not.
bool LocationInRange(const SectionObject *section, int64_t location, const Position &position);

// A zero code item from the kernel pool.
CodeItem *NewCodeItem();
// Places an item in the current section at its location: section flag by kind, offset, location and
// size, item list.
void PlaceCodeItem(CodeItem *item);
// Places a built item in the current section and lists it: packed into its slot when the target allows it
// and every byte is known (answer nullptr), else as a CodeItem of its own from the kernel pool (answered).
CodeItem *PlaceItem(const CodeItem &built);
// The fast way for an item whose bytes are all known (code and extension words as in CodeItem): packed and
// listed when it can be (answers true), else nothing is done and the caller places a CodeItem.
bool PlaceKnownBytes(int32_t kind, int32_t size, uint32_t code, uint32_t extension);
// Items of the kernel's directives (kinds from the target): data (placed), reserved space (placed),
// placeholder (listed only). Each is listed (ListCode). The item made, or nullptr when it was packed.
CodeItem *AddDataItem(int32_t value, int32_t size, ExprNode *node);
// Whether `size` bytes from the current location of the current section all have an address (the checks of
// PlaceCodeItem for a run of items at once); reports the error at the position when not.
bool RoomForItems(int32_t size, const Position &position);
// Places a target's item (PlaceCodeItem) and attaches it to the line's listing record (ListCode).
void PlaceAndListItem(CodeItem *item);
CodeItem *AddSpaceItem(int32_t size);
CodeItem *AddPlaceholderItem(int32_t value);

// Size answers for sized directives (size character of the operation): none, B 1, W 2, L 4 (none gives 2
// for the word form); another character reports 2310 and gives the default.
int32_t DataSizeDefaultByte(char sizeChar);
int32_t DataSizeDefaultWord(char sizeChar);
// Address size of a label: absolute addresses below 256, and offsets below 128, are short (1), else 2.
int32_t AbsoluteAddressSize(int64_t address);
int32_t RelativeAddressSize(int32_t offset);

// The slots of a section's items in ascending offset order, items at an equal offset in the order placed
// (for a section whose items were not placed in that order).
void SortedItemSlots(SectionObject *section, std::vector<ItemSlot *> &out);
// A packed item shown as a CodeItem: its bytes, kind, size, offset, debug-listing line and section.
CodeItem PackedItemView(SectionObject *section, const ItemSlot &slot);
// The slots of a section's items in ascending offset order, one at a time: the store as it stands, or the
// slots sorted (SortedItemSlots) when they were not placed in that order.
class ItemSlotCursor {
public:
  explicit ItemSlotCursor(SectionObject *section) : unordered_(section->itemsUnordered) {
    if (unordered_)
      SortedItemSlots(section, sorted_);
    else
      chunk_ = section->firstChunk;
  }
  // The next slot, or nullptr after the last.
  ItemSlot *Next() {
    if (chunk_ && next_ < static_cast<size_t>(chunk_->used))
      return &chunk_->Slots()[next_++];
    if (unordered_)
      return next_ < sorted_.size() ? sorted_[next_++] : nullptr;
    while (chunk_ && next_ == static_cast<size_t>(chunk_->used)) {
      chunk_ = chunk_->next;
      next_ = 0;
    }
    return chunk_ ? &chunk_->Slots()[next_++] : nullptr;
  }

private:
  bool unordered_;
  ItemChunk *chunk_ = nullptr;
  std::vector<ItemSlot *> sorted_;
  size_t next_ = 0;
};
// Calls f(ItemSlot &) for every item of the section in ascending offset order.
template <class F> void ForEachItemSlot(SectionObject *section, F &&f) {
  for (ItemSlotCursor cursor(section); ItemSlot *slot = cursor.Next();)
    f(*slot);
}
// Calls f(CodeItem &) for every item of the section in ascending offset order; a packed item is shown as a
// temporary CodeItem (PackedItemView).
template <class F> void ForEachCodeItem(SectionObject *section, F &&f) {
  ForEachItemSlot(section, [&](ItemSlot &slot) {
    if (CodeItem *item = slot.Item()) {
      f(*item);
      return;
    }
    CodeItem item = PackedItemView(section, slot);
    f(item);
  });
}
