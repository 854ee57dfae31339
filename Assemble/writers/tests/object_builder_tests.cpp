/*
 * Drives ObjectBuilder with a hand-filled section model and symbol list, then parses the resulting
 * files and compares headers, sections, symbols, relocations, notes and S-records with worked-out
 * values. The usual order is to fill the model, register its sections, open a block, add fix-ups
 * and line entries, hand over the block's bytes, close the block and call Finish with the symbols.
 * Two tests stop before Finish and look at the builder's relocations in memory. Builder reports
 * collect in a message list of the fixture, and output paths lead into a temporary directory.
 * Where readelf is installed, it serves as a second, independent reader.
 */
#include "Assemble/writers/object_builder.h"

#include "Assemble/writers/elf_writer.h"
#include "Assemble/writers/srecord.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using wtest::BytesOf;
using wtest::ElfImage;
using wtest::TempDir;

namespace {

// One report from the builder. The kind holds either a severity such as kObjectError or a message
// number such as 1201, because both reporter callbacks feed the same list.
struct Message {
  int kind;
  std::string text;
  bool operator==(const Message &) const = default;
};

// Lets a failed matcher print the reports in readable form instead of as raw bytes.
std::ostream &operator<<(std::ostream &out, const Message &m) { return out << m.kind << ": " << m.text; }

// The lengths must agree with the sizes in FillSections: eight bytes for CODE and four for DATA.
// The S-record lines expected for the absolute file also contain these bytes, so a change here
// changes their checksums.
const std::vector<std::uint8_t> kCodeBytes = {0xB6, 0x00, 0x00, 0x20, 0xFE, 0x3D, 0x00, 0x01};
const std::vector<std::uint8_t> kDataBytes = {0x00, 0x00, 0xAB, 0xCD};

// Keeps the model, the reporter and the collected messages for one test. The ELF and S-record
// writers are reached through free functions whose state is not part of the fixture, so it is
// reset around each test.
class ObjectBuilderTest : public ::testing::Test {
protected:
  void SetUp() override {
    ELF_ResetModule();
    ElfHost host;
    host.getVariable = [](std::string_view name) -> std::optional<std::string> {
      if (name == "INCLUDETIME")
        return std::string("OFF");
      return std::nullopt;
    };
    // Puts each requested name into the temporary directory, which is why the tests can list that
    // directory to see exactly what was written. The callback captures the fixture and must not be
    // called after it is gone.
    host.outputPaths = [this](std::string_view name, int) {
      return std::vector<std::string>{dir.File(name)};
    };
    host.noticeText = "Notice";
    ELF_SetHost(host);
    reporter.text = [this](int kind, std::string_view text) {
      messages.push_back(Message{kind, std::string(text)});
    };
    reporter.numbered = [this](int number, std::string_view arg) {
      messages.push_back(Message{number, std::string(arg)});
    };
  }
  // Also ends any S-record output a test left unfinished, so that nothing carries over into the
  // next test.
  void TearDown() override {
    ELF_ResetModule();
    SREC_Abort();
  }

  ObjectFileRequest Request(ObjectFileKind kind, std::string name) {
    ObjectFileRequest request;
    request.kind = kind;
    request.outputName = std::move(name);
    request.sourceName = "src/prog.asm";
    return request;
  }

  // A model as the object pass of a source with an unused default section, a code
  // section, a constant section and a section of reserved space would fill it.
  void FillSections(bool absolute) {
    // Begins the model's file anew, since the tests that loop over targets or cases fill the same
    // model several times.
    model.BeginFile();
    // The order of these calls fixes the numbering: BeginBlock counts from 0, so CODE is 1 and
    // DATA is 2, while a symbol's section number counts from 1, so the same sections are 2 and 3
    // there.
    model.AddSection(SectionEntry{"_SEC000000", 2, 4, 0, 0});
    model.AddSection(SectionEntry{"CODE", 1, 0, absolute ? 0x8000u : 0u, 8});
    model.AddSection(SectionEntry{"DATA", 2, 8, absolute ? 0x9000u : 0u, 4});
    model.AddSection(SectionEntry{"BSS", 2, 4, absolute ? 0x0100u : 0u, 0x20});
  }

