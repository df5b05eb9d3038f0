// Physics characters on Bullet through the engine and its scene manager: sizing and positions, steps, the slide down
// a steep ramp, a jump into a ceiling, landing on a non-player character and stepping off it, the per-step box
// turns and debugger camera, and the queries.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "models/v3d_model.h"
#include "physics/character/character_controllers.h"
#include "physics/character/physics_character.h"
#include "physics/character/tests/character_test_constants.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/level_door.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_engine_impl.h"
#include "physics/scene/install_physics_scenes.h"
#include "physics/scene/physics_trigger.h"
#include "physics/scene/world_link.h"
#include "render/v3d_camera.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "tools/physics_test_scenes.h"

namespace {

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

// A lift of the test: a kinematic slab that rises at a steady speed from its lowest to its highest top and moves
// its riders with it, before itself on the way up (as the level's lifts do).
class TestLift final : public IPhysicsLevelDoor {
public:
    TestLift(IPhysicsScene* scene, float x, float lowest, float highest, float speed)
        : IPhysicsLevelDoor(kDoor), lowest_(lowest), highest_(highest), speed_(speed) {
        nx::ActorDesc desc;
        desc.globalPose = nx::TranslationPose(x, 0, lowest - kHalf);
        nx::ShapeDesc shape;
        shape.dimensions = {1, 1, kHalf};
        shape.group = kDoor;
        desc.shapes.push_back(shape);
        nx::BodyDesc body;
        body.flags = nx::kBodyFlagKinematic;
        desc.body = &body;
        desc.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(GetHandle()));
        body_ = scene->GetSdkScene()->createActor(desc);
        scene_ = scene;
        inScene_ = true;
    }
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
    IPhysicsActor* GetActor(uint32_t) override { return nullptr; }
    bool IsLift() const override { return true; }
    int32_t GetState() const override { return state_; }
    int32_t GetPreviousState() const override { return previous_; }
    void AddRider(uint32_t character) override { riders.push_back(character); }
    void RemoveRider(uint32_t character) override { std::erase(riders, character); }
    void GetLiftRange(float& lowest, float& highest) const override {
        lowest = lowest_;
        highest = highest_;
    }
    PhysicsVec3 GetMotion() const override { return motion_; }
    PhysicsVec3 GetPushAxisWorld() const override { return {0, 0, 0}; }

    float Top() const { return body_->getGlobalPose().t.z + kHalf; }
    void Step(float dt) {
        previous_ = state_;
        const float rise = std::fmin(speed_ * dt, highest_ - Top());
        state_ = rise > 0 ? kDoorOpening : kDoorOpen;
        motion_ = {0, 0, rise};
        if (rise <= 0)
            return;
        for (uint32_t h : std::vector<uint32_t>(riders))
            if (auto* c = dynamic_cast<IPhysicsCharacter*>(PhysicsHandleMgr<IPhysicsCollidable>::Get(h))) {
                const double d[3] = {0, 0, rise * 100.0};
                c->MoveBy(d, true);
            }
        nx::Mat34 pose = body_->getGlobalPose();
        pose.t.z += rise;
        body_->setGlobalPose(pose);
    }
    std::vector<uint32_t> riders;

private:
    static constexpr float kHalf = 0.25f;
    nx::Actor* body_ = nullptr;
    float lowest_, highest_, speed_;
    int32_t state_ = kDoorClosed, previous_ = kDoorClosed;
    PhysicsVec3 motion_{0, 0, 0};
};

