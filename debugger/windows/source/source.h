// The source window: the document that finds the loaded program's source files (for assembler units
// their debug listings) and reads them with syntax colours, the view with statement marks, breakpoint
// icons, key clicks and the find and go-to-line dialogs, and the component "Source" with its command
// table, requests and events.
#pragma once

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "debugger/windows/common/textview.h"
#include "debugger/windows/common/windowcomponent.h"

class SymbolTable;
class CTRLPT_ControlPointList;
class SourceComponent;
class QLineEdit;

constexpr int32_t kSourceVersion = 0x02000013;

// Commands of the window's menus.
enum : uint32_t {
  ID_SRC_MARKS = 552,
  ID_SRC_OPEN_MODULE = 553,
  ID_SRC_BREAKPOINT = 554,
  ID_SRC_ENABLE = 555,
  ID_SRC_RUN_TO = 556,
  ID_SRC_SHOW_BREAKPOINTS = 557,
  ID_SRC_SEND_ADDRESS = 558,
  ID_SRC_UNFOLD = 559,
  ID_SRC_FOLD = 560,
  ID_SRC_FOLD_ALL = 561,
  ID_SRC_UNFOLD_ALL = 562,
  ID_SRC_FOLD_AT_LOADING = 563,
  ID_SRC_FIND = 564,
  ID_SRC_GOTO_LINE = 565,
  ID_SRC_FIND_PROCEDURE = 566,
};

// ---- Reading with colours ----

struct SourceAttributes {
  TextAttributes comment, keyword, string;
};
// Whether a word is one of the coloured keywords (case matters).
bool SRC_IsKeyword(const std::string &word);
// The reader's state between lines: inside a block comment or a literal that a backslash carried on. An
// assembler source also has comments of its own: from ';' to the end of the line, and whole lines that
// begin with '*'.
struct ColourState {
  enum { CODE, BLOCK_COMMENT, LITERAL } mode = CODE;
  char quote = 0;
  bool escaped = false;
  bool assembler = false;
};
// Whether the source file, as the symbol table names it, is an assembler source: the language of the
// module that holds it, or, for a file of no module, its extension (a debug listing, .asm, .s, .inc).
bool SRC_IsAssemblerSource(const std::string &path);
// Appends one source line (without its line end) to the store with colours and a line end; a tab becomes
// four blanks and its source column goes to `tabs`.
void SRC_AppendColouredLine(CTextStore &store, const std::string &line, const SourceAttributes &attributes,
                            ColourState &state, std::vector<int> *tabs);
// The display column of a source column (both 0-based) of a line whose tabs sit at `tabs`.
int SRC_DisplayColumn(const std::vector<int> &tabs, int column);
int SRC_SourceColumn(const std::vector<int> &tabs, int displayColumn);

// Looks up a source file as the symbol table names it: the path itself, then the name along the search
// paths (a debug listing "*.DBG" under OBJPATH first, exact, then case-blind), then in the directory of
// the loaded application. An open FE_ handle or -1; `found` receives the path opened or the last tried.
int SRC_OpenSource(const std::string &path, std::string &found);

// ---- The document ----

class CSrcView;

class CSrcDoc : public CTextDoc {
public:
  // Looks the file up and reads it with colours; 1 when loaded. An empty path leaves the store empty with
  // "no source reference found" in the heading line.
  int LoadFile(const char *path) override;
  void SetAttributes(const TextAttributes &defaults, const SourceAttributes &attributes);
  void SetHeadText(const std::string &text);
  // Forgets the file: empty store, not loaded, no names, no heading text.
  void Release();

  // Open Module: the names of the modules' source files without directory; shows the choice dialog and
  // opens the choice. The list alone for tests.
  std::vector<std::string> ModuleList();
  void OpenModule();
  void OpenChosenModule(const std::string &choice);
  // Find Procedure: the dialog, and the lookup behind it (an empty text when found, else the message).
  void FindProcedure();
  std::string ShowProcedure(const std::string &name);

  // The tab columns of a source line (0-based), empty for a line without tabs.
  const std::vector<int> &TabsOf(int line) const;

  SourceComponent *component = nullptr;
  CHeadLineView *headLine = nullptr;
  CSrcView *view = nullptr;
  std::string currentFile; // as the symbol table names it
  std::string headText;
  bool loaded = false;
  bool foldAtLoading = false;
  int sourceLines = 0;

private:
  SourceAttributes attributes_;
  std::vector<std::vector<int>> tabs_;
};

// ---- The view ----

class SourceFindDialog;

class CSrcView : public CTextView {
public:
  explicit CSrcView(QWidget *parent);
  ~CSrcView() override;
  CSrcDoc *Doc() const { return static_cast<CSrcDoc *>(document_); }
  SourceComponent *Source() const;

  void SetControlPoints(CTRLPT_ControlPointList *list) { controlPoints_ = list; }

