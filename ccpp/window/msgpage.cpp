/*
 * Keeps one sorted list of messages per kind and lets lines move between the lists before the
 * message table itself is touched. Open fills the lists from the current kinds, Move and ResetAll
 * rearrange only pages_, and Commit writes the result by resetting every kind and then setting
 * those that differ from the default. The two free functions at the end work on the message table
 * directly, without a sheet.
 */
#include "ccpp/window/msgpage.h"

#include <algorithm>

#include "COMMON/topcom.h"

const std::array<MessagePageSpec, kMessagePageCount> kMessagePages = {{
    {"Disabled", 'D', MSG_CURRENT_DISABLED, MSG_DEFAULT_DISABLED},
    {"Information", 'I', MSG_CURRENT_INFORMATION, MSG_DEFAULT_INFORMATION},
    {"Warning", 'W', MSG_CURRENT_WARNING, MSG_DEFAULT_WARNING},
    {"Error", 'E', MSG_CURRENT_ERROR, MSG_DEFAULT_ERROR},
    {"Fatal", 'F', MSG_CURRENT_FATAL, MSG_DEFAULT_FATAL},
}};

namespace {

// Index of the 'F' row in kMessagePages. Loops that stop here leave the Fatal page out, and PageOf
// falls back to it.
constexpr size_t kFatalPage = 4;

// The list order: by text, without regard to letter case.
bool Before(const MessageLine &a, const MessageLine &b) {
  return STR_CompareNoCase(a.text.c_str(), b.text.c_str()) < 0;
}

// The same walk serves current and default kinds, since a row's flags hold bits for both.
// MSG_NextRow moves index on itself.
std::vector<MessageLine> Collect(uint32_t bit) {
  std::vector<MessageLine> lines;
  int32_t index = 0;
  while (const MessageRow *row = MSG_NextRow(index))
    if (row->flags & bit)
      lines.push_back({MSG_DisplayText(row->entry->number), row->entry->number});
  // Stable, so texts that differ only in letter case keep their table order.
  std::stable_sort(lines.begin(), lines.end(), Before);
  return lines;
}

} // namespace

size_t MessageSheetModel::PageOf(char letter) {
  for (size_t p = 0; p < kFatalPage; ++p)
    if (kMessagePages[p].letter == letter)
      return p;
  return kFatalPage;
}

void MessageSheetModel::Open() {
  for (size_t p = 0; p < kMessagePageCount; ++p)
    pages_[p] = Collect(kMessagePages[p].currentBit);
}

// The binary search relies on the list being sorted by Before, as Collect leaves it. A line goes
// behind those that compare equal.
void MessageSheetModel::Insert(size_t page, const MessageLine &line) {
  auto &list = pages_[page];
  list.insert(std::upper_bound(list.begin(), list.end(), line, Before), line);
}

bool MessageSheetModel::Move(size_t page, const std::vector<size_t> &selected, char kind) {
  if (selected.empty()) {
    UI_Ask(UiIcon::Exclamation, UiButtons::Ok, "Message Displacement Warning\nNothing selected!");
    return false;
  }
  if (UI_Ask(UiIcon::Question, UiButtons::YesNo, "Move selected messages ?") != UI_IDYES)
    return false;
  std::vector<size_t> order = selected;
  std::sort(order.begin(), order.end());
  bool moved = false;
  // From the last selected line to the first, so that the indices stay valid.
  for (size_t i = order.size(); i-- > 0;) {
    size_t index = order[i];
    if (index >= pages_[page].size())
      continue;
    // A copy, because the erase below destroys the element before Insert uses it.
    MessageLine line = pages_[page][index];
    char target = kind == 'N' ? MSG_DefaultKind(line.number) : kind;
    if (target == kMessagePages[page].letter)
      continue;
    // Back to its default kind a message may always go (a fatal one never moves).
    bool backToDefault = kind == 'N' && target != 'F';
    // Choosing 'N' gets past MSG_CanMove, naming the same letter does not: a message with default
    // 'W' that may not move to 'W' returns by 'N' but is refused for 'W'. A locked line is
    // reported and the remaining ones still go on.
    if (!MSG_CanMove(line.number, target) && !backToDefault) {
      UI_Ask(UiIcon::Error, UiButtons::Ok, "MESSAGE LOCKED! Not possible to move:\n" + line.text);
      continue;
    }
    pages_[page].erase(pages_[page].begin() + static_cast<long>(index));
    Insert(PageOf(target), line);
    moved = true;
  }
  return moved;
}

// One unsuitable line disables a kind's button for the whole selection. The Default button needs
// only a selection outside the Fatal page, so Move can still find nothing to do and answer false.
bool MessageSheetModel::ButtonEnabled(size_t page, const std::vector<size_t> &selected, char kind) const {
  if (page == kFatalPage || selected.empty())
    return false;
  if (kind == 'N')
    return true;
  if (kind == kMessagePages[page].letter)
    return false;
  for (size_t index : selected)
    if (index >= pages_[page].size() || !MSG_CanMove(pages_[page][index].number, kind))
      return false;
  return true;
}

bool MessageSheetModel::ResetAll() {
  if (UI_Ask(UiIcon::Question, UiButtons::YesNo, "Reset all messages to Default ?") != UI_IDYES)
    return false;
  // Rebuilding from the default bits drops moves made in the sheet so far; the message table
  // changes only with Commit.
  for (size_t p = 0; p < kFatalPage; ++p)
    pages_[p] = Collect(kMessagePages[p].defaultBit);
  return true;
}

void MessageSheetModel::Commit() const {
  // Every kind is set anew from the default, so that a message may go back to a default kind that is not
  // among its moves.
  ResetKindsToDefault();
  // A message with default 'W' on the Error page is set to 'E' here; on the Warning page the reset
  // has already done the work.
  for (size_t p = 0; p < kFatalPage; ++p)
    for (const MessageLine &line : pages_[p])
      if (MSG_DefaultKind(line.number) != kMessagePages[p].letter)
        MSG_SetKind(line.number, kMessagePages[p].letter);
}

void ResetKindsToDefault() {
  // Resetting the kind-change option gives every message its default kind.
  if (OptionRecord *r = OPT_Find(953)) {
    OPT_ResetValue(r);
    OPT_CallHandlers(r, 0);
  }
}

const char *RestoreDefaultKind(int32_t number) {
  if (!MSG_Find(number))
    return "Cannot change message";
  // The reset hits all messages, so the differing kinds of the others are noted first and set
  // again afterwards. If another message stands at 'D' with default 'I', it is reset to 'I' and
  // then put back to 'D'.
  std::vector<std::pair<int32_t, char>> others;
  int32_t index = 0;
  while (const MessageRow *row = MSG_NextRow(index)) {
    int32_t n = row->entry->number;
    if (n != number && MSG_CurrentKind(n) != MSG_DefaultKind(n))
      others.push_back({n, MSG_CurrentKind(n)});
  }
  ResetKindsToDefault();
  for (const auto &[n, kind] : others)
    MSG_SetKind(n, kind);
  return nullptr;
}
