/*
 * Collects what a program's startup code needs at run time and turns it into bytes for the output
 * list. The STARTUP_Add functions gather zero-out ranges, library addresses, init and fini
 * routines and copy-down entries in one shared state. STARTUP_Write then encodes the startup
 * structure with its tables, and STARTUP_WriteCopyDown the copy-down blocks. STARTUP_SetNames has
 * to run before both, because it loads the member sizes they calculate with. STARTUP_PrintMap
 * shows addresses that STARTUP_Write stored, so it belongs after it.
 */
#include "startup.h"

#include <algorithm>

#include "COMMON/files.h"
#include "linkdb.h"
#include "messages.h"
#include "outlist.h"
#include "phases.h"
#include "processor.h"
#include "sections.h"

namespace {

// The structure and its tables are handed to the output in chunks of at most this many bytes.
constexpr size_t kChunkSize = 8192;

// The object pointers in here are borrowed: resetting the state drops them without freeing any
// object.
struct StartupState {
  bool romLibrary = false;
  std::string mainName;
  std::string startupName;
  std::string dataName;
  uint32_t mainAddress = 0;
  LinkObject *mainObject = nullptr;
  uint32_t stackOffset = 0;
  std::vector<ZeroOutRange> zeroOuts;
  std::vector<uint32_t> libInits;
  std::vector<LinkObject *> initBodies;
  std::vector<LinkObject *> finiBodies;
  std::vector<CopyDownEntry> copyDowns;
  // The addresses written for toCopyDownBeg, libInits, initBodies and finiBodies.
  uint32_t copyDownBeg = 0;
  uint32_t libInitsAddress = 0;
  uint32_t initBodiesAddress = 0;
  uint32_t finiBodiesAddress = 0;
  // Byte sizes of the structure, the table entries and the copy header, loaded by
  // STARTUP_SetNames; the address arithmetic below depends on them.
  StartupLayoutSizes sizes;
  LinkObject *dataObject = nullptr;
};

StartupState state;

// A value in the size of its member, in the target's byte order.
void Encode(uint32_t value, uint32_t size, std::vector<uint8_t> &out) {
  uint8_t bytes[4] = {};
  switch (size) {
  case 1:
    out.push_back(static_cast<uint8_t>(value));
    return;
  case 2:
    Write16(value, bytes);
    break;
  case 3:
    Write24(value, bytes, false);
    break;
  case 4:
    Write32(value, bytes);
    break;
  default:
    // A width without an encoder still takes its room as zeros, so the members behind it keep
    // their offsets; a width of 0 adds nothing.
    out.insert(out.end(), size, 0);
    return;
  }
  out.insert(out.end(), bytes, bytes + size);
}

// The bytes of .startData, collected into chunks that enter the output list as fill objects.
class ChunkWriter {
public:
  explicit ChunkWriter(uint32_t address) : start_(address) {}
  // A value or a table entry: it never straddles two chunks.
  void Put(const std::vector<uint8_t> &item) {
    // With 8190 bytes held, a 4-byte item would end at 8194, so the 8190 bytes go out first and
    // the item opens the next chunk.
    if (!bytes_.empty() && bytes_.size() + item.size() > kChunkSize)
      Flush();
    bytes_.insert(bytes_.end(), item.begin(), item.end());
  }
  void Flush() {
    // Leaving early keeps empty records out of the output list and leaves first_ set for the first
    // chunk that has bytes.
    if (bytes_.empty())
      return;
    OutputRecord record;
    record.start = start_;
    record.size = static_cast<uint32_t>(bytes_.size());
    record.pattern = bytes_;
    LINK_AddOutput(OUTPUT_FILL, nullptr, first_ ? OUTPUT_BEFORE_EQUAL : OUTPUT_BEHIND_EQUAL, record,
                   SECT_STARTDATA);
    // The next chunk starts directly behind this one, so the chunks cover the area without gaps.
    start_ += record.size;
    written_ += record.size;
    bytes_.clear();
    first_ = false;
  }
  // Zero bytes, chunk after chunk.
  void PutZeros(uint32_t count) {
    while (count > 0) {
      if (bytes_.size() == kChunkSize)
        Flush();
      // Zeros may be split anywhere, unlike items, so each chunk is filled to the brim. With 8000
      // bytes held and 10000 zeros to add, the rounds add 192, 8192 and 1616.
      uint32_t room = static_cast<uint32_t>(kChunkSize - bytes_.size());
      uint32_t n = std::min(count, room);
      bytes_.insert(bytes_.end(), n, 0);
      count -= n;
    }
  }
  // Counts the flushed bytes and those still held, so the result does not depend on when a flush
  // happened.
  uint32_t Written() const { return written_ + static_cast<uint32_t>(bytes_.size()); }

private:
  uint32_t start_;
  uint32_t written_ = 0;
  bool first_ = true;
  std::vector<uint8_t> bytes_;
};

// One table entry: the members of a group with the values that `valueOf` gives by member code.
template <typename ValueOf> std::vector<uint8_t> Entry(int32_t low, int32_t high, ValueOf valueOf) {
  // The bytes follow the order of StartupMembers(), not that of the codes. The ranges used by the
  // callers are 64 to 79 for a zero-out range, 96 to 111 for a library, 112 to 127 for a routine
  // and 128 upwards for the copy header.
  std::vector<uint8_t> entry;
  for (const StartupMember &m : StartupMembers())
    if (m.code >= low && m.code <= high)
      Encode(valueOf(m.code), m.size, entry);
  return entry;
}

// Null means that the layout lacks the member; STARTUP_WriteCopyDown uses this to decide on the
// block limit and the end mark.
const StartupMember *Member(int32_t code) {
  for (const StartupMember &m : StartupMembers())
    if (m.code == code)
      return &m;
  return nullptr;
}

// A size of 2 gives 0xFFFF. Sizes from 4 up are answered separately because shifting a 32-bit
// value by 32 is undefined.
uint32_t LargestCount(uint32_t size) { return size >= 4 ? 0xFFFFFFFFu : (uint32_t{1} << (8 * size)) - 1; }

// The address aligned by the processor's data rule for a thing of `size` bytes (no rule: unchanged).
uint32_t AlignForSize(uint32_t address, uint32_t size) {
  // The first rule whose size range holds `size` decides, so the order of the rules matters where
  // ranges overlap.
  for (const AlignRule &rule : DataAlignmentRules())
    if (size >= rule.minSize && size <= rule.maxSize) {
      // A rule with alignment 0 counts as 1, which also keeps the division below from dividing by
      // zero.
      uint32_t alignment = rule.alignment == 0 ? 1 : rule.alignment;
      // Rounds up by division, which works for alignments that are no power of two as well: 0x1003
      // with 4 becomes 0x1006 / 4 * 4 = 0x1004.
      return (address + alignment - 1) / alignment * alignment;
    }
  return address;
}

// An object that exists but is undefined counts as not found, so callers need to test only for
// null.
LinkObject *FindNamed(const std::string &name) {
  if (name.empty())
    return nullptr;
  LinkObject *object = LINK_FindObject(name);
  return object && !object->IsUndefined() ? object : nullptr;
}

// Bit 0 tells of ROM library mode and bit 1 of a stack offset of 0, so both together give 3. The
// structure and the map both call this, which keeps their values in step.
uint32_t FlagsValue() { return (state.romLibrary ? 1u : 0u) | (state.stackOffset == 0 ? 2u : 0u); }

// A piece of a copy-down block: `length` bytes of an entry from `offset` on.
struct BlockPart {
  // Points into state.copyDowns: adding an entry while parts are in use could move the entries and
  // leave this dangling.
  const CopyDownEntry *entry;
  uint32_t offset;
  uint32_t length;
};

// The size is the sum of the lengths of the parts, without the header; the destination is that of
// the first part.
struct Block {
  uint32_t destination = 0;
  uint32_t size = 0;
  std::vector<BlockPart> parts;
};

// Entries that follow each other directly share a block while its size member can count it; an entry
// larger than that is spread over several blocks.
std::vector<Block> JoinBlocks(uint32_t largest) {
  // Example with a largest count of 255: an entry of 300 bytes for 0x100 becomes a block of 255 at
  // 0x100 and one of 45 at 0x1FF. A following entry for 0x22C continues the second block.
  std::vector<Block> blocks;
  for (const CopyDownEntry &entry : state.copyDowns) {
    // An entry of size 0 never enters this loop and so leaves no part and no block.
    for (uint32_t offset = 0; offset < entry.size;) {
      uint32_t destination = entry.destination + offset;
      // Comparing with the last block alone is enough because STARTUP_AddCopyDown keeps the
      // entries sorted by destination.
      bool joins = !blocks.empty() && blocks.back().destination + blocks.back().size == destination &&
                   blocks.back().size < largest;
      if (!joins) {
        blocks.emplace_back();
        blocks.back().destination = destination;
      }
      Block &block = blocks.back();
      uint32_t length = std::min(entry.size - offset, largest - block.size);
      block.parts.push_back({&entry, offset, length});
      block.size += length;
      offset += length;
    }
  }
  return blocks;
}

// A part of an object that a block carries by itself: written like the object, from its bytes at `offset`.
// A block may end inside a relocated field (a DC.W cut after its first byte): the slice keeps the relocations
// of every field that reaches into it, those that begin up to three bytes before it too, so that each part
// of the field is written as the whole field's value has it.
LinkObject *Slice(LinkObject &object, uint32_t offset, uint32_t length) {
  LinkObject *slice = LK_LO_Create(object.name, false);
  slice->kind = object.kind;
  slice->binding = object.binding;
  slice->fileIndex = object.fileIndex;
  slice->sectionIndex = object.sectionIndex;
  // Value and address move by the same offset, so the range from value over `length` bytes is
  // exactly this piece, which the relocation test below relies on.
  slice->value = object.value + offset;
  slice->size = length;
  slice->flags = object.flags & ~(LO_LOADADDR | LO_INUNIT);
  slice->address = object.address + offset;
  slice->placement = object.placement;
  slice->sliceOf = &object;
  // The test keeps fields that overlap the piece. For a piece of 4 bytes at 0x105 and a widest
  // field of 4, relocations at 0x102 to 0x108 stay. The sums are made in 64 bits so that they
  // cannot wrap near the top of the range.
  RelocationSpan references;
  if (LINK_ObjectReferenceSpan(object, references))
    for (const ElfRelocation &r : references)
      if (uint64_t{r.offset} + FIXUP_WIDEST_FIELD > slice->value &&
          uint64_t{r.offset} < uint64_t{slice->value} + length)
        slice->relocations.push_back(r);
  // The list was filled here, so it is marked as loaded even when no relocation reaches into the
  // piece.
  slice->relocationsLoaded = true;
  return slice;
}

// A pattern goes out as a fill record, a complete object as itself, and a piece of an object as a
// slice. The caller advances the address by the part's length in each case.
void EnterPart(const BlockPart &part, uint32_t address) {
  const CopyDownEntry &entry = *part.entry;
  OutputRecord record;
  record.start = address;
  record.size = part.length;
  if (entry.kind == COPY_PATTERN) {
    // The pattern goes on where the previous part of the entry stopped.
    if (!entry.pattern.empty()) {
      // The pattern is rotated to start at the phase: for the bytes A B C and an offset of 256 the
      // phase is 1, giving B C A. Without this a pattern cut between blocks would start over in
      // the second one.
      size_t phase = part.offset % entry.pattern.size();
      record.pattern.assign(entry.pattern.begin() + static_cast<std::ptrdiff_t>(phase), entry.pattern.end());
      record.pattern.insert(record.pattern.end(), entry.pattern.begin(),
                            entry.pattern.begin() + static_cast<std::ptrdiff_t>(phase));
    }
    LINK_AddOutput(OUTPUT_FILL, nullptr, OUTPUT_BEHIND_EQUAL, record, SECT_COPY);
    return;
  }
  LinkObject *object = entry.object;
  if (!object)
    return;
  // Only a part that covers the object from its first to its last byte can go out without a slice.
  if (part.offset == 0 && part.length == object->size) {
    LINK_AddOutput(OUTPUT_AT_LOAD_ADDRESS, object, OUTPUT_BEHIND_EQUAL, record, object->placement);
    return;
  }
  // The object stays in the list for its symbol; its bytes go out through its slices.
  if (!object->inOutput) {
    // Marked before the call, so that LINK_AddOutput receives the object already marked as sliced.
    object->sliced = true;
    LINK_AddOutput(OUTPUT_AT_LOAD_ADDRESS, object, OUTPUT_BEHIND_EQUAL, record, object->placement);
  }
  LINK_AddOutput(OUTPUT_AT_LOAD_ADDRESS, Slice(*object, part.offset, part.length), OUTPUT_BEHIND_EQUAL,
                 record, object->placement);
}

} // namespace

