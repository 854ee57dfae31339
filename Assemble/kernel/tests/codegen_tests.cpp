// Value fields and the code-generation pass: the test target's files written through the object builder.
#include <cstdio>
#include <string>
#include <vector>

#include "Assemble/kernel/sections.h"
#include "Assemble/kernel/target.h"
#include "Assemble/kernel/targethelp.h"
#include "Assemble/kernel/valuefields.h"
#include "asmfixture.h"
#include "testtarget.h"

namespace {

class CodegenTest : public AssemblyTest {
protected:
  std::vector<std::string> DataRecords(const std::string &file) {
    std::vector<std::string> out;
    std::string text = testsupport::ReadFile(Path(file));
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find_first_of("\r\n", start);
      std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (line.rfind("S1", 0) == 0 || line.rfind("S2", 0) == 0 || line.rfind("S3", 0) == 0)
        out.push_back(line);
      if (end == std::string::npos)
        break;
      start = text.find_first_not_of("\r\n", end);
      if (start == std::string::npos)
        break;
    }
    return out;
  }
  testsupport::RunResult Readelf(const std::vector<std::string> &args) {
    return testsupport::RunProgram("/usr/bin/readelf", args);
  }
};

TEST_F(CodegenTest, DataValuesReachTheSRecords) {
  EXPECT_EQ(Assemble(" ORG $2000\n DC.B 2+3*4,1-2-3,1<<2+1,5&3|8\n DC.W -5>>1,1<<33\n DC.B 'A'\n DC.W 'ABC'\n"
                     " ORG $3000\n DC.B 0FFH,1010B,17Q,12D\n BASE 16\n DC.B 10,10D\n"),
            0);
  EXPECT_EQ(DataRecords("t.SX"),
            (std::vector<std::string>{"S11020000EFC0809FFFD00024100414243AF", "S1093000FF0A0F0C100A88"}));
  EXPECT_NE(LogText().find("Code Size: 19"), std::string::npos) << LogText();
  EXPECT_EQ(LogText().find("WARNING"), std::string::npos);
}

TEST_F(CodegenTest, LocationCounterAloneAtTheStartOfEachDataOperand) {
  // "$" before the comma is the location counter, as before a blank or the end: the address of the element.
  EXPECT_EQ(Assemble(" ORG $1000\n DC.W $,1\n DC.W 1,$\n DC.W *,$+1\n"), 0) << LogText();
  EXPECT_EQ(DataRecords("t.SX"), std::vector<std::string>{"S10F100010000001000110061008100B85"});
}

TEST_F(CodegenTest, MacrosAndConditionalsReachTheSRecords) {
  EXPECT_EQ(
      Assemble("MAC MACRO\n DC.B \\1,\\2\n ENDM\n ORG $1000\n MAC 1,<2>\n IF 0\n DC.B $AA\n ELSE\n MAC 2,3\n"
               " ENDIF\n"),
      0);
  EXPECT_EQ(DataRecords("t.SX"), std::vector<std::string>{"S107100001020203E0"});
  EXPECT_NE(LogText().find("Code Size: 4"), std::string::npos) << LogText();
}

TEST_F(CodegenTest, ForwardReferencesAreResolvedInTheAbsoluteFile) {
  EXPECT_EQ(Assemble(" ORG $100\n JMP LATER\n LDI #LATER-$100\n DC.W LATER\nLATER: NOP\n"), 0);
  EXPECT_EQ(DataRecords("t.SX"), std::vector<std::string>{"S10B01002001071007010701AB"});
}

TEST_F(CodegenTest, RelocatableReferencesNeedAnObjectFile) {
  EXPECT_EQ(Assemble("L: NOP\n JMP L\n"), 1);
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{1054});
  EXPECT_FALSE(testsupport::FileExists(Path("t.abs")));
}

