// Small services shared by the linker's modules: a self-removing temporary file, and list factories that
// make the common lists for a module whose pool they belong to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "COMMON/lists.h"
#include "COMMON/pools.h"

// A temporary file (read and write, binary) and its name; both empty when not open.
struct TempFile {
  std::FILE *file = nullptr;
  std::string name;
};

// Creates a unique temporary file "~TMP..." in the directory named by TMP (else the system's folder for
// temporary files). Answers 1, or 0 when it cannot be created (after printing why).
int32_t TMP_Open(TempFile &temp);
// Closes and removes the file; a file that is not open is accepted.
void TMP_Close(TempFile &temp);

// A list factory belongs to a pool and lives as long as it. Its lists are the common lists; like every
// common list they are gone after the next module reset, which also frees the pools of the linker.
struct ListFactory;
ListFactory *LIST_NewFactory(Pool *pool);
Pool *LIST_FactoryPool(const ListFactory *factory);
// An empty list of the factory.
ComList *LIST_CreateIn(ListFactory *factory);
// Appends the items of `source`, in order, to `destination` (the items are shared); answers the source.
ComList *LIST_AppendAll(ComList *destination, ComList *source);
