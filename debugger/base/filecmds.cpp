#include "debugger/base/filecmds.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/base/argreaders.h"
#include "debugger/base/context.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/files.h"
#include "debugger/base/heaps.h"
#include "debugger/base/hio.h"
#include "debugger/base/memcmds.h"
#include "debugger/base/printfmt.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "platform/safefile.h"
#include "platform/system.h"

namespace {

bool AtEnd(tagSC_Reader *r) { return r->token == SC_EOL || r->token == SC_EOF; }

std::string Binary(uint64_t value) {
  if (!value)
    return "0";
  std::string digits;
  for (; value; value >>= 1)
    digits.insert(digits.begin(), char('0' + (value & 1)));
  return digits;
}

// E's output: a floating value as such unless a base is asked for, which shows its integer part; an integer
// by its type: a long long whole, an unsigned value without sign in decimal.
void PrintValue(const ExpVal &value, char option) {
  if (value.isFloat && !option) {
    CL_Printf(" =%.10g\n", value.dval);
    return;
  }
  if (!option) {
    int base = DSC_GetNumberBase();
    option = base == 2 ? 'B' : base == 8 ? 'O' : base == 16 ? 'X' : 'D';
  }
  int64_t integer = value.isFloat      ? EE_ToInteger(value.dval)
                    : value.isWide     ? value.wide
                    : value.isUnsigned ? int64_t(uint32_t(value.lval))
                                       : int64_t(value.lval);
  // Without 64 bits of its own a value shows its 32 bits in the bases, as it always has.
  uint64_t bits = value.isWide ? uint64_t(integer) : uint32_t(integer);
  bool isUnsigned = !value.isFloat && value.isUnsigned;
  switch (option) {
  case 'O':
    CL_Printf(" =%llo\n", static_cast<unsigned long long>(bits));
    break;
  case 'X':
    CL_Printf(" =%llX\n", static_cast<unsigned long long>(bits));
    break;
  case 'C':
    CL_Printf(" =%c\n", char(bits & 0xFF));
    break;
  case 'B':
    CL_Printf(" =%s\n", Binary(bits).c_str());
    break;
  default:
    if (isUnsigned)
      CL_Printf(" =%llu\n", static_cast<unsigned long long>(bits));
    else
      CL_Printf(" =%lld\n", static_cast<long long>(integer));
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

int ListApplicationSymbol(ItemInfo *item) {
  ++gList.count;
  Address address{0, 0};
  item->GetAddress(&address);
  char name[256] = "";
  item->GetName(name, sizeof name);
  if (gList.asCommands)
    CL_Printf("DEFINE %-12s $%X\n", name, address.address);
  else
    CL_Printf("%-12s 0x%X (%d)\n", name, address.address, int32_t(address.address));
  return 1;
}

// The application's global variables or procedures, module by module; answers how many were listed.
int ListApplication(SymbolTable *table, ItemKind kind) {
  int before = gList.count;
  ItemInfo module;
  for (int n = 0; table->GetModuleNo(n, &module); ++n)
    table->EnumGlobalObjects(&module, kind, ListApplicationSymbol);
  return gList.count - before;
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
  // What E shows is a value of up to 64 bits, of constants as large.
  EE_WideResults whole;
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
  PrintValue(value, option);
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
  SymbolTable *table = GetTheSymbolTable();
  if (!table)
    return 0;
  gList = ListState{asCommands, 0};
  if (!symbol.empty()) {
    ItemInfo item;
    if (table->GetGlobalVariable(symbol.c_str(), &item) || table->GetProcedure(symbol.c_str(), &item)) {
      Address address{0, 0};
      item.GetAddress(&address);
      CL_Printf("Application Symbol:\n");
      if (asCommands)
        CL_Printf("DEFINE %-12s %d\n", symbol.c_str(), int32_t(address.address));
      else
        CL_Printf("%-12s 0x%X (%d)\n", symbol.c_str(), address.address, int32_t(address.address));
      return 1;
    }
    char text[256] = "";
    int32_t value = 0;
    int found = SLIST_Find(symbol.c_str(), text, value);
    if (!found) {
      SC_ReportError(r, ("Undefined symbol: '" + symbol + "'").c_str());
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
  int variables = ListApplication(table, IK_VARIABLE);
  int functions = ListApplication(table, IK_PROCEDURE);
  if (counts) {
    CL_Printf("%3d user defined symbols\n", users);
    CL_Printf("%3d variables\n", variables);
    CL_Printf("%3d functions\n", functions);
  }
  return 1;
}

namespace {

bool Running() {
  Target *target = GetTheTarget();
  return target && target->IsRunning();
}

// One S-record line of SAVE: S1, S2 or S3 by the address, the count, address and data bytes, the
// checksum (the file layer adds the line feed).
std::string SRecordLine(uint32_t address, const unsigned char *data, int count) {
  int addressBytes = address >= 0x1000000 ? 4 : address < 0x10000 ? 2 : 3;
  char type = addressBytes == 4 ? '3' : addressBytes == 2 ? '1' : '2';
  std::vector<unsigned char> bytes;
  bytes.push_back(static_cast<unsigned char>(count + addressBytes + 1));
  for (int i = addressBytes - 1; i >= 0; --i)
    bytes.push_back(static_cast<unsigned char>(address >> (8 * i)));
  bytes.insert(bytes.end(), data, data + count);
  unsigned sum = 0;
  for (unsigned char b : bytes)
    sum += b;
  bytes.push_back(static_cast<unsigned char>(~sum & 0xFF));
  std::string line = std::string("S") + type;
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    line += hex;
  }
  return line;
}

} // namespace

int CmdLoadSRecords(Component *, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (r->token == SC_QUESTION) {
    CL_Printf("SREC <filename> [<offset>]");
    return 1;
  }
  if (Running()) {
    SC_ReportError(r, "Error: CPU is running");
    return 0;
  }
  char name[1028] = "";
  bool atEnd = r->token == SC_EOL || r->token == SC_EOF;
  if (!DSC_ReadFileName(r, name)) {
    SC_ReportError(r, "Error: file name is incorrect");
    if (atEnd)
      CL_Error("Syntax: SREC <filename> [<offset>]\n");
    return 0;
  }
  int32_t offset = 0;
  if (!AtEnd(r)) {
    ExpVal value{};
    if (!DSC_Expression(r, value, 1, QualIdentEval))
      return 0;
    offset = value.isFloat ? EE_ToInteger(value.dval) : value.lval;
  }
  if (!AtEnd(r)) {
    SC_ReportError(r, "Error: unexpected parameter");
    return 0;
  }
  CL_Printf("\nLoadSRecCmd  '%s', %d\n", name, offset);
  Target *target = GetTheTarget();
  if (!target) {
    CL_Error("Error: there is no cpu loaded\n");
    return 0;
  }
  // As LOAD says it: the reason, then the command file's line.
  auto refuse = [r](const std::string &why) {
    CL_Error("Error: %s\n", why.c_str());
    SC_ReportLineFailed(r, "Loading failed");
    return 0;
  };
  std::string reason;
  if (!PLAT_CheckReadable(name, &reason))
    return refuse(std::string("cannot read ") + name + ": " + reason);
  int file = FE_freopen(name, "rb");
  if (file < 0)
    return refuse(std::string("cannot read ") + name + ": " + FE_LastError());
  struct Closer {
    int file;
    ~Closer() { FE_Close(file); }
  } closer{file};
  FE_SetPos(file, 0);
  int first = FE_getc(file);
  FE_SetPos(file, 0);
  if (first < 0)
    return refuse(std::string(name) + " is empty");
  char data[HIO_RECORD_BUFFER];
  uint32_t address = 0;
  int count = 0;
  if (HIO_CheckFormat(file) < 0) {
    if (first != 'S' && first != ':')
      return refuse(std::string(name) + " holds no S-records or Intel HEX records");
    int kind = HIO_ReadBlock(file, sizeof data, data, &address, &count);
    return refuse(HIO_BadRecordText(file, kind, name));
  }
  // Every record is read before any is written: a damaged file, or one with bytes beyond the target's
  // addresses, leaves the target as it was.
  int32_t highest = -1;
  bool reach = target->GetTargetInfo(TI_MAX_ADDRESS, &highest) != 0;
  const std::string noPages = TC_NoPagesReason(target);
  // So is an entry (of a start record, else of the end record) that the program counter cannot take.
  int kind;
  bool sawStart = false;
  while ((kind = HIO_ReadBlock(file, sizeof data, data, &address, &count)) > 0) {
    uint32_t from = address + uint32_t(offset), to = from + uint32_t(count) - 1;
    bool paged = to > 0xFFFF && !noPages.empty();
    if (count > 0 && (paged || (reach && (to < from || to > uint32_t(highest)))))
      return refuse(HIO_BeyondReachText(file, name, from, to, uint32_t(highest), noPages));
    if (kind == HIO_START) {
      sawStart = true;
      if (TC_BeyondReach(target, address, address))
        return refuse(HIO_EntryBeyondReachText(file, name, address, uint32_t(highest), noPages));
    }
  }
  if (kind < 0 && kind != HIO_END_OF_FILE)
    return refuse(HIO_BadRecordText(file, kind, name));
  if (kind == HIO_END && !sawStart && TC_BeyondReach(target, address, address))
    return refuse(HIO_EntryBeyondReachText(file, name, address, uint32_t(highest), noPages));
  FE_SetPos(file, 0);
  int answer = 1;
  bool started = false;
  uint32_t start = 0;
  while ((kind = HIO_ReadBlock(file, sizeof data, data, &address, &count)) > 0) {
    if (kind == HIO_START) {
      started = true;
      start = address;
    }
    if (count > 0 && target->WriteBlock(address + uint32_t(offset), 0,
                                        reinterpret_cast<unsigned char *>(data), uint32_t(count), 2) != 1) {
      uint32_t at = address + uint32_t(offset);
      CL_Error("Error while downloading\nAddress = %8X\nLength   = %8d\n", at, count);
      // Why, where the target says it: no link, or no banked program.
      std::string why = TC_NotConnectedText(target);
      if (why.empty() && at + uint32_t(count) - 1 > 0xFFFF)
        why = TC_NoPagesReason(target);
      if (!why.empty())
        CL_Error("%s\n", why.c_str());
      answer = 0;
      break;
    }
  }
  // An Intel HEX start address record names the entry; else the end record's address does, where 0 is the
  // assemblers' "no entry" (an ORG program without ABSENTRY, an Intel HEX end record): the program counter
  // stays as it was.
  if (answer && started)
    target->SetPC(start);
  else if (answer && kind == HIO_END && address != 0)
    target->SetPC(address);
  UpdateComponents(EV_MEMORY_CHANGED, nullptr);
  return answer;
}

int CmdSaveSRecords(Component *, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (r->token == SC_QUESTION) {
    CL_Printf("SAVE <range> <filename> [<offset>] [;A]");
    return 1;
  }
  if (AtEnd(r)) {
    CL_Error("Syntax: SAVE <range> <filename> [<offset>] [;A]\n");
    return 0;
  }
  Target *target = GetTheTarget();
  if (!target) {
    SC_ReportError(r, "Error: no target is loaded");
    return 0;
  }
  if (target->IsRunning()) {
    SC_ReportError(r, "Error: CPU is running");
    return 0;
  }
  // A target without its link has no memory to save: said with the reason, and no file is touched.
  if (TC_ReportNotConnected(target))
    return 0;
  ExpVal first{}, last{};
  if (!DSC_Range(r, first, last, 2, QualIdentEval))
    return 0;
  char name[1028] = "";
  if (!DSC_ReadFileName(r, name)) {
    SC_ReportError(r, "Error: file name expected");
    return 0;
  }
  int32_t offset = 0;
  if (!AtEnd(r) && r->token != SC_SEMI) {
    ExpVal value{};
    if (!DSC_Expression(r, value, 1, QualIdentEval))
      return 0;
    offset = value.isFloat ? EE_ToInteger(value.dval) : value.lval;
  }
  int append = 0;
  if (r->token == SC_SEMI) {
    r->token = DSC_Scan(r);
    if (r->token != SC_IDENT || !DSC_Same(r->text, "A")) {
      SC_ReportError(r, "Error: invalid option");
      return 0;
    }
    append = 1;
    r->token = DSC_Scan(r);
  }
  if (!AtEnd(r)) {
    SC_ReportError(r, "Error: unexpected parameter");
    return 0;
  }
  uint32_t from = uint32_t(first.isFloat ? EE_ToInteger(first.dval) : first.lval);
  uint32_t to = uint32_t(last.isFloat ? EE_ToInteger(last.dval) : last.lval);
  // A range past the target's highest address is most likely mistyped and can make a file of gigabytes:
  // the user confirms it first (unattended, the default answer refuses).
  int32_t highest = 0;
  if (target->GetTargetInfo(TI_MAX_ADDRESS, &highest) && from <= to && to > uint32_t(highest)) {
    char question[160];
    std::snprintf(
        question, sizeof question,
        "The range %X..%X reaches beyond the target's memory, which ends at %X.\nSave it all the same?", from,
        to, uint32_t(highest));
    if (WN_MessageBox(question, "SAVE", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      CL_Error("Error: range beyond the target's memory\n");
      return 0;
    }
  }
  CL_Printf("\nSaveSRecCmd  '%s', %d, %d, %d, %d\n", name, int32_t(from), int32_t(to), offset, append);
  // The records go beside the old file and take its place only when all of them are written.
  int file = FE_freopen(name, append ? "at" : "wt");
  if (file < 0) {
    CL_Error("Error: output file not opened:\n '%s': %s\n", name, FE_LastError().c_str());
    return 0;
  }
  int answer = 1;
  for (uint64_t address = from; address <= to && from <= to;) {
    if (CL_Escape()) {
      CL_Error("Error: SAVE stopped at %X\n", uint32_t(address));
      answer = 0;
      break;
    }
    uint32_t count = uint32_t(std::min<uint64_t>(32, uint64_t(to) - address + 1));
    unsigned char data[32];
    if (target->ReadBlock(uint32_t(address), 0, data, count, 2) != 1) {
      // The link lost under the read is the reason, and said as every later command says it.
      std::string lost = TC_NotConnectedText(target);
      CL_Error("Error while reading memory from %X%s%s\n", uint32_t(address), lost.empty() ? "" : ": ",
               lost.c_str());
      answer = 0;
      break;
    }
    std::string line = SRecordLine(uint32_t(address) + uint32_t(offset), data, int(count));
    if (FE_Writefstring(line.c_str(), file) < 0) {
      CL_Error("Error: output file not written:\n '%s': %s\n", name, PLAT_ErrorText(errno).c_str());
      answer = 0;
      break;
    }
    address += count;
    WN_Pass(kBusyText);
  }
  if (!answer) {
    FE_Discard(file);
    return 0;
  }
  if (FE_Close(file) != 0) {
    CL_Error("Error: output file not written:\n '%s': %s\n", name, FE_LastError().c_str());
    answer = 0;
  }
  return answer;
}
