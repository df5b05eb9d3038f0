// What the terrain render's files share: the per-patch and common constants, the patch loop and the depth plane.
#pragma once

#include <cstdint>

struct V3DCAMERA;
struct V3DPATCHNODE;
struct V3DTERRAIN;

namespace terraindetail {

// Vertex c0-c5: the camera's projection copy times its view, the constant row and the fog rows.
void SetCommonConstants(const V3DCAMERA* camera);
// The patch's offset from the camera at the register given; at c6 (the colour passes) also its morph rows c7, c8.
void SetPatchConstants(const V3DPATCHNODE* node, const V3DCAMERA* camera, int offsetRegister);
// Each patch with its constants and its stitched, cut-out indices.
void DrawPatches(V3DTERRAIN* terrain, V3DPATCHNODE** nodes, int count, const V3DCAMERA* camera, int offsetRegister);
// Copies the scene's depth plane for the depth passes (at the start of each render).
void CopyDepthPlane();
// Puts the terrain's fog colour on the device for the terrain's drawing and gives back the colour it replaced, which
// the render puts back when it ends.
uint32_t BeginTerrainFogColour();
void EndTerrainFogColour(uint32_t previous);

}  // namespace terraindetail
