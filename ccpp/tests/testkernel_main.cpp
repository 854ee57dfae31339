// The test tool programs: the test kernel on top of the shell, like every build tool.
#include "testkernel.h"

int main(int argc, char **argv) { return ToolMain(argc, argv, TestKernelResources(), TestKernelFill); }
