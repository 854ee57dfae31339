// Objects and absolute files written by the tool set's own object builder (the code path of the Corla,
// Pindar and Sabik assemblers) read back by the linker: input records, symbols, relocations, units, the
// debug information with its fix-ups, and an absolute file taken as a ROM library.
#include "Assemble/writers/elf_writer.h"
#include "Assemble/writers/object_builder.h"
#include "Assemble/writers/srecord.h"
#include "link_fixture.h"
#include "linker/dwarftypes.h"
#include "linker/linkdb.h"
#include "linker/processor.h"
#include "linker/sections.h"

namespace {

using Lines = std::vector<std::string>;

// The fix-ups of Write point into these bytes at 1, 4 and 6, and both lengths are repeated as
// section and symbol sizes (8 for CODE and start, 4 for TABLE and table), so a change of length
// must be made in all these places.
const std::vector<uint8_t> kCode = {0xB6, 0x00, 0x00, 0x20, 0xFE, 0x3D, 0x00, 0x01};
const std::vector<uint8_t> kTable = {0x00, 0x00, 0xAB, 0xCD};

// One row for each object writer: the machine and memory model that the input record must show
// after reading, and the one fix-up whose letter and relocation type differ between the targets.
struct Target {
  const WriterTarget *target;
  uint16_t machine;
  char model;
  char byteFixup; // a target-specific fix-up letter on the byte at offset 6
  int32_t byteType;
};

const Target kTargets[] = {
    {&kCorlaTarget, 53, 'm', 'x', kRelocPage},
    {&kPindarTarget, 0x4D08, 's', 'h', kRelocHighByte},
    {&kSabikTarget, 0x4D05, 'L', '1', kRelocAbsolute},
};

class WriterObjectsTest : public LinkTest {
protected:
  void SetUp() override {
    LinkTest::SetUp();
    ELF_ResetModule();
    ElfHost host;
    // With INCLUDETIME off the builder leaves the date out, which the test sees as the date text
    // "none". Other variables count as unset, whatever the environment of the test run holds.
    host.getVariable = [](std::string_view name) -> std::optional<std::string> {
      if (name == "INCLUDETIME")
        return std::string("OFF");
      return std::nullopt;
    };
    host.outputPaths = [this](std::string_view name, int) {
      return std::vector<std::string>{PathOf(std::string(name))};
    };
    ELF_SetHost(host);
    // Both kinds of report go to one list, and Write ends by requiring that list to be empty, so
    // even a plain text message from the builder fails the test.
    reporter.text = [this](int, std::string_view text) { builderMessages.push_back(std::string(text)); };
    reporter.numbered = [this](int, std::string_view text) { builderMessages.push_back(std::string(text)); };
  }
  void TearDown() override {
    ELF_ResetModule();
    SREC_Abort();
    LinkTest::TearDown();
  }

  // A source with a code section, a constant table and reserved space: "start" in the code, "table" in the
  // constants, "buf" in the reserved space, an external "ext" and "alias" defined through "start".
  // Code fix-ups: a 16-bit reference to ext at 1, a branch to ext at 4, the target's byte fix-up to table
  // at 6.
  void Write(const Target &t, ObjectFileKind kind, const std::string &name) {
    bool absolute = kind == ObjectFileKind::Absolute;
    ObjectModel model;
    model.BeginFile();
    // The last two values are base and size. A relocatable object has its sections at base 0; an
    // absolute one gets three separate bases, which return in the symbol values below.
    model.AddSection(SectionEntry{"CODE", 1, 0, absolute ? 0x8000u : 0u, 8});
    model.AddSection(SectionEntry{"TABLE", 2, 8, absolute ? 0x9000u : 0u, 4});
    model.AddSection(SectionEntry{"BSS", 2, 4, absolute ? 0x0100u : 0u, 0x20});
    ObjectFileRequest request;
    request.kind = kind;
    request.outputName = name;
    request.sourceName = "prog.asm";
    request.memoryModel = t.model;
    ObjectBuilder builder(*t.target, request, reporter);
    builder.RegisterSections(model);
    // Blocks name their section by its index in the order of the AddSection calls. Section 2 (BSS)
    // gets no block, so it has a size but no bytes.
    model.BeginBlock(0);
    // The third argument is an index into the symbols vector below: 2 is ext, 1 is table.
    // Reordering the symbols would redirect the fix-ups. An absolute file is written without them.
    if (!absolute) {
      model.AddFixup('2', 1, 2, 0);
      model.AddFixup('b', 4, 2, -2);
      model.AddFixup(t.byteFixup, 6, 1, 0);
    }
    model.AddLineEntry(4, 0, 10);
    model.AddLineEntry(8, 4, 11);
    builder.CodeBlock(model, kCode);
    model.EndBlock();
    model.BeginBlock(1);
    builder.DataBlock(model, kTable);
    model.EndBlock();
    std::vector<ObjSymbol> symbols(5);
    // The fourth value is the section counted from one (CODE 1, TABLE 2, BSS 3), -1 for the
    // external symbol and 0 for the alias. In an absolute file the second value includes the
    // section's base, so buf, at offset 4, has 0x0100 + 4 = 0x104.
    symbols[0] = {"start", absolute ? 0x8000u : 0u, 8, 1, 2, 1, 0x08};
    symbols[1] = {"table", absolute ? 0x9000u : 0u, 4, 2, 1, 1, 0x40};
    symbols[2] = {"ext", 0, 2, -1, 0, 1 | kElfBareBinding, 0};
    symbols[3] = {"buf", absolute ? 0x104u : 4u, 8, 3, 1, 0, 0x20};
    symbols[4] = {"alias", 0, 0, 0, 13, 1, 0};
    const uint32_t translation[] = {4};
    // A failing ASSERT leaves only Write; the calling test goes on to read the file.
    ASSERT_TRUE(builder.Finish(symbols, translation, std::nullopt));
    model.EndFile();
    ASSERT_EQ(builderMessages, Lines{});
  }

