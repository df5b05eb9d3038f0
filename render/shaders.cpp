// Vertex and pixel shaders: creation by program name and version, deferred selection, dirty constant ranges and
// the switch between hardware and software vertex processing.
#include <cstring>

#include "render/render_local.h"

using namespace gfx;

namespace {

// Keeps a wanted and a current shader of each kind, plus a copy of the constant registers in the
// context. The set functions change only the wanted shader, the copy and a dirty register range;
// the apply functions compare these with what the device holds and send the difference. Created
// shaders sit in two context lists, which must be made before the first creation and are emptied
// at shutdown.
void ResetVsRange() {
    // The range is half open, so first 256 with end 0 is empty, and the first write replaces both
    // bounds through the plain min and max tests.
    g_v3d.vsDirtyFirst = 256;
    g_v3d.vsDirtyEnd = 0;
}
void ResetPsRange() {
    g_v3d.psDirtyFirst = 32;
    g_v3d.psDirtyEnd = 0;
}
bool HasPixelShaders() {
    return (g_v3d.adapter->caps.pixelShaderVersion & 0xFFFF) != 0;
}

}  // namespace

void V3D_SendShaderConstants() {
    // The copies are zeroed and sent whole, so device and copy agree and both dirty ranges can
    // start empty.
    memset(g_v3d.vsConst, 0, sizeof g_v3d.vsConst);
    memset(g_v3d.psConst, 0, sizeof g_v3d.psConst);
    uint32_t vsCount = g_v3d.adapter->caps.maxVertexShaderConst;
    if (vsCount > 256)
        vsCount = 256;
    if (vsCount)
        g_v3d.device->SetVertexShaderConstantF(0, &g_v3d.vsConst[0][0], vsCount);
    if (HasPixelShaders()) {
        int psCount = g_v3d.psConstRegisters < 32 ? g_v3d.psConstRegisters : 32;
        g_v3d.device->SetPixelShaderConstantF(0, &g_v3d.psConst[0][0], uint32_t(psCount));
    }
    ResetVsRange();
    ResetPsRange();
}

V3DVSHADER* V3D_CreateVertexShader(const char* program, uint32_t version) {
    if (!V3D_HasContext() || !program || (version >> 16) != 0xFFFE)
        return nullptr;
    auto* shader = static_cast<V3DVSHADER*>(V3D_Calloc(sizeof(V3DVSHADER)));
    if (!shader)
        return nullptr;
    if (Failed(g_v3d.device->CreateVertexShader(program, version, &shader->shader)) || !shader->shader) {
        V3D_Free(shader);
        return nullptr;
    }
    // A shader above the device's version is still accepted but marked for software processing.
    // With a vsVersion of 0 that holds for every vertex shader, as their versions start with
    // 0xFFFE.
    shader->needsSoftware = g_v3d.vsVersion < version;
    V3D_ListAddHead(g_v3d.vertexShaders, nullptr, 0, shader);
    return shader;
}

void V3D_DestroyVertexShader(V3DVSHADER* shader) {
    if (!V3D_HasContext() || !shader)
        return;
    // This test comes before the wanted one: if the shader is both current and wanted, current is
    // null by the time wanted falls back to it.
    if (shader->shader == g_v3d.vsCurrent) {
        g_v3d.device->SetVertexShader(nullptr);
        g_v3d.vsCurrent = nullptr;
    }
    if (shader->shader == g_v3d.vsWanted) {
        // The wanted shader falls back to what the device holds; its software flag goes with the destroyed one.
        g_v3d.vsWanted = g_v3d.vsCurrent;
        g_v3d.vsWantedSoftware = 0;
        if (g_v3d.vertexShaders)
            for (V3DLISTNODE* n = g_v3d.vertexShaders->head; n; n = n->next) {
                auto* s = static_cast<V3DVSHADER*>(n->data);
                // The destroyed record is still in the list here, so it is skipped by hand.
                if (s != shader && s->shader == g_v3d.vsCurrent)
                    g_v3d.vsWantedSoftware = s->needsSoftware;
            }
    }
    V3D_ListRemoveData(g_v3d.vertexShaders, shader);
    if (shader->shader)
        shader->shader->Release();
    V3D_Free(shader);
}

