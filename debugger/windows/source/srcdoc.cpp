// The source document: finding a source file, reading it with colours, Open Module and Find Procedure.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "debugger/base/cmdlog.h"
#include "debugger/base/context.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/files.h"
#include "debugger/base/symbols.h"
#include "debugger/base/uiservice.h"
#include "debugger/windows/source/source.h"
#include "platform/system.h"

namespace {

// Turns a name from the symbol table into coloured text in the document's store. CSrcDoc::LoadFile
// drives this: SRC_OpenSource finds the file, SRC_IsAssemblerSource picks the comment rules, and
// each line goes through SRC_AppendColouredLine with one ColourState, so lines must be fed in file
// order from the first. The tab columns gathered on the way let SRC_DisplayColumn and
// SRC_SourceColumn convert between the file's columns and those on screen. The two menu commands
// end either in LoadFile or in a request to the component to show an address.
const char *const kKeywords[] = {
    "asm",      "auto",     "break",  "case",   "catch",   "char",     "class",  "const",    "continue",
    "default",  "define",   "delete", "do",     "double",  "elif",     "else",   "endif",    "enum",
    "extern",   "float",    "for",    "friend", "goto",    "if",       "ifdef",  "ifndef",   "include",
    "inline",   "int",      "line",   "long",   "new",     "operator", "pragma", "private",  "protected",
    "public",   "register", "return", "short",  "signed",  "sizeof",   "static", "struct",   "switch",
    "template", "this",     "throw",  "try",    "typedef", "undef",    "union",  "unsigned", "virtual",
    "void",     "volatile", "while"};

// Digits count too, so a number such as 0x10 is read as one word. The cast is needed because
// isalnum is undefined for negative char values.
bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@'; }

// The minimum of five characters asks for at least one character before the extension, so a bare
// ".DBG" does not count.
bool EndsWithDbg(const std::string &name) {
  if (name.size() < 5)
    return false;
  std::string tail = name.substr(name.size() - 4);
  for (char &c : tail)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  return tail == ".DBG";
}

std::string CaseChanged(const std::string &name, bool upper) {
  std::string out = name;
  for (char &c : out)
    c = char(upper ? std::toupper(static_cast<unsigned char>(c))
                   : std::tolower(static_cast<unsigned char>(c)));
  return out;
}

} // namespace

bool SRC_IsKeyword(const std::string &word) {
  // The binary search needs kKeywords in ascending byte order; a word added out of order can make
  // lookups fail. The comparator takes strings so that the text is compared, not the pointers of
  // the table.
  return std::binary_search(std::begin(kKeywords), std::end(kKeywords), word,
                            [](const std::string &a, const std::string &b) { return a < b; });
}

