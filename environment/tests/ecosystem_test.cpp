// Ecosystems and ground layers: "ecosys.inf" and season files, the map, ground textures, colour maps, the layer walk
// and the hash tables.
#include <cmath>
#include <cstdint>
#include <set>

#include "core/list.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_patch_lod.h"

namespace {

using terrainwriter::Group;

class EcosystemTest : public TerrainTest {
protected:
    void TearDown() override {
        V3D_FreeEcosystem();
        TerrainTest::TearDown();
    }
    // A 6 x 4 map (rows padded to 8 bytes in memory), two seasons, a solid and an image texture.
    void WriteWorld() {
        std::vector<uint8_t> rows, palette(768);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 6; ++c)
                rows.push_back(uint8_t(r * 10 + c));
        for (int i = 0; i < 768; ++i)
            palette[i] = uint8_t(i * 7);
        Write("ecomap.pcx", terrainwriter::EcosystemMap(6, 4, rows, palette));
        Write("ground.tga", terrainwriter::GroundTga(256, 256, 24, [](int r, int c, uint8_t* rgb) {
                  rgb[0] = r < 128 ? 200 : 100;
                  rgb[1] = c < 128 ? 40 : 80;
                  rgb[2] = 7;
              }));
        terrainwriter::EcosystemFile f;
        f.materials = {"grass", "rock"};
        f.ambiances = {"birds", "wind", "night", "rain"};
        f.blendClasses = {"0.5,0.5,0", "0.05,0.05,0.05", "0.3,0.3,0.3"};
        f.textures = {"#10,20,30", "ground.tga"};
        f.seasons = {{0, "summer.inf"}, {1, "winter.inf"}};
        f.detail = {0.5f, 2.0f};
        f.blendFactor = 0.0f;
        Write("ecosys.inf", terrainwriter::EcosystemText(f));
        Group meadow{{"1,0,0,11,12,0,10,30,60,30,60,0,0", "0,1,5,21,22,0,100,0,90,0,90,1,-1"}, {"3", "3,128,6:30,22"}};
        Group rocks{{"0,2,0,31,32,0,100,0,90,0,90,1,0"}, {}};
        Group none{{}, {}};
        Group ignored{{"0,0,0,41,42,0,100,0,90,0,90,1,0"}, {}};
        Write("summer.inf", terrainwriter::SeasonFile(2, {meadow, rocks, none, ignored}, 4));
        Write("winter.inf", terrainwriter::SeasonFile(1, {Group{{"0,0,21,22,0,50,0,90,0,90,0,0"}, {}}}));
    }
};

