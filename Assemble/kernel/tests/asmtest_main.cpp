// The test assembler: the kernel bound to the test target layer through ToolMain, as acorla binds it to
// the Corla layer.
#include "Assemble/kernel/kernel.h"
#include "Assemble/kernel/target.h"
#include "ccpp/toolmain.h"
#include "testtarget.h"

namespace {
constexpr StringResource kStrings[] = {
    {1, "NORVANE"},
    {2, "Zantro"},
    {3, "Zantro test assembler"},
    {4, "zuvodudi.ini"},
    {5, "V-2.0"},
    {2000, "Assembler"},
    {2001, "Assembler"},
    {2005, "Assemble"},
    {2006, "Assembler"},
    {2007, "assembling"},
    {2008, "ASM"},
    {2009, "Zantro Version 2.0.%d%s"},
    {2010, "Select File to Assemble"},
};
} // namespace

int main(int argc, char **argv) {
  AsmBindTarget(&TestTarget());
  return ToolMain(argc, argv, ToolResources{kStrings, sizeof kStrings / sizeof kStrings[0]},
                  FillToolDescriptor);
}
