// The immediate primitive batch: points, lines and triangle lists of pre-transformed vertices queued into dynamic
// buffers and drawn in one call when something forces it.
#include <algorithm>
#include <cstring>

#include "math/fast_sqrt.h"
#include "render/render_local.h"

using namespace gfx;

namespace {

// Queues shapes straight into locked dynamic buffers and delays the draw call until a different
// kind, a changed state or a lack of room forces it. V3D_BatchAlloc is the centre: the point,
// line, polygon and quad methods reserve through it and then fill the memory it returns.
// V3D_FlushBatch draws what is queued and clears the write pointers, which makes the next
// reservation lock again. All of this state lives in g_v3d, so a buffer's position, pointer, room
// and counts have to move together. V3D_InitBatch must run before shapes can be queued.
V3DVERTEXBUFFER* BufferOf(int kind) {
    return kind == V3D_BATCH_TRIS40 ? g_v3d.batchVB40 : g_v3d.batchVB32;
}
// Returned by reference, like the room below, so that callers can advance the shared pointer in
// place.
uint8_t*& PointerOf(int kind) {
    return kind == V3D_BATCH_TRIS40 ? g_v3d.batchPtr40 : g_v3d.batchPtr32;
}
int32_t& RoomOf(int kind) {
    return kind == V3D_BATCH_TRIS40 ? g_v3d.batchRoom40 : g_v3d.batchRoom32;
}

// Locks the rest of the kind's vertex buffer, restarting it first when fewer than n vertices are left.
bool LockVertexRoom(int kind, int n) {
    V3DVERTEXBUFFER* vb = BufferOf(kind);
    if (!vb)
        return false;
    // With a capacity of 8192 and writePos at 8190, two vertices are left, so a request for four
    // asks for a restart.
    if (vb->capacity - vb->writePos < n)
        vb->restart = 1;
    int room = 0;
    auto* p = static_cast<uint8_t*>(V3D_LockVertexBufferRest(vb, &room));
    PointerOf(kind) = p;
    // A failed lock records no room, so the room never describes memory that can't be written.
    RoomOf(kind) = p ? room : 0;
    return p != nullptr && room >= n;
}

// Works like LockVertexRoom for the one index buffer that both triangle kinds share. Room is
// counted in 16-bit indices, not in bytes.
bool LockIndexRoom(int n) {
    V3DINDEXBUFFER* ib = g_v3d.batchIB;
    if (!ib)
        return false;
    if (ib->capacity - ib->writePos < n)
        ib->restart = 1;
    int room = 0;
    g_v3d.batchIndexPtr = static_cast<uint16_t*>(V3D_LockIndexBufferRest(ib, &room));
    g_v3d.batchIndexRoom = g_v3d.batchIndexPtr ? room : 0;
    return g_v3d.batchIndexPtr != nullptr && room >= n;
}

}  // namespace

// Scales each channel by 255, drops the fraction and packs alpha, red, green, blue from the high
// byte down. Red 1, green 0.5, blue 0 and alpha 1 give 0xFFFF7F00. Channels are expected within 0
// to 1, because the mask keeps the low byte and does not clamp.
uint32_t V3D_PackColor(float red, float green, float blue, float alpha) {
    auto byte = [](float v) { return uint32_t(int32_t(v * 255.0f) & 0xFF); };
    return byte(alpha) << 24 | byte(red) << 16 | byte(green) << 8 | byte(blue);
}