TEST_F(EcosystemTest, LoadsTheTables) {
    WriteWorld();
    ASSERT_EQ(V3D_LoadEcosystem(100.0f), 0);
    V3DECOSYSTEMS& eco = V3D_Ecosystems();
    EXPECT_EQ(eco.seasons[0].firstEcosystem, 0);
    EXPECT_EQ(eco.seasons[0].ecosystemCount, 2);  // the layerless group ends the file
    EXPECT_EQ(eco.seasons[0].leaf, 4);
    EXPECT_EQ(eco.seasons[1].firstEcosystem, 2);
    EXPECT_EQ(eco.seasons[1].firstLayer, 3);
    EXPECT_EQ(eco.seasons[1].ecosystemCount, 1);
    ASSERT_EQ(eco.ecosystems.size(), 3u);
    EXPECT_EQ(eco.ecosystems[1].red, 3 * 7);  // palette colour 1
    EXPECT_EQ(eco.materialNames->count, 3);   // "asphalt" appended once
    const V3DGROUNDLAYER& grass = eco.layers[0];
    EXPECT_STREQ(grass.materialName, "grass");
    EXPECT_EQ(grass.surface, 11);
    EXPECT_EQ(grass.maxHeight, 1000.0f);
    EXPECT_NEAR(grass.highSlopeMin, std::cos(M_PI / 6), 1e-6);
    EXPECT_NEAR(grass.lowSlopeMin, 0.5, 1e-6);
    EXPECT_STREQ(eco.layers[1].materialName, "asphalt");  // blend class of kind 2
    EXPECT_EQ(eco.layers[1].value3, 5);
    EXPECT_EQ(eco.layers[3].value3, 0);  // version 1 line
    EXPECT_EQ(eco.layers[3].maxHeight, 5000.0f);
    EXPECT_EQ(eco.blendClasses[0].kind, 0);
    EXPECT_EQ(eco.blendClasses[1].kind, 2);
    EXPECT_EQ(eco.blendClasses[2].kind, 1);
    EXPECT_EQ(eco.detail[1], 2.0f);
    EXPECT_EQ(eco.detail[2], 1.0f);
    EXPECT_EQ(eco.blendFactor, 0.0f);

    // Ambiances: index alone, then volume and a start and end time.
    V3DLIST* ambiances = eco.ecosystems[0].ambiances;
    ASSERT_NE(ambiances, nullptr);
    ASSERT_EQ(ambiances->count, 2);
    auto* whole = static_cast<V3DAMBIANCE*>(ambiances->head->data);
    auto* timed = static_cast<V3DAMBIANCE*>(ambiances->tail->data);
    EXPECT_STREQ(whole->name, "rain");
    EXPECT_EQ(whole->volume, 255);
    EXPECT_EQ(whole->start, 0.0f);
    EXPECT_EQ(whole->end, 1.0f);
    EXPECT_EQ(timed->volume, 128);
    EXPECT_NEAR(timed->start, 0.2708333, 1e-6);
    EXPECT_NEAR(timed->end, 0.9166667, 1e-6);

    // The map's rows are reversed whole with their padding: the first row in memory is the file's last.
    EXPECT_EQ(eco.mapWidth, 6);
    EXPECT_EQ(eco.mapStride, 8);
    EXPECT_EQ(eco.map[0], 30);
    EXPECT_EQ(eco.map[8 + 5], 25);
    EXPECT_EQ(eco.map[3 * 8], 0);

    // The image texture: nine levels of 256 .. 1, box-filtered; its average is the 1 x 1 level.
    const V3DGROUNDTEXTURE& ground = eco.textures[1];
    for (int level = 0; level < 9; ++level)
        EXPECT_NE(ground.levels[level], nullptr) << level;
    EXPECT_EQ(ground.levels[9], nullptr);
    EXPECT_EQ(ground.levels[0][0], 200);  // the top row comes first
    EXPECT_EQ(ground.levels[0][(255 * 256 + 255) * 3 + 1], 80);
    EXPECT_EQ(ground.average[0], 150);
    EXPECT_EQ(ground.average[1], 60);
    EXPECT_EQ(ground.average[2], 7);
    EXPECT_EQ(eco.textures[0].average[2], 30);
}

TEST_F(EcosystemTest, GroundColourWalksTheLayers) {
    WriteWorld();
    ASSERT_EQ(V3D_LoadEcosystem(100.0f), 0);
    const V3DECOSYSTEM* meadow = V3D_EcosystemRecord(0);
    int r, g, b, layer;
    V3D_GetGroundColour(meadow, 4, 0, 0, 500.0f, 0.7f, &r, &g, &b, &layer);  // grass takes it
    EXPECT_EQ(layer, 0);
    EXPECT_EQ(r, 200);
    V3D_GetGroundColour(meadow, 4, 0, 0, 500.0f, 0.95f, &r, &g, &b, &layer);  // too flat: the catch-all
    EXPECT_EQ(layer, 1);
    EXPECT_EQ(b, 30);
    V3D_SetEcosystemDebugColours(1);
    V3D_GetGroundColour(meadow, 4, 0, 0, 500.0f, 0.95f, &r, &g, &b, &layer);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 7);
    V3D_SetEcosystemDebugColours(0);
    EXPECT_EQ(V3D_EcosystemRecord(3), nullptr);
    V3D_GetGroundColour(V3D_EcosystemRecord(3), 4, 0, 0, 0, 1, &r, &g, &b, &layer);  // past the table
    EXPECT_EQ(r, 220);
    EXPECT_EQ(b, 255);
    // Level 1 pixels cover 32 units: shift 5.
    V3D_GetGroundColour(meadow, 5, 64 * 32, 0, 500.0f, 0.7f, &r, &g, &b, &layer);
    EXPECT_EQ(g, 80);
}

