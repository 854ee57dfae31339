// The linker program reading its inputs: objects, archives and native libraries named in NAMES, the
// processor and memory-model checks, and inputs that cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Assemble/writers/relocation_kinds.h"
#include "absimage.h"
#include "objgen.h"
#include "platform/testsupport/testsupport.h"
#include "tool_run.h"

namespace {

using namespace objgen;
using testsupport::RunResult;
using Lines = std::vector<std::string>;

// A Corla-style object with two code sections (each reaches the section callback) and a function.
std::string Object(uint16_t machine, int32_t model, const std::string &function) {
  ElfObject o;
  o.machine = machine;
  o.model = model;
  uint16_t code = static_cast<uint16_t>(o.Code("CODE", std::string(8, '\x9D')));
  o.Code("MORE", std::string(4, '\x9D'));
  o.SectionSymbol(code);
  o.Sym(function, FUNC, GLOBAL, code, 0, 8);
  return o.Build();
}

class InputsRun : public ::testing::Test {
protected:
  void Write(const std::string &name, const std::string &bytes) { testsupport::WriteFile(dir / name, bytes); }

  // Links a parameter file naming the inputs, with `init` as the startup function. The inputs have no
  // startup data; these cases look at the reading, so that warning is switched off.
  RunResult Link(const std::string &names, const std::vector<std::string> &options = {},
                 const std::string &init = "main") {
    Write("t.prm",
          "LINK out.abs\nNAMES " + names +
              " END\nSEGMENTS\n  ROM = READ_ONLY 0x8000 TO 0xFFFF;\n  RAM = READ_WRITE 0x100 TO 0x7FF;\n"
              "END\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x10\nINIT " +
              init + "\n");
    testsupport::RunOptions run;
    run.cwd = dir.path();
    for (const char *name :
         {"GENPATH", "PXPATH", "OBJPATH", "ERRORFILE", "LINKOPTIONS", "ENVIRONMENT", "DEFAULTDIR"})
      run.env[name] = std::nullopt;
    std::vector<std::string> args = options;
    args.push_back("-WmsgSd1107");
    args.push_back("t.prm");
    RunResult result = testsupport::RunProgram(testsupport::BinPath("linker"), args, run);
    EXPECT_EQ(TwinDifferences(dir.path()), "");
    return result;
  }

  // The object as x.o links, its code at 0x8000 the bytes given in hexadecimal: the ground that the damaged
  // copies of it stand on.
  void ExpectLinks(const std::string &object, const std::string &code) {
    Write("x.o", object);
    RunResult run = Link("x.o");
    ASSERT_EQ(run.status, 0) << run.out;
    AbsImage image(testsupport::ReadFile(dir / "out.abs"));
    EXPECT_EQ(Hex(image.Loaded(0x8000, static_cast<uint32_t>(code.size() / 2))), code);
  }
  // The object as x.o is refused as corrupted.
  void ExpectCorrupted(const std::string &object) {
    Write("x.o", object);
    RunResult run = Link("x.o");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(Numbered(run.out), Lines{"ERROR L1934: ELF: Elf file " + (dir / "x.o") + " is corrupted"})
        << run.out;
  }

  // The numbered messages of the output, from the kind word on.
  static Lines Numbered(const std::string &output) {
    Lines found;
    size_t start = 0;
    while (start < output.size()) {
      size_t end = output.find('\n', start);
      std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
      for (const char *kind : {"FATAL L", "ERROR L", "WARNING L"}) {
        size_t at = line.find(kind);
        if (at != std::string::npos) {
          found.push_back(line.substr(at));
          break;
        }
      }
      start = end == std::string::npos ? output.size() : end + 1;
    }
    return found;
  }