// Reserves n vertices, plus fan indices for the triangle kinds, and returns where to write them,
// or null when nothing was reserved. The steps run in this order because any flush on the way
// clears the kind and the pointers. The caller has to fill the memory before the next flush, since
// that flush draws it.
void* V3D_BatchAlloc(int n, int kind, uint16_t* baseIndex, uint16_t** indices) {
    if (!V3D_HasContext() || n <= 0 || kind < V3D_BATCH_POINTS || kind > V3D_BATCH_TRIS40)
        return nullptr;
    // Relies on the order of the kind constants: points lowest, and the triangle kinds from
    // V3D_BATCH_TRIS32 up to V3D_BATCH_TRIS40.
    bool triangles = kind >= V3D_BATCH_TRIS32;
    // A fan of n vertices has n - 2 triangles of three indices each: 4 vertices need 6 indices, 5
    // need 9.
    int indexCount = triangles ? 3 * n - 6 : 0;
    if (triangles && n < 3)
        return nullptr;
    V3DVERTEXBUFFER* vb = BufferOf(kind);
    if (!vb || n > vb->capacity || (triangles && (!g_v3d.batchIB || indexCount > g_v3d.batchIB->capacity)))
        return nullptr;  // could never fit, however empty the buffers
    // Step 1: another kind in the batch.
    if (g_v3d.batchKind != V3D_BATCH_EMPTY && g_v3d.batchKind != kind && g_v3d.batchVertices > 0)
        V3D_FlushBatch();
    // Step 2: dirty states.
    if (g_v3d.dirtyCount) {
        // With nothing queued the states can be applied at once. Otherwise the queued shapes must
        // be drawn before the change, and V3D_FlushBatch then applies it.
        if (g_v3d.batchVertices == 0)
            V3D_FlushRenderStates();
        else if (!g_v3d.batchFlushing)
            V3D_FlushBatch();
    }
    // Set only now, because a flush in the steps above resets the kind to empty.
    g_v3d.batchKind = kind;
    // Step 4: vertex room.
    if (!PointerOf(kind)) {
        if (!LockVertexRoom(kind, n))
            return nullptr;
    } else if (RoomOf(kind) < n) {
        // Draws what is queued before the buffer starts over. The flush also clears the kind and
        // the pointer, so both are set up again below.
        V3D_FlushBatch();
        g_v3d.batchKind = kind;
        vb->restart = 1;
        if (!LockVertexRoom(kind, n))
            return nullptr;
    }
    // Step 5: index room.
    if (triangles) {
        if (!g_v3d.batchIndexPtr) {
            if (!LockIndexRoom(indexCount))
                return nullptr;
        } else if (g_v3d.batchIndexRoom < indexCount) {
            // The current request is not booked yet, so the count covers earlier shapes only.
            if (g_v3d.batchVertices > 0)
                V3D_FlushBatch();
            g_v3d.batchKind = kind;
            g_v3d.batchIB->restart = 1;
            if (!LockIndexRoom(indexCount))
                return nullptr;
            // The flush also dropped the vertex pointer obtained in step 4, so vertex room is
            // taken again before booking.
            if (!LockVertexRoom(kind, n))
                return nullptr;
        }
    }
    // Step 6: book the reservation. The base index counts from the vertex lock start, which is where the draw
    // begins reading.
    uint8_t* vertices = PointerOf(kind);
    // With a lock that began at vertex 100 and a write position of 108, the base index is 8.
    if (baseIndex)
        *baseIndex = uint16_t(vb->writePos - vb->lockStart);
    g_v3d.batchVertices += n;
    vb->writePos += n;
    // The pointer moves in bytes while positions and room count vertices: with a stride of 32,
    // four vertices advance it by 128.
    PointerOf(kind) += size_t(n) * size_t(vb->stride);
    RoomOf(kind) -= n;
    if (triangles) {
        // Handed out before the pointer advances, so the caller gets the start of its own indices.
        // They are booked even when the caller passes no place for them.
        if (indices)
            *indices = g_v3d.batchIndexPtr;
        g_v3d.batchIndices += indexCount;
        g_v3d.batchIB->writePos += indexCount;
        g_v3d.batchIndexPtr += indexCount;
        g_v3d.batchIndexRoom -= indexCount;
    }
    return vertices;
}

// Reserves a convex fan of n corners and writes its indices; the caller fills in the vertices. The
// texture is set before reserving, so that V3D_BatchAlloc sees any state this dirties and draws
// the older shapes first.
V3DTLVERTEX* V3D_AllocPolygon(int n, V3DTEXTURE* texture) {
    if (!V3D_HasContext() || n < 3)
        return nullptr;
    V3D_SetTexture(texture, 0);
    uint16_t base = 0;
    uint16_t* idx = nullptr;
    auto* v = static_cast<V3DTLVERTEX*>(V3D_BatchAlloc(n, V3D_BATCH_TRIS32, &base, &idx));
    if (!v)
        return nullptr;
    // Five corners at base 10 become the triangles 10 11 12, 10 12 13 and 10 13 14.
    for (int i = 0; i < n - 2; ++i) {
        idx[3 * i] = base;
        idx[3 * i + 1] = uint16_t(base + i + 1);
        idx[3 * i + 2] = uint16_t(base + i + 2);
    }
    return v;
}

