// Glyph: creation and deep copy, freeing, the tree, attributes and flags, visibility and enabling.
#include "gui/glyph.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "core/log.h"
#include "gui/desktop.h"
#include "gui/glyph_local.h"
#include "gui/glyph_message.h"
#include "gui/undo_history.h"

namespace {

GlyphWatch* g_watches = nullptr;

// Glyphs handed to Glyph::DestroyLater whose message 7 has not been drained yet. Message 7 frees only these, so a
// glyph posted twice, or freed directly before the drain, is freed once.
std::vector<Glyph*> g_pendingDestroy;

bool IsPending(const Glyph* glyph) {
    return std::find(g_pendingDestroy.begin(), g_pendingDestroy.end(), glyph) != g_pendingDestroy.end();
}

// The owners of each tooltip glyph: every glyph whose tooltip field names it, wherever that glyph is (on no
// desktop, not yet attached, a copy). Kept with every change of the field, so that a freed glyph leaves no owner
// naming it: the pool hands its record to the next glyph made.
std::unordered_map<const Glyph*, std::vector<Glyph*>> g_tooltipOwners;

// Tooltip glyphs that belong to the glyphs naming them: freed with the last of those owners.
std::unordered_set<const Glyph*> g_ownedTooltips;

void LinkTooltip(Glyph* owner, Glyph* tip) {
    if (owner->tooltip == tip)
        return;
    if (owner->tooltip) {
        auto it = g_tooltipOwners.find(owner->tooltip);
        if (it != g_tooltipOwners.end()) {
            std::vector<Glyph*>& owners = it->second;
            owners.erase(std::find(owners.begin(), owners.end(), owner));
            if (owners.empty())
                g_tooltipOwners.erase(it);
        }
    }
    owner->tooltip = tip;
    if (tip)
        g_tooltipOwners[tip].push_back(owner);
}

// A glyph being freed stops owning its tooltip (the last owner of an owned tooltip frees it), and every owner of
// it as a tooltip loses it.
void UnlinkTooltips(Glyph* glyph) {
    Glyph* tip = glyph->tooltip;
    LinkTooltip(glyph, nullptr);
    if (tip && g_ownedTooltips.count(tip) && !g_tooltipOwners.count(tip))
        Glyph::Free(tip);
    auto it = g_tooltipOwners.find(glyph);
    if (it == g_tooltipOwners.end())
        return;
    for (Glyph* owner : it->second)
        owner->tooltip = nullptr;
    g_tooltipOwners.erase(it);
}

void ForgetPending(const Glyph* glyph) {
    g_pendingDestroy.erase(std::remove(g_pendingDestroy.begin(), g_pendingDestroy.end(), glyph),
                           g_pendingDestroy.end());
}

Glyph* AllocRecord() {
    V3DPOOL* pool = GlyphClass::GetGlyphPool();
    void* block = pool ? V3D_PoolAlloc(pool) : V3D_MallocHook(sizeof(Glyph));
    return static_cast<Glyph*>(block);
}

// A record goes back to where it came from: the pool when one exists (records are only taken from the hooks
// while the registry is down, and every glyph is freed before it goes down).
void FreeRecord(Glyph* glyph) {
    if (V3DPOOL* pool = GlyphClass::GetGlyphPool())
        V3D_PoolFree(pool, glyph);
    else
        V3D_FreeHook(glyph);
}

}  // namespace

// ---- GlyphWatch -------------------------------------------------------------------------------------------------

GlyphWatch::GlyphWatch(Glyph* glyph) : glyph_(glyph), next_(g_watches) {
    g_watches = this;
}

GlyphWatch::~GlyphWatch() {
    // Watches are scoped objects, so they leave in the reverse order of their making.
    g_watches = next_;
}

void GlyphWatch::Forget(const Glyph* freed) {
    for (GlyphWatch* w = g_watches; w; w = w->next_) {
        if (w->glyph_ == freed)
            w->glyph_ = nullptr;
    }
}

// ---- Creation and freeing ---------------------------------------------------------------------------------------

