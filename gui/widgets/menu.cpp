// Menu and MenuItem: the items laid out through the grid, opening on the screen, the pointer's highlight and the
// nested menus, choosing and closing; the item's content and nested-menu links.
#include "gui/widgets/menu.h"

#include <algorithm>
#include <vector>

#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/control.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/grid_view.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"

namespace {

constexpr int32_t kDefaultSpacing = 2;
constexpr intptr_t kEscapeKey = 27;
constexpr intptr_t kLeftButton = 1;

// Whether the last pointer move over any menu hit one of its items; one flag for all menus. A menu losing the
// focus while it is set hides alone (a nested menu took the focus, or the pointer went back to a parent menu).
int32_t g_pointerOverMenuItem = 0;

// The items in order, taken before a walk that sends messages (a handler may change the list).
std::vector<Glyph*> Items(const MenuData* d) {
    std::vector<Glyph*> out;
    if (d && d->items)
        for (const V3DLISTNODE* n = d->items->head; n; n = n->next)
            out.push_back(static_cast<Glyph*>(n->data));
    return out;
}

int32_t IndexOfItem(const MenuData* d, const Glyph* item) {
    int32_t i = 0;
    for (const V3DLISTNODE* n = d->items->head; n; n = n->next, ++i)
        if (n->data == item)
            return i;
    return -1;
}

// A menu the item still sits in (its link is only followed while the item is inside that menu's tree, so a
// menu freed after the item left it is never touched).
Glyph* LiveMenuOf(Glyph* item) {
    const MenuItemData* d = MenuItem::Data(item);
    return d && d->menu && Glyph::IsDescendantOf(item, d->menu) ? d->menu : nullptr;
}

// Pointer move over the menu (screen x, y): highlight the item there and open its nested menu beside it, or hand
// the capture to the menu under the pointer.
void PointerMove(Glyph* menu, MenuData* d, int32_t x, int32_t y) {
    Glyph* desktop = Desktop::GetCurrent();
    if (Desktop::GetFocus(desktop) == menu)
        Menu::ClearHighlight(menu);
    g_pointerOverMenuItem = 0;
    int32_t column = 0, row = -1;
    Glyph* cell = GridView::CellAtPoint(d->grid, x, y, &column, &row);
    if (!cell || row < 0) {
        Menu::CaptureMenuAt(desktop, x, y);
        return;
    }
    g_pointerOverMenuItem = 1;
    Menu::ClearHighlight(menu);
    GridView::SetCellSelected(d->grid, row, column, 1);
    d->hoverIndex = row;
    Glyph* submenu = MenuItem::GetSubmenu(Menu::GetItem(menu, row));
    if (!Menu::Data(submenu)) {
        // Taking the focus back closes a nested menu that held it.
        Desktop::SetFocus(desktop, menu);
        return;
    }
    const int32_t cx = cell->absX + cell->scrollX, cy = cell->absY + cell->scrollY;
    const int32_t sx = cx + cell->width + submenu->width > V3D_ScreenWidth() ? cx - submenu->width : cx + cell->width;
    GlyphWatch watch(submenu);
    Menu::CloseSubmenus(menu);
    if (watch)
        Menu::OpenAt(submenu, sx, cy);
}

// A release (or a press while the menu is not focused): the first highlighted row is chosen with the left button.
// A choice its handler accepts closes the menu chain.
int32_t Choose(Glyph* menu, MenuData* d, const GlyphMessage* m) {
    const int32_t rows = GridView::GetRowCount(d->grid);
    int32_t row = 0;
    while (row < rows && !GridView::IsCellSelected(d->grid, row, 0))
        ++row;
    if (row >= rows || m->args[kMessageButtonArg] != kLeftButton)
        return 1;
    GlyphWatch watch(menu);
    GlyphMessage chosen = MakeMessage(GM_MENU_CHOSEN, 0, GlyphArg(menu), row);
    if (!Glyph::SendMessage(menu, &chosen) || !watch)
        return 1;
    Desktop::ForgetGlyph(Desktop::GetCurrent(), menu);
    Menu::ShowChain(menu, 0, 1, 0);
    if (watch)
        Menu::CloseSubmenus(menu);
    return 1;
}

}  // namespace

// ---- Menu -------------------------------------------------------------------------------------------------------

