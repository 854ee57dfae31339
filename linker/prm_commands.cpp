// The commands of the parameter language that name objects rather than memory: OBJECT_ALLOCATION,
// ENTRIES, OVERLAP_GROUP, LAYOUT, MAPFILE, STACKSIZE, STACKTOP, VECTOR, INIT, MAIN, START_DATA, PRESTART,
// HEXFILE and HAS_BANKED_DATA, and the object specification that several of them share.
#include <algorithm>
#include <span>

#include "messages.h"
#include "prm_internal.h"
#include "sections.h"

namespace {

// Decides which keywords may stand in place of a name, whether ';' may end a specification, and
// whether the token behind it is read ahead.
enum class SpecContext { ObjectAllocation, Layout };

// What an object specification turned out to be.
enum class SpecResult {
  Failed,  // a message has been reported; the parse fails
  Spec,    // a specification
  Keyword, // a name that stands for a keyword (IN, AT, END; SPARE, END, ")"): the token is current
  Star,    // LAYOUT: the name "*"
};

// Tells whether the name just read has ';', ':' or '>' attached. A name ended by a blank or by the
// end of the file has not, so "END" alone closes a list while "END:f" names an object f in a file
// END.
bool IsEnding(int32_t token) { return token == TK_SEMICOLON || token == TK_COLON || token == TK_GREATER; }

void SkipToEndOrParen() { PRM_SkipTo({TK_END, TK_RPAREN}); }

// The kind filter at the current token; false after reporting.
bool ReadFilter(int32_t kind, int32_t &filter) {
  switch (PrmToken()) {
  case TK_STAR:
    // A file may not take '*' as its filter; a section and LAYOUT's own "*" items (kinds 3, 4 and
    // 5) may. On success the filter token stays current and ReadFilterAndRange steps past it.
    if (kind == SPEC_FILE) {
      PrmReportFail(LMSG_NOT_ALLOWED, "*");
      return false;
    }
    filter = FILTER_ANY;
    return true;
  case TK_CONST:
    filter = FILTER_CONST;
    return true;
  case TK_IDATA:
    filter = FILTER_IDATA;
    return true;
  case TK_DATA:
    filter = FILTER_DATA;
    return true;
  case TK_CODE:
    filter = FILTER_CODE;
    return true;
  default:
    PrmExpected("DATA, IDATA, CODE or CONST");
    SkipToEndOrParen();
    return false;
  }
}

// Filter and "[" size range "]" of a file or section specification, from the filter token on. The token
// after "]" is read in LAYOUT only (elsewhere the next name is read character by character).
bool ReadFilterAndRange(int32_t kind, int32_t &filter, uint32_t &minimum, uint32_t &maximum,
                        SpecContext context) {
  if (!ReadFilter(kind, filter))
    return false;
  if (PRM_NextToken() != TK_LBRACKET) {
    PrmExpected("Object size range");
    SkipToEndOrParen();
    return false;
  }
  PRM_NextToken();
  if (!PrmReadSizeRange(minimum, maximum)) {
    SkipToEndOrParen();
    return false;
  }
  if (PrmToken() != TK_RBRACKET) {
    PrmExpected("']'");
    PRM_SkipTo({TK_SEMICOLON});
    return false;
  }
  // ReadLayoutItem tests the current token for ALIGN, FILL or ';', so LAYOUT must be one token
  // further.
  if (context == SpecContext::Layout)
    PRM_NextToken();
  return true;
}

// An object specification (PRM_ReadObjectSpec).
SpecResult ReadObjectSpec(PrmObjectSpec &spec, SpecContext context) {
  // What follows the name decides the kind: "f" and "a:f" are objects, "a:CODE[...]" takes
  // functions of file a, and "s>CODE[...]" takes functions placed in section s.
  std::string name;
  if (PRM_ReadName(name, false) < 0) {
    SkipToEndOrParen();
    PrmFail();
    return SpecResult::Failed;
  }
  const PrmWhere where = PrmNameStart();
  int32_t ending = PrmToken();
  if (context == SpecContext::Layout && name == "*")
    return SpecResult::Star;
  // Keywords count only without ':' or '>' behind them, so "IN:f" is still an object in a file IN.
  // Testing them before the ';' check lets "END;" close OBJECT_ALLOCATION instead of being
  // reported.
  if (ending != TK_COLON && ending != TK_GREATER) {
    struct NameKeyword {
      const char *name;
      int32_t token;
    };
    static constexpr NameKeyword kAllocation[] = {{"IN", TK_IN}, {"AT", TK_AT}, {"END", TK_END}};
    static constexpr NameKeyword kLayout[] = {{"SPARE", TK_SPARE}, {"END", TK_END}, {")", TK_RPAREN}};
    for (const NameKeyword &keyword :
         context == SpecContext::ObjectAllocation ? std::span(kAllocation) : std::span(kLayout)) {
      if (name == keyword.name) {
        // The word was read as a name, so the token is set by hand; the callers branch on
        // PrmToken().
        PrmState().token = keyword.token;
        return SpecResult::Keyword;
      }
    }
  }
  if (context == SpecContext::ObjectAllocation && ending == TK_SEMICOLON) {
    PrmReportFail(LMSG_NOT_ALLOWED_IN_FILE_NAME, "';'", "");
    PRM_SkipTo({TK_END});
    return SpecResult::Failed;
  }

  // OBJECT_ALLOCATION passes the same record for each name of a line. Without the reset, a plain
  // object would inherit the filter and size range of the file or section before it.
  spec = PrmObjectSpec();
  spec.where = where;
  if (ending == TK_COLON) {
    // An identifier here is the object's name. Anything else has to be the filter, which is then
    // already current for ReadFilterAndRange; the '>' branch must still step to it.
    if (PRM_NextToken() == TK_IDENT) {
      spec.kind = SPEC_OBJECT;
      spec.text = name + ":" + PrmIdent();
      if (context == SpecContext::Layout)
        PRM_NextToken();
      return SpecResult::Spec;
    }
    spec.kind = SPEC_FILE;
  } else if (ending == TK_GREATER) {
    PRM_NextToken();
    spec.kind = SPEC_SECTION;
  } else {
    spec.kind = SPEC_OBJECT;
    spec.text = name;
    // A name that ended at ';' has the item's terminator current, and reading on would lose it.
    if (context == SpecContext::Layout && ending != TK_SEMICOLON)
      PRM_NextToken();
    return SpecResult::Spec;
  }
  spec.text = name;
  if (!ReadFilterAndRange(spec.kind, spec.filter, spec.minSize, spec.maxSize, context))
    return SpecResult::Failed;
  // The file is added to NAMES only after its filter and range were read without error. The
  // "file:name" form returns earlier and adds nothing here.
  if (spec.kind == SPEC_FILE)
    PrmAddNamesEntry(spec.text, spec.where);
  return SpecResult::Spec;
}

// A name, or file:name, for INIT, MAIN, START_DATA, and where it stands; nullopt after reporting `what`
// expected.
std::optional<std::string> ReadFunctionName(const char *what, PrmWhere &where) {
  std::string name;
  PrmNameOperand operand(what);
  if (PRM_ReadName(name, false) < 0 || PrmOperandRanIntoCommand(name)) {
    PrmFail();
    return std::nullopt;
  }
  where = PrmNameStart();
  int32_t ending = PrmToken();
  if (ending == TK_COLON) {
    if (PRM_NextToken() != TK_IDENT) {
      PrmExpected(what);
      return std::nullopt;
    }
    name += ":" + PrmIdent();
    PRM_NextToken();
    return name;
  }
  if (ending == TK_GREATER) {
    PrmExpected(what);
    return std::nullopt;
  }
  // After a blank the next token is still unread; after ';' or at the end of the file, `ending`
  // itself is that token. Either way the caller finds the token behind the name current.
  if (ending == TK_IDENT)
    PRM_NextToken();
  return name;
}

} // namespace

