// Vertex declarations (the 31 standard ones and built ones), vertex and index buffers with append-or-discard
// locks, shared buffers and the draw wrappers.
#include <cstring>

#include "render/render_local.h"

using namespace gfx;

namespace {

// Describes one vertex element type. size is how many bytes it takes in a vertex; requiredCap lets
// V3D_VertexDecl_AddElement refuse a type the adapter does not report.
struct DeclTypeInfo {
    int32_t size;
    uint32_t requiredCap;  // DeclTypes bit the adapter must report, 0 for none
};
// Indexed directly by the DECLTYPE number, so the rows must stay in that order.
// V3D_VertexDecl_AddElement bounds the index with DECLTYPE_FLOAT16_4, the last row.
const DeclTypeInfo kDeclTypes[] = {
    {4, 0},
    {8, 0},
    {12, 0},
    {16, 0},
    {4, 0},
    {4, DTCAPS_UBYTE4},
    {4, 0},
    {8, 0},
    {4, DTCAPS_UBYTE4N},
    {4, DTCAPS_SHORT2N},
    {8, DTCAPS_SHORT4N},
    {4, DTCAPS_USHORT2N},
    {8, DTCAPS_USHORT4N},
    {4, DTCAPS_UDEC3},
    {4, DTCAPS_DEC3N},
    {4, DTCAPS_FLOAT16_2},
    {8, DTCAPS_FLOAT16_4},
};

// The standard declarations: elements as {usage, usage index, type}, all in stream 0 and packed in order.
struct StdElement {
    uint8_t usage, index, type;
};
constexpr StdElement P3 = {DECLUSAGE_POSITION, 0, DECLTYPE_FLOAT3};
// A position that is already transformed: four floats, 16 bytes, where P3 takes 12. The device
// does no vertex transform for it.
constexpr StdElement PT = {DECLUSAGE_POSITIONT, 0, DECLTYPE_FLOAT4};
constexpr StdElement N3 = {DECLUSAGE_NORMAL, 0, DECLTYPE_FLOAT3};
constexpr StdElement C0 = {DECLUSAGE_COLOR, 0, DECLTYPE_D3DCOLOR};
constexpr StdElement C1 = {DECLUSAGE_COLOR, 1, DECLTYPE_D3DCOLOR};
// Texture coordinate set i as two floats, adding 8 bytes to the vertex. T3 adds 12 and T4 adds 16.
constexpr StdElement T2(uint8_t i) {
    return {DECLUSAGE_TEXCOORD, i, DECLTYPE_FLOAT2};
}
constexpr StdElement T3(uint8_t i) {
    return {DECLUSAGE_TEXCOORD, i, DECLTYPE_FLOAT3};
}
constexpr StdElement T4(uint8_t i) {
    return {DECLUSAGE_TEXCOORD, i, DECLTYPE_FLOAT4};
}

// count is needed because the unused tail of e is zero-filled, and zeros are valid element values
// rather than an end mark. A row longer than 11 elements needs a larger array.
struct StdDecl {
    int count;
    StdElement e[11];
};
// A row's position becomes its declaration id, because V3D_RegisterStandardDecls adds the rows in
// order to an empty list. Inserting or moving a row renumbers those after it. The stride follows
// from the elements: {P3, N3, T2(0)} gives 12 + 12 + 8 = 32 bytes.
const StdDecl kStandardDecls[V3D_DECL_STANDARD_COUNT] = {
    {3, {P3, N3, T2(0)}},
    {3, {P3, N3, T3(0)}},
    {4, {P3, N3, T2(0), T2(1)}},
    {5, {P3, N3, T2(0), T2(1), T2(2)}},
    {5, {P3, N3, T2(0), T3(1), T3(2)}},
    {6, {P3, N3, T2(0), T2(1), T3(2), T3(3)}},
    {6, {P3, N3, T2(0), T4(1), T4(2), T3(3)}},
    {6, {P3, N3, C0, T4(0), T2(1), T3(2)}},
    {7, {P3, N3, C0, T4(0), T2(1), T3(2), T3(3)}},
    {2, {P3, C0}},
    {4, {P3, C0, C1, T2(0)}},
    {5, {P3, C0, C1, T2(0), T2(1)}},
    {6, {P3, C0, C1, T2(0), T2(1), T2(2)}},
    {4, {P3, C0, C1, T3(0)}},
    {4, {P3, C0, T2(0), T2(1)}},
    {4, {P3, C1, T2(0), T2(1)}},
    {5, {P3, C0, C1, T2(0), T3(1)}},
    {5, {P3, C0, C1, T2(0), T4(1)}},
    {5, {P3, C0, C1, T3(0), T4(1)}},
    {6, {P3, C0, C1, T2(0), T3(1), T3(2)}},
    {5, {P3, C0, C1, T4(0), T4(1)}},
    {6, {P3, C0, C1, T4(0), T4(1), T3(2)}},
    {4, {PT, C0, C1, T2(0)}},
    {5, {PT, C0, C1, T2(0), T2(1)}},
    {6, {PT, C0, C1, T2(0), T2(1), T2(2)}},
    {7, {PT, C0, C1, T2(0), T2(1), T2(2), T2(3)}},
    {11, {PT, C0, C1, T2(0), T2(1), T2(2), T2(3), T2(4), T2(5), T2(6), T2(7)}},
    {5, {PT, C0, C1, T2(0), T3(1)}},
    {11, {PT, C0, C1, T4(0), T4(1), T4(2), T4(3), T4(4), T4(5), T4(6), T4(7)}},
    {4, {T4(0), T4(1), T4(2), T4(3)}},
    {1, {P3}},
};

// Usage flags of a new buffer.
uint32_t SoftwareFlag(bool software) {
    uint32_t usage = software ? USAGE_SOFTWAREPROCESSING : 0;
    // A pure device does hardware vertex processing only, so the software flag must not reach its
    // buffers, whatever the caller asked for.
    if (g_v3d.pureDevice)
        usage &= ~USAGE_SOFTWAREPROCESSING;
    return usage;
}

// Locks count elements from `first` of either buffer kind and marks it locked. Returns the pointer or null.
template <class B, class DeviceBuffer>
void* LockElements(B* b, DeviceBuffer* device, int stride, int first, int count, uint32_t flags) {
    void* data = nullptr;
    // The products stay within int because the create functions refuse a buffer whose total byte
    // size exceeds INT32_MAX, and callers keep first + count within capacity.
    if (Failed(device->Lock(uint32_t(first * stride), uint32_t(count * stride), &data, flags)) || !data)
        return nullptr;
    // Set only after a successful lock, so the unlock functions call the device's Unlock once per
    // lock that really happened.
    b->locked = 1;
    return data;
}

// Moves the append position back to the start. Callers must pair it with LOCK_DISCARD, since draws
// already queued may still read the old contents.
template <class B>
void Restart(B* b) {
    b->lastRestartFrame = g_v3d.frame;
    b->restart = 0;
    b->writePos = 0;
}

// Picks the lock flags and may reset writePos, so callers must call it before they read writePos
// for the lock offset. With forRest set, the room check is skipped and only a pending restart
// rewinds the buffer.
template <class B>
uint32_t AppendFlags(B* b, int count, bool forRest) {
    // Static buffers neither append nor discard: writePos stays 0 and a lock writes from the
    // start.
    if (!(b->usage & USAGE_DYNAMIC))
        return LOCK_NOSYSLOCK;
    // With capacity 100 and writePos 80, a request for 20 ends exactly at 100 and is appended. A
    // request for 30 would end at 110, so the buffer restarts at 0 instead.
    if (b->restart || (!forRest && b->writePos + count > b->capacity)) {
        Restart(b);
        // Discard lets the driver hand out fresh memory while the GPU goes on reading the old
        // contents, so the restart does not wait for earlier draws.
        return LOCK_DISCARD | LOCK_NOSYSLOCK;
    }
    // No-overwrite is a promise to leave alone the data earlier draws may be using. It holds
    // because the lock starts at writePos, beyond what was handed out before.
    return LOCK_NOOVERWRITE | LOCK_NOSYSLOCK;
}

void CountDraw(int triangles) {
    ++g_v3d.stats[V3D_STAT_DRAWCALLS];
    g_v3d.stats[V3D_STAT_PRIMITIVES] += triangles;
}

// Declaration and stream are remembered separately, since two buffers can share one declaration.
// Code that sets either on the device directly must also update boundDecl or boundVB, or the next
// draw skips a bind it needs.
void BindStream0(V3DVERTEXBUFFER* vb) {
    if (vb->decl != g_v3d.boundDecl) {
        g_v3d.device->SetVertexDeclaration(vb->decl);
        g_v3d.boundDecl = vb->decl;
    }
    if (vb != g_v3d.boundVB) {
        g_v3d.device->SetStreamSource(0, vb->buffer, 0, uint32_t(vb->stride));
        g_v3d.boundVB = vb;
    }
}

void BindIndices(V3DINDEXBUFFER* ib) {
    if (ib != g_v3d.boundIB) {
        g_v3d.device->SetIndices(ib->buffer);
        g_v3d.boundIB = ib;
    }
}

// Brings pending render states and both shaders to the device. The draw functions call it after
// their early exits, so a draw that is refused costs no state changes.
void Settle() {
    V3D_SettleStates();
    V3D_ApplyVertexShader();
    V3D_ApplyPixelShader();
}

// The device buffer is null between releasing and restoring the dynamic buffers, and stays null if
// recreation failed. Draws then do nothing instead of passing null to the device.
bool Usable(V3DVERTEXBUFFER* vb) {
    return vb && vb->buffer;
}
bool Usable(V3DINDEXBUFFER* ib) {
    return ib && ib->buffer;
}

}  // namespace