void* Glyph::AllocData(const GlyphClass* record) {
    if (!record || record->totalSize <= 0)
        return nullptr;
    void* block = record->pool ? V3D_PoolAlloc(record->pool) : V3D_MallocHook(size_t(record->totalSize));
    if (block)
        std::memset(block, 0, size_t(record->totalSize));
    return block;
}

void Glyph::FreeData(Glyph* glyph) {
    if (!glyph || !glyph->data)
        return;
    if (glyph->classRec && glyph->classRec->pool)
        V3D_PoolFree(glyph->classRec->pool, glyph->data);
    else
        V3D_FreeHook(glyph->data);
    glyph->data = nullptr;
}

int32_t Glyph::RunInitChain(const GlyphClass* record, Glyph* glyph, Glyph* source) {
    if (!record || !glyph)
        return 1;
    if (!RunInitChain(record->parent, glyph, source))
        return 0;
    return record->init ? record->init(glyph, source) : 1;
}

void Glyph::RunDestroyChain(const GlyphClass* record, Glyph* glyph) {
    for (const GlyphClass* c = record; c && glyph; c = c->parent) {
        if (c->destroy)
            c->destroy(glyph);
    }
}

Glyph* Glyph::Create(int32_t classId, Glyph* source) {
    if (source)
        classId = source->classId;
    Glyph* glyph = AllocRecord();
    if (!glyph)
        return nullptr;
    std::memset(glyph, 0, sizeof *glyph);
    glyph->classId = classId;
    glyph->classRec = GlyphClass::Get(classId);
    glyph->data = AllocData(glyph->classRec);
    if (glyph->classRec && glyph->classRec->totalSize > 0 && !glyph->data) {
        FreeRecord(glyph);
        return nullptr;
    }
    if (!source) {
        glyph->flags = kNewGlyphFlags;
        glyph->controlId = -1;
        glyph->clipX = 0;
        glyph->clipY = 0;
        GuiScreenSize(&glyph->clipW, &glyph->clipH);
    } else {
        glyph->flags = source->flags;
        glyph->x = source->x;
        glyph->y = source->y;
        glyph->absX = source->absX;
        glyph->absY = source->absY;
        glyph->offsetX = source->offsetX;
        glyph->offsetY = source->offsetY;
        glyph->scrollX = source->scrollX;
        glyph->scrollY = source->scrollY;
        glyph->width = source->width;
        glyph->height = source->height;
        glyph->skin = source->skin;
        glyph->controlId = source->controlId;
        glyph->userA = source->userA;
        glyph->userB = source->userB;
        glyph->userC = source->userC;
        glyph->handlerOverride = source->handlerOverride;
        glyph->hitTest = source->hitTest;
        glyph->clipX = source->clipX;
        glyph->clipY = source->clipY;
        glyph->clipW = source->clipW;
        glyph->clipH = source->clipH;
        LinkTooltip(glyph, source->tooltip);
        glyph->cursor = source->cursor;
        if (source->children && source->children->count > 0) {
            glyph->children = V3D_ListCreate();
            if (!glyph->children) {
                LinkTooltip(glyph, nullptr);
                FreeData(glyph);
                FreeRecord(glyph);
                return nullptr;
            }
            // Copies join without InsertChild: no message 60 for them.
            for (V3DLISTNODE* n = source->children->head; n; n = n->next) {
                Glyph* copy = Create(-1, static_cast<Glyph*>(n->data));
                if (!copy) {
                    LogPrintf(1, "Glyph copy: a child could not be copied and is left out\n");
                    continue;
                }
                copy->parent = glyph;
                if (!V3D_ListAddTail(glyph->children, nullptr, 0, copy)) {
                    copy->parent = nullptr;
                    Free(copy);
                }
            }
        }
    }
    if (glyph->flags & GF_UNCLIPPED)
        GuiNoteUnclipped(glyph);
    RunInitChain(glyph->classRec, glyph, source);
    if (!source)
        SetSkin(glyph, GlyphClass::GetDefaultSkin());
    SendTo(glyph, GM_CREATED);
    return glyph;
}

