// The symbol table over hand-built loader records and the fake target: modules and procedures of an
// address, qualified paths and names, line queries, type texts, values and locations; and loading through
// the stub loader libraries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "debugger/base/context.h"
#include "debugger/base/cpu.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"
#include "platform/testsupport/testsupport.h"

namespace {

// A loader that only counts the modules it is asked to read.
class CountingLoader : public ObjFileLoader {
public:
  CountingLoader() : ObjFileLoader("counting") {}
  int Open(const char *) override { return 1; }
  int LoadCode(Target *, uint32_t *, uint32_t) override { return 1; }
  int Build(SymbolTable *) override { return 1; }
  void Suspend() override {}
  int Extend(SymbolTable *, ItemInfo *module) override {
    extended.push_back(module->module->name);
    module->module->flags |= MOD_READ;
    return 1;
  }
  int Close() override { return 1; }
  std::vector<std::string> extended;
};

// Records kept alive for a test. Their texts are copies kept here, as a loader keeps them in its arena: the
// table and its indexes point into the records' names until the next load.
struct Records {
  std::deque<std::string> texts;
  std::deque<DescModule> modules;
  std::deque<DescProcedure> procedures;
  std::deque<DescVariable> variables;
  std::deque<DescType> types;
  std::deque<DescDimension> dimensions;
  std::deque<DescEnumerator> enumerators;
  std::deque<DescLocation> locations;
  std::deque<DescLineTable> lines;
  std::deque<FileLocDesc> files;
  std::deque<std::vector<unsigned char>> codes;
  std::deque<std::vector<uint32_t>> addressArrays;
  std::deque<std::vector<int32_t>> intArrays;

  const char *Text(const char *text) {
    if (!text)
      return nullptr;
    texts.emplace_back(text);
    return texts.back().c_str();
  }

  DescModule *Module(const char *name, uint32_t low, uint32_t high, bool known) {
    DescModule m{};
    m.name = Text(name);
    m.directory = "";
    m.low = low;
    m.high = high;
    m.rangeKnown = known;
    modules.push_back(m);
    return &modules.back();
  }
  DescProcedure *Procedure(DescModule *m, const char *name, uint32_t low, uint32_t high) {
    DescProcedure p{};
    p.name = Text(name);
    p.low = low;
    p.high = high;
    procedures.push_back(p);
    DescProcedure **tail = &m->procedures;
    while (*tail)
      tail = &(*tail)->next;
    *tail = &procedures.back();
    return &procedures.back();
  }
  DescType *Base(const char *name, int32_t size, int encoding) {
    return Type(name, size, TK_BASE, nullptr, encoding, 0);
  }
  DescType *Type(const char *name, int32_t size, int kind, void *referenced, intptr_t word, intptr_t second) {
    types.push_back(DescType{nullptr, Text(name), -1, size, kind, referenced, word, second});
    return &types.back();
  }
  DescType *Array(const char *name, int32_t lower, int32_t upper, DescType *element) {
    dimensions.push_back(DescDimension{nullptr, lower, upper});
    return Type(name, 0, TK_ARRAY, nullptr, reinterpret_cast<intptr_t>(&dimensions.back()),
                reinterpret_cast<intptr_t>(element));
  }
  // The guide's struct point { unsigned char k; unsigned int w; }, of three bytes.
  DescType *Point(DescType *byte, DescType *word) {
    DescType *point = Type("point", 3, TK_STRUCT, nullptr, 0, 0);
    DescVariable *members = nullptr;
    Variable(&members, "k", byte, Location({0x23, 0x00}));
    Variable(&members, "w", word, Location({0x23, 0x01}));
    point->word = reinterpret_cast<intptr_t>(members);
    return point;
  }
  DescLocation *Location(std::vector<unsigned char> code, uint32_t low = 0, uint32_t high = 0xFFFFFFFF) {
    codes.push_back(code);
    locations.push_back(DescLocation{nullptr, low, high, codes.back().data(), int32_t(codes.back().size())});
    return &locations.back();
  }
  // A variable at an absolute address (opcode 3).
  DescLocation *At(uint32_t address) {
    return Location(
        {3, uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address), 0});
  }
  DescVariable *Variable(DescVariable **list, const char *name, DescType *type, DescLocation *location) {
    DescVariable v{};
    v.name = Text(name);
    v.type = type;
    v.location = location;
    variables.push_back(v);
    while (*list)
      list = &(*list)->next;
    *list = &variables.back();
    return &variables.back();
  }
  void Lines(DescModule *m, const char *file, std::vector<uint32_t> addresses,
             std::vector<int32_t> lineNumbers, std::vector<int32_t> columns = {}) {
    addressArrays.push_back(addresses);
    intArrays.push_back(lineNumbers);
    DescLineTable t{};
    t.fileName = Text(file);
    t.count = int32_t(addresses.size());
    t.addresses = addressArrays.back().data();
    t.lines = intArrays.back().data();
    if (!columns.empty()) {
      intArrays.push_back(columns);
      t.columns = intArrays.back().data();
    }
    lines.push_back(t);
    DescLineTable **tail = &m->lines;
    while (*tail)
      tail = &(*tail)->next;
    *tail = &lines.back();
  }
  void File(DescModule *m, const char *name, const char *lineName) {
    files.push_back(FileLocDesc{m->files, Text(name), Text(lineName)});
    m->files = &files.back();
  }
};

class SymbolTableTest : public ::testing::Test {
protected:
  void SetUp() override {
    WN_SetHeadless(1);
    SetApplicationDir(DEBUGGER_TEST_BIN);
    context = new Context(&table, nullptr);
    SetTheContext(context);
    Component *component = LoadComponent("tgt", "faketarget");
    ASSERT_NE(component, nullptr);
    context->Include(component);
    target = GetTheTarget();
    table.target = target;
    table.loader = &loader;
    SYM_InstallHooks();
  }
  void TearDown() override {
    table.loader = nullptr;
    table.Clear();
    delete context;
    SetTheContext(nullptr);
    WN_SetHeadless(-1);
  }
  void Link(std::initializer_list<DescModule *> list) {
    DescModule *previous = nullptr;
    for (DescModule *m : list) {
      m->next = nullptr;
      if (previous)
        previous->next = m;
      else
        table.modules = m;
      previous = m;
    }
    table.ModulesChanged();
  }
  void Memory(uint32_t address, std::vector<int> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
      target->WriteByte(address + uint32_t(i), 0, uint32_t(bytes[i]), 0);
  }
  // A module-level variable item of a type at an address.
  ItemInfo Global(DescType *type, uint32_t address, uint8_t bitOffset = 0, uint8_t bitSize = 0) {
    DescModule *m = records.Module("values.c", 0, 0, false);
    DescVariable *v = records.Variable(&m->variables, "v", type, records.At(address));
    v->bitOffset = bitOffset;
    v->bitSize = bitSize;
    ItemInfo item;
    item.kind = IK_VARIABLE;
    item.variable = v;
    item.type = type;
    item.name = "v";
    item.module = m;
    item.table = &table;
    return item;
  }
  // A member of the structure item `parent` whose location is the code (the parent's address pushed first).
  ItemInfo Member(ItemInfo &parent, DescType *type, std::vector<unsigned char> code) {
    ItemInfo item = parent;
    item.kind = IK_VARIABLE;
    item.parent = &parent;
    item.type = type;
    records.variables.push_back(DescVariable{nullptr, "m", type, 0, 0, 0, 0, 0, {}, records.Location(code)});
    item.variable = &records.variables.back();
    return item;
  }
  std::string Text(ItemInfo item) {
    char buffer[128];
    std::memset(buffer, 'x', sizeof buffer);
    int answer = item.ReadValueString(buffer, sizeof buffer);
    EXPECT_EQ(answer != 0, buffer[0] != 0) << buffer;
    return buffer;
  }

  SymbolTable table;
  CountingLoader loader;
  Records records;
  Context *context = nullptr;
  Target *target = nullptr;
};

TEST_F(SymbolTableTest, TheFirstModuleInListOrderHoldsAnAddress) {
  DescModule *a = records.Module("a.c", 0x100, 0x200, true);
  DescModule *b = records.Module("b.c", 0x080, 0x180, true);
  DescModule *c = records.Module("c.c", 0x300, 0x400, true);
  records.Procedure(a, "fa", 0x100, 0x180);
  records.Procedure(b, "fb", 0x080, 0x180);
  Link({b, a, c});
  ItemInfo item;
  ASSERT_EQ(table.GetModule(0x100, &item), 1);
  EXPECT_STREQ(item.name, "b.c");
  Link({a, b, c});
  ASSERT_EQ(table.GetModule(0x100, &item), 1);
  EXPECT_STREQ(item.name, "a.c");
  ASSERT_EQ(table.GetModule(0x090, &item), 1);
  EXPECT_STREQ(item.name, "b.c");
  ASSERT_EQ(table.GetModule(0x1FF, &item), 1);
  EXPECT_STREQ(item.name, "a.c");
  EXPECT_EQ(table.GetModule(0x200, &item), 0); // high is exclusive
  EXPECT_EQ(table.GetModule(0x250, &item), 0);
  ASSERT_EQ(table.GetProcedure(0x17F, &item), 1);
  EXPECT_STREQ(item.name, "fa");
  EXPECT_EQ(table.GetProcedure(0x190, &item), 0);
  EXPECT_EQ(table.GetModuleNo(2, &item), 1);
  EXPECT_STREQ(item.name, "c.c");
  EXPECT_EQ(table.GetModuleNo(3, &item), 0);
  EXPECT_EQ(table.GetModule("B.C", &item), 1);
  EXPECT_EQ(item.module, b);
}

TEST_F(SymbolTableTest, AModuleWithoutRangeHoldsWhatItsProceduresHold) {
  DescModule *ranged = records.Module("r.c", 0x2000, 0x3000, true);
  DescModule *open = records.Module("open.asm", 0, 0, false);
  records.Procedure(open, "first", 0x1000, 0x1010);
  records.Procedure(open, "middle", 0x1020, 0x1000); // no end: up to the next procedure
  records.Procedure(open, "last", 0x1040, 0);        // no end and the last: no upper bound
  Link({open, ranged});
  ItemInfo item;
  EXPECT_EQ(table.GetModule(0x0FFF, &item), 0);
  ASSERT_EQ(table.GetProcedure(0x1030, &item), 1);
  EXPECT_STREQ(item.name, "middle");
  EXPECT_EQ(table.GetProcedure(0x1015, &item), 0);
  for (uint32_t address : {0x1040u, 0x2000u, 0xFFFFFFFFu}) {
    ASSERT_EQ(table.GetModule(address, &item), 1) << std::hex << address;
    EXPECT_STREQ(item.name, "open.asm"); // ahead of r.c in the list
    ASSERT_EQ(table.GetProcedure(address, &item), 1);
    EXPECT_STREQ(item.name, "last");
  }
  EXPECT_EQ(loader.extended, std::vector<std::string>{"open.asm"});
  EXPECT_TRUE(open->flags & MOD_ASKED_ITEMS);
}

