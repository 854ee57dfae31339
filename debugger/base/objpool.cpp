#include "debugger/base/objpool.h"

// The pool holds no objects yet: it answers as an empty pool does.
int OP_ExecuteCommand(const char *) { return -1; }
void OP_Update(int, Argument *) {}
int OP_ExecuteRequest(int, Argument *) { return 1; }
