// Ground conformance on Bullet through the physics engine, with the actors' own physics characters: a tilted body
// levelled on flat ground, a body following a slope (and never banking in orient mode 2), the give-up counter over
// no ground, a corpse following its ground down, a prone player stood up on a slope too steep, the move direction of
// mounts and the heading helpers.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/entities/animation_controller.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/tests/actor_test_support.h"
#include "physics/character/character_controllers.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_scene.h"
#include "physics/scene/install_physics_scenes.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "scene/v3d_scene.h"
#include "tools/physics_test_scenes.h"

namespace {

using actortest::ActorTest;
using actortest::ForRows;

constexpr double kDegree = 3.14159265358979323846 / 180.0;
// A player-like actor (its controller counts as a character controller) and a non-player character.
constexpr UID kPlayerLike{5, 0x10000000u};
constexpr UID kConformNpc{6, 0xA0000010u};

std::vector<std::string> g_conformChat;

// The axis a slab is tilted about: x raises the ground towards +y (pitch), y raises it towards -x (bank).
enum class Tilt { kNone, kAboutX, kAboutY };

class ConformTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        g_conformChat.clear();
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
        WorldUiLink().chatSystemMessage = [](const char* text) { g_conformChat.push_back(text); };
    }
    void TearDown() override {
        actors_.clear();  // their characters go while the engine is there
        WorldUiLink().chatSystemMessage = nullptr;
        engine_->Shutdown();
        SetPhysicsObjectCreators({});
        SetPhysicsControllerHooks({});
        SetGameWorld(nullptr);
        world_.reset();
        ActorTest::TearDown();
    }

    // A static slab of ground whose top passes through the point (game units), tilted by the angle in degrees.
    nx::Actor* AddGround(Tilt tilt, double degrees, const double through[3]) {
        const float c = float(std::cos(degrees * kDegree)), s = float(std::sin(degrees * kDegree));
        nx::Mat34 pose = nx::TranslationPose(0, 0, 0);
        float normal[3] = {0, 0, 1};
        if (tilt == Tilt::kAboutX) {
            pose.m[1][1] = c, pose.m[1][2] = -s, pose.m[2][1] = s, pose.m[2][2] = c;
            normal[1] = -s, normal[2] = c;
        } else if (tilt == Tilt::kAboutY) {
            pose.m[0][0] = c, pose.m[0][2] = s, pose.m[2][0] = -s, pose.m[2][2] = c;
            normal[0] = s, normal[2] = c;
        }
        const float half = 1.0f;  // metres thick (half)
        pose.t = {float(through[0] * 0.01) - normal[0] * half, float(through[1] * 0.01) - normal[1] * half,
                  float(through[2] * 0.01) - normal[2] * half};
        nx::ActorDesc desc;
        desc.globalPose = pose;
        nx::ShapeDesc shape;
        shape.type = nx::kShapeBox;
        shape.dimensions = {20, 20, half};
        shape.group = kTerrain;
        desc.shapes.push_back(shape);
        desc.group = kTerrain;
        desc.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(ground_.GetHandle()));
        return world_->physicsScene->GetSdkScene()->createActor(desc);
    }
    // An actor of the 20-unit model set up at the point as the world sets actors up (its physics character in the
    // scene after the next step), in view.
    Actor* Place(UID id, const double at[3], bool localPlayer = false) {
        Actor* a = MakeActor(nullptr, true, id);
        a->localPlayer = localPlayer;
        a->SetPosition(at[0], at[1], at[2]);
        a->FinishModelSetup(nullptr, world_->scene);
        EXPECT_NE(a->sceneObject, nullptr);
        engine_->Update(0.016f);
        a->inView = 1;
        return a;
    }

    IPhysicsEngine* engine_ = nullptr;
    std::unique_ptr<GameWorld> world_;
    physics_tools::StaticOwner ground_{kTerrain};
};

// A tilted body on flat ground below height 0 (every contact height negative) levels out: at once while moving,
// to within a degree while idle, where small changes are then left alone; angles that are no number count as 0.
// The counter stays at 0.
TEST_F(ConformTest, FlatGroundLevelsATiltedBody) {
    const double at[3] = {0, 0, -50};
    ASSERT_NE(AddGround(Tilt::kNone, 0, at), nullptr);
    struct Row {
        uint8_t motion;
        float dt;
        float tolerance;
        float pitch, bank;
    };
    ForRows(
        std::vector<Row>{
            {1, 0.1f, 0.01f, 150, 3450}, {0, 1.0f, 10.0f, 150, 3450}, {1, 0.1f, 0.01f, std::nanf(""), INFINITY}},
        [&](const Row& row) {
            Actor* a = Place(kPlayerLike, at);
            ASSERT_TRUE(PhysicsHandleMgr<IPhysicsCharacter>::IsValid(a->physicsCharacter));
            a->orientMode = 1;
            a->motionFlag = row.motion;
            a->SetOrientation(900, row.pitch, row.bank);
            for (int pass = 0; pass < 300; ++pass) {
                a->ConformToGround(row.dt, 0, false, false);
                EXPECT_EQ(a->conformanceFailures, 0) << "pass " << pass;
            }
            EXPECT_NE(a->conformanceState & kConformed, 0);
            EXPECT_FLOAT_EQ(a->GetHeading(), 900);
            EXPECT_NEAR(std::remainder(a->GetPitch(), 3600.0f), 0, row.tolerance);
            EXPECT_NEAR(std::remainder(a->GetBank(), 3600.0f), 0, row.tolerance);
            EXPECT_GE(a->GetPitch(), 0);  // kept in [0, 3600)
            EXPECT_GE(a->GetBank(), 0);
            float angles[3];
            V3D_GetObjectRotation(&angles[0], &angles[1], &angles[2], a->sceneObject);
            EXPECT_FLOAT_EQ(angles[2], a->GetPitch());  // the scene object holds heading, bank, pitch
            EXPECT_FLOAT_EQ(angles[1], a->GetBank());
        });
}