// ---- Declarations ---------------------------------------------------------------------------------------------------

V3DVERTEXDECL* V3D_VertexDecl_New() {
    // Makes an empty declaration and puts it on the list at once, with its position as id.
    // Elements are added next, then V3D_VertexDecl_Create builds the device object.
    if (!V3D_HasContext() || !g_v3d.decls)
        return nullptr;
    auto* decl = static_cast<V3DVERTEXDECL*>(V3D_Calloc(sizeof(V3DVERTEXDECL)));
    if (!decl)
        return nullptr;
    decl->id = g_v3d.decls->count;
    if (!V3D_ListAddTail(g_v3d.decls, nullptr, decl->id, decl)) {
        V3D_Free(decl);
        return nullptr;
    }
    return decl;
}

int V3D_VertexDecl_AddElement(int stream, int type, int usage, int usageIndex, V3DVERTEXDECL* decl) {
    // Elements are refused once the device object exists, because it would not pick them up. The
    // limit of 23 keeps elements[23] free for the end marker written at elements[elementCount].
    if (!decl || decl->decl || type < 0 || type > DECLTYPE_FLOAT16_4 || decl->elementCount >= 23)
        return 0;
    const DeclTypeInfo& info = kDeclTypes[type];
    // A type that needs a capability is also refused without a context, since there is then no
    // adapter to ask.
    if (info.requiredCap && !(V3D_HasContext() && (g_v3d.adapter->caps.declTypes & info.requiredCap)))
        return 0;
    // Offsets count from 0 within a stream. Add all elements of one stream together: going back to
    // an earlier stream would start again at offset 0 and overlap its first elements.
    if (stream != decl->stream) {
        decl->stream = stream;
        decl->offset = 0;
    }
    VertexElement& e = decl->elements[decl->elementCount++];
    e.stream = uint16_t(stream);
    e.offset = uint16_t(decl->offset);
    e.type = uint8_t(type);
    e.method = 0;
    e.usage = uint8_t(usage);
    e.usageIndex = uint8_t(usageIndex);
    decl->offset += info.size;
    // Unlike offset, totalSize is not reset on a stream change, so it sums over all streams. For a
    // single stream it is the vertex stride.
    decl->totalSize += info.size;
    return 1;
}

