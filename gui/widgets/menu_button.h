// MenuButton: a button that opens its own popup Menu below it (above when there is no room below; to its left
// when there is none at the right). Its Button state is 0 up, 1 down (menu open), 2 hover, shown through the frame
// skins "btnup" and "btndn". Every operation ignores a null glyph or one of another class. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct MenuButtonData {
    Glyph* menu;  // the popup Menu, a child of the button; null when none
};

struct MenuButton {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* button, Glyph* source);
    static int32_t HandleMessage(Glyph* button, GlyphMessage* message);
    static MenuButtonData* Data(const Glyph* button);  // null for a glyph that is not a MenuButton

    // Frees the old menu, then keeps the new one as the button's last child.
    static void SetMenu(Glyph* button, Glyph* menu);
    // Takes the old menu out of the button without freeing it, keeps the new one; the old one goes to the caller.
    static Glyph* ReplaceMenu(Glyph* button, Glyph* menu);
    static Glyph* GetMenu(const Glyph* button);
    static void ShowFramePieces(Glyph* button, int32_t show);
};
