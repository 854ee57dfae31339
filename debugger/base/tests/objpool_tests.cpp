// The object pool and the I/O objects: names and instances, subscriptions through placeholders, the busy
// guard, the pool's side of broadcasts, register pairs, notifications and substitutions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/base/context.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/iobjects.h"
#include "debugger/base/objpool.h"
#include "platform/testsupport/testsupport.h"

namespace {

// An object that records what the pool tells it and publishes values named by the test.
class Recorder : public Object {
public:
  // The size of stored_ comes from the member values_, which is declared first and so is already
  // filled; the parameter has been moved from by then.
  Recorder(const char *name, std::vector<std::string> values = {})
      : Object("Recorder", name), values_(std::move(values)), stored_(values_.size(), 0) {}
  uint32_t GetNofValues() override { return static_cast<uint32_t>(values_.size()); }
  uint32_t GetValueIndex(const char *name) override {
    for (size_t i = 0; i < values_.size(); ++i)
      if (values_[i] == name)
        return static_cast<uint32_t>(i);
    // A name outside the test's list goes on to the base class, which decides the answer for it.
    return Object::GetValueIndex(name);
  }
  // The pointer leads into values_, which does not change after construction, so it stays good for
  // the object's lifetime.
  const char *GetValueName(uint32_t index) override { return index < values_.size() ? values_[index].c_str() : ""; }
  // Only the value is filled in; the type stays as the caller set it. An index past the list
  // answers 3, the same code the pool gives for an object it lacks.
  int GetValue(uint32_t index, Param *param, int) override {
    if (index >= stored_.size())
      return 3;
    param->value = stored_[index];
    return 1;
  }
  using Object::GetValue;
  using Object::SetValue;
  // The value is stored before OP_Changed tells the subscribers, so one that reads or writes it
  // back from its notification meets the new value and is not overwritten afterwards.
  int SetValue(uint32_t index, Param *param, int) override {
    if (index >= stored_.size())
      return 3;
    stored_[index] = param->value;
    OP_Changed(this, index, param);
    return 1;
  }
  // The note is taken before the write back, so that notes keep the order of arrival even if the
  // write led to a nested notification. PT_AVAILABLE and PT_GONE report the object's coming and
  // going, not a change of value, and start no write.
  int Notify(int ownIndex, Param *param) override {
    notes.push_back({ownIndex, param ? param->type : PT_NONE, param ? param->value : 0});
    if (writeBack && param && param->type != PT_AVAILABLE && param->type != PT_GONE) {
      // One more than the value received, so the test can tell the written-back value from the
      // first one.
      Param again(PT_NATURAL, param->value + 1);
      OP_SetValue(writeBack, &again, 2);
    }
    return 1;
  }
  int Subscribe(int subscriber, uint32_t first, uint32_t last, int substitute) override {
    subscriptions.push_back({subscriber, static_cast<int>(first), static_cast<int>(last), substitute});
    return Object::Subscribe(subscriber, first, last, substitute);
  }
  // -1 means that the command is not this object's; it is also what OP_ExecuteCommand returns when
  // no object takes the line.
  int Execute(const char *command) override { return std::string(command) == word ? 1 : -1; }
  int ChangedName() override { return ++renamed; }

