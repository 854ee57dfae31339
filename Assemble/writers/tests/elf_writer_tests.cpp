#include "Assemble/writers/elf_writer.h"

#include "Assemble/writers/srecord.h"
#include "test_support.h"

#include <csignal>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sys/resource.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using wtest::BytesOf;
using wtest::ElfImage;
using wtest::TempDir;

namespace {

class ElfWriterTest : public ::testing::Test {
protected:
  void SetUp() override {
    ELF_ResetModule();
    ElfHost host;
    host.getVariable = [this](std::string_view name) -> std::optional<std::string> {
      auto it = variables.find(std::string(name));
      if (it == variables.end())
        return std::nullopt;
      return it->second;
    };
    host.outputPaths = [this](std::string_view name, int kind) {
      searchKinds.push_back(kind);
      return std::vector<std::string>{dir.File(name)};
    };
    host.printPlain = [this](std::string_view text) { printed.emplace_back(text); };
    host.noticeText = "Notice";
    ELF_SetHost(host);
    variables["INCLUDETIME"] = "OFF";
  }
  void TearDown() override {
    ELF_ResetModule();
    SREC_Abort();
    SREC_GetError();
  }

  static ElfTargetInfo Target(bool bigEndian = true, std::uint32_t entry = 0) {
    ElfTargetInfo t;
    t.machine = 53;
    t.noteWord = 's';
    t.producerKind = 'A';
    t.bigEndian = bigEndian;
    t.entry = entry;
    t.baseName = 't';
    return t;
  }

  void Open(std::string_view name, std::uint32_t type, std::int32_t maxPh = 0, std::int32_t maxSections = 20,
            ElfTargetInfo target = Target()) {
    ASSERT_EQ(ELF_OutInit(), 1);
    ASSERT_EQ(ELF_SetTarget(target), 1);
    ASSERT_EQ(ELF_OutFileOpen(name, type, maxPh, maxSections, &path), 1) << Error();
  }

  void Close() { ASSERT_EQ(ELF_OutFileClose("Zantro", 2700, "00/00/00"), 1) << Error(); }

  std::string Error(std::uint32_t *code = nullptr, std::int32_t *location = nullptr) {
    std::string text;
    ELF_OutErrorText(code, location, &text);
    return text;
  }

  ElfImage Image() { return ElfImage(wtest::ReadBytes(path)); }

