// Components, the context and the session: loading by kind and name, numbering of equal names, lookup,
// closing, the project file values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/base/context.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"
#include "platform/testsupport/testsupport.h"

namespace {

// Drives the debugger session from the outside and reads back what it did from recorded traces:
// message boxes in gBoxes, closings in gClosed, hook calls in gCalls. The fixture makes a new
// Context current for each of its tests and points the application folder at the test libraries.
// Tests either load real libraries through LoadComponent or put Probe objects into the context,
// then check names, lookups and closing order. The traces are globals that outlive a test, so a
// test has to clear the one it reads just before the action it checks.
struct Box {
  std::string text, title;
  unsigned flags;
};
std::vector<Box> gBoxes;

// Answering IDOK lets the code under test carry on as if the user had pressed OK. The flags are
// kept unchanged, so a test can mask out the part it wants.
int RecordBox(const char *text, const char *title, unsigned flags) {
  gBoxes.push_back({text, title, flags});
  return IDOK;
}

// A session of its own for each test, with message boxes recorded instead of shown.
class SessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    gBoxes.clear();
    // Headless mode answers boxes by itself and writes them to stderr, as UiServiceTest shows, so
    // it is off here and the boxes reach RecordBox.
    WN_SetHeadless(0);
    WN_UiHooks hooks;
    hooks.messageBox = RecordBox;
    WN_InstallUiHooks(hooks);
    SetApplicationDir(DEBUGGER_TEST_BIN);
    context = new Context(nullptr, nullptr);
    SetTheContext(context);
  }
  void TearDown() override {
    // The context is still the current one while its destructor runs; the global pointer is
    // cleared only afterwards, so it does not dangle into the next test.
    delete context;
    SetTheContext(nullptr);
    WN_InstallUiHooks(WN_UiHooks{});
    WN_SetHeadless(-1);
    // The hooks are shared by the whole process. Without this reset the lambdas set by one test
    // would still be called in the next.
    WN_SessionHooks() = SessionHooks{};
  }
  Context *context = nullptr;
};

// An in-process component that counts its renames and reports its closing.
std::vector<std::string> gClosed;
class Probe : public Component {
public:
  Probe(const char *name, int type = COMP_IO) : Component(name), type_(type) {}
  // The Component part is still alive while this body runs, so the recorded name is the one held
  // at closing, with its number if it has one.
  ~Probe() override { gClosed.push_back(Name()); }
  int Type() override { return type_; }
  void Update(int event, Argument *) override { renamed += event == EV_RENAMED; }
  int renamed = 0;

private:
  int type_;
};

// The kind replaces an extension in the name: "wnd" with "memory.old" gives "memory.wnd". A null
// or empty kind gives ".so". In "a.b\Memory" the dot belongs to the folder and is not taken for an
// extension.
TEST(ComponentFileNameTest, KindAndNameMakeTheFileName) {
  struct Case {
    const char *kind, *name, *file;
  } cases[] = {
      {"wnd", "Source", "source.wnd"},   {nullptr, "objread", "objread.so"}, {"", "objread", "objread.so"},
      {"wnd", "memory.old", "memory.wnd"}, {"tgt", "Kobrin.TGT", "kobrin.tgt"},
      {"wnd", "a.b\\Memory", "a.b\\memory.wnd"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ComponentFileName(c.kind, c.name), c.file) << c.name;
}

TEST(ComponentTypeTest, KindGivesTheStoredType) {
  Component c("X");
  c.DetermineType("WND");
  EXPECT_EQ(c.Type(), COMP_WINDOW);
  c.DetermineType("cpu");
  EXPECT_EQ(c.Type(), COMP_CPU);
  // An unknown kind overwrites the COMP_CPU stored just before instead of leaving it in place.
  c.DetermineType("xyz");
  EXPECT_EQ(c.Type(), COMP_UNKNOWN);
  c.DetermineType(nullptr);
  EXPECT_EQ(c.Type(), COMP_UNKNOWN);
}

TEST_F(SessionTest, BrokenLibrariesShowTheirBoxes) {
  struct Case {
    const char *name, *text;
  } cases[] = {
      {"v43", "v43.io\nMajor version mismatch: 4.3 < 5.0"},
      {"oldcomp", "oldcomp.io\nThis is an old, incompatible component."},
      {"invalid", "invalid.io\nThis is not a valid component."},
      {"nogetcomp", "Procedure GetComponent() not found"},
  };
  for (const Case &c : cases) {
    gBoxes.clear();
    EXPECT_EQ(LoadComponent("io", c.name), nullptr) << c.name;
    ASSERT_EQ(gBoxes.size(), 1u) << c.name;
    EXPECT_EQ(gBoxes[0].text, c.text);
    EXPECT_EQ(gBoxes[0].title, "Component Loading Error");
    EXPECT_EQ(gBoxes[0].flags & MB_ICONMASK, MB_ICONERROR);
  }
  gBoxes.clear();
  // This load also gives null, but without a box, so a caller cannot count on the user having seen
  // a message.
  EXPECT_EQ(LoadComponent("io", "nullcomp"), nullptr);
  EXPECT_TRUE(gBoxes.empty());
}

TEST_F(SessionTest, OnlyTheProgramFolderIsSearched) {
  for (const char *name : {"nosuch", "../dbgbin/data", "/tmp/data", "sub\\data"}) {
    gBoxes.clear();
    EXPECT_EQ(LoadComponent("io", name), nullptr) << name;
    ASSERT_EQ(gBoxes.size(), 1u) << name;
    // rfind with position 0 tests for a prefix. The name and the error code in the message vary,
    // so just the fixed parts are compared.
    EXPECT_EQ(gBoxes[0].text.rfind("Could not load component \"", 0), 0u) << gBoxes[0].text;
    EXPECT_NE(gBoxes[0].text.find("or one of its libraries.\n(Error code "), std::string::npos);
  }
}

TEST_F(SessionTest, LoadedComponentKnowsItsLibraryAndType) {
  Component *data = LoadComponent("IO", "Data");
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data->Name(), "Data");
  EXPECT_EQ(data->Type(), COMP_IO);
  EXPECT_NE(data->Module(), nullptr);
  FreeComponent(data);
}