int32_t Menu::GetClassId() {
    return MenuClassId;
}
int32_t Menu::OwnDataSize() {
    return int32_t(sizeof(MenuData));
}
MenuData* Menu::Data(const Glyph* menu) {
    return static_cast<MenuData*>(Glyph::GetClassData(menu, MenuClassId));
}

int32_t Menu::Init(Glyph* menu, Glyph* source) {
    MenuData* d = Data(menu);
    if (!d)
        return 0;
    d->items = V3D_ListCreate();
    if (!d->items)
        return 0;
    d->hoverIndex = -1;
    Glyph* client = Window::GetClient(menu);
    if (const MenuData* t = Data(source)) {
        d->escapeCloses = t->escapeCloses;
        d->grid = Glyph::GetChild(client, Glyph::IndexOfChild(Window::GetClient(source), t->grid));
        const int32_t columns = GridView::GetColumnCount(d->grid);
        const int32_t count = t->items ? t->items->count : 0;
        for (int32_t i = 0; columns > 0 && i < count; ++i) {
            Glyph* item = Glyph::GetChild(GridView::GetCell(d->grid, i % columns, i / columns), 0);
            if (!MenuItem::Data(item))
                continue;
            V3D_ListAddTail(d->items, nullptr, 0, item);
            // The copied items belong to the copy (their own init leaves the link empty).
            MenuItem::SetMenu(item, menu);
        }
        return 1;
    }
    Glyph* grid = Glyph::Create(GridViewClassId, nullptr);
    if (!GridView::Data(grid) || !View::AppendChild(grid, client) || grid->parent != client) {
        Glyph::Free(grid);
        return 0;
    }
    d->grid = grid;
    d->escapeCloses = 0;
    GridView::SetCellPadding(grid, kDefaultSpacing);
    Glyph::Move(grid, 0, 0);
    Glyph::Show(menu, 0);
    return 1;
}

void Menu::Destroy(Glyph* menu) {
    if (MenuData* d = Data(menu)) {
        V3D_ListDestroy(d->items);
        d->items = nullptr;
    }
}

int32_t Menu::HandleMessage(Glyph* menu, GlyphMessage* m) {
    MenuData* d = Data(menu);
    if (!d || !m)
        return Control::HandleMessage(menu, m);
    Glyph* desktop = Desktop::GetCurrent();
    switch (m->code) {
        case GM_SKIN_CHANGED: {
            V3DMATLIB* skin = menu->skin;
            GlyphWatch watch(menu);
            Frame::SetSkin(menu, skin, "menu");
            if (!watch)
                return 1;
            Glyph* client = Window::GetClient(menu);
            Picture::SetPicture(client, V3D_MatLib_FindBitmap(skin, "menubg"));
            int32_t x = 0, y = 0, w = 0, h = 0;
            View::GetContentExtent(client, &x, &y, &w, &h);
            Frame::SetClientSize(menu, w, h);
            return 1;
        }
        case GM_FOCUS_GAINED: {
            GlyphWatch watch(menu);
            ShowChain(menu, 1, 1, 0);
            if (watch)
                Desktop::SetCapture(desktop, menu);
            return 1;
        }
        case GM_FOCUS_LOST: {
            // Only this menu's own capture is released: a parent menu may have taken it over already.
            if (Desktop::GetCapture(desktop) == menu)
                Desktop::SetCapture(desktop, nullptr);
            const int32_t all = g_pointerOverMenuItem ? 0 : 1;
            ShowChain(menu, 0, all, all);
            return 1;
        }
        case GM_POINTER_OUTSIDE:
        case GM_POINTER_INSIDE:
            return 1;
        case GM_KEY_DOWN:
            if (m->args[0] != kEscapeKey || !d->escapeCloses)
                break;
            ClearHighlight(menu);
            Desktop::SetFocus(desktop, nullptr);  // hides the menu through message 17
            return 1;
        case GM_BUTTON_DOWN:
            if (Desktop::GetFocus(desktop) == menu)
                return 1;
            return Choose(menu, d, m);
        case GM_BUTTON_UP:
            return Choose(menu, d, m);
        case GM_POINTER_MOVE:
            PointerMove(menu, d, int32_t(m->args[0]), int32_t(m->args[1]));
            return 1;
        default:
            break;
    }
    return Control::HandleMessage(menu, m);
}

