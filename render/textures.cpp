// Device texture records: creation and release, device data with the reuse pool, locks, unbinding, and the
// texture lists of the context (render textures and depth surfaces across a reset, pool expiry, eviction).
#include <cstring>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/os/time_source.h"
#include "render/render_local.h"
#include "render/texture_manager.h"

using namespace gfx;

// The label that V3D_SetTextureOwner stamps on a texture. The pointer itself is stored, so the
// text must outlive each texture that carries it.
const char* V3D_TextureOwnerInForce = nullptr;

namespace {

bool g_pooling = true;
constexpr int64_t kPoolSeconds = 120;

// One device texture waiting to be used again. The entry holds the reference that the unloaded
// record gave up, so whoever removes an entry must either hand the texture to a record or release
// it.
struct ReuseEntry {
    int64_t expiry;  // seconds of the wall clock
    Texture* texture;
    int32_t width, height;  // level-0 size: the size key alone confuses sizes of the same bit length
};

// Seconds since 1601 from the wall clock of the time source.
int64_t NowSeconds() {
    // File time counts units of 100 nanoseconds, so ten million of them make one second.
    return int64_t(os::UtcFileTime() / 10000000ull);
}

// Number of binary digits of v: 1 gives 1, 255 gives 8, 256 gives 9. Zero and negative values give
// 0.
int BitLength(int v) {
    int bits = 0;
    for (uint32_t u = uint32_t(v > 0 ? v : 0); u; u >>= 1)
        ++bits;
    return bits;
}

// Estimated memory of a texture of this shape, computed in 64 bits and capped at INT32_MAX. Block
// formats round each side up to whole 4x4 blocks, so a width of 5 takes two blocks. A 256x256 DXT1
// texture has 64 * 64 blocks of 8 bytes, which is 32768.
int32_t ByteSize(const V3DTEXTURE* t) {
    const V3DFORMAT* f = t->format;
    int64_t size;
    int64_t layers = int64_t(t->faces) * (t->depth > 1 ? t->depth : 1);
    int32_t block = 0;
    if (f && f->kind == V3D_FMTKIND_COMPRESSED)
        block = f->code == V3D_FMT_DXT1 ? 8 : (f->code >= V3D_FMT_DXT2 && f->code <= V3D_FMT_DXT5) ? 16 : 0;
    if (block)
        size = int64_t((t->width + 3) / 4) * ((t->height + 3) / 4) * layers * block;
    else
        size = int64_t(f ? f->bytesPerPixel : 0) * t->width * t->height * layers;
    // A full mip chain adds about a third to level 0 (1 + 1/4 + 1/16 and so on), so 32768 bytes
    // become 43690.
    if (t->levels > 1)
        size = size * 4 / 3;
    return size > INT32_MAX ? INT32_MAX : int32_t(size);
}

// Makes the record describe no data. The format, the flags and the inverse sizes stay as they are.
void ZeroShape(V3DTEXTURE* t) {
    t->width = t->height = t->depth = t->levels = t->faces = t->byteSize = 0;
}

// The thread that made the texture lists; only it makes device calls.
std::atomic<std::thread::id> g_renderThread{};

// The record counts its locks but does not remember which levels they are on, so every level of
// every face is unlocked. The level count comes from the device texture, because t->levels may be
// 0 when the device was asked to choose the chain length.
void UnlockAll(V3DTEXTURE* t) {
    if (t->lockCount <= 0 || !t->deviceTexture)
        return;
    uint32_t levels = t->deviceTexture->GetLevelCount();
    int faces = t->faces == 6 ? 6 : 1;
    for (int f = 0; f < faces; ++f)
        for (uint32_t l = 0; l < levels; ++l) {
            if (t->depth > 1)
                t->deviceTexture->UnlockBox(l);
            else
                t->deviceTexture->UnlockRect(uint32_t(f), l);
        }
    // With the count at 0, a late V3D_UnlockTexture from the holder of an old lock does nothing.
    t->lockCount = 0;
}

// The loader thread writes into the texture's own locked levels until V3D_TexLoad_Finish; releasing its device
// data meanwhile would leave the loader writing into freed memory.
bool InStagedLoad(const V3DTEXTURE* t) {
    return (t->flags & V3D_TEX_LOADING) && t->lockCount > 0;
}

// Takes the record out of both lists before its memory returns to the pool, or the lists would
// keep a dangling pointer. It does not release device objects; the caller does that first.
// V3D_TextureLock must not be held here, since V3D_FreeTextureRecordMemory takes it.
void FreeRecord(V3DTEXTURE* t) {
    V3D_ListRemoveData(g_v3d.textures, t);
    V3D_ListRemoveData(g_v3d.renderTextures, t);
    V3D_FreeTextureRecordMemory(t);
}

// Another thread's own texture: its texels go to memory and wait for the render thread. Work on any other texture
// is refused there: the device, the bindings and the reuse pool belong to the render thread.
bool StagedHere(const V3DTEXTURE* t) {
    return !V3D_OnRenderThread() && (t->flags & V3D_TEX_STAGED);
}
// Together with StagedHere this gives three cases: on the render thread both are false, and on
// another thread exactly one of them is true, depending on V3D_TEX_STAGED. A function that has
// passed the Refused check off the render thread is therefore working on a staged texture.
bool Refused(const V3DTEXTURE* t) {
    return !V3D_OnRenderThread() && !(t->flags & V3D_TEX_STAGED);
}

}  // namespace

