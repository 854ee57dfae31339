/*
 * Keeps the sections, symbols and current block of one source file in plain vectors, where a
 * record's number is its index. Sections and symbols last for the file, fix-ups and line entries
 * only for a block.
 */
#include "Assemble/writers/object_model.h"

#include <algorithm>

void ObjectModel::BeginFile() { EndFile(); }

void ObjectModel::EndFile() {
  sections_.clear();
  symbols_.clear();
  EndBlock();
}

std::uint32_t ObjectModel::AddSection(SectionEntry entry) {
  sections_.push_back(std::move(entry));
  return static_cast<std::uint32_t>(sections_.size() - 1);
}

// The pointer holds only until the next AddSection, which may move the vector's storage.
const SectionEntry *ObjectModel::SectionByNumber(std::uint32_t number) const {
  return number < sections_.size() ? &sections_[number] : nullptr;
}

// Drops whatever an earlier block left, even one that was not ended.
void ObjectModel::BeginBlock(std::uint32_t section) {
  fixups_.clear();
  lines_.clear();
  inBlock_ = true;
  blockSection_ = section;
}

void ObjectModel::EndBlock() {
  fixups_.clear();
  lines_.clear();
  inBlock_ = false;
  blockSection_ = 0;
}

void ObjectModel::AddFixup(char letter, std::uint32_t offset, std::uint32_t symbol, std::int32_t value) {
  fixups_.push_back(FixupEntry{letter, offset, symbol, value});
}

const FixupEntry *ObjectModel::FixupByNumber(std::uint32_t number) const {
  return number < fixups_.size() ? &fixups_[number] : nullptr;
}

void ObjectModel::InsertLineEntry(const LineEntry &entry) {
  // Finds the first entry with a greater offset: 4 put into 0, 4, 8 goes just before the 8, after
  // its equal.
  auto at = std::upper_bound(lines_.begin(), lines_.end(), entry.offset,
                             [](std::uint32_t value, const LineEntry &e) { return value < e.offset; });
  lines_.insert(at, entry);
}

std::uint32_t ObjectModel::AddObjectSymbol(ObjectSymbolEntry entry) {
  symbols_.push_back(std::move(entry));
  return static_cast<std::uint32_t>(symbols_.size() - 1);
}

const ObjectSymbolEntry *ObjectModel::ObjectSymbolByNumber(std::uint32_t number) const {
  return number < symbols_.size() ? &symbols_[number] : nullptr;
}