void Menu::InsertItem(Glyph* item, Glyph* menu, int32_t index) {
    MenuData* d = Data(menu);
    if (!d || !MenuItem::Data(item) || index < 0 || index > d->items->count || IndexOfItem(d, item) >= 0)
        return;
    // An item moves from the menu that held it: two lists naming one glyph would fight over it at every layout.
    if (Glyph* old = LiveMenuOf(item)) {
        if (MenuData* od = Data(old); od && od != d && IndexOfItem(od, item) >= 0) {
            V3D_ListRemoveData(od->items, item);
            Glyph::Detach(item);
            Layout(old);
        }
    }
    const V3DLISTNODE* node = index == 0 ? V3D_ListAddHead(d->items, nullptr, 0, item)
                                         : V3D_ListInsertAfterIndex(d->items, index - 1, nullptr, 0, item);
    if (!node)
        return;
    MenuItem::SetMenu(item, menu);
    Layout(menu);
}

void Menu::RemoveItem(Glyph* menu, int32_t index) {
    MenuData* d = Data(menu);
    Glyph* item = GetItem(menu, index);
    if (!d || !item)
        return;
    V3D_ListRemoveData(d->items, item);
    GlyphWatch watch(menu);
    Glyph::Detach(item);
    Glyph::Free(item);
    if (watch)
        Layout(menu);
}

Glyph* Menu::GetItem(Glyph* menu, int32_t index) {
    MenuData* d = Data(menu);
    if (!d || index < 0 || index >= d->items->count)
        return nullptr;
    const V3DLISTNODE* n = d->items->head;
    for (int32_t i = 0; n && i < index; ++i)
        n = n->next;
    return n ? static_cast<Glyph*>(n->data) : nullptr;
}

int32_t Menu::GetItemCount(Glyph* menu) {
    const MenuData* d = Data(menu);
    return d ? d->items->count : -1;
}

void Menu::Layout(Glyph* menu) {
    MenuData* d = Data(menu);
    if (!d || !GridView::Data(d->grid))
        return;
    Glyph* grid = d->grid;
    const std::vector<Glyph*> items = Items(d);
    GlyphWatch watch(menu);
    // Only the items leave the cells: anything else an owner put there stays in its cell and goes with it.
    for (Glyph* item : items)
        Glyph::Detach(item);
    if (!watch)
        return;
    GridView::SetSize(grid, 1, int32_t(items.size()));
    GridView::SetColumnWidth(grid, 0, 0);
    // A column's and a row's size hold the padding on both sides of their cells: the cell itself must be as large
    // as its item, or the cell (which clips what it holds) cuts the item's right and bottom edges by twice the
    // padding (the Start popup's key column lost its last letters).
    const int32_t padding = std::max(0, GridView::GetCellPadding(grid));
    int32_t row = 0;
    for (Glyph* item : items) {
        if (!watch)
            return;
        Glyph::AppendChild(item, GridView::GetCell(grid, 0, row));
        Glyph::Move(item, 0, 0);
        if (item->flags & GF_FILTERED) {
            GridView::SetRowHeight(grid, row, 0);
        } else {
            if (GridView::GetColumnWidth(grid, 0) < item->width + 2 * padding)
                GridView::SetColumnWidth(grid, 0, item->width + 2 * padding);
            GridView::SetRowHeight(grid, row, item->height + 2 * padding);
        }
        ++row;
    }
    if (!watch)
        return;
    View::FitToContent(grid);
    int32_t x = 0, y = 0, w = -1, h = -1;
    View::GetContentExtent(grid, &x, &y, &w, &h);
    if (w >= 0 && h >= 0)
        Glyph::Resize(menu, w + Frame::GetLeftWidth(menu) + Frame::GetRightWidth(menu),
                      h + Frame::GetTopHeight(menu) + Frame::GetBottomHeight(menu));
}

void Menu::LayoutTree(Glyph* menu) {
    MenuData* d = Data(menu);
    if (!d)
        return;
    Layout(menu);
    for (Glyph* item : Items(Data(menu)))
        LayoutTree(MenuItem::GetSubmenu(item));
}

void Menu::Relayout(Glyph* menu, int32_t recursive) {
    if (recursive)
        LayoutTree(menu);
    else
        Layout(menu);
}

