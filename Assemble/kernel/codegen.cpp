#include "codegen.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "Assemble/writers/elf_writer.h"
#include "Assemble/writers/object_builder.h"
#include "Assemble/writers/object_model.h"
#include "Assemble/writers/srecord.h"
#include "COMMON/topcom.h"
#include "directives.h"
#include "driver.h"
#include "kernel.h"
#include "labels.h"
#include "listrec.h"
#include "sections.h"
#include "source.h"
#include "target.h"
#include "valuefields.h"

namespace {

// Flags words of the object-symbol entries.
constexpr uint32_t SYM_LOCAL = 0x1;
constexpr uint32_t SYM_BARE = 0x2;
constexpr uint32_t SYM_CODE = 0x40;
constexpr uint32_t SYM_ABSOLUTE_SECTION = 0x4000;
constexpr uint32_t SYM_EXPORTED = 0x20000;
constexpr uint32_t SYM_THROUGH = 0x200000;
constexpr uint32_t SYM_ABSOLUTE_VALUE = 0x400000;

// Type descriptor kinds.
constexpr uint32_t TYPE_PLAIN = 1;
constexpr uint32_t TYPE_ELEMENT_OTHER = 0x000A;
constexpr uint32_t TYPE_ELEMENT_2 = 0x0022;
constexpr uint32_t TYPE_ELEMENT_4 = 0x0042;
constexpr uint32_t TYPE_ARRAY = 0x2002;
constexpr uint32_t TYPE_ADDRESS = 0x4000;

struct PassState {
  ObjectModel *model = nullptr;
  int32_t nextSymbol = 0;
};
PassState g;

std::vector<std::string> OutputPaths(std::string_view name, int searchKind) {
  std::vector<std::string> out;
  const char *variable = searchKind == 6 ? "ABSPATH" : searchKind == 3 ? "OBJPATH" : nullptr;
  std::string value;
  if (variable && ENV_GetVar(variable, value) > 0) {
    std::string first = value.substr(0, value.find(';'));
    if (!first.empty()) {
      out.push_back(FILE_MakePath(first, name, ""));
      return out;
    }
  }
  if (!FILE_DefaultOutputDir().empty())
    out.push_back(FILE_MakePath(FILE_DefaultOutputDir(), name, ""));
  return out;
}

void InstallElfHost() {
  ElfHost host;
  host.getVariable = [](std::string_view name) -> std::optional<std::string> {
    std::string key(name), value;
    if (!ENV_IsDefined(key.c_str()))
      return std::nullopt;
    ENV_GetVar(key.c_str(), value);
    return value;
  };
  host.outputPaths = OutputPaths;
  // The object still goes to the next place, but a run that did not put it where it was asked for fails:
  // an older file there would otherwise be taken for it.
  host.outputElsewhere = [](std::string_view wanted, std::string_view reason, std::string_view used) {
    std::string text =
        "Cannot create " + std::string(wanted) + ": " + std::string(reason) + "; the output went to " +
        std::string(used) +
        " instead: make that place writable or name another folder in OBJPATH (ABSPATH for an absolute file)";
    ReportNumbered(2338, Position{}, text.c_str());
  };
  host.printPlain = [](std::string_view text) {
    MSG_Print(4, "", 0, -1, "%.*s", static_cast<int>(text.size()), text.data());
  };
  host.noticeText = RES_NoticeText();
  ELF_SetHost(std::move(host));
}

uint32_t SizeBits(int32_t size) { return size == 1 ? 0x08 : size == 2 ? 0x20 : size == 4 ? 0x40 : 0; }

ObjectTypeDescriptor ElementType(int32_t elementSize, int32_t size) {
  ObjectTypeDescriptor t;
  t.elementSize = static_cast<uint32_t>(elementSize);
  t.kind = elementSize == 2 ? TYPE_ELEMENT_2 : elementSize == 4 ? TYPE_ELEMENT_4 : TYPE_ELEMENT_OTHER;
  if (elementSize > 0 && size > elementSize) {
    t.elementKind = t.kind;
    t.kind = TYPE_ARRAY;
    t.count = static_cast<uint32_t>(size / elementSize);
  }
  return t;
}

ObjectTypeDescriptor AddressType() {
  ObjectTypeDescriptor t;
  t.kind = TYPE_ADDRESS;
  t.elementSize = 1;
  t.elementKind = 1;
  return t;
}

// The section a record lies in, following relative objects to their base; nullptr when none.
SectionObject *BaseSection(SectionObject *o) {
  for (int guard = 0; o && guard < 1000; ++guard) {
    if (o->flags & OBJ_SECTION)
      return o;
    o = o->parent;
  }
  return nullptr;
}

std::string StripOneUnderscore(const std::string &name) {
  return !name.empty() && name[0] == '_' ? name.substr(1) : name;
}

// Walk A: the sections that reach the output, numbered in list order.
void DeclareSections(ObjectModel &model) {
  int32_t counter = 0;
  for (SectionObject *s = FirstObject(); s; s = s->next) {
    if (!(s->flags & OBJ_SECTION) || s->kind == SECT_OFFSET || s->index == -1)
      continue;
    if (s->index != counter) {
      MSG_Print(4, "", 0, -1, "%s", "ERROR : wrong section Number ");
      continue;
    }
    SectionEntry e;
    e.name = s->name;
    e.kind = SectionKindFromFlags(s->flags);
    e.attribute = SectionAttribute(s->flags);
    e.address = static_cast<uint32_t>(s->kind == SECT_ABSOLUTE ? s->address : 0);
    e.size = static_cast<uint32_t>(s->highest);
    model.AddSection(std::move(e));
    ++counter;
  }
}

// Walk B: initialised data in a section of code becomes code; elsewhere it is also marked as reserved data.
void ClassifyObjects() {
  for (SectionObject *o = FirstObject(); o; o = o->next) {
    if ((o->flags & OBJ_SECTION) || !(o->flags & OBJ_DATA))
      continue;
    SectionObject *s = BaseSection(o->parent);
    if (s && (s->flags & OBJ_CODE))
      o->flags = (o->flags & ~OBJ_DATA) | OBJ_CODE;
    else
      o->flags |= OBJ_RESERVED;
  }
}

// The bytes written for an instruction or data item go back into its code and extension words, so that
// the listing shows the final bytes (distances and values known only now).
void KeepEmittedBytes(CodeItem *item, const uint8_t *sectionBytes) {
  const TargetLayer &t = Target();
  if (item->kind == t.spaceItemKind || item->kind == t.placeholderItemKind || item->size < 1 ||
      item->size > 8 || item->offset < 0)
    return;
  uint32_t code = 0, extension = 0;
  for (int32_t i = 0; i < item->size; ++i) {
    uint8_t b = sectionBytes[item->offset + i];
    if (i < 4)
      code = code << 8 | b;
    else
      extension = extension << 8 | b;
  }
  item->code = code;
  item->extension = extension;
}

// The low `count` bytes (up to 4) of a word, most significant first.
void PutLowBytes(uint8_t *out, uint32_t word, int32_t count) {
  switch (count) {
  case 4:
    out[3] = static_cast<uint8_t>(word);
    word >>= 8;
    [[fallthrough]];
  case 3:
    out[2] = static_cast<uint8_t>(word);
    word >>= 8;
    [[fallthrough]];
  case 2:
    out[1] = static_cast<uint8_t>(word);
    word >>= 8;
    [[fallthrough]];
  case 1:
    out[0] = static_cast<uint8_t>(word);
    break;
  default:
    break;
  }
}

// The bytes of a packed item: the code word's low `size` bytes (up to 4), else the code word and the
// extension word's low bytes, most significant first (as ItemByte of the target helpers).
void PutItemBytes(uint8_t *out, uint32_t code, uint32_t extension, int32_t size) {
  if (size <= 4) {
    PutLowBytes(out, code, size);
    return;
  }
  PutLowBytes(out, code, 4);
  PutLowBytes(out + 4, extension, size - 4);
}

// Walk C: every section's bytes through the target's emitter; false when the walk stopped.
bool EmitSections(ObjectModel &model, ObjectBuilder &builder) {
  const TargetLayer &t = Target();
  for (SectionObject *s = FirstObject(); s; s = s->next) {
    if (!(s->flags & OBJ_SECTION) || s->kind == SECT_OFFSET || s->index < 0 ||
        static_cast<uint32_t>(s->index) >= model.SectionCount())
      continue;
    if (s->highest > kSectionSizeLimit) {
      // At the line that took the section past the limit: the one to move into a section of its own.
      ReportNumbered(1408, s->beyondLimit);
      return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(s->highest) + 2, 0);
    SetCurrentSection(s);
    model.BeginBlock(static_cast<uint32_t>(s->index));
    int32_t lastLine = 0;
    // The kinds are read once: the byte stores below could otherwise be the target's fields.
    const int32_t spaceKind = t.spaceItemKind;
    const int32_t placeholderKind = t.placeholderItemKind;
    ForEachItemSlot(s, [&](ItemSlot &slot) {
      int32_t debugLine, offset, size, kind;
      if (slot.size >= 0) {
        // A packed item: its bytes as they stand.
        debugLine = slot.debugLine;
        offset = slot.offset;
        size = slot.size;
        kind = slot.kind;
        if (kind != spaceKind)
          PutItemBytes(bytes.data() + offset, slot.code, slot.extension, size);
      } else {
        CodeItem *item = slot.Item();
        if (!EmitKernelItem(item, bytes.data()) && t.emitCodeItem)
          t.emitCodeItem(item, bytes.data());
        KeepEmittedBytes(item, bytes.data());
        debugLine = item->debugLine;
        offset = item->offset;
        size = item->size;
        kind = item->kind;
      }
      if (debugLine > 0)
        lastLine = debugLine;
      if (size > 0 && kind != placeholderKind && kind != spaceKind && lastLine > 0) {
        // One row per line that makes bytes: the items of one line (the values of a DC, the filler bytes of
        // an ALIGN) continue its row, so that a statement count never lands inside the line's bytes.
        const LineEntry *last = model.LastLine();
        if (last && last->line == static_cast<uint32_t>(lastLine) &&
            last->endOffset == static_cast<uint32_t>(offset))
          model.ExtendLastLine(static_cast<uint32_t>(offset + size));
        else
          model.AddLineEntry(static_cast<uint32_t>(offset + size), static_cast<uint32_t>(offset),
                             static_cast<uint32_t>(lastLine));
      }
    });
    std::span<const uint8_t> data(bytes.data(), static_cast<size_t>(s->highest));
    if (s->flags & OBJ_CODE) {
      builder.CodeBlock(model, data);
      AddCodeSize(s->highest);
    } else if (s->flags & OBJ_DATA) {
      builder.DataBlock(model, data);
      AddCodeSize(s->highest);
    }
    model.EndBlock();
  }
  return true;
}

// Walk D and the symbol list: one object-symbol entry per numbered record, in number order.
void CollectSymbols(ObjectModel &model, std::vector<ObjSymbol> &symbols, std::vector<uint32_t> &translation) {
  symbols.assign(static_cast<size_t>(g.nextSymbol), ObjSymbol{});
  struct FunctionPlace {
    size_t symbol;
    int32_t section; // the section's index
    uint32_t offset; // in the section
  };
  std::vector<FunctionPlace> functions;
  for (SectionObject *o = FirstObject(); o; o = o->next) {
    if ((o->flags & OBJ_SECTION) || o->kind == SECT_OFFSET || o->symbolNumber < 0 ||
        o->symbolNumber >= g.nextSymbol)
      continue;
    ObjectSymbolEntry e; // the object-model form of the symbol (what the list entry is made from)
    ObjSymbol &sym = symbols[static_cast<size_t>(o->symbolNumber)];
    bool exported = (o->flags & OBJ_EXPORTED) != 0;
    std::string name = o->name;
    if (o->flags & OBJ_IMPORTED) {
      e.flags = SYM_BARE | SYM_CODE;
      e.name = name;
      e.type = AddressType();
      e.size = 2;
      e.sectionNumber = -1;
      e.through = -1;
      sym.name = StripOneUnderscore(name);
      sym.section = 0;
      sym.binding = 1 | kElfBareBinding;
      continue;
    }
    if (o->flags & OBJ_ABSVALUE) {
      e.flags = SYM_ABSOLUTE_VALUE | (exported ? SYM_EXPORTED : SYM_LOCAL);
      e.name = name;
      e.type.kind = TYPE_PLAIN;
      e.offset = o->valueOffset;
      e.through = o->valueOffset;
      sym.name = StripOneUnderscore(name);
      sym.value = static_cast<uint32_t>(o->valueOffset);
      sym.section = kObjAbsoluteSection;
      sym.binding = exported ? 1 : 0;
      continue;
    }
    if (o->flags & OBJ_RELATIVE) {
      SectionObject *base = o->parent;
      SectionObject *s = BaseSection(base);
      if (!s || !base || base->symbolNumber < 0) {
        MSG_Print(4, "", 0, -1, "%s", "  ERROR : Base object not found ");
        continue;
      }
      e.flags = SYM_THROUGH | (exported ? SYM_EXPORTED : SYM_LOCAL) |
                (s->kind == SECT_ABSOLUTE ? SYM_ABSOLUTE_SECTION : 0);
      e.name = name;
      e.type = ElementType(base->elementSize, base->size);
      e.size = static_cast<uint32_t>(o->size);
      e.sectionNumber = s->index;
      e.through = base->symbolNumber;
      e.value = o->valueOffset;
      sym.name = StripOneUnderscore(name);
      sym.value = static_cast<uint32_t>(o->valueOffset);
      sym.section = base->symbolNumber;
      sym.type = 13;
      sym.binding = exported ? 1 : 0;
      translation.push_back(static_cast<uint32_t>(o->symbolNumber));
      continue;
    }
    SectionObject *s = o->parent ? BaseSection(o->parent) : nullptr;
    int32_t offset = o->location;
    if (!o->parent) {
      // A code object without parent takes the section and value of its label.
      LabelEntry *label = o->label ? o->label : LookupLabel(StripOneUnderscore(name));
      if (!label || !label->section) {
        MSG_Print(4, "", 0, -1, "%s", "  ERROR : Section not found ");
        continue;
      }
      s = label->section;
      offset = label->value;
    }
    if (!s || s->index < 0) {
      MSG_Print(4, "", 0, -1, "%s", "  ERROR : Section not found ");
      continue;
    }
    bool absolute = s->kind == SECT_ABSOLUTE;
    e.name = name;
    e.size = static_cast<uint32_t>(o->size);
    e.sectionNumber = s->index;
    e.sectionName = s->name;
    e.offset = absolute ? s->address + offset : 0;
    e.value = offset;
    sym.name = StripOneUnderscore(name);
    sym.size = static_cast<uint32_t>(o->size);
    sym.section = absolute ? kObjAbsoluteSection : s->index + 1;
    sym.value = static_cast<uint32_t>(absolute ? s->address + offset : offset);
    sym.binding = exported ? 1 : 0;
    if (o->flags & OBJ_RESERVED) {
      e.flags = (exported ? SYM_EXPORTED : SYM_LOCAL) | (absolute ? SYM_ABSOLUTE_SECTION : 0);
      e.type = ElementType(o->elementSize, o->size);
      sym.type = 1;
      sym.info = (e.type.kind == TYPE_ARRAY ? 0x2000u : 0u) |
                 SizeBits(o->elementSize > 0 ? o->elementSize : o->size);
    } else {
      e.flags =
          (exported ? SYM_EXPORTED | SYM_CODE : SYM_LOCAL | SYM_CODE) | (absolute ? SYM_ABSOLUTE_SECTION : 0);
      e.type = AddressType();
      sym.type = 2;
      sym.info = SizeBits(o->size);
      functions.push_back({static_cast<size_t>(o->symbolNumber), s->index, static_cast<uint32_t>(offset)});
    }
  }

  // Function symbols reach to the next one of their section, the last to its end: in relocatable sections and
  // in absolute (ORG) ones alike, where the symbol's value is the address but the reach is counted in the
  // block. Labels of one place keep their order of numbering, the first of them reaching no byte.
  auto before = [](const FunctionPlace &a, const FunctionPlace &b) {
    if (a.section != b.section)
      return a.section < b.section;
    if (a.offset != b.offset)
      return a.offset < b.offset;
    return a.symbol < b.symbol;
  };
  // Labels are mostly collected in the order of their places already: then the sort would change nothing.
  if (!std::is_sorted(functions.begin(), functions.end(), before))
    std::sort(functions.begin(), functions.end(), before);
  for (size_t k = 0; k < functions.size(); ++k) {
    const FunctionPlace &f = functions[k];
    uint32_t end;
    if (k + 1 < functions.size() && functions[k + 1].section == f.section) {
      end = functions[k + 1].offset;
    } else {
      const SectionEntry *s = model.SectionByNumber(static_cast<uint32_t>(f.section));
      end = s ? s->size : 0;
    }
    symbols[f.symbol].size = end >= f.offset ? end - f.offset : 0;
  }
}

std::optional<AbsoluteEntry> EntryPoint() {
  SectionObject *o = EntryPointObject();
  if (!o || !AbsoluteFileWanted())
    return std::nullopt;
  AbsoluteEntry entry;
  LabelEntry *label = o->label;
  entry.label = label ? label->header.name : StripOneUnderscore(o->name);
  SectionObject *s = label ? label->section : BaseSection(o->parent);
  entry.section = s && s->index >= 0 ? s->index + 1 : 0;
  entry.offset = static_cast<uint32_t>(label ? label->value : o->location);
  return entry;
}

// A code label that nothing referenced has no code object yet: it gets one, so that the name the user
// wrote reaches the symbols and the debug information (a local symbol unless exported). Hidden labels of the
// location counter and labels of offset sections stay out.
void KeepUnreferencedLabels() {
  auto waiting = LabelTable().InBucketOrder([](const HashEntry *h) {
    auto *label = reinterpret_cast<const LabelEntry *>(h);
    return h->kind == LBL_CODE && !label->object && !label->isSet && label->section &&
           label->section->kind != SECT_OFFSET && label->section->index >= 0 && h->name[0] != '*';
  });
  std::vector<LabelEntry *> labels;
  labels.reserve(waiting.size());
  for (HashEntry *h : waiting)
    labels.push_back(reinterpret_cast<LabelEntry *>(h));
  std::sort(labels.begin(), labels.end(), [](const LabelEntry *a, const LabelEntry *b) {
    if (a->section->index != b->section->index)
      return a->section->index < b->section->index;
    if (a->value != b->value)
      return a->value < b->value;
    return std::strcmp(a->header.name, b->header.name) < 0;
  });
  for (LabelEntry *label : labels)
    LabelCodeObject(label);
}

} // namespace