  // Emits one code and one data block. BSS gets no bytes at all, which is what makes it come out
  // as reserved space. Fix-ups and line entries belong to the open block, so they must be added
  // between BeginBlock and the call that hands over the bytes.
  void EmitBlocks(ObjectBuilder &builder, bool withFixups) {
    builder.RegisterSections(model);
    model.BeginBlock(1);
    if (withFixups) {
      // The third argument is an index into the list from Symbols, so 2 means "ext". It becomes an
      // ELF symbol index only in the finished file, where "ext" is symbol 12.
      model.AddFixup('2', 1, 2, 0);
      model.AddFixup('b', 4, 2, -2);
      model.AddFixup('1', 6, 2, 0);
      model.AddFixup('x', 6, 2, 0); // same offset: written before the earlier one
    }
    model.AddLineEntry(2, 0, 10);
    model.AddLineEntry(5, 2, 11);
    model.AddLineEntry(8, 5, 12);
    builder.CodeBlock(model, kCodeBytes);
    model.EndBlock();
    model.BeginBlock(2);
    if (withFixups)
      model.AddFixup('2', 0, 0, 0);
    builder.DataBlock(model, kDataBytes);
    model.EndBlock();
  }

  // The list mixes locals and globals on purpose, so the writer has to reorder it: ELF wants local
  // symbols first. Values are addresses in an absolute file and section offsets otherwise, so
  // "buf" is 0x104 or 4 with BSS at 0x100 or 0.
  static std::vector<ObjSymbol> Symbols(bool absolute) {
    std::vector<ObjSymbol> symbols(5);
    symbols[0] = {"start", absolute ? 0x8000u : 0u, 5, 2, 2, 0, 0x08};
    symbols[1] = {"table", absolute ? 0x9000u : 0u, 4, 3, 1, 1, 0x40};
    // Section -1 marks an external symbol. Its size of 2 does not reach the file: the symbol table
    // shows size 0, section 0 and type 0.
    symbols[2] = {"ext", 0, 2, -1, 0, 1 | kElfBareBinding, 0};
    symbols[3] = {"buf", absolute ? 0x104u : 4u, 8, 4, 1, 0, 0x2000 | 0x20};
    symbols[4] = {"alias", 0, 0, 0, 13, 1, 0}; // defined through "start"
    return symbols;
  }

  // Returns what readelf wrote to its error stream, one element per line, and expects exit status
  // 0. The normal output goes to lastReadelfOutput and is overwritten by the next call, so checks
  // on it must follow the call they refer to.
  std::vector<std::string> ReadelfWarnings(const std::vector<std::string> &args, const std::string &path) {
    std::vector<std::string> argv = {"readelf"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path);
    auto result = wtest::Run(argv);
    EXPECT_EQ(result.status, 0) << result.err;
    lastReadelfOutput = result.out;
    return wtest::Lines(result.err);
  }