TEST_F(EcosystemTest, JumpsSlopeBandsAndNegativeJumps) {
    V3DECOSYSTEMS& eco = V3D_Ecosystems();
    V3DGROUNDTEXTURE solid{};
    V3D_InitSolidGroundTexture(&solid, 1, 2, 3);
    eco.textures.push_back(solid);
    // Bands: at min height the slope must lie in [0.2, 0.6], at max height in [0.5, 0.9].
    V3DGROUNDLAYER band{};
    band.minHeight = 0;
    band.maxHeight = 100;
    band.invRange = 0.01f;
    band.lowSlopeMin = 0.2f;
    band.highSlopeMin = 0.6f;
    band.lowSlopeMax = 0.5f;
    band.highSlopeMax = 0.9f;
    band.lowBound = 0.2f;
    band.highBound = 0.6f;  // the smaller high slope is tested first
    EXPECT_EQ(V3D_LayerAccepts(&band, 0, 0.3f), 1);
    EXPECT_EQ(V3D_LayerAccepts(&band, 100, 0.3f), 0);  // below the band at max height
    EXPECT_EQ(V3D_LayerAccepts(&band, 100, 0.55f), 1);
    EXPECT_EQ(V3D_LayerAccepts(&band, 100, 0.7f), 0);  // above the high bound
    EXPECT_EQ(V3D_LayerAccepts(&band, 50, 0.36f), 1);  // between 0.35 and 0.6 half way
    EXPECT_EQ(V3D_LayerAccepts(&band, 50, 0.34f), 0);
    EXPECT_EQ(V3D_LayerAccepts(&band, 101, 0.55f), 0);

    V3DGROUNDLAYER never = band, always = band;
    never.minHeight = 1000;
    never.maxHeight = 2000;
    always.jump = -1;
    V3DGROUNDLAYER skipper = band;
    skipper.jump = 1;  // when it matches, the next layer is skipped
    for (const V3DGROUNDLAYER& l : {skipper, always, band, never})
        eco.layers.push_back(l);
    V3DECOSYSTEM e{};
    e.layerCount = 4;
    for (int i = 0; i < 4; ++i)
        e.layers[i] = i;
    int r, g, b, layer;
    V3D_GetGroundColour(&e, 4, 0, 0, 0.0f, 0.3f, &r, &g, &b, &layer);
    EXPECT_EQ(layer, 2);  // skipper matched and jumped over the catch-all
    V3D_GetGroundColour(&e, 4, 0, 0, 500.0f, 0.3f, &r, &g, &b, &layer);
    EXPECT_EQ(layer, 1);  // no match: the negative jump takes it
    e.layers[1] = 3;      // without a catch-all nothing matches: the last layer examined
    V3D_GetGroundColour(&e, 4, 0, 0, 500.0f, 0.3f, &r, &g, &b, &layer);
    EXPECT_EQ(layer, 3);
    EXPECT_EQ(r, 1);
}

