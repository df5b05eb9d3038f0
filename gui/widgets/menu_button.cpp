// MenuButton: hover, press and the popup menu it opens beside itself on the screen.
#include "gui/widgets/menu_button.h"

#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/widget_classes.h"
#include "render/v3d_2d.h"

namespace {

// The frame skin and whether the frame pieces show, per button state (0 up, 1 down, 2 hover).
struct StateLook {
    int32_t state;
    int32_t piecesShown;
    const char* skin;
};
constexpr StateLook kLooks[] = {
    {BS_NORMAL, 0, "btnup"},
    {BS_PRESSED, 1, "btndn"},
    {BS_HOVERED, 1, "btnup"},
};

void ShowState(Glyph* button) {
    const int32_t state = Button::GetState(button);
    for (const StateLook& look : kLooks)
        if (look.state == state) {
            GlyphWatch watch(button);
            MenuButton::ShowFramePieces(button, look.piecesShown);
            if (watch)
                Frame::SetSkin(button, button->skin, look.skin);
            return;
        }
}

// Below the button, or above it when the menu would leave the screen at the bottom; left-aligned with it, or
// ending at its left edge when the menu would leave the screen at the right.
void OpenMenu(Glyph* button, Glyph* menu) {
    if (!Menu::Data(menu))
        return;
    int32_t x = 0, y = 0;
    Glyph::GetPosition(button, &x, &y);
    Glyph::ParentToScreen(button, &x, &y);
    const int32_t w = button->width, h = button->height, mw = menu->width, mh = menu->height;
    const int32_t mx = x + w + mw > V3D_ScreenWidth() ? x - mw : x;
    const int32_t my = y + h + mh > V3D_ScreenHeight() ? y - mh : y + h;
    Menu::OpenAt(menu, mx, my);
}

// Appends the menu to the button and stores it once it really is the button's child.
void Adopt(Glyph* button, Glyph* menu) {
    if (!menu)
        return;
    GlyphWatch watch(button);
    GlyphWatch watchMenu(menu);
    Glyph::AppendChild(menu, button);
    if (watch && watchMenu && menu->parent == button)
        MenuButton::Data(button)->menu = menu;
}

}  // namespace

int32_t MenuButton::GetClassId() {
    return MenuButtonClassId;
}
int32_t MenuButton::OwnDataSize() {
    return int32_t(sizeof(MenuButtonData));
}
MenuButtonData* MenuButton::Data(const Glyph* button) {
    return static_cast<MenuButtonData*>(Glyph::GetClassData(button, MenuButtonClassId));
}

int32_t MenuButton::Init(Glyph* button, Glyph* source) {
    MenuButtonData* d = Data(button);
    if (!d)
        return 0;
    const MenuButtonData* t = Data(source);
    d->menu = t && t->menu ? Glyph::GetChild(button, Glyph::IndexOfChild(source, t->menu)) : nullptr;
    Glyph::SetHoverTracked(button, 1);
    return 1;
}

int32_t MenuButton::HandleMessage(Glyph* button, GlyphMessage* m) {
    MenuButtonData* d = Data(button);
    if (!d || !m)
        return Button::HandleMessage(button, m);
    const intptr_t code = m->code;
    const bool pointer = code == GM_POINTER_ENTERED || code == GM_POINTER_LEFT || code == GM_BUTTON_DOWN ||
                         code == GM_DOUBLE_CLICK || code == GM_BUTTON_UP;
    if (pointer && (button->flags & GF_DISABLED))
        return Button::HandleMessage(button, m);
    Glyph* arg = ArgGlyph(m->args[0]);
    switch (code) {
        case GM_POINTER_ENTERED:
            if (Button::GetState(button) != BS_PRESSED)
                Button::SetState(button, BS_HOVERED);
            return 1;
        case GM_POINTER_LEFT:
            if (!d->menu || !(d->menu->flags & GF_SHOWN))
                Button::SetState(button, BS_NORMAL);
            return 1;
        case GM_BUTTON_DOWN:
        case GM_DOUBLE_CLICK: {
            GlyphWatch watch(button);
            Glyph* desktop = Desktop::GetCurrent();
            if (Button::GetState(button) == BS_HOVERED) {
                Desktop::SetFocus(desktop, button);
                if (watch)
                    Button::SetState(button, BS_PRESSED);
                if (watch) {
                    GlyphMessage clicked = MakeMessage(GM_CLICKED, 0, GlyphArg(button));
                    Glyph::SendMessage(button, &clicked);
                }
            } else {
                // A second press closes the open menu (it loses the focus) and leaves the button hovered.
                Desktop::SetFocus(desktop, nullptr);
                if (watch)
                    Button::SetState(button, BS_HOVERED);
            }
            return 1;
        }
        case GM_BUTTON_UP:
            return 1;
        case GM_BUTTON_STATE:
            if (arg != button)
                break;
            ShowState(button);
            return 1;
        case GM_CLICKED:
            if (arg != button)
                break;
            OpenMenu(button, d->menu);
            return 1;
        case GM_CHILD_HIDDEN:
        case GM_CHILD_SHOWN:
            if (!arg || arg != d->menu)
                break;
            Button::SetState(button, code == GM_CHILD_SHOWN ? BS_PRESSED : BS_NORMAL);
            return 1;
        case GM_CHILD_REMOVING:
            // However the menu leaves (freed, detached, moved), the button stops naming it.
            if (arg && arg == d->menu)
                d->menu = nullptr;
            break;
        default:
            break;
    }
    return Button::HandleMessage(button, m);
}

void MenuButton::SetMenu(Glyph* button, Glyph* menu) {
    MenuButtonData* d = Data(button);
    if (!d || menu == d->menu || Glyph::IsDescendantOf(button, menu))
        return;
    GlyphWatch watch(button);
    GlyphWatch watchMenu(menu);
    Glyph::Free(d->menu);  // its removal clears the link
    if (watch && (!menu || watchMenu))
        Adopt(button, menu);
}

Glyph* MenuButton::ReplaceMenu(Glyph* button, Glyph* menu) {
    MenuButtonData* d = Data(button);
    if (!d || Glyph::IsDescendantOf(button, menu))
        return nullptr;
    Glyph* old = d->menu;
    if (menu == old)
        return nullptr;
    GlyphWatch watch(button);
    Glyph::RemoveChild(button, old);
    if (!watch)
        return old;
    d->menu = nullptr;
    Adopt(button, menu);
    return old;
}

Glyph* MenuButton::GetMenu(const Glyph* button) {
    const MenuButtonData* d = Data(button);
    return d ? d->menu : nullptr;
}

void MenuButton::ShowFramePieces(Glyph* button, int32_t show) {
    if (Data(button))
        Frame::ShowPieces(button, show);
}
