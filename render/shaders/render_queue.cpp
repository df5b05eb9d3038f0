// The render queue: render items and their pools, queue insertion, the per-pass flush over the shader types with
// its state switches, constant uploads, shadow-map cascades, hidden-run draws and the optional text dump.
#include <cinttypes>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "models/v3d_model.h"
#include "platform/gfx/gfx_types.h"
#include "render/shaders/shader_handles.h"
#include "render/shaders/shaders_local.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

namespace {

// Callers take a render item from the pool, fill it, and link it onto a shader type's queue by a
// front push, an append or a sorted insert, which also applies the ambient floor. A flush then
// walks the type registry in order, binds the shaders and state of each type that matches the pass
// mask, draws its items and gives them back to the pools. Bone blocks and hidden-run lists hang
// off an item and are released with it. The deformer is read when an item is made and the floor
// when it is queued, but the cascades and the pass mask are read at the flush. V3D_RenderQueueInit
// has to run first, because it creates the pools and the registry.
constexpr uint32_t kCmpGreater = 5;
constexpr uint32_t kStencilOpReplace = 3;
enum : uint32_t {
    RS_STENCILENABLE = 52,
    RS_STENCILFAIL = 53,
    RS_STENCILZFAIL = 54,
    RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
    RS_STENCILREF = 57,
    RS_TEXTUREFACTOR = 60,
};
constexpr int kBoneRegisters = 3 * V3D_MAX_ITEM_BONES;  // 231: c24..c254
// Room for 262144 / 3 = 87381 whole triangles in a rebuilt index list.
constexpr int kSoftwareIndexCount = 262144;
constexpr float kDefaultAmbient = 0.196078f;

// Device state of each render-state kind: texture-stage preset, blending (source 0: off), alpha test, depth write.
struct KindState {
    int kind;
    void (*preset)();
    uint32_t blendSrc, blendDst;
    int alphaTest;
    // The alpha test is "greater than", so 126 lets alpha 127 and up through, while 0 drops only
    // pixels whose alpha is zero. Read only when alphaTest is 1.
    uint32_t alphaRef;
    int depthWrite;
};
const KindState kKinds[] = {
    {0, V3D_TexBlend_Modulate, 0, 0, 0, 0, 1},
    {1, V3D_TexBlend_Modulate, gfx::BLEND_ONE, gfx::BLEND_ONE, 0, 0, 0},
    {2, V3D_TexBlend_Modulate, gfx::BLEND_ONE, gfx::BLEND_ONE, 1, 126, 0},
    {3, V3D_TexBlend_Modulate, 0, 0, 1, 126, 1},
    {4, V3D_TexBlend_Modulate, gfx::BLEND_SRCALPHA, gfx::BLEND_INVSRCALPHA, 1, 0, 0},
    {5, V3D_TexBlend_DiffuseFactorBlend, 0, 0, 0, 0, 1},
    {7, V3D_TexBlend_ModulateTwoTextures, 0, 0, 0, 0, 1},
    {11, V3D_TexBlend_DotProductFactor, gfx::BLEND_SRCALPHA, gfx::BLEND_ZERO, 0, 0, 1},
    {13, V3D_TexBlend_ModulateAlphaAddColor, 0, 0, 0, 0, 1},
    {14, V3D_TexBlend_ModulateTwoTextures, 0, 0, 0, 0, 1},
};

struct Cascade {
    V3DTEXTURE* texture;
    // Borrowed pointer, read at the flush: the camera must outlive every flush made while it is
    // set.
    const V3DCAMERA* camera;
    float split;
    float matrix[16];
};

V3DPOOL* g_itemPool;
V3DPOOL* g_bonePool;
V3DPOOL* g_hiddenPool;
V3DINDEXBUFFER* g_softwareIB;
V3DINDEXBUFFER* g_hardwareIB;
V3DLIST* g_registry;
V3DLIST* g_refs;
// The flush skips types whose passMask shares no bit with this; 7 admits the bits 1, 2 and 4.
int g_passMask = 7;
V3DCLOTH* g_currentDeformer;
// The kind whose state is on the device during a flush, so consecutive types of one kind do not
// set it again.
int g_lastKind;
int g_fullbright;
float g_ambientFloor[3] = {kDefaultAmbient, kDefaultAmbient, kDefaultAmbient};
int g_stencilWritten;
FILE* g_dumpFile;
Cascade g_cascades[4];
float g_shadowScale = 0.6f;
// Scratch mask for DrawHidden, one byte per triangle; it grows to the largest part seen and does
// not shrink.
std::vector<uint8_t> g_hiddenMask;
V3DClothApplyFn g_clothApply;

// Cascade 0 decides for all four: without its texture and camera the flush uses no shadow map,
// whatever the other cascades hold.
bool ShadowMapSet() {
    return g_cascades[0].texture && g_cascades[0].camera;
}

void ApplyKind(int kind) {
    for (const KindState& k : kKinds) {
        // A kind that is not in the table falls through the loop and leaves blending, alpha test
        // and depth write as the previous kind set them.
        if (k.kind != kind)
            continue;
        k.preset();
        if (k.blendSrc)
            V3D_SetBlendFunc(k.blendSrc, k.blendDst);
        else
            V3D_DisableBlend();
        V3D_SetAlphaTest(uint32_t(k.alphaTest));
        V3D_SetAlphaFunc(k.alphaTest ? kCmpGreater : gfx::CMP_ALWAYS);
        if (k.alphaTest)
            V3D_SetAlphaRef(k.alphaRef);
        V3D_SetZWrite(uint32_t(k.depthWrite));
        break;
    }
    V3D_SetTextureFilter(1, 1);  // applies the stage's sampler states
}

void DrawPart(const V3DMESHPART* part) {
    V3D_DrawIndexed(part->vertexBuffer, part->indexBuffer, part->firstVertex, part->vertexCount, part->firstIndex,
                    part->triangleCount);
}

// Draws the part without its hidden triangles: all start as kept, each run list clears its own,
// and the indices of the survivors are packed into a dynamic index buffer for one draw.
void DrawHidden(const V3DRENDERITEM* item, int drawFlag) {
    const V3DMESHPART* part = item->part;
    const int triangles = part->triangleCount;
    // The CPU copy of the indices is needed here; a part without one is not drawn at all on this
    // path.
    if (triangles <= 0 || !part->indices)
        return;
    if (int(g_hiddenMask.size()) < triangles)
        g_hiddenMask.resize(size_t(triangles));
    uint8_t* mask = g_hiddenMask.data();
    memset(mask, 1, size_t(triangles));
    const int lists = item->hiddenRuns->count < V3D_MAX_HIDDEN_RUNS ? item->hiddenRuns->count : V3D_MAX_HIDDEN_RUNS;
    for (int i = 0; i < lists; ++i)
        V3D_MarkHiddenRuns(item->hiddenRuns->runs[i], item->hiddenRuns->sizes[i], triangles, mask);
    int kept = 0;
    for (int t = 0; t < triangles; ++t)
        kept += mask[t];
    // Everything is hidden, so there is nothing to lock or draw.
    if (kept == 0)
        return;
    // drawFlag is 1 when the type's vertex shader runs in software, which takes its indices from
    // the other buffer.
    V3DINDEXBUFFER* ib = drawFlag ? g_softwareIB : V3D_RunIndexBuffer();
    auto* out = static_cast<uint16_t*>(V3D_LockIndexBuffer(ib, 3 * kept));
    if (!out)
        return;
    for (int t = 0; t < triangles; ++t)
        if (mask[t]) {
            // Six bytes are the three 16-bit indices of one triangle.
            memcpy(out, part->indices + 3 * t, 6);
            out += 3;
        }
    V3D_UnlockIndexBufferCount(ib, 3 * kept);
    // The vertex range stays that of the whole part, since the copied indices are unchanged; only
    // the index start moves to 0.
    V3D_DrawIndexed(part->vertexBuffer, ib, part->firstVertex, part->vertexCount, 0, kept);
}

// Draws a cloth part from a fresh copy of its CPU vertices in the shared vertex buffer, with the
// part's own index buffer.
void DrawDeformed(const V3DRENDERITEM* item) {
    const V3DMESHPART* part = item->part;
    V3DVERTEXBUFFER* vb = nullptr;
    // The room is taken before the hook runs, so a failed lock skips both the cloth work and the
    // draw.
    void* room = V3D_LockSharedVertexBuffer(0, &vb, part->vertexCount);
    if (!room)
        return;
    // The hook has to run before the copy, or changes it makes to the part's vertices would miss
    // this draw.
    if (g_clothApply)
        g_clothApply(item->deformer);
    memcpy(room, part->vertices, sizeof(V3DVERTEX) * size_t(part->vertexCount));
    V3D_UnlockVertexBufferCount(vb, part->vertexCount);
    // The first vertex is 0 rather than part->firstVertex because the copy holds only this part's
    // vertices.
    V3D_DrawIndexed(vb, part->indexBuffer, 0, part->vertexCount, part->firstIndex, part->triangleCount);
}

// Uploads one item's constants, textures and cull mode, then draws it by exactly one of four
// routes, tested in this order: hidden runs, stencil marking, deformer, plain. The type's shaders
// and kind must already be set by DrawQueue.
void DrawItem(const V3DRENDERITEM* item, int drawFlag, int passMask) {
    const bool shadow = ShadowMapSet();
    V3D_SetVertexShaderConstants(17, &item->vsConst[0][0], 5);
    if (item->psConstCount > 0)
        V3D_SetPixelShaderConstants(item->psConstCount < 19 ? item->psConstCount : 19, &item->psConst[0][0], 0);
    // Each bone takes three registers from c24 on; the clamp keeps the upload within the 231
    // registers a block holds.
    if (item->bones) {
        int n = 3 * item->boneCount;
        if (n > kBoneRegisters)
            n = kBoneRegisters;
        if (n > 0)
            V3D_SetVertexShaderConstants(n, &item->bones[0][0], 24);
    }
    // A negative first component means the item carries no texture factor, and the device keeps
    // the one it has.
    if (item->texFactor[0] >= 0) {
        const uint32_t r = uint32_t(item->texFactor[0]) & 255, g = uint32_t(item->texFactor[1]) & 255,
                       b = uint32_t(item->texFactor[2]) & 255, a = uint32_t(item->texFactor[3]) & 255;
        // Packed as ARGB: (255, 128, 0, 64) in r, g, b, a order becomes 0x40FF8000.
        V3D_SetRenderState(RS_TEXTUREFACTOR, a << 24 | r << 16 | g << 8 | b);
        if (shadow) {
            // The same colour scaled to 0..1 for the shadowed pixel shaders: 255 becomes 1.0 and
            // 64 about 0.251.
            const float c14[4] = {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f};
            V3D_SetPixelShaderConstants(1, c14, 14);
        }
    }
    if (V3D_GetCullMode() != uint32_t(item->cullMode))
        V3D_SetCullMode(uint32_t(item->cullMode));
    V3DTEXTURE* shadowMap = shadow ? g_cascades[0].texture : nullptr;
    // The shadow map takes stage 4 when the item uses stage 2 itself, and stage 2 otherwise.
    if (item->textures[2]) {
        // Addressing holds two bits per stage, so 0x300 covers stage 4 and 0x30 below covers stage
        // 2. The value is added, not OR-ed, so the item must leave the bits of that stage clear or
        // the sum carries into the next one.
        V3D_SetTextureAddressing(item->addressModes + (shadow ? 0x300u : 0u));
        for (int s = 0; s < 4; ++s)
            V3D_SetTexture(item->textures[s], s);
        V3D_SetTexture(shadowMap, 4);
    } else {
        V3D_SetTextureAddressing(item->addressModes + (shadow ? 0x30u : 0u));
        V3D_SetTexture(item->textures[0], 0);
        V3D_SetTexture(item->textures[1], 1);
        V3D_SetTexture(shadow ? shadowMap : item->textures[2], 2);
        V3D_SetTexture(item->textures[3], 3);
    }
    // Setting the filter applies the stage's sampler states; the shadow map in stage 2 is point-sampled.
    V3D_SetTextureFilter(2, item->textures[2] || !shadow ? 1 : 0);

    if (item->hiddenRuns) {
        DrawHidden(item, drawFlag);  // no stencil marking on this path
    } else if (passMask & 4) {
        // Writes 1 wherever the part passes the depth test; pixels that fail it keep their stencil
        // value. Stencilling is turned off again after the draw so that later items do not mark.
        V3D_SetRenderState(RS_STENCILREF, 1);
        V3D_SetRenderState(RS_STENCILENABLE, 1);
        V3D_SetRenderState(RS_STENCILFUNC, gfx::CMP_ALWAYS);
        V3D_SetRenderState(RS_STENCILFAIL, gfx::STENCILOP_KEEP);
        V3D_SetRenderState(RS_STENCILPASS, kStencilOpReplace);
        V3D_SetRenderState(RS_STENCILZFAIL, gfx::STENCILOP_KEEP);
        DrawPart(item->part);
        V3D_SetRenderState(RS_STENCILENABLE, 0);
        g_stencilWritten = 1;
    } else if (item->deformer) {
        DrawDeformed(item);
    } else {
        DrawPart(item->part);
    }
}

// Draws a type's whole queue without emptying it and returns the number of items walked, which
// tells the flush whether there is anything to clear.
int DrawQueue(V3DSHADERTYPE* type) {
    if (!type->queueHead)
        return 0;
    if (type->kind != g_lastKind) {
        g_lastKind = type->kind;
        ApplyKind(type->kind);
    }
    int drawFlag = 0;
    if (ShadowMapSet()) {
        // With a shadow map the alternate programs are preferred, and a type that lacks one falls
        // back to its normal program.
        V3D_SetVertexShader(type->altVertexShader ? type->altVertexShader : type->vertexShader);
        V3D_SetPixelShader(type->altPixelShader ? type->altPixelShader : type->pixelShader);
        V3D_SetTextureFilter(4, 0);
    } else {
        V3D_SetVertexShader(type->vertexShader);
        V3D_SetPixelShader(type->pixelShader);
        drawFlag = type->vertexShader && type->vertexShader->needsSoftware ? 1 : 0;
    }
    // A built-in type whose vertex program the device could not create (a backend that does not carry it) leaves
    // its items undrawn rather than drawn through the fixed pipeline without their constants.
    const bool drawable = !type->programMissing;
    // Items are counted even when they cannot be drawn, so the flush still clears them and they do
    // not pile up from frame to frame.
    int count = 0;
    for (V3DRENDERITEM* item = type->queueHead; item; item = item->next, ++count)
        if (drawable)
            DrawItem(item, drawFlag, type->passMask);
    return count;
}

// Uploads one matrix per cascade, from the camera's view space to that cascade's shadow space, and
// the shadow-map constants. Call it only while ShadowMapSet() holds, because cascade 0's texture
// is read unchecked.
void SetCascadeConstants(const V3DCAMERA* camera) {
    // A view matrix that cannot be inverted is replaced by the identity.
    V3DMATRIX inverseView;
    if (!V3D_MatInverse(&camera->view, &inverseView))
        inverseView = V3D_IdentityMatrix;
    for (int i = 0; i < 4; ++i) {
        const Cascade& cascade = g_cascades[i];
        // A cascade without a camera is skipped, and its four registers keep what they held.
        if (!cascade.camera)
            continue;
        V3DMATRIX t = V3D_IdentityMatrix;
        // Positions are subtracted before the cast to float: camera x 100010.5 and cascade x
        // 100000 give an offset of 10.5, with the large common part already cancelled.
        for (int axis = 0; axis < 3; ++axis)
            t.m[axis * 4 + 3] = float(camera->posD[axis] - cascade.camera->posD[axis]);
        V3DMATRIX m, r;
        memcpy(m.m, cascade.matrix, sizeof(m.m));
        // The product is cascade x translation x inverse view, so a view-space point is first
        // taken out of view space, then moved relative to the cascade's camera, then projected.
        V3D_MatMultiply(&m, &t, &r);
        V3D_MatMultiply(&r, &inverseView, &r);
        V3D_SetVertexShaderConstants(4, r.m, 24 + 4 * i);
    }
    V3DTEXTURE* map = g_cascades[0].texture;
    V3D_SetTexture(map, 1);
    const float w = float(map->width), h = float(map->height);
    // A zero-sized map gives a zero texel step instead of a division by zero.
    const float iw = w > 0 ? 1.0f / w : 0.0f, ih = h > 0 ? 1.0f / h : 0.0f;
    // Lands in c7-c12: map size with shadow scale, the four corners of a one-texel square, and the
    // split distances. A 1024-wide map has a step of 1/1024, about 0.00098.
    const float c[6][4] = {
        {w, h, g_shadowScale, 0.4f},
        {0, 0, 0, 0},
        {iw, 0, 0, 0},
        {0, ih, 0, 0},
        {iw, ih, 0, 0},
        {g_cascades[0].split, g_cascades[1].split, g_cascades[2].split, g_cascades[3].split},
    };
    V3D_SetPixelShaderConstants(6, &c[0][0], 7);
}

// Lists every non-empty queue in drawing order, as part and material addresses. The pass mask is
// not consulted, so types that this flush skips are listed too.
void WriteDump() {
    fputs("\nNew Render...\n", g_dumpFile);
    for (V3DLISTNODE* node = g_registry->head; node; node = node->next) {
        auto* type = static_cast<V3DSHADERTYPE*>(node->data);
        if (!type->queueHead)
            continue;
        fprintf(g_dumpFile, "  %s\n", node->name ? node->name : V3D_LIST_UNNAMED);
        for (V3DRENDERITEM* item = type->queueHead; item; item = item->next)
            fprintf(g_dumpFile, "    %08" PRIXPTR " - %08" PRIXPTR "\n", uintptr_t(item->part),
                    uintptr_t(item->material));
    }
}

// A bone block carries, after its 231 registers, the number of items (and the palette cache) that hold it.
int32_t& BoneRefs(float (*bones)[4]) {
    // The count sits in the extra register after the palette, at index 231, which the constant
    // upload never reaches.
    return *reinterpret_cast<int32_t*>(bones[kBoneRegisters]);
}
// Gives up one hold on a block; the last holder returns it to the pool. Null is accepted.
void DropBones(float (*bones)[4]) {
    if (bones && --BoneRefs(bones) <= 0)
        V3D_PoolFree(g_bonePool, bones);
}

// The last palette copied into a bone block: later items of the same palette share that block.
struct PaletteCopy {
    // Source pointer, count and serial must all match for a block to be shared; the serial tells
    // apart different contents at the same address.
    const float* source = nullptr;
    int count = 0;
    uint32_t serial = 0;
    float (*bones)[4] = nullptr;
};
PaletteCopy g_paletteCopy;
// Pass true to give up the cache's hold on the block, and false when the bone pool itself is being
// reset or destroyed, since that takes the block back anyway.
void ForgetPaletteCopy(bool release) {
    if (release)
        DropBones(g_paletteCopy.bones);
    g_paletteCopy = PaletteCopy{};
}

// Items taken from the pool and not yet given back. When the last one goes the pool starts over from its first
// chunk: the next frame's items are then carved in order instead of popped from a free list whose every link is a
// read of a block last touched a frame ago (a cache miss each with tens of thousands of items).
int g_liveItems;

void FreeItem(V3DRENDERITEM* item) {
    DropBones(item->bones);
    if (item->hiddenRuns)
        V3D_PoolFree(g_hiddenPool, item->hiddenRuns);
    // The reset takes this item back along with the rest, so it is not freed separately. Nothing
    // may still point at an item by then.
    if (--g_liveItems == 0)
        V3D_PoolReset(g_itemPool);
    else
        V3D_PoolFree(g_itemPool, item);
}

V3DPOOL* MakePool(int blockSize) {
    V3DPOOL* pool = V3D_PoolCreate(nullptr, 128, blockSize);
    return pool ? V3D_PoolSetUnlocked(pool) : nullptr;
}

}  // namespace