ObjectModel *CurrentObjectModel() { return g.model; }

int32_t NextObjectSymbolNumber() { return g.nextSymbol++; }

std::string ObjectFileName(const char *sourceName) {
  std::string dir, base, ext;
  FILE_SplitPath(sourceName ? sourceName : "", dir, base, ext);
  std::string name;
  bool refused = false;
  std::string tmpl = ObjectNameTemplate();
  auto append = [&](const std::string &piece) {
    if (refused)
      return;
    if (name.size() + piece.size() + 1 > 1024) {
      refused = true;
      return;
    }
    name += piece;
  };
  if (!tmpl.empty()) {
    for (size_t i = 0; i < tmpl.size() && !refused; ++i) {
      char c = tmpl[i];
      if (c != '%' || i + 1 >= tmpl.size()) {
        append(std::string(1, c));
        continue;
      }
      char k = tmpl[++i];
      std::string prefix = dir.empty() ? "" : dir + "/";
      switch (k) {
      case '%':
        append("%");
        break;
      case 'n':
        append(base);
        break;
      case 'N':
        append(base.substr(0, 8));
        break;
      case 'e':
        append(ext);
        break;
      case 'E':
        append(ext.substr(0, 4));
        break;
      case 'p':
        append(prefix);
        break;
      case 'f':
        append(prefix + base);
        break;
      default:
        append("%");
        --i; // the character after it is read as ordinary text
        break;
      }
    }
  } else if (!base.empty()) {
    bool absolute = AbsoluteFileWanted();
    if (base.size() > (absolute ? 1019u : 1021u))
      refused = true;
    else
      name = base + (absolute ? ".abs" : ".o");
  }
  if (refused)
    ReportNumbered(1251, Position{});
  return name;
}