// Without a context the answer is true for every thread, because there is no device whose owner
// could be compared.
bool V3D_OnRenderThread() {
    return !V3D_HasContext() || g_renderThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

// Guards the record pool and the reference counts. The mutex is not recursive, so code that holds
// it must not call V3D_AllocTextureRecord, V3D_FreeTextureRecordMemory or V3D_ReleaseTexture.
std::mutex& V3D_TextureLock() {
    static std::mutex lock;
    return lock;
}

// Loader threads allocate records too, hence the lock around the pool. The record comes back
// zeroed, and callers rely on that for null pointers, zero counts and clear flags. Null means that
// there is no pool or that it gave no memory.
V3DTEXTURE* V3D_AllocTextureRecord() {
    std::lock_guard<std::mutex> lock(V3D_TextureLock());
    auto* t = g_v3d.texturePool ? static_cast<V3DTEXTURE*>(V3D_PoolAlloc(g_v3d.texturePool)) : nullptr;
    if (t)
        memset(t, 0, sizeof *t);
    return t;
}

void V3D_FreeTextureRecordMemory(V3DTEXTURE* t) {
    std::lock_guard<std::mutex> lock(V3D_TextureLock());
    V3D_PoolFree(g_v3d.texturePool, t);
}

void V3D_ZeroTextureShape(V3DTEXTURE* t) {
    ZeroShape(t);
}

// Last stage of a release, once the reference count has reached 0. If the loader still writes into
// locked levels, the record only gets a flag, and V3D_TextureLoadEnded finishes the job.
void V3D_FinishTextureRelease(V3DTEXTURE* t) {
    if (InStagedLoad(t)) {
        t->flags |= V3D_TEX_FREEPENDING;
        return;
    }
    V3D_ReleaseTextureObjects(t);
    FreeRecord(t);
}

void V3D_SetTexturePooling(int on) {
    g_pooling = on != 0;
}
int V3D_GetTexturePooling() {
    return g_pooling ? 1 : 0;
}

// Packs the shape into 32 bits, from the top: 5 bits for the bit length of the width, 4 for that
// of the height, 4 for levels, 3 for faces and 16 for the format. A 256x256 DXT1 texture with one
// level and one face gives ((9 * 16 + 9) * 16 + 1) * 8 + 1 = 0x4C89 in the upper half and 1 in the
// lower, so 0x4C890001.
uint32_t V3D_TextureSizeKey(int width, int height, int levels, int faces, int32_t code) {
    uint32_t c;
    switch (code) {
        case V3D_FMT_DXT1:
            c = 1;
            break;
        case V3D_FMT_DXT2:
            c = 2;
            break;
        case V3D_FMT_DXT3:
            c = 3;
            break;
        case V3D_FMT_DXT4:
            c = 4;
            break;
        case V3D_FMT_DXT5:
            c = 5;
            break;
        case V3D_FMT_3DC:
            c = 6;
            break;
        default:
            // Other formats keep the low 16 bits of their code, so that they cannot spill into the
            // shape fields.
            c = uint32_t(code) & 0xFFFF;
            break;
    }
    uint32_t key = ((uint32_t(BitLength(width)) * 16 + uint32_t(BitLength(height) & 15)) * 16 + uint32_t(levels & 15));
    key = (key * 8 + uint32_t(faces & 7)) * 65536;
    return key | c;
}

// Makes an empty record with one reference that belongs to the caller. It has no texels yet:
// V3D_CreateTextureData or V3D_CreateVolumeTextureData must succeed before it can be locked.
V3DTEXTURE* V3D_NewTexture(const V3DFORMAT* format) {
    if (!V3D_HasContext() || !format || !g_v3d.texturePool)
        return nullptr;
    V3DTEXTURE* t = V3D_AllocTextureRecord();
    if (!t)
        return nullptr;
    t->refCount = 1;
    t->modified = 1;
    t->format = format;
    if (!V3D_OnRenderThread()) {
        // Made on the loader thread: the render thread enters it into the list (and stamps its frame) when it
        // adopts it.
        t->flags |= V3D_TEX_STAGED;
        V3D_TexMgr_NoteStaged(t);
        return t;
    }
    // Two frames back, so that a new texture does not count as used in the current frame or the
    // one before.
    t->lastUsedFrame = g_v3d.frame - 2;
    // Nothing but the record exists at this point, so on failure returning its memory to the pool
    // is enough.
    if (!V3D_ListAddTail(g_v3d.textures, nullptr, 0, t)) {
        V3D_FreeTextureRecordMemory(t);
        return nullptr;
    }
    return t;
}

// Drops one reference. It returns the texture while others remain, and null once it is freed,
// queued or waiting for its load to end; the caller must not use the pointer after a null. With
// two references the first call returns t and the second returns null.
V3DTEXTURE* V3D_ReleaseTexture(V3DTEXTURE* t) {
    if (!t)
        return nullptr;
    {
        // The lock covers the count and the choice of who frees the record. Its scope ends before
        // the freeing below, because V3D_FreeTextureRecordMemory takes the same mutex again.
        std::lock_guard<std::mutex> lock(V3D_TextureLock());
        if (--t->refCount > 0)
            return t;
        V3D_TexMgr_ForgetTexture(t);
        if (t->flags & V3D_TEX_STAGED) {
            // Handed over and not adopted yet: its turn in the render thread's queue frees it.
            if (!V3D_TexMgr_DropUnpublished(t))
                return nullptr;
        } else if (!V3D_OnRenderThread()) {
            // The device and the lists belong to the render thread, so the last release elsewhere
            // only queues the texture for it.
            V3D_TexMgr_QueueRelease(t);
            return nullptr;
        }
    }
    if (t->flags & V3D_TEX_STAGED) {
        // Still this thread's own: nothing of it reached the render thread.
        if (t->deviceTexture)
            t->deviceTexture->Release();
        V3D_FreeTextureRecordMemory(t);
        return nullptr;
    }
    V3D_FinishTextureRelease(t);
    return nullptr;
}

// Carries out what was put off while the loader held the locks. The load must really be over:
// V3D_TEX_LOADING cleared or the lock count at 0, otherwise V3D_ReleaseTextureObjects would just
// put the release off again. Null tells the caller that the record itself is gone.
V3DTEXTURE* V3D_TextureLoadEnded(V3DTEXTURE* t) {
    if (!t)
        return nullptr;
    // The flags are copied and cleared first, so that a texture that survives does not carry an
    // old request into its next load.
    uint32_t pending = t->flags & (V3D_TEX_RELEASEPENDING | V3D_TEX_FREEPENDING);
    t->flags &= ~(V3D_TEX_RELEASEPENDING | V3D_TEX_FREEPENDING);
    if (pending)
        V3D_ReleaseTextureObjects(t);
    if (pending & V3D_TEX_FREEPENDING) {
        FreeRecord(t);
        return nullptr;
    }
    return t;
}

void V3D_UnbindTexture(V3DTEXTURE* t) {
    // Only the render thread binds textures.
    if (!t || !V3D_HasContext() || !V3D_OnRenderThread())
        return;
    for (int s = 0; s < 8; ++s)
        if (g_v3d.bound[s] == t) {
            // Queued vertices may still refer to this texture, so they are drawn before the stage
            // loses it.
            V3D_FlushBatchIfNotFlushing();
            g_v3d.bound[s] = nullptr;
            g_v3d.device->SetTexture(uint32_t(s), nullptr);
        }
}

// Drops the device objects but leaves width, height and the rest of the shape in place; callers
// that want an empty record call ZeroShape as well. During a staged load it only leaves a flag for
// V3D_TextureLoadEnded.
void V3D_ReleaseTextureObjects(V3DTEXTURE* t) {
    if (!t || Refused(t))
        return;
    if (InStagedLoad(t)) {
        t->flags |= V3D_TEX_RELEASEPENDING;
        return;
    }
    // The texture must be off the device stages and unlocked before its references go.
    V3D_UnbindTexture(t);
    UnlockAll(t);
    if (t->surface)
        t->surface->Release();
    if (t->deviceTexture)
        t->deviceTexture->Release();
    t->surface = nullptr;
    t->deviceTexture = nullptr;
    t->modified = 1;
    t->byteSize = 0;
}

// Gives the record texels of the asked shape: the existing ones if they already fit, otherwise a
// pooled texture, otherwise a new one from the device. Staged textures on another thread get a
// memory texture instead. On success the contents are whatever was there before, so the caller
// must fill them. Returns 0 on failure.
int V3D_CreateTextureData(V3DTEXTURE* t, int width, int height, int faces, int levels) {
    if (!t || !V3D_HasContext() || !t->format || width <= 0 || height <= 0 || levels < 0 || Refused(t))
        return 0;
    V3D_EnsureAdopted(t);
    // Any count above 1 means a cube, which has six faces; cubes take their side from width alone.
    faces = faces > 1 ? 6 : 1;
    V3D_UnbindTexture(t);
    t->modified = 1;
    // The same shape again costs nothing and keeps the present texels.
    if (t->deviceTexture && t->width == width && t->height == height && t->depth == 1 && t->levels == levels &&
        t->faces == faces)
        return 1;
    V3D_ReleaseTextureObjects(t);
    ZeroShape(t);
    // The size is worked out on a copy, so the record stays zeroed until a device texture really
    // exists. A failure below thus leaves an empty record and not one that claims a size.
    V3DTEXTURE shape = *t;
    shape.width = width;
    shape.height = height;
    shape.depth = 1;
    shape.levels = levels;
    shape.faces = faces;
    int32_t byteSize = ByteSize(&shape);
    uint32_t key = V3D_TextureSizeKey(width, height, levels, faces, t->format->code);
    Texture* device = nullptr;
    if (StagedHere(t))
        device = V3D_NewMemoryTexture(t->format, width, height, 1, levels, faces);
    // The key tells sizes apart only by bit length; the pooled texture's own level-0 size must match as well.
    for (V3DLISTNODE* n = device || StagedHere(t) ? nullptr : g_v3d.reuse->head; n; n = n->next) {
        if (uint32_t(n->key) != key)
            continue;
        auto* e = static_cast<ReuseEntry*>(n->data);
        // Widths of 200 and 255 both have 8 bits and share a key, so the real sizes decide.
        if (e->width != width || e->height != height)
            continue;
        device = e->texture;
        // The reference passes from the entry to the record. The node is gone after this call, so
        // the loop has to end here without reading n->next.
        V3D_KeyListRemoveNode(g_v3d.reuse, n);
        V3D_PoolFree(g_v3d.reusePool, e);
        break;
    }
    if (!device && StagedHere(t))
        return 0;
    if (!device) {
        // Managed textures have a system memory copy kept by Direct3D, so they survive a device
        // reset without the release and restore that render targets need.
        Result r = faces == 6 ? g_v3d.device->CreateCubeTexture(uint32_t(width), uint32_t(levels), 0,
                                                                uint32_t(t->format->code), POOL_MANAGED, &device)
                              : g_v3d.device->CreateTexture(uint32_t(width), uint32_t(height), uint32_t(levels), 0,
                                                            uint32_t(t->format->code), POOL_MANAGED, &device);
        if (Failed(r) || !device)
            return 0;
    }
    t->deviceTexture = device;
    t->width = width;
    t->height = height;
    t->depth = 1;
    t->levels = levels;
    t->faces = faces;
    t->byteSize = byteSize;
    t->invWidth = 1.0f / float(width);
    t->invHeight = 1.0f / float(height);
    return 1;
}

// Takes the texels away but keeps the record, its references and its format. Plain textures go to
// the reuse pool, where V3D_CreateTextureData can find them for another record of the same shape;
// the rest are released.
void V3D_UnloadTexture(V3DTEXTURE* t) {
    if (!t || !V3D_HasContext() || Refused(t))
        return;
    if (StagedHere(t)) {
        V3D_ReleaseTextureObjects(t);  // memory only: the reuse pool is the render thread's
        return;
    }
    V3D_EnsureAdopted(t);
    if (InStagedLoad(t)) {
        // V3D_TextureLoadEnded will release the data once the loader is done; it does not go
        // through the pool.
        t->flags |= V3D_TEX_RELEASEPENDING;
        return;
    }
    // A texture with a surface is a render target, which must not be handed out again as a managed
    // texture.
    if (t->surface) {
        V3D_ReleaseTextureObjects(t);
        return;
    }
    if (!t->deviceTexture)
        return;
    UnlockAll(t);
    V3D_UnbindTexture(t);
    // The key is built here because ZeroShape below wipes the fields it comes from.
    uint32_t key = V3D_TextureSizeKey(t->width, t->height, t->levels, t->faces, t->format ? t->format->code : 0);
    ReuseEntry* e = nullptr;
    // Volume textures stay out of the pool, since neither the key nor the entry records a depth.
    if (t->depth == 1 && g_pooling)
        e = static_cast<ReuseEntry*>(V3D_PoolAlloc(g_v3d.reusePool));
    if (e) {
        e->expiry = NowSeconds() + kPoolSeconds;
        e->texture = t->deviceTexture;
        e->width = t->width;
        e->height = t->height;
        // If the list takes no entry, nobody would own the texture any more, so both the entry and
        // the texture are given back at once.
        if (!V3D_KeyListAddTail(g_v3d.reuse, int32_t(key), 0, e)) {
            V3D_PoolFree(g_v3d.reusePool, e);
            t->deviceTexture->Release();
        }
    } else {
        t->deviceTexture->Release();
    }
    ZeroShape(t);
    t->modified = 1;
    t->deviceTexture = nullptr;
}

// Locks one level for writing. The outputs are cleared first, so a failed call leaves null and 0
// in them. The slice pitch is filled for volumes and stays 0 otherwise. Each success adds one to
// lockCount and needs one V3D_UnlockTexture with the same level and face.
int V3D_LockTexture(V3DTEXTURE* t, int level, int face, void** bits, int* pitch, int* slicePitch) {
    if (bits)
        *bits = nullptr;
    if (pitch)
        *pitch = 0;
    if (slicePitch)
        *slicePitch = 0;
    if (!t || level < 0 || face < 0 || Refused(t))
        return 0;
    V3D_EnsureAdopted(t);
    if (!t->deviceTexture)
        return 0;
    // Unbinding also flushes the batch, so geometry queued with the old texels is drawn before
    // they change.
    V3D_UnbindTexture(t);
    if (t->depth > 1) {
        LockedBox box{};
        if (Failed(t->deviceTexture->LockBox(uint32_t(level), &box, LOCK_NO_DIRTY_UPDATE)))
            return 0;
        if (bits)
            *bits = box.bits;
        if (pitch)
            *pitch = box.rowPitch;
        if (slicePitch)
            *slicePitch = box.slicePitch;
    } else {
        LockedRect rect{};
        if (Failed(t->deviceTexture->LockRect(t->faces == 6 ? uint32_t(face) : 0, uint32_t(level), &rect,
                                              LOCK_NO_DIRTY_UPDATE)))
            return 0;
        if (bits)
            *bits = rect.bits;
        if (pitch)
            *pitch = rect.pitch;
    }
    ++t->lockCount;
    t->modified = 1;
    return 1;
}

void V3D_UnlockTexture(V3DTEXTURE* t, int level, int face) {
    if (!t || t->lockCount <= 0 || !t->deviceTexture)
        return;
    if (t->depth > 1)
        t->deviceTexture->UnlockBox(uint32_t(level));
    else
        t->deviceTexture->UnlockRect(t->faces == 6 ? uint32_t(face) : 0, uint32_t(level));
    --t->lockCount;
}

// Stores the bare pointer and takes no reference, so the substitute must stay alive for as long as
// it is set here.
void V3D_SetTextureSubstitute(V3DTEXTURE* t, V3DTEXTURE* substitute) {
    if (t)
        t->substitute = substitute;
}

// ---- Texture lists
// ----------------------------------------------------------------------------------------------------

void V3D_InitTextures() {
    // Must run on the thread that owns the device: its id decides what V3D_OnRenderThread answers
    // from now on.
    g_renderThread.store(std::this_thread::get_id());
    V3D_TexMgr_Init();
    g_v3d.texturePool = V3D_PoolCreate(nullptr, 512, int(sizeof(V3DTEXTURE)));
    g_v3d.reusePool = V3D_PoolCreate(nullptr, 512, int(sizeof(ReuseEntry)));
    g_v3d.textures = V3D_ListCreate();
    g_v3d.renderTextures = V3D_ListCreate();
    g_v3d.depthSurfaces = V3D_ListCreate();
    g_v3d.depthBySize = V3D_KeyListCreate();
    g_v3d.reuse = V3D_KeyListCreate();
    g_v3d.formats = V3D_ListCreate();
    int count = 0;
    const V3DFORMAT* table = V3D_GetFormatTable(&count);
    // Lists just those formats that the adapter accepts for textures under the current display
    // format. The nodes point into the format table itself, so the list owns nothing.
    for (int i = 0; i < count; ++i)
        if (!Failed(g_v3d.d3d->CheckDeviceFormat(uint32_t(g_v3d.adapter->ordinal), g_v3d.adapter->deviceType,
                                                 uint32_t(g_v3d.displayFormat), 0, RTYPE_TEXTURE,
                                                 uint32_t(table[i].code))))
            V3D_ListAddTail(g_v3d.formats, V3D_GetFormatDescription(table[i].code), table[i].code,
                            const_cast<V3DFORMAT*>(&table[i]));
}

// Both loops read the head again each time, so they end only if V3D_DestroyDepthSurface takes the
// surface out of the list.
void V3D_DestroyDepthSurfaces() {
    if (g_v3d.depthBySize)
        while (g_v3d.depthBySize->head)
            V3D_DestroyDepthSurface(static_cast<V3DDEPTHSURFACE*>(g_v3d.depthBySize->head->data));
    if (g_v3d.depthSurfaces)
        while (g_v3d.depthSurfaces->head)
            V3D_DestroyDepthSurface(static_cast<V3DDEPTHSURFACE*>(g_v3d.depthSurfaces->head->data));
}

// Tears down in order of dependence: staged textures first, then the reuse pool, the textures, the
// depth surfaces, the lists, and last the record pools that the list nodes pointed into. Clearing
// the pointers at the end lets a second call stop at the check of g_v3d.textures.
void V3D_ShutdownTextures() {
    // What other threads handed over and the render thread has not taken yet is taken (or freed) now.
    V3D_TexMgr_AdoptStaged(-1);
    V3D_TexMgr_Shutdown();
    if (!g_v3d.textures)
        return;
    V3D_EvictTextures();
    V3D_KeyListDestroy(g_v3d.reuse);
    g_v3d.reuse = nullptr;
    while (g_v3d.textures->head) {
        auto* t = static_cast<V3DTEXTURE*>(g_v3d.textures->head->data);
        // Forces the count to 1 so that one release frees the record, however many references are
        // still out. The loop moves on because the release removes the head, so no staged load may
        // be running by now.
        t->refCount = 1;
        V3D_ReleaseTexture(t);
    }
    V3D_DestroyDepthSurfaces();
    V3D_ListDestroy(g_v3d.textures);
    V3D_ListDestroy(g_v3d.renderTextures);
    V3D_ListDestroy(g_v3d.depthSurfaces);
    V3D_KeyListDestroy(g_v3d.depthBySize);
    V3D_ListDestroy(g_v3d.formats);
    V3D_PoolDestroy(g_v3d.texturePool);
    V3D_PoolDestroy(g_v3d.reusePool);
    g_v3d.textures = g_v3d.renderTextures = g_v3d.depthSurfaces = g_v3d.depthBySize = g_v3d.formats = nullptr;
    g_v3d.texturePool = g_v3d.reusePool = nullptr;
}

// Entries are appended with the same lifetime, so the oldest stand at the head and the search
// stops at the first one still valid. One added at second 1000 expires at 1120 and is released
// from 1121 on. Returns the number of textures released.
int V3D_ExpireTexturePool() {
    if (!V3D_HasContext() || !g_v3d.reuse)
        return 0;
    int64_t now = NowSeconds();
    int released = 0;
    while (g_v3d.reuse->head) {
        V3DLISTNODE* head = g_v3d.reuse->head;
        auto* e = static_cast<ReuseEntry*>(head->data);
        if (!(e->expiry < now))
            break;
        e->texture->Release();
        V3D_KeyListRemoveNode(g_v3d.reuse, head);
        V3D_PoolFree(g_v3d.reusePool, e);
        ++released;
    }
    return released;
}

// Releases the waiting textures, then drops the list before the entries it points to are reset all
// together. A new empty list takes its place, so unloading can go on at once.
void V3D_FlushTexturePool() {
    if (!V3D_HasContext() || !g_v3d.reuse)
        return;
    for (V3DLISTNODE* n = g_v3d.reuse->head; n; n = n->next)
        static_cast<ReuseEntry*>(n->data)->texture->Release();
    V3D_KeyListDestroy(g_v3d.reuse);
    g_v3d.reuse = V3D_KeyListCreate();
    V3D_PoolReset(g_v3d.reusePool);
}

void V3D_EvictTextures() {
    if (!V3D_HasContext())
        return;
    for (int s = 0; s < 8; ++s) {
        g_v3d.bound[s] = nullptr;
        g_v3d.device->SetTexture(uint32_t(s), nullptr);
    }
    V3D_FlushTexturePool();
    // Direct3D drops the video memory copies of managed textures and uploads them again when they
    // are next used.
    g_v3d.device->EvictManagedResources();
}

// Draws one tiny triangle with each texture that has device data, so that the driver uploads it
// now and not in the middle of play.
void V3D_PreloadTextures() {
    if (!V3D_HasContext() || !g_v3d.textures || g_v3d.textures->count == 0)
        return;
    // Opens a frame of its own only when no scene is open, and then closes just that one.
    bool opened = g_v3d.sceneDepth == 0;
    if (opened)
        V3D_BeginFrame(0, 0, 0);
    // Drawing changes the texture of stage 0, so the old one is put back after the loop.
    V3DTEXTURE* remembered = g_v3d.bound[0];
    for (V3DLISTNODE* n = g_v3d.textures->head; n; n = n->next) {
        auto* t = static_cast<V3DTEXTURE*>(n->data);
        if (!t->deviceTexture)
            continue;
        V3DTLVERTEX* v = V3D_AllocPolygon(3, t);
        if (!v)
            continue;
        const float xy[3][2] = {{0, 0}, {1, 0}, {0, 1}};
        for (int i = 0; i < 3; ++i)
            v[i] = V3DTLVERTEX{xy[i][0], xy[i][1], 0, 1, 0, 0, 0, 0};
    }
    V3D_SetTexture(remembered, 0);
    if (opened)
        V3D_EndFrame(0);
}

// Direct3D refuses to reset a device while resources of the default pool exist, so the objects go
// here. The records stay in their lists with their sizes, from which V3D_RestoreRenderTargets
// makes them again; the contents are lost.
void V3D_ReleaseRenderTargets() {
    if (!V3D_HasContext())
        return;
    for (V3DLISTNODE* n = g_v3d.renderTextures->tail; n; n = n->prev) {
        auto* t = static_cast<V3DTEXTURE*>(n->data);
        V3D_UnbindTexture(t);
        if (t->surface)
            t->surface->Release();
        if (t->deviceTexture)
            t->deviceTexture->Release();
        t->surface = nullptr;
        t->deviceTexture = nullptr;
    }
    for (V3DLISTNODE* n = g_v3d.depthSurfaces->tail; n; n = n->prev) {
        auto* d = static_cast<V3DDEPTHSURFACE*>(n->data);
        if (d->surface)
            d->surface->Release();
        d->surface = nullptr;
    }
}

void V3D_RestoreRenderTargets() {
    if (!V3D_HasContext())
        return;
    for (V3DLISTNODE* n = g_v3d.renderTextures->head; n; n = n->next) {
        auto* t = static_cast<V3DTEXTURE*>(n->data);
        // Entries that still have their object are left alone.
        if (t->deviceTexture || !t->format)
            continue;
        uint32_t usage = USAGE_RENDERTARGET | ((t->flags & V3D_TEX_AUTOMIPMAP) ? USAGE_AUTOGENMIPMAP : 0);
        if (Failed(g_v3d.device->CreateTexture(uint32_t(t->width), uint32_t(t->height), uint32_t(t->faces), usage,
                                               uint32_t(t->format->code), POOL_DEFAULT, &t->deviceTexture)) ||
            !t->deviceTexture) {
            t->deviceTexture = nullptr;
            continue;
        }
        if (Failed(t->deviceTexture->GetSurfaceLevel(0, &t->surface)))
            t->surface = nullptr;
    }
    for (V3DLISTNODE* n = g_v3d.depthSurfaces->head; n; n = n->next) {
        auto* d = static_cast<V3DDEPTHSURFACE*>(n->data);
        if (d->surface)
            continue;
        if (Failed(g_v3d.device->CreateDepthStencilSurface(uint32_t(d->width), uint32_t(d->height), uint32_t(d->format),
                                                           MULTISAMPLE_NONE, 0, 0, &d->surface)))
            d->surface = nullptr;
    }
}

// Sums level 0 of the listed textures as width * height * bytes per pixel, so 256x256 at 4 bytes
// adds 262144. Unloaded textures have a zeroed shape and add nothing. The sum is 64 bits wide and
// capped on return.
int V3D_GetTextureMemory() {
    if (!V3D_HasContext() || !g_v3d.textures)
        return 0;
    int64_t total = 0;
    for (V3DLISTNODE* n = g_v3d.textures->head; n; n = n->next) {
        auto* t = static_cast<V3DTEXTURE*>(n->data);
        total += int64_t(t->width) * t->height * (t->format ? t->format->bytesPerPixel : 0);
    }
    return total > INT32_MAX ? INT32_MAX : int(total);
}

int V3D_GetTextureCount() {
    return V3D_HasContext() && g_v3d.textures ? g_v3d.textures->count : 0;
}

void V3D_SetTextureOwner(V3DTEXTURE* t) {
    if (t)
        t->owner = V3D_TextureOwnerInForce;
}

const char* V3D_GetTextureOwner(V3DTEXTURE* t) {
    return t ? t->owner : nullptr;
}

// ---- Names, use counts, moves, clearing, mip-maps and colour keys
// -----------------------------------------------------------------------------------

namespace {

// Joins the bytes with the lowest first, so 0x34 0x12 in memory reads as 0x1234. bytes must not
// exceed 4, because a shift by 32 is undefined; WritePixel has the same limit.
uint32_t ReadPixel(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void WritePixel(uint8_t* p, int bytes, uint32_t v) {
    for (int i = 0; i < bytes; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Side of a mip level, never below 1: 64 at level 5 gives 2, and 16 at level 5 gives 1.
int LevelSide(int side, int level) {
    int s = side >> level;
    return s > 0 ? s : 1;
}

// Halvings of the smaller side until it reaches 1; a side of 1 still gets its one level, since a count of 0 would
// ask the device for a full chain that nothing fills.
int MipLevelCount(int width, int height) {
    int side = width < height ? width : height;
    int n = 0;
    while (side > 1) {
        side >>= 1;
        ++n;
    }
    return n > 0 ? n : 1;
}

// Common first steps of both generators: the old device texture is set aside and a new chain of n levels made.
// Returns the old texture (the caller unlocks and releases it) or null on failure, after which nothing is left over.
Texture* BeginMipRebuild(V3DTEXTURE* t, int* levels, LockedRect* old) {
    V3D_UnbindTexture(t);
    UnlockAll(t);
    Texture* previous = t->deviceTexture;
    int width = t->width, height = t->height;
    // Taken out of the record first, or V3D_CreateTextureData would release the very texels that
    // the new chain is built from.
    t->deviceTexture = nullptr;
    ZeroShape(t);
    *levels = MipLevelCount(width, height);
    if (!V3D_CreateTextureData(t, width, height, 1, *levels)) {
        previous->Release();
        return nullptr;
    }
    *old = LockedRect{};
    if (Failed(previous->LockRect(0, 0, old, LOCK_READONLY | LOCK_NO_DIRTY_UPDATE)) || !old->bits) {
        previous->Release();
        return nullptr;
    }
    return previous;
}

}  // namespace

// Makes a 1x1 texture with all four channels at 255, which leaves a colour unchanged when the two
// are multiplied.
V3DTEXTURE* V3D_NewWhiteTexel() {
    V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    if (!t)
        return nullptr;
    void* bits = nullptr;
    int pitch = 0, slice = 0;
    if (V3D_CreateTextureData(t, 1, 1, 1, 1) != 1 || V3D_LockTexture(t, 0, 0, &bits, &pitch, &slice) != 1 || !bits) {
        V3D_ReleaseTexture(t);
        return nullptr;
    }
    std::memset(bits, 255, 4);
    V3D_UnlockTexture(t, 0, 0);
    return t;
}

V3DTEXTURE* V3D_NewTextureNamed(const V3DFORMAT* format, const char* name, int32_t value) {
    V3DTEXTURE* t = V3D_NewTexture(format);
    // The list is the render thread's: a texture made elsewhere is entered unnamed when it is adopted.
    if (!t || (t->flags & V3D_TEX_STAGED))
        return t;
    // Re-enter the record under its name: V3D_NewTexture appended it unnamed.
    V3D_ListRemoveData(g_v3d.textures, t);
    if (!V3D_ListAddTail(g_v3d.textures, name, value, t)) {
        V3D_FreeTextureRecordMemory(t);
        return nullptr;
    }
    return t;
}

// Counts users of the texels, apart from refCount, which keeps the record alive. Returns 1 for the
// first user, which tells the caller that the data may have to be loaded.
int V3D_AddTextureUse(V3DTEXTURE* t) {
    if (!t)
        return 0;
    return t->useCount++ == 0 ? 1 : 0;
}

// Returns 1 when the last user leaves and the texels are unloaded; the record remains for a later
// use. A call without a matching V3D_AddTextureUse changes nothing.
int V3D_RemoveTextureUse(V3DTEXTURE* t) {
    if (!t || t->useCount <= 0)
        return 0;
    if (--t->useCount > 0)
        return 0;
    V3D_UnloadTexture(t);
    return 1;
}

int V3D_GetTextureUseCount(V3DTEXTURE* t) {
    return t ? t->useCount : 0;
}

int V3D_CreateVolumeTextureData(V3DTEXTURE* t, int width, int height, int depth) {
    if (!t || !V3D_HasContext() || !t->format || width <= 0 || height <= 0 || Refused(t))
        return 0;
    // A volume of one slice is an ordinary texture and can then use the reuse pool.
    if (depth < 2)
        return V3D_CreateTextureData(t, width, height, 1, 1);
    V3D_EnsureAdopted(t);
    V3D_UnbindTexture(t);
    t->modified = 1;
    if (t->deviceTexture && t->width == width && t->height == height && t->depth == depth && t->levels == 1 &&
        t->faces == 1)
        return 1;
    V3D_ReleaseTextureObjects(t);
    ZeroShape(t);
    Texture* device = StagedHere(t) ? V3D_NewMemoryTexture(t->format, width, height, depth, 1, 1) : nullptr;
    if (!device && StagedHere(t))
        return 0;
    if (!device && Failed(g_v3d.device->CreateVolumeTexture(uint32_t(width), uint32_t(height), uint32_t(depth), 1, 0,
                                                            uint32_t(t->format->code), POOL_MANAGED, &device)))
        return 0;
    if (!device)
        return 0;
    t->deviceTexture = device;
    t->width = width;
    t->height = height;
    t->depth = depth;
    t->levels = 1;
    t->faces = 1;
    t->byteSize = ByteSize(t);
    t->invWidth = 1.0f / float(width);
    t->invHeight = 1.0f / float(height);
    return 1;
}

// Gives a render target a new size and always drops its old objects, even when the size is the
// same. With create at 0 only the record changes, and V3D_RestoreRenderTargets can make the
// objects later if the texture is in its list.
int V3D_ResizeRenderTexture(V3DTEXTURE* t, int width, int height, int create) {
    if (!t || !V3D_HasContext() || !(t->flags & V3D_TEX_RENDERTARGET) || !t->format || width <= 0 || height <= 0)
        return 0;
    V3D_ReleaseTextureObjects(t);
    t->width = width;
    t->height = height;
    t->invWidth = 1.0f / float(width);
    t->invHeight = 1.0f / float(height);
    // Set after the release above, which puts byteSize to 0.
    t->byteSize = ByteSize(t);
    t->lastUsedFrame = g_v3d.frame;
    if (!create)
        return 1;
    uint32_t usage = USAGE_RENDERTARGET | ((t->flags & V3D_TEX_AUTOMIPMAP) ? USAGE_AUTOGENMIPMAP : 0);
    if (Failed(g_v3d.device->CreateTexture(uint32_t(width), uint32_t(height), uint32_t(t->faces), usage,
                                           uint32_t(t->format->code), POOL_DEFAULT, &t->deviceTexture)) ||
        !t->deviceTexture) {
        t->deviceTexture = nullptr;
        return 0;
    }
    if (Failed(t->deviceTexture->GetSurfaceLevel(0, &t->surface)) || !t->surface) {
        t->surface = nullptr;
        return 0;
    }
    return 1;
}

// Read lock: unlike V3D_LockTexture it neither unbinds the texture nor marks it modified. It
// raises the same lockCount, so V3D_UnlockTexture ends it.
int V3D_LockTextureRead(V3DTEXTURE* t, int level, int face, void** bits, int* pitch) {
    if (bits)
        *bits = nullptr;
    if (pitch)
        *pitch = 0;
    if (!t || level < 0 || face < 0 || Refused(t))
        return 0;
    V3D_EnsureAdopted(t);
    if (!t->deviceTexture)
        return 0;
    LockedRect rect{};
    if (Failed(t->deviceTexture->LockRect(t->faces == 6 ? uint32_t(face) : 0, uint32_t(level), &rect,
                                          LOCK_READONLY | LOCK_NO_DIRTY_UPDATE)))
        return 0;
    if (bits)
        *bits = rect.bits;
    if (pitch)
        *pitch = rect.pitch;
    ++t->lockCount;
    return 1;
}

// Creation, write locks, moves and unloading set the mark again.
void V3D_ClearTextureModified(V3DTEXTURE* t) {
    if (t)
        t->modified = 0;
}

// Hands the device texture from one record to the other without copying texels. The reference
// moves with the pointer, so no count changes. The source ends up empty but keeps its format and
// can be filled again. Render targets are refused.
int V3D_MoveTextureData(V3DTEXTURE* source, V3DTEXTURE* target) {
    if (!source || !target || source == target)
        return 0;
    // Between the render thread's textures, or between another thread's own staged ones.
    if (V3D_OnRenderThread()) {
        V3D_EnsureAdopted(source);
        V3D_EnsureAdopted(target);
    } else if (!StagedHere(source) || !StagedHere(target)) {
        return 0;
    }
    if (!source->deviceTexture || source->surface || target->surface || (source->flags & V3D_TEX_RENDERTARGET) ||
        (target->flags & V3D_TEX_RENDERTARGET))
        return 0;
    // The target gives up its own texels first, since its pointer is overwritten below.
    V3D_UnloadTexture(target);
    UnlockAll(source);
    V3D_UnbindTexture(source);
    target->format = source->format;
    target->invWidth = source->invWidth;
    target->invHeight = source->invHeight;
    target->width = source->width;
    target->height = source->height;
    target->depth = source->depth;
    target->levels = source->levels;
    target->faces = source->faces;
    target->byteSize = source->byteSize;
    target->deviceTexture = source->deviceTexture;
    target->modified = 1;
    ZeroShape(source);
    source->deviceTexture = nullptr;
    source->modified = 1;
    return 1;
}

// Fills level 0 with opaque black. Compressed formats are left alone, as their texels cannot be
// written one by one.
void V3D_ClearTexture(V3DTEXTURE* t) {
    if (!t || !t->format || !t->deviceTexture || t->format->kind == V3D_FMTKIND_COMPRESSED)
        return;
    if (t->flags & V3D_TEX_RENDERTARGET) {
        if (t->surface && V3D_HasContext())
            g_v3d.device->ColorFill(t->surface, nullptr, 0xff000000u);
        return;
    }
    void* bits = nullptr;
    int pitch = 0;
    if (!V3D_LockTexture(t, 0, 0, &bits, &pitch, nullptr))
        return;
    int bpp = t->format->bytesPerPixel;
    // The record backend and real devices may hand out level 0 with bytes per pixel above 4 (64-bit formats);
    // only the packed 1-4 byte layouts have a descriptor to pack black with.
    if (bpp >= 1 && bpp <= 4) {
        uint32_t black = V3D_PixelPack(&t->format->desc, 0, 0, 0, 255);
        for (int y = 0; y < t->height; ++y) {
            uint8_t* row = static_cast<uint8_t*>(bits) + ptrdiff_t(y) * pitch;
            for (int x = 0; x < t->width; ++x)
                WritePixel(row + x * bpp, bpp, black);
        }
    }
    V3D_UnlockTexture(t, 0, 0);
}

// Builds each level straight from the old level 0 and not from the level before, so rounding
// errors do not add up. Compressed textures are left as they are and count as success.
int V3D_GenerateMipmaps(V3DTEXTURE* t) {
    if (!t || !t->format)
        return 0;
    if (t->format->kind == V3D_FMTKIND_COMPRESSED)
        return 1;
    int bpp = t->format->bytesPerPixel;
    if (!t->deviceTexture || !V3D_HasContext() || bpp < 1 || bpp > 4)
        return 0;
    int width = t->width, height = t->height, levels = 0;
    LockedRect old{};
    Texture* previous = BeginMipRebuild(t, &levels, &old);
    if (!previous)
        return 0;
    const auto* src = static_cast<const uint8_t*>(old.bits);
    for (int level = 0; level < levels; ++level) {
        void* bits = nullptr;
        int pitch = 0;
        if (!V3D_LockTexture(t, level, 0, &bits, &pitch, nullptr))
            continue;
        int lw = LevelSide(width, level), lh = LevelSide(height, level);
        // One texel of this level covers block * block texels of level 0, so level 2 averages 16
        // of them. A side of 5 has 2 texels at level 1, which cover the first four, and the fifth
        // has no part in it.
        int block = 1 << level;
        float scale = 1.0f / float(block * block);
        for (int y = 0; y < lh; ++y) {
            uint8_t* row = static_cast<uint8_t*>(bits) + ptrdiff_t(y) * pitch;
            for (int x = 0; x < lw; ++x) {
                int sum[4] = {0, 0, 0, 0};
                for (int by = 0; by < block; ++by) {
                    int sy = y * block + by;
                    if (sy >= height)
                        break;
                    const uint8_t* srow = src + ptrdiff_t(sy) * old.pitch;
                    for (int bx = 0; bx < block; ++bx) {
                        int sx = x * block + bx;
                        if (sx >= width)
                            break;
                        int32_t c[4];
                        V3D_PixelUnpack(&t->format->desc, ReadPixel(srow + sx * bpp, bpp), &c[0], &c[1], &c[2], &c[3]);
                        for (int i = 0; i < 4; ++i)
                            sum[i] += c[i];
                    }
                }
                int out[4];
                for (int i = 0; i < 4; ++i) {
                    // Adding 0.5 rounds to the nearest value: 10, 11, 11, 11 sum to 43, which
                    // gives 10.75 and then 11.
                    int v = int(float(sum[i]) * scale + 0.5f);
                    out[i] = v > 255 ? 255 : v;
                }
                WritePixel(row + x * bpp, bpp, V3D_PixelPack(&t->format->desc, out[0], out[1], out[2], out[3]));
            }
        }
        V3D_UnlockTexture(t, level, 0);
    }
    previous->UnlockRect(0, 0);
    previous->Release();
    return 1;
}

// Builds the mip chain of a normal map. Each level averages the vectors of the level before and
// scales the result back to unit length, because averaged colours alone would give shortened
// normals.
int V3D_GenerateNormalMipmaps(V3DTEXTURE* t) {
    if (!t || !t->format)
        return 0;
    if (t->format->kind == V3D_FMTKIND_COMPRESSED)
        return 1;
    int bpp = t->format->bytesPerPixel;
    if (!t->deviceTexture || !V3D_HasContext() || bpp < 1 || bpp > 4)
        return 0;
    int width = t->width, height = t->height, levels = 0;
    LockedRect old{};
    Texture* previous = BeginMipRebuild(t, &levels, &old);
    if (!previous)
        return 0;
    std::vector<uint8_t*> bits(size_t(levels), nullptr);
    std::vector<int> pitches(size_t(levels), 0);
    bool locked = true;
    // All levels stay locked together, since each one is read while the next is written. The loop
    // stops at the first failure, and the unlocking at the end skips levels without a pointer.
    for (int level = 0; level < levels && locked; ++level) {
        void* b = nullptr;
        locked = V3D_LockTexture(t, level, 0, &b, &pitches[size_t(level)], nullptr) != 0;
        bits[size_t(level)] = static_cast<uint8_t*>(b);
    }
    if (locked) {
        for (int y = 0; y < height; ++y)
            memcpy(bits[0] + ptrdiff_t(y) * pitches[0],
                   static_cast<const uint8_t*>(old.bits) + ptrdiff_t(y) * old.pitch, size_t(width) * size_t(bpp));
        // One weight per texel tells how far the normals beneath it agree. Level 0 starts at 1,
        // and the arrays sized for level 0 are large enough for every smaller one.
        std::vector<float> previousWeights(size_t(width) * size_t(height), 1.0f);
        std::vector<float> weights(previousWeights.size(), 1.0f);
        const V3DPIXELDESC* desc = &t->format->desc;
        for (int m = 1; m < levels; ++m) {
            int pw = LevelSide(width, m - 1), ph = LevelSide(height, m - 1);
            int lw = LevelSide(width, m), lh = LevelSide(height, m);
            for (int y = 0; y < lh; ++y)
                for (int x = 0; x < lw; ++x) {
                    float sum[3] = {0, 0, 0};
                    for (int k = 0; k < 4; ++k) {
                        int sx = x * 2 + (k & 1), sy = y * 2 + (k >> 1);
                        if (sx >= pw || sy >= ph)
                            continue;
                        int32_t c[4];
                        V3D_PixelUnpack(
                            desc,
                            ReadPixel(bits[size_t(m - 1)] + ptrdiff_t(sy) * pitches[size_t(m - 1)] + sx * bpp, bpp),
                            &c[0], &c[1], &c[2], &c[3]);
                        float w = previousWeights[size_t(sy) * size_t(pw) + size_t(sx)];
                        // The factor is 1/127, so a byte of 127 maps to 0 and 254 to 1.
                        for (int i = 0; i < 3; ++i)
                            sum[i] += (float(c[i]) * 0.007874016f - 1.0f) * w;
                    }
                    float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
                    // Normals that cancel out have no direction, so the result points straight
                    // along the third axis and no division by 0 takes place.
                    float v[3] = {0, 0, 1};
                    if (length != 0)
                        for (int i = 0; i < 3; ++i)
                            v[i] = sum[i] / length;
                    int out[3];
                    for (int i = 0; i < 3; ++i) {
                        // Maps -1 to 1, 0 to 128 and 1 to 255.
                        int e = int(v[i] * 127.0f + 128.0f);
                        out[i] = e < 0 ? 0 : e > 255 ? 255 : e;
                    }
                    WritePixel(bits[size_t(m)] + ptrdiff_t(y) * pitches[size_t(m)] + x * bpp, bpp,
                               V3D_PixelPack(desc, out[0], out[1], out[2], 255));
                    // Four equal unit normals sum to length 4 and give weight 1. Where they
                    // spread, the sum is shorter, and this texel counts for less in the next
                    // level.
                    float weight = length * 0.25f;
                    weights[size_t(y) * size_t(lw) + size_t(x)] = weight < 1.0f ? weight : 1.0f;
                }
            // The weights just written become the input of the next level.
            previousWeights.swap(weights);
        }
    }
    for (int level = 0; level < levels; ++level)
        if (bits[size_t(level)])
            V3D_UnlockTexture(t, level, 0);
    previous->UnlockRect(0, 0);
    previous->Release();
    return locked ? 1 : 0;
}

// Only the low 8 bits of each component are kept, so 256 is stored as 0.
void V3D_SetTextureColorKey(V3DTEXTURE* t, int red, int green, int blue) {
    if (!t)
        return;
    t->keyRed = uint8_t(red);
    t->keyGreen = uint8_t(green);
    t->keyBlue = uint8_t(blue);
    t->flags |= V3D_TEX_COLORKEY;
}

// Fills the outputs even when no key is set, so the return value must be checked before they are
// used.
int V3D_GetTextureColorKey(V3DTEXTURE* t, int* red, int* green, int* blue) {
    if (!t)
        return 0;
    if (red)
        *red = t->keyRed;
    if (green)
        *green = t->keyGreen;
    if (blue)
        *blue = t->keyBlue;
    return (t->flags & V3D_TEX_COLORKEY) ? 1 : 0;
}

// Drops only the flag; the stored components stay readable.
void V3D_ClearTextureColorKey(V3DTEXTURE* t) {
    if (t)
        t->flags &= ~V3D_TEX_COLORKEY;
}

int V3D_GetFrameNumber() {
    return g_v3d.frame;
}