// Leaves a gap in the vertex: after a 12-byte position, skipping 4 puts the next element of the
// same stream at offset 16. The gap counts towards the stride.
void V3D_VertexDecl_Skip(V3DVERTEXDECL* decl, int bytes) {
    if (!decl || bytes <= 0)
        return;
    decl->offset += bytes;
    decl->totalSize += bytes;
}

int V3D_VertexDecl_Create(V3DVERTEXDECL* decl) {
    if (!decl)
        return -1;
    // Calling this again is harmless: an existing device object is kept and the same id returned.
    if (decl->decl)
        return decl->id;
    if (!V3D_HasContext())
        return -1;
    decl->elements[decl->elementCount] = kDeclEnd;
    if (Failed(g_v3d.device->CreateVertexDeclaration(decl->elements, &decl->decl)) || !decl->decl) {
        decl->decl = nullptr;
        return -1;
    }
    return decl->id;
}

// Looks for another declaration with identical elements and returns its id, or -1. The declaration
// passed in is skipped, as it is on the list itself.
int V3D_VertexDecl_Find(V3DVERTEXDECL* decl) {
    if (!decl || !V3D_HasContext())
        return -1;
    // The end marker is written first because the comparison covers the whole array, and
    // V3D_VertexDecl_Create stores the same marker in the entries it builds.
    decl->elements[decl->elementCount] = kDeclEnd;
    for (V3DLISTNODE* n = g_v3d.decls->head; n; n = n->next) {
        auto* other = static_cast<V3DVERTEXDECL*>(n->data);
        if (other == decl || other->elementCount != decl->elementCount)
            continue;
        if (memcmp(other->elements, decl->elements, sizeof decl->elements) == 0)
            return other->id;
    }
    return -1;
}

V3DVERTEXDECL* V3D_VertexDecl_Get(int id) {
    if (!V3D_HasContext() || !g_v3d.decls || id < 0)
        return nullptr;
    void* data = nullptr;
    V3D_ListGetAt(g_v3d.decls, id, nullptr, &data);
    return static_cast<V3DVERTEXDECL*>(data);
}

int V3D_VertexDecl_GetStride(const V3DVERTEXDECL* decl) {
    return decl ? decl->totalSize : 0;
}

// Vertex buffers keep a plain copy of the device pointer and hold no reference, so a declaration
// must outlive the buffers that still draw with it.
void V3D_VertexDecl_Free(V3DVERTEXDECL* decl) {
    if (!decl)
        return;
    if (decl->decl) {
        // Forgetting the bound pointer matters because a later declaration could get the same
        // address, and BindStream0 would then take it for already bound.
        if (V3D_HasContext() && g_v3d.boundDecl == decl->decl) {
            g_v3d.device->SetVertexDeclaration(nullptr);
            g_v3d.boundDecl = nullptr;
        }
        decl->decl->Release();
    }
    if (V3D_HasContext())
        V3D_ListRemoveData(g_v3d.decls, decl);
    V3D_Free(decl);
}

// Must run while there is a context, and before anything creates buffers by a standard id. Offsets
// come out packed because V3D_VertexDecl_AddElement advances by each element's size.
void V3D_RegisterStandardDecls() {
    g_v3d.decls = V3D_ListCreate();
    for (const StdDecl& s : kStandardDecls) {
        V3DVERTEXDECL* decl = V3D_VertexDecl_New();
        if (!decl)
            continue;
        for (int i = 0; i < s.count; ++i)
            V3D_VertexDecl_AddElement(0, s.e[i].type, s.e[i].usage, s.e[i].index, decl);
        V3D_VertexDecl_Create(decl);
    }
}

void V3D_DestroyVertexDecls() {
    if (!g_v3d.decls)
        return;
    // Ends because V3D_VertexDecl_Free takes the entry off the list, which it does only with a
    // context. Call this before the context goes.
    while (g_v3d.decls->head)
        V3D_VertexDecl_Free(static_cast<V3DVERTEXDECL*>(g_v3d.decls->head->data));
    V3D_ListDestroy(g_v3d.decls);
    g_v3d.decls = nullptr;
}

// ---- Buffers -------------------------------------------------------------------------------------------------------

