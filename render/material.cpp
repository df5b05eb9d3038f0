// Materials: creation values, the record pool, variant chains, frame lists and the animation step.
#include "render/material.h"

#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"

const V3DPANELLAYOUT kV3DPanelLayouts[V3D_PANEL_LAYOUTS] = {
    {1, 1}, {2, 1}, {2, 2},  {4, 2}, {4, 4}, {8, 4},  {8, 8}, {16, 8}, {16, 16}, {1, 2},  {1, 4},  {1, 8},  {1, 16},
    {2, 4}, {2, 8}, {2, 16}, {4, 1}, {4, 8}, {4, 16}, {8, 1}, {8, 2},  {8, 16},  {16, 1}, {16, 2}, {16, 4},
};

namespace {

constexpr int kRecordsPerChunk = 16384;
V3DPOOL* g_pool = nullptr;

// Index from a frame position: truncated toward zero, clamped to 0 .. count - 1. A position that is no number or
// lies outside int's range (a pack or a text may hold any float) is clamped before it is converted.
int FrameIndex(float position, int count) {
    if (!(position > 0.0f))
        return 0;
    if (position >= float(count))
        return count - 1;
    return int(position);
}

// Selects the frame of a list when it differs from the one last applied.
void ApplyFrame(V3DLIST* frames, float position, int32_t* current, V3DTEXTURE** texture) {
    if (frames->count <= 0)
        return;
    int index = FrameIndex(position, frames->count);
    if (index == *current)
        return;
    *current = index;
    void* data = nullptr;
    V3D_ListGetAt(frames, index, nullptr, &data);
    *texture = static_cast<V3DTEXTURE*>(data);
}

// The fraction of an offset in [0, 1). Subtracting whole turns in one step keeps a huge offset or speed (from a
// text or a pack) from looping for ever; an offset that is no number or infinite starts again at 0.
float Wrap(double value) {
    if (!std::isfinite(value))
        return 0.0f;
    value -= std::floor(value);
    // A tiny negative offset leaves 1.0 after the rounding of the subtraction: that is a whole turn.
    return value >= 1.0 ? 0.0f : float(value);
}

int AddFrame(V3DTEXTURE** slot, V3DLIST** frames, V3DTEXTURE* texture) {
    if (!*slot && !*frames) {
        *slot = texture;
        return 1;
    }
    if (!*frames) {
        *frames = V3D_ListCreate();
        if (!*frames || !V3D_ListAddTail(*frames, nullptr, 0, *slot))
            return 0;
    }
    return V3D_ListAddTail(*frames, nullptr, 0, texture) ? 1 : 0;
}

}  // namespace

void* V3D_MaterialPoolInit() {
    V3D_MaterialPoolShutdown();
    g_pool = V3D_PoolCreate(nullptr, kRecordsPerChunk, int(sizeof(V3DMATERIAL)));
    // Materials are made and freed on the main thread only.
    if (g_pool)
        V3D_PoolSetUnlocked(g_pool);
    return g_pool;
}

void V3D_MaterialPoolShutdown() {
    V3D_PoolDestroy(g_pool);
    g_pool = nullptr;
}

V3DMATERIAL* V3D_NewMaterial(V3DTEXTURE* texture) {
    if (!g_pool && !V3D_MaterialPoolInit())
        return nullptr;
    auto* m = static_cast<V3DMATERIAL*>(V3D_PoolAlloc(g_pool));
    if (!m)
        return nullptr;
    std::memset(m, 0, sizeof *m);
    m->active = m;
    m->texture = texture;
    for (int i = 0; i < 4; ++i) {
        m->diffuse[i] = 1.0f;
        m->extraColor[i] = 1.0f;
    }
    m->specular[3] = 1.0f;
    m->selfIllum[3] = 1.0f;
    m->bounce = 1.0f;
    m->tag = V3D_MATERIAL_TAG;
    return m;
}

void V3D_FreeMaterial(V3DMATERIAL* material) {
    if (!material || material->tag != V3D_MATERIAL_TAG)
        return;
    material->tag = 0;
    V3D_ListDestroy(material->frames2);
    V3D_ListDestroy(material->frames);
    material->frames = material->frames2 = nullptr;
    V3D_PoolFree(g_pool, material);
    // A chain walk frees past a record freed before: it reads the record's cleared tag and its next.
    V3D_PoolKeepReadable(&material->next, sizeof material->next);
    V3D_PoolKeepReadable(&material->tag, sizeof material->tag);
}

void V3D_FreeMaterials(V3DMATERIAL* first) {
    // A record freed earlier keeps its next (the pool links free blocks through the first word only), so the walk
    // passes over it and frees the rest of the chain.
    for (V3DMATERIAL* m = first; m;) {
        V3DMATERIAL* next = m->next;
        V3D_FreeMaterial(m);
        m = next;
    }
}

int V3D_AddMaterialFrame(V3DMATERIAL* material, V3DTEXTURE* texture) {
    return material ? AddFrame(&material->texture, &material->frames, texture) : 0;
}

int V3D_AddMaterialFrame2(V3DMATERIAL* material, V3DTEXTURE* texture) {
    return material ? AddFrame(&material->texture2, &material->frames2, texture) : 0;
}

void V3D_SetMaterialTexture3(V3DTEXTURE* texture, V3DMATERIAL* material) {
    if (texture && material)
        material->texture3 = texture;
}

void V3D_SetMaterialTexture4(V3DTEXTURE* texture, V3DMATERIAL* material) {
    if (texture && material)
        material->texture4 = texture;
}

void V3D_SetMaterialUserValue(V3DMATERIAL* material, int value) {
    if (material)
        material->userValue = value;
}

int V3D_GetMaterialUserValue(V3DMATERIAL* material) {
    return material ? material->userValue : 0;
}

const char* V3D_GetMaterialSurfaceName(V3DMATERIAL* material) {
    return material ? material->surfaceName : nullptr;
}

int V3D_IsFlashMaterial(V3DMATERIAL* material) {
    return material && (material->flags & V3D_MAT_FLASH) ? 1 : 0;
}

int V3D_IsBrowserMaterial(V3DMATERIAL* material) {
    return material && (material->flags & V3D_MAT_BROWSER) ? 1 : 0;
}

void V3D_SetMaterialFlags(V3DMATERIAL* material, uint32_t flags) {
    if (material)
        material->flags = flags;
}

void V3D_AnimateMaterial(V3DMATERIAL* m, float dt) {
    if (!m)
        return;
    if (m->scrolling) {
        m->scrollU = Wrap(double(m->scrollU) + double(m->scrollSpeedU) * double(dt));
        m->scrollV = Wrap(double(m->scrollV) + double(m->scrollSpeedV) * double(dt));
    }
    if (m->frames2)
        ApplyFrame(m->frames2, m->frame2, &m->currentFrame2, &m->texture2);
    if (m->panel > 0 && m->panel < V3D_PANEL_LAYOUTS) {
        const V3DPANELLAYOUT& layout = kV3DPanelLayouts[m->panel];
        int index = FrameIndex(m->frame, layout.columns * layout.rows);
        if (index != m->currentFrame) {
            m->currentFrame = index;
            m->scrollU = float(index % layout.columns) / float(layout.columns);
            m->scrollV = float(index / layout.columns) / float(layout.rows);
        }
    } else if (m->frames) {
        ApplyFrame(m->frames, m->frame, &m->currentFrame, &m->texture);
    }
}

void V3D_AnimateMaterialChain(V3DMATERIAL* first, float dt) {
    for (V3DMATERIAL* m = first; m; m = m->next)
        V3D_AnimateMaterial(m, dt);
}
