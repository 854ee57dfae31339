// The test kernel: a small tool bound through the ToolDescriptor (see testkernel.cpp for what its input
// files may ask). The form (assembler or linker) is chosen when the kernel is built.
#pragma once

#include <string>

#include "ccpp/toolmain.h"

void TestKernelFill(ToolDescriptor &descriptor);
ToolResources TestKernelResources();

// Prepares a fresh start of the test kernel in the folder `dir` (made current by the caller): its own
// configuration folder dir/config, none of the option and path variables set, the tools INI path and the
// resources reset, and the test kernel's string table installed.
void TestKernelFreshStart(const std::string &dir);
