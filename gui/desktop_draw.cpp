// Desktop: the per-frame draw with the tooltip and auto-repeat timers, tooltips, drag and drop, the shelf of
// minimised windows and the modal stack.
#include <algorithm>

#include "core/event_queue.h"
#include "core/list.h"
#include "gui/desktop.h"
#include "gui/desktop_local.h"
#include "gui/glyph.h"
#include "gui/glyph_local.h"
#include "platform/gfx/gfx_types.h"
#include "platform/window/message_queue.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"

namespace {

// Seconds waited in tooltipState 1, in place of the settable tooltipDelay that state 0 waits for.
constexpr float kTooltipSecondWait = 0.2f;

// Climbs the parent links from glyph, so a glyph counts as part of its own subtree. A null root
// gives false, which lets DesktopTooltipOnMove treat "no owner yet" as lying outside the owner.
bool InSubtree(const Glyph* glyph, const Glyph* root) {
    for (const Glyph* g = glyph; g && root; g = g->parent) {
        if (g == root)
            return true;
    }
    return false;
}

// The search for a drag's origin passes includeSelf false, so a dragged container finds the one
// around it. Drop passes true, because the glyph under the pointer may itself be the target. A
// null glyph gives null.
Glyph* NearestContainer(Glyph* glyph, bool includeSelf) {
    for (Glyph* g = includeSelf ? glyph : (glyph ? glyph->parent : nullptr); g; g = g->parent) {
        if (g->flags & GF_DRAG_CONTAINER)
            return g;
    }
    return nullptr;
}

// Resets the drag record only. The capture and the flags of the dragged glyph are not touched, so
// Drop and CancelDrag must deal with those before they call this.
void ClearDragFields(DesktopData* d) {
    d->dragging = 0;
    d->dragX = d->dragY = 0;
    d->dragGlyph = d->dragSource = d->dragContainer = d->dropTarget = nullptr;
    d->pressX = d->pressY = 0;
    d->dragState = 0;
    d->dragMessage = GlyphMessage{};
}

// Walks parents before children. A glyph outside the clip ends the walk for its whole subtree.
// Once a shown unclipped glyph is met, hit stays true for everything below it: for such a glyph A
// with a plain child B, floatList gets A while floatHitList gets A and B.
void Collect(Glyph* g, DesktopData* d, bool hit) {
    if (Glyph::IsOutsideClip(g))
        return;
    if (g->flags & GF_UNCLIPPED)
        V3D_ListAddTail(d->floatList, nullptr, 0, g);
    hit = hit || ((g->flags & GF_UNCLIPPED) && (g->flags & GF_SHOWN));
    if (hit)
        V3D_ListAddTail(d->floatHitList, nullptr, 0, g);
    if (g->children) {
        for (V3DLISTNODE* n = g->children->head; n; n = n->next)
            Collect(static_cast<Glyph*>(n->data), d, hit);
    }
}

void DrawTooltip(Glyph* desktop, DesktopData* d) {
    Glyph* tip = d->tooltipGlyph;
    if (!tip || (d->tooltipOwner && (d->tooltipOwner->flags & GF_CUSTOM_TOOLTIP)))
        return;
    // Placement 1 copies the pointer once and falls back to 0, so the tip stays where it first
    // appeared. Placement 2 copies it on each draw.
    if (d->tooltipPlacement == 1) {
        d->tooltipX = d->pointerX;
        d->tooltipY = d->pointerY;
        d->tooltipPlacement = 0;
    } else if (d->tooltipPlacement == 2) {
        d->tooltipX = d->pointerX;
        d->tooltipY = d->pointerY;
    }
    int32_t screenW = 0, screenH = 0;
    GuiScreenSize(&screenW, &screenH);
    // The tip sits with its bottom left corner on the stored point, kept on the screen at the top
    // and right. With a 100 by 20 tip on a screen 800 wide, the point (750, 15) puts the tip at
    // (700, 0).
    const int32_t y = std::max(d->tooltipY - tip->height, 0);
    const int32_t x = d->tooltipX < screenW - tip->width ? d->tooltipX : screenW - tip->width;
    // Moving the tip may run handlers that free it or the desktop, so it is drawn only if both are
    // still there.
    GlyphWatch watch(tip);
    GlyphWatch watchDesktop(desktop);
    Glyph::Move(tip, x, y);
    if (watch && watchDesktop)
        Glyph::Draw(tip, 1);
}

// tooltipState counts down the wait before anything happens, and tooltipPhase then says what to do
// on each frame. While a drag is armed or running the function returns at once, so no tip appears
// or changes.
void RunTooltipTimers(Glyph* desktop, DesktopData* d, int64_t now) {
    if (!d->tooltipActive || d->dragState != 0)
        return;
    if (d->tooltipState == 0 && V3D_TimerSince(d->tooltipTime) > d->tooltipDelay)
        d->tooltipState = 2;
    else if (d->tooltipState == 1 && V3D_TimerSince(d->tooltipTime) > kTooltipSecondWait)
        d->tooltipState = 2;
    if (d->tooltipState != 2)
        return;
    GlyphWatch watchDesktop(desktop);
    switch (d->tooltipPhase) {
        case 0:
            // HideTooltip needs the owner still in place to address its message, so the owner and
            // glyph are cleared after it. The owner's handler may free the desktop, and then d
            // must not be touched again.
            d->tooltipActive = 0;
            if (d->tooltipGlyph) {
                Desktop::HideTooltip(desktop);
                if (!watchDesktop)
                    return;
                d->tooltipGlyph = nullptr;
                d->tooltipOwner = nullptr;
            }
            break;
        case 1: {
            // Phase 1 lasts one frame and draws nothing. A duration of 0 leads to phase 3, with no
            // time limit; a duration of 5 stamps the start and leads to phase 2, which ends after
            // more than 5 seconds.
            if (d->tooltipDuration == 0.0f) {
                d->tooltipPhase = 3;
            } else {
                d->tooltipShownTime = now;
                d->tooltipPhase = 2;
            }
            Glyph* owner = d->tooltipOwner;
            // Only an owner with GF_TOOLTIP_NOTIFY hears of the showing. One with
            // GF_CUSTOM_TOOLTIP is asked to show its own, since DrawTooltip skips such owners;
            // others are told which glyph is shown.
            if (owner && (owner->flags & GF_TOOLTIP_NOTIFY)) {
                if (owner->flags & GF_CUSTOM_TOOLTIP) {
                    GlyphMessage m = MakeMessage(GM_SHOW_CUSTOM_TOOLTIP, GlyphArg(desktop), GlyphArg(owner), 0);
                    Glyph::SendMessage(owner, &m);
                } else if (d->tooltipGlyph) {
                    GlyphMessage m =
                        MakeMessage(GM_TOOLTIP_SHOWN, GlyphArg(desktop), GlyphArg(owner), GlyphArg(d->tooltipGlyph));
                    Glyph::SendMessage(owner, &m);
                }
            }
            break;
        }
        case 2:
            // On the frame the time runs out the tip is still drawn; phase 0 hides it on the next
            // one.
            if (V3D_TimerSince(d->tooltipShownTime) > d->tooltipDuration)
                d->tooltipPhase = 0;
            DrawTooltip(desktop, d);
            break;
        case 3:
            DrawTooltip(desktop, d);
            break;
        default:
            break;
    }
}

// Steps the auto-repeat once per frame. With a delay of 0.5 s and an interval of 0.1 s, state 2
// holds for over 0.5 s, then state 4 restarts the clock, so the first GM_REPEAT comes after a
// little more than 0.6 s.
void RunRepeat(Glyph* desktop, DesktopData* d, int64_t now) {
    switch (d->repeatState) {
        case 1:
            d->repeatTime = now;
            d->repeatState = 2;
            break;
        case 2:
            if (V3D_TimerSince(d->repeatTime) > d->repeatDelay) {
                d->repeatTime = now;
                d->repeatState = 4;
            }
            break;
        case 4:
            if (!d->repeatGlyph) {
                d->repeatState = 0;
            } else if (V3D_TimerSince(d->repeatTime) > d->repeatInterval) {
                // The clock restarts from now, before the message goes out. A slow frame therefore
                // yields one GM_REPEAT and no burst to catch up, and d is not needed after the
                // handler, which may free the desktop.
                d->repeatTime = now;
                GlyphMessage m = MakeMessage(GM_REPEAT, GlyphArg(desktop), d->repeatButton, d->pointerX, d->pointerY);
                Glyph::SendMessage(d->repeatGlyph, &m);
            }
            break;
        case 3:
            // Keeps the clock fresh while paused, so the paused time does not count towards the
            // next repeat.
            d->repeatTime = now;
            break;
        default:
            break;
    }
}

}  // namespace

