// Shared by the fuzz targets: every run works in one temporary folder of its own, made at the start, and the
// tools' output goes nowhere.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "COMMON/topcom.h"
#include "fuzz/input_file.h"

namespace fuzz {

class QuietSink : public UiSink {
public:
  void Write(std::string_view) override {}
  int MessageBox(UiIcon, UiButtons, std::string_view) override { return UI_IDOK; }
};

// Makes the temporary folder the current one and silences the output; once per process.
inline void Start() {
  static QuietSink sink;
  std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/fuzz.XXXXXX";
  if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0)
    std::abort();
  UI_SetSink(&sink);
}

} // namespace fuzz
