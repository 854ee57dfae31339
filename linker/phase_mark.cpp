// Marking the used objects from the roots of the link, and the analysis of the overlap objects.
#include <algorithm>
#include <cctype>
#include <deque>

#include "COMMON/files.h"
#include "elfreader.h"
#include "linkdb.h"
#include "messages.h"
#include "phases.h"
#include "prm.h"
#include "sections.h"
#include "startup.h"

namespace {

constexpr int32_t kMaxDepth = 2048;
constexpr const char *kDefaultStartupData = "_startupData";
constexpr const char *kDefaultMain = "main";
constexpr const char *kDefaultStartup = "_Startup";

struct MarkState {
  int32_t errors = 0; // the OR of the answers of every message reported, and of failed sub-steps
  int32_t depth = 0;
  // The lists of a unit's objects, one for each depth of the marking, kept from unit to unit (a deque: a
  // deeper list made later leaves the shallower ones where they are).
  std::deque<std::vector<LinkObject *>> siblings;
};

MarkState mark;

std::string InputName(int32_t fileIndex) {
  std::string name;
  ELF_FileNameOf(fileIndex, name);
  return name;
}

int32_t MarkRecursive(LinkObject &object);

// What the object that INIT or -E= names is when it is no code, for 1132 ("a variable in section Vars of
// main.o"); empty when it may be code. The symbol says so by its type (the assemblers make each label of
// code a function, and each DS or DC label an object), and its section by its flags: a writable or no-bits
// section never holds code.
std::string NotCode(const LinkObject &object) {
  const InputFile *input = ELF_Input(object.fileIndex);
  const ElfSectionHeader *section = nullptr;
  if (input && object.kind != SYMKIND_SPECIAL && object.sectionIndex > 0 &&
      static_cast<size_t>(object.sectionIndex) < input->sections.size())
    section = &input->sections[static_cast<size_t>(object.sectionIndex)];
  bool writable = object.sectionIndex == LO_SECTION_COMMON ||
                  (section && ((section->flags & ELF_SHF_WRITE) || section->type == ELF_SHT_NOBITS));
  const char *what = nullptr;
  if (object.kind == SYMKIND_CONST && !writable)
    what = "a constant";
  else if (writable || (object.kind & 0xF) == SYMKIND_DATA)
    what = "a variable";
  if (!what)
    return "";
  std::string text = what;
  if (section)
    text += " in section " + section->nameText;
  return text + " of " + InputName(object.fileIndex);
}

// Why a function named by INIT, -E= or MAIN was not found when an input has a local name of that name: the
// link sees only exported names (": Loop is a local name of m.o, ..."); empty when no input has one.
std::string NotExported(const std::string &name) {
  if (name.find(':') != std::string::npos)
    return "";
  for (int32_t index = 0; index < ELF_InputCount(); ++index)
    if (LinkData *data = ELF_GetLocalHash(index))
      if (const LinkObject *local = LK_LO_FindInList(*data, name);
          local && local->binding == 0 && !local->IsSectionOrFile()) {
        std::string input = InputName(index);
        const InputFile *file = ELF_Input(index);
        bool compiled = file && (file->producerKind == 'C' || file->producerKind == '+');
        return ": " + name + " is a local name of " + input + ", and the link knows only exported names: " +
               (compiled ? "define it without static in the source of " + input
                         : "add XDEF " + name + " to the source of " + input);
      }
  return "";
}

// The relocations of `object`; false (the reader's error reported) when they cannot be read.
bool ReferencesOf(LinkObject &object, RelocationSpan &references) {
  if (LINK_ObjectReferenceSpan(object, references))
    return true;
  mark.errors |= ELF_ReportError() | 1;
  return false;
}

// Marks what the relocations `references` of `object` refer to; false when marking must stop.
bool FollowSpan(LinkObject &object, const RelocationSpan &references) {
  LinkData *data = ELF_GetLocalHash(object.fileIndex); // the targets are looked for in the object's input
  for (const ElfRelocation &r : references) {
    LinkObject *target = data ? LK_LO_FindLocal(*data, ELF_RelocSymbol(r)) : nullptr;
    if (!target) {
      if (ELF_RelocSymbol(r) < 1)
        continue;
      std::string text =
          STR_Printf("Object with code '%lu' in file '%s'", static_cast<unsigned long>(ELF_RelocSymbol(r)),
                     InputName(object.fileIndex).c_str());
      int32_t answer = LINK_Message(1106, text.c_str(), "");
      mark.errors |= answer;
      if (answer)
        return false;
      continue;
    }
    if (mark.depth > kMaxDepth) {
      mark.errors |= LINK_Message(1921) | 1;
      return false;
    }
    if (!MarkRecursive(*target))
      return false;
  }
  return true;
}

// Marks what the relocations of `object` refer to; false when marking must stop.
bool FollowReferences(LinkObject &object) {
  RelocationSpan references;
  return ReferencesOf(object, references) && FollowSpan(object, references);
}

// The object with key = `sectionIndex` in the local table of the input, when there is one.
LinkObject *SectionObjectOf(int32_t fileIndex, int32_t sectionIndex) {
  LinkData *data = ELF_GetLocalHash(fileIndex);
  return data && sectionIndex > 0 ? LK_LO_FindLocal(*data, static_cast<uint32_t>(sectionIndex)) : nullptr;
}

// Marks an object whose unit (if it has one) is `unit`.
int32_t MarkInUnit(LinkObject &object, UnitEntry *unit) {
  if (object.IsSectionOrFile() && !unit)
    return 1;
  ++mark.depth;
  object.flags |= LO_USED;
  if (object.fileIndex >= 0)
    ELF_MarkFile(object.fileIndex);

  // A whole section is kept when any of its objects is used.
  if (unit && !(unit->state & UNIT_REFERENCES_FOLLOWED)) {
    unit->state |= UNIT_REFERENCES_FOLLOWED;
    // The unit's objects of the same placement, marked after what the unit refers to.
    size_t level = static_cast<size_t>(mark.depth);
    if (mark.siblings.size() <= level)
      mark.siblings.resize(level + 1);
    std::vector<LinkObject *> &siblings = mark.siblings[level];
    siblings.clear();
    if (LinkData *data = ELF_GetLocalHash(object.fileIndex)) {
      LINK_ObjectsInSection(*data, unit->sectionIndex, siblings);
      std::erase_if(siblings, [&](const LinkObject *other) { return other->placement != object.placement; });
    }
    if (unit->object) {
      unit->object->flags |= LO_USED;
      if (unit->object->kind == SYMKIND_SPECIAL) {
        if (LinkObject *base = SectionObjectOf(unit->object->fileIndex, unit->object->sectionIndex))
          if (!MarkRecursive(*base))
            return 0;
      } else {
        RelocationSpan references;
        if (!ReferencesOf(*unit->object, references))
          return 0;
        // Each object's share of the unit's relocations, found in one walk rather than by a search each
        // (marking what the unit refers to may come back to the unit's objects).
        LINK_NoteUnitReferenceSpans(*unit, siblings);
        if (!FollowSpan(*unit->object, references))
          return 0;
      }
    }
    for (LinkObject *sibling : siblings) {
      LinkObject &other = *sibling;
      if (other.flags & LO_USED)
        continue;
      // A sibling of the same input lies in this unit.
      UnitEntry *otherUnit = other.kind == SYMKIND_SPECIAL ? nullptr
                             : other.fileIndex == object.fileIndex
                                 ? unit
                                 : LINK_FindUnit(other.fileIndex, other.sectionIndex);
      if (!MarkInUnit(other, otherUnit))
        return 0;
    }
  }

  if (object.kind == SYMKIND_UNDEFINED) {
    std::string file = InputName(object.fileIndex);
    if (object.binding == 2) {
      // A weak reference that nothing defines gets an object of its own.
      mark.errors |= LINK_Message(1823, object.name.c_str(), file.c_str());
      object.kind = SYMKIND_DATA;
      object.placement = SECT_BSS;
      object.value = 4;
      object.size = 4;
      object.relocationsLoaded = true;
    } else {
      // Marking goes on, so that every symbol that nothing defines is reported in one link.
      mark.errors |= LINK_Message(1822, object.name.c_str(), file.c_str());
    }
  }

  if (object.kind != SYMKIND_SPECIAL) {
    if (object.sectionIndex != LO_NO_SECTION && !FollowReferences(object))
      return 0;
  } else if (object.sectionIndex > 0) {
    if (LinkObject *base = SectionObjectOf(object.fileIndex, object.sectionIndex))
      if (!MarkRecursive(*base))
        return 0;
  }
  --mark.depth;
  return 1;
}

int32_t MarkRecursive(LinkObject &object) {
  // Most visits reach an object marked already: they end before its unit is looked for.
  if (object.flags & LO_USED)
    return 1;
  return MarkInUnit(object, object.kind != SYMKIND_SPECIAL
                                ? LINK_FindUnit(object.fileIndex, object.sectionIndex)
                                : nullptr);
}

// Marks an object found by name (a missing one is left to the step that uses it).
void MarkIfFound(const std::string &name, const PrmWhere &where) {
  if (LinkObject *object = LINK_FindObject(name, where))
    if (!LINK_MarkObject(object))
      mark.errors |= 1;
}

// Registers the .init and .fini routines of the inputs that are used, in passes, since marking a routine can
// make further inputs used.
void MarkRoutines(const std::string &startupName) {
  // The functions placed in either section, in input order, taken in one walk over the inputs' objects.
  std::vector<std::vector<LinkObject *>> routines =
      LINK_ObjectsInPlacements({SECT_INIT, SECT_FINI}, FILTER_CODE);
  std::vector<LinkObject *> &inits = routines[0];
  inits.erase(
      std::remove_if(inits.begin(), inits.end(), [&](const LinkObject *o) { return o->name == startupName; }),
      inits.end());
  std::vector<LinkObject *> &finis = routines[1];
  LinkState &state = LINK_State();
  for (bool found = true; found && mark.errors == 0;) {
    found = false;
    struct Kind {
      std::vector<LinkObject *> *list;
      void (*add)(LinkObject *);
      int32_t *count;
    };
    for (const Kind &kind : {Kind{&inits, STARTUP_AddInitBody, &state.initRoutines},
                             Kind{&finis, STARTUP_AddFiniBody, &state.finiRoutines}}) {
      std::vector<LinkObject *> *list = kind.list;
      for (auto it = list->begin(); it != list->end();) {
        LinkObject *routine = *it;
        if (!ELF_IsMarkedFile(routine->fileIndex)) {
          ++it;
          continue;
        }
        it = list->erase(it);
        if (!LINK_MarkObject(routine))
          mark.errors |= 1;
        kind.add(routine);
        ++*kind.count;
        found = true;
      }
    }
  }
}

// The function that owns an overlap object, decoded from its name: "__OVL_" then either a length, '_' and
// that many characters, or the characters up to the next '_'. Empty when the name does not say.
std::string OverlapFunctionName(const std::string &name) {
  static const std::string prefix = "__OVL_";
  if (name.compare(0, prefix.size(), prefix) != 0)
    return {};
  size_t at = prefix.size();
  if (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) {
    size_t length = 0;
    while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at])) && length < 100000)
      length = length * 10 + static_cast<size_t>(name[at++] - '0');
    if (at >= name.size() || name[at] != '_' || length == 0 || name.size() - at - 1 < length)
      return {};
    return name.substr(at + 1, length);
  }
  size_t end = name.find('_', at);
  return end == std::string::npos ? std::string() : name.substr(at, end - at);
}

} // namespace

