// A writer-made world loaded from an archive in the world start-up order: heights follow the features, a cut-out
// holes the ground, both .dat files round-trip and shutdown leaves no device object behind.
#include <cstring>
#include <map>

#include "core/alloc.h"
#include "environment/tests/terrain_test_support.h"
#include "models/model_queries.h"

namespace {

using terrainwriter::Group;

constexpr int kUnits = 256;
double Base(double x) {
    return 2.0 * x / kUnits;  // two units of height per sample along x
}

// The files of the world, by archive name.
std::map<std::string, std::string> WorldFiles() {
    std::map<std::string, std::string> files;
    files["hfield.raw"] = terrainwriter::HeightfieldInt16(257, [](int, int column) { return 2.0 * column; });
    files["hfield.cfg"] = terrainwriter::HeightfieldConfig(0, kUnits, 1.0f, 0, 0);
    std::vector<uint8_t> map(8 * 8, 0), palette(768, 90);
    files["ecomap.pcx"] = terrainwriter::EcosystemMap(8, 8, map, palette);
    files["grass.tga"] =
        terrainwriter::GroundTga(16, 16, 32, [](int, int, uint8_t* rgb) { rgb[0] = rgb[1] = rgb[2] = 9; });
    terrainwriter::EcosystemFile eco;
    eco.materials = {"grass"};
    eco.ambiances = {"birds"};
    eco.blendClasses = {"0.3,0.3,0.4"};
    eco.textures = {"#1,2,3", "grass.tga"};
    eco.seasons = {{0, "summer.inf"}, {2, "winter.inf"}};
    files["ecosys.inf"] = terrainwriter::EcosystemText(eco);
    files["summer.inf"] = terrainwriter::SeasonFile(2, {Group{{"1,0,0,1,1,0,100,0,90,0,90,0,0"}, {"0"}}});
    files["winter.inf"] = terrainwriter::SeasonFile(1, {Group{{"0,0,1,1,0,100,0,90,0,90,0,0"}, {}}});
    return files;
}

class WorldLoadTest : public TerrainTest {};

TEST_F(WorldLoadTest, LoadsInStartUpOrderFromAnArchive) {
    std::map<std::string, std::string> files = WorldFiles();
    // The .dat files come from the store's own writers, on a terrain built from the same heightfield.
    for (const auto& [name, bytes] : files)
        Write(name, bytes);
    V3DTERRAIN* writer = MakeTerrain();
    V3D_LoadHeightfieldFromConfig(writer);
    ASSERT_NE(writer->patchTree, nullptr);
    auto* cells = static_cast<uint8_t*>(V3D_Malloc(25));
    memset(cells, 128, 25);
    cells[12] = 228;
    V3DDISPMAP* map = V3D_AddDispMap(writer, cells, 5, 5);
    const double roadStart[2] = {20000, 5120}, roadEnd[2] = {30000, 5120};
    ASSERT_NE(V3D_AddDispPlateau(writer, nullptr, 2, 10240, 10240, 500, 1000, 2000), nullptr);
    ASSERT_NE(V3D_AddDispRoad(roadEnd, writer, nullptr, 3, roadStart, 300, 600, 100, 300), nullptr);
    ASSERT_NE(V3D_AddDispStamp(map, writer, nullptr, 0, 40960, 40960, 0, 2560, 2560, 4, 0, 0), nullptr);
    ASSERT_EQ(V3D_SaveDispMaps(writer, Path("displacement.dat").c_str()), 1);
    ASSERT_EQ(V3D_SaveDispFeatures(writer, Path("terrain.dat").c_str()), 1);
    files["displacement.dat"] = folder_->Read("displacement.dat");
    files["terrain.dat"] = folder_->Read("terrain.dat");
    V3D_DestroyTerrain(writer);
    terrain_ = nullptr;
    V3D_EnvironmentShutdown();
    VF_PopPath();  // from here on only the archive serves the files
    folder_ = std::make_unique<os::TempDir>("zx_world");
    VF_PushPath((folder_->path() + "/").c_str(), nullptr);

    const std::string archive = *folder_ / "world.yfs";
    VFDIR* writing = VF_CreateDir(archive.c_str());
    ASSERT_NE(writing, nullptr);
    for (const auto& [name, bytes] : files)
        ASSERT_EQ(VF_AddBuffer(writing, bytes.data(), uint32_t(bytes.size()), name.c_str(), 0), 0) << name;
    ASSERT_EQ(VF_CloseDir(writing), 0);
    VFDIR* dir = VF_OpenDir(archive.c_str());
    ASSERT_NE(dir, nullptr);
    V3D_TerrainDataDir = dir;

    V3D_EnvironmentInit();
    terrain_ = V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250.0f);
    ASSERT_NE(terrain_, nullptr);
    ASSERT_EQ(V3D_LoadEcosystem(100.0f), 0);
    V3D_LoadHeightfieldFromConfig(terrain_);
    ASSERT_NE(terrain_->patchTree, nullptr);
    V3D_DisableWaterRefresh();
    ASSERT_EQ(V3D_LoadDispMaps(terrain_), 1);
    ASSERT_EQ(V3D_LoadDispFeatures("terrain.dat", terrain_), 1);
    EXPECT_EQ(V3D_Ecosystems().seasons[2].ecosystemCount, 1);
    EXPECT_EQ(V3D_GetWaterRefresh(), 0);

