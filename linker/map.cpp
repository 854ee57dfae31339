// The map file: a text report of what was linked, where every section and object went, what was left out
// and what refers to what. Every name is written as plain text, never used as a format.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <sys/stat.h>

#include "COMMON/environment.h"
#include "COMMON/files.h"
#include "COMMON/msgout.h"
#include "COMMON/ui.h"
#include "linkdb.h"
#include "messages.h"
#include "outlist.h"
#include "phases.h"
#include "platform/safefile.h"
#include "prm.h"
#include "sections.h"
#include "startup.h"

namespace {

constexpr const char *kStarRule =
    "*********************************************************************************\n";
constexpr const char *kDashRule =
    "---------------------------------------------------------------------------------\n";
// Lines of names are broken before they reach this length.
constexpr size_t kLineLimit = 80;

std::string SectionName(int32_t id) {
  std::string name;
  SECT_Name(id, name);
  return name;
}

// An input's name in the map: a library member as "member (library)".
std::string InputName(int32_t index) {
  const InputFile *input = ELF_Input(index);
  if (!input)
    return {};
  if (input->memberName.empty())
    return input->fileName;
  return input->memberName + " (" + input->fileName + ")";
}

bool InputUsed(int32_t index) { return ELF_IsMarkedFile(index); }

bool IsRomLibrary(int32_t index) {
  const InputFile *input = ELF_Input(index);
  return input && input->IsExecutable();
}

// The objects an input defines, in its list order.
// Gathered once per map file: the sections of the map walk them three times.
std::vector<std::vector<LinkObject *>> ownObjects;
std::vector<bool> ownGathered;

const std::vector<LinkObject *> &OwnObjects(int32_t index) {
  size_t i = static_cast<size_t>(index);
  if (i >= ownObjects.size()) {
    ownObjects.resize(i + 1);
    ownGathered.resize(i + 1, false);
  }
  std::vector<LinkObject *> &own = ownObjects[i];
  if (!ownGathered[i]) {
    ownGathered[i] = true;
    if (LinkData *data = ELF_GetLocalHash(index)) {
      // Room for the whole list, cut to the objects taken.
      const std::vector<LinkObject *> &list = data->Objects();
      own.resize(list.size());
      size_t count = 0;
      for (LinkObject *o : list)
        if (o->fileIndex == index && o->named)
          own[count++] = o;
      own.resize(count);
    }
  }
  return own;
}

bool IsDataKind(const LinkObject &o) {
  return o.kind == SYMKIND_DATA || o.kind == SYMKIND_IDATA || o.kind == SYMKIND_CONST;
}

// The map's many short lines (one for each symbol, more for the names an object uses) are gathered in a
// block of the map's own and handed to the stream a block at a time: a call of the stream for each line
// costs more than putting the line together. The parts of the map with few lines write to the stream
// directly, after the block is flushed. Only this thread writes the map: the stream's lock is not taken
// (fwrite_unlocked).
class MapText {
public:
  void Begin(std::FILE *map) {
    map_ = map;
    used_ = 0;
    if (block_.size() < kBlock)
      block_.resize(kBlock);
  }
  // Room for `length` more characters at the end of the block; Commit counts those that were written.
  char *Room(size_t length) {
    if (used_ + length <= kBlock) // the block is never shorter
      return block_.data() + used_;
    return MakeRoom(length);
  }
  void Commit(size_t length) { used_ += length; }
  void Put(std::string_view text) {
    std::memcpy(Room(text.size()), text.data(), text.size());
    used_ += text.size();
  }
  void Flush() {
    if (used_ != 0)
      fwrite_unlocked(block_.data(), 1, used_, map_);
    used_ = 0;
  }

private:
  char *MakeRoom(size_t length) {
    Flush();
    if (length > block_.size())
      block_.resize(length);
    return block_.data();
  }
  static constexpr size_t kBlock = 64 * 1024;
  std::vector<char> block_; // made by the first map written
  size_t used_ = 0;
  std::FILE *map_ = nullptr;
};

MapText text;

// Names written one after another, each followed by a blank, in lines that begin with `indent`; a name
// that would make a line kLineLimit characters or longer begins the next one. The first line begins with
// `head` padded with blanks to `headWidth` characters, then `headEnd`; it is written with the first name
// (a list without names writes nothing). The names go straight into the map's block.
class NameLines {
public:
  NameLines(std::string_view head, std::string_view indent, size_t headWidth = 0,
            std::string_view headEnd = {})
      : head_(head), headEnd_(headEnd), indent_(indent), headWidth_(std::min(headWidth, kMostHeadWidth)) {}
  void Add(std::string_view name) {
    // Most names go on the line begun already.
    if (!started_ || length_ + name.size() + 1 >= kLineLimit)
      BeginLine(name.size());
    char *out = text.Room(name.size() + 1);
    std::memcpy(out, name.data(), name.size());
    out[name.size()] = ' ';
    text.Commit(name.size() + 1);
    length_ += name.size() + 1;
  }
  void Finish() {
    if (started_)
      text.Put("\n");
  }

private:
  // Writes the head before the first name, and breaks the line where a name of `size` characters would
  // reach the limit (not a line that holds no name yet).
  void BeginLine(size_t size) {
    if (!started_) {
      // A long head may be followed by a break at once.
      started_ = true;
      size_t width = std::max(head_.size(), headWidth_);
      // The padding (at most kMostHeadWidth blanks) is cleared by a fixed store, the head written over it.
      char *out = text.Room(std::max(width, kMostHeadWidth) + headEnd_.size());
      std::memcpy(out, kBlanks, kMostHeadWidth);
      std::memcpy(out, head_.data(), head_.size());
      for (size_t i = 0; i < headEnd_.size(); ++i)
        out[width + i] = headEnd_[i];
      length_ = width + headEnd_.size();
      text.Commit(length_);
    }
    if (length_ > indent_.size() && length_ + size + 1 >= kLineLimit) {
      char *out = text.Room(1 + indent_.size());
      *out = '\n';
      std::memcpy(out + 1, indent_.data(), indent_.size());
      text.Commit(1 + indent_.size());
      length_ = indent_.size();
    }
  }
  static constexpr size_t kMostHeadWidth = 32;
  static constexpr const char *kBlanks = "                                ";
  std::string_view head_, headEnd_, indent_;
  size_t headWidth_;
  size_t length_ = 0; // of the line being written
  bool started_ = false;
};

void Heading(std::FILE *map, const char *heading, const char *columns) {
  std::fputs(kStarRule, map);
  std::fputs(heading, map);
  if (columns)
    std::fputs(columns, map);
  std::fputs(kDashRule, map);
}

void FileSection(std::FILE *map) {
  for (int32_t i = 0; i < ELF_InputCount(); ++i) {
    if (!InputUsed(i))
      continue;
    std::string name = InputName(i);
    if (name.size() < 40)
      name.resize(40, ' ');
    // As "%sMODEL: %-20s\n" writes it (a line for each input).
    std::string line = name.c_str();
    line += "MODEL: ";
    size_t model = line.size();
    line += MemoryModelName(ELF_Input(i)->memoryModel);
    if (line.size() < model + 20)
      line.resize(model + 20, ' ');
    line += '\n';
    std::fputs(line.c_str(), map);
  }
}

const char *QualifierText(int32_t qualifier) {
  switch (qualifier) {
  case QUAL_READ_WRITE:
    return "R/W";
  case QUAL_READ_ONLY:
    return "R";
  case QUAL_NO_INIT:
    return "N/I";
  case QUAL_PAGED:
    return "P";
  default:
    return "";
  }
}

void SectionAllocation(std::FILE *map) {
  std::string line;
  for (const PrmSectionEntry *entry : PRM_Results().sectionEntries) {
    if (entry->last == 0 || entry->last < entry->first)
      continue;
    // A section lies in a segment of its placement; the fill of a segment that no PLACEMENT line names has no
    // placement, and lies in that segment.
    const PrmSegment *segment = nullptr;
    for (const PrmSegment *s : entry->placement ? entry->placement->segments : PRM_Results().segments)
      if (entry->first >= s->start && entry->first <= s->end) {
        segment = s;
        break;
      }
    line = MAP_SectionAllocationText(SectionName(entry->sectionId), uint64_t{entry->last} - entry->first + 1,
                                     segment ? QualifierText(segment->qualifier) : "", entry->first,
                                     entry->last);
    if (segment)
      line += segment->name.c_str();
    line += '\n';
    std::fputs(line.c_str(), map);
  }
}

void VectorAllocation(std::FILE *map) {
  for (const AllocatedVector &vector : LINK_State().vectors) {
    if (!vector.written)
      continue;
    std::fprintf(map, " %#10lX    %#10lX", static_cast<unsigned long>(vector.address),
                 static_cast<unsigned long>(vector.value));
    if (!vector.entry->target.empty()) {
      std::fputs("   ", map);
      std::fputs(vector.entry->target.c_str(), map);
      if (vector.entry->offset != 0)
        std::fprintf(map, ":%#8lX", static_cast<unsigned long>(vector.entry->offset));
    }
    std::fputc('\n', map);
  }
}

// A number right-aligned in a field of `width` characters (wider when it needs more), in capital hexadecimal
// or in decimal, as printf's %X and %u write it; answers the end of what it wrote. The field is at most ten
// characters wide (a 32-bit number has no more digits): it is cleared by one fixed store, and `out` must
// have room for ten characters whatever the field's width.
template <uint32_t Base> char *PutNumber(char *out, uint32_t value, int width) {
  int digits = 1;
  for (uint32_t rest = value / Base; rest != 0; rest /= Base)
    ++digits;
  std::memcpy(out, "          ", 10);
  char *end = out + std::max(width, digits), *p = end;
  do {
    *--p = "0123456789ABCDEF"[value % Base];
    value /= Base;
  } while (value != 0);
  return end;
}

// One object of the object allocation: its name (at least 35 characters wide), address, size in hexadecimal
// and decimal, and reference count; formatted whole and written in one piece (there is a line a symbol).
void ObjectLine(const LinkObject &o, bool romLibrary) {
  size_t nameWidth = std::max<size_t>(o.name.size(), 35);
  char *line = text.Room(5 + nameWidth + 4 * 12 + 4); // the numbers take at most 10 digits each
  char *out = line;
  // The indent and the shortest name field are cleared by fixed stores, the name written over them.
  std::memcpy(out, "                                        ", 40);
  out += 5;
  std::memcpy(out, o.name.data(), o.name.size());
  out += nameWidth;
  *out++ = ' ';
  out = PutNumber<16>(out, o.address, 10);
  *out++ = ' ';
  out = PutNumber<16>(out, o.size, 7);
  *out++ = ' ';
  out = PutNumber<10>(out, o.size, 7);
  *out++ = ' ';
  out = PutNumber<10>(out, o.useCount, 7);
  if (romLibrary) {
    std::memcpy(out, "  @", 3);
    out += 3;
  }
  *out++ = '\n';
  text.Commit(static_cast<size_t>(out - line));
}

void ObjectAllocation() {
  for (int32_t i = 0; i < ELF_InputCount(); ++i) {
    bool romLibrary = IsRomLibrary(i);
    if (!InputUsed(i) && !romLibrary)
      continue;
    text.Put("MODULE:                 -- ");
    text.Put(InputName(i).c_str());
    text.Put(" --\n- STRINGS:\n- PROCEDURES:\n");
    const std::vector<LinkObject *> &own = OwnObjects(i);
    for (const LinkObject *o : own)
      if (o->kind == SYMKIND_FUNCTION && (o->flags & LO_USED))
        ObjectLine(*o, romLibrary);
    text.Put("- VARIABLES:\n");
    for (const LinkObject *o : own)
      if (IsDataKind(*o) && (o->flags & LO_USED))
        ObjectLine(*o, romLibrary);
  }
  text.Flush();
}

bool Listed(const LinkObject &o) {
  return o.kind != SYMKIND_FILL && o.kind != SYMKIND_DATA_BLOCK && o.named && !o.sliceOf;
}

void SectionUse(const std::vector<LinkObject *> &objects) {
  // The objects grouped by section in one list, each group in output order: counted first, then put in
  // place (a link of many inputs has many sections with a few objects each).
  // Each object is looked at once: its section (or none) is noted for the second walk.
  size_t sections = static_cast<size_t>(std::max(SECT_Count(), 0));
  std::vector<uint32_t> start(sections + 1, 0);
  std::vector<int32_t> sectionOf(objects.size(), -1);
  for (size_t i = 0; i < objects.size(); ++i) {
    const LinkObject &o = *objects[i];
    if (Listed(o) && o.placement >= 0 && static_cast<size_t>(o.placement) < sections) {
      sectionOf[i] = o.placement;
      ++start[static_cast<size_t>(o.placement) + 1];
    }
  }
  for (size_t id = 0; id < sections; ++id)
    start[id + 1] += start[id];
  std::vector<const LinkObject *> grouped(start[sections]);
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  for (size_t i = 0; i < objects.size(); ++i)
    if (sectionOf[i] >= 0)
      grouped[next[static_cast<size_t>(sectionOf[i])]++] = objects[i];
  for (size_t id = 0; id < sections; ++id) {
    std::span<const LinkObject *const> inSection(grouped.data() + start[id], start[id + 1] - start[id]);
    if (inSection.empty())
      continue;
    text.Put("SECTION: \"");
    text.Put(SectionName(static_cast<int32_t>(id)).c_str());
    text.Put("\"\n");
    NameLines lines("  ", "  ");
    for (const LinkObject *o : inSection)
      lines.Add(o->name);
    lines.Finish();
  }
  text.Flush();
}

void UnusedObjects() {
  // The functions, input by input, then the variables likewise: the variables are noted in the walk over the
  // functions, so that the objects are read once.
  std::vector<const LinkObject *> variables;
  std::vector<size_t> variablesEnd; // per input, the end of its variables in `variables`
  bool headed = false;
  for (int32_t i = 0; i < ELF_InputCount(); ++i) {
    NameLines lines("  ", "  ");
    bool any = false;
    for (const LinkObject *o : OwnObjects(i)) {
      if ((o->flags & LO_USED) || o->size == 0)
        continue;
      if (IsDataKind(*o))
        variables.push_back(o);
      if (o->kind != SYMKIND_FUNCTION)
        continue;
      if (!headed) {
        text.Put("NOT USED PROCEDURES\n");
        headed = true;
      }
      if (!any) {
        text.Put(InputName(i).c_str());
        text.Put(":\n");
        any = true;
      }
      lines.Add(o->name);
    }
    lines.Finish();
    variablesEnd.push_back(variables.size());
  }
  headed = false;
  for (int32_t i = 0; i < ELF_InputCount(); ++i) {
    size_t from = i == 0 ? 0 : variablesEnd[static_cast<size_t>(i) - 1];
    size_t to = variablesEnd[static_cast<size_t>(i)];
    if (from == to)
      continue;
    if (!headed) {
      text.Put("NOT USED VARIABLES\n");
      headed = true;
    }
    text.Put(InputName(i).c_str());
    text.Put(":\n");
    NameLines lines("  ", "  ");
    for (size_t k = from; k < to; ++k)
      lines.Add(variables[k]->name);
    lines.Finish();
  }
  text.Flush();
}

// The bytes of an object as its input holds them (a fill object's pattern repeated).
std::vector<uint8_t> ContentsOf(const LinkObject &o) {
  std::vector<uint8_t> bytes;
  if (o.kind == SYMKIND_FILL || o.kind == SYMKIND_DATA_BLOCK) {
    const std::vector<uint8_t> &content = o.Content();
    for (uint32_t i = 0; i < o.size && !content.empty(); ++i)
      bytes.push_back(content[i % content.size()]);
    bytes.resize(o.size, 0);
    return bytes;
  }
  bytes.assign(o.size, 0);
  uint32_t got = 0;
  if (!ELF_SetFileNdx(o.fileIndex) || !ELF_SetFilePos(ELF_POS_SECTION, o.sectionIndex, o.value, nullptr) ||
      !ELF_GetBinBlock(bytes.data(), o.size, got))
    ELF_ReaderClearError();
  return bytes;
}

void CopyDown(std::FILE *map, const std::vector<LinkObject *> &objects) {
  const PrmSectionEntry *copy = nullptr;
  for (const PrmSectionEntry *entry : PRM_Results().sectionEntries)
    if (entry->sectionId == SECT_COPY && entry->started)
      copy = entry;
  if (!copy)
    return;
  for (const LinkObject *o : objects) {
    if (!(o->flags & LO_LOADADDR) || o->sliced)
      continue;
    uint32_t at = LINK_EffectiveAddress(*o);
    if (at < copy->first || at > copy->last)
      continue;
    std::fprintf(map, "------- ROM-ADDRESS: 0x%lX ---- SIZE  %6d ---\n", static_cast<unsigned long>(at),
                 static_cast<int>(o->size));
    if (o->kind == SYMKIND_FILL) {
      std::fputs("Filling bytes inserted\n", map);
    } else {
      std::fputs("Name of initialized Object : ", map);
      std::fputs(o->sliceOf ? o->sliceOf->name.c_str() : o->name.c_str(), map);
      std::fputc('\n', map);
    }
    std::string line;
    std::vector<uint8_t> bytes = ContentsOf(*o);
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i % 5 == 0)
        line += ' ';
      line += STR_Printf("%02X", bytes[i]);
      if (line.size() > 32) {
        std::fprintf(map, "%s\n", line.c_str());
        line.clear();
      }
    }
    if (!line.empty() || bytes.empty())
      std::fprintf(map, "%s\n", line.c_str());
  }
}

