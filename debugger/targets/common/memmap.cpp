/*
 * Reads memory maps from two kinds of file, a binary block file and a text of lettered range
 * lines, and writes the binary one. LoadFromFile tries the binary form first and reads the bytes
 * as text when the header does not fit. Both end as a list of MemoryMap blocks, which CheckBlocks
 * sorts and tests for overlaps. MemMapManager keeps the current blocks and leaves messages, file
 * choice and the passing on of a loaded map to its policy. InitFromFile replaces the kept blocks
 * only after a load has succeeded.
 */
#include "debugger/targets/common/memmap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

#include "debugger/base/context.h"
#include "platform/safefile.h"
#include "platform/system.h"

namespace {

struct TypeCode {
  int code;
  const char *name;
};
// Codes 3, 6 and 7 can come from a digit line of a personality text but have no name here;
// LoadFromFile drops such ranges.
constexpr TypeCode kTypeCodes[] = {{0, "COP"}, {1, "RAM"},  {2, "IO"},
                                   {4, "ROM"}, {5, "NONE"}, {17, "EEPROM"}};

// Personality records by their first character.
struct RangeLetter {
  char letter;
  uint16_t type;
};
constexpr RangeLetter kRangeLetters[] = {{'A', 1}, {'B', 4}, {'C', 5}, {'D', 2}, {'F', 0}, {'N', 17}};

// The variable-length signed number of the file layer.
void PutLNum(std::string &out, int32_t value) {
  // Negating in unsigned arithmetic keeps the lowest 32-bit value, whose magnitude has no signed
  // counterpart, well defined.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // Groups of seven bits go out lowest first. The last byte carries the end mark 0x80, the sign
  // 0x40 and only six bits, hence the limit of 64: 100 becomes the bytes 64 80 in hexadecimal, and
  // -5 the single byte C5.
  while (magnitude >= 64) {
    out += static_cast<char>(magnitude & 0x7F);
    magnitude >>= 7;
  }
  out += static_cast<char>(0x80 | (value < 0 ? 0x40 : 0) | magnitude);
}

// Reads the fields in sequence. `ended` stays set once the bytes run out or a number is damaged,
// so a caller may read a whole block and test it once. The bytes are held by reference and must
// outlive the reader.
struct Reader {
  const std::string &bytes;
  size_t at = 0;
  bool ended = false;
  int Get() {
    if (at >= bytes.size()) {
      ended = true;
      return -1;
    }
    return static_cast<unsigned char>(bytes[at++]);
  }
  // A number that does not fit a signed 32-bit value (a magnitude above 0x7FFFFFFF, or 0x80000000 for a
  // negative one) is damage, as is one of more groups than such a value needs.
  int32_t LNum() {
    uint64_t magnitude = 0;
    for (int shift = 0; shift <= 28; shift += 7) {
      int c = Get();
      if (c < 0)
        return 0;
      if (c & 0x80) {
        magnitude |= static_cast<uint64_t>(c & 0x3F) << shift;
        bool negative = c & 0x40;
        if (magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu))
          break;
        return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(magnitude))
                        : static_cast<int32_t>(magnitude);
      }
      magnitude |= static_cast<uint64_t>(c & 0x7F) << shift;
    }
    ended = true;
    return 0;
  }
  // A zero-terminated text, of which the first 1000 characters are kept.
  std::string Name() {
    std::string text;
    // Reading goes on to the zero byte after the text is full, or the next field would start
    // inside this one.
    for (int c; (c = Get()) > 0;)
      if (text.size() < 1000)
        text += static_cast<char>(c);
    return text;
  }
};

// The largest map file read: far above the largest ".mem" file (1023 blocks of two 1000-character texts).
constexpr size_t kMaxMapFile = 8u << 20;

// The file's bytes; `ok` false when it cannot be read (a folder, a FIFO or a device neither: reading never
// blocks), with `reason`; `tooLong` when it is longer than any map file.
std::string ReadWhole(const std::string &path, bool &ok, bool &tooLong, std::string &reason) {
  tooLong = false;
  std::string bytes;
  ok = PLAT_CheckReadable(path, &reason, int64_t(kMaxMapFile));
  if (!ok) {
    // Too large is a file all the same: it is read as one that is not a map.
    tooLong = PLAT_CheckReadable(path, nullptr, std::numeric_limits<int64_t>::max());
    ok = tooLong;
    // The bytes are empty here although `ok` is true, so the caller must look at tooLong before
    // decoding them.
    return bytes;
  }
  ok = PLAT_ReadWholeFile(path, bytes, &reason, int64_t(kMaxMapFile));
  return bytes;
}