V3DLIST* V3D_GetShaderTypeRegistry() {
    return g_registry;
}
V3DLIST* V3D_GetShaderRefList() {
    return g_refs;
}

void V3D_RenderQueueInit() {
    // Makes a repeated init start clean: pools, buffers and lists of an earlier one are released
    // first. Cascades, ambient floor, dump file and cloth hook are not touched and carry over.
    V3D_RenderQueueShutdown();
    g_itemPool = MakePool(int(sizeof(V3DRENDERITEM)));
    g_liveItems = 0;
    g_bonePool = MakePool(int(sizeof(float[4]) * (kBoneRegisters + 1)));  // + the reference count
    g_hiddenPool = MakePool(int(sizeof(V3DHIDDENRUNS)));
    g_softwareIB = V3D_CreateIndexBuffer(kSoftwareIndexCount, 1, 1, 0, 1);
    g_registry = V3D_ListCreate();
    g_refs = V3D_ListCreate();
    g_passMask = 7;
    g_currentDeformer = nullptr;
}

void V3D_RenderQueueShutdown() {
    if (g_registry) {
        // The types are freed while the list still exists, and the shader handles are forgotten
        // afterwards because they would point at freed types.
        for (V3DLISTNODE* node = g_registry->head; node; node = node->next)
            V3D_FreeShaderType(static_cast<V3DSHADERTYPE*>(node->data));
        V3D_ListDestroy(g_registry);
        g_registry = nullptr;
        V3D_ForgetShaderHandles();
    }
    V3D_ListDestroy(g_refs);
    g_refs = nullptr;
    V3D_DestroyIndexBuffer(g_softwareIB);
    V3D_DestroyIndexBuffer(g_hardwareIB);
    g_softwareIB = g_hardwareIB = nullptr;
    ForgetPaletteCopy(false);
    V3D_PoolDestroy(g_itemPool);
    V3D_PoolDestroy(g_bonePool);
    V3D_PoolDestroy(g_hiddenPool);
    g_itemPool = g_bonePool = g_hiddenPool = nullptr;
    g_liveItems = 0;
    g_currentDeformer = nullptr;
}

