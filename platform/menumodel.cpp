/*
 * Turns flag words into menu items and keeps them in a tree in which an item owns its submenu and
 * the submenu points back to its parent. Insertions go through Place and edits by command id
 * through Change. These two, like removal and clearing, end in Changed, which climbs from the
 * altered menu to the root and calls the listeners on the way.
 */
#include "platform/menumodel.h"

namespace {

void ApplyState(MenuItem &item, uint32_t flags) {
  item.enabled = (flags & (MENU_GRAYED | MENU_DISABLED)) == 0;
  item.checked = (flags & MENU_CHECKED) != 0;
}

MenuItem MakeItem(uint32_t flags, uint32_t id, std::string_view text) {
  MenuItem item;
  ApplyState(item, flags);
  // A separator keeps id 0 and an empty text, whatever the caller passed.
  if (flags & MENU_SEPARATOR) {
    item.separator = true;
    return item;
  }
  item.id = id;
  item.text = text;
  return item;
}

} // namespace

MenuModel::~MenuModel() = default;

bool MenuModel::Append(uint32_t flags, uint32_t id, std::string_view text) {
  return Insert(Count(), flags, id, text);
}

MenuModel *MenuModel::AppendPopup(std::string_view text, uint32_t flags) {
  return PlacePopup(Count(), text, flags);
}

bool MenuModel::Insert(int position, uint32_t flags, uint32_t id, std::string_view text) {
  if (flags & MENU_POPUP)
    return false;
  return Place(position, MakeItem(flags, id, text));
}

MenuModel *MenuModel::InsertPopup(int position, std::string_view text, uint32_t flags) {
  return PlacePopup(position, text, flags);
}

bool MenuModel::Place(int position, MenuItem item) {
  if (position < 0 || position > Count())
    position = Count();
  items_.insert(items_.begin() + position, std::move(item));
  Changed();
  return true;
}

MenuModel *MenuModel::PlacePopup(int position, std::string_view text, uint32_t flags) {
  // With MENU_SEPARATOR left in, MakeItem would return early and the popup would lose its text.
  MenuItem item = MakeItem(flags & ~(MENU_SEPARATOR | MENU_POPUP), 0, text);
  item.id = 0;
  item.popup = std::make_unique<MenuModel>();
  item.popup->parent_ = this;
  // The submenu lives on the heap, so this pointer stays good when the item is moved or items_
  // grows, until the item is removed or replaced.
  MenuModel *submenu = item.popup.get();
  Place(position, std::move(item));
  return submenu;
}

// Two passes let this menu's own commands win: with id 5 in a popup at position 0 and on a command
// at position 3, the command is found. The owner is written only on success.
MenuItem *MenuModel::FindItem(uint32_t id, MenuModel **owner) {
  for (MenuItem &item : items_)
    if (!item.separator && !item.popup && item.id == id) {
      *owner = this;
      return &item;
    }
  for (MenuItem &item : items_)
    if (item.popup)
      if (MenuItem *found = item.popup->FindItem(id, owner))
        return found;
  return nullptr;
}

const MenuItem *MenuModel::Find(uint32_t id) const {
  MenuModel *owner = nullptr;
  return const_cast<MenuModel *>(this)->FindItem(id, &owner);
}

bool MenuModel::Change(uint32_t id, const std::function<void(MenuItem &)> &change) {
  MenuModel *owner = nullptr;
  MenuItem *item = FindItem(id, &owner);
  if (!item)
    return false;
  change(*item);
  // The menu that holds the item reports the change, so a listener on the root learns which
  // submenu was altered.
  owner->Changed();
  return true;
}

bool MenuModel::Modify(uint32_t id, uint32_t flags, uint32_t newId, std::string_view text) {
  if (flags & MENU_POPUP)
    return false;
  // The item is replaced whole: flags of 0 leave it enabled and unchecked, whatever it was before.
  return Change(id, [&](MenuItem &item) { item = MakeItem(flags, newId, text); });
}

bool MenuModel::SetText(uint32_t id, std::string_view text) {
  return Change(id, [&](MenuItem &item) { item.text = text; });
}

bool MenuModel::Enable(uint32_t id, bool enabled) {
  return Change(id, [&](MenuItem &item) { item.enabled = enabled; });
}

bool MenuModel::Check(uint32_t id, bool checked) {
  return Change(id, [&](MenuItem &item) { item.checked = checked; });
}

bool MenuModel::Remove(uint32_t id) {
  MenuModel *owner = nullptr;
  MenuItem *item = FindItem(id, &owner);
  return item && owner->RemoveAt(static_cast<int>(item - owner->items_.data()));
}

bool MenuModel::RemoveAt(int position) {
  if (position < 0 || position >= Count())
    return false;
  items_.erase(items_.begin() + position);
  Changed();
  return true;
}

void MenuModel::Clear() {
  // Submenus are destroyed with their items, so pointers to them from AppendPopup or SubMenu end
  // here.
  items_.clear();
  Changed();
}

const MenuItem *MenuModel::At(int position) const {
  if (position < 0 || position >= Count())
    return nullptr;
  return &items_[position];
}

MenuModel *MenuModel::SubMenu(int position) const {
  const MenuItem *item = At(position);
  return item ? item->popup.get() : nullptr;
}

void MenuModel::Enumerate(const std::function<void(const MenuItem &, int)> &function) const {
  EnumerateAt(function, 0);
}

void MenuModel::EnumerateAt(const std::function<void(const MenuItem &, int)> &function, int depth) const {
  for (const MenuItem &item : items_) {
    function(item, depth);
    if (item.popup)
      item.popup->EnumerateAt(function, depth + 1);
  }
}

void MenuModel::Changed() {
  // Each listener gets the menu that changed, not the one it is set on. The parent is read after
  // the call, so a listener must not destroy a menu on this path.
  for (MenuModel *menu = this; menu; menu = menu->parent_)
    if (menu->listener_)
      menu->listener_(*this);
}