// Reserves up to count quads in a row and reports how many through reserved, which must not be
// null. Fewer than asked is a normal result, so the caller fills those and calls again for the
// rest.
V3DTLVERTEX* V3D_AllocQuads(int count, V3DTEXTURE* texture, int* reserved) {
    *reserved = 0;
    if (count <= 0)
        return nullptr;
    V3DTLVERTEX* first = V3D_AllocPolygon(4, texture);
    if (!first)
        return nullptr;
    // The rest only where it fits without a flush; nothing between the quads could dirty a state, so taking them in
    // one step books what taking them one by one would.
    int more = count - 1;
    // Each quad takes four vertices and six indices. If 10 quads are asked for and the first
    // leaves room for 22 vertices and 100 indices, 5 more fit and reserved becomes 6.
    more = std::min(more, g_v3d.batchRoom32 / 4);
    more = std::min(more, g_v3d.batchIndexRoom / 6);
    if (more > 0) {
        V3DVERTEXBUFFER* vb = g_v3d.batchVB32;
        uint16_t base = uint16_t(vb->writePos - vb->lockStart);
        uint16_t* idx = g_v3d.batchIndexPtr;
        for (int q = 0; q < more; ++q, base = uint16_t(base + 4), idx += 6) {
            // A base of 4 gives 4 5 6 and 4 6 7, the same fan that V3D_AllocPolygon writes for
            // four corners.
            idx[0] = idx[3] = base;
            idx[1] = uint16_t(base + 1);
            idx[2] = idx[4] = uint16_t(base + 2);
            idx[5] = uint16_t(base + 3);
        }
        // Repeats the booking of step 6 in V3D_BatchAlloc; a change to one has to be made in the
        // other.
        g_v3d.batchVertices += 4 * more;
        vb->writePos += 4 * more;
        g_v3d.batchPtr32 += size_t(4 * more) * size_t(vb->stride);
        g_v3d.batchRoom32 -= 4 * more;
        g_v3d.batchIndices += 6 * more;
        g_v3d.batchIB->writePos += 6 * more;
        g_v3d.batchIndexPtr += 6 * more;
        g_v3d.batchIndexRoom -= 6 * more;
    }
    *reserved = 1 + more;
    return first;
}

// Reserves one quad whose vertices serve two texture stages. These vertices live in the second
// buffer, so mixing such quads with other shapes costs a flush at each switch.
V3DTLVERTEX2* V3D_AllocQuad2(V3DTEXTURE* texture0, V3DTEXTURE* texture1) {
    if (!V3D_HasContext())
        return nullptr;
    V3D_SetTexture(texture0, 0);
    V3D_SetTexture(texture1, 1);
    uint16_t base = 0;
    uint16_t* idx = nullptr;
    auto* v = static_cast<V3DTLVERTEX2*>(V3D_BatchAlloc(4, V3D_BATCH_TRIS40, &base, &idx));
    if (!v)
        return nullptr;
    const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2),
                              base, uint16_t(base + 2), uint16_t(base + 3)};
    // A successful triangle reservation has set idx, so it needs no test of its own.
    memcpy(idx, quad, sizeof quad);
    return v;
}

// Queues one point and returns 0 when it could not be reserved. The vertex holds the reciprocal of
// w, so 4 is stored as 0.25 and w must not be zero.
int V3D_BatchPoint(float x, float y, float z, float w, float red, float green, float blue, float alpha) {
    if (!V3D_HasContext())
        return 0;
    auto* v = static_cast<V3DTLVERTEX*>(V3D_BatchAlloc(1, V3D_BATCH_POINTS, nullptr, nullptr));
    if (!v)
        return 0;
    *v = V3DTLVERTEX{x, y, z, 1.0f / w, V3D_PackColor(red, green, blue, alpha), 0, 0.0f, 0.0f};
    return 1;
}

