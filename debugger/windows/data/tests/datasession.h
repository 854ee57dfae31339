// What the data window's tests share: a session with a program loaded through the real loader into the
// fake target with the Corla plug-in, and a program folder in which the real main program runs headless.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "debugger/base/component.h"
#include "debugger/base/context.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "debugger/windows/data/datamodel.h"
#include "platform/testsupport/testsupport.h"

namespace datatest {

namespace fs = std::filesystem;

// The session around one program; `write` puts the program file into the working folder.
class Session : public ::testing::Test {
protected:
  void Start(const std::string &program, const std::function<void(const std::string &path)> &write) {
    std::string tests = DEBUGGER_TEST_BIN, tools = TOOLSET_BIN_DIR;
    fs::create_symlink(tests + "/faketarget.tgt", bin / "faketarget.tgt");
    for (const char *name : {"objread.so", "recread.so", "corla.cpu"})
      fs::create_symlink(tools + "/" + name, bin / name);
    write(work / program);
    SetApplicationDir(bin.path().c_str());
    TC_Reset();
    WN_ClearErrorShown();
    list = new CTRLPT_ControlPointList;
    table = new SymbolTable;
    context = new Context(table, list);
    SetTheContext(context);
    ASSERT_EQ(SetTarget(context, "faketarget", 1), 1);
    ASSERT_EQ(LoadTarget(context, (work / program).c_str(), 3), 1);
    target = GetTheTarget();
    DataModel::NextScope() = DS_GLOBAL;
    model = new DataModel;
    model->target = target;
  }
  void TearDown() override {
    delete model;
    TC_Reset();
    delete list;
    delete table;
    delete context;
    SetTheContext(nullptr);
  }
  static std::vector<std::string> NamesOf(DataModel *data) {
    std::vector<std::string> names;
    for (ListNode *n = data->First(); n; n = n->next)
      names.push_back(n->name);
    return names;
  }
  static DataLine *Named(DataModel *data, const std::string &name) {
    for (ListNode *n = data->First(); n; n = n->next)
      if (n->name == name)
        return static_cast<DataLine *>(n);
    return nullptr;
  }

  testsupport::TempDir bin{"databin"}, work{"datawork"};
  CTRLPT_ControlPointList *list = nullptr;
  SymbolTable *table = nullptr;
  Context *context = nullptr;
  Target *target = nullptr;
  DataModel *model = nullptr;
};

// Records the events the session sends to its components.
class Listener : public Component {
public:
  Listener() : Component("Listener") {}
  void Update(int event, Argument *arg) override {
    if (event == EV_MEMORY_CHANGED && arg)
      events.push_back("memory " + std::to_string(arg->first) + ".." + std::to_string(arg->second));
    else if (event == EV_VALUES_CHANGED)
      events.push_back("values");
    else if (event == EV_REGISTERS_CHANGED)
      events.push_back("registers");
  }
  std::vector<std::string> events;
};

// A program folder: tervala and the base library copied (the program finds its components beside its own
// file), the fake target and the components named linked in; a working folder beside it.
struct ProgramFolder {
  explicit ProgramFolder(std::initializer_list<const char *> components) {
    fs::create_directories(bin);
    fs::create_directories(run);
    for (const char *name : {"tervala", "libwendril.so"})
      fs::copy_file(std::string(TOOLSET_BIN_DIR) + "/" + name, bin + "/" + name);
    fs::create_symlink(std::string(DEBUGGER_TEST_BIN) + "/faketarget.tgt", bin + "/faketarget.tgt");
    for (const char *name : components) {
      std::string from = std::string(TOOLSET_BIN_DIR) + "/" + name;
      if (!fs::exists(from))
        from = std::string(DEBUGGER_TEST_BIN) + "/" + name;
      fs::create_symlink(from, bin + "/" + name);
    }
  }
  // Runs a command file of the text given, headless.
  testsupport::RunResult Run(const std::string &script, int seconds = 60) {
    testsupport::WriteFile(run + "/run.cmd", script);
    testsupport::RunOptions options;
    options.cwd = run;
    options.env.emplace("QT_QPA_PLATFORM", "offscreen");
    options.env.emplace("AUTOTEST", "ON");
    options.env.emplace("XDG_CONFIG_HOME", run + "/config");
    options.timeLimitSeconds = seconds;
    return testsupport::RunProgram(bin + "/tervala", {"-C", "run.cmd"}, options);
  }
  // The rows a window painted, as the probe printed them ("<window>| ...").
  static std::vector<std::string> Rows(const std::string &out, const std::string &window) {
    std::vector<std::string> rows;
    size_t at = 0;
    while (at < out.size()) {
      size_t end = out.find('\n', at);
      std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (line.rfind(window + "|", 0) == 0)
        rows.push_back(line.substr(window.size() + 1));
      at = end == std::string::npos ? out.size() : end + 1;
    }
    return rows;
  }

  testsupport::TempDir dir{"dataprog"};
  std::string bin = dir / "bin", run = dir / "work";
};

} // namespace datatest
