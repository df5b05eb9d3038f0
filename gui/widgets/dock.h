// Dock: a skinned bar ("dock", "dockbg") that lays a list of item glyphs out in a GridView that wraps to the bar's
// width; its height follows its content. Every Wnd keeps one above its client. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct V3DLIST;

struct DockData {
    Glyph* grid;     // a GridView in the dock's client at (0, 0)
    V3DLIST* items;  // the item glyphs in order (data pointers, no names)
};

struct Dock {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* dock, Glyph* source);
    static void Destroy(Glyph* dock);
    static int32_t HandleMessage(Glyph* dock, GlyphMessage* message);
    static DockData* Data(const Glyph* dock);  // null for a glyph that is not a Dock

    // index 0 .. item count (else nothing): 0 puts the item first, n after item n - 1. The dock then keeps the
    // item (it frees it with itself); an item that is already listed, or that holds the dock, is refused.
    static void InsertItem(Glyph* dock, Glyph* item, int32_t index);
    // Takes the item off its parent and frees it.
    static void RemoveItemAt(Glyph* dock, int32_t index);
    // Takes the item off its parent and hands it to the caller.
    static Glyph* DetachItemAt(Glyph* dock, int32_t index);
    static Glyph* GetItem(Glyph* dock, int32_t index);  // null outside 0 .. count - 1
    static int32_t GetItemCount(Glyph* dock);           // -1 for a glyph that is not a Dock
    // Places the items in a grid for the inner width and returns the content height.
    static int32_t Layout(Glyph* dock, int32_t width);
};