void STARTUP_Init() { state = StartupState(); }

// Assigning a fresh state empties the tables and forgets the object pointers, so references
// returned earlier show empty lists.
void STARTUP_Exit() { state = StartupState(); }

// Leaves the recorded ranges, routines and copy-down entries alone; only STARTUP_Init and
// STARTUP_Exit clear those.
void STARTUP_SetNames(bool romLibraryMode, const std::string &mainName, const std::string &startupName,
                      const std::string &startupDataName) {
  state.romLibrary = romLibraryMode;
  state.mainName = mainName;
  state.startupName = startupName;
  state.dataName = startupDataName;
  state.mainAddress = 0;
  state.mainObject = nullptr;
  // A stack offset set before this call is lost, so STARTUP_SetStackOffset has to come after it.
  state.stackOffset = 0;
  state.sizes = StartupSizes();
}

void STARTUP_SetStackOffset(uint32_t value) { state.stackOffset = value; }

void STARTUP_AddZeroOut(uint32_t start, uint32_t size) { state.zeroOuts.push_back({start, size}); }

void STARTUP_AddLibInit(uint32_t address) { state.libInits.push_back(address); }

// The pointer must not be null and the object must live until STARTUP_Write, which reads its
// address only then. The order of the calls is the order in the table.
void STARTUP_AddInitBody(LinkObject *object) { state.initBodies.push_back(object); }