// The objects that one object's references reach, each once, in the order first reached. An object may
// refer to many (a section unit to every object its code names): a table of the objects taken tells a new one
// from one seen already. Its slots are stamped with the list they belong to, so that a new list clears none.
class TargetList {
public:
  void Clear() {
    list_.clear();
    if (++stamp_ == 0) {
      for (Slot &slot : slots_)
        slot.stamp = 0;
      stamp_ = 1;
    }
  }
  void Add(const LinkObject *object) {
    if (2 * (list_.size() + 1) > slots_.size())
      Grow();
    if (Enter(object))
      list_.push_back(object);
  }
  const std::vector<const LinkObject *> &List() const { return list_; }

private:
  struct Slot {
    const LinkObject *object = nullptr;
    uint32_t stamp = 0; // the list the slot belongs to; 0 for none
  };
  // Enters the object in the table: false when it is there already.
  bool Enter(const LinkObject *object) {
    size_t mask = slots_.size() - 1;
    // Link objects lie 128 bytes apart in their chunks: the bits above those pick the slot.
    for (size_t i = (reinterpret_cast<uintptr_t>(object) >> 7) & mask;; i = (i + 1) & mask) {
      Slot &slot = slots_[i];
      if (slot.stamp != stamp_) {
        slot = {object, stamp_};
        return true;
      }
      if (slot.object == object)
        return false;
    }
  }
  void Grow() {
    slots_.assign(std::max<size_t>(64, 2 * slots_.size()), Slot());
    stamp_ = 1;
    for (const LinkObject *object : list_)
      Enter(object);
  }
  std::vector<Slot> slots_; // a power of two of them, at most half used
  uint32_t stamp_ = 1;
  std::vector<const LinkObject *> list_;
};