void V3D_SetVertexShader(V3DVSHADER* shader) {
    if (!V3D_HasContext())
        return;
    // Vertices already batched belong to the old shader and must be drawn before the wanted one
    // changes.
    V3D_FlushBatchIfNotFlushing();
    g_v3d.vsWanted = shader ? shader->shader : nullptr;
    g_v3d.vsWantedSoftware = shader ? shader->needsSoftware : 0;
}

void V3D_SetVertexShaderConstants(int count, const float* data, int first) {
    if (!V3D_HasContext() || !data || first < 0 || first >= 256)
        return;
    // Counts are in registers of four floats (16 bytes); first 250 with count 10 is cut to 6.
    if (count > 256 - first)
        count = 256 - first;
    if (count <= 0)
        return;
    memcpy(g_v3d.vsConst[first], data, size_t(count) * 16);
    // One range covers all pending writes: registers 10-11 and then 20-23 give first 10, end 24.
    // The untouched ones between are sent again from the copy, which does no harm.
    if (first < g_v3d.vsDirtyFirst)
        g_v3d.vsDirtyFirst = first;
    if (first + count > g_v3d.vsDirtyEnd)
        g_v3d.vsDirtyEnd = first + count;
}

V3DPSHADER* V3D_CreatePixelShader(const char* program, uint32_t version) {
    if (!V3D_HasContext() || !program || (version >> 16) != 0xFFFF)
        return nullptr;
    // Pixel shaders have no software path here, so one above the device's version is refused.
    if ((version & 0xFFFF) > (g_v3d.adapter->caps.pixelShaderVersion & 0xFFFF))
        return nullptr;
    auto* shader = static_cast<V3DPSHADER*>(V3D_Calloc(sizeof(V3DPSHADER)));
    if (!shader)
        return nullptr;
    if (Failed(g_v3d.device->CreatePixelShader(program, version, &shader->shader)) || !shader->shader) {
        V3D_Free(shader);
        return nullptr;
    }
    V3D_ListAddHead(g_v3d.pixelShaders, nullptr, 0, shader);
    return shader;
}

void V3D_DestroyPixelShader(V3DPSHADER* shader) {
    if (!V3D_HasContext() || !shader)
        return;
    if (shader->shader == g_v3d.psCurrent) {
        g_v3d.device->SetPixelShader(nullptr);
        g_v3d.psCurrent = nullptr;
    }
    if (shader->shader == g_v3d.psWanted)
        g_v3d.psWanted = g_v3d.psCurrent;
    V3D_ListRemoveData(g_v3d.pixelShaders, shader);
    if (shader->shader)
        shader->shader->Release();
    V3D_Free(shader);
}

void V3D_SetPixelShader(V3DPSHADER* shader) {
    if (!V3D_HasContext())
        return;
    V3D_FlushBatchIfNotFlushing();
    g_v3d.psWanted = shader ? shader->shader : nullptr;
}

void V3D_SetPixelShaderConstants(int count, const float* data, int first) {
    if (!V3D_HasContext() || !data || !HasPixelShaders() || first < 0 || first >= 32)
        return;
    if (count > 32 - first)
        count = 32 - first;
    if (count <= 0)
        return;
    memcpy(g_v3d.psConst[first], data, size_t(count) * 16);
    if (first < g_v3d.psDirtyFirst)
        g_v3d.psDirtyFirst = first;
    if (first + count > g_v3d.psDirtyEnd)
        g_v3d.psDirtyEnd = first + count;
}