void Glyph::Free(Glyph* glyph) {
    if (!glyph)
        return;
    // Going now: none of its owners freed below (its own children among them) frees it a second time.
    g_ownedTooltips.erase(glyph);
    UndoHistory::ForgetGlyph(glyph);
    SendTo(glyph, GM_DESTROYING);
    while (glyph->children && glyph->children->head)
        Free(static_cast<Glyph*>(glyph->children->head->data));
    RemoveChild(glyph->parent, glyph);
    V3D_ListDestroy(glyph->children);
    glyph->children = nullptr;
    UnlinkTooltips(glyph);
    Desktop::ForgetGlyph(Desktop::GetCurrent(), glyph);
    if (Desktop::GetCurrent() == glyph) {
        // Its queue goes with the messages 7 waiting in it.
        Desktop::SetCurrent(nullptr);
        GuiForgetAllPending();
    }
    GlyphWatch::Forget(glyph);
    ForgetPending(glyph);
    if (glyph->flags & GF_UNCLIPPED)
        GuiForgetUnclipped(glyph);
    RunDestroyChain(glyph->classRec, glyph);
    FreeData(glyph);
    FreeRecord(glyph);
}

int32_t Glyph::DestroyLater(Glyph* glyph) {
    Glyph* desktop = Desktop::GetCurrent();
    if (!glyph || !desktop)
        return 0;
    if (IsPending(glyph))
        return 1;  // already posted: one free is enough
    GlyphMessage m = MakeMessage(GM_FREE_GLYPH, 0, GlyphArg(glyph));
    const int32_t pushed = Desktop::PostEvent(desktop, &m);
    if (pushed)
        g_pendingDestroy.push_back(glyph);
    return pushed;
}

// Frees the glyph of a drained message 7 when it is still waiting for it.
void GuiFreePending(Glyph* glyph) {
    if (glyph && IsPending(glyph))
        Glyph::Free(glyph);
}

void GuiForgetAllPending() {
    g_pendingDestroy.clear();
}

void GuiForgetAllTooltipOwners() {
    g_tooltipOwners.clear();
    g_ownedTooltips.clear();
}

// ---- Tree -------------------------------------------------------------------------------------------------------

int32_t Glyph::AppendChild(Glyph* child, Glyph* parent) {
    if (!child || !parent)
        return 0;
    return InsertChild(GetChildCount(parent), child, parent);
}

int32_t Glyph::InsertChild(int32_t index, Glyph* child, Glyph* parent) {
    if (!child || !parent || index > GetChildCount(parent))
        return 0;
    // A glyph cannot become a child of itself or of its own subtree: the tree would become a cycle.
    for (const Glyph* g = parent; g; g = g->parent) {
        if (g == child)
            return 0;
    }
    if (!parent->children) {
        parent->children = V3D_ListCreate();
        if (!parent->children)
            return 0;
    }
    GlyphWatch watchChild(child);
    GlyphWatch watchParent(parent);
    RemoveChild(child->parent, child);
    if (!watchChild || !watchParent)
        return 0;
    // An ordinary glyph goes no higher than the lowest topmost sibling.
    if (!(child->flags & GF_TOPMOST)) {
        int32_t at = 0;
        for (V3DLISTNODE* n = parent->children->head; n; n = n->next, ++at)
            if (static_cast<Glyph*>(n->data)->flags & GF_TOPMOST) {
                index = std::min(index, at);
                break;
            }
    }
    V3DLISTNODE* node = nullptr;
    if (index <= 0)
        node = V3D_ListAddHead(parent->children, nullptr, 0, child);
    else if (index >= parent->children->count)
        node = V3D_ListAddTail(parent->children, nullptr, 0, child);
    else
        node = V3D_ListInsertAfterIndex(parent->children, index - 1, nullptr, 0, child);
    if (!node)
        return 0;
    child->parent = parent;
    UpdateGeometry(child);
    UpdateHidden(child);
    UpdateDisabled(child);
    return SendTo(parent, GM_CHILD_ADDED, GlyphArg(child));
}

