// Decal drawing: the pass's states around the camera, one decal with its depth bias, pairs of decals over one set of
// triangles, and the batch that gathers decals of one texture into one draw.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gfx/gfx_types.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/effects/v3d_decal.h"

namespace {

struct DecalPass {
    V3DCAMERA* camera = nullptr;  // set by the pass's start, forgotten at its end
    V3DTEXTURE* batchTexture = nullptr;
    V3DVERTEXBUFFER* vb = nullptr;
    V3DINDEXBUFFER* ib = nullptr;
    uint32_t context = 0;  // the context the buffers were made in
    int vertexCount = 0, indexCount = 0;
    uint32_t savedAddressing = 0;
    uint32_t savedCull = 0;
    // What the batch gathers until it is drawn (one lock of the dynamic buffers a draw).
    V3DDECALVERTEX vertices[V3D_DECAL_BATCH_VERTICES];
    uint16_t indices[V3D_DECAL_BATCH_INDICES];
};

DecalPass& Pass() {
    static DecalPass pass;
    return pass;
}

// Buffers of an earlier rendering context went with it.
void ForgetStaleBuffers() {
    DecalPass& p = Pass();
    if (p.context != V3D_GetContextSerial())
        p.vb = nullptr, p.ib = nullptr, p.context = 0;
}

bool Drawable(const V3DDECAL* d) {
    return d && d->triangleCount > 0 && d->vertexCount > 0 && Pass().camera;
}

// The decal's position relative to the camera's render origin (the view matrix takes positions relative to it).
void CameraOffset(const V3DDECAL* d, const V3DCAMERA* camera, float* offset) {
    for (int i = 0; i < 3; ++i)
        offset[i] = float(d->position[i] - camera->posD[i]);
}

// The camera's view with the offset folded into its translation: the decal's vertices go in relative to their
// decal.
void SetDecalWorld(const V3DCAMERA* camera, const float* offset) {
    V3DMATRIX world = camera->view;
    for (int row = 0; row < 3; ++row) {
        const float* r = &camera->view.m[row * 4];
        world.m[row * 4 + 3] += r[0] * offset[0] + r[1] * offset[1] + r[2] * offset[2];
    }
    V3D_SetWorldMatrix(&world);
}

// The world transform that takes the decal's vertices (relative to it) to the camera; the pass's camera.
V3DCAMERA* PlaceDecal(const V3DDECAL* d) {
    V3DCAMERA* camera = Pass().camera;
    float offset[3];
    CameraOffset(d, camera, offset);
    SetDecalWorld(camera, offset);
    return camera;
}

// The decal's vertices (then the second's, when given) and its triangles, in the shared dynamic buffers; false, with
// nothing left locked, when either lock fails.
bool LockGeometry(const V3DDECAL* d, const V3DDECAL* second, V3DVERTEXBUFFER** vb, V3DINDEXBUFFER** ib) {
    const int n = d->vertexCount;
    auto* v = static_cast<V3DDECALVERTEX*>(V3D_LockSharedVertexBuffer(V3D_DECAL_VERTEX_DECL, vb, second ? 2 * n : n));
    if (!v)
        return false;
    std::memcpy(v, d->vertices, sizeof(V3DDECALVERTEX) * size_t(n));
    if (second)
        std::memcpy(v + n, second->vertices, sizeof(V3DDECALVERTEX) * size_t(n));
    void* i = V3D_LockSharedIndexBuffer(d->triangleCount * 3, ib, 0);
    if (!i) {
        V3D_UnlockVertexBuffer(*vb);
        return false;
    }
    std::memcpy(i, d->triangles, sizeof(uint16_t) * 3 * size_t(d->triangleCount));
    return true;
}

void DrawBatch() {
    ForgetStaleBuffers();
    DecalPass& p = Pass();
    if (p.camera && p.vertexCount > 0 && p.indexCount >= 3 && p.vb && p.ib) {
        void* v = V3D_LockVertexBuffer(p.vb, p.vertexCount);
        void* i = v ? V3D_LockIndexBuffer(p.ib, p.indexCount) : nullptr;
        if (v && i) {
            // The batch's vertices are relative to the camera.
            V3D_SetWorldMatrix(&p.camera->view);
            V3D_SetProjectionMatrix(&p.camera->proj);
            std::memcpy(v, p.vertices, sizeof(V3DDECALVERTEX) * size_t(p.vertexCount));
            std::memcpy(i, p.indices, sizeof(uint16_t) * size_t(p.indexCount));
            V3D_DrawIndexed(p.vb, p.ib, 0, p.vertexCount, 0, p.indexCount / 3);
        } else if (v) {
            V3D_UnlockVertexBuffer(p.vb);
        }
    }
    p.vertexCount = 0;
    p.indexCount = 0;
}

}  // namespace

void V3D_CreateDecalBuffers() {
    V3D_FreeDecalBuffers();
    DecalPass& p = Pass();
    p.vb = V3D_CreateVertexBuffer(V3D_DECAL_VERTEX_DECL, V3D_DECAL_BATCH_VERTICES, 1, 0, 0);
    p.ib = V3D_CreateIndexBuffer(V3D_DECAL_BATCH_INDICES, 1, 0, 0, 0);
    p.context = V3D_GetContextSerial();
}

void V3D_FreeDecalBuffers() {
    ForgetStaleBuffers();
    DecalPass& p = Pass();
    V3D_DestroyVertexBuffer(p.vb);
    V3D_DestroyIndexBuffer(p.ib);
    p.vb = nullptr;
    p.ib = nullptr;
    p.vertexCount = p.indexCount = 0;
}