  TempDir dir;
  std::string path;
  std::map<std::string, std::string> variables;
  std::vector<int> searchKinds;
  std::vector<std::string> printed;
};

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto &p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<std::uint8_t> Text(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// One note in the aligned layout: sizes and type big-endian; the name counted with its zero (10) and the
// descriptor as it is, each padded to 4 bytes after it.
std::vector<std::uint8_t> AlignedNote(std::uint8_t type, std::vector<std::uint8_t> descriptor) {
  int size = static_cast<int>(descriptor.size());
  while (descriptor.size() % 4 != 0)
    descriptor.push_back(0);
  return Concat({BytesOf({0, 0, 0, 10, 0, 0, 0, size, 0, 0, 0, type}), Text("PELRIX AG"), BytesOf({0, 0, 0}),
                 descriptor});
}

TEST_F(ElfWriterTest, MinimalFileHasNotesAndSectionNamesOnly) {
  Open("min.o", kElfFileRelocatable);
  Close();
  ELF_OutExit();
  EXPECT_EQ(path, dir.File("min.o"));
  EXPECT_THAT(searchKinds, ElementsAre(3));
  EXPECT_THAT(printed, ElementsAre("Output file: \"" + dir.File("min.o") + "\""));

  ElfImage image = Image();
  EXPECT_THAT(std::vector<std::uint8_t>(image.Bytes().begin(), image.Bytes().begin() + 16),
              ElementsAre(0x7F, 'E', 'L', 'F', 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(image.Type(), 1);
  EXPECT_EQ(image.Machine(), 53);
  EXPECT_EQ(image.U32(20), 1u); // e_version
  EXPECT_EQ(image.EhSize(), 52);
  EXPECT_EQ(image.ShEntSize(), 40);
  EXPECT_EQ(image.PhNum(), 0);
  EXPECT_EQ(image.PhEntSize(), 0);
  EXPECT_EQ(image.PhOff(), 0u);
  EXPECT_THAT(image.SectionNames(), ElementsAre("", ".note", ".shstrtab"));
  EXPECT_EQ(image.ShStrNdx(), 2);

  const wtest::SectionRow &note = *image.Section(".note");
  EXPECT_EQ(note.type, 7u);
  EXPECT_EQ(note.align, 4u);
  EXPECT_EQ(note.offset, 52u);
  auto expectedNotes = Concat({
      AlignedNote(1, Text(std::string_view("Zantro\0", 7))),
      AlignedNote(2, BytesOf({0x00, 0x00, 0x0A, 0x8C})),
      AlignedNote(3, Text(std::string_view("00/00/00\0", 9))),
      AlignedNote(4, BytesOf({0x00, 0x35, 0x00, 's'})),
      AlignedNote(6, Text(std::string_view("Notice\0", 7))),
      AlignedNote(7, Text("none")),
      AlignedNote(8, BytesOf({'A'})),
  });
  EXPECT_EQ(image.Contents(note), expectedNotes);
  const wtest::SectionRow &names = *image.Section(".shstrtab");
  EXPECT_EQ(image.Contents(names), Text(std::string_view("\0.note\0.shstrtab\0", 17)));
  EXPECT_EQ(image.ShOff(), names.offset + names.size);
  EXPECT_EQ(image.Bytes().size(), image.ShOff() + 3 * 40);
}

TEST_F(ElfWriterTest, ClassicLayoutPacksNotesAndMarksTheTableEntryAsPhdr) {
  ELF_SetLayout(ElfLayout::Classic);
  ELF_SetSRecordTwin(false);
  Open("packed.abs", kElfFileExecutable, 3);
  Close();
  ElfImage image = Image();
  ASSERT_EQ(image.Programs().size(), 1u);
  EXPECT_EQ(image.Programs()[0].type, 6u);
  auto notes = image.Contents(*image.Section(".note"));
  EXPECT_EQ(notes.size(), 7u * 22 + 7 + 4 + 9 + 4 + 7 + 4 + 1);
  auto first =
      Concat({BytesOf({0, 0, 0, 10, 0, 0, 0, 7, 0, 0, 0, 1}), Text(std::string_view("PELRIX AG\0", 10)),
              Text(std::string_view("Zantro\0", 7)), BytesOf({0, 0, 0, 10, 0, 0, 0, 4, 0, 0, 0, 2})});
  EXPECT_EQ(std::vector<std::uint8_t>(notes.begin(), notes.begin() + first.size()), first);
  auto rows = image.Notes(false);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[5].type, 7u);
  EXPECT_EQ(rows[5].desc, Text("none"));
}

TEST_F(ElfWriterTest, CompileDateNoteUnlessIncludeTimeIsOff) {
  variables["INCLUDETIME"] = "on";
  Open("date.o", kElfFileRelocatable);
  Close();
  auto rows = Image().Notes(true);
  ASSERT_EQ(rows.size(), 7u);
  std::string date(rows[5].desc.begin(), rows[5].desc.end());
  EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d\d/\d\d/\d\d)"))) << date;
}

TEST_F(ElfWriterTest, SymbolsLocalsFirstAndTheirStringTable) {
  Open("sym.o", kElfFileRelocatable);
  ASSERT_EQ(ELF_PutNextSection(".symtab", kElfSymbols, 4, 0, 0), 1);
  ASSERT_EQ(ELF_PutNextSymbol("a", 1, 0, 0x10, 2, 5), 1);
  ASSERT_EQ(ELF_PutNextSymbol("bc", 2, 0, 0x20, 3, kElfAbsoluteSection), 1);
  ASSERT_EQ(ELF_PutNextSymbol("g", 2, 1 | kElfBareBinding, 0x30, 5, 0), 1);
  EXPECT_EQ(ELF_PutNextSymbol("late", 1, 0, 0, 0, 0), 0);
  std::uint32_t code = 0;
  std::int32_t location = 0;
  EXPECT_EQ(Error(&code, &location), "All local symbols before the first global one\n");
  EXPECT_EQ(code, 2007u);
  EXPECT_EQ(location, -8);
  Close(); // the symbol table is still current: .strtab comes before .note

  ElfImage image = Image();
  EXPECT_THAT(image.SectionNames(), ElementsAre("", ".symtab", ".strtab", ".note", ".shstrtab"));
  const wtest::SectionRow &table = *image.Section(".symtab");
  EXPECT_EQ(table.type, 2u);
  EXPECT_EQ(table.entsize, 16u);
  EXPECT_EQ(table.link, 2u);
  EXPECT_EQ(table.info, 3u);
  EXPECT_EQ(table.size, 4u * 16);
  EXPECT_EQ(image.Contents(*image.Section(".strtab")), Text(std::string_view("\0a\0bc\0g\0", 8)));
  auto symbols = image.Symbols();
  ASSERT_EQ(symbols.size(), 4u);
  EXPECT_EQ(symbols[0].name, "");
  EXPECT_EQ(symbols[0].info, 0);
  EXPECT_EQ(symbols[1].name, "a");
  EXPECT_EQ(symbols[1].info, 0x01);
  EXPECT_EQ(symbols[1].value, 0x10u);
  EXPECT_EQ(symbols[1].size, 2u);
  EXPECT_EQ(symbols[1].shndx, 5);
  EXPECT_EQ(symbols[2].shndx, 0xFFF1);
  EXPECT_EQ(symbols[3].name, "g");
  EXPECT_EQ(symbols[3].info, 0x10); // bare: no type
  EXPECT_EQ(symbols[3].size, 0u);
}

TEST_F(ElfWriterTest, ZeroInitialisedSectionGrowsWithoutFileBytes) {
  Open("bss.o", kElfFileRelocatable);
  ASSERT_EQ(ELF_PutNextSection(".symtab", kElfSymbols, 4, 0, 0), 1);
  std::uint32_t offset = 0;
  ASSERT_EQ(ELF_PutNextSection("BSS", kElfZeroData, 1, 0x10, 0x100, &offset), 1);
  const std::uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(ELF_PutBinBlock(eight, 8), 1);
  ASSERT_EQ(ELF_PutNextSection("DATA", kElfData, 1, 0, 0), 1);
  ASSERT_EQ(ELF_PutBinBlock(eight, 3), 1);
  Close();
  ElfImage image = Image();
  EXPECT_THAT(image.SectionNames(),
              ElementsAre("", ".symtab", ".strtab", "BSS", "DATA", ".note", ".shstrtab"));
  const wtest::SectionRow &bss = *image.Section("BSS");
  const wtest::SectionRow &data = *image.Section("DATA");
  EXPECT_EQ(bss.offset, offset);
  EXPECT_EQ(bss.type, 8u);
  EXPECT_EQ(bss.flags, 3u);
  EXPECT_EQ(bss.addr, 0x100u);
  EXPECT_EQ(bss.size, 0x18u);
  EXPECT_EQ(data.offset, bss.offset);
  EXPECT_EQ(data.size, 3u);
  EXPECT_EQ(data.flags, 3u);
  EXPECT_THAT(image.Contents(data), ElementsAre(1, 2, 3));
}

TEST_F(ElfWriterTest, RelocationSectionsRefertoTheSymbolTable) {
  Open("rel.o", kElfFileRelocatable);
  ASSERT_EQ(ELF_PutNextSection(".symtab", kElfSymbols, 4, 0, 0), 1);
  ASSERT_EQ(ELF_PutNextSymbol("x", 0, 1, 0, 0, 0), 1);
  ASSERT_EQ(ELF_PutNextSection("CODE", kElfCode, 1, 0, 0), 1);
  const std::uint8_t code[] = {0x86, 0, 0x20, 0xFE};
  ASSERT_EQ(ELF_PutBinBlock(code, 4), 1);
  EXPECT_EQ(ELF_PutNextReloc({}), 0); // not a relocation section
  EXPECT_EQ(Error(), "Wrong section type");
  ASSERT_EQ(ELF_PutNextSection(".rela.CODE", kElfRelocations, 4, 3, 0), 1);
  const ElfRelocation chain[] = {{1u << 8 | 1, 1, 0x000F}, {1u << 8 | 3, 3, 0x4107}};
  ASSERT_EQ(ELF_PutNextReloc({}), 1);
  ASSERT_EQ(ELF_PutNextReloc(chain), 1);
  Close();
  ElfImage image = Image();
  const wtest::SectionRow &rela = *image.Section(".rela.CODE");
  EXPECT_EQ(rela.type, 4u);
  EXPECT_EQ(rela.entsize, 12u);
  EXPECT_EQ(rela.link, 1u);
  EXPECT_EQ(rela.info, 3u);
  EXPECT_EQ(image.Contents(rela),
            BytesOf({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0x0F, 0, 0, 0, 3, 0, 0, 1, 3, 0, 0, 0x41, 0x07}));
  EXPECT_EQ(image.Section("CODE")->flags, 6u);
}

TEST_F(ElfWriterTest, ExecutableMirrorsOnlyLoadableBytesIntoTheTwin) {
  ELF_SetSRecordTwin(true);
  Open("t.abs", kElfFileExecutable, 5, 20, Target(true, 0x8000));
  EXPECT_THAT(printed,
              ElementsAre("Output file: \"" + dir.File("t.abs") + "\", \"" + dir.File("t.SX") + "\""));
  ASSERT_EQ(ELF_PutNextSection(".symtab", kElfSymbols, 4, 0, 0), 1);
  const std::uint8_t bytes[] = {1, 2, 3, 9, 9, 5, 7};
  ASSERT_EQ(ELF_PutNextSection("CODE", kElfCode, 1, 0, 0x8000), 1);
  ASSERT_EQ(ELF_PutBinBlock(bytes, 2), 1);
  ASSERT_EQ(ELF_PutBinBlock(bytes + 2, 1), 1);
  ASSERT_EQ(ELF_PutNextSection("DATA", kElfData, 1, 0, 0x9000), 1);
  ASSERT_EQ(ELF_PutBinBlock(bytes + 3, 2), 1);
  ASSERT_EQ(ELF_PutNextSection("CONST", kElfReadOnlyData, 1, 0, 0xA000), 1);
  ASSERT_EQ(ELF_PutBinBlock(bytes + 5, 1), 1);
  ASSERT_EQ(ELF_PutNextSection("BSS", kElfZeroData, 1, 4, 0xB000), 1);
  ASSERT_EQ(ELF_PutBinBlock(bytes + 6, 1), 1);
  Close();
  ASSERT_EQ(ELF_OutExit(), 1);

  auto lines = wtest::Lines(wtest::ReadText(dir.File("t.SX")));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "S106800001020373");
  EXPECT_EQ(lines[2], "S104A0000556");
  EXPECT_EQ(lines[3], "S90380007C");

  ElfImage image = Image();
  EXPECT_EQ(image.Type(), 2);
  EXPECT_EQ(image.Entry(), 0x8000u);
  EXPECT_EQ(image.PhNum(), 1);
  EXPECT_EQ(image.PhEntSize(), 32);
  EXPECT_EQ(image.PhOff(), image.ShOff() + 40u * image.ShNum());
  ASSERT_EQ(image.Programs().size(), 1u);
  EXPECT_EQ(image.Programs()[0].type, 0u); // the table's own entry: never loaded, so PT_NULL
  EXPECT_EQ(image.Programs()[0].offset, image.PhOff());
  EXPECT_EQ(image.Programs()[0].filesz, 32u);
  EXPECT_EQ(image.Bytes().size(), image.PhOff() + 32);
  EXPECT_THAT(dir.Entries(), ElementsAre("t.SX", "t.abs"));
}

TEST_F(ElfWriterTest, TheSRecordVariableNamesTheTwinAndFixesItsRecords) {
  variables["SRECORD"] = "S2";
  ELF_SetSRecordTwin(true);
  Open("t.abs", kElfFileExecutable, 5, 20, Target(true, 0x10));
  EXPECT_THAT(printed,
              ElementsAre("Output file: \"" + dir.File("t.abs") + "\", \"" + dir.File("t.S2") + "\""));
  ASSERT_EQ(ELF_PutNextSection("CODE", kElfCode, 1, 0, 0x10), 1);
  const std::uint8_t bytes[] = {1, 2};
  ASSERT_EQ(ELF_PutBinBlock(bytes, 2), 1);
  Close();
  auto lines = wtest::Lines(wtest::ReadText(dir.File("t.S2")));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "S2060000100102E6");
  EXPECT_EQ(lines[2], "S804000010EB");
}