class Characters : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nx::SelectBackend("bullet"));
        InstallPhysicsScenes();
        InstallCharacterControllers();
        ASSERT_TRUE(Engine()->Initialize(nullptr, "", 10000.0f, false));
        // Everything is inside an interior (lifts carry characters there only).
        PhysicsWorldLink link;
        link.positionInInterior = [](V3DSCENE*, const double*) { return true; };
        SetPhysicsWorldLink(link);
        const double origin[3] = {0, 0, 0};
        scene_ = Engine()->CreateScene(origin, &owner_, 0);
        ASSERT_NE(scene_, nullptr);
        // Flat ground, top at z = 0.
        physics_tools::AddBox(scene_, terrain_.GetHandle(), kTerrain, {0, 0, -1}, {100, 100, 1}, 0);
    }
    void TearDown() override {
        Engine()->Shutdown();
        SetPhysicsObjectCreators({});
        SetPhysicsControllerHooks({});
        SetPhysicsWorldLink({});
    }
    // A character made through the engine, in the scene after the next frame's drain.
    PhysicsCharacterImpl* Add(int32_t group, double x, double y, double z, bool player, float heightCm = 180,
                              float slopeAngle = 70, ControllerKind kind = kCapsuleController,
                              V3DMODEL* model = nullptr) {
        objects_.push_back(std::make_unique<V3DOBJECT>());
        V3DOBJECT* object = objects_.back().get();
        object->position[0] = x * 100, object->position[1] = y * 100, object->position[2] = z * 100;
        uint32_t handle = 0;
        Engine()->AddCharacter(&handle, group, kind, slopeAngle, heightCm, object, model, 1, player, "c");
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
    nx::Actor* Box(Owner& owner, const nx::Mat34& pose, nx::Vec3 half, bool kinematic = false) {
        nx::ActorDesc desc;
        desc.globalPose = pose;
        nx::ShapeDesc shape;
        shape.dimensions = half;
        shape.group = static_cast<uint16_t>(owner.GetCollisionGroup());
        desc.shapes.push_back(shape);
        nx::BodyDesc body;
        body.flags = nx::kBodyFlagKinematic;
        desc.body = kinematic ? &body : nullptr;
        desc.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(owner.GetHandle()));
        nx::Actor* actor = scene_->GetSdkScene()->createActor(desc);
        EXPECT_NE(actor, nullptr);
        return actor;
    }
    static double Z(PhysicsCharacterImpl* c) {
        double p[3];
        c->GetPosition(p);
        return p[2];
    }

    V3DSCENE owner_{};
    IPhysicsScene* scene_ = nullptr;
    Owner terrain_{kTerrain}, object_{kObject};
    std::vector<std::unique_ptr<V3DOBJECT>> objects_;
};

// A player walking through a level portal's trigger: each step it is inside (entering and staying) and the step it
// leaves, the trigger reaches the player, whose answer adds the level group to its moves; before and after, nothing.
TEST_F(Characters, APlayerWalkingThroughATriggerIsToldEachStepItMeetsIt) {
    InstallPhysicsTriggers();
    Owner portal{kLevel};
    uint32_t trigger = 0;
    Engine()->AddTrigger(&trigger, scene_, &portal, {300, 0, 100, 100, 100, 100}, 1, 7);
    PhysicsCharacterImpl* player = Add(kPlayer, 0, 0, 0, true);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(PhysicsHandleMgr<IPhysicsTrigger>::IsValid(trigger));
    // 10 cm a step along x for 6 m: the trigger spans 2 .. 4 m, the capsule about 0.3 m either side of its centre.
    std::vector<int> told;
    for (int step = 0; step < 60; ++step) {
        player->SetMoveGroups(kWalkGroups);
        Walk(player, 10, 0, 0, 1);
        told.push_back((player->GetMoveGroups() & 1u << kLevel) ? 1 : 0);
    }
    double at[3];
    player->GetPosition(at);
    EXPECT_NEAR(at[0], 600.0, 20.0);
    // Told on a run of steps while inside, never before 1.5 m nor after 4.5 m.
    int first = -1, last = -1;
    for (int i = 0; i < int(told.size()); ++i)
        if (told[size_t(i)]) {
            if (first < 0)
                first = i;
            last = i;
        }
    ASSERT_GE(first, 0) << "never told";
    EXPECT_GE(first, 14);
    EXPECT_LE(last, 45);
    for (int i = first; i <= last; ++i)
        EXPECT_EQ(told[size_t(i)], 1) << "step " << i;
    EXPECT_GE(last - first, 15);
    Engine()->RemoveTrigger(trigger);
    Frame();
}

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

