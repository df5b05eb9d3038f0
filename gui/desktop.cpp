// Desktop: the class callbacks, the event drain and input routing, focus, capture and the active window.
#include "gui/desktop.h"

#include <cstdlib>

#include "core/event_queue.h"
#include "core/list.h"
#include "gui/desktop_local.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "render/matlib.h"

namespace {

// Routes queued input to the glyphs under a desktop and keeps that desktop's focus, capture,
// active window, hover and drag in its DesktopData. ProcessEvents pops events and sends them to
// the desktop, where HandleMessage passes them to the button and pointer functions or to the
// parent class. These choose a target, the capturing glyph before the one under the pointer, and
// send it a new message with the desktop as source. Handlers may free glyphs, the desktop
// included, so watches are tested after a send before the state is used again. The class id must
// be set before GetData finds anything.
int32_t g_desktopClassId = -1;
// The desktop used by functions that take none, such as ProcessEvents, GetQueue and SetCursorId.
Glyph* g_current = nullptr;

constexpr int32_t kArrowCursor = 32512;
constexpr float kRepeatDelay = 0.08f;
constexpr float kRepeatInterval = 0.05f;
constexpr int32_t kInitialShelfWidth = 100;

int32_t ParentHandler(Glyph* desktop, GlyphMessage* message) {
    return GlyphClass::CallHandler(GlyphClass::GetParentId(g_desktopClassId), desktop, message);
}

// True when the point lies on the glyph (its clipped screen rectangle, shown, its hit-test callback).
bool Inside(Glyph* glyph, int32_t x, int32_t y) {
    return Glyph::HitTest(glyph, x, y) != 0;
}

// Sets the float-list flag of the desktop and makes a new or newly shown top-level window active.
void MarkDirty(Glyph* desktop, DesktopData* d, Glyph* child) {
    // ProcessEvents sees this flag once the queue is drained and rebuilds the float lists then.
    d->dirty |= 1;
    // Glyphs deeper in the tree only set the flag; direct children also become the active window.
    if (child && child->parent == desktop)
        Desktop::SetActiveWindow(desktop, child);
}

void ChildHidden(Glyph* desktop, DesktopData* d, Glyph* g) {
    d->dirty |= 1;
    if (!g)
        return;
    if (g == d->focus)
        Desktop::SetFocus(desktop, nullptr);
    // A glyph that is itself being dragged keeps the capture while it is hidden or removed, so the
    // drag goes on.
    if (g == d->capture && !(d->dragging && d->dragGlyph == g))
        Desktop::SetCapture(desktop, nullptr);
    if (g != d->activeWindow)
        return;
    // Cleared first, so that SetActiveWindow finds no old window and sends g no GM_DEACTIVATED.
    d->activeWindow = nullptr;
    const V3DLIST* top = desktop->children;
    // This relies on g still being in the child list. With A, a hidden B and C on top, hiding C
    // makes A active; with no shown window below, none is active.
    if (top && top->tail && top->tail->data == g) {
        // The topmost window went: the next shown window below it becomes active.
        for (const V3DLISTNODE* n = top->tail->prev; n; n = n->prev) {
            Glyph* below = static_cast<Glyph*>(n->data);
            if (!(below->flags & GF_HIDDEN)) {
                Desktop::SetActiveWindow(desktop, below);
                return;
            }
        }
        return;
    }
    // When the active window was not the topmost one, the desktop itself becomes active instead of
    // another window.
    Desktop::SetActiveWindow(desktop, desktop);
}

void ButtonDown(Glyph* desktop, DesktopData* d, const GlyphMessage* m) {
    Desktop::ResetTooltip(desktop);
    const int32_t x = int32_t(m->args[0]), y = int32_t(m->args[1]);
    const intptr_t button = m->args[kMessageButtonArg];
    Glyph* target = d->capture ? d->capture : Desktop::FindGlyphAt(desktop, x, y);
    // A press outside the capturing glyph goes to whatever the glyph tree has there; this search
    // does not consult the float list.
    if (target && target == d->capture && !Inside(target, x, y))
        target = Glyph::FindGlyphAt(desktop, x, y);
    if (!target || target == desktop)
        return;
    GlyphWatch watch(target);
    GlyphWatch watchDesktop(desktop);
    GlyphMessage press = MakeMessage(GM_BUTTON_DOWN, GlyphArg(desktop), x, y, 0, 0, 0, button);
    // Buttons 0 and 2 are only delivered. Activation, capture, auto-repeat and dragging belong to
    // button 1.
    if (button == 0 || button == 2) {
        Glyph::SendMessage(target, &press);
        return;
    }
    if (button != 1)
        return;
    Glyph* active = d->activeWindow;
    int32_t allowed = 1;
    if (active) {
        GlyphMessage ask = MakeMessage(GM_DEACTIVATED, GlyphArg(desktop), GlyphArg(target));
        // The active window is asked whether it gives way; an answer of 0 refuses.
        allowed = Glyph::SendMessage(active, &ask);
        if (!watch || !watchDesktop)
            return;
        // Read again because the handler may have changed the active window.
        active = d->activeWindow;
    }
    // A window that refuses still gets presses on itself and its descendants. A dialog answering 0
    // therefore keeps its own buttons working while presses on other windows are dropped.
    if (!(!active || allowed || target == active || Glyph::IsDescendantOf(target, active)))
        return;  // the active window keeps the pointer: the press is swallowed
    GlyphMessage activate = MakeMessage(GM_ACTIVATE_ON_PRESS, GlyphArg(desktop), GlyphArg(target));
    // The active window is not set here; that is left to what the handlers of this message do.
    Glyph::SendMessage(target, &activate);
    if (!watch || !watchDesktop)
        return;
    // Captured before the press is sent, so the handler can replace or release the capture. The
    // code below uses whatever capture is left afterwards.
    if (target->flags & (GF_SELF_DRAG | GF_COPY_DRAG))
        Desktop::SetCapture(desktop, target);
    Glyph::SendMessage(target, &press);
    // The target is not used after this point, so only the desktop has to be checked.
    if (!watchDesktop)
        return;
    d->pointerX = x;
    d->pointerY = y;
    // Auto-repeat starts only from state 0; a press that finds it already running resets it to 0
    // instead.
    if (d->capture && (d->capture->flags & GF_AUTO_REPEAT) && d->repeatState == 0) {
        d->repeatState = 1;
        d->repeatButton = int32_t(button);
        d->repeatGlyph = d->capture;
    } else {
        d->repeatState = 0;
    }
    Desktop::ArmDrag(desktop, d->capture);
}

// The target of the wheel and the double click: the capture, else the glyph under the pointer.
Glyph* PointerTarget(Glyph* desktop, DesktopData* d, int32_t x, int32_t y) {
    Glyph* target = d->capture ? d->capture : Desktop::FindGlyphAt(desktop, x, y);
    return target == desktop ? nullptr : target;
}

void ButtonUp(Glyph* desktop, DesktopData* d, const GlyphMessage* m) {
    Desktop::ResetTooltip(desktop);
    d->repeatState = 0;
    const int32_t x = int32_t(m->args[0]), y = int32_t(m->args[1]);
    const intptr_t button = m->args[kMessageButtonArg];
    // Chosen before Drop and the release of the capture, since both can change which glyph would
    // be found. The watch covers the target being freed during Drop.
    GlyphWatch target(d->capture ? d->capture : Desktop::FindGlyphAt(desktop, x, y));
    GlyphWatch watchDesktop(desktop);
    if (button == 1) {
        Desktop::Drop(desktop);
        if (!watchDesktop)
            return;
        // Undoes the capture ButtonDown took for draggable glyphs. A target without those flags
        // keeps a capture it took in another way.
        if (target && (target.get()->flags & (GF_SELF_DRAG | GF_COPY_DRAG)))
            Desktop::SetCapture(desktop, nullptr);
    }
    if (!target || target.get() == desktop)
        return;
    GlyphMessage up = MakeMessage(GM_BUTTON_UP, GlyphArg(desktop), x, y, 0, 0, 0, button);
    Glyph::SendMessage(target.get(), &up);
}

// Starts an armed drag once the pointer has moved far enough (step 3 of a pointer move).
void StartArmedDrag(Glyph* desktop, DesktopData* d) {
    Glyph* g = d->dragGlyph;
    if (!g) {
        d->dragState = 0;
        return;
    }
    if (g->flags & GF_DRAG_THRESHOLD) {
        // Both distances must stay under 3 to keep waiting: a move of (2, 2) does not start the
        // drag, a move of (3, 0) does.
        if (std::abs(d->pointerX - d->dragX) < 3 && std::abs(d->pointerY - d->dragY) < 3)
            return;
    }
    GlyphWatch watchDesktop(desktop);
    if (d->dragSource && (d->dragSource->flags & GF_COPY_DRAG)) {
        GlyphMessage ask = d->dragMessage;
        // A copy drag needs the container's consent. Without a container, or with an answer of 0,
        // the drag is disarmed.
        if (!d->dragContainer || !Glyph::SendMessage(d->dragContainer, &ask)) {
            if (watchDesktop) {
                d->dragState = 0;
                d->dragging = 0;
            }
            return;
        }
        if (!watchDesktop || !d->dragSource)
            return;
        Glyph* source = d->dragSource;
        Glyph* ghost = Glyph::Create(0, source);
        if (!ghost) {
            d->dragState = 0;
            return;
        }
        Glyph::Show(ghost, 1);
        // By default the ghost is centred on the pointer: one 40 wide gets an offset of -20.
        int32_t dx = -ghost->width / 2, dy = -ghost->height / 2;
        if (source->flags & GF_KEEP_GRAB) {
            // With this flag the ghost keeps the point where the source was grabbed: pressed at
            // 130 on a source whose left edge is at 100, the offset is -30.
            dx = -(d->pressX - (source->absX + source->scrollX));
            dy = -(d->pressY - (source->absY + source->scrollY));
        }
        // The ghost starts under the same container and source as the armed drag.
        Glyph* container = d->dragContainer;
        Desktop::StartDrag(ghost, desktop, dx, dy);
        if (watchDesktop) {
            d->dragSource = source;
            d->dragContainer = container;
        }
        return;
    }
    if (g->flags & GF_SELF_DRAG) {
        // Turns the drag point from a screen position into an offset inside the glyph: 130 on a
        // glyph at 100 becomes 30. PointerMove subtracts this offset at each step. It must happen
        // only once, which state 2 ensures, because PointerMove calls this function only in state
        // 1.
        d->dragX -= g->absX + g->scrollX;
        d->dragY -= g->absY + g->scrollY;
        d->dragState = 2;
        d->dragging = 1;
        GlyphMessage started = d->dragMessage;
        Glyph::SendMessage(g, &started);
    }
}

void PointerMove(Glyph* desktop, DesktopData* d, const GlyphMessage* m) {
    const int32_t x = int32_t(m->args[0]), y = int32_t(m->args[1]);
    const intptr_t button = m->args[kMessageButtonArg];
    GlyphWatch watchDesktop(desktop);
    if (Glyph* capture = d->capture) {
        GlyphMessage note = MakeMessage(GM_POINTER_OUTSIDE, GlyphArg(desktop), x, y, 0, 0, 0, button);
        // The capturing glyph is told whether the pointer is on it before anything else happens.
        // For the repeating glyph, leaving turns state 4 into 3 and returning turns 3 into 4;
        // other states are left alone.
        if (!Inside(capture, x, y)) {
            if (d->repeatGlyph == capture && d->repeatState == 4)
                d->repeatState = 3;
        } else {
            if (d->repeatGlyph == capture && d->repeatState == 3)
                d->repeatState = 4;
            note.code = GM_POINTER_INSIDE;
        }
        Glyph::SendMessage(capture, &note);
        if (!watchDesktop)
            return;
    }
    // Stored before the drag check, because StartArmedDrag measures the distance from these
    // fields.
    d->pointerX = x;
    d->pointerY = y;
    if (d->dragState == 1) {
        StartArmedDrag(desktop, d);
        if (!watchDesktop)
            return;
    }
    // Looked up after the drag check and the capture message, since both can change the capture or
    // the glyphs under the pointer.
    GlyphWatch target(d->capture ? d->capture : Desktop::FindGlyphAt(desktop, x, y));
    if (target && target.get() != desktop) {
        Glyph* h = Desktop::FindHoverTrackedAt(desktop, x, y);
        if (h != d->hoverGlyph) {
            // The new hover glyph is watched because the old one's handler may free it;
            // hover.get() then stores null below.
            GlyphWatch hover(h);
            if (Glyph* old = d->hoverGlyph) {
                // Cleared before the message goes out, so code run by the handler does not find
                // the old glyph still hovered.
                d->hoverGlyph = nullptr;
                GlyphMessage left = MakeMessage(GM_POINTER_LEFT, GlyphArg(desktop), x, y);
                Glyph::SendMessage(old, &left);
                if (!watchDesktop)
                    return;
            }
            if (hover && hover.get() != desktop) {
                GlyphMessage entered = MakeMessage(GM_POINTER_ENTERED, GlyphArg(desktop), x, y);
                Glyph::SendMessage(hover.get(), &entered);
                if (!watchDesktop)
                    return;
            }
            d->hoverGlyph = hover.get();
        }
        if (target) {
            GlyphMessage move = MakeMessage(GM_POINTER_MOVE, GlyphArg(desktop), x, y, 0, 0, 0, button);
            Glyph::SendMessage(target.get(), &move);
            if (!watchDesktop)
                return;
        }
    }
    if (d->dragging && d->dragGlyph) {
        Desktop::ResetTooltip(desktop);
        GlyphWatch dragged(d->dragGlyph);
        Glyph* g = dragged.get();
        // How far the glyph must move to bring the grabbed point back under the pointer: pointer
        // 150, glyph at 100, grab offset 30 gives 20.
        const int32_t dx = x - (g->absX + g->scrollX) - d->dragX;
        const int32_t dy = y - (g->absY + g->scrollY) - d->dragY;
        GlyphMessage step =
            MakeMessage(GM_DRAGGED, GlyphArg(desktop), GlyphArg(Desktop::FindGlyphAt(desktop, x, y)), x, y, dx, dy);
        // The glyph can refuse the step by answering 0. The watch is tested after the send, as the
        // handler may have freed the glyph.
        if (Glyph::SendMessage(g, &step) && dragged)
            Glyph::Move(g, g->x + dx, g->y + dy);
        return;
    }
    // Reached only when nothing is being dragged, because the drag branch returns above.
    if (d->tooltipsEnabled && target)
        DesktopTooltipOnMove(desktop, d, target.get());
}

}  // namespace

