// Parts drawn outside the render queue: the deferred lists of a model-drawing run (parking a part, and the drawers of
// the alpha-blended, glass and flare lists) and the lit batch, which bakes lighting and a texel of the texture into
// the vertex colours of the shared deformed-geometry buffers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "models/v3d_model.h"
#include "render/image_readers.h"
#include "render/material.h"
#include "render/shaders/fixed_lighting.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/shaders_local.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"

namespace {

// Handles mesh parts in two ways. V3D_DeferPart parks a part in a linked list together with copies
// of its world matrix and light vectors, and the deferred drawers later turn such an item into
// vertices in the shared buffer and draw it at once. V3D_RenderLitBatch instead appends finished,
// transformed vertices to the deformed-geometry buffers, which stay locked between parts until a
// flush. The deferred drawers upload no world matrix and light from the current globals, so the
// caller must have both in place for the item.
constexpr int kBatchCapacity = 65530;  // vertices and indices of the shared deformed-geometry buffers

// Vertices are written straight into the locked memory, so the size must be exact: 12 bytes of
// position, 8 for two colours and 8 for one coordinate pair.
static_assert(sizeof(Vertex10) == 28);

// Alpha 0.5 gives 127.5, which rounds to the even 128; values outside 0 to 1 are limited to the
// byte range.
int AlphaByte(float alpha) {
    return Limit(V3D_RoundEven(alpha * 255.0f));
}

// Draws the part's vertices lit on the processor with the given preset and base alpha.
void DrawLitPart(V3DDEFERREDITEM* item, int preset, int baseAlpha, bool addColour) {
    V3DMESHPART* part = item ? item->part : nullptr;
    const V3DMATERIAL* m = V3D_PartMaterial(part);
    if (!m || !part->vertices || part->vertexCount <= 0)
        return;
    // The null world leaves the device's matrix as it is. This call also flushes a pending batch,
    // so it comes before the shared buffer is locked.
    V3D_FixedPrepare(m, preset, nullptr, true, m->clampBits);
    V3DVERTEXBUFFER* vb = nullptr;
    auto* out = static_cast<Vertex10*>(V3D_LockSharedVertexBuffer(10, &vb, part->vertexCount));
    if (!out)
        return;
    const V3DFixedLight light = V3D_FixedLightFor(m, addColour);
    // A negative base alpha asks for the material's own alpha; 0 to 255 is used as given.
    const int alpha = baseAlpha < 0 ? AlphaByte(m->diffuse[3]) : baseAlpha;
    for (int i = 0; i < part->vertexCount; ++i) {
        const V3DVERTEX& src = part->vertices[i];
        memcpy(out[i].position, src.position, 12);
        V3D_FixedLightVertex(light, src.normal, alpha, &out[i].diffuse, &out[i].specular);
        out[i].u = src.u + m->scrollU;
        out[i].v = src.v + m->scrollV;
    }
    V3D_UnlockVertexBufferCount(vb, part->vertexCount);
    V3D_SetTexture(m->texture, 0);
    V3D_FixedDrawPart(item->node, part, vb, true);
}

// Scratch of the sprite drawers, kept between calls.
std::vector<int> g_spriteOrder;
// Indexed by the vertex number in the part, not by drawing order; global so that the sort's
// comparison can read it without a capture.
std::vector<float> g_spriteDepth;
// The index pattern does not depend on the part, so it is reused and rebuilt just when a larger
// part needs more of it.
std::vector<uint16_t> g_spriteIndices;

// Treats each vertex of the part as the centre of a sprite facing the camera, and draws them all
// as one indexed list.
void DrawSprites(V3DDEFERREDITEM* item, int preset) {
    V3DMESHPART* part = item ? item->part : nullptr;
    const V3DMATERIAL* m = V3D_PartMaterial(part);
    // At most 16383 sprites fit, making 65532 vertices; a part with more is not drawn at all.
    const int n = part ? part->vertexCount : 0;
    // Four vertices a sprite must stay within the 16-bit indices of one draw.
    if (!m || !part->vertices || n <= 0 || 4 * n > 65535)
        return;
    const uint32_t cull = uint32_t(V3D_ItemCullMode(m));
    if (V3D_GetCullMode() != cull)
        V3D_SetCullMode(cull);
    V3D_FixedPrepare(m, preset, nullptr, false, m->clampBits);
    float sun[3];
    V3D_GetSunColor(sun);
    // One colour serves all sprites, since no normal is involved. The sun colour is already on the
    // 0 to 255 scale: self-illumination 0.2, diffuse 0.5 and sun 200 give 51 + 100 = 151.
    int rgb[3];
    for (int i = 0; i < 3; ++i)
        rgb[i] = Limit(V3D_RoundEven(std::min(255.0f, m->selfIllum[i] * 255.0f + m->diffuse[i] * sun[i])));
    const uint32_t colour =
        uint32_t(AlphaByte(m->diffuse[3])) << 24 | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]);
    const uint32_t specular = 0xFF000000u;
    // Depths go to a scratch array: the vertices' own coordinates stay as they are (picking reads them).
    const float* w = item->world;
    g_spriteDepth.resize(size_t(n));
    g_spriteOrder.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        const float* p = part->vertices[i].position;
        // The third row of the matrix gives the distance along the view direction; the other two
        // are not needed for sorting.
        g_spriteDepth[size_t(i)] = w[8] * p[0] + w[9] * p[1] + w[10] * p[2] + w[11];
        g_spriteOrder[size_t(i)] = i;
    }
    // Greatest depth first, so nearer sprites blend over farther ones. Sprites of equal depth may
    // come out in any order.
    std::sort(g_spriteOrder.begin(), g_spriteOrder.end(),
              [](int a, int b) { return g_spriteDepth[size_t(a)] > g_spriteDepth[size_t(b)]; });
    // The camera's right and up in model space, each as long as the sprite size.
    float a[3] = {w[0], w[1], w[2]}, b[3] = {w[4], w[5], w[6]};
    // The list holds pointers to the two arrays, so a and b themselves are rescaled.
    for (float* axis : {a, b}) {
        const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        // Dividing by the length takes the matrix's own scale out. A corner lies one a and one b
        // from the centre, so a shineScale of 3 gives a quad 6 model units wide. A zero-length
        // axis collapses the sprite instead of dividing by zero.
        const float scale = length > 0 ? m->shineScale / length : 0.0f;
        for (int k = 0; k < 3; ++k)
            axis[k] *= scale;
    }
    V3DVERTEXBUFFER* vb = nullptr;
    auto* out = static_cast<Vertex10*>(V3D_LockSharedVertexBuffer(10, &vb, 4 * n));
    if (!out)
        return;
    // Each row holds the signs along right and up, then u and v; the top edge has v = 0.
    static const float kCorners[4][4] = {{-1, 1, 0, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}, {1, 1, 1, 0}};
    // Vertices are written in sorted order, so the fixed index pattern already draws from far to
    // near.
    for (int s = 0; s < n; ++s) {
        const float* p = part->vertices[g_spriteOrder[size_t(s)]].position;
        for (int c = 0; c < 4; ++c) {
            Vertex10& v = out[4 * s + c];
            for (int k = 0; k < 3; ++k)
                v.position[k] = p[k] + kCorners[c][0] * a[k] + kCorners[c][1] * b[k];
            v.diffuse = colour;
            v.specular = specular;
            v.u = kCorners[c][2];
            v.v = kCorners[c][3];
        }
    }
    V3D_UnlockVertexBufferCount(vb, 4 * n);
    // Sprite s uses vertices 4s to 4s + 3; sprite 2 gets 8, 9, 10, 8, 10, 11. A shorter part
    // simply copies the front of the array.
    if (g_spriteIndices.size() < size_t(6 * n)) {
        g_spriteIndices.resize(size_t(6 * n));
        for (int s = 0; s < n; ++s) {
            static const uint16_t kQuad[6] = {0, 1, 2, 0, 2, 3};
            for (int k = 0; k < 6; ++k)
                g_spriteIndices[size_t(6 * s + k)] = uint16_t(4 * s + kQuad[k]);
        }
    }
    V3DINDEXBUFFER* ib = V3D_RunIndexBuffer();
    auto* indices = static_cast<uint16_t*>(V3D_LockIndexBuffer(ib, 6 * n));
    if (!indices)
        return;
    memcpy(indices, g_spriteIndices.data(), sizeof(uint16_t) * 6 * size_t(n));
    V3D_UnlockIndexBufferCount(ib, 6 * n);
    V3D_SetTexture(m->texture, 0);
    V3D_DrawIndexed(vb, ib, 0, 4 * n, 0, 2 * n);
}

