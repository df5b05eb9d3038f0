// View: the toolkit's scrolling container. Draws as a Picture, keeps the extent of its children and gives every
// child one scroll displacement; tells itself message 75 when the content changes, unless an update lock holds.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

enum : uint32_t {
    VF_SCROLLING = 0x1,
    VF_LOCKED = 0x2,
    // Scrolling keeps the geometry of every child exact but leaves the subtrees of children that are not shown
    // (flag 0x1 clear) as they were: the owner refreshes a child's subtree (Glyph::UpdateGeometry) whenever it
    // shows the child again. For long lists whose owner shows only the few children in view.
    VF_OWNER_SHOWS = 0x4,
    // With VF_OWNER_SHOWS: a scroll touches no child at all. It stores the displacement, moves the extent by its
    // change (every child has the view's displacement) and sends 78; the owner then displaces (DisplaceChild) the
    // children it shows, hides or reads, and every child before it relies on the rest. For owners that find the
    // children in view without walking all of them.
    VF_OWNER_SCROLLS = 0x8,
    // The owner stored the extent (StoreOwnerExtent) after its last change to the children: the end of the update
    // lock keeps it instead of walking every child. Any child message and any computed extent clear it.
    VF_EXTENT_STORED = 0x10,
};

inline constexpr int kViewContentChanged = 75;
inline constexpr int kViewScrolled = 78;

struct ViewData {
    uint32_t viewFlags;
    int32_t extentX, extentY, extentW, extentH;
    int32_t scrollOffsetX, scrollOffsetY;
    int32_t lockCount;
};

struct View {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* view, Glyph* source);
    static int32_t HandleMessage(Glyph* view, GlyphMessage* message);
    static ViewData* Data(const Glyph* view);  // null for a glyph that is not a View

    static int32_t AppendChild(Glyph* child, Glyph* view);
    // A new glyph of the class appended to parent (any glyph; none when null), moved to (x, y) and sized; null,
    // with nothing left behind, when it cannot be made or attached.
    static Glyph* CreateChild(int32_t classId, Glyph* parent, int32_t x, int32_t y, int32_t width, int32_t height);
    static void RemoveChild(Glyph* view, Glyph* child);
    static void RemoveAllChildren(Glyph* view);
    static void FreeAllChildren(Glyph* view);
    static Glyph* GetChild(Glyph* view, int32_t index);
    static int32_t IndexOfChild(Glyph* view, Glyph* child);
    static int32_t GetChildCount(Glyph* view);

    static void GetContentExtent(Glyph* view, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
    static void SetContentHeight(Glyph* view, int32_t height);
    static void GetScrollPos(Glyph* view, int32_t* offsetX, int32_t* offsetY);
    static void ScrollTo(Glyph* view, int32_t offsetY, int32_t offsetX);
    static void ScrollBy(Glyph* view, int32_t dy, int32_t dx);
    static void ScrollToTop(Glyph* view);
    static void ScrollToBottom(Glyph* view);
    static void ScrollToLeft(Glyph* view);
    static void ScrollToRight(Glyph* view);
    static void CenterHorizontally(Glyph* view);
    static void CenterVertically(Glyph* view);
    static void FitToContent(Glyph* view);
    static void BeginUpdate(Glyph* view);
    static void EndUpdate(Glyph* view);
    static void SetUpdateLock(Glyph* view, int32_t on);
    static int32_t IsUpdateLocked(Glyph* view);
    static void SetOwnerShowsChildren(Glyph* view, int32_t on);    // VF_OWNER_SHOWS
    static void SetOwnerScrollsChildren(Glyph* view, int32_t on);  // VF_OWNER_SCROLLS
    // Gives a child the view's displacement as a scroll does (a child not shown by an owner that shows children
    // gets only its scroll position).
    static void DisplaceChild(Glyph* view, Glyph* child);
    static void ScreenToContent(Glyph* view, int32_t* x, int32_t* y);
    static void ParentToScreen(Glyph* view, int32_t* x, int32_t* y);
    // Recomputes the extent from the children (filtered ones skipped).
    static void ComputeExtent(Glyph* view);
    // For an owner that scrolls the children (VF_OWNER_SCROLLS) and has just placed them all: the box of the children
    // not filtered out, in content coordinates (any false for none), which the extent takes with the displacement.
    static void StoreOwnerExtent(Glyph* view, bool any, int32_t minX, int32_t minY, int32_t maxX, int32_t maxY);
};
