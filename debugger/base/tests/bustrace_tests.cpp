// The bus-trace frame database with fake callbacks (items, the frame cache, events, the menu hooks), and
// the fake target's station and monitor modes as the trace window and the cpu plug-ins meet them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "debugger/base/bustrace.h"
#include "debugger/base/context.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"
#include "platform/menumodel.h"
#include "platform/testsupport/testsupport.h"

namespace {

// ---- The database with fake callbacks ----

int32_t frameCount = 0;
// Frame numbers in the order the database asked for them. A test compares the whole list, so a
// repeated request or one too many shows up as well as a missing one.
std::vector<int32_t> loads;
// Menus in the order FillMenu received them, which lets a test check both which menus were reached
// and in what sequence.
std::vector<HMENU> filled;

// Reads the variable at each call, so the tests can set the length of the trace before or after
// the callback is installed.
int32_t CountFrames() { return frameCount; }
// Notes the request but stores no frame. The frame therefore stays missing, and a second request
// for the same number calls back again.
void LoadNothing(int32_t frame) { loads.push_back(frame); }
void FillMenu(HMENU menu) { filled.push_back(menu); }

// The frames, the items and the menu callbacks outlive a test, so each has to be cleared by its
// own call. Freeing the database keeps the items, which is why they are removed separately, and
// null callbacks disconnect the menu side.
void ResetDataBase() {
  BA_FreeDataBase();
  BA_RemoveAllItems();
  BAM_InstallTargetProcs(nullptr, nullptr);
  frameCount = 0;
  loads.clear();
  filled.clear();
}

// Builds an item whose remaining fields are zero or null, so a test sets just what it checks. The
// cast is needed because the name field is not const; a literal must never be written through it.
ItemDesc Item(const char *name, int32_t offset, int32_t size, uint32_t mask, int32_t flags = 0) {
  ItemDesc item{};
  item.name = const_cast<char *>(name);
  item.offset = offset;
  item.size = size;
  item.mask = mask;
  item.flags = flags;
  return item;
}

// A length of 0 answers true. The caller must know that the buffer holds at least length bytes.
bool AllZero(const unsigned char *bytes, int32_t length) {
  for (int32_t i = 0; i < length; ++i)
    if (bytes[i] != 0)
      return false;
  return true;
}

// Resets before a test as well as after it, so that neither leftovers of other tests nor a failed
// test's state can reach the next one.
class BusTraceDataBaseTest : public ::testing::Test {
protected:
  void SetUp() override { ResetDataBase(); }
  void TearDown() override { ResetDataBase(); }
};

TEST_F(BusTraceDataBaseTest, MissingFrameIsEmptyAndIsAskedForAgain) {
  frameCount = 100;
  BA_InitDataBase(CountFrames, LoadNothing, nullptr);
  EXPECT_EQ(BA_GetNumberOfFrames(), 100);
  const unsigned char *frame = BA_GetFrameNumber(7);
  EXPECT_TRUE(AllZero(frame, BA_EMPTY_FRAME_SIZE));
  BA_GetFrameNumber(7);
  // Two requests give two loads because LoadNothing stored nothing. An empty answer is not cached
  // as if it were the frame.
  EXPECT_EQ(loads, (std::vector<int32_t>{7, 7}));
  EXPECT_EQ(BA_IsInstrStartFrame(7), 0); // no instruction-start callback

  // Valid numbers stop below the end marker; outside them nothing is asked or stored.
  loads.clear();
  // The pointers are compared, not the bytes: numbers out of range get the same shared empty frame
  // that the missing frame 7 got.
  EXPECT_EQ(BA_GetFrameNumber(-1), frame);
  EXPECT_EQ(BA_GetFrameNumber(2147483647), frame);
  EXPECT_TRUE(loads.empty());
  const unsigned char bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(BA_AddFrame(2147483647, bytes, 4), 0);
  EXPECT_EQ(BA_AddFrame(-1, bytes, 4), 0);
  // 2147483646 is the highest number that can be stored, one below the end marker 2147483647.
  EXPECT_EQ(BA_AddFrame(2147483646, bytes, 4), 1);
  EXPECT_EQ(BA_GetFrameNumber(2147483646)[3], 4);
  EXPECT_EQ(BA_GetFrameNumber(0)[0], 0); // the walk passes below the stored frames
  // The stored frame 2147483646 was found without a load, so the single request is the one for
  // frame 0.
  EXPECT_EQ(loads, (std::vector<int32_t>{0}));
}

// Frames go in as 6, 4, 5 and then 5 again, so one insertion lands between two neighbours and the
// next one hits an existing frame. The neighbours are compared afterwards to show that replacing 5
// left them alone.
TEST_F(BusTraceDataBaseTest, StoringAFrameAgainReplacesItsBytes) {
  frameCount = 10;
  BA_InitDataBase(CountFrames, LoadNothing, nullptr);
  const unsigned char first[4] = {1, 2, 3, 4}, second[4] = {5, 6, 7, 8};
  unsigned char longer[40];
  for (int i = 0; i < 40; ++i)
    longer[i] = static_cast<unsigned char>(100 + i);
  EXPECT_EQ(BA_AddFrame(6, first, 4), 1);
  EXPECT_EQ(BA_AddFrame(4, first, 4), 1);
  EXPECT_EQ(BA_AddFrame(5, first, 4), 1);
  EXPECT_EQ(BA_AddFrame(5, second, 4), 1);
  EXPECT_EQ(std::memcmp(BA_GetFrameNumber(5), second, 4), 0);
  EXPECT_EQ(std::memcmp(BA_GetFrameNumber(4), first, 4), 0);
  EXPECT_EQ(std::memcmp(BA_GetFrameNumber(6), first, 4), 0);
  // A longer copy gets a buffer of its own length.
  EXPECT_EQ(BA_AddFrame(5, longer, 40), 1);
  EXPECT_EQ(std::memcmp(BA_GetFrameNumber(5), longer, 40), 0);
  // The frames read so far were all found in the cache, so the load callback was never needed.
  EXPECT_TRUE(loads.empty());

  // Damaged stores change nothing.
  EXPECT_EQ(BA_AddFrame(5, nullptr, 4), 0);
  EXPECT_EQ(BA_AddFrame(5, first, -1), 0);
  // The array holds 4 bytes, so an oversized length has to be refused before anything is copied
  // from it.
  EXPECT_EQ(BA_AddFrame(5, first, BA_MAX_FRAME_SIZE + 1), 0);
  EXPECT_EQ(std::memcmp(BA_GetFrameNumber(5), longer, 40), 0);
}

// The frame size is the furthest end of the items, here 60 + 4 = 64. Reading an item from a short,
// missing or newly allocated frame must stay inside the buffer, so all three are checked for zeros
// up to that size.
TEST_F(BusTraceDataBaseTest, FramesAndTheEmptyFrameReachAsFarAsTheItems) {
  ItemDesc far = Item("Far", 60, 4, 0xFFFFFFFF);
  ASSERT_EQ(BA_AddItem(&far), 1);
  EXPECT_EQ(BA_GetSizeFrame(), 64);
  // All three callbacks may be null; the database then works with stored frames alone.
  BA_InitDataBase(nullptr, nullptr, nullptr);
  EXPECT_TRUE(AllZero(BA_GetFrameNumber(3), 64));
  // A short frame reads as zeros up to the items' end, also after a longer one was stored there.
  unsigned char ones[64];
  std::memset(ones, 0xFF, sizeof ones);
  const unsigned char bytes[2] = {9, 8};
  ASSERT_EQ(BA_AddFrame(3, ones, 64), 1);
  // Stores 2 bytes over a frame of 64 bytes of 0xFF. If the old buffer were reused without
  // clearing, bytes 2 to 63 would still read 0xFF.
  ASSERT_EQ(BA_AddFrame(3, bytes, 2), 1);
  const unsigned char *frame = BA_GetFrameNumber(3);
  EXPECT_EQ(frame[0], 9);
  EXPECT_EQ(frame[1], 8);
  EXPECT_TRUE(AllZero(frame + 2, 62));
  unsigned char *built = BA_AllocateFrame(64);
  ASSERT_NE(built, nullptr);
  EXPECT_TRUE(AllZero(built, 64));
  // Sizes outside 1 to BA_MAX_FRAME_SIZE give null instead of a buffer, so a caller has to test
  // the answer.
  EXPECT_EQ(BA_AllocateFrame(0), nullptr);
  EXPECT_EQ(BA_AllocateFrame(BA_MAX_FRAME_SIZE + 1), nullptr);
}

// The sources are arrays in the test, so it can change them after adding the items and see whether
// the database kept its own text.
TEST_F(BusTraceDataBaseTest, ItemsAreDeepCopiesFoundByExactName) {
  char name[] = "Frame";
  char valueNames[] = "w|R";
  ItemDesc frame = Item(name, 0, 0, 0);
  ItemDesc rw = Item("R/w", 10, 1, 0x01);
  rw.valueNames = valueNames;
  std::memset(rw.userName, 'x', sizeof rw.userName); // no terminator
  ItemDesc data = Item("Data", 4, 2, 0xFFFF, BA_ITEM_BIG_ENDIAN);
  ASSERT_EQ(BA_AddItem(&frame), 1);
  ASSERT_EQ(BA_AddItem(&rw), 1);
  ASSERT_EQ(BA_AddItem(&data), 1);
  name[0] = 'X';
  valueNames[0] = 'X';
  EXPECT_STREQ(BA_GetItem(0)->name, "Frame");
  EXPECT_STREQ(BA_GetItem(1)->valueNames, "w|R");
  // The unterminated name was cut to 15 characters and closed in the copy. Without the terminator
  // a reader would run on into the next field.
  EXPECT_EQ(std::strlen(BA_GetItem(1)->userName), 15u);
  EXPECT_EQ(BA_GetItem(2)->format, nullptr);
  EXPECT_EQ(BA_GetFormat(), BA_GetItem(0));
  // R/w ends furthest, at 10 + 1 = 11, while Data ends at 4 + 2 = 6 and Frame at 0.
  EXPECT_EQ(BA_GetSizeFrame(), 11);

  EXPECT_EQ(BA_GetItemIndex("Frame"), 0);
  EXPECT_EQ(BA_GetItemIndex("frame"), -1);
  EXPECT_EQ(BA_GetItemIndex("Data"), 2);
  EXPECT_EQ(BA_GetItemIndex(nullptr), -1);
  // These are the numbers just outside the valid range 0 to 2.
  for (int32_t index : {-1, 3}) {
    EXPECT_EQ(BA_GetItem(index), nullptr) << index;
    EXPECT_EQ(BA_RemoveItem(index), 0) << index;
  }
  EXPECT_EQ(BA_GetNumberItems(), 3);
  // Removing an item closes the gap: Data moves from index 2 to 1, and the frame size falls from
  // 11 to 6. An index kept across a removal may therefore name another item.
  EXPECT_EQ(BA_RemoveItem(1), 1);
  EXPECT_STREQ(BA_GetItem(1)->name, "Data");
  EXPECT_EQ(BA_GetSizeFrame(), 6);
  BA_RemoveAllItems();
  EXPECT_EQ(BA_GetNumberItems(), 0);
  EXPECT_EQ(BA_GetFormat(), nullptr);
  EXPECT_EQ(BA_GetSizeFrame(), 0);
}

// Sizes 0, 1, 2 and 4 are accepted when the item ends within BA_MAX_FRAME_SIZE; 3, 8 and negative
// sizes are refused, as are negative offsets. In the last case offset + size overflows 32 bits, so
// a bound check on a wrapped sum would wrongly accept it.
TEST_F(BusTraceDataBaseTest, ItemsOutsideAFrameAreRefused) {
  struct Case {
    int32_t offset, size;
    int answer;
  };
  const Case cases[] = {
      {0, 0, 1},          {0, 1, 1}, {2, 2, 1},  {0, 4, 1},  {BA_MAX_FRAME_SIZE - 4, 4, 1},
      {0, 3, 0},          {0, 8, 0}, {0, -1, 0}, {-1, 1, 0}, {BA_MAX_FRAME_SIZE - 3, 4, 0},
      {2147483647, 4, 0},
  };
  for (const Case &c : cases) {
    ItemDesc item = Item("x", c.offset, c.size, 0xFF);
    EXPECT_EQ(BA_AddItem(&item), c.answer) << c.offset << " " << c.size;
  }
  EXPECT_EQ(BA_AddItem(nullptr), 0);
  // The five accepted cases share the name x, so a duplicate name is no reason to refuse an item.
  EXPECT_EQ(BA_GetNumberItems(), 5);
}

TEST_F(BusTraceDataBaseTest, FreeingDropsFramesAndCallbacksButKeepsItems) {
  ItemDesc frame = Item("Frame", 0, 0, 0);
  BA_AddItem(&frame);
  frameCount = 100;
  // This callback calls frame 3 an instruction start. The answer changing to 0 after the free
  // shows that the callback was dropped.
  BA_InitDataBase(CountFrames, LoadNothing, [](int32_t f) { return f == 3 ? 1 : 0; });
  const unsigned char bytes[2] = {1, 2};
  BA_AddFrame(3, bytes, 2);
  EXPECT_EQ(BA_IsInstrStartFrame(3), 1);
  BA_FreeDataBase();
  // frameCount is still 100 here; the answer is 0 because the counting callback is gone.
  EXPECT_EQ(BA_GetNumberOfFrames(), 0);
  EXPECT_EQ(BA_GetNumberItems(), 1);
  EXPECT_EQ(BA_IsInstrStartFrame(3), 0);
  EXPECT_TRUE(AllZero(BA_GetFrameNumber(3), BA_EMPTY_FRAME_SIZE));
  EXPECT_TRUE(loads.empty());
  // Without a database, storing a frame, allocating one and adding an event all answer failure. A
  // new BA_InitDataBase is needed first.
  EXPECT_EQ(BA_AddFrame(3, bytes, 2), 0);
  EXPECT_EQ(BA_AllocateFrame(8), nullptr);
  Frame value{};
  EXPECT_EQ(BA_AddEvent(3, value, BA_GetItem(0)), 0);

  // A fresh database starts empty.
  BA_InitDataBase(CountFrames, LoadNothing, nullptr);
  EXPECT_TRUE(AllZero(BA_GetFrameNumber(3), BA_EMPTY_FRAME_SIZE));
  // The bytes stored for frame 3 before the free did not survive, so the new database has to ask
  // for it.
  EXPECT_EQ(loads, (std::vector<int32_t>{3}));
}

// Load callbacks that free the database or ask for the frame they are loading.
void LoadAndFree(int32_t frame) {
  // Stores a nonzero byte before freeing, so that a caller still reading the released frame would
  // answer 7 instead of an empty frame.
  const unsigned char bytes[1] = {7};
  BA_AddFrame(frame, bytes, 1);
  BA_FreeDataBase();
}
// The inner request must not call back again for the frame already being loaded, or the two
// functions would call each other without end.
void LoadAndAskAgain(int32_t frame) {
  loads.push_back(frame);
  BA_GetFrameNumber(frame);
}

TEST_F(BusTraceDataBaseTest, LoadCallbackMayFreeTheDataBaseOrAskAgain) {
  BA_InitDataBase(nullptr, LoadAndFree, nullptr);
  EXPECT_TRUE(AllZero(BA_GetFrameNumber(4), BA_EMPTY_FRAME_SIZE));
  // LoadAndFree left no database behind, so it has to be set up again for the second half.
  BA_InitDataBase(nullptr, LoadAndAskAgain, nullptr);
  BA_GetFrameNumber(4);
  EXPECT_EQ(loads, (std::vector<int32_t>{4}));
}

// BA_GetFrame builds a frame from events: bytes 0 to 3 hold the sequence number and bytes 4 to 7
// the frame number of the latest event at or before the one asked for, high byte first. Each item
// then gets its newest value up to that point. Sequence numbers follow the order of adding, not
// the order of frames.
TEST_F(BusTraceDataBaseTest, FrameFromEventsHoldsEachItemsLastValue) {
  ItemDesc a = Item("A", 8, 2, 0xFFFF, BA_ITEM_BIG_ENDIAN);
  ItemDesc b = Item("B", 10, 1, 0x0F);
  ItemDesc c = Item("C", 12, 2, 0xFFFF); // little-endian
  BA_AddItem(&a);
  BA_AddItem(&b);
  BA_AddItem(&c);
  BA_InitDataBase(nullptr, nullptr, nullptr);
  EXPECT_TRUE(AllZero(BA_GetFrame(10), BA_EMPTY_FRAME_SIZE));
  Frame v{};
  // Added out of frame order, so that the insertion walks both ways from its remembered position.
  v.b16 = 0xABCD;
  ASSERT_EQ(BA_AddEvent(30, v, BA_GetItem(0)), 1); // sequence 0
  v.b16 = 0x1234;
  ASSERT_EQ(BA_AddEvent(10, v, BA_GetItem(0)), 1); // 1
  v.b8 = 0x35;
  // The mask 0x0F turns 0x35 into 5. The event with sequence 4 later overrides it in the same
  // frame.
  ASSERT_EQ(BA_AddEvent(20, v, BA_GetItem(1)), 1); // 2; masked to 5
  v.b16 = 0x0102;
  ASSERT_EQ(BA_AddEvent(25, v, BA_GetItem(2)), 1); // 3
  v.b8 = 0x07;
  ASSERT_EQ(BA_AddEvent(20, v, BA_GetItem(1)), 1); // 4: the newer of frame 20
  EXPECT_EQ(BA_AddEvent(-1, v, BA_GetItem(1)), 0);
  EXPECT_EQ(BA_AddEvent(5, v, nullptr), 0);

  struct Case {
    int32_t frame;
    std::vector<unsigned char> bytes; // bytes 0 to 13
  };
  // For frame 29 the latest event is number 3 at frame 25. A comes from frame 10 as 12 34, B from
  // the newer event of frame 20 as 07, and C is little-endian, so 0x0102 reads 02 01. Frame 1000
  // reports sequence 0, because the first event added is the last in frame order.
  const Case cases[] = {
      {29, {0, 0, 0, 3, 0, 0, 0, 25, 0x12, 0x34, 0x07, 0, 0x02, 0x01}},
      {20, {0, 0, 0, 4, 0, 0, 0, 20, 0x12, 0x34, 0x07, 0, 0, 0}},
      {19, {0, 0, 0, 1, 0, 0, 0, 10, 0x12, 0x34, 0, 0, 0, 0}},
      {1000, {0, 0, 0, 0, 0, 0, 0, 30, 0xAB, 0xCD, 0x07, 0, 0x02, 0x01}},
  };
  for (const Case &k : cases) {
    const unsigned char *frame = BA_GetFrame(k.frame);
    EXPECT_EQ(std::vector<unsigned char>(frame, frame + 14), k.bytes) << k.frame;
  }
  EXPECT_TRUE(AllZero(BA_GetFrame(9), BA_EMPTY_FRAME_SIZE)); // before every event
}

TEST_F(BusTraceDataBaseTest, MenusAreRegisteredFilledAndCalled) {
  // With no target connected there is nobody to carry out a command, and the answer is -1.
  EXPECT_EQ(BAM_MenuSelected(903, 0), -1);
  MenuModel menus[16];
  BAM_InstallMenu(&menus[0]); // before the target: nothing to fill
  EXPECT_TRUE(filled.empty());
  BAM_InstallTargetProcs(FillMenu, [](uint32_t id, int32_t data) { return static_cast<int32_t>(id) + data; });
  // The installed callback's answer is passed through: 903 + 2 = 905.
  EXPECT_EQ(BAM_MenuSelected(903, 2), 905);
  for (int i = 1; i < 16; ++i)
    BAM_InstallMenu(&menus[i]);
  std::vector<HMENU> expected;
  for (int i = 1; i < 15; ++i)
    expected.push_back(&menus[i]);
  // Menu 0 is missing here because installing the callbacks does not fill menus registered
  // earlier. With it counted, menus 0 to 14 take the 15 places.
  EXPECT_EQ(filled, expected); // the 16th is ignored

  BAM_RemoveMenu(&menus[15]); // not registered
  BAM_RemoveMenu(&menus[3]);
  // Appending reaches all registered menus at once. The two calls below leave 2 entries in each,
  // and none in menu 3, which was removed, or 15, which was never accepted.
  BAM_AppendMenu(MENU_STRING, 911, "Extra");
  BAM_AppendMenu(MENU_SEPARATOR, 0, nullptr);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(menus[i].Count(), i == 3 || i == 15 ? 0 : 2) << i;
  filled.clear();
  BAM_EnumerateMenus(FillMenu);
  // The list began with menu 1, so index 2 is menu 3. Menu 0 goes in front since the menus are
  // walked in the order they were registered.
  expected.erase(expected.begin() + 2);
  expected.insert(expected.begin(), &menus[0]);
  EXPECT_EQ(filled, expected);

  for (int i = 0; i < 15; ++i)
    BAM_RemoveMenu(&menus[i]);
  filled.clear();
  BAM_EnumerateMenus(FillMenu);
  EXPECT_TRUE(filled.empty());
}

// ---- The fake target's modes ----

// A component that records the events and requests it receives.
class Recorder : public Component {
public:
  Recorder() : Component("Recorder") {}
  void Update(int event, Argument *arg) override {
    if (event == EV_TRACE_FRAME && arg)
      traceFrames.push_back(arg->first);
  }
  // Answers 1 to any request and notes REQ_SHOW_CODE alone. The using line below keeps the
  // inherited Execute overloads visible, which this override would otherwise hide.
  int Execute(int request, Argument *arg) override {
    if (request == REQ_SHOW_CODE && arg)
      shownCode.push_back(arg->first);
    return 1;
  }
  using Component::Execute;
  std::vector<int32_t> traceFrames, shownCode;
};

// Runs the tests against the fake target loaded as a component in a context of its own, with a
// Recorder beside it to see what the target sends to others.
class BusTraceTargetTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetDataBase();
    WN_SetHeadless(1);
    SetApplicationDir(DEBUGGER_TEST_BIN);
    context = new Context(nullptr, nullptr);
    SetTheContext(context);
    Component *component = LoadComponent("tgt", "faketarget");
    ASSERT_NE(component, nullptr);
    context->Include(component);
    target = GetTheTarget();
    recorder = new Recorder;
    context->Include(recorder);
  }
  // The menus are registered by address and are members of the fixture, so they must be taken off
  // the list before it is destroyed. Removing one that was never installed does nothing.
  void TearDown() override {
    for (MenuModel &menu : menus)
      BAM_RemoveMenu(&menu);
    delete context;
    SetTheContext(nullptr);
    WN_SetHeadless(-1);
    ResetDataBase();
  }
  int Command(const char *line) { return target->Execute(line); }
  // The fake's call log since the last look.
  std::string CallLog() {
    // FTLOG prints the calls and forgets them, so calling this without using the answer clears the
    // entries of the preparation.
    testing::internal::CaptureStdout();
    Command("FTLOG");
    return testing::internal::GetCapturedStdout();
  }
  // An information query's answer and value (the value starts at 1234).
  std::pair<int, int32_t> Info(int what) {
    // A result that is still 1234 shows that the query answered without writing a value, as
    // TI_NEAR_FRAMES does below.
    int32_t value = 1234;
    int answer = target->GetTargetInfo(what, &value);
    return {answer, value};
  }

  Context *context = nullptr;
  Target *target = nullptr;
  Recorder *recorder = nullptr;
  MenuModel menus[2];
};