// Each pass takes one line: specifications, then AT with an address or IN with a section, then
// ';'. END is accepted only where a new line would begin. An error ends the command, but the lines
// stored before it stay in the results.
void PrmCommandObjectAllocation() {
  PrmResults &results = PRM_Results();
  for (;;) {
    std::vector<PrmObjectSpec> specs;
    PrmObjectSpec spec;
    SpecResult read;
    while ((read = ReadObjectSpec(spec, SpecContext::ObjectAllocation)) == SpecResult::Spec) {
      // Tested before the push, so a line with exactly PRM_MAX_SPECS_PER_LINE specifications still
      // passes.
      if (specs.size() >= PRM_MAX_SPECS_PER_LINE) {
        PrmReportFail(LMSG_CANT_PROCEED, "more than 1024 objects in one OBJECT_ALLOCATION line");
        PRM_SkipTo({TK_END});
        return;
      }
      specs.push_back(spec);
    }
    if (read == SpecResult::Failed)
      return;
    int32_t token = PrmToken();
    if (token == TK_END) {
      if (!specs.empty()) {
        PrmExpectedAfter("';'");
        return;
      }
      PRM_NextToken();
      return;
    }
    if (token == TK_AT) {
      // The size is compared first because front() needs a non-empty vector. After the message the
      // address is still read, which keeps the parser in step with the line.
      if (specs.size() != 1 || specs.front().kind != SPEC_OBJECT)
        PrmReportChecked(LMSG_SINGLE_OBJECT_AT_ADDRESS);
      if (PRM_NextToken() != TK_NUMBER) {
        PrmExpected("Absolute address");
        PRM_SkipTo({TK_END});
        return;
      }
      if (!specs.empty()) {
        PrmAbsObject object;
        object.spec = specs.front();
        object.address = PrmNumber();
        // upper_bound finds the first larger address, so equal addresses keep their order of
        // arrival: with 0x100 and 0x200 present, another 0x100 goes between them.
        auto place = std::upper_bound(
            results.absObjects.begin(), results.absObjects.end(), object,
            [](const PrmAbsObject &a, const PrmAbsObject &b) { return a.address < b.address; });
        results.absObjects.insert(place, object);
      }
      PRM_NextToken();
    } else if (token == TK_IN) {
      PRM_NextToken();
      std::string name;
      if (!PrmReadSectionName(name)) {
        PrmExpected("Section name");
        PRM_SkipTo({TK_END});
        return;
      }
      int32_t id = 0;
      if (SECT_Find(name, id) != SECT_OK) {
        // The inputs are read after the parameter file: only the sections named so far are known here.
        std::string why = ": IN takes a section that the PLACEMENT block above names, or a predefined one "
                          "such as .data";
        if (int32_t fixed = SECT_PlacementId(name); fixed >= 0) {
          std::string section;
          SECT_Name(fixed, section);
          why = ": " + name + " is a name of PLACEMENT only; write " + section + " after IN";
        }
        PrmReportFail(LMSG_SECTION_UNKNOWN, name.c_str(), why.c_str());
        PRM_SkipTo({TK_END});
        return;
      }
      // Requests collect on the first entry found for the section, so several lines naming one
      // section add up in the order written. A new entry is made only when there is none.
      PrmSectionEntry *entry = nullptr;
      for (PrmSectionEntry *candidate : results.sectionEntries) {
        if (candidate->sectionId == id) {
          entry = candidate;
          break;
        }
      }
      if (!entry)
        entry = PRM_NewSectionEntry(id);
      for (const PrmObjectSpec &request : specs)
        entry->moveRequests.push_back(request);
      PRM_NextToken();
    } else {
      // A name that ended at ';' before AT or IN came.
      PrmExpectedAfter("';'");
      PRM_SkipTo({TK_END});
      return;
    }
    if (PrmToken() != TK_SEMICOLON) {
      PrmExpectedAfter("';'");
      PRM_SkipTo({TK_END});
      return;
    }
  }
}