void Dependencies(const std::vector<LinkObject *> &objects) {
  TargetList named;
  constexpr std::string_view indent = "                                "; // 32 blanks
  for (LinkObject *o : objects) {
    if (!Listed(*o))
      continue;
    RelocationSpan references;
    if (!LINK_ObjectReferenceSpan(*o, references)) {
      ELF_ReaderClearError();
      continue;
    }
    if (references.first == references.last)
      continue;
    named.Clear();
    LinkData *data = ELF_GetLocalHash(o->fileIndex); // each target is looked for in the object's own input
    for (const ElfRelocation &r : references) {
      const LinkObject *target = data ? LK_LO_FindLocal(*data, ELF_RelocSymbol(r)) : nullptr;
      if (!target) {
        if (ELF_RelocSymbol(r) != 0)
          LINK_Message(1106, std::to_string(ELF_RelocSymbol(r)).c_str(), "");
        continue;
      }
      named.Add(target);
    }
    if (named.List().empty())
      continue;
    NameLines lines(o->name, indent, 25, " USES ");
    for (const LinkObject *target : named.List())
      lines.Add(target->name);
    lines.Finish();
  }
  text.Flush();
}

// What the user can do about a map file that cannot be written, suited to what stands in the way.
std::string MapAdvice(const std::string &path, int error) {
  struct stat standing {};
  if (::stat(path.c_str(), &standing) == 0 && !S_ISREG(standing.st_mode))
    return "remove or rename it and link again, or name another output file (LINK or -O), whose name the map "
           "file takes";
  if (PLAT_OutOfRoom(error))
    return "make room, then link again";
  switch (error) {
  case EACCES:
  case EPERM:
  case EROFS:
    return "allow writing there, then link again";
  default:
    return "make room or allow writing there, then link again";
  }
}

