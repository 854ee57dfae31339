// The linker's heap. A link makes many small records (one for each symbol and each section of each input)
// and keeps them to its end; a large link's time goes largely to the faults that hand the heap's pages out
// and to the misses of the address translation on its lookups. The heap is therefore grown in large steps,
// ahead of the inputs, and asked to use huge pages (2 MB: one fault and one translation entry where 4 KB
// pages take 512 of each); nothing is given back before the end.
#pragma once

#include <cstdint>

// Sets the heap's steps and grows it by the first step (the program's start).
void HEAP_Prepare();
// Makes the heap hold `bytes` free (at most 1 GB: a larger wish is cut down) and asks for huge pages for
// what it has grown by since the last call. Untouched memory costs nothing but the address range.
void HEAP_Reserve(uint64_t bytes);
