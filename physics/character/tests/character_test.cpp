// Physics characters on Bullet through the engine and its scene manager: sizing and positions, steps, the slide down
// a steep ramp, a jump into a ceiling, landing on a non-player character and stepping off it, and the queries.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "physics/character/character_controllers.h"
#include "physics/character/physics_character.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/scene/install_physics_scenes.h"
#include "scene/v3d_object.h"
#include "tools/physics_test_scenes.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kDeg = 3.14159265358979f / 180.0f;
constexpr uint32_t kWalkGroups = 1u << kTerrain | 1u << kObject | 1u << kNPC;

IPhysicsEngine* Engine() {
    return IPhysicsEngine::Instance();
}

// What static shapes belong to.
class Owner final : public IPhysicsCollidable {
public:
    explicit Owner(int32_t group) : IPhysicsCollidable(group) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
};

class Characters : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nx::SelectBackend("bullet"));
        InstallPhysicsScenes();
        InstallCharacterControllers();
        ASSERT_TRUE(Engine()->Initialize(nullptr, "", 10000.0f, false));
        const double origin[3] = {0, 0, 0};
        scene_ = Engine()->CreateScene(origin, nullptr, 0);
        ASSERT_NE(scene_, nullptr);
        // Flat ground, top at z = 0.
        physics_tools::AddBox(scene_, terrain_.GetHandle(), kTerrain, {0, 0, -1}, {100, 100, 1}, 0);
    }
    void TearDown() override {
        Engine()->Shutdown();
        SetPhysicsObjectCreators({});
        SetPhysicsControllerHooks({});
    }
    // A character made through the engine, in the scene after the next frame's drain.
    PhysicsCharacterImpl* Add(int32_t group, double x, double y, double z, bool player, float heightCm = 180) {
        objects_.push_back(std::make_unique<V3DOBJECT>());
        V3DOBJECT* object = objects_.back().get();
        object->position[0] = x * 100, object->position[1] = y * 100, object->position[2] = z * 100;
        uint32_t handle = 0;
        Engine()->AddCharacter(&handle, group, kCapsuleController, 70, heightCm, object, nullptr, 1, player, "c");
        Frame();
        auto* c = dynamic_cast<PhysicsCharacterImpl*>(PhysicsHandleMgr<IPhysicsCharacter>::Get(handle));
        if (c)
            c->SetMoveGroups(kWalkGroups);
        return c;
    }
    void Frame() {
        Engine()->Update(kFrame);
        Engine()->UpdateScenesOnly(kFrame);
    }
    // A move in centimetres, then the frame.
    void Walk(PhysicsCharacterImpl* c, double dx, double dy, double dz, int frames) {
        for (int i = 0; i < frames; ++i) {
            const double d[3] = {dx, dy, dz};
            c->MoveBy(d, false);
            Frame();
        }
    }
    void Box(Owner& owner, const nx::Mat34& pose, nx::Vec3 half) {
        nx::ActorDesc desc;
        desc.globalPose = pose;
        nx::ShapeDesc shape;
        shape.dimensions = half;
        shape.group = static_cast<uint16_t>(owner.GetCollisionGroup());
        desc.shapes.push_back(shape);
        desc.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(owner.GetHandle()));
        ASSERT_NE(scene_->GetSdkScene()->createActor(desc), nullptr);
    }
    static double Z(PhysicsCharacterImpl* c) {
        double p[3];
        c->GetPosition(p);
        return p[2];
    }

    IPhysicsScene* scene_ = nullptr;
    Owner terrain_{kTerrain}, object_{kObject};
    std::vector<std::unique_ptr<V3DOBJECT>> objects_;
};

TEST_F(Characters, APlayerIsSizedFromItsHeightClimbsStepsAndMeetsCeilings) {
    PhysicsCharacterImpl* player = Add(kPlayer, 0, -10, 0, true);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->IsInScene());
    EXPECT_FLOAT_EQ(player->GetRadius(false), 0.3f);
    EXPECT_NEAR(player->GetCapsuleHeight(), 1.21f, 1e-6);
    EXPECT_NEAR(player->GetFootOffset(), 0.915f, 1e-6);
    double p[3];
    player->GetPosition(p);
    EXPECT_NEAR(p[0], 0, 1e-3);
    EXPECT_NEAR(p[1], -1000, 1e-3);
    EXPECT_NEAR(p[2], 0, 1e-3);
    EXPECT_NEAR(player->LiveController()->getPosition().z, 0.915, 1e-6);
    // A short character's capsule keeps its 0.1 m cylinder.
    PhysicsCharacterImpl* small = Add(kNPC, 20, 20, 0, false, 69);
    ASSERT_NE(small, nullptr);
    EXPECT_NEAR(small->GetCapsuleHeight(), 0.1f, 1e-6);

    // Steps of 20 cm are walked up, 25 cm stop the player.
    Box(object_, nx::TranslationPose(3, -10, 0.1f), {2, 1, 0.1f});
    Box(object_, nx::TranslationPose(3, -5, 0.125f), {2, 1, 0.125f});
    Walk(player, 5, 0, -10, 30);
    EXPECT_NEAR(Z(player), 20, 0.5);
    player->GetPosition(p);
    EXPECT_GT(p[0], 140);
    const double back[3] = {0, -500, 0};
    player->SetPosition(back, true, false);
    Walk(player, 5, 0, -10, 30);
    player->GetPosition(p);
    EXPECT_NEAR(p[2], 0, 0.5);
    EXPECT_LT(p[0], 71);
    EXPECT_EQ(player->GetContactFlags() & kContactStanding, 0u);  // cleared by the frame's step

    // A jump into a ceiling 2.2 m up: the head bit, and the player stays under it.
    Box(object_, nx::TranslationPose(-5, 0, 2.7f), {1, 1, 0.5f});
    const double under[3] = {-500, 0, 0};
    player->SetPosition(under, true, false);
    const double jump[3] = {0, 0, 80};
    player->MoveBy(jump, true);
    EXPECT_EQ(player->GetContactFlags() & kContactHead, kContactHead);
    // The head a skin width under the ceiling: centre 0.905 + 0.01 below it, feet 0.915 below the centre.
    EXPECT_NEAR(Z(player), 220 - 90.5 - 1 - 91.5, 0.5);
    Frame();
    EXPECT_EQ(player->GetContactFlags(), 0u);
}