// Returns null when the pool has no block or when part or owner is null; owner is only tested, not
// stored.
V3DRENDERITEM* V3D_NewRenderItem(V3DMESHPART* part, const void* owner) {
    if (!part || !owner)
        return nullptr;
    auto* item = static_cast<V3DRENDERITEM*>(V3D_PoolAlloc(g_itemPool));
    if (!item)
        return nullptr;
    ++g_liveItems;
    // Clearing stops at psConst to spare the large constant array; V3D_RenderItemPixelConstants
    // zeroes the rows an item really uses.
    memset(item, 0, offsetof(V3DRENDERITEM, psConst));
    item->deformer = g_currentDeformer;
    item->part = part;
    return item;
}

// Gives the item a private palette block to fill, or the block it already has. Do not write
// through it after V3D_RenderItemPaletteBones, because other items may share that block. If the
// pool fails, the result is null and no bones are uploaded.
float (*V3D_RenderItemBones(V3DRENDERITEM* item, int count))[4] {
    if (!item)
        return nullptr;
    item->boneCount = count;
    if (!item->bones) {
        item->bones = static_cast<float(*)[4]>(V3D_PoolAlloc(g_bonePool));
        if (item->bones)
            BoneRefs(item->bones) = 1;
    }
    return item->bones;
}

