// The command window: the terminal document and view, the command-line document and view with the
// history and the error caret, and the component "Command" that registers the window as the display
// function of all command output.
#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>
#include <string>

#include "debugger/windows/command/cmdlogic.h"
#include "debugger/windows/command/terminal.h"
#include "debugger/windows/common/textview.h"
#include "debugger/windows/common/windowcomponent.h"

struct tagSC_Scanner;
class QCheckBox;
class QLineEdit;

enum : uint32_t {
  ID_EXECUTE_FILE = 971,
  ID_CACHE_SIZE = 972,
  ID_EDIT_COPY_CMD = 57634,
  ID_EDIT_PASTE_CMD = 57637,
};

constexpr int32_t kCommandVersion = 0x0200000F;

class CTermDoc : public CTextDoc {
public:
  CTermDoc() : model_(Store()) {}
  TermModel &Model() { return model_; }

private:
  TermModel model_;
};

class CTermView : public CTextView {
public:
  explicit CTermView(QWidget *parent) : CTextView(parent) {}
  CTermDoc *TermDoc() const { return static_cast<CTermDoc *>(document_); }
  TermModel &Model() const { return TermDoc()->Model(); }

  int CanScrollHorizontally() override { return 0; }
  int CanScrollVertically() override;
  int BeginDrag(int, int, int *) override { return 0; }
  void SetHasSelection(int flag) override;
  void OnUpdate(int hint) override;
  void OnDraw(TextPainter &painter, int clipTop, int clipBottom) override;
  void CharTyped(unsigned char c) override;
  bool OnCommand(uint32_t id) override;
  int UpdateMenuCommand(uint32_t id, bool &enabled, bool &checked) override;

  // After the text changed: rows the line cache removed, the scroll ranges, the caret kept visible.
  void AfterChange();
  void SetTopRow(int row) override;
  // Writes the clipboard's text up to its first line end into the input line.
  void Paste();
  // The cache-size dialog with the view's values.
  void CacheSizeDialog();
  bool CaretShown() const { return caretShown_; }
  // The caret in client pixels.
  QPoint CaretPoint();

protected:
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  // A new size keeps the prompt in view where it was in view: the rows above it fill the rest.
  void resizeEvent(QResizeEvent *event) override;
  bool caretShown_ = false;

private:
  // The last row (the prompt) at the bottom of the rows shown, when they do not all fit.
  void ShowLastRow();
  // Whether the last row was in view after the last scroll: what a new size keeps.
  bool followLastRow_ = true;
};

class CommandComponent;

class CcmdlDoc : public CTermDoc {
public:
  CcmdlDoc();
  ~CcmdlDoc() override;
  CommandHistory history;
  bool fresh = false;
  tagSC_Scanner *Scanner() const { return scanner_; }
  CommandComponent *component = nullptr;

private:
  tagSC_Scanner *scanner_ = nullptr;
};

class CcmdlView : public CTermView {
public:
  explicit CcmdlView(QWidget *parent);
  ~CcmdlView() override;
  CcmdlDoc *Doc() const { return static_cast<CcmdlDoc *>(document_); }

  void OnUpdate(int hint) override;
  void KeyDown(unsigned key, bool ctrl) override;
  void CharTyped(unsigned char c) override;
  bool OnCommand(uint32_t id) override;
  int UpdateMenuCommand(uint32_t id, bool &enabled, bool &checked) override;
  int PrepareContextMenu(int x, int y, HMENU *menu) override;
  int BeginDrag(int x, int y, int *offers) override;
  int AcceptDrop(int x, int y, int *offers, int *chosen) override;

  // Runs a line as the line handler does when Enter ends it.
  void RunLine(const std::string &line);
  // Execute File: the file dialog, then "call <path>" submitted as typed.
  void ExecuteFile();
  // Writes the prompt and opens the input line after it.
  void Prompt();
  // The window became the active one: its display function goes to the front.
  void Activated();

protected:
  void focusInEvent(QFocusEvent *event) override;

private:
  std::unique_ptr<CcmdlDoc> ownDoc_;
  std::string lastDirectory_;
  bool started_ = false;
};

class CommandComponent : public WindowComponent {
public:
  CommandComponent();
  ~CommandComponent() override;

  int Execute(int request, Argument *arg) override;
  int Execute(const char *command) override;
  void Update(int event, Argument *arg) override;
  ComponentPrintFct GetComponentPrintFct() override;
  void OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *sizeKind, QSplitter **splitterSlot) override;

  // The view, null once its frame has destroyed it.
  CcmdlView *View() {
    if (!viewGuard_)
      view_ = nullptr;
    return viewGuard_.data();
  }
  int DisplayId() const { return displayId_; }
  // Text the window writes itself (not through the display chain), in a colour: into the window, and in
  // the headless mode also to standard output.
  void OwnText(const std::string &text, COLORREF colour);
  // The error output of the window's lines (the scanner's error callback and "no such command").
  static void ErrorOutput(tagSC_Reader *reader, const char *message);
  // The component whose line runs, null between lines.
  static CommandComponent *Running();
  static void SetRunning(CommandComponent *component);
  // Whether the component still exists (a line may close its window while it runs).
  static bool Alive(CommandComponent *component);

protected:
  void ApplyFontAndColours() override;

private:
  static void Display(void *user, const char *text, int kind);
  int displayId_ = -1;
  QPointer<CcmdlView> viewGuard_;
};

// The cache-size dialog (dialog 60).
class CacheSizeForm : public QDialog {
public:
  CacheSizeForm(QWidget *parent, bool limited, int size);
  bool Limited() const;
  int Size() const { return size_; }
  void accept() override;

private:
  QCheckBox *box_;
  QLineEdit *edit_;
  int size_;
};
