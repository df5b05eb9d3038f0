// The one shared popup menu of the game windows: a skinned Menu that a window opens at the pointer, filled with
// text, check and separator items, whose choice reaches its owner. The current popup and its owner are program-wide
// (null when none) and forgotten when freed. A popup's user value A is its kind, user value B the opener's data;
// kinds 0, 20, 21, 22 and 26 are kept and freed by the windows that made them, every other kind belongs to this
// service. Main thread only.
#pragma once

#include <cstdint>

struct Glyph;

// Item flags of AddPopupMenuItem.
enum : uint32_t {
    POPUP_ITEM_CHECKED = 0x1,  // a check item is checked, a text item bold
    POPUP_ITEM_DISABLED = 0x2,
};

namespace PopupMenu {
Glyph* Current();
Glyph* Owner();
void SetCurrent(Glyph* popup);
void SetOwner(Glyph* owner);
// A glyph about to be freed: it stops being the current popup or the owner.
void Forget(const Glyph* glyph);
// The current popup's kind (-1 without one) and target (its user value B; 0 without one).
int32_t CurrentKind();
intptr_t CurrentTarget();
// The kinds whose windows keep and free their popups.
bool IsKeptKind(int32_t kind);
}  // namespace PopupMenu

// A hidden skinned Menu on the current desktop with the kind and data as its user values A and B; null on failure.
Glyph* CreatePopupMenu(int32_t kind, intptr_t data);
// A new popup that becomes the current one. A current popup of a kind this service owns is freed first (with the
// owner cleared); a kept one simply stops being current.
Glyph* OpenPopupMenu(int32_t kind, intptr_t data);
// keep: hides the current popup (re-laid out first); otherwise frees it unless its kind is kept, and clears the
// current popup and the owner.
void ClosePopupMenu(bool keep);
// Adds an item showing the glyph (a String, a CheckBox or RadioButton, a GridView row; null: a separator) with the
// command value as its control id. Into the given menu it goes last; into the current popup (menu null) first, so
// items added to the current popup show in the reverse order of the calls. The MenuItem, or null without a menu.
Glyph* AddPopupMenuItem(Glyph* glyph, int32_t command, uint32_t flags, Glyph* menu);
// Opens the current popup at the screen point kept on the screen, on top of the interface root when there is one,
// and remembers the owner.
void ShowPopupMenu(int32_t x, int32_t y, Glyph* owner);
// The point (screen) lies on the menu or, recursively, on the nested menu of any of its items.
bool IsPointInMenuTree(Glyph* menu, int32_t x, int32_t y);
