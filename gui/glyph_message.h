// The message record every widget handler receives (the same record as a queued input event) and the toolkit's
// message numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/event_queue.h"

struct Glyph;

// Seventeen pointer-wide words: the code, the source and fifteen arguments. Pointer-wide so that a glyph or the
// int32_t pointers of the move and resize requests fit in an argument. "First argument" is args[0] (word 2).
struct GlyphMessage {
    intptr_t code;
    intptr_t source;  // the Desktop for input and Desktop messages, the glyph itself for 15, otherwise 0
    intptr_t args[15];
};
static_assert(sizeof(GlyphMessage) == sizeof(V3DEVENT), "a message is a queued event record");
static_assert(offsetof(GlyphMessage, code) == V3D_EVENT_KIND * sizeof(intptr_t));
static_assert(offsetof(GlyphMessage, source) == V3D_EVENT_SOURCE * sizeof(intptr_t));
static_assert(offsetof(GlyphMessage, args) == V3D_EVENT_VALUE1 * sizeof(intptr_t));

// The pointer events carry the button in the sixth argument (word 7).
inline constexpr int kMessageButtonArg = V3D_EVENT_VALUE4 - V3D_EVENT_VALUE1;

inline GlyphMessage MessageFromEvent(const V3DEVENT& event) {
    GlyphMessage m;
    std::memcpy(&m, &event, sizeof m);
    return m;
}
inline V3DEVENT EventFromMessage(const GlyphMessage& message) {
    V3DEVENT e;
    std::memcpy(&e, &message, sizeof e);
    return e;
}

// A message with a code, the source and up to six arguments; the rest zero.
inline GlyphMessage MakeMessage(int code, intptr_t source = 0, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0,
                                intptr_t a3 = 0, intptr_t a4 = 0, intptr_t a5 = 0) {
    GlyphMessage m{};
    m.code = code;
    m.source = source;
    m.args[0] = a0;
    m.args[1] = a1;
    m.args[2] = a2;
    m.args[3] = a3;
    m.args[4] = a4;
    m.args[5] = a5;
    return m;
}

inline intptr_t GlyphArg(const Glyph* glyph) {
    return reinterpret_cast<intptr_t>(glyph);
}
inline Glyph* ArgGlyph(intptr_t word) {
    return reinterpret_cast<Glyph*>(word);
}

