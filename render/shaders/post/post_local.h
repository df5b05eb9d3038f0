// What the screen passes share: the quad's index buffer, the quad writer, the program cache slots and the stage
// helpers of the pass protocol.
#pragma once

#include <cstdint>

#include "render/v3d_buffers.h"
#include "render/v3d_device.h"

struct V3DCAMERA;

namespace postfx {

// Device comparison functions the passes use beside those of the graphics layer's list.
constexpr uint32_t kCmpEqual = 3, kCmpNotEqual = 6;
// Pre-transformed declarations of the passes.
enum { kDecl1 = 22, kDecl2 = 23, kDecl4 = 25, kDeclCorner = 27, kDeclRadial = 28 };

// Program cache slots: made on first use, kept for the run (freed by PostFX_Shutdown).
V3DPSHADER* Pixel(V3DPSHADER*& slot, const char* name, uint32_t version);
V3DVSHADER* Vertex(V3DVSHADER*& slot, const char* name, uint32_t version);
// Destroys every program made through the slots above and empties the slots.
void ForgetPrograms();

// Step 1: makes the shared index buffer when missing and writes the quad's six indices; false when that failed.
bool LockQuadIndices();
// Step 5: four vertices of the declaration at the pixel corners of a w x h target, base coordinates (0, 0) .. (1, 1)
// in every 2-float set; `fill(corner, sets)` may then change the sets (floats after the colours). Null when the lock
// failed (the indices are unlocked then).
using QuadFill = void (*)(int corner, float* sets, const void* user);
V3DVERTEXBUFFER* LockQuad(int decl, int width, int height, QuadFill fill = nullptr, const void* user = nullptr);
// Draws the locked quad (two triangles).
void DrawQuad(V3DVERTEXBUFFER* vb);
// LockQuad and DrawQuad; false when the lock failed.
bool Quad(int decl, int width, int height, QuadFill fill = nullptr, const void* user = nullptr);

// Sets of declaration 25: set k = base + offsets[k].
struct Offsets4 {
    float du[4], dv[4];
};
void FillOffsets4(int corner, float* sets, const void* user);
// Set 1 of declaration 27: the four corner vectors (three floats each) in quad order.
void FillCorners(int corner, float* sets, const void* user);

// The far-plane corners in view space and relative to the eye in world orientation, in quad order.
void FarCornersView(const V3DCAMERA* camera, float out[4][3]);
void FarCornersWorld(const V3DCAMERA* camera, float out[4][3]);

// Stages: bound with clamp addressing; unbound and back to wrap addressing.
void BindClamped(int stage, V3DTEXTURE* texture);
void UnbindStages(int first, int count);
// Remembers and restores the bilinear switches of stages 0-7.
struct FilterSave {
    int on[8];
    FilterSave();
    void Restore(int first, int count) const;
};
void SetFilter(int stage, int on);

// Steps 2 and 6 around the draws: flushes the batch, selects the programs (the program preset for 3.0 programs);
// the end flushes again, selects none and returns to the fixed preset when the program preset was set.
void BeginPrograms(V3DVSHADER* vs, V3DPSHADER* ps, bool programPreset);
void EndPrograms(bool programPreset);
// Uploads pixel constants from c0 (nothing without pixel programs).
void PixelConstants(const float* data, int registers);

// Draws the quad; where the noglow items marked the stencil with 1 (stencilWritten), draws it once with the pass's
// program outside them and once more with no program (the plain first stage) on them.
void DrawMaskedByStencil(V3DVERTEXBUFFER* vb, int stencilWritten);

// Copies the back buffer into a target (nothing for null).
void CopyTo(V3DTEXTURE* target);

// The textures the occlusion and shaft passes load once; released by the shutdown.
void ReleaseOcclusionTextures();
void ReleaseShaftTextures();
void ReleaseFinalTextures();

}  // namespace postfx