// Both lists are emptied first, as Collect only appends. The walk starts with hit false, so a
// glyph enters floatHitList only through a shown unclipped glyph at or above it.
void DesktopRebuildFloatLists(Glyph* desktop, DesktopData* d) {
    V3D_ListClear(d->floatList);
    V3D_ListClear(d->floatHitList);
    Collect(desktop, d, false);
}

// Decides what the pointer's move onto w means for the tooltip; w must not be null. It only sets
// the fields, and RunTooltipTimers does the waiting and showing on later frames. HideTooltip runs
// the owner's handler, so the desktop is checked after each such call.
void DesktopTooltipOnMove(Glyph* desktop, DesktopData* d, Glyph* w) {
    const int64_t now = V3D_GetDesktopFrameTicks();
    Glyph* t = w->tooltip;
    const bool inside = InSubtree(w, d->tooltipOwner);  // w is the owner or lies in its subtree
    GlyphWatch watchDesktop(desktop);
    if (w->flags & GF_CUSTOM_TOOLTIP) {
        // A custom owner keeps its running tooltip while the pointer stays on it or on a
        // descendant with the same flag.
        d->tooltipPlacement = 0;
        if (inside)
            return;
        Desktop::HideTooltip(desktop);
        if (!watchDesktop)
            return;
        d->tooltipPhase = 1;
        // A custom owner that also has a tooltip glyph waits the short 0.2 s, one without it the
        // full tooltipDelay.
        d->tooltipState = t ? 1 : 0;
        d->tooltipOwner = w;
        d->tooltipTime = now;
        d->tooltipActive = 1;
        // No glyph is recorded for a custom owner; when the wait is over it is sent
        // GM_SHOW_CUSTOM_TOOLTIP instead.
        d->tooltipGlyph = nullptr;
    } else if (!t) {
        // A glyph without a tooltip inside the owner's subtree leaves the owner's tip running;
        // moving outside that subtree ends it.
        if (d->tooltipActive && !inside) {
            Desktop::HideTooltip(desktop);
            if (!watchDesktop)
                return;
            d->tooltipActive = 0;
            d->tooltipOwner = nullptr;
            d->tooltipGlyph = nullptr;
        }
    } else if (t != d->tooltipGlyph) {
        // Reached only when the tip differs from the recorded one, so further moves over the same
        // glyph do not restart the wait. The old owner's handler may free w, hence the second
        // watch.
        GlyphWatch watchW(w);
        Desktop::HideTooltip(desktop);
        if (!watchDesktop || !watchW)
            return;
        d->tooltipTime = now;
        d->tooltipActive = 1;
        d->tooltipPlacement = (t->flags & GF_TOOLTIP_FOLLOWS) ? 2 : 1;
        // The first move onto a new owner records w with no glyph and state 1. The next move over
        // w finds its tip unlike the null glyph and w inside the owner, so it records the tip and
        // starts the full tooltipDelay.
        if (!inside) {
            d->tooltipState = 1;
            d->tooltipGlyph = nullptr;
        } else {
            d->tooltipState = 0;
            d->tooltipGlyph = t;
        }
        d->tooltipPhase = 1;
        d->tooltipOwner = w;
    }
}

