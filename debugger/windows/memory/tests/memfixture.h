// The fixture of the memory window tests: a session with the fake target and a component that records
// the events it hears.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/base/context.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"
#include "debugger/windows/common/testkit/windowtestkit.h"

// Sets up a debugger session around the fake target, so that a test can steer the target with text
// commands and read back what the model asked of it. Command sends a line to the target, and Calls
// fetches the target's call log through captured stdout. The recorder sits in the same context and
// keeps memory and value change events as strings. SetUp has to install the context before it
// loads the target component, and TearDown takes the session down again.
class EventRecorder : public Component {
public:
  EventRecorder() : Component("Recorder") {}
  void Update(int event, Argument *arg) override {
    if (event != EV_MEMORY_CHANGED && event != EV_VALUES_CHANGED)
      return;
    std::string text = std::to_string(event);
    // With a range the entry reads like "8 768 770": event, first, second; without an argument it
    // is the event number alone.
    if (arg)
      text += ' ' + std::to_string(arg->first) + ' ' + std::to_string(arg->second);
    events.push_back(text);
  }
  std::vector<std::string> events;
};

class MemoryTarget : public ::testing::Test {
protected:
  static void SetUpTestSuite() { wintest::PrepareWindowTests(); }
  void SetUp() override {
    SetApplicationDir(DEBUGGER_TEST_BIN);
    WN_SetHeadless(1);
    controlPoints = new CTRLPT_ControlPointList;
    context = new Context(nullptr, controlPoints);
    SetTheContext(context);
    Component *component = LoadComponent("tgt", "faketarget");
    ASSERT_NE(component, nullptr);
    context->Include(component);
    target = GetTheTarget();
    ASSERT_NE(target, nullptr);
    recorder = new EventRecorder;
    context->Include(recorder);
  }
  void TearDown() override {
    // The context goes before the control point list, because it was built with a pointer to that
    // list.
    delete context;
    SetTheContext(nullptr);
    delete controlPoints;
    WN_SetHeadless(-1);
  }
  int Command(const std::string &line) { return target->Execute(line.c_str()); }
  // The fake's calls since the last look.
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    testing::internal::CaptureStdout();
    Command("FTLOG");
    std::string out = testing::internal::GetCapturedStdout();
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find('\n', start);
      // A last line without a newline still counts; start then passes the end and the loop stops.
      if (end == std::string::npos)
        end = out.size();
      if (end > start)
        calls.push_back(out.substr(start, end - start));
      start = end + 1;
    }
    return calls;
  }

  CTRLPT_ControlPointList *controlPoints = nullptr;
  Context *context = nullptr;
  Target *target = nullptr;
  EventRecorder *recorder = nullptr;
};