TEST_F(BusTraceTargetTest, ModesAnswerPagingNearFramesAndCycleCount) {
  using Answer = std::pair<int, int32_t>;
  ASSERT_EQ(Command("FTMODE station 7"), 1);
  EXPECT_EQ(Info(TI_PAGING), Answer(1, 7));
  EXPECT_EQ(Info(TI_NEAR_FRAMES), Answer(1, 1234));
  EXPECT_EQ(Info(TI_BUS_TRACE).first, 1);
  uint32_t cycles = 99;
  EXPECT_EQ(target->GetCycleCount(&cycles), 0);
  // The 99 set above must be overwritten: a station has no cycle count, but it leaves a defined 0.
  EXPECT_EQ(cycles, 0u);
  ASSERT_EQ(Command("FTMODE station"), 1);
  EXPECT_EQ(Info(TI_PAGING), Answer(1, 0));

  struct Case {
    const char *line;
    int32_t paging;
  };
  for (const Case &c :
       {Case{"FTMODE monitor 0x3C4", 7}, Case{"FTMODE monitor 0x3C0", 7}, Case{"FTMODE monitor 0x3A0", 0}}) {
    ASSERT_EQ(Command(c.line), 1) << c.line;
    EXPECT_EQ(Info(TI_PAGING), Answer(1, c.paging)) << c.line;
    EXPECT_EQ(Info(TI_NEAR_FRAMES), Answer(1, 1234)) << c.line;
    cycles = 99;
    EXPECT_EQ(target->GetCycleCount(&cycles), 0) << c.line;
  }
  EXPECT_EQ(BA_GetNumberItems(), 0); // a monitor records no trace

  ASSERT_EQ(Command("FTMODE plain"), 1);
  EXPECT_EQ(Info(TI_PAGING).first, 0);
  EXPECT_EQ(target->GetCycleCount(&cycles), 1);

  // FTTRACE 10 and FTSEARCH 1 are well formed and fail because the plain mode has no trace. The
  // check after the loop shows that no refused line changed the mode.
  for (const char *line : {"FTMODE", "FTMODE sideways", "FTMODE monitor", "FTMODE station 8",
                           "FTMODE plain 1 2", "FTTRACE 10", "FTSEARCH 1"})
    EXPECT_EQ(Command(line), 0) << line;
  EXPECT_EQ(Info(TI_PAGING).first, 0);
}