void Glyph::RemoveChild(Glyph* parent, Glyph* child) {
    if (!parent || !child || child->parent != parent)
        return;
    GlyphWatch watchChild(child);
    GlyphWatch watchParent(parent);
    SendTo(parent, GM_CHILD_REMOVING, GlyphArg(child));
    if (!watchChild || !watchParent || child->parent != parent)
        return;  // a handler freed or moved it
    // A glyph sits in its parent's list once: unlink the first match instead of scanning the whole list, so
    // freeing a parent's children from the head stays linear.
    for (V3DLISTNODE* node = parent->children ? parent->children->head : nullptr; node; node = node->next) {
        if (node->data == child) {
            V3D_ListRemoveNode(parent->children, node);
            break;
        }
    }
    child->parent = nullptr;
    UpdateGeometry(child);
    UpdateHidden(child);
    UpdateDisabled(child);
}

void Glyph::Detach(Glyph* glyph) {
    if (glyph)
        RemoveChild(glyph->parent, glyph);
}

void Glyph::RemoveAllChildren(Glyph* glyph) {
    if (!glyph)
        return;
    GlyphWatch watch(glyph);
    while (watch && glyph->children && glyph->children->head) {
        Glyph* child = static_cast<Glyph*>(glyph->children->head->data);
        RemoveChild(glyph, child);
        // A handler that put the child straight back would loop forever: stop then.
        if (watch && glyph->children && glyph->children->head && glyph->children->head->data == child)
            break;
    }
}

int32_t Glyph::GetChildCount(const Glyph* glyph) {
    return glyph && glyph->children ? glyph->children->count : 0;
}

Glyph* Glyph::GetChild(const Glyph* glyph, int32_t index) {
    if (!glyph || !glyph->children || index < 0 || index >= glyph->children->count)
        return nullptr;
    // Walked by links so that the list's shared cursor stays where a caller's iteration left it, from the nearer
    // end: an edit field asks for its last lines (the caret's) on every appended line.
    const int32_t count = glyph->children->count;
    const V3DLISTNODE* n;
    if (index < count / 2) {
        n = glyph->children->head;
        for (int32_t i = 0; n && i < index; ++i)
            n = n->next;
    } else {
        n = glyph->children->tail;
        for (int32_t i = count - 1; n && i > index; --i)
            n = n->prev;
    }
    return n ? static_cast<Glyph*>(n->data) : nullptr;
}

int32_t Glyph::IndexOfChild(const Glyph* parent, const Glyph* child) {
    if (!parent || !child || !parent->children)
        return -1;
    int32_t i = 0;
    for (const V3DLISTNODE* n = parent->children->head; n; n = n->next, ++i) {
        if (n->data == child)
            return i;
    }
    return -1;
}

Glyph* Glyph::GetParent(const Glyph* glyph) {
    return glyph ? glyph->parent : nullptr;
}

Glyph* Glyph::ChildrenFirst(Glyph* glyph) {
    if (!glyph || !glyph->children)
        return nullptr;
    glyph->children->cursor = glyph->children->head;
    glyph->children->cursorIndex = glyph->children->head ? 0 : -1;
    return ChildrenNext(glyph);
}

Glyph* Glyph::ChildrenNext(Glyph* glyph) {
    void* data = nullptr;
    if (!glyph || !glyph->children || !V3D_ListNextData(glyph->children, &data))
        return nullptr;
    return static_cast<Glyph*>(data);
}

Glyph* Glyph::ChildrenLast(Glyph* glyph) {
    if (!glyph || !glyph->children)
        return nullptr;
    glyph->children->cursor = glyph->children->tail;
    glyph->children->cursorIndex = glyph->children->tail ? glyph->children->count - 1 : -1;
    return ChildrenPrev(glyph);
}

Glyph* Glyph::ChildrenPrev(Glyph* glyph) {
    void* data = nullptr;
    if (!glyph || !glyph->children || !V3D_ListPrev(glyph->children, &data))
        return nullptr;
    return static_cast<Glyph*>(data);
}