// Generated procedure lists (overlapping, some without a known end, not in address order) answer every
// address as a walk of the list in its order does: the first procedure from whose low address the address
// is below its high address, or, without a known end, below the low address of the next one in the list
// (without bound for the last). Fixed seeds; TOOLSET_LONG_TESTS=1 runs many more.
TEST_F(SymbolTableTest, GeneratedProceduresOfAnAddressAnswerAsTheListDoes) {
  int seeds = std::getenv("TOOLSET_LONG_TESTS") ? 300 : 10;
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    DescModule *m = records.Module("gen.asm", 0, 0, false);
    for (int i = 0, n = 1 + int(random() % 12); i < n; ++i) {
      uint32_t low = random() % 0x100;
      uint32_t high = random() % 3 == 0 ? (low ? low - 1 - random() % low : 0) : low + random() % 0x40;
      records.Procedure(m, ('p' + std::to_string(i)).c_str(), low, high);
    }
    Link({m});
    auto walk = [&](uint32_t a) -> DescProcedure * {
      for (DescProcedure *p = m->procedures; p; p = p->next)
        if (a >= p->low && (p->high >= p->low ? a < p->high : !p->next || a < p->next->low))
          return p;
      return nullptr;
    };
    std::vector<uint32_t> addresses = {0xFFFFFFFE, 0xFFFFFFFF};
    for (uint32_t a = 0; a < 0x160; ++a)
      addresses.push_back(a);
    for (uint32_t a : addresses) {
      ItemInfo item;
      DescProcedure *want = walk(a);
      ASSERT_EQ(table.GetProcedure(a, &item), want ? 1 : 0) << "seed " << seed << " address " << a;
      if (want) {
        ASSERT_EQ(item.procedure, want) << "seed " << seed << " address " << a << ": " << item.name;
      }
      ASSERT_EQ(table.GetModule(a, &item), want ? 1 : 0) << "seed " << seed << " address " << a;
    }
  }
}

// Names looked up at an address in generated modules (names repeated within and across modules, as
// variables and as procedures) find what the table's order finds with walks of the lists: a variable of the
// address's module, then of any module in their order, then a procedure of the address's module, then of
// any module; in each list the first of the name. Fixed seeds; TOOLSET_LONG_TESTS=1 runs many more.
TEST_F(SymbolTableTest, GeneratedNamesAreFoundInTheTablesOrder) {
  static const char *kNames[] = {"a", "b", "c", "d", "e", "f"};
  DescType *integer = records.Base("int", 2, TE_SIGNED);
  int seeds = std::getenv("TOOLSET_LONG_TESTS") ? 300 : 10;
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    std::vector<DescModule *> modules;
    for (uint32_t k = 0; k < 4; ++k) {
      DescModule *m = records.Module("m.asm", 0x1000 * (k + 1), 0x1000 * (k + 2), true);
      for (int i = 0, n = int(random() % 5); i < n; ++i)
        records.Variable(&m->variables, kNames[random() % 6], integer, records.At(0x8000 + random() % 0x100));
      for (int i = 0, n = int(random() % 5); i < n; ++i)
        records.Procedure(m, kNames[random() % 6], m->low + 0x10 * uint32_t(i),
                          m->low + 0x10 * uint32_t(i + 1));
      modules.push_back(m);
    }
    Link({modules[0], modules[1], modules[2], modules[3]});
    for (uint32_t address : {0x0800u, 0x1008u, 0x2008u, 0x3080u, 0x4000u}) {
      DescModule *home = nullptr;
      for (DescModule *m : modules)
        if (!home && address >= m->low && address < m->high)
          home = m;
      for (const char *name : kNames) {
        // The table's order, with plain walks.
        DescModule *wantModule = nullptr;
        void *want = nullptr;
        auto variable = [&](DescModule *m) {
          for (DescVariable *v = m->variables; v && !want; v = v->next)
            if (std::strcmp(v->name, name) == 0) {
              want = v;
              wantModule = m;
            }
        };
        auto procedure = [&](DescModule *m) {
          for (DescProcedure *p = m->procedures; p && !want; p = p->next)
            if (std::strcmp(p->name, name) == 0) {
              want = p;
              wantModule = m;
            }
        };
        if (home)
          variable(home);
        for (DescModule *m : modules)
          variable(m);
        if (home)
          procedure(home);
        for (DescModule *m : modules)
          procedure(m);
        ItemInfo item;
        int found = table.GetItem(address, name, &item);
        std::string where = "seed " + std::to_string(seed) + " at " + std::to_string(address) + ": " + name;
        ASSERT_EQ(found, want ? 1 : 0) << where;
        if (!want)
          continue;
        EXPECT_EQ(item.module, wantModule) << where;
        EXPECT_EQ(item.kind == IK_PROCEDURE ? static_cast<void *>(item.procedure) : item.variable, want)
            << where;
      }
    }
  }
}

// A loader that reads a module's details in two parts: its first procedure when items are asked for, the
// rest when its lines are.
class PartLoader : public ObjFileLoader {
public:
  PartLoader(Records &records) : ObjFileLoader("parts"), records_(records) {}
  int Open(const char *) override { return 1; }
  int LoadCode(Target *, uint32_t *, uint32_t) override { return 1; }
  int Build(SymbolTable *) override { return 1; }
  void Suspend() override {}
  int Extend(SymbolTable *, ItemInfo *item) override {
    DescModule *m = item->module;
    if (!(m->flags & MOD_PARTLY_READ)) {
      records_.Procedure(m, "early", 0x1000, 0x1010);
      m->flags |= MOD_PARTLY_READ;
    } else {
      records_.Procedure(m, "late", 0x1010, 0x1020);
      records_.Variable(&m->variables, "count", records_.Base("int", 2, TE_SIGNED), records_.At(0x2000));
      m->flags |= MOD_READ;
    }
    return 1;
  }
  int Close() override { return 1; }

private:
  Records &records_;
};

// What a module's details bring when they are read later is found by name and by address from then on; a
// new module list takes the place of the old one's names.
TEST_F(SymbolTableTest, NamesOfDetailsReadLaterAreFound) {
  PartLoader parts(records);
  table.loader = &parts;
  DescModule *m = records.Module("parts.asm", 0x1000, 0x1100, true);
  Link({m});
  ItemInfo item;
  EXPECT_EQ(table.GetItem(0x1004, "early", &item), 1);
  EXPECT_EQ(table.GetItem(0x1004, "late", &item), 0);
  EXPECT_EQ(table.GetProcedure(0x1014, &item), 0);
  table.GetSourcePos(0x1004, nullptr, 0, nullptr, nullptr); // the lines bring the rest
  EXPECT_EQ(table.GetItem(0x1004, "late", &item), 1);
  EXPECT_EQ(table.GetItem(0x1004, "count", &item), 1);
  ASSERT_EQ(table.GetProcedure(0x1014, &item), 1);
  EXPECT_STREQ(item.name, "late");
  ItemInfo module;
  ASSERT_EQ(table.GetModule("parts.asm", &module), 1);
  EXPECT_EQ(table.GetGlobalVariable(&module, "count", &item), 1);

  DescModule *other = records.Module("other.asm", 0x1000, 0x1100, true);
  records.Procedure(other, "elsewhere", 0x1000, 0x1100);
  other->flags |= MOD_READ;
  Link({other});
  EXPECT_EQ(table.GetItem(0x1004, "late", &item), 0);
  EXPECT_EQ(table.GetItem(0x1004, "elsewhere", &item), 1);
  table.loader = &loader;
}

class PathTest : public SymbolTableTest {
protected:
  void SetUp() override {
    SymbolTableTest::SetUp();
    DescType *integer = records.Base("int", 2, TE_SIGNED);
    DescModule *main = records.Module("main.c", 0x1000, 0x1100, true);
    DescModule *util = records.Module("util.c", 0x1100, 0x1200, true);
    records.File(main, "main.c", "src/main.c");
    records.Variable(&main->variables, "v", integer, records.At(0x2000));
    records.Variable(&util->variables, "u", integer, records.At(0x2010));
    DescVariable *members = nullptr;
    records.Variable(&members, "first", integer, records.Location({0x23, 0, 0}));
    records.Variable(&members, "count", integer, records.Location({0x23, 2, 0}));
    DescType *record = records.Type("rec", 4, TK_STRUCT, nullptr, reinterpret_cast<intptr_t>(members), 0);
    init = records.Procedure(main, "init", 0x1000, 0x1040);
    records.Procedure(main, "run", 0x1040, 0x1100);
    records.Procedure(util, "helper", 0x1100, 0x1200);
    records.Variable(&init->parameters, "n", integer, records.At(0x2020));
    records.Variable(&init->locals, "table", record, records.At(0x2030));
    records.Lines(main, "src/main.c", {0x1000, 0x1008, 0x1010, 0x1040, 0x1050}, {10, 11, 12, 20, 21});
    records.Lines(util, "src/util.c", {0x1100, 0x1104}, {3, 4}, {5, 1});
    Link({main, util});
  }
  DescProcedure *init = nullptr;
};