  TempDir dir;
  ObjectModel model;
  ObjectReporter reporter;
  std::vector<Message> messages;
  std::string lastReadelfOutput;
};

TEST_F(ObjectBuilderTest, RelocatableObjectFromAHandFilledModel) {
  FillSections(false);
  ObjectBuilder builder(kCorlaTarget, Request(ObjectFileKind::Relocatable, "prog.o"), reporter);
  EmitBlocks(builder, true);
  auto symbols = Symbols(false);
  const std::uint32_t translation[] = {4};
  ASSERT_TRUE(builder.Finish(symbols, translation, std::nullopt));
  model.EndFile();
  EXPECT_THAT(messages, IsEmpty());
  EXPECT_THAT(dir.Entries(), ElementsAre("prog.o"));

  ElfImage image(wtest::ReadBytes(dir.File("prog.o")));
  EXPECT_EQ(image.Type(), 1);
  EXPECT_EQ(image.Machine(), 53);
  EXPECT_EQ(image.PhNum(), 0);
  // The empty default section _SEC000000 is missing here, as it has no content and no symbol lies
  // in it. The debug sections take indexes 3 to 7, so CODE, DATA and BSS become 8, 9 and 10.
  EXPECT_THAT(image.SectionNames(),
              ElementsAre("", ".symtab", ".strtab", ".debug_info", ".debug_abbrev", ".debug_loc",
                          ".debug_line", ".debug_frame", "CODE", "DATA", "BSS", ".rela.debug_info",
                          ".rela.debug_line", ".rela.CODE", ".rela.DATA", ".note", ".shstrtab"));
  EXPECT_EQ(image.ShStrNdx(), 16);
  EXPECT_EQ(image.Section(".debug_info")->flags, 0u);
  const wtest::SectionRow &code = *image.Section("CODE");
  // 6 is allocated plus executable. DATA below has 2, allocated without the write flag.
  EXPECT_EQ(code.flags, 6u);
  EXPECT_EQ(image.Contents(code), kCodeBytes);
  const wtest::SectionRow &data = *image.Section("DATA");
  EXPECT_EQ(data.type, 1u);
  EXPECT_EQ(data.flags, 2u); // read-only data
  EXPECT_EQ(image.Contents(data), kDataBytes);
  const wtest::SectionRow &bss = *image.Section("BSS");
  EXPECT_EQ(bss.type, 8u); // reserved space only: zero-initialised with its real size
  EXPECT_EQ(bss.size, 0x20u);

  // Section symbols (the debug sections' first), then locals, then globals.
  const wtest::SectionRow &symtab = *image.Section(".symtab");
  EXPECT_EQ(symtab.link, 2u);
  EXPECT_EQ(symtab.align, 4u);
  // ELF stores the index of the first non-local symbol here: the null symbol, eight section
  // symbols and the locals "start" and "buf" give 11. With the three globals the table has 14
  // rows.
  EXPECT_EQ(symtab.info, 1u + 8 + 2);
  auto rows = image.Symbols();
  ASSERT_EQ(rows.size(), 14u);
  for (int i = 1; i <= 8; ++i) {
    // 0x03 is a local symbol of type section. Row i stands for section i + 2, because the null
    // section, .symtab and .strtab have no section symbol.
    EXPECT_EQ(rows[i].info, 0x03) << i;
    EXPECT_EQ(rows[i].shndx, i + 2) << i;
  }
  EXPECT_EQ(rows[9].name, "start");
  EXPECT_EQ(rows[9].info, 0x02);
  EXPECT_EQ(rows[9].shndx, 8);
  EXPECT_EQ(rows[9].size, 5u);
  EXPECT_EQ(rows[10].name, "buf");
  EXPECT_EQ(rows[10].shndx, 10);
  EXPECT_EQ(rows[10].value, 4u);
  EXPECT_EQ(rows[11].name, "table");
  EXPECT_EQ(rows[11].info, 0x11);
  EXPECT_EQ(rows[11].shndx, 9);
  EXPECT_EQ(rows[12].name, "ext");
  EXPECT_EQ(rows[12].info, 0x10);
  EXPECT_EQ(rows[12].size, 0u);
  EXPECT_EQ(rows[12].shndx, 0);
  EXPECT_EQ(rows[13].name, "alias");
  EXPECT_EQ(rows[13].info, 0x1D);
  // A symbol index, not a section index, although DATA happens to be section 9 as well.
  EXPECT_EQ(rows[13].shndx, 9); // the ELF index of "start"

  auto relaCode = image.Relocations(".rela.CODE");
  ASSERT_EQ(relaCode.size(), 4u);
  EXPECT_EQ(image.Section(".rela.CODE")->info, 8u);
  EXPECT_EQ(image.Section(".rela.CODE")->link, 1u);
  // The info word is the symbol index shifted left by 8, plus the type. At offset 6 the 'x' fix-up
  // (type 5) comes before '1' (type 1), although it was added later.
  const std::uint32_t expectedCode[][3] = {{1, 12u << 8 | 1, 0x000F},
                                           {4, 12u << 8 | 3, 0x4107},
                                           {6, 12u << 8 | 5, 0x0007},
                                           {6, 12u << 8 | 1, 0x0007}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(relaCode[i].offset, expectedCode[i][0]) << i;
    EXPECT_EQ(relaCode[i].info, expectedCode[i][1]) << i;
    EXPECT_EQ(relaCode[i].addend, expectedCode[i][2]) << i;
  }
  auto relaData = image.Relocations(".rela.DATA");
  ASSERT_EQ(relaData.size(), 1u);
  // The fix-up named symbol 0, "start", which has row 9 because the eight section symbols and the
  // null symbol come before it.
  EXPECT_EQ(relaData[0].info, 9u << 8 | 1);

  // Debug relocations come newest first.
  auto relaLine = image.Relocations(".rela.debug_line");
  // Three line entries need just one relocated address, and this target splits it into two
  // relocations. The four address bytes start at 45, so the page byte is at 46 and the word at 47.
  // Symbol 6 is the section symbol of CODE.
  ASSERT_EQ(relaLine.size(), 2u);
  EXPECT_EQ(relaLine[0].offset, 47u);
  EXPECT_EQ(relaLine[0].info, 6u << 8 | 1);
  EXPECT_EQ(relaLine[1].offset, 46u);
  EXPECT_EQ(relaLine[1].info, 6u << 8 | 5);
  auto relaInfo = image.Relocations(".rela.debug_info");
  ASSERT_EQ(relaInfo.size(), 10u);
  // Being newest first, the last element is the first one written: the reference to .debug_abbrev
  // (symbol 2) in the unit header, where that field starts at offset 6. The next refers to
  // .debug_line (symbol 4).
  EXPECT_EQ(relaInfo[9].offset, 6u);
  EXPECT_EQ(relaInfo[9].info, 2u << 8 | 1);
  EXPECT_EQ(relaInfo[9].addend, 0x1Fu);
  EXPECT_EQ(relaInfo[8].info, 4u << 8 | 1);
  EXPECT_EQ(relaInfo[0].info, 10u << 8 | 1); // the last address written: "buf"

  auto notes = image.Notes(true);
  ASSERT_EQ(notes.size(), 7u);
  const std::uint32_t types[] = {1, 2, 3, 4, 6, 7, 8};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(notes[i].type, types[i]);
    EXPECT_EQ(notes[i].name, "PELRIX AG");
  }
  // The explicit length keeps the closing zero byte in the comparison.
  EXPECT_EQ(std::string(notes[0].desc.begin(), notes[0].desc.begin() + 7), std::string("Zantro\0", 7));
  EXPECT_EQ(notes[1].desc, BytesOf({0, 0, 0x0A, 0x8C}));
  // The first two bytes are the machine number from the ELF header, high byte first: 53 here. The
  // test over all targets derives them the same way, 0x4D08 giving 0x4D and 0x08.
  EXPECT_EQ(notes[3].desc, BytesOf({0, 53, 0, 's'}));
  EXPECT_EQ(notes[6].desc[0], 'A');