TEST_F(SessionTest, EqualNamesAreNumberedAndRenumbered) {
  auto *a = new Probe("Data"), *b = new Probe("Data"), *c = new Probe("Data");
  context->Include(a);
  EXPECT_STREQ(a->Name(), "Data");
  context->Include(b);
  context->Include(c);
  EXPECT_STREQ(a->Name(), "Data:1");
  EXPECT_STREQ(b->Name(), "Data:2");
  EXPECT_STREQ(c->Name(), "Data:3");
  // Including the three already caused renames, so the counts are taken here and the checks below
  // measure the later changes alone.
  int bRenamed = b->renamed, cRenamed = c->renamed;
  FreeComponent(a); // leaves the list through its destructor
  EXPECT_STREQ(b->Name(), "Data:1");
  EXPECT_STREQ(c->Name(), "Data:2");
  EXPECT_EQ(b->renamed, bRenamed + 1);
  EXPECT_EQ(c->renamed, cRenamed + 1);
  // Remove takes b out of the list but leaves it alive, hence the delete below. With one "Data"
  // left, c loses its number.
  context->Remove(b);
  EXPECT_STREQ(c->Name(), "Data");
  EXPECT_EQ(c->renamed, cRenamed + 2);
  delete b;

  // Numbering compares names with their letter case, so "data" and "Data" do not count as equal,
  // although lookup through This ignores case.
  auto *lower = new Probe("data");
  context->Include(lower);
  EXPECT_STREQ(lower->Name(), "data");
  EXPECT_STREQ(c->Name(), "Data");
}

TEST_F(SessionTest, ThisFindsByNameAndInstance) {
  auto *first = new Probe("Memory"), *second = new Probe("Memory");
  context->Include(first);
  context->Include(second);
  EXPECT_EQ(context->This("Memory"), first);
  EXPECT_EQ(context->This("memory:1"), first);
  // No number, ":0" and ":1" all mean the first instance. A number past the last instance, or just
  // the start of a name, finds nothing.
  EXPECT_EQ(context->This("MEMORY:0"), first);
  EXPECT_EQ(context->This("memory:2"), second);
  EXPECT_EQ(context->This("memory:3"), nullptr);
  EXPECT_EQ(context->This("Memo"), nullptr);
  EXPECT_EQ(context->Include(first), 0);
  EXPECT_EQ(context->Remove(nullptr), 1);
  char name[64];
  EXPECT_EQ(context->GetComponentName(second, name), 1);
  EXPECT_STREQ(name, "Memory:2");
}

TEST_F(SessionTest, RequestsReachEveryoneAndAnswerOne) {
  EXPECT_EQ(context->Execute(REQ_SPC, nullptr), 1);
  SetTheContext(nullptr);
  EXPECT_EQ(Execute(REQ_SPC, nullptr), 0);
  SetTheContext(context);
}

