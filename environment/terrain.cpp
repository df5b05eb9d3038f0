// The terrain record: creation with its shared patch index buffer and debug pattern textures, destruction, the
// accessors, the height query and the cell rule.
#include <algorithm>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "environment/terrain_local.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_heightfield_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_water.h"
#include "models/model_queries.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

VFDIR* V3D_TerrainDataDir = nullptr;
V3DPATCHVARIANT V3D_PatchVariants[16];

namespace {

// ---- Patch index variants -----------------------------------------------------------------------------------------

constexpr int kRow = V3D_PATCH_VERTS;

struct IndexWriter {
    uint16_t* out;
    int count = 0;
    void Tri(int a, int b, int c) {
        out[count++] = uint16_t(a);
        out[count++] = uint16_t(b);
        out[count++] = uint16_t(c);
    }
    // The eight triangles about a centre vertex.
    void Fan(int c) {
        Tri(c, c - 18, c - 17);
        Tri(c, c - 1, c - 18);
        Tri(c, c + 16, c - 1);
        Tri(c, c + 17, c + 16);
        Tri(c, c + 18, c + 17);
        Tri(c, c + 1, c + 18);
        Tri(c, c - 16, c + 1);
        Tri(c, c - 17, c - 16);
    }
};

// Border vertex k of an edge and the vertex one row (column) inside it, walked as the edge runs.
struct Edge {
    int (*outer)(int k);
    int (*inner)(int k);
};
const Edge kEdges[4] = {
    {[](int k) { return k; }, [](int k) { return kRow + k; }},                             // A: row 0
    {[](int k) { return k * kRow + 16; }, [](int k) { return k * kRow + 15; }},            // B: column 16
    {[](int k) { return 16 * kRow + 16 - k; }, [](int k) { return 15 * kRow + 16 - k; }},  // C: row 16
    {[](int k) { return (16 - k) * kRow; }, [](int k) { return (16 - k) * kRow + 1; }},    // D: column 0
};

// The strip joining an edge to the fifteen vertices one row inside it, for a neighbour `difference` levels coarser
// (the edge's vertices taken every 2^difference-th, at most every 16th). Level 0 fans every inner vertex of odd
// position over three edge vertices; coarser levels give each edge segment one triangle to the inner vertex at its
// middle and each inner segment one triangle to the edge vertex whose segments it lies between.
void Strip(IndexWriter& w, const Edge& e, int difference) {
    if (difference <= 0) {
        for (int k = 1; k <= 15; k += 2) {
            w.Tri(e.inner(k), e.outer(k - 1), e.outer(k));
            w.Tri(e.inner(k), e.outer(k), e.outer(k + 1));
            if (k < 15) {
                w.Tri(e.inner(k), e.outer(k + 1), e.inner(k + 1));
                w.Tri(e.inner(k + 1), e.outer(k + 1), e.inner(k + 2));
            }
        }
        return;
    }
    const int s = 1 << std::min(difference, 4);
    auto innerSegments = [&](int edgeVertex) {
        for (int c = 1; c <= 14; ++c)
            if (s * ((c + s / 2) / s) == edgeVertex)
                w.Tri(e.inner(c), e.outer(edgeVertex), e.inner(c + 1));
    };
    innerSegments(0);
    for (int a = 0; a < 16; a += s) {
        w.Tri(e.inner(a + s / 2), e.outer(a), e.outer(a + s));
        innerSegments(a + s);
    }
}

// ---- Debug pattern textures ----------------------------------------------------------------------------------------

// The set of the last creation, made when a slot is first asked for: nothing in the terrain draws them, and making
// seven 256 x 256 textures took most of a creation's time.
V3DTEXTURE* g_terrainDebugTextures[7];
bool g_terrainDebugTexturesOwed = false;

const uint8_t kSlotColours[7][3] = {{255, 0, 0},   {0, 0, 255},   {128, 0, 255}, {255, 60, 100},
                                    {255, 0, 255}, {50, 30, 170}, {170, 30, 50}};

uint32_t PatternTexel(int slot, int row, int column) {
    constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u, kClear = 0x00000000u;
    if (row == 0 || row == 255)
        return kWhite;
    if (row == 1 || row == 254)
        return kClear;
    if (column == 0 || column == 255)
        return kWhite;
    if (column == 1 || column == 254)
        return kBlack;
    if ((row + column) % 2 == 0)
        return kWhite;
    const uint8_t* c = kSlotColours[slot];
    return 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
}

void MakeDebugTextures() {
    const V3DFORMAT* format = V3D_FindPixelFormat(V3D_FMTKIND_PACKED, 8, 8, 8, 8);
    for (int slot = 0; slot < 7; ++slot) {
        V3DTEXTURE* texture = V3D_NewTexture(format);
        g_terrainDebugTextures[slot] = texture;
        if (!texture || !V3D_CreateTextureData(texture, 256, 256, 0, 1))
            continue;
        void* bits = nullptr;
        int pitch = 0;
        if (!V3D_LockTexture(texture, 0, 0, &bits, &pitch, nullptr))
            continue;
        // The pattern has four kinds of row (the white edge, the clear edge and the two phases of the alternation):
        // each slot's are made once and copied into the rows of their kind.
        static const auto* const rows = [] {
            static uint32_t made[7][4][256];
            for (int s = 0; s < 7; ++s)
                for (int kind = 0; kind < 4; ++kind)
                    for (int column = 0; column < 256; ++column)
                        made[s][kind][column] = PatternTexel(s, kind, column);
            return &made;
        }();
        const uint32_t(&kinds)[4][256] = (*rows)[slot];
        for (int row = 0; row < 256; ++row) {
            const int kind = row == 0 || row == 255 ? 0 : row == 1 || row == 254 ? 1 : 2 + (row & 1);
            memcpy(static_cast<uint8_t*>(bits) + ptrdiff_t(row) * pitch, kinds[kind], sizeof kinds[kind]);
        }
        V3D_UnlockTexture(texture, 0, 0);
    }
}

V3DINDEXBUFFER* MakePatchIndexBuffer() {
    V3DINDEXBUFFER* buffer = V3D_CreateIndexBuffer(V3D_PATCH_INDEX_COUNT, 0, 1, 0, 0);
    if (!buffer)
        return nullptr;
    auto* indices = static_cast<uint16_t*>(V3D_LockIndexBuffer(buffer, V3D_PATCH_INDEX_COUNT));
    if (!indices) {
        // A buffer without indices would draw garbage: drop it, the render passes then draw no patches.
        V3D_DestroyIndexBuffer(buffer);
        return nullptr;
    }
    // The pattern never changes: it is written once and copied into every new buffer, and the variant table is
    // rewritten as it was made.
    struct Pattern {
        uint16_t indices[V3D_PATCH_INDEX_COUNT];
        V3DPATCHVARIANT variants[16];
    };
    static const Pattern* const pattern = [] {
        static Pattern made;
        V3D_WritePatchIndices(made.indices);
        memcpy(made.variants, V3D_PatchVariants, sizeof made.variants);
        return &made;
    }();
    memcpy(indices, pattern->indices, sizeof pattern->indices);
    memcpy(V3D_PatchVariants, pattern->variants, sizeof pattern->variants);
    V3D_UnlockIndexBuffer(buffer);
    return buffer;
}

void FreeBoxTree(V3DBOXNODE*& root) {
    V3D_BoxTreeFree(root);
    root = nullptr;
}

}  // namespace