  if (!wtest::ReadelfAvailable())
    GTEST_SKIP() << "readelf not installed";
  EXPECT_THAT(ReadelfWarnings({"-a", "-W"}, dir.File("prog.o")), IsEmpty());
  // readelf cannot apply the tool set's own relocation kinds to the debug sections;
  // it says so and dumps the unrelocated data. Nothing else may be reported.
  for (const std::string &line : ReadelfWarnings({"--debug-dump=info,line,frames"}, dir.File("prog.o")))
    EXPECT_NE(line.find("unable to apply unsupported reloc type"), std::string::npos) << line;
  for (const char *text :
       {"DW_TAG_compile_unit", "prog.dbg", "NORVANE", "DW_TAG_label", "start", "DW_TAG_variable", "table",
        "DW_TAG_array_type", "DW_TAG_subrange_type", "src/prog.asm", "CIE"})
    EXPECT_NE(lastReadelfOutput.find(text), std::string::npos) << text;
}

// Runs one small object through each of the three targets. The message list is not cleared between
// rounds, so a report from one target also fails the rounds after it.
TEST_F(ObjectBuilderTest, EveryTargetsRelocatableObjectReadsCleanly) {
  struct Case {
    const WriterTarget *target;
    std::uint16_t machine;
    std::size_t lineRelocations; // per debug address: page and word (Corla) or word
  };
  const Case cases[] = {{&kCorlaTarget, 53, 2}, {&kPindarTarget, 0x4D08, 1}, {&kSabikTarget, 0x4D05, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target->name);
    FillSections(false);
    std::string name = std::string(c.target->name) + ".o";
    ObjectBuilder builder(*c.target, Request(ObjectFileKind::Relocatable, name), reporter);
    builder.RegisterSections(model);
    model.BeginBlock(1);
    model.AddFixup('2', 1, 2, 0);
    model.AddFixup('b', 4, 2, -2);
    // A single line entry gives a single debug address, so the relocation count equals the number
    // of relocations the target needs per address.
    model.AddLineEntry(2, 0, 10);
    builder.CodeBlock(model, kCodeBytes);
    model.EndBlock();
    auto symbols = Symbols(false);
    ASSERT_TRUE(builder.Finish(symbols, {}, std::nullopt));
    EXPECT_THAT(messages, IsEmpty());
    ElfImage image(wtest::ReadBytes(dir.File(name)));
    EXPECT_EQ(image.Machine(), c.machine);
    EXPECT_EQ(image.Relocations(".rela.debug_line").size(), c.lineRelocations);
    EXPECT_EQ(image.Notes(true)[3].desc, BytesOf({c.machine >> 8, c.machine & 0xFF, 0, 's'}));
    // Goes on to the next target instead of skipping, since GTEST_SKIP would leave the test and
    // the remaining targets unchecked.
    if (!wtest::ReadelfAvailable())
      continue;
    EXPECT_THAT(ReadelfWarnings({"-a", "-W"}, dir.File(name)), IsEmpty());
    for (const std::string &line : ReadelfWarnings({"--debug-dump=info,line,frames"}, dir.File(name))) {
      bool known =
          line.find("unable to apply unsupported reloc type") != std::string::npos ||
          line.find("Missing knowledge of 32-bit reloc types used in DWARF sections") != std::string::npos;
      EXPECT_TRUE(known) << line;
    }
    EXPECT_NE(lastReadelfOutput.find("DW_TAG_variable"), std::string::npos);
  }
}

