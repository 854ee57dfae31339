// The input reader: objects, archives and native libraries read into input records, symbols and
// relocations; every reader error; damaged files that must fail cleanly.
#include "link_fixture.h"
#include "linker/elfreader.h"
#include "linker/fixup.h"
#include "linker/linkdb.h"

namespace {

using namespace objgen;
using Lines = std::vector<std::string>;

// A small object as the assemblers write it: code, data and zero-initialised sections, their section
// symbols, locals before globals, an external reference and relocations.
ElfObject StandardObject() {
  // The numbers behind the symbols are what AddRelocation takes as its third argument, and the
  // tests use the section indexes 3, 4 and 5 of CODE, DATA and BSS as plain numbers. New symbols
  // or sections therefore have to go behind the existing ones, or the expectations shift.
  ElfObject o;
  uint16_t code = static_cast<uint16_t>(o.Code("CODE", "\x01\x02\x03\x04\x05\x06"));
  uint16_t data = static_cast<uint16_t>(o.Data("DATA", std::string("\x10\x20", 2)));
  uint16_t bss = static_cast<uint16_t>(o.Bss("BSS", 8));
  o.SectionSymbol(code);                              // 1
  o.SectionSymbol(data);                              // 2
  o.SectionSymbol(bss);                               // 3
  o.Sym("local", FUNC, LOCAL, code, 4, 2);            // 4
  o.Sym("main", FUNC, GLOBAL, code, 0, 4);            // 5
  o.Sym("counter", OBJECT, GLOBAL, data, 0, 2);       // 6
  o.Sym("buffer", OBJECT, GLOBAL, bss, 0, 8);         // 7
  o.Sym("extern", NOTYPE, GLOBAL, SHN_UNDEF);         // 8
  o.Sym("VALUE", NOTYPE, GLOBAL, SHN_ABS, 0x1234, 2); // 9
  // The offsets are out of order (4, 0, 2, 0) and two relocations share offset 0, with symbols 6
  // and 4, so that both the sorting and the order among equals can be checked.
  o.AddRelocation(code, 4, 8, 1, 0x000F);
  o.AddRelocation(code, 0, 6, 1, 0x0007);
  o.AddRelocation(code, 2, 8, 3, 0x4107);
  o.AddRelocation(code, 0, 4, 1, 0x0007);
  return o;
}

// Each step works on the reader's own state: the open input, the pending error and the place in
// the symbol table. Open, Symbols and Error are thin calls on that state, so their order in a test
// matters.
class ReaderTest : public LinkTest {
protected:
  // Opens an input; answers ELF_OpenInput's answer.
  int32_t Open(const std::string &name, int32_t *index = nullptr) {
    std::string path = PathOf(name);
    int32_t fileIndex = -1;
    int32_t answer = ELF_OpenInput(path, fileIndex, callback);
    if (index)
      *index = fileIndex;
    return answer;
  }
  // Writes an input and opens it as one the link uses.
  void OpenUsed(const std::string &name, const std::string &bytes) {
    WriteBytes(name, bytes);
    int32_t index = -1;
    // A fatal failure here only leaves OpenUsed, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE. The mark set next is what lets ELF_CopyFixDWARF take the input in;
    // an unmarked one adds nothing to the copy.
    ASSERT_EQ(Open(name, &index), ELF_OPEN_RELOCATABLE);
    ELF_MarkFile(index);
    ELF_CloseCurrent();
  }
  // The pending error's formatted text (empty when none).
  static std::string Error() {
    int32_t code = 0, location = 0;
    std::string text;
    ELF_GetError(code, location, text);
    return text;
  }
  static int32_t ErrorCode() { return ELF_ReaderPendingError(); }
  static std::vector<ElfSymbol> Symbols() {
    std::vector<ElfSymbol> symbols;
    // The loop ends after the last symbol and equally at the first bad one. Callers have to look
    // at ErrorCode to tell the two apart; the symbols read before the error are still returned.
    ElfSymbol s;
    while (ELF_GetNextSymboyl(s))
      symbols.push_back(s);
    return symbols;
  }
  ElfSectionCallback callback = nullptr;
};

TEST_F(ReaderTest, ObjectReadIntoItsRecords) {
  ElfObject object = StandardObject();
  WriteBytes("std.o", object.Build());
  int32_t index = -1;
  ASSERT_EQ(Open("std.o", &index), ELF_OPEN_RELOCATABLE) << Error();
  EXPECT_EQ(index, 0);
  EXPECT_EQ(ELF_CurrentIndex(), 0);

  ElfGenData general;
  ASSERT_EQ(ELF_GetGenData(general), 1);
  EXPECT_EQ(general.machine, CORLA);
  EXPECT_EQ(general.memoryModel, 's');
  EXPECT_EQ(general.producerKind, 'A');
  EXPECT_EQ(general.debugKind, 0);
  EXPECT_TRUE(general.bigEndian);
  EXPECT_EQ(general.fileName, "std.o");
  EXPECT_EQ(general.directory, dir->path());
  EXPECT_EQ(general.memberName, "");
  EXPECT_EQ(general.dateText, "01/02/03");

  const InputFile *input = ELF_Input(0);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->sections.size(), object.LastLayout().sectionCount);
  EXPECT_EQ(input->sections[3].nameText, "CODE");
  EXPECT_EQ(input->symbolTableIndex, 1u);
  // Code sections: PROGBITS with any of write, alloc, execute.
  ASSERT_EQ(input->codeSections.size(), 2u);
  // DATA is on this list as well, since it passes the same test; BSS has no bytes in the file and
  // is left out.
  EXPECT_EQ(input->codeSections[0].index, 3u);
  EXPECT_EQ(input->codeSections[1].index, 4u);
  // Entry 0 of an ELF symbol table is always empty. It is counted and handed out too, so the nine
  // symbols of the object make ten.
  EXPECT_EQ(ELF_SymbolCount(), 10u);

