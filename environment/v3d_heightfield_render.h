// Level of detail of the heightfield terrain (kind 0): the per-level tables and interior triangle lists of a 33 x 33
// patch, the level and morph factor of a patch for the frame's camera, the triangle budget that steers the detail
// scale, and the vertex terms the tessellation uses (morphed heights, vertex fog). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct V3DHFPATCHRECORD;

// One row of the per-level table, levels 0 (coarsest) to 9.
struct V3DHFLEVEL {
    int32_t spacing;         // grid spacing s
    int32_t borderPerSide;   // 32 / s
    int32_t parentOffset;    // b: the morph parents lie b either side
    int32_t ringInset;       // the ring's distance from the border
    int32_t ringStep;
    int32_t ringPerSide;
    int32_t interiorTriangles;
    int32_t interiorVertices;
    int32_t interiorIndices;
    int32_t ringReserved;
};
extern const V3DHFLEVEL V3D_HeightfieldLevels[10];
// Border triangles per ring apex, by this patch's level (row) and the neighbour's level on that side (column).
extern const uint8_t V3D_HeightfieldFans[10][10];

// A level's interior: every triangle without a side on the patch border, with the vertices they use. Vertices are
// packed two bytes each: x | morph << 7, y | parents << 7 (see the morph rules).
struct V3DHFINTERIOR {
    int32_t kind;  // 1 fan (level 2), 2 indexed triangle list
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    int VertexCount() const { return int(vertices.size() / 2); }
};
// Levels 2 to 9 (made once by the level's rule; level 2 as a fan); null for other levels.
const V3DHFINTERIOR* V3D_HeightfieldInterior(int level);
// The ring triangles of a level for the neighbours' levels across y - 1, x + 1, y + 1, x - 1.
int V3D_HeightfieldRingTriangles(int level, const int neighbourLevels[4]);

// What the frame's render keeps for the level updates.
struct V3DHFFRAME {
    float cameraX, cameraY, cameraZ;
    float cellSize;
    float detailFactor;  // the detail scale x 0.01
    float patchRadius;   // sqrt(2 (16 cell size)^2)
    int32_t stamp;
    int32_t triangles;
};
V3DHFFRAME& V3D_HeightfieldFrame();
// Once a frame: the level, morph factor and far distance of the patch for the frame's camera.
void V3D_UpdatePatchLod(V3DHFPATCHRECORD* patch);
// The detail scale shared by every heightfield terrain (0.65 at start).
float V3D_GetHeightfieldDetailScale();
void V3D_SetHeightfieldDetailScale(float scale);
// The budget of about 10,000 triangles: the scale moves by a tenth of the miss ratio when it passes 5%.
void V3D_AdjustHeightfieldDetail(int triangles);

// (trunc(h1) + trunc(h2)) x (1 - u) / 2 + h x u.
float V3D_MorphHeight(float height, float parent1, float parent2, float morph);
// The vertex fog factor of a view depth: 255 before the start, 0 past the end, else round((end - d) x scale).
int V3D_HeightfieldFog(float depth, float start, float end);
void V3D_SetTerrainColor(int red, int green, int blue);
void V3D_GetTerrainColor(int* red, int* green, int* blue);
uint32_t V3D_GetTerrainColorWord();
// The second-texture coordinate rows: su[i] = u + i step, sv[i] = v + i step (i = 0..32).
void V3D_SetPatchSecondUV(float u, float v, float step);
float* V3D_PatchSecondU();
float* V3D_PatchSecondV();

// Draws the patch at the level and morph factor given, stitched per side (y - 1, x + 1, y + 1, x - 1) to the
// neighbours' levels and morph factors (a missing neighbour given as the patch's own).
void V3D_TessellateHeightfieldPatch(V3DHFPATCHRECORD* patch, int level, float morph, const int levels[4],
                                    const float morphs[4]);
// Culls (view, water) and draws one patch of the frame's walk with its neighbours at y + 1, y - 1, x - 1, x + 1 (null
// at the border).
void V3D_RenderTerrainPatch(V3DHFPATCHRECORD* patch, V3DHFPATCHRECORD* up, V3DHFPATCHRECORD* down,
                            V3DHFPATCHRECORD* left, V3DHFPATCHRECORD* right);
