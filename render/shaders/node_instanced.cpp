// Instanced node drawing: the instancing program, the node's lighting constants and the per-part draws, with the
// render states it touches saved and restored.
#include "render/shaders/v3d_instanced.h"

#include <cstring>

#include "math/fast_sqrt.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/shaders/shaders_local.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

namespace {

// Created by the first draw that needs it and kept until shutdown. If creation fails it stays null
// and the next draw tries again.
V3DVSHADER* g_instancedVS;

struct SavedStates {
    uint32_t cull, addressing, alphaTest, alphaFunc, zWrite;
    int32_t blend;
    int filter;
};

// The values are matched to the fields by position, so this list must keep the order of
// SavedStates.
SavedStates Save() {
    return {V3D_GetCullMode(), V3D_GetTextureAddressing(), V3D_GetAlphaTest(),     V3D_GetAlphaFunc(),
            V3D_GetZWrite(),   V3D_GetBlendMode(),         V3D_GetTextureFilter(0)};
}

void Restore(const SavedStates& s) {
    V3D_SetCullMode(s.cull);
    V3D_SetBlendMode(s.blend);
    V3D_SetTextureAddressing(s.addressing);
    V3D_SetTextureFilter(0, s.filter);
    V3D_ApplyTextureFilter(0);
    V3D_SetAlphaTest(s.alphaTest);
    V3D_SetAlphaFunc(s.alphaFunc);
    V3D_SetZWrite(s.zWrite);
}

// The node-wide registers c0-c11: a constant row, the camera's projection and view, the sun, the fill (the view
// direction x -0.2) and the half vector between sun and eye.
void SetNodeConstants(const V3DCAMERA* camera) {
    // Entries not written below stay zero, among them the w of c9 to c11.
    float c[12][4] = {{0.4f, -0.4f, 0.5f, -0.5f}};
    // Sixty-four bytes fill four registers: the projection takes c1 to c4, the view c5 to c8.
    std::memcpy(c[1], camera->proj.m, 64);
    std::memcpy(c[5], camera->view.m, 64);
    float sun[3];
    V3D_GetSunDirection(sun);
    const float* view = camera->lookDir;
    for (int k = 0; k < 3; ++k) {
        c[9][k] = sun[k];
        c[10][k] = -0.2f * view[k];
        // Subtracting the look direction adds the direction towards the eye; the sum is normalised
        // after the loop.
        c[11][k] = sun[k] - view[k];
    }
    V3D_FastNormalize(c[11]);
    V3D_SetVertexShaderConstants(12, c[0], 0);
}

}  // namespace

void V3D_DrawNodeInstanced(V3DNODE* node, const V3DCAMERA* camera, V3DVERTEXBUFFER* instances, int instanceCount) {
    if (!node || !camera || !instances || instanceCount <= 0)
        return;
    // Comes before the states are saved, so a failed creation returns with nothing changed.
    if (!g_instancedVS && !(g_instancedVS = V3D_CreateVertexShader("vs_instanced", V3D_VS20)))
        return;
    const SavedStates saved = Save();
    V3D_TexBlend_Modulate();
    V3D_DisableBlend();
    V3D_SetAlphaTest(0);
    V3D_SetAlphaFunc(gfx::CMP_ALWAYS);
    V3D_SetZWrite(1);
    V3D_ApplyTextureFilter(0);
    V3D_SetVertexShader(g_instancedVS);
    V3D_SetPixelShader(nullptr);
    V3D_FlushBatchIfAny();
    SetNodeConstants(camera);
    for (int p = 0; p < node->partCount; ++p) {
        V3DMESHPART& part = node->parts[p];
        // An active material, when set, stands in for the part's own one.
        const V3DMATERIAL* m = part.material && part.material->active ? part.material->active : part.material;
        if (!m)
            continue;
        // Compared with the mode now in force, because the previous part may have changed it: a
        // normal part after a two-sided one switches culling back on.
        const uint32_t cull = (m->flags & V3D_MAT_TWOSIDED) ? gfx::CULL_NONE : uint32_t(V3D_GetDefaultCullMode());
        if (cull != V3D_GetCullMode())
            V3D_SetCullMode(cull);
        V3D_SetTextureAddressing(m->clampBits);
        V3D_SetTexture(m->texture, 0);
        float block[6][4] = {};
        V3D_FillBaseMaterialBlock(m, block);
        // Six registers from c12 on, directly behind the twelve node-wide ones, so each part
        // replaces only its own block.
        V3D_SetVertexShaderConstants(6, block[0], 12);
        V3D_DrawIndexedInstanced(part.vertexBuffer, instances, part.firstVertex, part.vertexCount, instanceCount,
                                 part.indexBuffer, part.firstIndex, part.triangleCount, nullptr);
    }
    V3D_FlushBatchIfAny();
    V3D_SetVertexShader(nullptr);
    Restore(saved);
}

void V3D_ShutdownNodeInstanced() {
    V3D_DestroyVertexShader(g_instancedVS);
    // Cleared so that a later draw creates the program again instead of using the destroyed one.
    g_instancedVS = nullptr;
}