TEST_F(Characters, APlayerRidesALiftUpIndoorsAndLeavesItWhenItWalksOff) {
    TestLift lift(scene_, 0, 0.1f, 3.1f, 1.0f);
    // The upper floor beside the lift's shaft, level with its highest top.
    Box(object_, nx::TranslationPose(4, 0, 1.55f), {3, 1, 1.55f});
    PhysicsCharacterImpl* player = Add(kPlayer, 0, 0, 0.2, true);
    ASSERT_NE(player, nullptr);
    player->AddMoveGroup(kDoor);
    auto fall = [&] {
        const double d[3] = {0, 0, -20};
        player->MoveBy(d, false);
    };
    fall();
    Frame();
    ASSERT_TRUE(player->IsIndoors());
    fall();
    ASSERT_TRUE(player->IsOnPlatform());
    ASSERT_EQ(lift.riders.size(), 1u);
    EXPECT_NEAR(Z(player), 10, 1);
    // Up 3 m at 1 m/s: the feet stay on the lift's top.
    double worst = 0;
    for (int i = 0; i < 200 && lift.GetState() != kDoorOpen; ++i) {
        lift.Step(kFrame);
        fall();
        worst = std::fmax(worst, std::fabs(Z(player) - lift.Top() * 100));
        Frame();
    }
    EXPECT_EQ(lift.GetState(), kDoorOpen);
    EXPECT_NEAR(lift.Top(), 3.1f, 1e-4);
    EXPECT_LT(worst, 1.0);
    EXPECT_TRUE(player->IsOnPlatform());
    // Walking off onto the floor leaves the lift.
    for (int i = 0; i < 60; ++i) {
        const double d[3] = {3, 0, -20};
        player->MoveBy(d, false);
        Frame();
    }
    double p[3];
    player->GetPosition(p);
    EXPECT_GT(p[0], 150);
    EXPECT_NEAR(p[2], 310, 1);
    EXPECT_FALSE(player->IsOnPlatform());
    EXPECT_TRUE(lift.riders.empty());
}

// The view the scene is drawn with, for the per-step update's debugger camera.
V3DCAMERA g_camera{};
bool g_insideInterior = false;