  struct Expected {
    const char *name;
    int32_t kind;
    int32_t binding;
    uint32_t section;
    const char *sectionName;
    bool noBits;
    int32_t placement;
    uint32_t size;
  };
  // The kind follows from the section as much as from the type: counter and buffer are both
  // OBJECT, but buffer lies in a section without file bytes and becomes SYMKIND_DATA instead of
  // SYMKIND_IDATA. Section symbols take name and size from their section. VALUE counts as
  // undefined in kind, yet its absolute index gives it the section name .abs and placement 1.
  const Expected expected[] = {
      {"", 0, 0, 0, "", false, 0, 0},
      {"CODE", SYMKIND_SECTION, 0, 3, "CODE", false, 0, 6},
      {"DATA", SYMKIND_SECTION, 0, 4, "DATA", false, 0, 2},
      {"BSS", SYMKIND_SECTION, 0, 5, "BSS", true, 0, 8},
      {"local", SYMKIND_FUNCTION, 0, 3, "CODE", false, 0, 2},
      {"main", SYMKIND_FUNCTION, 1, 3, "CODE", false, 0, 4},
      {"counter", SYMKIND_IDATA, 1, 4, "DATA", false, 0, 2},
      {"buffer", SYMKIND_DATA, 1, 5, "BSS", true, 0, 8},
      {"extern", SYMKIND_UNDEFINED, 1, 0, "", false, 0, 0},
      {"VALUE", SYMKIND_UNDEFINED, 1, ELF_SHN_ABS, ".abs", false, 1, 2},
  };
  std::vector<ElfSymbol> symbols = Symbols();
  EXPECT_EQ(ErrorCode(), 0) << Error();
  ASSERT_EQ(symbols.size(), std::size(expected));
  for (size_t i = 0; i < symbols.size(); ++i) {
    SCOPED_TRACE(i);
    const ElfSymbol &s = symbols[i];
    EXPECT_EQ(s.number, i);
    EXPECT_EQ(s.name, expected[i].name);
    EXPECT_EQ(s.kind, expected[i].kind);
    EXPECT_EQ(s.binding, expected[i].binding);
    EXPECT_EQ(s.sectionIndex, expected[i].section);
    EXPECT_EQ(s.sectionName, expected[i].sectionName);
    EXPECT_EQ(s.noBits, expected[i].noBits);
    EXPECT_EQ(s.placement, expected[i].placement);
    EXPECT_EQ(s.size, expected[i].size);
  }
}

TEST_F(ReaderTest, RelocationsOfACodeSectionAreHandedOutOnceInOffsetOrder) {
  WriteBytes("std.o", StandardObject().Build());
  ASSERT_EQ(Open("std.o"), ELF_OPEN_RELOCATABLE);
  // The range is half open, and each call replaces the list. A call also uses up what it returns:
  // after [0, 2) took two of the four relocations, [0, 6) finds the other two and a third call
  // finds none, still with answer 1.
  std::vector<ElfRelocation> list;
  // [0, 2): the two relocations at offset 0, in file order.
  ASSERT_EQ(ELF_GetSymRelocList(0, 3, 0, 2, list), 1);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(ELF_RelocSymbol(list[0]), 6u);
  EXPECT_EQ(ELF_RelocType(list[0]), 1);
  EXPECT_EQ(list[0].addend, 0x0007u);
  EXPECT_EQ(ELF_RelocSymbol(list[1]), 4u);
  // The whole section: only what was not handed out yet, by offset.
  ASSERT_EQ(ELF_GetSymRelocList(0, 3, 0, 6, list), 1);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].offset, 2u);
  EXPECT_EQ(list[0].addend, 0x4107u);
  EXPECT_EQ(list[1].offset, 4u);
  ASSERT_EQ(ELF_GetSymRelocList(0, 3, 0, 6, list), 1);
  EXPECT_TRUE(list.empty());
  // A section without relocations.
  ASSERT_EQ(ELF_GetSymRelocList(0, 4, 0, 2, list), 1);
  EXPECT_TRUE(list.empty());
}

// Lists written in falling order (as debug information mostly is) come out rising; relocations at one
// offset keep their file order.
TEST_F(ReaderTest, RelocationsInFallingOrderComeOutRising) {
  struct Case {
    std::vector<uint32_t> offsets; // in file order; each relocation's symbol is its place in the file
    std::vector<uint32_t> symbols; // expected, in offset order
  };
  // Reversing the file order is not enough: for offsets 4, 0, 0 it would give symbols 3, 2, 1, but
  // the two at offset 0 must stay as 2, 3. In the last case the pair at 4 comes out as 1, 2 behind
  // symbol 3.
  const Case cases[] = {
      {{4, 2, 0}, {3, 2, 1}},
      {{4, 0, 0}, {2, 3, 1}},
      {{4, 4, 2}, {3, 1, 2}},
  };
  for (const Case &c : cases) {
    ElfObject o;
    uint16_t code = static_cast<uint16_t>(o.Code("CODE", "\x01\x02\x03\x04\x05\x06"));
    o.SectionSymbol(code);
    o.Sym("a", FUNC, GLOBAL, code, 0, 6);
    o.Sym("b", FUNC, GLOBAL, code, 0, 0);
    o.Sym("c", FUNC, GLOBAL, code, 0, 0);
    for (size_t i = 0; i < c.offsets.size(); ++i)
      o.AddRelocation(code, c.offsets[i], static_cast<uint32_t>(i + 1), 1, 0);
    LinkerExit(); // each case reads its object as the first input
    LinkerInit();
    WriteBytes("fall.o", o.Build());
    ASSERT_EQ(Open("fall.o"), ELF_OPEN_RELOCATABLE);
    std::vector<ElfRelocation> list;
    ASSERT_EQ(ELF_GetSymRelocList(0, code, 0, 6, list), 1);
    std::vector<uint32_t> symbols;
    for (const ElfRelocation &r : list)
      symbols.push_back(ELF_RelocSymbol(r));
    EXPECT_EQ(symbols, c.symbols);
  }
}

