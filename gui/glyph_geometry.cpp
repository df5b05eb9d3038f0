// Glyph: geometry and the move and resize requests, message delivery and the root handler, hit testing and the
// drawing walk.
#include <algorithm>
#include <vector>

#include "core/list.h"
#include "gui/glyph.h"
#include "gui/glyph_local.h"
#include "gui/glyph_message.h"
#include "render/v3d_2d.h"

namespace {

int32_t ScreenX(const Glyph* g) {
    return g->absX + g->scrollX;
}
int32_t ScreenY(const Glyph* g) {
    return g->absY + g->scrollY;
}

struct Rect {
    int32_t left, top, right, bottom;
};

// The glyph's screen rectangle, cut by its own clip (when it has one).
Rect ShownRect(const Glyph* g) {
    Rect r{ScreenX(g), ScreenY(g), ScreenX(g) + g->width, ScreenY(g) + g->height};
    if (g->clipW >= 0) {
        r.left = std::max(r.left, g->clipX);
        r.top = std::max(r.top, g->clipY);
        r.right = std::min(r.right, g->clipX + g->clipW);
        r.bottom = std::min(r.bottom, g->clipY + g->clipH);
    }
    return r;
}

// The screen size a walk gives the unclipped glyphs, read once per walk.
struct Screen {
    int32_t w, h;
};

// Sets the glyph's screen place, scroll and clip from its parent's; true when any of them changed.
bool UpdateOne(Glyph* glyph, const Screen& screen) {
    const Glyph* p = glyph->parent;
    const int32_t old[8] = {glyph->absX,  glyph->absY,  glyph->scrollX, glyph->scrollY,
                            glyph->clipX, glyph->clipY, glyph->clipW,   glyph->clipH};
    if (p) {
        glyph->absX = p->absX + glyph->x;
        glyph->absY = p->absY + glyph->y;
        glyph->scrollX = p->scrollX + glyph->offsetX;
        glyph->scrollY = p->scrollY + glyph->offsetY;
    } else {
        glyph->absX = glyph->x;
        glyph->absY = glyph->y;
        glyph->offsetX = glyph->offsetY = 0;
        glyph->scrollX = glyph->scrollY = 0;
    }
    if (!p || (glyph->flags & GF_UNCLIPPED)) {
        glyph->clipX = 0;
        glyph->clipY = 0;
        glyph->clipW = screen.w;
        glyph->clipH = screen.h;
    } else {
        const Rect r = ShownRect(p);
        glyph->clipX = r.left;
        glyph->clipY = r.top;
        glyph->clipW = r.right - r.left;  // negative when they do not overlap
        glyph->clipH = r.bottom - r.top;
    }
    return old[0] != glyph->absX || old[1] != glyph->absY || old[2] != glyph->scrollX || old[3] != glyph->scrollY ||
           old[4] != glyph->clipX || old[5] != glyph->clipY || old[6] != glyph->clipW || old[7] != glyph->clipH;
}

// The screen size of the last walk: every unclipped glyph holds it.
Screen g_walkedScreen{-1, -1};

std::vector<Glyph*> g_unclipped;

// A child's subtree is walked only when the child's own place, scroll or clip changed: its descendants take theirs
// from it alone (and their own fields, each change of which walks them), so they already hold what a walk would
// give; only the unclipped ones also take the screen size, and a change of it walks each of them (below).
void UpdateChildren(Glyph* glyph, const Screen& screen, bool all) {
    if (!glyph->children)
        return;
    for (V3DLISTNODE* n = glyph->children->head; n; n = n->next) {
        Glyph* child = static_cast<Glyph*>(n->data);
        if (UpdateOne(child, screen) || all)
            UpdateChildren(child, screen, all);
    }
}

Glyph* ChildAt(const V3DLISTNODE* node) {
    return static_cast<Glyph*>(node->data);
}

}  // namespace

void GuiScreenSize(int32_t* width, int32_t* height) {
    int w = 0, h = 0;
    V3D_ScreenSize(&w, &h);
    *width = w;
    *height = h;
}

// ---- Geometry ---------------------------------------------------------------------------------------------------

