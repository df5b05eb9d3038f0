// The shared popup menu: its state, creation, items, opening and closing.
#include "gui/windows/popup_menu.h"

#include <algorithm>
#include <iterator>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/grid_view.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/window_services.h"

namespace {

// The kinds whose windows keep their popups.
constexpr int32_t kKeptKinds[] = {0, 20, 21, 22, 26};

// The current popup and its owner. Watches, so that a popup or owner freed by anyone is forgotten at once. They are
// made during static initialisation and go at exit, so they outlive every scoped watch, as the watch list needs.
GlyphWatch g_current(nullptr);
GlyphWatch g_owner(nullptr);

void SetTextColour(Glyph* text, int32_t entry) {
    if (text)
        WindowService::ApplyTextColor(text, entry);
}

// Dresses an item's glyph by its class; a null glyph becomes a separator of the menu's width.
Glyph* DressItem(Glyph* glyph, uint32_t flags, Glyph* menu) {
    const bool disabled = (flags & POPUP_ITEM_DISABLED) != 0;
    int32_t r, g, b, a;
    if (!glyph) {
        Glyph* client = Window::GetClient(menu);
        glyph = Glyph::Create(PictureClassId, nullptr);
        if (!glyph)
            return nullptr;
        // The line is 1 high and 6 narrower than the client, so a client 206 wide gives 200.
        Glyph::Resize(glyph, (client ? client->width : 0) - 6, 1);
        // Red, green and blue drop to five eighths, so 200 becomes 125; alpha is kept.
        WindowService::PaletteColor(76, &r, &g, &b, &a);
        // A darker line of the highlight colour.
        Picture::SetColor(glyph, int32_t(r * 0.625f), int32_t(g * 0.625f), int32_t(b * 0.625f), a);
    } else if (Glyph::IsOfClass(StringClassId, glyph)) {
        SetTextColour(glyph, disabled ? 95 : 94);
        WindowService::PaletteColor(96, &r, &g, &b, &a);
        String::SetSelectionColor(glyph, r, g, b, a);
        if (flags & POPUP_ITEM_CHECKED)
            String::SetStyle(glyph, 2);
    } else if (Glyph::IsOfClass(CheckBoxClassId, glyph) || Glyph::IsOfClass(RadioButtonClassId, glyph)) {
        Glyph* label = Button::GetLabel(glyph);
        SetTextColour(label, disabled ? 95 : 73);
        char text[32] = "";
        Edit::GetText(label, text, sizeof text);
        Edit::SetText(label, text);
        if (flags & POPUP_ITEM_CHECKED)
            CheckBox::SetChecked(glyph, 1);
        int32_t x = 0, y = 0, w = 0, h = 0;
        // Measured after the text is set, so the box fits it: a label of 80 by 14 gives a client
        // of 96 by 16.
        View::GetContentExtent(label, &x, &y, &w, &h);
        ::Frame::SetClientSize(glyph, w + 16, h + 2);
    } else if (Glyph::IsOfClass(GridViewClassId, glyph) && disabled) {
        SetTextColour(Glyph::GetChild(GridView::GetCell(glyph, 1, 0), 0), 95);
    }
    if (disabled)
        Glyph::Enable(glyph, 0);
    return glyph;
}

}  // namespace

namespace PopupMenu {

Glyph* Current() {
    return g_current.get();
}

Glyph* Owner() {
    return g_owner.get();
}

// Changes the record alone; the popup it replaces isn't freed here.
void SetCurrent(Glyph* popup) {
    g_current.set(popup);
}

void SetOwner(Glyph* owner) {
    g_owner.set(owner);
}

// Drops the glyph from either role it holds, without freeing it. Null is ignored.
void Forget(const Glyph* glyph) {
    if (!glyph)
        return;
    if (g_current.get() == glyph)
        g_current.set(nullptr);
    if (g_owner.get() == glyph)
        g_owner.set(nullptr);
}

// Reads the kind that CreatePopupMenu stored in the glyph, or -1 with no popup, since 0 is a kind
// of its own.
int32_t CurrentKind() {
    Glyph* popup = Current();
    return popup ? int32_t(Glyph::GetUserA(popup)) : -1;
}

// Gives 0 with no popup, which can't be told from a popup created with 0 as its data.
intptr_t CurrentTarget() {
    Glyph* popup = Current();
    return popup ? Glyph::GetUserB(popup) : 0;
}

bool IsKeptKind(int32_t kind) {
    return std::find(std::begin(kKeptKinds), std::end(kKeptKinds), kind) != std::end(kKeptKinds);
}

}  // namespace PopupMenu

