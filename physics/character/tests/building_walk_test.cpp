// A player character in the level writer's two-room building, placed on Bullet at a metre a unit: the walls stop
// it, the sliding door lets it through only while open, and the lift carries it up its 3 m.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "physics/character/character_controllers.h"
#include "physics/character/physics_character.h"
#include "physics/character/tests/character_test_constants.h"
#include "physics/engine/collision_groups.h"
#include "physics/scene/physics_level.h"
#include "physics/scene/tests/scene_fakes.h"
#include "physics/scene/world_link.h"
#include "platform/os/temp_dir.h"
#include "scene/interior/v3d_level.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "tools/level_writer.h"

namespace {

constexpr uint32_t kIndoorGroups = 1u << kTerrain | 1u << kObject | 1u << kLevel | 1u << kDoor;

// What the ground belongs to.
class Ground final : public IPhysicsCollidable {
public:
    Ground() : IPhysicsCollidable(kTerrain) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
};

class BuildingWalk : public ::testing::Test {
protected:
    void SetUp() override {
        VF_Init();
        VF_PushPath((folder_.path() + "/").c_str(), nullptr);
        folder_.Write("maps/house.ilv", levelwriter::Ilv(levelwriter::TwoRoomBuilding().level));
        // Loaded at scale 100: a unit of the building is a metre.
        level_ = V3D_LoadLevel("maps/house.bsp", nullptr, 100.0f, 0, nullptr);
        ASSERT_NE(level_, nullptr);
        ASSERT_TRUE(nx::SelectBackend("bullet"));
        physics_tools::InstallTestScenes();
        InstallPhysicsInstances();
        InstallPhysicsScenes();
        InstallCharacterControllers();
        // Lifts carry characters inside interiors only.
        PhysicsWorldLink link;
        link.positionInInterior = [](V3DSCENE*, const double*) { return true; };
        SetPhysicsWorldLink(link);
        engine_ = IPhysicsEngine::Instance();
        ASSERT_TRUE(engine_->Initialize(nullptr, "", 10000.0f, false));
        const double origin[3] = {0, 0, 0};
        IPhysicsScene* scene = engine_->CreateScene(origin, &owner_, 0);
        ASSERT_NE(scene, nullptr);
        engine_->GetSceneMgr()->SetPositionObserver(&observer_);
        // The ground around the building, its top level with the floors.
        physics_tools::AddBox(scene, ground_.GetHandle(), kTerrain, {0, 0, -1}, {100, 100, 1}, 0);
        const uint32_t definition = engine_->LoadLevel(nullptr, "house", level_);
        ASSERT_NE(definition, 0u);
        Frame();
        building_.kind = V3D_OBJ_INTERIOR;
        building_.level = level_;
        building_.placement = V3D_CreateLevelInstance(level_, 0);
        engine_->RegisterSceneObject(&building_);
        uint32_t handle = 0;
        engine_->AddLevelInstance(&handle, definition, &building_, "Level: house");
        observer_.at[0] = 1000;
        observer_.at[1] = 500;
        Frame();
        Frame();
        ASSERT_NE(PhysicsHandleMgr<IPhysicsInstance>::Get(handle), nullptr);
    }
    void TearDown() override {
        if (engine_) {
            engine_->GetSceneMgr()->SetPositionObserver(nullptr);
            engine_->Shutdown();
        }
        SetPhysicsObjectCreators({});
        SetPhysicsSceneFactories({});
        SetPhysicsControllerHooks({});
        SetPhysicsWorldLink({});
        V3D_FreeLevelInstance(building_.placement);
        V3D_FreeLevel(level_);
        VF_PopPath();
    }
    void Frame() {
        engine_->Update(kFrame);
        engine_->UpdateScenesOnly(kFrame);
    }
    // A 180 cm player standing at (x, y) m on the floor.
    PhysicsCharacterImpl* Player(double x, double y) {
        object_ = std::make_unique<V3DOBJECT>();
        object_->position[0] = x * 100, object_->position[1] = y * 100, object_->position[2] = 1;
        uint32_t handle = 0;
        engine_->AddCharacter(&handle, kPlayer, kCapsuleController, 70, 180, object_.get(), nullptr, 1, true, "p");
        Frame();
        auto* c = dynamic_cast<PhysicsCharacterImpl*>(PhysicsHandleMgr<IPhysicsCharacter>::Get(handle));
        if (c)
            c->SetMoveGroups(kIndoorGroups);
        return c;
    }
    // Steps of 10 cm along (dx, dy) with a little gravity, each followed by a frame; where the player ends (m).
    std::array<double, 3> Walk(PhysicsCharacterImpl* c, double dx, double dy, int steps) {
        for (int i = 0; i < steps; ++i) {
            const double d[3] = {dx * 10, dy * 10, -2};
            c->MoveBy(d, false);
            Frame();
        }
        double p[3];
        c->GetPosition(p);
        return {p[0] / 100, p[1] / 100, p[2] / 100};
    }
    // A door's open amount (cm) and state, as the level's door update leaves them.
    void SetDoor(int door, float amount, int state) {
        building_.placement->doorStates[size_t(door)].phase = amount;
        building_.placement->doorStates[size_t(door)].state = state;
    }

