// Desktop: the root glyph of the interface. It owns the input event queue, routes each event to the focus, the
// capture or the glyph under the pointer (hover, auto-repeat, drag and drop, tooltips), draws the tree in two
// passes, and keeps focus, capture, the active window, the shelf of minimised windows and the modal stack.
// Main thread only, except that the queue may be pushed from anywhere.
#pragma once

#include <cstdint>

#include "gui/glyph_message.h"

struct Glyph;
struct V3DLIST;
struct V3DEVENTQUEUE;

// The Desktop class's data part.
struct DesktopData {
    Glyph* focus;
    Glyph* capture;
    Glyph* activeWindow;
    V3DEVENTQUEUE* queue;
    V3DLIST* floatList;      // unclipped glyphs, tree order; drawn in the second pass
    V3DLIST* floatHitList;   // shown unclipped glyphs and their descendants; searched first under the pointer
    V3DLIST* minimizedList;  // the shelf, left to right
    int32_t dragging;
    int32_t dragX, dragY;  // press point while armed; grab offset while dragging
    Glyph* dragGlyph;
    Glyph* dragSource;
    Glyph* dragContainer;
    Glyph* dropTarget;
    int32_t pressX, pressY;
    int32_t dragState;  // 0 none, 1 armed, 2 dragging a ghost
    GlyphMessage dragMessage;
    int32_t pointerX, pointerY;
    uint32_t dirty;  // bit 0x1: rebuild the float lists
    Glyph* tooltipGlyph;
    Glyph* tooltipOwner;
    int32_t tooltipsEnabled;
    int32_t tooltipActive;
    int32_t tooltipState;  // 0 waiting the delay, 1 waiting 0.2 s, 2 running the phase
    float tooltipDelay;
    int32_t tooltipPhase;  // 0 hide, 1 show, 2 shown with a time limit, 3 shown
    float tooltipDuration;
    int32_t tooltipX, tooltipY;
    int32_t tooltipPlacement;  // 0 keep, 1 take the pointer once, 2 follow the pointer
    int32_t cursorId;
    int32_t cursorEnabled;
    float repeatDelay;
    float repeatInterval;
    int32_t repeatState;  // 0 off, 1 starting, 2 waiting, 3 paused, 4 repeating
    int32_t repeatButton;
    Glyph* repeatGlyph;
    int64_t repeatTime;
    Glyph* hoverGlyph;
    int64_t tooltipTime;
    int64_t tooltipShownTime;
    int32_t shelfWidth;
    int32_t shelfRowHeight;
    V3DLIST* modalStack;  // innermost first
};

// What the desktop needs of widget classes built above it; the classes fill it when they register.
struct DesktopClassHooks {
    // The frame's top height of a window (the shelf's row height); null or 0 when unknown.
    int32_t (*frameTopHeight)(Glyph* window) = nullptr;
    // The first word of a dialog's Dialog data (bit 0: runs modal); null when the glyph is no dialog.
    uint32_t* (*dialogModalWord)(Glyph* dialog) = nullptr;
};
DesktopClassHooks& DesktopHooks();

namespace Desktop {

// Class callbacks and id.
int32_t Init(Glyph* glyph, Glyph* source);
void Destroy(Glyph* glyph);
int32_t HandleMessage(Glyph* glyph, GlyphMessage* message);
int32_t GetClassId();
void SetClassId(int32_t id);  // by the registration
int32_t OwnDataSize();
// The desktop's data part; null when the glyph is not a desktop.
DesktopData* GetData(Glyph* glyph);

// The current desktop (only a glyph of class Desktop or derived is taken).
void SetCurrent(Glyph* glyph);
Glyph* GetCurrent();

// Per frame, on the current desktop.
void ProcessEvents();
void Draw();

int32_t PostEvent(Glyph* desktop, const GlyphMessage* event);
// The current desktop's queue, null without one.
V3DEVENTQUEUE* GetQueue();
Glyph* FindGlyphAt(Glyph* desktop, int32_t x, int32_t y);
Glyph* FindHoverTrackedAt(Glyph* desktop, int32_t x, int32_t y);

void SetFocus(Glyph* desktop, Glyph* glyph);
Glyph* GetFocus(Glyph* desktop);
void SetCapture(Glyph* desktop, Glyph* glyph);
Glyph* GetCapture(Glyph* desktop);
void SetActiveWindow(Glyph* desktop, Glyph* glyph);
Glyph* GetActiveWindow(Glyph* desktop);
// Clears every reference to the glyph (also the float lists, shelf and modal stack), without messages.
void ForgetGlyph(Glyph* desktop, Glyph* glyph);

// Tooltips.
void ShowTooltip(Glyph* owner, Glyph* desktop, Glyph* tip);
void RefreshTooltip(Glyph* desktop, Glyph* glyph);
void HideTooltip(Glyph* desktop);
void ResetTooltip(Glyph* desktop);
void EnableTooltips();
void DisableTooltips(Glyph* desktop);
void SetTooltipDelay(float seconds);
float GetTooltipDelay(Glyph* desktop);
void SetTooltipDuration(Glyph* desktop, float seconds);
float GetTooltipDuration(Glyph* desktop);
// tooltipsEnabled of the current desktop (the shell's pointer-visible value).
void SetTooltipsEnabled(int32_t on);

// Auto-repeat.
void SetRepeatDelay(Glyph* desktop, float seconds);
float GetRepeatDelay(Glyph* desktop);
void SetRepeatInterval(Glyph* desktop, float seconds);
float GetRepeatInterval(Glyph* desktop);

// The double-click interval in seconds (process-wide; the shell gives it the system's value).
void SetDoubleClickSeconds(float seconds);
float GetDoubleClickSeconds();

// Cursor.
void SetCursorEnabled(int32_t value);
int32_t GetCursorEnabled(Glyph* desktop);
void SetCursorId(int32_t id);
int32_t GetCursorId(Glyph* desktop);

// Drag and drop.
void ArmDrag(Glyph* desktop, Glyph* glyph);
int32_t BeginCopyDrag(Glyph* source, int32_t dx, int32_t dy);
int32_t StartDrag(Glyph* glyph, Glyph* desktop, int32_t dx, int32_t dy);
int32_t StartDragYX(Glyph* glyph, Glyph* desktop, int32_t dy, int32_t dx);
void Drop(Glyph* desktop);
int32_t CancelDrag(Glyph* desktop);
Glyph* GetDragGlyph(Glyph* desktop);

// Minimised shelf.
void ShelveWindow(Glyph* desktop, Glyph* window);
void UnshelveWindow(Glyph* desktop, Glyph* window);
void LayoutShelf(Glyph* desktop);

// Modal dialogs. RunModal pumps window messages (then pump(1)) until the dialog is hidden or freed, or WM_QUIT
// arrives (which is posted again for the outer loop).
void PushModal(Glyph* desktop, Glyph* dialog);
void PopModal(Glyph* desktop);
Glyph* GetTopModal(Glyph* desktop);
int32_t GetModalDepth(Glyph* desktop);
void RunModal(Glyph* desktop, Glyph* dialog, void (*pump)(int render));

}  // namespace Desktop
