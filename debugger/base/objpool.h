// The pool side of the session's broadcasts: command lines, events and requests reach the pool's objects
// after the components.
#pragma once

struct Argument;

// A command line to every object: the last non-negative answer, -1 when none.
int OP_ExecuteCommand(const char *line);
// An event to every object.
void OP_Update(int event, Argument *arg);
// A request to every object: the and of the answers (1 for an empty pool).
int OP_ExecuteRequest(int request, Argument *arg);
