// Glyph: the one widget object of the toolkit, with its tree, geometry, flags, message delivery, hit testing and
// drawing walk. Every operation accepts null and answers 0, -1 or null. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph_class.h"

struct V3DLIST;
struct V3DLISTNODE;

// Flag bits of Glyph::flags.
enum : uint32_t {
    GF_SHOWN = 0x1,
    GF_ENABLED = 0x2,
    GF_SELF_DRAG = 0x4,
    GF_HIDDEN = 0x8,  // effective: not shown, or an ancestor hidden
    GF_UNCLIPPED = 0x10,
    GF_SELECTED = 0x20,
    GF_DISABLED = 0x40,  // effective: not enabled, or an ancestor disabled
    GF_DRAG_CONTAINER = 0x80,
    GF_COPY_DRAG = 0x100,
    GF_TOOLTIP_FOLLOWS = 0x200,
    GF_AUTO_REPEAT = 0x400,
    GF_DRAW_LAST = 0x800,
    GF_DRAG_THRESHOLD = 0x1000,
    GF_HOVER_TRACKED = 0x2000,
    GF_NO_HIT = 0x4000,
    GF_KEEP_GRAB = 0x8000,
    GF_FILTERED = 0x10000,
    GF_CUSTOM_TOOLTIP = 0x20000,
    GF_TOOLTIP_NOTIFY = 0x40000,
    GF_MARK_80000 = 0x80000,
    GF_MARK_100000 = 0x100000,
    // Kept above its siblings without this flag (popup menus, modal boxes): an ordinary glyph added or brought to
    // the front goes below them.
    GF_TOPMOST = 0x200000,
};

inline constexpr uint32_t kNewGlyphFlags = 0x40003;
inline constexpr int32_t kSizeCursorId = 32644;

using GlyphHitTestFn = int32_t (*)(Glyph* glyph, int32_t x, int32_t y);

struct Glyph {
    uint32_t flags;
    Glyph* parent;
    int32_t x, y;              // relative to the parent's origin
    int32_t absX, absY;        // parent's absX/absY + x/y (scroll not included)
    int32_t offsetX, offsetY;  // own scroll displacement
    int32_t scrollX, scrollY;  // parent's scroll + own offset
    int32_t width, height;
    V3DLIST* children;  // data pointers are the child glyphs, first = bottom; null until the first child
    int32_t classId;
    GlyphClass* classRec;  // null for an unregistered class id
    void* data;            // the class record's totalSize bytes, zeroed at creation; null for size 0
    V3DMATLIB* skin;
    int32_t controlId;  // -1 when none
    intptr_t userA, userB;
    void* userC;
    GlyphHandlerFn handlerOverride;
    GlyphHitTestFn hitTest;
    int32_t clipX, clipY, clipW, clipH;  // screen clip; clipW below 0: no clip
    Glyph* tooltip;
    int32_t cursor;

    // ---- Creation and freeing -------------------------------------------------------------------------------
    // A glyph of classId, or a deep copy of source (its class; classId ignored). Null on failure.
    static Glyph* Create(int32_t classId, Glyph* source);
    static void Free(Glyph* glyph);
    // Posts message 7 for the glyph to the current desktop's queue; the queue's push result, 0 without desktop.
    static int32_t DestroyLater(Glyph* glyph);

    // ---- Tree ------------------------------------------------------------------------------------------------
    static int32_t AppendChild(Glyph* child, Glyph* parent);
    // Nothing when index exceeds the child count; 0 or less inserts at the head. Message 60's answer.
    static int32_t InsertChild(int32_t index, Glyph* child, Glyph* parent);
    static void RemoveChild(Glyph* parent, Glyph* child);
    static void Detach(Glyph* glyph);
    static void RemoveAllChildren(Glyph* glyph);
    static int32_t GetChildCount(const Glyph* glyph);
    static Glyph* GetChild(const Glyph* glyph, int32_t index);
    static int32_t IndexOfChild(const Glyph* parent, const Glyph* child);
    static Glyph* GetParent(const Glyph* glyph);
    // Walks with the child list's own cursor (one walk at a time per list).
    static Glyph* ChildrenFirst(Glyph* glyph);
    static Glyph* ChildrenNext(Glyph* glyph);
    static Glyph* ChildrenLast(Glyph* glyph);
    static Glyph* ChildrenPrev(Glyph* glyph);
    // Makes the glyph (and each ancestor) the last of its siblings, below any GF_TOPMOST sibling unless it has the
    // flag itself.
    static void BringToFront(Glyph* glyph);
    // Sets or clears GF_TOPMOST; a glyph set becomes the last of its siblings and is drawn unclipped.
    static void SetTopmost(Glyph* glyph, int32_t on);
    static Glyph* LastDescendant(Glyph* glyph);
    static void RestackBehindFullSize(Glyph* glyph);
    static Glyph* FindChildById(Glyph* glyph, int32_t id);
    static Glyph* FindAncestorByClass(Glyph* glyph, int32_t classId);
    static int32_t IsDescendantOf(const Glyph* glyph, const Glyph* ancestor);
    static int32_t IsChildOf(const Glyph* glyph, const Glyph* parent);
    static int32_t IsInsideClass(int32_t classId, const Glyph* glyph);
    static Glyph* FindContainingAncestor(Glyph* glyph, Glyph* other);
    static V3DLISTNODE* ListLastNode(V3DLISTNODE* node);

