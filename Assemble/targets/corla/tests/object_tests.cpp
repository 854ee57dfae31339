// Relocatable objects (-F2) of the Corla assembler read back with an ELF reader of the tests: section bytes,
// the relocations of every fix-up letter of the Corla layer, the symbol table and the notes.
#include <algorithm>
#include <string>
#include <vector>

#include "corla_fixture.h"
#include "test_support.h"

namespace {

struct Relocation {
  uint32_t offset;
  std::string symbol;
  uint32_t type;
  uint32_t addend;
  bool operator==(const Relocation &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Relocation &r) {
  return os << "{" << r.offset << " " << r.symbol << " type " << r.type << " addend 0x" << std::hex
            << r.addend << std::dec << "}";
}

class ObjectTest : public CorlaTest {
protected:
  wtest::ElfImage Object() const { return wtest::ElfImage(wtest::ReadBytes(Path("t.o"))); }
  static std::string SectionBytes(const wtest::ElfImage &elf, const std::string &name) {
    const wtest::SectionRow *s = elf.Section(name);
    return s ? HexBytes(elf.Contents(*s)) : "(no section " + name + ")";
  }
  static std::vector<Relocation> Relocations(const wtest::ElfImage &elf, const std::string &section) {
    std::vector<wtest::SymbolRow> symbols = elf.Symbols();
    std::vector<Relocation> out;
    for (const wtest::RelocationRow &r : elf.Relocations(".rela." + section)) {
      uint32_t index = r.info >> 8;
      out.push_back({r.offset, index < symbols.size() ? symbols[index].name : "?", r.info & 0xFF, r.addend});
    }
    return out;
  }
  static const wtest::SymbolRow *Symbol(const std::vector<wtest::SymbolRow> &symbols,
                                        const std::string &name) {
    auto it = std::find_if(symbols.begin(), symbols.end(), [&](const auto &s) { return s.name == name; });
    return it == symbols.end() ? nullptr : &*it;
  }
};

TEST_F(ObjectTest, ImportedLabelsBecomeWordRelocations) {
  ASSERT_EQ(Assemble(" XREF ext\nCODE: SECTION\nmain: LDAA #$12\n JSR ext\n BRA main\n DC.W ext\n", "-F2"), 0)
      << Log();
  EXPECT_FALSE(testsupport::FileExists(Path("t.abs")));
  EXPECT_FALSE(testsupport::FileExists(Path("t.SX")));
  wtest::ElfImage elf = Object();
  EXPECT_EQ(elf.Type(), 1);
  EXPECT_EQ(elf.Machine(), 53);
  EXPECT_EQ(SectionBytes(elf, "CODE"), "86 12 16 00 00 20 F9 00 00");
  EXPECT_EQ(Relocations(elf, "CODE"), (std::vector<Relocation>{{3, "ext", 1, 0x0F}, {7, "ext", 1, 0x0F}}));
  // Sections: the tables, the five debug sections, the source's section, the relocations, the notes.
  std::vector<std::string> names = elf.SectionNames();
  ASSERT_GE(names.size(), 11u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 9),
            (std::vector<std::string>{"", ".symtab", ".strtab", ".debug_info", ".debug_abbrev", ".debug_loc",
                                      ".debug_line", ".debug_frame", "CODE"}));
  EXPECT_NE(std::find(names.begin(), names.end(), ".rela.CODE"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), ".rela.debug_info"), names.end());
  EXPECT_EQ(names[names.size() - 2], ".note");
  EXPECT_EQ(names.back(), ".shstrtab");

  std::vector<wtest::SymbolRow> symbols = elf.Symbols();
  const wtest::SymbolRow *ext = Symbol(symbols, "ext");
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->info, 0x10); // global, no type
  EXPECT_EQ(ext->shndx, 0);
  EXPECT_EQ(ext->size, 0u);
  const wtest::SymbolRow *main = Symbol(symbols, "main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->info, 0x02); // local function
  EXPECT_EQ(main->value, 0u);
  EXPECT_EQ(main->size, 7u); // to the data object of DC.W, the next code object of its section
  EXPECT_EQ(main->shndx, elf.SectionIndex("CODE"));
  // Section symbols first (one per section after the tables), local symbols before the global ones.
  for (size_t i = 1; i <= 6 && i < symbols.size(); ++i)
    EXPECT_EQ(symbols[i].info, 0x03) << i;
  // Local symbols stand before the global ones.
  auto firstGlobal = std::find_if(symbols.begin(), symbols.end(), [](const auto &s) { return s.info >> 4; });
  EXPECT_TRUE(std::none_of(firstGlobal, symbols.end(), [](const auto &s) { return (s.info >> 4) == 0; }));

  // Debug addresses of the Corla layer (00 pp hh ll): a page relocation on the second byte and a 16-bit one
  // on the last two.
  std::vector<Relocation> line = Relocations(elf, "debug_line");
  auto page = std::find_if(line.begin(), line.end(), [](const Relocation &r) { return r.type == 5; });
  ASSERT_NE(page, line.end());
  EXPECT_EQ(page->addend, 7u);
  EXPECT_NE(std::find(line.begin(), line.end(), Relocation{page->offset + 1, page->symbol, 1, 0x0F}),
            line.end());
}

