// The rectangle quadtree: node and item pools, insert with root growth and splits, remove, move and queries.
#include "core/quadtree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/alloc.h"
#include "core/mutex.h"

V3DQUADTREE* SoundEmitterTree = nullptr;

namespace {

V3DPOOL* g_nodePool = nullptr;
V3DPOOL* g_itemPool = nullptr;

constexpr int kPoolBlocks = 256;
constexpr int kRootItems = 4;   // the first items sit in the root alone
constexpr int kSplitItems = 4;  // more than this in a childless node splits it
constexpr float kMatchTolerance = 0.01f;
// Each growth doubles the bounds; far more than float range needs, so a runaway loop is caught.
constexpr int kMaxGrowth = 160;

struct Rect {
    float minX, minY, maxX, maxY;
};

Rect ItemRect(const V3DQUADITEM* item) {
    return {item->minX, item->minY, item->maxX, item->maxY};
}
Rect TreeRect(const V3DQUADTREE* tree) {
    return {tree->minX, tree->minY, tree->maxX, tree->maxY};
}
void SetTreeRect(V3DQUADTREE* tree, const Rect& r) {
    tree->minX = r.minX;
    tree->minY = r.minY;
    tree->maxX = r.maxX;
    tree->maxY = r.maxY;
}

bool Contains(const Rect& outer, const Rect& inner) {
    return inner.minX >= outer.minX && inner.maxX <= outer.maxX && inner.minY >= outer.minY && inner.maxY <= outer.maxY;
}
bool Overlaps(const Rect& a, const Rect& b) {
    return a.minX <= b.maxX && a.maxX >= b.minX && a.minY <= b.maxY && a.maxY >= b.minY;
}

class TreeLock {
public:
    explicit TreeLock(V3DQUADTREE* tree) : guard_(tree->lock) {}

private:
    MutexGuard guard_;
};

V3DQUADNODE* NewNode() {
    void* block = V3D_PoolAlloc(g_nodePool);
    if (!block)
        return nullptr;
    std::memset(block, 0, sizeof(V3DQUADNODE));
    return static_cast<V3DQUADNODE*>(block);
}

void SetScanEntry(V3DQUADNODE* node, int i, V3DQUADITEM* item) {
    float* r = node->scanRects + 4 * i;
    r[0] = item->minX;
    r[1] = item->minY;
    r[2] = item->maxX;
    r[3] = item->maxY;
    node->scanItems[i] = item;
}

// Appends to the list; the scan copy takes the item too while it is current and has room.
void AddItem(V3DQUADNODE* node, V3DQUADITEM* item) {
    item->next = nullptr;
    item->prev = node->tail;
    if (node->tail)
        node->tail->next = item;
    else
        node->head = item;
    node->tail = item;
    node->count++;
    if (!node->scanStale && node->scanSize < node->scanCapacity)
        SetScanEntry(node, node->scanSize++, item);
    else
        node->scanStale = 1;
}

void UnlinkFromList(V3DQUADNODE* node, V3DQUADITEM* item) {
    if (item->prev)
        item->prev->next = item->next;
    else
        node->head = item->next;
    if (item->next)
        item->next->prev = item->prev;
    else
        node->tail = item->prev;
    item->prev = item->next = nullptr;
    node->count--;
}

void UnlinkItem(V3DQUADNODE* node, V3DQUADITEM* item) {
    UnlinkFromList(node, item);
    node->scanStale = 1;
}

// Empties the list (its items are being handed elsewhere); the scan copy keeps its room.
void ResetList(V3DQUADNODE* node) {
    node->head = node->tail = nullptr;
    node->count = 0;
    node->scanSize = 0;
    node->scanStale = 0;
}

// Returns a node record and its scan copy; the caller has dealt with its items and children.
void FreeNodeRecord(V3DQUADNODE* node) {
    if (node->scanRects)
        V3D_Free(node->scanRects);  // one block holds the rectangles and the records
    V3D_PoolFree(g_nodePool, node);
}

// Makes the scan copy match the list again. When its room cannot be had the copy stays stale and the query walks the
// list.
void RebuildScan(V3DQUADNODE* node) {
    if (node->count > node->scanCapacity) {
        const size_t want = std::max<size_t>({size_t(node->count), 2 * size_t(node->scanCapacity), 8});
        if (want > size_t(std::numeric_limits<int>::max()))
            return;
        auto* block = static_cast<unsigned char*>(V3D_Malloc(want * (4 * sizeof(float) + sizeof(V3DQUADITEM*))));
        if (!block)
            return;
        if (node->scanRects)
            V3D_Free(node->scanRects);
        node->scanRects = reinterpret_cast<float*>(block);
        node->scanItems = reinterpret_cast<V3DQUADITEM**>(block + want * 4 * sizeof(float));
        node->scanCapacity = int(want);
    }
    int i = 0;
    for (V3DQUADITEM* item = node->head; item && i < node->scanCapacity; item = item->next)
        SetScanEntry(node, i++, item);
    node->scanSize = i;
    node->scanStale = 0;
}

bool HasChildren(const V3DQUADNODE* node) {
    return node->child[0] || node->child[1] || node->child[2] || node->child[3];
}

// The child of n that r lies in, with that quarter's rectangle; -1 when r straddles a centre line.
int ChildIndex(const Rect& n, const Rect& r, Rect* quarter) {
    float cx = (n.minX + n.maxX) / 2;
    float cy = (n.minY + n.maxY) / 2;
    if ((r.minX < cx && cx < r.maxX) || (r.minY < cy && cy < r.maxY))
        return -1;
    bool lowX = r.minX < cx;
    bool lowY = r.minY < cy;
    if (quarter) {
        *quarter = {lowX ? n.minX : cx, lowY ? n.minY : cy, lowX ? cx : n.maxX, lowY ? cy : n.maxY};
    }
    return (lowX ? 0 : 2) + (lowY ? 0 : 1);
}

Rect Quarter(const Rect& n, int index) {
    float cx = (n.minX + n.maxX) / 2;
    float cy = (n.minY + n.maxY) / 2;
    bool lowX = index < 2;
    bool lowY = (index & 1) == 0;
    return {lowX ? n.minX : cx, lowY ? n.minY : cy, lowX ? cx : n.maxX, lowY ? cy : n.maxY};
}

// The deepest existing node containing r, starting at node with its rectangle.
V3DQUADNODE* FindNode(V3DQUADNODE* node, Rect rect, const Rect& r, Rect* found, V3DQUADNODE** parent) {
    V3DQUADNODE* above = nullptr;
    for (;;) {
        Rect quarter;
        int index = ChildIndex(rect, r, &quarter);
        if (index < 0 || !node->child[index])
            break;
        above = node;
        node = node->child[index];
        rect = quarter;
    }
    if (found)
        *found = rect;
    if (parent)
        *parent = above;
    return node;
}

int CountItems(const V3DQUADNODE* node, bool subtree) {
    int n = node->count;
    if (subtree) {
        for (const V3DQUADNODE* c : node->child) {
            if (c)
                n += CountItems(c, true);
        }
    }
    return n;
}

// A rectangle float arithmetic cannot halve any more is not split: the items would only move one level down on
// every insert, deepening the tree without end.
bool CanHalve(const Rect& rect) {
    const float cx = (rect.minX + rect.maxX) / 2;
    const float cy = (rect.minY + rect.maxY) / 2;
    return cx > rect.minX && cx < rect.maxX && cy > rect.minY && cy < rect.maxY;
}

void SplitNode(V3DQUADNODE* node, const Rect& rect) {
    if (!CanHalve(rect))
        return;
    V3DQUADITEM* item = node->head;
    ResetList(node);
    while (item) {
        V3DQUADITEM* next = item->next;
        int index = ChildIndex(rect, ItemRect(item), nullptr);
        V3DQUADNODE* target = node;
        if (index >= 0) {
            if (!node->child[index])
                node->child[index] = NewNode();
            // Without a node the item simply stays where it was.
            if (node->child[index])
                target = node->child[index];
        }
        AddItem(target, item);
        item = next;
    }
}

// Makes the missing child index of a node that already has children, and moves into it the node's items that lie
// in that quarter, so every item stays in the deepest existing node containing it (what finding an item relies on).
// Null when no node is available.
V3DQUADNODE* AddChild(V3DQUADNODE* node, const Rect& rect, int index) {
    V3DQUADNODE* child = NewNode();
    if (!child)
        return nullptr;
    node->child[index] = child;
    V3DQUADITEM* item = node->head;
    while (item) {
        V3DQUADITEM* next = item->next;
        if (ChildIndex(rect, ItemRect(item), nullptr) == index) {
            UnlinkItem(node, item);
            AddItem(child, item);
        }
        item = next;
    }
    return child;
}

// Moves every item of node's descendants into node's own list and frees the descendants.
void CollapseInto(V3DQUADNODE* node, V3DQUADNODE* from) {
    for (V3DQUADNODE*& c : from->child) {
        if (!c)
            continue;
        CollapseInto(node, c);
        V3DQUADITEM* item = c->head;
        while (item) {
            V3DQUADITEM* next = item->next;
            AddItem(node, item);
            item = next;
        }
        ResetList(c);
        FreeNodeRecord(c);
        c = nullptr;
    }
}

void Refit(V3DQUADTREE* tree) {
    V3DQUADNODE* root = tree->root;
    if (!root->head) {
        V3D_QuadTreeFreeNode(root);
        tree->root = nullptr;
        return;
    }
    Rect r = ItemRect(root->head);
    for (V3DQUADITEM* item = root->head->next; item; item = item->next) {
        r.minX = std::fmin(r.minX, item->minX);
        r.minY = std::fmin(r.minY, item->minY);
        r.maxX = std::fmax(r.maxX, item->maxX);
        r.maxY = std::fmax(r.maxY, item->maxY);
    }
    SetTreeRect(tree, r);
}

// Grows the root until r lies inside the bounds; false when no node is available or the bounds stop growing.
bool GrowRoot(V3DQUADTREE* tree, const Rect& r) {
    for (int step = 0; !Contains(TreeRect(tree), r); ++step) {
        if (step >= kMaxGrowth)
            return false;
        V3DQUADNODE* root = NewNode();
        if (!root)
            return false;
        Rect b = TreeRect(tree);
        float w = b.maxX - b.minX;
        float h = b.maxY - b.minY;
        // Bounds of zero width or height (items that are points or lines) would never grow by doubling.
        if (!(w > 0))
            w = 1;
        if (!(h > 0))
            h = 1;
        bool right = r.maxX > b.maxX;
        bool up = r.maxY > b.maxY;
        if (right)
            b.maxX += w;
        else
            b.minX -= w;
        if (up)
            b.maxY += h;
        else
            b.minY -= h;
        if (b.minX == tree->minX && b.maxX == tree->maxX && b.minY == tree->minY && b.maxY == tree->maxY) {
            // Float precision ran out: the bounds can no longer change.
            FreeNodeRecord(root);
            return false;
        }
        root->child[right ? (up ? 0 : 1) : (up ? 2 : 3)] = tree->root;
        tree->root = root;
        SetTreeRect(tree, b);
    }
    return true;
}

bool Near(float a, float b) {
    return std::fabs(a - b) < kMatchTolerance;
}

// Finds the item with this data and rectangle: its node and that node's parent.
V3DQUADITEM* FindItem(V3DQUADTREE* tree, const Rect& r, void* data, V3DQUADNODE** node, V3DQUADNODE** parent) {
    if (!tree->root)
        return nullptr;
    *node = FindNode(tree->root, TreeRect(tree), r, nullptr, parent);
    for (V3DQUADITEM* item = (*node)->head; item; item = item->next) {
        if (item->data == data && Near(item->minX, r.minX) && Near(item->minY, r.minY) && Near(item->maxX, r.maxX) &&
            Near(item->maxY, r.maxY))
            return item;
    }
    return nullptr;
}

// A node's items through its list, in list order; true when the callback asked to stop.
bool VisitList(V3DQUADNODE* node, const Rect& q, V3DQuadTreeCallback callback, void* user) {
    V3DQUADITEM* item = node->head;
    while (item) {
        V3DQUADITEM* next = item->next;
        if (Overlaps(ItemRect(item), q)) {
            int flags = callback(item->data, item, &item->maxX, user);
            if (flags & V3D_QUADTREE_REMOVE) {
                UnlinkItem(node, item);
                V3D_PoolFree(g_itemPool, item);
            }
            if (flags & V3D_QUADTREE_STOP)
                return true;
        }
        item = next;
    }
    return false;
}

bool InList(const V3DQUADNODE* node, const V3DQUADITEM* item) {
    for (const V3DQUADITEM* i = node->head; i; i = i->next)
        if (i == item)
            return true;
    return false;
}

// The same through the scan copy, which holds the list's order. An item the callback removes leaves an entry that
// matches nothing (NaN compares false), so the copy stays in step with the list without moving while it is read.
// The arrays do not move while a query reads them (see Visit), so they are read through locals across callbacks.
bool VisitScan(V3DQUADNODE* node, const Rect& q, V3DQuadTreeCallback callback, void* user) {
    float* const rects = node->scanRects;
    V3DQUADITEM** const items = node->scanItems;
    for (int i = 0; i < node->scanSize; ++i) {
        float* r = rects + 4 * i;
        V3DQUADITEM* item = items[i];
        if (node->scanStale) {
            // A callback changed this node's list by other means (a removal, a move): an entry counts only while its
            // item is still in the list, tested by its own rectangle (a removed item's record may be gone).
            if (!item || !InList(node, item) || !Overlaps(ItemRect(item), q))
                continue;
        } else if (!item || !(r[0] <= q.maxX && r[2] >= q.minX && r[1] <= q.maxY && r[3] >= q.minY)) {
            continue;
        }
        int flags = callback(item->data, item, &item->maxX, user);
        if (flags & V3D_QUADTREE_REMOVE) {
            UnlinkFromList(node, item);
            V3D_PoolFree(g_itemPool, item);
            r[0] = r[1] = r[2] = r[3] = std::numeric_limits<float>::quiet_NaN();
            items[i] = nullptr;
        }
        if (flags & V3D_QUADTREE_STOP)
            return true;
    }
    return false;
}

// Pre-order walk for queries; true when the callback asked to stop. Only the outermost query (mayRebuild) renews a
// stale scan copy: a query made from a callback must not move a copy that an outer query is reading.
bool Visit(V3DQUADNODE* node, const Rect& rect, const Rect& q, V3DQuadTreeCallback callback, void* user,
           bool mayRebuild) {
    if (!Overlaps(rect, q))
        return false;
    if (node->count > 0) {
        if (mayRebuild && (node->scanStale || node->scanSize != node->count))
            RebuildScan(node);
        if (node->scanStale ? VisitList(node, q, callback, user) : VisitScan(node, q, callback, user))
            return true;
    }
    for (int i = 0; i < 4; ++i) {
        if (node->child[i] && Visit(node->child[i], Quarter(rect, i), q, callback, user, mayRebuild))
            return true;
    }
    return false;
}

}  // namespace