TEST_F(EcosystemTest, RefusedLinesAndFiles) {
    WriteWorld();
    // Texture 9, blend class 300 and material 3 are outside their tables.
    Write("winter.inf",
          terrainwriter::SeasonFile(2, {Group{{"9,0,0,1,1,0,1,0,90,0,90,0,0", "0,300,0,1,1,0,1,0,90,0,90,0,0",
                                               "0,0,0,1,1,0,1,0,90,0,90,3,0", "0,0,0,1,1,0,1,0,90,0,90,0,0"},
                                              {"99"}}}));
    ASSERT_EQ(V3D_LoadEcosystem(1.0f), 0);
    EXPECT_EQ(V3D_Ecosystems().seasons[1].ecosystemCount, 1);
    EXPECT_EQ(V3D_Ecosystems().ecosystems[2].layerCount, 1);
    EXPECT_EQ(V3D_Ecosystems().ecosystems[2].ambiances, nullptr);

    Write("ground.tga",
          terrainwriter::GroundTga(64, 32, 32, [](int, int, uint8_t* rgb) { rgb[0] = rgb[1] = rgb[2] = 1; }));
    EXPECT_EQ(V3D_LoadEcosystem(1.0f), 18);  // not square
    Write("ground.tga",
          terrainwriter::GroundTga(48, 48, 32, [](int, int, uint8_t* rgb) { rgb[0] = rgb[1] = rgb[2] = 1; }));
    EXPECT_EQ(V3D_LoadEcosystem(1.0f), 18);  // not a power of two
    WriteWorld();
    Write("winter.inf", "");
    folder_->Write("summer.inf", "");
    std::remove(Path("summer.inf").c_str());
    EXPECT_EQ(V3D_LoadEcosystem(1.0f), 18);  // a missing season file
    std::remove(Path("ecosys.inf").c_str());
    EXPECT_EQ(V3D_LoadEcosystem(1.0f), 18);
}