// Frames are loaded in blocks of 32 that start at a multiple of 32, cut off at the end of the
// trace. Asking for 40 loads 32..63, and asking for 99 of 100 frames loads 96..99.
TEST_F(BusTraceTargetTest, StationFillsTheDataBaseBlockByBlock) {
  ASSERT_EQ(Command("FTMODE station 7"), 1);
  EXPECT_EQ(BA_GetNumberOfFrames(), 0);
  ASSERT_EQ(Command("FTTRACE 100"), 1);
  EXPECT_EQ(BA_GetNumberOfFrames(), 100);
  CallLog();

  const unsigned char *frame = BA_GetFrameNumber(40);
  EXPECT_EQ(CallLog(), "TraceLoad 40 32..63\n");
  // Frame 40: pattern bit clear, event bit set, address 0x8050, data 0x2828, time tag 1000, a read,
  // no instruction start, signals 0x28 and 0.
  const std::vector<unsigned char> bytes40 = {0x02, 0x00, 0x80, 0x50, 0x28, 0x28, 0, 0,
                                              0x03, 0xE8, 0x17, 0,    0x28, 0x00, 0, 0};
  EXPECT_EQ(std::vector<unsigned char>(frame, frame + 16), bytes40);
  // Both ends of the block are in the cache by now, so the call log must stay empty.
  BA_GetFrameNumber(32);
  BA_GetFrameNumber(63);
  EXPECT_EQ(CallLog(), "");
  BA_GetFrameNumber(99);
  EXPECT_EQ(CallLog(), "TraceLoad 99 96..99\n");
  BA_GetFrameNumber(95);
  EXPECT_EQ(CallLog(), "TraceLoad 95 64..95\n");
  // Frame 100 is one past the end: the target is asked, but it loads no block and the empty frame
  // is the answer.
  EXPECT_TRUE(AllZero(BA_GetFrameNumber(100), BA_EMPTY_FRAME_SIZE));
  EXPECT_EQ(CallLog(), "TraceLoad 100\n");
  EXPECT_EQ(BA_IsInstrStartFrame(39), 1);
  EXPECT_EQ(BA_IsInstrStartFrame(40), 0);
  EXPECT_EQ(BA_IsInstrStartFrame(99), 1);
  // 102 is a multiple of 3 like the starts 39 and 99, but it lies beyond the 100 recorded frames.
  EXPECT_EQ(BA_IsInstrStartFrame(102), 0);

  // A new cpu is a new analyzer setup: the cached frames go.
  ASSERT_EQ(target->SetCpu("fakecpu"), 1);
  // Drops what SetCpu logged, so that the next look shows the reload alone.
  CallLog();
  BA_GetFrameNumber(40);
  EXPECT_EQ(CallLog(), "TraceLoad 40 32..63\n");

  // A new trace drops the cached frames.
  ASSERT_EQ(Command("FTTRACE 50"), 1);
  EXPECT_EQ(BA_GetNumberOfFrames(), 50);
  BA_GetFrameNumber(40);
  EXPECT_EQ(CallLog(), "TraceLoad 40 32..49\n");
  EXPECT_EQ(Command("FTTRACE 65536"), 0);
  EXPECT_EQ(Command("FTTRACE 65535"), 1);
  EXPECT_EQ(BA_GetNumberOfFrames(), 65535);

  // Disconnecting removes the items and the recording.
  ASSERT_EQ(Command("FTMODE plain"), 1);
  EXPECT_EQ(BA_GetNumberItems(), 0);
  EXPECT_EQ(BA_GetNumberOfFrames(), 0);
  EXPECT_EQ(BAM_MenuSelected(902, 1), -1);
}

