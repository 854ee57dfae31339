// Directives: the machine-independent directive vocabulary, run by directive code.
//
// The target layer registers the directive keywords with these codes (AddDirective); codes the kernel does
// not own are handed to the target's processDirective.
#pragma once

#include <cstdint>

#include "asmtypes.h"

struct FieldRecord;

enum : int32_t {
  DIR_MACRO = 0,
  DIR_ENDM = 1,
  DIR_INCLUDE = 2,
  DIR_IF = 3,
  DIR_ELSEIF_TYPE = 4, // ELSEIF
  DIR_ELSE = 5,        // ELSE, ELSEC
  DIR_ENDIF = 6,       // ENDIF, ENDC
  DIR_IFEQ = 7,
  DIR_IFNE = 8,
  DIR_IFLE = 9,
  DIR_IFLT = 10,
  DIR_IFGE = 11,
  DIR_IFGT = 12,
  DIR_IFC = 13,
  DIR_IFNC = 14,
  DIR_IFDEF = 15,
  DIR_IFNDEF = 16,
  DIR_MEXIT = 19,
  DIR_FAIL = 20,
  DIR_EQU = 21,
  DIR_SET = 22,
  DIR_SECTION = 23,
  DIR_DS = 24,
  DIR_CLIST = 25,
  DIR_DC = 26,
  DIR_FCB = 27,
  DIR_FCC = 28,
  DIR_FDB = 29,
  DIR_DCB = 31,
  DIR_DCW = 32,
  DIR_DCL = 33,
  DIR_RMB = 34,
  DIR_END = 35,
  DIR_EVEN = 36,
  DIR_LONGEVEN = 37,
  DIR_ALIGN = 38,
  DIR_LIST = 39,
  DIR_MLIST = 41,
  DIR_NOLIST = 42,
  DIR_NOL = 43,
  DIR_OFFSET = 44,
  DIR_ORG = 45,
  DIR_NOPAGE = 46,
  DIR_PAGE = 47,
  DIR_BASE = 50,
  DIR_PLEN = 51,
  DIR_LLEN = 52,
  DIR_SPC = 53,
  DIR_SWITCH = 54, // section switch
  DIR_TABS = 55,
  DIR_ASCT = 56,
  DIR_BSCT = 57,
  DIR_CSCT = 58,
  DIR_DSCT = 59,
  DIR_IDSCT = 60,
  DIR_IPSCT = 61,
  DIR_PSCT = 62,
  DIR_TITLE = 63,
  DIR_TTL = 64,
  DIR_XDEF = 65,
  DIR_GLOBAL = 66,
  DIR_PUBLIC = 67,
  DIR_XREF = 68,
  DIR_XREFB = 69,
  DIR_EXTERNAL = 70,
  DIR_ABSENTRY = 71,
};

// Runs the directive of `code` on the line (the lexer stands on the first operand token).
void ProcessDirective(int32_t code, LineRecord *line, const FieldRecord &fields);

// The code object that ABSENTRY named (nullptr when none).
SectionObject *EntryPointObject();
// Forgets the entry point (at the start of every assembly).
void DirectivesStart();

// The directive keywords every target registers, in registration order. Rows marked `notInCompatibility`
// are left out under -Quorbel (their words become ordinary names). The structured-type and extended
// directive sets are not offered.
struct DirectiveKeyword {
  const char *name;
  int32_t code;
  bool notInCompatibility;
};
extern const DirectiveKeyword kDirectiveKeywords[];
extern const int kDirectiveKeywordCount;
// Registers kDirectiveKeywords (with AddDirective), honouring -Quorbel.
void RegisterDirectiveKeywords();
