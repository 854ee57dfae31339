// Message registration, display texts, limits, kind changes and the two output formats.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "COMMON/tests/capture.h"
#include "COMMON/topcom.h"

using ::testing::HasSubstr;

namespace {

constexpr MessageEntry kTable[] = {
    {1000, 0x220000, 1, "Conditional directive not closed", nullptr},
    {1001, 0x7900000, 1, "Movable warning", nullptr},
    {1002, 0x2100002, 1, "Symbol '%s' unused at %5.2lf%% of %-*d", "symbol ratio width"},
    {1003, 0x80000, 1, "", nullptr},
    {-1, 0, 0, nullptr, nullptr},
};

class Messages : public ::testing::Test {
protected:
  CaptureScope capture;
  void SetUp() override {
    MSG_Exit();
    MSG_Init(nullptr, "A");
    MSG_RegisterCommonMessages();
    MSG_RegisterTable(kTable);
    OPT_FreeTableRegistry();
    OPT_Init(nullptr);
    OPT_RegisterCommonTable();
    MSG_RegisterOptions(1);
    MSG_RegisterOutputOptions(1);
    OPT_ResetAll();
    MSG_InitOutput();
    MSG_SetOutputMode(0, "");
  }
  void TearDown() override {
    OPT_Exit();
    OPT_FreeTableRegistry();
    MSG_Exit();
  }
  void Parse(const char *word) { ASSERT_NE(OPT_ParseOne(word), word) << word; }
};

TEST_F(Messages, RegistrationPrefixesTheText) {
  ASSERT_NE(MSG_Find(1000), nullptr);
  EXPECT_EQ(MSG_RowText(MSG_Find(1000)), "A1000: Conditional directive not closed");
  EXPECT_EQ(MSG_Find(9999), nullptr);
  int32_t index = 0, rows = 0;
  while (MSG_NextRow(index))
    ++rows;
  EXPECT_EQ(rows, 2 + 4);
}

TEST_F(Messages, DisplayTextNamesTheArguments) {
  EXPECT_STREQ(MSG_DisplayText(1002), "A1002: Symbol '<symbol>' unused at <ratio>% of <width>");
  EXPECT_STREQ(MSG_DisplayText(1000), "A1000: Conditional directive not closed");
  EXPECT_STREQ(MSG_DisplayText(2), "A2: Message overflow, skipping <kind> messages");
  EXPECT_STREQ(MSG_DisplayText(4711), "");
}

TEST_F(Messages, KindLettersAndMoves) {
  EXPECT_EQ(MSG_DefaultKind(1001), 'W');
  EXPECT_EQ(MSG_CurrentKind(1001), 'W');
  EXPECT_EQ(MSG_DefaultKind(1), 'F');
  EXPECT_EQ(MSG_DefaultKind(4711), 'N');
  EXPECT_EQ(MSG_CanMove(1000, 'D'), 0);
  EXPECT_EQ(MSG_CanMove(1001, 'E'), 1);
  EXPECT_STREQ(MSG_SetKind(1000, 'W'), "Cannot change message");
  EXPECT_EQ(MSG_SetKind(1001, 'I'), nullptr);
  EXPECT_EQ(MSG_CurrentKind(1001), 'I');
  // Registering a table undoes every kind change.
  MSG_RegisterTable(kTable + 3);
  EXPECT_EQ(MSG_CurrentKind(1001), 'W');
}

TEST_F(Messages, KindChangeOptionRendersIntoTheOptionString) {
  Parse("WmsgSd1001");
  EXPECT_EQ(MSG_CurrentKind(1001), 'D');
  EXPECT_EQ(MSG_KindOptionText(953), "-WmsgSd1001 ");
  EXPECT_EQ(MSG_KindOptionText(954), "");
  EXPECT_THAT(OPT_BuildOptionString(), HasSubstr("-WmsgSd1001 "));
  // The reset of -WmsgSd puts every message back.
  OPT_ResetAll();
  EXPECT_EQ(MSG_CurrentKind(1001), 'W');
  EXPECT_EQ(MSG_KindOptionText(953), "");
  // And again in the next round: a move after a reset is seen and undone as the first one was.
  Parse("WmsgSe1001");
  EXPECT_EQ(MSG_CurrentKind(1001), 'E');
  EXPECT_EQ(MSG_KindOptionText(954), "-WmsgSe1001 ");
  OPT_ResetAll();
  EXPECT_EQ(MSG_CurrentKind(1001), 'W');
  EXPECT_EQ(MSG_KindOptionText(954), "");
}

TEST_F(Messages, ErrorLimitOverflowAndMustStop) {
  Parse("WmsgNe2");
  for (int i = 0; i < 3; ++i)
    MSG_Report(1000, "", 0, 0, -1);
  EXPECT_EQ(MSG_MustStop(), 0);
  MSG_Report(1000, "", 0, 0, -1);
  EXPECT_EQ(MSG_MustStop(), 1);
  EXPECT_EQ(capture.sink.text, "ERROR A1000: Conditional directive not closed\n"
                               "ERROR A1000: Conditional directive not closed\n"
                               "INFORMATION A2: Message overflow, skipping ERROR messages\n");
  EXPECT_EQ(MSG_ErrorOccurred(), 1);
}

TEST_F(Messages, DisabledMessagesAreNeitherPrintedNorCounted) {
  Parse("WmsgSd1001");
  int calls = 0;
  MSG_Report(1001, "", 0, 0, -1);
  EXPECT_EQ(capture.sink.text, "");
  int32_t e = 0, w = 0, i = 0;
  MSG_GetCounters(&e, &w, &i);
  EXPECT_EQ(w, 0);
  (void)calls;
}

TEST_F(Messages, UnknownNumberAndEmptyText) {
  MSG_Report(4711, "", 0, 0, -1);
  MSG_Report(1003, "", 0, 0, -1);
  EXPECT_EQ(capture.sink.text,
            "FATAL A1: Unknown message occured\nINFORMATION A1003: No Message Text Available\n");
  EXPECT_EQ(MSG_MustStop(), 1);
}

TEST_F(Messages, ArgumentsAreFormattedAndOutsideTextIsNotAFormat) {
  MSG_Report(1002, "", 0, 0, -1, "%s%n", 12.5, 3, 7);
  EXPECT_EQ(capture.sink.text, "WARNING A1002: Symbol '%s%n' unused at 12.50% of 7  \n");
}

TEST_F(Messages, W2SuppressesWarningsButTheyStillCount) {
  Parse("WmsgNw1");
  Parse("W2");
  MSG_Report(1001, "", 0, 0, -1);
  MSG_Report(1001, "", 0, 0, -1);
  MSG_Report(1, "", 0, 0, -1);
  EXPECT_EQ(capture.sink.text, "FATAL A1: Unknown message occured\n");
  int32_t e = 0, w = 0, i = 0;
  MSG_GetCounters(&e, &w, &i);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(e, 1);
}

struct FormatCase {
  const char *format;
  const char *file;
  const char *expected;
};

TEST(MessageFormats, Placeholders) {
  const FormatCase cases[] = {
      {MSG_FORMAT_MICROSOFT, "src/main.asm", "src/main.asm(12): ERROR A1000: Text here\n"},
      {MSG_FORMAT_NO_POSITION, "src/main.asm", "src/main.asm: ERROR A1000: Text here\n"},
      {MSG_FORMAT_NO_FILE, "", "ERROR A1000: Text here\n"},
      {MSG_FORMAT_VERBOSE, "src/main.asm",
       "\n>> in \"src/main.asm\", line 12, col 3, pos 99\n  line\n   ^\nERROR A1000: Text here\n"},
      {"%p|%n|%N|%e|%E|%k|%%|%q|\\t", "dir/averylongname.extension",
       "dir/|averylongname|averylon|.extension|.ext|error|%|%q|\\t"},
      {"%p%n%e", "plain", "plain"},
  };
  for (const FormatCase &c : cases)
    EXPECT_EQ(MSG_ExpandFormat(c.format, 1000, "A", MSG_KIND_ERROR, c.file, 12, 3, 99, "A1000: Text here",
                               "  line\n   ^"),
              c.expected)
        << c.format;
}

TEST_F(Messages, PlainMessagesInBothForms) {
  MSG_Print(MSG_KIND_WARNING, "dir/x.asm", 7, 0, "text %d", 1);
  MSG_Print(MSG_KIND_PLAIN, nullptr, 0, 0, "plain");
  MSG_Print(MSG_KIND_INFORMATION, "", 0, 0, "info");
  EXPECT_EQ(capture.sink.text, "dir/x.asm(7): WARNING text 1\nplain\nINFORMATION info\n");
  capture.sink.text.clear();
  Parse("Wmsg8x3");
  MSG_Print(MSG_KIND_ERROR, "d.x/averylongname.asm", 2, 0, "e");
  EXPECT_EQ(capture.sink.text, "d.x/averylon.asm(2): ERROR e\n");
}

} // namespace
