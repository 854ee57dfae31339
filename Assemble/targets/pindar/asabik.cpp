// The Sabik assembler: the assembler kernel bound to the Sabik form of the Pindar target layer.
#include "Assemble/kernel/kernel.h"
#include "Assemble/kernel/target.h"
#include "ccpp/toolmain.h"
#include "pindar.h"

int main(int argc, char **argv) {
  AsmBindTarget(&pindar::SabikTarget());
  return ToolMain(argc, argv, pindar::SabikResources(), FillToolDescriptor);
}
