// View: child extent, scrolling by displacement, update locks and the content-changed notification.
#include "gui/widgets/view.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/widget_classes.h"

namespace {

// The first node of a glyph's child list, walked by links (not by index, which is quadratic over a long list, and
// not with the list's shared cursor, which a caller's walk may be using).
const V3DLISTNODE* FirstChildNode(const Glyph* glyph) {
    return glyph && glyph->children ? glyph->children->head : nullptr;
}

// The bounding box of a view's children (those filtered out skipped), each with its own displacement.
struct ExtentBox {
    int64_t minX = INT_MAX, minY = INT_MAX, maxX = -INT_MAX, maxY = -INT_MAX;
    bool any = false;
    // offsetX, offsetY: the child's displacement (the view's when its owner displaces the children).
    void Add(const Glyph* c, int32_t offsetX, int32_t offsetY) {
        if (!c || (c->flags & GF_FILTERED))
            return;
        any = true;
        minX = std::min<int64_t>(minX, int64_t(c->x) + offsetX);
        minY = std::min<int64_t>(minY, int64_t(c->y) + offsetY);
        maxX = std::max<int64_t>(maxX, int64_t(c->x) + offsetX + c->width);
        maxY = std::max<int64_t>(maxY, int64_t(c->y) + offsetY + c->height);
    }
    void Add(const Glyph* c) {
        if (c)
            Add(c, c->offsetX, c->offsetY);
    }
    void Store(ViewData* d) const {
        if (!any) {
            // No child, or every child filtered out: an empty extent.
            d->extentX = d->extentY = d->extentW = d->extentH = 0;
            return;
        }
        d->extentX = int32_t(minX);
        d->extentY = int32_t(minY);
        d->extentW = int32_t(maxX - minX);
        d->extentH = int32_t(maxY - minY);
    }
};

// The owner shows the children and gives them their displacement.
bool OwnerScrolls(const ViewData* d) {
    return (d->viewFlags & (VF_OWNER_SHOWS | VF_OWNER_SCROLLS)) == (VF_OWNER_SHOWS | VF_OWNER_SCROLLS);
}

void Displace(const Glyph* view, const ViewData* d, Glyph* c) {
    c->offsetX = d->scrollOffsetX;
    c->offsetY = d->scrollOffsetY;
    if ((d->viewFlags & VF_OWNER_SHOWS) && !(c->flags & GF_SHOWN)) {
        // Scrolling moves a child only by its displacement: its place and clip follow the view, which the scroll
        // leaves where it is (and every move or resize of the view updates all of its subtree), so of the child's
        // own geometry only its scroll position changes. Its subtree waits for the owner.
        c->scrollX = view->scrollX + c->offsetX;
        c->scrollY = view->scrollY + c->offsetY;
    } else {
        Glyph::UpdateGeometry(c);
    }
}

void Notify(Glyph* view, int code) {
    GlyphMessage m = MakeMessage(code, 0, GlyphArg(view));
    Glyph::SendMessage(view, &m);
}

// The extent of a view's children but one (a child being removed, which is still in the list; null for none).
void ComputeExtentWithout(Glyph* view, const Glyph* leaving) {
    ViewData* d = View::Data(view);
    if (!d)
        return;
    d->viewFlags &= ~uint32_t(VF_EXTENT_STORED);
    const bool ownerScrolls = OwnerScrolls(d);
    ExtentBox box;
    for (const V3DLISTNODE* n = FirstChildNode(view); n; n = n->next) {
        const auto* c = static_cast<const Glyph*>(n->data);
        if (c == leaving)
            continue;
        if (ownerScrolls)
            box.Add(c, d->scrollOffsetX, d->scrollOffsetY);
        else
            box.Add(c);
    }
    box.Store(d);
}

}  // namespace

int32_t View::GetClassId() {
    return ViewClassId;
}
int32_t View::OwnDataSize() {
    return int32_t(sizeof(ViewData));
}
ViewData* View::Data(const Glyph* view) {
    return static_cast<ViewData*>(Glyph::GetClassData(view, ViewClassId));
}

int32_t View::Init(Glyph* view, Glyph* source) {
    auto* d = static_cast<ViewData*>(Glyph::GetClassData(view, ViewClassId));
    if (!d)
        return 0;
    const ViewData* t = source ? Data(source) : nullptr;
    if (t)
        *d = *t;
    else
        memset(d, 0, sizeof *d);
    return 1;
}

void View::ComputeExtent(Glyph* view) {
    ComputeExtentWithout(view, nullptr);
}

void View::StoreOwnerExtent(Glyph* view, bool any, int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) {
    ViewData* d = Data(view);
    if (!d || !OwnerScrolls(d))
        return;
    ExtentBox box;
    box.any = any;
    box.minX = int64_t(minX) + d->scrollOffsetX;
    box.minY = int64_t(minY) + d->scrollOffsetY;
    box.maxX = int64_t(maxX) + d->scrollOffsetX;
    box.maxY = int64_t(maxY) + d->scrollOffsetY;
    box.Store(d);
    d->viewFlags |= VF_EXTENT_STORED;
}