  struct Note {
    int ownIndex;
    int type;
    int32_t value;
    // With equality defined, a test compares whole vectors, which checks the number and the order
    // of the notes as well as their contents.
    bool operator==(const Note &o) const { return ownIndex == o.ownIndex && type == o.type && value == o.value; }
  };
  struct Sub {
    int subscriber, first, last, substitute;
    bool operator==(const Sub &o) const {
      return subscriber == o.subscriber && first == o.first && last == o.last && substitute == o.substitute;
    }
  };
  std::vector<Note> notes;
  std::vector<Sub> subscriptions;
  std::string word = "poolword";
  // While null, notifications are only recorded; otherwise the name of the pool value that Notify
  // writes to.
  const char *writeBack = nullptr;
  int renamed = 0;

private:
  std::vector<std::string> values_;
  std::vector<int32_t> stored_;
};

class PoolTest : public ::testing::Test {
protected:
  // The pool is global to the process, so each test has to empty it for the next. The test body's
  // local objects are already destroyed when this runs.
  void TearDown() override { OP_FreePool(); }
};

TEST_F(PoolTest, EqualNamesGetInstances) {
  Recorder a("Sci0"), b("Sci0");
  EXPECT_EQ(OP_Include(&a), 1);
  EXPECT_STREQ(a.Name(), "Sci0");
  EXPECT_EQ(OP_Include(&b), 1);
  // The first object loses its bare name only when a second of that name arrives: Sci0 becomes
  // Sci0:1 and the newcomer Sci0:2.
  EXPECT_STREQ(a.Name(), "Sci0:1");
  EXPECT_STREQ(b.Name(), "Sci0:2");
  // An object that is already in the pool is refused, not entered a second time.
  EXPECT_EQ(OP_Include(&a), 0);
  Value first("Sci0.x"), one("Sci0:1.x"), two("Sci0:2.x");
  // The bare name still finds an object, the first instance, though neither is called just Sci0
  // now.
  EXPECT_EQ(OP_GetObject(&first), &a);
  EXPECT_EQ(OP_GetObject(&one), &a);
  EXPECT_EQ(OP_GetObject(&two), &b);
  EXPECT_EQ(OP_Remove(&a), 1);
  // Instances are not renumbered when one leaves.
  EXPECT_STREQ(b.Name(), "Sci0:2");
  EXPECT_EQ(OP_Remove(&a), 0);
}

TEST_F(PoolTest, SubscriptionsWaitForTheirObject) {
  Recorder window("Window");
  OP_Include(&window);
  // No object named Term exists yet, so the pool enters a placeholder that keeps the subscription.
  // The 7 is the window's own index, which comes back in each of its notes.
  EXPECT_EQ(OP_Subscribe(&window, 7, "Term.CHAR", OPF_TELL_AVAILABLE | OPF_TELL_GONE | OPF_SEND_VALUE), 1);
  Value term("Term.CHAR");
  Object *holder = OP_GetObject(&term);
  ASSERT_NE(holder, nullptr);
  EXPECT_STREQ(holder->ClassName(), "Place Holder");

  auto *real = new Recorder("Term", {"CHAR", "STATUS"});
  ASSERT_EQ(OP_Include(real), 1);
  // On inclusion the waiting subscription is passed to the real object with the name resolved:
  // CHAR is its value 0, hence the range 0 to 0.
  EXPECT_EQ(real->subscriptions, (std::vector<Recorder::Sub>{{window.PoolId(), 0, 0, 0}}));
  // The two notes answer two of the flags: OPF_TELL_AVAILABLE gives the first, OPF_SEND_VALUE the
  // second with the current value, still 0.
  EXPECT_EQ(window.notes, (std::vector<Recorder::Note>{{7, PT_AVAILABLE, 0}, {7, PT_NATURAL, 0}}));

  window.notes.clear();
  Param p(PT_BYTE, 65);
  EXPECT_EQ(OP_SetValue("Term.CHAR", &p, 2), 1);
  EXPECT_EQ(OP_SetValue("Term.STATUS", &p, 2), 1); // nobody watches STATUS
  EXPECT_EQ(window.notes, (std::vector<Recorder::Note>{{7, PT_BYTE, 65}}));

  window.notes.clear();
  // Removal comes before the delete, while the pool still holds the pointer; a placeholder then
  // takes over the entry and the window's subscription.
  OP_Remove(real);
  delete real;
  EXPECT_EQ(window.notes, (std::vector<Recorder::Note>{{7, PT_GONE, 0}}));
  EXPECT_EQ(OP_GetValue("Term.CHAR", &p, 2), 3); // the placeholder holds no values

  // The values stand in the other order here, so a subscription kept by its old index 0 would end
  // up on STATUS.
  Recorder again("Term", {"STATUS", "CHAR"});
  OP_Include(&again);
  // The subscription comes back by value name: CHAR is index 1 of the new object.
  EXPECT_EQ(again.subscriptions, (std::vector<Recorder::Sub>{{window.PoolId(), 1, 1, 0}}));
}

TEST_F(PoolTest, MissingObjectsAndTheBusyGuard) {
  Param p(PT_BYTE, 1);
  EXPECT_EQ(OP_GetValue("Nope.X", &p, 2), 3);
  // A missing object answers 0 to a write but 3 to a read.
  EXPECT_EQ(OP_SetValue("Nope.X", &p, 2), 0);
  EXPECT_EQ(OP_Subscribe(nullptr, 0, "", 0), 0);
  EXPECT_EQ(OP_ExecuteCommand("nobody knows"), -1);

  Recorder source("Src", {"V"}), echo("Echo");
  OP_Include(&source);
  OP_Include(&echo);
  OP_Subscribe(&echo, 1, "Src.V", 0);
  echo.writeBack = "Src.V"; // writes the value back from its own notification
  Param v(PT_BYTE, 10);
  // Src stores 10 and tells echo, which writes 11 from inside that notification. The 11 is stored,
  // but echo is not told again; otherwise 11 would lead to 12, 13 and so on without end. Hence one
  // note with 10, and 11 as the final value.
  OP_SetValue("Src.V", &v, 2);
  EXPECT_EQ(echo.notes, (std::vector<Recorder::Note>{{1, PT_BYTE, 10}}));
  Param now(PT_BYTE, 0);
  EXPECT_EQ(OP_GetValue("Src.V", &now, 2), 1);
  EXPECT_EQ(now.value, 11);
  EXPECT_EQ(OP_ExecuteCommand("poolword"), 1);
}

TEST_F(PoolTest, TheTableHoldsFiveHundredTwelve) {
  std::vector<std::unique_ptr<Recorder>> objects;
  for (int i = 0; i < OP_MAX_OBJECTS; ++i) {
    // The number makes each name different, so no instance suffixes come into play.
    objects.push_back(std::make_unique<Recorder>(('O' + std::to_string(i)).c_str()));
    ASSERT_EQ(OP_Include(objects.back().get()), 1) << i;
  }
  Recorder extra("Extra");
  EXPECT_EQ(OP_Include(&extra), 0);
  OP_Remove(objects[3].get()); // leaves a placeholder in its entry
  EXPECT_EQ(OP_Include(&extra), 0);
}

TEST_F(PoolTest, ObjectPoolNamesReachTheEvaluator) {
  Recorder term("Term", {"CHAR"});
  OP_Include(&term);
  Param p(PT_BYTE, 42);
  term.SetValue(0u, &p, 2);
  ExpVal value{};
  EXPECT_EQ(QualIdentEval("OBJPOOL::Term.CHAR", value), 1);
  EXPECT_EQ(value.lval, 42);
  // The scope counts: Term is found under OBJPOOL or with no scope at all, but not under IOREG.
  EXPECT_EQ(QualIdentEval("IOREG::Term.CHAR", value), 0);
  EXPECT_EQ(QualIdentAssign("Term.CHAR", ExpVal{0, 7, 0}), 1);
  EXPECT_EQ(QualIdentEval("Term.CHAR", value), 1);
  EXPECT_EQ(value.lval, 7);
}

// An I/O block as a target publishes it.
class Registers : public IOBase {
public:
  Registers() : IOBase("Registers", "Sci0") {}
  // Records the order in which the base class asks for registers, then leaves the reading to it.
  int Read(uint32_t index, uint32_t &value, int width) override {
    reads.push_back(index);
    return IOBase::Read(index, value, width);
  }
  std::vector<uint32_t> reads;
};

TEST_F(PoolTest, IoBlockStandsInForItsAddresses) {
  Recorder target("Target");
  OP_Include(&target);
  std::vector<IOB_ItemData> rows;
  // Eight nameless rows get the indexes 0 to 7, which puts HI at 8 and LO at 9.
  for (uint32_t a = 0x10; a <= 0x17; ++a)
    rows.push_back({nullptr, 0, IOB_BYTE | IOB_TELL_CHANGES | IOB_ADDRESS, a, 0});
  rows.push_back({"HI", 0, IOB_BYTE | IOB_TELL_CHANGES | IOB_ADDRESS, 0x20, 0});
  rows.push_back({"LO", 0, IOB_BYTE | IOB_TELL_CHANGES | IOB_ADDRESS, 0x21, 0});
  Registers block;
  EXPECT_EQ(block.Create("Target", static_cast<uint32_t>(rows.size()), rows.data()), 1);
  int id = block.PoolId();
  // Neighbouring addresses are joined into one subscription, so ten registers make two ranges,
  // each marked as a substitution by the final 1.
  EXPECT_EQ(target.subscriptions, (std::vector<Recorder::Sub>{{id, 0x10, 0x17, 1}, {id, 0x20, 0x21, 1}}));
  // A register is also found by its address in hexadecimal after "#", even when it has a name: #20
  // is HI.
  EXPECT_EQ(block.GetValueIndex("#20"), 8u);
  EXPECT_EQ(block.GetValueIndex("LO"), 9u);
  EXPECT_EQ(block.Execute(15, nullptr), 0); // the addresses jump from 0x17 to 0x20
  block.Destroy();
  ASSERT_NE(OP_GetObject(id), nullptr); // a placeholder keeps the entry for the block's return
  EXPECT_STREQ(OP_GetObject(id)->ClassName(), "Place Holder");
}

TEST_F(PoolTest, RegisterPairsAndNotifications) {
  IOB_ItemData rows[] = {
      {"A", 0, IOB_BYTE | IOB_TELL_CHANGES | IOB_ADDRESS, 0x10, 0},
      {"B", 0, IOB_BYTE | IOB_TELL_CHANGES | IOB_ADDRESS, 0x11, 0},
      {"C", 0, IOB_BYTE | IOB_TELL_CHANGES | IOB_NO_ADDRESS, 0, 0},
      {"D", 0, IOB_WORD | IOB_TELL_CHANGES | IOB_ADDRESS, 0x13, 0},
      {"PH", 0x12, IOB_BYTE | IOB_PAIR16 | IOB_HIGH | IOB_FIRST | IOB_TELL_CHANGES | IOB_ADDRESS, 0x14, 0x12},
      {"PL", 0x34, IOB_BYTE | IOB_PAIR16 | IOB_LOW | IOB_SECOND | IOB_TELL_CHANGES | IOB_ADDRESS, 0x15, 0x34},
  };
  Registers block;
  EXPECT_EQ(block.Create("Target", 6, rows), 1);
  EXPECT_EQ(block.Execute(15, nullptr), 0); // the third register has no address

  Param word(PT_WORD, 0);
  // Reading the first half of a pair as a word joins both registers: 0x12 as the high byte and
  // 0x34 as the low one give 0x1234.
  EXPECT_EQ(block.GetValue(4u, &word, 0), 1);
  EXPECT_EQ(word.value, 0x1234);
  EXPECT_EQ(block.reads, (std::vector<uint32_t>{4, 5})); // index 4 first, as the high byte
  EXPECT_EQ(word.type, PT_WORD);
  Param wide(PT_WORD, 0);
  EXPECT_EQ(block.GetValue(0u, &wide, 2), 0); // a byte register read as a word

  Recorder watcher("Watcher");
  OP_Include(&watcher);
  OP_Subscribe(&watcher, 3, "Sci0.A", 0);
  Param same(PT_BYTE, 5);
  block.SetValue(0u, &same, 2);
  // The second write leaves the value at 5, and only a change is passed on to the watcher.
  block.SetValue(0u, &same, 2);
  EXPECT_EQ(watcher.notes, (std::vector<Recorder::Note>{{3, PT_BYTE, 5}})); // told once

  Param pair(PT_WORD, 0xABCD);
  // The word is split over the pair: 0xAB goes to index 4 and 0xCD to index 5.
  EXPECT_EQ(block.SetValue(4u, &pair, 2), 1);
  Param high(PT_BYTE, 0), low(PT_BYTE, 0);
  block.GetValue(4u, &high, 2);
  block.GetValue(5u, &low, 2);
  EXPECT_EQ(high.value, 0xAB);
  EXPECT_EQ(low.value, 0xCD);

  Argument reset{0, 0};
  // The answer is the and of every object's: the watcher answers 0 to requests.
  EXPECT_EQ(OP_ExecuteRequest(REQ_TARGET_RESET, &reset), 0);
  block.GetValue(4u, &high, 2);
  // The block carried out the reset although the combined answer was 0: the high byte is back at
  // its row's 0x12 instead of 0xAB.
  EXPECT_EQ(high.value, 0x12);

  IOB_ItemData bad[] = {{"X", 0, IOB_WORD | IOB_PAIR16 | IOB_HIGH | IOB_FIRST | IOB_TELL_CHANGES | IOB_ADDRESS, 1, 0}};
  Registers invalid;
  EXPECT_EQ(invalid.Create("Other", 1, bad), 0); // published, but its flags are not valid
  EXPECT_GE(invalid.PoolId(), 0);
}

// Target memory as a pool object with a byte store of its own.
class Memory : public IOMem {
public:
  Memory(const char *name, uint32_t flags) : IOMem("Memory", name), flags_(flags) {}
  bool Make(const char *target, uint32_t base, uint32_t size) { return Create(target, base, size, flags_) == 1; }
  // Answers 1 for a single byte only, so a wider value has to be put together from byte reads.
  int Read(uint32_t offset, uint32_t &value, int width, int) override {
    if (offset >= bytes.size())
      return 3;
    value = bytes[offset];
    return width == 1 ? 1 : 0;
  }
  int Write(uint32_t offset, uint32_t value, int, int) override {
    if (offset >= bytes.size())
      return 3;
    bytes[offset] = static_cast<uint8_t>(value);
    return 1;
  }
  // Four bytes, matching the size that the test passes to Make; offsets from 4 on answer 3.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(4, 0);

private:
  uint32_t flags_;
};

TEST_F(PoolTest, MemoryWordAcrossItsEndTakesTheRestFromThePool) {
  // The target publishes the byte after the area under its address name.
  Recorder target("Target", {"#104"});
  // Included before the area is made, so that the area's subscription finds the real object.
  OP_Include(&target);
  Param next(PT_BYTE, 0x34);
  target.SetValue(0u, &next, 2);
  Memory area("Area", IOM_PAIR16);
  ASSERT_TRUE(area.Make("Target", 0x100, 4));
  area.bytes = {1, 2, 3, 0x12};
  EXPECT_EQ(area.GetValueIndex("#103"), 3u);
  EXPECT_STREQ(area.GetValueName(3), "#103");
  Param word(PT_WORD, 0);
  // The word starts at the area's last byte, 0x103, which gives the high byte 0x12. Address 0x104
  // lies outside, so the low byte 0x34 comes from the target's value #104.
  EXPECT_EQ(area.GetValue(3u, &word, 2), 1);
  EXPECT_EQ(word.value, 0x1234);
  Param inside(PT_WORD, 0);
  EXPECT_EQ(area.GetValue(0u, &inside, 2), 1);
  EXPECT_EQ(inside.value, 0x0102);
  // Its substitution for Target.#100-#103 reached the target object.
  EXPECT_EQ(target.subscriptions, (std::vector<Recorder::Sub>{{area.PoolId(), 0x100, 0x103, 1}}));
}

} // namespace

namespace {

// The pool takes part in the session's broadcasts: it carries out a line no component knows, and never sees
// a line that a component failed.
TEST(PoolBroadcastTest, PoolObjectsAnswerWhatComponentsLeave) {
  testsupport::RunOptions options;
  options.input = "termset 65\nfail\n";
  testsupport::RunResult run =
      testsupport::RunProgram(std::string(DEBUGGER_TEST_BIN) + "/dbgrun", {"-i", "io:data", "-i", "io:termpub"}, options);
  EXPECT_EQ(run.out, "Term.CHAR = 65\nError: Data failed\nData closed\n");
  EXPECT_EQ(run.status, 1);
  // The command language reads pool values by name.
  options.input = "termset 66\nE OBJPOOL::Term.CHAR\nE Term.CHAR;X\n";
  // A new process starts with a fresh pool, so the value is set again before it is read. The ;X
  // form prints in hexadecimal: 66 is 4 * 16 + 2, shown as 42.
  run = testsupport::RunProgram(std::string(DEBUGGER_TEST_BIN) + "/dbgrun", {"-i", "io:termpub"}, options);
  EXPECT_EQ(run.out, "Term.CHAR = 66\n =66\n =42\n");
  EXPECT_EQ(run.status, 0);
}

} // namespace