V3DVERTEXBUFFER* V3D_CreateVertexBuffer(int declId, int count, int dynamic, int shaderDrawn, int needsSoftware) {
    if (!V3D_HasContext() || count <= 0)
        return nullptr;
    V3DVERTEXDECL* decl = V3D_VertexDecl_Get(declId);
    // The 64-bit product keeps count * stride within int, on which byteSize and the later lock
    // offsets rely.
    if (!decl || decl->totalSize <= 0 || int64_t(count) * decl->totalSize > INT32_MAX)
        return nullptr;
    auto* vb = static_cast<V3DVERTEXBUFFER*>(V3D_PoolAlloc(g_v3d.vbPool));
    if (!vb)
        return nullptr;
    // A pool record may have been used before, so the fields are cleared by hand.
    memset(vb, 0, sizeof *vb);
    vb->lastRestartFrame = g_v3d.frame - 2;
    // Makes the first append lock of a dynamic buffer a discard at position 0.
    vb->restart = 1;
    vb->capacity = count;
    vb->stride = decl->totalSize;
    vb->declId = declId;
    // Copied once, at creation. Build the declaration with V3D_VertexDecl_Create first, or the
    // buffer keeps a null one.
    vb->decl = decl->decl;
    vb->byteSize = count * vb->stride;
    // Software processing is chosen without hardware transform, when forced, or for shader-drawn
    // data if the hardware lacks shaders or the caller needs software. needsSoftware alone,
    // without shaderDrawn, has no effect here.
    bool software = !g_v3d.hwTnL || g_v3d.forcedSoftware || (shaderDrawn && (!g_v3d.hwShaders || needsSoftware));
    vb->usage = USAGE_WRITEONLY | (dynamic ? USAGE_DYNAMIC : 0) | SoftwareFlag(software);
    // Dynamic buffers live in the default pool and must be released before a device reset. Managed
    // ones are restored by Direct3D itself.
    if (Failed(g_v3d.device->CreateVertexBuffer(uint32_t(vb->byteSize), vb->usage,
                                                dynamic ? POOL_DEFAULT : POOL_MANAGED, &vb->buffer)) ||
        !vb->buffer) {
        V3D_PoolFree(g_v3d.vbPool, vb);
        return nullptr;
    }
    V3D_ListAddTail(g_v3d.vertexBuffers, nullptr, 0, vb);
    return vb;
}

V3DINDEXBUFFER* V3D_CreateIndexBuffer(int count, int dynamic, int shaderDrawn, int use32Bit, int needsSoftware) {
    // Checked at 4 bytes per index even for 16-bit buffers, so the byte size below fits in int for
    // both index sizes.
    if (!V3D_HasContext() || count <= 0 || int64_t(count) * 4 > INT32_MAX)
        return nullptr;
    auto* ib = static_cast<V3DINDEXBUFFER*>(V3D_PoolAlloc(g_v3d.ibPool));
    if (!ib)
        return nullptr;
    memset(ib, 0, sizeof *ib);
    ib->lastRestartFrame = g_v3d.frame - 2;
    ib->restart = 1;
    ib->capacity = count;
    ib->indexSize = use32Bit ? 4 : 2;
    bool software = (shaderDrawn && !g_v3d.hwShaders) || needsSoftware;
    ib->usage = USAGE_WRITEONLY | (dynamic ? USAGE_DYNAMIC : 0) | SoftwareFlag(software);
    if (Failed(g_v3d.device->CreateIndexBuffer(uint32_t(count * ib->indexSize), ib->usage,
                                               use32Bit ? FMT_INDEX32 : FMT_INDEX16,
                                               dynamic ? POOL_DEFAULT : POOL_MANAGED, &ib->buffer)) ||
        !ib->buffer) {
        V3D_PoolFree(g_v3d.ibPool, ib);
        return nullptr;
    }
    V3D_ListAddTail(g_v3d.indexBuffers, nullptr, 0, ib);
    return ib;
}

void V3D_DestroyVertexBuffer(V3DVERTEXBUFFER* vb) {
    if (!vb || !V3D_HasContext())
        return;
    // An open lock is ended before the release, so the device buffer is not dropped while mapped.
    if (vb->locked && vb->buffer)
        vb->buffer->Unlock();
    if (vb->buffer)
        vb->buffer->Release();
    // The record goes back to the pool and may be handed out again at the same address. A stale
    // boundVB would make BindStream0 skip binding the new buffer.
    if (g_v3d.boundVB == vb) {
        g_v3d.device->SetStreamSource(0, nullptr, 0, 0);
        g_v3d.boundVB = nullptr;
    }
    if (g_v3d.stripVB == vb)
        g_v3d.stripVB = nullptr;
    V3D_ListRemoveData(g_v3d.vertexBuffers, vb);
    V3D_PoolFree(g_v3d.vbPool, vb);
}

void V3D_DestroyIndexBuffer(V3DINDEXBUFFER* ib) {
    if (!ib || !V3D_HasContext())
        return;
    if (ib->locked && ib->buffer)
        ib->buffer->Unlock();
    if (ib->buffer)
        ib->buffer->Release();
    if (g_v3d.boundIB == ib) {
        g_v3d.device->SetIndices(nullptr);
        g_v3d.boundIB = nullptr;
        g_v3d.baseVertex = 0;
    }
    V3D_ListRemoveData(g_v3d.indexBuffers, ib);
    V3D_PoolFree(g_v3d.ibPool, ib);
}

// Advances whenever dynamic buffers are released, so a holder of their contents can compare values
// and see that its data is gone. It starts odd and steps by 2 here, so these steps do not reach 0
// even on wraparound.
uint32_t g_v3dDynamicBufferEpoch = 1;

void V3D_UnlockVertexBuffer(V3DVERTEXBUFFER* vb) {
    if (!vb || !vb->locked)
        return;
    if (vb->buffer)
        vb->buffer->Unlock();
    vb->locked = 0;
}