void Glyph::UpdateGeometry(Glyph* glyph) {
    if (!glyph)
        return;
    Screen screen{0, 0};
    GuiScreenSize(&screen.w, &screen.h);
    if (screen.w != g_walkedScreen.w || screen.h != g_walkedScreen.h) {
        g_walkedScreen = screen;
        // Each unclipped glyph and its subtree take the new size, under ancestors that keep their places or not.
        const std::vector<Glyph*> unclipped = g_unclipped;
        for (Glyph* u : unclipped) {
            UpdateOne(u, screen);
            UpdateChildren(u, screen, true);
        }
    }
    // The glyph's own size may have changed: its children are walked whatever its place.
    UpdateOne(glyph, screen);
    UpdateChildren(glyph, screen, false);
}

void GuiNoteUnclipped(Glyph* glyph) {
    if (glyph && std::find(g_unclipped.begin(), g_unclipped.end(), glyph) == g_unclipped.end())
        g_unclipped.push_back(glyph);
}

void GuiForgetUnclipped(const Glyph* glyph) {
    g_unclipped.erase(std::remove(g_unclipped.begin(), g_unclipped.end(), glyph), g_unclipped.end());
}

void Glyph::Move(Glyph* glyph, int32_t x, int32_t y) {
    if (!glyph)
        return;
    GlyphWatch watch(glyph);
    GlyphMessage request =
        MakeMessage(GM_MOVE_REQUEST, 0, reinterpret_cast<intptr_t>(&x), reinterpret_cast<intptr_t>(&y));
    if (!SendMessage(glyph, &request) || !watch)
        return;
    glyph->x = x;
    glyph->y = y;
    UpdateGeometry(glyph);
    SendTo(glyph, GM_MOVED, x, y);
    if (watch && glyph->parent)
        SendTo(glyph->parent, GM_CHILD_MOVED, GlyphArg(glyph));
}

void Glyph::Resize(Glyph* glyph, int32_t width, int32_t height) {
    if (!glyph)
        return;
    width = std::max(width, 0);
    height = std::max(height, 0);
    GlyphWatch watch(glyph);
    GlyphMessage request =
        MakeMessage(GM_RESIZE_REQUEST, 0, reinterpret_cast<intptr_t>(&width), reinterpret_cast<intptr_t>(&height));
    if (!SendMessage(glyph, &request) || !watch)
        return;
    // A handler's rewrite is kept, but a size never goes negative.
    glyph->width = std::max(width, 0);
    glyph->height = std::max(height, 0);
    UpdateGeometry(glyph);
    SendTo(glyph, GM_RESIZED, glyph->width, glyph->height);
    if (watch && glyph->parent)
        SendTo(glyph->parent, GM_CHILD_RESIZED, GlyphArg(glyph));
}

void Glyph::MoveIfNeeded(Glyph* glyph, int32_t x, int32_t y) {
    if (glyph && (glyph->x != x || glyph->y != y))
        Move(glyph, x, y);
}

void Glyph::ResizeIfNeeded(Glyph* glyph, int32_t width, int32_t height) {
    if (glyph && (glyph->width != width || glyph->height != height))
        Resize(glyph, width, height);
}

void Glyph::MoveToScreen(Glyph* glyph, int32_t screenX, int32_t screenY) {
    if (!glyph)
        return;
    if (glyph->parent) {
        Move(glyph, screenX - glyph->parent->absX - glyph->parent->scrollX - glyph->offsetX,
             screenY - glyph->parent->absY - glyph->parent->scrollY - glyph->offsetY);
    } else {
        Move(glyph, screenX - glyph->scrollX, screenY - glyph->scrollY);
    }
}

void Glyph::SetPositionRaw(Glyph* glyph, int32_t x, int32_t y) {
    if (!glyph)
        return;
    glyph->x = x;
    glyph->y = y;
    UpdateGeometry(glyph);
}

void Glyph::SetSizeRaw(Glyph* glyph, int32_t width, int32_t height) {
    if (!glyph)
        return;
    glyph->width = std::max(width, 0);
    glyph->height = std::max(height, 0);
    UpdateGeometry(glyph);
}

void Glyph::OffsetPosition(Glyph* glyph, int32_t dx, int32_t dy) {
    if (!glyph)
        return;
    glyph->x -= dx;
    glyph->y -= dy;
}

