// Patch tessellation read back from the recording device's vertex buffers: stamps, heights, blended colours and
// layers under a painted feature, parent colours, the ancestors' height bounds, seasons and the ambience.
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_patch_tessellation.h"
#include "platform/gfx/gfx.h"
#include "render/v3d_buffers.h"

namespace {

struct Vertex {
    float position[3];
    uint8_t colour[4];
    uint8_t parent[4];
    float uv[2];
    float weights[3];
    float normal[3];
};

std::vector<Vertex> ReadVertices(V3DPATCHCACHE* patch) {
    void* data = nullptr;
    EXPECT_EQ(patch->vertices->buffer->Lock(0, 0, &data, 0), 0);
    std::vector<Vertex> out(289);
    for (int i = 0; i < 289; ++i) {
        const auto* v = static_cast<const uint8_t*>(data) + i * V3D_PATCH_VERTEX_BYTES;
        Vertex& o = out[size_t(i)];
        memcpy(o.position, v, 12);
        memcpy(o.colour, v + 12, 4);
        memcpy(o.parent, v + 16, 4);
        memcpy(o.uv, v + 20, 8);
        memcpy(o.weights, v + 28, 12);
        memcpy(o.normal, v + 40, 12);
    }
    patch->vertices->buffer->Unlock();
    return out;
}

class TessellationTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        // Ecosystem 0: one layer on a grey texture; ecosystem 2: one layer on a coloured texture, blend class 1.
        V3DECOSYSTEMS& eco = V3D_Ecosystems();
        eco.textures.resize(2);
        V3D_InitSolidGroundTexture(&eco.textures[0], 100, 100, 100);
        V3D_InitSolidGroundTexture(&eco.textures[1], 201, 51, 1);
        eco.layers.assign(2, V3DGROUNDLAYER{});
        eco.layers[1].texture = 1;
        eco.layers[1].blendClass = 1;
        eco.blendClasses[0] = V3DBLENDCLASS{};  // other suites leave loaded classes behind
        eco.blendClasses[1] = V3DBLENDCLASS{{0.1f, 0.05f, 0.05f}, 2};
        eco.ecosystems.assign(3, V3DECOSYSTEM{});
        eco.ecosystems[0].layerCount = 1;
        eco.ecosystems[0].layers[0] = 0;
        eco.ecosystems[2].layerCount = 1;
        eco.ecosystems[2].layers[0] = 1;
    }
    void TearDown() override {
        V3D_FreeEcosystem();
        TerrainTest::TearDown();
    }
    static V3DPATCHNODE* Leaf(V3DPATCHNODE* node) {
        while (node->children[0])
            node = node->children[0];
        return node;
    }
};

TEST_F(TessellationTest, OncePerStampWithBaseHeightsAndTheEcosystemColour) {
    Write("hfield.raw", terrainwriter::HeightfieldInt16(33, [](int r, int c) { return 3.0 * r + c; }));
    MakeTerrain();
    V3D_LoadHeightfield(terrain_, 16, 1.0f, 1);
    V3DPATCHNODE* leaf = Leaf(terrain_->patchTree);
    V3D_PreparePatch(leaf, 5, terrain_);
    ASSERT_NE(leaf->patch, nullptr);
    EXPECT_EQ(memcmp(leaf->patch->heights, leaf->heights, sizeof leaf->heights), 0);
    EXPECT_EQ(leaf->patch->minHeight, 0.0f);  // the border samples repeat row and column 0
    EXPECT_EQ(leaf->patch->maxHeight, 3.0f * 18 + 18);
    std::vector<Vertex> v = ReadVertices(leaf->patch);
    const Vertex& p = v[3 * 17 + 5];  // row 3, column 5
    EXPECT_FLOAT_EQ(p.position[0], 5 * 16.0f);
    EXPECT_FLOAT_EQ(p.position[1], 3 * 16.0f);
    EXPECT_FLOAT_EQ(p.position[2], 3.0f * 3 + 5);
    EXPECT_EQ(p.colour[0], 100);
    EXPECT_EQ(p.colour[3], 0);
    EXPECT_FLOAT_EQ(p.uv[0], 80 / 32768.0f);
    EXPECT_EQ(p.weights[0], 0.0f);
    // The normal leans away from the rise: (-1, -3, 16) / |.|.
    EXPECT_NEAR(p.normal[0], -1 / 16.310, 1e-3);
    EXPECT_NEAR(p.normal[1], -3 / 16.310, 1e-3);
    EXPECT_EQ(leaf->patch->rainPass, 0);
    // The colour map's even texels are the vertices', the odd ones their rounded-up averages.
    EXPECT_EQ(leaf->patch->colours[(6 * 33 + 10) * 4], 100);

    // The same stamp keeps what is there; a new stamp tessellates again.
    leaf->patch->heights[0] = 999;
    V3D_PreparePatch(leaf, 5, terrain_);
    EXPECT_EQ(leaf->patch->heights[0], 999);
    V3D_PreparePatch(leaf, 6, terrain_);
    EXPECT_EQ(leaf->patch->heights[0], leaf->heights[0]);

    // A lock that fails keeps the previous vertices.
    leaf->patch->heights[0] = 0;
    gfx::record::RefuseCalls("Lock", 1);
    V3D_PreparePatch(leaf, 7, terrain_);
    EXPECT_EQ(ReadVertices(leaf->patch)[3 * 17 + 5].position[2], p.position[2]);
}