TEST_F(ReaderTest, PositioningAndReadingInTheFileByteOrder) {
  for (bool big : {true, false}) {
    SCOPED_TRACE(big);
    LinkerExit();
    LinkerInit();
    ElfObject o = StandardObject();
    o.bigEndian = big;
    WriteBytes("std.o", o.Build());
    ASSERT_EQ(Open("std.o"), ELF_OPEN_RELOCATABLE) << Error();
    std::string name;
    ASSERT_EQ(ELF_SetFilePos(ELF_POS_SECTION, 3, 1, &name), 1);
    EXPECT_EQ(name, "CODE");
    EXPECT_EQ(ELF_ReadingKind(), ELF_READ_CODE);
    EXPECT_EQ(ELF_SectionConsumed(), 1u);
    EXPECT_EQ(ELF_SectionLeft(), 5u);
    uint16_t two = 0;
    ASSERT_EQ(ELF_Get2ByteQtty(two), 1);
    // Reading began at offset 1, so the two bytes are 02 03: 0x0203 in a big-endian file and
    // 0x0302 in a little-endian one.
    EXPECT_EQ(two, big ? 0x0203 : 0x0302);
    ASSERT_EQ(ELF_Skip(1), 1);
    uint8_t bytes[8] = {};
    uint32_t got = 0;
    // After the start offset of 1, two bytes read and one skipped, only 05 and 06 remain. A block
    // read that asks for more gives what is left and succeeds; a single byte read at the end
    // fails.
    ASSERT_EQ(ELF_GetBinBlock(bytes, 8, got), 1);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(bytes[0], 5);
    uint8_t one = 0;
    EXPECT_EQ(ELF_GetByte(one), 0);
    EXPECT_EQ(Error(), "Request is not valid\n");

    // A zero-initialised section reads as zeros without touching the file.
    name = "BSS";
    // When positioning by name the string is input and says which section to find; when
    // positioning by number it was filled with the section's name.
    ASSERT_EQ(ELF_SetFilePos(ELF_POS_BY_NAME, 0, 0, &name), 1);
    EXPECT_EQ(ELF_ReadingKind(), ELF_READ_NOBITS);
    uint32_t four = 1;
    ASSERT_EQ(ELF_Get4ByteQtty(four), 1);
    EXPECT_EQ(four, 0u);
    ASSERT_EQ(ELF_SetFilePos(ELF_POS_SECTION, 4, 0, nullptr), 1);
    EXPECT_EQ(ELF_ReadingKind(), ELF_READ_DATA);
    ASSERT_EQ(ELF_SetFilePos(ELF_POS_SECTION, 1, 0, nullptr), 1);
    EXPECT_EQ(ELF_ReadingKind(), ELF_READ_SYMBOLS);
    ELF_CloseCurrent();
  }
}

TEST_F(ReaderTest, ArchiveMembersIncludingOneCharacterNames) {
  ElfObject a = StandardObject();
  ElfObject b;
  b.Sym("other", FUNC, GLOBAL, static_cast<uint16_t>(b.Code("C", "\x01")), 0, 1);
  std::string odd = a.Build();
  // An archive puts each member header on an even offset. The byte added here lies behind
  // everything the object's headers name, so the object itself reads the same with or without it.
  if (odd.size() % 2 == 0)
    odd += '\0'; // an odd length: the next header follows one padding byte
  WriteBytes("lib.a", Archive({{"/", "symbol table"},
                               {"//", "long-name.o/\n"},
                               {GnuName("a"), odd},
                               {"/0", b.Build()},
                               {"c.o", b.Build()}}));
  std::vector<std::string> members;
  int32_t index = -1;
  int32_t answer;
  // Each open of the same name moves on to the next member, until the answer is
  // ELF_OPEN_CONTAINER_END. The members / and // are tables and are passed over; /0 takes its name
  // from the start of the // table, long-name.o.
  while ((answer = Open("lib.a", &index)) == ELF_OPEN_ARCHIVE_MEMBER) {
    members.push_back(ELF_Input(index)->memberName);
    EXPECT_EQ(ELF_Input(index)->fileName, "lib.a");
    ELF_CloseCurrent();
  }
  EXPECT_EQ(answer, ELF_OPEN_CONTAINER_END) << Error();
  EXPECT_EQ(members, (Lines{"a", "long-name.o", "c.o"}));
  // A file:name names the member.
  int32_t found = -1;
  // Names match without regard to case. The archive's own name fits all three inputs and gives the
  // first of them, index 0.
  ASSERT_EQ(ELF_GetFileNdx("LONG-NAME.O", found), 1);
  EXPECT_EQ(found, 1);
  ASSERT_EQ(ELF_GetFileNdx("lib.a", found), 1);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(ELF_GetFileNdx(PathOf("lib.a"), found), 1);
  EXPECT_EQ(ELF_GetFileNdx("nothing.o", found), 0);
  EXPECT_EQ(Error(), "File nothing.o not found\n");

  // Reopening a member reads it at its place in the archive.
  ASSERT_EQ(ELF_SetFileNdx(2), 1);
  // Section offsets count from the start of the member, not of the archive, so the reader must add
  // the member's place when it positions.
  ASSERT_EQ(ELF_SetFilePos(ELF_POS_SECTION, 3, 0, nullptr), 1);
  uint8_t byte = 0;
  ASSERT_EQ(ELF_GetByte(byte), 1);
  EXPECT_EQ(byte, 1);
}