// Walks the line once, with the open comment or literal tested before anything else, so that "//"
// inside a string stays string text. The mode left in `state` is where the next line starts.
void SRC_AppendColouredLine(CTextStore &store, const std::string &line, const SourceAttributes &attributes,
                            ColourState &state, std::vector<int> *tabs) {
  auto put = [&](char c, size_t at) {
    if (c == '\t') {
      if (tabs)
        tabs->push_back(int(at));
      for (int i = 0; i < 4; ++i)
        store.AppendChar(' ');
    } else {
      store.AppendChar(c);
    }
  };
  auto restAsComment = [&](size_t from) {
    store.SetCurrentAttributes(attributes.comment);
    for (size_t k = from; k < line.size(); ++k)
      put(line[k], k);
  };
  size_t i = 0, n = line.size();
  // A '*' in the first column makes the whole line an assembler comment.
  if (state.assembler && state.mode == ColourState::CODE && n > 0 && line[0] == '*') {
    restAsComment(0);
    i = n;
  }
  while (i < n) {
    char c = line[i];
    if (state.mode == ColourState::BLOCK_COMMENT) {
      store.SetCurrentAttributes(attributes.comment);
      // Both characters are taken together so that the closing slash still gets the comment colour
      // before the mode returns to CODE.
      if (c == '*' && i + 1 < n && line[i + 1] == '/') {
        store.AppendChar('*');
        store.AppendChar('/');
        i += 2;
        state.mode = ColourState::CODE;
        store.ResetAttributes();
        continue;
      }
      put(c, i++);
      continue;
    }
    if (state.mode == ColourState::LITERAL) {
      store.SetCurrentAttributes(attributes.string);
      put(c, i++);
      // The flag covers exactly one character: in "a\"b" the backslash sets it, the inner quote
      // clears it without ending the literal, and the last quote closes it. A double backslash
      // likewise leaves it cleared.
      if (state.escaped)
        state.escaped = false;
      else if (c == '\\')
        state.escaped = true;
      else if (c == state.quote) {
        state.mode = ColourState::CODE;
        store.ResetAttributes();
      }
      continue;
    }
    if ((c == '/' && i + 1 < n && line[i + 1] == '/') || (c == ';' && state.assembler)) {
      restAsComment(i);
      break;
    }
    if (c == '/' && i + 1 < n && line[i + 1] == '*') {
      store.SetCurrentAttributes(attributes.comment);
      store.AppendChar('/');
      store.AppendChar('*');
      i += 2;
      state.mode = ColourState::BLOCK_COMMENT;
      continue;
    }
    if (c == '"' || c == '\'') {
      store.SetCurrentAttributes(attributes.string);
      store.AppendChar(c);
      ++i;
      state.mode = ColourState::LITERAL;
      state.quote = c;
      state.escaped = false;
      continue;
    }
    if (WordChar(c)) {
      // The whole word is taken before the lookup, so the "int" within "print" is not coloured. A
      // word holds no tabs, which is why it can bypass `put`.
      size_t end = i;
      while (end < n && WordChar(line[end]))
        ++end;
      std::string word = line.substr(i, end - i);
      store.SetCurrentAttributes(SRC_IsKeyword(word) ? attributes.keyword : store.DefaultAttributes());
      store.AppendText(word.c_str(), int(word.size()));
      store.ResetAttributes();
      i = end;
      continue;
    }
    store.ResetAttributes();
    put(c, i++);
  }
  // A line comment ends with its line; a literal goes on only after a backslash at the line end.
  if (state.mode == ColourState::LITERAL && !state.escaped)
    state.mode = ColourState::CODE;
  // The backslash has been used up by the line end; left set, the flag would make the first
  // character of the next line count as escaped, and a closing quote there would be missed.
  state.escaped = false;
  if (state.mode == ColourState::CODE)
    store.ResetAttributes();
  // The line end is stored with the attributes in force, so it keeps the comment or string colour
  // when that construct runs on into the next line.
  store.AppendChar('\n');
  if (state.mode == ColourState::CODE)
    store.ResetAttributes();
}

bool SRC_IsAssemblerSource(const std::string &path) {
  // The line table may name the file with its directory, the module's file list without.
  size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The module's language decides before the extension does: 1 means assembler, any other value
  // except 0 means not. With language 0, no module or no symbol table, the extension is used.
  if (SymbolTable *table = GetTheSymbolTable()) {
    ItemInfo module;
    if ((table->GetModuleSrc(path.c_str(), &module) || table->GetModuleSrc(name.c_str(), &module)) &&
        module.GetModule() && module.GetModule()->language != 0)
      return module.GetModule()->language == 1;
  }
  size_t dot = name.rfind('.');
  if (dot == std::string::npos)
    return false;
  std::string extension = CaseChanged(name.substr(dot + 1), false);
  return extension == "dbg" || extension == "asm" || extension == "s" || extension == "inc";
}

// Each tab before the column adds three, as it fills four cells instead of one. With tabs at 0 and
// 3, column 5 is shown at 5 + 3 + 3 = 11, while column 3 gives 6, the first blank of its own tab.
int SRC_DisplayColumn(const std::vector<int> &tabs, int column) {
  int display = column;
  for (int tab : tabs)
    if (tab < column)
      display += 3;
  return display;
}

// Steps through the source columns, adding up their widths, until one covers the display column.
// With tabs at 0 and 3, the second tab fills display columns 6 to 9, so each of these gives 3.
// Beyond the line's text it goes on at one cell per column, and a negative column gives 0.
int SRC_SourceColumn(const std::vector<int> &tabs, int displayColumn) {
  int source = 0, display = 0;
  for (;;) {
    bool tab = std::find(tabs.begin(), tabs.end(), source) != tabs.end();
    int width = tab ? 4 : 1;
    if (displayColumn < display + width)
      return source;
    display += width;
    ++source;
  }
}