void V3D_WritePatchIndices(uint16_t* indices) {
    IndexWriter w{indices};
    for (int row = 1; row < 16; row += 2)
        for (int column = 1; column < 16; column += 2)
            w.Fan(row * kRow + column);
    V3D_PatchVariants[0] = {0, w.count / 3};
    for (int variant = 1; variant < 16; ++variant) {
        const int differences[4] = {(variant >> 3) & 1, (variant >> 2) & 1, (variant >> 1) & 1, variant & 1};
        const int count = V3D_WritePatchTriangles(indices + w.count, differences);
        V3D_PatchVariants[variant] = {w.count, count / 3};
        w.count += count;
    }
}

int V3D_WritePatchTriangles(uint16_t* indices, const int differences[4]) {
    IndexWriter w{indices};
    for (int row = 2; row <= 14; row += 2)
        for (int column = 2; column <= 14; column += 2)
            w.Fan(row * kRow + column);
    for (int edge = 0; edge < 4; ++edge)
        Strip(w, kEdges[edge], std::clamp(differences[edge], 0, 5));
    return w.count;
}

void V3D_FreeTerrainDebugTextures() {
    // Without a context the texture records went with it.
    const bool live = V3D_IsContextOpen();
    for (V3DTEXTURE*& texture : g_terrainDebugTextures) {
        if (texture && live)
            V3D_ReleaseTexture(texture);
        texture = nullptr;
    }
    g_terrainDebugTexturesOwed = false;
}

