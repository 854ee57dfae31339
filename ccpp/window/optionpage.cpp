/*
 * Translates between option records and what an option page shows. CollectOptionLines supplies the
 * lines, FillControl reads the selected record into a ControlState, and CommitOption writes check
 * and control back and applies the option at once. For repeatable options RepeatText and
 * TakeRepeat are the two directions of one text form, so their choice between bracketed, plain and
 * quoted words has to stay the same.
 */
#include "ccpp/window/optionpage.h"

#include <cstdlib>

#include "COMMON/topcom.h"
#include "ccpp/settings.h"

namespace {

std::string RepeatText(const OptionRecord *r) {
  std::string out;
  for (int n = 0;; ++n) {
    const OptionValue *v = OPT_GetHistoryValue(r, n);
    if (!v)
      break;
    // With two history entries, n = 2 is the first index past them. If the value there is unset
    // and empty the text ends without another word; an unset entry inside the history is still
    // written.
    if (!v->set && n == static_cast<int>(r->history.size()) && v->text.empty())
      break;
    std::string word;
    if (OPT_GetFlags(r) & OPT_FLAG_ENCLOSED) {
      if (!CMD_BracketWord(v->text, word))
        word = v->text;
    } else if (OPT_GetFlags(r) & OPT_FLAG_NO_QUOTE) {
      word = v->text;
    } else {
      word = CMD_QuoteWord(v->text);
    }
    if (!out.empty())
      out += ' ';
    out += word;
  }
  return out;
}

// Takes the values of a repeatable option out of its field.
bool TakeRepeat(OptionRecord *r, int32_t set, const std::string &field) {
  // The field holds the complete list, so the old values go first; otherwise each commit would add
  // to them.
  OPT_ResetValue(r);
  std::string rest = TrimBlanks(field);
  while (!rest.empty()) {
    std::string word;
    int used = 0;
    int32_t flags = OPT_GetFlags(r);
    if (flags & OPT_FLAG_ENCLOSED) {
      if (!CMD_ReadBracketed(rest.c_str(), word, &used))
        used = 0;
    } else if (flags & OPT_FLAG_NO_QUOTE) {
      // Without quoting, a word simply ends at the next blank: "a b" gives the word "a" with used
      // = 1, and "b" is left for the next round.
      size_t blank = rest.find_first_of(" \t");
      used = static_cast<int>(blank == std::string::npos ? rest.size() : blank);
      word = rest.substr(0, static_cast<size_t>(used));
    } else {
      word = CMD_ReadWord(rest.c_str(), &used);
    }
    // Besides reporting a bad format, this ends the loop when no text was consumed and rest would
    // never get shorter.
    if (used <= 0) {
      UI_Ask(UiIcon::Error, UiButtons::Ok, "Illegal Format of Option Value");
      return false;
    }
    OPT_SetValue(r, set, 0, word.c_str());
    // Checked after each single value, so the first duplicate stops the reading.
    if (auto notice = OPT_CheckDuplicate(r)) {
      UI_Ask(UiIcon::Error, UiButtons::Ok, *notice);
      return false;
    }
    rest = rest.substr(static_cast<size_t>(used));
    size_t b = rest.find_first_not_of(" \t");
    rest = b == std::string::npos ? std::string() : rest.substr(b);
  }
  return true;
}

} // namespace

std::vector<OptionLine> CollectOptionLines(int32_t group, bool developmentMode) {
  std::vector<OptionLine> lines;
  auto add = [&lines](const std::vector<OptionRecord *> &records) {
    for (OptionRecord *r : records)
      lines.push_back({OPT_GetLabel(r), r, OPT_GetValue(r)->set != 0});
  };
  std::vector<OptionRecord *> hidden;
  if (developmentMode) {
    // Each put in front of the list: the hidden options stand first, in descending order.
    std::vector<OptionRecord *> ascending = OPT_CollectGroup(group, 1, 0, 1);
    hidden.assign(ascending.rbegin(), ascending.rend());
  }
  add(hidden);
  add(OPT_CollectGroup(group, 0, 0, 1));
  // The list is never empty. The placeholder's null record is accepted by OptionDescription,
  // FillControl and CommitOption.
  if (lines.empty())
    lines.push_back({"NO OPTIONS", nullptr, false});
  return lines;
}

std::string OptionDescription(const OptionRecord *r) {
  return r ? OPT_FormatName(r, 20) + ": " + OPT_GetPrompt(r) : std::string();
}