void STARTUP_AddFiniBody(LinkObject *object) { state.finiBodies.push_back(object); }

const std::vector<uint32_t> &STARTUP_LibInits() { return state.libInits; }

const std::vector<LinkObject *> &STARTUP_InitBodies() { return state.initBodies; }

const std::vector<LinkObject *> &STARTUP_FiniBodies() { return state.finiBodies; }

const std::vector<ZeroOutRange> &STARTUP_ZeroOuts() { return state.zeroOuts; }

void STARTUP_AddCopyDown(const CopyDownEntry &entry) {
  // upper_bound places a new entry behind those with the same destination: adding 0x800 to 0x800,
  // 0x900 puts it at index 1, so equal destinations keep their order of arrival.
  auto at = std::upper_bound(
      state.copyDowns.begin(), state.copyDowns.end(), entry.destination,
      [](uint32_t destination, const CopyDownEntry &e) { return destination < e.destination; });
  state.copyDowns.insert(at, entry);
}

const std::vector<CopyDownEntry> &STARTUP_CopyDowns() { return state.copyDowns; }

int32_t STARTUP_Write(uint32_t size, uint32_t address) {
  const StartupLayoutSizes &s = state.sizes;
  uint32_t zeroOuts = static_cast<uint32_t>(state.zeroOuts.size());
  uint32_t libraries = static_cast<uint32_t>(state.libInits.size());
  uint32_t inits = static_cast<uint32_t>(state.initBodies.size());
  uint32_t finis = static_cast<uint32_t>(state.finiBodies.size());

  // Looked up here rather than in STARTUP_SetNames because the address is needed now; without a
  // defined object the main member becomes 0.
  state.mainObject = FindNamed(state.mainName);
  state.mainAddress = state.mainObject ? state.mainObject->address : 0;
  state.copyDownBeg = LINK_CopyStart();
  // The tables lie back to back behind the structure. At 0x1000, with a structure of 20 bytes and
  // two ranges of 8, the libraries start at 0x1024. One library of 4 bytes plus the end entry puts
  // the init routines at 0x102C, and three of 4 bytes put the fini routines at 0x1038.
  state.libInitsAddress = address + s.structure + zeroOuts * s.range;
  state.initBodiesAddress = state.libInitsAddress + (libraries + 1) * s.library;
  state.finiBodiesAddress = state.initBodiesAddress + inits * s.routine;

  std::vector<uint8_t> all;
  all.reserve(size);
  // The structure's own members, in layout order.
  for (const StartupMember &m : StartupMembers()) {
    // Codes from 64 up describe table entries and copy headers, which are no part of the structure
    // itself.
    if (m.code >= 64)
      continue;
    // A member with a code not handled below is written as 0 in its full width, so the offsets of
    // the others hold.
    uint32_t value = 0;
    switch (m.code) {
    case STARTUP_FLAGS:
      value = FlagsValue();
      break;
    case STARTUP_MAIN:
      value = state.mainAddress;
      break;
    case STARTUP_STACK_OFFSET:
      value = state.stackOffset;
      break;
    case STARTUP_NOF_ZERO_OUTS:
      value = zeroOuts;
      break;
    case STARTUP_P_ZERO_OUT:
      value = address + s.structure;
      break;
    case STARTUP_TO_COPY_DOWN_BEG:
      value = state.copyDownBeg;
      break;
    case STARTUP_NOF_LIB_INITS:
      value = libraries;
      break;
    case STARTUP_LIB_INITS:
      value = state.libInitsAddress;
      break;
    case STARTUP_NOF_INIT_BODIES:
      value = inits;
      break;
    case STARTUP_INIT_BODIES:
      value = state.initBodiesAddress;
      break;
    case STARTUP_NOF_FINI_BODIES:
      value = finis;
      break;
    case STARTUP_FINI_BODIES:
      value = state.finiBodiesAddress;
      break;
    default:
      break;
    }
    std::vector<uint8_t> item;
    Encode(value, m.size, item);
    all.insert(all.end(), item.begin(), item.end());
  }

  // The structure, then one item per table entry, so that no entry is split between chunks.
  std::vector<std::vector<uint8_t>> items;
  // The order of the items must match the address calculation above: structure, ranges, libraries
  // with their end entry, init routines, fini routines.
  items.push_back(all);
  for (const ZeroOutRange &range : state.zeroOuts)
    items.push_back(Entry(64, 79, [&](int32_t code) {
      return code == STARTUP_RANGE_BEG ? range.start : code == STARTUP_RANGE_SIZE ? range.size : 0u;
    }));
  for (uint32_t library : state.libInits)
    items.push_back(
        Entry(96, 111, [&](int32_t code) { return code == STARTUP_LIBINIT_STARTUP ? library : 0u; }));
  // This entry of all ones closes the library table even when there is no library. The `libraries
  // + 1` above makes room for it, while the count member leaves it out.
  items.push_back(Entry(96, 111, [](int32_t) { return 0xFFFFFFFFu; }));
  for (const std::vector<LinkObject *> *list : {&state.initBodies, &state.finiBodies})
    for (const LinkObject *routine : *list)
      items.push_back(Entry(112, 127, [&](int32_t code) { return routine->address; }));

  ChunkWriter writer(address);
  for (std::vector<uint8_t> &item : items) {
    // Cuts an item to the room left: with 96 of 100 bytes written, an item of 8 keeps 4, and later
    // ones shrink to nothing and are skipped. Written() thus never passes `size`, which the
    // unsigned subtraction for the zeros below needs.
    if (writer.Written() + item.size() > size)
      item.resize(size - std::min<uint32_t>(size, writer.Written()));
    if (!item.empty())
      writer.Put(item);
  }
  // Zero bytes up to the size reserved (the room counted for areas that were not recorded).
  writer.PutZeros(size - writer.Written());
  // The last chunk is still held by the writer and would be lost without this.
  writer.Flush();
  return 0;
}