TEST_F(Characters, EachStepTurnsBoxesWhereTheyFitAndPointsTheDebuggerAtThePlayersView) {
    // A vehicle's model, 200 x 100 x 100 cm and long along x; made 140 cm high, so its centre stands 0.715 m above
    // its feet and its box floats 0.215 m above the ground.
    std::unique_ptr<V3DMODEL, int (*)(V3DMODEL*)> model(V3D_CreateModel(), V3D_FreeModel);
    V3D_AttachNode(nullptr, V3D_CreateBoxNode(nullptr, nullptr, 200, 100, 100), model.get());
    PhysicsWorldLink link = GetPhysicsWorldLink();
    link.insideInterior = [](V3DSCENE*) { return g_insideInterior; };
    link.sceneCamera = [](V3DSCENE*) { return &g_camera; };
    SetPhysicsWorldLink(link);

    // Pillars 10 cm thick beside the box, as (x, y) from its centre: at (0, +-0.9) a quarter turn meets them and an
    // eighth does not; at (0.64, +-0.64) an eighth does and one degree does not; at its centre the box always
    // overlaps one, which then moves away. Each try halves the turn, then takes one degree of it.
    enum Axis { kYaw, kPitch };
    struct Turn {
        const char* name;
        std::vector<std::pair<float, float>> pillars;
        Axis axis;
        float target, expected;
        bool indoors = false, force = false, pillarLeaves = false;
    };
    const std::vector<std::pair<float, float>> quarter = {{0, 0.9f}, {0, -0.9f}};
    const std::vector<std::pair<float, float>> eighth = {{0, 0.9f}, {0, -0.9f}, {0.64f, 0.64f}, {0.64f, -0.64f}};
    const Turn turns[] = {
        {"free", {}, kYaw, 900, 900},
        {"half of it fits", quarter, kYaw, 900, 450},
        {"one degree fits", eighth, kYaw, 900, 10},
        {"nothing fits: stays pending", {{0, 0}}, kYaw, 900, 0, false, false, true},
        {"under a degree and overlapping: stays pending", {{0, 0}}, kYaw, 5, 0, false, false, true},
        {"forced through", quarter, kYaw, 900, 900, false, true},
        // Nose down: a quarter and an eighth reach into the ground, a degree does not; inside an interior the
        // terrain is not asked.
        {"pitch into the ground", {}, kPitch, 900, 10},
        {"pitch indoors", {}, kPitch, 900, 900, true},
    };
    double x = 0;
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.name);
        x += 10;
        PhysicsCharacterImpl* box = Add(kMount, x, 20, 0, false, 140, 70, kBoxController, model.get());
        ASSERT_NE(box, nullptr);
        EXPECT_NEAR(box->GetHalfExtents().x, 1.0f, 1e-6);
        EXPECT_NEAR(box->GetHalfExtents().y, 0.5f, 1e-6);
        EXPECT_NEAR(box->GetHalfExtents().z, 0.5f, 1e-6);
        EXPECT_NEAR(box->LiveController()->getPosition().z, 0.715, 1e-5);
        // A new box's first turn is forced: spend it on no turn at all, in a step that also brings the body to the
        // controller (bodies follow their controllers after a move).
        box->SetRotationPending(true);
        const double still[3] = {0, 0, 0};
        box->MoveBy(still, false);
        Frame();
        EXPECT_NEAR(box->LiveController()->getActor()->getGlobalPose().t.z, 0.715, 1e-5);
        std::vector<nx::Actor*> pillars;
        for (const auto& [px, py] : t.pillars)
            pillars.push_back(Box(object_, nx::TranslationPose(float(x) + px, 20 + py, 1), {0.05f, 0.05f, 1}, true));
        g_insideInterior = t.indoors;
        if (t.force)
            box->ForceNextRotation();
        if (t.axis == kYaw)
            box->SetTargetYaw(t.target);
        else
            box->SetTargetPitch(t.target);
        Frame();
        const float angle = t.axis == kYaw ? box->GetYaw() : box->GetPitch();
        EXPECT_FLOAT_EQ(angle, t.expected);
        if (t.force) {
            // The body is turned at once: its long axis now lies along y.
            const nx::Mat34 pose = box->LiveController()->getActor()->getGlobalPose();
            EXPECT_NEAR(std::fabs(pose.m[0][0]), 0, 1e-5);
            EXPECT_NEAR(std::fabs(pose.m[1][1]), 0, 1e-5);
            EXPECT_NEAR(pose.m[2][2], 1, 1e-5);
        }
        if (t.pillarLeaves) {
            pillars[0]->setGlobalPose(nx::TranslationPose(float(x), 50, 1));
            Frame();
            EXPECT_FLOAT_EQ(box->GetYaw(), t.target);
        } else {
            // An accepted turn is done, even when only part of it was taken.
            Frame();
            EXPECT_FLOAT_EQ(t.axis == kYaw ? box->GetYaw() : box->GetPitch(), t.expected);
        }
    }
    g_insideInterior = false;

    // The debugger's camera follows the view of the player's scene (other characters leave it alone): from two
    // view directions behind the eye to 1.25 ahead, in the scene's metres.
    g_camera.pos[0] = 100, g_camera.pos[1] = 200, g_camera.pos[2] = 300;
    g_camera.lookDir[0] = 0, g_camera.lookDir[1] = 0.6f, g_camera.lookDir[2] = -0.8f;
    const DebugCamera& debug = dynamic_cast<PhysicsEngineImpl*>(Engine())->DebugCameraRecord();
    EXPECT_EQ(debug.origin.x, 0);
    EXPECT_EQ(debug.target.y, 0);
    Add(kPlayer, -10, -10, 0, false);
    EXPECT_NEAR(debug.origin.x, 1.0, 1e-6);
    EXPECT_NEAR(debug.origin.y, (200 - 1.2) * 0.01, 1e-6);
    EXPECT_NEAR(debug.origin.z, (300 + 1.6) * 0.01, 1e-6);
    EXPECT_NEAR(debug.target.x, 1.0, 1e-6);
    EXPECT_NEAR(debug.target.y, (200 + 0.75) * 0.01, 1e-6);
    EXPECT_NEAR(debug.target.z, (300 - 1.0) * 0.01, 1e-6);
    EXPECT_EQ(debug.up.z, 1);
}

