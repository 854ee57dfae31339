// Moving objects across sections (OBJECT_ALLOCATION ... IN): the parameter file puts objects into other
// sections than the ones their inputs put them in.
#include "COMMON/files.h"
#include "linkdb.h"
#include "messages.h"
#include "phases.h"
#include "prm.h"
#include "sections.h"

namespace {

std::string SectionName(int32_t id) {
  std::string name;
  SECT_Name(id, name);
  return name;
}

// The segment kind that an object asks of its section.
int32_t KindOf(const LinkObject &object) {
  return object.kind == SYMKIND_FUNCTION ? KIND_CODE : object.kind == SYMKIND_CONST ? KIND_CONST : KIND_DATA;
}

// A destination without a segment kind takes the object's; false when that kind does not suit the
// destination's qualifier (reported at `where`, the request's place).
bool TakeKind(const LinkObject &object, int32_t destination, const PrmWhere &where, int32_t &result) {
  if (SECT_Kind(destination) != KIND_NONE)
    return true;
  if (SECT_SetKind(destination, KindOf(object)) != SECT_KIND_QUALIFIER)
    return true;
  int32_t qualifier = QUAL_NOT_SET;
  SECT_Qualifier(destination, qualifier);
  result |= LINK_MessageAt(where, 1501, object.name.c_str(), SectionName(destination).c_str(),
                           QualifierName(qualifier));
  return false;
}

const char *KindText(int32_t kind) {
  return kind == KIND_CODE ? "code" : kind == KIND_DATA ? "variables" : kind == KIND_CONST ? "constants" : "";
}

bool InRange(const LinkObject &object, const PrmObjectSpec &spec) {
  return object.size >= spec.minSize && object.size <= spec.maxSize;
}

// Moves one object, or reports why it cannot move: `refuse` reports the refusal, given its reason.
template <typename Refuse>
void Move(LinkObject &object, int32_t destination, const PrmWhere &where, int32_t &result, Refuse refuse) {
  if (!TakeKind(object, destination, where, result))
    return;
  int32_t answer = SECT_CanMove(object.placement, destination);
  if (answer != SECT_OK) {
    refuse(LINK_MoveRefusal(answer, object.placement, destination, nullptr).c_str());
    return;
  }
  LINK_SetPlacement(object, destination);
}

// Why a name given as an object is not found, and what to do: when it names a section, how to move that;
// otherwise that no input has it.
std::string SectionAsObject(const std::string &name, const std::string &to) {
  int32_t section = 0;
  if (SECT_Find(name, section) != SECT_OK)
    return ": no input has an object of that name, and nothing moves";
  std::string why = ": " + name +
                    " is a section, not an object; OBJECT_ALLOCATION moves objects, PLACEMENT " +
                    "places sections: place " + name + " itself (PLACEMENT " + name + " INTO <a segment>;)";
  // The objects of an assembler's section move only with it.
  if (!(SECT_Flags(section) & SECT_FLAG_UNIT))
    why += ", or move the objects it holds (" + name + "> IN " + to + ";)";
  return why;
}

} // namespace

std::string LINK_MoveRefusal(int32_t answer, int32_t from, int32_t to, const uint32_t *address) {
  std::string fromName = SectionName(from), toName = SectionName(to);
  if (answer == SECT_IN_UNIT && (SECT_Flags(from) & SECT_FLAG_UNIT)) {
    std::string segment =
        address ? STR_Printf("a segment that starts at %#lX", static_cast<unsigned long>(*address))
                : std::string("a segment");
    return ": a label of an assembler's section moves only with its section: place the section " + fromName +
           " itself (PLACEMENT " + fromName + " INTO <" + segment + ">;)";
  }
  if (answer == SECT_IN_UNIT)
    return ": " + toName + " is an assembler's section, which takes no objects of other sections: move it " +
           "into a section that only PLACEMENT names, or a predefined one such as .data";
  if (answer == SECT_KINDS_MOVE)
    return STR_Printf(
        ": section %s holds %s and section %s %s; an object moves only into a section of its own "
        "kind",
        fromName.c_str(), KindText(SECT_Kind(from)), toName.c_str(), KindText(SECT_Kind(to)));
  return "";
}

int32_t LINK_MovePhase() {
  int32_t result = 0;
  for (PrmSectionEntry *entry : PRM_Results().sectionEntries) {
    int32_t destination = entry->sectionId;
    std::string to = SectionName(destination);
    for (const PrmObjectSpec &spec : entry->moveRequests) {
      std::vector<LinkObject *> objects;
      switch (spec.kind) {
      case SPEC_OBJECT: {
        LinkObject *object = LINK_FindObject(spec.text, spec.where);
        if (!object) {
          result |=
              LINK_MessageAt(spec.where, 1107, spec.text.c_str(), SectionAsObject(spec.text, to).c_str());
          break;
        }
        // A refused move fails the step, as those of the other kinds do: the link would otherwise write the
        // object in the section that the parameter file moves it out of.
        Move(*object, destination, spec.where, result, [&](const char *why) {
          result |= LINK_MessageAt(spec.where, 1502, object->name.c_str(),
                                   SectionName(object->placement).c_str(), ("section " + to).c_str(), why);
        });
        break;
      }
      case SPEC_FILE:
        for (LinkObject *o = nullptr; LINK_NextInFile(spec.text, spec.filter, o);)
          if ((o->flags & LO_USED) && InRange(*o, spec))
            objects.push_back(o);
        for (LinkObject *object : objects)
          Move(*object, destination, spec.where, result, [&](const char *why) {
            result |= LINK_MessageAt(spec.where, 1503, object->name.c_str(), spec.text.c_str(),
                                     SectionName(object->placement).c_str(), to.c_str(), why);
          });
        break;
      case SPEC_SECTION: {
        int32_t from = -1;
        if (SECT_Find(spec.text, from) != SECT_OK) {
          result |= LINK_MessageAt(spec.where, 1107, (spec.text + ">").c_str(),
                                   ": no input has a section of that name, and nothing moves");
          break;
        }
        for (LinkObject *o = nullptr; LINK_NextInPlacement(from, spec.filter, o);)
          if ((o->flags & LO_USED) && InRange(*o, spec))
            objects.push_back(o);
        for (LinkObject *object : objects)
          Move(*object, destination, spec.where, result, [&](const char *why) {
            result |= LINK_MessageAt(spec.where, 1504, object->name.c_str(), spec.text.c_str(),
                                     SectionName(object->placement).c_str(), to.c_str(), why);
          });
        break;
      }
      default:
        break;
      }
    }
  }
  return result;
}
