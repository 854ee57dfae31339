// The debug information of objects left out of a link: an entry or a line sequence whose address fields name
// code or data that the link dropped would claim the address that such a field is filled with (0), which is
// a real address on these processors (the direct page). Such entries and sequences are left out of the
// absolute file, and the fields that count the bytes of a unit or point into it are rewritten to match.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The parts of one input's DWARF section that are left out of the absolute file, and the fields whose values
// change with them (at their offsets in the input's section, none of them inside a part left out).
struct DwarfEdits {
  struct Patch {
    uint32_t offset;
    uint8_t width; // bytes of the field
    bool leb;      // an unsigned LEB128 of `width` bytes (padded), else a number in the input's byte order
    uint32_t value;
  };
  std::vector<std::pair<uint32_t, uint32_t>> removed; // [start, end), in order, disjoint
  std::vector<Patch> patches;

  bool Empty() const { return removed.empty(); }
  uint32_t RemovedBytes() const;
  // Applies the patches to the bytes [start, start + length) of the section held at `bytes`.
  void ApplyPatches(uint8_t *bytes, uint32_t start, uint32_t length, bool big) const;
};

// `dead`: the offsets (in order) of the relocated fields of the section whose symbol has no address in the
// link. The entries below a unit's top entry that hold such a field are left out with their children (an
// entry that another one refers to stays); units this reader cannot follow stay whole.
DwarfEdits DWARF_PruneInfo(const std::string &info, const std::string &abbrev, bool big,
                           const std::vector<uint32_t> &dead);
// The sequences whose every DW_LNE_set_address names such an address are left out.
DwarfEdits DWARF_PruneLines(const std::string &line, bool big, const std::vector<uint32_t> &dead);
// The frame descriptions (of .debug_frame) whose initial location names such an address are left out.
DwarfEdits DWARF_PruneFrames(const std::string &frame, bool big, const std::vector<uint32_t> &dead);