void V3D_UnlockIndexBuffer(V3DINDEXBUFFER* ib) {
    if (!ib || !ib->locked)
        return;
    if (ib->buffer)
        ib->buffer->Unlock();
    ib->locked = 0;
}

// Reserves count vertices and returns where to write them, or null if count exceeds the capacity.
// lockStart then marks the batch, and the draw functions start from it.
void* V3D_LockVertexBuffer(V3DVERTEXBUFFER* vb, int count) {
    if (!vb || count <= 0 || count > vb->capacity || !vb->buffer)
        return nullptr;
    V3D_UnlockVertexBuffer(vb);
    // Must come before writePos is used, as it may set it back to 0.
    uint32_t flags = AppendFlags(vb, count, false);
    void* data = LockElements(vb, vb->buffer, vb->stride, vb->writePos, count, flags);
    if (!data)
        return nullptr;
    vb->lockStart = vb->writePos;
    // The range counts as used from now on. V3D_UnlockVertexBufferCount can give back the part
    // that was not filled.
    if (vb->usage & USAGE_DYNAMIC)
        vb->writePos += count;
    return data;
}

void* V3D_LockIndexBuffer(V3DINDEXBUFFER* ib, int count) {
    if (!ib || count <= 0 || count > ib->capacity || !ib->buffer)
        return nullptr;
    V3D_UnlockIndexBuffer(ib);
    uint32_t flags = AppendFlags(ib, count, false);
    void* data = LockElements(ib, ib->buffer, ib->indexSize, ib->writePos, count, flags);
    if (!data)
        return nullptr;
    ib->lockStart = ib->writePos;
    if (ib->usage & USAGE_DYNAMIC)
        ib->writePos += count;
    return data;
}

// Locks everything from writePos to the end and reports the size in room. A full buffer gives null
// and room 0 unless a restart is pending, since no rewind is made to gain space.
void* V3D_LockVertexBufferRest(V3DVERTEXBUFFER* vb, int* room) {
    if (room)
        *room = 0;
    if (!vb || !vb->buffer)
        return nullptr;
    V3D_UnlockVertexBuffer(vb);
    uint32_t flags = AppendFlags(vb, 0, true);
    int left = vb->capacity - vb->writePos;
    if (left <= 0)
        return nullptr;
    void* data = LockElements(vb, vb->buffer, vb->stride, vb->writePos, left, flags);
    if (!data)
        return nullptr;
    vb->lockStart = vb->writePos;
    if (room)
        *room = left;
    return data;
}

void* V3D_LockIndexBufferRest(V3DINDEXBUFFER* ib, int* room) {
    if (room)
        *room = 0;
    if (!ib || !ib->buffer)
        return nullptr;
    V3D_UnlockIndexBuffer(ib);
    uint32_t flags = AppendFlags(ib, 0, true);
    int left = ib->capacity - ib->writePos;
    if (left <= 0)
        return nullptr;
    void* data = LockElements(ib, ib->buffer, ib->indexSize, ib->writePos, left, flags);
    if (!data)
        return nullptr;
    ib->lockStart = ib->writePos;
    if (room)
        *room = left;
    return data;
}

void* V3D_LockVertexRange(V3DVERTEXBUFFER* vb, int first, int count) {
    // For static buffers only: a dynamic buffer's contents are managed through append and discard.
    // The sum is 64-bit, so a huge first cannot wrap around and pass. lockStart and writePos stay
    // as they are.
    if (!vb || !vb->buffer || first < 0 || count <= 0 || int64_t(first) + count > vb->capacity ||
        (vb->usage & USAGE_DYNAMIC))
        return nullptr;
    V3D_UnlockVertexBuffer(vb);
    return LockElements(vb, vb->buffer, vb->stride, first, count, LOCK_NOSYSLOCK);
}

void* V3D_LockIndexRange(V3DINDEXBUFFER* ib, int first, int count) {
    if (!ib || !ib->buffer || first < 0 || count <= 0 || int64_t(first) + count > ib->capacity ||
        (ib->usage & USAGE_DYNAMIC))
        return nullptr;
    V3D_UnlockIndexBuffer(ib);
    return LockElements(ib, ib->buffer, ib->indexSize, first, count, LOCK_NOSYSLOCK);
}

void V3D_UnlockVertexBufferCount(V3DVERTEXBUFFER* vb, int used) {
    if (!vb)
        return;
    V3D_UnlockVertexBuffer(vb);
    // Gives back the unused end of the last append. Locking 100 at position 200 sets lockStart 200
    // and writePos 300; used = 40 moves writePos to 240. A negative used, or one not below the
    // locked count, changes nothing.
    if (used >= 0 && used < vb->writePos - vb->lockStart)
        vb->writePos = vb->lockStart + used;
}

void V3D_UnlockIndexBufferCount(V3DINDEXBUFFER* ib, int used) {
    if (!ib)
        return;
    V3D_UnlockIndexBuffer(ib);
    if (used >= 0 && used < ib->writePos - ib->lockStart)
        ib->writePos = ib->lockStart + used;
}

