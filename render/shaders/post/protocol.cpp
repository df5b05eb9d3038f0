// The protocol every screen pass follows: the quad's shared index buffer, the pre-transformed quad of a target's size,
// the program cache slots and the stage helpers.
#include <cstring>
#include <vector>

#include "render/shaders/post/post.h"
#include "render/shaders/post/post_local.h"
#include "render/v3d_camera.h"
#include "render/v3d_capture.h"
#include "render/v3d_texture.h"

namespace postfx {
namespace {

// Draws a textured rectangle over a whole target, which is how a screen pass runs its pixel
// program. A pass locks the shared indices, sets its programs and textures, fills four vertices,
// draws, and then undoes its stages and programs. The index lock has to come before the vertex
// lock, because LockQuad unlocks the index buffer when it fails. Programs are created on first use
// and remembered by the address of the caller's pointer, so ForgetPrograms can destroy them and
// clear those pointers.
V3DINDEXBUFFER* g_screenQuadIB = nullptr;
// These hold the addresses of the callers' pointer variables, not the programs, so a variable
// handed to Pixel or Vertex must live until ForgetPrograms has run.
std::vector<V3DPSHADER**> g_pixelSlots;
std::vector<V3DVSHADER**> g_vertexSlots;

// Floats after the position and the two colours, per declaration.
int SetFloats(int decl) {
    switch (decl) {
        case kDecl1:
            return 2;
        case kDecl2:
            return 4;
        case kDecl4:
            return 8;
        case kDeclCorner:
            return 5;
        case kDeclRadial:
            return 32;
        default:
            // LockQuad treats -1 as a failed lock, so an unknown declaration draws nothing.
            return -1;
    }
}

template <class T>
void Remember(std::vector<T**>& slots, T** slot) {
    // A slot listed twice would be destroyed twice by ForgetPrograms, the second time through a
    // null pointer.
    for (T** s : slots)
        if (s == slot)
            return;
    slots.push_back(slot);
}

}  // namespace

V3DPSHADER* Pixel(V3DPSHADER*& slot, const char* name, uint32_t version) {
    // A failed creation leaves the slot null and unlisted, so the next call tries again.
    if (!slot && (slot = V3D_CreatePixelShader(name, version)) != nullptr)
        Remember(g_pixelSlots, &slot);
    return slot;
}

V3DVSHADER* Vertex(V3DVSHADER*& slot, const char* name, uint32_t version) {
    if (!slot && (slot = V3D_CreateVertexShader(name, version)) != nullptr)
        Remember(g_vertexSlots, &slot);
    return slot;
}

void ForgetPrograms() {
    for (V3DPSHADER** slot : g_pixelSlots) {
        V3D_DestroyPixelShader(*slot);
        *slot = nullptr;
    }
    for (V3DVSHADER** slot : g_vertexSlots) {
        V3D_DestroyVertexShader(*slot);
        *slot = nullptr;
    }
    g_pixelSlots.clear();
    g_vertexSlots.clear();
    V3D_DestroyIndexBuffer(g_screenQuadIB);
    g_screenQuadIB = nullptr;
}

bool LockQuadIndices() {
    if (!g_screenQuadIB && !(g_screenQuadIB = V3D_CreateIndexBuffer(262144, 1, 0, 0, 0)))
        return false;
    auto* index = static_cast<uint16_t*>(V3D_LockIndexBuffer(g_screenQuadIB, 6));
    if (!index)
        return false;
    static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(index, kIndices, sizeof kIndices);
    return true;
}

V3DVERTEXBUFFER* LockQuad(int decl, int width, int height, QuadFill fill, const void* user) {
    const int floats = SetFloats(decl);
    V3DVERTEXBUFFER* vb = nullptr;
    auto* v = floats < 0 ? nullptr : static_cast<uint8_t*>(V3D_LockSharedVertexBuffer(decl, &vb, 4));
    if (!v) {
        // No draw will follow, so the lock taken earlier by LockQuadIndices is released here.
        if (g_screenQuadIB)
            V3D_UnlockIndexBuffer(g_screenQuadIB);
        return nullptr;
    }
    // Corners top-left, top-right, bottom-right, bottom-left on the pixel edges.
    const float xs[4] = {-0.5f, float(width) - 0.5f, float(width) - 0.5f, -0.5f};
    // A 256-pixel side runs from -0.5 to 255.5. With pixel centres at whole coordinates, pixel 0
    // then gets the texture coordinate 0.5 / 256, the centre of texel 0 in a source of the same
    // size.
    const float ys[4] = {-0.5f, -0.5f, float(height) - 0.5f, float(height) - 0.5f};
    const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    // Position takes 16 bytes and the colours 8, so kDecl2 has a stride of 24 + 4 x 4 = 40.
    const int stride = 24 + 4 * floats;
    for (int i = 0; i < 4; ++i) {
        uint8_t* at = v + i * stride;
        const float position[4] = {xs[i], ys[i], 0.0f, 1.0f};
        const uint32_t colours[2] = {0xFFFFFFFFu, 0xFF000000u};
        float sets[32] = {};
        // Every 2-float set starts at the base coordinates; declaration 27's corner set and 28's 4-float sets are
        // the caller's.
        if (decl == kDeclRadial) {
            for (int k = 0; k < 8; ++k)
                sets[4 * k] = us[i], sets[4 * k + 1] = vs[i], sets[4 * k + 2] = us[i], sets[4 * k + 3] = vs[i];
        } else if (decl == kDeclCorner) {
            sets[0] = us[i], sets[1] = vs[i];
        } else {
            for (int k = 0; k < floats; k += 2)
                sets[k] = us[i], sets[k + 1] = vs[i];
        }
        // The callback runs after the base coordinates are in place, so it can read or shift them.
        // Only the first `floats` values reach the vertex.
        if (fill)
            fill(i, sets, user);
        std::memcpy(at, position, 16);
        std::memcpy(at + 16, colours, 8);
        std::memcpy(at + 24, sets, size_t(4 * floats));
    }
    return vb;
}

void DrawQuad(V3DVERTEXBUFFER* vb) {
    V3D_DrawIndexed(vb, g_screenQuadIB, 0, 4, 0, 2);
}

bool Quad(int decl, int width, int height, QuadFill fill, const void* user) {
    V3DVERTEXBUFFER* vb = LockQuad(decl, width, height, fill, user);
    if (!vb)
        return false;
    DrawQuad(vb);
    return true;
}

void FillOffsets4(int, float* sets, const void* user) {
    const auto* o = static_cast<const Offsets4*>(user);
    for (int k = 0; k < 4; ++k) {
        sets[2 * k] += o->du[k];
        sets[2 * k + 1] += o->dv[k];
    }
}

void FillCorners(int corner, float* sets, const void* user) {
    const auto* corners = static_cast<const float(*)[3]>(user);
    std::memcpy(sets + 2, corners[corner], 12);
}

void FarCornersView(const V3DCAMERA* camera, float out[4][3]) {
    std::memcpy(out, camera->cornersView[4], sizeof(float) * 12);
}

void FarCornersWorld(const V3DCAMERA* camera, float out[4][3]) {
    // The difference is taken before the cast to float, so the result is relative to the camera
    // position and large world terms cancel first.
    for (int i = 0; i < 4; ++i)
        for (int a = 0; a < 3; ++a)
            out[i][a] = float(camera->cornersD[4 + i][a] - camera->posD[a]);
}

void BindClamped(int stage, V3DTEXTURE* texture) {
    V3D_SetTexture(texture, stage);
    V3D_ClampTextureStage(stage);
}

void UnbindStages(int first, int count) {
    for (int s = first; s < first + count; ++s) {
        V3D_SetTexture(nullptr, s);
        // Stages go back to wrapping whatever they had before; DrawOcclusion relies on this to
        // tile its pattern.
        V3D_WrapTextureStage(s);
    }
}

FilterSave::FilterSave() {
    for (int s = 0; s < 8; ++s)
        on[s] = V3D_GetTextureFilter(s);
}

void FilterSave::Restore(int first, int count) const {
    // The range must stay within the eight stages that the constructor recorded.
    for (int s = first; s < first + count; ++s)
        if (V3D_GetTextureFilter(s) != on[s])
            SetFilter(s, on[s]);
}

void SetFilter(int stage, int on) {
    V3D_SetTextureFilter(stage, on);
}

void BeginPrograms(V3DVSHADER* vs, V3DPSHADER* ps, bool programPreset) {
    V3D_FlushBatchIfAny();
    if (programPreset)
        V3D_TexBlend_ModulateAllStages();
    V3D_SetVertexShader(vs);
    V3D_SetPixelShader(ps);
}

void EndPrograms(bool programPreset) {
    V3D_FlushBatchIfAny();
    V3D_SetVertexShader(nullptr);
    V3D_SetPixelShader(nullptr);
    if (programPreset)
        V3D_TexBlend_Modulate();
}

void PixelConstants(const float* data, int registers) {
    // The data must hold four floats for each register.
    if (V3D_GetPixelShaderVersion() & 0xFFFF)
        V3D_SetPixelShaderConstants(registers, data, 0);
}

void DrawMaskedByStencil(V3DVERTEXBUFFER* vb, int stencilWritten) {
    if (!stencilWritten) {
        DrawQuad(vb);
        return;
    }
    // The first draw covers pixels whose stencil differs from 1 with the current program, the
    // second covers those equal to 1 without a program. All stencil operations keep the value, so
    // the second test sees the same stencil as the first and no pixel gets both draws.
    V3D_SetStencilRef(1);
    V3D_SetStencilEnable(1);
    V3D_SetStencilFunc(kCmpNotEqual);
    V3D_SetStencilFailKeep();
    V3D_SetStencilPass(gfx::STENCILOP_KEEP);
    V3D_SetStencilZFail(gfx::STENCILOP_KEEP);
    DrawQuad(vb);
    V3D_SetPixelShader(nullptr);
    V3D_SetStencilFunc(kCmpEqual);
    V3D_TexBlend_Modulate();
    DrawQuad(vb);
    V3D_SetStencilEnable(0);
}

void CopyTo(V3DTEXTURE* target) {
    if (target)
        V3D_CopyBackBufferToTexture(target);
}

}  // namespace postfx