// A block's relocations come in ascending offsets, of an equal offset the fix-up added last first: whether
// the fix-ups were added in ascending offsets (turned round) or in any order (sorted).
TEST_F(ObjectBuilderTest, BlockRelocationsAscendWithTheLastAddedFirstAtAnEqualOffset) {
  // Covers no fix-up at all, one, strictly rising offsets, rising with repeats, all equal,
  // falling, and unordered with repeats.
  const std::vector<std::vector<std::uint32_t>> cases = {
      {}, {5}, {1, 2, 3}, {1, 1, 2, 4, 4, 4, 7}, {4, 4, 4}, {7, 4, 4, 1}, {3, 1, 3, 2, 1}, {1, 2, 2, 1}};
  for (const std::vector<std::uint32_t> &offsets : cases) {
    FillSections(false);
    ObjectBuilder builder(kCorlaTarget, Request(ObjectFileKind::Relocatable, "prog.o"), reporter);
    builder.RegisterSections(model);
    model.BeginBlock(1);
    // The symbol tells the fix-ups apart: the number of the addition.
    for (std::size_t i = 0; i < offsets.size(); ++i)
      model.AddFixup('2', offsets[i], static_cast<std::uint32_t>(i), 0);
    builder.CodeBlock(model, kCodeBytes);
    model.EndBlock();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected; // offset, number of the addition
    for (std::size_t i = offsets.size(); i-- > 0;)
      expected.emplace_back(offsets[i], static_cast<std::uint32_t>(i));
    // Reversing first and then sorting stably puts the later addition first among equals. For
    // offsets 3, 1, 3, 2, 1 the result is (1,4), (1,1), (2,3), (3,2), (3,0).
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    const ObjSection *code = nullptr;
    for (const auto &section : builder.Sections())
      if (section->name == "CODE")
        code = section.get();
    ASSERT_NE(code, nullptr);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
    // Before Finish the upper bits still hold the symbol number given to AddFixup, so the
    // additions can be told apart without any real symbols behind them.
    for (const ElfRelocation &r : code->fixups)
      seen.emplace_back(r.offset, r.info >> 8);
    EXPECT_EQ(seen, expected) << offsets.size();
  }
}