ControlState FillControl(OptionRecord *r) {
  ControlState c;
  if (!r)
    return c;
  const OptionValue &value = r->value;
  switch (OPT_GetKind(r)) {
  // These kinds take no argument, so the control stays None and only the check box counts.
  case OPT_KIND_FLAG:
  case OPT_KIND_ACTION:
    break;
  case OPT_KIND_NUMBER:
    c.kind = OptionControl::Number;
    c.text = std::to_string(value.number);
    break;
  case OPT_KIND_LETTERSET: {
    int count = OPT_GetChoiceCount(r);
    // Up to three alternatives are shown as buttons, four or more as a choice box. selected stays
    // -1 if no sub-option is the chosen one.
    c.kind = count <= 3 ? OptionControl::Buttons : OptionControl::Choice;
    OptionRecord *chosen = OPT_GetSelectedSub(r);
    for (int n = 0; n < count; ++n) {
      c.labels.push_back(OPT_GetSubLabel(r, n));
      if (OPT_GetSubOption(r, n) == chosen)
        c.selected = n;
    }
    break;
  }
  case OPT_KIND_GLUED:
  case OPT_KIND_TEXT:
    c.kind = OptionControl::Text;
    c.text = value.text;
    break;
  case OPT_KIND_LIST: {
    c.kind = OptionControl::SubList;
    int count = OPT_GetChoiceCount(r);
    for (int n = 0; n < count; ++n) {
      c.labels.push_back(OPT_GetSubLabel(r, n));
      // While the list option itself is unset, all its sub-options appear checked; once it is set,
      // each shows its own state.
      c.checks.push_back(!value.set || OPT_GetSubOption(r, n)->value.set);
    }
    break;
  }
  case OPT_KIND_REPEAT:
    c.kind = OptionControl::Text;
    c.text = RepeatText(r);
    break;
  default:
    UI_FatalError("propage", __LINE__);
    break;
  }
  return c;
}

bool CommitOption(OptionRecord *r, bool &checked, const ControlState &c) {
  if (!r)
    return true;
  OptionValue *value = OPT_GetValue(r);
  // Comes before the switch because the repeat case hands this state on to each value it sets.
  value->set = checked ? 1 : 0;
  switch (OPT_GetKind(r)) {
  case OPT_KIND_NUMBER:
    // strtol stops at the first character that does not fit: "12x" gives 12, and text without a
    // leading number gives 0.
    value->number = static_cast<int32_t>(std::strtol(c.text.c_str(), nullptr, 10));
    break;
  case OPT_KIND_LETTERSET:
    // Sets the selected sub-option and clears the others; with selected at -1 all of them end up
    // cleared.
    for (int n = 0; n < OPT_GetChoiceCount(r); ++n)
      OPT_GetSubOption(r, n)->value.set = n == c.selected ? 1 : 0;
    break;
  case OPT_KIND_LIST:
    // Sub-options beyond the end of checks count as unchecked.
    for (int n = 0; n < OPT_GetChoiceCount(r); ++n)
      OPT_GetSubOption(r, n)->value.set = static_cast<size_t>(n) < c.checks.size() && c.checks[n] ? 1 : 0;
    break;
  case OPT_KIND_GLUED:
  case OPT_KIND_TEXT: {
    std::string text = TrimBlanks(c.text);
    // Blanks at the ends are already trimmed, so " abc " passes and only an inner blank, as in "a
    // b", is refused.
    if (text.find_first_of(" \t") != std::string::npos && (OPT_GetFlags(r) & OPT_FLAG_NO_QUOTE)) {
      UI_Ask(UiIcon::Error, UiButtons::Ok, "Space not allowed in this option");
      return false;
    }
    OPT_SetValueText(*value, text.c_str(), 0);
    break;
  }
  case OPT_KIND_REPEAT:
    // The check is passed by value, so the reset inside TakeRepeat does not lose it.
    if (!TakeRepeat(r, value->set, c.text))
      return false;
    break;
  default:
    break;
  }
  // An empty error text still means a refusal, only without words from the handler to quote.
  if (auto error = OPT_ApplyAll(r)) {
    std::string label = OPT_GetLabel(r);
    std::string message = error->empty() ? "Error while setting Option " + label
                                         : "Error while setting Option \"" + label + "\" '" + *error + "'";
    UI_Ask(UiIcon::Error, UiButtons::Ok, message);
    // The check is cleared both in the page's line and in the record, then the option is applied
    // again in its unset state. The result of that second call is not examined.
    checked = false;
    OPT_GetValue(r)->set = 0;
    OPT_ApplyAll(r);
    return false;
  }
  return true;
}