// Returns the address behind the last byte entered, or 0 with `failed` set when a message was
// answered with a stop.
uint32_t STARTUP_WriteCopyDown(uint32_t address, uint32_t limit, bool &failed, int32_t &answers) {
  failed = false;
  const StartupMember *sizeMember = Member(STARTUP_COPY_SIZE);
  uint32_t headerSize = state.sizes.copyHeader;
  // A layout without a size member puts no practical bound on a block and, further down, gets no
  // end mark.
  uint32_t largest = sizeMember ? LargestCount(sizeMember->size) : 0xFFFFFFFFu;
  // `limit` is the last usable address: with 0xFFFF, 16 bytes at 0xFFF0 fit and 17 do not. The
  // 64-bit length keeps the sum from wrapping, and a length of 0 never passes.
  auto passes = [limit](uint32_t at, uint64_t length) { return length != 0 && at + length - 1 > limit; };

  for (const Block &block : JoinBlocks(largest)) {
    if (passes(address, uint64_t{headerSize} + block.size)) {
      // A nonzero answer ends the writing; an answer of 0 lets it go on beyond the limit. The
      // answers are collected for the caller either way.
      int32_t answer = LINK_Message(1121, static_cast<unsigned long>(address));
      answers |= answer;
      if (answer) {
        failed = true;
        return 0;
      }
    }
    if (headerSize != 0) {
      // The alignment follows the size of the whole header, not that of its single members.
      address = AlignForSize(address, headerSize);
      OutputRecord header;
      header.start = address;
      header.size = headerSize;
      header.pattern = Entry(128, 0x7FFFFFFF, [&](int32_t code) {
        return code == STARTUP_COPY_SIZE ? block.size : code == STARTUP_COPY_DEST ? block.destination : 0u;
      });
      LINK_AddOutput(OUTPUT_DATA_BLOCK, nullptr, OUTPUT_BEHIND_EQUAL, header, SECT_COPY);
      address += headerSize;
    }
    // The parts follow each other without padding, since the header's size counts only their
    // bytes.
    for (const BlockPart &part : block.parts) {
      EnterPart(part, address);
      address += part.length;
    }
  }
  // Written even when there are no entries, so that a reader of the blocks finds an end at once.
  if (sizeMember) {
    // The end mark: a block of size 0.
    address = AlignForSize(address, sizeMember->size);
    if (passes(address, sizeMember->size)) {
      int32_t answer = LINK_Message(1121, static_cast<unsigned long>(address));
      answers |= answer;
      if (answer) {
        failed = true;
        return 0;
      }
    }
    OutputRecord end;
    end.start = address;
    end.size = sizeMember->size;
    // Only the size member is written here, not a whole header; zeros need no byte order, so
    // Encode is not used.
    end.pattern.assign(sizeMember->size, 0);
    LINK_AddOutput(OUTPUT_DATA_BLOCK, nullptr, OUTPUT_BEHIND_EQUAL, end, SECT_COPY);
    address += sizeMember->size;
  }
  return address;
}