TEST_F(Characters, QueriesPositionsAndHeightChanges) {
    // Ground within reach: with a 45 degree slope limit and radius 0.3 the ray reaches f + 0.224 below the centre.
    PhysicsCharacterImpl* c = Add(kPlayer, 0, 0, 0, false, 180, 45);
    ASSERT_NE(c, nullptr);
    const double f = c->GetFootOffset();
    EXPECT_NEAR(f + (1 / std::cos(45 * kDeg) - 1) * 0.3 + 0.1, f + 0.2243, 1e-4);
    struct Reach {
        double feetCm;
        bool ground;
    };
    for (const Reach& r : {Reach{22, true}, Reach{23, false}}) {
        SCOPED_TRACE(r.feetCm);
        const double at[3] = {0, 0, r.feetCm};
        c->SetPosition(at, true, false);
        EXPECT_EQ(c->IsGroundWithinReach(kWalkGroups), r.ground);
    }
    // On flat ground stepping off a character does nothing and settles nothing.
    const double ground[3] = {0, 0, 0};
    c->SetPosition(ground, true, false);
    const double before = c->LiveController()->getPosition().z;
    EXPECT_FALSE(c->StepOffCharacter(0));
    EXPECT_NEAR(c->LiveController()->getPosition().z, before, 0.005);
    // A zero probe is clear at distance 0; a wall 1 m ahead is met.
    const float none[3] = {0, 0, 0};
    float distance = -1;
    EXPECT_TRUE(c->ProbeAhead(none, kWalkGroups, distance, 0, 0, 0));
    EXPECT_EQ(distance, 0);
    Box(object_, nx::TranslationPose(1.5f, 0, 1), {0.5f, 2, 1});
    const float ahead[3] = {200, 0, 0};
    EXPECT_FALSE(c->ProbeAhead(ahead, kWalkGroups, distance, 50, 0, 0));
    EXPECT_NEAR(distance, 1.0, 1e-3);
    // A side-step longer than 500 x r cm is dropped; a short one goes two radii along it (from up on something:
    // ground less than half a height and a radius below the centre is no place to step to).
    const double raised[3] = {0, 0, 200};
    c->SetPosition(raised, true, false);
    const float far[3] = {0, 151, 0}, near[3] = {0, -10, 0};
    double out[3];
    c->SetSideStep(far);
    EXPECT_FALSE(c->TakeSideStep(1, out));
    EXPECT_FALSE(c->TakeSideStep(1, out));
    c->SetSideStep(near);
    ASSERT_TRUE(c->TakeSideStep(0.5f, out));
    EXPECT_NEAR(out[1], -30, 1e-3);
    // A side-step is a step down off what the character stands on: a spot whose ground lies less than about a
    // radius below the feet (within h/2 + r = 1.2 m of the centre, the feet being 0.915 m below it) is refused,
    // so on flat ground there is nowhere to step to. Beyond twice the height below, nothing is found, which is
    // as good as a drop. A character standing on the spot is refused too, and the next direction (a quarter
    // turn clockwise) taken.
    PhysicsCharacterImpl* below = Add(kNPC, 30, 30.91, 0, false);
    ASSERT_NE(below, nullptr);
    struct Side {
        double x, feetCm;
        bool taken;
        double outX = 0, outY = 0;
    };
    for (const Side& side : {Side{-30, 0, false}, Side{-30, 25, false}, Side{-30, 32, true, 0, 60},
                             Side{-30, 500, true, 0, 60}, Side{30, 300, true, 60, 0}}) {
        SCOPED_TRACE(side.feetCm);
        const double at[3] = {side.x * 100, 3000, side.feetCm};
        c->SetPosition(at, true, false);
        const float along[3] = {0, 10, 0};
        c->SetSideStep(along);
        double step[3] = {0, 0, 0};
        EXPECT_EQ(c->TakeSideStep(1, step), side.taken);
        EXPECT_NEAR(step[0], side.outX, 1e-3);
        EXPECT_NEAR(step[1], side.outY, 1e-3);
        EXPECT_FALSE(c->TakeSideStep(1, step));  // used up either way
    }
    // The lift surface query sees doors and lifts only.
    double height = 0;
    EXPECT_FALSE(c->GetPlatformHeight(height));
    TestLift lift(scene_, -5, 0.4f, 2, 1);
    const double onLift[3] = {-500, 0, 40};
    c->SetPosition(onLift, true, false);
    ASSERT_TRUE(c->GetPlatformHeight(height));
    EXPECT_NEAR(height, 40, 0.5);  // a ray 1,500 m long in floats

    // Growing is checked by the capsule's top sphere swept up by the growth: a ceiling 1.85 m up stops 180 cm
    // (top at 1.82 m) from growing to 250 cm or to 200 cm, unless forced; shrinking never asks. The controller's
    // centre stays where it is, and a character that grows is moved up by half the growth.
    Box(object_, nx::TranslationPose(-10, 0, 2.35f), {1, 1, 0.5f});
    const double under[3] = {-1000, 0, 0};
    c->SetPosition(under, true, false);
    EXPECT_FALSE(c->ChangeHeight(250, false));
    EXPECT_FALSE(c->ChangeHeight(200, false));
    const double open[3] = {-2000, 0, 0};
    c->SetPosition(open, true, false);
    EXPECT_TRUE(c->ChangeHeight(150, false));
    Frame();
    EXPECT_NEAR(c->GetCapsuleHeight(), 1.5f - 0.6f + 0.01f, 1e-5);
    EXPECT_NEAR(Z(c), 15, 0.1);
    EXPECT_TRUE(c->ChangeHeight(180, false));
    Frame();
    EXPECT_NEAR(c->GetCapsuleHeight(), 1.21f, 1e-5);
    EXPECT_NEAR(Z(c), 15, 0.1);
    c->SetPosition(under, true, false);
    EXPECT_TRUE(c->ChangeHeight(250, true));

    // Non-finite positions change nothing; a deferred, grounded position settles a player, not a non-player.
    const double bad[3] = {NAN, 0, 0};
    const double zBefore = Z(c);
    c->SetPosition(bad, true, false);
    EXPECT_EQ(Z(c), zBefore);
    PhysicsCharacterImpl* npc = Add(kNPC, 10, 10, 0, false);
    const double sunk[3] = {1000, 1000, -30};
    npc->SetPosition(sunk, false, true);
    PhysicsCharacterImpl* player = Add(kPlayer, 20, 20, 0, true);
    const double sunkToo[3] = {2000, 2000, -30};
    player->SetPosition(sunkToo, false, true);
    Frame();
    EXPECT_NEAR(Z(npc), -30, 0.1);
    EXPECT_NEAR(Z(player), 0.5, 0.2);
}

}  // namespace
