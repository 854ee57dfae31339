// A whole link of one input (FUZZ_INPUT: "in.o" for the object reader, "in.a" for the archive and library
// readers) under a fixed parameter file: reading, marking, the startup layout from the input's debug
// information, allocation and the absolute file with its twin and map.
#include "fuzz_support.h"
#include "linker/linker.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Start();
  static ShellBinding binding;
  BindTool(binding, LinkerFillDescriptor);
  InitCommon();
  std::string prm =
      std::string("LINK out.abs\nNAMES ") + FUZZ_INPUT +
      " END\nSEGMENTS\n  ROM = READ_ONLY 0x8000 TO 0xFFEF;\n  RAM = READ_WRITE 0x100 TO 0x7FF;\n"
      "  VEC = READ_ONLY 0xFFF0 TO 0xFFFF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n"
      "  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x20\nINIT _Startup\nVECTOR 0 _Startup\n"
      "MAPFILE ALL\n";
  fuzz::WriteInput("t.prm", reinterpret_cast<const uint8_t *>(prm.data()), prm.size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::WriteInput(FUZZ_INPUT, data, size);
  RunCommandLine("-WmsgSd1107 -WmsgSd1116 t.prm", 1, 0);
  return 0;
}