float (*V3D_RenderItemPixelConstants(V3DRENDERITEM* item, int count))[4] {
    if (!item)
        return nullptr;
    // Clamped to 0..19, so a request for 25 gives 19 rows and a negative one gives none.
    item->psConstCount = count < 0 ? 0 : count < 19 ? count : 19;
    memset(item->psConst, 0, sizeof(item->psConst[0]) * size_t(item->psConstCount));
    return item->psConst;
}

// Attaches a palette, copying it only when it differs from the last one, so the parts of one
// skinned node can share a block. Returns false if the item already has bones or no block is free.
// count must not exceed V3D_MAX_ITEM_BONES, the capacity of a block.
bool V3D_RenderItemPaletteBones(V3DRENDERITEM* item, const float* palette, int count, uint32_t serial) {
    if (!item || item->bones)
        return false;
    PaletteCopy& copy = g_paletteCopy;
    if (!copy.bones || copy.source != palette || copy.count != count || copy.serial != serial) {
        float(*bones)[4] = V3D_RenderItemBones(item, count);
        if (!bones)
            return false;
        // Twelve floats, or three registers, per bone.
        if (count > 0)
            memcpy(bones, palette, sizeof(float) * 12 * size_t(count));
        ForgetPaletteCopy(true);
        copy = PaletteCopy{palette, count, serial, bones};
        // The count is now 2, item and cache. Freeing the item leaves 1, so the block cannot be
        // handed out again while the cache still offers it; the next different palette drops the
        // last hold.
        ++BoneRefs(bones);  // the cache's own hold
        return true;
    }
    item->boneCount = count;
    item->bones = copy.bones;
    ++BoneRefs(copy.bones);
    return true;
}

