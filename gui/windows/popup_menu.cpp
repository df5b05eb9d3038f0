// The shared popup menu's state.
#include "gui/windows/popup_menu.h"

namespace {
Glyph* g_current = nullptr;
Glyph* g_owner = nullptr;
}  // namespace

namespace PopupMenu {

Glyph* Current() {
    return g_current;
}

Glyph* Owner() {
    return g_owner;
}

void SetCurrent(Glyph* popup) {
    g_current = popup;
}

void SetOwner(Glyph* owner) {
    g_owner = owner;
}

void Forget(const Glyph* glyph) {
    if (!glyph)
        return;
    if (g_current == glyph)
        g_current = nullptr;
    if (g_owner == glyph)
        g_owner = nullptr;
}

}  // namespace PopupMenu