TEST_F(ElfWriterTest, LittleEndianTargetsWriteLeastSignificantByteFirst) {
  Open("le.o", kElfFileRelocatable, 0, 20, Target(false));
  Close();
  ElfImage image = Image();
  EXPECT_EQ(image.Bytes()[5], 1);
  EXPECT_EQ(image.Bytes()[18], 53);
  EXPECT_EQ(image.Bytes()[19], 0);
  EXPECT_EQ(image.Machine(), 53);
  EXPECT_EQ(image.Notes(true).size(), 7u);
}

struct ErrorCase {
  const char *what;
  std::function<int()> action;
  std::uint32_t code;
  std::int32_t location;
  std::string text;
};

TEST_F(ElfWriterTest, ErrorCodesAndTexts) {
  ASSERT_EQ(ELF_OutInit(), 1);
  ELF_SetTarget(Target());
  EXPECT_EQ(ELF_PutNextSection("X", kElfCode, 1, 0, 0), 0);
  EXPECT_EQ(Error(), "Currently no file open\n");
  EXPECT_EQ(ELF_OutFileOpen("x.o", 7, 0, 10), 0);
  EXPECT_EQ(Error(), "Wrong file type for x.o\n");
  EXPECT_EQ(ELF_OutFileOpen("x.o", kElfFileRelocatable, 0, 1), 0);
  EXPECT_EQ(Error(), "Unknown: 50 -4 x.o");
  EXPECT_EQ(ELF_OutFileOpen("x.abs", kElfFileExecutable, 2, 10), 0);
  EXPECT_EQ(Error(), "Unknown: 50 -4 x.abs");
  ASSERT_EQ(ELF_OutFileOpen("x.o", kElfFileRelocatable, 0, 2), 1);

  const ErrorCase cases[] = {
      {"second open", [] { return ELF_OutFileOpen("y.o", kElfFileRelocatable, 0, 2); }, 2000, -4,
       "Cannot open y.o\n"},
      {"symbol outside the table", [] { return ELF_PutNextSymbol("s", 0, 0, 0, 0, 0); }, 2005, -8,
       "Wrong section type"},
      {"relocations without a symbol table",
       [] { return ELF_PutNextSection(".rela.X", kElfRelocations, 4, 1, 0); }, 2009, -7,
       "Request is not valid\n"},
      {"unknown section kind", [] { return ELF_PutNextSection("K", 10, 1, 0, 0); }, 2009, -7,
       "Request is not valid\n"},
      {"program header without room", [] { return ELF_PutNextProgHead(kElfLoadExecute, 0, 0, 0, 0); }, 2006,
       -6, "Internal buffer overflow in ELF_PutNextProgHead\n"},
      {"first section fits", [] { return ELF_PutNextSection("A", kElfCode, 1, 0, 0) - 1; }, 0, 0, ""},
      {"section table full", [] { return ELF_PutNextSection("B", kElfCode, 1, 0, 0); }, 2006, -7,
       "Internal buffer overflow in ELF_PutNextSection\n"},
  };
  for (const ErrorCase &c : cases) {
    EXPECT_EQ(c.action(), 0) << c.what;
    std::uint32_t code = 0;
    std::int32_t location = 0;
    EXPECT_EQ(Error(&code, &location), c.text) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(location, c.location) << c.what;
  }
  EXPECT_FALSE(ELF_OutErrorText(nullptr, nullptr, nullptr));
}