// The lit batch's write pointers into the locked shared buffers; valid while the batch holds anything.
uint8_t* g_batchVertices;
uint16_t* g_batchIndices;

bool LockBatch() {
    // A batch that holds anything is still locked from its first part, so the stored pointers are
    // reused and no second lock is made.
    if (g_deformedVertexCount > 0 || g_deformedIndexCount > 0)
        return g_batchVertices && g_batchIndices;
    int vertexRoom = 0, indexRoom = 0;
    g_batchVertices = static_cast<uint8_t*>(V3D_LockVertexBufferRest(g_deformedVB, &vertexRoom));
    g_batchIndices = static_cast<uint16_t*>(V3D_LockIndexBufferRest(g_deformedIB, &indexRoom));
    // Both buffers must offer the full capacity, because V3D_RenderLitBatch checks its counts
    // against that number and not against the room found here.
    if (vertexRoom < kBatchCapacity || indexRoom < kBatchCapacity)
        g_batchVertices = nullptr, g_batchIndices = nullptr;
    return g_batchVertices && g_batchIndices;
}

}  // namespace

void V3D_DeferPart(int list, V3DNODE* node, V3DMESHPART* part, const float* world, float sortKey, bool sorted) {
    if (list < 0 || list >= V3D_DEFER_LISTS || !part || !world)
        return;
    V3DDEFERREDITEM* item = V3D_NewDeferredItem();
    if (!item)
        return;
    item->node = node;
    item->part = part;
    // The matrix and light vectors are copied because they describe the current node and will have
    // changed by drawing time. Node and part are kept as pointers and must outlive the list.
    memcpy(item->world, world, sizeof(item->world));
    memcpy(item->lighting + 0, g_lightDirModel, 12);
    memcpy(item->lighting + 3, g_eyeDirModel, 12);
    memcpy(item->lighting + 6, g_halfVecModel, 12);
    memcpy(item->lighting + 9, g_lightDirModel2, 12);
    memcpy(item->lighting + 12, g_fillDirModel, 12);
    // Walking the address of the link rather than the item lets one insertion serve the head,
    // middle and end of the list.
    V3DDEFERREDITEM** at = &g_deferredLists[list];
    if (sorted) {
        item->sortKey = sortKey;
        // Keys run from high to low, and a new item goes before those with an equal key: adding 5
        // to 9, 5, 2 puts it between 9 and the old 5. Unsorted items go to the front, so the
        // latest comes first.
        while (*at && (*at)->sortKey > sortKey)
            at = &(*at)->next;
    }
    item->next = *at;
    *at = item;
}