void V3D_QuadTreeSystemInit() {
    V3D_QuadTreeSystemShutdown();
    g_nodePool = V3D_PoolCreate(nullptr, kPoolBlocks, int(sizeof(V3DQUADNODE)));
    g_itemPool = V3D_PoolCreate(nullptr, kPoolBlocks, int(sizeof(V3DQUADITEM)));
}

void V3D_QuadTreeSystemShutdown() {
    V3D_PoolDestroy(g_nodePool);
    V3D_PoolDestroy(g_itemPool);
    g_nodePool = nullptr;
    g_itemPool = nullptr;
}

V3DQUADTREE* V3D_QuadTreeCreate() {
    void* block = V3D_Malloc(sizeof(V3DQUADTREE));
    if (!block)
        return nullptr;
    std::memset(block, 0, sizeof(V3DQUADTREE));
    return static_cast<V3DQUADTREE*>(block);
}

void V3D_QuadTreeDestroy(V3DQUADTREE* tree) {
    if (!tree)
        return;
    V3D_QuadTreeFreeNode(tree->root);
    tree->root = nullptr;
    delete tree->lock;
    V3D_Free(tree);
}

void V3D_QuadTreeClear(V3DQUADTREE* tree) {
    if (!tree)
        return;
    TreeLock lock(tree);
    V3D_QuadTreeFreeNode(tree->root);
    tree->root = nullptr;
}