// One dynamic buffer per declaration, made on first use and shared by all callers. A batch must be
// drawn before relying on the same buffer again, because the next lock moves lockStart.
void* V3D_LockSharedVertexBuffer(int declId, V3DVERTEXBUFFER** buffer, int count) {
    if (buffer)
        *buffer = nullptr;
    if (!V3D_HasContext() || !V3D_VertexDecl_Get(declId))
        return nullptr;
    // Declarations added after start-up have ids beyond the table. With 31 slots and 35
    // declarations, id 33 grows it to 35, copying the 31 old pointers and leaving the new slots
    // null.
    if (declId >= g_v3d.sharedVBCount) {
        int grown = g_v3d.decls->count;
        auto* array = static_cast<V3DVERTEXBUFFER**>(V3D_Calloc(sizeof(V3DVERTEXBUFFER*) * size_t(grown)));
        if (!array)
            return nullptr;
        if (g_v3d.sharedVB)
            memcpy(array, g_v3d.sharedVB, sizeof(V3DVERTEXBUFFER*) * size_t(g_v3d.sharedVBCount));
        V3D_Free(g_v3d.sharedVB);
        g_v3d.sharedVB = array;
        g_v3d.sharedVBCount = grown;
    }
    V3DVERTEXBUFFER*& slot = g_v3d.sharedVB[declId];
    // 32768 vertices is also the largest single request: V3D_LockVertexBuffer refuses more.
    if (!slot)
        slot = V3D_CreateVertexBuffer(declId, 32768, 1, 0, 0);
    if (!slot)
        return nullptr;
    // Set before the lock, so the buffer can be non-null although the lock fails. Callers must
    // test the returned pointer.
    if (buffer)
        *buffer = slot;
    return V3D_LockVertexBuffer(slot, count);
}

void* V3D_LockSharedIndexBuffer(int count, V3DINDEXBUFFER** buffer, int use32Bit) {
    if (buffer)
        *buffer = nullptr;
    if (!V3D_HasContext())
        return nullptr;
    // One shared buffer per index size, made on first use with room for 0x40000 = 262144 indices.
    // Larger requests return null.
    V3DINDEXBUFFER*& slot = use32Bit ? g_v3d.sharedIB32 : g_v3d.sharedIB16;
    if (!slot)
        slot = V3D_CreateIndexBuffer(0x40000, 1, 0, use32Bit, 0);
    if (!slot)
        return nullptr;
    if (buffer)
        *buffer = slot;
    return V3D_LockIndexBuffer(slot, count);
}

// Sets the vertices for V3D_DrawIndexedStrip and V3D_DrawIndexedFan, which take no vertex buffer
// of their own. Ownership stays with the caller, and destroying the buffer clears the setting.
void V3D_SetStripVertexBuffer(V3DVERTEXBUFFER* buffer) {
    if (V3D_HasContext())
        g_v3d.stripVB = buffer;
}

void V3D_InitVertexBuffers() {
    g_v3d.vertexBuffers = V3D_ListCreate();
    g_v3d.vbPool = V3D_PoolCreate(nullptr, 256, int(sizeof(V3DVERTEXBUFFER)));
    // Sized from the declarations registered so far. With none, the table starts empty and
    // V3D_LockSharedVertexBuffer grows it on demand.
    int count = g_v3d.decls ? g_v3d.decls->count : 0;
    g_v3d.sharedVB =
        count ? static_cast<V3DVERTEXBUFFER**>(V3D_Calloc(sizeof(V3DVERTEXBUFFER*) * size_t(count))) : nullptr;
    g_v3d.sharedVBCount = g_v3d.sharedVB ? count : 0;
}

void V3D_DestroyVertexBuffers() {
    // Shared buffers are on the general list too, so they are destroyed and their table dropped
    // first. Draining the list first would leave the table pointing at freed records.
    for (int i = 0; i < g_v3d.sharedVBCount; ++i)
        V3D_DestroyVertexBuffer(g_v3d.sharedVB[i]);
    V3D_Free(g_v3d.sharedVB);
    g_v3d.sharedVB = nullptr;
    g_v3d.sharedVBCount = 0;
    if (g_v3d.device)
        g_v3d.device->SetStreamSource(0, nullptr, 0, 0);
    g_v3d.boundVB = nullptr;
    if (g_v3d.vertexBuffers)
        while (g_v3d.vertexBuffers->head)
            V3D_DestroyVertexBuffer(static_cast<V3DVERTEXBUFFER*>(g_v3d.vertexBuffers->head->data));
    V3D_ListDestroy(g_v3d.vertexBuffers);
    V3D_PoolDestroy(g_v3d.vbPool);
    g_v3d.vertexBuffers = nullptr;
    g_v3d.vbPool = nullptr;
}

void V3D_InitIndexBuffers() {
    g_v3d.indexBuffers = V3D_ListCreate();
    g_v3d.ibPool = V3D_PoolCreate(nullptr, 256, int(sizeof(V3DINDEXBUFFER)));
}

void V3D_DestroyIndexBuffers() {
    V3D_DestroyIndexBuffer(g_v3d.sharedIB16);
    V3D_DestroyIndexBuffer(g_v3d.sharedIB32);
    g_v3d.sharedIB16 = g_v3d.sharedIB32 = nullptr;
    if (g_v3d.device)
        g_v3d.device->SetIndices(nullptr);
    g_v3d.boundIB = nullptr;
    if (g_v3d.indexBuffers)
        while (g_v3d.indexBuffers->head)
            V3D_DestroyIndexBuffer(static_cast<V3DINDEXBUFFER*>(g_v3d.indexBuffers->head->data));
    V3D_ListDestroy(g_v3d.indexBuffers);
    V3D_PoolDestroy(g_v3d.ibPool);
    g_v3d.indexBuffers = nullptr;
    g_v3d.ibPool = nullptr;
}

