// The code-generation pass: turns the kernel's sections, code items and symbols into the object model and
// has the object builder write the relocatable object (-F2) or the absolute file with its S-record twin.
#pragma once

#include <cstdint>
#include <string>

class ObjectModel;

// Runs the pass for a source path (after the debug listing is written).
void GenerateCode(const char *sourcePath);
// The object-model of the pass running (valid while GenerateCode runs).
ObjectModel *CurrentObjectModel();
// The name of the output file for a source name: the template of -ObjN when set, else the base name with
// ".o" or ".abs". A name too long reports 1251; the name built so far is used.
std::string ObjectFileName(const char *sourceName);
// Whether no file the assembly of the source would write (debug listing, listing, object or absolute file
// and its twin) is one of the files it read; else reports 2338 and answers false.
bool OutputsSpareInputs(const char *sourcePath);
// Gives the next object-symbol number (for a code object made during the pass).
int32_t NextObjectSymbolNumber();