int V3D_BatchLineUV(float x1, float y1, float z1, float w1, float red1, float green1, float blue1, float alpha1,
                    float u1, float v1, float x2, float y2, float z2, float w2, float red2, float green2, float blue2,
                    float alpha2, float u2, float v2) {
    if (!V3D_HasContext())
        return 0;
    // Both ends are reserved together, so a flush can't separate them.
    auto* v = static_cast<V3DTLVERTEX*>(V3D_BatchAlloc(2, V3D_BATCH_LINES, nullptr, nullptr));
    if (!v)
        return 0;
    v[0] = V3DTLVERTEX{x1, y1, z1, 1.0f / w1, V3D_PackColor(red1, green1, blue1, alpha1), 0, u1, v1};
    v[1] = V3DTLVERTEX{x2, y2, z2, 1.0f / w2, V3D_PackColor(red2, green2, blue2, alpha2), 0, u2, v2};
    return 1;
}

int V3D_BatchLine(float x1, float y1, float z1, float w1, float red1, float green1, float blue1, float alpha1, float x2,
                  float y2, float z2, float w2, float red2, float green2, float blue2, float alpha2) {
    float u2 = 0.0f;
    if (g_v3d.lineTexturing) {
        float dx = x1 - x2, dy = y1 - y2;
        // The texture repeats every 32 units along the line: an offset of 48 by 64 has a length of
        // 80 and ends at about 2.5. With line texturing off both ends keep 0.
        u2 = V3D_FastSqrt(dx * dx + dy * dy) / 32.0f;
    }
    return V3D_BatchLineUV(x1, y1, z1, w1, red1, green1, blue1, alpha1, 0.0f, 0.0f, x2, y2, z2, w2, red2, green2, blue2,
                           alpha2, u2, 0.0f);
}

void V3D_SetLineTexturing(int flag) {
    g_v3d.lineTexturing = flag;
}
int V3D_GetLineTexturing() {
    return g_v3d.lineTexturing;
}
int V3D_GetBatchKind() {
    return g_v3d.batchKind;
}

// Gives back the polygon reserved last, provided no flush has drawn it; after a flush the kind is
// empty and the call does nothing. Points and lines are not taken back.
void V3D_BatchUnalloc(int n) {
    if (!V3D_HasContext() || n <= 0)
        return;
    int kind = g_v3d.batchKind;
    if (kind != V3D_BATCH_TRIS32 && kind != V3D_BATCH_TRIS40)
        return;
    // Counts one fan, so shapes are returned one at a time: two quads give back 6 indices each,
    // whereas a single call with 8 would take 18.
    int indexCount = 3 * n - 6;
    // Only what was reserved can be given back.
    if (n > g_v3d.batchVertices || indexCount < 0 || indexCount > g_v3d.batchIndices)
        return;
    V3DVERTEXBUFFER* vb = BufferOf(kind);
    // Stepping back makes the next reservation overwrite the returned vertices.
    PointerOf(kind) -= size_t(n) * size_t(vb->stride);
    vb->writePos -= n;
    RoomOf(kind) += n;
    g_v3d.batchVertices -= n;
    g_v3d.batchIndexPtr -= indexCount;
    g_v3d.batchIndexRoom += indexCount;
    g_v3d.batchIndices -= indexCount;
}

// Draws the queued vertices in one call and leaves the batch empty. A nested call made while
// drawing returns at once because of batchFlushing.
void V3D_FlushBatch() {
    if (!V3D_HasContext() || g_v3d.batchFlushing)
        return;
    g_v3d.batchFlushing = 1;
    if (g_v3d.batchVertices > 0) {
        switch (g_v3d.batchKind) {
            case V3D_BATCH_POINTS:
                V3D_DrawPoints(g_v3d.batchVB32, g_v3d.batchVertices);
                break;
            case V3D_BATCH_LINES:
                V3D_DrawLines(g_v3d.batchVB32, g_v3d.batchVertices);
                break;
            case V3D_BATCH_TRIS32:
            case V3D_BATCH_TRIS40:
                // Two queued quads are 8 vertices and 12 indices, drawn as 4 triangles.
                V3D_DrawIndexed(BufferOf(g_v3d.batchKind), g_v3d.batchIB, 0, g_v3d.batchVertices, 0,
                                g_v3d.batchIndices / 3);
                break;
            default:
                break;
        }
    }
    g_v3d.batchFlushing = 0;
    // Pending states are flushed after the draw above, since the queued shapes were reserved
    // before those changes.
    V3D_FlushStatesIfDirty();
    g_v3d.batchKind = V3D_BATCH_EMPTY;
    g_v3d.batchVertices = 0;
    g_v3d.batchIndices = 0;
    // A null pointer makes the next reservation lock again, and until then the old room values are
    // not consulted.
    g_v3d.batchPtr32 = g_v3d.batchPtr40 = nullptr;
    g_v3d.batchIndexPtr = nullptr;
}