  ObjectReporter reporter;
  // Filled through the reporter during Write. Nothing clears it between the rounds of a test, so a
  // message from one round would fail the later ones as well.
  Lines builderMessages;
};

TEST_F(WriterObjectsTest, RelocatableObjectsOfEveryTarget) {
  for (ElfLayout layout : {ElfLayout::Conforming, ElfLayout::Classic}) {
    for (const Target &t : kTargets) {
      SCOPED_TRACE(std::string(t.target->name) + (layout == ElfLayout::Classic ? " classic" : ""));
      // Each of the six rounds (two layouts by three targets) needs an empty linker: the checks
      // use input file 0 and the same symbol names every time. Clearing the sink keeps an earlier
      // round's output out of Messages().
      LinkerExit();
      LinkerInit();
      sink.output.clear();
      ELF_SetLayout(layout);
      Write(t, ObjectFileKind::Relocatable, "prog.o");
      ASSERT_EQ(LINK_ReadInput("prog.o"), LINK_READ_RELOCATABLE) << sink.output;
      EXPECT_EQ(Messages(), Lines{});

      const InputFile *input = ELF_Input(0);
      ASSERT_NE(input, nullptr);
      EXPECT_EQ(input->header.machine, t.machine);
      EXPECT_EQ(input->memoryModel, t.model);
      EXPECT_EQ(input->producerKind, 'A');
      EXPECT_EQ(input->debugKind, 5);
      EXPECT_EQ(input->dateText, "none");
      EXPECT_EQ(SelectedProcessor(), t.machine);
      EXPECT_EQ(RecordedMemoryModel(), t.model);

      // Symbols: kinds, sections and placements as the import made them.
      LinkObject *start = LK_LO_Find("start");
      ASSERT_NE(start, nullptr);
      EXPECT_EQ(start->kind, SYMKIND_FUNCTION);
      EXPECT_EQ(start->size, 8u);
      int32_t code = -1;
      ASSERT_EQ(SECT_Find("CODE", code), SECT_OK);
      EXPECT_EQ(SECT_Kind(code), KIND_CODE);
      EXPECT_EQ(start->placement, code);
      // Compared whole and not through a mask: the import sets no other flag, so LO_USED is still
      // clear here and is set by hand further down.
      EXPECT_EQ(start->flags, uint32_t{LO_INUNIT});
      EXPECT_EQ(LK_LO_Find("table")->kind, SYMKIND_CONST);
      EXPECT_TRUE(LK_LO_Find("ext")->IsUndefined());
      // buf is local to its file, so it is looked up under the file's name, while the global
      // symbols are found by their bare names.
      LinkObject *buf = LINK_FindObject("prog.o:buf");
      ASSERT_NE(buf, nullptr);
      EXPECT_EQ(buf->kind, SYMKIND_DATA);
      EXPECT_EQ(buf->value, 4u);
      LinkObject *alias = LK_LO_Find("alias");
      EXPECT_EQ(alias->kind, SYMKIND_SPECIAL);
      EXPECT_EQ(LINK_SpecialObjects(), std::vector<LinkObject *>{alias});
      // No placement runs in this test, so start gets an address by hand; resolving must then
      // carry it over to alias, which is defined through start.
      start->address = 0x8000;
      LINK_ResolveSpecial();
      EXPECT_EQ(alias->address, 0x8000u);

      // Units: one per section of the assembler's input.
      int32_t codeIndex = start->sectionIndex;
      // Units are keyed by the input file's number and the section's index in that file, not by
      // the placement that SECT_Find gave above.
      UnitEntry *unit = LINK_FindUnit(0, codeIndex);
      ASSERT_NE(unit, nullptr);
      EXPECT_EQ(unit->object->name, "CODE");
      EXPECT_NE(LINK_FindUnit(0, buf->sectionIndex), nullptr);

      // The code's relocations in offset order, with the words of the target's fix-up letters.
      std::vector<ElfRelocation> list;
      // The range 0 to 8 covers the whole of CODE, so all three fix-ups of Write must come back
      // and nothing else.
      ASSERT_EQ(ELF_GetSymRelocList(0, static_cast<uint32_t>(codeIndex), 0, 8, list), 1);
      ASSERT_EQ(list.size(), 3u);
      LinkData *data = LINK_InputData(0);
      // The addend field holds a fix-up word that tells how the place is patched, not a number to
      // add. The debug copy below passes such a word on to ApplyFixup in the same way.
      const struct {
        uint32_t offset;
        int32_t type;
        uint32_t word;
        const char *symbol;
      } expected[] = {{1, kRelocAbsolute, kFixupWord16, "ext"},
                      {4, kRelocPcRelative, kFixupSignedByteChecked, "ext"},
                      {6, t.byteType, kFixupByte, "table"}};
      for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].offset, expected[i].offset);
        EXPECT_EQ(ELF_RelocType(list[i]), expected[i].type);
        EXPECT_EQ(list[i].addend, expected[i].word);
        EXPECT_EQ(LK_LO_FindLocal(*data, ELF_RelocSymbol(list[i]))->name, expected[i].symbol);
      }