// The entry point is looked up anew, while main and the table addresses are those stored by
// STARTUP_Write.
void STARTUP_PrintMap(std::FILE *map, uint32_t address) {
  LinkObject *startup = FindNamed(state.startupName);
  if (startup)
    std::fprintf(map, "Entry point : 0x%lX (%s)\n", static_cast<unsigned long>(startup->address),
                 state.startupName.c_str());
  // A link without the variable has no structure to show.
  if (state.dataName.empty() || !state.dataObject)
    return;
  // The size shown is that of the structure alone, without the tables behind it.
  std::fprintf(map, "%s is allocated at 0x%lX and uses %ld Bytes\n", state.dataName.c_str(),
               static_cast<unsigned long>(address), static_cast<long>(state.sizes.structure));
  std::fputs("extern struct _tagStartup {\n", map);
  for (const StartupMember &m : StartupMembers()) {
    switch (m.code) {
    case STARTUP_FLAGS:
      std::fprintf(map, "  unsigned flags          %d\n", static_cast<int>(FlagsValue()));
      break;
    case STARTUP_MAIN:
      if (state.mainObject)
        std::fprintf(map, "  _PFunc   main           0x%lX    (%s)\n",
                     static_cast<unsigned long>(state.mainAddress), state.mainName.c_str());
      else
        std::fputs("  _PFunc   main           (- None -)\n", map);
      break;
    case STARTUP_STACK_OFFSET:
      std::fprintf(map, "  long     stackOffset    0x%lX\n", static_cast<unsigned long>(state.stackOffset));
      break;
    case STARTUP_NOF_ZERO_OUTS:
      std::fprintf(map, "  unsigned nofZeroOut     %d\n", static_cast<int>(state.zeroOuts.size()));
      break;
    case STARTUP_P_ZERO_OUT:
      // Only the first range carries the label, the others are lined up below it; without ranges
      // no line is printed.
      for (size_t i = 0; i < state.zeroOuts.size(); ++i)
        std::fprintf(map,
                     i == 0 ? "  _Range   pZeroOut       0x%lX     %ld\n"
                            : "                          0x%lX     %ld\n",
                     static_cast<unsigned long>(state.zeroOuts[i].start),
                     static_cast<long>(state.zeroOuts[i].size));
      break;
    case STARTUP_TO_COPY_DOWN_BEG:
      std::fprintf(map, "  _Copy    *toCopyDownBeg 0x%lX\n", static_cast<unsigned long>(state.copyDownBeg));
      break;
    case STARTUP_NOF_LIB_INITS:
      std::fprintf(map, "  int      nofLibInits    %d\n", static_cast<int>(state.libInits.size()));
      break;
    case STARTUP_LIB_INITS:
      std::fprintf(map, "  _LibInit *libInits      0x%lX\n",
                   static_cast<unsigned long>(state.libInitsAddress));
      break;
    case STARTUP_NOF_INIT_BODIES:
      std::fprintf(map, "  int      nofInitBodies  %d\n", static_cast<int>(state.initBodies.size()));
      break;
    case STARTUP_INIT_BODIES:
      std::fprintf(map, "  _Cpp     *initBodies    0x%lX\n",
                   static_cast<unsigned long>(state.initBodiesAddress));
      break;
    case STARTUP_NOF_FINI_BODIES:
      std::fprintf(map, "  int      nofFiniBodies  %d\n", static_cast<int>(state.finiBodies.size()));
      break;
    case STARTUP_FINI_BODIES:
      std::fprintf(map, "  _Cpp     *finiBodies    0x%lX\n",
                   static_cast<unsigned long>(state.finiBodiesAddress));
      break;
    default:
      break;
    }
  }
  std::fprintf(map, "} %s;\n", state.dataName.c_str());
}

