// The Pindar assembler: the assembler kernel bound to the Pindar target layer.
#include "Assemble/kernel/kernel.h"
#include "Assemble/kernel/target.h"
#include "ccpp/toolmain.h"
#include "pindar.h"

int main(int argc, char **argv) {
  AsmBindTarget(&pindar::PindarTarget());
  return ToolMain(argc, argv, pindar::PindarResources(), FillToolDescriptor);
}