TEST_F(ReaderTest, NativeLibraryMembersInDirectoryOrder) {
  ElfObject a = StandardObject();
  ElfObject b;
  b.Sym("other", FUNC, GLOBAL, static_cast<uint16_t>(b.Code("C", "\x07")), 0, 1);
  for (uint32_t extra : {0u, 0x00010000u}) {
    SCOPED_TRACE(extra);
    LinkerExit();
    LinkerInit();
    // The code in first.o is the byte 07 and that in second.o begins with 01, so the byte read at
    // the end shows that index 0 is the first member of the directory. The end of the library adds
    // no input, hence a count of 2.
    WriteBytes("n.lib", NativeLibrary({{"first.o", b.Build()}, {"second.o", a.Build()}}, 'B', extra));
    std::vector<std::string> members;
    int32_t index = -1, answer;
    while ((answer = Open("n.lib", &index)) == ELF_OPEN_LIBRARY_MEMBER) {
      members.push_back(ELF_Input(index)->memberName);
      ELF_CloseCurrent();
    }
    EXPECT_EQ(answer, ELF_OPEN_CONTAINER_END) << Error();
    EXPECT_EQ(members, (Lines{"first.o", "second.o"}));
    EXPECT_EQ(ELF_InputCount(), 2);
    ASSERT_EQ(ELF_SetFileNdx(0), 1);
    ASSERT_EQ(ELF_SetFilePos(ELF_POS_SECTION, 3, 0, nullptr), 1);
    uint8_t byte = 0;
    ASSERT_EQ(ELF_GetByte(byte), 1);
    EXPECT_EQ(byte, 7);
  }
}

// A section callback that refuses every section.
int32_t Refuse(uint16_t, const std::string &, uint32_t, const std::string &, uint32_t, uint32_t, int32_t &) {
  return 0;
}

