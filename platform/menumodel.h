// Menus as plain data: an ordered list of items (command items, separators and popups with their own
// submenu), each with its text, command id and enabled and checked state. Programs and libraries build and
// change menus here without a window system; the main program mirrors a model into its window menus and
// hears of every change through the model's listener.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class MenuModel;

// A menu handle as the debugger's interfaces pass it.
using HMENU = MenuModel *;

// Flags of the append, insert and modify operations (the values of the classic menu flags).
enum : uint32_t {
  MENU_STRING = 0x0000,
  MENU_GRAYED = 0x0001,
  MENU_DISABLED = 0x0002,
  MENU_CHECKED = 0x0008,
  MENU_POPUP = 0x0010,
  MENU_SEPARATOR = 0x0800,
};

struct MenuItem {
  uint32_t id = 0; // command id; 0 for separators and popups
  std::string text;
  bool separator = false;
  bool enabled = true;
  bool checked = false;
  std::unique_ptr<MenuModel> popup; // the submenu of a popup item

  bool IsPopup() const { return popup != nullptr; }
};

class MenuModel {
public:
  MenuModel() = default;
  ~MenuModel();
  MenuModel(const MenuModel &) = delete;
  MenuModel &operator=(const MenuModel &) = delete;

  // Appends a command item (grayed and checked as the flags say) or, with MENU_SEPARATOR, a separator.
  // MENU_POPUP is refused here: popups come from AppendPopup, which gives their submenu.
  bool Append(uint32_t flags, uint32_t id, std::string_view text);
  MenuModel *AppendPopup(std::string_view text, uint32_t flags = MENU_STRING);
  // As Append, before the item at the position; a position outside the menu appends.
  bool Insert(int position, uint32_t flags, uint32_t id, std::string_view text);
  MenuModel *InsertPopup(int position, std::string_view text, uint32_t flags = MENU_STRING);

  // By command id: the first command item with the id, this menu first, then its submenus in order.
  // Each answers false when no item has the id.
  bool Modify(uint32_t id, uint32_t flags, uint32_t newId, std::string_view text);
  bool SetText(uint32_t id, std::string_view text);
  bool Enable(uint32_t id, bool enabled);
  bool Check(uint32_t id, bool checked);
  bool Remove(uint32_t id);
  const MenuItem *Find(uint32_t id) const;

  bool RemoveAt(int position);
  void Clear();

  int Count() const { return static_cast<int>(items_.size()); }
  const MenuItem *At(int position) const;
  MenuModel *SubMenu(int position) const;
  MenuModel *Parent() const { return parent_; }

  // Calls the function with every item, depth first; depth 0 for this menu's own items.
  void Enumerate(const std::function<void(const MenuItem &item, int depth)> &function) const;

  // Called after every change of this menu or of one of its submenus, with the menu that changed.
  void SetListener(std::function<void(MenuModel &changed)> listener) { listener_ = std::move(listener); }

private:
  MenuItem *FindItem(uint32_t id, MenuModel **owner);
  bool Change(uint32_t id, const std::function<void(MenuItem &)> &change);
  bool Place(int position, MenuItem item);
  MenuModel *PlacePopup(int position, std::string_view text, uint32_t flags);
  void Changed();
  void EnumerateAt(const std::function<void(const MenuItem &, int)> &function, int depth) const;

  std::vector<MenuItem> items_;
  MenuModel *parent_ = nullptr;
  std::function<void(MenuModel &)> listener_;
};