// Moves p behind the number, so that calls can follow one another along a line. `ok` is false when
// no hexadecimal digit was found.
unsigned long Hex(const char *&p, bool &ok) {
  while (*p == ' ')
    ++p;
  char *end = nullptr;
  unsigned long v = std::strtoul(p, &end, 16);
  ok = end != p;
  p = end;
  return v;
}

void AddRange(PersonalityRecord &record, PersonalityRange range) {
  // Makes room for a new range by clipping the older ones it cuts into. With 0000..0FFF present,
  // adding 0400..07FF leaves 0000..03FF, 0800..0FFF and the new range. At MEM_MAX_RANGES nothing
  // more is appended.
  std::vector<PersonalityRange> &ranges = record.ranges;
  // The count is taken before the loop, so tails split off below are not visited again.
  size_t count = ranges.size();
  for (size_t i = 0; i < count; ++i) {
    PersonalityRange &r = ranges[i];
    if (r.first >= range.first && r.first <= range.last && r.last > range.last) {
      r.first = range.last + 1;
    } else if (r.first < range.first && r.last >= range.first && r.last <= range.last) {
      r.last = range.first - 1;
    } else if (r.first < range.first && r.last > range.last) {
      // The tail is copied before r is shortened. The push_back may move the vector's storage, so
      // r must not be used after it.
      PersonalityRange after{range.last + 1, r.last, r.type, r.name};
      r.last = range.first - 1;
      if (ranges.size() < MEM_MAX_RANGES)
        ranges.push_back(after);
    }
  }
  if (ranges.size() < MEM_MAX_RANGES)
    ranges.push_back(std::move(range));
}

} // namespace

const char *MemoryTypeName(int code) {
  for (const TypeCode &t : kTypeCodes)
    if (t.code == code)
      return t.name;
  return nullptr;
}

int MemoryTypeCode(const std::string &typeName) {
  for (const TypeCode &t : kTypeCodes)
    if (typeName == t.name)
      return t.code;
  // FLASH and EPROM share the code of ROM, so their names do not survive a trip through the code.
  // An unknown name counts as NONE.
  return typeName == "FLASH" || typeName == "EPROM" ? 4 : 5;
}