void V3D_InitBatch() {
    if (g_v3d.batchVB32 || g_v3d.batchVB40 || g_v3d.batchIB)
        V3D_ShutdownBatch();
    g_v3d.batchVB32 = V3D_CreateVertexBuffer(V3D_DECL_TL32, 8192, 1, 0, 0);
    g_v3d.batchVB40 = V3D_CreateVertexBuffer(V3D_DECL_TL40, 8192, 1, 0, 0);
    // The index buffer is made here rather than by V3D_CreateIndexBuffer because its usage ignores the shader rules.
    // It is listed with the other index buffers so that a device reset releases and re-creates it like them.
    auto* ib = static_cast<V3DINDEXBUFFER*>(V3D_PoolAlloc(g_v3d.ibPool));
    if (ib) {
        memset(ib, 0, sizeof *ib);
        ib->lastRestartFrame = g_v3d.frame - 2;
        ib->restart = 1;
        // 0x6000 is 24576 indices, enough for 4096 quads. At two bytes each the device buffer
        // takes 49152 bytes.
        ib->capacity = 0x6000;
        ib->indexSize = 2;
        ib->usage = USAGE_WRITEONLY | USAGE_DYNAMIC;
        // Software vertex processing is requested when hardware transform is absent or overridden,
        // but not on a pure device, which does not support it.
        if ((!g_v3d.hwTnL || g_v3d.forcedSoftware) && !g_v3d.pureDevice)
            ib->usage |= USAGE_SOFTWAREPROCESSING;
        if (Failed(g_v3d.device->CreateIndexBuffer(0x6000 * 2, ib->usage, FMT_INDEX16, POOL_DEFAULT, &ib->buffer)) ||
            !ib->buffer) {
            // Without an index buffer V3D_BatchAlloc refuses triangles, while points and lines
            // still work.
            V3D_PoolFree(g_v3d.ibPool, ib);
            ib = nullptr;
        } else {
            V3D_ListAddTail(g_v3d.indexBuffers, nullptr, 0, ib);
        }
    }
    g_v3d.batchIB = ib;
    g_v3d.batchPtr32 = g_v3d.batchPtr40 = nullptr;
    g_v3d.batchIndexPtr = nullptr;
    g_v3d.batchVertices = g_v3d.batchIndices = 0;
    g_v3d.batchKind = V3D_BATCH_EMPTY;
    g_v3d.batchFlushing = 0;
}

// The cleared buffer pointers make V3D_BatchAlloc return null until V3D_InitBatch has run again.
void V3D_ShutdownBatch() {
    V3D_DestroyIndexBuffer(g_v3d.batchIB);
    V3D_DestroyVertexBuffer(g_v3d.batchVB32);
    V3D_DestroyVertexBuffer(g_v3d.batchVB40);
    g_v3d.batchIB = nullptr;
    g_v3d.batchVB32 = g_v3d.batchVB40 = nullptr;
}

void V3D_UnlockBatchBuffers() {
    V3D_UnlockVertexBuffer(g_v3d.batchVB32);
    V3D_UnlockVertexBuffer(g_v3d.batchVB40);
    V3D_UnlockIndexBuffer(g_v3d.batchIB);
    // The write pointers end with the locks; the next reservation locks the buffers anew.
    g_v3d.batchPtr32 = g_v3d.batchPtr40 = nullptr;
    g_v3d.batchIndexPtr = nullptr;
}

// Drops the queued shapes without drawing them. Zero room sends a later reservation with a pointer
// still set through the restart path.
void V3D_ResetBatch() {
    g_v3d.batchKind = V3D_BATCH_EMPTY;
    g_v3d.batchVertices = g_v3d.batchIndices = 0;
    g_v3d.batchRoom32 = g_v3d.batchRoom40 = g_v3d.batchIndexRoom = 0;
}