  testsupport::TempDir dir{"inputsrun"};
};

TEST_F(InputsRun, ProcessorOfAnotherFamilyIsReportedOncePerInput) {
  Write("p.o", Object(PINDAR, 's', "pf"));
  Write("c.o", Object(CORLA, 's', "cf"));
  RunResult run = Link("p.o c.o");
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(
      Numbered(run.out),
      Lines{"ERROR L1400: Incompatible processor: Pindar in previous files and Corla in current file c.o: "
            "assemble its source with apindar, the Pindar's assembler"})
      << run.out;
  EXPECT_EQ(run.out.find("Marking Referenced Objects"), std::string::npos);
}

// An input of another processor, or of a machine number the linker does not know, is named (a library's
// member with its library), with what to do; the link fails and writes nothing.
TEST_F(InputsRun, AnInputOfAnotherProcessorIsNamed) {
  Write("start.o", Object(CORLA, 's', "main"));
  Write("sabik.o", Object(SABIK, 's', "sf"));
  Write("three.o", Object(3, 's', "tf"));
  Write("lib.a", Archive({{GnuName("util.o"), Object(SABIK, 's', "uf")}}));
  const std::string corlaAdvice = ": assemble its source with acorla, the Corla's assembler";
  const struct {
    const char *names;
    Lines messages;
  } cases[] = {
      {"start.o sabik.o",
       {"ERROR L1400: Incompatible processor: Corla in previous files and Sabik in current file sabik.o" +
        corlaAdvice}},
      {"start.o three.o",
       {"ERROR L1403: Unknown processor 3 in three.o",
        "ERROR L1400: Incompatible processor: Corla in previous files and unknown processor 3 in current file "
        "three.o" + corlaAdvice}},
      // The first input chooses the processor: an unknown one chooses none, and the next input chooses.
      {"three.o start.o",
       {"ERROR L1403: Unknown processor 3 in three.o: assemble its source with the assembler of its "
        "processor (acorla, asabik, apindar)"}},
      {"start.o lib.a",
       {"ERROR L1400: Incompatible processor: Corla in previous files and Sabik in current file util.o - "
        "lib.a" +
        corlaAdvice}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.names);
    RunResult run = Link(c.names);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(Numbered(run.out), c.messages) << run.out;
    EXPECT_FALSE(testsupport::FileExists(dir / "out.abs"));
  }
}

TEST_F(InputsRun, MemoryModels) {
  Write("s.o", Object(CORLA, 's', "sf"));
  Write("b.o", Object(CORLA, 'm', "bf"));
  RunResult run = Link("s.o b.o", {}, "sf");
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(
      Numbered(run.out),
      Lines{"ERROR L1401: Incompatible memory model: SMALL in previous files and BANKED in current file b.o: "
            "assemble every file with the same -M option (-Ms or -Mb; -Ml on the Sabik)"})
      << run.out;

  // A letter that is no model, or none at all (an object of another assembler), names the file, first or
  // after the others; it is no model that differs from theirs.
  Write("q.o", Object(CORLA, 'q', "qf"));
  Write("n.o", Object(CORLA, -1, "nf"));
  const std::string advice = ": assemble its source with acorla, the Corla's assembler (with -F2)";
  const struct {
    const char *names;
    Lines messages;
  } unknown[] = {
      {"q.o s.o", {"ERROR L1404: Unknown memory model 113 in q.o" + advice}},
      {"s.o q.o", {"ERROR L1404: Unknown memory model 113 in q.o" + advice}},
      {"s.o n.o", {"ERROR L1404: Unknown memory model 0 in n.o" + advice}},
  };
  for (const auto &c : unknown) {
    SCOPED_TRACE(c.names);
    run = Link(c.names, {}, "sf");
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(Numbered(run.out), c.messages) << run.out;
  }

  // The user may lower the check to a warning; the link goes on.
  run = Link("s.o b.o", {"-WmsgSw1401"}, "sf");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Marking Referenced Objects"), std::string::npos);
}

TEST_F(InputsRun, ArchivesAndNativeLibraries) {
  Write("main.o", Object(CORLA, 's', "main"));
  Write("lib.a", Archive({{"/", "symbols"}, {GnuName("x"), Object(CORLA, 's', "xf")}}));
  Write("n.lib", NativeLibrary({{"y.o", Object(CORLA, 's', "yf")}}));
  RunResult run = Link("main.o lib.a n.lib");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Numbered(run.out), Lines{}) << run.out;
  for (const char *line : {"Reading file 'main.o'", "Reading file 'lib.a'", "Reading file 'n.lib'"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line;
}

// Each input that cannot be read is one error, the reader's, which says why (a second one without the
// reason once followed it for an input that could not be opened).
TEST_F(InputsRun, InputsThatCannotBeRead) {
  Write("main.o", Object(CORLA, 's', "main"));
  Write("cut.o", Object(CORLA, 's', "cf").substr(0, 100));
  std::filesystem::create_directory(dir / "folder.o");
  RunResult run = Link("main.o gone.o cut.o folder.o");
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(Numbered(run.out),
            (Lines{"ERROR L1934: ELF: Cannot open gone.o: no such file (nor in the object paths)",
                   "ERROR L1934: ELF: Read error in " + (dir / "cut.o") +
                       ": it ends after 100 bytes, before what its headers name (cut short or damaged): "
                       "assemble it again",
                   "ERROR L1934: ELF: Cannot open folder.o: it is a folder"}))
      << run.out;
  EXPECT_NE(run.out.find("ERROR *** 3 error(s), "), std::string::npos) << run.out;

  // -L directories are searched for a file that cannot be opened as named.
  testsupport::WriteFile(dir / "objs/gone.o", Object(CORLA, 's', "gf"));
  run = Link("main.o gone.o", {"-Lobjs"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Reading file 'objs/gone.o'"), std::string::npos) << run.out;
}

// A library in NAMES that is cut short, or whose member header is damaged, is named with what is wrong with
// it (once only "File is not a valid ELF archive file", naming neither).
TEST_F(InputsRun, ADamagedArchiveIsNamedWithItsDamage) {
  Write("main.o", Object(CORLA, 's', "main"));
  const std::string member = Object(CORLA, 's', "uf");
  const std::string good = Archive({{GnuName("util.o"), member}});
  Write("libu.a", good);
  RunResult run = Link("main.o libu.a");
  ASSERT_EQ(run.status, 0) << run.out;
  std::filesystem::remove(dir / "out.abs");

  const std::string size = std::to_string(member.size());
  auto sizeField = [&](const std::string &text) {
    std::string bytes = good;
    bytes.replace(8 + 48, 10, (text + std::string(10, ' ')).substr(0, 10));
    return bytes;
  };
  std::string unmarked = good;
  unmarked[8 + 58] = '\'';
  const struct {
    const char *what;
    std::string bytes;
    std::string damage;
  } cases[] = {
      {"cut to 100 bytes", good.substr(0, 100),
       "the member 'util.o' at byte 8 claims " + size +
           " bytes, but the file ends 32 bytes after its header"},
      {"cut inside the member header", good.substr(0, 40),
       "the member header at byte 8 is cut short by the end of the file"},
      {"member size 99999999", sizeField("99999999"),
       "the member 'util.o' at byte 8 claims 99999999 bytes, but the file ends " +
           std::to_string(good.size() - 68) + " bytes after its header"},
      {"member size -5", sizeField("-5"), "the member header at byte 8 has no decimal member size"},
      {"no end mark", unmarked, "the member header at byte 8 lacks its end mark"},
      {"a second member cut short", good + std::string(good.substr(8, 70)),
       "the member 'util.o' at byte " + std::to_string(good.size()) + " claims " + size +
           " bytes, but the file ends 10 bytes after its header"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Write("libu.a", c.bytes);
    run = Link("main.o libu.a");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(Numbered(run.out),
              Lines{"ERROR L1934: ELF: " + (dir / "libu.a") +
                    " is not a valid ELF archive file: " + c.damage + "; make the library again"})
        << run.out;
    EXPECT_FALSE(testsupport::FileExists(dir / "out.abs"));
  }
}

// An allocated section that runs past the end of the address space (the linker once allocated what an
// object in it claimed, a gigabyte): the input is corrupted.
TEST_F(InputsRun, ASectionPastTheEndOfTheAddressSpace) {
  ElfObject wraps;
  uint16_t code = static_cast<uint16_t>(wraps.Code("CODE", std::string(8, '\x9D'), 0xFFFFFFFC));
  wraps.Sym("main", FUNC, GLOBAL, code, 0xFFFFFFFC, 8);
  Write("wraps.o", wraps.Build());
  RunResult run = Link("wraps.o");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(Numbered(run.out), (Lines{"ERROR L1934: ELF: Elf file " + (dir / "wraps.o") + " is corrupted"}))
      << run.out;

  EXPECT_FALSE(testsupport::FileExists(dir / "out.abs"));
}

// A library member whose no-bits section, placed at 0x10000, claims 0x25000011 bytes (the linker once
// allocated and zero-filled that much, 620 MB, and ended with "Processing ok"): a section that ends beyond
// the processor's addresses fails the link, naming the member and the section, and nothing is written.
TEST_F(InputsRun, ASectionBeyondTheProcessorsAddresses) {
  ElfObject damaged;
  uint16_t big = static_cast<uint16_t>(damaged.Bss("BIG", 0x25000011, 0x10000));
  damaged.SectionSymbol(big);
  damaged.Sym("huge", OBJECT, GLOBAL, big, 0, 0x25000011);
  Write("main.o", Object(CORLA, 's', "main"));
  Write("d.lib", NativeLibrary({{"big.o", damaged.Build()}}));
  RunResult run = Link("main.o d.lib");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(Numbered(run.out), (Lines{"ERROR L1128: Section BIG of big.o - " + (dir / "d.lib") +
                                      " ends at 0X25010010, beyond the highest address of the processor "
                                      "(0XFFFFFF)",
                                      "WARNING L1127: Object allocated outside of segment bounds."}))
      << run.out;
  for (const char *name : {"out.abs", "out.SX", "out.map"})
    EXPECT_FALSE(testsupport::FileExists(dir / name)) << name;

  // The last address itself is the processor's, in the banked model (the small model's addresses end at
  // 0xFFFF).
  ElfObject fits;
  fits.model = 'm';
  uint16_t top = static_cast<uint16_t>(fits.Bss("TOP", 0x10, 0xFFFFF0));
  fits.SectionSymbol(top);
  Write("main.o", Object(CORLA, 'm', "main"));
  Write("d.lib", NativeLibrary({{"top.o", fits.Build()}}));
  run = Link("main.o d.lib");
  EXPECT_EQ(run.status, 0) << run.out;
}

// A symbol whose section number lies in the extended table (SHN_XINDEX in its entry, the number in
// .symtab_shndx) must name a real section there. Numbers in the range that the linker keeps for the reserved
// indices once passed for the absolute section: the symbol linked at address 0 with "Processing ok".
TEST_F(InputsRun, ExtendedSectionNumbersNameRealSections) {
  ElfObject o;
  o.producer = 'C';
  uint16_t code = static_cast<uint16_t>(o.Code("CODE", std::string("\x16\x00\x00\x3D", 4)));
  uint32_t more = o.Code("MORE", "\x3D");
  std::string table(12, '\0'); // the entries of the null symbol, main and target
  Patch32(table, 8, more);
  uint32_t tableIndex = o.AddSection(Section(".symtab_shndx", 18, 0, 0, table, 0, 1, 0, 4));
  o.Sym("main", FUNC, GLOBAL, code, 0, 4);
  uint32_t target = o.Sym("target", FUNC, GLOBAL, 0xFFFF, 0, 1);
  o.AddRelocation(code, 1, target, 1, 0x000F); // JSR target
  std::string good = o.Build();
  uint32_t entry = o.LastLayout().sectionOffsets[tableIndex] + 8;
  uint32_t count = o.LastLayout().sectionCount;

  ASSERT_NO_FATAL_FAILURE(ExpectLinks(good, "1680043D3D"));

  // Besides numbers that name no section: .symtab, .strtab, the table itself, .rela.CODE, .note, .shstrtab.
  for (uint32_t damaged :
       {0x7FFFFFF1u, 0x7FFF1234u, 0x7FFF0008u, count, count + 1, 0xFF00u, 0xFFFFu, 0x80000000u, 0xFFFFFFFFu,
        1u, 2u, tableIndex, tableIndex + 1, count - 2, count - 1}) {
    SCOPED_TRACE(damaged);
    std::string bytes = good;
    Patch32(bytes, entry, damaged);
    ExpectCorrupted(bytes);
  }
  // SHN_XINDEX with no table to look in.
  std::string bytes = good;
  Patch32(bytes, o.LastLayout().SectionHeader(tableIndex) + 4, PROGBITS); // sh_type
  ExpectCorrupted(bytes);
}

// A label plus a constant in a 16-bit field (JSR target+$7FFD, target at 0x8003). An object of an older
// assembler has it as the absolute type with the word of 16 bits, the constant in the field only: 7FFD, or
// FFFF, which might stand for -1 as well as for +0xFFFF. It links as it always did, with the sum's low 16
// bits (JSR $0000). The assemblers now carry the constant whole as the addend of an address sum (type 8),
// which the link judges whatever the field's bytes hold: a sum beyond 0xFFFF or below 0 fails it with
// L1907, naming the sum; one within links.
TEST_F(InputsRun, ALabelSumOfAnOlderObjectLinksAsBeforeAndAWholeConstantIsJudged) {
  const char *const small =
      ": a 16-bit address of the small memory model reaches 0 to 0xFFFF only: place that "
      "section where the sum lies from 0 to 0xFFFF";
  const struct {
    const char *what;
    uint8_t type;
    uint32_t addend;
    const char *field;  // the field's bytes in the object
    const char *linked; // the bytes at 0x8000, or the sum that fails the link
  } cases[] = {
      {"an older object's sum beyond 0xFFFF", 1, 0x000F, "\x7F\xFD", "1600003D"},
      {"an older object's sum of -1 or 0xFFFF", 1, 0x000F, "\xFF\xFF", "1680023D"},
      {"a sum beyond 0xFFFF", 8, AddressSumAddend(0x7FFD), "\x7F\xFD",
       ": its sum with the constant 0X7FFD is 0X10000"},
      {"a sum below 0", 8, AddressSumAddend(-0x8004), "\x7F\xFC",
       ": its sum with the constant -0X8004 is -0X1"},
      {"a sum beyond 0xFFFF by 0x10000", 8, AddressSumAddend(0x10000), "\x00\x00",
       ": its sum with the constant 0X10000 is 0X18003"},
      {"a sum up to 0xFFFF", 8, AddressSumAddend(0x7FFC), "\x00\x00", "16FFFF3D"},
      {"a sum down to 0", 8, AddressSumAddend(-0x8003), "\x12\x34", "1600003D"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ElfObject o;
    o.producer = 'C';
    uint16_t code =
        static_cast<uint16_t>(o.Code("CODE", std::string("\x16", 1) + std::string(c.field, 2) + "\x3D"));
    o.Sym("main", FUNC, GLOBAL, code, 0, 3);
    uint32_t target = o.Sym("target", FUNC, GLOBAL, code, 3, 1);
    o.AddRelocation(code, 1, target, c.type, c.addend);
    std::string linked = c.linked;
    if (linked[0] != ':') {
      ASSERT_NO_FATAL_FAILURE(ExpectLinks(o.Build(), linked));
      continue;
    }
    Write("x.o", o.Build());
    std::filesystem::remove(dir / "out.abs");
    RunResult run = Link("x.o");
    EXPECT_EQ(run.status, 1) << run.out;
    Lines numbered = Numbered(run.out);
    ASSERT_EQ(numbered.size(), 1u) << run.out;
    EXPECT_EQ(numbered[0].rfind("ERROR L1907: Fixup overflow in main (section CODE of x.o), to target", 0),
              0u)
        << run.out;
    EXPECT_NE(numbered[0].find("type 8, at offset 0X1" + linked + small), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.abs"));
  }
}

// A relocation of a type the back end does not know leaves its field as the object has it. The message may be
// moved: as an error it stops the link with nothing written; moved away it lets the link go on with the
// object's own bytes (a moved message once failed the link all the same, told as a warning or not at all).
TEST_F(InputsRun, AnUnknownFixupTypeMovedAwayFromAnErrorLinks) {
  ElfObject o;
  o.producer = 'C';
  uint16_t code = static_cast<uint16_t>(o.Code("CODE", std::string("\x16\x12\x34\x3D", 4)));
  o.Sym("main", FUNC, GLOBAL, code, 0, 4);
  uint32_t target = o.Sym("target", FUNC, GLOBAL, code, 3, 1);
  o.AddRelocation(code, 1, target, 200, 0); // JSR target, of no known type
  Write("x.o", o.Build());
  const struct {
    const char *option;
    const char *shown;
    bool links;
  } cases[] = {{nullptr, "ERROR", false}, {"-WmsgSw1930", "WARNING", true}, {"-WmsgSd1930", nullptr, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.option ? c.option : "default");
    std::filesystem::remove(dir / "out.abs");
    RunResult run = Link("x.o", c.option ? std::vector<std::string>{c.option} : std::vector<std::string>{});
    EXPECT_EQ(run.status == 0, c.links) << run.out;
    EXPECT_EQ(run.out.find("L1930: Unknown fixup type in main (section CODE of x.o), to target") !=
                  std::string::npos,
              c.shown != nullptr)
        << run.out;
    if (c.shown) {
      EXPECT_NE(run.out.find(std::string(c.shown) + " L1930"), std::string::npos) << run.out;
    }
    ASSERT_EQ(std::filesystem::exists(dir / "out.abs"), c.links) << run.out;
    if (c.links) {
      EXPECT_EQ(Hex(AbsImage(testsupport::ReadFile(dir / "out.abs")).Loaded(0x8000, 4)), "1612343D");
    }
  }
}

// The identification and header sizes of an input: a file of another class, byte order or version, or with
// tables of entries of another size, would be read with the wrong layout (one without a byte order once
// linked, read in one order and written in the other).
TEST_F(InputsRun, TheIdentificationOfAnInputIsChecked) {
  Write("main.o", Object(CORLA, 's', "main"));
  const std::string good = Object(CORLA, 's', "xf");
  struct Damage {
    const char *what;
    size_t at;
    uint32_t value;
    int bytes;
  };
  const Damage damages[] = {
      {"ELF64", 4, 2, 1},
      {"no class", 4, 0, 1},
      {"no byte order", 5, 0, 1},
      {"byte order 3", 5, 3, 1},
      {"identification version 0", 6, 0, 1},
      {"identification version 2", 6, 2, 1},
      {"version 0", 20, 0, 4},
      {"version 2", 20, 2, 4},
      {"header size 0", 40, 0, 2},
      {"header size 64", 40, 64, 2},
      {"section entries of 0", 46, 0, 2},
      {"section entries of 64", 46, 64, 2},
      {"program headers of 0 bytes", 0, 0, 0}, // e_phoff 52, e_phnum 1, e_phentsize 0
  };
  const Lines refused{"ERROR L1934: ELF: Elf file " + (dir / "x.o") + " is corrupted"};
  // One program header right after the ELF header, its entries of `entrySize` bytes.
  auto oneProgramHeader = [](std::string &bytes, uint16_t entrySize) {
    Patch32(bytes, 28, 52);
    Patch16(bytes, 42, entrySize);
    Patch16(bytes, 44, 1);
  };
  for (const Damage &d : damages) {
    SCOPED_TRACE(d.what);
    std::string bytes = good;
    if (d.bytes == 1)
      bytes[d.at] = static_cast<char>(d.value);
    else if (d.bytes == 2)
      Patch16(bytes, d.at, static_cast<uint16_t>(d.value));
    else if (d.bytes == 4)
      Patch32(bytes, d.at, d.value);
    else
      oneProgramHeader(bytes, 0);
    Write("x.o", bytes);
    RunResult run = Link("main.o x.o");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(Numbered(run.out), refused) << run.out;
    EXPECT_FALSE(testsupport::FileExists(dir / "out.abs"));
  }
  // The same program header table with entries of 32 bytes is read.
  std::string bytes = good;
  oneProgramHeader(bytes, 32);
  Write("x.o", bytes);
  RunResult run = Link("main.o x.o");
  EXPECT_EQ(run.status, 0) << run.out;
}

// A symbol of code, data or no type in a section that is never placed (a string, symbol or relocation
// table, a note, debug information) linked at address 0 with "Processing ok"; section symbols of such
// sections are what debug information refers to, and stay.
TEST_F(InputsRun, SymbolsInSectionsThatAreNeverPlaced) {
  ElfObject o;
  o.producer = 'C';
  uint16_t code = static_cast<uint16_t>(o.Code("CODE", std::string("\x16\x00\x00\x3D", 4)));
  uint16_t comment = static_cast<uint16_t>(o.AddSection(Section(".comment", PROGBITS, 0, 0, "x")));
  o.SectionSymbol(comment);
  o.SectionSymbol(2); // .strtab
  o.Sym("main", FUNC, GLOBAL, code, 0, 3);
  uint32_t target = o.Sym("target", FUNC, GLOBAL, code, 3, 1);
  o.AddRelocation(code, 1, target, 1, 0x000F); // JSR target
  std::string good = o.Build();
  const Layout layout = o.LastLayout();
  size_t field = layout.symtabOffset + 16 * target + 14;

  ASSERT_NO_FATAL_FAILURE(ExpectLinks(good, "1680033D"));

  // .symtab, .strtab, .comment, .rela.CODE, .note, .shstrtab
  for (uint32_t section : {1u, 2u, uint32_t{comment}, layout.sectionCount - 3, layout.sectionCount - 2,
                           layout.sectionCount - 1}) {
    for (uint8_t type : {FUNC, OBJECT, NOTYPE}) {
      SCOPED_TRACE(std::to_string(section) + " " + std::to_string(type));
      std::string bytes = good;
      Patch16(bytes, field, static_cast<uint16_t>(section));
      bytes[field - 2] = static_cast<char>(GLOBAL << 4 | type);
      std::remove((dir / "out.abs").c_str());
      ExpectCorrupted(bytes);
      EXPECT_FALSE(testsupport::FileExists(dir / "out.abs"));
    }
  }
}

// Every symbol that nothing defines is reported, each once, and counted as an error of its own.
TEST_F(InputsRun, EveryUndefinedSymbolIsReported) {
  ElfObject o;
  o.producer = 'C';
  std::string jumps;
  for (int i = 0; i < 4; ++i)
    jumps += std::string("\x16\x00\x00", 3);
  uint16_t code = static_cast<uint16_t>(o.Code("CODE", jumps + "\x16\x00\x00\x3D"));
  o.Sym("main", FUNC, GLOBAL, code, 0, 16);
  for (int i = 0; i < 4; ++i) {
    uint32_t missing = o.Sym(std::string("u") + std::to_string(i), NOTYPE, GLOBAL, SHN_UNDEF);
    o.AddRelocation(code, 1 + 3 * static_cast<uint32_t>(i), missing, 1, 0x000F);
  }
  o.AddRelocation(code, 13, o.Sym("u1", NOTYPE, GLOBAL, SHN_UNDEF), 1, 0x000F); // u1 once more
  Write("x.o", o.Build());
  RunResult run = Link("x.o");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(Numbered(run.out), (Lines{"ERROR L1822: Symbol u0 in file x.o is undefined",
                                      "ERROR L1822: Symbol u1 in file x.o is undefined",
                                      "ERROR L1822: Symbol u2 in file x.o is undefined",
                                      "ERROR L1822: Symbol u3 in file x.o is undefined"}))
      << run.out;
  EXPECT_FALSE(testsupport::FileExists(dir / "out.abs"));
}

// No-bits sections, placed by their input at an address or by the parameter file, still link: each takes its
// room in a no-bits section of the absolute file, whatever file offset its header gives.
TEST_F(InputsRun, NoBitsSectionsStillLink) {
  ElfObject o;
  uint16_t code = static_cast<uint16_t>(o.Code("CODE", std::string(2, '\0') + std::string(6, '\x9D')));
  uint16_t placed = static_cast<uint16_t>(o.Bss("VARS", 0x40, 0x900));
  uint16_t bss = static_cast<uint16_t>(o.Bss("RAMVARS", 4));
  o.SectionSymbol(code);
  o.SectionSymbol(placed);
  o.SectionSymbol(bss);
  o.Sym("main", FUNC, GLOBAL, code, 0, 8);
  o.Sym("flags", OBJECT, GLOBAL, placed, 0x10, 2);
  uint32_t counter = o.Sym("counter", OBJECT, GLOBAL, bss, 0, 4);
  o.AddRelocation(code, 0, counter, 1, 0x000F); // main's first word: the address of counter
  std::string bytes = o.Build();
  Patch32(bytes, o.LastLayout().SectionHeader(placed) + 16, 0x7FFFFF00); // sh_offset
  Write("nobits.o", bytes);
  RunResult run = Link("nobits.o", {"-WmsgSd1201"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Numbered(run.out), Lines{}) << run.out;
  AbsImage image(testsupport::ReadFile(dir / "out.abs"));
  ASSERT_TRUE(image.valid);
  EXPECT_EQ(image.SymbolValue("flags"), 0x910u);
  uint32_t at = image.SymbolValue("counter");
  EXPECT_GE(at, 0x100u);
  EXPECT_LE(at, 0x7FCu);
  EXPECT_EQ(Hex(image.Loaded(0x8000, 2)),
            Hex(std::string{static_cast<char>(at >> 8), static_cast<char>(at)}));
  const AbsImage::Section *section = nullptr;
  for (const AbsImage::Section &s : image.sections)
    if (s.addr == 0x900 && s.type == NOBITS)
      section = &s;
  ASSERT_NE(section, nullptr) << run.out;
  EXPECT_EQ(section->size, 0x40u);
  EXPECT_EQ(image.Loaded(0x900, 1), ""); // no file bytes
}

// A processor of 32-bit addresses takes that no-bits section, and its room is all it takes: the linker once
// allocated and zero-filled its size, 620 MB, to copy it as bytes. Linked with far less memory than that.
TEST_F(InputsRun, ALargeNoBitsSectionTakesNoMemory) {
  ElfObject o;
  o.machine = 4; // Vestra
  uint16_t code = static_cast<uint16_t>(o.Code("CODE", std::string(8, '\x4E')));
  uint16_t big = static_cast<uint16_t>(o.Bss("HUGE", 0x25000011, 0x10000));
  o.SectionSymbol(code);
  o.SectionSymbol(big);
  o.Sym("main", FUNC, GLOBAL, code, 0, 8);
  o.Sym("huge", OBJECT, GLOBAL, big, 0, 0x25000011);
  Write("v.o", o.Build());
  Write("t.prm", "LINK out.abs\nNAMES v.o END\nSEGMENTS\n  ROM = READ_ONLY 0x8000 TO 0xFFFF;\n"
                 "  RAM = READ_WRITE 0x100 TO 0x7FF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n"
                 "  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x10\nINIT main\n");
  testsupport::RunOptions options;
  options.cwd = dir.path();
  for (const char *name : {"GENPATH", "PXPATH", "OBJPATH", "ERRORFILE", "LINKOPTIONS", "ENVIRONMENT"})
    options.env[name] = std::nullopt;
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer's shadow memory alone takes more address space than the limit: the link runs without it.
  RunResult run = testsupport::RunProgram(testsupport::BinPath("linker"), {"-WmsgSd1107", "t.prm"}, options);
#else
  RunResult run = testsupport::RunProgram(
      "/usr/bin/prlimit",
      {"--as=" + std::to_string(256 << 20), testsupport::BinPath("linker"), "-WmsgSd1107", "t.prm"}, options);
#endif
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  AbsImage image(testsupport::ReadFile(dir / "out.abs"));
  ASSERT_TRUE(image.valid);
  const AbsImage::Section *section = nullptr;
  for (const AbsImage::Section &s : image.sections)
    if (s.addr == 0x10000)
      section = &s;
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->type, NOBITS);
  EXPECT_EQ(section->size, 0x25000011u);
  EXPECT_LT(image.bytes.size(), 0x10000u);
}

// An input whose .debug_info names abbreviations that its .debug_abbrev does not hold: its code is linked,
// its debug information left out with a warning, and the file written stays readable.
TEST_F(InputsRun, DebugInformationWithMissingAbbreviationsIsLeftOut) {
  auto unit = [](const std::string &function) {
    Dwarf2 d;
    d.CompileUnit(function + ".c");
    d.BaseType("int", 2);
    d.EndChildren();
    return d;
  };
  auto withDebug = [&unit](const std::string &function, bool damaged) {
    ElfObject o;
    uint16_t code = static_cast<uint16_t>(o.Code("CODE", std::string(8, '\x9D')));
    o.Sym(function, FUNC, GLOBAL, code, 0, 8);
    Dwarf2 d = unit(function);
    std::string abbreviations = d.Abbrev();
    // The damaged table ends after its first abbreviation (the unit's): the base type's is missing.
    if (damaged)
      abbreviations = abbreviations.substr(0, abbreviations.find(std::string("\0\0", 2)) + 2) + '\0';
    o.AddSection({".debug_info", PROGBITS, 0, 0, d.Info()});
    o.AddSection({".debug_abbrev", PROGBITS, 0, 0, abbreviations});
    return o.Build();
  };
  Write("main.o", withDebug("main", false));
  Write("bad.o", withDebug("bf", true));
  RunResult run = Link("main.o bad.o", {}, "main\nENTRIES bf END"); // bf keeps bad.o in the link
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Numbered(run.out),
            Lines{"WARNING L1933: ELF: the debug information of bad.o is damaged and left out"})
      << run.out;
  AbsImage image(testsupport::ReadFile(dir / "out.abs"));
  ASSERT_TRUE(image.valid);
  const AbsImage::Section *info = image.Find(".debug_info");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->size, unit("main").Info().size()); // main's unit only
  RunResult readelf = testsupport::RunProgram("readelf", {"--debug-dump=info", dir / "out.abs"});
  if (readelf.status != 127) {
    EXPECT_EQ(readelf.status, 0);
    EXPECT_EQ(readelf.err, "");
  }
}

// Objects written by the tool set's own assemblers, read back by the linker: each assembler turns two small
// sources into objects with -F2 and the linker links them, so that the relocations the assembler writes
// (against its own sections and against another object's symbol, absolute and PC-relative) come out in the
// bytes, and the symbols stand at their addresses.
class AssemblerObjects : public ToolRun {};

struct AssemblerCase {
  const char *program;
  const char *loadTable; // the first instruction, which takes the address of Table
  const char *image;     // the 14 bytes from 0xC000
};

TEST_F(AssemblerObjects, ReadBackByTheLinker) {
  // Code (moved with _Startup into .init) at 0xC000, Consts behind it at 0xC00A, FarCode last at 0xC00D.
  // The branch to Far stands at 0xC006: its distance is 0xC00D - 0xC008 = 5.
  const AssemblerCase cases[] = {
      // LDD #Table: CC C0 0A; JSR Far: 16 C0 0D; BSR Far: 07 05; DC.W Far; Table; RTS: 3D.
      {"acorla", "LDD #Table", "CCC00A16C00D0705C00D0102033D"},
      // LDHX #Table: 45 C0 0A; JSR Far: CD C0 0D; BSR Far: AD 05; DC.W Far; Table; RTS: 81.
      {"apindar", "LDHX #Table", "45C00ACDC00DAD05C00D01020381"},
      // LDA Table (extended): C6 C0 0A; the rest as for the Pindar assembler.
      {"asabik", "LDA Table", "C6C00ACDC00DAD05C00D01020381"},
  };
  for (const AssemblerCase &c : cases) {
    SCOPED_TRACE(c.program);
    Write("r.asm", std::string("  XDEF _Startup\n  XREF Far\nCode: SECTION\n_Startup: ") + c.loadTable +
                       "\n  JSR Far\n  BSR Far\n  DC.W Far\nConsts: SECTION\nTable: DC.B 1,2,3\n");
    Write("f.asm", "  XDEF Far\nFarCode: SECTION\nFar: RTS\n");
    testsupport::RunResult assembled = Run(c.program, {"-F2", "r.asm", "f.asm"});
    ASSERT_EQ(assembled.status, 0) << assembled.out;
    Write("r.prm", "LINK r.abs\nNAMES r.o f.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xC0FF;\n"
                   "  RAM = READ_WRITE 0x800 TO 0x8FF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n"
                   "  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x10\nMAPFILE NONE\n");
    RunResult linked = Link({"r.prm"});
    ASSERT_EQ(linked.status, 0) << linked.out;
    AbsImage image(Read("r.abs"));
    ASSERT_TRUE(image.valid);
    EXPECT_EQ(Hex(image.Loaded(0xC000, 14)), c.image);
    EXPECT_EQ(image.SymbolValue("_Startup"), 0xC000u);
    EXPECT_EQ(image.SymbolValue("Table"), 0xC00Au);
    EXPECT_EQ(image.SymbolValue("Far"), 0xC00Du);
  }
}

} // namespace

// An object that a damaged input places past the memory used by the section being written (its symbol lies
// 0x1000 bytes past its section's end): no file can be written as the input says, so the link fails, with an
// error that names the object and its address whatever kind the user gave the hole's message (moved to a
// warning, it once failed the link with "0 error(s)").
TEST_F(InputsRun, AnObjectPastTheUsedMemoryFailsWithAnError) {
  ElfObject o;
  o.producer = 'C';
  uint16_t code = static_cast<uint16_t>(o.Code("CODE", std::string("\xB6\x00\x00\xB6\x00\x00\x3D", 7)));
  o.Sym("main", FUNC, GLOBAL, code, 0, 7);
  uint16_t fixed = static_cast<uint16_t>(o.Code("FIXED", std::string(8, '\x3D'), 0x5000));
  uint32_t a = o.Sym("a", FUNC, GLOBAL, fixed, 0, 2);
  uint32_t b = o.Sym("b", FUNC, GLOBAL, fixed, 0x1006, 2);
  o.AddRelocation(code, 1, a, 1, 0x000F);
  o.AddRelocation(code, 4, b, 1, 0x000F);
  Write("x.o", o.Build());
  const std::string error =
      "ERROR L1914: Invalid object: b (section FIXED of x.o) at 0X6006: it lies beyond the "
      "memory used by FIXED (written up to 0X5002)";
  for (const char *option : {"-WmsgSe1915", "-WmsgSw1915", "-WmsgSi1915", "-WmsgSd1915"}) {
    SCOPED_TRACE(option);
    RunResult run = Link("x.o", {option});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(Numbered(run.out), Lines{error}) << run.out;
    EXPECT_NE(run.out.find("*** 1 error(s)"), std::string::npos) << run.out;
    EXPECT_FALSE(testsupport::FileExists(dir / "out.abs"));
  }
}
