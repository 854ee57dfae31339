#include "debugger/base/argreaders.h"

#include <cstring>

namespace {

int numberBase = 10; // the NB command's base

int Lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

} // namespace

int DSC_Scan(tagSC_Reader *reader) {
  if (reader->token == SC_EOF)
    return SC_EOF;
  return SC_Scan(reader);
}

int DSC_EndReached(tagSC_Reader *reader) {
  if (reader->token == SC_EOL || reader->token == SC_EOF)
    return 1;
  if (!reader->errorReported)
    SC_ReportError(reader, "Syntax error");
  return 0;
}

int DSC_Same(const char *a, const char *b) {
  if (!a || !b)
    return a == b;
  for (; *a && *b; ++a, ++b)
    if (Lower(static_cast<unsigned char>(*a)) != Lower(static_cast<unsigned char>(*b)))
      return 0;
  return *a == *b;
}

void DSC_Lowercase(char *text) {
  if (!text)
    return;
  for (; *text; ++text)
    *text = char(Lower(static_cast<unsigned char>(*text)));
}

int DSC_GetNumberBase() { return numberBase; }

void DSC_SetNumberBase(int base) {
  if (base != 2 && base != 8 && base != 10 && base != 16)
    return;
  numberBase = base;
  SC_NumberBase(base);
}