TEST_F(SessionTest, BusyComponentIsClosedLater) {
  auto *probe = new Probe("Io");
  context->Include(probe);
  // A component with a nonzero busyCount is only marked through closeRequested and stays findable.
  // Once the count is back at 0, a further CloseComponent call destroys it.
  probe->busyCount = 1;
  CloseComponent(probe);
  EXPECT_EQ(probe->closeRequested, 1);
  EXPECT_EQ(context->This("Io"), probe);
  probe->busyCount = 0;
  gClosed.clear();
  CloseComponent("Io");
  EXPECT_EQ(context->This("Io"), nullptr);
  EXPECT_EQ(gClosed, std::vector<std::string>{"Io"});
}

std::vector<std::string> gCalls;
TEST_F(SessionTest, ExitClosesNewestFirstAndTheTargetOnce) {
  SessionHooks &hooks = WN_SessionHooks();
  hooks.clearSymbols = [] { gCalls.push_back("clear symbols"); };
  hooks.deleteAllControlPoints = [] { gCalls.push_back("delete control points"); };
  // The hook has to do the whole removal itself. The name is read before the delete, and the
  // delete is what puts "Source" into gClosed.
  hooks.destroyWindow = [](Component *window) {
    gCalls.push_back(std::string("destroy ") + window->Name());
    GetTheContext()->Remove(window);
    delete window;
  };
  gClosed.clear();
  gCalls.clear();
  auto *base = new Probe("TervalaBase", COMP_UNKNOWN);
  context->Include(base);
  context->Include(new Probe("Source", COMP_WINDOW));
  context->Include(new Probe("Target", COMP_TARGET));
  context->Include(new Probe("FAKECPU", COMP_CPU));
  context->Include(new Probe("Data", COMP_IO));
  ExitTervala();
  EXPECT_EQ(WN_Exiting(), 1);
  // The cpu plug-in's entry closes the target; the target's own entry is skipped.
  EXPECT_EQ(gClosed, (std::vector<std::string>{"Data", "Target", "Source"}));
  EXPECT_EQ(gCalls, (std::vector<std::string>{"clear symbols", "delete control points", "destroy Source"}));
  EXPECT_EQ(context->First(), base);
}

TEST_F(SessionTest, ProjectValuesRoundTrip) {
  testsupport::TempDir dir;
  // The working folder belongs to the process, so it is put back before dir goes out of scope.
  std::string saved = GetWorkingDir();
  SetWorkingDir(dir.path().c_str());
  EXPECT_EQ(WN_WriteProjectString("DEFAULTS", "Count", 0, "0x10"), 1);
  EXPECT_TRUE(testsupport::FileExists(dir / "project.ini"));
  int32_t value = 0;
  EXPECT_EQ(WN_ReadProjectValue("DEFAULTS", "Count", &value, 7), 1);
  EXPECT_EQ(value, 16);
  WN_WriteProjectString("DEFAULTS", "Word", 0, "abc");
  // Text that is no number answers 0 and stores the default 7, so the 16 from the read before does
  // not linger.
  EXPECT_EQ(WN_ReadProjectValue("DEFAULTS", "Word", &value, 7), 0);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(WN_ReadProjectValue("DEFAULTS", "Missing", &value, -3), 0);
  EXPECT_EQ(value, -3);
  WN_WriteProjectValue("DEFAULTS", "Hex", -1, 1);
  char text[32];
  WN_ReadProjectString("DEFAULTS", "Hex", sizeof text, text);
  EXPECT_STREQ(text, "0xFFFFFFFF");
  SetWorkingDir(saved.c_str());
}

TEST(UiServiceTest, HeadlessBoxesTakeTheirDefaultButton) {
  struct Case {
    unsigned flags;
    int answer;
  } cases[] = {
      {MB_OK, IDOK},        {MB_YESNO, IDYES},     {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_OKCANCEL, IDOK},  {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
  };
  // The default-button flag picks by position: MB_YESNO with MB_DEFBUTTON2 gives the second
  // button, IDNO.
  for (const Case &c : cases)
    EXPECT_EQ(WN_DefaultButton(c.flags), c.answer) << c.flags;
  WN_SetHeadless(1);
  // The error mark is cleared first, so the 1 read below comes from this box with its error icon.
  WN_ClearErrorShown();
  testing::internal::CaptureStderr();
  EXPECT_EQ(WN_MessageBox("Disk full", "Save", MB_YESNO | MB_ICONERROR), IDYES);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Save: Disk full\n");
  EXPECT_EQ(WN_ErrorShown(), 1);
  std::string path;
  EXPECT_FALSE(WN_FileDialog(WN_FileDialogRequest{}, path));
  WN_SetHeadless(-1);
}

} // namespace