TEST_F(ObjectTest, EveryFixupLetterOfTheCorlaLayer) {
  ASSERT_EQ(Assemble(" XREF ext\n XREFB sh\nCODE: SECTION\n"
                     " TBL ext,X\n"          // 0: 18 3D 00, 5-bit offset "f" at 2
                     " LDAA ext.B,X\n"       // 3: A6 E0 00, 9-bit offset "n" at 4
                     " BRA ext\n"            // 6: 20 FF, "b" at 7 (in place: 0 + 1 - 2)
                     " DC.W PAGE(ext)\n"     // 8: 00 00, page "x" on the second byte, 9
                     " LDAA sh\n"            // 10: 96 00, a short import is direct: "d" at 11
                     " LBRA ext\n"           // 12: 18 20 FF FE, "B" at 14 (in place: 0 + 2 - 4)
                     " LDAA ext,PCR\n"       // 16: A6 FA FF FE, PC-relative IDX2 "B" at 18
                     " CALL ext,PAGE(ext)\n" // 20: 4A 00 00 00, "2" at 21 and "x" at 23
                     " LDAA PAGE(ext),X\n",  // 24: A6 E0 00, the page "q" after the postbyte (checked), 26
                     "-F2"),
            0)
      << Log();
  wtest::ElfImage elf = Object();
  EXPECT_EQ(SectionBytes(elf, "CODE"),
            "18 3D 00 A6 E0 00 20 FF 00 00 96 00 18 20 FF FE A6 FA FF FE 4A 00 00 00 A6 E0 00");
  EXPECT_EQ(Relocations(elf, "CODE"), (std::vector<Relocation>{{2, "ext", 1, 0x4164},
                                                               {4, "ext", 1, 0x41E8},
                                                               {7, "ext", 3, 0x4107},
                                                               {9, "ext", 5, 0x07},
                                                               {11, "sh", 6, 0x4007},
                                                               {14, "ext", 3, 0x0F},
                                                               {18, "ext", 3, 0x0F},
                                                               {21, "ext", 1, 0x0F},
                                                               {23, "ext", 5, 0x07},
                                                               {26, "ext", 5, 0x4007}}));
}

TEST_F(ObjectTest, PageOfALabelPlusAConstantCarriesTheConstantToTheLinker) {
  // PAGE(ext+c): the constant's low 16 bits in the word of a shifted sum (type 7, shifted right by 16), the
  // rest of it in the field; after a 9-bit offset's postbyte the byte is checked ("Q": its sum must stay a
  // byte). PAGE(ext)-1 as a 9-bit offset would leave the offset's sign bit set.
  ASSERT_EQ(Assemble(" XREF ext\nCODE: SECTION\n"
                     " LDAA #PAGE(ext+1)\n"       // 0: 86 00, "X" at 1
                     " LDAA PAGE(ext-1),X\n"      // 2: A6 E0 00, "X" at 4
                     " MOVB #1,PAGE(ext+$10),X\n" // 5: 18 08 00 01, "P" in the postbyte at 7
                     " DC.B PAGE(ext+$10001)\n",  // 9: 01, "X"
                     "-F2"),
            0)
      << Log();
  wtest::ElfImage elf = Object();
  EXPECT_EQ(SectionBytes(elf, "CODE"), "86 00 A6 E0 00 18 08 00 01 01");
  EXPECT_EQ(
      Relocations(elf, "CODE"),
      (std::vector<Relocation>{
          {1, "ext", 7, 0xA007}, {4, "ext", 7, 0x7FFFE007}, {7, "ext", 7, 0x86164}, {9, "ext", 7, 0xA007}}));
  Assemble(" XREF ext\nCODE: SECTION\n LDAA PAGE(ext)-1,X\n", "-F2");
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{1409});
}

TEST_F(ObjectTest, DirectAddressesAreCheckedByTheLinker) {
  // The address byte of the direct form (memory and bit instructions) records "d": the linker refuses a
  // linked address outside 0..0xFF, the constant part (a negative one too) carried whole in the fix-up's
  // addend bits. The mask of a bit instruction, an immediate and a data byte take a byte on purpose: they
  // stay "1".
  ASSERT_EQ(Assemble(" XREFB sh\nCODE: SECTION\n"
                     "L: BSET sh,#4\n"  // 0: 4C xx 04
                     " BRSET sh,#1,L\n" // 3: 4E xx 01 F9
                     " STAA sh\n"       // 7: 5A xx
                     " LDAA #sh\n"      // 9: 86 xx
                     " LDAA sh-1\n"     // 11: 96 FF
                     " BCLR $40,sh\n"   // 13: 4D 40 xx
                     " DC.B sh\n",      // 16: xx
                     "-F2"),
            0)
      << Log();
  wtest::ElfImage elf = Object();
  EXPECT_EQ(SectionBytes(elf, "CODE"), "4C 00 04 4E 00 01 F9 5A 00 86 00 96 FF 4D 40 00 00");
  EXPECT_EQ(Relocations(elf, "CODE"), (std::vector<Relocation>{{1, "sh", 6, 0x4007},
                                                               {4, "sh", 6, 0x4007},
                                                               {8, "sh", 6, 0x4007},
                                                               {10, "sh", 1, 0x07},
                                                               {12, "sh", 6, 0x7FFFC007},
                                                               {15, "sh", 1, 0x07},
                                                               {16, "sh", 1, 0x07}}));
}