bool OutputsSpareInputs(const char *sourcePath) {
  std::string dir, base, ext;
  FILE_SplitPath(sourcePath ? sourcePath : "", dir, base, ext);
  std::vector<std::string> outputs{FILE_OutputPath((base + ".DBG").c_str(), FILE_KIND_OBJECT_OUT)};
  if (ListingFileWanted())
    outputs.push_back(FILE_OutputPath((base + ".LST").c_str(), FILE_KIND_TEXT_OUT));
  if (Target().writerTarget) {
    std::string object = ObjectFileName(sourcePath);
    if (ErrorFlag())
      return false;
    bool absolute = AbsoluteFileWanted();
    std::vector<std::string> candidates = OutputPaths(object, absolute ? 6 : 3);
    candidates.push_back(object);
    std::string value;
    std::optional<std::string> srecord;
    if (ENV_IsDefined("SRECORD") && ENV_GetVar("SRECORD", value) >= 0)
      srecord = value;
    for (const std::string &candidate : candidates) {
      outputs.push_back(candidate);
      if (absolute)
        outputs.push_back(SREC_TwinName(candidate, srecord));
    }
  }
  if (const std::string *output = FILE_OutputThatIsInput(outputs, SourceFilesRead())) {
    std::string reason = "Output file " + *output + " is an input file; nothing is written";
    ReportNumbered(2338, Position{}, reason.c_str());
    return false;
  }
  return true;
}