namespace Desktop {

// Stale lists are rebuilt first, then the tree is drawn with pass 0 and the unclipped glyphs with
// pass 1. The tooltip follows so that it lies on top, and the auto-repeat runs last. Each step may
// run handlers that free the desktop and d with it, so the watch is tested between them.
void Draw() {
    Glyph* desktop = GetCurrent();
    DesktopData* d = GetData(desktop);
    if (!d)
        return;
    const int64_t now = V3D_TimerNow();
    // DesktopTooltipOnMove later reads this stored time as the start of its waits.
    V3D_SetDesktopFrameTicks(now);
    if (V3D_GetRenderState(gfx::RS_CULLMODE) != 1)
        V3D_SetRenderState(gfx::RS_CULLMODE, 1);
    // Lists made stale since the last events (a box or menu opened in this frame) are brought up to date, so that
    // what was unclipped in this frame is drawn in it.
    if (d->dirty) {
        DesktopRebuildFloatLists(desktop, d);
        d->dirty = 0;
    }
    GlyphWatch watch(desktop);
    Glyph::Draw(desktop, 0);
    for (V3DLISTNODE* n = watch ? d->floatList->head : nullptr; n && watch;) {
        // The next node is read before drawing, because the draw may take the current node off the
        // list.
        V3DLISTNODE* next = n->next;
        Glyph::Draw(static_cast<Glyph*>(n->data), 1);
        n = next;
    }
    if (watch)
        RunTooltipTimers(desktop, d, now);
    if (watch)
        RunRepeat(desktop, d, now);
}

// ---- Tooltips ---------------------------------------------------------------------------------------------------

void HideTooltip(Glyph* desktop) {
    // Only tells the owner; the tooltip fields stay as they are, and the caller clears or replaces
    // them. Without an owner nothing is sent. The handler may free the desktop, so a caller that
    // goes on using it needs a GlyphWatch.
    DesktopData* d = GetData(desktop);
    if (!d || !d->tooltipOwner)
        return;
    GlyphMessage m =
        MakeMessage(GM_TOOLTIP_HIDDEN, GlyphArg(desktop), GlyphArg(d->tooltipOwner), GlyphArg(d->tooltipGlyph));
    Glyph::SendMessage(d->tooltipOwner, &m);
}

void ResetTooltip(Glyph* desktop) {
    DesktopData* d = GetData(desktop);
    if (!d || d->tooltipOwner)
        return;
    if (d->tooltipsEnabled && d->tooltipActive && d->tooltipGlyph && d->tooltipPhase == 0)
        HideTooltip(desktop);
    if ((d = GetData(desktop)) != nullptr) {
        d->tooltipActive = 0;
        d->tooltipPhase = 0;
    }
}

// Picks up a changed tooltip glyph for the current owner without restarting the wait or the phase.
// Any other glyph is ignored.
void RefreshTooltip(Glyph* desktop, Glyph* glyph) {
    DesktopData* d = GetData(desktop);
    if (d && glyph && glyph == d->tooltipOwner)
        d->tooltipGlyph = glyph->tooltip;
}

// Shows a tip without the usual wait: state 2 with phase 3 has the next timer run draw it, with no
// time limit. A null owner or tip clears the tooltip instead. A different tip already recorded is
// reported hidden first.
void ShowTooltip(Glyph* owner, Glyph* desktop, Glyph* tip) {
    DesktopData* d = GetData(desktop);
    if (!d)
        return;
    if (d->tooltipGlyph && d->tooltipGlyph != tip) {
        GlyphWatch watchOwner(owner), watchTip(tip), watchDesktop(desktop);
        HideTooltip(desktop);
        if (!watchDesktop)
            return;
        // Either pointer is null if the handler freed its glyph, which then leads to the clearing
        // branch below.
        owner = watchOwner.get();
        tip = watchTip.get();
    }
    if (owner && tip) {
        d->tooltipActive = 1;
        d->tooltipState = 2;
        d->tooltipPhase = 3;
        d->tooltipOwner = owner;
        d->tooltipGlyph = tip;
        d->tooltipPlacement = (tip->flags & GF_TOOLTIP_FOLLOWS) ? 2 : 1;
        // The refresh reads the tip back from the owner, so tooltipGlyph agrees with what the
        // attach left there.
        Glyph::AttachTooltip(owner, tip);
        RefreshTooltip(desktop, owner);
    } else {
        d->tooltipActive = 0;
        d->tooltipState = 0;
        d->tooltipPhase = 0;
        d->tooltipOwner = nullptr;
        d->tooltipGlyph = nullptr;
        d->tooltipPlacement = 0;
    }
}

void EnableTooltips() {
    SetTooltipsEnabled(1);
}

void DisableTooltips(Glyph* desktop) {
    ResetTooltip(desktop);
    if (DesktopData* d = GetData(desktop))
        d->tooltipsEnabled = 0;
}

void SetTooltipsEnabled(int32_t on) {
    if (DesktopData* d = GetData(GetCurrent()))
        d->tooltipsEnabled = on;
}

void SetTooltipDelay(float seconds) {
    if (DesktopData* d = GetData(GetCurrent()))
        d->tooltipDelay = seconds;
}
float GetTooltipDelay(Glyph* desktop) {
    DesktopData* d = GetData(desktop);
    return d ? d->tooltipDelay : 0.0f;
}
// A duration of 0 means no time limit, as chosen in phase 1. Phase 2 reads the value on each
// frame, so a change to a positive value also applies to a tip already being timed.
void SetTooltipDuration(Glyph* desktop, float seconds) {
    if (DesktopData* d = GetData(desktop))
        d->tooltipDuration = seconds;
}
float GetTooltipDuration(Glyph* desktop) {
    DesktopData* d = GetData(desktop);
    return d ? d->tooltipDuration : 0.0f;
}

// ---- Drag and drop ----------------------------------------------------------------------------------------------

void ArmDrag(Glyph* desktop, Glyph* glyph) {
    DesktopData* d = GetData(desktop);
    if (!d)
        return;
    // With no drag armed or running, the old container and target are dropped even when glyph is
    // null. An armed or running drag is left as it is.
    if (d->dragState == 0) {
        d->dragContainer = nullptr;
        d->dropTarget = nullptr;
    }
    if (!glyph || d->dragState != 0)
        return;
    const int32_t x = d->pointerX, y = d->pointerY;
    // A copy drag needs a container above the glyph and is not armed without one.
    // GM_DRAG_MAY_BEGIN is only prepared in dragMessage here, with the press point, and not sent.
    if (glyph->flags & GF_COPY_DRAG) {
        d->dragSource = nullptr;
        d->dragContainer = NearestContainer(glyph, false);
        if (d->dragContainer) {
            d->dragSource = d->dragGlyph = glyph;
            d->pressX = d->dragX = x;
            d->pressY = d->dragY = y;
            d->dragMessage =
                MakeMessage(GM_DRAG_MAY_BEGIN, GlyphArg(desktop), GlyphArg(glyph), GlyphArg(d->dragContainer), 0, x, y);
            d->dragState = 1;
        }
    } else if (glyph == d->capture && (glyph->flags & GF_SELF_DRAG)) {
        // A glyph that drags itself needs the capture but no container. Its GM_DRAG_STARTED is
        // likewise only stored.
        d->dragging = 0;
        d->dragMessage = MakeMessage(GM_DRAG_STARTED, GlyphArg(desktop), GlyphArg(glyph), x, y);
        d->dragGlyph = glyph;
        d->dragX = x;
        d->dragY = y;
        d->dragState = 1;
    }
}

// Makes glyph a front child of the desktop, gives it the capture and starts dragging it at the
// pointer plus (dx, dy). Returns 0 if the glyph or desktop is null or is lost on the way, 1 once
// the drag has started.
int32_t StartDrag(Glyph* glyph, Glyph* desktop, int32_t dx, int32_t dy) {
    DesktopData* d = GetData(desktop);
    if (!d || !glyph)
        return 0;
    GlyphWatch watch(glyph), watchDesktop(desktop);
    d->pressX = d->pointerX;
    d->pressY = d->pointerY;
    d->dragState = 2;
    // Without GF_DRAG_CONTAINER the dragged glyph cannot be taken by NearestContainer as a place
    // to drop. GF_SELF_DRAG is held back until the glyph is attached, captured and shown.
    glyph->flags = (glyph->flags & ~(GF_SELF_DRAG | GF_DRAG_CONTAINER)) | GF_COPY_DRAG | GF_DRAG_THRESHOLD;
    Glyph::Move(glyph, d->pointerX + dx, d->pointerY + dy);
    if (watch && watchDesktop)
        Glyph::AppendChild(glyph, desktop);
    if (!watch || !watchDesktop)
        return 0;
    Glyph::BringToFront(glyph);
    SetCapture(desktop, glyph);
    Glyph::Show(glyph, 1);
    if (!watch || !watchDesktop)
        return 0;
    glyph->flags |= GF_SELF_DRAG;
    d->dragging = 1;
    d->dragGlyph = glyph;
    // From here dragX and dragY hold the grab offset within the glyph: a pointer at 300 and an
    // origin of 290 give 10.
    d->dragX = d->pointerX - (glyph->absX + glyph->scrollX);
    d->dragY = d->pointerY - (glyph->absY + glyph->scrollY);
    GlyphMessage started = MakeMessage(GM_DRAG_STARTED, GlyphArg(desktop), GlyphArg(glyph), d->pointerX, d->pointerY);
    // Sent last, when the drag fields are complete. The result is 1 whatever the handler does.
    Glyph::SendMessage(glyph, &started);
    return 1;
}

int32_t StartDragYX(Glyph* glyph, Glyph* desktop, int32_t dy, int32_t dx) {
    return StartDrag(glyph, desktop, dx, dy);
}

// Drags a new glyph created from source, which itself stays in place. Source must have a container
// above it, else nothing starts and 0 is returned.
int32_t BeginCopyDrag(Glyph* source, int32_t dx, int32_t dy) {
    Glyph* desktop = GetCurrent();
    DesktopData* d = GetData(desktop);
    Glyph* container = NearestContainer(source, false);
    if (!d || !source || !container)
        return 0;
    Glyph* ghost = Glyph::Create(0, source);
    if (!ghost)
        return 0;
    Glyph::Show(ghost, 1);
    GlyphWatch watchSource(source), watchContainer(container), watchDesktop(desktop);
    StartDrag(ghost, desktop, dx, dy);
    if (!watchDesktop)
        return 0;
    // These are set after StartDrag, so a handler of GM_DRAG_STARTED does not see them yet. Each
    // becomes null if its glyph was freed meanwhile.
    d->dragContainer = watchContainer.get();
    d->dragSource = watchSource.get();
    return 1;
}

// Ends the drag held by the capture. A ghost from StartDrag carries both drag flags, so it first
// gets GM_DRAG_ENDED and then goes through the drop proper. A glyph with only GF_SELF_DRAG stops
// after the first part.
void Drop(Glyph* desktop) {
    DesktopData* d = GetData(desktop);
    if (!d)
        return;
    GlyphWatch watchDesktop(desktop);
    // Releasing the capture clears the desktop's own reference, so this watch keeps hold of the
    // dragged glyph for the later steps.
    GlyphWatch capture(d->capture);
    if (capture && (capture.get()->flags & GF_SELF_DRAG)) {
        SetCapture(desktop, nullptr);
        if (Glyph* g = d->dragGlyph) {
            GlyphMessage ended = MakeMessage(GM_DRAG_ENDED, GlyphArg(desktop), GlyphArg(g), d->pointerX, d->pointerY);
            Glyph::SendMessage(g, &ended);
            if (!watchDesktop)
                return;
        }
    }
    if (capture && (capture.get()->flags & GF_COPY_DRAG) && d->dragState == 2) {
        Glyph* ghost = capture.get();
        SetCapture(desktop, nullptr);
        // The ghost lies at the pointer, so it must leave the tree before FindGlyphAt looks for
        // what is under it.
        Glyph::RemoveChild(desktop, ghost);
        if (capture && watchDesktop)
            Glyph::Move(ghost, 0, 0);
        if (!watchDesktop)
            return;
        Glyph* under = FindGlyphAt(desktop, d->pointerX, d->pointerY);
        d->dropTarget = NearestContainer(under, true);
        bool dropped = false;
        if (Glyph* target = d->dropTarget) {
            // The target is asked first, with the pointer's position; a nonzero answer accepts.
            // GM_DROPPED then goes to the container the drag came from, with the press point, and
            // to the source only if that container returns 0.
            GlyphMessage may = MakeMessage(GM_MAY_DROP, GlyphArg(desktop), GlyphArg(d->dragSource),
                                           GlyphArg(d->dragContainer), GlyphArg(target), d->pointerX, d->pointerY);
            if (Glyph::SendMessage(target, &may) && watchDesktop) {
                dropped = true;
                GlyphMessage drop =
                    MakeMessage(GM_DROPPED, GlyphArg(desktop), GlyphArg(d->dragSource), GlyphArg(d->dragContainer),
                                GlyphArg(d->dropTarget), d->pressX, d->pressY);
                GlyphWatch source(d->dragSource);
                if (!Glyph::SendMessage(d->dragContainer, &drop) && source && watchDesktop)
                    Glyph::SendMessage(source.get(), &drop);
            }
            if (!watchDesktop)
                return;
        }
        // No target or a refusal counts as a cancel. This must come before the fields are cleared,
        // because CancelDrag acts only while dragState is 2 and takes its message arguments from
        // them.
        if (!dropped)
            CancelDrag(desktop);
        if (!watchDesktop)
            return;
        if (capture) {
            capture.get()->flags &= ~GF_SELF_DRAG;
            // A ghost is freed, but a glyph that is its own dragSource is kept. The freeing is
            // deferred, since this may run inside one of the glyph's handlers.
            if (capture.get() != d->dragSource)
                Glyph::DestroyLater(capture.get());
        }
    }
    ClearDragFields(d);
}

// Returns 2 when nothing is being dragged, which includes a drag that is only armed, and 1 after a
// cancel. The fields are cleared last because the messages are built from them.
int32_t CancelDrag(Glyph* desktop) {
    DesktopData* d = GetData(desktop);
    if (!d || d->dragState != 2)
        return 2;
    GlyphWatch watchDesktop(desktop);
    GlyphWatch g(d->dragGlyph);
    if (g && (g.get()->flags & GF_SELF_DRAG)) {
        SetCapture(desktop, nullptr);
        GlyphMessage m = MakeMessage(GM_DRAG_CANCELLED, GlyphArg(desktop), GlyphArg(g.get()), d->pointerX, d->pointerY);
        Glyph::SendMessage(g.get(), &m);
        if (!watchDesktop)
            return 1;
    }
    if (g && (g.get()->flags & GF_COPY_DRAG)) {
        GlyphMessage m = MakeMessage(GM_DRAG_ABORTED, GlyphArg(desktop), GlyphArg(d->dragSource),
                                     GlyphArg(d->dragContainer), GlyphArg(d->dropTarget), d->pressX, d->pressY);
        // The origin container hears of the abort first; if it returns 0, the dragged glyph itself
        // gets the message, unlike in Drop, where the source does.
        if (!Glyph::SendMessage(d->dragContainer, &m) && g && watchDesktop)
            Glyph::SendMessage(g.get(), &m);
        if (!watchDesktop)
            return 1;
        if (g)
            g.get()->flags &= ~GF_SELF_DRAG;
    }
    if (g && g.get() != d->dragSource)
        Glyph::DestroyLater(g.get());
    ClearDragFields(d);
    return 1;
}

// An armed drag already has a dragGlyph, so dragging decides whether it is reported.
Glyph* GetDragGlyph(Glyph* desktop) {
    DesktopData* d = GetData(desktop);
    return d && d->dragging ? d->dragGlyph : nullptr;
}

// ---- Minimised shelf --------------------------------------------------------------------------------------------

void ShelveWindow(Glyph* desktop, Glyph* window) {
    DesktopData* d = GetData(desktop);
    if (!d || !window)
        return;
    // Asked only while the height is 0, so the first window with a known height sets the row
    // height for the whole shelf.
    if (d->shelfRowHeight == 0 && DesktopHooks().frameTopHeight)
        d->shelfRowHeight = DesktopHooks().frameTopHeight(window);
    // A window already on the shelf keeps its place and is not added twice.
    if (V3D_ListFindData(window, d->minimizedList, nullptr) < 0)
        V3D_ListAddTail(d->minimizedList, nullptr, 0, window);
    LayoutShelf(desktop);
}

void UnshelveWindow(Glyph* desktop, Glyph* window) {
    DesktopData* d = GetData(desktop);
    if (!d || !window)
        return;
    // The windows after the removed one close up when the shelf is laid out again.
    V3D_ListRemoveData(d->minimizedList, window);
    LayoutShelf(desktop);
}

void LayoutShelf(Glyph* desktop) {
    DesktopData* d = GetData(desktop);
    if (!d)
        return;
    // Rows fill from left to right and stack upwards from the bottom edge. With a desktop height
    // of 600 and a row height of 20, the first seven windows get y 580; at the eighth, count % 8
    // is 0, so it starts a row at y 560 with x 0.
    int32_t y = desktop->height - d->shelfRowHeight;
    int32_t x = 0;
    int32_t count = 1;
    // Moving a window may let a handler change the shelf: walk a snapshot.
    V3DLIST* snapshot = V3D_ListClone(d->minimizedList);
    GlyphWatch watchDesktop(desktop);
    for (V3DLISTNODE* n = snapshot ? snapshot->head : nullptr; n && watchDesktop; n = n->next, ++count) {
        if (count % 8 == 0) {
            y -= d->shelfRowHeight;
            x = 0;
        }
        Glyph* window = static_cast<Glyph*>(n->data);
        // A skipped window still raises count but takes no width, so the next window in the row
        // moves into its place.
        if (V3D_ListFindData(window, d->minimizedList, nullptr) < 0)
            continue;  // forgotten meanwhile
        Glyph::Move(window, x, y);
        x += d->shelfWidth;
    }
    // The snapshot belongs to this function and is freed even when the desktop went away during
    // the walk.
    V3D_ListDestroy(snapshot);
}

// ---- Modal dialogs ----------------------------------------------------------------------------------------------

void PushModal(Glyph* desktop, Glyph* dialog) {
    if (DesktopData* d = GetData(desktop); d && dialog)
        V3D_ListAddHead(d->modalStack, nullptr, 0, dialog);
}

// Takes off the innermost dialog, whichever it is; an empty stack is left alone.
void PopModal(Glyph* desktop) {
    if (DesktopData* d = GetData(desktop); d && d->modalStack->count > 0)
        V3D_ListRemoveAt(d->modalStack, 0);
}

Glyph* GetTopModal(Glyph* desktop) {
    DesktopData* d = GetData(desktop);
    return d && d->modalStack->head ? static_cast<Glyph*>(d->modalStack->head->data) : nullptr;
}

int32_t GetModalDepth(Glyph* desktop) {
    DesktopData* d = GetData(desktop);
    return d ? d->modalStack->count : 0;
}

// Blocks the caller until the dialog ends. Calls may nest, since a handler or pump can run another
// dialog, which then lies above this one on the stack.
void RunModal(Glyph* desktop, Glyph* dialog, void (*pump)(int render)) {
    DesktopData* d = GetData(desktop);
    if (!d || !dialog)
        return;
    auto modalWord = [](Glyph* g) {
        return DesktopHooks().dialogModalWord ? DesktopHooks().dialogModalWord(g) : nullptr;
    };
    // Bit 0 is set before the dialog comes to the front, so handlers run by that already see it as
    // modal.
    if (uint32_t* word = modalWord(dialog))
        *word |= 1;
    GlyphWatch watchDialog(dialog), watchDesktop(desktop);
    Glyph::BringToFront(dialog);
    SetActiveWindow(desktop, dialog);
    if (!watchDialog || !watchDesktop)
        return;
    // Must come before the loop, which ends as soon as the dialog is missing from the stack.
    PushModal(desktop, dialog);
    // Ends when the dialog is hidden or freed (freeing takes it off the modal stack), or at WM_QUIT, which is
    // posted again for the outer loop.
    while (watchDialog && watchDesktop && !(dialog->flags & GF_HIDDEN) &&
           V3D_ListFindData(dialog, d->modalStack, nullptr) >= 0) {
        wnd::Message message;
        // At most one message is handled per pass, followed by one pump call. PeekMessage does not
        // wait, so the pace of the loop is left to pump.
        if (wnd::PeekMessage(&message, nullptr, 0, 0, wnd::PM_REMOVE)) {
            if (message.message == wnd::WM_QUIT) {
                wnd::PostQuitMessage(int(message.wParam));
                break;
            }
            wnd::DispatchMessage(&message);
        }
        if (pump && watchDialog && watchDesktop)
            pump(1);
    }
    // Removes this dialog by its pointer and not with PopModal, as it may already be off the stack
    // or have another dialog above it.
    if (watchDesktop)
        V3D_ListRemoveData(d->modalStack, watchDialog.get());
    // A dialog that outlived the loop loses its modal bit, so it can be shown again as an ordinary
    // one.
    if (watchDialog) {
        if (uint32_t* word = modalWord(dialog))
            *word &= ~1u;
    }
}

}  // namespace Desktop
