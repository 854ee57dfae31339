// In-process runs of the linker's input side: the linker bound to the common services, every test in a
// fresh folder with the modules restarted (no inputs, no processor chosen).
#pragma once

#include <string>

#include "objgen.h"
#include "prm_fixture.h"

class LinkTest : public PrmTest {
protected:
  // Writes a file of bytes into the test's folder; answers its path.
  std::string WriteBytes(const std::string &name, const std::string &bytes) {
    testsupport::WriteFile(*dir / name, bytes);
    return *dir / name;
  }
  std::string PathOf(const std::string &name) const { return *dir / name; }
};