TEST_F(BusTraceTargetTest, StationItemsAreThoseOfTheFirstStationKind) {
  ASSERT_EQ(Command("FTMODE station 7"), 1);
  std::vector<std::string> names;
  for (int32_t i = 0; i < BA_GetNumberItems(); ++i) {
    const ItemDesc *item = BA_GetItem(i);
    names.push_back(item->name);
    EXPECT_EQ(item->userName[0], '\0') << item->name;
    // The OR is 0 just when all three fields are 0.
    EXPECT_EQ(item->columnWidth | item->shift | item->bitWidth, 0) << item->name;
    EXPECT_NE(item->flags & BA_ITEM_TARGET_1, 0) << item->name;
  }
  const std::vector<std::string> expected = {
      "Frame",  "Events", "Address", "Data",  "Time Tag", "Instruction", "R/w",   "AS",    "DS",
      "Freeze", "*LIR",   "A-Gry",   "A-Vio", "A-Blu",    "A-Grn",       "A-Yel", "A-Org", "A-Red",
      "A-Brn",  "B-Gry",  "B-Vio",   "B-Blu", "B-Grn",    "B-Yel",       "B-Org", "B-Red", "B-Brn"};
  EXPECT_EQ(names, expected);
  char text[BA_TEXT_SIZE] = {};
  ASSERT_NE(BA_GetItem(0)->formatter, nullptr);
  // The formatter writes the number right-aligned in 7 places and adds a blank. The item itself
  // takes no bytes of the frame, as its size of 0 shows.
  BA_GetItem(0)->formatter(7, 0, text);
  EXPECT_STREQ(text, "      7 ");
  EXPECT_EQ(BA_GetItem(0)->size, 0);
  EXPECT_STREQ(BA_GetItem(BA_GetItemIndex("R/w"))->valueNames, "w|R");
  EXPECT_EQ(BA_GetItem(BA_GetItemIndex("Data"))->size, 2);
  EXPECT_EQ(BA_GetSizeFrame(), 14);
}