    // ---- Class data and attributes ---------------------------------------------------------------------------
    // Inline (below): every widget's data accessor asks for each message its handler takes. GetClassData is null
    // for a glyph not of the class (or of no data, or a class not registered), so an accessor needs no class test.
    static int32_t IsOfClass(int32_t classId, const Glyph* glyph);
    static int32_t GetClassId(const Glyph* glyph);
    static void* GetClassData(const Glyph* glyph, int32_t classId);
    static void SetSkin(Glyph* glyph, V3DMATLIB* library);
    static V3DMATLIB* GetSkin(const Glyph* glyph);
    static void SetControlId(Glyph* glyph, int32_t id);
    static int32_t GetControlId(const Glyph* glyph);
    static void SetUserA(Glyph* glyph, intptr_t value);
    static intptr_t GetUserA(const Glyph* glyph);
    static void SetUserB(Glyph* glyph, intptr_t value);
    static intptr_t GetUserB(const Glyph* glyph);
    static void SetUserC(Glyph* glyph, void* value);
    static void* GetUserC(const Glyph* glyph);
    static void SetHandlerOverride(Glyph* glyph, GlyphHandlerFn handler);
    static GlyphHandlerFn GetHandlerOverride(const Glyph* glyph);
    static void SetHitTest(Glyph* glyph, GlyphHitTestFn hitTest);
    static GlyphHitTestFn GetHitTest(const Glyph* glyph);
    // Returns the old tooltip; the desktop takes the new one at once when the glyph owns the current tooltip.
    static Glyph* SetTooltip(Glyph* glyph, Glyph* tip);
    static Glyph* GetTooltip(const Glyph* glyph);
    // Sets the tooltip field alone (no desktop refresh). The field is written only through these two calls: they
    // keep the record of owners that clears the field of every owner when the tooltip glyph is freed.
    static void AttachTooltip(Glyph* glyph, Glyph* tip);
    // The tooltip glyph belongs to the glyphs whose tooltip it is: the free of the last of them frees it too.
    static void GiveTooltipToOwners(Glyph* tip);
    static void SetSizeCursor(Glyph* glyph);
    static int32_t GetCursor(const Glyph* glyph);

    // Flag operations (nothing on null). The set/clear/test group takes a boolean.
    static void SetFlag(Glyph* glyph, uint32_t bit, int32_t on);  // any bit; used by the named operations
    static int32_t TestFlag(const Glyph* glyph, uint32_t bit);
    static void SetSelfDraggable(Glyph* glyph, int32_t on) { SetFlag(glyph, GF_SELF_DRAG, on); }
    static void SetSelected(Glyph* glyph, int32_t on) { SetFlag(glyph, GF_SELECTED, on); }
    static void SetAutoRepeat(Glyph* glyph, int32_t on) { SetFlag(glyph, GF_AUTO_REPEAT, on); }
    static void SetHoverTracked(Glyph* glyph, int32_t on) { SetFlag(glyph, GF_HOVER_TRACKED, on); }
    static void SetNoHit(Glyph* glyph, int32_t on) { SetFlag(glyph, GF_NO_HIT, on); }
    static void SetKeepGrab(Glyph* glyph, int32_t on) { SetFlag(glyph, GF_KEEP_GRAB, on); }
    static void SetTooltipFollows(Glyph* glyph) { SetFlag(glyph, GF_TOOLTIP_FOLLOWS, 1); }
    static void SetDragThreshold(Glyph* glyph) { SetFlag(glyph, GF_DRAG_THRESHOLD, 1); }
    static void SetCustomTooltip(Glyph* glyph) { SetFlag(glyph, GF_CUSTOM_TOOLTIP, 1); }
    static void SetTooltipNotify(Glyph* glyph) { SetFlag(glyph, GF_TOOLTIP_NOTIFY, 1); }
    static void ClearTooltipNotify(Glyph* glyph) { SetFlag(glyph, GF_TOOLTIP_NOTIFY, 0); }
    static void SetMark80000(Glyph* glyph) { SetFlag(glyph, GF_MARK_80000, 1); }
    static void SetMark100000(Glyph* glyph) { SetFlag(glyph, GF_MARK_100000, 1); }
    static void SetCopyDraggable(Glyph* glyph, int32_t on);
    static void SetDragContainer(Glyph* glyph, int32_t on);
    static void SetDrawLast(Glyph* glyph, int32_t on);
    static void SetFiltered(Glyph* glyph, int32_t on);
    static void ClearFiltered(Glyph* glyph);
    static int32_t IsVisible(const Glyph* glyph);
    static int32_t IsEffectivelyEnabled(const Glyph* glyph);