TEST_F(CodegenTest, RelocatableObjectCarriesFixupsAndSymbols) {
  EXPECT_EQ(
      Assemble(
          "CODE: SECTION\nSTART: NOP\n JMP START\n JMP EXT+2\n LDI #page(START)\n XREF EXT\n XDEF START\n"
          "TABLE: DC.W START\n",
          "-F2"),
      0)
      << LogText();
  ASSERT_TRUE(testsupport::FileExists(Path("t.o")));
  auto r = Readelf({"-r", "-s", "-W", Path("t.o")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(".rela.CODE"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" START"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" EXT"), std::string::npos) << r.out;
  // JMP START (word at 2), JMP EXT+2 (word at 5), LDI #page(START) (page byte at 8), DC.W START (word at 9).
  for (const char *offset : {"00000002 ", "00000005 ", "00000008 ", "00000009 "})
    EXPECT_NE(r.out.find(offset), std::string::npos) << offset << "\n" << r.out;
}

// The labels of label-only lines name the data that follows: symbols at its address, in the object and in
// its debug information, also when XDEF exports the first of them.
TEST_F(CodegenTest, LabelsOfLabelOnlyLinesNameTheNextData) {
  for (const char *exports : {"", " XDEF loc\n"}) {
    SCOPED_TRACE(exports);
    ASSERT_EQ(
        Assemble(std::string(exports) + "CODE: SECTION\n NOP\nloc:\n\n* a comment\nloc2:\n DC.B 3\n", "-F2"),
        0)
        << LogText();
    auto r = Readelf({"-s", "-W", Path("t.o")});
    EXPECT_NE(r.out.find(std::string("00000001     0 FUNC    ") + (*exports ? "GLOBAL" : "LOCAL ") +
                         " DEFAULT    8 loc\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("00000001     1 FUNC    LOCAL  DEFAULT    8 loc2\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("_VAR"), std::string::npos) << r.out;
    r = Readelf({"--debug-dump=info", Path("t.o")});
    EXPECT_NE(r.out.find("DW_AT_name        : loc\n"), std::string::npos) << r.out;
  }
  // A label left in the offset section that the data ends names nothing there.
  ASSERT_EQ(Assemble("CODE: SECTION\n OFFSET 4\nfield:\n DC.B 3\n", "-F2"), 0) << LogText();
  auto r = Readelf({"-s", "-W", Path("t.o")});
  EXPECT_EQ(r.out.find("field"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("_VAR00001"), std::string::npos) << r.out;
}

TEST_F(CodegenTest, BranchesInsideTheSectionAndToImportedLabels) {
  EXPECT_EQ(Assemble(" ORG $100\nTOP: NOP\n BRA TOP\n BRA NEXT\nNEXT: NOP\n"), 0);
  EXPECT_EQ(DataRecords("t.SX"), std::vector<std::string>{"S10901000130FD30000196"});
  EXPECT_EQ(Assemble(" ORG $100\n BRA FAR\n DS 200\nFAR: NOP\n"), 1);
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{1401});
  EXPECT_EQ(Assemble("CODE: SECTION\n XREF EXT\n BRA EXT+3\n DC.L CODE1+4\nCODE1: NOP\n", "-F2"), 0)
      << LogText();
  auto r = Readelf({"-r", "-x", "CODE", "-W", Path("t.o")});
  // BRA EXT+3: "b" at 1 (type 3, word 0x4107), the field holds 3 + 1 - 2; DC.L CODE1+4: "4" at 2 (word 0x1F),
  // the field holds 4.
  EXPECT_NE(r.out.find("00000001  00000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("EXT + 4107"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("CODE1 + 1f"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("30020000 000401"), std::string::npos) << r.out;
}

TEST(ValueFields, RangeChecks) {
  KernelSession s;
  Position pos;
  CheckByteRange(-128, pos);
  CheckByteRange(127, pos);
  CheckWordRange(-32768, pos);
  CheckWordRange(32767, pos);
  EXPECT_TRUE(ReportNumbers().empty());
  CheckByteRange(128, pos);
  CheckByteRange(-129, pos);
  CheckWordRange(32768, pos);
  EXPECT_EQ(ReportNumbers(), (std::vector<int32_t>{1401, 1401, 1402}));
}

// Items whose bytes are known are packed in their section's store: they come back in ascending offsets
// (an item placed below earlier ones after them at an equal offset), with their bytes, kind and size, among
// the items kept whole.
TEST(ItemStore, PackedItemsKeepOffsetOrderAmongWholeItems) {
  TargetLayer packing = TestTarget();
  packing.packKnownItems = true;
  AsmBindTarget(&packing);
  {
    KernelSession s;
    SectionObject *section = NewSection("S", SECT_ABSOLUTE, 0x100, 2, true);
    SetCurrentSection(section);
    EXPECT_TRUE(PlaceKnownBytes(0, 2, 0x1020, 0));          // 0
    EXPECT_TRUE(PlaceKnownBytes(0, 6, 0x01020304, 0x0506)); // 2
    EXPECT_TRUE(PlaceKnownBytes(packing.spaceItemKind, 3, 0, 0)); // 8
    section->location = 2;
    CodeItem whole;
    whole.kind = 7;
    whole.size = 1;
    whole.operand[0] = s.Eval("5");
    EXPECT_NE(PlaceItem(whole), nullptr); // 2, after the packed item at 2
    EXPECT_TRUE(PlaceKnownBytes(0, 1, 0xAA, 0)); // 3
    // Beyond the last address the item is not packed: the common way reports it.
    section->location = 0x7FFFFEFF;
    EXPECT_FALSE(PlaceKnownBytes(0, 2, 0, 0));
    EXPECT_EQ(section->itemCount, 5);
    EXPECT_TRUE(section->itemsUnordered);
    std::vector<std::string> seen;
    ForEachCodeItem(section, [&](CodeItem &item) {
      char text[64];
      std::snprintf(text, sizeof text, "%d:%d:%d:%X:%X", item.offset, item.kind, item.size, item.code,
                    item.extension);
      seen.push_back(text);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"0:0:2:1020:0", "2:0:6:1020304:506", "2:7:1:0:0", "3:0:1:AA:0",
                                              std::string("8:") + std::to_string(packing.spaceItemKind) +
                                                  ":3:0:0"}));
    EXPECT_EQ(section->highest, 11);
  }
  AsmBindTarget(&TestTarget());
}

// The fast way for an item whose bytes are known packs exactly what the common way packs, and flags the
// section alike, for every kind and for sizes around the limits.
TEST(ItemStore, KnownBytesPackAsTheCommonWayPacks) {
  TargetLayer packing = TestTarget();
  packing.packKnownItems = true;
  AsmBindTarget(&packing);
  {
    KernelSession s;
    for (int32_t kind : {0, 7, packing.dataItemKind, packing.spaceItemKind, packing.placeholderItemKind}) {
      for (int32_t size : {-1, 0, 1, 4, 5, 8, 9, 100}) {
        SectionObject *fast = NewSection("F", SECT_RELOCATABLE, 0, 2, true);
        SectionObject *common = NewSection("C", SECT_RELOCATABLE, 0, 2, true);
        SetCurrentSection(fast);
        bool packed = PlaceKnownBytes(kind, size, 0x12, 0);
        SetCurrentSection(common);
        CodeItem item;
        item.kind = static_cast<int16_t>(kind);
        item.size = static_cast<int16_t>(size);
        item.code = 0x12;
        EXPECT_EQ(packed, PlaceItem(item) == nullptr) << kind << " " << size;
        if (packed) {
          EXPECT_EQ(fast->flags, common->flags) << kind << " " << size;
          EXPECT_EQ(fast->highest, common->highest) << kind << " " << size;
        }
      }
    }
  }
  AsmBindTarget(&TestTarget());
}

// A builder's bytes reach the item's words as SetItemBytes stores them, for every size (the common item takes
// them from ItemBuilder::Words).
TEST(ItemStore, BuilderWordsAreTheItemsWords) {
  const uint8_t bytes[8] = {0x81, 0x02, 0xF3, 0x04, 0x95, 0x06, 0xA7, 0xFF};
  for (int size = 0; size <= 8; ++size) {
    ItemBuilder b;
    for (int i = 0; i < size; ++i)
      b.Put(bytes[i]);
    CodeItem item;
    SetItemBytes(item, bytes, size);
    uint32_t code = 1, extension = 1;
    b.Words(code, extension);
    EXPECT_EQ(code, item.code) << size;
    EXPECT_EQ(extension, item.extension) << size;
  }
}

} // namespace