// One line per item of a menu, popups indented.
std::vector<std::string> MenuLines(const MenuModel &menu) {
  std::vector<std::string> lines;
  // The depth becomes two blanks per level. A separator is tested first and a popup has no id in
  // its line, so ids appear for plain commands alone.
  menu.Enumerate([&](const MenuItem &item, int depth) {
    std::string line(depth * 2, ' ');
    line += item.separator   ? "-"
            : item.IsPopup() ? item.text + " >"
                             : std::to_string(item.id) + " " + item.text;
    lines.push_back(line);
  });
  return lines;
}

TEST_F(BusTraceTargetTest, StationMenuAndCommands) {
  BAM_InstallMenu(&menus[0]); // a trace window opened before the station connects
  ASSERT_EQ(Command("FTMODE station 7"), 1);
  ASSERT_EQ(Command("FTTRACE 100"), 1);
  BAM_InstallMenu(&menus[1]);
  const std::vector<std::string> expected = {"-",
                                             "903 &Arm Analyzer",
                                             "904 Setup...",
                                             "Search >",
                                             "  905 Pattern...",
                                             "  906 Next Pattern\tF",
                                             "  907 Pre&vious Pattern\tB",
                                             "  -",
                                             "  908 Event...",
                                             "  909 Ne&xt Event\tN",
                                             "  910 Pre&vious Event\tP"};
  // Both menus must match although the first was opened before the station connected, so
  // connecting has to fill the menus that are already registered.
  EXPECT_EQ(MenuLines(menus[0]), expected);
  EXPECT_EQ(MenuLines(menus[1]), expected);

  // Each call toggles between arming and disarming and must rename the entry in all registered
  // menus. The answer -1 means there is no frame to go to.
  EXPECT_EQ(BAM_MenuSelected(903, 0), -1);
  for (MenuModel &menu : menus)
    EXPECT_EQ(menu.Find(903)->text, "&Disarm Analyzer");
  EXPECT_EQ(BAM_MenuSelected(903, 0), -1);
  EXPECT_EQ(menus[1].Find(903)->text, "&Arm Analyzer");

  EXPECT_EQ(BAM_MenuSelected(899, 40), -2);
  EXPECT_EQ(BAM_MenuSelected(900, 40), -1);
  // 0x8050 is the address recorded in frame 40. Command 899 answered -2 and sent no request, so
  // there is one entry.
  EXPECT_EQ(recorder->shownCode, (std::vector<int32_t>{0x8050}));

  // Patterns every 16th frame, events every 10th; keys search from the current frame.
  struct Case {
    uint32_t id;
    int32_t data, answer;
  };
  // The rows depend on their order, since 902 sets the current frame for the 901 keys. From 35, N
  // finds 40, and finds 40 again because a key does not move the current frame. 906 to 910 search
  // from the number passed to them and skip it: from 48 the next pattern is 64 and the previous
  // one 32. From 96 the next would be 112, past the end, hence -1.
  const Case cases[] = {
      {902, 35, 1},   {901, 'N', 40}, {901, 'n', 40}, {901, 'P', 30}, {901, 'F', 48}, {901, 'b', 32},
      {901, 'x', -1}, {906, 48, 64},  {907, 48, 32},  {909, 95, -1},  {910, 0, -1},   {908, 0, 10},
      {906, 96, -1},  {907, 0, -1},   {902, 99, 1},   {901, 'B', 96}, {901, 'N', -1}, {911, 5, -1},
      {904, 0, -1},   {905, 0, -1},   {898, 0, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BAM_MenuSelected(c.id, c.data), c.answer) << c.id << " " << c.data;

  ASSERT_EQ(Command("FTSEARCH 48"), 1);
  // A single entry shows that the menu searches above answered their frame without sending the
  // event.
  EXPECT_EQ(recorder->traceFrames, (std::vector<int32_t>{48}));
  EXPECT_EQ(Command("FTSEARCH 100"), 0);
}

TEST_F(BusTraceTargetTest, UnloadingTheStationLeavesNoCallbacksBehind) {
  ASSERT_EQ(Command("FTMODE station 1"), 1);
  ASSERT_EQ(Command("FTTRACE 10"), 1);
  // Puts a block into the cache first, so that unloading has frames to drop as well as items and
  // callbacks.
  BA_GetFrameNumber(3);
  CloseComponent(static_cast<Component *>(target));
  EXPECT_EQ(BA_GetNumberOfFrames(), 0);
  EXPECT_EQ(BA_GetNumberItems(), 0);
  EXPECT_EQ(BAM_MenuSelected(902, 1), -1);
  BAM_InstallMenu(&menus[0]);
  EXPECT_EQ(menus[0].Count(), 0);
}

// The station driven from a command script as a command window would, damaged lines included.
TEST(BusTraceScriptTest, StationCommandsRunFromAScript) {
  testsupport::RunOptions options;
  // Qt's offscreen platform lets the driver start on a machine without a display.
  options.env["QT_QPA_PLATFORM"] = "offscreen";
  options.input = "SET faketarget\nFTMODE station 7\nFTTRACE 100\nFTSEARCH 99\nFTLOG\n";
  testsupport::RunResult run =
      testsupport::RunProgram(std::string(DEBUGGER_TEST_BIN) + "/dbgrun", {}, options);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The driver polls the target between lines as the idle turn does; the log holds nothing else.
  std::string calls = run.out;
  // Cuts out each poll entry, 10 characters with its line end. How many there are depends on the
  // driver's turns, so they cannot be part of the expected text.
  for (size_t at; (at = calls.find("PollState\n")) != std::string::npos;)
    calls.erase(at, 10);
  EXPECT_EQ(calls, "Loading Target ...\nUpdate EV_CONNECT\n");

  struct Case {
    const char *line, *message;
  };
  const Case cases[] = {
      {"FTTRACE 70000", "Error: at most 65535 frames"},
      {"FTTRACE -1", "Error: at most 65535 frames"},
      {"FTMODE station 9", "Error: paging bits 0 to 7 expected"},
      {"FTMODE monitor", "Error: MCU id expected"},
      {"FTSEARCH 100", "Error: no such frame in the trace"},
      {"FTSEARCH", "Error: expression expected"},
      {"FTMODE station 7 junk", "Syntax error"},
  };
  for (const Case &c : cases) {
    // Each bad line gets a new process with a trace of 100 frames, so it fails by itself and not
    // because of the line before it.
    options.input = std::string("SET faketarget\nFTMODE station 7\nFTTRACE 100\n") + c.line + "\n";
    run = testsupport::RunProgram(std::string(DEBUGGER_TEST_BIN) + "/dbgrun", {}, options);
    EXPECT_EQ(run.status, 1) << c.line;
    EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << c.line << ": " << run.out << run.err;
  }
}

} // namespace