V3DHIDDENRUNS* V3D_RenderItemHiddenRuns(V3DRENDERITEM* item) {
    if (!item)
        return nullptr;
    if (!item->hiddenRuns) {
        item->hiddenRuns = static_cast<V3DHIDDENRUNS*>(V3D_PoolAlloc(g_hiddenPool));
        // Zeroed so that the list count starts at 0; until lists are added the item draws all its
        // triangles, though still through the rebuilt index buffer.
        if (item->hiddenRuns)
            memset(item->hiddenRuns, 0, sizeof(V3DHIDDENRUNS));
    }
    return item->hiddenRuns;
}

// Clears mask entries from pairs of (gap, length), each gap counted from the end of the previous
// run. With runs {2, 3, 1, 2}, 8 bytes and 10 triangles, it hides 2-4 and then 6-7. Entries are
// only ever cleared, so several lists combine.
void V3D_MarkHiddenRuns(const uint16_t* runs, int bytes, int triangleCount, uint8_t* mask) {
    if (!runs)
        return;
    // Four bytes per pair; an incomplete pair at the end is ignored.
    const int pairs = bytes / 4;
    int t = 0;
    for (int k = 0; k < pairs && t < triangleCount; ++k) {
        const uint16_t gap = runs[2 * k];
        // A gap of 0xFFFF ends the list early.
        if (gap == 0xFFFF)
            break;
        t += gap;
        const int end = t + runs[2 * k + 1];
        // Runs that reach past the last triangle are cut off, which keeps the writes inside the
        // mask.
        for (; t < end && t < triangleCount; ++t)
            mask[t] = 0;
        t = end;
    }
}