  int GetLineArgument(int line, int request, int32_t *arg) override;
  int PrepareContextMenu(int x, int y, HMENU *menu) override;
  void ReleaseContextMenu(HMENU *menu) override;
  void OnKeyClick(unsigned key, int x, int y) override;
  // A letter typed while the left button is held is the key of a key click.
  void CharTyped(unsigned char c) override;
  void OnDrop(int request, CTervalaView *target, int x0, int y0, int x, int y) override;
  int BeginDrag(int x, int y, int *offers) override;
  int AcceptDrop(int x, int y, int *offers, int *chosen) override;
  int MapSourcePosition(ElementList *list, int line, int column, int *row, int *displayColumn, int unfold,
                        int *unfolded, int useCache) override;
  bool OnCommand(uint32_t id) override;
  void OnScroll(int bar, int code, int position) override;
  void OnDraw(TextPainter &painter, int clipTop, int clipBottom) override;

  // The source line (0-based) of a row, hidden lines of folded markers counted.
  int SourceLineOfRow(int row);
  // The code address of the statement under a client point; false when it has none.
  bool AddressAt(int x, int y, uint32_t &address);
  // The address of a statement on a source line at a source column.
  bool AddressOfLine(int line, int column, uint32_t &address);
  // The character range of the statements from one address to another in the current file (opening
  // folds); false when the start has no statement there.
  bool TextRangeOf(uint32_t start, uint32_t end, int &from, int &to);
  // The code range of the statement at an address: [first, end).
  bool StatementCode(uint32_t address, uint32_t &first, uint32_t &end);

  bool Marks() const { return marks_; }
  // Switches the marks from the menu (recorded), or to a state asked for by the MARKS item.
  void SwitchMarks();
  void SetMarks(bool on);
  void GoToLine(int line); // 1-based, recorded
  void Fold(uint32_t id);
  void OpenFindDialog();
  SourceFindDialog *FindDialog() const { return findDialog_; }
  void GoToLineDialog();

  // The statements of the last paint: address and pixel position.
  struct Statement {
    uint32_t address;
    int x, y;
  };
  const std::vector<Statement> &PaintedStatements() const { return statements_; }
  // The options of the last search.
  bool lastMatchCase = false, lastWholeWord = false;

private:
  bool marks_ = false;
  uint32_t dragFirst_ = 0, dragEnd_ = 0;
  int menuX_ = 0, menuY_ = 0;
  int inserted_ = 0;
  std::vector<Statement> statements_;
  QPointer<SourceFindDialog> findDialog_;
  CTRLPT_ControlPointList *controlPoints_ = nullptr;
  // GetLineArgument's walk over the statements of one line.
  int argLine_ = -1, argNextLine_ = -1, argNextColumn_ = -1;
};

// The modeless find dialog of the view.
class SourceFindDialog : public QDialog {
public:
  SourceFindDialog(CSrcView *view, const std::string &text, bool down, bool matchCase, bool wholeWord);
  void FindNext();
  QLineEdit *edit;
  bool down, matchCase, wholeWord;

private:
  CSrcView *view_;
};

// A dialog with one line of input (Go To Line, Find Procedure); `check` answers an empty text to accept
// or a message to show.
class SourceInputDialog : public QDialog {
public:
  SourceInputDialog(QWidget *parent, const char *title, const char *prompt, const std::string &text,
                    std::function<std::string(const std::string &)> check);
  void accept() override;
  QLineEdit *edit;

private:
  std::function<std::string(const std::string &)> check_;
};

// ---- The component ----

class SourceComponent : public WindowComponent {
public:
  SourceComponent();
  ~SourceComponent() override;

  int Execute(int request, Argument *arg) override;
  int Execute(const char *command) override;
  void Update(int event, Argument *arg) override;
  void OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *sizeKind, QSplitter **splitterSlot) override;

  CSrcView *View() {
    if (!viewGuard_)
      view_ = nullptr;
    return viewGuard_.data();
  }
  CSrcDoc *Doc() { return View() ? View()->Doc() : nullptr; }

  // Shows the statements from start to end: selected (program counter, call levels) or marked.
  bool ShowRange(uint32_t start, uint32_t end, bool select);
  // Loads the file of an address when it is not the current one; false without a source file.
  bool ShowFileOf(uint32_t address);
  // Selects the statement at the program counter; false without one.
  bool ShowPC();
  // Shows a call-chain level; false when it does not exist.
  bool ShowLevel(int level);
  // Records the MARKS state and switches to it when it differs.
  void MarksAttribute(bool on);

protected:
  bool HasAttributes() override { return true; }
  void SaveAttributes(int handle) override;
  void ApplyFontAndColours() override;

private:
  void Release();
  std::unique_ptr<CSrcDoc> doc_;
  QPointer<CSrcView> viewGuard_;
};

// Whether an event of the session takes the marked range away.
bool SRC_EventClearsMark(int event);

// The current session's symbol table, target program counter and control point list.
SymbolTable *SRC_Symbols();
bool SRC_GetPC(uint32_t &pc);