TEST_F(PathTest, QualifiedPathsFindTheirItems) {
  struct Case {
    uint32_t address;
    const char *path;
    const char *id; // null: not found
  };
  const Case cases[] = {
      {0x1100, "main.c::v", "main.c:v"},
      {0x1100, "MAIN::v", "main.c:v"},
      {0x1100, "Main::v", "main.c:v"},
      {0x1100, "MAIN.x::v", nullptr},
      {0x1010, ":init", "main.c.init"},
      {0x1110, ":init", nullptr}, // the module of the address is util.c
      {0x1110, "main.c:init:table.count", "main.c.init:table.count"},
      {0x1010, "table.count", "main.c.init:table.count"},
      {0x1010, "table.1", "main.c.init:table.count"},
      {0x1010, "n", "main.c.init:n"},
      {0x1010, "v", "main.c:v"},
      {0x1010, "u", "util.c:u"},
      {0x1010, "helper", "util.c.helper"},
      {0x1010, "table.nothing", nullptr},
      {0x1010, "table..count", nullptr},
      {0x1010, "", nullptr},
      {0x1010, "nobody", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    ItemInfo item;
    int found = table.GetItem(c.address, c.path, &item);
    EXPECT_EQ(found, c.id ? 1 : 0);
    if (!found || !c.id)
      continue;
    char id[64];
    EXPECT_EQ(item.GetId(id, sizeof id), 1);
    EXPECT_STREQ(id, c.id);
  }
  ItemInfo item;
  ASSERT_EQ(table.GetItem(0x1010, "table.count", &item), 1);
  char id[32];
  EXPECT_EQ(item.GetId(id, 30), 0); // 23 characters do not leave nine free
  Address at{};
  EXPECT_EQ(item.GetAddress(&at), 1);
  EXPECT_EQ(at.address, 0x2032u); // the member's offset added to the structure's address
}

TEST_F(PathTest, ChildrenAndSiblings) {
  ItemInfo procedure, child;
  ASSERT_EQ(table.GetProcedure("init", &procedure), 1);
  std::vector<std::string> names;
  for (int more = procedure.GetFirstChild(IK_VARIABLE, &child); more; more = child.GetNextItem())
    names.push_back(std::string(child.name) + "/" + std::to_string(child.index));
  EXPECT_EQ(names, (std::vector<std::string>{"n/0", "table/1"}));
  names.clear();
  for (int more = procedure.GetFirstChild(IK_PARAMETER, &child); more; more = child.GetNextItem())
    names.push_back(child.name);
  EXPECT_EQ(names, std::vector<std::string>{"n"});
  EXPECT_EQ(procedure.GetFirstChild(IK_VARIABLE, &procedure), 0);
  ItemInfo module;
  ASSERT_EQ(table.GetModule("main.c", &module), 1);
  ItemInfo second;
  EXPECT_EQ(module.GetThisChild(IK_PROCEDURE, 1, &second), 1);
  EXPECT_STREQ(second.name, "run");
  EXPECT_EQ(module.GetThisChild(IK_PROCEDURE, 2, &second), 0);
  ItemInfo local;
  ASSERT_EQ(table.GetLocalVariable(0x1004, "table", &local), 1);
  EXPECT_EQ(local.parent, nullptr);
  EXPECT_EQ(table.GetLocalVariable(0x1004, "v", &local), 0);
}

TEST_F(PathTest, LineQueries) {
  char file[32];
  int32_t line = 99, column = 99;
  EXPECT_EQ(table.GetSourcePos(0x100C, file, sizeof file, &line, &column), 1);
  EXPECT_STREQ(file, "src/main.c");
  EXPECT_EQ(line, 10);   // the row of 0x1008, 0-based
  EXPECT_EQ(column, -1); // the table has no columns
  EXPECT_EQ(table.GetSourcePos(0x1104, file, 4, &line, &column), 1);
  EXPECT_STREQ(file, "src"); // cut to the buffer, terminated
  EXPECT_EQ(line, 3);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(table.GetSourcePos(0x5000, file, sizeof file, &line, &column), 0);
  EXPECT_STREQ(file, "src/main.c");
  uint32_t address = 0x1050;
  EXPECT_EQ(table.GetNextInstr(address, &address), 0); // the last row
  EXPECT_EQ(address, 0x1050u);
  EXPECT_EQ(table.GetNextInstr(0x1009, &address), 1);
  EXPECT_EQ(address, 0x1010u);
  EXPECT_EQ(table.GetPrevInstr(0x100F, &address), 1);
  EXPECT_EQ(address, 0x1008u);
  int32_t nextLine = 0, nextColumn = 0;
  EXPECT_EQ(table.GetNextSourcePos("SRC/MAIN.C", 10, -1, &nextLine, &nextColumn), 1);
  EXPECT_EQ(nextLine, 11);
  uint32_t start = 0, end = 0;
  EXPECT_EQ(table.GetInstrAdr("src/main.c", 11, 0, &start, &end), 1);
  EXPECT_EQ(start, 0x1010u);
  EXPECT_EQ(end, 0x1040u);
  EXPECT_EQ(table.GetInstrAdr("src/main.c", 15, -1, &start, &end), 1);
  EXPECT_EQ(start, 0x1040u);
  EXPECT_EQ(end, 0x1050u);
  EXPECT_EQ(table.GetInstrAdr("src/main.c", 20, 0, &start, &end), 1);
  EXPECT_EQ(end, 0x1100u); // no row follows: the procedure's end
  EXPECT_EQ(table.GetInstrAdr("src/other.c", 1, 0, &start, &end), 0);
  ItemInfo procedure;
  ASSERT_EQ(table.GetProcedure("init", &procedure), 1);
  address = 0x1000;
  EXPECT_EQ(procedure.GetMarkAddress(1, &address), 1);
  EXPECT_EQ(address, 0x1008u);
  address = 0x1000;
  EXPECT_EQ(procedure.GetMarkAddress(5, &address), 1);
  EXPECT_EQ(address, 0x1010u); // not past the row before the procedure's end
  address = 0x1000;
  EXPECT_EQ(procedure.GetMarkAddress(-1, &address), 1);
  EXPECT_EQ(address, 0x1010u);
  EXPECT_EQ(procedure.GetMarkAddress(1, &address), 0); // not the procedure's start
  // The last procedure of a table has no row at its end: its last statement is reached all the same.
  ASSERT_EQ(table.GetProcedure("run", &procedure), 1);
  for (int count : {1, 5, -1}) {
    address = 0x1040;
    EXPECT_EQ(procedure.GetMarkAddress(count, &address), 1);
    EXPECT_EQ(address, 0x1050u) << count;
  }
  address = 0x1040;
  EXPECT_EQ(procedure.GetMarkAddress(-2, &address), 1);
  EXPECT_EQ(address, 0x1040u);
}

// A statement mark {n} counts the rows of the procedure's line table. sdcc writes a function's heading row
// at the address of its first statement, which is the next row; the assemblers write a procedure's first
// row twice, and a row that repeats the one before it is no statement of its own.
TEST_F(SymbolTableTest, StatementMarksCountRows) {
  DescModule *c = records.Module("main.c", 0x100, 0x120, true);
  records.Procedure(c, "main", 0x100, 0x110);
  records.Procedure(c, "next", 0x110, 0x120);
  records.Lines(c, "main.c", {0x100, 0x100, 0x105, 0x10F, 0x110, 0x110}, {9, 11, 12, 13, 15, 17});
  DescModule *a = records.Module("a.DBG", 0x200, 0x210, true);
  records.Procedure(a, "start", 0x200, 0x210);
  records.Lines(a, "a.DBG", {0x200, 0x200, 0x203, 0x206}, {7, 7, 8, 9});
  Link({c, a});
  struct Case {
    const char *procedure;
    int count;
    uint32_t address;
  } cases[] = {
      // main: heading and first statement at 0x100, the second at 0x105, the closing brace (RTS) at 0x10F.
      {"main", 0, 0x100},
      {"main", 1, 0x100},
      {"main", 2, 0x105},
      {"main", 3, 0x10F},
      {"main", 9, 0x10F},
      {"main", -1, 0x10F},
      {"main", -2, 0x105},
      {"main", -9, 0x100},
      // start: its first line's row twice, no row at its end.
      {"start", 1, 0x203},
      {"start", 2, 0x206},
      {"start", 5, 0x206},
      {"start", -1, 0x206},
  };
  for (const Case &k : cases) {
    ItemInfo procedure;
    ASSERT_EQ(table.GetProcedure(k.procedure, &procedure), 1);
    uint32_t address = procedure.procedure->low;
    EXPECT_EQ(procedure.GetMarkAddress(k.count, &address), 1);
    EXPECT_EQ(address, k.address) << k.procedure << "{" << k.count << "}";
  }
}

TEST_F(SymbolTableTest, TypeTexts) {
  DescType *character = records.Base("char", 1, TE_SIGNED_CHAR);
  DescType *pointer = records.Type(nullptr, 2, TK_POINTER, character, 0, 0);
  DescType *array = records.Array(nullptr, 0, 9, pointer);
  DescType *named = records.Type("pointer", 2, TK_POINTER, character, 0, 0);
  DescType *constant = records.Type(nullptr, 0, TK_CONST, character, 0, 0);
  DescType *string = records.Type("string", 2, TK_POINTER, character, 0, 0);
  DescType *offOne = records.Array("vec", 1, 4, character);
  struct Case {
    DescType *type;
    int length;
    const char *text;
  };
  const Case cases[] = {
      {array, 64, "array[10] of * char"},
      {array, 18, "array[10] of *"},
      {array, 12, ""},
      {named, 64, "* char"},
      {constant, 64, "const char"},
      {string, 64, "string"},
      {offOne, 64, "char"}, // no bound text for a lower bound other than 0
      {nullptr, 64, ""},
  };
  for (const Case &c : cases) {
    ItemInfo item;
    item.kind = IK_VARIABLE;
    item.type = c.type;
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(item.GetTypeName(buffer, c.length), 1);
    EXPECT_STREQ(buffer, c.text);
  }
  ItemInfo item;
  item.kind = IK_VARIABLE;
  item.type = array;
  EXPECT_EQ(item.GetSize(), 20);
  EXPECT_EQ(item.IsScalar(), 0);
  item.type = constant;
  EXPECT_EQ(item.GetSize(), 1);
  EXPECT_EQ(item.type, character); // the resolved type replaces the declared one
}

// Every element of a const array is const, also after its size resolved the type of the one before it.
TEST_F(SymbolTableTest, ElementsOfAConstArrayAreConst) {
  DescType *constant = records.Type(nullptr, 0, TK_CONST, records.Base("char", 1, TE_SIGNED_CHAR), 0, 0);
  ItemInfo array = Global(records.Array(nullptr, 0, 2, constant), 0x600), element;
  ASSERT_EQ(array.GetFirstChild(IK_VARIABLE, &element), 1);
  std::vector<std::string> types;
  do {
    char text[64];
    element.GetTypeName(text, sizeof text);
    types.push_back(text);
    EXPECT_EQ(element.GetSize(), 1);
  } while (element.GetNextItem());
  EXPECT_EQ(types, std::vector<std::string>(3, "const char"));
}

TEST_F(SymbolTableTest, ValuesOfEachSize) {
  DescType *u24 = records.Base("u24", 3, TE_UNSIGNED);
  DescType *s24 = records.Base("s24", 3, TE_SIGNED);
  Memory(0x100, {0x12, 0x34, 0x56});
  Memory(0x200, {0x92, 0x34, 0x56});
  ItemValue value{};
  ASSERT_EQ(Global(u24, 0x100).ReadValue(&value), 1);
  EXPECT_EQ(value.integer, 0x123456);
  ASSERT_EQ(Global(s24, 0x200).ReadValue(&value), 1);
  EXPECT_EQ(value.integer, -7195562);
  EXPECT_EQ(Global(s24, 0x200).WriteValue(ItemValue{0, 0x654321, 0}), 1);
  ASSERT_EQ(Global(u24, 0x200).ReadValue(&value), 1);
  EXPECT_EQ(value.integer, 0x654321);

  DescType *byte = records.Base("signed char", 1, TE_SIGNED_CHAR);
  Memory(0x300, {0x50});
  ItemInfo field = Global(byte, 0x300, 4, 3);
  ASSERT_EQ(field.ReadValue(&value), 1);
  EXPECT_EQ(value.integer, -3);
  EXPECT_EQ(field.WriteValue(ItemValue{0, 2, 0}), 1);
  uint32_t stored = 0;
  target->ReadByte(0x300, 0, &stored, 0);
  EXPECT_EQ(stored, 0x20u); // bits 4 to 6 now 010, the others kept
  Memory(0x300, {0x8F});
  EXPECT_EQ(field.WriteValue(ItemValue{0, -1, 0}), 1);
  target->ReadByte(0x300, 0, &stored, 0);
  EXPECT_EQ(stored, 0xFFu);

  DescType *real = records.Base("float", 4, TE_FLOAT);
  ItemInfo floating = Global(real, 0x400);
  EXPECT_EQ(floating.WriteValueString("1.5"), 1);
  EXPECT_EQ(Text(floating), "1.5");
  DescType *wide = records.Base("double", 8, TE_FLOAT);
  ItemInfo doubled = Global(wide, 0x500);
  EXPECT_EQ(doubled.WriteValueString("-2.25"), 1);
  EXPECT_EQ(Text(doubled), "-2.25");
}

TEST_F(SymbolTableTest, LocationExpressions) {
  DescType *integer = records.Base("int", 2, TE_SIGNED);
  ItemInfo parent = Global(records.Type("s", 8, TK_STRUCT, nullptr, 0, 0), 0x3000);
  auto member = [&](std::vector<unsigned char> code) { return Member(parent, integer, code); };
  Address at{};
  EXPECT_EQ(member({0x23, 0x04, 0}).GetAddress(&at), 1);
  EXPECT_EQ(at.address, 0x3004u);
  EXPECT_EQ(member({0x23, 0x04}).GetAddress(&at), 1);
  EXPECT_EQ(at.address, 0x3004u);
  EXPECT_EQ(member({0x30 + 7, 0x1E, 0}).GetAddress(&at), 1); // 0x3000 * 7
  EXPECT_EQ(at.address, 0x15000u);
  EXPECT_EQ(member({0x23, 0x01, 0xE0, 0}).GetAddress(&at), 0);       // an unknown opcode: no location
  EXPECT_EQ(member({0x96, 0}).GetAddress(&at), 1);                   // DW_OP_nop leaves the base
  EXPECT_EQ(member({0x34, 0x1C, 0x1F, 0x20, 0}).GetAddress(&at), 1); // ~-(0x3000 - 4)
  EXPECT_EQ(at.address, uint32_t(~-(0x3000 - 4)));

  ItemInfo inRegister = member({0x50, 0});
  EXPECT_EQ(inRegister.GetAddress(&at), 0);
  int32_t reg = -1;
  EXPECT_EQ(inRegister.GetRegister(nullptr, &reg), 1);
  EXPECT_EQ(reg, 0);
  EXPECT_EQ(member({0x50, 0x30, 0}).GetAddress(&at), 1); // a register opcode followed by another

  std::vector<unsigned char> deep;
  for (int i = 0; i < 16; ++i)
    deep.push_back(0x31);
  deep.push_back(0);
  EXPECT_EQ(member({0x30, 0x1B, 0}).GetAddress(&at), 0);          // division by zero
  EXPECT_EQ(member({0x30, 0x1D, 0}).GetAddress(&at), 0);          // modulo by zero
  EXPECT_EQ(member(deep).GetAddress(&at), 0);                     // 17 values: the base and 16 more
  EXPECT_EQ(member({0x13, 0x0C, 0x00, 0x00}).GetAddress(&at), 0); // an operand cut by the block's end
  EXPECT_EQ(member({0x13, 0x13, 0}).GetAddress(&at), 0);          // underflow
  EXPECT_EQ(member({0x91, 0x00, 0}).GetAddress(&at), 0);          // a frame base that is not there
  EXPECT_EQ(member({0}).GetAddress(&at), 0);                      // empty
  EXPECT_EQ(Text(member({0x30, 0x1B, 0})), "");
  EXPECT_EQ(Text(member(deep)), "");
}

TEST_F(SymbolTableTest, DisplayTexts) {
  DescType *signedChar = records.Base("char", 1, TE_SIGNED_CHAR);
  DescType *unsignedChar = records.Base("unsigned char", 1, TE_UNSIGNED_CHAR);
  DescType *word = records.Base("unsigned int", 2, TE_UNSIGNED);
  records.enumerators.push_back(DescEnumerator{nullptr, "BLUE", 2});
  DescEnumerator *blue = &records.enumerators.back();
  records.enumerators.push_back(DescEnumerator{blue, "GREEN", 1});
  DescEnumerator *green = &records.enumerators.back();
  records.enumerators.push_back(DescEnumerator{green, "RED", 0});
  DescType *colour =
      records.Type("colour", 4, TK_ENUM, nullptr, reinterpret_cast<intptr_t>(&records.enumerators.back()), 0);
  DescType *text = records.Array(nullptr, 0, 7, signedChar);
  DescType *charPointer = records.Type(nullptr, 2, TK_POINTER, signedChar, 0, 0);
  DescType *wordPointer = records.Type(nullptr, 2, TK_POINTER, word, 0, 0);
  Memory(0x100, {65});
  Memory(0x101, {200});
  Memory(0x102, {0, 0, 0, 1});
  Memory(0x106, {0, 0, 0, 7});
  Memory(0x110, {'H', 'i', 9, 'x', 0});
  Memory(0x120, {0x02, 0x00});
  for (int i = 0; i < 20; ++i)
    Memory(0x200 + uint32_t(i), {'A' + i});
  Memory(0x130, {0, 0});
  Memory(0x132, {0x12, 0x34});
  EXPECT_EQ(Text(Global(signedChar, 0x100)), "'A' 65");
  EXPECT_EQ(Text(Global(unsignedChar, 0x101)), "200");
  EXPECT_EQ(Text(Global(signedChar, 0x101)), "-56");
  EXPECT_EQ(Text(Global(colour, 0x102)), "GREEN (1)");
  EXPECT_EQ(Text(Global(colour, 0x106)), "??? (7)");
  // A byte that is no printable character is shown escaped, so that an array of such bytes is never shown
  // as an empty text.
  EXPECT_EQ(Text(Global(text, 0x110)), "\"Hi\\tx\"");
  Memory(0x170, {0x0A, 'A', 0xFF, '"', 0});
  EXPECT_EQ(Text(Global(text, 0x170)), "\"\\nA\\xFF\\\"\"");
  // A hexadecimal digit after a hexadecimal escape begins a literal of its own, as C would read it into
  // the escape; a text is cut between escapes, never inside one.
  Memory(0x180, {0x12, '4', 0, 0x01, 'A', 'b', 0, 0x7F, 'g', 0});
  EXPECT_EQ(Text(Global(text, 0x180)), "\"\\x12\" \"4\"");
  EXPECT_EQ(Text(Global(text, 0x183)), "\"\\x01\" \"Ab\"");
  EXPECT_EQ(Text(Global(text, 0x187)), "\"\\x7Fg\"");
  Memory(0x192, {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0});
  Memory(0x12, {0x01, 0x92});
  EXPECT_EQ(Text(Global(charPointer, 0x12)), "\"\\x01\\x01\\x01..\"");
  EXPECT_EQ(Text(Global(charPointer, 0x120)), "\"ABCDEFGHIJKLMN..\"");
  EXPECT_EQ(Text(Global(wordPointer, 0x130)), "NULL");
  EXPECT_EQ(Text(Global(wordPointer, 0x132)), "0x1234");
  char small[3] = "zz";
  EXPECT_EQ(Global(text, 0x110).ReadValueString(small, sizeof small), 0);
  EXPECT_STREQ(small, "");

  // Parsing back.
  ItemInfo character = Global(signedChar, 0x140);
  EXPECT_EQ(character.WriteValueString("'z'"), 1);
  EXPECT_EQ(Text(character), "'z' 122");
  EXPECT_EQ(character.WriteValueString("-3"), 1);
  EXPECT_EQ(Text(character), "-3");
  EXPECT_EQ(character.WriteValueString("zz"), 0);
  ItemInfo name = Global(text, 0x150);
  EXPECT_EQ(name.WriteValueString("abcdefghijkl"), 1); // at most the eight elements
  EXPECT_EQ(Text(name), "\"abcdefgh\"");
  ItemInfo pointer = Global(wordPointer, 0x160);
  EXPECT_EQ(pointer.WriteValueString("4660"), 1);
  EXPECT_EQ(Text(pointer), "0x1234");
  EXPECT_EQ(pointer.WriteValueString("NULL"), 1);
  EXPECT_EQ(Text(pointer), "NULL");
  EXPECT_EQ(Global(colour, 0x102).WriteValueString("BLUE"), 0);

  // What a pointer points to.
  ItemInfo p = Global(wordPointer, 0x132);
  ItemInfo pointed;
  ASSERT_EQ(p.Zoom(&pointed), 1);
  Memory(0x1234, {0xBE, 0xEF});
  EXPECT_EQ(Text(pointed), "48879");
  char shown[16];
  pointed.GetName(shown, sizeof shown);
  EXPECT_STREQ(shown, "*v");
  EXPECT_EQ(pointed.GetNextItem(), 0);
  table.UsePointerAsArray(1, 3);
  ASSERT_EQ(p.Zoom(&pointed), 1);
  EXPECT_EQ(pointed.GetNextItem(), 1);
  Address at{};
  EXPECT_EQ(pointed.GetAddress(&at), 1);
  EXPECT_EQ(at.address, 0x1236u);
  pointed.GetName(shown, sizeof shown);
  EXPECT_STREQ(shown, "[1]");
  EXPECT_EQ(pointed.GetNextItem(), 1);
  EXPECT_EQ(pointed.GetNextItem(), 0);
  int count = 0;
  EXPECT_EQ(table.UsePointerAsArray(&count), 1);
  EXPECT_EQ(count, 3);
  table.UsePointerAsArray(1, 5000);
  table.UsePointerAsArray(&count);
  EXPECT_EQ(count, 1);
}

TEST_F(SymbolTableTest, ArrayElementsAndTheEvaluator) {
  DescType *word = records.Base("int", 2, TE_SIGNED);
  DescType *vector = records.Array(nullptr, 0, 3, word);
  DescModule *m = records.Module("main.c", 0x1000, 0x1100, true);
  records.Procedure(m, "main", 0x1000, 0x1100);
  records.Variable(&m->variables, "vec", vector, records.At(0x400));
  records.Variable(&m->variables, "n", word, records.At(0x410));
  Link({m});
  Memory(0x400, {0, 1, 0, 2, 0, 3, 0xFF, 0xFC});
  Memory(0x410, {0x01, 0x00});
  target->SetPC(0x1010);
  ItemInfo item;
  ASSERT_EQ(table.GetItem(0x1010, "vec.3", &item), 1);
  ItemValue value{};
  ASSERT_EQ(item.ReadValue(&value), 1);
  EXPECT_EQ(value.integer, -4);
  char shown[16];
  item.GetName(shown, sizeof shown);
  EXPECT_STREQ(shown, "[3]");
  char id[64];
  item.GetId(id, sizeof id);
  EXPECT_STREQ(id, "main.c:vec.3");
  ExpVal result{};
  EXPECT_EQ(QualIdentEval("n", result), 1);
  EXPECT_EQ(result.lval, 256);
  EXPECT_EQ(QualIdentEval("vec.1", result), 1);
  EXPECT_EQ(result.lval, 2);
  EXPECT_EQ(QualIdentEval("vec", result), 1); // no value of its own: the address
  EXPECT_EQ(result.lval, 0x400);
  uint32_t address = 0, size = 0;
  EXPECT_EQ(QualIdentAdrSize("vec", address, size), 1);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(QualIdentAssign("n", ExpVal{0, 77, 77}), 1);
  EXPECT_EQ(QualIdentEval("n", result), 1);
  EXPECT_EQ(result.lval, 77);
  int32_t bytes = 0;
  EXPECT_EQ(table.GetAddressSize("vec.2", &address, &bytes), 1);
  EXPECT_EQ(address, 0x404u);
  EXPECT_EQ(bytes, 2);
  // A name that reaches a variable but not the part it names says why, written as in C; *vec is vec[0].
  struct Fault {
    const char *name, *message;
  } faults[] = {
      {"vec.4", "Error: cannot read vec[4]: the index 4 is out of the range 0..3"},
      {"n.0", "Error: cannot read n[0]: n is not an array"},
      {"vec.1.x", "Error: cannot read vec[1].x: vec[1] is not a structure"},
      {"nobody.1", nullptr},
  };
  for (const Fault &f : faults) {
    EE_SetRefusal(nullptr);
    EXPECT_EQ(QualIdentEval(f.name, result), 0) << f.name;
    EXPECT_STREQ(EE_Refusal(), f.message) << f.name;
  }
  uint32_t integer = 0;
  double floating = 0;
  EXPECT_EQ(QualIdentValSize("vec", integer, floating, size), 0);
  EXPECT_EQ(integer, 1u);
  EXPECT_EQ(size, 2u);
  EE_SetRefusal(nullptr);
  EXPECT_EQ(QualIdentValSize("n", integer, floating, size), -1);
  EXPECT_STREQ(EE_Refusal(), "Error: cannot read *n: n is neither a pointer nor an array");
  // The session's hooks: a procedure holds the pc, and closing the target clears the table.
  EXPECT_EQ(WN_SessionHooks().procedureAt(&table, 0x1050), 1);
  EXPECT_EQ(WN_SessionHooks().procedureAt(&table, 0x2000), 0);
  WN_SessionHooks().clearSymbols();
  EXPECT_EQ(table.modules, nullptr);
  EXPECT_EQ(QualIdentEval("n", result), 0);
}

TEST_F(SymbolTableTest, LocalsLiveInTheCallFrame) {
  ASSERT_EQ(target->SetCpu("fakecpu"), 1);
  DescType *word = records.Base("int", 2, TE_SIGNED);
  DescModule *m = records.Module("main.c", 0x1000, 0x1100, true);
  DescProcedure *main = records.Procedure(m, "main", 0x1000, 0x1100);
  main->frameBase = records.Location({0x73, 0x00, 0});                         // SP (register 3) + 0
  records.Variable(&main->parameters, "r", word, records.Location({0x50, 0})); // in register A
  records.Variable(&main->locals, "x", word, records.Location({0x91, 0x02, 0}));
  records.Variable(&main->locals, "late", word, records.Location({0x91, 0x04, 0}, 0x1080, 0x1100));
  records.Variable(&m->variables, "g", word, records.At(0x900));
  Link({m});
  target->SetPC(0x1010);
  target->SetRegister(3, 0x800);
  target->SetRegister(0, 0x42);
  Memory(0x802, {0x12, 0x34});

  ExpVal value{};
  EXPECT_EQ(QualIdentEval("x", value), 1);
  EXPECT_EQ(value.lval, 0x1234);
  EXPECT_EQ(QualIdentEval("r", value), 1);
  EXPECT_EQ(value.lval, 0x42);
  EXPECT_EQ(QualIdentAssign("r", ExpVal{0, 7, 7}), 1);
  uint32_t a = 0;
  target->GetRegister(0, &a);
  EXPECT_EQ(a, 7u);
  EXPECT_EQ(QualIdentEval("late", value), 0); // out of its range at 0x1010
  ItemInfo parameter;
  ASSERT_EQ(table.GetItem(0x1010, "r", &parameter), 1);
  char name[16] = "";
  int32_t reg = -1;
  parameter.SetCallFrame(table.GetCallFrame(0));
  EXPECT_EQ(parameter.GetRegister(name, &reg), 1);
  EXPECT_EQ(reg, 0);
  EXPECT_STREQ(name, "A");

  // The global whose storage holds an address.
  ItemInfo found;
  char foundName[65];
  EXPECT_EQ(table.GetGlobalVariable(Address{0x901, 0}, &found, foundName), 1);
  EXPECT_STREQ(foundName, "g");
  EXPECT_EQ(table.GetGlobalVariable(Address{0x902, 0}, &found, foundName), 0);

  // While the target runs, register and stack items are refused; globals are still read.
  target->Run();
  EXPECT_EQ(QualIdentEval("x", value), 0);
  EXPECT_EQ(QualIdentEval("r", value), 0);
  EXPECT_EQ(QualIdentEval("g", value), 1);
  target->Stop();

  // Outside every procedure there is no call frame: locals have no location.
  target->SetPC(0x3000);
  EXPECT_EQ(table.GetCallFrame(0), nullptr);
  EXPECT_EQ(table.GetGlobalVariable(Address{0x900, 0}, &found, nullptr), 0);
}

TEST_F(SymbolTableTest, LoopsInDamagedTypeRecordsEnd) {
  DescType *alias = records.Type("a", 0, TK_ALIAS, nullptr, 0, 0);
  alias->referenced = alias;
  DescType *array = records.Array(nullptr, 0, 3, nullptr);
  array->second = reinterpret_cast<intptr_t>(array);
  DescType *function = records.Type("f", 0, TK_FUNCTION, nullptr, 0, 0);
  records.variables.push_back(DescVariable{nullptr, "p", function, 0, 0, 0, 0, 0, {}, nullptr});
  function->word = reinterpret_cast<intptr_t>(&records.variables.back());
  function->referenced = function;
  DescType *pointer = records.Type(nullptr, 2, TK_POINTER, nullptr, 0, 0);
  pointer->referenced = pointer;
  for (DescType *type : {alias, array, function, pointer}) {
    ItemInfo item = Global(type, 0x100);
    char text[256];
    EXPECT_EQ(item.GetTypeName(text, sizeof text), 1);
    item.GetSize();
    item.IsScalar();
    Text(item);
  }
}

// ---- Loading through the loader libraries ----

class Spy : public Component {
public:
  Spy() : Component("Spy") {}
  void Update(int event, Argument *) override { events.push_back(event); }
  std::vector<int> events;
};

class LoadTest : public ::testing::Test {
protected:
  void SetUp() override {
    WN_SetHeadless(1);
    WN_ClearErrorShown();
    setenv("STUB_LOADER_LOG", (dir / "calls.log").c_str(), 1);
    SetApplicationDir(DEBUGGER_TEST_BIN);
    table = new SymbolTable;
    context = new Context(table, nullptr);
    SetTheContext(context);
    Component *component = LoadComponent("tgt", "faketarget");
    ASSERT_NE(component, nullptr);
    context->Include(component);
    target = GetTheTarget();
    spy = new Spy;
    context->Include(spy);
    spy->events.clear();
    SetApplicationDir(STUB_LOADER_DIR);
  }
  void TearDown() override {
    delete table;
    delete context;
    SetTheContext(nullptr);
    unsetenv("STUB_LOADER_LOG");
    WN_SetHeadless(-1);
  }
  std::string File(const std::string &orders) {
    std::string path = dir / ("program" + std::to_string(files++));
    testsupport::WriteFile(path, orders + "\n");
    return path;
  }
  // The loader calls since the last look.
  std::vector<std::string> Calls() {
    std::string log = testsupport::ReadFile(dir / "calls.log");
    std::vector<std::string> calls;
    std::string line;
    for (char c : log.substr(seen)) {
      if (c == '\n') {
        calls.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    seen = log.size();
    return calls;
  }
  std::vector<int> Events() {
    std::vector<int> events = spy->events;
    spy->events.clear();
    return events;
  }

  testsupport::TempDir dir{"symload"};
  int files = 0;
  size_t seen = 0;
  SymbolTable *table = nullptr;
  Context *context = nullptr;
  Target *target = nullptr;
  Spy *spy = nullptr;
};

using CallList = std::vector<std::string>;
using EventList = std::vector<int>;

TEST_F(LoadTest, TheFirstLoaderThatAcceptsStays) {
  std::string records = File("recread entry=C000 modules=2");
  EXPECT_EQ(table->Load(target, records.c_str(), 3), 1);
  EXPECT_EQ(Calls(), (CallList{"objread created", "objread Open", "objread deleted", "recread created",
                               "recread Open", "recread LoadCode", "recread Build", "recread Suspend"}));
  EXPECT_EQ(Events(), (EventList{EV_SYMBOLS_RELEASE, EV_SYMBOLS_LOADED}));
  ASSERT_NE(table->loader, nullptr);
  EXPECT_EQ(context->This("recread"), table->loader);
  EXPECT_EQ(table->GetEntryPoint(), 0xC000u);
  ItemInfo module;
  EXPECT_EQ(table->GetModuleNo(1, &module), 1);
  EXPECT_STREQ(module.name, "m2.asm");
  EXPECT_EQ(table->LoadItem(&module), 1);
  EXPECT_EQ(table->LoadItem(&module), 0); // read now
  Calls();

  // Again: the same loader is closed and opened, no new one is made.
  EXPECT_EQ(table->Load(target, records.c_str(), 2), 1);
  EXPECT_EQ(Calls(), (CallList{"recread Close", "recread Open", "recread Build", "recread Suspend"}));
  EXPECT_EQ(Events(), (EventList{EV_SYMBOLS_RELEASE, EV_SYMBOLS_LOADED}));

  // A file that no loader takes changes nothing: the loader opens its own file again, the modules stay and
  // the windows hear nothing.
  EXPECT_EQ(table->Load(target, File("nobody").c_str(), 3), 0);
  EXPECT_EQ(Calls(), (CallList{"recread Close", "recread Open", "objread created", "objread Open",
                               "objread deleted", "recread created", "recread Open", "recread deleted",
                               "recread Open", "recread Suspend"}));
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(table->lastLoadKeptProgram);
  EXPECT_EQ(context->This("recread"), table->loader);
  EXPECT_EQ(table->GetModuleNo(1, &module), 1);
  EXPECT_STREQ(module.name, "m2.asm");

  // An absolute file next: the current loader refuses it and goes once objread takes it.
  EXPECT_EQ(table->Load(target, File("objread").c_str(), 1), 1);
  EXPECT_FALSE(table->lastLoadKeptProgram);
  EXPECT_EQ(Calls(), (CallList{"recread Close", "recread Open", "objread created", "objread Open",
                               "recread deleted", "objread LoadCode", "objread Suspend"}));
  EXPECT_EQ(table->modules, nullptr); // code only: no modules
  EXPECT_EQ(context->This("recread"), nullptr);
  EXPECT_NE(context->This("objread"), nullptr);
  EXPECT_EQ(WN_ErrorShown(), 1); // the file that no loader takes, and nothing else
}

TEST_F(LoadTest, FailuresSendNoLoadedEvent) {
  EXPECT_EQ(table->Load(nullptr, File("recread").c_str(), 3), 0);
  EXPECT_EQ(Events(), EventList{EV_SYMBOLS_RELEASE});
  EXPECT_TRUE(Calls().empty());

  // A file that no loader takes says so (the test's loaders give no reasons); nothing was loaded and
  // nothing is: nothing to release.
  std::string nobody = File("nobody");
  testing::internal::CaptureStdout();
  EXPECT_EQ(table->Load(target, nobody.c_str(), 3), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: no loader takes " + nobody + " (ELF, S-records or Intel HEX)\n");
  EXPECT_TRUE(Events().empty());
  EXPECT_FALSE(table->lastLoadKeptProgram);
  EXPECT_EQ(table->loader, nullptr);
  Calls();

  EXPECT_EQ(table->Load(target, File("recread nocode modules=3").c_str(), 3), 0);
  EXPECT_EQ(Calls(), (CallList{"objread created", "objread Open", "objread deleted", "recread created",
                               "recread Open", "recread LoadCode", "recread Suspend"}));
  EXPECT_EQ(Events(), EventList{EV_SYMBOLS_RELEASE});
  EXPECT_EQ(table->modules, nullptr);
  EXPECT_EQ(table->target, nullptr); // cleared
  EXPECT_NE(table->loader, nullptr); // the loader stays with the file it accepted

  // A missing loader library is skipped without a box: only the loaders there speak.
  SetApplicationDir(DEBUGGER_TEST_BIN);
  delete table;
  table = new SymbolTable;
  std::string path = File("recread");
  testing::internal::CaptureStdout();
  EXPECT_EQ(table->Load(target, path.c_str(), 3), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: no loader takes " + path + " (ELF, S-records or Intel HEX)\n");
}

TEST_F(LoadTest, FlagsChooseCodeAndSymbols) {
  struct Case {
    int flags;
    CallList calls;
  };
  const Case cases[] = {
      {1, {"recread Close", "recread Open", "recread LoadCode", "recread Suspend"}},
      {2, {"recread Close", "recread Open", "recread Build", "recread Suspend"}},
      {3, {"recread Close", "recread Open", "recread LoadCode", "recread Build", "recread Suspend"}},
      {0, {"recread Close", "recread Open", "recread Suspend"}},
  };
  std::string path = File("recread");
  ASSERT_EQ(table->Load(target, path.c_str(), 0), 1);
  Calls();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    Events();
    EXPECT_EQ(table->Load(target, path.c_str(), c.flags), 1);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(Events(), (EventList{EV_SYMBOLS_RELEASE, EV_SYMBOLS_LOADED}));
  }
  delete table;
  table = nullptr;
  EXPECT_EQ(Calls(), (CallList{"recread Close", "recread deleted"}));
  EXPECT_EQ(context->This("recread"), nullptr);
}

// The location opcodes of DWARF 2 that the table above leaves out: each reads its operands and leaves the
// value worked out by hand (the base 0x3000 pushed first); a damaged expression gives no location and says
// why, without reading past its block or looping.
TEST_F(SymbolTableTest, EveryDwarf2LocationOpcodeReadsItsOperands) {
  DescType *integer = records.Base("int", 2, TE_SIGNED);
  ItemInfo parent = Global(records.Type("s", 8, TK_STRUCT, nullptr, 0, 0), 0x3000);
  Memory(0x3000, {0x12, 0x34, 0x56, 0x78});
  auto member = [&](std::vector<unsigned char> code) { return Member(parent, integer, code); };
  struct Case {
    std::vector<unsigned char> code;
    uint32_t address;
  };
  const Case cases[] = {
      {{0x31, 0x14, 0x22, 0x22}, 0x6001},                   // over: base 1 base, plus, plus
      {{0x31, 0x32, 0x15, 0x02, 0x22, 0x22}, 0x3003},       // pick 2 takes the base
      {{0x34, 0x24}, 0x30000},                              // shl
      {{0x34, 0x25}, 0x300},                                // shr
      {{0x34, 0x26}, 0x300},                                // shra
      {{0x3F, 0x27}, 0x300F},                               // xor
      {{0x30, 0x29, 0x23, 0x05}, 0x5},                      // eq: 0 (the base is not 0), plus 5
      {{0x30, 0x2E}, 0x1},                                  // ne: 1
      {{0x28, 0x00, 0x01, 0x31, 0x23, 0x02}, 0x3002},       // skip over lit1
      {{0x30, 0x2F, 0x00, 0x01, 0x31, 0x22}, 0x3001},       // bra not taken on 0
      {{0x31, 0x2F, 0x00, 0x01, 0x31, 0x23, 0x04}, 0x3004}, // bra taken over lit1
      {{0x94, 0x02}, 0x1234},                               // deref_size 2 at the base
      {{0x30, 0x15, 0x01, 0x95, 0x01}, 0x12},               // xderef_size 1: address space 0 below the base
      {{0x96, 0x23, 0x80, 0x01}, 0x3080},                   // nop, plus_uconst with a two-byte operand
  };
  Address at{};
  for (const Case &c : cases) {
    std::vector<unsigned char> code = c.code;
    code.push_back(0);
    ItemInfo item = member(code);
    SCOPED_TRACE(testing::PrintToString(c.code));
    ASSERT_EQ(item.GetAddress(&at), 1) << SYM_WhyNoValue(item);
    EXPECT_EQ(at.address, c.address);
  }
  // rot moves the top below the next two: base 1 2 becomes 2 base 1; minus, minus: 2 - (base - 1).
  ASSERT_EQ(member({0x31, 0x32, 0x17, 0x1C, 0x1C, 0}).GetAddress(&at), 1);
  EXPECT_EQ(at.address, uint32_t(2 - (0x3000 - 1)));

  struct Damaged {
    std::vector<unsigned char> code;
    const char *why;
  };
  const Damaged damaged[] = {
      {{0x15}, "its location expression is damaged (it ends inside an operand)"},
      {{0x28, 0x01}, "its location expression is damaged (it ends inside an operand)"},
      {{0x94}, "its location expression is damaged (it ends inside an operand)"},
      {{0x93}, "its location expression is damaged (it ends inside an operand)"},
      {{0x92, 0x80}, "its location expression is damaged (it ends inside an operand)"},
      {{0x23, 0xFF, 0xFF}, "its location expression is damaged (it ends inside an operand)"},
      {{0x15, 0x05}, "its location expression is damaged (it picks below the stack)"},
      {{0x28, 0x00, 0x40}, "its location expression is damaged (a branch leaves the expression)"},
      {{0x28, 0xFF, 0xFD}, "its location expression does not end (a branch loops)"},
      {{0x94, 0x09}, "its location expression is damaged (a dereference of more than 4 bytes)"},
      {{0xE0, 0x01}, "unknown location operation 0xE0"},
      {{0x13, 0x13}, "its location expression is damaged (it takes a value from an empty stack)"},
      {{0x93, 0x00}, "its location has a piece of 0 bytes"},
      {{0x50, 0x93, 0x01, 0x31}, "its location expression is damaged (a value follows the last piece)"},
      {{0x91, 0x00}, "its location is relative to a frame base that is not known at the program counter"},
      {{0x30, 0x1B}, "its location divides by zero"},
  };
  for (const Damaged &d : damaged) {
    SCOPED_TRACE(testing::PrintToString(d.code));
    ItemInfo item = member(d.code); // no terminating zero: the block ends where the code does
    EXPECT_EQ(item.GetAddress(&at), 0);
    EXPECT_EQ(SYM_WhyNoValue(item), d.why);
  }
}

// A value made of pieces (DWARF 2 section 2.4.2): registers give their low bytes, memory its bytes, the
// first piece the most significant; read and written whole, signed as its type says.
TEST_F(SymbolTableTest, PiecesMakeOneValue) {
  ASSERT_EQ(target->SetCpu("fakecpu"), 1);
  DescType *integer = records.Base("int", 2, TE_SIGNED);
  DescType *wide = records.Base("long", 4, TE_SIGNED);
  DescModule *m = records.Module("main.c", 0x1000, 0x1100, true);
  DescProcedure *main = records.Procedure(m, "main", 0x1000, 0x1100);
  // X then A, a byte each, as a C compiler describes an int parameter.
  records.Variable(&main->parameters, "v", integer, records.Location({0x52, 0x93, 0x01, 0x50, 0x93, 0x01}));
  records.Variable(
      &main->locals, "w", wide,
      records.Location({0x03, 0, 0, 0x09, 0x00, 0x93, 0x02, 0x51, 0x93, 0x01, 0x50, 0x93, 0x01}));
  records.Variable(&main->locals, "gone", integer, nullptr);
  Link({m});
  target->SetPC(0x1010);
  target->SetRegister(2, 0x1FF); // X: only its low byte counts
  target->SetRegister(0, 0xFE);  // A
  target->SetRegister(1, 0x7);   // B
  Memory(0x900, {0x01, 0x02});

  ExpVal value{};
  ASSERT_EQ(QualIdentEval("v", value), 1);
  EXPECT_EQ(value.lval, -2); // 0xFFFE
  ASSERT_EQ(QualIdentEval("w", value), 1);
  EXPECT_EQ(value.lval, 0x010207FE);
  EXPECT_EQ(QualIdentAssign("v", ExpVal{0, 0x0A0B, 0}), 1);
  uint32_t x = 0, a = 0;
  target->GetRegister(2, &x);
  target->GetRegister(0, &a);
  EXPECT_EQ(x, 0x10Au); // the bits above the piece are kept
  EXPECT_EQ(a, 0x0Bu);
  EXPECT_EQ(QualIdentAssign("w", ExpVal{0, 0x11223344, 0}), 1);
  uint32_t high = 0;
  target->ReadWord(0x900, 0, &high, 0);
  EXPECT_EQ(high, 0x1122u);

  // A variable that has no address names the reason through the evaluator.
  uint32_t address = 0, size = 0;
  EE_SetRefusal(nullptr);
  EXPECT_EQ(QualIdentAdrSize("v", address, size), 0);
  EXPECT_STREQ(EE_Refusal(), "Error: cannot read v: it is held in registers and has no address");
  EE_SetRefusal(nullptr);
  EXPECT_EQ(QualIdentEval("gone", value), 0);
  EXPECT_STREQ(EE_Refusal(), "Error: cannot read gone: the compiler gave it no location");
  target->Run();
  EE_SetRefusal(nullptr);
  EXPECT_EQ(QualIdentEval("v", value), 0);
  EXPECT_STREQ(EE_Refusal(), "Error: cannot read v: it lives in a register or on the stack: stop the target "
                             "to read it");
  target->Stop();
}

// Through a pointer: p^k is the member k of what p points to, p^ the object itself, p.2 the object two
// elements further (p[2]); *p of a pointer to a structure gives the structure's address.
TEST_F(SymbolTableTest, PathsThroughPointers) {
  DescType *byte = records.Base("unsigned char", 1, TE_UNSIGNED_CHAR);
  DescType *word = records.Base("unsigned int", 2, TE_UNSIGNED);
  DescType *point = records.Point(byte, word);
  DescType *toPoint = records.Type("pointer", 2, TK_POINTER, point, 0, 0);
  DescType *toWord = records.Type("pointer", 2, TK_POINTER, word, 0, 0);
  DescType *points = records.Array(nullptr, 0, 1, point);
  DescType *shape = records.Type("shape", 4, TK_STRUCT, nullptr, 0, 0);
  DescVariable *shapeMembers = nullptr;
  records.Variable(&shapeMembers, "id", word, records.Location({0x23, 0x00}));
  records.Variable(&shapeMembers, "sel", toPoint, records.Location({0x23, 0x02}));
  shape->word = reinterpret_cast<intptr_t>(shapeMembers);
  DescModule *m = records.Module("main.c", 0x1000, 0x1100, true);
  records.Procedure(m, "main", 0x1000, 0x1100);
  records.Variable(&m->variables, "pt", points, records.At(0x400));
  records.Variable(&m->variables, "S", shape, records.At(0x410));
  records.Variable(&m->variables, "cursor", toWord, records.At(0x414));
  records.Variable(&m->variables, "table", records.Array(nullptr, 0, 3, word), records.At(0x420));
  Link({m});
  target->SetPC(0x1010);
  Memory(0x400, {1, 0x12, 0x34, 2, 0xBE, 0xEF});
  Memory(0x410, {0, 7, 0x04, 0x03});
  Memory(0x414, {0x04, 0x24});
  Memory(0x420, {0, 10, 0, 20, 0, 30, 0, 40});

  struct Case {
    const char *name;
    int32_t value;
  };
  const Case cases[] = {{"S.sel", 0x403}, {"S.sel^k", 2},   {"S.sel^w", 0xBEEF},  {"cursor^", 30},
                        {"cursor.1", 40}, {"cursor.0", 30}, {"S.sel.0.w", 0xBEEF}};
  for (const Case &c : cases) {
    ExpVal value{};
    EXPECT_EQ(QualIdentEval(c.name, value), 1) << c.name;
    EXPECT_EQ(value.lval, c.value) << c.name;
  }
  uint32_t integer = 0, size = 0;
  double floating = 0;
  EXPECT_EQ(QualIdentValSize("cursor", integer, floating, size), 0);
  EXPECT_EQ(integer, 30u);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(QualIdentValSize("S.sel", integer, floating, size), 0); // a structure: its address
  EXPECT_EQ(integer, 0x403u);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(QualIdentAdrSize("S.sel^w", integer, size), 1);
  EXPECT_EQ(integer, 0x404u);
}

// C's int grid[2][3] as sdcc describes it: an array of two arrays of three. An element of the outer array is
// an array of its own, whose elements follow its own dimension.
TEST_F(SymbolTableTest, ArraysOfArrays) {
  DescType *word = records.Base("int", 2, TE_SIGNED);
  DescType *row = records.Array(nullptr, 0, 2, word);
  DescType *grid = records.Array(nullptr, 0, 1, row);
  DescModule *m = records.Module("main.c", 0x1000, 0x1100, true);
  records.Procedure(m, "main", 0x1000, 0x1100);
  records.Variable(&m->variables, "grid", grid, records.At(0x400));
  Link({m});
  target->SetPC(0x1010);
  Memory(0x400, {0, 0, 0, 1, 0, 2, 0, 10, 0, 11, 0, 12});
  const struct {
    const char *name;
    int32_t value;
  } cases[] = {{"grid.0.2", 2}, {"grid.1.0", 10}, {"grid.1.2", 12}};
  for (const auto &c : cases) {
    ExpVal value{};
    EXPECT_EQ(QualIdentEval(c.name, value), 1) << c.name;
    EXPECT_EQ(value.lval, c.value) << c.name;
  }
  uint32_t address = 0, size = 0;
  EXPECT_EQ(QualIdentAdrSize("grid.1", address, size), 1);
  EXPECT_EQ(address, 0x406u);
  EXPECT_EQ(size, 6u);
  // Every dimension says its range, of an array of arrays and of one array of two dimensions alike.
  DescType *matrix = records.Array(nullptr, 0, 1, word);
  records.dimensions.push_back(DescDimension{nullptr, 0, 2});
  records.dimensions[records.dimensions.size() - 2].next = &records.dimensions.back();
  records.Variable(&m->variables, "mat", matrix, records.At(0x400));
  table.ModulesChanged();
  const struct {
    const char *name, *message;
  } faults[] = {
      {"grid.1.3", "Error: cannot read grid[1][3]: the index 3 is out of the range 0..2"},
      {"grid.0.-1", "Error: cannot read grid[0][-1]: the index -1 is out of the range 0..2"},
      {"grid.2.0", "Error: cannot read grid[2][0]: the index 2 is out of the range 0..1"},
      {"mat.1.3", "Error: cannot read mat[1][3]: the index 3 is out of the range 0..2"},
      {"grid.1.2.0", "Error: cannot read grid[1][2][0]: grid[1][2] is not an array"},
  };
  for (const auto &f : faults) {
    ExpVal value{};
    EE_SetRefusal(nullptr);
    EXPECT_EQ(QualIdentEval(f.name, value), 0) << f.name;
    EXPECT_STREQ(EE_Refusal(), f.message) << f.name;
  }
}

// An expression evaluated as E evaluates it; what it reported goes to evaluatorErrors.
std::vector<std::string> evaluatorErrors;
int Evaluate(const char *text, ExpVal &value) {
  evaluatorErrors.clear();
  tagSC_Scanner *scanner =
      DSC_InitScanner([](tagSC_Reader *, const char *message) { evaluatorErrors.push_back(message); });
  tagSC_Reader *r = SC_StringReader(scanner, text);
  r->token = DSC_Scan(r);
  int ok = EE_Expression(r, value, nullptr);
  SC_CloseReader(r);
  SC_Close(scanner);
  return ok;
}
// Expressions with the values they give, and with the one message that refuses each.
struct Valued {
  const char *text;
  int32_t value;
};
void ExpectValues(std::initializer_list<Valued> cases) {
  for (const Valued &c : cases) {
    ExpVal value{};
    EXPECT_EQ(Evaluate(c.text, value), 1)
        << c.text << ": " << (evaluatorErrors.empty() ? "" : evaluatorErrors[0]);
    EXPECT_EQ(value.lval, c.value) << c.text;
  }
}
struct Refused {
  const char *text, *message;
};
void ExpectRefusals(std::initializer_list<Refused> faults) {
  for (const Refused &f : faults) {
    ExpVal value{};
    EXPECT_EQ(Evaluate(f.text, value), 0) << f.text;
    EXPECT_EQ(evaluatorErrors, std::vector<std::string>{f.message}) << f.text;
  }
}

// C's pointers count the elements they point to, as C does, wherever an expression meets them: p + k,
// p - q, *(p + k), (*pp)->m, **pp, &(p->m), and an array as the address of its first element. A cast to a
// char pointer counts bytes; an assembler module's labels stay addresses that count bytes.
TEST_F(SymbolTableTest, CPointersCountElements) {
  DescType *byte = records.Base("unsigned char", 1, TE_UNSIGNED_CHAR);
  DescType *word = records.Base("unsigned int", 2, TE_UNSIGNED);
  DescType *point = records.Point(byte, word);
  DescType *toPoint = records.Type("pointer", 2, TK_POINTER, point, 0, 0);
  DescType *toWord = records.Type("pointer", 2, TK_POINTER, word, 0, 0);
  DescType *row = records.Array(nullptr, 0, 2, word);
  DescModule *m = records.Module("main.c", 0x1000, 0x1100, true);
  m->language = 3;
  records.Procedure(m, "main", 0x1000, 0x1100);
  records.Variable(&m->variables, "pt", records.Array(nullptr, 0, 2, point), records.At(0x400));
  records.Variable(&m->variables, "ps", toPoint, records.At(0x410));
  records.Variable(&m->variables, "pps", records.Type("pointer", 2, TK_POINTER, toPoint, 0, 0),
                   records.At(0x412));
  records.Variable(&m->variables, "cursor", toWord, records.At(0x414));
  records.Variable(&m->variables, "table", records.Array(nullptr, 0, 3, word), records.At(0x420));
  records.Variable(&m->variables, "grid", records.Array(nullptr, 0, 1, row), records.At(0x430));
  DescModule *util = records.Module("util.asm", 0x2000, 0x2100, true);
  util->language = 1;
  records.Variable(&util->variables, "Counter", word, records.At(0x440));
  Link({m, util});
  target->SetPC(0x1010);
  Memory(0x400, {1, 0x12, 0x34, 2, 0xBE, 0xEF, 3, 0, 9});
  Memory(0x410, {0x04, 0x03, 0x04, 0x10, 0x04, 0x22});
  Memory(0x420, {0, 10, 0, 20, 0, 30, 0, 40});
  Memory(0x430, {0, 0, 0, 1, 0, 2, 0, 10, 0, 11, 0, 12});

  ExpectValues({
      {"ps + 1", 0x406},
      {"ps - 1", 0x400},
      {"1 + ps", 0x406},
      {"ps + 1 - ps", 1},
      {"&pt[2] - &pt[0]", 2},
      {"&pt[2] - pt", 2},
      {"pt + 1", 0x403},
      {"*(cursor + 2)", 40},
      {"*(table + 3)", 40},
      {"cursor - table", 1},
      {"(*pps)->w", 0xBEEF},
      {"(*pps)[1].k", 3},
      {"**pps == ps", 1},
      {"&(ps->w)", 0x404},
      {"&(ps->w) + 1", 0x406},
      {"(*ps).w", 0xBEEF},
      {"(pt)[2].w", 9},
      {"(*(ps + 1)).k", 3},
      {"((char *)ps) + 1", 0x404},
      {"(void *)ps + 1", 0x406},
      {"grid + 1", 0x436},
      {"(*(grid + 1))[2]", 12},
      {"&grid[1][2] - &grid[0][0]", 5},
      {"&Counter + 1", 0x441},
  });
  ASSERT_EQ(target->Execute("FTUNMAP 0x500..0x5FF"), 1);
  ExpectRefusals({
      {"(pt)[3].k", "Error: the index 3 is out of the range 0..2"},
      {"(*ps).zz", "Error: the structure has no member zz"},
      {"(*cursor).k", "Error: the object is no structure, so it has no member k"},
      {"ps + ps", "Error: two pointers cannot be added"},
      {"ps - cursor", "Error: the pointers point to objects of different sizes"},
      {"1 - ps", "Error: a pointer cannot be subtracted from a number"},
      {"*(ps->w)", "Error: * needs a pointer of the program"},
      {"&(ps->w + 1)", "Error: & needs an object of the program in memory"},
      {"*(cursor + 0x80)", "Error: cannot read the object at 0x522: its memory cannot be read"},
  });
}

// A cast to a pointer type makes a pointer of the program that counts elements of the type: the program's
// type of that name (whatever order of words its compiler wrote), else the processor's C's, a structure by
// its tag, a type name; a char pointer counts bytes and void * stays a plain address. The cast takes the
// rest of the expression.
TEST_F(SymbolTableTest, CastsToPointerTypesCountElements) {
  DescType *byte = records.Base("unsigned char", 1, TE_UNSIGNED_CHAR);
  DescType *point = records.Point(byte, records.Base("unsigned int", 2, TE_UNSIGNED));
  // An int of four bytes, unlike the processor's C: the program's own says how far a pointer moves.
  std::vector<DescType *> types = {byte,
                                   point,
                                   records.Base("long unsigned int", 4, TE_UNSIGNED),
                                   records.Base("int", 4, TE_SIGNED),
                                   records.Type("point_t", 0, TK_ALIAS, point, 0, 0),
                                   records.Type(nullptr, 2, TK_POINTER, point, 0, 0)};
  DescModule *m = records.Module("main.c", 0x1000, 0x1100, true);
  m->language = 3;
  for (DescType *t : types) {
    t->next = m->types;
    m->types = t;
  }
  records.Procedure(m, "main", 0x1000, 0x1100);
  Link({m});
  target->SetPC(0x1010);
  ASSERT_EQ(target->SetCpu("pindar"), 1);
  Memory(0x400, {1, 0x12, 0x34, 2, 0xBE, 0xEF, 3, 0, 9});
  Memory(0x410, {0x04, 0x20, 0x04, 0x00});
  Memory(0x420, {0xFF, 0xFE, 0x01, 0x2C, 0x00, 0x01, 0x86, 0xA0});
  ExpectValues({
      {"((unsigned long *)0x420) + 1", 0x424},
      {"*(((unsigned long *)0x420) + 1)", 100000},
      {"((int *)0x420) + 1", 0x424},
      {"((short *)0x420) + 1", 0x422},
      {"*(((short *)0x420) + 1)", 300},
      {"*(short *)0x420", -2},
      {"((short *)0x420)[1]", 300},
      {"((unsigned long long *)0x430) - ((unsigned long long *)0x420)", 2},
      {"((char *)0x420) + 1", 0x421},
      {"*(char *)0x420", 255},
      {"*(signed char *)0x420", -1},
      {"((struct point *)0x400) + 2", 0x406},
      {"(((struct point *)0x400) + 1)->w", 0xBEEF},
      {"((point_t *)0x400)[2].k", 3},
      {"(*(const struct point **)0x412)->w", 0x1234},
      {"((struct point **)0x410) + 1", 0x412},
      {"**(short **)0x410", -2},
      {"((void **)0x410) + 1", 0x412},
      {"(void *)0x410 + 1", 0x411},
      {"(short *)0x420 + 1", 0x421},
      {"(char) 1 + 255", 0},
  });
  ExpectRefusals({
      {"(struct nosuch *)0", "Error: the program has no type struct nosuch"},
      {"(nosuch *)0", "Error: the program has no type nosuch"},
      {"(struct point)0", "Error: '*' expected"},
      {"(const struct *)0", "Error: <identifier> expected"},
      {"(long double *)0", "Error: neither the program nor the processor's C has the type long double"},
      {"*(void *)0x410", "Error: * needs a pointer of the program"},
  });
  // Without the processor's C: a char is a byte in every C, a pointer as large as the program's pointers.
  ASSERT_EQ(target->FreeCpu(), 1);
  ExpectValues({{"((char *)0x420) + 1", 0x421}, {"((unsigned char **)0x410) + 1", 0x412}});
  ExpectRefusals({{"(short *)0x420", "Error: neither the program nor the processor's C has the type short"}});
  // A program of assembler modules alone: a cast's pointer counts bytes, as its labels do.
  m->language = 1;
  ExpectValues({{"((int *)0x420) + 1", 0x421}, {"((unsigned long *)0x420) + 1", 0x421}});
  ExpectRefusals({{"(struct point *)0x400", "Error: the program has no type struct point"}});
}

// A cast to char or double converts as the program's C does: by the program's own char (its signedness) and
// double (a float where it has 4 bytes), else for a program of C modules by the processor's C (sdcc's char
// is unsigned, its double a float); without either a char is signed and a double has 64 bits.
TEST_F(SymbolTableTest, CastsToCharAndDoubleFollowTheProgramsC) {
  DescModule *m = records.Module("main.c", 0x1000, 0x1100, true);
  records.Procedure(m, "main", 0x1000, 0x1100);
  Link({m});
  target->SetPC(0x1010);
  auto typed = [&](std::vector<DescType *> types) {
    m->types = nullptr;
    for (DescType *t : types) {
      t->next = m->types;
      m->types = t;
    }
  };
  struct Case {
    const char *program; // what it is, for the failure's message
    int language;        // 3 C, 1 assembler
    std::vector<DescType *> types;
    bool pindar; // the processor's C known
    int32_t charOf1FF, doubleOf16777217;
  };
  DescType *byte = records.Base("unsigned char", 1, TE_UNSIGNED_CHAR);
  const Case cases[] = {
      {"a signed char", 3, {records.Base("char", 1, TE_SIGNED_CHAR)}, true, -1, 16777216},
      {"an unsigned char", 3, {records.Base("char", 1, TE_UNSIGNED_CHAR)}, false, 255, 16777217},
      {"a double of 4 bytes", 3, {records.Base("double", 4, TE_FLOAT)}, false, -1, 16777216},
      {"a double of 8 bytes", 3, {records.Base("double", 8, TE_FLOAT)}, true, 255, 16777217},
      {"sdcc's, naming neither", 3, {byte}, true, 255, 16777216},
      {"C naming neither, on an unknown processor", 3, {byte}, false, -1, 16777217},
      {"assembler", 1, {}, true, -1, 16777217},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    m->language = c.language;
    typed(c.types);
    ASSERT_EQ(c.pindar ? target->SetCpu("pindar") : 1, 1);
    ExpectValues({{"(char)0x1FF", c.charOf1FF},
                  {"((const char)-1) == 255", c.charOf1FF == 255},
                  {"(int)(double)16777217", c.doubleOf16777217},
                  {"(signed char)0x1FF", -1},
                  {"(unsigned char)-1", 255},
                  {"(int)(long double)16777217", 16777217}});
    if (c.pindar) {
      ASSERT_EQ(target->FreeCpu(), 1);
    }
  }
}

// A cast to an enumeration is one to an integer: of the enumeration's size where the program describes it,
// unsigned when none of its values is negative; an int where it does not (sdcc describes none).
TEST_F(SymbolTableTest, CastsToAnEnumerationAreToItsInteger) {
  auto enumeration = [&](const char *tag, int32_t size, std::vector<int32_t> values) {
    DescEnumerator *list = nullptr;
    for (int32_t v : values) {
      records.enumerators.push_back(DescEnumerator{list, "E", v});
      list = &records.enumerators.back();
    }
    return records.Type(tag, size, TK_ENUM, nullptr, reinterpret_cast<intptr_t>(list), 0);
  };
  DescModule *m = records.Module("main.c", 0x1000, 0x1100, true);
  m->language = 3;
  for (DescType *t : {enumeration("color", 1, {0, 1, 2}), enumeration("sign", 1, {-5, 5}),
                      enumeration("big", 2, {1, 1000})}) {
    t->next = m->types;
    m->types = t;
  }
  records.Procedure(m, "main", 0x1000, 0x1100);
  Link({m});
  target->SetPC(0x1010);
  ExpectValues({{"(enum color)300", 44},
                {"(enum color)-1", 255},
                {"(enum sign)255", -1},
                {"(const enum big)-1", 65535},
                {"(enum nosuch)300", 300},
                {"(enum color)1 + 2", 3}});
  ExpectRefusals({{"(struct color)1", "Error: '*' expected"},
                  {"(enum nosuch *)0", "Error: the program has no type enum nosuch"}});
  m->language = 1; // no C: an int
  ExpectValues({{"(enum color)300", 300}});
}

} // namespace