    // Internal steps of creation and freeing.
    static void* AllocData(const GlyphClass* record);
    static void FreeData(Glyph* glyph);
    static int32_t RunInitChain(const GlyphClass* record, Glyph* glyph, Glyph* source);
    static void RunDestroyChain(const GlyphClass* record, Glyph* glyph);

    // ---- Visibility and enabling -----------------------------------------------------------------------------
    static void Show(Glyph* glyph, int32_t show);
    static void Enable(Glyph* glyph, int32_t enable);
    static void UpdateHidden(Glyph* glyph);
    static void UpdateDisabled(Glyph* glyph);

    // ---- Geometry --------------------------------------------------------------------------------------------
    static void Move(Glyph* glyph, int32_t x, int32_t y);
    static void Resize(Glyph* glyph, int32_t width, int32_t height);
    // Move and Resize when the place or size differs from the glyph's; nothing (no request, no notice) otherwise.
    static void MoveIfNeeded(Glyph* glyph, int32_t x, int32_t y);
    static void ResizeIfNeeded(Glyph* glyph, int32_t width, int32_t height);
    static void MoveToScreen(Glyph* glyph, int32_t screenX, int32_t screenY);
    static void SetPositionRaw(Glyph* glyph, int32_t x, int32_t y);
    static void SetSizeRaw(Glyph* glyph, int32_t width, int32_t height);
    static void OffsetPosition(Glyph* glyph, int32_t dx, int32_t dy);
    static void GetPosition(const Glyph* glyph, int32_t* x, int32_t* y);
    static void GetSize(const Glyph* glyph, int32_t* width, int32_t* height);
    static int32_t GetWidth(const Glyph* glyph);
    static int32_t GetHeight(const Glyph* glyph);
    static void SetScrollOffset(Glyph* glyph, int32_t dx, int32_t dy);
    static void GetScrollOffset(const Glyph* glyph, int32_t* dx, int32_t* dy);
    static void GetScrolledPosition(const Glyph* glyph, int32_t* x, int32_t* y);
    static void ParentToScreen(const Glyph* glyph, int32_t* x, int32_t* y);
    static void ScreenToLocal(const Glyph* glyph, int32_t* x, int32_t* y);
    static void SetUnclipped(Glyph* glyph);
    static void UpdateGeometry(Glyph* glyph);
    static void FitToChildren(Glyph* glyph);
    // box: left, top, right, bottom.
    static void ExtendBox(float box[4], const Glyph* glyph);

    // ---- Messages, hit testing, drawing ----------------------------------------------------------------------
    static int32_t SendMessage(Glyph* glyph, GlyphMessage* message);
    static void Broadcast(Glyph* glyph, GlyphMessage* message);
    // The root class handler.
    static int32_t HandleMessage(Glyph* glyph, GlyphMessage* message);
    static int32_t HitTest(Glyph* glyph, int32_t x, int32_t y);
    static Glyph* FindGlyphAt(Glyph* glyph, int32_t x, int32_t y);
    static Glyph* FindHoverTrackedAt(Glyph* glyph, int32_t x, int32_t y);
    static int32_t IsOutsideClip(const Glyph* glyph);
    static void Draw(Glyph* glyph, int32_t secondPass);
};

inline int32_t Glyph::IsOfClass(int32_t classId, const Glyph* glyph) {
    if (!glyph)
        return 0;
    if (glyph->classId == classId)
        return 1;
    if (classId == kRootClassId || classId < 0 || !glyph->classRec)
        return 0;
    return classId < glyph->classRec->offsetCount && glyph->classRec->offsets[classId] >= 0 ? 1 : 0;
}

inline void* Glyph::GetClassData(const Glyph* glyph, int32_t classId) {
    if (!glyph || !glyph->classRec || !glyph->data || classId < 0 || classId >= glyph->classRec->offsetCount)
        return nullptr;
    const int32_t offset = glyph->classRec->offsets[classId];
    return offset < 0 ? nullptr : static_cast<uint8_t*>(glyph->data) + offset;
}

// Keeps a glyph pointer that becomes null when the glyph is freed while the watch lives, so a caller that sends
// messages (whose handlers may free anything) never touches a freed glyph. Watches nest like the stack.
class GlyphWatch {
public:
    explicit GlyphWatch(Glyph* glyph);
    ~GlyphWatch();
    GlyphWatch(const GlyphWatch&) = delete;
    GlyphWatch& operator=(const GlyphWatch&) = delete;
    Glyph* get() const { return glyph_; }
    void set(Glyph* glyph) { glyph_ = glyph; }
    explicit operator bool() const { return glyph_ != nullptr; }
    // Called by Glyph::Free.
    static void Forget(const Glyph* freed);

private:
    Glyph* glyph_;
    GlyphWatch* next_;
};
