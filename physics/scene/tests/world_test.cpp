// The whole road on Bullet over the game's own terrain: a 257 x 257 heightfield written by the test with a flat
// stretch, hills and a cut-out; an observer walks 40,000 units while pages build through events and go 601 steps
// after leaving the grid; a dropped box rests on the ground; a ray falls through the cut-out; thirty actors page in
// ten a frame on a slow clock and out behind the observer; the shutdown leaves nothing. Tree types hand the physics
// their shapes and keep loading after the physics gave up on them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "environment/v3d_clutter.h"
#include "environment/v3d_images.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_terrain_queries.h"
#include "environment/v3d_trees.h"
#include "models/model_queries.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_queries.h"
#include "physics/objects/physics_actor.h"
#include "physics/scene/scene_mgr.h"
#include "physics/scene/terrain_mgr.h"
#include "physics/scene/world_link.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "platform/os/time_source.h"
#include "render/v3d_device.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "tools/collection_builder.h"
#include "tools/physics_test_scenes.h"
#include "tools/terrain_writer.h"
#include "tools/tree_mesh_writer.h"

namespace {

constexpr int kSide = 257;
constexpr int kUnits = 128;  // 257 samples 128 units apart: 32768 units, four pages a side

// Flat at 300 west of x = 8192, hills east of it.
double HeightAt(int row, int column) {
    const double x = column * kUnits, y = row * kUnits;
    return x < 8192 ? 300.0 : 300.0 + 400.0 * std::sin((x - 8192) / 2500.0) * std::cos(y / 3100.0);
}

// Every read of the counter takes 100 ms: a machine too slow for the paging budget.
class SlowClock final : public os::ManualTimeSource {
public:
    int64_t PerfCounter() override {
        AdvanceMilliseconds(100);
        return ManualTimeSource::PerfCounter();
    }
};

class Walker final : public IPositionObserver {
public:
    void GetPosition(double out[3]) override {
        for (int i = 0; i < 3; ++i)
            out[i] = at[i];
    }
    double at[3] = {2000, 16000, 0};
};

class Owner final : public IPhysicsCollidable {
public:
    Owner() : IPhysicsCollidable(kDynamicObject) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
};

// A cut-out box from (20100, 8300) to (20400, 8600), all heights.
struct Cutout {
    std::vector<V3DCUTOUTPLANE> planes{{1, 0, 0, 20400},  {-1, 0, 0, -20100}, {0, 1, 0, 8600},
                                       {0, -1, 0, -8300}, {0, 0, 1, 1e6},     {0, 0, -1, 1e6}};
    V3DCUTOUT volume{20100, 8300, 20400, 8600, 6, planes.data()};
    V3DCUTOUTGROUP group{20100, 8300, 20400, 8600, 1, &volume};
};

TEST(PhysicsWorld, AnObserverWalksOverTheGameTerrainOnBullet) {
    VF_Init();
    gfx::record::Reset();
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
    V3D_EnvironmentInit();
    V3D_InitSceneSystem();
    os::TempDir folder("zx_physics_world");
    VF_PushPath((folder.path() + "/").c_str(), nullptr);
    V3D_TerrainDataDir = nullptr;
    folder.Write("hfield.raw", terrainwriter::HeightfieldInt16(kSide, HeightAt));
    V3DTERRAIN* terrain =
        V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250.0f);
    ASSERT_NE(terrain, nullptr);
    V3D_LoadHeightfield(terrain, kUnits, 1.0f, 1);
    Cutout cutout;
    V3D_AddTerrainCutout(terrain, &cutout.group);
    V3DSCENE* world = V3D_CreateScene();
    ASSERT_NE(world, nullptr);
    ASSERT_NE(V3D_AddTerrainObject(world, terrain), nullptr);

    ASSERT_TRUE(nx::SelectBackend("bullet"));
    physics_tools::InstallTestScenes();
    InstallPhysicsWorldLink();
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    ASSERT_TRUE(engine->Initialize(nullptr, "", 10000.0f, false));
    const double origin[3] = {16384, 16384, 0};
    IPhysicsScene* scene = engine->CreateScene(origin, world, 0);
    ASSERT_NE(scene, nullptr);
    auto* mgr = static_cast<PhysicsSceneMgrImpl*>(engine->GetSceneMgr());
    Walker walker;
    mgr->SetPositionObserver(&walker);
    auto frame = [&] {
        engine->Update(1.0f / 60.0f);
        engine->UpdateScenesOnly(1.0f / 60.0f);
    };