      // The debug information: every relocation of .debug_info and .debug_line patched by the back end.
      ELF_MarkFile(0);
      // Stands in for marking and placement: defined named objects count as used and lie at
      // 0x12345 plus their value, so buf lands at 0x12349. The undefined ext is passed over and
      // keeps no made-up address.
      for (LinkObject *o : data->Objects())
        if (o->named && !o->IsUndefined()) {
          o->flags |= LO_USED;
          o->address = 0x12345 + o->value;
        }
      DwarfCopyHooks hooks;
      hooks.symbolAddress = [](LinkData *d, uint32_t number, uint32_t &address) {
        return LK_AddressOf(d, number, address);
      };
      size_t patched = 0, copied = 0;
      // Counts a request before applying it, and answers false for any result other than
      // FIXUP_DONE, so a fix-up that the back end refuses is not taken as patched.
      hooks.fixup = [&patched](int32_t type, int32_t mode, uint8_t *block, size_t length, size_t position,
                               uint32_t address, uint32_t addend, uint32_t, uint32_t) {
        FixupRequest request;
        request.type = type;
        request.mode = mode;
        request.target = address;
        request.word = addend;
        ++patched;
        return ApplyFixup(request, FixupPlace{block, length, position}) == FIXUP_DONE;
      };
      // The copied bytes are dropped; only their number matters for the comparison with the
      // section's length.
      hooks.writeBlock = [&copied](const uint8_t *, size_t length) {
        copied += length;
        return true;
      };
      for (const char *section : {".debug_info", ".debug_line"}) {
        // The hooks hold these counters by reference and serve both sections, so they start from
        // zero for each one.
        patched = copied = 0;
        EXPECT_EQ(ELF_CopyFixDWARF(section, 64, false, hooks), 1) << section << " " << sink.output;
        EXPECT_GT(patched, 0u) << section;
        std::string name = section;
        // Going back to the section by name makes ELF_SectionLeft give its full length, which
        // shows that the copy wrote as many bytes as it read.
        ASSERT_EQ(ELF_SetFileNdx(0), 1);
        ASSERT_EQ(ELF_SetFilePos(ELF_POS_BY_NAME, 0, 0, &name), 1);
        EXPECT_EQ(copied, ELF_SectionLeft());
      }

      // The DWARF type reader walks the assembler's debug information.
      EXPECT_EQ(DWARF_FindVariable(0, "table"), DWARF_FOUND);
      EXPECT_EQ(DWARF_FindVariable(0, "nothing"), DWARF_NOT_FOUND);
    }
  }
}

TEST_F(WriterObjectsTest, AbsoluteFileTakenAsARomLibrary) {
  Write(kTargets[0], ObjectFileKind::Absolute, "rom.abs");
  ASSERT_EQ(LINK_ReadInput("rom.abs"), LINK_READ_ROM_LIBRARY) << sink.output;
  EXPECT_EQ(Messages(), Lines{});
  LinkObject *start = LK_LO_Find("start");
  ASSERT_NE(start, nullptr);
  // The address is there right after reading, with no placement step: it is the value 0x8000 that
  // Write gave the symbol.
  EXPECT_EQ(start->address, 0x8000u);
  EXPECT_EQ(start->placement, LO_PLACEMENT_ROMLIB);
  // All three flags must be set; the mask lets other flags differ.
  EXPECT_EQ(start->flags & (LO_FIXED | LO_FIXEDUNIT | LO_ROMLIB),
            uint32_t{LO_FIXED | LO_FIXEDUNIT | LO_ROMLIB});
  EXPECT_EQ(LK_LO_Find("table")->address, 0x9000u);
}

} // namespace