namespace {
// Where a glyph brought to the front goes in its siblings' list: before the lowest topmost sibling for an ordinary
// glyph; null (the tail) for a topmost one or when there is none.
V3DLISTNODE* AboveOrdinary(V3DLIST* siblings, const Glyph* glyph) {
    if (glyph->flags & GF_TOPMOST)
        return nullptr;
    for (V3DLISTNODE* n = siblings->head; n; n = n->next)
        if (static_cast<Glyph*>(n->data)->flags & GF_TOPMOST)
            return n;
    return nullptr;
}
}  // namespace

void Glyph::BringToFront(Glyph* glyph) {
    for (Glyph* g = glyph; g && g->parent; g = g->parent) {
        V3DLIST* list = g->parent->children;
        if (!list || list->tail->data == g)
            continue;
        V3D_ListRemoveData(list, g);
        V3DLISTNODE* above = AboveOrdinary(list, g);
        if (above)
            V3D_ListInsertBefore(list, above, nullptr, 0, g);
        else
            V3D_ListAddTail(list, nullptr, 0, g);
    }
}

void Glyph::SetTopmost(Glyph* glyph, int32_t on) {
    if (!glyph)
        return;
    if (on) {
        glyph->flags |= GF_TOPMOST;
        // Drawn with the unclipped glyphs, after them (it is last in the tree): above a HUD panel drawn unclipped.
        SetUnclipped(glyph);
        // Last among its siblings only: its ancestors keep their order (a nested menu's rows stay as they are).
        if (V3DLIST* siblings = glyph->parent ? glyph->parent->children : nullptr;
            siblings && siblings->tail->data != glyph) {
            V3D_ListRemoveData(siblings, glyph);
            V3D_ListAddTail(siblings, nullptr, 0, glyph);
        }
    } else {
        glyph->flags &= ~uint32_t(GF_TOPMOST);
    }
}

Glyph* Glyph::LastDescendant(Glyph* glyph) {
    Glyph* g = glyph;
    while (g && g->children && g->children->tail)
        g = static_cast<Glyph*>(g->children->tail->data);
    return g;
}

void Glyph::RestackBehindFullSize(Glyph* glyph) {
    if (!glyph || !glyph->parent || !glyph->parent->children)
        return;
    Glyph* parent = glyph->parent;
    V3DLIST* list = parent->children;
    V3D_ListRemoveData(list, glyph);
    int32_t index = 0;
    for (const V3DLISTNODE* n = list->head; n; n = n->next, ++index) {
        const Glyph* s = static_cast<const Glyph*>(n->data);
        if (s->width != parent->width || s->height != parent->height) {
            V3D_ListInsertAfterIndex(list, index, nullptr, 0, glyph);
            return;
        }
    }
    // Every sibling covers the whole parent: the glyph goes to the bottom of the stack.
    V3D_ListAddHead(list, nullptr, 0, glyph);
}

Glyph* Glyph::FindChildById(Glyph* glyph, int32_t id) {
    if (!glyph)
        return nullptr;
    if (glyph->controlId == id)
        return glyph;
    if (glyph->children) {
        for (V3DLISTNODE* n = glyph->children->head; n; n = n->next) {
            if (Glyph* found = FindChildById(static_cast<Glyph*>(n->data), id))
                return found;
        }
    }
    return nullptr;
}

Glyph* Glyph::FindAncestorByClass(Glyph* glyph, int32_t classId) {
    if (!glyph || !glyph->parent)
        return nullptr;
    for (Glyph* g = glyph; g; g = g->parent) {
        if (g->classId == classId)
            return g;
    }
    return nullptr;
}

int32_t Glyph::IsDescendantOf(const Glyph* glyph, const Glyph* ancestor) {
    if (!glyph || !ancestor || !glyph->parent)
        return 0;
    for (const Glyph* g = glyph; g; g = g->parent) {
        if (g == ancestor)
            return 1;
    }
    return 0;
}

int32_t Glyph::IsChildOf(const Glyph* glyph, const Glyph* parent) {
    return glyph && parent && glyph->parent == parent ? 1 : 0;
}