// Created on first use and released by V3D_RenderQueueShutdown, so do not keep the pointer across
// a shutdown.
V3DINDEXBUFFER* V3D_RunIndexBuffer() {
    if (!g_hardwareIB)
        g_hardwareIB = V3D_CreateIndexBuffer(kSoftwareIndexCount, 1, 1, 0, 0);
    return g_hardwareIB;
}

// Applies the ambient floor unless fullbright is on. The queue functions call it, so the constants
// must be filled in before an item is queued.
V3DRENDERITEM* V3D_FinishRenderItem(V3DRENDERITEM* item) {
    if (item && !g_fullbright) {
        // Only the red component is tested: 0.5 has its rgb overwritten by the floor, while 0.8 or
        // more stays. Three floats are copied, so w is kept.
        if (item->vsConst[7][0] < 0.8f)  // c12: self-illumination
            memcpy(item->vsConst[7], g_ambientFloor, sizeof(g_ambientFloor));
        // Row 2 is replaced without a test, but only in items with at least five pixel constant
        // rows.
        if (item->psConstCount >= 5)
            memcpy(item->psConst[2], g_ambientFloor, sizeof(g_ambientFloor));
    }
    return item;
}

// The newest item draws first; use V3D_QueueAppend where submission order matters.
void V3D_QueuePushFront(V3DRENDERITEM* item, V3DSHADERTYPE* type) {
    if (!item || !type)
        return;
    V3D_FinishRenderItem(item);
    item->next = type->queueHead;
    type->queueHead = item;
    // Only the first item of an empty queue becomes the tail; without this a later append would
    // lose the items already queued.
    if (!type->queueTail)
        type->queueTail = item;
}