// The text behind each name sets the mark type: "a b:c d:* * END" yields the objects a and b:c,
// the file d (MARK_FILE) and MARK_ALL. Entries are stored as they are read, so those before an
// error remain.
void PrmCommandEntries() {
  PrmResults &results = PRM_Results();
  // Set before the first name, so that an empty list differs from having no ENTRIES at all.
  results.hasEntries = true;
  PrmOpenList list("ENTRIES");
  for (;;) {
    std::string name;
    if (PRM_ReadName(name, false) < 0) {
      PrmFail();
      return;
    }
    const PrmWhere where = PrmNameStart();
    int32_t ending = PrmToken();
    if (name == "END" && !IsEnding(ending)) {
      if (ending == TK_IDENT)
        PRM_NextToken();
      return;
    }
    // Guards against a missing END: a command word standing alone stops the list instead of
    // becoming an object name. With ':', ';' or '>' attached, the word is not tested.
    if (!IsEnding(ending) && PrmListRanIntoCommand(name))
      return;
    if (ending == TK_GREATER) {
      PrmExpected("Object name, file name or '*'");
      PRM_SkipTo({TK_END});
      return;
    }
    if (ending == TK_COLON) {
      int32_t token = PRM_NextToken();
      if (token == TK_IDENT) {
        results.entries.push_back({name + ":" + PrmIdent(), MARK_OBJECT, where});
      } else if (token == TK_STAR) {
        results.entries.push_back({name, MARK_FILE, where});
        PrmAddNamesEntry(name, where);
      } else {
        PrmExpected("Object name or '*'");
        PRM_SkipTo({TK_END});
        return;
      }
      // No token is fetched, since PRM_ReadName goes on from the characters behind the current
      // one.
      continue;
    }
    results.entries.push_back({name, name == "*" ? MARK_ALL : MARK_OBJECT, where});
    if (ending == TK_EOF) {
      PrmListEndMissing("");
      return;
    }
  }
}