int32_t Glyph::IsInsideClass(int32_t classId, const Glyph* glyph) {
    for (const Glyph* g = glyph; g; g = g->parent) {
        if (GlyphClass::IsA(g->classId, classId))
            return 1;
    }
    return 0;
}

Glyph* Glyph::FindContainingAncestor(Glyph* glyph, Glyph* other) {
    if (!glyph || !other)
        return nullptr;
    if (!other->parent)
        return glyph;
    for (Glyph* g = glyph; g; g = g->parent) {
        if (!g->parent || g->parent == other || IsDescendantOf(other, g))
            return g;
    }
    return nullptr;
}

V3DLISTNODE* Glyph::ListLastNode(V3DLISTNODE* node) {
    while (node && node->next)
        node = node->next;
    return node;
}

// ---- Class data and attributes ----------------------------------------------------------------------------------

int32_t Glyph::GetClassId(const Glyph* glyph) {
    return glyph ? glyph->classId : -1;
}

void Glyph::SetSkin(Glyph* glyph, V3DMATLIB* library) {
    if (!glyph)
        return;
    glyph->skin = library;
    // Straight to the class handler, not the override.
    GlyphMessage m = MakeMessage(GM_SKIN_CHANGED, GlyphArg(glyph));
    GlyphClass::CallHandler(glyph->classId, glyph, &m);
}

V3DMATLIB* Glyph::GetSkin(const Glyph* glyph) {
    return glyph ? glyph->skin : nullptr;
}

void Glyph::SetControlId(Glyph* glyph, int32_t id) {
    if (glyph)
        glyph->controlId = id;
}
int32_t Glyph::GetControlId(const Glyph* glyph) {
    return glyph ? glyph->controlId : -1;
}
void Glyph::SetUserA(Glyph* glyph, intptr_t value) {
    if (glyph)
        glyph->userA = value;
}
intptr_t Glyph::GetUserA(const Glyph* glyph) {
    return glyph ? glyph->userA : 0;
}
void Glyph::SetUserB(Glyph* glyph, intptr_t value) {
    if (glyph)
        glyph->userB = value;
}
intptr_t Glyph::GetUserB(const Glyph* glyph) {
    return glyph ? glyph->userB : 0;
}
void Glyph::SetUserC(Glyph* glyph, void* value) {
    if (glyph)
        glyph->userC = value;
}
void* Glyph::GetUserC(const Glyph* glyph) {
    return glyph ? glyph->userC : nullptr;
}
void Glyph::SetHandlerOverride(Glyph* glyph, GlyphHandlerFn handler) {
    if (glyph)
        glyph->handlerOverride = handler;
}
GlyphHandlerFn Glyph::GetHandlerOverride(const Glyph* glyph) {
    return glyph ? glyph->handlerOverride : nullptr;
}
void Glyph::SetHitTest(Glyph* glyph, GlyphHitTestFn hitTest) {
    if (glyph)
        glyph->hitTest = hitTest;
}
GlyphHitTestFn Glyph::GetHitTest(const Glyph* glyph) {
    return glyph ? glyph->hitTest : nullptr;
}

Glyph* Glyph::SetTooltip(Glyph* glyph, Glyph* tip) {
    if (!glyph)
        return nullptr;
    Glyph* old = glyph->tooltip;
    LinkTooltip(glyph, tip);
    Desktop::RefreshTooltip(Desktop::GetCurrent(), glyph);
    return old;
}

void Glyph::AttachTooltip(Glyph* glyph, Glyph* tip) {
    if (glyph)
        LinkTooltip(glyph, tip);
}

void Glyph::GiveTooltipToOwners(Glyph* tip) {
    if (tip)
        g_ownedTooltips.insert(tip);
}

Glyph* Glyph::GetTooltip(const Glyph* glyph) {
    return glyph ? glyph->tooltip : nullptr;
}
void Glyph::SetSizeCursor(Glyph* glyph) {
    if (glyph)
        glyph->cursor = kSizeCursorId;
}
int32_t Glyph::GetCursor(const Glyph* glyph) {
    return glyph ? glyph->cursor : 0;
}

