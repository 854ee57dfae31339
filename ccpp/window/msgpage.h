// The message sheet: one page per message kind (Disabled, Information, Warning, Error, Fatal) listing the
// messages whose current kind it is. Moves between pages take effect when the sheet is confirmed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct MessagePageSpec {
  const char *title;
  char letter;
  uint32_t currentBit;
  uint32_t defaultBit;
};
inline constexpr size_t kMessagePageCount = 5;
extern const std::array<MessagePageSpec, kMessagePageCount> kMessagePages;

struct MessageLine {
  std::string text; // the message's display text
  int32_t number;
};

class MessageSheetModel {
public:
  // Fills every page with the registered messages of its current kind.
  void Open();
  const std::vector<MessageLine> &lines(size_t page) const { return pages_[page]; }
  // The page of a kind letter (any other letter: the Fatal page).
  static size_t PageOf(char letter);
  // Moves the selected lines of a page to kind `kind` ('D', 'I', 'W', 'E', or 'N' for each message's default
  // kind), after asking. Answers whether anything moved.
  bool Move(size_t page, const std::vector<size_t> &selected, char kind);
  // Whether the move button of `kind` ('N' the Default button) is enabled for a selection.
  bool ButtonEnabled(size_t page, const std::vector<size_t> &selected, char kind) const;
  // After asking: every message back on the page of its default kind (the Fatal page stays as it is).
  bool ResetAll();
  // Gives every message the kind of its page.
  void Commit() const;

private:
  void Insert(size_t page, const MessageLine &line);
  std::array<std::vector<MessageLine>, kMessagePageCount> pages_;
};

// Every message back to its default kind.
void ResetKindsToDefault();
// One message back to its default kind, the others keeping theirs; nullptr on success.
const char *RestoreDefaultKind(int32_t number);