// The group is built locally and stored only at END, so an error drops it whole, whereas ENTRIES
// keeps what it has read. A '*' behind ':' is refused here.
void PrmCommandOverlapGroup() {
  PrmOverlapGroup group;
  group.where = PrmHere();
  PrmOpenList list("OVERLAP_GROUP");
  for (;;) {
    std::string name;
    if (PRM_ReadName(name, false) < 0) {
      PrmFail();
      return;
    }
    int32_t ending = PrmToken();
    if (name == "END" && !IsEnding(ending)) {
      if (ending == TK_IDENT)
        PRM_NextToken();
      break;
    }
    if (!IsEnding(ending) && PrmListRanIntoCommand(name))
      return;
    if (ending == TK_GREATER) {
      PrmExpected("Object name");
      PRM_SkipTo({TK_END});
      return;
    }
    if (ending == TK_COLON) {
      if (PRM_NextToken() != TK_IDENT) {
        PrmExpected("Object name");
        PRM_SkipTo({TK_END});
        return;
      }
      group.names.push_back(name + ":" + PrmIdent());
      continue;
    }
    group.names.push_back(name);
    if (ending == TK_EOF) {
      PrmListEndMissing("");
      return;
    }
  }
  PRM_Results().overlapGroups.push_back(std::move(group));
}

