// A readable rendering of the parse results: one record per line, addresses in hex, names in quotes.
#include <cstdio>
#include <map>

#include "prm.h"
#include "processor.h"
#include "sections.h"

namespace {

// Upper-case digits without padding: 0 gives "0x0" and 255 gives "0xFF". The longest result, ten
// characters and the terminator, fits the buffer.
std::string Hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", static_cast<unsigned>(value));
  return buffer;
}

std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

// The bytes 0 and 255 give "[0x0 0xFF]". An empty vector would give "[]", but the callers leave
// FILL out in that case.
std::string Bytes(const std::vector<uint8_t> &bytes) {
  std::string out = "[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i)
      out += " ";
    out += Hex(bytes[i]);
  }
  return out + "]";
}

std::string Range(uint32_t minimum, uint32_t maximum) { return Hex(minimum) + ".." + Hex(maximum); }

const char *FilterName(int32_t filter) {
  // Indexed by the FILTER_ codes, so the order must follow that enum, and a new code needs both a
  // name here and a higher bound below.
  static constexpr const char *kNames[] = {"ANY", "CONST", "IDATA", "DATA", "CODE"};
  return filter >= 0 && filter < 5 ? kNames[filter] : "?";
}

std::string SectionName(int32_t id) {
  std::string name;
  SECT_Name(id, name);
  return name;
}

// A segment without a name is shown by its range, as in "[0x100..0x1FF]", so that it can still be
// told apart in the owner and INTO lists.
std::string SegmentName(const PrmSegment *segment) {
  if (!segment->name.empty())
    return segment->name;
  return '[' + Hex(segment->start) + ".." + Hex(segment->end) + ']';
}

std::string Spec(const PrmObjectSpec &spec) {
  // Slot 0 serves kinds outside 1 to 3, which keeps the index within the table.
  static constexpr const char *kKinds[] = {"?", "object", "file", "section"};
  std::string out =
      std::string(kKinds[spec.kind >= 1 && spec.kind <= 3 ? spec.kind : 0]) + " " + Quoted(spec.text);
  // ReadObjectSpec reads a filter and a size range for files and sections only, so a single object
  // has none to show.
  if (spec.kind != SPEC_OBJECT)
    out += std::string(" ") + FilterName(spec.filter) + " " + Range(spec.minSize, spec.maxSize);
  return out;
}

// The missing quotes tell an absent name from one that is spelled "none".
std::string Optional(const std::optional<std::string> &text) { return text ? Quoted(*text) : "none"; }

} // namespace