void GenerateCode(const char *sourcePath) {
  const TargetLayer &t = Target();
  if (!t.writerTarget || ErrorFlag())
    return;
  ObjectModel model;
  g.model = &model;
  g.nextSymbol = 0;
  model.BeginFile();
  KeepUnreferencedLabels();
  // Records are numbered before the bytes are emitted, so that fix-ups know the symbols they refer to; the
  // code objects that referenced labels get while the bytes are emitted take the numbers after them.
  for (SectionObject *o = FirstObject(); o; o = o->next)
    if (!(o->flags & OBJ_SECTION) && o->kind != SECT_OFFSET)
      o->symbolNumber = NextObjectSymbolNumber();

  InstallElfHost();
  ObjectFileRequest request;
  request.kind = AbsoluteFileWanted() ? ObjectFileKind::Absolute : ObjectFileKind::Relocatable;
  request.outputName = ObjectFileName(sourcePath);
  request.sourceName = sourcePath ? sourcePath : "";
  std::string dir, base, ext;
  FILE_SplitPath(request.sourceName, dir, base, ext);
  request.debugListingName = base + ".DBG";
  request.debugListingPath = FILE_OutputPath(request.debugListingName.c_str(), FILE_KIND_OBJECT_OUT);
  request.memoryModel = t.memoryModelLetter ? t.memoryModelLetter() : 's';
  request.texts.makerName = RES_MakerName();
  request.texts.productName = RES_ProductName();
  request.texts.versionNumber = static_cast<uint32_t>(RES_VersionNumber());
  ObjectReporter reporter;
  reporter.text = [](int kind, std::string_view text) {
    if (kind < 2)
      SetErrorFlag();
    std::string copy(text);
    MSG_Print(kind, "", 0, -1, "%s", copy.c_str());
  };
  reporter.numbered = [](int number, std::string_view argument) {
    std::string copy(argument);
    ReportNumbered(number, Position{}, copy.c_str());
  };

  ObjectBuilder builder(*t.writerTarget, request, reporter);
  DeclareSections(model);
  builder.RegisterSections(model);
  ClassifyObjects();
  if (EmitSections(model, builder) && !ErrorFlag()) {
    std::vector<ObjSymbol> symbols;
    std::vector<uint32_t> translation;
    CollectSymbols(model, symbols, translation);
    if (!ErrorFlag())
      builder.Finish(symbols, translation, EntryPoint());
  }
  model.EndFile();
  g.model = nullptr;
}