// A file of more sections than 16-bit numbers hold takes extended numbering: the header's count 0 and name
// table SHN_XINDEX with both numbers in section 0, and the section of a symbol beyond 0xFEFF (or the symbol
// number of a type-13 symbol) in .symtab_shndx. It once stopped at 0xFEFF sections with an error.
TEST_F(ElfWriterTest, MoreSectionsThanSixteenBitsTakeExtendedNumbering) {
  constexpr std::uint32_t kSections = 70000;
  Open("many.o", kElfFileRelocatable, 0, kSections + 10);
  ASSERT_EQ(ELF_PutNextSection(".symtab", kElfSymbols, 4, 0, 0), 1);
  ASSERT_EQ(ELF_PutNextSymbol("low", 2, 0, 0, 1, 3), 1);
  ASSERT_EQ(ELF_PutNextSymbol("last", 2, 0, 0, 1, kSections + 2), 1);
  ASSERT_EQ(ELF_PutNextSymbol("reserved", 2, 0, 0, 1, 0xFF00), 1);
  ASSERT_EQ(ELF_PutNextSymbol("absolute", 1, 0, 0x1234, 2, kElfAbsoluteSection), 1);
  ASSERT_EQ(ELF_PutNextSymbol("through", 13, 1, 4, 1, 0x12345), 1);
  for (std::uint32_t i = 0; i < kSections; ++i)
    ASSERT_EQ(ELF_PutNextSection("S" + std::to_string(i), kElfCode, 1, 0, 0), 1) << i;
  ASSERT_EQ(ELF_PutByte(0x9D), 1);
  Close();

  ElfImage image = Image();
  // null, .symtab, .strtab, the sections, .symtab_shndx, .note, .shstrtab
  std::uint32_t count = kSections + 6;
  EXPECT_EQ(image.ShNum(), 0);
  EXPECT_EQ(image.ShStrNdx(), 0xFFFF);
  ASSERT_EQ(image.Sections().size(), count);
  EXPECT_EQ(image.Sections()[0].size, count);
  EXPECT_EQ(image.Sections()[0].link, count - 1);
  EXPECT_EQ(image.Sections().back().name, ".shstrtab");
  EXPECT_EQ(image.Sections()[kSections + 2].name, "S69999");
  const wtest::SectionRow &extended = *image.Section(".symtab_shndx");
  EXPECT_EQ(extended.type, 18u);
  EXPECT_EQ(extended.link, 1u);
  EXPECT_EQ(extended.entsize, 4u);
  EXPECT_EQ(extended.size, 6u * 4);
  auto symbols = image.Symbols();
  ASSERT_EQ(symbols.size(), 6u);
  EXPECT_EQ(symbols[1].shndx, 3);
  EXPECT_EQ(symbols[2].shndx, 0xFFFF);
  EXPECT_EQ(symbols[2].section, kSections + 2);
  EXPECT_EQ(symbols[3].shndx, 0xFFFF);
  EXPECT_EQ(symbols[3].section, 0xFF00u);
  EXPECT_EQ(symbols[4].shndx, 0xFFF1);
  EXPECT_EQ(symbols[5].section, 0x12345u);
  EXPECT_EQ(image.Contents(*image.Section("S69999")), BytesOf({0x9D}));

  if (wtest::ReadelfAvailable()) {
    auto result = wtest::Run({"readelf", "-h", "-s", "-W", path});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("Number of section headers:         0 (70006)"), std::string::npos);
    EXPECT_NE(result.out.find("Section header string table index: 65535 (70005)"), std::string::npos);
    EXPECT_NE(result.out.find(" 70002 last"), std::string::npos) << result.out.substr(0, 3000);
  }
}

