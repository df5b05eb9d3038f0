// The two rays the game sounds cast through the physics world, on Bullet: the roof over the local player (a shape of
// the roof group from 100 to 1100 units above it) and the occlusion between the listener and a sound (near sounds,
// the masks of the plain and the forced ray, the slack at the sound and the bits of the groups hit).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/entities/entity_links.h"
#include "game/entities/game_sounds.h"
#include "game/entities/game_world.h"
#include "game/entities/tests/actor_test_support.h"
#include "physics/character/character_controllers.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/scene/install_physics_scenes.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "scene/v3d_scene.h"
#include "tools/physics_test_scenes.h"

namespace {

using actortest::ActorTest;
using actortest::ForRows;

// The roof ray's group (mask 32) and the groups whose shapes occlude: 4 for both rays (bit 0x2 of the answer), 6 for
// the forced one only (bit 0x4); 2 for neither.
constexpr uint16_t kRoofGroup = 5, kWallGroup = 4, kFenceGroup = 6, kOtherGroup = 2;
constexpr float kHalfThickness = 5;  // game units

Actor* g_raysPlayer = nullptr;

class SoundRaysTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        ASSERT_TRUE(nx::SelectBackend("bullet"));
        InstallPhysicsScenes();
        InstallCharacterControllers();
        engine_ = IPhysicsEngine::Instance();
        ASSERT_TRUE(engine_->Initialize(nullptr, "", 10000.0f, false));
        world_ = std::make_unique<GameWorld>();
        world_->scene = V3D_CreateScene();
        SetGameWorld(world_.get());
        const double origin[3] = {0, 0, 0};
        world_->physicsScene = engine_->CreateScene(origin, world_->scene, 0);
        ASSERT_NE(world_->physicsScene, nullptr);
        g_raysPlayer = MakeActor(nullptr, false, UID{5, 0x10000000u});
        g_raysPlayer->localPlayer = true;
        g_raysPlayer->Pos = {0, 0, 0};
        PlayerLink().instance = [] { return g_raysPlayer; };
    }
    void TearDown() override {
        PlayerLink().instance = nullptr;
        g_raysPlayer = nullptr;
        actors_.clear();
        engine_->Shutdown();
        SetPhysicsObjectCreators({});
        SetPhysicsControllerHooks({});
        SetGameWorld(nullptr);
        world_.reset();
        ActorTest::TearDown();
    }

    // A static slab of the group: horizontal (a roof) with its underside at z, or upright across the x axis (a wall)
    // with its near face at x; 10 units thick, 1000 wide. Released by Clear.
    void AddSlab(uint16_t group, bool wall, float at) {
        owners_.push_back(std::make_unique<physics_tools::StaticOwner>(group));
        const float c = (at + kHalfThickness) * 0.01f, t = kHalfThickness * 0.01f;
        const nx::Vec3 position = wall ? nx::Vec3{c, 0, 0} : nx::Vec3{0, 0, c};
        const nx::Vec3 half = wall ? nx::Vec3{t, 5, 5} : nx::Vec3{5, 5, t};
        nx::Actor* slab =
            physics_tools::AddBox(world_->physicsScene, owners_.back()->GetHandle(), group, position, half, 0);
        ASSERT_NE(slab, nullptr);
        slabs_.push_back(slab);
        engine_->Update(0.016f);
    }
    void Clear() {
        for (nx::Actor* slab : slabs_)
            world_->physicsScene->GetSdkScene()->releaseActor(*slab);
        slabs_.clear();
        owners_.clear();
    }

    IPhysicsEngine* engine_ = nullptr;
    std::unique_ptr<GameWorld> world_;
    std::vector<std::unique_ptr<physics_tools::StaticOwner>> owners_;
    std::vector<nx::Actor*> slabs_;
};

// The ray starts 100 units above the player and reaches 1000 units further; only the roof group counts.
TEST_F(SoundRaysTest, APlayerIsUnderAnObjectOfTheRoofGroupAboveItWithinTheRaysReach) {
    struct Row {
        const char* name;
        uint16_t group;
        float underside;  // above the player's feet; 0: no roof
        bool under;
    };
    ForRows(std::vector<Row>{{"no roof", kRoofGroup, 0, false},
                             {"a roof overhead", kRoofGroup, 500, true},
                             {"just within reach", kRoofGroup, 1090, true},
                             {"beyond reach", kRoofGroup, 1200, false},
                             {"below the ray's start", kRoofGroup, 40, false},
                             {"another group overhead", kWallGroup, 500, false}},
            [&](const Row& row) {
                SCOPED_TRACE(row.name);
                if (row.underside > 0)
                    AddSlab(row.group, false, row.underside);
                EXPECT_EQ(IsPlayerUnderObject(), row.under);
                Clear();
            });

    // Without a world, or without a player, nothing is over anyone.
    AddSlab(kRoofGroup, false, 500);
    ASSERT_TRUE(IsPlayerUnderObject());
    PlayerLink().instance = nullptr;
    EXPECT_FALSE(IsPlayerUnderObject());
    PlayerLink().instance = [] { return g_raysPlayer; };
    SetGameWorld(nullptr);
    EXPECT_FALSE(IsPlayerUnderObject());
    SetGameWorld(world_.get());
    Clear();
}

// The listener at the origin, the sound along +x at 100 units' height; walls across the way.
TEST_F(SoundRaysTest, OcclusionByTheGroupsBetweenListenerAndSound) {
    struct Wall {
        uint16_t group;
        float nearFace;  // x
    };
    struct Row {
        const char* name;
        std::vector<Wall> walls;
        float sound;  // x
        int forced;
        int bits;
    };
    ForRows(std::vector<Row>{{"nothing between", {}, 1000, 0, 0},
                             {"a wall", {{kWallGroup, 500}}, 1000, 0, 0x2},
                             {"a wall, forced", {{kWallGroup, 500}}, 1000, 1, 0x2},
                             {"a fence: not for the plain ray", {{kFenceGroup, 500}}, 1000, 0, 0},
                             {"a fence, forced", {{kFenceGroup, 500}}, 1000, 1, 0x4},
                             {"both, forced", {{kWallGroup, 300}, {kFenceGroup, 600}}, 1000, 1, 0x6},
                             {"another group", {{kOtherGroup, 500}}, 1000, 1, 0},
                             {"a near sound is not occluded", {{kWallGroup, 200}}, 450, 0, 0},
                             {"unless forced", {{kWallGroup, 200}}, 450, 1, 0x2},
                             {"a wall within the slack of the sound", {{kWallGroup, 994}}, 1000, 0, 0},
                             {"a wall beyond the slack", {{kWallGroup, 985}}, 1000, 0, 0x2}},
            [&](const Row& row) {
                SCOPED_TRACE(row.name);
                for (const Wall& w : row.walls)
                    AddSlab(w.group, true, w.nearFace);
                const float listener[3] = {0, 0, 100}, sound[3] = {row.sound, 0, 100};
                EXPECT_EQ(SoundOcclusionCallback(listener, sound, row.forced), row.bits);
                Clear();
            });

    // Without a world nothing occludes; nor between a point and itself.
    AddSlab(kWallGroup, true, 500);
    const float listener[3] = {0, 0, 100}, sound[3] = {1000, 0, 100};
    ASSERT_EQ(SoundOcclusionCallback(listener, sound, 1), 0x2);
    EXPECT_EQ(SoundOcclusionCallback(listener, listener, 1), 0);
    SetGameWorld(nullptr);
    EXPECT_EQ(SoundOcclusionCallback(listener, sound, 1), 0);
    SetGameWorld(world_.get());
    Clear();
}

}  // namespace