// Message numbers. Answers: nonzero accepted or handled, 0 refused.
enum GlyphMessageCode : int {
    GM_DRAG_MAY_BEGIN = 0,        // source, its container, 0, press x, press y
    GM_DROPPED = 1,               // source, container, drop target, press x, press y
    GM_DRAG_ABORTED = 2,          // source, container, drop target, press x, press y
    GM_MAY_DROP = 3,              // source, container, drop target, x, y
    GM_CREATED = 5,               // none
    GM_DESTROYING = 6,            // none
    GM_FREE_GLYPH = 7,            // the glyph
    GM_RESIZE_REQUEST = 8,        // int32_t* width, int32_t* height
    GM_RESIZED = 9,               // width, height
    GM_SET_CURSOR = 10,           // system cursor id
    GM_PAINT = 11,                // none
    GM_PAINT_AFTER = 12,          // none
    GM_MOVE_REQUEST = 13,         // int32_t* x, int32_t* y
    GM_MOVED = 14,                // x, y
    GM_SKIN_CHANGED = 15,         // none; source is the glyph
    GM_FOCUS_GAINED = 16,         // old focus, new focus
    GM_FOCUS_LOST = 17,           // old focus, new focus
    GM_ACTIVATED = 18,            // the window
    GM_DEACTIVATED = 19,          // the glyph that becomes active (or the pressed glyph)
    GM_ENABLED = 20,              // none
    GM_DISABLED = 21,             // none
    GM_REPEAT = 22,               // button, x, y
    GM_SHOW_CUSTOM_TOOLTIP = 23,  // owner, 0
    GM_TOOLTIP_SHOWN = 24,        // owner, tooltip glyph
    GM_TOOLTIP_HIDDEN = 25,       // owner, tooltip glyph
    GM_POINTER_OUTSIDE = 26,      // x, y, button (sixth)
    GM_POINTER_INSIDE = 27,       // x, y, button (sixth)
    GM_POINTER_ENTERED = 28,      // x, y
    GM_POINTER_LEFT = 29,         // x, y
    GM_UNDO_DISCARDED = 30,       // action, value, -, -, record index
    GM_UNDO = 31,                 // action, value, -, -, record index
    GM_REDO = 32,                 // action, value, -, -, record index
    GM_KEY_DOWN = 34,             // virtual key, 0, modifiers
    GM_KEY_UP = 35,               // virtual key, 0, modifiers
    GM_CHARACTER = 36,            // 0, character, modifiers
    GM_BUTTON_DOWN = 37,          // x, y, button (sixth)
    GM_WHEEL = 38,                // x, y, delta, button (sixth)
    GM_BUTTON_UP = 39,            // x, y, button (sixth)
    GM_POINTER_MOVE = 40,         // x, y, button (sixth)
    GM_DOUBLE_CLICK = 41,         // x, y, button (sixth)
    GM_ACTIVATE_ON_PRESS = 42,    // the pressed glyph
    GM_SCROLL_VALUE = 43,         // the bar; the change (new - old) in args[3]
    GM_SCROLL_PAGED = 44,         // as 43, for a track click on a bar with flag 0x4
    GM_SCROLL_RANGE = 45,         // none
    GM_EDITED = 46,               // the Edit
    GM_EDIT_CHANGED = 47,         // the Edit, reason
    GM_SUBMIT = 48,               // the Edit, submit character
    GM_BUTTON_STATE = 49,         // the button, old state, new state
    GM_CLICKED = 50,              // the button
    GM_LIST_SELECTION = 51,       // the ListBox, row index
    GM_LIST_ROW_DROPPED = 52,     // the ListBox, start index, target index
    GM_SELECTION_CHANGED = 53,    // the source glyph, selected index
    GM_DRAGGED = 54,              // glyph under the pointer, x, y, dx, dy
    GM_DRAG_STARTED = 55,         // the dragged glyph, x, y
    GM_DRAG_ENDED = 56,           // the dragged glyph, x, y
    GM_DRAG_CANCELLED = 57,       // the dragged glyph, x, y
    GM_MENU_CHOSEN = 58,          // the menu, item index
    GM_MENU_CLOSED = 59,          // the menu, -1
    GM_CHILD_ADDED = 60,          // the child
    GM_CHILD_REMOVING = 61,       // the child
    GM_CHILD_RESIZED = 62,        // the child
    GM_CHILD_HIDDEN = 63,         // the child
    GM_CHILD_SHOWN = 64,          // the child
    GM_CHILD_MOVED = 65,          // the child
    GM_CHILD_UNCLIPPED = 66,      // the child
    GM_FLOATS_CHANGED = 67,       // the child
    GM_TREE_LAYOUT = 68,          // the root node
    GM_TREE_EXPANDED = 69,        // the node
    GM_TREE_COLLAPSED = 70,       // the node
    GM_TREE_LABEL_EDITED = 71,    // the node
    GM_TREE_CHECK_CLICKED = 72,   // the node
    GM_TREE_NODE_PRESSED = 73,    // the view, the node, x, y, button
    GM_TREE_BACK_PRESSED = 74,    // the view, 0, 0, 0, button
    GM_CONTENT_CHANGED = 75,      // the View or the Edit
    GM_RENDER_3D = 76,            // the 3DControl
    GM_VALUE_CHANGED = 77,        // the Spinner
    GM_SCROLLED = 78,             // the View
    GM_FONT_CHANGE = 79,          // font id
    GM_VALUE_CHANGE_BEGINS = 80,  // the Spinner
    GM_VALUE_CHANGE_ENDS = 81,    // the Spinner
    GM_EDIT_FOCUS_LOST = 82,      // the Edit, the new focus
    GM_SPINNER_PRESSED = 83,      // 1 press, 0 release
    GM_WARP_POINTER = 85,         // x, y (system screen coordinates)
    GM_SWITCHED_OFF = 86,         // the Toggle
    GM_DATE_CHOSEN = 87,          // 1
};