    // Thirty pageable boxes 60 m ahead of the walker (static: nothing falls while they wait).
    Owner owner;
    std::vector<std::unique_ptr<PhysicsActorImpl>> boxes;
    for (int i = 0; i < 30; ++i) {
        nx::ActorDesc desc;
        desc.shapes.resize(1);
        desc.shapes[0].dimensions = {0.5f, 0.5f, 0.5f};
        desc.globalPose = nx::TranslationPose(-163.84f + 140.0f + (i % 6), -0.0f + (i / 6), 10);
        boxes.emplace_back(PhysicsActorImpl::Create(kObject, &desc, nullptr, scene, kActorStartPagedOut));
        boxes.back()->SetOwner(&owner);
    }
    auto pagedIn = [&] {
        int n = 0;
        for (auto& box : boxes)
            n += box->IsPagedOut() ? 0 : 1;
        return n;
    };

    IPhysicsTerrainMgr* base = engine->CreateTerrainMgr(scene, walker.at);
    ASSERT_NE(base, nullptr);
    auto* terrainMgr = static_cast<PhysicsTerrainMgrImpl*>(base);
    frame();
    EXPECT_TRUE(terrainMgr->GetPage(4)->IsInScene());
    {
        SlowClock slow;
        os::ScopedTimeSource clock(slow);
        // 140 m east of the region's start: out of the box, the boxes come within reach, ten a frame.
        walker.at[0] = 9000;
        for (int expected : {10, 20, 30}) {
            frame();
            EXPECT_EQ(pagedIn(), expected);
        }
    }
    // East to 30000 and back west to 18000: 40,000 units.
    double walked = 7000;
    int cutoutRows = 0;
    auto step = [&](double dx) {
        walker.at[0] += dx;
        walked += std::fabs(dx);
        terrainMgr->Update(walker.at);
        frame();
        for (int i = 0; i < 9; ++i)
            if (PageRef page = terrainMgr->GetPage(i);
                page && page->GetCell()[0] == 16384 && page->GetCell()[1] == 8192 && page->IsInScene())
                cutoutRows = page->Rows();
    };
    while (walker.at[0] < 30000)
        step(100);
    EXPECT_EQ(pagedIn(), 0);  // 155 m behind the walker
    while (walker.at[0] > 18000)
        step(-100);
    EXPECT_NEAR(walked, 40000, 100);
    EXPECT_EQ(cutoutRows, 257);  // the cell under the cut-out has 32-unit samples
    EXPECT_EQ(pagedIn(), 30);    // within reach again
    // The first page of the walk left the grid long ago: 601 steps after its last touch it goes.
    EXPECT_TRUE(PhysicsTerrainMgrImpl::CachedPage(0, 16384));
    for (int i = 0; i < 601; ++i)
        engine->UpdateScenesOnly(1.0f / 60.0f);
    walker.at[1] -= 8192;  // one page south: a recentring
    terrainMgr->Update(walker.at);
    frame();
    EXPECT_FALSE(PhysicsTerrainMgrImpl::CachedPage(0, 16384));
    walker.at[1] += 8192;
    terrainMgr->Update(walker.at);
    frame();

    // A box dropped from 10 m over the flat stretch comes to rest on the ground (heights 300 units there).
    const double drop[3] = {4000, 20000, 0};
    walker.at[0] = drop[0], walker.at[1] = drop[1];
    terrainMgr->Update(walker.at);
    frame();
    // The ground at the pages' 128-unit spacing (the deepest render level adds finer detail than collision has).
    const float ground = V3D_GetDisplacementHeight(terrain, drop[0], drop[1]);
    ScenePosition start;
    const double above[3] = {drop[0], drop[1], ground + 1000.0};
    GameToPhysicsPosition(above, scene, &start);
    nx::Actor* box = physics_tools::AddBox(scene, owner.GetHandle(), kDynamicObject,
                                           {float(start.physics[0]), float(start.physics[1]), float(start.physics[2])},
                                           {0.25f, 0.25f, 0.25f}, 1.0f);
    ASSERT_NE(box, nullptr);
    for (int i = 0; i < 240; ++i)
        frame();
    const float restingBottom = box->getGlobalPosition().z - 0.25f;
    EXPECT_NEAR(restingBottom * 100.0f, ground, 2.0f);

    // Straight down the cut-out: the terrain page has a hole there.
    const float down[3] = {0, 0, -1};
    walker.at[0] = 20250, walker.at[1] = 8450;
    terrainMgr->Update(walker.at);
    frame();
    const float overHole[3] = {20250, 8450, 2000};
    EXPECT_EQ(engine->GetRaycast()->CastRay(overHole, down, 1u << kTerrain, 4000), 0);
    const float overGround[3] = {20250, 9000, 2000};
    EXPECT_EQ(engine->GetRaycast()->CastRay(overGround, down, 1u << kTerrain, 4000), 1);