PersonalityRecord ReadPersonalityText(const std::string &text) {
  PersonalityRecord record;
  size_t at = 0;
  int lineNumber = 0;
  while (at < text.size()) {
    ++lineNumber;
    size_t end = text.find('\n', at);
    // The newline stays on the line; it is trimmed off the range name further down.
    std::string whole = text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    at = end == std::string::npos ? text.size() : end + 1;
    // A long line is read as pieces of at most 95 characters.
    for (size_t piece = 0; piece < whole.size(); piece += 95) {
      // Each piece is interpreted by its own first character, as if it were a line; lineNumber
      // still counts whole lines.
      std::string line = whole.substr(piece, 95);
      for (char &c : line) {
        // Bytes with the high bit set are shifted down by 0x81, so 0xC2 becomes 'A'. This comes
        // before the tab test, so a tab produced by the shift turns into a space as well.
        if (static_cast<unsigned char>(c) & 0x80)
          c = static_cast<char>(static_cast<unsigned char>(c) - 0x81);
        if (c == '\t')
          c = ' ';
      }
      if (size_t mark = line.find("77KX"); mark != std::string::npos) {
        // Takes the whole word around the mark, from the preceding space to the next blank or
        // control character, cut to 15 characters. A later match replaces an earlier one.
        size_t begin = line.rfind(' ', mark);
        begin = begin == std::string::npos ? 0 : begin + 1;
        size_t stop = begin;
        while (stop < line.size() && static_cast<unsigned char>(line[stop]) > 32)
          ++stop;
        record.partName = line.substr(begin, std::min<size_t>(stop - begin, 15));
      }
      if (line.empty())
        continue;
      char first = line[0];
      if (first == 'I') {
        const char *p = line.c_str() + 1;
        bool ok = false;
        unsigned long id = Hex(p, ok);
        if (ok) {
          record.haveMcuId = true;
          record.mcuId = static_cast<uint16_t>(id);
        }
        continue;
      }
      int type = -1;
      for (const RangeLetter &r : kRangeLetters)
        if (r.letter == first)
          type = r.type;
      if (first >= '0' && first <= '7')
        type = first - '0';
      if (type < 0)
        continue;
      const char *p = line.c_str() + 1;
      bool ok1 = false, ok2 = false;
      unsigned long lo = Hex(p, ok1);
      // The second number is tried only after a first one, so ok2 alone tells that both are there.
      unsigned long hi = ok1 ? Hex(p, ok2) : 0;
      if (!ok2)
        continue;
      while (*p && static_cast<unsigned char>(*p) <= 32)
        ++p;
      std::string name(p);
      // Removes the line ending and other control characters but leaves trailing spaces.
      while (!name.empty() && static_cast<unsigned char>(name.back()) < 32)
        name.pop_back();
      // Added, a range that ends before it begins would clip the others and leave gaps of no memory that
      // overlap it: a map that has nothing to do with the file.
      if ((hi & 0xFFFF) < (lo & 0xFFFF)) {
        char said[96];
        std::snprintf(said, sizeof said, "line %d: the range %04lX..%04lX ends before it begins", lineNumber,
                      lo & 0xFFFF, hi & 0xFFFF);
        record.reversed.push_back(said);
        continue;
      }
      // Addresses are reduced to 16 bits. "A 0800 0FFF Work" gives the range 0800..0FFF of type 1
      // named "Work".
      AddRange(record, {static_cast<uint32_t>(lo & 0xFFFF), static_cast<uint32_t>(hi & 0xFFFF),
                        static_cast<uint16_t>(type), name.substr(0, 64)});
      // With several EEPROM lines the last one sets these bounds.
      if (type == 17) {
        record.haveEeprom = true;
        record.eepromFirst = lo & 0xFFFF;
        record.eepromLast = hi & 0xFFFF;
      }
    }
  }
  auto byFirst = [](const PersonalityRange &a, const PersonalityRange &b) { return a.first < b.first; };
  std::stable_sort(record.ranges.begin(), record.ranges.end(), byFirst);
  std::vector<PersonalityRange> gaps;
  uint32_t next = 0;
  // Gaps share the limit with the real ranges; those beyond the remaining room are left out.
  size_t room = MEM_MAX_RANGES - record.ranges.size();
  for (const PersonalityRange &r : record.ranges) {
    if (r.first > next && gaps.size() < room)
      gaps.push_back({next, r.first - 1, 5, "<NONE>"});
    // The maximum keeps `next` from moving back when ranges overlap. For 0000..03FF and 0800..FFFF
    // the only gap is 0400..07FF, and `next` ends at 0x10000, which needs more than 16 bits and
    // tells that no gap follows.
    next = std::max(next, r.last + 1);
  }
  if (next <= 0xFFFF && gaps.size() < room)
    gaps.push_back({next, 0xFFFF, 5, "<NONE>"});
  record.ranges.insert(record.ranges.end(), gaps.begin(), gaps.end());
  // The gaps were appended at the end, so the list is sorted once more.
  std::stable_sort(record.ranges.begin(), record.ranges.end(), byFirst);
  return record;
}

std::string PersonalityFolder() {
  std::string found = PLAT_FindFixedName(GetApplicationDir(), "MEM", false);
  // When no folder is found the expected path is still returned, so the result is never empty.
  return found.empty() ? std::string(GetApplicationDir()) + "/MEM" : found;
}

std::string PersonalityPath(const std::string &folder, uint16_t id, int version) {
  char name[32];
  std::snprintf(name, sizeof name, "/00%03XV%02d.MEM", id, version);
  // Id 0x3C4 and version 7 give "/003C4V07.MEM"; the slash is part of the name.
  return folder + name;
}

std::string NewestPersonalityFile(const std::string &folder, uint16_t id) {
  // Versions are tried from 99 down, so the first file found has the highest number.
  for (int version = 99; version >= 0; --version) {
    std::string path = PersonalityPath(folder, id, version);
    std::string found = PLAT_FindFixedName(folder, path.substr(folder.size() + 1));
    if (!found.empty() && MemMapManager::FileExist(found))
      return found;
  }
  return "";
}