void Glyph::GetPosition(const Glyph* glyph, int32_t* x, int32_t* y) {
    if (x)
        *x = glyph ? glyph->x : 0;
    if (y)
        *y = glyph ? glyph->y : 0;
}

void Glyph::GetSize(const Glyph* glyph, int32_t* width, int32_t* height) {
    if (width)
        *width = glyph ? glyph->width : 0;
    if (height)
        *height = glyph ? glyph->height : 0;
}

int32_t Glyph::GetWidth(const Glyph* glyph) {
    return glyph ? glyph->width : 0;
}
int32_t Glyph::GetHeight(const Glyph* glyph) {
    return glyph ? glyph->height : 0;
}

void Glyph::SetScrollOffset(Glyph* glyph, int32_t dx, int32_t dy) {
    if (!glyph)
        return;
    glyph->offsetX = dx;
    glyph->offsetY = dy;
    UpdateGeometry(glyph);
}

void Glyph::GetScrollOffset(const Glyph* glyph, int32_t* dx, int32_t* dy) {
    if (dx)
        *dx = glyph ? glyph->offsetX : 0;
    if (dy)
        *dy = glyph ? glyph->offsetY : 0;
}

void Glyph::GetScrolledPosition(const Glyph* glyph, int32_t* x, int32_t* y) {
    if (x)
        *x = glyph ? glyph->x + glyph->scrollX : 0;
    if (y)
        *y = glyph ? glyph->y + glyph->scrollY : 0;
}

void Glyph::ParentToScreen(const Glyph* glyph, int32_t* x, int32_t* y) {
    if (!glyph || !glyph->parent)
        return;
    if (x)
        *x += glyph->parent->absX;
    if (y)
        *y += glyph->parent->absY;
}

void Glyph::ScreenToLocal(const Glyph* glyph, int32_t* x, int32_t* y) {
    if (!glyph)
        return;
    if (x)
        *x -= glyph->absX;
    if (y)
        *y -= glyph->absY;
}

void Glyph::SetUnclipped(Glyph* glyph) {
    if (!glyph)
        return;
    glyph->flags |= GF_UNCLIPPED;
    GuiNoteUnclipped(glyph);
    UpdateGeometry(glyph);
    if (glyph->parent)
        SendTo(glyph->parent, GM_CHILD_UNCLIPPED, GlyphArg(glyph));
}

void Glyph::ExtendBox(float box[4], const Glyph* glyph) {
    if (!box || !glyph)
        return;
    box[0] = std::min(box[0], float(glyph->absX));
    box[1] = std::min(box[1], float(glyph->absY));
    box[2] = std::max(box[2], float(glyph->absX + glyph->width - 1));
    box[3] = std::max(box[3], float(glyph->absY + glyph->height - 1));
}

void Glyph::FitToChildren(Glyph* glyph) {
    if (!glyph)
        return;
    float box[4] = {1e38f, 1e38f, -1e38f, -1e38f};
    if (glyph->children && glyph->children->head) {
        for (V3DLISTNODE* n = glyph->children->head; n; n = n->next)
            ExtendBox(box, ChildAt(n));
    } else {
        ExtendBox(box, glyph);
    }
    const int32_t dx = int32_t(box[0]) - glyph->absX;
    const int32_t dy = int32_t(box[1]) - glyph->absY;
    glyph->x += dx;
    glyph->y += dy;
    glyph->width = std::max(int32_t(box[2] - box[0]) + 1, 0);
    glyph->height = std::max(int32_t(box[3] - box[1]) + 1, 0);
    if (glyph->children) {
        for (V3DLISTNODE* n = glyph->children->head; n; n = n->next) {
            ChildAt(n)->x -= dx;
            ChildAt(n)->y -= dy;
        }
    }
    UpdateGeometry(glyph);
    GlyphWatch watch(glyph);
    SendTo(glyph, GM_MOVED, glyph->x, glyph->y);
    if (watch)
        SendTo(glyph, GM_RESIZED, glyph->width, glyph->height);
    if (watch && glyph->parent)
        SendTo(glyph->parent, GM_CHILD_MOVED, GlyphArg(glyph));
    if (watch && glyph->parent)
        SendTo(glyph->parent, GM_CHILD_RESIZED, GlyphArg(glyph));
}

// ---- Messages ---------------------------------------------------------------------------------------------------