V3DTEXTURE* V3D_GetTerrainDebugTexture(int slot) {
    if (slot < 0 || slot >= 7)
        return nullptr;
    if (g_terrainDebugTexturesOwed) {
        g_terrainDebugTexturesOwed = false;
        MakeDebugTextures();
    }
    return g_terrainDebugTextures[slot];
}

V3DTERRAIN* V3D_CreateTerrain(V3DTEXTURE* detail, V3DTEXTURE* colourMultiplier, V3DTEXTURE* white,
                              V3DTEXTURE* detailNormal, V3DTEXTURE* detailSpecular, V3DTEXTURE* farDetail,
                              V3DTEXTURE* cliff, V3DTEXTURE* cliffNormal, float unitsPerSample) {
    auto* t = static_cast<V3DTERRAIN*>(V3D_Malloc(sizeof(V3DTERRAIN)));
    if (!t)
        return nullptr;
    memset(t, 0, sizeof *t);
    t->kind = 3;
    // A new set of debug textures, made when first asked for.
    V3D_FreeTerrainDebugTextures();
    g_terrainDebugTexturesOwed = true;
    t->indexBuffer = MakePatchIndexBuffer();
    t->triangleStep = 256;
    t->reservedFlag = 1;
    t->layerFlag = 1;
    t->detail = detail;
    t->colourMultiplier = colourMultiplier;
    t->white = white;
    t->detailNormal = detailNormal;
    t->detailSpecular = detailSpecular;
    t->farDetail = farDetail;
    t->cliff = cliff;
    t->cliffNormal = cliffNormal;
    t->unitsPerSample = int32_t(unitsPerSample);
    t->minHeight = 1e38f;
    t->maxHeight = -1e38f;
    t->detailFactor = 1.0f;
    t->volumesEnabled = 1;
    t->dispMaps = V3D_ListCreate();
    t->features = V3D_ListCreate();
    t->shadowVolumes = V3D_ListCreate();
    t->waterBodies = V3D_ListCreate();
    t->cutouts = V3D_ListCreate();
    V3D_UpdateTerrainShaderFlags(t);
    return t;
}

void V3D_DestroyTerrain(V3DTERRAIN* terrain) {
    if (!terrain)
        return;
    if (terrain->kind == 0)
        return V3D_DestroyHeightfieldTerrain(terrain);
    V3D_ListDestroy(terrain->cutouts);
    V3D_DeleteAllWater(terrain);
    FreeBoxTree(terrain->waterTree);
    FreeBoxTree(terrain->volumeTree);
    FreeBoxTree(terrain->featureTree);
    V3D_ListDestroyFree(terrain->shadowVolumes);
    V3D_ListDestroy(terrain->features);
    V3D_PoolReset(V3D_TerrainEnv().features);
    V3D_ListDestroy(terrain->waterBodies);
    V3D_FreeDispMaps(terrain);
    V3D_ListDestroy(terrain->dispMaps);
    V3D_FreePatchNode(terrain->patchTree);
    FreeLeafCache(terrain);
    V3D_DestroyIndexBuffer(terrain->indexBuffer);
    V3D_Free(terrain);
}

