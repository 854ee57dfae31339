#include "debugger/base/filecmds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "debugger/base/argreaders.h"
#include "debugger/base/context.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/heaps.h"
#include "debugger/base/printfmt.h"
#include "platform/system.h"

namespace {

bool AtEnd(tagSC_Reader *r) { return r->token == SC_EOL || r->token == SC_EOF; }

std::string Binary(uint32_t value) {
  if (!value)
    return "0";
  std::string digits;
  for (; value; value >>= 1)
    digits.insert(digits.begin(), char('0' + (value & 1)));
  return digits;
}

void PrintInBase(int32_t value, char option) {
  switch (option) {
  case 'O':
    CL_Printf(" =%o\n", uint32_t(value));
    break;
  case 'X':
    CL_Printf(" =%X\n", uint32_t(value));
    break;
  case 'C':
    CL_Printf(" =%c\n", char(value & 0xFF));
    break;
  case 'B':
    CL_Printf(" =%s\n", Binary(uint32_t(value)).c_str());
    break;
  default:
    CL_Printf(" =%d\n", value);
    break;
  }
}

// The PRINTF command's own error printer: a caret line and the message, silent inside a string literal.
void PrintfError(tagSC_Reader *reader, const char *message) {
  if (EE_InString())
    return;
  Disp_PrintLineError(reader, message);
}

int PrintfSyntaxError(tagSC_Reader *r) {
  SC_ReportError(r, "Error: '(' expected");
  CL_Error("Syntax: PRINTF (<format>, <expression>, <expression>, ...)\n");
  return 0;
}

// LS: one line of a symbol.
struct ListState {
  bool asCommands = false;
  int count = 0;
};
ListState gList;

int ListUserSymbol(const char *name, const char *text, int32_t &value) {
  ++gList.count;
  if (text && gList.asCommands)
    CL_Printf("DEFINE %-12s \"%s\"\n", name, text);
  else if (text)
    CL_Printf("%-12s \"%s\"\n", name, text);
  else if (gList.asCommands)
    CL_Printf("DEFINE %-12s %d\n", name, value);
  else
    CL_Printf("%-12s 0x%X (%d)\n", name, uint32_t(value), value);
  return 1;
}

} // namespace

int CmdChangeDirectory(Component *, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (!AtEnd(r)) {
    char path[1028] = "";
    if (!DSC_ReadFileName(r, path)) {
      SC_ReportError(r, "Error: path name expected");
      return 0;
    }
    if (!DSC_EndReached(r))
      return 0;
    std::string dir = PLAT_NativePath(path);
    // A trailing separator goes, except from the root.
    while (dir.size() > 1 && dir.back() == '/')
      dir.pop_back();
    if (!PLAT_ChangeDir(dir)) {
      CL_Error("Error: path name not correct or not found\n");
      return 0;
    }
    SetWorkingDir(PLAT_GetCurrentDir().c_str());
  }
  CL_Printf("%s\n", PLAT_GetCurrentDir().c_str());
  return 1;
}

int CmdEvaluate(Component *, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (r->token == SC_QUESTION) {
    CL_Printf("E <expression> [; (O | D | X |C |B)]\n");
    return 1;
  }
  ExpVal value{};
  if (!DSC_Expression(r, value, 1, QualIdentEval))
    return 0;
  char option = 0;
  if (r->token == SC_SEMI) {
    r->token = DSC_Scan(r);
    static const char kOptions[] = "ODXCB";
    if (r->token != SC_IDENT || std::strlen(r->text) != 1 ||
        !std::strchr(kOptions, std::toupper(static_cast<unsigned char>(r->text[0])))) {
      SC_ReportError(r, "Error: unexpected parameter");
      return 0;
    }
    option = char(std::toupper(static_cast<unsigned char>(r->text[0])));
    r->token = DSC_Scan(r);
  }
  if (!AtEnd(r)) {
    SC_ReportError(r, "Error: unexpected parameter");
    return 0;
  }
  int32_t integer = value.isFloat ? EE_ToInteger(value.dval) : value.lval;
  if (!option) {
    int base = DSC_GetNumberBase();
    option = base == 2 ? 'B' : base == 8 ? 'O' : base == 16 ? 'X' : 'D';
  }
  PrintInBase(integer, option);
  return 1;
}