int32_t View::AppendChild(Glyph* child, Glyph* view) {
    if (!Data(view))
        return 0;
    return Glyph::InsertChild(Glyph::GetChildCount(view), child, view);
}
Glyph* View::CreateChild(int32_t classId, Glyph* parent, int32_t x, int32_t y, int32_t width, int32_t height) {
    Glyph* g = Glyph::Create(classId, nullptr);
    if (!g)
        return nullptr;
    if (parent && !Glyph::AppendChild(g, parent)) {
        Glyph::Free(g);
        return nullptr;
    }
    Glyph::Move(g, x, y);
    Glyph::Resize(g, width, height);
    return g;
}
void View::RemoveChild(Glyph* view, Glyph* child) {
    if (Data(view))
        Glyph::RemoveChild(view, child);
}
void View::RemoveAllChildren(Glyph* view) {
    if (Data(view))
        Glyph::RemoveAllChildren(view);
}
void View::FreeAllChildren(Glyph* view) {
    ViewData* d = Data(view);
    if (!d)
        return;
    d->viewFlags |= VF_SCROLLING;
    while (Glyph* child = Glyph::GetChild(view, 0)) {
        Glyph::RemoveChild(view, child);
        Glyph::Free(child);
        if (!(d = Data(view)))
            return;
    }
    d->viewFlags &= ~uint32_t(VF_SCROLLING);
    ComputeExtent(view);
}
Glyph* View::GetChild(Glyph* view, int32_t index) {
    return Data(view) ? Glyph::GetChild(view, index) : nullptr;
}
int32_t View::IndexOfChild(Glyph* view, Glyph* child) {
    return Data(view) ? Glyph::IndexOfChild(view, child) : -1;
}
int32_t View::GetChildCount(Glyph* view) {
    return Data(view) ? Glyph::GetChildCount(view) : 0;
}

void View::GetContentExtent(Glyph* view, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    ViewData* d = Data(view);
    if (!d)
        return;
    if (x)
        *x = d->extentX;
    if (y)
        *y = d->extentY;
    if (width)
        *width = d->extentW;
    if (height)
        *height = d->extentH;
}
void View::SetContentHeight(Glyph* view, int32_t height) {
    if (ViewData* d = Data(view)) {
        d->extentX = d->extentY = d->extentW = 0;
        d->extentH = height;
    }
}
void View::GetScrollPos(Glyph* view, int32_t* offsetX, int32_t* offsetY) {
    ViewData* d = Data(view);
    if (!d)
        return;
    if (offsetX)
        *offsetX = d->scrollOffsetX;
    if (offsetY)
        *offsetY = d->scrollOffsetY;
}

void View::ScrollTo(Glyph* view, int32_t offsetY, int32_t offsetX) {
    ViewData* d = Data(view);
    if (!d)
        return;
    if (OwnerScrolls(d)) {
        // Every child has the view's displacement, so the extent moves by the change; an empty view keeps none.
        if (FirstChildNode(view)) {
            d->extentX = int32_t(int64_t(d->extentX) + offsetX - d->scrollOffsetX);
            d->extentY = int32_t(int64_t(d->extentY) + offsetY - d->scrollOffsetY);
        } else {
            d->extentX = d->extentY = d->extentW = d->extentH = 0;
        }
        d->scrollOffsetX = offsetX;
        d->scrollOffsetY = offsetY;
        Notify(view, kViewScrolled);
        return;
    }
    d->viewFlags |= VF_SCROLLING;
    d->scrollOffsetX = offsetX;
    d->scrollOffsetY = offsetY;
    // The extent is gathered in the same walk: the geometry update changes no child's place, size or flags, and
    // one walk over a long child list costs half of two.
    ExtentBox box;
    for (const V3DLISTNODE* n = FirstChildNode(view); n;) {
        const V3DLISTNODE* next = n->next;
        if (auto* c = static_cast<Glyph*>(n->data)) {
            Displace(view, d, c);
            box.Add(c);
        }
        n = next;
    }
    d->viewFlags &= ~uint32_t(VF_SCROLLING);
    box.Store(d);
    d->viewFlags &= ~uint32_t(VF_EXTENT_STORED);
    Notify(view, kViewScrolled);
}
void View::ScrollBy(Glyph* view, int32_t dy, int32_t dx) {
    ViewData* d = Data(view);
    if (!d || (dy == 0 && dx == 0))
        return;
    ScrollTo(view, d->scrollOffsetY + dy, d->scrollOffsetX + dx);
}
void View::ScrollToTop(Glyph* view) {
    ViewData* d = Data(view);
    if (d && d->extentY != 0)
        ScrollBy(view, -d->extentY, 0);
}
void View::ScrollToBottom(Glyph* view) {
    ViewData* d = Data(view);
    if (!d)
        return;
    const int32_t want = view->height - d->extentH;
    if (d->extentY != want)
        ScrollBy(view, want - d->extentY, 0);
}
void View::ScrollToLeft(Glyph* view) {
    ViewData* d = Data(view);
    if (d && d->extentX != 0)
        ScrollBy(view, 0, -d->extentX);
}
void View::ScrollToRight(Glyph* view) {
    ViewData* d = Data(view);
    if (!d)
        return;
    const int32_t want = view->width - d->extentW;
    if (d->extentX != want)
        ScrollBy(view, 0, want - d->extentX);
}
void View::CenterHorizontally(Glyph* view) {
    ViewData* d = Data(view);
    if (d && d->extentW && d->extentH)
        ScrollBy(view, 0, view->width / 2 - d->extentW / 2 - d->extentX);
}
void View::CenterVertically(Glyph* view) {
    ViewData* d = Data(view);
    if (d && d->extentW && d->extentH)
        ScrollBy(view, view->height / 2 - d->extentH / 2 - d->extentY, 0);
}
void View::FitToContent(Glyph* view) {
    if (!Data(view))
        return;
    ScrollToTop(view);
    ScrollToLeft(view);
    ComputeExtent(view);
    ViewData* d = Data(view);
    if (d)
        Glyph::ResizeIfNeeded(view, d->extentW, d->extentH);
}