    // Shutdown leaves nothing: no page, no pageable, no runtime.
    mgr->SetPositionObserver(nullptr);
    scene->GetSdkScene()->releaseActor(*box);
    boxes.clear();
    engine->Shutdown();
    EXPECT_EQ(PhysicsTerrainMgrImpl::CachedPages(), 0u);
    EXPECT_EQ(PhysicsHandleMgr<IPhysicsPageable>::LiveCount(), 0u);
    SetPhysicsWorldLink({});

    V3D_DestroyScene(world);
    V3D_RemoveTerrainCutout(terrain, &cutout.group);
    V3D_DestroyTerrain(terrain);
    V3D_ShutdownSceneSystem();
    V3D_EnvironmentShutdown();
    VF_PopPath();
    V3D_Shutdown();
}

TEST(PhysicsWorld, TreeTypesServeTheirShapesWithoutSpoilingTheirOwnLoading) {
    VF_Init();
    gfx::record::Reset();
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
    os::TempDir folder("zx_physics_trees");
    VF_PushPath((folder.path() + "/").c_str(), nullptr);
    V3D_InitTrees();
    ASSERT_TRUE(nx::SelectBackend("bullet"));
    physics_tools::InstallTestScenes();
    InstallPhysicsWorldLink();
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    ASSERT_TRUE(engine->Initialize(nullptr, "", 10000.0f, false));
    const PhysicsWorldLink& link = GetPhysicsWorldLink();

    // Sphere, cylinder, box and cone, as the writer was given them.
    const treemeshwriter::TreeMesh oak = treemeshwriter::SampleTree(100, 800, 2, "bark.tga");
    const std::string bytes = treemeshwriter::Write(oak);
    folder.Write("Trees2/oak", bytes);
    V3DTREETYPE* type = V3D_CreateTreeType("Trees2\\oak", nullptr, 24384, 48768);
    ASSERT_EQ(link.treePrimitiveCount(type), 4);
    char name[256];
    ASSERT_TRUE(link.treeModelName(name, type, sizeof(name)));
    EXPECT_STREQ(name, "Trees2\\oak");
    char shortName[5];
    ASSERT_TRUE(link.treeModelName(shortName, type, sizeof(shortName)));
    EXPECT_STREQ(shortName, "Tree");
    float matrix[16] = {7};
    EXPECT_EQ(link.treeRotationMatrix(matrix, 60), 0);
    EXPECT_EQ(matrix[0], 7);

    // The file is gone when the physics first wants the shapes: no collision, and the type stops offering them...
    std::filesystem::remove(folder / "Trees2/oak");
    EXPECT_EQ(engine->GetObjectByName(name, type), 0u);
    EXPECT_EQ(link.treePrimitiveCount(type), 0);
    // ...but it still loads whole once the file is back, and then builds.
    folder.Write("Trees2/oak", bytes);
    V3D_LoadTreeTypeMeshes(type);
    ASSERT_TRUE(link.treeTypeLoaded(type));
    ASSERT_EQ(link.treePrimitiveCount(type), 4);
    const uint8_t* records = link.treePrimitives(type);
    ASSERT_NE(records, nullptr);
    for (size_t i = 0; i < oak.shapes.size(); ++i) {
        const uint8_t* record = records + i * kTreePrimitiveBytes;
        int32_t kind;
        float values[6];
        std::memcpy(&kind, record, 4);
        std::memcpy(values, record + 4, sizeof(values));
        EXPECT_EQ(kind, oak.shapes[i].kind) << i;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(values[k], oak.shapes[i].offset[k]) << i;
            EXPECT_EQ(values[3 + k], oak.shapes[i].size[k]) << i;
        }
    }
    EXPECT_NE(engine->GetObjectByName(name, type), 0u);

    // Without the tree system there is nothing to ask.
    V3D_FreeTreeType(type);
    V3D_ShutdownTrees();
    std::vector<PhysicsTreeSpot> spots;
    const int32_t everywhere[4] = {0, 0, 8388608, 8388608};
    link.queryTrees(everywhere, spots);
    EXPECT_TRUE(spots.empty());
    engine->Shutdown();
    SetPhysicsWorldLink({});
    VF_PopPath();
    V3D_Shutdown();
}