int CmdNumberBase(Component *, tagSC_Reader *r) {
  // The base is always read in decimal.
  int base = DSC_GetNumberBase();
  SC_NumberBase(10);
  r->token = DSC_Scan(r);
  SC_NumberBase(base);
  if (r->token == SC_QUESTION) {
    CL_Printf("NB [<base>]\n");
    return 1;
  }
  if (AtEnd(r)) {
    CL_Printf(" =%d\n", base);
    return 1;
  }
  if (r->token != SC_NUMBER) {
    SC_ReportError(r, "Error: unexpected parameter");
    return 0;
  }
  uint32_t wanted = r->number;
  r->token = DSC_Scan(r);
  if (wanted != 2 && wanted != 8 && wanted != 10 && wanted != 16) {
    SC_ReportError(r, "Error: invalid number base. Number: 2,8,10 or 16 is expected");
    return 0;
  }
  if (!AtEnd(r)) {
    SC_ReportError(r, "Error: unexpected parameter");
    return 0;
  }
  DSC_SetNumberBase(int(wanted));
  return 1;
}

int CmdPrintf(Component *, tagSC_Reader *caller) {
  // The line is read again with a scanner of the command's own, whose printer stays silent inside strings.
  const char *line = caller->source ? caller->source : "";
  tagSC_Scanner *scanner = DSC_InitScanner(PrintfError);
  if (!scanner)
    return 0;
  tagSC_Reader *r = SC_StringReader(scanner, line);
  int answer = 0;
  r->token = DSC_Scan(r); // the command word
  r->token = DSC_Scan(r);
  if (r->token == SC_QUESTION) {
    CL_Printf("PRINTF (<format>, <expression>, <expression>, ...)\n");
    answer = 1;
  } else if (r->token != SC_LPAREN) {
    answer = PrintfSyntaxError(r);
  } else {
    r->token = DSC_Scan(r);
    char format[1028] = "";
    if (!DSC_String(r, format, 1)) {
      if (!r->errorReported)
        SC_ReportError(r, "Error: <string> expected");
    } else {
      char text[512];
      PrintfFormat(text, sizeof text, format, r);
      if (!r->errorReported) {
        CL_Printf("%s\n", text);
        if (r->token != SC_RPAREN) {
          SC_ReportError(r, "Error: ')' expected");
        } else {
          r->token = DSC_Scan(r);
          if (!AtEnd(r))
            SC_ReportError(r, "Error: 'EOL' expected");
          else
            answer = 1;
        }
      }
    }
  }
  SC_CloseReader(r);
  SC_Close(scanner);
  return answer;
}

int CmdListSymbols(Component *, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (r->token == SC_QUESTION) {
    CL_Printf("LS [<symbol>|*] [;(C|S)]\n");
    return 1;
  }
  std::string symbol;
  if (r->token == SC_IDENT) {
    symbol = r->text;
    if (symbol.size() > 31) {
      CL_Error("Error: symbol must be max. 31 characters long\n");
      return 0;
    }
    r->token = DSC_Scan(r);
  } else if (r->token == SC_STAR) {
    r->token = DSC_Scan(r);
  }
  bool asCommands = false, counts = false;
  if (r->token == SC_SEMI) {
    r->token = DSC_Scan(r);
    if (r->token == SC_IDENT && DSC_Same(r->text, "C"))
      asCommands = true;
    else if (r->token == SC_IDENT && DSC_Same(r->text, "S"))
      counts = true;
    else {
      SC_ReportError(r, "Error: unexpected parameter");
      return 0;
    }
    r->token = DSC_Scan(r);
  }
  if (!AtEnd(r)) {
    SC_ReportError(r, "Error: unexpected parameter");
    return 0;
  }
  if (!GetTheSymbolTable())
    return 0;
  gList = ListState{asCommands, 0};
  if (!symbol.empty()) {
    char text[256] = "";
    int32_t value = 0;
    int found = SLIST_Find(symbol.c_str(), text, value);
    if (!found) {
      SC_ReportError(r, "Error: undefined symbol");
      return 0;
    }
    CL_Printf("User Symbol:\n");
    ListUserSymbol(symbol.c_str(), found == 2 ? text : nullptr, value);
    return 1;
  }
  CL_Printf("User Symbols:\n");
  SLIST_EnumAllSymbol(ListUserSymbol);
  int users = gList.count;
  CL_Printf("Application Symbols:\n");
  if (counts) {
    CL_Printf("%3d user defined symbols\n", users);
    CL_Printf("%3d variables\n", 0);
    CL_Printf("%3d functions\n", 0);
  }
  return 1;
}