// A label plus a constant in a 16-bit field carries the constant whole as the addend of an address sum (type
// 8), so that the linker judges the sum: its low 16 bits in the field (0x01FF for +0x1FF, 0x0000 for
// +0x10000) would not tell it. A label alone keeps the absolute type and its word, as objects always had it;
// the other letters their words.
TEST_F(ObjectBuilderTest, ALabelPlusAConstantInSixteenBitsCarriesTheWholeConstant) {
  struct Case {
    char letter;
    std::int32_t constant;
    std::uint32_t type, addend;
  };
  const Case cases[] = {
      {'2', 0, 1, 0x000F},        {'2', 0x1FF, 8, 0x1FF},          {'2', -2, 8, 0xFFFFFFFEu},
      {'2', 0x10000, 8, 0x10000}, {'2', -0x10000, 8, 0xFFFF0000u}, {'4', 0x10000, 1, 0x001F},
      {'B', 0x1FF, 3, 0x000F},    {'1', 0x1FF, 1, 0x0007}};
  for (const WriterTarget *target : {&kCorlaTarget, &kPindarTarget, &kSabikTarget}) {
    FillSections(false);
    ObjectBuilder builder(*target, Request(ObjectFileKind::Relocatable, "prog.o"), reporter);
    builder.RegisterSections(model);
    model.BeginBlock(1);
    // The case index serves as both offset and symbol number. The offset leads back from a
    // relocation to its case, and the expected info is simply that offset shifted left by 8, plus
    // the type; the fourth case gives 0x0308.
    for (std::size_t i = 0; i < std::size(cases); ++i)
      model.AddFixup(cases[i].letter, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i),
                     cases[i].constant);
    builder.CodeBlock(model, kCodeBytes);
    model.EndBlock();
    const ObjSection *code = nullptr;
    for (const auto &section : builder.Sections())
      if (section->name == "CODE")
        code = section.get();
    ASSERT_NE(code, nullptr);
    ASSERT_EQ(code->fixups.size(), std::size(cases));
    for (const ElfRelocation &r : code->fixups) {
      const Case &c = cases[r.offset];
      std::uint32_t addend = c.addend;
      // The Corla's byte carries its constant in the word's addend bits (for the linker's message).
      if (target == &kCorlaTarget && c.letter == '1')
        addend = ByteWithConstantWord(c.constant);
      EXPECT_EQ(r.info, r.offset << 8 | c.type) << target->name << " '" << c.letter << "' " << c.constant;
      EXPECT_EQ(r.addend, addend) << target->name << " '" << c.letter << "' " << c.constant;
    }
  }
}