void V3D_DrawDeferredAlpha(V3DDEFERREDITEM* item) {
    DrawLitPart(item, V3D_FF_BLEND, -1, true);
}

void V3D_DrawGlassDeferred(V3DDEFERREDITEM* item) {
    const V3DMATERIAL* m = V3D_PartMaterial(item ? item->part : nullptr);
    // Glass is added to the picture without the add colour, and the material's alpha counts just
    // when its blend flag is set; otherwise alpha is 255.
    DrawLitPart(item, V3D_FF_ADD, m && (m->flags & V3D_MAT_ALPHABLEND) ? -1 : 255, false);
}

void V3D_DrawFlareSpritesAdd(V3DDEFERREDITEM* item) {
    DrawSprites(item, V3D_FF_ADD);
}

void V3D_DrawFlareSpritesBlend(V3DDEFERREDITEM* item) {
    DrawSprites(item, V3D_FF_BLEND);
}

void V3D_RenderFlareGlass(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    V3D_DeferPart(V3D_DEFER_F, node, part, world, 0, false);
}

void V3D_RenderFlare(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    V3D_DeferPart(V3D_DEFER_G, node, part, world, 0, false);
}

void V3D_RenderLitBatch(V3DNODE*, V3DMESHPART* part, const float* world, const float*) {
    const V3DMATERIAL* m = V3D_PartMaterial(part);
    if (!m || !world || !part->vertices || !part->indices || part->vertexCount <= 0 || part->triangleCount <= 0 ||
        !g_deformedVB || !g_deformedIB)
        return;
    const int indexCount = 3 * part->triangleCount;
    // A part larger than the whole batch cannot go in: appended after a flush it would run past the buffers.
    if (part->vertexCount > kBatchCapacity || indexCount > kBatchCapacity)
        return;
    // Both limits are tested before anything is written. With 65000 vertices held, a part of 600
    // would reach 65600, so the batch is flushed first and the part starts again at 0.
    if (g_deformedVertexCount + part->vertexCount > kBatchCapacity ||
        g_deformedIndexCount + indexCount > kBatchCapacity) {
        V3D_FlushDeformedBatch(g_renderCamera);
        if (g_deformedVertexCount > 0)
            return;  // no camera to flush with: the part waits for the owner's flush
    }
    if (!LockBatch())
        return;
    uint16_t* indices = g_batchIndices + g_deformedIndexCount;
    // Indices are shifted past the vertices already held. This must happen before the vertex count
    // is raised; the largest result, 65529, still fits 16 bits.
    for (int i = 0; i < indexCount; ++i)
        indices[i] = uint16_t(part->indices[i] + g_deformedVertexCount);
    g_deformedIndexCount += indexCount;

    V3DTEXELREADER* reader = m->texture ? V3D_OpenTexelReader(m->texture, 1) : nullptr;
    const V3DFixedLight light = V3D_FixedLightFor(m, true);
    auto* out = reinterpret_cast<Vertex10*>(g_batchVertices) + g_deformedVertexCount;
    for (int i = 0; i < part->vertexCount; ++i) {
        const V3DVERTEX& src = part->vertices[i];
        uint32_t diffuse, specular;
        // The normal is used untransformed, because the light vectors are in the part's own model
        // space.
        V3D_FixedLightVertex(light, src.normal, 255, &diffuse, &specular);
        int texel[4] = {255, 255, 255, 255};  // no texture or reader: white
        if (reader)
            V3D_SampleTexel(reader, src.u + m->scrollU, src.v + m->scrollV, &texel[0], &texel[1], &texel[2], &texel[3]);
        uint32_t packed = diffuse & 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            const uint32_t channel = (diffuse >> (16 - 8 * c)) & 0xFF;
            // The shift divides by 256, not 255, so a white texel turns 255 into 254; channel 200
            // with texel 128 gives 100. The texel's alpha is not used.
            packed |= ((channel * uint32_t(Limit(texel[c]))) >> 8) << (16 - 8 * c);
        }
        Vertex10& v = out[i];
        // Positions are transformed here because parts with different matrices share one batch and
        // are drawn together.
        for (int r = 0; r < 3; ++r)
            v.position[r] = world[r * 4] * src.position[0] + world[r * 4 + 1] * src.position[1] +
                            world[r * 4 + 2] * src.position[2] + world[r * 4 + 3];
        v.diffuse = packed;
        v.specular = specular;
        // The texture is already in the colour, so the coordinates carry nothing.
        v.u = v.v = 0;
    }
    // Raised last, since the index shift and the output pointer above both rely on the old count.
    g_deformedVertexCount += part->vertexCount;
    if (reader)
        V3D_CloseTexelReader(reader);
}