TEST_F(ObjectTest, LabelsOfTheSameSectionNeedNoRelocation) {
  ASSERT_EQ(Assemble("CODE: SECTION\nL: NOP\n LDAA L,PCR\n DBNE X,L\n LDD #L\n", "-F2"), 0) << Log();
  wtest::ElfImage elf = Object();
  // LDAA L,PCR: distance 0 - 3 in the postbyte; DBNE X,L: 0 - 6, negative; LDD #L: a 16-bit value.
  EXPECT_EQ(SectionBytes(elf, "CODE"), "A7 A6 DD 04 35 FA CC 00 00");
  EXPECT_EQ(Relocations(elf, "CODE"), (std::vector<Relocation>{{7, "L", 1, 0x0F}}));
}

TEST_F(ObjectTest, ImmediateBytesOfLabels) {
  // A label of an ordinary section is two bytes wide: one byte of it is kept with a warning. A label of a
  // SHORT section, or the page of a label (also written as an AND with $FF0000), fits one byte.
  ASSERT_EQ(Assemble("CODE: SECTION\nL: NOP\n LDAA #L\nSH: SECTION SHORT\nS: NOP\n LDAA #S\n LDAA #PAGE(L)\n"
                     " LDAA L.B\n LDAA #L&$FF0000\n",
                     "-F2"),
            0)
      << Log();
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{12003});
  wtest::ElfImage elf = Object();
  EXPECT_EQ(SectionBytes(elf, "CODE"), "A7 86 00");
  EXPECT_EQ(Relocations(elf, "CODE"), (std::vector<Relocation>{{2, "L", 1, 0x07}}));
  EXPECT_EQ(SectionBytes(elf, "SH"), "A7 86 00 86 00 96 00 86 00");
  // LDAA L.B is the direct form: its address must fit the byte (the overflow-checked word); the immediates
  // take a byte of a value on purpose and stay unchecked.
  EXPECT_EQ(Relocations(elf, "SH"),
            (std::vector<Relocation>{
                {2, "S", 1, 0x07}, {4, "L", 5, 0x07}, {6, "L", 6, 0x4007}, {8, "L", 5, 0x07}}));
}

TEST_F(ObjectTest, SizeSuffixOfALabelInsideAnExpression) {
  // label.B+1 asks for the direct form as label.B does; label.W-1 for the extended one, a label plus a
  // constant in 16 bits: the address sum (type 8), its addend the constant whole.
  ASSERT_EQ(Assemble("CODE: SECTION\nL: NOP\n LDAA L.B+1\n LDAA 2+L.B\n LDAA L.W-1\n", "-F2"), 0) << Log();
  wtest::ElfImage elf = Object();
  EXPECT_EQ(SectionBytes(elf, "CODE"), "A7 96 01 96 02 B6 FF FF");
  EXPECT_EQ(Relocations(elf, "CODE"),
            (std::vector<Relocation>{{2, "L", 6, 0xC007}, {4, "L", 6, 0x14007}, {6, "L", 8, 0xFFFFFFFF}}));
}

TEST_F(ObjectTest, PcRelativeFormsThatCannotReachAnotherSection) {
  Assemble(" XREF ext\nCODE: SECTION\n LDAA <ext,PCR\n", "-F2");
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{12409});
  Assemble(" XREF ext\nCODE: SECTION\n DBNE A,ext\n", "-F2");
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{12411});
  Assemble("K EQU $40\nCODE: SECTION\n BRA K\n", "-F2");
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{1410});
  EXPECT_FALSE(testsupport::FileExists(Path("t.o")));
}

TEST_F(ObjectTest, NotesOfTheWritingFirm) {
  ASSERT_EQ(Assemble("CODE: SECTION\n NOP\n", "-F2 -Mb"), 0) << Log();
  std::vector<wtest::NoteRow> notes = Object().Notes(true);
  std::vector<uint32_t> types;
  for (const wtest::NoteRow &n : notes) {
    types.push_back(n.type);
    EXPECT_EQ(n.name, "PELRIX AG");
  }
  EXPECT_EQ(types, (std::vector<uint32_t>{1, 2, 3, 4, 6, 7, 8}));
  ASSERT_EQ(notes.size(), 7u);
  // Note 4: the machine number in the high half, the memory-model letter ('m' banked) in the low one.
  EXPECT_EQ(HexBytes(notes[3].desc), "00 35 00 6D");
  EXPECT_EQ(notes[6].desc.at(0), 'A');
  ASSERT_EQ(Assemble("CODE: SECTION\n NOP\n", "-F2"), 0) << Log();
  EXPECT_EQ(HexBytes(Object().Notes(true)[3].desc), "00 35 00 73");
}

} // namespace
