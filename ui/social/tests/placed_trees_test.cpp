// The placed tree manager: the search threshold (24999 vs 25000 units), the first search after creation or a reset,
// a placement on the square's edge, leaving and coming back within one interval, trees made only on displacement
// terrain with a scene, and on Bullet a placed tree's collision where it stands (none for a kind without shapes).
#include "ui/social/placed_trees.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/quadtree.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_trees.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_queries.h"
#include "physics/engine/physics_scene.h"
#include "physics/scene/physics_instance.h"
#include "physics/scene/scene_object_hook.h"
#include "physics/scene/world_link.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "render/v3d_device.h"
#include "scene/scene_owners.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "tools/physics_test_scenes.h"
#include "tools/tree_mesh_writer.h"

namespace {

constexpr double R = PlacedTreeMgr::kHalfSize, T = PlacedTreeMgr::kMoveThreshold;

class PlacedTreesTest : public ::testing::Test {
protected:
    void SetUp() override {
        V3D_QuadTreeSystemInit();
        mgr = PlacedTreeMgr::Instance();
        ASSERT_NE(mgr, nullptr);
    }
    void TearDown() override {
        delete PlacedTreeMgr::Instance();
        PlacedTreeMgr::Links() = PlacedTreeLinks{};
        V3D_QuadTreeSystemShutdown();
    }
    // The ids in range, ascending.
    std::vector<int32_t> InRange() const {
        std::vector<int32_t> ids;
        for (const PlacedTree* p : mgr->InRange())
            ids.push_back(p->id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    PlacedTreeMgr* mgr = nullptr;
};

TEST_F(PlacedTreesTest, TheFirstSearchRunsAtOnceAndLaterOnesWaitForTheThreshold) {
    EXPECT_FALSE(mgr->HasTrees());
    mgr->Update(R, T, 0, 0);  // nothing placed: nothing searched
    EXPECT_EQ(mgr->QueryCount(), 0);

    mgr->AddTree("oak", 1000, 1000, 0, 0);  // id 0, by the world's origin
    mgr->AddTree("birch", 70000, 0, 0, 0);  // id 1: beyond the square until the player goes east
    EXPECT_TRUE(mgr->HasTrees());
    // The first search does not wait for the player to be 25000 from (0, 0).
    mgr->Update(R, T, 10, 0);
    EXPECT_EQ(mgr->QueryCount(), 1);
    EXPECT_EQ(InRange(), std::vector<int32_t>{0});

    // 24999 units on: no search (the far tree would come in range if one ran); 25000: a search.
    mgr->Update(R, T, 10 + 24999, 0);
    EXPECT_EQ(mgr->QueryCount(), 1);
    EXPECT_EQ(InRange(), std::vector<int32_t>{0});
    mgr->Update(R, T, 10 + 25000, 0);
    EXPECT_EQ(mgr->QueryCount(), 2);
    EXPECT_EQ(InRange(), (std::vector<int32_t>{0, 1}));

    // After a reset the first search runs at once again, wherever the player stands.
    mgr->Reset();
    EXPECT_TRUE(mgr->InRange().empty());
    mgr->Update(R, T, 10 + 25000, 1);
    EXPECT_EQ(mgr->QueryCount(), 3);
    EXPECT_EQ(InRange(), (std::vector<int32_t>{0, 1}));
}

TEST_F(PlacedTreesTest, APlacementOnTheSquaresEdgeIsInRange) {
    const double x = 200000, y = 300000;
    mgr->AddTree("oak", x - R, y, 0, 0);      // id 0: the west edge
    mgr->AddTree("oak", x + R, y + R, 0, 0);  // id 1: the north-east corner
    mgr->AddTree("oak", x + R + 8, y, 0, 0);  // id 2: just outside (8 units: above the float spacing here)
    mgr->Update(R, T, x, y);
    EXPECT_EQ(InRange(), (std::vector<int32_t>{0, 1}));
}

TEST_F(PlacedTreesTest, LeavingAndComingBackWithinOneIntervalNeitherDuplicatesNorLoses) {
    mgr->AddTree("oak", 40000, 0, 0, 0);  // id 0
    mgr->Update(R, T, 0, 0);
    ASSERT_EQ(InRange(), std::vector<int32_t>{0});
    // 24000 west the tree is 64000 away, out of the square, but no search runs before the player is back.
    for (double x : {-12000.0, -24000.0, -12000.0, 0.0})
        mgr->Update(R, T, x, 0);
    EXPECT_EQ(mgr->QueryCount(), 1);
    EXPECT_EQ(InRange(), std::vector<int32_t>{0});
    // A search with the tree still in range keeps one entry for it.
    mgr->Update(R, T, 25000, 0);
    EXPECT_EQ(mgr->QueryCount(), 2);
    EXPECT_EQ(mgr->InRange().size(), 1u);
    // Out at one search, back at the next: it leaves once and comes back once.
    mgr->Update(R, T, -20000, 0);
    EXPECT_TRUE(mgr->InRange().empty());
    mgr->Update(R, T, 20000, 0);
    EXPECT_EQ(InRange(), std::vector<int32_t>{0});
    EXPECT_EQ(mgr->QueryCount(), 4);
}

TEST_F(PlacedTreesTest, TreesAreMadeOnlyOnDisplacementTerrainWithAScene) {
    struct Row {
        const char* name;
        bool scene;
        int32_t terrainKind;
    };
    // Without a scene, on a height-field terrain or with an unknown type nothing is made, and the placement still
    // counts as in range (it is not searched for again until it leaves).
    const Row rows[] = {{"no scene", false, 3}, {"height-field terrain", true, 0}, {"unknown type", true, 3}};
    for (const Row& row : rows) {
        static bool scene;
        static int32_t kind;
        scene = row.scene;
        kind = row.terrainKind;
        PlacedTreeMgr::Links().scene = []() -> V3DSCENE* {
            return scene ? reinterpret_cast<V3DSCENE*>(&kind) : nullptr;  // never entered: no tree type is known
        };
        PlacedTreeMgr::Links().terrainKind = [] { return kind; };
        mgr->Reset();
        mgr->AddTree("no such tree", 0, 0, 0, 0);
        mgr->Update(R, T, 0, 0);
        ASSERT_FALSE(mgr->InRange().empty()) << row.name;
        for (const PlacedTree* p : mgr->InRange())
            EXPECT_EQ(p->object, nullptr) << row.name;
    }
}

TEST_F(PlacedTreesTest, NamesAreCutToTheRecordAndPlacementsKeepTheirValues) {
    const std::string longName(300, 'x');
    mgr->AddTree(longName.c_str(), 1.5, 2.5, 3.5, 900);
    mgr->Update(R, T, 0, 0);
    ASSERT_EQ(mgr->InRange().size(), 1u);
    const PlacedTree* p = mgr->InRange()[0];
    EXPECT_EQ(std::string(p->name), std::string(PlacedTree::kNameSize - 1, 'x'));
    EXPECT_FLOAT_EQ(p->x, 1.5f);
    EXPECT_FLOAT_EQ(p->y, 2.5f);
    EXPECT_FLOAT_EQ(p->z, 3.5f);
    EXPECT_FLOAT_EQ(p->angle, 900.0f);
}

// A placed tree of a kind with collision shapes collides where it stands, on the tree group, and nowhere 20 m off;
// a kind without shapes stands without collision. The collision goes with the tree when it leaves the range.
TEST(PlacedTreeCollision, APlacedTreeCollidesWhereItStandsAndAKindWithoutShapesNowhere) {
    VF_Init();
    gfx::record::Reset();
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
    V3D_EnvironmentInit();
    V3D_InitSceneSystem();
    os::TempDir folder("zx_placed_tree_collision");
    VF_PushPath((folder.path() + "/").c_str(), nullptr);
    V3D_InitTrees();
    V3D_QuadTreeSystemInit();
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    const V3DSCENEOWNERS ownersBefore = owners;
    owners.createTreeInstance = [](void* type, const double* position) {
        return reinterpret_cast<V3DTREEINSTANCE*>(V3D_CreateTree(static_cast<V3DTREETYPE*>(type), position));
    };
    owners.freeTreeInstance = [](V3DTREEINSTANCE* tree) { V3D_FreeTree(reinterpret_cast<V3DTREE*>(tree)); };

    // "oak" with the writer's four shapes round its trunk, "bare" the same tree without any.
    treemeshwriter::TreeMesh oak = treemeshwriter::SampleTree(100, 800, 2, "bark.tga");
    folder.Write("Trees2/oak", treemeshwriter::Write(oak));
    oak.shapes.clear();
    folder.Write("Trees2/bare", treemeshwriter::Write(oak));
    for (const char* name : {"oak", "bare"}) {
        V3DTREETYPE* type = V3D_CreateTreeType((std::string("Trees2\\") + name).c_str(), nullptr, 24384, 48768);
        ASSERT_NE(type, nullptr) << name;
        V3D_AddTreeType(name, type);
    }
    V3DSCENE* world = V3D_CreateScene();
    ASSERT_NE(world, nullptr);
    static V3DSCENE* s_world;
    s_world = world;

    ASSERT_TRUE(nx::SelectBackend("bullet"));
    physics_tools::InstallTestScenes();
    InstallPhysicsWorldLink();
    InstallPhysicsInstances();
    InstallSceneObjectHook();
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    ASSERT_TRUE(engine->Initialize(nullptr, "", 10000.0f, false));
    const double origin[3] = {16384, 16384, 0};
    ASSERT_NE(engine->CreateScene(origin, world, 0), nullptr);

    PlacedTreeMgr::Links().scene = [] { return s_world; };
    PlacedTreeMgr::Links().terrainKind = [] { return PlacedTreeMgr::kDisplacementTerrain; };
    PlacedTreeMgr* mgr = PlacedTreeMgr::Instance();
    const float oakAt[3] = {21000, 19000, 300}, bareAt[3] = {23000, 19000, 300};
    mgr->AddTree("oak", oakAt[0], oakAt[1], oakAt[2], 0);
    mgr->AddTree("bare", bareAt[0], bareAt[1], bareAt[2], 0);
    mgr->Update(R, T, oakAt[0], oakAt[1]);
    engine->Update(1.0f / 60.0f);  // the queued instances join the scene
    ASSERT_EQ(mgr->InRange().size(), 2u);
    for (const PlacedTree* p : mgr->InRange()) {
        ASSERT_NE(p->object, nullptr) << p->name;  // both stand
        EXPECT_EQ(p->object->physicsWord != 0, std::string(p->name) == "oak") << p->name;
    }

    // Straight down through the tree's middle, and 20 m beside it.
    auto hitsDown = [engine](float x, float y, float z) {
        const float from[3] = {x, y, z + 2000}, down[3] = {0, 0, -1};
        return engine->GetRaycast()->CastRay(from, down, 1u << kTree, 4000);
    };
    EXPECT_GE(hitsDown(oakAt[0], oakAt[1], oakAt[2]), 1);
    EXPECT_EQ(hitsDown(oakAt[0], oakAt[1] + 2000, oakAt[2]), 0);
    EXPECT_EQ(hitsDown(oakAt[0] - 2000, oakAt[1], oakAt[2]), 0);
    EXPECT_EQ(hitsDown(bareAt[0], bareAt[1], bareAt[2]), 0);

    // Out of range: the tree and its collision go.
    mgr->Update(R, T, oakAt[0] + 200000, oakAt[1]);
    engine->Update(1.0f / 60.0f);
    EXPECT_TRUE(mgr->InRange().empty());
    EXPECT_EQ(hitsDown(oakAt[0], oakAt[1], oakAt[2]), 0);

    delete PlacedTreeMgr::Instance();
    PlacedTreeMgr::Links() = PlacedTreeLinks{};
    engine->Shutdown();
    RemoveSceneObjectHook();
    SetPhysicsWorldLink({});
    SetPhysicsObjectCreators({});
    V3D_DestroyScene(world);
    owners = ownersBefore;
    V3D_QuadTreeSystemShutdown();
    V3D_ShutdownTrees();
    V3D_ShutdownSceneSystem();
    V3D_EnvironmentShutdown();
    VF_PopPath();
    V3D_Shutdown();
}

}  // namespace
