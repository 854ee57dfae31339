// A sink that keeps what the common services write, for in-process tests.
#pragma once

#include <string>
#include <vector>

#include "COMMON/topcom.h"

class CaptureSink : public UiSink {
public:
  std::string text;
  std::vector<std::string> boxes;
  void Write(std::string_view t) override { text += t; }
  int MessageBox(UiIcon, UiButtons, std::string_view t) override {
    boxes.emplace_back(t);
    return UI_IDOK;
  }
};

// Installs a capture sink for the life of a test.
class CaptureScope {
public:
  CaptureScope() { UI_SetSink(&sink); }
  ~CaptureScope() { UI_SetSink(nullptr); }
  CaptureSink sink;
};