namespace {

// One LAYOUT item up to and including its ';'; false after a reported error.
bool ReadLayoutItem(PrmLayoutItem &item, SpecResult read, const PrmObjectSpec &spec) {
  // Copying the kind relies on the SPEC_ and LAYOUT_ codes being equal for object, file and
  // section (1 to 3).
  if (read == SpecResult::Spec) {
    item.kind = spec.kind; // LAYOUT_OBJECT, LAYOUT_FILE, LAYOUT_SECTION
    item.text = spec.text;
    item.filter = spec.filter;
    item.minSize = spec.minSize;
    item.maxSize = spec.maxSize;
  } else if (read == SpecResult::Star) {
    // "*" ended at ':' already, or at a blank before ':' or KEEP_SECTION.
    int32_t token = PrmToken() == TK_IDENT ? PRM_NextToken() : PrmToken();
    item.kind = LAYOUT_ANY;
    item.text.assign(1, '*');
    if (token == TK_KEEP_SECTION) {
      item.kind = LAYOUT_ANY_KEEP_SECTION;
      if (PRM_NextToken() != TK_COLON) {
        PrmExpected("':'");
        return false;
      }
    } else if (token != TK_COLON) {
      PrmExpected("':' or KEEP_SECTION");
      return false;
    }
    PRM_NextToken();
    if (!ReadFilterAndRange(item.kind, item.filter, item.minSize, item.maxSize, SpecContext::Layout))
      return false;
  } else { // SPARE
    // The caller has already dealt with failures, ")" and END, so the keyword left is SPARE.
    item.kind = LAYOUT_SPARE;
    if (PRM_NextToken() != TK_NUMBER) {
      PrmExpected("Size");
      return false;
    }
    item.spareSize = PrmNumber();
    PRM_NextToken();
  }
  // ALIGN and FILL are optional but must come in this order: "SPARE 16 ALIGN 4;" gives a spare
  // size of 16, an alignment of 4 and an empty fill.
  if (PrmToken() == TK_ALIGN) {
    if (PRM_NextToken() != TK_NUMBER) {
      PrmExpected("Alignment factor");
      return false;
    }
    item.alignment = PrmNumber();
    PRM_NextToken();
  }
  if (PrmToken() == TK_FILL)
    PrmReadFill(item.fill);
  if (PrmToken() != TK_SEMICOLON) {
    PrmExpectedAfter("';'");
    return false;
  }
  return true;
}

} // namespace

// Each pass handles one "name ( items )", and `token` carries the word behind ")" into the next
// pass. Items go straight into the segment: those before an error remain, and a second block for
// the same segment adds to its list.
void PrmCommandLayout() {
  int32_t token = PRM_NextToken();
  for (;;) {
    if (token == TK_END) {
      PRM_NextToken();
      return;
    }
    if (token != TK_IDENT) {
      PrmExpected(token == TK_EOF ? "END" : "Segment name");
      SkipToEndOrParen();
      return;
    }
    PrmSegment *segment = PRM_FindSegment(PrmIdent());
    if (!segment) {
      PrmReportFail(LMSG_SEGMENT_UNKNOWN, PrmIdent().c_str());
      SkipToEndOrParen();
      return;
    }
    // Set before the items are read, so "name ( )" still counts as a layout.
    segment->hasLayout = true;
    if (PRM_NextToken() != TK_LPAREN) {
      PrmExpected("(");
      SkipToEndOrParen();
      return;
    }
    for (;;) {
      PrmObjectSpec spec;
      SpecResult read = ReadObjectSpec(spec, SpecContext::Layout);
      if (read == SpecResult::Failed)
        return;
      if (read == SpecResult::Keyword && PrmToken() == TK_RPAREN)
        break;
      if (read == SpecResult::Keyword && PrmToken() == TK_END) {
        PrmExpected("')'");
        return;
      }
      PrmLayoutItem item;
      if (!ReadLayoutItem(item, read, spec)) {
        SkipToEndOrParen();
        return;
      }
      segment->layout.push_back(std::move(item));
    }
    token = PRM_NextToken();
  }
}