TEST_F(EcosystemTest, ColourMapsOverrideAndClamp) {
    Write("c0.raw", terrainwriter::ColourMap(2, 2, [](int r, int c, uint8_t* rgb) {
              rgb[0] = uint8_t(r * 2 + c);
              rgb[1] = rgb[2] = 0;
          }));
    Write("short.raw", std::string(11, '\0'));
    V3DECOSYSTEMS& eco = V3D_Ecosystems();
    int before = eco.colourMapCount;
    EXPECT_EQ(V3D_AddGroundColourMap(1, nullptr, 0, 0, 2, 2, 1.0f, "short.raw"), -1);
    EXPECT_EQ(V3D_AddGroundColourMap(0, nullptr, 0, 0, 2, 2, 1.0f, "c0.raw"), -1);
    int index = V3D_AddGroundColourMap(1, nullptr, 100, 100, 2, 2, 0.01f, "c0.raw");
    ASSERT_EQ(index, before);
    int r, g, b, layer = 9;
    if (index == 0) {
        V3D_GetGroundColour(nullptr, 4, 250, 90, 0, 1, &r, &g, &b, &layer);  // clamped to column 1, row 0
        EXPECT_EQ(r, 1);
        EXPECT_EQ(layer, 0);
        V3D_GetGroundColour(nullptr, 4, 150, 150, 0, 1, &r, &g, &b, &layer);
        EXPECT_EQ(r, 0);
    }
    int ox = 0;
    float scale = 0;
    EXPECT_EQ(V3D_GetGroundColourMap(index, &ox, nullptr, nullptr, nullptr, &scale), 1);
    EXPECT_EQ(ox, 100);
    V3D_EnableGroundColourMap(index, 0);
    EXPECT_EQ(V3D_GetGroundColourMap(index, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(V3D_GetGroundColourMap(99, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(TerrainHash, TablesArePermutationsWithTheirHeadsAndTheRangeHolds) {
    const int heads[4][4] = {{0, 82, 203, 124}, {0, 174, 187, 179}, {110, 66, 89, 208}, {203, 36, 91, 111}};
    for (int t = 0; t < 4; ++t) {
        std::set<int> values(V3D_TerrainHashTables[t], V3D_TerrainHashTables[t] + 256);
        EXPECT_EQ(values.size(), 256u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(V3D_TerrainHashTables[t][i], heads[t][i]);
    }
    // a = b = 0: every byte maps through entry 0 (0, 0, 110, 203 for tables 1 to 4).
    uint32_t pa = 203u | 110u << 8, pb = 110u << 16 | 203u << 24;
    uint32_t n = pa * 57u + pb;
    n ^= n << 13;
    int32_t expected = int32_t((n * (n * n * 15731u + 789221u) - 771171059u) & 0x7fffffffu) - 0x3fffffff;
    EXPECT_EQ(V3D_TerrainHash(0, 0), expected);
    for (int i = -50; i < 50; ++i) {
        int32_t h = V3D_TerrainHash(i * 7919, i * 104729);
        EXPECT_GE(h, -1073741823);
        EXPECT_LE(h, 1073741824);
    }
    EXPECT_NE(V3D_TerrainHash(1, 2), V3D_TerrainHash(2, 1));
    EXPECT_EQ(V3D_TerrainHashFirst(0), pa);
    EXPECT_EQ(V3D_TerrainHashSecond(0), pb);
    // The halves a grid of hashes takes once per column and row, byte by byte through the tables (the first
    // coordinate's low byte through table 4, the second's through table 1), and their mix, at the sign and byte edges.
    auto permute = [](int32_t v, const int (&tables)[4]) {
        uint32_t u = uint32_t(v), out = 0;
        for (int byte = 0; byte < 4; ++byte)
            out |= uint32_t(V3D_TerrainHashTables[tables[byte]][(u >> (8 * byte)) & 0xFF]) << (8 * byte);
        return out;
    };
    const int32_t edges[] = {INT32_MIN, INT32_MIN + 1, -65536, -256, -1, 0, 1, 255, 256, 65535, 16777216, INT32_MAX};
    for (int32_t a : edges)
        for (int32_t b : edges) {
            SCOPED_TRACE(testing::Message() << a << ", " << b);
            EXPECT_EQ(V3D_TerrainHashFirst(a), permute(a, {3, 2, 1, 0}));
            EXPECT_EQ(V3D_TerrainHashSecond(b), permute(b, {0, 1, 2, 3}));
            EXPECT_EQ(V3D_TerrainHashMix(V3D_TerrainHashFirst(a), V3D_TerrainHashSecond(b)), V3D_TerrainHash(a, b));
        }
}

TEST_F(EcosystemTest, TheMapIsLaidOverTheTerrain) {
    WriteWorld();
    ASSERT_EQ(V3D_LoadEcosystem(100.0f), 0);
    FlatTerrain(385, 16, 0.0);  // m 24, h 32: a root of 512 samples, 8192 units; the 6-wide map cells are 1365
    V3DECOSYSTEMS& eco = V3D_Ecosystems();
    EXPECT_EQ(eco.xShift, 10);     // 8192 / 6 = 1365: log2 10.4
    EXPECT_EQ(eco.yShift, 11);     // 8192 / 4 = 2048
    EXPECT_EQ(eco.xJitter, 0.0f);  // blend factor 0
    EXPECT_EQ(V3D_SampleEcosystem(0, 0), 30);
    EXPECT_EQ(V3D_SampleEcosystem(2048 * 3 + 5, 1024 * 2 + 1), 2);
    EXPECT_EQ(V3D_SampleEcosystem(100000, 100000), 5);  // clamped
    EXPECT_EQ(V3D_GetEcosystemAt(0, 2048 * 3, 0), 0);
    V3D_SetEcosystemBlendFactor(terrain_, 2.0f);
    EXPECT_FLOAT_EQ(eco.xJitter, float((8192 / 6) >> 1) * 2.0f / 1073741824.0f);

    // A terrain whose layer word is 0 switches the ecosystem colours off for the patches of its walk.
    int r, g, b, layer;
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        terrain_->layerFlag = flag;
        V3D_BeginPatchSelection(terrain_);
        V3D_GetGroundColour(V3D_EcosystemRecord(0), 4, 0, 0, 500.0f, 0.7f, &r, &g, &b, &layer);
        EXPECT_EQ(r, flag ? 200 : 220);  // grass's texel, else the plain colour
        EXPECT_EQ(b, flag ? 7 : 255);
    }
}

}  // namespace