TEST_F(Characters, ASteepRampSlidesThePlayerDownToFiveMetresASecond) {
    // A 60 degree ramp of objects rising towards +x, 20 m long.
    const float a = 60 * kDeg;
    nx::Mat34 pose = nx::IdentityPose();
    pose.m[0][0] = std::cos(a), pose.m[0][2] = -std::sin(a), pose.m[2][0] = std::sin(a), pose.m[2][2] = std::cos(a);
    pose.t = {0, 0, -0.5f / std::cos(a)};
    Box(object_, pose, {20, 3, 0.5f});
    // The player starts on the ramp 10 m up its slope.
    const double up = 10 * std::sin(a);
    PhysicsCharacterImpl* player = Add(kPlayer, 10 * std::cos(a) - 0.3, 0, up + 0.1, true);
    ASSERT_NE(player, nullptr);
    double last[3] = {0, 0, 0};
    bool sliding = false;
    int frames = 0;
    for (; frames < 300 && !player->IsSlidingAtMaxSpeed(0); ++frames) {
        float out[3], wish[3] = {0, 0, 0};
        sliding = player->UpdateSlide(kFrame, out, last, wish, sliding);
        const double d[3] = {out[0], out[1], out[2] - 2.0};
        player->MoveBy(d, false);
        last[0] = d[0], last[1] = d[1], last[2] = d[2];
        Frame();
    }
    EXPECT_TRUE(player->IsSlidingAtMaxSpeed(0));
    EXPECT_LT(frames, 300);
    // Downhill is -x; still on the ramp.
    double p[3];
    player->GetPosition(p);
    EXPECT_LT(p[0], 10 * std::cos(a) * 100 - 100);
}

TEST_F(Characters, APlayerLandingOnAnNpcStepsOffItAndMeetsNpcsAgain) {
    PhysicsCharacterImpl* npc = Add(kNPC, 0, 0, 0, false);
    ASSERT_NE(npc, nullptr);
    PhysicsCharacterImpl* player = Add(kPlayer, 0, 0, 2.5, true);
    ASSERT_NE(player, nullptr);
    player->SetHeading(90 * kDeg);
    // Falling straight onto it: standing, with a side-step along the heading.
    for (int i = 0; i < 10 && !(player->GetContactFlags() & kContactStanding); ++i) {
        const double fall[3] = {0, 0, -20};
        player->MoveBy(fall, false);
        if (player->GetContactFlags() & kContactStanding)
            break;
        Frame();
    }
    EXPECT_EQ(player->GetContactFlags() & kContactStanding, kContactStanding);
    EXPECT_GT(Z(player), 150);
    double step[3];
    ASSERT_TRUE(player->TakeSideStep(1, step));
    EXPECT_NEAR(step[0], 0, 1e-3);
    EXPECT_NEAR(step[1], 60, 1e-3);  // along the heading, two radii
    // The side-step is used once.
    double again[3];
    EXPECT_FALSE(player->TakeSideStep(1, again));
    for (int i = 0; i < 20; ++i) {
        const double d[3] = {step[0] / 5, step[1] / 5, -20};
        player->MoveBy(d, false);
        Frame();
    }
    EXPECT_NEAR(Z(player), 0, 0.5);
    EXPECT_NE(player->GetMoveGroups() & (1u << kNPC), 0u);
    // Standing in the NPC, the player does not collide with it; out of it, it does again.
    const double inside[3] = {10, 0, 0};
    player->SetPosition(inside, true, false);
    Frame();
    EXPECT_EQ(player->GetMoveGroups() & (1u << kNPC), 0u);
    const double out[3] = {300, 0, 0};
    player->SetPosition(out, true, false);
    Frame();
    EXPECT_NE(player->GetMoveGroups() & (1u << kNPC), 0u);
}

}  // namespace