// DecodeMemFile mirrors this layout field by field; a change here must be made there too.
std::string EncodeMemFile(const MemoryBlockList &blocks) {
  std::string content;
  content += static_cast<char>(MEM_MAGIC >> 8);
  content += static_cast<char>(MEM_MAGIC & 0xFF);
  PutLNum(content, 2);
  PutLNum(content, static_cast<int32_t>(blocks.size()));
  for (const MemoryMap &block : blocks) {
    content += block.comment;
    content += '\0';
    content += block.type;
    content += '\0';
    PutLNum(content, static_cast<int32_t>(block.first));
    PutLNum(content, static_cast<int32_t>(block.last));
    // These two numbers and the 34 zeros below are the 36 that DecodeMemFile skips before the
    // attribute.
    PutLNum(content, 0);
    PutLNum(content, 8);
    for (int i = 0; i < 34; ++i)
      PutLNum(content, 0);
    PutLNum(content, block.attribute);
  }
  std::string stored;
  // Every newline byte gets a carriage return before it, those inside numbers included: 138 is
  // encoded as 0A 81 and stored as 0D 0A 81. DecodeMemFile takes them out before it reads any
  // field.
  for (char c : content) {
    if (c == '\n')
      stored += '\r';
    stored += c;
  }
  return stored;
}

// Answers 1 when the blocks were read, 0 when the header does not fit, which lets the caller try
// the text form, and -1 when the blocks are damaged. `blocks` is appended to only on 1.
int DecodeMemFile(const std::string &stored, MemoryBlockList &blocks) {
  std::string content;
  for (size_t i = 0; i < stored.size(); ++i)
    if (!(stored[i] == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n'))
      content += stored[i];
  Reader in{content};
  int high = in.Get(), low = in.Get();
  if (high < 0 || low < 0 || (high << 8 | low) != MEM_MAGIC)
    return 0;
  in.LNum();
  int32_t count = in.LNum();
  if (in.ended || count < 0 || count > MEM_MAX_BLOCKS)
    return 0;
  MemoryBlockList read;
  for (int32_t i = 0; i < count; ++i) {
    MemoryMap block;
    block.comment = in.Name();
    block.type = in.Name();
    block.first = static_cast<uint32_t>(in.LNum());
    block.last = static_cast<uint32_t>(in.LNum());
    for (int r = 0; r < 36; ++r)
      in.LNum();
    block.attribute = in.LNum();
    // A file that ends inside its blocks gives none of them.
    if (in.ended)
      return -1;
    read.push_back(std::move(block));
  }
  blocks.insert(blocks.end(), read.begin(), read.end());
  return 1;
}

// Null until MEM_InstallDialog is called; until then OpenDialog answers 0.
MemMapDialogFct gDialog = nullptr;

void MEM_InstallDialog(MemMapDialogFct dialog) { gDialog = dialog; }

MemMapManager::MemMapManager(MemMapPolicy *policy) : policy_(policy) {}

int MemMapManager::OpenDialog(int dualPortAvailable, uint32_t dualPortFirst, int dualPortOn) {
  if (!gDialog)
    return 0;
  char id[16];
  std::snprintf(id, sizeof id, "0x%03X", mcuId);
  MemMapDialogData data{blocks,
                        types,
                        fileName,
                        id,
                        autoSelect,
                        dualPortAvailable,
                        dualPortFirst,
                        dualPortOn,
                        policy_->DialogRules()};
  // Nothing is copied back unless the dialog answers nonzero.
  if (!gDialog(*this, data))
    return 0;
  // An emptied list is taken over too: the dialog's OK has sent it to the hardware already.
  blocks = data.blocks;
  fileName = data.fileName;
  autoSelect = data.autoSelect;
  dualPortEnabled = data.dualPortOn;
  dualPortBase = data.dualPortFirst;
  return 1;
}

int MemMapManager::FileExist(const std::string &path) {
  // Whether it can be read is the reader's question: a FIFO is never opened here.
  return access(path.c_str(), F_OK) == 0 ? 1 : 0;
}

// Works on a sorted copy. On success the list takes over the sorted order and `top` becomes the
// end of the highest block that is not NONE, 0 for an empty list. On an overlap `top` is
// unchanged, and the policy decides whether the list is left sorted.
int MemMapManager::CheckBlocks(MemoryBlockList &list) {
  MemoryBlockList sorted = list;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const MemoryMap &a, const MemoryMap &b) { return a.first < b.first; });
  uint32_t candidate = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i].type != "NONE")
      candidate = sorted[i].last;
    // Both bounds are inclusive, so 0..7FF followed by 7FF..FFF overlaps while 800..FFF does not.
    // NONE blocks are tested as well, and only the first overlapping pair is reported.
    if (i + 1 < sorted.size() && sorted[i].last >= sorted[i + 1].first) {
      char text[160];
      std::snprintf(text, sizeof text, "Overlapping memory blocks:\n <%X-%X> with <%X-%X>", sorted[i].first,
                    sorted[i].last, sorted[i + 1].first, sorted[i + 1].last);
      policy_->Message(text, nullptr);
      if (policy_->KeepSortedOnOverlap())
        list = std::move(sorted);
      return 0;
    }
  }
  top = candidate;
  list = std::move(sorted);
  return 1;
}

