// Frames and present, the device check with the release and restore sequences around a reset, window-size
// resets, frame statistics and the three device callback lists.
#include <cstring>

#include "render/render_local.h"

using namespace gfx;

namespace {

// The data of a node in each of the three callback lists. The function type is lost in the void
// pointer, so each list must be walked by the function that casts back to the type it was filled
// with.
struct CallbackEntry {
    void* callback;  // V3DDeviceCallback or V3DResizeCallback, by list
    intptr_t user;
};

// Duplicates are not looked for: a callback added twice is called twice. A null list or callback
// and a failed allocation are ignored without telling the caller.
void AddCallback(V3DLIST* list, void* callback, intptr_t user) {
    if (!list || !callback)
        return;
    auto* e = static_cast<CallbackEntry*>(V3D_Malloc(sizeof(CallbackEntry)));
    if (!e)
        return;
    e->callback = callback;
    e->user = user;
    // The list owns the entry only once the node exists; if adding fails, nothing else refers to
    // the entry and it must be freed here.
    if (!V3D_ListAddTail(list, nullptr, 0, e))
        V3D_Free(e);
}

// Matches on the function alone, not on the user value, so one call removes every registration of
// the callback.
void RemoveCallback(V3DLIST* list, void* callback) {
    if (!list)
        return;
    for (V3DLISTNODE* n = list->head; n;) {
        // Read before the node is removed, because the node may not be touched afterwards.
        V3DLISTNODE* next = n->next;
        auto* e = static_cast<CallbackEntry*>(n->data);
        if (e->callback == callback) {
            V3D_ListRemoveNode(list, n);
            V3D_Free(e);
        }
        n = next;
    }
}

// Direct3D 9 refuses to reset a device while default-pool resources or back buffer references are
// still held, so everything of that sort is let go here first. The lost callbacks run last, as the
// final chance for other code to drop its own device objects before the reset.
void ReleaseSequence() {
    V3D_UnlockBatchBuffers();
    V3D_ReleaseQueries();
    V3D_ReleaseDynamicVertexBuffers();
    V3D_ReleaseDynamicIndexBuffers();
    V3D_ReleaseRenderTargets();
    if (g_v3d.backBuffer)
        g_v3d.backBuffer->Release();
    // Cleared so that the sequence can run again after a failed reset without releasing the same
    // reference twice.
    g_v3d.backBuffer = nullptr;
    V3D_ReleaseSavedTargets();
    V3D_CallLostCallbacks();
}

// Runs only after a successful reset, which puts device state back to its defaults. The buffers
// return before the batch is reset, and the reset callbacks come last, when targets, state,
// viewport and back buffer have been set up again.
void RestoreSequence() {
    V3D_RestoreRenderTargets();
    V3D_RestoreDynamicVertexBuffers();
    V3D_RestoreDynamicIndexBuffers();
    V3D_ResetBatch();
    V3D_RestoreDeviceState();
    V3D_SetViewport(0, 0, g_v3d.width, g_v3d.height);
    // This takes a new reference on the back buffer, the one that ReleaseSequence gives back
    // before the next reset.
    g_v3d.device->GetBackBuffer(0, 0, &g_v3d.backBuffer);
    V3D_CallResetCallbacks();
}

}  // namespace

// Frames may nest: only the outermost call opens the scene, but each call clears, advances the
// frame counter and zeroes the statistics. Because they are zeroed here and not at the end, a
// frame's figures can still be read after V3D_EndFrame.
void V3D_BeginFrame(int clearTarget, int clearZ, int clearStencil) {
    if (!V3D_HasContext())
        return;
    V3D_Clear(clearTarget, clearZ, clearStencil);
    if (g_v3d.sceneDepth == 0)
        g_v3d.device->BeginScene();
    ++g_v3d.sceneDepth;
    ++g_v3d.frame;
    memset(g_v3d.stats, 0, sizeof g_v3d.stats);
    memset(g_v3d.histogram, 0, sizeof g_v3d.histogram);
}

void V3D_EndFrame(int present) {
    if (!V3D_HasContext())
        return;
    // Batched triangles must be drawn while the scene is still open, so the flush comes before
    // EndScene. It also happens when a nested frame ends.
    V3D_FlushBatchIfNotFlushing();
    if (g_v3d.sceneDepth <= 0)
        return;  // an unmatched end closes nothing
    // With two frames open, the first end only lowers the depth from 2 to 1; the second reaches 0,
    // closes the scene and may present.
    if (--g_v3d.sceneDepth == 0) {
        g_v3d.device->EndScene();
        if (present)
            V3D_Present();
    }
}

void V3D_Present() {
    if (!V3D_HasContext())
        return;
    // Loss is only recorded here; V3D_CheckDevice does the recovery.
    if (g_v3d.device->Present(nullptr, nullptr, 0) == kErrDeviceLost)
        g_v3d.deviceLost = 1;
}

void V3D_PresentRect(int sourceX, int sourceY, intptr_t window, int sourceWidth, int sourceHeight, int destX, int destY,
                     int destWidth, int destHeight) {
    if (!V3D_HasContext())
        return;
    // Rectangles hold edges, not sizes: x 10, y 20, width 100 and height 50 become 10, 20, 110,
    // 70.
    Rect source{sourceX, sourceY, sourceX + sourceWidth, sourceY + sourceHeight};
    Rect dest{destX, destY, destX + destWidth, destY + destHeight};
    // The width tests differ: a source width of 0 or less means the whole source, while only a
    // negative destination width means the whole window. A window of 0 selects the renderer's own.
    Result r = g_v3d.device->Present(sourceWidth > 0 ? &source : nullptr, destWidth >= 0 ? &dest : nullptr,
                                     window ? window : g_v3d.window);
    if (r == kErrDeviceLost)
        g_v3d.deviceLost = 1;
}

