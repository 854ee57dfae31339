// The debug information of dropped objects left out of the merged sections: entries with their children,
// line sequences, and the fields that count or point across what is left out.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "linker/dwarfprune.h"

namespace {

// A little assembler of DWARF bytes (big-endian): items with labels, references to them (unit-relative, or
// from the unit's start) and address fields, some of which name a dropped object.
class Bytes {
public:
  Bytes &U8(uint8_t v) {
    return Put([v](std::string &out) { out += static_cast<char>(v); }, 1);
  }
  Bytes &U16(uint16_t v) { return Fixed(v, 2); }
  Bytes &U32(uint32_t v) { return Fixed(v, 4); }
  Bytes &Str(const std::string &s) {
    return Put([s](std::string &out) { out += s + std::string(1, '\0'); }, s.size() + 1);
  }
  Bytes &Address(bool dead) {
    if (dead)
      deadFields_.push_back(size_);
    return U32(0x1234);
  }
  Bytes &Label(const std::string &name) {
    (*labels_)[name] = size_;
    return *this;
  }
  // A reference of `width` bytes to a label, counted from the label `from` (a unit's start); `leb`: a padded
  // unsigned LEB128.
  Bytes &Ref(const std::string &to, const std::string &from, unsigned width, bool leb = false) {
    return Put(
        [labels = labels_, to, from, width, leb](std::string &out) {
          uint32_t v = static_cast<uint32_t>(labels->at(to) - labels->at(from));
          for (unsigned i = 0; i < width; ++i)
            out += static_cast<char>(leb ? ((v >> (7 * i)) & 0x7F) | (i + 1 < width ? 0x80 : 0)
                                         : v >> (8 * (width - 1 - i)));
        },
        width);
  }
  std::string Build() const {
    std::string out;
    for (const auto &item : items_)
      item(out);
    return out;
  }
  const std::vector<uint32_t> &Dead() const { return deadFields_; }

private:
  Bytes &Fixed(uint32_t v, unsigned width) {
    return Put(
        [v, width](std::string &out) {
          for (unsigned i = 0; i < width; ++i)
            out += static_cast<char>(v >> (8 * (width - 1 - i)));
        },
        width);
  }
  Bytes &Put(std::function<void(std::string &)> item, size_t size) {
    items_.push_back(std::move(item));
    size_ += size;
    return *this;
  }
  std::vector<std::function<void(std::string &)>> items_;
  std::shared_ptr<std::map<std::string, size_t>> labels_ = std::make_shared<std::map<std::string, size_t>>();
  std::vector<uint32_t> deadFields_;
  size_t size_ = 0;
};

std::string Apply(const std::string &section, const DwarfEdits &edits) {
  std::string bytes = section;
  edits.ApplyPatches(reinterpret_cast<uint8_t *>(bytes.data()), 0, static_cast<uint32_t>(bytes.size()), true);
  std::string out;
  uint32_t from = 0;
  for (const auto &[start, end] : edits.removed) {
    out += bytes.substr(from, start - from);
    from = end;
  }
  return out + bytes.substr(from);
}

// Abbreviations: 1 unit (children; name), 2 routine (children; sibling ref4, low_pc, name), 3 variable
// (location block1, type ref_udata), 4 base type (byte size), 5 label (low_pc, type ref2).
std::string Abbreviations() {
  const uint8_t table[] = {1,    0x11, 1,    0x03, 0x08, 0,    0,    2,    0x2E, 1,    0x01,
                           0x13, 0x11, 0x01, 0x03, 0x08, 0,    0,    3,    0x34, 0,    0x02,
                           0x0A, 0x49, 0x15, 0,    0,    4,    0x24, 0,    0x0B, 0x0B, 0,
                           0,    5,    0x0A, 0,    0x11, 0x01, 0x49, 0x12, 0,    0,    0};
  return std::string(reinterpret_cast<const char *>(table), sizeof table);
}

// Two units. The first: a base type; routine f (dropped) with a variable; routine g (kept) with a variable
// of a dropped section; a kept variable; a label whose type follows what is left out; a base type. The
// second: a kept label and a dropped one that a kept label refers to (so it stays). `keep` gives the entries
// written (all for the input, those expected for the output).
Bytes Info(const std::set<std::string> &keep) {
  Bytes b;
  auto has = [&](const char *name) { return keep.count(name) != 0; };
  b.Label("u1").Ref("u1end", "u1body", 4).Label("u1body").U16(2).U32(0).U8(4);
  b.U8(1).Str("one");
  b.Label("byte").U8(4).U8(1);
  if (has("f")) {
    b.Label("f").U8(2).Ref("g", "u1", 4).Address(true).Str("f");
    b.U8(3).U8(5).U8(3).Address(false).Ref("byte", "u1", 2, true);
    b.U8(0);
  }
  b.Label("g").U8(2).Ref("after", "u1", 4).Address(false).Str("g");
  if (has("gv"))
    b.U8(3).U8(5).U8(3).Address(true).Ref("byte", "u1", 2, true);
  b.U8(0);
  b.Label("after").U8(3).U8(5).U8(3).Address(false).Ref("byte", "u1", 2, true);
  b.U8(5).Address(false).Ref("word", "u1", 2);
  b.Label("word").U8(4).U8(2);
  b.U8(0).Label("u1end");
  b.Label("u2").Ref("u2end", "u2body", 4).Label("u2body").U16(2).U32(0).U8(4);
  b.U8(1).Str("two");
  b.U8(5).Address(false).Ref("held", "u2", 2);
  b.Label("held").U8(5).Address(true).Ref("held", "u2", 2);
  b.U8(0).Label("u2end");
  return b;
}

TEST(DwarfPrune, EntriesOfDroppedObjectsAreLeftOutWithTheirChildren) {
  Bytes input = Info({"f", "gv"});
  DwarfEdits edits = DWARF_PruneInfo(input.Build(), Abbreviations(), true, input.Dead());
  EXPECT_EQ(Apply(input.Build(), edits), Info({}).Build());
  // Nothing dropped: nothing changes.
  EXPECT_TRUE(DWARF_PruneInfo(input.Build(), Abbreviations(), true, {}).Empty());
}

// Generated units against a model of the rule. Entries (routines with children, variables, labels, base
// types) of which some name a dropped object refer to each other at random; the model leaves out each dead
// entry below the top one that no dead entry before it holds, then keeps again, until nothing changes, each
// one that an entry not left out refers to (but for a routine's sibling link to its start). The output must
// be the units as written with the model's entries alone: what is kept, and every count and reference after
// what is left out.
struct GenEntry {
  int kind; // 2 routine, 3 variable, 4 base type, 5 label
  bool dead;
  size_t end;        // after its children
  size_t listEnd;    // after the last of its siblings
  size_t target = 0; // the entry a variable or label refers to
};

std::vector<GenEntry> GenerateEntries(std::mt19937 &rng) {
  std::vector<GenEntry> entries;
  std::function<void(int, size_t)> list = [&](int depth, size_t count) {
    std::vector<size_t> siblings;
    for (size_t i = 0; i < count; ++i) {
      siblings.push_back(entries.size());
      int kind = 2 + static_cast<int>(rng() % (depth < 3 ? 4 : 3));
      if (depth >= 3 && kind == 2)
        kind = 5;
      entries.push_back({kind, kind != 4 && rng() % 3 == 0, 0, 0});
      if (kind == 2)
        list(depth + 1, rng() % 4);
      entries[siblings.back()].end = entries.size();
    }
    for (size_t i : siblings)
      entries[i].listEnd = entries.size();
  };
  list(1, 4 + rng() % 12);
  for (GenEntry &e : entries)
    e.target = rng() % entries.size();
  return entries;
}

// The entries that the model keeps.
std::vector<bool> ModelKept(const std::vector<GenEntry> &entries) {
  std::vector<size_t> candidates;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].dead && (candidates.empty() || i >= entries[candidates.back()].end))
      candidates.push_back(i);
  std::vector<bool> removed(candidates.size(), true);
  auto leftOut = [&](size_t entry) { // the candidate left out that holds the entry, or -1
    for (size_t c = 0; c < candidates.size(); ++c)
      if (removed[c] && entry >= candidates[c] && entry < entries[candidates[c]].end)
        return static_cast<int>(c);
    return -1;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < entries.size(); ++i) {
      const GenEntry &e = entries[i];
      if (e.kind == 4 || leftOut(i) >= 0)
        continue;
      bool sibling = e.kind == 2;
      size_t to = sibling ? e.end : e.target;
      if (sibling && to >= e.listEnd)
        continue; // the end of the children: no entry
      int c = leftOut(to);
      if (c >= 0 && !(sibling && to == candidates[static_cast<size_t>(c)])) {
        removed[static_cast<size_t>(c)] = false;
        changed = true;
      }
    }
  }
  std::vector<bool> kept(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    kept[i] = leftOut(i) < 0;
  return kept;
}

