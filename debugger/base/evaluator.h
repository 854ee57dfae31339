// The evaluator of the command language's C-like expressions: integer and floating arithmetic with C
// operators and precedence, casts, string literals, file names and qualified names.
#pragma once

#include <cstdint>

#include "debugger/base/argreaders.h"

int EE_Expression(tagSC_Reader *reader, ExpVal &value, EE_Resolver resolver);
int EE_Variable(tagSC_Reader *reader, char *buffer);
int EE_String(tagSC_Reader *reader, char *buffer);
int EE_FileName(tagSC_Reader *reader, char *buffer);
// Nonzero while a string literal is being read (error printers of PRINTF look at it).
int EE_InString();

// The standard name resolver and its companions.
int QualIdentEval(const char *name, ExpVal &value);
int QualIdentAssign(const char *name, ExpVal value);
int QualIdentAdrSize(const char *name, uint32_t &address, uint32_t &size);
int QualIdentValSize(const char *name, uint32_t &integer, double &floating, uint32_t &size);