int32_t MapNotWritten(const std::string &path, const std::string &reason, int error) {
  return LINK_Message(1306, path.c_str(), reason.c_str(), MapAdvice(path, error).c_str());
}

} // namespace

int32_t MAP_Write() {
  const PrmResults &prm = PRM_Results();
  uint16_t mask = prm.mapMask;
  if (mask == 0)
    return 0;
  std::string directory, base, extension;
  FILE_SplitPath(prm.outputName, directory, base, extension);
  std::string name = FILE_MakePath("", base, "map");
  std::string fullPath = FILE_OutputPath(name.c_str(), FILE_KIND_TEXT_OUT);
  // The map is written in many small pieces: through a buffer of its own, which outlives the stream (a
  // stream given no buffer keeps its default size whatever size is asked).
  constexpr size_t kBufferSize = 64 * 1024;
  std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  // Written beside and put in place when whole: a full disk or a failed run leaves the older map as it was
  // and no half of a new one.
  PLAT_FileReplacer map;
  std::string reason;
  UI_BeginMessage(-1, MSG_KIND_PLAIN, fullPath.c_str(), 0, 0, 0, "map file");
  UI_EndMessage();
  if (!map.Open(fullPath, &reason))
    return MapNotWritten(fullPath, reason, map.Error());
  MSG_Printf(MSG_KIND_PLAIN, "Generating MAP file '%s'\n", fullPath.c_str());
  std::FILE *f = map.Stream();
  std::setvbuf(f, buffer.get(), _IOFBF, kBufferSize);
  text.Begin(f);

  std::fputs("\nPROGRAM \"", f);
  std::fputs(prm.outputName.c_str(), f);
  std::fputs("\"", f);
  if (prm.romLibrary)
    std::fputs(" IS ROM_LIB", f);
  std::fputs("\n\n", f);

  std::vector<LinkObject *> objects = LINK_OutputObjects();
  ownObjects.clear();
  ownGathered.clear();
  if (mask & MAP_TARGET) {
    Heading(f, "TARGET SECTION\n", nullptr);
    TargetSectionText(f);
    std::fputc('\n', f);
  }
  if (mask & MAP_FILE) {
    Heading(f, "FILE SECTION\n", nullptr);
    FileSection(f);
    std::fputc('\n', f);
  }
  if (mask & MAP_STARTUP_STRUCT) {
    Heading(f, "STARTUP SECTION\n", nullptr);
    uint32_t startData = 0;
    for (const PrmSectionEntry *entry : prm.sectionEntries)
      if (entry->sectionId == SECT_STARTDATA && entry->started)
        startData = entry->first;
    STARTUP_PrintMap(f, startData);
    std::fputc('\n', f);
  }
  if (mask & MAP_SEC_ALLOC) {
    Heading(f, "SECTION-ALLOCATION SECTION\n",
            "Section Name                    Size  Type     From       To       Segment\n");
    SectionAllocation(f);
    std::fputc('\n', f);
  }
  if (mask & MAP_OBJ_ALLOC) {
    Heading(f, "VECTOR-ALLOCATION SECTION\n", "    Address     InitValue   InitFunction\n");
    VectorAllocation(f);
    std::fputc('\n', f);
    Heading(f, "OBJECT-ALLOCATION SECTION\n",
            "     Name               Module                 Addr   hSize   dSize     Ref  RLIB\n");
    ObjectAllocation();
    std::fputc('\n', f);
  }
  if (mask & MAP_SEC_ALLOC) {
    Heading(f, "SECTION USE IN OBJECT-ALLOCATION SECTION\n", nullptr);
    SectionUse(objects);
    std::fputc('\n', f);
  }
  if (mask & MAP_OBJ_UBUSED) {
    Heading(f, "UNUSED-OBJECTS SECTION\n", nullptr);
    UnusedObjects();
    std::fputc('\n', f);
  }
  if (mask & MAP_COPYDOWN) {
    Heading(f, "COPYDOWN SECTION\n", nullptr);
    CopyDown(f, objects);
    std::fputc('\n', f);
  }
  if (mask & MAP_OBJ_DEP) {
    Heading(f, "OBJECT-DEPENDENCIES SECTION\n", nullptr);
    Dependencies(objects);
    std::fputc('\n', f);
  }
  if (mask & MAP_STATISTIC) {
    Heading(f, "STATISTIC SECTION\n", nullptr);
    const DownloadStatistic &statistic = LINK_DownloadStatistic();
    std::fprintf(f, "\nExeFile:\n--------\nNumber of blocks to be downloaded: %u\n",
                 static_cast<unsigned>(statistic.blocks));
    std::fprintf(f, "Total size of all blocks to be downloaded: %lu\n",
                 static_cast<unsigned long>(statistic.bytes));
    std::fputc('\n', f);
  }
  ownObjects.clear();
  ownGathered.clear();
  if (!map.Commit(&reason))
    return MapNotWritten(fullPath, reason, map.Error());
  return 0;
}