void V3D_QueueAppend(V3DRENDERITEM* item, V3DSHADERTYPE* type) {
    if (!item || !type)
        return;
    V3D_FinishRenderItem(item);
    item->next = nullptr;
    if (type->queueTail)
        type->queueTail->next = item;
    else
        type->queueHead = item;
    type->queueTail = item;
}

// Inserts by a linear walk, which relies on the queue being sorted already; pushing or appending
// to this type by other means breaks the order.
void V3D_QueueAlphaSorted(V3DRENDERITEM* item) {
    V3DSHADERTYPE* type = g_shaderAlphablend;
    if (!item || !type)
        return;
    V3D_FinishRenderItem(item);
    // Descending keys; the new item goes before older items with an equal key.
    V3DRENDERITEM** link = &type->queueHead;
    while (*link && (*link)->sortKey > item->sortKey)
        link = &(*link)->next;
    item->next = *link;
    *link = item;
    // Keeps the tail right when the item went in last.
    if (!item->next)
        type->queueTail = item;
}

void V3D_RenderQueueClear(V3DSHADERTYPE* type) {
    if (!type)
        return;
    for (V3DRENDERITEM* item = type->queueHead; item;) {
        // Read before the item is freed, since the pool may reuse its memory at once.
        V3DRENDERITEM* next = item->next;
        FreeItem(item);
        item = next;
    }
    type->queueHead = type->queueTail = nullptr;
}

// Drops everything queued without visiting the items. The queue heads must be cleared too, or they
// would point into blocks that the reset pools hand out again.
void V3D_RenderQueueReset() {
    if (g_registry)
        for (V3DLISTNODE* node = g_registry->head; node; node = node->next) {
            auto* type = static_cast<V3DSHADERTYPE*>(node->data);
            type->queueHead = type->queueTail = nullptr;
        }
    ForgetPaletteCopy(false);  // its block goes with the pool
    g_liveItems = 0;
    V3D_PoolReset(g_itemPool);
    V3D_PoolReset(g_bonePool);
    V3D_PoolReset(g_hiddenPool);
}

// Counts the types that have something to draw in the current pass, not the items: three types
// with ten items each give 3.
int V3D_RenderQueueCount() {
    int count = 0;
    if (g_registry)
        for (V3DLISTNODE* node = g_registry->head; node; node = node->next) {
            auto* type = static_cast<V3DSHADERTYPE*>(node->data);
            count += (type->passMask & g_passMask) && type->queueHead ? 1 : 0;
        }
    return count;
}