    os::TempDir folder_{"zx_building_walk"};
    V3DLEVEL* level_ = nullptr;
    FakeObserver observer_;
    V3DSCENE owner_{};
    Ground ground_;
    IPhysicsEngine* engine_ = nullptr;
    V3DOBJECT building_{};
    std::unique_ptr<V3DOBJECT> object_;
};

// The capsule's radius is 0.3 m: it stops that far (less a skin) before what it meets.
TEST_F(BuildingWalk, WallsStopThePlayerAndTheSlidingDoorOnlyWhileClosed) {
    struct Row {
        const char* what;
        double x, y, dx, dy;
        bool doorOpen;
        int axis;             // the coordinate that ends where expected
        double lowest, most;  // its range (m)
    };
    const Row rows[] = {
        {"the front wall, from outside", -3, 2, 1, 0, false, 0, -0.4, -0.25},
        {"the front doorway, into room 0 and on to the closed door", -3, 5, 1, 0, false, 0, 9.1, 9.25},
        {"a side wall", 5, 5, 0, 1, false, 1, 9.6, 9.75},
        {"the middle wall beside the doorway", 5, 2, 1, 0, false, 0, 9.6, 9.75},
        {"the open door, through to the back wall", 5, 5, 1, 0, true, 0, 19.6, 19.75},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetDoor(0, r.doorOpen ? 200 : 0, r.doorOpen ? 3 : 0);
        Frame();
        PhysicsCharacterImpl* player = Player(r.x, r.y);
        ASSERT_NE(player, nullptr);
        const std::array<double, 3> at = Walk(player, r.dx, r.dy, 250);
        EXPECT_GE(at[size_t(r.axis)], r.lowest);
        EXPECT_LE(at[size_t(r.axis)], r.most);
        EXPECT_NEAR(at[2], 0, 0.05);  // on the floor throughout
        engine_->RemoveCharacter(player->GetHandle());
        Frame();
    }
}

TEST_F(BuildingWalk, TheLiftCarriesThePlayerUpItsThreeMetres) {
    // The lift (x 15..17, y 2..4 m) rests 0.1 m up; the player steps on from beside it.
    PhysicsCharacterImpl* player = Player(16, 5);
    ASSERT_NE(player, nullptr);
    Walk(player, 0, -1, 20);
    ASSERT_TRUE(player->IsOnPlatform());
    double p[3];
    player->GetPosition(p);
    EXPECT_NEAR(p[2], 10, 2);  // on its top, a skin above it
    // Up at 1 m/s as the level's door update moves it, then open at its top.
    for (int frame = 1; frame <= 200; ++frame) {
        const float amount = std::min(300.0f, 100.0f * kFrame * float(frame));
        SetDoor(2, amount, amount < 300 ? 2 : 3);
        Walk(player, 0, 0, 1);
    }
    player->GetPosition(p);
    EXPECT_NEAR(p[2], 310, 2);
    EXPECT_NEAR(p[0], 1600, 5);
    EXPECT_NEAR(p[1], 300, 30);
}

// A rider stays on the lift while it rises, waits at the top and comes down (the ride leaves it where it boarded),
// and leaves it by walking off: then the floor, not the lift, holds it, and the lift no longer moves it.
TEST_F(BuildingWalk, RidersStayOnTheLiftUntilTheyWalkOff) {
    enum class Off { kNever, kRising, kAtTheTop, kAtTheBottom };
    struct Row {
        const char* what;
        Off off;
        double z;       // where the player ends (cm): on the lift at its rest, or on the floor
        bool platform;  // still riding the lift
    };
    const Row rows[] = {
        {"rides up and down again", Off::kNever, 10, true},
        {"walks off half way up and drops to the floor", Off::kRising, 0, false},
        {"walks off at the top and drops to the floor", Off::kAtTheTop, 0, false},
        {"walks off at the bottom after the ride", Off::kAtTheBottom, 0, false},
    };
    // The lift's amount (cm) moved towards a target at 1 m/s, frame by frame, the rider standing still on it; the
    // state is moving until the amount is reached.
    auto ride = [&](PhysicsCharacterImpl* c, float from, float to, int endState) {
        const int frames = int(std::fabs(to - from) / (100.0f * kFrame) + 0.5f);
        for (int frame = 1; frame <= frames; ++frame) {
            SetDoor(2, from + (to - from) * float(frame) / float(frames), to > from ? 2 : 1);
            Walk(c, 0, 0, 1);
        }
        SetDoor(2, to, endState);
        Walk(c, 0, 0, 1);
    };
    // Along +x, off the lift's far edge (x 17 m) by more than the capsule's radius, then standing with gravity
    // pulling until it has landed.
    auto walkOff = [&](PhysicsCharacterImpl* c) {
        Walk(c, 1, 0, 16);
        for (int i = 0; i < 40; ++i) {
            const double fall[3] = {0, 0, -20};
            c->MoveBy(fall, false);
            Frame();
        }
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetDoor(2, 0, 0);
        Frame();
        PhysicsCharacterImpl* player = Player(16, 5);
        ASSERT_NE(player, nullptr);
        Walk(player, 0, -1, 20);
        ASSERT_TRUE(player->IsOnPlatform());
        double p[3];
        if (r.off == Off::kRising) {
            ride(player, 0, 150, 2);
            player->GetPosition(p);
            EXPECT_NEAR(p[2], 160, 3);
            walkOff(player);
        } else {
            ride(player, 0, 300, 3);
            player->GetPosition(p);
            EXPECT_NEAR(p[2], 310, 3);  // carried up, a skin above the lift's top
            EXPECT_TRUE(player->IsOnPlatform());
            if (r.off == Off::kAtTheTop) {
                walkOff(player);
            } else {
                ride(player, 300, 0, 0);
                if (r.off == Off::kAtTheBottom)
                    walkOff(player);
            }
        }
        // The lift goes up once more: only a rider comes with it.
        ride(player, 0, 100, 2);
        ride(player, 100, 0, 0);
        player->GetPosition(p);
        EXPECT_NEAR(p[2], r.z, 3);
        EXPECT_EQ(player->IsOnPlatform(), r.platform);
        EXPECT_EQ(p[0] > 1730, r.off != Off::kNever);  // walked off beyond the far edge, or still over the lift
        engine_->RemoveCharacter(player->GetHandle());
        Frame();
    }
}

}  // namespace