// The name is kept even when no defined object has it. The null object then makes STARTUP_PrintMap
// leave out the structure.
LinkObject *STARTUP_FindDataObject(const std::string &name) {
  state.dataName = name;
  state.dataObject = FindNamed(name);
  return state.dataObject;
}

LinkObject *STARTUP_DataObject() { return state.dataObject; }

// Returns 1 only when every callback answered nonzero and no target was missing. A failure does
// not end the walk, so the remaining targets are still visited.
int32_t STARTUP_ForEachReference(LinkObject &object, const std::function<int32_t(LinkObject &)> &callback,
                                 int32_t &answers) {
  int32_t result = 1;
  RelocationSpan references;
  if (!LINK_ObjectReferenceSpan(object, references)) {
    answers |= ELF_ReportError();
    return 0;
  }
  for (const ElfRelocation &r : references) {
    LinkObject *target = LINK_RelocationTarget(object, r);
    if (!target) {
      // Symbol index 0 is ELF's entry for no symbol, so such a relocation has no target and is
      // passed over without a message.
      if (ELF_RelocSymbol(r) != 0) {
        answers |= LINK_Message(1106, std::to_string(ELF_RelocSymbol(r)).c_str(), "");
        result = 0;
      }
      continue;
    }
    // The answer is reduced to 1 or 0 first, because a bitwise and of 1 with an answer of 2 would
    // give 0.
    result &= callback(*target) ? 1 : 0;
  }
  // No relocation has to name these routines, since STARTUP_Write fills in their addresses itself;
  // reporting them here makes them references of the data object. Main comes from the link state
  // because state.mainObject stays null until STARTUP_Write.
  if (&object == state.dataObject) {
    if (LinkObject *main = LINK_State().mainFunction)
      result &= callback(*main) ? 1 : 0;
    for (const std::vector<LinkObject *> *list : {&state.initBodies, &state.finiBodies})
      for (LinkObject *routine : *list)
        result &= callback(*routine) ? 1 : 0;
  }
  return result;
}