// Units of the entries (with the abbreviations of Abbreviations()), those of `present` written.
void WriteUnit(Bytes &b, const std::string &u, const std::vector<GenEntry> &entries,
               const std::vector<bool> &present) {
  auto label = [&](size_t i) { return u + "e" + std::to_string(i); };
  std::function<void(size_t, size_t, const std::string &)> list = [&](size_t from, size_t to,
                                                                      const std::string &end) {
    for (size_t i = from; i < to; i = entries[i].end) {
      const GenEntry &e = entries[i];
      b.Label(label(i));
      if (!present[i])
        continue;
      if (e.kind == 2) {
        b.U8(2).Ref(e.end < to ? label(e.end) : end, u, 4).Address(e.dead).Str("r");
        list(i + 1, e.end, u + "z" + std::to_string(i));
      } else if (e.kind == 3) {
        b.U8(3).U8(5).U8(3).Address(e.dead).Ref(label(e.target), u, 2, true);
      } else if (e.kind == 4) {
        b.U8(4).U8(1);
      } else {
        b.U8(5).Address(e.dead).Ref(label(e.target), u, 2);
      }
    }
    b.Label(end).U8(0);
  };
  b.Label(u).Ref(u + "end", u + "body", 4).Label(u + "body").U16(2).U32(0).U8(4);
  b.U8(1).Str(u);
  list(0, entries.size(), u + "z");
  b.Label(u + "end");
}

