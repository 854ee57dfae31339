// The Sabik assembler: the assembler kernel bound to the Sabik form of the Pindar target layer.
#include "Assemble/kernel/kernel.h"
#include "Assemble/kernel/target.h"
#include "ccpp/toolmain.h"
#include "pindar.h"

namespace {

constexpr StringResource kStrings[] = {
    {1, "NORVANE"},
    {2, "Zantro"},
    {3, "Zantro Sabik assembler"},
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
  AsmBindTarget(&pindar::SabikTarget());
  return ToolMain(argc, argv, ToolResources{kStrings, sizeof kStrings / sizeof kStrings[0]},
                  FillToolDescriptor);
}