std::string MAP_SectionAllocationText(std::string_view name, uint64_t size, std::string_view qualifier,
                                      uint32_t first, uint32_t last) {
  name = name.substr(0, name.find('\0'));
  // Each field right-aligned in `width` characters as printf pads it, then three blanks.
  std::string line;
  line.reserve(std::max<size_t>(name.size(), 25) + 3 + 20 + 3 + std::max<size_t>(qualifier.size(), 3) + 3 +
               2 * 13);
  auto field = [&line](std::string_view text, size_t width) {
    if (text.size() < width)
      line.append(width - text.size(), ' ');
    line.append(text);
    line.append("   ");
  };
  char digits[20];
  auto decimal = [&digits](uint64_t value) {
    char *p = digits + sizeof digits;
    do {
      *--p = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    return std::string_view(p, static_cast<size_t>(digits + sizeof digits - p));
  };
  // "%#lx": 0 bare, any other number after "0x".
  auto hex = [&digits](uint32_t value) {
    char *p = digits + sizeof digits;
    for (uint32_t rest = value; p == digits + sizeof digits || rest != 0; rest >>= 4)
      *--p = "0123456789abcdef"[rest & 0xF];
    if (value != 0) {
      *--p = 'x';
      *--p = '0';
    }
    return std::string_view(p, static_cast<size_t>(digits + sizeof digits - p));
  };
  line.append(name);
  if (line.size() < 25)
    line.append(25 - line.size(), ' ');
  line.append("   ");
  field(decimal(size), 8);
  field(qualifier, 3);
  field(hex(first), 8);
  field(hex(last), 8);
  return line;
}