void View::BeginUpdate(Glyph* view) {
    if (ViewData* d = Data(view)) {
        d->viewFlags |= VF_LOCKED;
        ++d->lockCount;
    }
}
void View::EndUpdate(Glyph* view) {
    ViewData* d = Data(view);
    if (!d)
        return;
    if (--d->lockCount < 1) {
        d->viewFlags &= ~uint32_t(VF_LOCKED);
        d->lockCount = 0;
        if (d->viewFlags & VF_EXTENT_STORED)
            d->viewFlags &= ~uint32_t(VF_EXTENT_STORED);
        else
            ComputeExtent(view);
        Notify(view, kViewContentChanged);
    }
}
void View::SetUpdateLock(Glyph* view, int32_t on) {
    ViewData* d = Data(view);
    if (!d)
        return;
    if (on) {
        BeginUpdate(view);
        return;
    }
    d->viewFlags &= ~uint32_t(VF_LOCKED);
    d->lockCount = 0;
    ComputeExtent(view);
    Notify(view, kViewContentChanged);
}
int32_t View::IsUpdateLocked(Glyph* view) {
    ViewData* d = Data(view);
    return d && (d->viewFlags & VF_LOCKED) ? 1 : 0;
}
void View::SetOwnerShowsChildren(Glyph* view, int32_t on) {
    if (ViewData* d = Data(view))
        d->viewFlags = on ? d->viewFlags | VF_OWNER_SHOWS : d->viewFlags & ~uint32_t(VF_OWNER_SHOWS);
}
void View::SetOwnerScrollsChildren(Glyph* view, int32_t on) {
    if (ViewData* d = Data(view))
        d->viewFlags = on ? d->viewFlags | VF_OWNER_SCROLLS : d->viewFlags & ~uint32_t(VF_OWNER_SCROLLS);
}
void View::DisplaceChild(Glyph* view, Glyph* child) {
    if (const ViewData* d = Data(view); d && child)
        Displace(view, d, child);
}
void View::ScreenToContent(Glyph* view, int32_t* x, int32_t* y) {
    if (!Data(view))
        return;
    if (x)
        *x -= view->absX;
    if (y)
        *y -= view->absY;
}
void View::ParentToScreen(Glyph* view, int32_t* x, int32_t* y) {
    if (Data(view))
        Glyph::ParentToScreen(view, x, y);
}

int32_t View::HandleMessage(Glyph* view, GlyphMessage* m) {
    ViewData* d = Data(view);
    if (!d)
        return GlyphClass::CallHandler(PictureClassId, view, m);
    switch (m->code) {
        case GM_DESTROYING:
            SetUpdateLock(view, 1);
            return 1;
        case GM_POINTER_ENTERED:
        case GM_POINTER_LEFT:
            return 1;
        case GM_ACTIVATED:
            Desktop::SetFocus(Desktop::GetCurrent(), view);
            return 1;
        case GM_CHILD_ADDED:
        case GM_CHILD_MOVED:
            if (Glyph* child = ArgGlyph(m->args[0]); child && Glyph::IsChildOf(child, view))
                Glyph::SetScrollOffset(child, d->scrollOffsetX, d->scrollOffsetY);
            [[fallthrough]];
        case GM_CHILD_REMOVING:
        case GM_CHILD_RESIZED: {
            d->viewFlags &= ~uint32_t(VF_EXTENT_STORED);
            Glyph* child = ArgGlyph(m->args[0]);
            if (!child || !Glyph::IsChildOf(child, view) || (d->viewFlags & (VF_SCROLLING | VF_LOCKED)))
                return GlyphClass::CallHandler(PictureClassId, view, m);
            // A child being removed is still in the list: the extent is that of the others.
            ComputeExtentWithout(view, m->code == GM_CHILD_REMOVING ? child : nullptr);
            Notify(view, kViewContentChanged);
            return GlyphClass::CallHandler(PictureClassId, view, m);
        }
        default:
            return GlyphClass::CallHandler(PictureClassId, view, m);
    }
}