void Menu::OpenAt(Glyph* menu, int32_t x, int32_t y) {
    if (!Data(menu))
        return;
    ClearHighlight(menu);
    // Kept on the screen at the right and bottom only: a menu larger than the screen starts off its left or top.
    if (x + menu->width > V3D_ScreenWidth())
        x = V3D_ScreenWidth() - menu->width;
    if (y + menu->height > V3D_ScreenHeight())
        y = V3D_ScreenHeight() - menu->height;
    GlyphWatch watch(menu);
    // An open menu lies above every ordinary window.
    Glyph::SetTopmost(menu, 1);
    Glyph::Show(menu, 1);
    if (watch)
        Glyph::MoveToScreen(menu, x, y);
    if (watch)
        Desktop::SetFocus(Desktop::GetCurrent(), menu);
    if (watch)
        Glyph::SetUnclipped(menu);
}

void Menu::CloseSubmenus(Glyph* menu) {
    for (Glyph* item : Items(Data(menu))) {
        Glyph* submenu = MenuItem::GetSubmenu(item);
        if (!Data(submenu))
            continue;
        GlyphWatch watch(submenu);
        CloseSubmenus(submenu);
        if (!watch)
            continue;
        // The desktop forgets a focused nested menu before it hides, so that hiding it sends no focus messages.
        Glyph* desktop = Desktop::GetCurrent();
        if (Desktop::GetFocus(desktop) == submenu)
            Desktop::ForgetGlyph(desktop, submenu);
        if (submenu->flags & GF_SHOWN)
            Glyph::Show(submenu, 0);
    }
}

int32_t Menu::ClearHighlight(Glyph* menu) {
    MenuData* d = Data(menu);
    if (!d)
        return -1;
    const int32_t rows = GridView::GetRowCount(d->grid);
    for (int32_t r = 0; r < rows; ++r)
        GridView::SelectRow(d->grid, r, 0);
    d->hoverIndex = -1;
    return d->items->count;
}

int32_t Menu::GetHoverIndex(Glyph* menu) {
    const MenuData* d = Data(menu);
    return d ? d->hoverIndex : -1;
}

void Menu::SetEscapeCloses(Glyph* menu) {
    if (MenuData* d = Data(menu))
        d->escapeCloses = 1;
}
int32_t Menu::GetEscapeCloses(Glyph* menu) {
    const MenuData* d = Data(menu);
    return d ? d->escapeCloses : 0;
}

void Menu::SetSpacing(Glyph* menu, int32_t value) {
    MenuData* d = Data(menu);
    if (d && value >= 0)
        GridView::SetCellPadding(d->grid, value);  // lays the grid out again
}
int32_t Menu::GetSpacing(Glyph* menu) {
    const MenuData* d = Data(menu);
    return d ? GridView::GetCellPadding(d->grid) : -1;
}

void Menu::SetHighlightOnTop(Glyph* menu, int32_t on) {
    if (MenuData* d = Data(menu))
        GridView::SetPaintOverCells(d->grid, on);
}
int32_t Menu::IsHighlightOnTop(Glyph* menu) {
    const MenuData* d = Data(menu);
    const GridViewData* g = d ? GridView::Data(d->grid) : nullptr;
    return g ? int32_t(g->gridOptions & GVO_PAINT_OVER_CELLS) : 0;
}

void Menu::ShowChain(Glyph* menu, int32_t show, int32_t walkUp, int32_t notify) {
    if (!Data(menu))
        return;
    Glyph* desktop = Desktop::GetCurrent();
    for (Glyph* g = menu; g;) {
        GlyphWatch watch(g);
        if (Data(g)) {
            // Forgotten before it hides, so that the desktop's own reaction to a hidden focus sends nothing.
            if (!show && Desktop::GetFocus(desktop) == g)
                Desktop::ForgetGlyph(desktop, g);
            Glyph::Show(g, show);
            if (watch && !show && notify && g == menu) {
                GlyphMessage closed = MakeMessage(GM_MENU_CLOSED, 0, GlyphArg(menu), -1);
                Glyph::SendMessage(menu, &closed);
            }
        }
        if (!watch || !walkUp)
            return;
        g = g->parent;
    }
}

void Menu::CaptureMenuAt(Glyph* desktop, int32_t x, int32_t y) {
    Glyph* g = Desktop::FindGlyphAt(desktop, x, y);
    if (!g)
        return;
    if (Data(g)) {
        Desktop::SetCapture(desktop, g);
        return;
    }
    for (Glyph* a = g->parent; a; a = a->parent)
        if (Data(a) && Glyph::HitTest(a, x, y)) {
            Desktop::SetCapture(desktop, a);
            return;
        }
}

// ---- MenuItem ---------------------------------------------------------------------------------------------------