int32_t Glyph::SendMessage(Glyph* glyph, GlyphMessage* message) {
    if (!glyph)
        return 0;
    if (glyph->handlerOverride)
        return glyph->handlerOverride(glyph, message);
    // The record of the glyph's class id, taken at creation (ids never change while glyphs exist); a glyph of an
    // unregistered class answers 0, a class without handler 1, as GlyphClass::CallHandler does.
    if (!glyph->classRec || !message)
        return 0;
    return glyph->classRec->handler ? glyph->classRec->handler(glyph, message) : 1;
}

void Glyph::Broadcast(Glyph* glyph, GlyphMessage* message) {
    if (!glyph)
        return;
    GlyphWatch watch(glyph);
    SendMessage(glyph, message);
    if (!watch || !glyph->children)
        return;
    for (V3DLISTNODE* n = glyph->children->head; n;) {
        V3DLISTNODE* next = n->next;
        Broadcast(ChildAt(n), message);
        n = next;
    }
}

namespace {

// How many levels below the ancestor the glyph is; 0 when it is not below it.
int32_t DepthBelow(const Glyph* glyph, const Glyph* ancestor) {
    int32_t depth = 0;
    for (const Glyph* g = glyph; g && ancestor; g = g->parent, ++depth)
        if (g == ancestor)
            return depth;
    return 0;
}

}  // namespace

int32_t Glyph::HandleMessage(Glyph* glyph, GlyphMessage* message) {
    if (!glyph || !message)
        return 0;
    const intptr_t code = message->code;
    if (code == GM_FREE_GLYPH) {
        GuiFreePending(ArgGlyph(message->args[0]));
        return 1;
    }
    if (code < 4)
        return 0;  // the drag-and-drop questions are refused
    if (code <= 32)
        return 1;
    // Notifications and unhandled input bubble up the tree. A move or resize notice passes by the ancestors whose
    // class reacts to no such notice from that far below (and that have no handler override): their handlers would
    // only have passed it on.
    Glyph* up = glyph->parent;
    if (code == GM_CHILD_RESIZED || code == GM_CHILD_MOVED) {
        int32_t depth = DepthBelow(ArgGlyph(message->args[0]), glyph);
        while (depth > 0 && up && !up->handlerOverride && up->classRec && up->classRec->geometryNoticeDepth > 0 &&
               depth + 1 > up->classRec->geometryNoticeDepth) {
            up = up->parent;
            ++depth;
        }
    }
    return up ? SendMessage(up, message) : 1;
}

// ---- Hit testing ------------------------------------------------------------------------------------------------

namespace {

// The point lies in the glyph's shown, clipped rectangle (its own hit test not asked).
bool InsideShownRect(const Glyph* glyph, int32_t x, int32_t y) {
    if (!glyph || glyph->width == 0 || glyph->height == 0 || (glyph->flags & GF_HIDDEN))
        return false;
    const Rect r = ShownRect(glyph);
    return x >= r.left && y >= r.top && x < r.right && y < r.bottom;
}

}  // namespace

int32_t Glyph::HitTest(Glyph* glyph, int32_t x, int32_t y) {
    if (!InsideShownRect(glyph, x, y))
        return 0;
    return glyph->hitTest ? glyph->hitTest(glyph, x, y) : 1;
}

// A glyph's own hit test (an opaque-pixel test, a frame's pieces) only decides whether the glyph itself takes the
// point: its children are searched wherever its rectangle holds the point, so that a button over a transparent part
// of a panel's picture still takes the pointer.
Glyph* Glyph::FindGlyphAt(Glyph* glyph, int32_t x, int32_t y) {
    if (!InsideShownRect(glyph, x, y))
        return nullptr;
    if (glyph->children) {
        for (V3DLISTNODE* n = glyph->children->tail; n; n = n->prev) {
            Glyph* child = ChildAt(n);
            if (child->flags & GF_NO_HIT)
                continue;
            if (Glyph* found = FindGlyphAt(child, x, y))
                return found;
        }
    }
    return !glyph->hitTest || glyph->hitTest(glyph, x, y) ? glyph : nullptr;
}