// Call before a device reset, which fails while default-pool resources exist. The records stay, so
// pointers held by callers remain valid; only the contents are lost.
void V3D_ReleaseDynamicVertexBuffers() {
    if (!V3D_HasContext() || !g_v3d.vertexBuffers)
        return;
    g_v3dDynamicBufferEpoch += 2;
    for (V3DLISTNODE* n = g_v3d.vertexBuffers->head; n; n = n->next) {
        auto* vb = static_cast<V3DVERTEXBUFFER*>(n->data);
        V3D_UnlockVertexBuffer(vb);
        if ((vb->usage & USAGE_DYNAMIC) && vb->buffer) {
            if (g_v3d.boundVB == vb) {
                // The device still holds the stream; forget it so the next draw binds the new buffer.
                g_v3d.device->SetStreamSource(0, nullptr, 0, 0);
                g_v3d.boundVB = nullptr;
            }
            vb->buffer->Release();
            vb->buffer = nullptr;
        }
    }
}

// Call after the reset. Recreates the dynamic buffers from the size and usage kept in their
// records. They come back empty, and the pending restart makes the next append begin with a
// discard.
void V3D_RestoreDynamicVertexBuffers() {
    if (!V3D_HasContext() || !g_v3d.vertexBuffers)
        return;
    for (V3DLISTNODE* n = g_v3d.vertexBuffers->head; n; n = n->next) {
        auto* vb = static_cast<V3DVERTEXBUFFER*>(n->data);
        vb->lastRestartFrame = g_v3d.frame - 2;
        vb->restart = 1;
        vb->writePos = 0;
        vb->lockStart = 0;
        // A failed recreation leaves a null buffer, which locks and draws refuse. A later call
        // tries again.
        if ((vb->usage & USAGE_DYNAMIC) && !vb->buffer &&
            Failed(g_v3d.device->CreateVertexBuffer(uint32_t(vb->byteSize), vb->usage, POOL_DEFAULT, &vb->buffer)))
            vb->buffer = nullptr;
    }
}

void V3D_ReleaseDynamicIndexBuffers() {
    if (!V3D_HasContext() || !g_v3d.indexBuffers)
        return;
    g_v3dDynamicBufferEpoch += 2;
    for (V3DLISTNODE* n = g_v3d.indexBuffers->head; n; n = n->next) {
        auto* ib = static_cast<V3DINDEXBUFFER*>(n->data);
        V3D_UnlockIndexBuffer(ib);
        if ((ib->usage & USAGE_DYNAMIC) && ib->buffer) {
            if (g_v3d.boundIB == ib) {
                // The device holds its own reference to the bound index buffer, so it must let go
                // as well or the buffer would outlive the Release below.
                g_v3d.device->SetIndices(nullptr);
                g_v3d.boundIB = nullptr;
            }
            ib->buffer->Release();
            ib->buffer = nullptr;
        }
    }
}

void V3D_RestoreDynamicIndexBuffers() {
    if (!V3D_HasContext() || !g_v3d.indexBuffers)
        return;
    for (V3DLISTNODE* n = g_v3d.indexBuffers->head; n; n = n->next) {
        auto* ib = static_cast<V3DINDEXBUFFER*>(n->data);
        ib->lastRestartFrame = g_v3d.frame - 2;
        ib->restart = 1;
        ib->writePos = 0;
        ib->lockStart = 0;
        if ((ib->usage & USAGE_DYNAMIC) && !ib->buffer &&
            Failed(g_v3d.device->CreateIndexBuffer(uint32_t(ib->capacity * ib->indexSize), ib->usage,
                                                   ib->indexSize == 4 ? FMT_INDEX32 : FMT_INDEX16, POOL_DEFAULT,
                                                   &ib->buffer)))
            ib->buffer = nullptr;
    }
}

// ---- Draws ---------------------------------------------------------------------------------------------------------

int V3D_DrawLines(V3DVERTEXBUFFER* vb, int vertexCount) {
    if (!V3D_HasContext() || !Usable(vb))
        return 0;
    // Unlocking comes before the count check, so an empty batch still ends its lock. Direct3D
    // cannot draw from a locked buffer.
    V3D_UnlockVertexBuffer(vb);
    // Two vertices per line: 5 vertices draw 2 lines and the odd one is ignored, while 1 vertex
    // draws nothing.
    if (vertexCount / 2 <= 0)
        return 0;
    // Lines and points add a draw call but no triangles to the statistics.
    CountDraw(0);
    Settle();
    BindStream0(vb);
    return g_v3d.device->DrawPrimitive(PT_LINELIST, uint32_t(vb->lockStart), uint32_t(vertexCount / 2));
}

int V3D_DrawPoints(V3DVERTEXBUFFER* vb, int vertexCount) {
    if (!V3D_HasContext() || !Usable(vb))
        return 0;
    V3D_UnlockVertexBuffer(vb);
    if (vertexCount <= 0)
        return 0;
    CountDraw(0);
    Settle();
    BindStream0(vb);
    return g_v3d.device->DrawPrimitive(PT_POINTLIST, uint32_t(vb->lockStart), uint32_t(vertexCount));
}

int V3D_DrawTriangles(V3DVERTEXBUFFER* vb, int triangleCount) {
    if (!V3D_HasContext() || !Usable(vb))
        return 0;
    V3D_UnlockVertexBuffer(vb);
    if (triangleCount <= 0)
        return 0;
    CountDraw(triangleCount);
    // Batch sizes in steps of 30 triangles: 95 falls in bucket 3, and 870 or more in the last, 29.
    int bucket = triangleCount / 30;
    ++g_v3d.histogram[bucket < 29 ? bucket : 29];
    Settle();
    BindStream0(vb);
    return g_v3d.device->DrawPrimitive(PT_TRIANGLELIST, uint32_t(vb->lockStart), uint32_t(triangleCount));
}

