// The root UI event handler's in-world half (desktop_world.cpp) and what it reaches in windows that are built
// elsewhere: a null entry means the owner does not exist yet and the event is handled as if it had nothing to say.
#pragma once

#include <cstdint>

struct Glyph;
struct GlyphMessage;

// Popup-menu kinds 0..27.
inline constexpr int32_t kPopupKindCount = 28;
inline constexpr int32_t kPopupCharacterMenu = 9;
inline constexpr int32_t kPopupObjectMenu = 10;

struct DesktopWorldLinks {
    // The placement editor takes Esc (leaves its selection) or Delete (deletes the selected objects): true when taken.
    bool (*placementKey)(int key) = nullptr;
    // Opens the start menu ("STARTMENU").
    void (*openStartMenu)() = nullptr;
    // Refreshes the tooltip of the item in the application's tooltip slot.
    void (*refreshItemTooltip)(void* slot) = nullptr;
    // Closes the window-opacity, split-stack and colour-preview popups when the press at (x, y) lies outside them.
    void (*closePopupsOutside)(int x, int y) = nullptr;
    // A Flash or browser surface in the world under the pointer takes a left press (down) or release; true when a
    // press was taken. A pointer move over such a surface.
    bool (*surfaceButton)(int x, int y, bool down) = nullptr;
    void (*surfaceMove)(int x, int y) = nullptr;
    // A browser view glyph lies under the pointer.
    bool (*browserViewAt)(Glyph* hit) = nullptr;
    // The kind of a dragged control (2 item, 5 placeable object, 6 inventory slot, 8 and 9 action-bar slots, 10).
    int (*dragKind)(Glyph* control) = nullptr;
    // Drops of kinds 2, 5 and 6 onto the world at a desktop point: the handler's result.
    int (*dropOnWorld)(int kind, Glyph* control, int x, int y) = nullptr;
    // Removes an action-bar slot dragged off the bars.
    void (*removeSlotFromBars)(Glyph* control) = nullptr;
    // Per popup-menu kind: the owner's choice step (target, choice) -> its answer, and its close step (target).
    bool (*popupChoice[kPopupKindCount])(intptr_t target, int32_t choice) = {};
    void (*popupClosed[kPopupKindCount])(intptr_t target) = {};
    // The placement editor's drag over the world: a pointer move (true: taken) and the left release (true: taken).
    bool (*placementMove)(int x, int y) = nullptr;
    bool (*placementRelease)(int x, int y) = nullptr;
};
DesktopWorldLinks& DesktopWorld();
void ResetDesktopWorldState();

// In-world messages of the desktop (each returns what the desktop handler returns).
int OnWorldKeyDown(Glyph* desktop, GlyphMessage* m, int key);
int OnKeyUpMessage(Glyph* desktop, GlyphMessage* m);
int OnButtonDownMessage(Glyph* desktop, GlyphMessage* m);
int OnButtonUpMessage(Glyph* desktop, GlyphMessage* m);
int OnPointerMoveMessage(Glyph* desktop, GlyphMessage* m);
int OnDoubleClickMessage(Glyph* desktop, GlyphMessage* m);
int OnWheelMessage(Glyph* desktop, GlyphMessage* m);
int OnDropMessage(Glyph* desktop, GlyphMessage* m);
int OnPopupChoiceMessage(Glyph* desktop, GlyphMessage* m);
int OnPopupClosedMessage(Glyph* desktop, GlyphMessage* m);
// The "Table.entry" names of the entries still null, at most capacity of them; the count of all.
int DesktopWorldMissing(const char** names, int capacity);