TEST(DwarfPrune, GeneratedUnitsMatchTheModel) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    std::vector<GenEntry> units[2] = {GenerateEntries(rng), GenerateEntries(rng)};
    Bytes input, expected;
    for (int k = 0; k < 2; ++k) {
      std::string u = "u";
      u += std::to_string(k);
      WriteUnit(input, u, units[k], std::vector<bool>(units[k].size(), true));
      WriteUnit(expected, u, units[k], ModelKept(units[k]));
    }
    std::string info = input.Build();
    DwarfEdits edits = DWARF_PruneInfo(info, Abbreviations(), true, input.Dead());
    ASSERT_EQ(Apply(info, edits), expected.Build()) << "seed " << seed;
  }
}

TEST(DwarfPrune, UnitsThatCannotBeFollowedStayWhole) {
  Bytes input = Info({"f", "gv"});
  std::string info = input.Build();
  const struct {
    const char *what;
    std::string abbreviations;
  } cases[] = {
      {"an unknown abbreviation",
       Abbreviations().substr(0, Abbreviations().find(std::string("\x05\x0A", 2)))},
      {"a reference across units",
       [] {
         std::string a = Abbreviations();
         a[a.find(std::string("\x49\x12", 2)) + 1] = 0x10; // the label's type as ref_addr
         return a;
       }()},
      {"an unknown form",
       [] {
         std::string a = Abbreviations();
         a[a.find(std::string("\x0B\x0B", 2)) + 1] = 0x7F;
         return a;
       }()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(DWARF_PruneInfo(info, c.abbreviations, true, input.Dead()).Empty());
  }
  // A unit that reaches past the section, and one cut in the middle of an entry.
  std::string longer = info;
  longer[3] = static_cast<char>(0x7F);
  EXPECT_TRUE(DWARF_PruneInfo(longer, Abbreviations(), true, input.Dead()).Empty());
  EXPECT_TRUE(DWARF_PruneInfo(info.substr(0, 40), Abbreviations(), true, input.Dead()).Empty());
}

// A line program of three sequences: one of kept code, one of a dropped section, one that sets the address
// twice (a dropped object, then a kept one), with the standard opcodes' arguments to step over.
Bytes Lines(bool withDropped) {
  Bytes b;
  b.Label("u").Ref("end", "body", 4).Label("body").U16(2).Ref("program", "header", 4).Label("header");
  b.U8(1).U8(1).U8(0).U8(4).U8(10);
  for (uint8_t count : {0, 1, 1, 1, 1, 0, 0, 0, 1})
    b.U8(count);
  b.U8(0).Str("a.asm").U8(0).U8(0).U8(0).U8(0);
  b.Label("program");
  auto sequence = [&](bool firstDead, bool twice) {
    b.U8(0).U8(5).U8(2).Address(firstDead);
    b.U8(3).U8(0x84).U8(0x01).U8(1); // advance_line (LEB of two bytes), copy
    b.U8(9).U16(0x0200).U8(1);       // fixed_advance_pc, copy
    if (twice)
      b.U8(0).U8(5).U8(2).Address(false);
    b.U8(12).U8(2).U8(3).U8(0).U8(1).U8(1); // a special opcode, advance_pc, end_sequence
  };
  sequence(false, false);
  if (withDropped)
    sequence(true, false);
  sequence(true, true);
  b.Label("end");
  return b;
}

TEST(DwarfPrune, LineSequencesOfDroppedCodeAreLeftOut) {
  Bytes input = Lines(true);
  DwarfEdits edits = DWARF_PruneLines(input.Build(), true, input.Dead());
  EXPECT_EQ(Apply(input.Build(), edits), Lines(false).Build());
  EXPECT_TRUE(DWARF_PruneLines(input.Build(), true, {}).Empty());
  // A program cut short is not followed.
  std::string cut = input.Build();
  EXPECT_TRUE(DWARF_PruneLines(cut.substr(0, cut.size() - 3), true, input.Dead()).Empty());
}

// Frame information: a common entry and three descriptions, the second of a dropped routine. A common entry
// after a description left out would move under the descriptions that point to it: then nothing is left out.
Bytes Frames(bool withDropped, bool secondCommon = false) {
  Bytes b;
  auto common = [&] { b.U32(12).U32(0xFFFFFFFF).U8(1).U8(0).U8(1).U8(0x7F).U8(7).U8(0).U8(0).U8(0); };
  auto description = [&](bool dead) { b.U32(12).U32(0).Address(dead).U32(4); };
  common();
  description(false);
  if (withDropped)
    description(true);
  if (secondCommon)
    common();
  description(false);
  return b;
}

TEST(DwarfPrune, FrameDescriptionsOfDroppedRoutinesAreLeftOut) {
  Bytes input = Frames(true);
  EXPECT_EQ(Apply(input.Build(), DWARF_PruneFrames(input.Build(), true, input.Dead())),
            Frames(false).Build());
  Bytes moving = Frames(true, true);
  EXPECT_TRUE(DWARF_PruneFrames(moving.Build(), true, moving.Dead()).Empty());
}

} // namespace