void V3D_QuadTreeFreeNode(V3DQUADNODE* node) {
    if (!node)
        return;
    for (V3DQUADNODE* c : node->child)
        V3D_QuadTreeFreeNode(c);
    V3DQUADITEM* item = node->head;
    while (item) {
        V3DQUADITEM* next = item->next;
        V3D_PoolFree(g_itemPool, item);
        item = next;
    }
    FreeNodeRecord(node);
}

int V3D_QuadTreeInsert(V3DQUADTREE* tree, const float min[2], const float max[2], void* data) {
    if (!tree || !min || !max)
        return 0;
    auto* item = static_cast<V3DQUADITEM*>(V3D_PoolAlloc(g_itemPool));
    if (!item)
        return 0;
    *item = {min[0], min[1], max[0], max[1], data, nullptr, nullptr};
    const Rect r = ItemRect(item);
    bool stored = false;
    {
        TreeLock lock(tree);
        if (!tree->root) {
            // A fixed tree keeps the bounds it was given, even while empty.
            if (!tree->fixedBounds || Contains(TreeRect(tree), r)) {
                tree->root = NewNode();
                if (tree->root) {
                    AddItem(tree->root, item);
                    if (!tree->fixedBounds)
                        SetTreeRect(tree, r);
                    stored = true;
                }
            }
        } else if (!HasChildren(tree->root) && !tree->fixedBounds && tree->root->count < kRootItems) {
            AddItem(tree->root, item);
            Rect b = TreeRect(tree);
            SetTreeRect(tree, {std::fmin(b.minX, r.minX), std::fmin(b.minY, r.minY), std::fmax(b.maxX, r.maxX),
                               std::fmax(b.maxY, r.maxY)});
            stored = true;
        } else {
            V3DQUADNODE* node = nullptr;
            Rect nodeRect{};
            // A grown root has only the old root as a child: the item lands in the new root itself.
            if (Contains(TreeRect(tree), r) || (!tree->fixedBounds && GrowRoot(tree, r)))
                node = FindNode(tree->root, TreeRect(tree), r, &nodeRect, nullptr);
            // A full node that is split already (a grown root, or a node whose quarter had no items when it split)
            // gets the missing quarter the item lies in. Without this such nodes never split again and every later
            // item of their empty quarters piles up in their lists, which each query then walks.
            Rect quarter{};
            const int index = node ? ChildIndex(nodeRect, r, &quarter) : -1;
            if (index >= 0 && node->count >= kSplitItems && HasChildren(node) && CanHalve(nodeRect)) {
                if (V3DQUADNODE* child = AddChild(node, nodeRect, index)) {
                    node = child;
                    nodeRect = quarter;
                }
            }
            if (node) {
                AddItem(node, item);
                if (node->count > kSplitItems && !HasChildren(node))
                    SplitNode(node, nodeRect);
                stored = true;
            }
        }
    }
    if (!stored)
        V3D_PoolFree(g_itemPool, item);
    return stored ? 1 : 0;
}