Glyph* Glyph::FindHoverTrackedAt(Glyph* glyph, int32_t x, int32_t y) {
    if (!InsideShownRect(glyph, x, y))
        return nullptr;
    if (glyph->children) {
        for (V3DLISTNODE* n = glyph->children->tail; n; n = n->prev) {
            if (Glyph* found = FindHoverTrackedAt(ChildAt(n), x, y))
                return found;
        }
    }
    return (glyph->flags & GF_HOVER_TRACKED) && (!glyph->hitTest || glyph->hitTest(glyph, x, y)) ? glyph : nullptr;
}

int32_t Glyph::IsOutsideClip(const Glyph* glyph) {
    if (!glyph)
        return 0;
    const int32_t left = ScreenX(glyph), top = ScreenY(glyph);
    const int32_t right = left + glyph->width, bottom = top + glyph->height;
    return right < glyph->clipX || bottom < glyph->clipY || left > glyph->clipX + glyph->clipW ||
                   top > glyph->clipY + glyph->clipH
               ? 1
               : 0;
}

// ---- Drawing ----------------------------------------------------------------------------------------------------

namespace {

// The clip rectangle the drawing walk last gave the renderer, so that an unchanged one is not set again.
struct WalkClip {
    int x, y, w, h;
    bool set;
};

void SetWalkClip(WalkClip& last, int x, int y, int w, int h) {
    if (last.set && last.x == x && last.y == y && last.w == w && last.h == h)
        return;
    V3D_SetClipRect(x, y, w, h);
    last = WalkClip{x, y, w, h, true};
}

// Draws a glyph inside the clip (cx, cy, cw, ch) of its parent (the screen at the top). Each glyph's paint
// messages see the renderer clipped to the glyph's rectangle cut by that clip.
void DrawWalk(Glyph* glyph, int32_t secondPass, int cx, int cy, int cw, int ch, WalkClip& last) {
    if (!(glyph->flags & GF_SHOWN) || (glyph->flags & GF_HIDDEN))
        return;
    if ((glyph->flags & GF_UNCLIPPED) && !secondPass)
        return;
    if (glyph->width == 0 || glyph->height == 0)
        return;
    int left = ScreenX(glyph), top = ScreenY(glyph);
    int right = left + glyph->width, bottom = top + glyph->height;
    if (right <= cx || bottom <= cy || left >= cx + cw || top >= cy + ch)
        return;  // the whole subtree lies outside the current clip
    left = std::max(left, cx);
    top = std::max(top, cy);
    right = std::min(right, cx + cw);
    bottom = std::min(bottom, cy + ch);
    const int w = right - left, h = bottom - top;
    SetWalkClip(last, left, top, w, h);

    GlyphWatch watch(glyph);
    GlyphMessage paint = MakeMessage(GM_PAINT);
    Glyph::SendMessage(glyph, &paint);
    if (watch && glyph->children) {
        // Handlers must not free siblings while painting (they use Glyph::DestroyLater); the next link is taken
        // before each child is drawn so that a child that frees itself does not end the walk.
        GlyphWatch lastChild(nullptr);
        for (V3DLISTNODE* n = glyph->children->head; n && watch;) {
            V3DLISTNODE* next = n->next;
            Glyph* child = ChildAt(n);
            if (child->flags & GF_DRAW_LAST)
                lastChild.set(child);
            else
                DrawWalk(child, secondPass, left, top, w, h, last);
            n = next;
        }
        if (watch && lastChild)
            DrawWalk(lastChild.get(), secondPass, left, top, w, h, last);
    }
    if (!watch)
        return;
    SetWalkClip(last, left, top, w, h);
    GlyphMessage after = MakeMessage(GM_PAINT_AFTER);
    Glyph::SendMessage(glyph, &after);
}

}  // namespace

void Glyph::Draw(Glyph* glyph, int32_t secondPass) {
    if (!glyph)
        return;
    // The renderer's clip (the screen when clipping is off) bounds the walk and is given back afterwards.
    int cx = 0, cy = 0, cw = 0, ch = 0;
    const int clipping = V3D_GetClipRect(&cx, &cy, &cw, &ch);
    WalkClip last{0, 0, 0, 0, false};
    DrawWalk(glyph, secondPass, cx, cy, cw, ch, last);
    if (!last.set)
        return;  // nothing was drawn: the renderer's clip is untouched
    if (clipping)
        V3D_SetClipRect(cx, cy, cw, ch);
    else
        V3D_ClearClipRect();
}