int32_t LINK_MarkObject(LinkObject *object) {
  if (!object)
    return 1;
  mark.depth = 0;
  return MarkRecursive(*object);
}

int32_t LINK_ForEachPlaced(const std::function<int32_t(LinkObject &)> &callback) {
  for (const std::vector<LinkObject *> &objects : LINK_ObjectsInPlacements(LINK_PlacedSections(), FILTER_ANY))
    for (LinkObject *o : objects)
      if (!callback(*o))
        return 0;
  return 1;
}

int32_t LINK_MarkPlacedSections() {
  return LINK_ForEachPlaced([](LinkObject &o) { return LINK_MarkObject(&o); });
}

int32_t LINK_MarkPhase() {
  mark = MarkState();
  const PrmResults &prm = PRM_Results();
  LinkState &state = LINK_State();
  bool romLibrary = prm.romLibrary;

  // The startup data: its layout comes from the debug information of its input.
  std::string dataName = prm.startDataName.value_or(kDefaultStartupData);
  state.startupData = nullptr;
  if (LinkObject *data = LINK_FindObject(dataName, prm.startDataWhere); data && !data->IsUndefined()) {
    state.startupData = data;
    std::string plainName =
        dataName.substr(dataName.find(':') == std::string::npos ? 0 : dataName.find(':') + 1);
    if (!LearnStartupLayout(data->fileIndex, plainName))
      mark.errors |= 1;
  } else {
    mark.errors |= LINK_MessageAt(prm.startDataWhere, 1107, dataName.c_str(), "");
  }

  std::string mainName = prm.mainName.value_or(kDefaultMain);
  if (LinkObject *main = LINK_FindObject(mainName, prm.mainWhere)) {
    state.mainFunction = main;
    if (romLibrary)
      mark.errors |= LINK_Message(1600);
    else if (!LINK_MarkObject(main))
      mark.errors |= 1;
  } else if (!romLibrary) {
    mark.errors |= LINK_MessageAt(prm.mainWhere, 1116, mainName.c_str(), NotExported(mainName).c_str());
  }

  std::string startupName = prm.initName.value_or(kDefaultStartup);
  LinkObject *startup = LINK_FindObject(startupName, prm.initWhere);
  // A startup function that is data would be taken for code: its whole section would go into .init, in ROM,
  // and the entry would be a variable.
  std::string notCode = startup && !romLibrary ? NotCode(*startup) : "";
  if (!notCode.empty()) {
    mark.errors |= LINK_MessageAt(prm.initWhere, 1132, startupName.c_str(), notCode.c_str());
  } else if (startup) {
    state.startupFunction = startup;
    if (romLibrary)
      mark.errors |= LINK_Message(1601);
    else if (!LINK_MarkObject(startup))
      mark.errors |= 1;
  } else if (!romLibrary) {
    std::string why = NotExported(startupName);
    if (why.empty() && !prm.initName)
      why = ": the entry is _Startup unless INIT <name> in the parameter file or -E=<name> on the command "
            "line names another (a VECTOR does not name the entry)";
    mark.errors |= LINK_MessageAt(prm.initWhere, 1115, startupName.c_str(), why.c_str());
  }

  for (const PrmEntry &entry : prm.entries) {
    mark.errors |= LINK_Mark(entry.markType, entry.text, entry.where);
    // Everything is marked: no further root can add anything.
    if (entry.markType == MARK_ALL)
      return mark.errors;
  }
  for (const PrmVector &vector : prm.vectors)
    if (!vector.target.empty())
      MarkIfFound(vector.target, vector.where);
  for (const PrmAbsObject &absolute : prm.absObjects)
    MarkIfFound(absolute.spec.text, absolute.spec.where);
  for (const PrmSegment *segment : prm.segments)
    for (const PrmLayoutItem &item : segment->layout)
      if (item.kind == LAYOUT_OBJECT)
        MarkIfFound(item.text, {});
  if (!LINK_MarkPlacedSections())
    mark.errors |= 1;
  for (const PrmOverlapGroup &group : prm.overlapGroups)
    for (const std::string &name : group.names)
      MarkIfFound(name, group.where);
  MarkRoutines(startupName);
  return mark.errors;
}

int32_t LINK_OverlapObjects() {
  int32_t result = 0;
  std::vector<LinkObject *> objects;
  for (LinkObject *o = nullptr; LINK_NextInPlacement(SECT_OVERLAP, FILTER_ANY, o);)
    if (o->flags & LO_USED)
      objects.push_back(o);
  for (LinkObject *object : objects) {
    std::string function = OverlapFunctionName(object->name);
    if (function.empty()) {
      result |= LINK_Message(1650, object->name.c_str());
      continue;
    }
    LinkObject *owner = nullptr;
    if (object->binding != 0) {
      owner = LK_LO_Find(function);
    } else if (LinkData *data = ELF_GetLocalHash(object->fileIndex)) {
      owner = LK_LO_FindInList(*data, function);
    }
    if (!owner || !(owner->flags & LO_USED)) {
      result |= LINK_Message(1651, function.c_str(), object->name.c_str());
      continue;
    }
    const std::vector<LinkObject *> &owned = owner->OverlapObjects();
    if (std::find(owned.begin(), owned.end(), object) == owned.end())
      owner->Extra().overlapObjects.push_back(object);
  }
  return result;
}