// An absolute file needs no relocations, so no .rela section appears and the addresses stand in
// the contents. An S-record file with the same base name is written beside it.
TEST_F(ObjectBuilderTest, AbsoluteFileWithItsTwin) {
  FillSections(true);
  ObjectBuilder builder(kCorlaTarget, Request(ObjectFileKind::Absolute, "prog.abs"), reporter);
  EmitBlocks(builder, false);
  auto symbols = Symbols(true);
  // Keeps "start" and "table" and drops the external symbol, "buf" and the alias.
  symbols.resize(2);
  // The entry is a label, its section number and an offset: 0x8000 of CODE plus 2 gives 0x8002,
  // seen in the ELF header and again in the S9 record.
  ASSERT_TRUE(builder.Finish(symbols, {}, AbsoluteEntry{"start", 2, 2}));
  EXPECT_THAT(messages, IsEmpty());
  EXPECT_THAT(dir.Entries(), ElementsAre("prog.SX", "prog.abs"));

  ElfImage image(wtest::ReadBytes(dir.File("prog.abs")));
  EXPECT_EQ(image.Type(), 2);
  EXPECT_EQ(image.Entry(), 0x8002u);
  ASSERT_EQ(image.Programs().size(), 1u);
  EXPECT_EQ(image.Programs()[0].type, 0u);
  EXPECT_THAT(image.SectionNames(),
              ElementsAre("", ".symtab", ".strtab", ".debug_info", ".debug_abbrev", ".debug_loc",
                          ".debug_line", ".debug_frame", "CODE", "DATA", "BSS", ".note", ".shstrtab"));
  EXPECT_EQ(image.Section("CODE")->addr, 0x8000u);
  EXPECT_EQ(image.Section("BSS")->addr, 0x0100u);
  // A DWARF extended opcode: 0, length 5, opcode 2 (set address), then the address 0x00008000 with
  // the high byte first. In the relocatable object the same address bytes are covered by
  // relocations.
  auto line = image.Contents(*image.Section(".debug_line"));
  EXPECT_THAT(std::vector<std::uint8_t>(line.begin() + 42, line.begin() + 49),
              ElementsAre(0x00, 0x05, 0x02, 0x00, 0x00, 0x80, 0x00));

  auto twin = wtest::Lines(wtest::ReadText(dir.File("prog.SX")));
  ASSERT_EQ(twin.size(), 4u);
  // The count 0x0B is 11: two address bytes, eight data bytes and the checksum. The bytes from the
  // count on add up to 0x29D, and the complement of 0x9D is 0x62. BSS has no record, as it holds
  // no bytes.
  EXPECT_EQ(twin[1], "S10B8000B6000020FE3D000162");
  EXPECT_EQ(twin[2], "S10790000000ABCDF0");
  EXPECT_EQ(twin[3], "S90380027A");

  if (!wtest::ReadelfAvailable())
    GTEST_SKIP() << "readelf not installed";
  EXPECT_THAT(ReadelfWarnings({"-a", "-W"}, dir.File("prog.abs")), IsEmpty());
  EXPECT_THAT(ReadelfWarnings({"--debug-dump=info,line,frames"}, dir.File("prog.abs")), IsEmpty());
  EXPECT_NE(lastReadelfOutput.find("0x8000"), std::string::npos);
}

// An entry point must lie in code. "table" is in section 3, DATA, so Finish reports message 1201
// with the label's name, returns false and leaves neither the ELF file nor its twin.
TEST_F(ObjectBuilderTest, AbsEntryOnADataLabelWritesNothing) {
  FillSections(true);
  ObjectBuilder builder(kCorlaTarget, Request(ObjectFileKind::Absolute, "prog.abs"), reporter);
  EmitBlocks(builder, false);
  auto symbols = Symbols(true);
  EXPECT_FALSE(builder.Finish(symbols, {}, AbsoluteEntry{"table", 3, 0}));
  EXPECT_THAT(messages, ElementsAre(Message{1201, "table"}));
  EXPECT_THAT(dir.Entries(), IsEmpty());
}

TEST_F(ObjectBuilderTest, UntranslatableFixupIsReportedAndTheFileStillWritten) {
  FillSections(false);
  ObjectBuilder builder(kCorlaTarget, Request(ObjectFileKind::Relocatable, "prog.o"), reporter);
  builder.RegisterSections(model);
  model.BeginBlock(1);
  model.AddFixup('2', 3, 77, 0);
  builder.CodeBlock(model, kCodeBytes);
  model.EndBlock();
  std::vector<ObjSymbol> symbols;
  // Finish still returns true, so a caller learns of the bad fix-up from the reporter and not from
  // the result.
  ASSERT_TRUE(builder.Finish(symbols, {}, std::nullopt));
  EXPECT_THAT(messages,
              ElementsAre(Message{kObjectError, "Symbol 77 for fixup at 3 could not be translated"}));
  ElfImage image(wtest::ReadBytes(dir.File("prog.o")));
  auto rela = image.Relocations(".rela.CODE");
  ASSERT_EQ(rela.size(), 1u);
  // Symbol 0 with type 1: the relocation stays in the table but refers to the null symbol.
  EXPECT_EQ(rela[0].info, 1u);
}

