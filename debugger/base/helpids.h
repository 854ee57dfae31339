// Help ids: each component gets its own range of help ids, mapped back to a help file and a topic when
// help is asked for. Fixed tables map ids to themselves; reserved ranges (from 0x3FFFFFFF upward) map to
// a base id onwards in their help file.
#pragma once

#include <cstdint>
#include <string>

enum : uint32_t { PHELP_FIRST_RESERVED = 0x3FFFFFFF };

// A menu as the help lookup sees it (the main program wraps its menus in this).
class PHELP_Menu {
public:
  virtual ~PHELP_Menu() = default;
  virtual uint32_t ContextHelpId() const = 0;
  virtual int ItemCount() const = 0;
  virtual bool IsHighlighted(int item) const = 0;
  virtual const PHELP_Menu *Popup(int item) const = 0; // null when the item opens none
};

// An empty list; the next reserved id is 0x3FFFFFFF again.
void PHELP_Init();
void PHELP_Close();

// Adds a fixed table of `count` ids for the help file. Every (count / 10 + 1)-th id, from the first, is
// checked: when one already maps to another id or help file, answers 0 and adds nothing; else 1.
int PHELP_AddHelpMappings(const char *helpFile, int count, const uint32_t *ids);
// Reserves `count` ids mapped to `base` onwards; *first gets the first reserved id; 1. 0 (with *first 0)
// when the ids would pass the largest 32-bit value or the count is not positive.
int PHELP_GetHelpIndexArea(const char *helpFile, int count, uint32_t base, uint32_t *first);
// The application's help file: there are no help files here, so it is only the name help ids map to.
const char *PHELP_ApplicationHelpFile();
// The help id of one topic: from a mapping of that help file that covers it, else newly reserved.
int PHELP_GetSingleHelpId(const char *helpFile, uint32_t id, uint32_t *helpId);
// The topic and help file of a help id, from the newest mapping that covers it; 0 when none does.
int PHELP_MapHelpID(uint32_t helpId, uint32_t *id, std::string *helpFile);
// Follows the highlighted items from the menu through their popups; the last non-zero context help id
// of a menu on that walk, or 0.
uint32_t PHELP_GetMenuContext(const PHELP_Menu *menu);
