// Occlusion queries recycled through a free list; a device loss drops the device queries and an unanswered query
// then reports visible.
#include "render/render_local.h"

using namespace gfx;

namespace {

// Keeps occlusion query records on a free and an active list, with their memory taken from one
// pool. A record's state runs from 0 (idle) to 1 (begun), 2 (ended) and 3 (result stored). Freeing
// it sets 0 again and returns it to the free list if it still has its device query, or to the pool
// if not. The lists and the pool must exist before the first begin.
void ToPool(V3DQUERY* q) {
    if (q->query)
        q->query->Release();
    q->query = nullptr;
    V3D_PoolFree(g_v3d.queryPool, q);
}

}  // namespace

V3DQUERY* V3D_BeginQuery(int userValue) {
    if (!V3D_HasContext() || !g_v3d.freeQueries)
        return nullptr;
    V3DQUERY* q = nullptr;
    while (!q && g_v3d.freeQueries->head) {
        // A free record without a device query goes to the pool and the search moves on, so the
        // loop ends with a usable query or an empty list.
        auto* candidate = static_cast<V3DQUERY*>(g_v3d.freeQueries->head->data);
        V3D_ListRemoveNode(g_v3d.freeQueries, g_v3d.freeQueries->head);
        if (candidate->query)
            q = candidate;
        else
            ToPool(candidate);
    }
    if (!q) {
        Query* device = nullptr;
        if (Failed(g_v3d.device->CreateQuery(QUERYTYPE_OCCLUSION, &device)) || !device)
            return nullptr;
        q = static_cast<V3DQUERY*>(V3D_PoolAlloc(g_v3d.queryPool));
        if (!q) {
            // No record would own the new device query, so it is released here.
            device->Release();
            return nullptr;
        }
        *q = V3DQUERY{device, 0, -1, 0};
    }
    if (Failed(q->query->Issue(ISSUE_BEGIN))) {
        // The record keeps its device query and joins the tail, so the next begin tries the other
        // free ones first.
        V3D_ListAddTail(g_v3d.freeQueries, nullptr, 0, q);
        return nullptr;
    }
    V3D_ListAddTail(g_v3d.activeQueries, nullptr, 0, q);
    q->state = 1;
    q->result = -1;
    q->userValue = userValue;
    return q;
}

void V3D_EndQuery(V3DQUERY* q) {
    if (!V3D_HasContext() || !q || q->state != 1)
        return;
    if (q->query)
        q->query->Issue(ISSUE_END);
    q->state = 2;
}

void V3D_FreeQuery(V3DQUERY* q) {
    if (!V3D_HasContext() || !q)
        return;
    if (q->state == 1)
        V3D_EndQuery(q);
    q->state = 0;
    V3D_ListRemoveData(g_v3d.activeQueries, q);
    if (q->query)
        V3D_ListAddTail(g_v3d.freeQueries, nullptr, 0, q);
    else
        ToPool(q);
}

void V3D_SetQueryValue(V3DQUERY* q, int value) {
    if (q && q->state != 0)
        q->userValue = value;
}

int V3D_GetQueryValue(V3DQUERY* q) {
    return q && q->state != 0 ? q->userValue : 0;
}

// Returns the pixel count once the device has it, -1 while it is pending or the call fails, and 1
// for a null, idle or dropped query.
int V3D_GetQueryResult(V3DQUERY* q, int* userValue, int flush) {
    if (!q)
        return 1;
    if (userValue)
        *userValue = q->userValue;
    if (q->state == 3)
        return q->result;
    // A query still open is ended first, because the device answers only ended ones.
    if (q->state == 1) {
        if (q->query)
            q->query->Issue(ISSUE_END);
        q->state = 2;
    }
    if (q->state != 2 || !q->query)
        return 1;
    uint32_t pixels = 0;
    Result r = q->query->GetData(&pixels, 4, flush ? GETDATA_FLUSH : 0);
    if (r == kErrDeviceLost) {
        q->query->Release();
        q->query = nullptr;
        // State 0 makes later calls return 1, though this one still returns -1.
        q->state = 0;
        return -1;
    }
    if (r != kOk)
        return -1;
    q->state = 3;
    q->result = int32_t(pixels);
    return q->result;
}

void V3D_InitQueries() {
    g_v3d.freeQueries = V3D_ListCreate();
    g_v3d.activeQueries = V3D_ListCreate();
    g_v3d.queryPool = V3D_PoolCreate(nullptr, 256, int(sizeof(V3DQUERY)));
}

void V3D_ReleaseQueries() {
    if (!g_v3d.freeQueries)
        return;
    for (V3DLISTNODE* n = g_v3d.freeQueries->head; n; n = n->next)
        ToPool(static_cast<V3DQUERY*>(n->data));
    V3D_ListClear(g_v3d.freeQueries);
    // Active records stay listed because callers still hold them; with a null device query,
    // V3D_FreeQuery later sends them to the pool.
    for (V3DLISTNODE* n = g_v3d.activeQueries->head; n; n = n->next) {
        auto* q = static_cast<V3DQUERY*>(n->data);
        if (q->query)
            q->query->Release();
        q->query = nullptr;
        q->state = 0;
    }
}

void V3D_ShutdownQueries() {
    if (!g_v3d.freeQueries)
        return;
    for (V3DLISTNODE* n = g_v3d.freeQueries->head; n; n = n->next) {
        auto* q = static_cast<V3DQUERY*>(n->data);
        if (q->query)
            q->query->Release();
    }
    for (V3DLISTNODE* n = g_v3d.activeQueries->head; n; n = n->next) {
        auto* q = static_cast<V3DQUERY*>(n->data);
        if (q->query)
            q->query->Release();
    }
    V3D_ListDestroy(g_v3d.freeQueries);
    V3D_ListDestroy(g_v3d.activeQueries);
    V3D_PoolDestroy(g_v3d.queryPool);
    g_v3d.freeQueries = g_v3d.activeQueries = nullptr;
    g_v3d.queryPool = nullptr;
}