// On a 20-degree slope an idle body, conformed a second at a time as set-up does, tilts to within a degree of it
// about the slope's axis; orient mode 2 never banks.
TEST_F(ConformTest, TheBodyFollowsASlope) {
    struct Row {
        Tilt tilt;
        uint8_t orient;
        float pitch, bank;
    };
    const double at[3] = {0, 0, 0};
    ForRows(std::vector<Row>{{Tilt::kAboutX, 1, 200, 0}, {Tilt::kAboutY, 1, 0, 200}, {Tilt::kAboutY, 2, 0, 0}},
            [&](const Row& row) {
                nx::Actor* slab = AddGround(row.tilt, 20, at);
                ASSERT_NE(slab, nullptr);
                Actor* a = Place(kConformNpc, at);
                a->orientMode = row.orient;
                for (int pass = 0; pass < 10; ++pass) {
                    a->ConformToGround(1.0f, 0, false, false);
                    if (row.orient == 2) {
                        EXPECT_EQ(a->GetBank(), 0) << "pass " << pass;
                    }
                }
                EXPECT_NEAR(std::remainder(a->GetPitch() - row.pitch, 3600.0f), 0, 10);
                EXPECT_NEAR(std::remainder(a->GetBank() - row.bank, 3600.0f), 0, 10);
                EXPECT_EQ(a->conformanceFailures, 0);
                EXPECT_FLOAT_EQ(a->conformedHeading, a->GetHeading());
                world_->physicsScene->GetSdkScene()->releaseActor(*slab);
            });
}

// Over no ground a character's misses count up; at four the next pass starts level and from scratch. An actor out
// of view only loses its conformed bit and its count, unless forced.
TEST_F(ConformTest, TheFailureCounterGivesUpAndStartsAgainLevel) {
    const double at[3] = {0, 0, 0};
    Actor* a = Place(kPlayerLike, at);
    a->SetOrientation(0, 100, 50);
    std::vector<int> counts;
    for (int pass = 0; pass < 5; ++pass) {
        a->ConformToGround(0.1f, 0, false, false);
        counts.push_back(a->conformanceFailures);
        EXPECT_EQ(a->conformanceState & kConformed, 0);
    }
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 4, 1}));
    EXPECT_FLOAT_EQ(a->GetPitch(), 0);  // the fifth pass started level
    EXPECT_FLOAT_EQ(a->GetBank(), 0);

    a->inView = 0;
    a->conformanceState = kConformed | kConformUphill;
    a->SetOrientation(0, 100, 50);
    a->ConformToGround(0.1f, 0, false, false);
    EXPECT_EQ(a->conformanceState, kConformUphill);
    EXPECT_EQ(a->conformanceFailures, 0);
    EXPECT_FLOAT_EQ(a->GetPitch(), 100);
    a->ConformToGround(0.1f, 0, false, true);
    EXPECT_EQ(a->conformanceFailures, 1);  // forced: conformed, and missed
}

// A corpse settles: the first snap notes the ground's distance, and when the ground drops by 30 units the body
// follows it by 30 along its down axis; once conformed and still it forgets the height.
TEST_F(ConformTest, ACorpseFollowsItsGroundDown) {
    const double top[3] = {0, 0, 0}, lower[3] = {0, 0, -30};
    nx::Actor* platform = AddGround(Tilt::kNone, 0, top);
    ASSERT_NE(AddGround(Tilt::kNone, 0, lower), nullptr);
    Actor* corpse = MakeActor(nullptr, true, kConformNpc);
    corpse->animationFlags = kAnimDead | kAnimPlayOnce;
    corpse->SetPosition(0.0, 0.0, 0.0);
    corpse->FinishModelSetup(nullptr, world_->scene);
    EXPECT_EQ(corpse->physicsCharacter, 0u);  // the dead get none
    corpse->Update(0.1f, 0);                  // the world's update settles corpses
    EXPECT_NEAR(corpse->lastGroundHeight, 50, 0.01);
    EXPECT_NEAR(corpse->Pos.z, 0, 0.01);
    world_->physicsScene->GetSdkScene()->releaseActor(*platform);
    corpse->Update(0.1f, 0);
    EXPECT_NEAR(corpse->Pos.z, -30, 0.01);
    EXPECT_NEAR(corpse->sceneObject->position[2], -30, 0.01);
    EXPECT_NEAR(corpse->Pos.x, 0, 0.01);
    // Settled (no longer playing once, conformed, small offsets): the height is forgotten.
    corpse->animationFlags = kAnimDead;
    corpse->conformanceState = kConformed;
    corpse->pitchOffset = corpse->bankOffset = 0;
    corpse->SnapToGround();
    EXPECT_EQ(corpse->lastGroundHeight, Actor::kNoGroundHeight);
    EXPECT_NEAR(corpse->Pos.z, -30, 0.01);
}