// The caller owns the returned handle and must close it. An empty path fails at once with `found`
// empty.
int SRC_OpenSource(const std::string &given, std::string &found) {
  std::string path = PLAT_NativePath(given);
  found = path;
  if (path.empty())
    return -1;
  std::string opened;
  int h = FE_fopen(path.c_str(), nullptr, nullptr, nullptr, &opened, "r");
  if (h >= 0) {
    found = opened.empty() ? path : opened;
    return h;
  }
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<std::string> names{name};
  int kind = FE_KIND_TEXT_IN;
  if (EndsWithDbg(name)) {
    kind = FE_KIND_TEXT_OBJECT;
    std::string stem = name.substr(0, name.size() - 4);
    // The given spelling stays first and repeats are dropped. "Main.Dbg" is tried as Main.Dbg,
    // Main.DBG, Main.dbg, MAIN.DBG and main.dbg.
    for (std::string other :
         {stem + ".DBG", stem + ".dbg", CaseChanged(name, true), CaseChanged(name, false)})
      if (std::find(names.begin(), names.end(), other) == names.end())
        names.push_back(other);
  }
  for (const std::string &candidate : names) {
    opened.clear();
    h = FE_FopenPath(candidate.c_str(), &opened, kind);
    if (h >= 0) {
      found = opened.empty() ? candidate : opened;
      return h;
    }
  }
  const char *absDir = GetAbsFileDir();
  if (absDir && *absDir) {
    std::string joined = std::string(absDir);
    if (joined.back() != '/')
      joined += '/';
    joined += name;
    for (const std::string &candidate : names) {
      // Cuts the given name off the end again, leaving the directory with its slash, and puts the
      // candidate spelling there.
      std::string full = joined.substr(0, joined.size() - name.size()) + candidate;
      opened.clear();
      h = FE_FopenPath(full.c_str(), &opened, FE_KIND_TEXT_IN);
      if (h >= 0) {
        found = opened.empty() ? full : opened;
        return h;
      }
    }
    // After a failure the caller gets the directory with the name as given, not one of the changed
    // spellings.
    found = joined;
  }
  return -1;
}

// ---- CSrcDoc ----

void CSrcDoc::SetAttributes(const TextAttributes &defaults, const SourceAttributes &attributes) {
  // The colours are used when LoadFile next reads a file; text already in the store is not read
  // again here.
  SetDefaultAttributes(defaults);
  Store().ResetAttributes();
  attributes_ = attributes;
}

// The text is cut to 99 characters and kept even when no heading line is attached.
void CSrcDoc::SetHeadText(const std::string &text) {
  headText = text.substr(0, 99);
  if (headLine)
    headLine->SetFieldText(0, headText.c_str(), 0);
}

const std::vector<int> &CSrcDoc::TabsOf(int line) const {
  // A static empty list gives the returned reference something lasting to point at. A reference
  // into tabs_ lasts only until the next LoadFile or Release.
  static const std::vector<int> none;
  return line >= 0 && line < int(tabs_.size()) ? tabs_[size_t(line)] : none;
}

// The old text is dropped before the lookup, so a failed load leaves an empty store and not the
// previous file. currentFile is not touched here; OpenChosenModule sets it itself.
int CSrcDoc::LoadFile(const char *given) {
  if (view) {
    view->ClearSelection();
    view->ClearMarked();
  }
  std::string path = given ? given : "";
  Store().Clear();
  Store().ResetAttributes();
  tabs_.clear();
  sourceLines = 0;
  std::string found;
  int h = path.empty() ? -1 : SRC_OpenSource(path, found);
  bool ok = h >= 0;
  if (ok) {
    ColourState state;
    // Asks with the name as given, not with `found`, because the lookup goes by the symbol table's
    // names.
    state.assembler = SRC_IsAssemblerSource(path);
    std::string line;
    while (FE_GetLine(line, h)) {
      // One entry per line, even without tabs, keeps the index in tabs_ equal to the 0-based
      // source line.
      tabs_.emplace_back();
      SRC_AppendColouredLine(Store(), line, attributes_, state, &tabs_.back());
    }
    Store().Flush(true);
    FE_Close(h);
    sourceLines = int(tabs_.size());
  }
  // The file was read to its end and closed above, so the document holds no open handle.
  fileHandle = -1;
  fileName = (ok ? found : path).substr(0, 1023);
  SetHeadText(ok ? found : path.empty() ? "no source reference found" : path + " not found");
  loaded = ok;
  if (view) {
    view->SetTopRow(0);
    view->OnUpdate(0);
    view->UpdateFramePanes();
  }
  return ok ? 1 : 0;
}

// The links to the view, heading line and component remain, as do the colours and foldAtLoading,
// so the document can load another file afterwards.
void CSrcDoc::Release() {
  Store().Clear();
  tabs_.clear();
  loaded = false;
  fileName.clear();
  currentFile.clear();
  sourceLines = 0;
  SetHeadText("");
  if (view) {
    view->ClearSelection();
    view->ClearMarked();
    view->SetTopRow(0);
    view->OnUpdate(0);
  }
}