int32_t MenuItem::GetClassId() {
    return MenuItemClassId;
}
int32_t MenuItem::OwnDataSize() {
    return int32_t(sizeof(MenuItemData));
}
MenuItemData* MenuItem::Data(const Glyph* item) {
    return static_cast<MenuItemData*>(Glyph::GetClassData(item, MenuItemClassId));
}

int32_t MenuItem::Init(Glyph* item, Glyph* source) {
    MenuItemData* d = Data(item);
    if (!d)
        return 0;
    d->submenu = d->content = d->menu = nullptr;
    if (const MenuItemData* t = Data(source)) {
        if (t->submenu)
            d->submenu = Glyph::GetChild(item, Glyph::IndexOfChild(source, t->submenu));
        if (t->content)
            d->content = Glyph::GetChild(item, Glyph::IndexOfChild(source, t->content));
    }
    return 1;
}

int32_t MenuItem::HandleMessage(Glyph* item, GlyphMessage* m) {
    MenuItemData* d = Data(item);
    if (d && m) {
        if (m->code == GM_CHILD_REMOVING) {
            // However the content or the nested menu leaves (freed, detached, moved), the item stops naming it.
            Glyph* child = ArgGlyph(m->args[0]);
            if (child && child == d->submenu)
                d->submenu = nullptr;
            if (child && child == d->content)
                d->content = nullptr;
        } else if (m->code == GM_DESTROYING) {
            // An item freed by anyone leaves its menu's list, which must never name a freed glyph.
            if (MenuData* md = Menu::Data(LiveMenuOf(item)))
                V3D_ListRemoveData(md->items, item);
        }
    }
    return Glyph::HandleMessage(item, m);
}

void MenuItem::SetSubmenu(Glyph* item, Glyph* submenu) {
    MenuItemData* d = Data(item);
    if (!d || !Menu::Data(submenu) || submenu == d->submenu || Glyph::IsDescendantOf(item, submenu))
        return;
    GlyphWatch watch(item);
    GlyphWatch watchSub(submenu);
    if (Glyph* old = d->submenu) {
        Glyph::Detach(old);
        Glyph::Free(old);
    }
    if (!watch || !watchSub)
        return;
    Glyph::Show(submenu, 0);
    if (!watch || !watchSub)
        return;
    Glyph::AppendChild(submenu, item);
    if (watch && watchSub && submenu->parent == item)
        d->submenu = submenu;
}

Glyph* MenuItem::GetSubmenu(const Glyph* item) {
    const MenuItemData* d = Data(item);
    return d ? d->submenu : nullptr;
}

Glyph* MenuItem::DetachSubmenu(Glyph* item) {
    MenuItemData* d = Data(item);
    if (!d)
        return nullptr;
    Glyph* submenu = d->submenu;
    d->submenu = nullptr;
    Glyph::RemoveChild(item, submenu);
    return submenu;
}

void MenuItem::SetContent(Glyph* content, Glyph* item) {
    MenuItemData* d = Data(item);
    if (!d || Glyph::IsDescendantOf(item, content))
        return;
    GlyphWatch watch(item);
    if (content != d->content) {
        GlyphWatch watchContent(content);
        if (Glyph* old = d->content)
            Glyph::Free(old);
        if (!watch || (content && !watchContent))
            return;
        if (content) {
            Glyph::AppendChild(content, item);
            if (!watch || !watchContent || content->parent != item)
                return;
            d->content = content;
        }
    }
    if (content)
        Glyph::Move(content, 0, 0);
    if (watch)
        Glyph::Resize(item, content ? content->width : 0, content ? content->height : 0);
}

Glyph* MenuItem::GetContent(const Glyph* item) {
    const MenuItemData* d = Data(item);
    return d ? d->content : nullptr;
}

Glyph* MenuItem::DetachContent(Glyph* item) {
    MenuItemData* d = Data(item);
    if (!d)
        return nullptr;
    Glyph* content = d->content;
    d->content = nullptr;
    GlyphWatch watch(item);
    Glyph::RemoveChild(item, content);
    if (watch)
        Glyph::Resize(item, 0, 0);
    return content;
}

void MenuItem::SetMenu(Glyph* item, Glyph* menu) {
    MenuItemData* d = Data(item);
    if (d && Menu::Data(menu))
        d->menu = menu;
}

Glyph* MenuItem::GetMenu(const Glyph* item) {
    const MenuItemData* d = Data(item);
    return d ? d->menu : nullptr;
}