void V3D_ApplyVertexShader() {
    if (!V3D_HasContext())
        return;
    Device* d = g_v3d.device;
    if (g_v3d.vsWanted != g_v3d.vsCurrent) {
        if (!g_v3d.vsWanted) {
            d->SetVertexShader(nullptr);
            g_v3d.vsCurrent = nullptr;
            // Without a shader, vertex processing goes back to hardware if the device has it and
            // software is not forced.
            if (g_v3d.hwTnL && g_v3d.softwareVP && !g_v3d.forcedSoftware) {
                g_v3d.softwareVP = 0;
                d->SetSoftwareVertexProcessing(0);
            }
            return;  // constants stay dirty for the next shader
        }
        if (!g_v3d.hwShaders || g_v3d.vsWantedSoftware) {
            // Software processing is switched on before a shader that needs it is set. The other
            // branch switches it off only after the new shader is in, so the old one is not left
            // current under hardware processing.
            if (!g_v3d.softwareVP) {
                g_v3d.softwareVP = 1;
                d->SetSoftwareVertexProcessing(1);
            }
            d->SetVertexShader(g_v3d.vsWanted);
        } else {
            d->SetVertexShader(g_v3d.vsWanted);
            if (g_v3d.softwareVP && !g_v3d.forcedSoftware) {
                g_v3d.softwareVP = 0;
                d->SetSoftwareVertexProcessing(0);
            }
        }
        g_v3d.vsCurrent = g_v3d.vsWanted;
    }
    // Constants wait until a shader is wanted; a range of first 10, end 24 then goes out as 14
    // registers from 10.
    if (g_v3d.vsWanted && g_v3d.vsDirtyFirst < g_v3d.vsDirtyEnd) {
        d->SetVertexShaderConstantF(uint32_t(g_v3d.vsDirtyFirst), &g_v3d.vsConst[g_v3d.vsDirtyFirst][0],
                                    uint32_t(g_v3d.vsDirtyEnd - g_v3d.vsDirtyFirst));
        ResetVsRange();
    }
}

void V3D_ApplyPixelShader() {
    if (!V3D_HasContext())
        return;
    if (g_v3d.psWanted != g_v3d.psCurrent) {
        g_v3d.device->SetPixelShader(g_v3d.psWanted);
        g_v3d.psCurrent = g_v3d.psWanted;
    }
    if (g_v3d.psWanted && g_v3d.psDirtyFirst < g_v3d.psDirtyEnd) {
        g_v3d.device->SetPixelShaderConstantF(uint32_t(g_v3d.psDirtyFirst), &g_v3d.psConst[g_v3d.psDirtyFirst][0],
                                              uint32_t(g_v3d.psDirtyEnd - g_v3d.psDirtyFirst));
        ResetPsRange();
    }
}

void V3D_InitVertexShaders() {
    g_v3d.vertexShaders = V3D_ListCreate();
}
void V3D_InitPixelShaders() {
    g_v3d.pixelShaders = V3D_ListCreate();
}

void V3D_DestroyVertexShaders() {
    if (!g_v3d.vertexShaders)
        return;
    // Each destroy call removes the head, which ends the loop. The context must still exist,
    // because V3D_DestroyVertexShader returns without removing anything when there is none.
    while (g_v3d.vertexShaders->head)
        V3D_DestroyVertexShader(static_cast<V3DVSHADER*>(g_v3d.vertexShaders->head->data));
    V3D_ListDestroy(g_v3d.vertexShaders);
    g_v3d.vertexShaders = nullptr;
}

void V3D_DestroyPixelShaders() {
    if (!g_v3d.pixelShaders)
        return;
    // As with the vertex shaders, this must run before the context's adapter is cleared.
    while (g_v3d.pixelShaders->head)
        V3D_DestroyPixelShader(static_cast<V3DPSHADER*>(g_v3d.pixelShaders->head->data));
    V3D_ListDestroy(g_v3d.pixelShaders);
    g_v3d.pixelShaders = nullptr;
}