// A file of fewer sections keeps the plain numbers and has no .symtab_shndx.
TEST_F(ElfWriterTest, ExtendedNumberingOnlyWhereNumbersNeedIt) {
  Open("few.o", kElfFileRelocatable);
  ASSERT_EQ(ELF_PutNextSection(".symtab", kElfSymbols, 4, 0, 0), 1);
  ASSERT_EQ(ELF_PutNextSymbol("a", 2, 0, 0, 1, 0xFEFF), 1);
  ASSERT_EQ(ELF_PutNextSymbol("b", 1, 0, 0, 1, kElfAbsoluteSection), 1);
  Close();
  ElfImage image = Image();
  EXPECT_EQ(image.ShNum(), 5);
  EXPECT_EQ(image.ShStrNdx(), 4);
  EXPECT_EQ(image.Sections()[0].size, 0u);
  EXPECT_EQ(image.Section(".symtab_shndx"), nullptr);
  EXPECT_EQ(image.Symbols()[1].shndx, 0xFEFF);
  EXPECT_EQ(image.Symbols()[2].shndx, 0xFFF1);
}

TEST_F(ElfWriterTest, AFileGivenUpLeavesNothingOnDisk) {
  Open("gone.o", kElfFileRelocatable);
  ASSERT_EQ(ELF_PutNextSection(".symtab", kElfSymbols, 4, 0, 0), 1);
  ASSERT_EQ(ELF_PutNextSection("CODE", kElfCode, 1, 0, 0), 1);
  const std::uint8_t byte = 0x12;
  ASSERT_EQ(ELF_PutBinBlock(&byte, 1), 1);
  ELF_OutExit();
  EXPECT_TRUE(dir.Entries().empty());
}

