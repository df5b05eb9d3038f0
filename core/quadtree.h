// The rectangle quadtree: axis-aligned 2D rectangles with a data pointer, found by overlap with a query rectangle.
#pragma once

class MutexImpl;

// One stored rectangle. The tree does not own the data pointer. prev/next chain the items of one node in
// insertion order.
struct V3DQUADITEM {
    float minX, minY, maxX, maxY;
    void* data;
    V3DQUADITEM* prev;
    V3DQUADITEM* next;
};

// A node: child i covers one quarter of the node's rectangle split at its centre (0 low x low y, 1 low x high y,
// 2 high x low y, 3 high x high y); children exist only where needed. Its items are those that lie inside it but in
// no existing child, or straddle its centre lines.
struct V3DQUADNODE {
    V3DQUADNODE* child[4];
    V3DQUADITEM* head;
    V3DQUADITEM* tail;
    int count;
    // The queries' copy of the list: the items' rectangles (4 floats each) and records side by side in list order,
    // so a query scans contiguous floats instead of chasing one record per item. Rebuilt from the list by the next
    // query once scanStale is set; an item a query removes stays as an entry that matches nothing until then.
    int scanSize;
    int scanCapacity;
    int scanStale;
    float* scanRects;
    V3DQUADITEM** scanItems;
};

// A tree; zeroed it is empty, unbounded, not fixed and unlocked. With fixedBounds set the bounds never change and
// items outside them are refused. With a lock (a re-entrant MutexMultiThreadedImpl, owned by the tree and deleted
// by V3D_QuadTreeDestroy) every operation holds it, callbacks included.
// Threads: a query writes too (it renews the nodes' scan copies and counts its depth, and a callback may remove
// items), so a tree without a lock belongs to one thread, queries included; two threads may share a tree only
// through its lock. The node and item pools are shared by every tree and have no lock of their own: trees are made,
// filled and queried on one thread. This client's trees are the main thread's: the sound manager's region and
// emitter trees (sound/sound_mgr.h: main thread only) and the placed-tree manager's (ui/social/placed_trees.h:
// main thread only); none has a lock.
struct V3DQUADTREE {
    V3DQUADNODE* root;
    float minX, minY, maxX, maxY;
    int fixedBounds;
    MutexImpl* lock;
    int queryDepth;  // queries running (a callback may query again); only the outermost rebuilds the scan copies
};

// Query callback: (item data, item record, the item's max corner, user value). Returns flags: bit 0 stops the whole
// query, bit 1 removes the item just reported (its record is freed; the data stays the caller's). The callback runs
// under the tree's lock and changes the tree only through these flags.
using V3DQuadTreeCallback = int (*)(void* data, V3DQUADITEM* item, const float* max, void* user);
enum {
    V3D_QUADTREE_STOP = 1,
    V3D_QUADTREE_REMOVE = 2,
};

// The sound manager's emitter tree, which V3D_QuadTreeRemove without a tree works on; set by the sound manager
// when it creates its trees, cleared at its shutdown. Null: that remove does nothing.
extern V3DQUADTREE* SoundEmitterTree;

// Makes the shared node and item pools (destroying earlier ones). Engine start-up, before any tree is used.
void V3D_QuadTreeSystemInit();
// Destroys both pools; every tree must be empty or gone by then.
void V3D_QuadTreeSystemShutdown();

// A new zeroed tree, or null when out of memory.
V3DQUADTREE* V3D_QuadTreeCreate();
// Frees all nodes and items, deletes the lock and frees the record (which must come from V3D_QuadTreeCreate).
void V3D_QuadTreeDestroy(V3DQUADTREE* tree);
// Frees all nodes and items; the bounds stay.
void V3D_QuadTreeClear(V3DQUADTREE* tree);
// 1 when stored; 0 when refused (null arguments, a fixed tree and the rectangle outside it, no node or item
// available, or bounds that float arithmetic cannot grow far enough).
int V3D_QuadTreeInsert(V3DQUADTREE* tree, const float min[2], const float max[2], void* data);
// Removes the item with this data whose corners each differ by less than 0.01 from the given ones; 1 when found.
// This form works on SoundEmitterTree.
int V3D_QuadTreeRemove(const float min[2], const float max[2], void* data);
int V3D_QuadTreeRemove(V3DQUADTREE* tree, const float min[2], const float max[2], void* data);
// Moves the matching item to the new rectangle; 1 on success, 0 when it is not found or a fixed tree refuses the
// new place (the item is then gone from the tree).
int V3D_QuadTreeMove(V3DQUADTREE* tree, const float oldMin[2], const float oldMax[2], const float newMin[2],
                     const float newMax[2], void* data);
// Calls the callback for every item overlapping the query rectangle (edges touching count): per node its items
// in insertion order, then children 0 to 3.
void V3D_QuadTreeQuery(V3DQUADTREE* tree, const float min[2], const float max[2], V3DQuadTreeCallback callback,
                       void* user);
// The same, doing nothing when the tree, either corner or the callback is null.
void V3D_QuadTreeQueryRect(V3DQUADTREE* tree, const float min[2], const float max[2], V3DQuadTreeCallback callback,
                           void* user);
void V3D_QuadTreeQueryPoint(V3DQUADTREE* tree, const float point[2], V3DQuadTreeCallback callback, void* user);
void V3D_QuadTreeQueryAll(V3DQUADTREE* tree, V3DQuadTreeCallback callback, void* user);
// Frees a node with its whole subtree and item records.
void V3D_QuadTreeFreeNode(V3DQUADNODE* node);