// Records come out in the order of the result lists, and lines that belong to the record above are
// indented by two blanks. Tests may compare this text, so a change of wording or order here shows
// up there.
std::string PRM_Dump() {
  const PrmResults &r = PRM_Results();
  // Placements have no names. Their position in the list stands in for them, since printed
  // pointers would differ from run to run.
  std::map<const PrmPlacement *, size_t> placementIndex;
  for (size_t i = 0; i < r.placements.size(); ++i)
    placementIndex[r.placements[i]] = i;
  auto placementName = [&](const PrmPlacement *placement) -> std::string {
    if (!placement)
      return "none";
    auto found = placementIndex.find(placement);
    // A record can still point to a placement that is no longer in the list; it is shown as
    // "dropped", while a null pointer gives "none".
    return found == placementIndex.end() ? "dropped" : "#" + std::to_string(found->second);
  };

  std::string out;
  auto line = [&](const std::string &text) { out += text + "\n"; };
  line("output " + Quoted(r.outputName) + (r.romLibrary ? " AS ROM_LIB" : ""));
  for (const PrmNamesEntry &entry : r.names)
    line("name " + Quoted(entry.name) + (entry.noStartup ? " -" : ""));
  for (const PrmSegment *segment : r.segments) {
    std::string text = "segment " + SegmentName(segment) + " " + QualifierName(segment->qualifier) + " " +
                       Hex(segment->start) + ".." + Hex(segment->end);
    text += segment->origin == SEG_ORIGIN_SEGMENTS ? " SEGMENTS" : " PLACEMENT";
    // Rules without a default alignment still print the default, as "ALIGN 0x0", before the
    // bracketed rules.
    if (segment->defaultAlignment || !segment->alignRules.empty()) {
      text += " ALIGN " + Hex(segment->defaultAlignment);
      for (const PrmAlignRule &rule : segment->alignRules)
        text += " [" + Range(rule.minSize, rule.maxSize) + ":" + Hex(rule.factor) + "]";
    }
    if (!segment->fill.empty())
      text += " FILL " + Bytes(segment->fill);
    text += " owner " + placementName(segment->owner);
    line(text);
    // Printed even without items, so an empty LAYOUT block differs from no block.
    if (segment->hasLayout)
      line("  layout");
    for (const PrmLayoutItem &item : segment->layout) {
      std::string itemText = "  item " + std::to_string(item.kind) + " " + Quoted(item.text);
      // Objects and spare areas carry no filter or range. The item's kind is printed as its
      // number, so a spare area of 16 bytes reads: item 6 "" SPARE 0x10.
      if (item.kind != LAYOUT_OBJECT && item.kind != LAYOUT_SPARE)
        itemText += std::string(" ") + FilterName(item.filter) + " " + Range(item.minSize, item.maxSize);
      if (item.kind == LAYOUT_SPARE)
        itemText += " SPARE " + Hex(item.spareSize);
      if (item.alignment)
        itemText += " ALIGN " + Hex(item.alignment);
      if (!item.fill.empty())
        itemText += " FILL " + Bytes(item.fill);
      line(itemText);
    }
  }
  for (size_t i = 0; i < r.placements.size(); ++i) {
    std::string text = "placement #" + std::to_string(i) + ":";
    for (const PrmSectionEntry *entry : r.placements[i]->sections)
      text += ' ' + SectionName(entry->sectionId);
    text += " INTO";
    for (const PrmSegment *segment : r.placements[i]->segments)
      text += ' ' + SegmentName(segment);
    line(text);
  }
  for (const PrmSectionEntry *entry : r.sectionEntries) {
    // Preset so that "unplaced" is printed when SECT_Qualifier leaves the value alone.
    int32_t qualifier = QUAL_NOT_SET;
    SECT_Qualifier(entry->sectionId, qualifier);
    std::string text = "section " + SectionName(entry->sectionId) + " id " +
                       std::to_string(entry->sectionId) + " " +
                       (qualifier == QUAL_NOT_SET ? "unplaced" : QualifierName(qualifier)) + " placement " +
                       placementName(entry->placement);
    line(text);
    for (const PrmObjectSpec &request : entry->moveRequests)
      line("  move " + Spec(request));
  }
  for (const PrmAbsObject &object : r.absObjects)
    line("absolute " + Spec(object.spec) + " AT " + Hex(object.address));
  // The heading depends on the flag and not on the list, which makes an empty ENTRIES visible.
  if (r.hasEntries) {
    line("entries");
    for (const PrmEntry &entry : r.entries)
      line("  entry " + std::to_string(entry.markType) + " " + Quoted(entry.text));
  }
  for (const PrmOverlapGroup &group : r.overlapGroups) {
    std::string text = "overlap";
    for (const std::string &name : group.names)
      text += ' ' + Quoted(name);
    line(text);
  }
  for (const PrmVector &vector : r.vectors) {
    std::string text = vector.kind == VECTOR_BY_ADDRESS ? "vector address " : "vector number ";
    text += Hex(vector.addressOrNumber) + " ";
    // An empty target means an absolute address. Vector number 0 to main prints as: vector number
    // 0x0 "main" offset 0x0.
    text += vector.target.empty() ? Hex(vector.targetAddress) : Quoted(vector.target);
    text += " offset " + Hex(vector.offset);
    line(text);
  }
  line("mapfile " + Hex(r.mapMask));
  // Indexed by the STACK_ codes; a kind outside 0 to 2 falls back to "none". The value is left out
  // only for STACK_NONE.
  static constexpr const char *kStack[] = {"none", "STACKSIZE", "STACKTOP"};
  line(std::string("stack ") + kStack[r.stack.kind >= 0 && r.stack.kind <= 2 ? r.stack.kind : 0] +
       (r.stack.kind != STACK_NONE ? " " + Hex(r.stack.value) : ""));
  line("init " + Optional(r.initName));
  line("main " + Optional(r.mainName));
  line("startdata " + Optional(r.startDataName));
  return out;
}