// Returns the number of types counted before drawing, or 0 without touching the device when there
// is no camera or nothing matches the mask.
int V3D_RenderQueueFlush(const V3DCAMERA* camera) {
    if (!camera)
        return 0;
    const int count = V3D_RenderQueueCount();
    if (count == 0)
        return 0;
    if (g_dumpFile)
        WriteDump();
    if (V3D_GetDevice()) {
        const float c0[4] = {0.4f, -0.4f, 0.5f, -0.5f};
        V3D_SetVertexShaderConstants(1, c0, 0);
    }
    V3D_SetVertexShaderConstants(4, camera->proj.m, 1);
    if (ShadowMapSet())
        SetCascadeConstants(camera);

    // The kinds and items change these states freely, so they are saved here and put back at the
    // end.
    const int32_t blendMode = V3D_GetBlendMode();
    const uint32_t addressing = V3D_GetTextureAddressing();
    const uint32_t cull = V3D_GetCullMode();
    const uint32_t alphaFunc = V3D_GetAlphaFunc();
    const uint32_t alphaTest = V3D_GetAlphaTest();
    const uint32_t alphaRef = V3D_GetAlphaRef();
    const uint32_t depthWrite = V3D_GetZWrite();
    // Starts from a known state that matches g_lastKind, so a first type of kind 0 needs no
    // further switch.
    ApplyKind(0);
    g_lastKind = 0;

    // Registry order is the drawing order between types, so the order of registration affects the
    // picture for blended types.
    for (V3DLISTNODE* node = g_registry->head; node; node = node->next) {
        auto* type = static_cast<V3DSHADERTYPE*>(node->data);
        // A type outside the mask keeps its items for a later flush with another mask.
        if ((type->passMask & g_passMask) && DrawQueue(type) > 0)
            V3D_RenderQueueClear(type);
    }

    // Pending batched geometry goes out before the shaders are unset and the saved state returns.
    V3D_FlushBatchIfAny();
    V3D_SetVertexShader(nullptr);
    V3D_SetPixelShader(nullptr);
    V3D_TexBlend_Modulate();
    if (V3D_GetCullMode() != cull)
        V3D_SetCullMode(cull);
    V3D_SetTextureAddressing(addressing);
    V3D_SetBlendMode(blendMode);
    V3D_SetAlphaFunc(alphaFunc);
    V3D_SetAlphaTest(alphaTest);
    V3D_SetAlphaRef(alphaRef);
    V3D_SetZWrite(depthWrite);
    return count;
}

void V3D_SetRenderPassMask(int mask) {
    g_passMask = mask;
}
int V3D_GetRenderPassMask() {
    return g_passMask;
}

// Stores the texture and camera pointers without copying what they point to. A null matrix keeps
// the cascade's previous one, and an index outside 0..3 is ignored.
void V3D_SetShadowCascade(int index, V3DTEXTURE* texture, const V3DCAMERA* camera, float splitDistance,
                          const float* matrix) {
    if (index < 0 || index > 3)
        return;
    Cascade& cascade = g_cascades[index];
    cascade.texture = texture;
    cascade.camera = camera;
    cascade.split = splitDistance;
    if (matrix)
        memcpy(cascade.matrix, matrix, sizeof(cascade.matrix));
}
void V3D_SetShadowScale(float scale) {
    g_shadowScale = scale;
}
void V3D_SetFullbright(int on) {
    g_fullbright = on;
}
int V3D_Fullbright() {
    return g_fullbright;
}
// Null restores the default floor. Items already queued keep the floor they were given.
void V3D_SetAmbientFloor(const float* rgb) {
    for (int i = 0; i < 3; ++i)
        g_ambientFloor[i] = rgb ? rgb[i] : kDefaultAmbient;
}
void V3D_GetAmbientFloor(float out[3]) {
    memcpy(out, g_ambientFloor, sizeof(g_ambientFloor));
}
// Affects only items made after the call; set it back to null after a cloth part, or the following
// items will carry the deformer too.
void V3D_SetCurrentDeformer(V3DCLOTH* cloth) {
    g_currentDeformer = cloth;
}
// The flush only ever sets the flag, so the caller clears it before the passes it wants to
// observe.
void V3D_ClearStencilWritten() {
    g_stencilWritten = 0;
}
void V3D_SetStencilWritten() {
    g_stencilWritten = 1;
}
int V3D_StencilWritten() {
    return g_stencilWritten;
}
// Replaces the file without closing the previous one; V3D_CloseRenderDump closes whichever is
// current.
void V3D_SetRenderDump(FILE* file) {
    g_dumpFile = file;
}
void V3D_CloseRenderDump() {
    if (g_dumpFile)
        fclose(g_dumpFile);
    g_dumpFile = nullptr;
}
// With a null hook, deformed items are drawn from their CPU vertices as they stand.
void V3D_SetClothApplyHook(V3DClothApplyFn fn) {
    g_clothApply = fn;
}
