// Menu: a pop-up list of MenuItem rows laid out by a one-column GridView. It opens at a screen point (kept on the
// screen), highlights the row under the pointer, opens nested menus beside their rows and reports a choice with
// message 58 (the menu, the item index) or a close without one with message 59 (the menu, -1); both climb to the
// owner through the parent chain. Closing hides the menu chain; the owner frees or re-uses it.
// MenuItem: the row glyph: the content that shows the row (sized to it), an optional nested Menu, and its Menu.
// Every operation ignores a null glyph or one of another class (answering -1 or null). Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct V3DLIST;

struct MenuData {
    Glyph* grid;         // the GridView in the client: one column, one row per item
    V3DLIST* items;      // the item glyphs in menu order (node data); the grid's cells own them
    int32_t hoverIndex;  // the row last highlighted by the pointer; -1 for none
    int32_t escapeCloses;
};

struct MenuItemData {
    Glyph* submenu;  // a nested Menu, child of the item and hidden until opened; null when none
    Glyph* content;  // the glyph that shows the row, child of the item at (0, 0)
    Glyph* menu;     // the Menu that holds the item
};

struct Menu {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* menu, Glyph* source);
    static void Destroy(Glyph* menu);
    static int32_t HandleMessage(Glyph* menu, GlyphMessage* message);
    static MenuData* Data(const Glyph* menu);  // null for a glyph that is not a Menu

    // Inserts a MenuItem at index 0..count (count appends) and lays the menu out; other indices are ignored.
    static void InsertItem(Glyph* item, Glyph* menu, int32_t index);
    // Frees the item at the index and lays the menu out.
    static void RemoveItem(Glyph* menu, int32_t index);
    static Glyph* GetItem(Glyph* menu, int32_t index);
    static int32_t GetItemCount(Glyph* menu);  // -1 for a glyph that is not a Menu
    // Puts the items into the grid's rows (filtered items, flag 0x10000, get no height) and sizes the menu.
    static void Layout(Glyph* menu);
    // Layout on the menu and, depth first, on every nested menu.
    static void LayoutTree(Glyph* menu);
    static void Relayout(Glyph* menu, int32_t recursive);
    // Shows the menu at a screen point moved left or up so that it stays on the screen (never clamped at 0),
    // gives it the keyboard focus and draws it unclipped.
    static void OpenAt(Glyph* menu, int32_t x, int32_t y);
    // Hides every open nested menu below the menu.
    static void CloseSubmenus(Glyph* menu);
    // Un-highlights every row and forgets the hover index; answers the item count (-1 for a non-Menu).
    static int32_t ClearHighlight(Glyph* menu);
    static int32_t GetHoverIndex(Glyph* menu);
    static void SetEscapeCloses(Glyph* menu);
    static int32_t GetEscapeCloses(Glyph* menu);
    // The grid's cell padding (negative values ignored); -1 when unavailable.
    static void SetSpacing(Glyph* menu, int32_t value);
    static int32_t GetSpacing(Glyph* menu);
    // The grid draws its highlights after the items instead of before them.
    static void SetHighlightOnTop(Glyph* menu, int32_t on);
    static int32_t IsHighlightOnTop(Glyph* menu);  // 2 or 0
    // Shows or hides the menu and, with walkUp, every Menu among its ancestors. Hiding drops the desktop's
    // references to a menu that holds the focus; notify sends message 59 to the first menu only.
    static void ShowChain(Glyph* menu, int32_t show, int32_t walkUp, int32_t notify);
    // Gives the pointer capture to the menu under a screen point (the glyph there, or its first Menu ancestor
    // containing the point); nothing when there is none.
    static void CaptureMenuAt(Glyph* desktop, int32_t x, int32_t y);
};

struct MenuItem {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* item, Glyph* source);
    static int32_t HandleMessage(Glyph* item, GlyphMessage* message);
    static MenuItemData* Data(const Glyph* item);  // null for a glyph that is not a MenuItem

    // Frees the old nested menu, then stores the new one hidden as the item's last child (only a Menu).
    static void SetSubmenu(Glyph* item, Glyph* submenu);
    static Glyph* GetSubmenu(const Glyph* item);
    // Takes the nested menu out of the item without freeing it and hands it to the caller.
    static Glyph* DetachSubmenu(Glyph* item);
    // Frees the old content, then appends the new one at (0, 0) and sizes the item to it (0 x 0 without).
    static void SetContent(Glyph* content, Glyph* item);
    static Glyph* GetContent(const Glyph* item);
    // Takes the content out without freeing it (the item becomes 0 x 0) and hands it to the caller.
    static Glyph* DetachContent(Glyph* item);
    // Only a Menu is stored, so the link can never be cleared by it.
    static void SetMenu(Glyph* item, Glyph* menu);
    static Glyph* GetMenu(const Glyph* item);
};