int V3D_QuadTreeRemove(const float min[2], const float max[2], void* data) {
    return V3D_QuadTreeRemove(SoundEmitterTree, min, max, data);
}

int V3D_QuadTreeRemove(V3DQUADTREE* tree, const float min[2], const float max[2], void* data) {
    if (!tree || !min || !max)
        return 0;
    TreeLock lock(tree);
    V3DQUADNODE* node = nullptr;
    V3DQUADNODE* parent = nullptr;
    V3DQUADITEM* item = FindItem(tree, {min[0], min[1], max[0], max[1]}, data, &node, &parent);
    if (!item)
        return 0;
    UnlinkItem(node, item);
    V3D_PoolFree(g_itemPool, item);
    if (parent && CountItems(parent, true) <= kSplitItems) {
        CollapseInto(parent, parent);
        if (parent == tree->root && !tree->fixedBounds)
            Refit(tree);
    } else if (node == tree->root && !tree->fixedBounds && !HasChildren(node)) {
        Refit(tree);
    }
    return 1;
}

int V3D_QuadTreeMove(V3DQUADTREE* tree, const float oldMin[2], const float oldMax[2], const float newMin[2],
                     const float newMax[2], void* data) {
    if (!tree || !oldMin || !oldMax || !newMin || !newMax)
        return 0;
    TreeLock lock(tree);
    V3DQUADNODE* node = nullptr;
    V3DQUADNODE* parent = nullptr;
    V3DQUADITEM* item = FindItem(tree, {oldMin[0], oldMin[1], oldMax[0], oldMax[1]}, data, &node, &parent);
    if (!item)
        return 0;
    const Rect r = {newMin[0], newMin[1], newMax[0], newMax[1]};
    if (!Contains(TreeRect(tree), r)) {
        UnlinkItem(node, item);
        V3D_PoolFree(g_itemPool, item);
        // Re-enters the (re-entrant) tree lock; grows an unfixed tree, a fixed one refuses.
        return V3D_QuadTreeInsert(tree, newMin, newMax, data);
    }
    V3DQUADNODE* target = FindNode(tree->root, TreeRect(tree), r, nullptr, nullptr);
    item->minX = r.minX;
    item->minY = r.minY;
    item->maxX = r.maxX;
    item->maxY = r.maxY;
    node->scanStale = 1;  // the copy holds the old rectangle
    if (target == node) {
        if (node == tree->root && !tree->fixedBounds && !HasChildren(node))
            Refit(tree);
        return 1;
    }
    UnlinkItem(node, item);
    AddItem(target, item);
    if (parent && CountItems(parent, true) <= kSplitItems)
        CollapseInto(parent, parent);
    return 1;
}