namespace {
// Shared body of the indexed draws. countedTriangles is separate from primitives so that lines can
// report 0 triangles.
int DrawIndexedKind(uint32_t type, V3DVERTEXBUFFER* vb, V3DINDEXBUFFER* ib, int baseOffset, int vertexCount,
                    int startIndex, int primitives, int countedTriangles) {
    if (!V3D_HasContext() || !Usable(vb) || !Usable(ib))
        return 0;
    V3D_UnlockVertexBuffer(vb);
    V3D_UnlockIndexBuffer(ib);
    if (vertexCount <= 0 || primitives <= 0)
        return 0;
    CountDraw(countedTriangles);
    Settle();
    BindStream0(vb);
    BindIndices(ib);
    // Lets callers number indices from 0 within their batch. With lockStart 200 and baseOffset 4,
    // index 3 reads vertex 207. startIndex is shifted by the index buffer's lockStart in the same
    // way.
    g_v3d.baseVertex = baseOffset + vb->lockStart;
    return g_v3d.device->DrawIndexedPrimitive(type, g_v3d.baseVertex, 0, uint32_t(vertexCount),
                                              uint32_t(startIndex + ib->lockStart), uint32_t(primitives));
}
}  // namespace

int V3D_DrawIndexed(V3DVERTEXBUFFER* vb, V3DINDEXBUFFER* ib, int baseOffset, int vertexCount, int startIndex,
                    int triangleCount) {
    return DrawIndexedKind(PT_TRIANGLELIST, vb, ib, baseOffset, vertexCount, startIndex, triangleCount, triangleCount);
}

int V3D_DrawIndexedLines(V3DVERTEXBUFFER* vb, V3DINDEXBUFFER* ib, int baseOffset, int vertexCount, int startIndex,
                         int indexCount) {
    return DrawIndexedKind(PT_LINELIST, vb, ib, baseOffset, vertexCount, startIndex, indexCount / 2, 0);
}

int V3D_DrawIndexedStrip(V3DINDEXBUFFER* ib, int vertexCount, int indexCount) {
    if (!V3D_HasContext())
        return 0;
    // The first triangle takes three indices and the others one more each, so 10 indices make 8
    // triangles. Fewer than 3 give no primitives and the draw is refused.
    return DrawIndexedKind(PT_TRIANGLESTRIP, g_v3d.stripVB, ib, 0, vertexCount, 0, indexCount - 2, indexCount - 2);
}

int V3D_DrawIndexedFan(V3DINDEXBUFFER* ib, int vertexCount, int indexCount) {
    if (!V3D_HasContext())
        return 0;
    return DrawIndexedKind(PT_TRIANGLEFAN, g_v3d.stripVB, ib, 0, vertexCount, 0, indexCount - 2, indexCount - 2);
}

// Draws the geometry once per instance in a single call, with per-vertex data from stream 0 and
// per-instance data from stream 1. Needs hardware instancing and a declaration covering both
// streams.
int V3D_DrawIndexedInstanced(V3DVERTEXBUFFER* geometry, V3DVERTEXBUFFER* instances, int baseOffset, int vertexCount,
                             int instanceCount, V3DINDEXBUFFER* ib, int startIndex, int triangleCount,
                             V3DVERTEXDECL* decl) {
    if (!V3D_HasContext() || !Usable(geometry) || !Usable(instances) || !Usable(ib))
        return 0;
    V3D_UnlockVertexBuffer(geometry);
    V3D_UnlockVertexBuffer(instances);
    V3D_UnlockIndexBuffer(ib);
    VertexDeclaration* d = decl ? decl->decl : g_v3d.instancingDecl;
    if (vertexCount <= 0 || instanceCount <= 0 || triangleCount <= 0 || !g_v3d.hwInstancing || !d)
        return 0;
    // One draw call, but the triangles of all instances: 50 instances of 12 triangles count as
    // 600.
    CountDraw(instanceCount * triangleCount);
    Settle();
    BindStream0(geometry);
    BindIndices(ib);
    g_v3d.baseVertex = baseOffset + geometry->lockStart;
    Device* device = g_v3d.device;
    // Has to follow BindStream0, which sets the geometry's own declaration. Recording it in
    // boundDecl makes the next ordinary draw switch back.
    device->SetVertexDeclaration(d);
    g_v3d.boundDecl = d;
    // The offset is in bytes: a stride of 32 with lockStart 10 starts at 320. Stream 1 has no
    // remembered binding, so it is set on each call.
    device->SetStreamSource(1, instances->buffer, uint32_t(instances->stride * instances->lockStart),
                            uint32_t(instances->stride));
    device->SetStreamSourceFreq(0, STREAMSOURCE_INDEXEDDATA | uint32_t(instanceCount));
    // Instance data advances by one element per instance; the instance count itself goes on stream
    // 0.
    device->SetStreamSourceFreq(1, STREAMSOURCE_INSTANCEDATA | 1);
    int r = device->DrawIndexedPrimitive(PT_TRIANGLELIST, g_v3d.baseVertex, 0, uint32_t(vertexCount),
                                         uint32_t(startIndex + ib->lockStart), uint32_t(triangleCount));
    // Stream frequencies persist on the device, so both go back to 1, or later draws would still
    // be treated as instanced. Clearing stream 1 also drops the device's hold on the instance
    // buffer.
    device->SetStreamSourceFreq(0, 1);
    device->SetStreamSourceFreq(1, 1);
    device->SetStreamSource(1, nullptr, 0, 0);
    return r;
}