TEST_F(ReaderTest, EveryReaderError) {
  std::string good = StandardObject().Build();
  // Where the sections lie is known only after a build. This object is built the same way as good,
  // so the offsets found here can be used to patch good.
  const Layout layout = [] {
    ElfObject o = StandardObject();
    o.Build();
    return o.LastLayout();
  }();
  const std::string path = PathOf("e.o");

  struct Case {
    const char *what;
    std::function<std::string()> bytes; // the file e.o
    int32_t code;
    std::string text;
  };
  auto patched32 = [&good](size_t at, uint32_t value) {
    std::string b = good;
    Patch32(b, at, value);
    return b;
  };
  auto longName = [](bool section) {
    ElfObject o = StandardObject();
    std::string name(1025, 'n');
    if (section)
      o.Code(name, "\x01");
    else
      o.Sym(name, FUNC, GLOBAL, 3);
    return o.Build();
  };
  // The fixed offsets are those of the 32-bit ELF header: the file type at 16 and the offset of
  // the section header table at 32. Within a section header the entry size is at 36. A file of 30
  // bytes ends inside the 52-byte ELF header itself.
  const Case cases[] = {
      {"cut short in the header", [&] { return good.substr(0, 30); }, ELF_ERR_READ,
       "Read error in " + path +
           ": it ends after 30 bytes, before what its headers name (cut short or damaged): assemble it again\n"},
      {"no section header table", [&] { return patched32(32, 0); }, ELF_ERR_NO_SECTION_HEADERS,
       "No Elf Section Header Table found in " + path + "\n"},
      {"type 3",
       [&] {
         std::string b = good;
         Patch16(b, 16, 3);
         return b;
       },
       ELF_ERR_CORRUPTED, "Elf file " + path + " is corrupted\n"},
      {"two symbol tables",
       [] {
         ElfObject o = StandardObject();
         o.AddSection({".symtab2", SYMTAB, 0, 0, std::string(16, '\0'), 0, 2, 0, 16});
         return o.Build();
       },
       ELF_ERR_CORRUPTED, "Elf file " + path + " is corrupted\n"},
      {"symbol entry size 12", [&] { return patched32(layout.SectionHeader(1) + 36, 12); }, ELF_ERR_CORRUPTED,
       "Elf file " + path + " is corrupted\n"},
      {"note of another machine",
       [] {
         ElfObject o = StandardObject();
         o.noteMachine = PINDAR;
         return o.Build();
       },
       ELF_ERR_CORRUPTED, "Elf file " + path + " is corrupted\n"},
      {"code section name of 1025 characters", [&] { return longName(true); }, ELF_ERR_STRING_TOO_LONG,
       "String in 'ExtractCodeSections' is too long\n"},
      {"text file", [] { return std::string("hello, world\n"); }, ELF_ERR_NOT_ELF,
       path + " is not a valid ELF file\n"},
      {"native object (not a library)", [] { return FILE_BuildObjHeader(0x81, 1, 0, 0, 0, "d", "n", "t"); },
       ELF_ERR_NATIVE_OBJECT, path + " is not an ELF object file (ELF object file expected)"},
      {"native library with letter A",
       [&] {
         return NativeLibrary({{"a.o", good}}, 'A');
       },
       ELF_ERR_NOT_LIBRARY, path + " is not a valid PELRIX library file"},
      {"archive member header without terminator",
       [&] {
         std::string b = Archive({{"a.o/", good}});
         // The archive begins with 8 bytes of magic, and a member header of 60 bytes ends in a
         // two-byte mark at its offset 58. Changing the first byte of that mark spoils the header
         // at byte 8, the place that the message names.
         b[8 + 58] = '\'';
         return b;
       },
       ELF_ERR_NOT_ARCHIVE,
       path + " is not a valid ELF archive file: the member header at byte 8 lacks its end mark; make the "
              "library again"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LinkerExit();
    LinkerInit();
    WriteBytes("e.o", c.bytes());
    int32_t answer = Open("e.o");
    EXPECT_TRUE(answer == ELF_OPEN_FAILED || answer == ELF_OPEN_NONE) << answer;
    EXPECT_EQ(ErrorCode(), c.code);
    EXPECT_EQ(Error(), c.text);
    // A failed open leaves no input behind and none current, so the next file can still become
    // input 0.
    EXPECT_EQ(ELF_InputCount(), 0);
    EXPECT_EQ(ELF_CurrentIndex(), -1);
  }

  // Errors found while reading the symbols of an input that opened.
  struct SymbolCase {
    const char *what;
    std::function<void(ElfObject &)> change;
    int32_t code;
    std::string text;
  };
  // Each change adds symbol 10, behind the ten sound ones. CODE has 6 bytes, so a value of 7 lies
  // outside it, and index 200 is beyond the section table.
  const SymbolCase symbolCases[] = {
      {"symbol name of 1025 characters", [](ElfObject &o) { o.Sym(std::string(1025, 's'), FUNC, GLOBAL, 3); },
       ELF_ERR_STRING_OVERRUN, "String buffer overrun in 'SymNameCopy'\n"},
      {"unknown symbol type", [](ElfObject &o) { o.Sym("odd", 5, GLOBAL, 3); }, ELF_ERR_UNKNOWN_TYPE,
       "Object 'odd' has an unknown type\n"},
      {"unknown binding", [](ElfObject &o) { o.Sym("odd", FUNC, 3, 3); }, ELF_ERR_UNKNOWN_TYPE,
       "Object 'odd' has an unknown type\n"},
      {"value beyond its section", [](ElfObject &o) { o.Sym("far", FUNC, GLOBAL, 3, 7); },
       ELF_ERR_SYMBOL_CORRUPTED, "Elf file corrupted - Symbol: 'far'"},
      {"section index beyond the table", [](ElfObject &o) { o.Sym("lost", FUNC, GLOBAL, 200); },
       ELF_ERR_CORRUPTED, "Elf file " + path + " is corrupted\n"},
  };
  for (const SymbolCase &c : symbolCases) {
    SCOPED_TRACE(c.what);
    LinkerExit();
    LinkerInit();
    ElfObject o = StandardObject();
    c.change(o);
    WriteBytes("e.o", o.Build());
    // The open succeeds in spite of the bad symbol; the error appears only when the symbols are
    // read. The ten in front of the bad one are still handed out.
    ASSERT_EQ(Open("e.o"), ELF_OPEN_RELOCATABLE) << Error();
    std::vector<ElfSymbol> symbols = Symbols();
    EXPECT_EQ(symbols.size(), 10u);
    EXPECT_EQ(ErrorCode(), c.code);
    EXPECT_EQ(Error(), c.text);
  }

  // A symbol of type 13 goes out with its numbers only, whatever its section index.
  {
    LinkerExit();
    LinkerInit();
    ElfObject o = StandardObject();
    // Type 13 escapes the checks that stopped the symbols above: neither binding 3 nor the section
    // index 500, far outside the table, raises an error. Eleven symbols therefore come out.
    o.Sym("special", SPECIAL, 3, 500, 8);
    WriteBytes("e.o", o.Build());
    ASSERT_EQ(Open("e.o"), ELF_OPEN_RELOCATABLE);
    std::vector<ElfSymbol> symbols = Symbols();
    ASSERT_EQ(symbols.size(), 11u) << Error();
    EXPECT_EQ(symbols[10].kind, SYMKIND_SPECIAL);
    EXPECT_EQ(symbols[10].sectionIndex, 500u);
    EXPECT_EQ(symbols[10].value, 8u);
  }

  // Errors of the positioning and selection services.
  LinkerExit();
  LinkerInit();
  EXPECT_EQ(ELF_SetFilePos(ELF_POS_SECTION, 1, 0, nullptr), 0);
  EXPECT_EQ(Error(), "Currently no file open\n");
  std::string missing = "missing.o";
  int32_t index = 0;
  EXPECT_EQ(ELF_OpenInput(missing, index, nullptr), ELF_OPEN_FAILED);
  EXPECT_EQ(Error(), "Cannot open missing.o: no such file (nor in the object paths)\n");
  EXPECT_EQ(ELF_SetFileNdx(5), 0);
  EXPECT_EQ(ErrorCode(), ELF_ERR_FILE_NOT_FOUND);
  ELF_ReaderClearError();
  WriteBytes("e.o", good);
  ASSERT_EQ(Open("e.o"), ELF_OPEN_RELOCATABLE);
  std::string name = "NOWHERE";
  EXPECT_EQ(ELF_SetFilePos(ELF_POS_BY_NAME, 0, 0, &name), 0);
  EXPECT_EQ(Error(), "Requested section not found\n");
  EXPECT_EQ(ELF_SetFilePos(ELF_POS_DWARF2, 1, 0, &name), 0);
  EXPECT_EQ(ErrorCode(), ELF_ERR_NO_SECTION);
  ELF_ReaderClearError();
  EXPECT_EQ(ELF_SetFilePos(ELF_POS_PROG_HEADER, 0, 0, nullptr), 0);
  EXPECT_EQ(Error(), "Program header not found\n");
  ASSERT_EQ(ELF_SetFilePos(ELF_POS_SECTION, 3, 0, nullptr), 1);
  EXPECT_EQ(ELF_Skip(7), 0);
  EXPECT_EQ(Error(), "Request is not valid\n");

  // The section callback refusing a section.
  LinkerExit();
  LinkerInit();
  WriteBytes("e.o", good);
  // Set only now, so the opens above ran with a null callback. Refuse turns down every section it
  // is asked about, and the message names CODE, the section at index 3.
  callback = Refuse;
  EXPECT_EQ(Open("e.o"), ELF_OPEN_FAILED);
  EXPECT_EQ(Error(), "Section 'CODE' located in a segment with invalid qualifier.\n");
}

TEST_F(ReaderTest, ReportedErrors) {
  WriteBytes("e.o", "hello");
  Open("e.o");
  EXPECT_NE(ELF_ReportError(), 0);
  EXPECT_EQ(Messages(), Lines{"ERROR L1934: ELF: " + PathOf("e.o") + " is not a valid ELF file"});
  // Nothing pending: a warning with the text "Internal".
  sink.output.clear();
  // The first report took the pending error away, so this one finds none. ELF_ReportIfError,
  // called in the same situation, stays silent and answers 0.
  ELF_ReportError();
  EXPECT_EQ(Messages(), Lines{"WARNING L1933: ELF: Internal"});
  sink.output.clear();
  EXPECT_EQ(ELF_ReportIfError(false), 0);
  EXPECT_EQ(Messages(), Lines{});
}

TEST_F(ReaderTest, DamagedFilesFailCleanly) {
  // Every prefix of an object, an archive and a native library: each opens and reads, or fails with an
  // error pending; nothing is read outside the bytes given.
  std::string object = StandardObject().Build();
  const std::string files[] = {object, Archive({{"a.o/", object}, {"b/", object}}),
                               NativeLibrary({{"a.o", object}, {"b.o", object}})};
  for (const std::string &file : files) {
    // The run starts with the empty file. In steps of 3 the cuts still fall at changing places
    // within fields of two and four bytes, with a third of the files.
    for (size_t length = 0; length < file.size(); length += 3) {
      SCOPED_TRACE(length);
      LinkerExit();
      LinkerInit();
      WriteBytes("d.o", file.substr(0, length));
      int32_t index = -1, answer;
      int32_t rounds = 0;
      // A container is opened again and again until its end. A plain object would only be opened
      // anew each time, so one pass is enough for it. The count of rounds stops a container that
      // never ends; the undamaged ones have two members.
      while ((answer = Open("d.o", &index)) == ELF_OPEN_ARCHIVE_MEMBER || answer == ELF_OPEN_LIBRARY_MEMBER ||
             answer == ELF_OPEN_RELOCATABLE) {
        Symbols();
        std::vector<ElfRelocation> list;
        ELF_GetSymRelocList(index, 3, 0, 0xFFFFFFFF, list);
        ELF_CloseCurrent();
        if (answer == ELF_OPEN_RELOCATABLE || ++rounds > 4)
          break;
      }
      // A plain object and the end of a container are good outcomes even for a cut file; any other
      // answer has to come with an error that can be reported.
      if (answer != ELF_OPEN_RELOCATABLE && answer != ELF_OPEN_CONTAINER_END) {
        EXPECT_NE(ErrorCode(), 0) << answer;
      }
      ELF_ReaderClearError();
    }
  }
}

TEST_F(ReaderTest, EveryByteDamagedInTurn) {
  // Each byte of an object inverted in turn, read and imported as an input of a link: whatever the
  // damage, the reader and the import either take the input or report it.
  std::string object = StandardObject().Build();
  ElfObject small;
  small.Sym("s", FUNC, GLOBAL, static_cast<uint16_t>(small.Code("C", "\x01")), 0, 1);
  std::string member = small.Build();
  const std::string files[] = {object, Archive({{"/", "x"}, {"a/", member}, {"b.o/", member}}),
                               NativeLibrary({{"a.o", member}, {"b.o", member}})};
  for (const std::string &file : files) {
    for (size_t at = 0; at < file.size(); ++at) {
      SCOPED_TRACE(at);
      LinkerExit();
      LinkerInit();
      std::string bytes = file;
      bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
      WriteBytes("d.o", bytes);
      int32_t answers = 0;
      int32_t result = LINK_ReadInput("d.o", &answers);
      if (result == LINK_READ_FAILED || result == LINK_READ_DAMAGED) {
        EXPECT_NE(answers, 0);
      }
      std::vector<ElfRelocation> list;
      // Nothing is expected of the list, since damage may leave any relocations in it. The call
      // only has to return, for each input that was recorded before the damage showed.
      for (int32_t i = 0; i < ELF_InputCount(); ++i)
        ELF_GetSymRelocList(i, 3, 0, 0xFFFFFFFF, list);
    }
  }
}

TEST_F(ReaderTest, OffsetsPastTheEndAndBadStringIndexes) {
  ElfObject o = StandardObject();
  std::string good = o.Build();
  const Layout layout = o.LastLayout();
  const uint32_t past = static_cast<uint32_t>(good.size() + 10);
  struct Case {
    const char *what;
    size_t at;
    uint32_t value;
    bool atOpen; // fails when opened (else when the symbols are read)
  };
  // The offsets are fields of a 32-bit section header: name index at 0, type at 4, file offset at
  // 16, size at 20 and link at 24. The very large sizes test the sums: adding 0xFFFFFFF0 to an
  // offset in 32 bits wraps round to 16 less than the offset, which would look as if it lay inside
  // the file.
  const Case cases[] = {
      {"section headers past the end", 32, past, true},
      {"section-name table past the end", layout.SectionHeader(layout.sectionCount - 1) + 16, past, true},
      {"section-name table larger than the file", layout.SectionHeader(layout.sectionCount - 1) + 20, past,
       true},
      {"section name beyond its table", layout.SectionHeader(3), 0x10000, true},
      {"symbol table past the end", layout.SectionHeader(1) + 16, past, true},
      {"symbol table larger than the file", layout.SectionHeader(1) + 20, 0xFFFFFFF0, true},
      {"symbol strings past the end", layout.SectionHeader(2) + 16, past, true},
      {"symbol string table link beyond the sections", layout.SectionHeader(1) + 24, 99, true},
      {"section-name table without file bytes", layout.SectionHeader(layout.sectionCount - 1) + 4, NOBITS,
       true},
      {"symbol strings without file bytes", layout.SectionHeader(2) + 4, NOBITS, true},
      {"symbol name beyond its table", layout.symtabOffset + 16 * 5, 0x7FFFFFFF, false},
      {"note sizes beyond the note", layout.noteOffset + 4, 0xFFFFFFF0, false},
      // Any section with file bytes past the end of the file fails the open, before its size is trusted.
      {"relocations past the end", layout.SectionHeader(layout.sectionCount - 3) + 16, past, true},
      {"code larger than the file", layout.SectionHeader(3) + 20, 0x24000000, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LinkerExit();
    LinkerInit();
    std::string bytes = good;
    Patch32(bytes, c.at, c.value);
    WriteBytes("d.o", bytes);
    int32_t answer = Open("d.o");
    if (c.atOpen) {
      EXPECT_EQ(answer, ELF_OPEN_FAILED);
      EXPECT_NE(ErrorCode(), 0);
      continue;
    }
    ASSERT_EQ(answer, ELF_OPEN_RELOCATABLE) << Error();
    Symbols();
    std::vector<ElfRelocation> list;
    ELF_GetSymRelocList(0, 3, 0, 6, list);
    // The branch is picked by the text of the case, so renaming that case in the table needs the
    // same change here.
    if (std::string(c.what) == "note sizes beyond the note") {
      // A note that does not fit ends the walk of the notes: nothing learnt, nothing failed.
      EXPECT_EQ(ELF_Input(0)->memoryModel, 0);
      EXPECT_EQ(ErrorCode(), 0);
    } else {
      EXPECT_NE(ErrorCode(), 0);
    }
  }
}

TEST_F(ReaderTest, NotesOfAnotherProducerAndDebugKinds) {
  ElfObject o = StandardObject();
  // Notes count only under the producer name the reader knows. Under another name the object still
  // opens, but producer kind, model and date stay empty.
  o.noteName = "OTHER";
  WriteBytes("n.o", o.Build());
  ASSERT_EQ(Open("n.o"), ELF_OPEN_RELOCATABLE);
  ElfGenData general;
  ELF_GetGenData(general);
  EXPECT_EQ(general.producerKind, 0);
  EXPECT_EQ(general.memoryModel, 0);
  EXPECT_EQ(general.dateText, "");

  struct Case {
    std::vector<const char *> sections;
    int32_t kind;
  };
  // With .debug_info or .debug_line alone the kind is 5, with .line it is 2. When .debug and
  // .debug_info are both there the answer is 2 as well, so .debug_info does not settle it alone.
  const Case cases[] = {
      {{".debug_info"}, 5}, {{".debug_line"}, 5}, {{".line"}, 2}, {{".debug", ".debug_info"}, 2}};
  for (const Case &c : cases) {
    LinkerExit();
    LinkerInit();
    ElfObject d = StandardObject();
    for (const char *name : c.sections)
      d.AddSection({name, PROGBITS, 0, 0, "x"});
    WriteBytes("d.o", d.Build());
    ASSERT_EQ(Open("d.o"), ELF_OPEN_RELOCATABLE);
    ELF_GetGenData(general);
    EXPECT_EQ(general.debugKind, c.kind) << c.sections[0];
  }
}

TEST_F(ReaderTest, NotesInEveryLayout) {
  for (ElfObject::NoteLayout layout : {ElfObject::NoteLayout::Packed, ElfObject::NoteLayout::PaddingCounted,
                                       ElfObject::NoteLayout::Padded}) {
    SCOPED_TRACE(static_cast<int>(layout));
    LinkerExit();
    LinkerInit();
    // The default date has 8 characters, a multiple of 4, and would need no padding. The 6
    // characters set below make the three layouts differ, and the text must come back without the
    // padding in each of them.
    ElfObject o = StandardObject();
    o.noteLayout = layout;
    o.dateText = "1/2/03"; // 6 bytes: padded by 2
    o.producer = 'C';
    WriteBytes("n.o", o.Build());
    ASSERT_EQ(Open("n.o"), ELF_OPEN_RELOCATABLE);
    ElfGenData general;
    ELF_GetGenData(general);
    EXPECT_EQ(general.producerKind, 'C');
    EXPECT_EQ(general.memoryModel, 's');
    EXPECT_EQ(general.dateText, "1/2/03");
  }
}

TEST_F(ReaderTest, AbsoluteSymbolsBelongToThePlacedSectionThatHoldsThem) {
  ElfObject o;
  o.type = 2; // a ROM library
  // ROMCODE covers 0xC000 to 0xC01F. The symbol inside, at 0xC010, gets this section's index but
  // keeps the section name .abs and placement 1; outside, at 0x50, stays with the absolute index.
  // In a file that is already placed a symbol's value is an address, so placed has 0xC004 and not
  // the offset 4.
  uint16_t code = static_cast<uint16_t>(o.Code("ROMCODE", std::string(0x20, '\x01'), 0xC000));
  o.Sym("inside", FUNC, GLOBAL, SHN_ABS, 0xC010, 4);
  o.Sym("outside", NOTYPE, GLOBAL, SHN_ABS, 0x50, 0);
  o.Sym("placed", FUNC, GLOBAL, code, 0xC004, 2);
  WriteBytes("rom.abs", o.Build());
  ASSERT_EQ(Open("rom.abs"), ELF_OPEN_EXECUTABLE);
  EXPECT_TRUE(ELF_CurrentIsExecutable());
  std::vector<ElfSymbol> symbols = Symbols();
  ASSERT_EQ(symbols.size(), 4u) << Error();
  EXPECT_EQ(symbols[1].sectionIndex, code);
  EXPECT_EQ(symbols[1].sectionName, ".abs");
  EXPECT_EQ(symbols[1].placement, 1);
  EXPECT_EQ(symbols[2].sectionIndex, ELF_SHN_ABS);
  EXPECT_EQ(symbols[2].placement, 1);
  EXPECT_EQ(symbols[3].placement, 2);
  EXPECT_EQ(symbols[3].sectionName, "ROMCODE");
  EXPECT_EQ(ELF_GetSectAddr(code), 0xC000u);
}

TEST_F(ReaderTest, DwarfCopyAppliesRelocationsAndNeverSplitsAField) {
  // Two used inputs with a .debug_info of 10 bytes each and relocated 4-byte fields.
  for (const char *name : {"x.o", "y.o"}) {
    ElfObject o;
    uint16_t code = static_cast<uint16_t>(o.Code("C", "\x01\x02"));
    o.Sym("f", FUNC, GLOBAL, code, 0, 2);
    uint32_t info = o.AddSection({".debug_info", PROGBITS, 0, 0, std::string(10, '\0')});
    // The relocated fields cover bytes 2 to 5 and 6 to 9. Symbol 1 has an address and symbol 0 has
    // none, so the first field receives the target's bytes and the second is fixed in the mode for
    // a missing target.
    o.AddRelocation(info, 2, 1, 1, 0);
    o.AddRelocation(info, 6, 0, 1, 0);
    ASSERT_NO_FATAL_FAILURE(OpenUsed(name, o.Build()));
  }
  std::vector<std::pair<size_t, size_t>> blocks; // {length, fields patched in it}
  std::string copied;
  std::vector<uint32_t> bases;
  size_t patched = 0;
  DwarfCopyHooks hooks;
  hooks.symbolAddress = [](LinkData *, uint32_t number, uint32_t &address) {
    address = number == 1 ? 0xAABBCCDD : 0;
    return number == 1;
  };
  hooks.fixup = [&](int32_t type, int32_t mode, uint8_t *block, size_t length, size_t position,
                    uint32_t address, uint32_t addend, uint32_t base, uint32_t offset) {
    // The position is relative to the block, and the hook sees only this block, so all 4 bytes of
    // the field must lie inside it.
    EXPECT_LE(position + 4, length);
    bases.push_back(base);
    for (int i = 0; i < 4; ++i)
      block[position + i] =
          static_cast<uint8_t>(mode == FIXUP_MODE_DEBUG_NO_TARGET ? 0xEE : address >> (24 - 8 * i));
    ++patched;
    return true;
  };
  hooks.writeBlock = [&](const uint8_t *bytes, size_t length) {
    blocks.push_back({length, patched});
    copied.append(reinterpret_cast<const char *>(bytes), length);
    return true;
  };
  // Blocks of at most 5 bytes: the field at 2 ends a block at 2, the one at 6 at 6.
  ASSERT_EQ(ELF_CopyFixDWARF(".debug_info", 5, false, hooks), 1) << Error();
  // The cuts fall at 2 and 6, which gives blocks of 2, 4 and 4 bytes for each input. A first block
  // of the full 5 bytes would split the field that covers bytes 2 to 5.
  std::string expected = std::string(2, '\0') + "\xAA\xBB\xCC\xDD" + std::string(4, '\xEE');
  EXPECT_EQ(copied, expected + expected);
  // The base is the number of bytes that earlier inputs put into the same output section: 0 for
  // both fields of x.o and 10 for those of y.o.
  EXPECT_EQ(bases, (std::vector<uint32_t>{0, 0, 10, 10}));
  for (auto [length, count] : blocks)
    EXPECT_LE(length, 5u);

  // A fix-up that fails stops that section with 1017.
  hooks.fixup = [](int32_t, int32_t, uint8_t *, size_t, size_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return false;
  };
  // Both inputs fail at their first field, and the pending error names y.o: the failure in x.o
  // does not keep the next input from being tried.
  EXPECT_EQ(ELF_CopyFixDWARF(".debug_info", 64, false, hooks), 0);
  EXPECT_EQ(Error(), "Fixup error: Fixup error in '" + PathOf("y.o") + "' at offset 2\n");
}

TEST_F(ReaderTest, DwarfRelocationBeyondItsSectionIsReported) {
  // x.o has a fix-up past the end of its section besides a sound one; y.o after it is sound.
  for (const char *name : {"x.o", "y.o"}) {
    ElfObject o;
    uint32_t info = o.AddSection({".debug_info", PROGBITS, 0, 0, std::string(4, '\0')});
    o.AddRelocation(info, 0, 0, 1, 0);
    // The section has 4 bytes, so offset 12 lies outside it. Such a relocation must never reach
    // the fix-up hook, which would then write past the end of the block.
    if (name[0] == 'x')
      o.AddRelocation(info, 12, 0, 1, 0);
    ASSERT_NO_FATAL_FAILURE(OpenUsed(name, o.Build()));
  }
  std::string copied;
  std::vector<uint32_t> bases;
  DwarfCopyHooks hooks;
  hooks.fixup = [&](int32_t, int32_t, uint8_t *block, size_t, size_t position, uint32_t, uint32_t,
                    uint32_t base, uint32_t) {
    bases.push_back(base);
    block[position] = 0xEE;
    return true;
  };
  hooks.writeBlock = [&copied](const uint8_t *bytes, size_t length) {
    copied.append(reinterpret_cast<const char *>(bytes), length);
    return true;
  };
  EXPECT_EQ(ELF_CopyFixDWARF(".debug_info", 64, false, hooks), 0);
  ELF_ReportError();
  EXPECT_EQ(
      Messages(),
      Lines{"WARNING L1933: ELF: DWARF fixup incorrect: Fixups for DWARF section '.debug_info' not correcly "
            "generated."});
  // The damaged section is still copied whole with its sound field fixed, so that y.o's part lies where the
  // other debug sections were told it would.
  EXPECT_EQ(copied, std::string("\xEE\0\0\0\xEE\0\0\0", 8));
  // Three relocations lead to two calls, because the bad one is left out. The base for y.o is 4,
  // the full length of the section in x.o.
  EXPECT_EQ(bases, (std::vector<uint32_t>{0, 4}));
  // An input that is not used contributes nothing.
  LinkerExit();
  LinkerInit();
  // Opened but not marked as used, so nothing of it is copied and its bad relocation is not
  // reported either: the answer is 1.
  ASSERT_EQ(Open("x.o"), ELF_OPEN_RELOCATABLE);
  size_t written = 0;
  hooks.writeBlock = [&written](const uint8_t *, size_t length) {
    written += length;
    return true;
  };
  EXPECT_EQ(ELF_CopyFixDWARF(".debug_info", 64, false, hooks), 1);
  EXPECT_EQ(written, 0u);
}

} // namespace