void V3D_QuadTreeQuery(V3DQUADTREE* tree, const float min[2], const float max[2], V3DQuadTreeCallback callback,
                       void* user) {
    if (!tree || !min || !max || !callback)
        return;
    TreeLock lock(tree);
    if (!tree->root)
        return;
    const bool outermost = tree->queryDepth == 0;
    ++tree->queryDepth;
    Visit(tree->root, TreeRect(tree), {min[0], min[1], max[0], max[1]}, callback, user, outermost);
    --tree->queryDepth;
}

void V3D_QuadTreeQueryRect(V3DQUADTREE* tree, const float min[2], const float max[2], V3DQuadTreeCallback callback,
                           void* user) {
    if (!tree || !min || !max || !callback)
        return;
    V3D_QuadTreeQuery(tree, min, max, callback, user);
}

void V3D_QuadTreeQueryPoint(V3DQUADTREE* tree, const float point[2], V3DQuadTreeCallback callback, void* user) {
    if (!point)
        return;
    V3D_QuadTreeQuery(tree, point, point, callback, user);
}

void V3D_QuadTreeQueryAll(V3DQUADTREE* tree, V3DQuadTreeCallback callback, void* user) {
    if (!tree)
        return;
    // The bounds are read under the lock the query takes again.
    TreeLock lock(tree);
    const float min[2] = {tree->minX, tree->minY};
    const float max[2] = {tree->maxX, tree->maxY};
    V3D_QuadTreeQuery(tree, min, max, callback, user);
}