struct PaintCase {
    const char* name;
    double centreX;  // a plateau of material 2, inner radius 40, whose fade reaches vertex (row 6, column 8)
    uint8_t red, green, blue, layer;
};

class PaintBlend : public TessellationTest, public ::testing::WithParamInterface<PaintCase> {};

TEST_P(PaintBlend, ColoursBlendAndTheLayerFollowsTheWeight) {
    const PaintCase& c = GetParam();
    FlatTerrain(33, 16, 0.0);
    V3D_AddDispPlateau(terrain_, nullptr, 2, c.centreX, 96, 0, 40, 200);
    V3DPATCHNODE* leaf = Leaf(terrain_->patchTree);
    V3D_PreparePatch(leaf, 1, terrain_);
    const Vertex p = ReadVertices(leaf->patch)[6 * 17 + 8];
    // Stored blue, green, red, layer.
    EXPECT_EQ(p.colour[2], c.red);
    EXPECT_EQ(p.colour[1], c.green);
    EXPECT_EQ(p.colour[0], c.blue);
    EXPECT_EQ(p.colour[3], c.layer);
    EXPECT_FLOAT_EQ(p.weights[0], c.layer ? 0.1f : 0.0f);
    // Any vertex on the painted layer's mostly bare class puts the patch into the rain pass.
    EXPECT_EQ(leaf->patch->rainPass, 1);
}