void Glyph::SetFlag(Glyph* glyph, uint32_t bit, int32_t on) {
    if (!glyph)
        return;
    if (on)
        glyph->flags |= bit;
    else
        glyph->flags &= ~bit;
}

int32_t Glyph::TestFlag(const Glyph* glyph, uint32_t bit) {
    return glyph && (glyph->flags & bit) ? 1 : 0;
}

void Glyph::SetCopyDraggable(Glyph* glyph, int32_t on) {
    if (!glyph)
        return;
    if (on)
        glyph->flags = (glyph->flags & ~(GF_SELF_DRAG | GF_DRAG_CONTAINER)) | GF_COPY_DRAG | GF_DRAG_THRESHOLD;
    else
        glyph->flags &= ~(GF_COPY_DRAG | GF_DRAG_THRESHOLD);
}

void Glyph::SetDragContainer(Glyph* glyph, int32_t on) {
    if (!glyph)
        return;
    if (on)
        glyph->flags = (glyph->flags & ~GF_COPY_DRAG) | GF_DRAG_CONTAINER;
    else
        glyph->flags &= ~GF_DRAG_CONTAINER;
}

void Glyph::SetDrawLast(Glyph* glyph, int32_t on) {
    if (!glyph)
        return;
    if (glyph->parent && glyph->parent->children) {
        for (V3DLISTNODE* n = glyph->parent->children->head; n; n = n->next)
            static_cast<Glyph*>(n->data)->flags &= ~GF_DRAW_LAST;
    }
    SetFlag(glyph, GF_DRAW_LAST, on);
}

void Glyph::SetFiltered(Glyph* glyph, int32_t on) {
    if (!glyph)
        return;
    SetFlag(glyph, GF_FILTERED, on);
    Show(glyph, on ? 0 : 1);
}

void Glyph::ClearFiltered(Glyph* glyph) {
    SetFiltered(glyph, 0);
}

int32_t Glyph::IsVisible(const Glyph* glyph) {
    return glyph && !(glyph->flags & GF_HIDDEN) ? 1 : 0;
}

int32_t Glyph::IsEffectivelyEnabled(const Glyph* glyph) {
    return glyph && !(glyph->flags & GF_DISABLED) ? 1 : 0;
}

// ---- Visibility and enabling ------------------------------------------------------------------------------------

void Glyph::Show(Glyph* glyph, int32_t show) {
    if (!glyph)
        return;
    const bool shown = (glyph->flags & GF_SHOWN) != 0;
    if (shown == (show != 0))
        return;
    SetFlag(glyph, GF_SHOWN, show);
    UpdateHidden(glyph);
    if (glyph->parent)
        SendTo(glyph->parent, show ? GM_CHILD_SHOWN : GM_CHILD_HIDDEN, GlyphArg(glyph));
}

void Glyph::Enable(Glyph* glyph, int32_t enable) {
    if (!glyph)
        return;
    SetFlag(glyph, GF_ENABLED, enable);
    UpdateDisabled(glyph);
    SendTo(glyph, enable ? GM_ENABLED : GM_DISABLED);
}

void Glyph::UpdateHidden(Glyph* glyph) {
    if (!glyph)
        return;
    const bool hidden = (glyph->parent && (glyph->parent->flags & GF_HIDDEN)) || !(glyph->flags & GF_SHOWN);
    SetFlag(glyph, GF_HIDDEN, hidden);
    if (glyph->children) {
        for (V3DLISTNODE* n = glyph->children->head; n; n = n->next)
            UpdateHidden(static_cast<Glyph*>(n->data));
    }
}

void Glyph::UpdateDisabled(Glyph* glyph) {
    if (!glyph)
        return;
    const bool disabled = (glyph->parent && (glyph->parent->flags & GF_DISABLED)) || !(glyph->flags & GF_ENABLED);
    SetFlag(glyph, GF_DISABLED, disabled);
    if (glyph->children) {
        for (V3DLISTNODE* n = glyph->children->head; n; n = n->next)
            UpdateDisabled(static_cast<Glyph*>(n->data));
    }
}