// Words are separated by blanks or single commas. The first token that is no map word ends the
// command and stays current for the caller.
void PrmCommandMapfile() {
  struct MapKeyword {
    int32_t token;
    uint16_t bit;
  };
  static constexpr MapKeyword kBits[] = {
      {TK_TARGET, MAP_TARGET},         {TK_FILE, MAP_FILE},           {TK_STARTUP_STRUCT, MAP_STARTUP_STRUCT},
      {TK_SEC_ALLOC, MAP_SEC_ALLOC},   {TK_OBJ_ALLOC, MAP_OBJ_ALLOC}, {TK_OBJ_DEP, MAP_OBJ_DEP},
      {TK_OBJ_UBUSED, MAP_OBJ_UBUSED}, {TK_COPYDOWN, MAP_COPYDOWN},   {TK_STATISTIC, MAP_STATISTIC},
  };
  enum class Choice { Undecided, Everything, Nothing };
  Choice choice = PRM_Options().mapForced ? Choice::Everything : Choice::Undecided;
  uint16_t bits = 0;
  for (int32_t token = PRM_NextToken();; token = PRM_NextToken()) {
    if (token == TK_COMMA)
      token = PRM_NextToken();
    if (token == TK_ALL || token == TK_ON || token == TK_NONE_KEYWORD || token == TK_OFF) {
      // The first of ALL, ON, NONE and OFF wins, and -M beats them all by deciding beforehand.
      // "ALL, NONE" gives the full mask.
      if (choice == Choice::Undecided)
        choice = (token == TK_ALL || token == TK_ON) ? Choice::Everything : Choice::Nothing;
      continue;
    }
    auto found = std::find_if(std::begin(kBits), std::end(kBits),
                              [token](const MapKeyword &keyword) { return keyword.token == token; });
    if (found == std::end(kBits))
      break;
    bits = static_cast<uint16_t>(bits | found->bit);
  }
  // A choice overrides the single bits, so "NONE FILE" gives 0. Without one, "FILE, SEC_ALLOC"
  // gives 0x2 | 0x8 = 0xA, and no word at all gives 0.
  PRM_Results().mapMask = choice == Choice::Everything ? MAP_ALL : choice == Choice::Nothing ? 0 : bits;
}

namespace {

// STACKSIZE and STACKTOP share one record, so the later command replaces the earlier. When the
// number is missing, the record stays as it was.
void ReadStack(int32_t kind, const char *what) {
  PrmWhere where = PrmHere();
  if (PRM_NextToken() != TK_NUMBER) {
    PrmExpected(what);
    return;
  }
  PRM_Results().stack = {kind, PrmNumber(), where};
  PRM_NextToken();
}

} // namespace

void PrmCommandStackSize() { ReadStack(STACK_SIZE, "Stack size"); }

void PrmCommandStackTop() { ReadStack(STACK_TOP, "Stack top"); }

// Reads which vector is meant, then what it points to: "VECTOR ADDRESS 0xFFFE a.o:f OFFSET 2"
// gives address 0xFFFE, target "a.o:f" and offset 2. The vector is stored last, so an error leaves
// none behind.
void PrmCommandVector() {
  PrmVector vector;
  vector.where = PrmHere();
  int32_t token = PRM_NextToken();
  if (token == TK_ADDRESS) {
    if (PRM_NextToken() != TK_NUMBER) {
      PrmExpected("Vector address");
      return;
    }
    vector.kind = VECTOR_BY_ADDRESS;
  } else if (token == TK_NUMBER) {
    vector.kind = VECTOR_BY_NUMBER;
  } else {
    PrmExpected("'ADDRESS' or vector number");
    return;
  }
  vector.addressOrNumber = PrmNumber();

  token = PRM_NextToken();
  if (token == TK_IDENT) {
    vector.target = PrmIdent();
    token = PRM_NextToken();
    // The target is read as tokens here, not with PRM_ReadName, so '.' and ':' arrive separately
    // and the name is joined again from its pieces.
    if (token == TK_DOT) {
      if (PRM_NextToken() != TK_IDENT) {
        PrmExpected("Function name");
        return;
      }
      vector.target += "." + PrmIdent();
      token = PRM_NextToken();
    }
    if (token == TK_COLON) {
      if (PRM_NextToken() != TK_IDENT) {
        PrmExpected("Function name");
        return;
      }
      vector.target += ":" + PrmIdent();
      token = PRM_NextToken();
    }
    if (token == TK_GREATER) {
      PrmExpected("Function name");
      return;
    }
  } else if (token == TK_NUMBER) {
    // `target` stays empty, which marks a vector to an absolute address.
    vector.targetAddress = PrmNumber();
    token = PRM_NextToken();
  } else {
    PrmExpected("Function name or absolute address");
    return;
  }
  if (token == TK_OFFSET) {
    if (PRM_NextToken() != TK_NUMBER) {
      PrmExpected("Offset");
      return;
    }
    vector.offset = PrmNumber();
    PRM_NextToken();
  }
  PRM_Results().vectors.push_back(std::move(vector));
}