// Returns 1 when drawing may go on. Call it before drawing, since it is also what brings a lost
// device back.
int V3D_CheckDevice() {
    if (!V3D_HasContext())
        return 0;
    if (!g_v3d.deviceLost)
        return 1;
    Result r = g_v3d.device->TestCooperativeLevel();
    if (r == kOk) {
        g_v3d.deviceLost = 0;
        return 1;
    }
    // Any other result means that the device cannot be reset yet, so nothing is released and a
    // later call tries again.
    if (r != kErrDeviceNotReset)
        return 0;
    ReleaseSequence();
    if (Failed(g_v3d.device->Reset(&g_v3d.present)))
        return 0;
    RestoreSequence();
    // Even a successful reset returns 0 and leaves deviceLost as it is; the next call clears the
    // flag once TestCooperativeLevel reports success.
    return 0;
}

void V3D_ResizeBackBuffer() {
    if (!V3D_HasContext() || !g_v3d.windowed)
        return;
    // The client rectangle hook is optional. If it is not set or returns 0, the device is reset at
    // the current size.
    if (g_v3dClientRect) {
        int x = 0, y = 0, w = g_v3d.width, h = g_v3d.height;
        if (g_v3dClientRect(g_v3d.window, &x, &y, &w, &h)) {
            g_v3d.windowX = x;
            g_v3d.windowY = y;
            g_v3d.width = g_v3d.targetWidth = w;
            g_v3d.height = g_v3d.targetHeight = h;
        }
    }
    // These must be set before Reset, which reads them, just as RestoreSequence takes its viewport
    // from the updated width and height.
    g_v3d.present.backBufferWidth = uint32_t(g_v3d.width);
    g_v3d.present.backBufferHeight = uint32_t(g_v3d.height);
    ReleaseSequence();
    if (Failed(g_v3d.device->Reset(&g_v3d.present))) {
        // The released objects stay released; the device must be reset again before drawing.
        g_v3d.deviceLost = 1;
        return;
    }
    RestoreSequence();
    // Resize callbacks run after the reset callbacks and only when the reset succeeded.
    V3D_CallResizeCallbacks(g_v3d.width, g_v3d.height);
}

int V3D_GetFrameCounter() {
    return g_v3d.frame;
}
// An index out of range reads as 0, so the caller cannot tell it from an empty counter.
int V3D_GetFrameStat(int index) {
    return index >= 0 && index < V3D_STAT_COUNT ? g_v3d.stats[index] : 0;
}
int V3D_GetTriangleHistogram(int bucket) {
    return bucket >= 0 && bucket < V3D_HISTOGRAM_BUCKETS ? g_v3d.histogram[bucket] : 0;
}
void V3D_AddFrameStat(int index, int amount) {
    if (index >= 0 && index < V3D_STAT_COUNT)
        g_v3d.stats[index] += amount;
}

void V3D_AddResetCallback(V3DDeviceCallback callback, intptr_t user) {
    AddCallback(g_v3dResetCallbacks, reinterpret_cast<void*>(callback), user);
}
void V3D_RemoveResetCallback(V3DDeviceCallback callback) {
    RemoveCallback(g_v3dResetCallbacks, reinterpret_cast<void*>(callback));
}
void V3D_RemoveResizeCallback(V3DResizeCallback callback) {
    RemoveCallback(g_v3dResizeCallbacks, reinterpret_cast<void*>(callback));
}
void V3D_HookAppResize(V3DResizeCallback callback) {
    // No user value can be given here, so the callback gets 0 as its first argument.
    AddCallback(g_v3dResizeCallbacks, reinterpret_cast<void*>(callback), 0);
}
void V3D_HookFlashDeviceLost(V3DDeviceCallback callback) {
    AddCallback(g_v3dLostCallbacks, reinterpret_cast<void*>(callback), 0);
}
void V3D_UnhookFlashDeviceLost(V3DDeviceCallback callback) {
    RemoveCallback(g_v3dLostCallbacks, reinterpret_cast<void*>(callback));
}

void V3D_CallLostCallbacks() {
    if (!g_v3dLostCallbacks)
        return;
    // The next node is read after the callback returns, so a callback must not remove its own
    // entry during the walk. The same holds for the reset and resize lists.
    for (V3DLISTNODE* n = g_v3dLostCallbacks->head; n; n = n->next) {
        auto* e = static_cast<CallbackEntry*>(n->data);
        reinterpret_cast<V3DDeviceCallback>(e->callback)(e->user);
    }
}

void V3D_CallResetCallbacks() {
    if (!g_v3dResetCallbacks)
        return;
    for (V3DLISTNODE* n = g_v3dResetCallbacks->head; n; n = n->next) {
        auto* e = static_cast<CallbackEntry*>(n->data);
        reinterpret_cast<V3DDeviceCallback>(e->callback)(e->user);
    }
}

void V3D_CallResizeCallbacks(int width, int height) {
    if (!g_v3dResizeCallbacks)
        return;
    for (V3DLISTNODE* n = g_v3dResizeCallbacks->head; n; n = n->next) {
        auto* e = static_cast<CallbackEntry*>(n->data);
        reinterpret_cast<V3DResizeCallback>(e->callback)(e->user, width, height);
    }
}