std::vector<std::string> CSrcDoc::ModuleList() {
  std::vector<std::string> list;
  SymbolTable *table = SRC_Symbols();
  if (!table)
    return list;
  ItemInfo module;
  if (!table->GetModuleNo(0, &module))
    return list;
  do {
    // The item is loaded before its file list is read.
    table->LoadItem(&module);
    if (DescModule *m = module.GetModule()) {
      m->flags |= MOD_ASKED_ITEMS;
      for (FileLocDesc *f = m->files; f; f = f->next) {
        std::string name = f->name ? std::string(f->name).substr(0, 1024) : "";
        // The slash is searched for in the converted path, but its position cuts the unconverted
        // name, so the conversion has to keep the length.
        size_t slash = PLAT_NativePath(name).find_last_of('/');
        if (slash != std::string::npos)
          name = name.substr(slash + 1);
        if (name.empty())
          continue;
        bool known = std::any_of(list.begin(), list.end(),
                                 [&](const std::string &entry) { return entry.rfind(name, 0) == 0; });
        if (!known)
          list.push_back(name);
      }
    }
  } while (module.GetNextItem());
  return list;
}

void CSrcDoc::OpenModule() {
  std::vector<std::string> list = ModuleList();
  if (list.empty()) {
    WN_MessageBox("No module found", "Open Modules", MB_OK | MB_ICONINFORMATION);
    return;
  }
  DLG_Selection dialog(view, "Modules", list, nullptr);
  if (dialog.DoModal() != IDOK || !dialog.SelectedItem())
    return;
  std::string choice = dialog.SelectedItem();
  // An entry with a parenthesis stands for the text inside it: "x (main.c)" becomes "main.c)" and,
  // without its last character, "main.c".
  size_t paren = choice.find('(');
  if (paren != std::string::npos) {
    choice = choice.substr(paren + 1);
    if (!choice.empty())
      choice.pop_back();
  }
  OpenChosenModule(choice);
}

void CSrcDoc::OpenChosenModule(const std::string &choice) {
  if (component) {
    Argument arg;
    arg.text = choice.c_str();
    // Logged before the lookup, with the choice itself and not the resolved name. arg.text points
    // into `choice` and is not a copy.
    LogCmd(component, REQ_SMOD, &arg);
  }
  std::string name = choice;
  SymbolTable *table = SRC_Symbols();
  ItemInfo module;
  if (table && table->GetModuleSrc(choice.c_str(), &module) && module.GetModule()) {
    // The first file whose path ends with the choice and that has a line name supplies the name
    // used by the line table, the form GetSourcePos is compared with below. Without a match the
    // choice itself is loaded.
    for (FileLocDesc *f = module.GetModule()->files; f; f = f->next)
      if (f->name && f->lineName && PLAT_NativePath(f->name).ends_with(choice)) {
        name = f->lineName;
        break;
      }
  }
  uint32_t pc = 0;
  char file[256] = "";
  if (table && SRC_GetPC(pc) && table->GetSourcePos(pc, file, sizeof file, nullptr, nullptr) &&
      name == file && component) {
    currentFile = name;
    component->ShowPC();
  } else {
    currentFile = name;
    LoadFile(name.c_str());
  }
  // 255 characters are as many as the buffer for GetSourcePos above can hold beside its
  // terminating zero.
  currentFile = name.substr(0, 255);
  if (view)
    view->UpdateFramePanes();
}

std::string CSrcDoc::ShowProcedure(const std::string &name) {
  if (name.empty())
    return "Please, enter a procedure name";
  SymbolTable *table = SRC_Symbols();
  ItemInfo procedure;
  if (!table || !table->GetProcedure(name.c_str(), &procedure) || !procedure.GetProcedure())
    return "Procedure " + name + " does not exist";
  if (component) {
    // Start and end are both the procedure's lowest address, so its first statement is meant, not
    // the whole body; `false` asks for a mark instead of a selection.
    uint32_t low = procedure.GetProcedure()->low;
    component->ShowRange(low, low, false);
  }
  return "";
}

void CSrcDoc::FindProcedure() {
  // The dialog's check does the work itself: ShowProcedure shows the procedure and returns an
  // empty text, which accepts the input, or returns the message to display. exec() returns once
  // the dialog is closed, so it can live on the stack.
  SourceInputDialog dialog(view, "Find Procedure", "Enter Procedure Name:", "",
                           [this](const std::string &text) { return ShowProcedure(text); });
  dialog.setObjectName(QStringLiteral("dialog252"));
  dialog.exec();
}