DesktopClassHooks& DesktopHooks() {
    // One table shared by all desktops, built on the first call.
    static DesktopClassHooks hooks;
    return hooks;
}

namespace Desktop {

int32_t GetClassId() {
    return g_desktopClassId;
}

void SetClassId(int32_t id) {
    g_desktopClassId = id;
}

int32_t OwnDataSize() {
    return int32_t(sizeof(DesktopData));
}

DesktopData* GetData(Glyph* glyph) {
    // The id is -1 until SetClassId is called. Callers treat null data as a desktop with nothing
    // to do.
    if (g_desktopClassId < 0)
        return nullptr;
    return static_cast<DesktopData*>(Glyph::GetClassData(glyph, g_desktopClassId));
}

int32_t Init(Glyph* glyph, Glyph*) {
    DesktopData* d = GetData(glyph);
    if (!d)
        return 0;
    d->queue = V3D_EventQueueCreate();
    d->floatList = V3D_ListCreate();
    d->floatHitList = V3D_ListCreate();
    d->minimizedList = V3D_ListCreate();
    d->modalStack = V3D_ListCreate();
    // The desktop starts as its own active window. Glyphs on it are its descendants, so ButtonDown
    // lets presses through whatever the desktop answers.
    d->activeWindow = glyph;
    d->cursorId = kArrowCursor;
    d->cursorEnabled = 1;
    d->repeatDelay = kRepeatDelay;
    d->repeatInterval = kRepeatInterval;
    d->shelfWidth = kInitialShelfWidth;
    // The shelf's rows are as high as the default skin's window top picture (0 without one: the first shelved
    // window's frame gives the height then).
    int windowTop = 0;
    V3D_MatLib_GetBitmapRect(V3D_MatLib_FindBitmap(GlyphClass::GetDefaultSkin(), "windowtop"), nullptr, nullptr,
                             nullptr, &windowTop);
    d->shelfRowHeight = windowTop;
    // On failure nothing is freed here; what was created stays in the data, where Destroy looks
    // for it.
    return d->queue && d->floatList && d->floatHitList && d->minimizedList && d->modalStack ? 1 : 0;
}

void Destroy(Glyph* glyph) {
    DesktopData* d = GetData(glyph);
    if (!d)
        return;
    V3D_EventQueueDestroy(d->queue);
    V3D_ListDestroy(d->floatList);
    V3D_ListDestroy(d->floatHitList);
    V3D_ListDestroy(d->minimizedList);
    V3D_ListDestroy(d->modalStack);
    // The pointers are cleared so that the data does not keep addresses of freed lists.
    d->queue = nullptr;
    d->floatList = d->floatHitList = d->minimizedList = d->modalStack = nullptr;
}

int32_t HandleMessage(Glyph* desktop, GlyphMessage* m) {
    DesktopData* d = GetData(desktop);
    // Messages the desktop itself delivered come back here by bubbling: they stop at the root handler.
    if (!d || !m || m->source == GlyphArg(desktop))
        return ParentHandler(desktop, m);
    // Only the child messages carry a glyph here. For input the same argument is a coordinate, so
    // arg must not be followed in those cases.
    Glyph* arg = ArgGlyph(m->args[0]);
    switch (m->code) {
        case GM_RESIZED:
            // The shelf takes an eighth of the new width: 1024 gives 128.
            d->shelfWidth = int32_t(m->args[0]) / 8;
            break;
        case GM_KEY_DOWN:
        case GM_KEY_UP:
        case GM_CHARACTER:
            ResetTooltip(desktop);
            // The caller's own message is passed on, so its source is changed to the desktop. If
            // it bubbles back up, the test at the top then stops it instead of sending it to the
            // focus again.
            m->source = GlyphArg(desktop);
            if (d->focus)
                Glyph::SendMessage(d->focus, m);
            // Keys count as handled even when no glyph has the focus and they are dropped.
            return 1;
        case GM_BUTTON_DOWN:
            ButtonDown(desktop, d, m);
            return 1;
        case GM_WHEEL: {
            ResetTooltip(desktop);
            const int32_t x = int32_t(m->args[0]), y = int32_t(m->args[1]);
            if (Glyph* target = PointerTarget(desktop, d, x, y)) {
                GlyphMessage wheel =
                    MakeMessage(GM_WHEEL, GlyphArg(desktop), x, y, m->args[2], 0, 0, m->args[kMessageButtonArg]);
                Glyph::SendMessage(target, &wheel);
            }
            return 1;
        }
        case GM_BUTTON_UP:
            ButtonUp(desktop, d, m);
            return 1;
        case GM_DOUBLE_CLICK: {
            ResetTooltip(desktop);
            const int32_t x = int32_t(m->args[0]), y = int32_t(m->args[1]);
            Glyph* target = PointerTarget(desktop, d, x, y);
            Glyph* active = d->activeWindow;
            // Unlike a press, a double click does not ask the active window; one outside that
            // window is simply dropped.
            if (target && (!active || target == active || Glyph::IsDescendantOf(target, active))) {
                GlyphMessage dbl =
                    MakeMessage(GM_DOUBLE_CLICK, GlyphArg(desktop), x, y, 0, 0, 0, m->args[kMessageButtonArg]);
                Glyph::SendMessage(target, &dbl);
            }
            return 1;
        }
        case GM_POINTER_MOVE:
            PointerMove(desktop, d, m);
            return 1;
        case GM_CHILD_ADDED:
        case GM_CHILD_SHOWN:
        case GM_CHILD_UNCLIPPED:
        case GM_FLOATS_CHANGED:
            MarkDirty(desktop, d, arg);
            return 1;
        case GM_CHILD_REMOVING:
            // The lists lose the glyph before ChildHidden runs, because that sends messages whose
            // handlers may search them.
            V3D_ListRemoveData(d->floatList, arg);
            V3D_ListRemoveData(d->floatHitList, arg);
            V3D_ListRemoveData(d->minimizedList, arg);
            ChildHidden(desktop, d, arg);
            return 1;
        case GM_CHILD_HIDDEN:
            ChildHidden(desktop, d, arg);
            return 1;
        default:
            break;
    }
    return ParentHandler(desktop, m);
}

void SetCurrent(Glyph* glyph) {
    // Null clears it (the current desktop is being freed or the toolkit stops).
    if (!glyph || Glyph::IsOfClass(g_desktopClassId, glyph))
        g_current = glyph;
}

Glyph* GetCurrent() {
    return g_current;
}

void ProcessEvents() {
    Glyph* desktop = g_current;
    DesktopData* d = GetData(desktop);
    if (!d)
        return;
    V3D_SetDesktopFrameTicks(V3D_TimerNow());
    GlyphWatch watch(desktop);
    V3DEVENT event;
    // The watch is tested first because the queue belongs to the desktop's data, which an event
    // handler may have caused to be freed.
    while (watch && V3D_EventQueuePop(&event, d->queue)) {
        // Pointer moves are thinned: while a move is followed by two more events of which the second is a move,
        // the next event takes its place.
        V3DEVENT second;
        // With moves A, B, C and a button release queued, A is replaced by B, while B and C are
        // delivered, so the position just before the release survives. The replacement may be
        // another kind of event: in move, key, move, the key takes the first move's place.
        while (event.words[V3D_EVENT_KIND] == GM_POINTER_MOVE && V3D_EventQueuePeekSecond(&second, d->queue) &&
               second.words[V3D_EVENT_KIND] == GM_POINTER_MOVE) {
            if (!V3D_EventQueuePop(&event, d->queue))
                break;
        }
        GlyphMessage message = MessageFromEvent(event);
        Glyph::SendMessage(desktop, &message);
    }
    // Done once after the queue is empty, so many child changes in one pass cost a single rebuild.
    if (watch && d->dirty) {
        DesktopRebuildFloatLists(desktop, d);
        d->dirty = 0;
    }
}

int32_t PostEvent(Glyph* desktop, const GlyphMessage* event) {
    DesktopData* d = GetData(desktop);
    if (!d || !event)
        return 0;
    // The event only waits in this desktop's queue; ProcessEvents delivers it when this desktop is
    // the current one.
    const V3DEVENT record = EventFromMessage(*event);
    return V3D_EventQueuePush(&record, d->queue);
}

V3DEVENTQUEUE* GetQueue() {
    DesktopData* d = GetData(g_current);
    return d ? d->queue : nullptr;
}

Glyph* FindGlyphAt(Glyph* desktop, int32_t x, int32_t y) {
    DesktopData* d = GetData(desktop);
    if (!d)
        return nullptr;
    // Floating glyphs are tried before the tree. The search runs from the tail, so where two
    // overlap the later one wins.
    for (const V3DLISTNODE* n = d->floatHitList->tail; n; n = n->prev) {
        Glyph* g = static_cast<Glyph*>(n->data);
        if (!(g->flags & GF_NO_HIT) && Glyph::HitTest(g, x, y))
            return g;
    }
    return Glyph::FindGlyphAt(desktop, x, y);
}

Glyph* FindHoverTrackedAt(Glyph* desktop, int32_t x, int32_t y) {
    DesktopData* d = GetData(desktop);
    if (!d)
        return nullptr;
    for (const V3DLISTNODE* n = d->floatHitList->tail; n; n = n->prev) {
        Glyph* g = static_cast<Glyph*>(n->data);
        // A floating glyph without the hover flag does not block: the search goes on to the floats
        // before it and then to the tree.
        if (!(g->flags & GF_NO_HIT) && (g->flags & GF_HOVER_TRACKED) && Glyph::HitTest(g, x, y))
            return g;
    }
    return Glyph::FindHoverTrackedAt(desktop, x, y);
}

void SetFocus(Glyph* desktop, Glyph* glyph) {
    DesktopData* d = GetData(desktop);
    if (!d || glyph == d->focus)
        return;
    Glyph* old = d->focus;
    // Set before either message, so a handler that asks for the focus already gets the new glyph.
    d->focus = glyph;
    GlyphWatch watchNew(glyph);
    GlyphMessage m = MakeMessage(GM_FOCUS_LOST, GlyphArg(desktop), GlyphArg(old), GlyphArg(glyph));
    if (old)
        Glyph::SendMessage(old, &m);
    // The new glyph may have been freed while the old one handled its loss of focus.
    if (watchNew) {
        m = MakeMessage(GM_FOCUS_GAINED, GlyphArg(desktop), GlyphArg(old), GlyphArg(glyph));
        Glyph::SendMessage(glyph, &m);
    }
}

Glyph* GetFocus(Glyph* desktop) {
    DesktopData* d = GetData(desktop);
    return d ? d->focus : nullptr;
}

void SetCapture(Glyph* desktop, Glyph* glyph) {
    DesktopData* d = GetData(desktop);
    if (!d)
        return;
    d->capture = glyph;
    // Auto-repeat belongs to one glyph, so handing the capture to another, or to none, stops it.
    // No message is sent about the change.
    if (glyph != d->repeatGlyph)
        d->repeatState = 0;
}

Glyph* GetCapture(Glyph* desktop) {
    DesktopData* d = GetData(desktop);
    return d ? d->capture : nullptr;
}

void SetActiveWindow(Glyph* desktop, Glyph* glyph) {
    DesktopData* d = GetData(desktop);
    if (!d || glyph == d->activeWindow)
        return;
    Glyph* old = d->activeWindow;
    GlyphWatch watchNew(glyph);
    GlyphWatch watchDesktop(desktop);
    if (old) {
        GlyphMessage m = MakeMessage(GM_DEACTIVATED, GlyphArg(desktop), GlyphArg(glyph));
        // The answer is not used here, unlike in ButtonDown, where 0 refuses. Until this returns,
        // the old window still counts as active.
        Glyph::SendMessage(old, &m);
        if (!watchDesktop)
            return;
    }
    // This is null when the new window was freed during the message above; no window is active
    // then.
    d->activeWindow = watchNew.get();
    if (watchNew) {
        GlyphMessage m = MakeMessage(GM_ACTIVATED, GlyphArg(desktop), GlyphArg(glyph));
        Glyph::SendMessage(glyph, &m);
    }
}

Glyph* GetActiveWindow(Glyph* desktop) {
    DesktopData* d = GetData(desktop);
    return d ? d->activeWindow : nullptr;
}

void ForgetGlyph(Glyph* desktop, Glyph* glyph) {
    DesktopData* d = GetData(desktop);
    if (!d || !glyph)
        return;
    // These are the fields checked for the departing glyph. A new glyph pointer in DesktopData
    // must be added here, or it could outlive its glyph.
    Glyph** fields[] = {&d->focus,      &d->capture,       &d->activeWindow, &d->repeatGlyph,
                        &d->dragGlyph,  &d->dragContainer, &d->dragSource,   &d->dropTarget,
                        &d->hoverGlyph, &d->tooltipGlyph,  &d->tooltipOwner};
    // A drag whose source or container goes cannot start or end any more.
    if (d->dragState != 0 && (glyph == d->dragSource || glyph == d->dragContainer || glyph == d->dragGlyph)) {
        d->dragState = 0;
        d->dragging = 0;
    }
    // The tooltip of a glyph that goes is no longer shown, whoever keeps the tooltip glyph itself.
    if (glyph == d->tooltipOwner) {
        d->tooltipGlyph = nullptr;
        d->tooltipActive = 0;
        d->tooltipPhase = 0;
    }
    // The fields are cleared silently, without the messages SetFocus and SetActiveWindow would
    // send to the departing glyph.
    for (Glyph** f : fields) {
        if (*f == glyph)
            *f = nullptr;
    }
    if (glyph == desktop)
        return;  // its lists go with its data
    V3D_ListRemoveData(d->floatList, glyph);
    V3D_ListRemoveData(d->floatHitList, glyph);
    V3D_ListRemoveData(d->minimizedList, glyph);
    V3D_ListRemoveData(d->modalStack, glyph);
}

void SetCursorEnabled(int32_t value) {
    // Changes the current desktop, while the matching getter reads the desktop it is given.
    // SetCursorId works the same way.
    if (DesktopData* d = GetData(g_current))
        d->cursorEnabled = value;
}

int32_t GetCursorEnabled(Glyph* desktop) {
    DesktopData* d = GetData(desktop);
    return d ? d->cursorEnabled : 0;
}

void SetCursorId(int32_t id) {
    if (DesktopData* d = GetData(g_current))
        d->cursorId = id;
}

int32_t GetCursorId(Glyph* desktop) {
    DesktopData* d = GetData(desktop);
    return d ? d->cursorId : 0;
}

void SetRepeatDelay(Glyph* desktop, float seconds) {
    if (DesktopData* d = GetData(desktop))
        d->repeatDelay = seconds;
}
float GetRepeatDelay(Glyph* desktop) {
    DesktopData* d = GetData(desktop);
    return d ? d->repeatDelay : 0.0f;
}
void SetRepeatInterval(Glyph* desktop, float seconds) {
    if (DesktopData* d = GetData(desktop))
        d->repeatInterval = seconds;
}
float GetRepeatInterval(Glyph* desktop) {
    DesktopData* d = GetData(desktop);
    return d ? d->repeatInterval : 0.0f;
}

namespace {
// One value for all desktops, unlike the repeat times, which are kept in each desktop's data.
float g_doubleClickSeconds = 0.5f;
}  // namespace

void SetDoubleClickSeconds(float seconds) {
    g_doubleClickSeconds = seconds;
}

float GetDoubleClickSeconds() {
    return g_doubleClickSeconds;
}

}  // namespace Desktop