// The local player lying on a 60-degree slope (slope limit 56) is stood up with the chat line, facing up or down
// the slope; on 30 degrees it stays down.
TEST_F(ConformTest, AProneLocalPlayerOnTooSteepASlopeStandsUp) {
    struct Row {
        double slope;
        float heading;
        bool standsUp;
    };
    const double at[3] = {0, 0, 0};
    ForRows(std::vector<Row>{{60, 0, true}, {60, 1800, true}, {30, 0, false}, {30, 1800, false}}, [&](const Row& row) {
        g_conformChat.clear();
        nx::Actor* slab = AddGround(Tilt::kAboutX, row.slope, at);
        ASSERT_NE(slab, nullptr);
        Actor* player = Place(kPlayerLike, at, true);
        ASSERT_TRUE(PhysicsHandleMgr<IPhysicsCharacter>::IsValid(player->physicsCharacter));
        EXPECT_FLOAT_EQ(player->slopeLimit, 56);
        player->stance = STANCE_PRONE;
        player->conformanceFailures = 4;  // as lying down leaves it
        player->SetOrientation(row.heading, 0, 0);
        for (int pass = 0; pass < 3 && player->stance == STANCE_PRONE; ++pass)
            player->ConformToGround(1.0f, 0, false, false);
        if (row.standsUp) {
            EXPECT_EQ(player->stance, STANCE_UPRIGHT);
            EXPECT_EQ(g_conformChat, (std::vector<std::string>{"Bad location to be prone"}));
        } else {
            EXPECT_EQ(player->stance, STANCE_PRONE);
            EXPECT_TRUE(g_conformChat.empty());
            float heading = 0, bank = 0, pitch = 0;
            V3D_GetObjectRotation(&heading, &bank, &pitch, player->sceneObject);
            // Lying along the slope: up it, or down it (3600 less the angle).
            EXPECT_NEAR(std::remainder(pitch - (row.heading == 0 ? 300.0f : -300.0f), 3600.0f), 0, 10);
        }
        world_->physicsScene->GetSdkScene()->releaseActor(*slab);
    });
}

// Mounts and vehicles move the way their controller faces (a quarter turn before its heading), backwards in states
// 4 and 5; others have no move direction.
TEST_F(ConformTest, MountsMoveTheWayTheirControllerFaces) {
    const double at[3] = {0, 0, 0};
    Actor* horse = Place(kConformNpc, at);
    IPhysicsCharacter* controller = PhysicsHandleMgr<IPhysicsCharacter>::Get(horse->movementCharacter);
    ASSERT_NE(controller, nullptr);
    struct Row {
        uint32_t actorClass;
        float headingDegrees;
        int state;
        bool answers;
        float x, y;
    };
    ForRows(std::vector<Row>{{1, 0, ANIMSTATE_WALK, true, 0, -1},
                             {1, 90, ANIMSTATE_SPRINT, true, 1, 0},
                             {2, 90, ANIMSTATE_BACK1, true, -1, 0},
                             {1, 0, ANIMSTATE_BACK2, true, 0, 1},
                             {1, 0, ANIMSTATE_IDLE, true, 0, 0},
                             {1, 0, ANIMSTATE_TURNLEFT, true, 0, 0},
                             {0, 0, ANIMSTATE_WALK, false, 0, 0}},
            [&](const Row& row) {
                horse->actorClass = row.actorClass;
                controller->SetHeading(float(row.headingDegrees * kDegree));
                float out[3] = {9, 9, 9};
                EXPECT_EQ(horse->GetMoveDirection(out, row.state), row.answers);
                EXPECT_NEAR(out[0], row.x, 1e-6);
                EXPECT_NEAR(out[1], row.y, 1e-6);
                EXPECT_EQ(out[2], 0);
            });
}

TEST(SceneInstanceHeading, PerpendicularAndAddedHeadingsWrap) {
    struct Row {
        float heading, delta, perpendicular, added;
    };
    ForRows(
        std::vector<Row>{{300, 200, 3000, 500}, {1000, -1100, 100, 3500}, {3500, 200, 2600, 100}, {0, 3600, 2700, 0}},
        [](const Row& row) {
            SceneInstance entity(UID{1, 1}, kEntityObject);
            entity.SetHeading(row.heading);
            EXPECT_FLOAT_EQ(entity.GetPerpendicularHeading(), row.perpendicular);
            entity.AddHeading(row.delta);
            EXPECT_FLOAT_EQ(entity.GetHeading(), row.added);
        });
}

}  // namespace
