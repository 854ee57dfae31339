// Listing records and the collected debug listing.
#include <string>
#include <vector>

#include "Assemble/kernel/listrec.h"
#include "COMMON/topcom.h"
#include "asmfixture.h"

namespace {

struct SeenRecord {
  char kind;
  int listed;
  std::string text; // the line's text, or the value of a control record
};

std::vector<std::vector<SeenRecord>> g_files;

void CaptureListing(const char *) {
  g_files.emplace_back();
  for (ListingRecord *r = FirstListingRecord(); r; r = r->next)
    g_files.back().push_back(
        {r->kind, r->listed, r->line ? std::string(r->line->text) : std::to_string(r->value)});
}

const ListingWriter kCapture = {nullptr, CaptureListing};

class ListingTest : public AssemblyTest {
protected:
  ListingTest() {
    g_files.clear();
    SetListingWriter(&kCapture);
  }
  ~ListingTest() override { SetListingWriter(nullptr); }
  // The listed lines of a captured file, one text per line.
  static std::string Listed(const std::vector<SeenRecord> &records) {
    std::string out;
    for (const auto &r : records)
      if (r.listed && (r.kind == 'n' || r.kind == 'm' || r.kind == 'N' || r.kind == 'M'))
        out += std::string(1, r.kind) + ":" + r.text + "\n";
    return out;
  }
};

TEST_F(ListingTest, SkippedBlocksAndListingControlLines) {
  std::string source = " IF 0\n DC.B 1\n ELSE\n DC.B 2\n ENDIF\n CLIST ON\n IF 0\n DC.B 3\n ENDIF\n NOLIST\n"
                       " DC.B 4\n LIST\n PLEN 40\n DC.B 5\n";
  EXPECT_EQ(Assemble(source, "-L"), 0);
  ASSERT_EQ(g_files.size(), 1u);
  EXPECT_EQ(Listed(g_files[0]),
            "n: IF 0\nn: ELSE\nn: DC.B 2\nn: ENDIF\nn: IF 0\nn: DC.B 3\nn: ENDIF\nn: DC.B 5\n");
  // The debug listing holds the same lines, each ended by CR LF.
  EXPECT_EQ(testsupport::ReadFile(Path("t.DBG")),
            " IF 0\r\n ELSE\r\n DC.B 2\r\n ENDIF\r\n IF 0\r\n DC.B 3\r\n ENDIF\r\n DC.B 5\r\n");
  // PLEN leaves a control record; the page length is its value.
  bool plen = false;
  for (const auto &r : g_files[0])
    plen |= r.kind == 'p' && r.text == "40";
  EXPECT_TRUE(plen);
}

TEST_F(ListingTest, MacroLinesIncludedFilesAndOptions) {
  testsupport::WriteFile(Path("inc.asm"), " DC.B 9\n");
  std::string source = "M MACRO\n DC.B 1\n ENDM\n M\n INCLUDE 'inc.asm'\n";
  EXPECT_EQ(Assemble(source, "-L"), 0);
  ASSERT_EQ(g_files.size(), 1u);
  EXPECT_EQ(Listed(g_files[0]),
            "n:M MACRO\nn: DC.B 1\nn: ENDM\nn: M\nm: DC.B 1\nn: INCLUDE 'inc.asm'\nN: DC.B 9\n");
  EXPECT_EQ(Assemble(source, "-Le -Li -Ld"), 0);
  EXPECT_EQ(Listed(g_files[1]), "n:M MACRO\nn: M\nn: INCLUDE 'inc.asm'\n"); // the MACRO line itself stays
  // Without a listing option no records are kept, but the debug listing is written.
  EXPECT_EQ(Assemble(source), 0);
  EXPECT_EQ(g_files.size(), 2u);
  EXPECT_EQ(testsupport::ReadFile(Path("t.DBG")),
            "M MACRO\r\n DC.B 1\r\n ENDM\r\n M\r\n DC.B 1\r\n INCLUDE 'inc.asm'\r\n"
            " DC.B 9\r\n");
}

TEST_F(ListingTest, ListingOnOffCarriesToTheNextFile) {
  testsupport::WriteFile(Path("a.asm"), " DC.B 1\n NOLIST\n");
  testsupport::WriteFile(Path("b.asm"), " DC.B 2\n LIST\n DC.B 3\n");
  ClearReports();
  EXPECT_EQ(RunCommandLine("-L a.asm b.asm", 1, 0), 0);
  ASSERT_EQ(g_files.size(), 2u);
  EXPECT_EQ(Listed(g_files[0]), "n: DC.B 1\n");
  EXPECT_EQ(Listed(g_files[1]), "n: DC.B 3\n");
  // A new command line starts with the listing on again.
  EXPECT_EQ(RunCommandLine("-L b.asm", 1, 0), 0);
  EXPECT_EQ(Listed(g_files[2]), "n: DC.B 2\nn: DC.B 3\n");
}

TEST_F(ListingTest, CodeItemsKnowTheirDebugListingLine) {
  EXPECT_EQ(Assemble(" ORG 0\n NOP\n IF 0\n NOP\n ENDIF\n DC.B 1,2\n"), 0);
  // The debug listing: " ORG 0", " NOP", " IF 0", " ENDIF", " DC.B 1,2" (the skipped line is not listed).
  EXPECT_EQ(testsupport::ReadFile(Path("t.DBG")), " ORG 0\r\n NOP\r\n IF 0\r\n ENDIF\r\n DC.B 1,2\r\n");
}

} // namespace
