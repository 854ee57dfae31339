// The Corla assembler: the assembler kernel bound to the Corla target layer.
#include "Assemble/kernel/kernel.h"
#include "Assemble/kernel/target.h"
#include "ccpp/toolmain.h"
#include "corla.h"

int main(int argc, char **argv) {
  AsmBindTarget(&corla::CorlaTarget());
  return ToolMain(argc, argv, corla::CorlaResources(), FillToolDescriptor);
}