void PrmCommandInit() {
  PrmWhere where;
  std::optional<std::string> name = ReadFunctionName("Function name", where);
  // The name is read even when -E was given, because its tokens must be consumed; the option then
  // wins. Otherwise a later INIT replaces an earlier one.
  if (name && !PRM_Options().entryGiven) {
    PRM_Results().initName = std::move(name);
    PRM_Results().initWhere = where;
  }
}

void PrmCommandMain() {
  PrmWhere where;
  std::optional<std::string> name = ReadFunctionName("Function name", where);
  if (name) {
    PRM_Results().mainName = std::move(name);
    PRM_Results().mainWhere = where;
  }
}

void PrmCommandStartData() {
  PrmReportOnce(LMSG_START_DATA_NOT_SUPPORTED);
  PrmWhere where;
  std::optional<std::string> name = ReadFunctionName("Variable name", where);
  // The message above does not end the command: the name is recorded like that of MAIN, and a
  // failed read keeps an earlier one.
  if (name) {
    PRM_Results().startDataName = std::move(name);
    PRM_Results().startDataWhere = where;
  }
}

void PrmCommandPrestart() {
  PrmReportOnce(LMSG_PRESTART_NOT_SUPPORTED);
  // Noted before reading on, because an operand other than OFF reaches only to the end of this
  // line.
  int32_t line = PrmState().scanner->tokenLine;
  int32_t token = PRM_NextToken();
  if (token == TK_OFF) {
    PRM_NextToken();
    return;
  }
  // A token on a later line already belongs to the next command and is kept. On the same line,
  // characters are dropped up to the newline or the end of the input, where SCAN_GetChar turns
  // negative.
  if (token != TK_EOF && PrmState().scanner->tokenLine == line) {
    // The rest of the line is skipped.
    Scanner &scanner = *PrmState().scanner;
    for (int32_t c = SCAN_GetChar(scanner); c >= 0 && c != '\n'; c = SCAN_GetChar(scanner)) {
    }
    PRM_NextToken();
  }
}

void PrmCommandHexfile() {
  PrmReportOnce(LMSG_HEXFILE_NOT_SUPPORTED);
  std::string name;
  // Suffixes are admitted in this read so that '+' or '-' comes back as a nonzero value and can be
  // refused below. Neither the name nor the offset is stored.
  int32_t suffix = PRM_ReadName(name, true);
  if (suffix < 0) {
    PrmFail();
    return;
  }
  int32_t ending = PrmToken();
  if (suffix != 0 || ending == TK_COLON || ending == TK_GREATER) {
    PrmReportFail(LMSG_NOT_ALLOWED_IN_FILE_NAME, "'+', '-', ':' or '>'", "");
    return;
  }
  int32_t token = ending == TK_IDENT ? PRM_NextToken() : ending;
  if (token == TK_OFFSET) {
    if (PRM_NextToken() != TK_NUMBER) {
      PrmExpected("Offset");
      return;
    }
    PRM_NextToken();
  }
}

void PrmCommandHasBankedData() {
  PrmReportOnce(LMSG_BANKED_DATA_NOT_NEEDED);
  PRM_NextToken();
}