// The clutter through the link, over a flat terrain of four clutter pages whose map grows one type everywhere: the
// meshes in a rectangle with their poses and the collection mesh's name as their model; none while the clutter is
// down.
TEST(PhysicsWorld, TheClutterAnswersItsMeshesInARectangleWithTheirModels) {
    VF_Init();
    gfx::record::Reset();
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
    V3D_EnvironmentInit();
    os::TempDir folder("zx_physics_clutter");
    VF_PushPath((folder.path() + "/").c_str(), nullptr);
    V3D_TerrainDataDir = nullptr;
    folder.Write("hfield.raw", terrainwriter::HeightfieldInt16(257, [](int, int) { return 5.0; }));
    V3DTERRAIN* terrain =
        V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250.0f);
    ASSERT_NE(terrain, nullptr);
    V3D_LoadHeightfield(terrain, 512, 1.0f, 1);
    collbuilder::Collection pebbles;
    pebbles.meshes = {collbuilder::Quad(20, 0, "pebble.v3c"), collbuilder::Quad(20, 0, "")};
    const std::vector<uint8_t> bytes = collbuilder::Build(pebbles);
    folder.Write("pebbles.col", std::string(bytes.begin(), bytes.end()));
    folder.Write("grass.tga", terrainwriter::RgbaTga(2, 2, [](int, int, uint8_t* rgba) { rgba[1] = rgba[3] = 255; }));
    const uint8_t map[4] = {1, 1, 1, 1};
    uint8_t palette[768] = {};
    ASSERT_EQ(V3D_WritePCX((folder / "map.pcx").c_str(), 2, palette, map, 2, 2), 1);
    folder.Write("clutter.inf",
                 "version=2\ntexture=map.pcx\n-begintypes-\n-clutter- pebbles.col\n"
                 "object=0,0,0,0,0,0,0\nobject=1,100,0,0,0,0,0\n-endclutter-\n-endtypes-\n"
                 "-begingroups-\n-begingroup- 1\nclutter=pebbles.col\n-endgroup-\n-endgroups-\n");
    InstallPhysicsWorldLink();
    const PhysicsWorldLink& link = GetPhysicsWorldLink();
    ASSERT_TRUE(link.clutterSystemSetTerrain && link.clutterSystemUpdateAt && link.queryClutter &&
                link.clutterModelName);
    const int32_t rect[4] = {60000, 61000, 70000, 69000};
    std::vector<PhysicsClutterSpot> spots;
    link.queryClutter(rect, spots);
    EXPECT_TRUE(spots.empty()) << "no clutter yet";

    V3D_ClutterInit();
    ASSERT_EQ(V3D_ClutterLoad(), 0);
    link.clutterSystemSetTerrain(terrain);
    const double owner[3] = {65000, 65000, 200};
    link.clutterSystemUpdateAt(owner);
    link.queryClutter(rect, spots);
    ASSERT_FALSE(spots.empty());
    // What the clutter holds in the rectangle, counted over a square around the whole world.
    V3DLIST* all = V3D_ListCreate();
    const double centre[2] = {65536, 65536};
    V3D_ClutterCollectInSquare(centre, 65536, all);
    size_t inside = 0;
    for (V3DLISTNODE* n = all->head; n; n = n->next) {
        const auto* i = static_cast<const V3DCLUTTERINSTANCE*>(n->data);
        inside += i->x >= rect[0] && i->x <= rect[2] && i->y >= rect[1] && i->y <= rect[3];
    }
    V3D_ListDestroy(all);
    EXPECT_EQ(spots.size(), inside);
    int named = 0;
    for (const PhysicsClutterSpot& spot : spots) {
        EXPECT_TRUE(spot.position[0] >= rect[0] && spot.position[0] <= rect[2] && spot.position[1] >= rect[1] &&
                    spot.position[1] <= rect[3]);
        // Placed 5 under the ground (height 5), then set on it where finer nodes refined the height.
        EXPECT_TRUE(spot.position[2] > -0.01 && spot.position[2] < 5.01) << spot.position[2];
        EXPECT_EQ(spot.pose[3], 0);
        EXPECT_EQ(spot.pose[7], 0);
        EXPECT_EQ(spot.pose[11], 0);
        EXPECT_NEAR(spot.pose[0] * spot.pose[0] + spot.pose[4] * spot.pose[4] + spot.pose[8] * spot.pose[8], 1, 1e-4);
        char model[256];
        if (link.clutterModelName(model, spot.type, spot.object, sizeof(model))) {
            EXPECT_EQ(spot.object, 0);
            EXPECT_STREQ(model, "pebble.v3c");
            ++named;
        } else {
            EXPECT_EQ(spot.object, 1) << "the unnamed mesh has no model";
        }
    }
    EXPECT_GT(named, 0);
    char tiny[4];
    ASSERT_TRUE(link.clutterModelName(tiny, spots[0].type, 0, sizeof(tiny)));
    EXPECT_STREQ(tiny, "peb");
    EXPECT_FALSE(link.clutterModelName(tiny, spots[0].type, 2, sizeof(tiny)));

    V3D_ClutterShutdown();
    spots.clear();
    link.queryClutter(rect, spots);
    EXPECT_TRUE(spots.empty());
    link.clutterSystemUpdateAt(owner);  // nothing to grow
    SetPhysicsWorldLink({});
    V3D_DestroyTerrain(terrain);
    V3D_EnvironmentShutdown();
    VF_PopPath();
    V3D_Shutdown();
}

}  // namespace
