// The test kernel: a small tool bound through the ToolDescriptor (see testkernel.cpp for what its input
// files may ask). The form (assembler or linker) is chosen when the kernel is built.
#pragma once

#include "ccpp/toolmain.h"

void TestKernelFill(ToolDescriptor &descriptor);
ToolResources TestKernelResources();