TEST_F(ElfWriterTest, ATwinThatCannotOpenFailsTheOpenAndLeavesNoFile) {
  ASSERT_EQ(SREC_Open(dir.File("other.abs"), std::nullopt), 1);
  ELF_SetSRecordTwin(true);
  ASSERT_EQ(ELF_OutInit(), 1);
  ELF_SetTarget(Target());
  EXPECT_EQ(ELF_OutFileOpen("t.abs", kElfFileExecutable, 5, 20), 0);
  std::uint32_t code = 0;
  EXPECT_EQ(Error(&code), "Cannot open Illegal: Two Zuda Vurude output files opened at once.\n");
  EXPECT_EQ(code, 2000u);
  SREC_Abort();
  EXPECT_TRUE(dir.Entries().empty());
}

TEST_F(ElfWriterTest, OutputFilesReadByReadelfWithoutWarnings) {
  if (!wtest::ReadelfAvailable())
    GTEST_SKIP() << "readelf not installed";
  ELF_SetSRecordTwin(true);
  Open("clean.abs", kElfFileExecutable, 5, 20, Target(true, 0x8000));
  ASSERT_EQ(ELF_PutNextSection(".symtab", kElfSymbols, 4, 0, 0), 1);
  ASSERT_EQ(ELF_PutNextSymbol("start", 2, 1, 0x8000, 2, 3), 1);
  ASSERT_EQ(ELF_PutNextSection("CODE", kElfCode, 1, 0, 0x8000), 1);
  const std::uint8_t code[] = {0x20, 0xFE};
  ASSERT_EQ(ELF_PutBinBlock(code, 2), 1);
  Close();
  auto result = wtest::Run({"readelf", "-a", "-W", path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("PELRIX AG"), std::string::npos);
}

// Files beyond a size limit cannot be written: a real write error, without special
// file systems. The limit is lifted again after each case.
class ElfWriteFailureTest : public ElfWriterTest {
protected:
  void SetUp() override {
    ElfWriterTest::SetUp();
    previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previousLimit);
  }
  void TearDown() override {
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    std::signal(SIGXFSZ, previousHandler);
    ElfWriterTest::TearDown();
  }
  void LimitFileSize(rlim_t bytes) {
    rlimit limit = previousLimit;
    limit.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  // An executable with one code section of the given size at 0x8000.
  int WriteExecutable(std::uint32_t codeSize) {
    ELF_SetSRecordTwin(true);
    Open("big.abs", kElfFileExecutable, 5, 20, Target(true, 0x8000));
    std::vector<std::uint8_t> code(codeSize, 0x5A);
    if (!ELF_PutNextSection(".symtab", kElfSymbols, 4, 0, 0) ||
        !ELF_PutNextSection("CODE", kElfCode, 1, 0, 0x8000) || !ELF_PutBinBlock(code.data(), codeSize))
      return 0;
    return ELF_OutFileClose("Zantro", 2700, "00/00/00");
  }

  using Handler = void (*)(int);
  Handler previousHandler = SIG_DFL;
  rlimit previousLimit{};
};

TEST_F(ElfWriteFailureTest, AWriteErrorInTheFileLeavesNeitherFileNorTwin) {
  LimitFileSize(4096);
  EXPECT_EQ(WriteExecutable(10000), 0);
  std::uint32_t code = 0;
  EXPECT_EQ(Error(&code), "Write error in big.abs: File too large\n");
  EXPECT_EQ(code, 2002u);
  ELF_OutExit();
  EXPECT_TRUE(dir.Entries().empty());
}

TEST_F(ElfWriteFailureTest, AWriteErrorInTheTwinFailsTheClose) {
  LimitFileSize(16384); // the file (about 10.5 KB) fits, its twin (about 23 KB) does not
  EXPECT_EQ(WriteExecutable(10000), 0);
  std::uint32_t code = 0;
  EXPECT_EQ(Error(&code), "Write error in big.SX: File too large\n");
  EXPECT_EQ(code, 2002u);
  ELF_OutExit();
  EXPECT_TRUE(dir.Entries().empty());
}

class ElfLinkerVariantTest : public ElfWriterTest {
protected:
  void SetUp() override {
    ElfWriterTest::SetUp();
    ELF_SetVariant(ElfVariant::Linker);
    ELF_SetSRecordTwin(true);
  }
};

TEST_F(ElfLinkerVariantTest, ProgramHeadersFollowTheElfHeaderAndSmallWritesAreMirrored) {
  Open("prog", kElfFileExecutable, 5, 20, Target(true, 0x8000));
  EXPECT_EQ(path, dir.File("prog.abs"));
  EXPECT_THAT(printed, ElementsAre("Generating SRecord File"));
  ASSERT_EQ(ELF_PutNextProgHead(kElfLoadExecute, 0, 5, 0x8000, 5), 1);
  ASSERT_EQ(ELF_PutNextProgHead(kElfNoteHeader, 0, 0, 0, 0), 1);

  std::uint32_t offset = 0;
  ASSERT_EQ(ELF_PutNextSection("CODE", kElfCode, 0, 0, 0x8000, &offset), 1);
  EXPECT_EQ(offset, 52u + 3 * 32);
  EXPECT_EQ(ELF_PutNextProgHead(kElfLoadRead, 0, 0, 0, 0), 0);
  EXPECT_EQ(Error(), "Wrong section type");
  ASSERT_EQ(ELF_Put4ByteQtty(0x12345678), 1);
  ASSERT_EQ(ELF_PutByte(0x9A), 1);
  ASSERT_EQ(ELF_PutNextSection("DATA", kElfData, 0, 0, 0x9000), 1);
  ASSERT_EQ(ELF_Put2ByteQtty(0x1111), 1);
  ASSERT_EQ(ELF_PutNextSection("BSS", kElfZeroData, 0, 0, 0x9800), 1);
  ASSERT_EQ(ELF_Put4ByteQtty(0x22222222), 1);
  ASSERT_EQ(ELF_PutNextSection("CONST", kElfReadOnlyData, 0, 0, 0xA000), 1);
  ASSERT_EQ(ELF_PutByte(0xEE), 1);
  ASSERT_EQ(ELF_PutNextSection(".symtab", kElfSymbols, 4, 0, 0), 1);
  ASSERT_EQ(ELF_PutNextSymbol("through", 13, 0, 5, 1, kElfAbsoluteSection), 1);
  ASSERT_EQ(ELF_PutNextSymbol("bare", 13, kElfBareBinding, 5, 1, kElfAbsoluteSection), 1);
  Close();
  ELF_OutExit();

  auto lines = wtest::Lines(wtest::ReadText(dir.File("prog.SX")));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "S1088000123456789AC9");
  EXPECT_EQ(lines[2], "S104A000EE6D");
  EXPECT_EQ(lines[3], "S90380007C");

  ElfImage image = Image();
  EXPECT_EQ(image.PhOff(), 52u);
  EXPECT_EQ(image.PhNum(), 3);
  const auto &ph = image.Programs();
  EXPECT_EQ(ph[0].type, 0u);
  EXPECT_EQ(ph[0].offset, 52u);
  EXPECT_EQ(ph[0].filesz, 96u);
  EXPECT_EQ(ph[1].type, 1u);
  EXPECT_EQ(ph[1].flags, 1u);
  EXPECT_EQ(ph[1].vaddr, 0x8000u);
  EXPECT_EQ(ph[1].paddr, 0x8000u); // loaded where it runs
  EXPECT_EQ(ph[1].offset, image.Section("CODE")->offset);
  const wtest::SectionRow &note = *image.Section(".note");
  EXPECT_EQ(ph[2].type, 4u);
  EXPECT_EQ(ph[2].offset, note.offset);
  EXPECT_EQ(ph[2].filesz, note.size);
  EXPECT_EQ(image.Section("CODE")->size, 5u);
  EXPECT_EQ(image.Contents(*image.Section("CODE")), BytesOf({0x12, 0x34, 0x56, 0x78, 0x9A}));
  EXPECT_EQ(image.Section("BSS")->size, 4u);
  EXPECT_EQ(image.Contents(*image.Section("DATA")), BytesOf({0x11, 0x11}));
  auto symbols = image.Symbols();
  ASSERT_EQ(symbols.size(), 3u);
  EXPECT_EQ(symbols[1].info, 0x01); // type 13 written as an object
  EXPECT_EQ(symbols[2].info, 0x00);
  EXPECT_EQ(image.Notes(true)[3].desc, BytesOf({0x00, 0x35, 0x00, 's'}));

  if (wtest::ReadelfAvailable()) {
    auto result = wtest::Run({"readelf", "-a", "-W", path});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
  }
}