// Past the inner edge by 8 of a 16-unit step: weight 0.5, the painted layer; by 11.2: weight 0.3, the own layer.
INSTANTIATE_TEST_SUITE_P(Weights, PaintBlend,
                         ::testing::Values(PaintCase{"half", 128 - 48, 150, 75, 50, 1},
                                           PaintCase{"three_tenths", 128 - 51.2, 130, 85, 70, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TessellationTest, ParentColoursAndAncestorBounds) {
    FlatTerrain(17, 64, 10.0);  // one leaf of step 64
    V3DPATCHNODE* root = terrain_->patchTree;
    V3D_PreparePatch(root, 1, terrain_);
    EXPECT_EQ(ReadVertices(root->patch)[0].parent[0], 0);  // a root has no parent colours
    memset(root->patch->colours, 0, sizeof root->patch->colours);
    root->patch->colours[(16 * 33 + 16) * 4] = 77;  // texel (16, 16): where quadrant 3's vertex (0, 0) sits
    V3D_SplitPatch(root, terrain_);
    V3DPATCHNODE* child = root->children[3];
    child->heights[5 * 21 + 5] = 1e5f;
    child->heights[6 * 21 + 6] = -1e5f;
    V3D_PreparePatch(child, 1, terrain_);
    std::vector<Vertex> v = ReadVertices(child->patch);
    EXPECT_EQ(v[0].parent[0], 77);
    EXPECT_EQ(v[1].parent[0], 0);
    EXPECT_EQ(root->patch->maxHeight, 1e5f);
    EXPECT_EQ(root->patch->minHeight, -1e5f);
    // A narrower child leaves the widened bounds alone.
    V3D_PreparePatch(root->children[0], 1, terrain_);
    EXPECT_EQ(root->patch->maxHeight, 1e5f);
    EXPECT_EQ(root->patch->minHeight, -1e5f);
    // A child whose parent has no patch reads zeros.
    V3D_InvalidatePatches(root, 0, 0, 0, 0);
    ASSERT_EQ(root->patch, nullptr);
    V3D_PreparePatch(child, 2, terrain_);
    EXPECT_EQ(ReadVertices(child->patch)[0].parent[0], 0);
}

TEST_F(TessellationTest, SeasonsAndFactors) {
    FlatTerrain(17, 64, 0.0);
    V3D_PreparePatch(terrain_->patchTree, 1, terrain_);
    V3D_SetTerrainSeason(32, terrain_);
    V3D_SetTerrainSeason(0, terrain_);
    EXPECT_NE(terrain_->patchTree->patch, nullptr);  // nothing invalidated
    EXPECT_EQ(V3D_GetTerrainSeason(), 0);
    V3D_SetTerrainSeason(1, terrain_);
    EXPECT_EQ(V3D_GetTerrainSeason(), 1);
    EXPECT_EQ(terrain_->patchTree->patch, nullptr);
    V3D_SetTerrainSeason(0, nullptr);

    int slot = 42;
    V3D_SetTerrainSeasonData(&slot);
    EXPECT_EQ(V3D_GetTerrainSeasonData(), &slot);
    V3D_SetTerrainSeasonData(nullptr);
    V3D_SetEcosystemFactor(3, 0.25f);
    V3D_SetEcosystemFactor(256, 9.0f);
    EXPECT_EQ(V3D_GetEcosystemFactor(3), 0.25f);
    EXPECT_EQ(V3D_GetEcosystemFactor(256), 1.0f);
    EXPECT_EQ(V3D_GetEcosystemFactor(-1), 1.0f);
}

TEST_F(TessellationTest, AmbienceOfTheDominantEcosystemTiesToTheLowerByte) {
    EXPECT_EQ(V3D_GetAmbienceAt(0, 0, 0.5f, nullptr, nullptr), nullptr);  // no map
    V3DECOSYSTEMS& eco = V3D_Ecosystems();
    // A 3 x 3 map: four cells of 2, four of 1, one of 0.
    static uint8_t map[3 * 4] = {2, 2, 1, 0, 2, 0, 1, 0, 2, 1, 1, 0};
    eco.map = static_cast<uint8_t*>(V3D_Malloc(sizeof map));
    memcpy(eco.map, map, sizeof map);
    eco.mapWidth = eco.mapHeight = 3;
    eco.mapStride = 4;
    eco.xShift = eco.yShift = 4;
    eco.ecosystems.resize(3);
    static char night[] = "night", day[] = "day";
    V3DAMBIANCE entries[2] = {{day, 40, 0.25f, 0.75f}, {night, 20, 0.75f, 1.0f}};
    eco.ecosystems[1].ambiances = V3D_ListCreate();
    for (V3DAMBIANCE& a : entries)
        V3D_ListAddTail(eco.ecosystems[1].ambiances, nullptr, 0, &a);
    int volume = 0, winner = -1;
    EXPECT_STREQ(V3D_GetAmbienceAt(20, 20, 0.5f, &volume, &winner), "day");
    EXPECT_EQ(winner, 1);
    EXPECT_EQ(volume, 40);
    EXPECT_STREQ(V3D_GetAmbienceAt(20, 20, 0.1f, &volume, nullptr), "night");  // none holds it: the last
    EXPECT_EQ(volume, 20);
    V3D_ListDestroy(eco.ecosystems[1].ambiances);
    eco.ecosystems[1].ambiances = nullptr;
}

}  // namespace
