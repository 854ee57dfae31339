// Moving objects across sections (OBJECT_ALLOCATION ... IN): the parameter file puts objects into other
// sections than the ones their inputs put them in.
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
// destination's qualifier (reported).
bool TakeKind(const LinkObject &object, int32_t destination, int32_t &result) {
  if (SECT_Kind(destination) != KIND_NONE)
    return true;
  if (SECT_SetKind(destination, KindOf(object)) != SECT_KIND_QUALIFIER)
    return true;
  int32_t qualifier = QUAL_NOT_SET;
  SECT_Qualifier(destination, qualifier);
  result |=
      LINK_Message(1501, object.name.c_str(), SectionName(destination).c_str(), QualifierName(qualifier));
  return false;
}

bool InRange(const LinkObject &object, const PrmObjectSpec &spec) {
  return object.size >= spec.minSize && object.size <= spec.maxSize;
}

// Moves one object, or reports why it cannot move: `refuse` reports the refusal and answers its answer.
template <typename Refuse>
void Move(LinkObject &object, int32_t destination, int32_t &result, Refuse refuse) {
  if (!TakeKind(object, destination, result))
    return;
  if (SECT_CanMove(object.placement, destination) != SECT_OK) {
    refuse();
    return;
  }
  LINK_SetPlacement(object, destination);
}

} // namespace

int32_t LINK_MovePhase() {
  int32_t result = 0;
  for (PrmSectionEntry *entry : PRM_Results().sectionEntries) {
    int32_t destination = entry->sectionId;
    std::string to = SectionName(destination);
    for (const PrmObjectSpec &spec : entry->moveRequests) {
      std::vector<LinkObject *> objects;
      switch (spec.kind) {
      case SPEC_OBJECT: {
        LinkObject *object = LINK_FindObject(spec.text);
        if (!object) {
          result |= LINK_Message(1107, spec.text.c_str());
          break;
        }
        // A refused move fails the step, as those of the other kinds do: the link would otherwise write the
        // object in the section that the parameter file moves it out of.
        Move(*object, destination, result, [&] {
          result |=
              LINK_Message(1502, object->name.c_str(), SectionName(object->placement).c_str(), to.c_str());
        });
        break;
      }
      case SPEC_FILE:
        for (LinkObject *o = nullptr; LINK_NextInFile(spec.text, spec.filter, o);)
          if ((o->flags & LO_USED) && InRange(*o, spec))
            objects.push_back(o);
        for (LinkObject *object : objects)
          Move(*object, destination, result, [&] {
            result |= LINK_Message(1503, object->name.c_str(), spec.text.c_str(),
                                   SectionName(object->placement).c_str(), to.c_str());
          });
        break;
      case SPEC_SECTION: {
        int32_t from = -1;
        if (SECT_Find(spec.text, from) != SECT_OK)
          break;
        for (LinkObject *o = nullptr; LINK_NextInPlacement(from, spec.filter, o);)
          if ((o->flags & LO_USED) && InRange(*o, spec))
            objects.push_back(o);
        for (LinkObject *object : objects)
          Move(*object, destination, result, [&] {
            result |= LINK_Message(1504, object->name.c_str(), spec.text.c_str(),
                                   SectionName(object->placement).c_str(), to.c_str());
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