void V3D_BeginDecals(V3DCAMERA* camera) {
    DecalPass& p = Pass();
    p.camera = camera;
    if (!camera)
        return;
    V3D_SetProjectionMatrix(&camera->proj);
    V3D_SetWorldMatrix(&camera->view);
    p.batchTexture = nullptr;
    p.vertexCount = p.indexCount = 0;
    V3D_SetTexture(nullptr, 0);
    V3D_SetTexture(nullptr, 1);
    V3D_SetVertexShader(nullptr);
    V3D_SetPixelShader(nullptr);
    // The texture is tinted by the vertex colour, whose alpha fades the decal.
    V3D_TexBlend_Modulate();
    V3D_SetSpecular(0);
    V3D_SetAlphaTest(1);
    V3D_SetAlphaRef(8);
    V3D_SetAlphaFunc(gfx::CMP_GREATER);
    V3D_SetBlendFunc(gfx::BLEND_SRCALPHA, gfx::BLEND_INVSRCALPHA);
    V3D_SetZWrite(0);
    // The collected triangles keep their sources' winding, which need not be the one the world is culled by.
    p.savedCull = V3D_GetCullMode();
    V3D_SetCullMode(gfx::CULL_NONE);
    p.savedAddressing = V3D_GetTextureAddressing();
    V3D_ClampTextureU(0);
    V3D_ClampTextureV(0);
}

void V3D_DrawDecal(const V3DDECAL* decal) {
    if (!Drawable(decal))
        return;
    V3DCAMERA* camera = PlaceDecal(decal);
    // Pulls the decal towards the eye in depth by a little more the nearer it is, so it wins against its ground.
    float offset[3];
    CameraOffset(decal, camera, offset);
    float d = std::sqrt(offset[0] * offset[0] + offset[1] * offset[1] + offset[2] * offset[2]) - decal->radius;
    d = std::max(d, camera->nearDist);
    const float far = camera->farDist, near = camera->nearDist;
    const float zScale = camera->proj.m[10];
    const float bias = 1.0f - 2.0f * far * near / ((far + near) * d * (d + 1.0f));
    if (std::isfinite(bias))
        camera->proj.m[10] = zScale * bias;
    V3D_SetProjectionMatrix(&camera->proj);
    camera->proj.m[10] = zScale;
    V3D_SetTexture(decal->texture, 0);
    V3D_SetTexture(nullptr, 1);
    V3DVERTEXBUFFER* vb = nullptr;
    V3DINDEXBUFFER* ib = nullptr;
    if (LockGeometry(decal, nullptr, &vb, &ib))
        V3D_DrawIndexed(vb, ib, 0, decal->vertexCount, 0, decal->triangleCount);
}

void V3D_DrawDecalPair(const V3DDECAL* decal, const V3DDECAL* second) {
    if (!Drawable(decal))
        return;
    V3DCAMERA* camera = PlaceDecal(decal);
    V3D_SetProjectionMatrix(&camera->proj);
    if (!second || second->vertexCount != decal->vertexCount)
        second = nullptr;
    const int n = decal->vertexCount;
    V3DVERTEXBUFFER* vb = nullptr;
    V3DINDEXBUFFER* ib = nullptr;
    if (!LockGeometry(decal, second, &vb, &ib))
        return;
    V3D_SetTexture(decal->texture, 0);
    V3D_SetTexture(nullptr, 1);
    V3D_DrawIndexed(vb, ib, 0, n, 0, decal->triangleCount);
    if (second) {
        V3D_SetTexture(second->texture, 0);
        V3D_DrawIndexed(vb, ib, n, n, 0, decal->triangleCount);
    }
}

void V3D_AddDecalToBatch(const V3DDECAL* decal) {
    if (!Drawable(decal))
        return;
    DecalPass& p = Pass();
    const int indexCount = decal->triangleCount * 3;
    if (decal->texture != p.batchTexture) {
        DrawBatch();
        p.batchTexture = decal->texture;
        V3D_SetTexture(decal->texture, 0);
    }
    if (p.vertexCount + decal->vertexCount > V3D_DECAL_BATCH_VERTICES ||
        p.indexCount + indexCount > V3D_DECAL_BATCH_INDICES)
        DrawBatch();
    float offset[3];
    CameraOffset(decal, p.camera, offset);
    const int base = p.vertexCount;
    for (int k = 0; k < decal->vertexCount; ++k) {
        V3DDECALVERTEX v = decal->vertices[k];
        v.x += offset[0];
        v.y += offset[1];
        v.z += offset[2];
        p.vertices[base + k] = v;
    }
    const uint16_t* t = &decal->triangles[0][0];
    for (int k = 0; k < indexCount; ++k)
        p.indices[p.indexCount + k] = uint16_t(t[k] + base);
    p.vertexCount += decal->vertexCount;
    p.indexCount += indexCount;
}

void V3D_EndDecals() {
    DecalPass& p = Pass();
    if (!p.camera)
        return;
    DrawBatch();
    V3D_SetSpecular(1);
    V3D_SetAlphaTest(0);
    V3D_SetAlphaRef(0);
    V3D_SetAlphaFunc(gfx::CMP_ALWAYS);
    V3D_DisableBlend();
    V3D_SetZWrite(1);
    V3D_SetTextureAddressing(p.savedAddressing);
    V3D_SetCullMode(p.savedCull);
    p.camera = nullptr;
}