float V3D_InterpolateCell(float a, float b, float c, float d, float fx, float fy, bool odd) {
    return InterpolateCellInline(a, b, c, d, fx, fy, odd);
}

float V3D_GetTerrainHeight(V3DTERRAIN* terrain, double x, double y) {
    if (!terrain)
        return 0.0f;
    if (terrain->kind == 3)
        return V3D_GetDisplacementTerrainHeight(terrain, x, y);
    return V3D_GetHeightfieldHeight(terrain, x, y);
}

float V3D_GetDisplacementTerrainHeight(V3DTERRAIN* terrain, double x, double y) {
    if (!terrain || !terrain->patchTree)
        return 0.0f;
    float h = V3D_GetPatchTreeHeight(terrain->patchTree, x, y, terrain);
    if (!terrain->cutoutsDisabled && V3D_IsInTerrainCutout(terrain->cutouts, x, y, h))
        return V3D_NO_GROUND;
    return h;
}

void InvalidateWholeTerrain(V3DTERRAIN* terrain) {
    const int32_t* s = terrain->square;
    V3D_InvalidatePatches(terrain->patchTree, s[0], s[1], s[2], s[3]);
}

// ---- Accessors ------------------------------------------------------------------------------------------------

void V3D_UpdateTerrainShaderFlags(V3DTERRAIN* terrain) {
    if (!terrain)
        return;
    terrain->vertexShaders = 0;
    terrain->pixelShaders = 0;
    if (!V3D_IsContextOpen())
        return;
    terrain->vertexShaders = V3D_GetVertexShaderVersion() != 0;
    terrain->pixelShaders = V3D_GetPixelShaderVersion() != 0;
}

void V3D_GetTerrainShaderFlags(V3DTERRAIN* terrain, int* vertex, int* pixel) {
    if (!terrain)
        return;
    if (vertex)
        *vertex = terrain->vertexShaders;
    if (pixel)
        *pixel = terrain->pixelShaders;
}

void V3D_SetTerrainTriangleStep(V3DTERRAIN* terrain, int step) {
    if (terrain)
        terrain->triangleStep = step;
}

int V3D_GetTerrainTriangleStep(V3DTERRAIN* terrain) {
    return terrain ? terrain->triangleStep : 256;
}

void V3D_SetTerrainDetailFactor(V3DTERRAIN* terrain, float factor) {
    if (terrain)
        terrain->detailFactor = factor;
}

float V3D_GetTerrainDetailFactor(V3DTERRAIN* terrain) {
    return terrain ? terrain->detailFactor : 1.0f;
}

void V3D_SetTerrainCutoutsDisabled(V3DTERRAIN* terrain, int flag) {
    if (terrain)
        terrain->cutoutsDisabled = flag != 0;
}

int V3D_GetTerrainCutoutsDisabled(V3DTERRAIN* terrain) {
    return terrain ? terrain->cutoutsDisabled : 0;
}

void V3D_SetTerrainVolumesEnabled(V3DTERRAIN* terrain, int flag) {
    if (!terrain)
        return;
    int value = flag != 0;
    if (value == terrain->volumesEnabled)
        return;
    terrain->volumesEnabled = value;
    InvalidateWholeTerrain(terrain);
}

int V3D_GetTerrainVolumesEnabled(V3DTERRAIN* terrain) {
    return terrain ? terrain->volumesEnabled : 0;
}

void V3D_SetEcosystemBlendFactor(V3DTERRAIN* terrain, float factor) {
    if (!terrain)
        return;
    V3DECOSYSTEMS& eco = V3D_Ecosystems();
    eco.blendFactor = factor;
    eco.xJitter = V3D_EcosystemJitterScale(terrain->square[2], eco.mapWidth, factor);
    eco.yJitter = V3D_EcosystemJitterScale(terrain->square[3], eco.mapHeight, factor);
}

float V3D_GetEcosystemBlendFactor(int flag) {
    return flag ? V3D_Ecosystems().blendFactor : 1.0f;
}
