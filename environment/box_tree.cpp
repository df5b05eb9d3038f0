// The box tree over the integer boxes of the terrain's feature, water and shadow-volume records.
#include "core/alloc.h"
#include "core/list.h"
#include "environment/terrain_local.h"
#include "environment/v3d_terrain_env.h"

namespace {

// A hostile file can line records up so that every split peels off one: past this depth the rest is one leaf.
constexpr int kMaxDepth = 64;

// Builds the subtree for a non-empty chain and relinks that chain as it splits it. In a leaf,
// second is null and first heads a record chain; in an inner node both are child nodes. Code that
// casts first must therefore look at second beforehand.
V3DBOXNODE* Build(V3DBOXRECORD* head, int count, int depth) {
    auto* node = static_cast<V3DBOXNODE*>(V3D_PoolAlloc(V3D_TerrainEnv().boxNodes));
    if (!node)
        return nullptr;
    node->minX = head->minX;
    node->minY = head->minY;
    node->maxX = head->maxX;
    node->maxY = head->maxY;
    for (V3DBOXRECORD* r = head->chain; r; r = r->chain) {
        node->minX = r->minX < node->minX ? r->minX : node->minX;
        node->minY = r->minY < node->minY ? r->minY : node->minY;
        node->maxX = r->maxX > node->maxX ? r->maxX : node->maxX;
        node->maxY = r->maxY > node->maxY ? r->maxY : node->maxY;
    }
    // From here the node is a complete leaf, so the return below can hand it out as it is.
    node->first = head;
    node->second = nullptr;
    // The subtraction is done in 64 bits because the distance between two int corners can exceed
    // the int range.
    int64_t width = int64_t(node->maxX) - node->minX, height = int64_t(node->maxY) - node->minY;
    if (count <= 8 || width < 2 || height < 2 || depth >= kMaxDepth)
        return node;
    bool alongX = width > height;
    // For a node spanning x 0..100 and y 0..40 the split is x = 50; a box from 40 to 70 has centre
    // 55 and goes to high.
    int64_t split = alongX ? node->minX + (width >> 1) : node->minY + (height >> 1);
    V3DBOXRECORD *low = nullptr, *high = nullptr;
    int lowCount = 0, highCount = 0;
    for (V3DBOXRECORD* r = head; r;) {
        // The next link is read first because r->chain is overwritten below.
        V3DBOXRECORD* next = r->chain;
        int64_t centre = alongX ? (int64_t(r->minX) + r->maxX) >> 1 : (int64_t(r->minY) + r->maxY) >> 1;
        if (centre < split) {
            r->chain = low;
            low = r;
            ++lowCount;
        } else {
            r->chain = high;
            high = r;
            ++highCount;
        }
        r = next;
    }
    // With all centres on one side a split would gain nothing, so the node stays a leaf. Its first
    // must be set again, since relinking reversed the chain and head is now its last record.
    if (!low || !high) {
        node->first = low ? low : high;
        return node;
    }
    node->first = Build(low, lowCount, depth + 1);
    // A failed first half skips the second, so both failures leave second null and share the
    // cleanup below; freeing a null first does nothing.
    node->second = node->first ? Build(high, highCount, depth + 1) : nullptr;
    if (!node->second) {
        // Out of nodes: no tree (the chains are rewritten; the next build starts from the records' list again).
        V3D_BoxTreeFree(static_cast<V3DBOXNODE*>(node->first));
        V3D_PoolFree(V3D_TerrainEnv().boxNodes, node);
        return nullptr;
    }
    return node;
}

// Leaves out the fourth side: callers must test maxX >= n->minX themselves, as both query loops
// do.
bool Misses(const V3DBOXNODE* n, int minX, int minY, int maxY) {
    return maxY < n->minY || minX > n->maxX || minY > n->maxY;
}

bool Overlaps(const V3DBOXRECORD* r, int minX, int minY, int maxX, int maxY) {
    // Edges are inclusive, so boxes that merely touch overlap.
    return maxX >= r->minX && maxY >= r->minY && minX <= r->maxX && minY <= r->maxY;
}

}  // namespace

V3DBOXNODE* V3D_BoxTreeBuild(V3DBOXRECORD* head, int count) {
    return head ? Build(head, count, 0) : nullptr;
}

void V3D_BoxTreeFree(V3DBOXNODE* node) {
    if (!node)
        return;
    // Only an inner node has child nodes to free; a leaf's first points to records, which do not
    // belong to the tree.
    if (node->second) {
        V3D_BoxTreeFree(static_cast<V3DBOXNODE*>(node->first));
        V3D_BoxTreeFree(node->second);
    }
    V3D_PoolFree(V3D_TerrainEnv().boxNodes, node);
}

void V3D_BoxTreeCollect(V3DBOXNODE* node, V3DBOXRECORD** head, int* count, int minX, int minY, int maxX, int maxY) {
    // Only first children recurse while the loop follows second. The caller sets *head and *count
    // beforehand, as hits are added to them.
    while (node && maxX >= node->minX && !Misses(node, minX, minY, maxY)) {
        if (!node->second) {
            for (auto* r = static_cast<V3DBOXRECORD*>(node->first); r; r = r->chain) {
                if (Overlaps(r, minX, minY, maxX, maxY)) {
                    // Hits are linked through result, leaving chain and thus the tree intact. A
                    // later collection that hits the same record overwrites this link, so use up
                    // one result list before the next query.
                    r->result = *head;
                    *head = r;
                    ++*count;
                }
            }
            return;
        }
        V3D_BoxTreeCollect(static_cast<V3DBOXNODE*>(node->first), head, count, minX, minY, maxX, maxY);
        node = node->second;
    }
}

void V3D_BoxTreeAny(V3DBOXNODE* node, void* ignored, int* count, int minX, int minY, int maxX, int maxY) {
    // A count that is not 0 on entry ends the search at once; the same test stops the outer loops
    // after a hit in a recursive call.
    while (node && *count == 0 && maxX >= node->minX && !Misses(node, minX, minY, maxY)) {
        if (!node->second) {
            for (auto* r = static_cast<V3DBOXRECORD*>(node->first); r; r = r->chain) {
                if (Overlaps(r, minX, minY, maxX, maxY)) {
                    ++*count;
                    return;
                }
            }
            return;
        }
        V3D_BoxTreeAny(static_cast<V3DBOXNODE*>(node->first), ignored, count, minX, minY, maxX, maxY);
        node = node->second;
    }
}

V3DBOXNODE* BuildListBoxTree(V3DLIST* list) {
    if (!list || list->count == 0)
        return nullptr;
    V3DBOXRECORD* head = nullptr;
    // tail points at the link to fill next, which keeps the list's order. Every chain is set
    // afresh, so links left by an earlier build do no harm.
    V3DBOXRECORD** tail = &head;
    for (V3DLISTNODE* n = list->head; n; n = n->next) {
        auto* record = static_cast<V3DBOXRECORD*>(n->data);
        *tail = record;
        tail = &record->chain;
    }
    *tail = nullptr;
    return V3D_BoxTreeBuild(head, list->count);
}