TEST_F(ObjectBuilderTest, LibraryFailureIsFatalAndLeavesNoFile) {
  FillSections(false);
  // The directory "missing" does not exist in the temporary directory, so opening the output
  // fails.
  ObjectBuilder builder(kCorlaTarget, Request(ObjectFileKind::Relocatable, "missing/prog.o"), reporter);
  EmitBlocks(builder, true);
  auto symbols = Symbols(false);
  EXPECT_FALSE(builder.Finish(symbols, {}, std::nullopt));
  // The place asked for is named, with the reason.
  EXPECT_THAT(messages, ElementsAre(Message{kObjectFatal, "Cannot open " + dir.File("missing/prog.o") +
                                                              ": No such file or directory\n"}));
  EXPECT_THAT(dir.Entries(), IsEmpty());
}

// With no blocks and no symbols, the debug sections and their five section symbols still appear.
// The .debug_info relocations remain, while .rela.debug_line is absent because no line entry
// supplied an address.
TEST_F(ObjectBuilderTest, SourceWithoutCodeOrData) {
  model.BeginFile();
  model.AddSection(SectionEntry{"_SEC000000", 2, 4, 0, 0});
  ObjectBuilder builder(kPindarTarget, Request(ObjectFileKind::Relocatable, "empty.o"), reporter);
  builder.RegisterSections(model);
  std::vector<ObjSymbol> symbols;
  ASSERT_TRUE(builder.Finish(symbols, {}, std::nullopt));
  ElfImage image(wtest::ReadBytes(dir.File("empty.o")));
  EXPECT_EQ(image.Machine(), 0x4D08);
  EXPECT_THAT(image.SectionNames(),
              ElementsAre("", ".symtab", ".strtab", ".debug_info", ".debug_abbrev", ".debug_loc",
                          ".debug_line", ".debug_frame", ".rela.debug_info", ".note", ".shstrtab"));
  auto rows = image.Symbols();
  ASSERT_EQ(rows.size(), 6u);
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(rows[i].shndx, i + 2);
  if (wtest::ReadelfAvailable()) {
    EXPECT_THAT(ReadelfWarnings({"-a", "-W"}, dir.File("empty.o")), IsEmpty());
  }
}

TEST_F(ObjectBuilderTest, DefaultSectionIsWrittenWhenALabelLiesInIt) {
  model.BeginFile();
  model.AddSection(SectionEntry{"_SEC000000", 2, 4, 0, 0});
  model.AddSection(SectionEntry{"CODE", 1, 0, 0, 0});
  ObjectBuilder builder(kSabikTarget, Request(ObjectFileKind::Relocatable, "dflt.o"), reporter);
  builder.RegisterSections(model);
  std::vector<ObjSymbol> symbols(1);
  // Section number 1 is the default section, counted from 1. This one label is enough to have the
  // section written although its size is 0; without it CODE would move from index 9 to 8.
  symbols[0] = {"here", 0, 0, 1, 2, 1, 0};
  ASSERT_TRUE(builder.Finish(symbols, {}, std::nullopt));
  ElfImage image(wtest::ReadBytes(dir.File("dflt.o")));
  EXPECT_EQ(image.SectionIndex("_SEC000000"), 8);
  EXPECT_EQ(image.SectionIndex("CODE"), 9);
  auto rows = image.Symbols();
  // The null symbol, five debug section symbols, the section symbols of _SEC000000 and CODE, and
  // then "here" in row 8.
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[8].name, "here");
  EXPECT_EQ(rows[8].shndx, 8);
}

} // namespace