// Makes an empty, hidden menu carrying its kind and data in user slots A and B. It doesn't become
// the current popup; OpenPopupMenu does that.
Glyph* CreatePopupMenu(int32_t kind, intptr_t data) {
    Glyph* menu = Glyph::Create(MenuClassId, nullptr);
    if (!menu)
        return nullptr;
    // On the desktop, so that it is drawn and freed with the interface when its window does not free it.
    if (Glyph* desktop = Desktop::GetCurrent())
        Glyph::AppendChild(menu, desktop);
    Menu::SetEscapeCloses(menu);
    // Stays hidden while items are added, until ShowPopupMenu places it.
    if (menu->flags & GF_SHOWN)
        Glyph::Show(menu, 0);
    Glyph* client = Window::GetClient(menu);
    int32_t r, g, b, a;
    Picture::SetPicture(client, nullptr);
    WindowService::PaletteColor(32, &r, &g, &b, &a);
    Picture::SetColor(client, r, g, b, a);
    WindowService::PaletteColor(76, &r, &g, &b, &a);
    GridView::SetSelectionColour(Glyph::GetChild(client, 0), r, g, b, a);
    Glyph::SetUserA(menu, kind);
    Glyph::SetUserB(menu, data);
    return menu;
}

// Replaces the current popup with a new, still hidden one. An old popup of a kept kind isn't
// freed, as its window holds on to it, and the recorded owner then stays too. If creation fails,
// the result is null and there is no current popup.
Glyph* OpenPopupMenu(int32_t kind, intptr_t data) {
    if (Glyph* old = PopupMenu::Current()) {
        if (!PopupMenu::IsKeptKind(int32_t(Glyph::GetUserA(old)))) {
            Glyph::Free(old);
            PopupMenu::SetOwner(nullptr);
        }
    }
    Glyph* popup = CreatePopupMenu(kind, data);
    PopupMenu::SetCurrent(popup);
    return popup;
}

// With keep, the popup is laid out again and hidden but remains current, so it can be shown once
// more. Otherwise popup and owner are forgotten, and the popup is freed unless its kind is a kept
// one.
void ClosePopupMenu(bool keep) {
    Glyph* popup = PopupMenu::Current();
    if (!popup)
        return;
    if (keep) {
        if (popup->flags & GF_SHOWN) {
            Menu::Relayout(popup, 1);
            Glyph::Show(popup, 0);
        }
        return;
    }
    PopupMenu::SetCurrent(nullptr);
    PopupMenu::SetOwner(nullptr);
    if (!PopupMenu::IsKeptKind(int32_t(Glyph::GetUserA(popup))))
        Glyph::Free(popup);
}

// Wraps the glyph in a menu item; a null glyph makes a separator. A null menu means the current
// popup, where the item goes in at index 0, while a menu passed explicitly gets it at the end.
// When null is returned the glyph hasn't been touched and still belongs to the caller.
Glyph* AddPopupMenuItem(Glyph* glyph, int32_t command, uint32_t flags, Glyph* menu) {
    const bool toCurrent = menu == nullptr;
    if (toCurrent)
        menu = PopupMenu::Current();
    if (!Menu::Data(menu))
        return nullptr;
    Glyph* item = Glyph::Create(MenuItemClassId, nullptr);
    if (!item)
        return nullptr;
    glyph = DressItem(glyph, flags, menu);
    MenuItem::SetContent(glyph, item);
    Glyph::SetControlId(item, command);
    Menu::InsertItem(item, menu, toCurrent ? 0 : Menu::GetItemCount(menu));
    return item;
}

void ShowPopupMenu(int32_t x, int32_t y, Glyph* owner) {
    Glyph* popup = PopupMenu::Current();
    if (!popup)
        return;
    if (Services().interfaceRoot)
        if (Glyph* root = Services().interfaceRoot())
            Glyph::AppendChild(popup, root);
    int32_t sw = 0, sh = 0;
    WindowService::ScreenSize(&sw, &sh);
    // Pulls the popup back inside the screen: at x 700, a popup 200 wide on a screen of 800 opens
    // at 600. The outer max comes last, so a popup larger than the screen starts at 0 and not at a
    // negative place.
    x = std::max(0, std::min(x, sw - popup->width));
    y = std::max(0, std::min(y, sh - popup->height));
    PopupMenu::SetOwner(owner);
    Menu::OpenAt(popup, x, y);
}

// Tests the menu, then its items' submenus to any depth. An item without a submenu ends its branch
// at the first check.
bool IsPointInMenuTree(Glyph* menu, int32_t x, int32_t y) {
    if (!Menu::Data(menu))
        return false;
    if (Glyph::HitTest(menu, x, y))
        return true;
    const int32_t count = Menu::GetItemCount(menu);
    for (int32_t i = 0; i < count; ++i)
        if (IsPointInMenuTree(MenuItem::GetSubmenu(Menu::GetItem(menu, i)), x, y))
            return true;
    return false;
}