// Each PT_LOAD points at its segment's first byte in the file, also when sections of other segments with
// file bytes come before it, and when the segment begins inside a section.
TEST_F(ElfLinkerVariantTest, LoadHeadersPointAtTheirSegmentsBytes) {
  Open("seg", kElfFileExecutable, 6, 20, Target(true, 0x8000));
  ASSERT_EQ(ELF_PutNextProgHead(kElfLoadReadWrite, 0, 3, 0x1000, 3), 1);
  ASSERT_EQ(ELF_PutNextProgHead(kElfLoadExecute, 0, 2, 0x8000, 2), 1);
  ASSERT_EQ(ELF_PutNextProgHead(kElfLoadExecute, 2, 2, 0x9001, 2), 1);
  ASSERT_EQ(ELF_PutNextProgHead(kElfNoteHeader, 0, 0, 0, 0), 1);
  ASSERT_EQ(ELF_PutNextSection("RAM", kElfData, 0, 0, 0x1000), 1);
  ASSERT_EQ(ELF_PutBinBlock(BytesOf({1, 2, 3}).data(), 3), 1);
  ASSERT_EQ(ELF_PutNextSection("CODE", kElfCode, 0, 0, 0x8000), 1);
  ASSERT_EQ(ELF_PutBinBlock(BytesOf({4, 5}).data(), 2), 1);
  ASSERT_EQ(ELF_PutNextSection("MORE", kElfReadOnlyData, 0, 0, 0x9000), 1);
  ASSERT_EQ(ELF_PutBinBlock(BytesOf({6, 7, 8}).data(), 3), 1);
  Close();
  ELF_OutExit();

  ElfImage image = Image();
  const auto &ph = image.Programs();
  ASSERT_EQ(ph.size(), 5u);
  EXPECT_EQ(ph[1].offset, image.Section("RAM")->offset);
  EXPECT_EQ(ph[2].offset, image.Section("CODE")->offset);
  EXPECT_EQ(ph[3].offset, image.Section("MORE")->offset + 1);
}