    // Grid points: the height is the displaced sample itself.
    struct {
        double x, y, expected;
    } points[] = {
        {10240, 10240, 500},                          // plateau centre
        {10752, 10240, 500},                          // inside its inner circle
        {25088, 5120, 100 + 200 * (5088.0 / 10000)},  // on the road: its height along the run
        {40960, 40960, Base(40960) + 25 * 4},         // stamp: a quarter of the 100 bump, times 4
        {60000, 30000, Base(60000)},                  // bare ground
        {60000.5, 30000.25, Base(60000.5)},           // between grid points of the plane
    };
    for (const auto& p : points)
        EXPECT_NEAR(V3D_GetTerrainHeight(terrain_, p.x, p.y), p.expected, 1e-2 * (1 + p.expected / 100))
            << p.x << "," << p.y;

    // A scene object's cut-out volume holes the ground.
    V3DCUTOUTPLANE planes[6] = {{1, 0, 0, 50100},   {-1, 0, 0, -49900}, {0, 1, 0, 50100},
                                {0, -1, 0, -49900}, {0, 0, 1, 5000},    {0, 0, -1, 0}};
    V3DCUTOUT volume{49900, 49900, 50100, 50100, 6, planes};
    V3DCUTOUTGROUP group{49900, 49900, 50100, 50100, 1, &volume};
    V3D_AddTerrainCutout(terrain_, &group);
    EXPECT_EQ(V3D_GetTerrainHeight(terrain_, 50000, 50000), V3D_NO_GROUND);
    EXPECT_NEAR(V3D_GetTerrainHeight(terrain_, 50200, 50000), Base(50200), 1e-2);
    V3D_RemoveTerrainCutout(terrain_, &group);

    // Both files round-trip.
    ASSERT_EQ(V3D_SaveDispMaps(terrain_, (*folder_ / "d2.dat").c_str()), 1);
    ASSERT_EQ(V3D_SaveDispFeatures(terrain_, (*folder_ / "t2.dat").c_str()), 1);
    EXPECT_EQ(folder_->Read("d2.dat"), files["displacement.dat"]);
    EXPECT_EQ(folder_->Read("t2.dat"), files["terrain.dat"]);

    // Shutdown in the application's order leaves no device object of the terrain behind.
    V3D_DestroyTerrain(terrain_);
    terrain_ = nullptr;
    V3D_EnvironmentShutdown();
    V3D_FreeEcosystem();
    V3D_TerrainDataDir = nullptr;
    VF_CloseDir(dir);
    V3D_Shutdown();
    EXPECT_EQ(gfx::record::LiveObjects(), 0);
    ASSERT_EQ(V3D_Init(), 0);  // the fixture's teardown shuts the engine down again
}

}  // namespace