int MemMapManager::LoadFromFile(const std::string &path, MemoryBlockList &list, int loadToStation) {
  bool opened = false, tooLong = false;
  std::string reason;
  std::string stored = ReadWhole(path, opened, tooLong, reason);
  if (!opened) {
    fromPersonality = 0;
    policy_->Message(path + " not found: " + reason, "Warning");
    return 0;
  }
  MemoryBlockList read;
  // An overlong file takes the path of a damaged one and never reaches the text reader.
  int decoded = tooLong ? -1 : DecodeMemFile(stored, read);
  if (decoded < 0) {
    fromPersonality = 0;
    policy_->Message("Error while loading " + path, "Warning");
    return 0;
  }
  if (decoded > 0) {
    fromPersonality = 0;
    list.insert(list.end(), read.begin(), read.end());
    if (policy_->CheckMemFile() && CheckBlocks(list))
      policy_->SetMemoryMap(list);
    return 1;
  }
  // A text without one memory range is no personality file (empty, or garbage): it changes nothing.
  PersonalityRecord record = ReadPersonalityText(stored);
  for (const std::string &said : record.reversed)
    policy_->Message("Error while loading " + path + ": " + said + "; the line is left out", "Warning");
  // An empty list cannot be the test, since ReadPersonalityText fills a text without ranges with
  // one "<NONE>" gap over 0000..FFFF.
  if (std::none_of(record.ranges.begin(), record.ranges.end(),
                   [](const PersonalityRange &r) { return !(r.type == 5 && r.name == "<NONE>"); })) {
    fromPersonality = 0;
    policy_->Message("Error while loading " + path + ": no memory range in it", "Warning");
    return 0;
  }
  // Taken over only after the test above, so a rejected text keeps the earlier record.
  personality = std::move(record);
  fromPersonality = 1;
  for (const PersonalityRange &range : personality.ranges)
    if (const char *type = MemoryTypeName(range.type))
      list.push_back({range.name, type, range.first, range.last, 1});
  CheckBlocks(list);
  policy_->PersonalityLoaded(path, personality, loadToStation);
  return 1;
}

void MemMapManager::SaveInFile(const std::string &path, const MemoryBlockList &list) {
  std::string reason;
  if (!PLAT_WriteWholeFile(path, EncodeMemFile(list), &reason))
    policy_->Message("Could not write " + path + ": " + reason, "Warning");
}

int MemMapManager::InitFromFile(std::string &path, int autoSelectFlag, uint16_t id, int loadToStation) {
  // The id and the flag are kept even when no file is loaded.
  mcuId = id;
  autoSelect = autoSelectFlag;
  // The path is the caller's own string; whatever the policy leaves in it is tested and loaded
  // below.
  if (autoSelectFlag)
    policy_->FindPersonalityFile(path, id);
  if (!FileExist(path))
    return 0;
  // A file that cannot be read (cut short) leaves the map as it was.
  MemoryBlockList loaded;
  if (!LoadFromFile(path, loaded, loadToStation))
    return 0;
  blocks = std::move(loaded);
  fileName = path.substr(0, 1027);
  return 1;
}

const MemoryMap *MemMapManager::GetMemoryBlock(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= blocks.size())
    return nullptr;
  // The pointer holds only until `blocks` changes, as InitFromFile and OpenDialog make it do.
  return &blocks[static_cast<size_t>(index)];
}

// Gives the first EEPROM block in list order; without one both outputs stay untouched.
int MemMapManager::GetEEPROMRange(uint32_t *start, uint32_t *end) const {
  for (const MemoryMap &block : blocks)
    if (block.type == "EEPROM") {
      *start = block.first;
      *end = block.last;
      return 1;
    }
  return 0;
}

// Without a part name from a personality text, id 0x3C4 reads "Id: 3C4".
std::string MemMapManager::PartName(uint16_t id) const {
  if (!personality.partName.empty())
    return personality.partName;
  char text[16];
  std::snprintf(text, sizeof text, "Id: %03X", id);
  return text;
}