// Bytes between two sections belong to neither: they lie in the file between them, a PT_LOAD that begins
// with them points at them, and the section before them takes no more bytes. Without the mirror the twin has
// only what the caller writes into it.
TEST_F(ElfLinkerVariantTest, PaddingBetweenSectionsIsNoSections) {
  ELF_SetTwinMirror(false);
  Open("pad", kElfFileExecutable, 6, 20, Target(true, 0x8000));
  ASSERT_EQ(ELF_PutNextProgHead(kElfLoadExecute, 0, 6, 0x8000, 6), 1);
  ASSERT_EQ(ELF_PutNextProgHead(kElfLoadReadWrite, 6, 2, 0x1000, 4), 1);
  ASSERT_EQ(ELF_PutNextProgHead(kElfNoteHeader, 0, 0, 0, 0), 1);
  ASSERT_EQ(ELF_PutNextSection("A", kElfCode, 0, 0, 0x8000), 1);
  ASSERT_EQ(ELF_PutBinBlock(BytesOf({1, 2, 3}).data(), 3), 1);
  ASSERT_EQ(ELF_PutPadding(BytesOf({0xFF}).data(), 1), 1);
  EXPECT_EQ(ELF_PutByte(9), 0); // A takes no more
  EXPECT_EQ(Error(), "Wrong section type");
  ASSERT_EQ(ELF_PutNextSection("B", kElfCode, 0, 0, 0x8004), 1);
  ASSERT_EQ(ELF_PutBinBlock(BytesOf({4, 5}).data(), 2), 1);
  ASSERT_EQ(ELF_PutPadding(BytesOf({0xAB, 0xAB}).data(), 2), 1);
  ASSERT_EQ(ELF_PutNextSection("V", kElfZeroData, 0, 2, 0x1002), 1);
  ASSERT_EQ(ELF_PutNextSection(".symtab", kElfSymbols, 4, 0, 0), 1);
  EXPECT_EQ(ELF_PutPadding(BytesOf({0}).data(), 1), 0);
  Close();
  ELF_OutExit();

  ElfImage image = Image();
  const auto &ph = image.Programs();
  ASSERT_EQ(ph.size(), 4u);
  EXPECT_EQ(image.Section("A")->size, 3u);
  EXPECT_EQ(image.Section("B")->offset, image.Section("A")->offset + 4);
  EXPECT_EQ(ph[1].offset, image.Section("A")->offset);
  EXPECT_EQ(ph[2].offset, image.Section("B")->offset + 2); // no section holds 0x1000
  EXPECT_EQ(ph[2].paddr, 0x1000u);
  EXPECT_EQ(image.Section("V")->size, 2u);
  // Nothing was mirrored.
  auto lines = wtest::Lines(wtest::ReadText(dir.File("pad.SX")));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 2), "S9");
}

TEST_F(ElfLinkerVariantTest, NamesWithoutExtension) {
  ASSERT_EQ(ELF_OutInit(), 1);
  ELF_SetTarget(Target());
  ASSERT_EQ(ELF_OutFileOpen("lib", kElfFileRelocatable, 0, 10, &path), 1);
  EXPECT_EQ(path, dir.File("lib.o"));
  ELF_OutExit();
  ASSERT_EQ(ELF_OutInit(), 1);
  EXPECT_EQ(ELF_OutFileOpen("lib", kElfFileLibraryLinker, 0, 10), 0);
  EXPECT_EQ(Error(), "Wrong file type for lib\n");
  ASSERT_EQ(ELF_OutFileOpen("lib.a", kElfFileLibraryLinker, 0, 10, &path), 1);
  Close();
  EXPECT_EQ(Image().Type(), 1);
  EXPECT_THAT(searchKinds, ElementsAre(3, 2));
}

} // namespace
