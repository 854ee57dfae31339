// The linker program.
#include "ccpp/toolmain.h"
#include "heap.h"
#include "linker.h"

namespace {

// Entry 2009 is a printf format, an integer before a string: 3 and "b" give "Zantro Version
// 2.0.3b".
constexpr StringResource kStrings[] = {
    {1, "NORVANE"},
    {2, "Zantro"},
    {3, "Zantro linker"},
    {4, "zuvodudi.ini"},
    {5, "V-2.0"},
    {2000, "LINKER"},
    {2001, "Linker"},
    {2002, "tlinker.txt"},
    {2003, "LINKOPTIONS"},
    {2004, "link parameter files (*.prm)|*.prm|All files (*.*)|*.*||"},
    {2005, "Link"},
    {2006, "Linker"},
    {2007, "Linking"},
    {2008, "PRM"},
    {2009, "Zantro Version 2.0.%d%s"},
    {2010, "Select File to Link"},
};

} // namespace

// The heap is prepared before ToolMain starts. The string count follows from the array's size.
int main(int argc, char **argv) {
  HEAP_Prepare();
  return ToolMain(argc, argv, {kStrings, sizeof kStrings / sizeof kStrings[0]}, LinkerFillDescriptor);
}
